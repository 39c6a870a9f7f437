// The generated script the transpiler benchmarks time: `blocks` blocks of ten statements
// each (units, a function and its call, an equation and its keyword call, an
// interpolated string, a where-binding and a short while loop).
#pragma once

#include <fmt/format.h>

#include <string>

inline std::string transpile_bench_script(int blocks) {
  std::string text;
  for (int i = 0; i < blocks; ++i) {
    text += fmt::format(
        "a{0} = {0} m\n"
        "b{0} = a{0} * 2 + 3 m\n"
        "f{0}(x, y) = x * y + {0} m\n"
        "c{0} = f{0}(a{0}, 2)\n"
        "e{0} = \"y = 2 * x + {0}\"\n"
        "v{0} = e{0}(x = {0})\n"
        "s{0} = \"a = {{a{0}}} and {{b{0} * 2}}\"\n"
        "w{0} = q * 2 where q = {0}\n"
        "n{0} = 3\n"
        "while n{0} {{\n  n{0} = n{0} - 1\n}}\n",
        i);
  }
  return text;
}

// A chain of functions each calling the one before and reading a variable of the top
// level: `k0 = 1`, `f0(x) = x + k0`, then `k_i = i`, `f_i(x) = f_{i-1}(x) + k_i`, and one
// call of the last, on the branch of a conditional the run does not take (the scratch run
// of equation compilation would pass the interpreter's call depth); `statements` is even
// (two per link) and at least two.
inline std::string transpile_chain_script(int statements) {
  std::string text = "k0 = 1\nf0(x) = x + k0\n";
  const int links = statements / 2;
  for (int i = 1; i < links; ++i) text += fmt::format("k{0} = {0}\nf{0}(x) = f{1}(x) + k{0}\n", i, i - 1);
  text += fmt::format("r = 1 < 0 ? f{}(1) : 0\n", links - 1);
  return text;
}
