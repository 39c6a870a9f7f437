// Times the interpreter on script loops of 10 000 iterations beside CPython doing the
// same work, interleaved (a round of ours, then a python3 child's round at module level,
// then one inside a function; medians of the rounds), the goal judged against the
// faster CPython form:
//   a `while n` loop of numbers (s = s + n, n = n - 1)           goal <= 3x
//   a `while i < n` loop of numbers, bare and with s = s + sqrt(i) or sin(i) (CPython:
//     the functions of math, imported by name)                    goal <= 3x
//   the same with dist = dist + 1 m (CPython: korvane Quantity objects, a new
//     Quantity(1.0, metre) each iteration)                        goal <= 1.5x
//   y = x => m, x in cm (CPython: UnitDefinition.convert_to and a new Quantity)
//                                                                 goal <= 1.5x
//   v = v + w on three-item vectors (CPython: a list comprehension over zip)
//   a 10 000-statement program as one eval_str, parse included (CPython: compile and
//     exec of the same text)                                      goal <= 3x
// and the memory of a million-element vector of loop results, per element (the rise of
// the peak resident size over the run, after a ten-element warm-up run).
// python3 must be the interpreter with korvane installed (put its venv first on PATH).
// Prints nanoseconds per iteration (or statement), the ratios, and the load average.
#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "script_timing.hpp"

namespace {

constexpr int kIterations = 10000;
constexpr int kRounds = 7;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string load_text() {
  double load[1] = {0.0};
  getloadavg(load, 1);
  return fmt::format("load average {:.2f}", load[0]);
}

// `text` (no double quotes or backslashes) with its line breaks written as "\n" escapes.
std::string python_line_breaks(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// `body` with every line indented by four blanks.
std::string indented(const std::string& body) {
  std::string out = "    ";
  for (std::size_t i = 0; i < body.size(); ++i) {
    out += body[i];
    if (body[i] == '\n' && i + 1 < body.size()) out += "    ";
  }
  return out;
}

// A python3 child's program: runs `setup` once, then `body` once untimed and once
// timed, at module level (in a copy of the names setup left) or as the body of a
// function; prints nanoseconds per iteration.
std::string python_program(const std::string& body, const std::string& setup, bool in_function) {
  const std::string timed = in_function ? "def run():\n" + indented(body) + "\n" : body;
  return fmt::format(
      "import time\n"
      "names = {{}}\n"
      "exec(compile(\"{}\", '<setup>', 'exec'), names)\n"
      "code = compile(\"{}\", '<bench>', 'exec')\n"
      "def once():\n"
      "    scope = dict(names)\n"
      "    start = time.perf_counter()\n"
      "    exec(code, scope)\n"
      "    if 'run' in scope: scope['run']()\n"
      "    return time.perf_counter() - start\n"
      "once()\n"
      "print(once() * 1e9 / {})\n",
      python_line_breaks(setup), python_line_breaks(timed), kIterations);
}

struct Figures {
  double ours = 0, module = 0, function = 0;
};

// Ours (parsed once, run on a fresh interpreter per round) and CPython's two forms,
// interleaved round by round.
Figures interleaved(const std::string& script, const std::string& body, const std::string& setup) {
  const auto program = korvane::bench::parse_or_exit(script);
  std::vector<double> ours, module, function;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(korvane::bench::run_ns(*program) / kIterations);
    module.push_back(korvane::bench::python_number(python_program(body, setup, false)));
    function.push_back(korvane::bench::python_number(python_program(body, setup, true)));
  }
  return {median(ours), median(module), median(function)};
}

void report(const char* title, double goal, const std::string& script, const std::string& body,
            const std::string& setup = "") {
  const Figures f = interleaved(script, body, setup);
  if (f.module <= 0.0 || f.function <= 0.0) {
    fmt::print("{}: {:.1f} ns per iteration (python3 with korvane not available)\n", title, f.ours);
    return;
  }
  const double faster = std::min(f.module, f.function);
  const double ratio = f.ours / faster;
  fmt::print("{}: {:.1f} ns per iteration; CPython module level {:.1f} ns, in a function {:.1f} ns; ratio {:.2f}",
             title, f.ours, f.module, f.function, ratio);
  if (goal > 0) fmt::print(" (goal <= {}: {})", goal, ratio <= goal ? "met" : "not met");
  fmt::print("; {}\n", load_text());
}

// 10 000 top-level assignments to new names, as one source.
std::string many_globals(bool python) {
  std::string text;
  for (int i = 0; i < kIterations; ++i) text += fmt::format(fmt::runtime(python ? "v{0} = {0}.0\n" : "v{0} = {0}\n"), i);
  return text;
}

// The whole program through eval_str (parse included) against compile and exec, per
// statement, interleaved.
void report_whole_program() {
  const std::string ours_source = many_globals(false);
  const std::string python_source = many_globals(true);
  char path[] = "/tmp/korvane-bench-src-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  FILE* file = fdopen(fd, "w");
  std::fputs(python_source.c_str(), file);
  std::fclose(file);
  const std::string program = fmt::format(
      "import time\n"
      "text = open('{}').read()\n"
      "def once():\n"
      "    start = time.perf_counter()\n"
      "    exec(compile(text, '<bench>', 'exec'), {{}})\n"
      "    return time.perf_counter() - start\n"
      "once()\n"
      "print(once() * 1e9 / {})\n",
      path, kIterations);
  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    korvane::script::KvnInterpreter interpreter(nullptr);
    const auto start = std::chrono::steady_clock::now();
    if (!interpreter.eval_str(ours_source)) std::exit(1);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    ours.push_back(elapsed.count() / kIterations);
    theirs.push_back(korvane::bench::python_number(program));
  }
  std::remove(path);
  const double ratio = median(ours) / median(theirs);
  fmt::print("10 000 statements as one eval_str, parse included: {:.1f} ns per statement; CPython compile + exec "
             "{:.1f} ns; ratio {:.2f} (goal <= 3: {}); {}\n",
             median(ours), median(theirs), ratio, ratio <= 3 ? "met" : "not met", load_text());
}

// Resident memory of this process now and at its peak (VmRSS and VmHWM), in bytes.
std::pair<double, double> resident_and_peak() {
  FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return {0, 0};
  double rss = 0, hwm = 0;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    long kilobytes = 0;
    if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1) rss = kilobytes * 1024.0;
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) hwm = kilobytes * 1024.0;
  }
  std::fclose(file);
  return {rss, hwm};
}

// Restarts VmHWM from the current resident size.
void reset_peak() {
  FILE* file = std::fopen("/proc/self/clear_refs", "w");
  if (file == nullptr) return;
  std::fputs("5", file);
  std::fclose(file);
}

// The memory a vector of a million loop results takes, per element: quantities
// (`i * 2`, `i * 2 m`) against plain numbers (`i`). Each is measured in a child process
// of its own, so that no run reuses memory another freed: the same loop over ten
// elements first (the warm-up), then the peak resident size (VmHWM) reset, and its rise
// over the million-element run is the figure; what stays resident with the vector held
// is printed beside it.
void report_vector_memory() {
  constexpr double kElements = 1e6;
  for (const char* body : {"i", "i * 2", "i * 2 m"}) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      korvane::script::KvnInterpreter interpreter(nullptr);
      if (!interpreter.eval_str(fmt::format("w = for i in 0..10 {{ {} }}", body))) std::_Exit(1);
      reset_peak();
      const double before = resident_and_peak().first;
      if (!interpreter.eval_str(fmt::format("v = for i in 0..1000000 {{ {} }}", body))) std::_Exit(1);
      const auto [resident, peak] = resident_and_peak();
      fmt::print("for i in 0..1000000 {{ {} }}: peak rise {:.0f} MB, {:.0f} bytes an element (goal for quantities "
                 "<= 200); held {:.0f} bytes an element\n",
                 body, (peak - before) / 1e6, (peak - before) / kElements, (resident - before) / kElements);
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
  }
}

}  // namespace

// `--memory` runs the memory rows alone.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--memory") {
    fmt::print("{}\n", load_text());
    report_vector_memory();
    return 0;
  }
  fmt::print("medians of {} interleaved rounds; {}\n", kRounds, load_text());
  report("while n: s = s + n; n = n - 1", 3.0, "n = 10000\ns = 0\nwhile n {\n  s = s + n\n  n = n - 1\n}\n",
         "n = 10000.0\ns = 0.0\nwhile n:\n    s = s + n\n    n = n - 1\n");
  report("while i < n: s = s + i; i = i + 1", 3.0, "i = 0\ns = 0\nwhile i < 10000 {\n  s = s + i\n  i = i + 1\n}\n",
         "i = 0\ns = 0\nwhile i < 10000:\n    s = s + i\n    i = i + 1\n");
  for (const char* function : {"sqrt", "sin"}) {
    report(fmt::format("while i < n: s = s + {}(i) (CPython: math.{})", function, function).c_str(), 3.0,
           fmt::format("i = 0\ns = 0\nwhile i < 10000 {{\n  s = s + {}(i)\n  i = i + 1\n}}\n", function),
           fmt::format("i = 0\ns = 0\nwhile i < 10000:\n    s = s + {}(i)\n    i = i + 1\n", function),
           fmt::format("from math import {}\n", function));
  }
  report("the same with dist = dist + 1 m (CPython: Quantity objects)", 1.5,
         "n = 10000\ns = 0\ndist = 0 m\nwhile n {\n  s = s + n\n  dist = dist + 1 m\n  n = n - 1\n}\n",
         "n = 10000.0\ns = 0.0\ndist = Quantity(0.0, metre)\nwhile n:\n    s = s + n\n"
         "    dist = dist + Quantity(1.0, metre)\n    n = n - 1\n",
         "from korvane._core import Quantity, RationalUnit\nmetre = RationalUnit({'m': 1})\n");
  report("while n: y = x => m, x in cm (CPython: UnitDefinition.convert_to and a new Quantity)", 1.5,
         "n = 10000\nx = 150 cm\nwhile n {\n  y = x => m\n  n = n - 1\n}\n",
         "n = 10000.0\nx = Quantity(150.0, metre)\nwhile n:\n    y = Quantity(cm.convert_to(x.mean, m), metre)\n"
         "    n = n - 1\n",
         "from korvane._core import Quantity, RationalUnit, UnitDefinition, DimVector\n"
         "metre = RationalUnit({'m': 1})\n"
         "cm = UnitDefinition('cm', DimVector({'L': 1}), 'linear', scale=0.01)\n"
         "m = UnitDefinition('m', DimVector({'L': 1}), 'linear')\n");
  report("while n: v = v + w on three-item vectors (CPython: list comprehension over zip)", 0.0,
         "n = 10000\nv = [1, 2, 3]\nw = [0.5, 0.25, 0.125]\nwhile n {\n  v = v + w\n  n = n - 1\n}\n",
         "n = 10000.0\nv = [1.0, 2.0, 3.0]\nw = [0.5, 0.25, 0.125]\nwhile n:\n"
         "    v = [a + b for a, b in zip(v, w)]\n    n = n - 1\n");
  report_whole_program();
  report_vector_memory();
  fmt::print("after: {}\n", load_text());
  return 0;
}
