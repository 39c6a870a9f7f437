// The notation in which grammars are written: small expression objects (sequence,
// ordered choice, repetitions, lookaheads, literals, character classes) and the rule
// kinds, each matched against a `State`. A grammar rule is a function `bool(State&)`
// whose body is one such expression; rule functions appear in expressions by name.
//
//   a ~ b       seq(a, b)          the implicit skip runs between a and b
//   a | b       choice(a, b)       b is tried only when a fails; no return into a choice
//   e? e* e+    opt(e) star(e) plus(e)   greedy, never giving back
//   &e !e       ahead(e) not_ahead(e)
//   "x" ^"x"    "x" insensitive("x")
//   'a'..'z'    range('a', 'z')
//
// Beyond the notation: nested(e) opens a level of nesting (refused past the limit), and
// memoised(rule, e) reads e at most once per position and context (see State::memoised).
#pragma once

#include <concepts>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "script/peg/state.hpp"

namespace korvane::peg {

template <class E>
concept Expression = requires(const E& e, State& s) {
  { e.match(s) } -> std::same_as<bool>;
};

// Terminals.
struct Literal {
  std::string_view text;
  bool match(State& s) const { return s.match_literal(text); }
};
struct InsensitiveLiteral {
  std::string_view text;
  bool match(State& s) const { return s.match_literal_insensitive(text); }
};
struct CharRange {
  char32_t low;
  char32_t high;
  bool match(State& s) const { return s.match_range(low, high); }
};
struct CharClass {
  bool (*member)(char32_t);
  bool match(State& s) const { return s.match_class(member); }
};
struct AnyChar {
  bool match(State& s) const { return s.match_any(); }
};
struct StartOfInput {
  bool match(State& s) const { return s.match_start(); }
};
struct EndOfInput {
  bool match(State& s) const { return s.match_end(); }
};
struct Call {
  RuleFn rule;
  bool match(State& s) const { return rule(s); }
};

// A rule function stands for a call, a string literal for an exact literal.
constexpr Call as_expression(RuleFn rule) { return Call{rule}; }
template <std::size_t N>
constexpr Literal as_expression(const char (&text)[N]) {
  return Literal{std::string_view(text, N - 1)};
}
template <Expression E>
constexpr const E& as_expression(const E& e) {
  return e;
}
template <class T>
using ExpressionOf = std::remove_cvref_t<decltype(as_expression(std::declval<const T&>()))>;

template <class... E>
struct Sequence {
  std::tuple<E...> items;
  bool match(State& s) const {
    return s.sequence([&] {
      return std::apply([&](const auto& first, const auto&... rest) {
        return first.match(s) && ((s.skip(), rest.match(s)) && ...);
      }, items);
    });
  }
};

template <class... E>
struct Choice {
  std::tuple<E...> alternatives;
  bool match(State& s) const {
    bool matched = false;
    std::apply([&](const auto&... alternative) {
      (void)(... || ((matched = alternative.match(s)) || s.aborted()));
    }, alternatives);
    return matched;
  }
};

template <class E>
struct Optional {
  E item;
  bool match(State& s) const {
    item.match(s);
    return !s.aborted();
  }
};

// Repetitions: the implicit skip runs before every repetition after the first and is
// given back with a repetition that fails.
template <class E>
bool repeat_rest(const E& item, State& s) {
  while (s.sequence([&] {
    s.skip();
    return item.match(s);
  })) {
  }
  return !s.aborted();
}

template <class E>
struct ZeroOrMore {
  E item;
  bool match(State& s) const {
    if (!item.match(s)) return !s.aborted();
    return repeat_rest(item, s);
  }
};

template <class E>
struct OneOrMore {
  E item;
  bool match(State& s) const { return item.match(s) && repeat_rest(item, s); }
};

template <class E, bool Positive>
struct LookaheadOf {
  E item;
  bool match(State& s) const {
    return s.lookahead(Positive, [&] { return item.match(s); });
  }
};

// Rule kinds.
template <class E>
struct NormalRule {  // a node; the implicit skip runs inside
  RuleId id;
  E body;
  bool match(State& s) const {
    return s.rule(id, [&] { return body.match(s); });
  }
};

template <class E>
struct KindedRule {  // atomic, compound-atomic and non-atomic rules: a node, and a context
  RuleId id;
  Atomicity atomicity;
  E body;
  bool match(State& s) const {
    return s.rule(id, [&] { return s.atomic(atomicity, [&] { return body.match(s); }); });
  }
};

template <class E>
struct SilentAtomic {  // no node, no skip inside
  E body;
  bool match(State& s) const {
    return s.atomic(Atomicity::atomic, [&] { return body.match(s); });
  }
};

template <class P, class R>
struct WrappedOrBare {
  RuleId wrapper;
  P prefix;
  R rest;
  bool match(State& s) const {
    return s.wrapped_or_bare(wrapper, [&] { return prefix.match(s); }, [&] { return rest.match(s); });
  }
};

template <class E>
struct Nested {
  E item;
  bool match(State& s) const {
    return s.nested([&] { return item.match(s); });
  }
};

template <class E>
struct Memoised {
  RuleId key;
  E body;
  bool match(State& s) const {
    return s.memoised(key, [&] { return body.match(s); });
  }
};

template <class R>
concept RuleEnum = std::is_enum_v<R> || std::same_as<R, RuleId>;

template <RuleEnum R>
constexpr RuleId rule_id(R rule) {
  return static_cast<RuleId>(rule);
}

// The notation.
template <class... T>
constexpr auto seq(const T&... items) {
  return Sequence<ExpressionOf<T>...>{{as_expression(items)...}};
}
template <class... T>
constexpr auto choice(const T&... alternatives) {
  return Choice<ExpressionOf<T>...>{{as_expression(alternatives)...}};
}
template <class T>
constexpr auto opt(const T& item) {
  return Optional<ExpressionOf<T>>{as_expression(item)};
}
template <class T>
constexpr auto star(const T& item) {
  return ZeroOrMore<ExpressionOf<T>>{as_expression(item)};
}
template <class T>
constexpr auto plus(const T& item) {
  return OneOrMore<ExpressionOf<T>>{as_expression(item)};
}
template <class T>
constexpr auto ahead(const T& item) {
  return LookaheadOf<ExpressionOf<T>, true>{as_expression(item)};
}
template <class T>
constexpr auto not_ahead(const T& item) {
  return LookaheadOf<ExpressionOf<T>, false>{as_expression(item)};
}
constexpr InsensitiveLiteral insensitive(std::string_view text) { return {text}; }
constexpr CharRange range(char32_t low, char32_t high) { return {low, high}; }
constexpr CharClass char_class(bool (*member)(char32_t)) { return {member}; }
inline constexpr AnyChar any_char{};
inline constexpr StartOfInput start_of_input{};
inline constexpr EndOfInput end_of_input{};

template <RuleEnum R, class T>
constexpr auto normal(R rule, const T& body) {
  return NormalRule<ExpressionOf<T>>{rule_id(rule), as_expression(body)};
}
template <RuleEnum R, class T>
constexpr auto atomic(R rule, const T& body) {
  return KindedRule<ExpressionOf<T>>{rule_id(rule), Atomicity::atomic, as_expression(body)};
}
template <RuleEnum R, class T>
constexpr auto compound_atomic(R rule, const T& body) {
  return KindedRule<ExpressionOf<T>>{rule_id(rule), Atomicity::compound_atomic, as_expression(body)};
}
template <RuleEnum R, class T>
constexpr auto non_atomic(R rule, const T& body) {
  return KindedRule<ExpressionOf<T>>{rule_id(rule), Atomicity::non_atomic, as_expression(body)};
}
template <class T>
constexpr auto silent(const T& body) {
  return as_expression(body);
}
template <class T>
constexpr auto silent_atomic(const T& body) {
  return SilentAtomic<ExpressionOf<T>>{as_expression(body)};
}
// `wrapper(prefix ~ rest) | prefix` with `prefix` read once (see State::wrapped_or_bare).
template <RuleEnum R, class P, class T>
constexpr auto wrapped_or_bare(R wrapper, const P& prefix, const T& rest) {
  return WrappedOrBare<ExpressionOf<P>, ExpressionOf<T>>{rule_id(wrapper), as_expression(prefix), as_expression(rest)};
}

template <class T>
constexpr auto nested(const T& item) {
  return Nested<ExpressionOf<T>>{as_expression(item)};
}
// `body` read once per position and context; `key` (usually the rule's own id) tells
// the memoised expressions of a grammar apart.
template <RuleEnum R, class T>
constexpr auto memoised(R key, const T& body) {
  return Memoised<ExpressionOf<T>>{rule_id(key), as_expression(body)};
}

// Runs an expression: the body of a rule function.
template <class T>
bool match(State& s, const T& expression) {
  return as_expression(expression).match(s);
}

// A rule that opens a level of nesting.
template <class T>
bool match_nested(State& s, const T& expression) {
  return nested(expression).match(s);
}

}  // namespace korvane::peg
