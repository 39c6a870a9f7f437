// Runs the script tests: each .kvn file given holds cases; each case runs its source
// chunks on one fresh interpreter and compares what every chunk gives with the lines
// written after it.
//
//   === title                 starts a case (a fresh interpreter)
//   x = 2                     source lines of the next chunk (one eval_str)
//   --> 2.0                   the display of each statement's value, in order
//   --> error: message        or the error the chunk ends with ("\n" stands for a
//                             line break in expected texts)
//
// Lines before the first case are comments. Every interpreter also has these natives:
// number(q) gives a Quantity's mean (or a Number) as a Number; tick() counts its calls
// within the case. Each file runs in a fresh, empty working folder (removed afterwards),
// so files that scripts write land nowhere else.
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/interpreter/interpreter.hpp"

namespace {

using korvane::KorvaneError;
using korvane::Result;
using korvane::script::KvnInterpreter;
using korvane::script::KvnValue;
using korvane::script::make_native;
using korvane::script::ValueKind;

struct Chunk {
  std::string source;
  std::vector<std::string> expected;
  std::size_t line = 0;  // of the chunk's first expectation
};

struct Case {
  std::string title;
  std::vector<Chunk> chunks;
};

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<Case> read_cases(std::istream& in) {
  std::vector<Case> cases;
  std::string line;
  std::size_t number = 0;
  bool in_expectations = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.starts_with("=== ")) {
      cases.push_back({line.substr(4), {}});
      in_expectations = false;
      continue;
    }
    if (cases.empty()) continue;
    std::vector<Chunk>& chunks = cases.back().chunks;
    if (line.starts_with("-->")) {
      if (chunks.empty()) chunks.push_back({});
      if (!in_expectations) chunks.back().line = number;
      const std::string text = line.size() > 4 ? line.substr(4) : "";
      chunks.back().expected.push_back(unescape(text));
      in_expectations = true;
      continue;
    }
    if (in_expectations || chunks.empty()) chunks.push_back({});
    in_expectations = false;
    chunks.back().source += line + "\n";
  }
  return cases;
}

void add_test_natives(KvnInterpreter& interpreter) {
  interpreter.register_native("number", make_native([](std::span<const KvnValue> args) -> Result<KvnValue> {
    if (args.size() == 1 && args[0].is(ValueKind::Number)) return args[0];
    if (args.size() == 1 && args[0].is(ValueKind::Quantity)) return KvnValue::number(args[0].as_quantity().mean());
    return std::unexpected(KorvaneError::generic("number expects one Number or Quantity"));
  }));
  auto count = std::make_shared<std::atomic<int>>(0);
  interpreter.register_native("tick", make_native([count](std::span<const KvnValue>) -> Result<KvnValue> {
    return KvnValue::number(++*count);
  }));
}

std::vector<std::string> run_chunk(KvnInterpreter& interpreter, const std::string& source) {
  Result<std::vector<KvnValue>> values = interpreter.eval_str(source);
  if (!values) return {"error: " + values.error().display()};
  std::vector<std::string> shown;
  for (const KvnValue& value : *values) shown.push_back(value.display());
  return shown;
}

void print_lines(const char* label, const std::vector<std::string>& lines) {
  std::cerr << "  " << label << ":\n";
  for (const std::string& line : lines) std::cerr << "    --> " << line << "\n";
}

// Runs the enclosing scope in a new empty working folder, then removes it.
class TemporaryWorkingFolder {
 public:
  TemporaryWorkingFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-script-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    std::filesystem::current_path(folder_);
  }
  TemporaryWorkingFolder(const TemporaryWorkingFolder&) = delete;
  TemporaryWorkingFolder& operator=(const TemporaryWorkingFolder&) = delete;
  ~TemporaryWorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  int cases_run = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(std::filesystem::absolute(argv[i]));
    if (!file) {
      std::cerr << argv[i] << ": cannot be read\n";
      return 2;
    }
    const TemporaryWorkingFolder folder;
    for (const Case& test : read_cases(file)) {
      ++cases_run;
      KvnInterpreter interpreter(nullptr);
      add_test_natives(interpreter);
      for (const Chunk& chunk : test.chunks) {
        const std::vector<std::string> actual = run_chunk(interpreter, chunk.source);
        if (actual == chunk.expected) continue;
        ++failures;
        std::cerr << argv[i] << ":" << chunk.line << ": case \"" << test.title << "\" differs\n  source:\n"
                  << chunk.source;
        print_lines("expected", chunk.expected);
        print_lines("actual", actual);
        break;
      }
    }
  }
  std::cout << cases_run << " cases, " << failures << " failed\n";
  return failures == 0 && cases_run > 0 ? 0 : 1;
}
