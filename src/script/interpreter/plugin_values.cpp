// Values across the plug-in boundary: argument records written into a per-call arena,
// and result records read back (and refused when they lie outside the interface).
#include <fmt/format.h>

#include <algorithm>

#include "core/quantity/text.hpp"
#include "core/text/unicode.hpp"
#include "script/interpreter/plugin.hpp"

namespace korvane::script {

namespace {

// The one message for every value kind that push_at cannot turn into a record.
constexpr std::string_view kUnsupportedArgument =
    "native plugin functions don't support function, sigma, plot, equation, or range values";

// Value-initialised, so padding, number, text, items and len all start at zero and only the tag is
// set; each caller then fills in just the field its kind uses.
PluginValue record_of(PluginTag tag) {
  PluginValue record{};
  record.tag = static_cast<std::uint8_t>(tag);
  return record;
}

// Errors about result records outside the interface name the plug-in function, so a message shows
// which library entry wrote the bad record.
KorvaneError invalid_result(std::string_view function, std::string_view reason) {
  return KorvaneError::generic(fmt::format("native plugin function '{}' returned an invalid value: {}", function, reason));
}

// Reads a result record recursively, with depth counting vector levels, so elements nested more
// than kMaxPluginNesting vectors deep are refused. Tags are compared as raw bytes because a
// plug-in may write any byte, and an unknown one reaches the default refusal.
Result<KvnValue> convert_at(const PluginValue& value, std::string_view function, std::size_t depth) {
  if (depth > kMaxPluginNesting) {
    return std::unexpected(invalid_result(function, fmt::format("nested deeper than {} levels", kMaxPluginNesting)));
  }
  switch (value.tag) {
    case static_cast<std::uint8_t>(PluginTag::None):
      return KvnValue::none();
    case static_cast<std::uint8_t>(PluginTag::Number):
      return KvnValue::number(value.number);
    case static_cast<std::uint8_t>(PluginTag::Bool):
      return KvnValue::boolean(value.number != 0.0);  // NaN is true
    case static_cast<std::uint8_t>(PluginTag::Quantity): {
      if (value.text == nullptr) return std::unexpected(invalid_result(function, "null text"));
      // Any failure of Quantity::from_text on the unit text fails the whole result, not just this
      // record.
      KORVANE_TRY(Quantity quantity, Quantity::from_text(value.number, plugin_text(value.text)));
      return KvnValue::quantity(std::move(quantity));
    }
    case static_cast<std::uint8_t>(PluginTag::String):
      if (value.text == nullptr) return std::unexpected(invalid_result(function, "null text"));
      return KvnValue::string(plugin_text(value.text));
    case static_cast<std::uint8_t>(PluginTag::Vector): {
      // An empty vector may carry a null items pointer; a nonzero len with null items is refused
      // before any element is read.
      if (value.len > 0 && value.items == nullptr) return std::unexpected(invalid_result(function, "null items"));
      std::vector<KvnValue> items;
      // The cap limits only the up-front reservation; a longer vector still grows through
      // push_back.
      items.reserve(std::min<std::uint64_t>(value.len, 4096));  // a count the plug-in wrote
      for (std::uint64_t i = 0; i < value.len; ++i) {
        // One failing element fails the whole vector, and depth + 1 keeps the nesting limit in
        // force for deeper levels.
        KORVANE_TRY(KvnValue item, convert_at(value.items[i], function, depth + 1));
        items.push_back(std::move(item));
      }
      return KvnValue::vector(std::move(items));
    }
    default:
      return std::unexpected(invalid_result(function, fmt::format("tag {}", value.tag)));
  }
}

}  // namespace

// The NUL check comes first because the plug-in reads the text as a C string, where an inner NUL
// would silently cut it short. The deque keeps each string in place as more are added, so returned
// pointers stay valid for the arena's life.
Result<const char*> ValueArena::intern(std::string_view text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(KorvaneError::generic(fmt::format("nul byte found in provided data at position: {}", nul)));
  }
  return texts_.emplace_back(text).c_str();
}

Result<PluginValue> ValueArena::push(const KvnValue& value) { return push_at(value, 0); }

// Mirrors convert_at: depth counts vector levels and is checked before the value is looked at.
Result<PluginValue> ValueArena::push_at(const KvnValue& value, std::size_t depth) {
  if (depth > kMaxPluginNesting) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("native plugin function arguments nest deeper than {} levels", kMaxPluginNesting)));
  }
  switch (value.kind()) {
    case ValueKind::None:
      return record_of(PluginTag::None);
    case ValueKind::Number: {
      PluginValue record = record_of(PluginTag::Number);
      record.number = value.as_number();
      return record;
    }
    case ValueKind::Bool: {
      PluginValue record = record_of(PluginTag::Bool);
      record.number = value.as_bool() ? 1.0 : 0.0;
      return record;
    }
    case ValueKind::Quantity: {
      // The number that belongs beside the unit's text, scaled where the text names no scale.
      const Quantity& quantity = value.as_quantity();
      PluginValue record = record_of(PluginTag::Quantity);
      record.number = quantity.mean() * repr_number_scale(quantity.unit());
      // The unit text goes through intern, so a unit text holding a NUL fails this argument.
      KORVANE_TRY(record.text, intern(quantity.unit().repr()));
      return record;
    }
    case ValueKind::String: {
      PluginValue record = record_of(PluginTag::String);
      KORVANE_TRY(record.text, intern(value.as_string()));
      return record;
    }
    case ValueKind::Vector: {
      const std::span<const KvnValue> items = value.as_vector();
      std::vector<PluginValue> elements;
      elements.reserve(items.size());
      for (const KvnValue& item : items) {
        // Elements are gathered in a local vector, and the array is stored in arrays_ only once
        // every element has succeeded.
        KORVANE_TRY(const PluginValue element, push_at(item, depth + 1));
        elements.push_back(element);
      }
      PluginValue record = record_of(PluginTag::Vector);
      // An empty vector gets len 0 and a null items pointer, which convert_at accepts when a
      // plug-in returns it.
      record.len = elements.size();
      // A deque never moves its elements, so the array's address stays valid.
      record.items = elements.empty() ? nullptr : arrays_.emplace_back(std::move(elements)).data();
      return record;
    }
    // PluginNative::call pushes all arguments before calling, so an argument of any of these kinds
    // fails the call before the plug-in function runs.
    case ValueKind::Matrix:
    case ValueKind::Function:
    case ValueKind::Sigma:
    case ValueKind::SigmaBound:
    case ValueKind::Plot:
    case ValueKind::Equation:
    case ValueKind::Range:
      return std::unexpected(KorvaneError::generic(std::string(kUnsupportedArgument)));
  }
  // Reached only when kind() yields a value outside the enumerators listed, since every listed
  // case returns.
  throw InternalFault("a value of no known kind");
}

// text must not be null, because a string_view over null is undefined; the callers here check
// first. The reservation is only a hint, since a replacement character takes three bytes.
std::string plugin_text(const char* text) {
  const std::string_view raw(text);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) unicode::append_utf8(out, unicode::next_code_point(raw, pos));
  return out;
}

// Starts at depth 0, so the top-level record and its direct elements are judged by the same limit
// that push applies.
Result<KvnValue> from_plugin_value(const PluginValue& value, std::string_view function) {
  return convert_at(value, function, 0);
}

}  // namespace korvane::script
