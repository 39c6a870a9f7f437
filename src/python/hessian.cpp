// Numeric helpers for Python code that does its own derivative bookkeeping: one
// dual-number step, and second-order propagation of a scalar function's uncertainty
// from its gradient, its Hessian and the inputs' covariance.
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "python/binding/entry.hpp"
#include "python/binding/numpy_array.hpp"

namespace korvane::python {
namespace {

// (f(val), f'(val) · der) for one elementary function.
Ref eval_dual_number(double val, double der, const std::string& op) {
  std::pair<double, double> result;
  if (op == "ln") {
    result = {std::log(val), der / val};
  } else if (op == "sqrt") {
    const double s = std::sqrt(val);
    result = {s, der / (s + s)};
  } else if (op == "sin") {
    result = {std::sin(val), der * std::cos(val)};
  } else if (op == "cos") {
    result = {std::cos(val), der * -std::sin(val)};
  } else if (op == "exp") {
    const double e = std::exp(val);
    result = {e, der * e};
  } else {
    return raise(PyExc_ValueError, "Unsupported op: " + op);
  }
  return to_py(result);
}

// A square matrix read row by row from a flat list of n · n values.
struct SquareMatrix {
  std::size_t n;
  std::vector<double> values;
  double operator()(std::size_t i, std::size_t j) const { return values[i * n + j]; }
};

std::string shape_text(const std::vector<std::size_t>& shape) {
  if (shape.size() == 1) return fmt::format("({},)", shape[0]);
  return fmt::format("({})", fmt::join(shape, ", "));
}

// The mean corrected by ½ Σ H[i][i] C[i][i] (the diagonal of the element-wise product,
// not a trace of the matrix product) and the variance JᵀCJ + ½ tr(HCHC).
std::pair<double, double> second_order(double f_mean, const std::vector<double>& j, const SquareMatrix& h,
                                       const SquareMatrix& c) {
  const std::size_t n = j.size();
  double diagonal = 0.0;
  for (std::size_t i = 0; i < n; ++i) diagonal += h(i, i) * c(i, i);
  const double mean = f_mean + 0.5 * diagonal;

  double linear = 0.0;
  for (std::size_t col = 0; col < n; ++col) {
    double g = 0.0;  // (J · C)[col]
    for (std::size_t row = 0; row < n; ++row) g += j[row] * c(row, col);
    linear += g * j[col];
  }

  SquareMatrix m{n, std::vector<double>(n * n, 0.0)};  // H · C
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col < n; ++col) {
      double sum = 0.0;
      for (std::size_t k = 0; k < n; ++k) sum += h(row, k) * c(k, col);
      m.values[row * n + col] = sum;
    }
  }
  double trace = 0.0;  // tr(M · M)
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t k = 0; k < n; ++k) trace += m(row, k) * m(k, row);
  }
  return {mean, linear + 0.5 * trace};
}

// The arrays are read by their strides in index order, so any layout gives the matrix
// its C-ordered copy would. The covariance only needs n · n elements, read row by row.
Ref propagate_hessian_uncertainty(double f_mean, const Float64ArrayOf<1>& jacobian, const Float64ArrayOf<2>& hessian,
                                  const Float64ArrayOf<2>& covariance) {
  const std::vector<std::size_t>& h_shape = hessian.array.shape;
  const std::size_t n = jacobian.array.shape[0];
  const std::size_t c_count = covariance.array.shape[0] * covariance.array.shape[1];
  if (h_shape[0] != n || h_shape[1] != n || c_count != n * n) {
    return raise(PyExc_ValueError,
                 fmt::format("Incompatible shapes: jacobian {}, hessian {}, covariance {} (expected a jacobian of "
                             "length n, an n x n hessian and a covariance of n * n elements)",
                             shape_text(jacobian.array.shape), shape_text(h_shape),
                             shape_text(covariance.array.shape)));
  }
  const std::vector<double> j = row_major_values(jacobian.array);
  const SquareMatrix h{n, row_major_values(hessian.array)};
  const SquareMatrix c{n, row_major_values(covariance.array)};
  return to_py(second_order(f_mean, j, h, c));
}

}  // namespace

PyMethodDef eval_dual_number_row() {
  return function_row<"eval_dual_number", eval_dual_number,
                      "Evaluate one dual-number (automatic differentiation) operation natively: (f(val), f'(val) * "
                      "der) for op \"ln\", \"sqrt\", \"sin\", \"cos\" or \"exp\".",
                      "val", "der", "op">();
}

PyMethodDef propagate_hessian_uncertainty_row() {
  return function_row<"propagate_hessian_uncertainty", propagate_hessian_uncertainty,
                      "Second-order (Hessian) non-linear uncertainty propagation, done natively: (mean, variance) "
                      "of f from its value, gradient, Hessian and the inputs' covariance.",
                      "f_mean", "jacobian", "hessian", "covariance">();
}

}  // namespace korvane::python
