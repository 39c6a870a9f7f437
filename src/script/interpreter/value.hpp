// KvnValue: the value of a script expression, one of thirteen kinds (value_kinds.inc).
// Values are immutable once built; a payload larger than a number is shared by
// reference count, so copying a value (reading a variable, copying an environment) is
// constant time and still behaves as the deep copy the language promises.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/quantity/quantity.hpp"
#include "core/quantity/vector.hpp"
#include "script/ast/tree.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::script {

enum class ValueKind : std::uint8_t {
#define KORVANE_VALUE_KIND(name) name,
#include "script/interpreter/value_kinds.inc"
#undef KORVANE_VALUE_KIND
};

// The kind word ("Number", "SigmaBound").
std::string_view value_kind_name(ValueKind kind);

class KvnValue;

namespace detail {
struct PayloadBase;
}  // namespace detail

// Frees a payload whose last reference is gone (value.cpp).
void release_payload(ValueKind kind, detail::PayloadBase* payload) noexcept;

namespace detail {
// A reference-counted, never-changed payload. Release of the payloads that hold values
// (vectors, ranges) runs without recursion, however deep they nest.
struct PayloadBase {
  std::atomic<std::uint32_t> refs{1};
};
template <class T>
struct Payload : PayloadBase {
  template <class... Args>
  explicit Payload(Args&&... args) : value(std::forward<Args>(args)...) {}
  T value;
};
}  // namespace detail

// The numbers of a Vector's items as the array family reads them (every item a Number,
// or every item an exact quantity of one unit; for a vector of rows, the items of every
// row, row after row), kept with the items once read: the items never change.
struct VectorNumbers {
  std::vector<double> values;
  bool numbers = true;  // the items are Numbers (else exact quantities of one unit)
  bool rows = false;    // read from the items of the items
  // The largest finite and the smallest nonzero size among `values` (0 and infinity
  // when there is none), which bound every product of two of them.
  double largest = 0.0;
  double smallest = std::numeric_limits<double>::infinity();
  // The smallest nonzero size of the sum, and of the difference, of neighbours among
  // `values` (infinity when there is none).
  double smallest_sum = std::numeric_limits<double>::infinity();
  double smallest_step = std::numeric_limits<double>::infinity();
};

namespace detail {
struct VectorPayload : PayloadBase {
  explicit VectorPayload(std::vector<KvnValue> items);
  ~VectorPayload();
  std::vector<KvnValue> value;
  std::atomic<const VectorNumbers*> numbers{nullptr};  // set at most once
};
}  // namespace detail

struct SigmaBoundValue {
  Quantity quantity;
  double k;
};

struct PlotValue {
  std::string title;
  std::string x_label;
  std::string y_label;
  std::string text;    // the text rendering, which is also the display text
  std::string markup;  // SVG, the viewer page, or empty
};

struct EquationValue {
  symbolic::Node left;
  symbolic::Node right;
};

struct RangeValue;
struct PlaceholderValue;

class KvnValue {
 public:
  KvnValue() noexcept : kind_(ValueKind::None) {}
  KvnValue(const KvnValue& other) noexcept : kind_(other.kind_), s_(other.s_) { retain(); }
  KvnValue(KvnValue&& other) noexcept : kind_(other.kind_), s_(other.s_) { other.kind_ = ValueKind::None; }
  KvnValue& operator=(const KvnValue& other) noexcept {
    if (this != &other) {
      other.retain();
      release();
      kind_ = other.kind_;
      s_ = other.s_;
    }
    return *this;
  }
  KvnValue& operator=(KvnValue&& other) noexcept {
    if (this != &other) {
      release();
      kind_ = std::exchange(other.kind_, ValueKind::None);
      s_ = other.s_;
    }
    return *this;
  }
  ~KvnValue() { release(); }

  static KvnValue none() { return KvnValue(); }
  static KvnValue number(double value);
  static KvnValue quantity(Quantity value);
  // A Quantity made in place from its value and unit.
  static KvnValue quantity(UncertaintyValue value, const SharedUnit& unit);
  static KvnValue boolean(bool value);
  static KvnValue string(std::string text);
  // An interpolated text that keeps, beside its text, the placeholders whose values are
  // Numbers or Quantities (in order of their place in the text).
  static KvnValue string(std::string text, std::vector<PlaceholderValue> placeholders);
  static KvnValue vector(std::vector<KvnValue> items);
  static KvnValue matrix(QuantityMatrix value);
  static KvnValue function(ast::FunctionDefNode definition);
  static KvnValue sigma(double count);
  static KvnValue sigma_bound(Quantity quantity, double k);
  static KvnValue plot(PlotValue value);
  static KvnValue equation(symbolic::Node left, symbolic::Node right);
  // A Range as `make_range` builds it (ends already checked).
  static KvnValue range(KvnValue start, KvnValue end);

  ValueKind kind() const { return kind_; }
  bool is(ValueKind kind) const { return kind_ == kind; }
  // The kind word, `KvnValue::type_name`.
  std::string_view type_name() const { return value_kind_name(kind_); }

  // Payload access; asking for another kind than the value's is an internal fault.
  double as_number() const;
  const Quantity& as_quantity() const {
    if (kind_ != ValueKind::Quantity) wrong_kind(ValueKind::Quantity);
    return static_cast<const detail::Payload<Quantity>*>(s_.payload)->value;
  }
  bool as_bool() const;
  const std::string& as_string() const;
  // The placeholders a String's text kept (none for a text that was not interpolated).
  std::span<const PlaceholderValue> placeholders() const;
  std::span<const KvnValue> as_vector() const;
  // A Vector's kept numbers (null until kept); keeping them again keeps the first.
  const VectorNumbers* kept_numbers() const;
  const VectorNumbers& keep_numbers(std::unique_ptr<const VectorNumbers> numbers) const;
  const QuantityMatrix& as_matrix() const;
  const ast::FunctionDefNode& as_function() const;
  double as_sigma() const;
  const SigmaBoundValue& as_sigma_bound() const;
  const PlotValue& as_plot() const;
  const EquationValue& as_equation() const;
  const RangeValue& as_range() const;

  // The copy of the language: a value equal to this one that no later change of either
  // can reach (payloads are never changed, so it shares them).
  KvnValue clone() const { return *this; }

  // The display text: "2.0", "1.0 km", "[1.0, 2.0, 3.0, ... (5 items)]", "fn f".
  std::string display() const;

  // The truth rule of conditions: a Number or a Quantity's mean beyond 1e-15 in
  // magnitude, a Bool itself, the Strings "1", "true" and "True"; nothing else.
  bool truthy() const;

 private:
  // The internal fault of reading this value as the kind `asked`.
  [[noreturn]] void wrong_kind(ValueKind asked) const;
  template <class T>
  static KvnValue boxed(ValueKind kind, T&& value);
  template <class T>
  const T& payload(ValueKind kind) const;
  static bool is_boxed(ValueKind kind) {
    constexpr auto bit = [](ValueKind k) { return std::uint32_t{1} << static_cast<unsigned>(k); };
    constexpr std::uint32_t kInline = bit(ValueKind::None) | bit(ValueKind::Number) | bit(ValueKind::Bool) |
                                      bit(ValueKind::Sigma);  // the kinds held in place
    return ((kInline >> static_cast<unsigned>(kind)) & 1U) == 0;
  }
  void retain() const noexcept {
    if (is_boxed(kind_)) s_.payload->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // A count of 1 read with acquire means this is the only holder left: no other can take
  // a reference (that needs one) or drop one, so the last release skips the atomic
  // read-modify-write, and the acquire orders every earlier holder's use before the free.
  void release() noexcept {
    if (is_boxed(kind_)) {
      std::atomic<std::uint32_t>& refs = s_.payload->refs;
      if (refs.load(std::memory_order_acquire) == 1 || refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        release_payload(kind_, s_.payload);
      }
    }
    kind_ = ValueKind::None;
  }

  // Number and Sigma use `number`, Bool `flag`, the other kinds but None `payload`.
  union Storage {
    double number;
    bool flag;
    detail::PayloadBase* payload;
  };

  ValueKind kind_;
  Storage s_{.payload = nullptr};
};

struct RangeValue {
  KvnValue start;
  KvnValue end;
};

// A placeholder of an interpolated text whose value is a Number or a Quantity: the span
// its shown value takes in the text, its code as written (trimmed) and the value itself,
// for a built-in that reads the text as an expression and takes the value, not its
// display (which rounds an uncertain value and loses the grouping of a unit or a sign).
struct PlaceholderValue {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string code;
  KvnValue value;
};

// A String's payload: the text, and the placeholders it kept.
struct TextValue {
  std::string text;
  std::vector<PlaceholderValue> placeholders;
};

// The kind words of `values`, in order.
std::vector<std::string_view> type_names(std::span<const KvnValue> values);

}  // namespace korvane::script
