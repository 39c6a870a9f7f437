// The placeholders of the texts a member reads: bound to fresh names where the member
// evaluates the text, written as exact value texts where the symbolic engine reads it.
#include "script/builtins/calc/placeholder_texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "core/fault.hpp"
#include "core/quantity/text.hpp"
#include "core/text/number_text.hpp"
#include "core/units/relations.hpp"

namespace korvane::script {

namespace {

// How a member reads a text argument.
enum class Reading { kAsIs, kEvaluated, kSymbolic };

// A member's first spelling, which its messages use.
std::string_view first_spelling(std::string_view member) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSecondNames{{
      {"diff", "deriv"},
      {"integrate", "integral"},
      {"sub", "substitute"},
      {"expand", "simplify"},
      {"gradient", "grad"},
      {"divergence", "div"},
      {"taylor", "series"},
      {"inverse_laplace", "inv_laplace"},
  }};
  for (const auto& [second, first] : kSecondNames) {
    if (member == second) return first;
  }
  return member;
}

// How `member` of `domain`, called with `count` arguments, reads its argument `index`.
Reading reading_of(std::string_view domain, std::string_view member, std::size_t count, std::size_t index) {
  if (domain == "calc") {
    const std::string_view name = first_spelling(member);
    const bool evaluated = (name == "integral" && count == 4) || name == "limit";
    if (evaluated) return index == 0 ? Reading::kEvaluated : Reading::kAsIs;
    return Reading::kSymbolic;
  }
  if (domain == "plot") {
    if (member == "plot3d" || member == "export3d" || member == "export_3d") {
      return index == 0 ? Reading::kEvaluated : Reading::kAsIs;
    }
    if (member == "plot_field") return index < 2 ? Reading::kEvaluated : Reading::kAsIs;
  }
  return Reading::kAsIs;
}

constexpr std::string_view kFreshStem = "_placeholder";

// The number after kFreshStem at `at` in `text` and where its digits end; nothing where
// no digit follows or the number does not fit.
std::optional<std::pair<std::size_t, std::size_t>> stem_number(std::string_view text, std::size_t at) {
  std::size_t end = at + kFreshStem.size();
  std::size_t number = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    if (number > (std::numeric_limits<std::size_t>::max() - 9) / 10) return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(text[end] - '0');
    ++end;
  }
  if (end == at + kFreshStem.size()) return std::nullopt;
  return std::pair{number, end};
}

// The first number whose name after kFreshStem no text of `args` holds: one past the
// largest such number written in them (one pass over each text).
std::size_t first_fresh_number(std::span<const KvnValue> args) {
  std::size_t first = 1;
  for (const KvnValue& arg : args) {
    if (!arg.is(ValueKind::String)) continue;
    const std::string_view text = arg.as_string();
    for (std::size_t at = text.find(kFreshStem); at != std::string_view::npos; at = text.find(kFreshStem, at + 1)) {
      const auto number = stem_number(text, at);
      if (!number) continue;
      if (number->first == std::numeric_limits<std::size_t>::max()) throw InternalFault("no fresh name is left");
      first = std::max(first, number->first + 1);
    }
  }
  return first;
}

bool is_name_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) != 0 || c == '_' || byte >= 0x80;
}

// Calls `each` with every name (a run of letters, digits, `_` and non-ASCII bytes that
// does not start with a digit) of `text` in [from, to).
template <class Each>
void for_each_name(std::string_view text, std::size_t from, std::size_t to, Each&& each) {
  std::size_t at = from;
  while (at < to) {
    if (!is_name_byte(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < to && is_name_byte(text[end])) ++end;
    if (std::isdigit(static_cast<unsigned char>(text[at])) == 0) each(text.substr(at, end - at));
    at = end;
  }
}

// The names the symbolic engine reads in a call's texts: every name of each text outside
// its placeholders (the variable, the other names of the expression).
std::vector<std::string_view> names_read(std::span<const KvnValue> args) {
  std::vector<std::string_view> names;
  for (const KvnValue& arg : args) {
    if (!arg.is(ValueKind::String)) continue;
    const std::string_view text = arg.as_string();
    const auto keep = [&](std::string_view name) { names.push_back(name); };
    std::size_t at = 0;
    for (const PlaceholderValue& placeholder : arg.placeholders()) {
      for_each_name(text, at, placeholder.offset, keep);
      at = placeholder.offset + placeholder.length;
    }
    for_each_name(text, at, text.size(), keep);
  }
  std::ranges::sort(names);
  const auto [first, last] = std::ranges::unique(names);
  names.erase(first, last);
  return names;
}

// Whether a word of the value text `value_text` is one of `names`: the engine would read
// that unit word as the text's own name.
bool meets_names(std::string_view value_text, std::span<const std::string_view> names) {
  bool meets = false;
  for_each_name(value_text, 0, value_text.size(), [&](std::string_view word) {
    meets = meets || std::ranges::binary_search(names, word);
  });
  return meets;
}

}  // namespace

Result<std::string> symbolic_value_text(const KvnValue& value, std::string_view code, std::string_view member) {
  const std::string_view name = first_spelling(member);
  if (value.is(ValueKind::Number)) {
    if (!std::isfinite(value.as_number())) {
      return std::unexpected(KorvaneError::generic(
          fmt::format("{{{}}} is {}, which the text that {} reads cannot hold", code, value.display(), name)));
    }
    return fmt::format("({})", text::float_literal_text(value.as_number()));
  }
  const Quantity& quantity = value.as_quantity();
  if (!quantity.value().is_exact()) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("{{{}}} is an uncertain value ({}), which the text that {} reads cannot hold: the symbolic "
                    "engine keeps no uncertainty",
                    code, value.display(), name)));
  }
  if (!std::isfinite(quantity.mean())) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("{{{}}} is {}, which the text that {} reads cannot hold", code, value.display(), name)));
  }
  // The engine reads `20 degC` as a product: a temperature goes in as kelvin.
  Quantity absolute = quantity;
  if (is_affine(quantity.unit())) {
    KORVANE_TRY(absolute, quantity.to_delta());
  }
  const double number = absolute.mean() * text_number_scale(absolute.unit());
  const std::string unit = text_unit(absolute.unit());
  if (unit.empty()) return fmt::format("({})", text::float_literal_text(number));
  return fmt::format("({} {})", text::float_literal_text(number), unit);
}

Result<std::optional<PlaceholderCall>> read_placeholder_texts(std::string_view domain, std::string_view member,
                                                              std::span<const KvnValue> args,
                                                              const KvnInterpreter& interpreter,
                                                              const Environment& env) {
  const auto keeps = [](const KvnValue& arg) { return arg.is(ValueKind::String) && !arg.placeholders().empty(); };
  if (std::ranges::none_of(args, keeps)) return std::nullopt;
  PlaceholderCall call;
  call.args_.assign(args.begin(), args.end());
  call.first_number_ = first_fresh_number(args);
  std::size_t next_number = call.first_number_;
  std::optional<std::vector<std::string_view>> names;  // what the engine reads, once asked
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Reading reading = reading_of(domain, member, args.size(), i);
    if (!keeps(args[i]) || reading == Reading::kAsIs) continue;
    const std::string& text = args[i].as_string();
    std::string rewritten;
    rewritten.reserve(text.size());
    std::size_t at = 0;
    for (const PlaceholderValue& placeholder : args[i].placeholders()) {
      rewritten.append(text, at, placeholder.offset - at);
      at = placeholder.offset + placeholder.length;
      if (reading == Reading::kSymbolic) {
        KORVANE_TRY(const std::string value_text, symbolic_value_text(placeholder.value, placeholder.code, member));
        if (!names) names = names_read(args);
        if (!meets_names(value_text, *names)) {
          rewritten += value_text;
          continue;
        }
        // A unit word of the value is also a name of the text (`{v}*s` with v in m/s):
        // the engine works with a fresh name, and the result shows the value in its place.
        std::string name = fmt::format("{}{}", kFreshStem, next_number++);
        rewritten += name;
        call.fresh_.emplace_back(PlaceholderCall::Fresh{fmt::format("{{{}}}", placeholder.code), value_text});
        call.symbols_ = true;
        continue;
      }
      // A name no text of the call holds and nothing in scope binds.
      std::string name = fmt::format("{}{}", kFreshStem, next_number++);
      while (interpreter.globals().find(name) != nullptr || env.find(name) != nullptr) {
        call.fresh_.emplace_back();  // a number passed over
        name = fmt::format("{}{}", kFreshStem, next_number++);
      }
      if (!call.bound_) {
        call.bound_.emplace(interpreter.clone());
        call.env_.emplace(env);
      }
      call.bound_->bind_global(name, placeholder.value);
      call.env_->bind(name, placeholder.value);
      rewritten += '(';
      rewritten += name;
      rewritten += ')';
      call.fresh_.emplace_back(PlaceholderCall::Fresh{fmt::format("{{{}}}", placeholder.code),
                                                      fmt::format("({})", placeholder.value.display())});
    }
    rewritten.append(text, at);
    call.args_[i] = KvnValue::string(std::move(rewritten));
  }
  if (call.bound_) {
    call.bound_->freeze_globals();
    call.env_->freeze();
  }
  return call;
}

void PlaceholderCall::restore_text(std::string& text, bool shown) const {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(kFreshStem); at != std::string::npos; at = text.find(kFreshStem, at + 1)) {
    const auto number = stem_number(text, at);
    if (!number || number->first < first_number_ || number->first - first_number_ >= fresh_.size()) continue;
    const std::optional<Fresh>& fresh = fresh_[number->first - first_number_];
    if (!fresh) continue;
    std::size_t start = at;
    std::size_t end = number->second;
    // The parentheses the name was written in go with it.
    if (start > copied && text[start - 1] == '(' && end < text.size() && text[end] == ')') {
      --start;
      ++end;
    }
    out.append(text, copied, start - copied);
    out += shown ? fresh->shown : fresh->code;
    copied = end;
    at = end - 1;
  }
  if (copied == 0) return;
  out.append(text, copied);
  text = std::move(out);
}

Result<KvnValue> PlaceholderCall::restore(Result<KvnValue> result) const {
  if (fresh_.empty()) return result;
  if (!result) {
    const auto* generic = std::get_if<error::Generic>(&result.error().variant());
    if (generic == nullptr) return result;
    std::string text = generic->text;
    restore_text(text, false);
    return std::unexpected(KorvaneError::generic(std::move(text)));
  }
  if (symbols_) return restore_symbols(*std::move(result));
  if (!result->is(ValueKind::Plot)) return result;
  PlotValue plot = result->as_plot();
  for (std::string* text : {&plot.title, &plot.text, &plot.markup}) restore_text(*text, true);
  return KvnValue::plot(std::move(plot));
}

KvnValue PlaceholderCall::restore_symbols(KvnValue result) const {
  const auto restored = [this](const KvnValue& value) {
    if (!value.is(ValueKind::String)) return value;
    std::string text = value.as_string();
    restore_text(text, true);
    return KvnValue::string(std::move(text));
  };
  if (!result.is(ValueKind::Vector)) return restored(result);
  std::vector<KvnValue> items;
  items.reserve(result.as_vector().size());
  for (const KvnValue& item : result.as_vector()) items.push_back(restored(item));
  return KvnValue::vector(std::move(items));
}

}  // namespace korvane::script
