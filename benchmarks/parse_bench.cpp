// Parse-time benchmark of the KorvaneScript grammar: time against nesting depth (it
// should grow linearly), also for names that begin with the letters "if", and the
// throughput of a generated 10 000-line script.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "script/grammar/kvn_parser.hpp"

namespace {

using korvane::script::KvnParser;
using korvane::script::Rule;
using Clock = std::chrono::steady_clock;

// Seconds per parse of `text`, the best of several batches.
double seconds_per_parse(const std::string& text, int repetitions) {
  double best = 1e300;
  for (int batch = 0; batch < 5; ++batch) {
    const auto start = Clock::now();
    for (int i = 0; i < repetitions; ++i) {
      auto tree = KvnParser::parse(Rule::program, text);
      if (!tree.has_value()) {
        fmt::print(stderr, "benchmark text does not parse:\n{}\n", tree.error().text);
        std::exit(1);
      }
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    best = std::min(best, elapsed.count() / repetitions);
  }
  return best;
}

// Seconds per parse of `text` (which may also fail), the best of five batches of as
// many parses as fill about 20 ms; `parsed` tells whether it parsed.
double seconds_per_attempt(const std::string& text, bool& parsed) {
  const auto once = Clock::now();
  parsed = KvnParser::parse(Rule::program, text).has_value();
  const std::chrono::duration<double> first = Clock::now() - once;
  const int repetitions = static_cast<int>(std::clamp(0.02 / std::max(first.count(), 1e-9), 1.0, 1000.0));
  double best = first.count();
  for (int batch = 0; batch < 5; ++batch) {
    const auto start = Clock::now();
    for (int i = 0; i < repetitions; ++i) (void)KvnParser::parse(Rule::program, text);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    best = std::min(best, elapsed.count() / repetitions);
  }
  return best;
}

std::string repeated(char c, int times) { return std::string(static_cast<std::size_t>(times), c); }

std::string nested_parentheses(int depth) { return "x = " + repeated('(', depth) + "1 + y" + repeated(')', depth); }

std::string nested_calls(int depth) {
  std::string text = "x = ";
  for (int i = 0; i < depth; ++i) text += "f(a, ";
  text += "[1, 2] m";
  for (int i = 0; i < depth; ++i) text += ").g()";
  return text;
}

std::string nested_vectors(int depth) {
  return "v = " + repeated('[', depth) + "1 m, -2^2" + repeated(']', depth);
}

// x = ifft(ifft(...ifft(x)...)): every level begins with the letters "if" but is no
// conditional, so it is tried as a conditional before it is read as a call.
std::string nested_if_prefixed_calls(int depth) {
  std::string text = "x = ";
  for (int i = 0; i < depth; ++i) text += "ifft(";
  return text + "x" + repeated(')', depth);
}

// A script of `lines` lines mixing the statement forms of everyday scripts.
std::string generated_script(int lines) {
  static const char* const kinds[] = {
      "a{0} = 5.0 m/s^2 +/- 0.1 // speed {0}\n",
      "/// Distance after t.\n@requires(t > 0 s)\nfn d{0}(t: s, v: m/s) =\n  w = v * t\n  w + 1 m\n",
      "b{0} = for i in 1..10 {{ i^2 * a{0} }}\n",
      "c{0} = if b{0} > 3 then sqrt(b{0}) else -b{0} where k = 2, q = 3\n",
      "print(\"value {0}: \", (a{0} => km/h) : .2f, x.f(1).g())\n",
      "while n{0} < 3 {{\n  n{0} = n{0} + 1\n}}\n",
      "# a comment line\n",
      "e{0} = [1, 2, 3] kg and not flag or c{0} ? 1 : 2\n",
  };
  std::string text;
  int written = 0;
  for (int i = 0; written < lines; ++i) {
    const std::string piece = fmt::format(fmt::runtime(kinds[i % 8]), i);
    for (char c : piece) written += c == '\n' ? 1 : 0;
    text += piece;
  }
  return text;
}

}  // namespace

int main() {
  fmt::print("Parse time against nesting depth (linear growth expected)\n");
  fmt::print("{:>24} {:>7} {:>12} {:>14}\n", "shape", "depth", "us/parse", "us per level");
  for (auto [name, make] : {std::pair{"parentheses", &nested_parentheses}, std::pair{"calls", &nested_calls},
                            std::pair{"vectors", &nested_vectors}}) {
    for (int depth : {10, 20, 40, 80}) {
      const double seconds = seconds_per_parse(make(depth), 200);
      fmt::print("{:>24} {:>7} {:>12.2f} {:>14.3f}\n", name, depth, seconds * 1e6, seconds * 1e6 / depth);
    }
  }

  // Each level opens two: the attempt at a conditional reads "ft(...)" as an expression
  // of its own, so 127 levels are the most that fit under the nesting limit and 128 are
  // refused (timed up to the refusal).
  for (int depth : {8, 16, 32, 64, 127, 128}) {
    bool parsed = false;
    const double seconds = seconds_per_attempt(nested_if_prefixed_calls(depth), parsed);
    fmt::print("{:>24} {:>7} {:>12.2f} {:>14.3f}{}\n", "ifft( calls", depth, seconds * 1e6, seconds * 1e6 / depth,
               parsed ? "" : "  (refused: nesting limit)");
  }

  const std::string script = generated_script(10000);
  const double seconds = seconds_per_parse(script, 3);
  fmt::print("\nGenerated script: 10000 lines, {} bytes\n", script.size());
  fmt::print("  {:.2f} ms per parse, {:.0f} lines/s, {:.2f} MB/s\n", seconds * 1e3, 10000 / seconds,
             static_cast<double>(script.size()) / seconds / 1e6);
  return 0;
}
