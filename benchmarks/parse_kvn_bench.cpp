// Times parse_kvn (grammar, builders and checks) on script files: for each path given,
// prints the best time of one parse in seconds, one line per file. The files are parsed
// in turns, so that a slower stretch of a shared machine touches all of them alike.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/ast/parse_kvn.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_per_parse(const std::string& text) {
  const auto start = Clock::now();
  auto program = korvane::script::parse_kvn(text);
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  if (!program) {
    fmt::print(stderr, "benchmark text does not parse:\n{}\n", program.error().display());
    std::exit(1);
  }
  return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    texts.push_back(text.str());
  }
  std::vector<double> best(texts.size(), 1e300);
  for (int round = 0; round < 15; ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) best[i] = std::min(best[i], seconds_per_parse(texts[i]));
  }
  for (const double seconds : best) fmt::print("{:.9f}\n", seconds);
  return 0;
}
