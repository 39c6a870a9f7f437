// The placeholders of the expression texts that family members read. An interpolated
// text shows each placeholder's value as display text, which rounds an uncertain value
// and loses the grouping of a unit or a sign (`{p}^2` for p = 1.5 m shows as
// `1.5 m^2`). A member reads such a text with each placeholder whose value is a Number
// or a Quantity standing for that value instead:
// - in a text the member evaluates through the interpreter (a definite integral's
//   integrand, `limit`, the surface and field plots), as a fresh name bound to the value
//   itself, so that its digits, unit, sign and correlations are kept;
// - in a text the symbolic engine reads (every other calc member), as a text meaning
//   the same value: all its digits, in parentheses with its unit, a temperature in a
//   unit with an offset written in kelvin; an uncertain or non-finite value is refused.
// Which texts of a call are which is decided by the member's name (and, for integral,
// whether bounds are given); texts without such placeholders are read as they are.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

// A call of a member over its texts as it reads them: the arguments with the texts
// rewritten, and, where fresh names were bound, an interpreter whose globals and an
// environment that bind them. `restore` writes each fresh name back in the texts the
// call gives: in a message as the placeholder written ("{p}"), in a plot's title as
// the value's display in parentheses, as the text reads it.
class PlaceholderCall {
 public:
  std::span<const KvnValue> args() const { return args_; }
  const KvnInterpreter& interpreter(const KvnInterpreter& caller) const { return bound_ ? *bound_ : caller; }
  const Environment& env(const Environment& caller) const { return env_ ? *env_ : caller; }
  // The call's result with every fresh name in its message or plot texts written back.
  Result<KvnValue> restore(Result<KvnValue> result) const;

 private:
  friend Result<std::optional<PlaceholderCall>> read_placeholder_texts(std::string_view, std::string_view,
                                                                       std::span<const KvnValue>,
                                                                       const KvnInterpreter&, const Environment&);
  struct Fresh {
    std::string code;   // the placeholder as the script wrote it, "{p}"
    std::string shown;  // the value's display, in parentheses as the text reads it
  };
  // `text` with each fresh name (in its parentheses or not) written as its placeholder
  // or, `shown`, its display; one pass over the text.
  void restore_text(std::string& text, bool shown) const;
  // A symbolic result (a text, or a vector of texts such as a list of solutions) with
  // each fresh name the engine worked with written as the value's text.
  KvnValue restore_symbols(KvnValue result) const;

  std::vector<KvnValue> args_;
  std::optional<KvnInterpreter> bound_;
  std::optional<Environment> env_;
  // The fresh names are kFreshStem followed by a number: the first one's, and what
  // each name, in order of its number, stands for (none for a number passed over).
  std::size_t first_number_ = 0;
  std::vector<std::optional<Fresh>> fresh_;
  // Whether the symbolic engine worked with fresh names for values whose unit words the
  // texts use as names.
  bool symbols_ = false;
};

// The call of `member` of `domain` over `args` as it reads its texts' placeholders;
// nothing where no text of the call keeps one (the call reads its arguments as they
// are). Fails where a text the symbolic engine reads cannot hold a placeholder's value.
Result<std::optional<PlaceholderCall>> read_placeholder_texts(std::string_view domain, std::string_view member,
                                                              std::span<const KvnValue> args,
                                                              const KvnInterpreter& interpreter,
                                                              const Environment& env);

// The text meaning `value` (a Number or a Quantity) that the symbolic engine reads, or
// the refusal naming the placeholder `code` and the member `member` where it cannot
// hold the value.
Result<std::string> symbolic_value_text(const KvnValue& value, std::string_view code, std::string_view member);

}  // namespace korvane::script
