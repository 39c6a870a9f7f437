// Adaptive quadrature: the panels live in one list, a heap orders them by error
// estimate, and the worst is halved until the errors sum to the tolerance. The sums of
// estimates and errors are kept up to date as panels are halved and counted afresh
// every 256 halvings and before stopping, so that rounding in the running sums can
// neither stop the refinement early nor keep it from stopping.
#include "script/builtins/adaptive_quadrature.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

namespace korvane::script {
namespace {

constexpr int kPanels = 100;
constexpr double kInverseSqrt3 = 0.5773502691896257;
constexpr double kRelativeTolerance = 1e-10;
constexpr double kAbsoluteTolerance = 1e-14;  // of ∫ |f|
// The midpoint-Gauss difference understates the error of an end panel at an integrable
// singularity such as x^-0.9 by up to about ten times.
constexpr double kEndPanelSafety = 10.0;
constexpr std::size_t kMaxEvaluations = 200'000;
constexpr std::size_t kRecountInterval = 256;

struct Panel {
  double left;
  double right;
  std::optional<double> f_left;  // nothing at an end of the interval
  double f_mid;
  std::optional<double> f_right;  // nothing at an end of the interval
  double estimate;
  double error;
  double magnitude;  // the estimate over |f|
  bool halved = false;
};

// The middle of [left, right], also where left + right is beyond the largest double.
double middle(double left, double right) {
  const double sum = left + right;
  return std::isfinite(sum) ? sum * 0.5 : left * 0.5 + right * 0.5;
}

// The five sample points of a panel are distinct and in order, so it can be sampled.
bool can_sample(double left, double right) {
  const double mid = middle(left, right);
  const double g = kInverseSqrt3 * (0.5 * (right - left));
  return left < mid - g && mid - g < mid && mid < mid + g && mid + g < right;
}

class AdaptiveRule {
 public:
  AdaptiveRule(const QuadratureIntegrand& f, const KorvaneError& divergence) : f_(f), divergence_(divergence) {}

  Result<QuadratureResult> integrate(double lo, double hi) {
    // The first estimate: 100 equal panels (fewer on an interval too narrow for them),
    // their samples taken in order.
    int count = kPanels;
    while (count > 1 && !can_sample(lo, (hi - lo) / count + lo)) count /= 2;
    if (!can_sample(lo, hi)) return narrow_integral(lo, hi);
    const double h = (hi - lo) / count;
    std::optional<double> f_left;
    for (int j = 0; j < count; ++j) {
      const double left = j * h + lo;
      const double right = j + 1 == count ? hi : (j + 1) * h + lo;
      if (!can_sample(left, right)) return std::unexpected(divergence_);
      KORVANE_TRY(Panel next, panel(left, right, f_left, std::nullopt, j + 1 == count));
      f_left = next.f_right;
      add(std::move(next));
    }
    recount();
    for (std::size_t halvings = 1;; ++halvings) {
      // Finite samples whose sum is not: the integral is beyond the doubles.
      if (!std::isfinite(total_) || !std::isfinite(error_)) return std::unexpected(divergence_);
      if (error_ <= tolerance()) {
        recount();
        if (error_ <= tolerance()) break;
      }
      KORVANE_CHECK(halve_worst());
      if (halvings % kRecountInterval == 0) recount();
    }
    return QuadratureResult{total_in_order(), tolerance()};
  }

 private:
  // An interval a few doubles wide: the midpoint rule where a double lies inside, else 0
  // (the integral is then below the spacing of doubles times the integrand).
  Result<QuadratureResult> narrow_integral(double lo, double hi) {
    const double mid = middle(lo, hi);
    if (!(lo < mid && mid < hi)) return QuadratureResult{0.0, 0.0};
    KORVANE_TRY(const double f_mid, sample(mid));
    total_ = (hi - lo) * f_mid;
    magnitude_ = std::fabs(total_);
    return QuadratureResult{total_, tolerance()};
  }

  Result<double> sample(double x) {
    if (++evaluations_ > kMaxEvaluations) return std::unexpected(divergence_);
    KORVANE_TRY(const double y, f_(x));
    if (!std::isfinite(y)) return std::unexpected(divergence_);
    return y;
  }

  // The panel [left, right] with the known values at its ends; the right end is
  // sampled after the inner points when it is inside the interval and not known.
  Result<Panel> panel(double left, double right, std::optional<double> f_left, std::optional<double> f_right,
                      bool right_is_end) {
    const double h = right - left;
    const double mid = middle(left, right);
    const double g = kInverseSqrt3 * (0.5 * h);
    KORVANE_TRY(const double f1, sample(mid - g));
    KORVANE_TRY(const double f2, sample(mid));
    KORVANE_TRY(const double f3, sample(mid + g));
    if (!right_is_end && !f_right) {
      KORVANE_TRY(f_right, sample(right));
    }
    Panel result{left, right, f_left, f2, f_right, 0.0, 0.0, 0.0};
    const double gauss = 0.5 * h * (f1 + f3);
    if (f_left && f_right) {
      const double f0 = *f_left, f4 = *f_right;
      const double simpson = h / 6.0 * (f0 + 4.0 * f2 + f4);
      result.estimate = (2.0 * f0 + 9.0 * f1 + 8.0 * f2 + 9.0 * f3 + 2.0 * f4) / 30.0 * h;
      result.magnitude =
          (2.0 * std::fabs(f0) + 9.0 * std::fabs(f1) + 8.0 * std::fabs(f2) + 9.0 * std::fabs(f3) + 2.0 * std::fabs(f4)) /
          30.0 * h;
      result.error = std::fabs(simpson - gauss);
    } else {
      result.estimate = gauss;
      result.magnitude = 0.5 * h * (std::fabs(f1) + std::fabs(f3));
      result.error = kEndPanelSafety * std::fabs(gauss - h * f2);
    }
    return result;
  }

  void add(Panel next) {
    total_ += next.estimate;
    error_ += next.error;
    magnitude_ += next.magnitude;
    worst_.emplace(next.error, panels_.size());
    panels_.push_back(std::move(next));
  }

  // Halves the panel of the largest error estimate.
  Result<void> halve_worst() {
    const std::size_t index = worst_.top().second;
    worst_.pop();
    const Panel whole = panels_[index];
    const double mid = middle(whole.left, whole.right);
    if (!can_sample(whole.left, mid) || !can_sample(mid, whole.right)) return std::unexpected(divergence_);
    KORVANE_TRY(Panel left, panel(whole.left, mid, whole.f_left, whole.f_mid, false));
    KORVANE_TRY(Panel right, panel(mid, whole.right, whole.f_mid, whole.f_right, !whole.f_right));
    if (whole.f_left && whole.f_right) {
      // The halves of an inner panel: the change of the degree-5 estimate from the whole
      // to the halves bounds their error (some 60 times over, when the rule has resolved
      // the integrand), shared in proportion to their own Simpson-Gauss differences.
      const double change = std::fabs(whole.estimate - (left.estimate + right.estimate));
      const double differences = left.error + right.error;
      const double left_share = differences > 0 ? left.error / differences : 0.5;
      left.error = std::min(left.error, change * left_share);
      right.error = std::min(right.error, change * (1.0 - left_share));
    }
    panels_[index].halved = true;
    total_ -= whole.estimate;
    error_ -= whole.error;
    magnitude_ -= whole.magnitude;
    add(std::move(left));
    add(std::move(right));
    return {};
  }

  double tolerance() const { return std::max(kRelativeTolerance * std::fabs(total_), kAbsoluteTolerance * magnitude_); }

  // The sums counted afresh over the panels in use.
  void recount() {
    total_ = error_ = magnitude_ = 0.0;
    for (const Panel& p : panels_) {
      if (p.halved) continue;
      total_ += p.estimate;
      error_ += p.error;
      magnitude_ += p.magnitude;
    }
  }

  // The estimates of the panels in use, summed from the lower end up.
  double total_in_order() const {
    std::vector<const Panel*> in_use;
    for (const Panel& p : panels_)
      if (!p.halved) in_use.push_back(&p);
    std::ranges::sort(in_use, {}, &Panel::left);
    double sum = 0.0;
    for (const Panel* p : in_use) sum += p->estimate;
    return sum;
  }

  const QuadratureIntegrand& f_;
  const KorvaneError& divergence_;
  std::vector<Panel> panels_;
  std::priority_queue<std::pair<double, std::size_t>> worst_;
  double total_ = 0.0;
  double error_ = 0.0;
  double magnitude_ = 0.0;
  std::size_t evaluations_ = 0;
};

}  // namespace

Result<QuadratureResult> integrate_adaptive(const QuadratureIntegrand& f, double lo, double hi,
                                            const KorvaneError& divergence) {
  if (std::isinf(hi - lo)) {
    // Bounds of both signs too far apart for their difference to be a double: x = 2u
    // over [lo/2, hi/2] samples the same points (halving is exact at this size).
    const QuadratureIntegrand doubled = [&f](double u) -> Result<double> {
      KORVANE_TRY(const double y, f(2.0 * u));
      return 2.0 * y;
    };
    return AdaptiveRule(doubled, divergence).integrate(lo * 0.5, hi * 0.5);
  }
  return AdaptiveRule(f, divergence).integrate(lo, hi);
}

}  // namespace korvane::script
