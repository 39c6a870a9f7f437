// korvane_transpile TARGET FILE: the program text a script file gives for one target
// (py, rs, java, java:NAME, js, ts) on stdout, or the failure on stderr and status 1.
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

int main(int argc, char** argv) {
  codegen::TranspileTarget target;
  if (argc != 3 || !target_of(argv[1], target)) {
    std::cerr << "usage: korvane_transpile py|rs|java|java:NAME|js|ts FILE\n";
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  std::ostringstream source;
  source << file.rdbuf();
  auto program = parse_kvn(source.str());
  if (!program) {
    std::cerr << program.error().display() << "\n";
    return 1;
  }
  const codegen::Generated<std::string> text = codegen::transpile(*program, target);
  if (!text) {
    std::cerr << text.error() << "\n";
    return 1;
  }
  std::cout << *text;
  return 0;
}
