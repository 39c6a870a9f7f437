// Program structure and the remaining statements: the script, statement choice and
// terminators, return, the guarded return, while loops, raw blocks, decorators and
// documentation lines.
#include "script/grammar/grammar.hpp"

namespace korvane::script::grammar {

using namespace korvane::peg;  // NOLINT(google-build-using-namespace): the grammar notation

// EOI = { the end of the input }
bool EOI(State& s) { return match(s, normal(Rule::EOI, end_of_input)); }

// program = _{ SOI ~ ( stmt_term | COMMENT )* ~ ( _is_stmt_start ~ stmt ~ ( stmt_term | COMMENT )* )* ~ EOI }
bool program(State& s) {
  return match(s, silent(seq(SOI, star(choice(stmt_term, COMMENT)),
                             star(seq(_is_stmt_start, stmt, star(choice(stmt_term, COMMENT)))), EOI)));
}

// _is_stmt_start = _{ !( NEWLINE | COMMENT | EOI ) }
bool _is_stmt_start(State& s) { return match(s, silent(not_ahead(choice(NEWLINE, COMMENT, EOI)))); }

// stmt_term = _{ ";" | NEWLINE }
bool stmt_term(State& s) { return match(s, silent(choice(";", NEWLINE))); }

// stmt = { import_stmt | export_stmt | documented_stmt | decorated_stmt | function_def | assignment_fn
//        | assignment | guard_if_stmt | return_stmt | while_stmt | raw_block | expr }
bool stmt(State& s) {
  return match_nested(s, normal(Rule::stmt, choice(import_stmt, export_stmt, documented_stmt, decorated_stmt,
                                                   function_def, assignment_fn, assignment, guard_if_stmt,
                                                   return_stmt, while_stmt, raw_block, expr)));
}

// return_stmt = { "return" ~ expr }
// "return" is a whole word: `returns + 1` is an expression.
bool return_stmt(State& s) { return match(s, normal(Rule::return_stmt, seq(whole_word("return"), expr))); }

// guard_if_stmt = { "if" ~ _nl ~ expr ~ _nl ~ "then" ~ _nl ~ return_stmt }
bool guard_if_stmt(State& s) {
  return match(s, normal(Rule::guard_if_stmt, seq("if", _nl, expr, _nl, "then", _nl, return_stmt)));
}

// raw_block = @{ "```" ~ ( !"```" ~ ANY )* ~ "```" }
bool raw_block(State& s) {
  return match(s, atomic(Rule::raw_block, seq("```", star(seq(not_ahead("```"), ANY)), "```")));
}

// decorator = { "@" ~ identifier ~ ( "(" ~ ( expr ~ ( "," ~ expr )* )? ~ ")" )? }
bool decorator(State& s) {
  return match(s, normal(Rule::decorator,
                         seq("@", identifier, opt(seq("(", opt(seq(expr, star(seq(",", expr)))), ")")))));
}

// decorated_stmt = { ( decorator ~ _nl )+ ~ ( function_def | assignment_fn | assignment ) }
bool decorated_stmt(State& s) {
  return match(s, normal(Rule::decorated_stmt,
                         seq(plus(seq(decorator, _nl)), choice(function_def, assignment_fn, assignment))));
}

// doc_comment = @{ "///" ~ ( !NEWLINE ~ ANY )* }
bool doc_comment(State& s) {
  return match(s, atomic(Rule::doc_comment, seq("///", star(seq(not_ahead(NEWLINE), ANY)))));
}

// documented_stmt = { ( doc_comment ~ _nl )+ ~ ( decorated_stmt | function_def | assignment_fn | assignment ) }
bool documented_stmt(State& s) {
  return match(s, normal(Rule::documented_stmt, seq(plus(seq(doc_comment, _nl)),
                                                    choice(decorated_stmt, function_def, assignment_fn, assignment))));
}

// _while_kw = @{ "while" ~ !( 'a'..'z' | 'A'..'Z' | '0'..'9' | "_" ) }
bool _while_kw(State& s) { return match(s, atomic(Rule::_while_kw, seq("while", ascii_word_end))); }

// while_stmt = { _while_kw ~ _nl ~ expr ~ _nl ~ "{" ~ _nl ~ ( stmt ~ _nl )* ~ "}" }
bool while_stmt(State& s) {
  return match(s, normal(Rule::while_stmt, seq(_while_kw, _nl, expr, _nl, "{", _nl, star(seq(stmt, _nl)), "}")));
}

}  // namespace korvane::script::grammar
