// Reading the array family's vectors as doubles, and making the results the general
// path would make from them.
#include "script/builtins/array_numeric.hpp"

#include <cstdint>
#include <memory>

#include "core/quantity/text.hpp"
#include "core/units/relations.hpp"

namespace korvane::script {

namespace {

// A unit the items may share: the same unit in every part, its display name included
// (a product's display may follow its factors').
bool same_unit_and_name(const RationalUnit& a, const RationalUnit& b) {
  return &a == &b || (same_unit(a, b) && a.display_name() == b.display_name());
}

// Asks the processor for the cache lines of a quantity, which reading its unit, value
// and mean touches: each is a heap object of its own, and the next ones are fetched
// while one is read.
void prefetch(const Quantity& quantity) {
  constexpr std::uintptr_t kLine = 64;
  const auto start = reinterpret_cast<std::uintptr_t>(&quantity);
  for (std::uintptr_t line = start & ~(kLine - 1); line < start + sizeof(Quantity); line += kLine) {
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}

// Appends the numbers of `items` to `out`, whose form the first item ever read decided
// (`unit` null for Numbers); false at the first item of another form.
bool append_numbers(std::span<const KvnValue> items, const RationalUnit* unit, std::vector<double>& out) {
  if (unit == nullptr) {
    for (const KvnValue& item : items) {
      if (!item.is(ValueKind::Number)) return false;
      out.push_back(item.as_number());
    }
    return true;
  }
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + kAhead < items.size() && items[i + kAhead].is(ValueKind::Quantity)) {
      prefetch(items[i + kAhead].as_quantity());
    }
    const KvnValue& item = items[i];
    if (!item.is(ValueKind::Quantity)) return false;
    const Quantity& quantity = item.as_quantity();
    if (!same_unit_and_name(quantity.unit(), *unit) || !quantity.value().is_exact()) return false;
    out.push_back(quantity.mean());
  }
  return true;
}

// The unit the items of a vector whose first item is `first` must share (null for
// Numbers); false when `first` is of no numeric form.
bool form_of(const KvnValue& first, const RationalUnit*& unit) {
  if (first.is(ValueKind::Number)) {
    unit = nullptr;
    return true;
  }
  if (!first.is(ValueKind::Quantity)) return false;
  unit = &first.as_quantity().unit();
  return !is_affine(*unit);
}

// The numbers of `rows` read afresh, or null.
std::unique_ptr<VectorNumbers> numbers_of(std::span<const std::span<const KvnValue>> rows) {
  const KvnValue* first = nullptr;
  std::size_t count = 0;
  for (const std::span<const KvnValue> row : rows) {
    if (first == nullptr && !row.empty()) first = &row.front();
    count += row.size();
  }
  const RationalUnit* unit = nullptr;
  if (first == nullptr || !form_of(*first, unit)) return nullptr;
  auto numbers = std::make_unique<VectorNumbers>();
  numbers->numbers = unit == nullptr;
  numbers->values.reserve(count);
  for (const std::span<const KvnValue> row : rows) {
    if (!append_numbers(row, unit, numbers->values)) return nullptr;
  }
  for (const double value : numbers->values) {
    const double size = std::fabs(value);
    if (size > numbers->largest && std::isfinite(size)) numbers->largest = size;
    if (size < numbers->smallest && size != 0.0) numbers->smallest = size;
  }
  const std::vector<double>& values = numbers->values;
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const double sum = std::fabs(values[i + 1] + values[i]);
    if (sum < numbers->smallest_sum && sum != 0.0) numbers->smallest_sum = sum;
    const double step = std::fabs(values[i + 1] - values[i]);
    if (step < numbers->smallest_step && step != 0.0) numbers->smallest_step = step;
  }
  return numbers;
}

// The numbers kept with `vector` when they were read the same way (`rows`), else read
// now and kept.
const VectorNumbers* kept_or_read(const KvnValue& vector, bool rows_read,
                                  std::span<const std::span<const KvnValue>> rows) {
  if (const VectorNumbers* kept = vector.kept_numbers(); kept != nullptr && kept->rows == rows_read) return kept;
  std::unique_ptr<VectorNumbers> numbers = numbers_of(rows);
  if (!numbers) return nullptr;
  numbers->rows = rows_read;
  if (const VectorNumbers* kept = vector.kept_numbers(); kept != nullptr) {
    return kept->rows == rows_read ? kept : nullptr;  // kept the other way (by another thread meanwhile)
  }
  const VectorNumbers& kept = vector.keep_numbers(std::move(numbers));
  return kept.rows == rows_read ? &kept : nullptr;
}

}  // namespace

const VectorNumbers* read_numeric(const KvnValue& vector) {
  const std::span<const KvnValue> rows[] = {vector.as_vector()};
  return kept_or_read(vector, false, rows);
}

const VectorNumbers* read_numeric_rows(const KvnValue& matrix, std::span<const std::span<const KvnValue>> rows) {
  return kept_or_read(matrix, true, rows);
}

double unit_scale(const KvnValue& item) {
  return item.is(ValueKind::Quantity) ? item.as_quantity().unit().scale() : 1.0;
}

std::optional<NumericResult> NumericResult::of(bool numbers, const KvnValue& model, double scale) {
  if (numbers) {
    if (!model.is(ValueKind::Number)) return std::nullopt;
    return NumericResult(model, 1.0);
  }
  if (!model.is(ValueKind::Quantity) || !model.as_quantity().value().is_exact()) return std::nullopt;
  const RationalUnit& unit = model.as_quantity().unit();
  if (is_affine(unit) || repr_number_scale(unit) != 1.0) return std::nullopt;
  if (unit.scale() == scale) return NumericResult(model, 1.0);
  if (unit.scale() != 1.0) return std::nullopt;
  // The general path's unit of scale 1 is the numbers' unit with its scale moved in.
  RationalUnit own = unit;
  own.set_scale(scale);
  if (repr_number_scale(own) != scale) return std::nullopt;
  return NumericResult(model, scale);
}

bool NumericResult::products_move_cleanly(const VectorNumbers& x, const VectorNumbers& y) const {
  if (fold_ == 1.0) return true;
  // Rounding is monotonic, so each finite product of sizes at most `largest` moves to at
  // most the bound made the same way, and each product other than 0 of sizes at least
  // `smallest` to at least that bound.
  return moves_cleanly(x.largest * y.largest, x.smallest * y.smallest);
}

bool NumericResult::panels_move_cleanly(const VectorNumbers& y, const VectorNumbers& x) const {
  if (fold_ == 1.0) return true;
  // A finite panel is made of finite samples, so its sum of heights is at most twice the
  // largest height and its width at most twice the largest sample; a panel other than 0
  // has a sum and a width other than 0. Bounded as for products.
  return moves_cleanly((y.largest + y.largest) / 2.0 * (x.largest + x.largest),
                       y.smallest_sum / 2.0 * x.smallest_step);
}

bool NumericResult::moves_cleanly(double high, double low) const {
  const double fold = std::fabs(fold_);
  return high * fold <= std::numeric_limits<double>::max() && low * fold >= std::numeric_limits<double>::min();
}

KvnValue NumericResult::operator()(double value) const {
  if (model_.is(ValueKind::Number)) return KvnValue::number(value);
  return KvnValue::quantity(UncertaintyValue::exact(value), model_.as_quantity().shared_unit());
}

}  // namespace korvane::script
