// RegressionData: one regression of y on x (polynomial, exponential, logarithmic or power)
// evaluated at 100 evenly spaced points across the observed x range; one per group of the
// groupby columns when there are any.
#include <algorithm>
#include <cmath>
#include <limits>

#include "json/read.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/regression/regression.hpp"
#include "transform/regression/smooth_fit.hpp"

namespace tvx::transform {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kGridPoints = 100;

enum class Model { Polynomial, Exponential, Logarithmic, Power };

// The fitted curve: a polynomial in the transformed x (ln x for log and pow), whose value is
// transformed back (exp for exp and pow). No fit means NaN everywhere.
struct Curve {
  Model model = Model::Polynomial;
  std::optional<PolyFit> fit;
  double operator()(double g) const {
    if (!fit) return kNaN;
    switch (model) {
      case Model::Polynomial: return (*fit)(g);
      case Model::Exponential: return std::exp((*fit)(g));
      case Model::Logarithmic: return g > 0.0 ? (*fit)(std::log(g)) : kNaN;
      case Model::Power: return g > 0.0 ? std::exp((*fit)(std::log(g))) : kNaN;
    }
    return kNaN;
  }
};

// The least-squares fit of the pairs; a non-finite value gives no fit (a NaN curve), a
// degenerate design the singular-matrix error (the pairs hold as many distinct x as the order needs).
TransformResult<std::optional<PolyFit>> polyfit(const std::vector<double>& xs, const std::vector<double>& ys,
                                                size_t order) {
  for (size_t i = 0; i < xs.size(); ++i)
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return std::optional<PolyFit>{};
  auto fit = fit_polynomial(xs, ys, order);
  if (!fit) return err("data_regression: singular matrix in polynomial fit");
  return std::optional<PolyFit>(std::move(*fit));
}

using Columns = std::vector<std::vector<double>>;

// The curve of the observations: none (two empty columns) with fewer points of distinct x than
// the model needs (said in `short_groups`, the group's first row `first_row`), laid over the x of
// the pairs it fits. `off_model` counts the pairs a transformed model leaves out (its logarithm
// has no value there).
TransformResult<Columns> regression_curve(const spec::RegressionDataSpec& spec, const Observations& obs,
                                          size_t& off_model, ShortGroups& short_groups,
                                          const arrow::RecordBatch& batch, int64_t first_row) {
  const std::string& method = spec.method;
  const auto too_few = [&](const FitNeed& need, std::span<const double> xs) {
    size_t distinct = 0;
    if (has_distinct_values(xs, need.points, distinct)) return false;
    short_groups.need = need;
    short_groups.add(batch, spec.groupby ? std::span<const std::string>(*spec.groupby) : std::span<const std::string>(),
                     first_row, distinct);
    return true;
  };
  Curve curve;
  double lo = 0.0, hi = 0.0;
  if (method == "poly" || method == "linear") {
    if (too_few(polynomial_fit_need(spec.order), obs.x)) return Columns(2);
    auto fit = polyfit(obs.x, obs.y, spec.order);
    if (!fit.ok()) return err(std::move(fit).error());
    curve.fit = std::move(fit).value();
  } else if (method == "exp" || method == "log" || method == "pow") {
    // Keep the pairs the transformed model is defined for: y > 0 (exp), x > 0 (log), both (pow).
    curve.model = method == "exp" ? Model::Exponential : method == "log" ? Model::Logarithmic : Model::Power;
    const bool need_x = curve.model != Model::Exponential, need_y = curve.model != Model::Logarithmic;
    std::vector<double> u, v;
    lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (size_t i = 0; i < obs.x.size(); ++i) {
      if ((need_x && !(obs.x[i] > 0.0)) || (need_y && !(obs.y[i] > 0.0))) {
        ++off_model;
        continue;
      }
      u.push_back(need_x ? std::log(obs.x[i]) : obs.x[i]);
      v.push_back(need_y ? std::log(obs.y[i]) : obs.y[i]);
      lo = std::min(lo, obs.x[i]);
      hi = std::max(hi, obs.x[i]);
    }
    // With fewer than two usable pairs of distinct x the model is not determined: no curve at all.
    const char* name = curve.model == Model::Exponential ? "an exponential fit"
                       : curve.model == Model::Logarithmic ? "a log fit"
                                                           : "a power fit";
    if (too_few(FitNeed{name, 2}, u)) return Columns(2);
    auto fit = polyfit(u, v, 1);
    if (!fit.ok()) return err(std::move(fit).error());
    curve.fit = std::move(fit).value();
  } else {
    return err("data_regression: unknown method '" + method + "'; expected linear|poly|exp|log|pow" +
               json::closest_word_note_in(method, "linear poly exp log pow"));
  }

  // (a model of ln x over the x of the pairs fitted, where it has values; the others over every x)
  if (curve.model == Model::Polynomial || curve.model == Model::Exponential) {
    const auto [lo_it, hi_it] = std::minmax_element(obs.x.begin(), obs.x.end());
    lo = *lo_it, hi = *hi_it;
  }
  const double step = (hi - lo) / static_cast<double>(kGridPoints - 1);
  std::vector<double> gx(kGridPoints), gy(kGridPoints);
  for (size_t i = 0; i < kGridPoints; ++i) {
    gx[i] = lo + step * static_cast<double>(i);
    gy[i] = curve(gx[i]);
  }
  return Columns{std::move(gx), std::move(gy)};
}

}  // namespace

BatchResult data_regression(const spec::RegressionDataSpec& spec, const arrow::RecordBatch& batch) {
  auto cols = float64_xy_columns(batch, spec.x, spec.y, "data_regression: column '{}' not found",
                                 "data_regression: column '{}' must hold numbers, dates or times");
  if (!cols.ok()) return err(std::move(cols).error());
  const arrow::ArrayData &x = *cols.value().first, &y = *cols.value().second;
  const std::vector<std::string> names = {spec.as_.first, spec.as_.second};
  CountedObservations observed{x, y, {}};
  size_t off_model = 0;
  ShortGroups short_groups;
  const auto warned = [&](BatchResult out) {
    out = with_xy_rows_left_out(std::move(out), "data_regression", observed.left, spec.x, spec.y);
    // (a logarithm of 0 or of a negative value is none: such rows have no place in the model)
    const bool both = spec.method == "pow";
    const std::string what = spec.method == "exp" ? "'" + spec.y + "'"
                             : spec.method == "log" ? "'" + spec.x + "'"
                                                    : "'" + spec.x + "' or '" + spec.y + "'";
    return with_fit_warnings(std::move(out), "data_regression", off_model, what,
                             "0 or negative: the " + spec.method + " method fits " +
                                 (both ? "their logarithms" : "its logarithm"),
                             short_groups);
  };
  if (spec.groupby && !spec.groupby->empty())
    return warned(columns_per_group(batch, *spec.groupby, names, "data_regression", [&](const std::vector<int64_t>& rows) {
      const std::vector<size_t> at(rows.begin(), rows.end());
      return regression_curve(spec, observed(&at), off_model, short_groups, batch, rows.empty() ? 0 : rows[0]);
    }));
  auto curve = regression_curve(spec, observed(nullptr), off_model, short_groups, batch, 0);
  if (!curve.ok()) return err(std::move(curve).error());
  return warned(float64_batch(names, std::move(curve).value(), false, "data_regression"));
}

}  // namespace tvx::transform
