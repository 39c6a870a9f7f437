// korvane_transpile TARGET FILE: the program text a script file gives for one target
// (py, rs, java, java:NAME, js, ts) on stdout, or the failure on stderr and status 1.
// korvane_transpile TARGET FILE FILE...: for each file, the text in FILE.out or the
// failure in FILE.err (one process for a batch of scripts).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "script/ast/parse_kvn.hpp"
#include "script/codegen/mod.hpp"

namespace {

using namespace korvane::script;

bool target_of(std::string_view name, codegen::TranspileTarget& target) {
  if (name == "py") {
    target = codegen::Python{};
  } else if (name == "rs") {
    target = codegen::Rust{};
  } else if (name == "java") {
    target = codegen::Java{};
  } else if (name.starts_with("java:")) {
    target = codegen::JavaNamed{std::string(name.substr(5))};
  } else if (name == "js") {
    target = codegen::JavaScript{};
  } else if (name == "ts") {
    target = codegen::TypeScript{};
  } else {
    return false;
  }
  return true;
}

}  // namespace

// The program text for the script in `path`, or the failure.
codegen::Generated<std::string> transpile_file(const char* path, const codegen::TranspileTarget& target) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(std::string("cannot read ") + path);
  std::ostringstream source;
  source << file.rdbuf();
  auto program = parse_kvn(source.str());
  if (!program) return std::unexpected(program.error().display());
  return codegen::transpile(*program, target);
}

int main(int argc, char** argv) {
  codegen::TranspileTarget target;
  if (argc < 3 || !target_of(argv[1], target)) {
    std::cerr << "usage: korvane_transpile py|rs|java|java:NAME|js|ts FILE...\n";
    return 2;
  }
  if (argc == 3) {
    const codegen::Generated<std::string> text = transpile_file(argv[2], target);
    if (!text) {
      std::cerr << text.error() << "\n";
      return 1;
    }
    std::cout << *text;
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    const codegen::Generated<std::string> text = transpile_file(argv[i], target);
    std::ofstream(std::string(argv[i]) + (text ? ".out" : ".err"), std::ios::binary) << (text ? *text : text.error());
  }
  return 0;
}
