// Adaptive quadrature: the panels in use live in one list, a heap orders them by error
// bound, and the worst is halved until the bounds sum to the tolerance. The sums of estimates
// and bounds are kept up to date as panels are halved and counted afresh every 256
// halvings and before stopping, so that rounding in the running sums can neither stop
// the refinement early nor keep it from stopping.
#include "script/builtins/calc/adaptive_quadrature.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "script/interpreter/interrupt.hpp"

namespace korvane::script {
namespace {

constexpr int kPanels = 100;
constexpr double kInverseSqrt3 = 0.5773502691896257;
constexpr double kRelativeTolerance = 1e-10;
constexpr double kAbsoluteTolerance = 1e-14;  // of ∫ |f|
// The midpoint-Gauss difference understates the error of a panel at an integrable
// singularity such as x^-0.9 by up to about ten times.
constexpr double kOpenPanelSafety = 10.0;
constexpr std::size_t kRecountInterval = 256;
// Where the rule resolves the integrand, the halves' Simpson-Gauss differences are each
// about 1/32 of the whole's (they fall as h^5). Across a jump they sum to 1/4 or more of
// it; across a kink the smooth half's is far smaller, and the other's vanishes where
// the kink lies at 0.317 or 0.683 of the half. The change on halving is trusted only
// where the halves' sum is at most 1/8 and each is at least 1/1024 of the whole's.
constexpr double kResolvedFall = 0.125;
constexpr double kEvenFall = 1.0 / 1024.0;
// Below a panel that was not resolved, each half is bounded by at least 1/16 of the
// larger of the whole's difference and its own such bound, and by 1/256 of that bound
// below a resolved one (a kink's difference falls by about 4 per halving).
constexpr double kUnresolvedFall = 0.0625;
// Width times the largest |f| falls as h^(1 - p) towards |x - c|^-p: by 2^-8 over eight
// halvings where the integrand is bounded, not at all for p = 1. It must fall by 2^-0.4
// over eight halvings (p < 0.95; a cut to an eighth counts as three halvings, and a
// longer window must fall in proportion). The least product of a window is compared
// with that of the window before, so that a sample landing close to c in one halving
// does not decide. A panel that did not fall over a window is bounded by its product
// too; three such windows in a row are growth without bound (a peak as narrow as
// 1/(1 + (x/e)^2) with e below about 1e-9 of the interval looks like it), and so is one
// where the panel can no longer be halved. A pole between two doubles gives a large
// finite sample beside it, which every half there keeps at an end, so that width times
// it falls as beside a jump: a panel the doubles cannot halve is bounded only where the
// same product over its inner samples alone fell over the last window (of it or of the
// panels it came from); else the integrand grows without bound there.
constexpr int kGrowthWindow = 8;
constexpr double kGrowthFall = 0.757858283255199;  // 2^-0.4
constexpr int kGrowthWindows = 3;
// Beside a panel the doubles cannot halve the integrand is sampled at this many of its
// widths from its middle and at kBesideReach times that (eight halvings further out):
// far enough that the rounding of an argument larger than the variable (tan(x - c) at x
// near 0, c near -1.57) is a small share of the distance.
constexpr double kBesideWidths = 65536.0;
constexpr double kBesideReach = 256.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Five samples cannot see a kink, a ramp or a jump at 0.317 or 0.683 of a panel's width,
// where Simpson's and Gauss's estimates of it agree, so beside any smooth part the
// panel's difference is that part's alone. A panel of the first layout has no parent
// whose bound would keep it from being accepted so: unless its samples lie on a straight
// line, it is bounded by its width times its largest |f| until it has been halved once
// and its halves judged. Being on a line is judged to rounding, counted in ulps of its
// largest |f| times the panel's distance from 0 in widths, since the positions of its
// samples, and so of a kink relative to them, are rounded to that spacing.
constexpr double kLineUlps = 32.0;
// A panel at an end that is 0 at every sample has a bound of 0, yet a jump between its
// last sample and the end is unseen: it is cut further towards the end until it is
// narrower than this share of the interval.
constexpr double kUnseenEnd = 1e-10;
// The first estimate confirms an exact value given for the integral only where it has
// resolved the integrand (AdaptiveRule::confirms). On a smooth integrand a panel's
// Simpson-Gauss difference is about h^4 f⁗ / 1728 of its integral, below 1e-10 of it
// for h = 0.01 unless f⁗ is some thousand times f; ten times an end panel's difference
// from the midpoint rule is about h^3 f″ / 2.4, a few millionths of the whole's
// integral of |f| for h = 0.01.
constexpr double kSmoothPanel = 1e-8;
constexpr double kSmoothEnd = 1e-4;

struct Panel {
  double left;
  double right;
  // Nothing at an end of the interval or where the integrand is not finite.
  std::optional<double> f_left;
  double f_mid;
  std::optional<double> f_right;
  double estimate;
  double error;
  double magnitude;       // the estimate over |f|
  double difference;      // |Simpson - Gauss| where both ends are known
  double open_error;      // ten times |Gauss - midpoint| where an end is not
  double unresolved;      // the least bound it keeps from the panels it came from
  double peak;            // the width times the largest |f| sampled on the panel
  double inner_peak;      // the width times the largest |f| at its inner samples
  double window_least;    // the least peak of this window of halvings
  int window_halvings;    // halvings in this window so far
  double previous_least;  // the least peak of the window before
  double inner_least = kInf;           // the least inner peak of this window
  double inner_previous_least = kInf;  // that of the window before
  double inner_most = 0.0;             // the largest of those since the first layout
  int since_most = 0;                  // windows since that one
  int windows = 0;                     // windows since the first layout
  int growing = 0;        // windows in a row over which the peak did not fall
  bool frozen = false;  // too narrow to halve
  bool first = false;   // of the first layout
  // Not to be accepted before it is halved: at an end, 0 at every sample and wider than
  // kUnseenEnd of the interval; or holding a sample inside that is not finite.
  bool unseen = false;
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

// A sample's value where it is finite.
std::optional<double> finite(double y) { return std::isfinite(y) ? std::optional<double>(y) : std::nullopt; }

// The panel list of an integral, taken from those this thread's finished integrals left
// (up to kSpareLists of at most kSparePanels panels each), so that the panels of one
// integral after another reuse memory already touched instead of mapping fresh pages
// on every call. An integrand that computes an integral takes a list of its own.
class PanelStore {
 public:
  PanelStore() {
    std::vector<std::vector<Panel>>& lists = spare();
    if (!lists.empty()) {
      panels_ = std::move(lists.back());
      lists.pop_back();
      panels_.clear();
    }
  }
  ~PanelStore() {
    std::vector<std::vector<Panel>>& lists = spare();
    if (panels_.capacity() <= kSparePanels && lists.size() < kSpareLists) lists.push_back(std::move(panels_));
  }
  PanelStore(const PanelStore&) = delete;
  PanelStore& operator=(const PanelStore&) = delete;

  std::vector<Panel>& panels() { return panels_; }

 private:
  static constexpr std::size_t kSparePanels = 8192;
  static constexpr std::size_t kSpareLists = 4;

  static std::vector<std::vector<Panel>>& spare() {
    thread_local std::vector<std::vector<Panel>> lists;
    return lists;
  }

  std::vector<Panel> panels_;
};

class AdaptiveRule {
 public:
  AdaptiveRule(const QuadratureIntegrand& f, double floor, double floor_share)
      : f_(f), floor_(floor), floor_share_(floor_share) {}

  Result<QuadratureResult> integrate(double lo, double hi, std::optional<double> exact) {
    lo_ = lo;
    hi_ = hi;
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
      if (!can_sample(left, right)) return finish(QuadratureStop::Exhausted);
      Result<Panel> next = panel(left, right, f_left, std::nullopt, j + 1 < count, true);
      if (!next) return stopped(std::move(next).error());
      start_window(*next);
      f_left = next->f_right;
      add(std::move(*next));
    }
    recount();
    if (exact && confirms(*exact)) return finish(QuadratureStop::Confirmed);
    for (std::size_t halvings = 1;; ++halvings) {
      // Finite samples whose sum is not: the integral is beyond the doubles.
      if (!std::isfinite(total_) || !std::isfinite(error_) || !std::isfinite(magnitude_)) {
        return finish(QuadratureStop::Growth);
      }
      if (!unseen_first() && error_ - frozen_error_ <= room()) {
        recount();
        if (error_ - frozen_error_ <= room()) break;
      }
      if (worst_.empty()) break;
      const std::size_t index = worst_.top().second;
      const Panel& top = panels_[index];
      if (!can_sample(top.left, middle(top.left, top.right)) || !can_sample(middle(top.left, top.right), top.right)) {
        if (top.growing > 0 || !inner_fallen(top)) return finish(QuadratureStop::Growth);
        Result<bool> integrable = integrable_beside(top);
        if (!integrable) return stopped(std::move(integrable).error());
        if (!*integrable) return finish(QuadratureStop::Growth);
        // A panel the doubles cannot halve further, at an end, at a jump or beside an
        // integrable singular point inside: what lies between its samples is below their
        // spacing, and it keeps its bound (one open at an end by its difference from the
        // midpoint rule alone).
        worst_.pop();
        Panel& narrowest = panels_[index];
        narrowest.frozen = true;
        if (!narrowest.f_left || !narrowest.f_right) {
          error_ += narrowest.open_error - narrowest.error;
          narrowest.error = narrowest.open_error;
        }
        frozen_error_ += narrowest.error;
        continue;
      }
      worst_.pop();
      Result<void> halved = halve(index);
      if (!halved) return stopped(std::move(halved).error());
      if (growth_seen_) return finish(QuadratureStop::Growth);
      if (halvings % kRecountInterval == 0) recount();
    }
    return finish(error_ <= tolerance() ? QuadratureStop::Converged : QuadratureStop::Unresolved);
  }

  // The points and weights of the estimate the last integrate gave, from the lower end
  // up, in x = scale * u where the rule ran over u (weights scaled alike). A panel counts
  // by the weights its estimate uses: h/30 · (2, 9, 8, 9, 2) with both ends, h/2 at the
  // inner pair without; one not accepted as it is (0 at every sample, or holding one
  // that is not finite) counts 0 and gives none.
  void accepted_nodes(std::vector<QuadratureNode>& nodes, double scale) const {
    nodes.clear();
    if (narrow_node_) {
      nodes.push_back({scale * narrow_node_->x, scale * narrow_node_->weight});
      return;
    }
    std::vector<const Panel*> in_use;
    in_use.reserve(panels_.size());
    for (const Panel& p : panels_) in_use.push_back(&p);
    std::ranges::sort(in_use, {}, &Panel::left);
    nodes.reserve(4 * in_use.size() + 1);
    const auto put = [&](double x, double weight) {
      if (!nodes.empty() && nodes.back().x == scale * x) {
        nodes.back().weight += scale * weight;
      } else {
        nodes.push_back({scale * x, scale * weight});
      }
    };
    for (const Panel* p : in_use) {
      if (p->unseen) continue;
      const double h = p->right - p->left;
      const double mid = middle(p->left, p->right);
      const double g = kInverseSqrt3 * (0.5 * h);
      if (p->f_left && p->f_right) {
        put(p->left, 2.0 / 30.0 * h);
        put(mid - g, 9.0 / 30.0 * h);
        put(mid, 8.0 / 30.0 * h);
        put(mid + g, 9.0 / 30.0 * h);
        put(p->right, 2.0 / 30.0 * h);
      } else {
        put(mid - g, 0.5 * h);
        put(mid + g, 0.5 * h);
      }
    }
  }

 private:
  // An interval a few doubles wide: the midpoint rule where a double lies inside, else 0
  // (the integral is then below the spacing of doubles times the integrand).
  Result<QuadratureResult> narrow_integral(double lo, double hi) {
    const double mid = middle(lo, hi);
    if (!(lo < mid && mid < hi)) return QuadratureResult{QuadratureStop::Converged, 0.0, 0.0, 0.0, true, 0.0};
    Result<double> f_mid = sample(mid);
    if (!f_mid) return stopped(std::move(f_mid).error());
    if (!std::isfinite(*f_mid)) return finish(QuadratureStop::Growth);
    total_ = (hi - lo) * *f_mid;
    magnitude_ = std::fabs(total_);
    narrow_node_ = QuadratureNode{mid, hi - lo};
    return QuadratureResult{QuadratureStop::Converged, total_, 0.0, tolerance(), *f_mid == 0.0, magnitude_};
  }

  QuadratureResult finish(QuadratureStop stop) {
    recount();
    return QuadratureResult{stop, total_in_order(), error_, tolerance(), !nonzero_seen_, magnitude_};
  }

  // The refinement stopped on `error`: the budget ran out (growth where the worst panel
  // was growing), an inner sample was not finite, or the integrand failed.
  Result<QuadratureResult> stopped(KorvaneError error) {
    if (ends_evaluation(error)) return std::unexpected(std::move(error));
    if (infinite_inside_) return finish(QuadratureStop::Growth);
    if (out_of_samples_) {
      // Growth where the worst panel is growing, or its inner peak has not fallen as it
      // would towards an integrable singularity.
      const bool growing = !worst_.empty() && (panels_[worst_.top().second].growing > 0 ||
                                               !inner_fallen(panels_[worst_.top().second]));
      return finish(growing ? QuadratureStop::Growth : QuadratureStop::Exhausted);
    }
    return std::unexpected(std::move(error));
  }

  // The integrand at x, the interrupt polled first: an integrand that integrates may
  // spend a long time in its own samples without a loop step or a function call.
  Result<double> sample(double x) {
    if (++evaluations_ > kQuadratureBudget) {
      out_of_samples_ = true;
      return std::unexpected(KorvaneError::generic("out of samples"));
    }
    KORVANE_CHECK(interrupt_.poll());
    KORVANE_TRY(const double y, f_(x));
    if (y != 0.0) nonzero_seen_ = true;
    if (!std::isfinite(y)) non_finite_seen_ = true;
    return y;
  }

  // Growth without bound inside a panel.
  Result<Panel> infinite_inside() {
    infinite_inside_ = true;
    return std::unexpected(KorvaneError::generic("not finite"));
  }

  // The panel [left, right] with the known values at its ends; the right end is sampled
  // after the inner points when `sample_right` is set.
  Result<Panel> panel(double left, double right, std::optional<double> f_left, std::optional<double> f_right,
                      bool sample_right, bool first_layout = false) {
    const double h = right - left;
    const double mid = middle(left, right);
    const double g = kInverseSqrt3 * (0.5 * h);
    KORVANE_TRY(const double f1, sample(mid - g));
    KORVANE_TRY(const double f2, sample(mid));
    KORVANE_TRY(const double f3, sample(mid + g));
    if (sample_right) {
      KORVANE_TRY(const double y, sample(right));
      f_right = finite(y);
    }
    // An end that is not sampled though inside the interval: the integrand was not
    // finite there.
    const int not_finite = !std::isfinite(f1) + !std::isfinite(f2) + !std::isfinite(f3) +
                           (!f_left && left != lo_) + (!f_right && right != hi_);
    const int inner_not_finite = !std::isfinite(f1) + !std::isfinite(f2) + !std::isfinite(f3);
    if (inner_not_finite > 0 && not_finite > 1) return infinite_inside();
    double inner_largest = 0.0;
    for (const double y : {f1, f2, f3}) {
      if (std::isfinite(y)) inner_largest = std::max(inner_largest, std::fabs(y));
    }
    double largest = inner_largest;
    if (f_left) largest = std::max(largest, std::fabs(*f_left));
    if (f_right) largest = std::max(largest, std::fabs(*f_right));
    Panel result{left, right, f_left, f2, f_right, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, h * largest, h * inner_largest,
                 kInf, 0, kInf};
    if (inner_not_finite > 0) {
      // One sample inside that is not finite, among finite ones, may lie exactly on an
      // integrable singularity: the point is left unsampled by halving the panel, its
      // parts seeing it at an end or between their samples. The panel counts 0 until
      // then, bounded by its width times its largest finite |f|.
      result.error = result.open_error = result.peak;
      result.unseen = true;
      return result;
    }
    const double gauss = 0.5 * h * (f1 + f3);
    if (f_left && f_right) {
      const double f0 = *f_left, f4 = *f_right;
      const double simpson = h / 6.0 * (f0 + 4.0 * f2 + f4);
      result.estimate = (2.0 * f0 + 9.0 * f1 + 8.0 * f2 + 9.0 * f3 + 2.0 * f4) / 30.0 * h;
      result.magnitude =
          (2.0 * std::fabs(f0) + 9.0 * std::fabs(f1) + 8.0 * std::fabs(f2) + 9.0 * std::fabs(f3) + 2.0 * std::fabs(f4)) /
          30.0 * h;
      result.difference = std::fabs(simpson - gauss);
      result.error = result.difference;
      // Samples on a straight line cannot hide a kink among them.
      const double rounding = kLineUlps * std::numeric_limits<double>::epsilon() * largest *
                              (1.0 + std::max(std::fabs(left), std::fabs(right)) / h);
      const auto off_line = [&](double y, double x) {
        return std::fabs(y - (f0 + (x - left) / h * (f4 - f0))) > rounding;
      };
      result.first = first_layout;
      if (first_layout && (off_line(f1, mid - g) || off_line(f2, mid) || off_line(f3, mid + g))) {
        result.error = std::max(result.error, result.peak);
      }
    } else {
      // What lies between an unsampled end and the first sample is unseen: the panel is
      // cut down until its width times its largest |f| is within the tolerance.
      result.estimate = gauss;
      result.magnitude = 0.5 * h * (std::fabs(f1) + std::fabs(f3));
      result.open_error = kOpenPanelSafety * std::fabs(gauss - h * f2);
      result.error = std::max(result.open_error, result.peak);
      result.unseen = largest == 0.0 && ((!f_left && left == lo_) || (!f_right && right == hi_)) &&
                      h > kUnseenEnd * (hi_ - lo_);
    }
    return result;
  }

  // Whether the first estimate confirms the exact value: it agrees with it within the
  // tolerance, and it has resolved the integrand: no sample is anything but finite, no
  // panel is unseen, each panel's Simpson-Gauss difference is below kSmoothPanel of its
  // own integral of |f| and each end panel's difference from the midpoint rule below
  // kSmoothEnd of the whole's. A pole inside, also between two doubles or where its
  // sides cancel, leaves a difference of the order of its panel's integral.
  bool confirms(double exact) const {
    if (non_finite_seen_ || !std::isfinite(total_) || !(std::fabs(exact - total_) <= tolerance())) return false;
    return std::ranges::all_of(panels_, [&](const Panel& p) {
      if (p.unseen) return false;
      if (p.f_left && p.f_right) return p.difference <= kSmoothPanel * p.magnitude;
      return p.open_error <= kSmoothEnd * magnitude_;
    });
  }

  // A panel not to be accepted before it is halved heads the heap.
  bool unseen_first() const { return !worst_.empty() && panels_[worst_.top().second].unseen; }

  static void start_window(Panel& p) {
    p.window_least = p.peak;
    p.inner_least = p.inner_peak;
    p.window_halvings = 0;
    p.previous_least = kInf;
  }

  // A part takes its parent's window of halvings on, `halvings` more (3 for an eighth,
  // 0 for the rest beside it); at the end of a window it is growing when its least peak
  // did not fall enough from the window before. Three growing windows in a row (24
  // halvings or more) are growth without bound.
  void continue_window(Panel& part, const Panel& whole, int halvings) {
    part.window_least = std::min(whole.window_least, part.peak);
    part.inner_least = std::min(whole.inner_least, part.inner_peak);
    part.window_halvings = whole.window_halvings + halvings;
    part.previous_least = whole.previous_least;
    part.inner_previous_least = whole.inner_previous_least;
    part.growing = whole.growing;
    part.inner_most = whole.inner_most;
    part.since_most = whole.since_most;
    part.windows = whole.windows;
    if (part.window_halvings >= kGrowthWindow) {
      const double fall = std::pow(kGrowthFall, part.window_halvings / static_cast<double>(kGrowthWindow));
      // A window after one whose samples were all 0 starts afresh.
      const bool grew = part.previous_least > 0.0 && part.window_least >= fall * part.previous_least;
      part.growing = grew ? part.growing + 1 : 0;
      ++part.windows;
      ++part.since_most;
      if (part.inner_least >= part.inner_most) {
        part.inner_most = part.inner_least;
        part.since_most = 0;
      }
      part.previous_least = part.window_least;
      part.inner_previous_least = part.inner_least;
      part.inner_least = kInf;
      part.window_least = kInf;
      part.window_halvings = 0;
      if (part.growing >= kGrowthWindows) growth_seen_ = true;
    }
    if (part.growing > 0) part.error = std::max(part.error, part.peak);
  }

  // Whether the inner peak of a panel (one the doubles cannot halve, or the worst when
  // the samples run out) fell, from the window where it was largest since the first
  // layout over two windows or more to the last, as it falls towards an integrable
  // singularity (by 2^-0.4 a window), or was 0 over the last (no pole there), or too
  // few windows passed to tell.
  static bool inner_fallen(const Panel& p) {
    if (p.windows < kGrowthWindows + 1 || p.inner_previous_least == 0.0) return true;
    return p.since_most >= 2 && p.inner_previous_least < std::pow(kGrowthFall, p.since_most) * p.inner_most;
  }

  // Whether the integrand is integrable beside a panel the doubles cannot halve, judged
  // on each side that the interval holds: d times |f(m ± d) - f(m ± 2d)| from its
  // middle m, at d 2^16 widths and at 256 times that, falls by 2^-0.4 or more towards the
  // panel, as it does towards |x - c|^-p for p < 0.95 (by 2^-16 where the integrand is
  // smooth), where beside a pole it stays as it is, however large the smooth part it
  // stands on (1000 + 1e-3 tan(x), whose width times largest |f| falls with that of the
  // smooth part until the doubles run out). A sample that is not finite is growth.
  Result<bool> integrable_beside(const Panel& p) {
    const double m = middle(p.left, p.right);
    const double near = kBesideWidths * (p.right - p.left);
    for (const double side : {-1.0, 1.0}) {
      const double far = kBesideReach * near;
      const double outer = m + side * 2.0 * far;
      if (!(lo_ < outer && outer < hi_)) continue;
      double product[2];
      for (int scale = 0; scale < 2; ++scale) {
        const double d = scale == 0 ? near : far;
        KORVANE_TRY(const double y1, sample(m + side * d));
        KORVANE_TRY(const double y2, sample(m + side * 2.0 * d));
        if (!std::isfinite(y1) || !std::isfinite(y2)) return false;
        product[scale] = d * std::fabs(y1 - y2);
      }
      if (!(product[0] <= kGrowthFall * product[1])) return false;
    }
    return true;
  }

  void add(Panel next) {
    panels_.push_back(std::move(next));
    count_in(panels_.size() - 1);
  }

  // Panel `index`, new in the list, counted in the sums and the heap.
  void count_in(std::size_t index) {
    const Panel& p = panels_[index];
    total_ += p.estimate;
    error_ += p.error;
    magnitude_ += p.magnitude;
    worst_.emplace(p.unseen ? kInf : p.error, index);
  }

  // Halves panel `index`, already taken off the heap; a panel with one end unsampled
  // is cut an eighth of its width from that end instead, where the doubles allow.
  Result<void> halve(std::size_t index) {
    const Panel whole = panels_[index];
    if (whole.f_left.has_value() != whole.f_right.has_value()) {
      const double eighth = 0.125 * (whole.right - whole.left);
      const double cut = whole.f_left ? whole.right - eighth : whole.left + eighth;
      if (can_sample(whole.left, cut) && can_sample(cut, whole.right)) return cut_end(index, cut);
    }
    const double mid = middle(whole.left, whole.right);
    KORVANE_TRY(Panel left, panel(whole.left, mid, whole.f_left, finite(whole.f_mid), false));
    KORVANE_TRY(Panel right, panel(mid, whole.right, finite(whole.f_mid), whole.f_right, false));
    if (whole.f_left && whole.f_right && !whole.unseen) {
      // The change of the degree-5 estimate from the whole to the halves bounds their
      // error (some 60 times over, where the rule has resolved the integrand), shared in
      // proportion to their own Simpson-Gauss differences; but only where those fell as
      // on a resolved integrand, since across a jump or a kink the change can be small
      // by coincidence.
      const double differences = left.difference + right.difference;
      const bool resolved = differences <= kResolvedFall * whole.difference &&
                            std::min(left.difference, right.difference) >= kEvenFall * whole.difference;
      const double change = std::fabs(whole.estimate - (left.estimate + right.estimate));
      if (resolved) {
        // A panel of the first layout was halved to be judged, not for its bound: its
        // halves keep that bound between them, so that the refinement elsewhere stays
        // as it would be without the look.
        const double bound = whole.first ? std::max(change, whole.difference) : change;
        const double left_share = differences > 0 ? left.difference / differences : 0.5;
        left.error = std::min(left.error, bound * left_share);
        right.error = std::min(right.error, bound * (1.0 - left_share));
      }
      // Halves that were not resolved keep the change too: where the whole's Simpson and
      // Gauss estimates agree by coincidence (ln|x - c| with c at 1/3 or 2/3 of every
      // panel that holds it), the change on halving is the only sign of what they miss.
      const double least = resolved ? kUnresolvedFall * kUnresolvedFall * whole.unresolved
                                    : std::max(kUnresolvedFall * std::max(whole.difference, whole.unresolved), change);
      // No half is bounded beyond its width times its largest |f| (a half that is 0 at
      // every sample, far from a narrow peak, keeps no such bound).
      for (Panel* half : {&left, &right}) {
        half->unresolved = std::min(least, half->peak);
        half->error = std::max(half->error, half->unresolved);
      }
    } else {
      // The half of an end panel beside its inner end is an ordinary panel, bounded by
      // at least 1/16 of the end panel's difference from the midpoint rule.
      Panel& inner = whole.f_left ? left : right;
      if (inner.f_left && inner.f_right) {
        inner.unresolved = std::min(kUnresolvedFall * whole.open_error, inner.peak);
        inner.error = std::max(inner.error, inner.unresolved);
      }
    }
    continue_window(left, whole, 1);
    continue_window(right, whole, 1);
    replace(index, std::move(left), std::move(right));
    return {};
  }

  // Cuts panel `index`, open at one end, at `cut` an eighth of its width from that end:
  // the eighth stays open there, the rest is an ordinary panel (or open at the cut,
  // where the integrand is not finite), bounded by at least 1/16 of the whole's
  // difference from the midpoint rule.
  Result<void> cut_end(std::size_t index, double cut) {
    const Panel whole = panels_[index];
    KORVANE_TRY(const double y, sample(cut));
    const std::optional<double> f_cut = finite(y);
    const bool open_left = !whole.f_left;
    KORVANE_TRY(Panel end, open_left ? panel(whole.left, cut, std::nullopt, f_cut, false)
                                     : panel(cut, whole.right, f_cut, std::nullopt, false));
    KORVANE_TRY(Panel rest, open_left ? panel(cut, whole.right, f_cut, whole.f_right, false)
                                      : panel(whole.left, cut, whole.f_left, f_cut, false));
    if (rest.f_left && rest.f_right) {
      rest.unresolved = std::min(kUnresolvedFall * whole.open_error, rest.peak);
      rest.error = std::max(rest.error, rest.unresolved);
    }
    continue_window(end, whole, 3);
    continue_window(rest, whole, 0);
    replace(index, std::move(end), std::move(rest));
    return {};
  }

  // Panel `index`, already taken off the heap, gives way to its two parts: the first
  // takes its place in the list, which so holds only the panels in use.
  void replace(std::size_t index, Panel first, Panel second) {
    const Panel& whole = panels_[index];
    total_ -= whole.estimate;
    error_ -= whole.error;
    magnitude_ -= whole.magnitude;
    panels_[index] = std::move(first);
    count_in(index);
    add(std::move(second));
  }

  // What the bounds of the panels that can still be halved may sum to: the tolerance
  // less the bounds of those the doubles cannot halve; where these take more than half
  // of it the integral does not reach the tolerance, and the others are refined only
  // until their bounds are below the tolerance and below the unresolved part.
  double room() const {
    const double tolerance = this->tolerance();
    return frozen_error_ <= 0.5 * tolerance ? tolerance - frozen_error_ : std::max(tolerance, frozen_error_);
  }

  double tolerance() const {
    return std::max({kRelativeTolerance * std::fabs(total_), kAbsoluteTolerance * magnitude_,
                     std::min(floor_, floor_share_ * magnitude_)});
  }

  // The sums counted afresh over the panels in use.
  void recount() {
    total_ = error_ = frozen_error_ = magnitude_ = 0.0;
    for (const Panel& p : panels_) {
      total_ += p.estimate;
      error_ += p.error;
      if (p.frozen) frozen_error_ += p.error;
      magnitude_ += p.magnitude;
    }
  }

  // The estimates of the panels, summed from the lower end up.
  double total_in_order() const {
    std::vector<const Panel*> in_use;
    in_use.reserve(panels_.size());
    for (const Panel& p : panels_) in_use.push_back(&p);
    std::ranges::sort(in_use, {}, &Panel::left);
    double sum = 0.0;
    for (const Panel* p : in_use) sum += p->estimate;
    return sum;
  }

  const QuadratureIntegrand& f_;
  double floor_;  // the least tolerance: the rounding the samples carry over the interval
  double floor_share_;  // the most of ∫ |f| the floor may be
  InterruptPoller interrupt_;
  double lo_ = 0.0;
  double hi_ = 0.0;
  PanelStore store_;
  std::vector<Panel>& panels_ = store_.panels();
  std::priority_queue<std::pair<double, std::size_t>> worst_;
  double total_ = 0.0;
  double error_ = 0.0;
  double frozen_error_ = 0.0;  // the bounds of end panels the doubles cannot halve
  double magnitude_ = 0.0;
  std::size_t evaluations_ = 0;
  bool nonzero_seen_ = false;
  bool non_finite_seen_ = false;
  bool out_of_samples_ = false;
  bool infinite_inside_ = false;
  bool growth_seen_ = false;
  std::optional<QuadratureNode> narrow_node_;  // the one sample of an interval a few doubles wide
};

}  // namespace

Result<QuadratureResult> integrate_adaptive(const QuadratureIntegrand& f, double lo, double hi,
                                            std::optional<double> exact) {
  std::vector<QuadratureNode> unused;
  return integrate_adaptive(f, lo, hi, unused, [] { return false; }, exact);
}

Result<QuadratureResult> integrate_adaptive(const QuadratureIntegrand& f, double lo, double hi,
                                            std::vector<QuadratureNode>& nodes, const std::function<bool()>& wanted,
                                            std::optional<double> exact, double floor, double floor_share) {
  // Bounds of both signs too far apart for their difference to be a double: x = 2u over
  // [lo/2, hi/2] samples the same points (halving is exact at this size).
  const bool doubled = std::isinf(hi - lo);
  const QuadratureIntegrand twice = [&f](double u) -> Result<double> {
    KORVANE_TRY(const double y, f(2.0 * u));
    return 2.0 * y;
  };
  AdaptiveRule rule(doubled ? twice : f, floor, floor_share);
  Result<QuadratureResult> result = doubled ? rule.integrate(lo * 0.5, hi * 0.5, exact) : rule.integrate(lo, hi, exact);
  if (result && wanted()) rule.accepted_nodes(nodes, doubled ? 2.0 : 1.0);
  return result;
}

}  // namespace korvane::script
