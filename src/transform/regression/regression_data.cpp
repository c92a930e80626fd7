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
// degenerate design the singular-matrix error.
TransformResult<std::optional<PolyFit>> polyfit(const std::vector<double>& xs, const std::vector<double>& ys,
                                                size_t order) {
  for (size_t i = 0; i < xs.size(); ++i)
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return std::optional<PolyFit>{};
  auto fit = fit_polynomial(xs, ys, order);
  if (!fit) return err("data_regression: singular matrix in polynomial fit");
  return std::optional<PolyFit>(std::move(*fit));
}

using Columns = std::vector<std::vector<double>>;

// The curve of the observations: none (two empty columns) with fewer than two usable pairs.
// `off_model` counts the pairs a transformed model leaves out (its logarithm has no value there).
TransformResult<Columns> regression_curve(const spec::RegressionDataSpec& spec, const Observations& obs,
                                          size_t& off_model) {
  if (obs.x.size() < 2) return Columns(2);

  Curve curve;
  const std::string& method = spec.method;
  if (method == "poly" || method == "linear") {
    auto fit = polyfit(obs.x, obs.y, spec.order);
    if (!fit.ok()) return err(std::move(fit).error());
    curve.fit = std::move(fit).value();
  } else if (method == "exp" || method == "log" || method == "pow") {
    // Keep the pairs the transformed model is defined for: y > 0 (exp), x > 0 (log), both (pow).
    curve.model = method == "exp" ? Model::Exponential : method == "log" ? Model::Logarithmic : Model::Power;
    const bool need_x = curve.model != Model::Exponential, need_y = curve.model != Model::Logarithmic;
    std::vector<double> u, v;
    for (size_t i = 0; i < obs.x.size(); ++i) {
      if ((need_x && !(obs.x[i] > 0.0)) || (need_y && !(obs.y[i] > 0.0))) {
        ++off_model;
        continue;
      }
      u.push_back(need_x ? std::log(obs.x[i]) : obs.x[i]);
      v.push_back(need_y ? std::log(obs.y[i]) : obs.y[i]);
    }
    // With fewer than two usable pairs the model is not determined: no curve at all.
    if (u.size() < 2) return Columns(2);
    auto fit = polyfit(u, v, 1);
    if (!fit.ok()) return err(std::move(fit).error());
    curve.fit = std::move(fit).value();
  } else {
    return err("data_regression: unknown method '" + method + "'; expected linear|poly|exp|log|pow" +
               json::closest_word_note_in(method, "linear poly exp log pow"));
  }

  const auto [lo_it, hi_it] = std::minmax_element(obs.x.begin(), obs.x.end());
  const double lo = *lo_it, hi = *hi_it;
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
  const auto warned = [&](BatchResult out) {
    out = with_xy_rows_left_out(std::move(out), "data_regression", observed.left, spec.x, spec.y);
    if (!out.ok() || off_model == 0) return out;
    // (a logarithm of 0 or of a negative value is none: such rows have no place in the model)
    const bool both = spec.method == "pow";
    const std::string what = spec.method == "exp" ? "'" + spec.y + "'"
                             : spec.method == "log" ? "'" + spec.x + "'"
                                                    : "'" + spec.x + "' or '" + spec.y + "'";
    return BatchResult(with_warning(
        std::move(out).value(),
        "data_regression: left out " + std::to_string(off_model) + (off_model == 1 ? " row whose " : " rows whose ") +
            what + " is 0 or negative: the " + spec.method + " method fits " +
            (both ? "their logarithms" : "its logarithm")));
  };
  if (spec.groupby && !spec.groupby->empty())
    return warned(columns_per_group(batch, *spec.groupby, names, "data_regression", [&](const std::vector<int64_t>& rows) {
      const std::vector<size_t> at(rows.begin(), rows.end());
      return regression_curve(spec, observed(&at), off_model);
    }));
  auto curve = regression_curve(spec, observed(nullptr), off_model);
  if (!curve.ok()) return err(std::move(curve).error());
  return warned(float64_batch(names, std::move(curve).value(), false, "data_regression"));
}

}  // namespace tvx::transform
