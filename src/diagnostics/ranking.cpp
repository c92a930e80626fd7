#include "diagnostics/ranking.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "diagnostics/classification.hpp"
#include "diagnostics/tables.hpp"
#include "json/read.hpp"
#include "numeric/linalg.hpp"
#include "numeric/stats.hpp"
#include "transform/orderings.hpp"

namespace tvx::diag {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> column_of(const FeatureMatrix& m, size_t c) {
  std::vector<double> v(m.n_rows);
  for (size_t r = 0; r < m.n_rows; ++r) v[r] = m.data[r * m.n_cols + c];
  return v;
}

std::vector<double> shapiro_scores(const FeatureMatrix& m) {
  std::vector<double> s(m.n_cols, kNaN);
  if (m.n_rows == 0) return s;
  for (size_t c = 0; c < m.n_cols; ++c) s[c] = shapiro_wilk_w(column_of(m, c));
  return s;
}

// A column of n values (at(r)) with its mean, and the power of two that brings its largest
// magnitude to [0.5, 1).
struct ScaledColumn {
  double mean = 0.0;
  int exponent = 0;
};
template <class At>
ScaledColumn scaled_column(size_t n, At at) {
  ScaledColumn out;
  double largest = 0.0;
  for (size_t r = 0; r < n; ++r) {
    out.mean += at(r);
    largest = std::max(largest, std::fabs(at(r)));
  }
  out.mean /= static_cast<double>(n);
  out.exponent = numeric::unit_exponent(largest);
  return out;
}

// The sample covariance of two columns (n >= 2). The products are formed from the columns at
// unit magnitude and the result brought back by the two powers of two: columns of 1e155
// (whose products pass the largest double) or of 1e-200 (whose products vanish) have the
// covariance they have, or +-inf where it passes the largest double.
template <class X, class Y>
double sample_covariance(size_t n, const ScaledColumn& a, X x, const ScaledColumn& b, Y y) {
  const double fa = numeric::unit_factor(a.exponent), fb = numeric::unit_factor(b.exponent);
  const double acc = numeric::products_about_means(
      n, a.mean * fa, b.mean * fb, [&](size_t r) { return x(r) * fa; }, [&](size_t r) { return y(r) * fb; });
  const int ea = a.exponent < -1022 ? -1022 : a.exponent, eb = b.exponent < -1022 ? -1022 : b.exponent;
  return std::ldexp(acc / static_cast<double>(n - 1), ea + eb);
}

// |sample covariance| of each column with y (paired by row).
std::vector<double> covariance_scores(const FeatureMatrix& m, std::span<const double> y) {
  const size_t n = m.n_rows;
  std::vector<double> s(m.n_cols, 0.0);
  if (n <= 1) return s;
  const auto y_at = [&](size_t r) { return y[r]; };
  const ScaledColumn ys = scaled_column(n, y_at);
  for (size_t c = 0; c < m.n_cols; ++c) {
    const auto x_at = [&](size_t r) { return m.data[r * m.n_cols + c]; };
    s[c] = std::fabs(sample_covariance(n, scaled_column(n, x_at), x_at, ys, y_at));
  }
  return s;
}

// Whether every value of column c is a finite number.
bool column_finite(const FeatureMatrix& m, size_t c) {
  for (size_t r = 0; r < m.n_rows; ++r)
    if (!std::isfinite(m.data[r * m.n_cols + c])) return false;
  return true;
}

// Whether column c holds two different values among those `counted` takes.
template <class Counted>
bool varies(const FeatureMatrix& m, size_t c, Counted counted) {
  bool seen = false;
  double first = 0.0;
  for (size_t r = 0; r < m.n_rows; ++r) {
    const double v = m.data[r * m.n_cols + c];
    if (!counted(v)) continue;
    if (seen && v != first) return true;
    first = seen ? first : v;
    seen = true;
  }
  return false;
}

// The values of columns i and j on the rows where both hold a finite number.
std::pair<std::vector<double>, std::vector<double>> finite_pairs(const FeatureMatrix& m, size_t i, size_t j) {
  std::vector<double> a, b;
  for (size_t r = 0; r < m.n_rows; ++r) {
    const double x = m.data[r * m.n_cols + i], y = m.data[r * m.n_cols + j];
    if (std::isfinite(x) && std::isfinite(y)) {
      a.push_back(x);
      b.push_back(y);
    }
  }
  return {std::move(a), std::move(b)};
}

// Pearson's (or with `ranks` Spearman's) correlation of columns i and j over the rows where
// both hold a finite number, the ranks taken among those rows.
Result<double> pairwise_correlation(const FeatureMatrix& m, size_t i, size_t j, bool ranks) {
  auto [a, b] = finite_pairs(m, i, j);
  if (ranks) {
    a = average_ranks(a);
    b = average_ranks(b);
  }
  std::vector<double> pairs(2 * a.size());
  for (size_t r = 0; r < a.size(); ++r) {
    pairs[2 * r] = a[r];
    pairs[2 * r + 1] = b[r];
  }
  TVX_TRY_ASSIGN(const numeric::DenseMatrix x, numeric::mat_from_flat(pairs, a.size(), 2));
  return numeric::correlation_matrix(x)(0, 1);
}

}  // namespace

std::vector<double> normal_scores(size_t n) {
  std::vector<double> m(n);
  const double denom = static_cast<double>(n) + 0.25;
  for (size_t i = 1; i <= n; ++i) m[i - 1] = numeric::inverse_normal_cdf((static_cast<double>(i) - 0.375) / denom);
  return m;
}

double shapiro_wilk_w(std::span<const double> x) {
  const size_t n = x.size();
  if (n < 3) return kNaN;
  std::vector<double> s(x.begin(), x.end());
  transform::sort_f64_ascending(s);
  // Equal values are as normal as values can be; their mean need not come out as that value,
  // which would leave a sum of squares of rounding noise.
  if (s.front() == s.back()) return 1.0;
  // W depends on neither the origin nor the scale of the values: they are taken from their
  // middle one (values far from 0 against their spread keep the digits of that spread in the
  // sums below) and brought to a common scale.
  const double middle = s[n / 2];
  for (double& v : s) v -= middle;
  numeric::scale_by_power_of_two(n, std::max(std::fabs(s.front()), std::fabs(s.back())),
                                 [&](size_t i) -> double& { return s[i]; });
  std::vector<double> a(n, 0.0);
  if (n == 3) {
    // Royston: for three values the coefficients are exact.
    a[0] = -std::sqrt(0.5);
    a[2] = std::sqrt(0.5);
  } else {
    const std::vector<double> m = normal_scores(n);
    double mm = 0.0;
    for (double v : m) mm += v * v;
    const double u = 1.0 / std::sqrt(static_cast<double>(n));
    const double u2 = u * u, u3 = u2 * u, u4 = u3 * u, u5 = u4 * u;
    const double an = m[n - 1] / std::sqrt(mm) + 0.221157 * u - 0.147981 * u2 - 2.07119 * u3 + 4.434685 * u4 -
                      2.706056 * u5;
    a[n - 1] = an;
    a[0] = -an;
    double phi;
    size_t first_free;  // coefficients a[first_free .. n-1-first_free] come from the scores
    if (n <= 5) {
      // Royston's small-sample branch: one polynomial coefficient, the rest normalised.
      phi = (mm - 2.0 * m[n - 1] * m[n - 1]) / (1.0 - 2.0 * an * an);
      first_free = 1;
    } else {
      const double an1 = m[n - 2] / std::sqrt(mm) + 0.042981 * u - 0.293762 * u2 - 1.75246 * u3 + 5.682633 * u4 -
                         3.582633 * u5;
      a[n - 2] = an1;
      a[1] = -an1;
      phi = (mm - 2.0 * m[n - 1] * m[n - 1] - 2.0 * m[n - 2] * m[n - 2]) / (1.0 - 2.0 * an * an - 2.0 * an1 * an1);
      first_free = 2;
    }
    if (!(phi > 0.0)) phi = 0.0;
    if (phi > 0.0) {
      const double root = std::sqrt(phi);
      for (size_t i = first_free; i + first_free < n; ++i) a[i] = m[i] / root;
    }
  }
  double dot = 0.0, sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    dot += a[i] * s[i];
    sum += s[i];
  }
  const double numerator = dot * dot;
  const double ss = numeric::squares_about_mean(s, sum / static_cast<double>(n));
  if (ss <= 0.0) return 1.0;
  const double w = numerator / ss;
  return w > 1.0 ? 1.0 : w;
}

std::vector<double> column_variances(std::span<const double> data, size_t n_rows, size_t n_cols) {
  std::vector<double> out(n_cols, 0.0);
  if (n_rows == 0) return out;
  for (size_t c = 0; c < n_cols; ++c) {
    double sum = 0.0;
    for (size_t r = 0; r < n_rows; ++r) sum += data[r * n_cols + c];
    const double ss = numeric::squares_about_mean(n_rows, sum / static_cast<double>(n_rows),
                                                  [&](size_t r) { return data[r * n_cols + c]; });
    out[c] = ss / static_cast<double>(n_rows);
  }
  return out;
}

Result<arrow::RecordBatch> py_rank1d(const arrow::RecordBatch& x_table, const std::string& algorithm,
                                     std::optional<uint64_t> top_k) {
  TVX_TRY_ASSIGN(FeatureMatrix m, feature_matrix_from_table(x_table));
  std::vector<double> scores;
  if (algorithm == "variance") {
    scores = column_variances(m.data, m.n_rows, m.n_cols);
  } else if (algorithm == "shapiro") {
    scores = shapiro_scores(m);
  } else if (algorithm == "covariance") {
    return err("rank1d(algorithm='covariance') requires y; use py_rank1d_with_y");
  } else {
    return err("rank1d algorithm must be 'shapiro' or 'variance'; got '" + algorithm + "'" +
               json::closest_word_note_in(algorithm, "shapiro variance"));
  }
  return ranking_table(m.names, scores, top_k);
}

Result<arrow::RecordBatch> py_rank1d_with_y(const arrow::RecordBatch& x_table, const arrow::ArrayRef& y,
                                            const std::string& algorithm, std::optional<uint64_t> top_k) {
  TVX_TRY_ASSIGN(FeatureMatrix m, feature_matrix_from_table(x_table));
  TVX_TRY_ASSIGN(auto yv, read_float64_values(y, "y"));
  std::vector<double> scores;
  if (algorithm == "shapiro") {
    scores = shapiro_scores(m);
  } else if (algorithm == "variance") {
    scores = column_variances(m.data, m.n_rows, m.n_cols);
  } else if (algorithm == "covariance") {
    // y pairs with the rows by position: it must have one value per row.
    if (yv.size() != m.n_rows)
      return err("y length must match X row count (" + std::to_string(yv.size()) + " != " +
                 std::to_string(m.n_rows) + ")");
    scores = covariance_scores(m, yv.span());
  } else {
    return err("rank1d algorithm must be 'shapiro', 'variance', or 'covariance'; got '" + algorithm + "'" +
               json::closest_word_note_in(algorithm, "shapiro variance covariance"));
  }
  return ranking_table(m.names, scores, top_k);
}

Result<arrow::RecordBatch> py_rank2d(const arrow::RecordBatch& x_table, const std::string& algorithm) {
  // Integer columns past 2^53 keep what the algorithm reads of them: their order for the rank
  // correlations, their differences for Pearson's and the covariance.
  const bool by_order = algorithm == "spearman" || algorithm == "kendall";
  TVX_TRY_ASSIGN(FeatureMatrix m, feature_matrix_from_table(x_table, by_order ? IntegerReading::Order
                                                                               : IntegerReading::Spread));
  const size_t p = m.n_cols, n = m.n_rows;
  std::vector<double> mat(p * p, 0.0);
  if (algorithm == "pearson" || algorithm == "spearman") {
    std::vector<double> data = m.data;
    if (algorithm == "spearman") {
      for (size_t c = 0; c < p; ++c) {
        const std::vector<double> ranks = average_ranks(column_of(m, c));
        for (size_t r = 0; r < n; ++r) data[r * p + c] = ranks[r];
      }
    }
    TVX_TRY_ASSIGN(const numeric::DenseMatrix x, numeric::mat_from_flat(data, n, p));
    const numeric::DenseMatrix r = numeric::correlation_matrix(x);
    for (size_t i = 0; i < p; ++i)
      for (size_t j = 0; j < p; ++j) mat[i * p + j] = r(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
    // A pair with a gap (NaN or an infinity) in either column is correlated over the rows
    // where both hold numbers.
    std::vector<bool> finite(p);
    for (size_t c = 0; c < p; ++c) finite[c] = column_finite(m, c);
    for (size_t i = 0; i < p; ++i) {
      // A column with a gap is itself over its numbers: 1 where they vary, else undefined.
      if (!finite[i]) mat[i * p + i] = varies(m, i, [](double v) { return std::isfinite(v); }) ? 1.0 : kNaN;
      for (size_t j = i + 1; j < p; ++j) {
        if (finite[i] && finite[j]) continue;
        TVX_TRY_ASSIGN(const double v, pairwise_correlation(m, i, j, algorithm == "spearman"));
        mat[i * p + j] = v;
        mat[j * p + i] = v;
      }
    }
  } else if (algorithm == "kendall") {
    std::vector<std::vector<double>> cols(p);
    for (size_t c = 0; c < p; ++c) cols[c] = column_of(m, c);
    for (size_t i = 0; i < p; ++i) {
      // (tau-b of a column that does not vary is undefined, NaN, as with any other)
      mat[i * p + i] = varies(m, i, [](double v) { return !std::isnan(v); }) ? 1.0 : kNaN;
      for (size_t j = i + 1; j < p; ++j) {
        const double tau = tau_b_core(cols[i], cols[j]).tau;
        mat[i * p + j] = tau;
        mat[j * p + i] = tau;
      }
    }
  } else if (algorithm == "covariance") {
    if (n > 1) {
      std::vector<ScaledColumn> cols(p);
      std::vector<bool> finite(p);
      for (size_t c = 0; c < p; ++c) {
        cols[c] = scaled_column(n, [&](size_t r) { return m.data[r * p + c]; });
        finite[c] = column_finite(m, c);
      }
      for (size_t i = 0; i < p; ++i)
        for (size_t j = i; j < p; ++j) {
          double v;
          if (finite[i] && finite[j]) {
            v = sample_covariance(
                n, cols[i], [&](size_t r) { return m.data[r * p + i]; }, cols[j], [&](size_t r) { return m.data[r * p + j]; });
          } else {
            // As Pearson's: over the rows where both hold numbers (NaN with fewer than two).
            const auto [a, b] = finite_pairs(m, i, j);
            const auto a_at = [&](size_t r) { return a[r]; };
            const auto b_at = [&](size_t r) { return b[r]; };
            v = a.size() < 2 ? kNaN
                             : sample_covariance(a.size(), scaled_column(a.size(), a_at), a_at,
                                                 scaled_column(b.size(), b_at), b_at);
          }
          mat[i * p + j] = v;
          mat[j * p + i] = v;
        }
    }
  } else {
    return err("rank2d algorithm must be 'pearson', 'spearman', 'kendall', or 'covariance'; got '" + algorithm + "'" +
               json::closest_word_note_in(algorithm, "pearson spearman kendall covariance"));
  }
  std::vector<std::string> fx, fy;
  fx.reserve(p * p);
  fy.reserve(p * p);
  for (size_t i = 0; i < p; ++i)
    for (size_t j = 0; j < p; ++j) {
      fx.push_back(m.names[i]);
      fy.push_back(m.names[j]);
    }
  return build_result_batch({{"feature_x", std::move(fx)}, {"feature_y", std::move(fy)}, {"correlation", std::move(mat)}});
}

Result<double> py_shapiro_w(const arrow::ArrayRef& x) {
  TVX_TRY_ASSIGN(auto v, read_float64_values(x, "x"));
  if (v.size() < 3) return err("shapiro_w requires n >= 3");
  return shapiro_wilk_w(v.span());
}

Result<arrow::ArrayRef> py_rankdata_average(const arrow::ArrayRef& x) {
  TVX_TRY_ASSIGN(auto v, read_float64_values(x, "x", IntegerReading::Order));
  return float64_array(average_ranks(v.span()));
}

}  // namespace tvx::diag
