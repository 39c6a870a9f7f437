// Statement rules that bind names: assignments, function definitions with their
// parameters and block bodies, and the module statements `use`, `import`, `export`.
#include "script/grammar/grammar.hpp"

namespace korvane::script::grammar {

using namespace korvane::peg;  // NOLINT(google-build-using-namespace): the grammar notation

// param_item = { identifier ~ ( ":" ~ unit_expr )? }
bool param_item(State& s) { return match(s, normal(Rule::param_item, seq(identifier, opt(seq(":", unit_expr))))); }

// params = { param_item ~ ( "," ~ param_item )* }
bool params(State& s) { return match(s, normal(Rule::params, seq(param_item, star(seq(",", param_item))))); }

// import_symbol_item = { identifier ~ ( "as" ~ identifier )? }
bool import_symbol_item(State& s) {
  return match(s, normal(Rule::import_symbol_item, seq(identifier, opt(seq("as", identifier)))));
}

// import_symbols = { "*" | import_symbol_item ~ ( "," ~ import_symbol_item )* }
bool import_symbols(State& s) {
  return match(s, normal(Rule::import_symbols,
                         choice("*", seq(import_symbol_item, star(seq(",", import_symbol_item))))));
}

// import_stmt = { "use" ~ import_symbols ~ "from" ~ ( string_lit | identifier )
//               | "import" ~ ( string_lit | identifier ) ~ ( "as" ~ identifier )? }
// "import" is a whole word: `importance = 1` assigns and `imported` is a name.
bool import_stmt(State& s) {
  return match(s, normal(Rule::import_stmt,
                         choice(seq("use", import_symbols, "from", choice(string_lit, identifier)),
                                seq(whole_word("import"), choice(string_lit, identifier),
                                    opt(seq("as", identifier))))));
}

// export_stmt = { "export" ~ identifier ~ ( "as" ~ ( string_lit | identifier ) )? }
// "export" is a whole word: `exports = 2` assigns.
bool export_stmt(State& s) {
  return match(s, normal(Rule::export_stmt,
                         seq(whole_word("export"), identifier, opt(seq("as", choice(string_lit, identifier))))));
}

// assignment = { identifier ~ "=" ~ _nl ~ expr }
bool assignment(State& s) { return match(s, normal(Rule::assignment, seq(identifier, "=", _nl, expr))); }

// _nl_indent = @{ NEWLINE ~ ( " " | "\t" )+ }
bool _nl_indent(State& s) { return match(s, atomic(Rule::_nl_indent, seq(NEWLINE, plus(choice(" ", "\t"))))); }

// block_body = { ( _nl_indent ~ stmt )+ }
bool block_body(State& s) { return match(s, normal(Rule::block_body, plus(seq(_nl_indent, stmt)))); }

// assignment_fn = { identifier ~ "(" ~ params? ~ ")" ~ "=" ~ ( block_body | expr ) }
bool assignment_fn(State& s) {
  return match(s, normal(Rule::assignment_fn, seq(identifier, "(", opt(params), ")", "=", choice(block_body, expr))));
}

// function_def = { "fn" ~ identifier ~ "(" ~ params? ~ ")" ~ "=" ~ ( block_body | expr ) }
// "fn" is a whole word: `fnord(x) = 1` defines `fnord`.
bool function_def(State& s) {
  return match(s, normal(Rule::function_def, seq(whole_word("fn"), identifier, "(", opt(params), ")", "=",
                                                 choice(block_body, expr))));
}

}  // namespace korvane::script::grammar
