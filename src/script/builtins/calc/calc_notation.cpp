// Reading Leibniz derivatives, integrands with their differential, differentiation
// variables and name lists, and the note on a text that never names its variable.
// Whitespace is Unicode White_Space; a word character is
// alphabetic or numeric in the Unicode sense, or "_".
#include "script/builtins/calc/calc_notation.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstddef>

#include "core/text/unicode.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::script {

namespace {

using unicode::trim;

bool is_word_char(char32_t c) { return c == U'_' || unicode::is_alphabetic(c) || unicode::is_numeric(c); }

// Every character of `text` (none included) is a word character.
bool all_word_chars(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_word_char(unicode::next_code_point(text, pos))) return false;
  }
  return true;
}

// `name` stands in `text` as a whole name: no word character or "'" right before or
// after it.
bool occurs_as_name(std::string_view text, std::string_view name) {
  const auto name_char = [](char32_t c) { return is_word_char(c) || c == U'\''; };
  for (std::size_t pos = text.find(name); pos != std::string_view::npos; pos = text.find(name, pos + 1)) {
    if (pos > 0) {
      std::size_t before = pos - 1;
      while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
      if (name_char(unicode::next_code_point(text, before))) continue;
    }
    std::size_t after = pos + name.size();
    if (after < text.size() && name_char(unicode::next_code_point(text, after))) continue;
    return true;
  }
  return false;
}

std::size_t letter_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (unicode::is_alphabetic(unicode::next_code_point(text, pos))) ++count;
  }
  return count;
}

std::size_t ascii_digit_run(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - from;
}

// The ASCII digits as a count; nothing when empty or beyond 64 bits.
std::optional<std::uint64_t> digits_value(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// `text` without one pair of parentheses that enclose all of it ('(a)*(b)' keeps its
// own: its first "(" closes before the end).
std::string_view strip_enclosing_parens(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return text;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')') {
      if (--depth == 0) return i + 1 == text.size() ? text.substr(1, text.size() - 2) : text;
    }
  }
  return text;
}

// The expression and order of a Leibniz numerator; `explicit_order` tells whether the
// numerator wrote its order ('d^2y', 'd3y').
struct Numerator {
  std::string_view expression;
  std::uint64_t order = 1;
  bool explicit_order = false;
};

std::optional<Numerator> read_numerator(std::string_view num) {
  if (num.empty()) return std::nullopt;
  if (num.size() == 1) return Numerator{num};
  Numerator read;
  if (num.starts_with("d^")) {
    const std::size_t run = ascii_digit_run(num, 2);
    const std::optional<std::uint64_t> order = digits_value(num.substr(2, run));
    read = {trim(num.substr(2 + run)), order.value_or(1), order.has_value()};
  } else if (num.starts_with("d2") || num.starts_with("d3") || num.starts_with("d4")) {
    read = {trim(num.substr(2)), static_cast<std::uint64_t>(num[1] - '0'), true};
  } else if (num.starts_with("d")) {
    read = {trim(num.substr(1))};
  } else {
    return Numerator{num};
  }
  if (read.expression.empty()) return std::nullopt;
  return read;
}

// The variable of a Leibniz denominator; `plain_name` tells whether it was 'd' and a
// name alone (the only form whose trailing digits may repeat the order).
std::string read_denominator(std::string_view den, bool& plain_name) {
  plain_name = false;
  if (den.empty() || !den.starts_with("d")) return std::string(den);
  const std::string_view rest = den.substr(1);
  if (const std::size_t caret = rest.find('^'); caret != std::string_view::npos) {
    return clean_diff_var(rest.substr(0, caret));
  }
  if (!rest.empty() && rest.front() == '(' && den.back() == ')') return std::string(rest.substr(1, rest.size() - 2));
  if (all_word_chars(rest)) {
    plain_name = true;
    return clean_diff_var(den);
  }
  return clean_diff_var(rest);
}

}  // namespace

std::string clean_diff_var(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.size() < 2) return std::string(t);
  if (t.starts_with("d(") && t.size() > 3 && t.back() == ')') return std::string(t.substr(2, t.size() - 3));
  if (t.front() == 'd' && all_word_chars(t.substr(1))) return std::string(t.substr(1));
  return std::string(t);
}

std::string variable_as_written(std::string_view given, std::string_view text) {
  const std::string_view t = trim(given);
  std::string cleaned = clean_diff_var(t);
  // Only 'd' followed by word characters reads both ways; 'd(t)' names no variable itself.
  if (cleaned == t || !all_word_chars(t)) return cleaned;
  if (occurs_as_name(text, t) || !occurs_as_name(text, cleaned)) return std::string(t);
  return cleaned;
}

KorvaneError noting_unnamed_variable(KorvaneError error, std::string_view text, std::string_view variable) {
  if (ends_evaluation(error) || occurs_as_name(text, variable)) return error;
  return KorvaneError::generic(
      fmt::format("{} (the variable is '{}', which '{}' does not name; its other names read as units or as the "
                  "script's own)",
                  error.display(), variable, text));
}

std::optional<IntegrandReading> parse_differential_integrand(std::string_view text) {
  const std::string_view t = trim(text);
  const std::size_t space = t.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view tail = trim(t.substr(space + 1));
  if (tail.size() < 2 || tail.front() != 'd' || !all_word_chars(tail.substr(1))) return std::nullopt;
  const std::string_view head = trim(t.substr(0, space));
  std::string variable = clean_diff_var(tail);
  if (head.empty() || variable.empty()) return std::nullopt;
  // A word after "d" is the differential's name where the integrand names it or it is a
  // letter with digits or marks (dx, dθ, dt_1); any other word beginning with "d" is a
  // name of its own ('2*x dist' holds no differential).
  if (letter_count(variable) > 1 && !occurs_as_name(head, variable)) return std::nullopt;
  return IntegrandReading{std::string(head), std::move(variable)};
}

std::optional<LeibnizReading> parse_leibniz_single_arg(std::string_view text) {
  const std::string_view s = trim(text);
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view num = trim(s.substr(0, slash));
  const std::string_view den = trim(s.substr(slash + 1));

  // The operator form d/dx(expression).
  if (num == "d" && den.find('(') != std::string_view::npos && den.back() == ')') {
    const std::size_t open = den.find('(');
    return LeibnizReading{std::string(den.substr(open + 1, den.size() - open - 2)), clean_diff_var(den.substr(0, open)),
                          1};
  }

  bool plain_name = false;
  std::string variable = read_denominator(den, plain_name);
  const std::optional<Numerator> numerator = read_numerator(num);
  if (!numerator) return std::nullopt;
  const std::string_view expression = strip_enclosing_parens(numerator->expression);

  // 'd2y/dx2': digits after the name that repeat the written order are that order
  // again, not part of the name.
  if (plain_name && numerator->explicit_order) {
    std::size_t digits = 0;
    while (digits < variable.size() && variable[variable.size() - 1 - digits] >= '0' &&
           variable[variable.size() - 1 - digits] <= '9') {
      ++digits;
    }
    if (digits > 0 && digits < variable.size() &&
        digits_value(std::string_view(variable).substr(variable.size() - digits)) == numerator->order) {
      variable.resize(variable.size() - digits);
    }
  }
  if (expression.empty() || variable.empty()) return std::nullopt;
  return LeibnizReading{std::string(expression), std::move(variable), numerator->order};
}

Result<std::vector<std::string>> extract_string_list(const KvnValue& value) {
  std::vector<std::string> names;
  if (value.is(ValueKind::String)) {
    const std::string_view text = value.as_string();
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = text.find(',', start);
      names.emplace_back(trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
      if (comma == std::string_view::npos) return names;
      start = comma + 1;
    }
  }
  if (value.is(ValueKind::Vector)) {
    for (const KvnValue& item : value.as_vector()) {
      names.push_back(item.is(ValueKind::String) ? item.as_string() : item.display());
    }
    return names;
  }
  return std::unexpected(KorvaneError::generic("Expected vector or comma-separated string list"));
}

}  // namespace korvane::script
