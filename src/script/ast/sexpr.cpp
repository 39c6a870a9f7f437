// The S-expression text of syntax trees: one function per node kind.
#include "script/ast/sexpr.hpp"

#include <fmt/format.h>

#include "core/error.hpp"

namespace korvane::script::ast {
namespace {

// Overloaded merges several lambdas into one visitor: each base's operator() is brought into
// scope, so std::visit picks the lambda whose parameter matches the variant's alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A name stands bare unless it could be misread: empty, starting like a number, or
// holding a blank, a bracket, a quote or one of the dump's separators.
bool is_bare(std::string_view text) {
  // A leading '-' or '+' counts as number-like, so "-x" is quoted just as "2nd" is; only the first
  // character is tested for digits, so "x2" stays bare.
  if (text.empty() || (text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+') return false;
  return text.find_first_of(" \t\n\r()[]{}\":;,@#") == std::string_view::npos;
}

// Names that could be misread as numbers or separators go through debug_quote; all others are
// written as they are.
std::string name_text(std::string_view name) { return is_bare(name) ? std::string(name) : debug_quote(name); }

std::string number_text(double value) { return fmt::format("{}", value); }

std::string literal(const QuantityLiteral& lit) {
  // A plain number with no uncertainty, unit or sigma mark prints bare ("5"); a sigma mark alone
  // is enough to force the "(lit ...)" form.
  if (!lit.uncertainty && !lit.minus_uncertainty && !lit.unit && !lit.sigma_bound) return number_text(lit.value);
  std::string out = "(lit " + number_text(lit.value);
  // Both bounds print as "+a -b" (upper 0.2, lower 0.1 gives "+0.2 -0.1"); an upper bound alone
  // prints as "±a"; a lower bound alone prints as "-b".
  if (lit.uncertainty && lit.minus_uncertainty) {
    out += " +" + number_text(*lit.uncertainty) + " -" + number_text(*lit.minus_uncertainty);
  } else if (lit.uncertainty) {
    out += " \u00b1" + number_text(*lit.uncertainty);
  } else if (lit.minus_uncertainty) {
    out += " -" + number_text(*lit.minus_uncertainty);
  }
  // The sigma mark follows the uncertainty, and the unit comes last and is always quoted, as in
  // (lit 5 ±0.1 σ "m").
  if (lit.sigma_bound) out += " \u03c3";
  if (lit.unit) out += " " + debug_quote(*lit.unit);
  return out + ")";
}

// Every argument gets a leading blank, so no arguments give the empty text and callers can append
// it straight after "(name".
std::string args_text(const std::vector<Expr>& args) {
  std::string out;
  for (const Expr& arg : args) out += " " + to_sexpr(arg);
  return out;
}

std::string decorators_text(const std::vector<DecoratorNode>& decorators) {
  std::string out;
  for (const DecoratorNode& d : decorators) out += " (@" + name_text(d.name) + args_text(d.args) + ")";
  return out;
}

// A statement without a recorded line is labelled "?"; `lines` is read in parallel with `body`.
std::string body_text(const std::vector<Statement>& body, const std::vector<std::size_t>& lines) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    out += " " + (i < lines.size() ? std::to_string(lines[i]) : std::string("?")) + ":" + to_sexpr(body[i]);
  }
  return out;
}

std::string specifier_text(const ImportSpecifier& specifier) {
  return std::visit(Overloaded{
                        [](const ImportAll&) { return std::string("*"); },
                        [](const ImportSymbols& s) {
                          std::string out = "{";
                          for (std::size_t i = 0; i < s.symbols.size(); ++i) {
                            if (i > 0) out += ", ";
                            out += name_text(s.symbols[i].name);
                            if (s.symbols[i].alias) out += " as " + name_text(*s.symbols[i].alias);
                          }
                          return out + "}";
                        },
                        [](const ImportAlias& a) { return "as " + name_text(a.name); },
                    },
                    specifier);
}

std::string function_text(const FunctionDefNode& f) {
  std::string out = "(fn " + name_text(f.name) + " (";
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    if (i > 0) out += " ";
    out += name_text(f.params[i]);
    // param_units may be shorter than params; a parameter with no entry, or an empty one, prints
    // without ":unit".
    if (i < f.param_units.size() && f.param_units[i]) out += ":" + debug_quote(*f.param_units[i]);
  }
  out += ")" + decorators_text(f.decorators);
  if (f.doc) out += " (doc " + debug_quote(*f.doc) + ")";
  return out + body_text(f.body, f.body_lines) + ")";
}

}  // namespace

std::string to_sexpr(const Expr& expr) {
  return std::visit(
      Overloaded{
          [](const QuantityLiteral& lit) { return literal(lit); },
          [](const Identifier& id) { return is_bare(id.name) ? id.name : "(id " + debug_quote(id.name) + ")"; },
          [](const StringLit& s) { return debug_quote(s.text); },
          [](const BoolLit& b) { return std::string(b.value ? "True" : "False"); },
          [](const BinaryOp& b) {
            return fmt::format("({} {} {})", bin_op_text(b.op), to_sexpr(*b.left), to_sexpr(*b.right));
          },
          [](const Call& c) {
            std::string out = "(" + name_text(c.name) + args_text(c.args);
            // Keyword arguments follow all positional ones, as key=value, in the map's iteration
            // order.
            for (const auto& [key, value] : c.kwargs) out += " " + name_text(key) + "=" + to_sexpr(value);
            return out + ")";
          },
          [](const ForExpr& f) {
            return fmt::format("(for {} {} {})", name_text(f.variable), to_sexpr(*f.iterable), to_sexpr(*f.body));
          },
      },
      expr.node);
}

std::string to_sexpr(const Statement& statement) {
  return std::visit(
      Overloaded{
          [](const Import& i) { return "(import " + debug_quote(i.path) + " " + specifier_text(i.specifier) + ")"; },
          [](const Export& e) { return "(export " + name_text(e.node.name) + " as " + name_text(e.node.alias) + ")"; },
          [](const FunctionDef& f) { return function_text(f.node); },
          [](const Assignment& a) {
            return "(= " + name_text(a.name) + " " + to_sexpr(a.value) + decorators_text(a.decorators) + ")";
          },
          [](const Expression& e) { return to_sexpr(e.expr); },
          [](const Return& r) { return "(return " + to_sexpr(r.value) + ")"; },
          [](const GuardIf& g) { return "(guard " + to_sexpr(g.condition) + " " + to_sexpr(g.value) + ")"; },
          [](const While& w) { return "(while " + to_sexpr(w.condition) + body_text(w.body, w.body_lines) + ")"; },
      },
      statement.node);
}

std::string to_sexpr(const Program& program) {
  std::string out;
  for (std::size_t i = 0; i < program.statements.size(); ++i) {
    // Statements are joined by "; " with no separator before the first; a statement beyond `lines`
    // is labelled "?".
    if (i > 0) out += "; ";
    out += (i < program.lines.size() ? std::to_string(program.lines[i]) : std::string("?")) + ":" +
           to_sexpr(program.statements[i]);
  }
  return out;
}

}  // namespace korvane::script::ast
