// The built-in dispatch and the member tables of the three families.
#include "script/builtins/mod.hpp"

#include "script/builtins/core.hpp"
#include "script/builtins/plot.hpp"

namespace korvane::script {

namespace {

constexpr std::string_view kArrayMembers[] = {
    "linspace", "gradient",  "trapz",  "dot",     "cross",     "norm",         "unit_vector",    "transpose",
    "matmul",   "det",       "sym_det", "sym_trace", "sym_charpoly", "sym_eigenvalues", "sym_transpose",
};

constexpr std::string_view kCalcMembers[] = {
    "deriv",     "diff",     "integral", "integrate", "solve",   "substitute", "sub",
    "limit",     "lim",      "grad",     "gradient",  "div",     "divergence", "curl",
    "laplacian", "simplify", "expand",   "series",    "taylor",  "dsolve",     "laplace",
    "inv_laplace", "inverse_laplace", "sym_det", "sym_trace", "sym_charpoly", "sym_eigenvalues", "sym_transpose",
};

constexpr std::string_view kPlotMembers[] = {"plot", "plot3d", "export3d", "export_3d", "plot_field", "plot_nd"};

// A family's entry: what it receives of a call routed to it.
using FamilyEntry = BuiltinOutcome (*)(std::string_view member, std::span<const KvnValue> args,
                                       const KeywordArgs& kwargs, const KvnInterpreter& interpreter,
                                       const Environment& env);

// A family not built into this program yet: it declines every member.
BuiltinOutcome family_not_built(std::string_view, std::span<const KvnValue>, const KeywordArgs&,
                                const KvnInterpreter&, const Environment&) {
  return BuiltinOutcome::not_handled();
}

struct DomainRow {
  std::string_view name;
  std::span<const std::string_view> members;
  FamilyEntry entry;
};

// "array" receives the member and arguments, "calc" also the interpreter, "plot" also
// the keyword arguments and the environment (each family entry takes what it needs).
constexpr DomainRow kDomains[] = {
    {"array", kArrayMembers, family_not_built},
    {"calc", kCalcMembers, family_not_built},
    {"plot", kPlotMembers, eval_plot_builtin_with_kwargs},
};

const DomainRow* find_domain(std::string_view name) {
  for (const DomainRow& row : kDomains) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

BuiltinOutcome eval_core_builtin(std::string_view name, std::span<const KvnValue> args,
                                 const KvnInterpreter& interpreter, const Environment& env) {
  const CoreBuiltinRow* row = find_core_builtin(name);
  if (row == nullptr) return BuiltinOutcome::not_handled();
  return row->function(args, interpreter, env);
}

BuiltinOutcome eval_domain_builtin_with_kwargs(std::string_view domain, std::string_view member,
                                               std::span<const KvnValue> args, const KeywordArgs& kwargs,
                                               const KvnInterpreter& interpreter, const Environment& env) {
  const DomainRow* row = find_domain(domain);
  if (row == nullptr) return BuiltinOutcome::not_handled();
  return row->entry(member, args, kwargs, interpreter, env);
}

std::optional<std::span<const std::string_view>> domain_members(std::string_view domain) {
  const DomainRow* row = find_domain(domain);
  if (row == nullptr) return std::nullopt;
  return row->members;
}

}  // namespace korvane::script
