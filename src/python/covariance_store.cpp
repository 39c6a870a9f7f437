// The Python class CovarianceStore: one block-sparse covariance store, changed in place
// by registering variables, propagating Jacobians and pruning; blocks are read back as
// compressed-sparse-row arrays.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/covariance/store.hpp"
#include "python/binding/entry.hpp"
#include "python/binding/numpy_array.hpp"
#include "python/pruning_config.hpp"

namespace korvane::python {

using covariance::CovarianceStore;
using covariance::DenseView;

// Declared ahead of the file's use of the class, so every use below refers to the one
// specialization defined after the anonymous namespace.
template <>
ClassDef& class_def<CovarianceStore>();

namespace {

// The view borrows the array's data pointer, shape and strides without copying, so it is valid
// only while the Float64Array it came from is alive.
DenseView view_of(const Float64Array& array) { return {array.data, array.shape, array.strides}; }

// The store's errors are refusals of its arguments: ValueError with the error's text.
Ref done_or_raise(const Result<void>& result) {
  // The store's Result is either empty or an error text; success is None for Python.
  if (!result) return raise(PyExc_ValueError, result.error());
  return none();
}

// With no config given, the store is built with a default-constructed PruningConfig.
Ref construct(PyTypeObject* type, const std::optional<Borrowed<covariance::PruningConfig>>& config) {
  return wrap_as<CovarianceStore>(type, CovarianceStore(config ? **config : covariance::PruningConfig{}));
}

Ref register_variable(CovarianceStore& self, std::uint64_t var_id, const Float64Array& variance) {
  return done_or_raise(self.register_variable(var_id, view_of(variance)));
}

Ref register_diagonal(CovarianceStore& self, std::uint64_t var_id, const Float64Array& variance_diag) {
  return done_or_raise(self.register_diagonal(var_id, view_of(variance_diag)));
}

// Each view points into the matching array of `jacobians`, which outlives the call, so the store
// sees the arrays in the caller's order, paired by position with `input_ids`.
Ref propagate(CovarianceStore& self, std::uint64_t out_id, const std::vector<std::uint64_t>& input_ids,
              const std::vector<Float64Array>& jacobians) {
  std::vector<DenseView> views;
  views.reserve(jacobians.size());
  for (const Float64Array& jacobian : jacobians) views.push_back(view_of(jacobian));
  return done_or_raise(self.propagate_slices(out_id, input_ids, views));
}

// (data, indices, indptr, (rows, columns)), the argument order of scipy.sparse.csr_matrix.
Ref get_block_csr(const CovarianceStore& self, std::uint64_t id1, std::uint64_t id2) {
  // None when the store has no block for this pair of ids.
  std::optional<covariance::CsrMatrix> block = self.get_block_csr(id1, id2);
  if (!block) return none();
  // Compressed form makes valuePtr and innerIndexPtr hold exactly nonZeros() entries and
  // outerIndexPtr rows + 1 offsets; a 2x3 block with 3 non-zeros gives arrays of 3, 3 and 3.
  block->makeCompressed();
  const auto entries = static_cast<std::size_t>(block->nonZeros());
  const auto rows = static_cast<std::size_t>(block->rows());
  Ref parts[] = {
      new_float64_array({block->valuePtr(), entries}),
      new_int32_array({block->innerIndexPtr(), entries}),
      new_int32_array({block->outerIndexPtr(), rows + 1}),
      Ref::steal(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(block->rows()), static_cast<Py_ssize_t>(block->cols()))),
  };
  // Each part that failed already set its exception, so the first empty one ends the call.
  for (const Ref& part : parts) {
    if (!part) return error_set();
  }
  return Ref::steal(PyTuple_Pack(4, parts[0].get(), parts[1].get(), parts[2].get(), parts[3].get()));
}

Ref prune(CovarianceStore& self) {
  self.prune();
  return none();
}

using Construct = Constructor<"CovarianceStore", construct, "config">;

PyMethodDef methods[] = {
    method_row<"CovarianceStore.register_variable", register_variable, "", "var_id", "variance">(),
    method_row<"CovarianceStore.register_diagonal", register_diagonal, "", "var_id", "variance_diag">(),
    method_row<"CovarianceStore.propagate", propagate, "", "out_id", "input_ids", "jacobians">(),
    method_row<"CovarianceStore.get_block_csr", get_block_csr, "", "id1", "id2">(),
    method_row<"CovarianceStore.prune", prune, "">(),
    kEndOfMethods,
};

// Only construction is customised; the class takes its other behaviour from the shared class
// definition.
const PyType_Slot slots[] = {
    slot(Py_tp_new, &Construct::entry),
    kEndOfSlots,
};

}  // namespace

// Built once, on the first call, and shared by every later lookup of the class.
template <>
ClassDef& class_def<CovarianceStore>() {
  static ClassDef def = make_class_def<CovarianceStore>(
      {.name = "CovarianceStore", .doc = Construct::doc<"">(), .methods = methods, .slots = slots});
  return def;
}

ClassDef& covariance_store_class() { return class_def<CovarianceStore>(); }

}  // namespace korvane::python
