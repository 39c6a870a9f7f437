// The functions of the plot family's rows (plot_rows.inc), defined in plot.cpp,
// plot_field.cpp and plot3d.cpp.
#pragma once

#include <span>

#include "core/error.hpp"
#include "script/builtins/outcome.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

// A declaration is enough, since the signatures below only take the interpreter by reference.
class KvnInterpreter;

using PlotFunction = Result<KvnValue> (*)(std::span<const KvnValue> args, const KeywordArgs& kwargs,
                                          const KvnInterpreter& interpreter, const Environment& env);

// Each of these matches PlotFunction, so any of them can be stored as that pointer type.
Result<KvnValue> plot_line(std::span<const KvnValue> args, const KeywordArgs& kwargs,
                           const KvnInterpreter& interpreter, const Environment& env);
// Takes the u and v expression strings and an optional title string; its definition ignores kwargs
// and env.
Result<KvnValue> plot_field(std::span<const KvnValue> args, const KeywordArgs& kwargs,
                            const KvnInterpreter& interpreter, const Environment& env);
// Takes a vector of row vectors and an optional title string; its definition ignores kwargs, the
// interpreter and env.
Result<KvnValue> plot_nd(std::span<const KvnValue> args, const KeywordArgs& kwargs,
                         const KvnInterpreter& interpreter, const Environment& env);
Result<KvnValue> plot_surface(std::span<const KvnValue> args, const KeywordArgs& kwargs,
                              const KvnInterpreter& interpreter, const Environment& env);
Result<KvnValue> export_surface(std::span<const KvnValue> args, const KeywordArgs& kwargs,
                                const KvnInterpreter& interpreter, const Environment& env);

}  // namespace korvane::script
