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

// Functions whose bodies bind names: `k_i = i`, then a body binding `t` (the same name in
// every body) and `u_i` and calling the function before; one call of the last on the
// branch the run does not take. `statements` is even and at least two.
inline std::string transpile_bodies_script(int statements) {
  std::string text = "k0 = 1\nf0(x) =\n  t = x + k0\n  t * 2\n";
  const int links = statements / 2;
  for (int i = 1; i < links; ++i) {
    text += fmt::format("k{0} = {0}\nf{0}(x) =\n  t = x + k{0}\n  u{0} = t * 2\n  u{0} + f{1}(x)\n", i, i - 1);
  }
  text += fmt::format("r = 1 < 0 ? f{}(1) : 0\n", links - 1);
  return text;
}

// One function name defined again and again, each definition called once and read by a
// function of its own: `f(x) = x + i`, `r_i = f(i)`, `g_i(x) = f(x) * 2`, `s_i = g_i(1)`.
// `statements` is a multiple of four.
inline std::string transpile_redefined_script(int statements) {
  std::string text;
  for (int i = 0; i < statements / 4; ++i) {
    text += fmt::format("f(x) = x + {0}\nr{0} = f({0})\ng{0}(x) = f(x) * 2\ns{0} = g{0}(1)\n", i);
  }
  return text;
}

// Names bound by `where` around calls, each read by a body deep in a chain of callers:
// `n_i = i`, `h_i(x) = x + n_i` (read where it is called), `c_i(x) = c_{i-1}(x) + h_i(x)`,
// `w_i = z(1) where n_i = 2` with `z` a function that reaches no reader. `statements` is
// a multiple of four and at least eight.
inline std::string transpile_where_script(int statements) {
  std::string text = "z(x) = x * 2\nn0 = 0\nh0(x) = x + n0\nc0(x) = h0(x)\n";
  const int links = statements / 4;
  for (int i = 1; i < links; ++i) {
    text += fmt::format("n{0} = {0}\nh{0}(x) = x + n{0}\nc{0}(x) = c{1}(x) + h{0}(x)\nw{0} = z(1) where n{0} = 2\n", i,
                        i - 1);
  }
  return text;
}
