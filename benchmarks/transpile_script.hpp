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
