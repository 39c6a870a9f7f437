// KvnValue: construction, sharing and release of payloads, the display text and the
// truth rule. Display and release walk nested vectors and ranges with explicit work
// lists, so a value nested thousands deep needs no native recursion.
#include "script/interpreter/value.hpp"

#include <array>
#include <cmath>
#include <fmt/format.h>
#include <new>
#include <type_traits>

#include <sanitizer/asan_interface.h>

#include "core/fault.hpp"
#include "core/quantity/text.hpp"

namespace korvane::script {

namespace {

constexpr std::string_view kKindNames[] = {
#define KORVANE_VALUE_KIND(name) #name,
#include "script/interpreter/value_kinds.inc"
#undef KORVANE_VALUE_KIND
};

template <class T>
void destroy(detail::PayloadBase* payload) {
  delete static_cast<detail::Payload<T>*>(payload);
}

// Every arithmetic result is a new Quantity payload, made and dropped at a high rate,
// and a payload is larger than the blocks the allocator keeps at hand per thread. So
// each thread keeps up to kKeptBlocks freed payload blocks for the next ones it makes
// (a block freed on another thread than its maker joins that thread's store). The
// store is one thread-local that is constant-initialised and trivially destroyed, so
// reaching it costs no initialisation check; the blocks it keeps are freed at thread
// exit by a second thread-local, made when the store first keeps a block.
struct QuantityBlocks {
  static constexpr std::size_t kKeptBlocks = 512;
  static constexpr std::size_t kBlockSize = sizeof(detail::Payload<Quantity>);
  static_assert(alignof(detail::Payload<Quantity>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  std::array<void*, kKeptBlocks> blocks;
  std::size_t count;
  bool cleanup_set;  // the blocks are freed at thread exit
  // Set when the blocks have been freed at thread exit: payloads that other thread-local
  // values release afterwards go straight back to the allocator.
  bool gone;
};
static_assert(std::is_trivially_destructible_v<QuantityBlocks>);

constinit thread_local QuantityBlocks quantity_blocks{};

// Frees this thread's kept blocks when the thread ends.
struct QuantityBlocksCleanup {
  QuantityBlocksCleanup() = default;
  QuantityBlocksCleanup(const QuantityBlocksCleanup&) = delete;
  QuantityBlocksCleanup& operator=(const QuantityBlocksCleanup&) = delete;
  ~QuantityBlocksCleanup() {
    QuantityBlocks& store = quantity_blocks;
    store.gone = true;
    for (std::size_t i = 0; i < store.count; ++i) {
      ASAN_UNPOISON_MEMORY_REGION(store.blocks[i], QuantityBlocks::kBlockSize);
      ::operator delete(store.blocks[i], QuantityBlocks::kBlockSize);
    }
    store.count = 0;
  }
};

[[gnu::noinline]] void set_quantity_blocks_cleanup() {
  thread_local QuantityBlocksCleanup cleanup;
  static_cast<void>(&cleanup);
  quantity_blocks.cleanup_set = true;
}

void* allocate_quantity_block() {
  QuantityBlocks& store = quantity_blocks;
  if (store.count > 0) {
    void* block = store.blocks[--store.count];
    ASAN_UNPOISON_MEMORY_REGION(block, QuantityBlocks::kBlockSize);
    return block;
  }
  return ::operator new(QuantityBlocks::kBlockSize);
}

void deallocate_quantity_block(void* block) {
  QuantityBlocks& store = quantity_blocks;
  if (!store.gone && store.count < QuantityBlocks::kKeptBlocks) {
    if (!store.cleanup_set) set_quantity_blocks_cleanup();
    ASAN_POISON_MEMORY_REGION(block, QuantityBlocks::kBlockSize);  // a read of a dropped value is still caught
    store.blocks[store.count++] = block;
    return;
  }
  ::operator delete(block, QuantityBlocks::kBlockSize);
}

// A Quantity payload made in a block of the store.
template <class... Args>
detail::PayloadBase* new_quantity_payload(Args&&... args) {
  void* block = allocate_quantity_block();
  try {
    return new (block) detail::Payload<Quantity>(std::forward<Args>(args)...);
  } catch (...) {
    deallocate_quantity_block(block);
    throw;
  }
}

template <>
void destroy<Quantity>(detail::PayloadBase* payload) {
  auto* quantity = static_cast<detail::Payload<Quantity>*>(payload);
  quantity->~Payload();
  deallocate_quantity_block(quantity);
}

}  // namespace

std::string_view value_kind_name(ValueKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// The release in progress on this thread: the list its nested releases add to.
thread_local std::vector<KvnValue>* releasing = nullptr;

// The last reference to `payload` is gone. The values inside a vector or a range are
// moved to a list and released one by one from there (a release they start adds to the
// same list), so releasing a deeply nested value never recurses more than one level.
void release_payload(ValueKind kind, detail::PayloadBase* payload) noexcept {
  std::vector<KvnValue> own;
  // Read only for the kinds that hold values: the others are freed at once.
  const auto pending = [&]() -> std::vector<KvnValue>& { return releasing != nullptr ? *releasing : own; };
  switch (kind) {
    case ValueKind::Quantity: return destroy<Quantity>(payload);
    case ValueKind::String: return destroy<TextValue>(payload);
    case ValueKind::Matrix: return destroy<QuantityMatrix>(payload);
    case ValueKind::Function: return destroy<ast::FunctionDefNode>(payload);
    case ValueKind::SigmaBound: return destroy<SigmaBoundValue>(payload);
    case ValueKind::Plot: return destroy<PlotValue>(payload);
    case ValueKind::Equation: return destroy<EquationValue>(payload);
    case ValueKind::Vector: {
      auto* items = static_cast<detail::VectorPayload*>(payload);
      for (KvnValue& item : items->value) pending().push_back(std::move(item));
      delete items;
      break;
    }
    case ValueKind::Range: {
      auto* range = static_cast<detail::Payload<RangeValue>*>(payload);
      pending().push_back(std::move(range->value.start));
      pending().push_back(std::move(range->value.end));
      delete range;
      break;
    }
    default:
      return;
  }
  if (releasing != nullptr) return;
  releasing = &own;
  while (!own.empty()) {
    KvnValue last = std::move(own.back());
    own.pop_back();
  }  // each `last` released here may add its own items to `own`
  releasing = nullptr;
}

template <class T>
KvnValue KvnValue::boxed(ValueKind kind, T&& value) {
  KvnValue out;
  out.s_.payload = new detail::Payload<std::decay_t<T>>(std::forward<T>(value));
  out.kind_ = kind;
  return out;
}

void KvnValue::wrong_kind(ValueKind asked) const {
  throw InternalFault(fmt::format("a {} value read as {}", type_name(), value_kind_name(asked)));
}

template <class T>
const T& KvnValue::payload(ValueKind kind) const {
  if (kind_ != kind) wrong_kind(kind);
  return static_cast<const detail::Payload<T>*>(s_.payload)->value;
}

KvnValue KvnValue::number(double value) {
  KvnValue out;
  out.kind_ = ValueKind::Number;
  out.s_.number = value;
  return out;
}

KvnValue KvnValue::boolean(bool value) {
  KvnValue out;
  out.kind_ = ValueKind::Bool;
  out.s_.flag = value;
  return out;
}

KvnValue KvnValue::sigma(double count) {
  KvnValue out;
  out.kind_ = ValueKind::Sigma;
  out.s_.number = count;
  return out;
}

KvnValue KvnValue::quantity(Quantity value) {
  KvnValue out;
  out.s_.payload = new_quantity_payload(std::move(value));
  out.kind_ = ValueKind::Quantity;
  return out;
}
KvnValue KvnValue::quantity(UncertaintyValue value, const SharedUnit& unit) {
  KvnValue out;
  out.s_.payload = new_quantity_payload(std::move(value), unit);
  out.kind_ = ValueKind::Quantity;
  return out;
}
KvnValue KvnValue::string(std::string text) { return boxed(ValueKind::String, TextValue{std::move(text), {}}); }
KvnValue KvnValue::string(std::string text, std::vector<PlaceholderValue> placeholders) {
  for (const PlaceholderValue& placeholder : placeholders) {
    if (!placeholder.value.is(ValueKind::Number) && !placeholder.value.is(ValueKind::Quantity)) {
      throw InternalFault("a text kept a placeholder that is neither a Number nor a Quantity");
    }
  }
  return boxed(ValueKind::String, TextValue{std::move(text), std::move(placeholders)});
}
KvnValue KvnValue::vector(std::vector<KvnValue> items) {
  KvnValue out;
  out.s_.payload = new detail::VectorPayload(std::move(items));
  out.kind_ = ValueKind::Vector;
  return out;
}
KvnValue KvnValue::matrix(QuantityMatrix value) { return boxed(ValueKind::Matrix, std::move(value)); }
KvnValue KvnValue::function(ast::FunctionDefNode definition) {
  return boxed(ValueKind::Function, std::move(definition));
}
KvnValue KvnValue::sigma_bound(Quantity quantity, double k) {
  return boxed(ValueKind::SigmaBound, SigmaBoundValue{std::move(quantity), k});
}
KvnValue KvnValue::plot(PlotValue value) { return boxed(ValueKind::Plot, std::move(value)); }
KvnValue KvnValue::equation(symbolic::Node left, symbolic::Node right) {
  return boxed(ValueKind::Equation, EquationValue{std::move(left), std::move(right)});
}
KvnValue KvnValue::range(KvnValue start, KvnValue end) {
  return boxed(ValueKind::Range, RangeValue{std::move(start), std::move(end)});
}

double KvnValue::as_number() const {
  if (kind_ != ValueKind::Number) throw InternalFault(fmt::format("a {} value read as Number", type_name()));
  return s_.number;
}
bool KvnValue::as_bool() const {
  if (kind_ != ValueKind::Bool) throw InternalFault(fmt::format("a {} value read as Bool", type_name()));
  return s_.flag;
}
double KvnValue::as_sigma() const {
  if (kind_ != ValueKind::Sigma) throw InternalFault(fmt::format("a {} value read as Sigma", type_name()));
  return s_.number;
}
const std::string& KvnValue::as_string() const { return payload<TextValue>(ValueKind::String).text; }
std::span<const PlaceholderValue> KvnValue::placeholders() const {
  return payload<TextValue>(ValueKind::String).placeholders;
}
std::span<const KvnValue> KvnValue::as_vector() const {
  if (kind_ != ValueKind::Vector) wrong_kind(ValueKind::Vector);
  return static_cast<const detail::VectorPayload*>(s_.payload)->value;
}

detail::VectorPayload::VectorPayload(std::vector<KvnValue> items) : value(std::move(items)) {}
detail::VectorPayload::~VectorPayload() { delete numbers.load(std::memory_order_acquire); }

const VectorNumbers* KvnValue::kept_numbers() const {
  if (kind_ != ValueKind::Vector) wrong_kind(ValueKind::Vector);
  return static_cast<const detail::VectorPayload*>(s_.payload)->numbers.load(std::memory_order_acquire);
}

const VectorNumbers& KvnValue::keep_numbers(std::unique_ptr<const VectorNumbers> numbers) const {
  if (kind_ != ValueKind::Vector) wrong_kind(ValueKind::Vector);
  std::atomic<const VectorNumbers*>& kept = static_cast<detail::VectorPayload*>(s_.payload)->numbers;
  const VectorNumbers* expected = nullptr;
  if (kept.compare_exchange_strong(expected, numbers.get(), std::memory_order_acq_rel)) return *numbers.release();
  return *expected;  // another thread kept them first; ours go
}
const QuantityMatrix& KvnValue::as_matrix() const { return payload<QuantityMatrix>(ValueKind::Matrix); }
const ast::FunctionDefNode& KvnValue::as_function() const {
  return payload<ast::FunctionDefNode>(ValueKind::Function);
}
const SigmaBoundValue& KvnValue::as_sigma_bound() const { return payload<SigmaBoundValue>(ValueKind::SigmaBound); }
const PlotValue& KvnValue::as_plot() const { return payload<PlotValue>(ValueKind::Plot); }
const EquationValue& KvnValue::as_equation() const { return payload<EquationValue>(ValueKind::Equation); }
const RangeValue& KvnValue::as_range() const { return payload<RangeValue>(ValueKind::Range); }

bool KvnValue::truthy() const {
  switch (kind_) {
    case ValueKind::Number: return std::fabs(s_.number) > 1e-15;
    case ValueKind::Quantity: return std::fabs(as_quantity().mean()) > 1e-15;
    case ValueKind::Bool: return s_.flag;
    case ValueKind::String: {
      const std::string& text = as_string();
      return text == "1" || text == "true" || text == "True";
    }
    default: return false;
  }
}

namespace {

std::string matrix_text(const QuantityMatrix& matrix) {
  std::string out = "[";
  for (std::size_t i = 0; i < matrix.rows().size(); ++i) {
    if (i > 0) out += ", ";
    out += '[';
    const QuantityMatrix::Row& row = matrix.rows()[i];
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (j > 0) out += ", ";
      out += row[j].to_string_with_precision();
    }
    out += ']';
  }
  out += ']';
  return out;
}

// The text of a value that holds no values.
void append_leaf(std::string& out, const KvnValue& value) {
  switch (value.kind()) {
    case ValueKind::None: return;
    case ValueKind::Number: out += format_float(value.as_number()); return;
    case ValueKind::Quantity: out += value.as_quantity().to_string_with_precision(); return;
    case ValueKind::Bool: out += value.as_bool() ? "True" : "False"; return;
    case ValueKind::String: out += value.as_string(); return;
    case ValueKind::Matrix: out += matrix_text(value.as_matrix()); return;
    case ValueKind::Function: out += "fn " + value.as_function().name; return;
    case ValueKind::Sigma: out += format_float(value.as_sigma()) + "σ"; return;
    case ValueKind::SigmaBound: {
      const SigmaBoundValue& bound = value.as_sigma_bound();
      out += fmt::format("{} ± {}σ", bound.quantity.to_string_with_precision(), format_float(bound.k));
      return;
    }
    case ValueKind::Plot: out += value.as_plot().text; return;
    case ValueKind::Equation: {
      const EquationValue& equation = value.as_equation();
      out += fmt::format("{} = {}", equation.left.to_kvn_string(), equation.right.to_kvn_string());
      return;
    }
    case ValueKind::Vector:
    case ValueKind::Range:
      throw InternalFault("a value with items shown as a leaf");
  }
}

}  // namespace

std::string KvnValue::display() const {
  // Work items, taken from the back: a value to show, or a text to write as it stands.
  struct Item {
    const KvnValue* value;
    std::string text;
  };
  std::vector<Item> work;
  work.push_back({this, {}});
  std::string out;
  while (!work.empty()) {
    Item item = std::move(work.back());
    work.pop_back();
    if (item.value == nullptr) {
      out += item.text;
      continue;
    }
    const KvnValue& value = *item.value;
    if (value.kind() == ValueKind::Range) {
      const RangeValue& range = value.as_range();
      work.push_back({&range.end, {}});
      work.push_back({nullptr, " .. "});
      work.push_back({&range.start, {}});
    } else if (value.kind() == ValueKind::Vector) {
      const std::span<const KvnValue> items = value.as_vector();
      const std::size_t shown = items.size() <= 4 ? items.size() : 3;
      work.push_back({nullptr, items.size() <= 4 ? "]" : fmt::format(", ... ({} items)]", items.size())});
      for (std::size_t i = shown; i-- > 0;) {
        work.push_back({&items[i], {}});
        if (i > 0) work.push_back({nullptr, ", "});
      }
      out += '[';
    } else {
      append_leaf(out, value);
    }
  }
  return out;
}

std::vector<std::string_view> type_names(std::span<const KvnValue> values) {
  std::vector<std::string_view> names;
  names.reserve(values.size());
  for (const KvnValue& value : values) names.push_back(value.type_name());
  return names;
}

}  // namespace korvane::script
