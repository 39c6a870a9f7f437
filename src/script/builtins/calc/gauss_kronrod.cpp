// Adaptive Gauss–Kronrod quadrature: the panels live in one list, a heap orders them by
// |Kronrod - Gauss|, and the worst is halved until the differences sum to the tolerance.
#include "script/builtins/calc/gauss_kronrod.hpp"

#include <algorithm>
#include <cmath>
#include <queue>
#include <utility>

#include "script/interpreter/interrupt.hpp"

namespace korvane::script {
namespace {

// The 15 Kronrod abscissae on [-1, 1] from the outside in (the last is the middle,
// taken once), their weights, and the weights of the 7-point Gauss rule, whose
// abscissae are the odd-indexed ones here.
constexpr double kKronrodX[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                                 0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                                 0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                                 0.207784955007898467600689403773245, 0.0};
constexpr double kKronrodW[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                                 0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                                 0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                                 0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kGaussW[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                               0.381830050505118944950369775488975, 0.417959183673469387755102040816327};
constexpr double kRelativeTolerance = 1e-10;
constexpr double kAbsoluteTolerance = 1e-14;  // of ∫ |f|

struct KronrodPanel {
  double left;
  double right;
  double estimate;   // the Kronrod rule
  double error;      // |Kronrod - Gauss|
  double magnitude;  // the Kronrod rule over |f|
};

class KronrodRule {
 public:
  KronrodRule(const QuadratureIntegrand& f, const double* noise, double rounding, double rounding_share)
      : f_(f), noise_(noise), rounding_(rounding), rounding_share_(rounding_share) {}

  Result<std::optional<QuadratureResult>> integrate(double lo, double hi, std::size_t first_panels) {
    width_ = hi - lo;
    budget_ = kKronrodBudget + 2 * 15 * (first_panels - 1);
    for (std::size_t i = 0; i < first_panels; ++i) {
      const double left = i == 0 ? lo : lo + width_ * static_cast<double>(i) / static_cast<double>(first_panels);
      const double right =
          i + 1 == first_panels ? hi : lo + width_ * static_cast<double>(i + 1) / static_cast<double>(first_panels);
      if (!(left < right)) return std::nullopt;
      KORVANE_TRY(const bool first, add(left, right));
      if (!first) return std::nullopt;
    }
    rebuild_heap();
    while (true) {
      recount();
      if (error_ <= tolerance()) break;
      const std::size_t index = worst_.top().second;
      worst_.pop();
      const KronrodPanel whole = panels_[index];
      const double mid = 0.5 * (whole.left + whole.right);
      if (!(whole.left < mid && mid < whole.right)) return std::nullopt;
      panels_[index] = panels_.back();
      panels_.pop_back();
      KORVANE_TRY(const bool left, add(whole.left, mid));
      if (!left) return std::nullopt;
      KORVANE_TRY(const bool right, add(mid, whole.right));
      if (!right) return std::nullopt;
      // The halves are bounded by at least half the change of the estimate: across a
      // jump or a kink that change stays of the order of the panel's integral even where
      // a half's two rules agree by chance.
      const double halves = panels_[panels_.size() - 2].estimate + panels_.back().estimate;
      const double change = std::fabs(whole.estimate - halves);
      for (const std::size_t half : {panels_.size() - 2, panels_.size() - 1}) {
        panels_[half].error = std::max(panels_[half].error, 0.5 * change);
      }
      rebuild_heap();
    }
    bool all_zero = true;
    for (const double y : samples_) all_zero = all_zero && y == 0.0;
    return QuadratureResult{QuadratureStop::Converged, total_in_order(), error_, tolerance(), all_zero, magnitude_};
  }

  // The points and weights of the estimate, from the lower end up.
  void accepted_nodes(std::vector<QuadratureNode>& nodes) const {
    nodes.clear();
    std::vector<const KronrodPanel*> in_use = ordered();
    nodes.reserve(15 * in_use.size());
    for (const KronrodPanel* p : in_use) {
      const double centre = 0.5 * (p->left + p->right);
      const double half = 0.5 * (p->right - p->left);
      for (int j = 0; j < 7; ++j) nodes.push_back({centre - half * kKronrodX[j], half * kKronrodW[j]});
      nodes.push_back({centre, half * kKronrodW[7]});
      for (int j = 6; j >= 0; --j) nodes.push_back({centre + half * kKronrodX[j], half * kKronrodW[j]});
    }
  }

 private:
  // Samples panel [left, right] and puts it in the list; false where a sample is not
  // finite or the budget is spent.
  Result<bool> add(double left, double right) {
    if (evaluations_ + 15 > budget_) return false;
    const double centre = 0.5 * (left + right);
    const double half = 0.5 * (right - left);
    KORVANE_TRY(const std::optional<double> middle, sample(centre));
    if (!middle) return false;
    double kronrod = kKronrodW[7] * *middle;
    double gauss = kGaussW[3] * *middle;
    double magnitude = kKronrodW[7] * std::fabs(*middle);
    for (int j = 0; j < 7; ++j) {
      KORVANE_TRY(const std::optional<double> below, sample(centre - half * kKronrodX[j]));
      KORVANE_TRY(const std::optional<double> above, sample(centre + half * kKronrodX[j]));
      if (!below || !above) return false;
      kronrod += kKronrodW[j] * (*below + *above);
      magnitude += kKronrodW[j] * (std::fabs(*below) + std::fabs(*above));
      if (j % 2 == 1) gauss += kGaussW[j / 2] * (*below + *above);
    }
    if (!std::isfinite(kronrod) || !std::isfinite(magnitude)) return false;
    panels_.push_back({left, right, half * kronrod, half * std::fabs(kronrod - gauss), half * magnitude});
    return true;
  }

  // The integrand at x; nothing where it fails (the panel rule then meets the failure
  // where it samples, and words it), unless the failure ends the evaluation.
  Result<std::optional<double>> sample(double x) {
    ++evaluations_;
    KORVANE_CHECK(interrupt_.poll());
    Result<double> y = f_(x);
    if (!y) {
      if (ends_evaluation(y.error())) return std::unexpected(std::move(y).error());
      return std::nullopt;
    }
    samples_.push_back(*y);
    return std::optional<double>(*y);
  }

  void rebuild_heap() {
    worst_ = {};
    for (std::size_t i = 0; i < panels_.size(); ++i) worst_.emplace(panels_[i].error, i);
  }

  void recount() {
    total_ = error_ = magnitude_ = 0.0;
    for (const KronrodPanel& p : panels_) {
      total_ += p.estimate;
      error_ += p.error;
      magnitude_ += p.magnitude;
    }
  }

  double tolerance() const {
    const double carried = noise_ != nullptr ? width_ * *noise_ : 0.0;
    const double rounding = std::min(width_ * rounding_, rounding_share_ * magnitude_);
    return std::max({kRelativeTolerance * std::fabs(total_), kAbsoluteTolerance * magnitude_, carried, rounding});
  }

  std::vector<const KronrodPanel*> ordered() const {
    std::vector<const KronrodPanel*> in_use;
    in_use.reserve(panels_.size());
    for (const KronrodPanel& p : panels_) in_use.push_back(&p);
    std::ranges::sort(in_use, {}, &KronrodPanel::left);
    return in_use;
  }

  double total_in_order() const {
    double sum = 0.0;
    for (const KronrodPanel* p : ordered()) sum += p->estimate;
    return sum;
  }

  const QuadratureIntegrand& f_;
  const double* noise_;
  double rounding_;
  double rounding_share_;
  InterruptPoller interrupt_;
  double width_ = 0.0;
  std::size_t budget_ = kKronrodBudget;
  std::vector<KronrodPanel> panels_;
  std::priority_queue<std::pair<double, std::size_t>> worst_;
  std::vector<double> samples_;
  std::size_t evaluations_ = 0;
  double total_ = 0.0;
  double error_ = 0.0;
  double magnitude_ = 0.0;
};

}  // namespace

Result<std::optional<QuadratureResult>> integrate_gauss_kronrod(const QuadratureIntegrand& f, double lo, double hi,
                                                                const double* noise,
                                                                std::vector<QuadratureNode>& nodes,
                                                                const std::function<bool()>& wanted, double rounding,
                                                                double rounding_share, double variation) {
  if (!std::isfinite(hi - lo)) return std::nullopt;
  // A variation not known (infinite), or one the halving of a whole first panel follows,
  // leaves that panel whole.
  std::size_t first_panels = 1;
  if (std::isfinite(variation) && variation > kVariationOfOnePanel) {
    if (variation > kVariationPerPanel * static_cast<double>(kKronrodMostFirstPanels)) return std::nullopt;
    first_panels = static_cast<std::size_t>(std::ceil(variation / kVariationPerPanel));
  }
  KronrodRule rule(f, noise, rounding, rounding_share);
  KORVANE_TRY(std::optional<QuadratureResult> result, rule.integrate(lo, hi, first_panels));
  if (result && wanted()) rule.accepted_nodes(nodes);
  return result;
}

}  // namespace korvane::script
