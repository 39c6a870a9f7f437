// What the script benchmarks share: the best time of a parsed script on fresh
// interpreters, and the number a python3 child prints for a program.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <stdlib.h>

#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::bench {

// `source` parsed, or the program ended with the parse error.
inline std::optional<script::ast::Program> parse_or_exit(const std::string& source) {
  auto program = script::parse_kvn(source);
  if (!program) {
    fmt::print(stderr, "benchmark script does not parse: {}\n", program.error().display());
    std::exit(1);
  }
  return std::move(*program);
}

// Nanoseconds of one run of `program`'s statements on a fresh interpreter, as one
// top-level evaluation; a failing script ends the program.
inline double run_ns(const script::ast::Program& program) {
  script::KvnInterpreter interpreter(nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& statement : program.statements) {
    auto value = interpreter.eval_statement(statement);
    if (!value) {
      fmt::print(stderr, "benchmark script fails: {}\n", value.error().display());
      std::exit(1);
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

// The best time, in nanoseconds, of `rounds` runs of `source`'s statements, each on a
// fresh interpreter, divided by `iterations`; the text is parsed once beforehand, as
// CPython compiles once. A script that does not parse or fails ends the program.
inline double script_ns_per_iteration(const std::string& source, int rounds, int iterations) {
  const auto program = script::parse_kvn(source);
  if (!program) {
    fmt::print(stderr, "benchmark script does not parse: {}\n", program.error().display());
    std::exit(1);
  }
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    script::KvnInterpreter interpreter(nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& statement : program->statements) {
      auto value = interpreter.eval_statement(statement);
      if (!value) {
        fmt::print(stderr, "benchmark script fails: {}\n", value.error().display());
        std::exit(1);
      }
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / iterations);
  }
  return best;
}

// The number that python3 (the first on the PATH) prints running `program`, read from a
// temporary file; 0 when python3 is missing or the program fails (its errors hidden).
inline double python_number(const std::string& program) {
  char path[] = "/tmp/korvane-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0.0;
  FILE* file = fdopen(fd, "w");
  std::fputs(program.c_str(), file);
  std::fclose(file);
  FILE* child = popen(fmt::format("python3 {} 2>/dev/null", path).c_str(), "r");
  if (child == nullptr) {
    std::remove(path);
    return 0.0;
  }
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, child) != nullptr;
  const int status = pclose(child);
  std::remove(path);
  return read && status == 0 ? std::strtod(line, nullptr) : 0.0;
}

}  // namespace korvane::bench
