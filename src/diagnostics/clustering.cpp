#include "diagnostics/clustering.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "diagnostics/parallel.hpp"
#include "diagnostics/tables.hpp"
#include "numeric/linalg.hpp"
#include "numeric/stats.hpp"
#include "transform/orderings.hpp"

namespace tvx::diag {
namespace {

// Clusters numbered by ascending label: the cluster of every row and the cluster sizes.
struct Clusters {
  std::vector<size_t> of_row;
  std::vector<size_t> size;
};
Clusters number_clusters(std::span<const int64_t> labels) {
  std::vector<int64_t> distinct(labels.begin(), labels.end());
  transform::sort_i64_ascending(distinct);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  Clusters c;
  c.size.assign(distinct.size(), 0);
  c.of_row.reserve(labels.size());
  for (int64_t l : labels) {
    const size_t k = static_cast<size_t>(std::lower_bound(distinct.begin(), distinct.end(), l) - distinct.begin());
    c.of_row.push_back(k);
    ++c.size[k];
  }
  return c;
}

struct Labelled {
  FeatureMatrix m;
  std::vector<int64_t> labels;
};
// A NaN or an infinity has no distance to anything, nor a place in a centroid: the scores
// would be NaN.
Status<> check_finite(const FeatureMatrix& m) {
  for (size_t c = 0; c < m.n_cols; ++c)
    for (size_t r = 0; r < m.n_rows; ++r) {
      const double v = m.data[r * m.n_cols + c];
      if (std::isnan(v)) return err("Column " + m.names[c] + " must not contain NaN");
      if (std::isinf(v)) return err("Column " + m.names[c] + " must not contain infinity");
    }
  return ok();
}

Result<Labelled> read_labelled(const arrow::RecordBatch& x_table, const arrow::ArrayRef& labels) {
  TVX_TRY_ASSIGN(FeatureMatrix m, feature_matrix_from_table(x_table));
  TVX_TRY(check_finite(m));
  TVX_TRY_ASSIGN(std::vector<int64_t> l, read_labels(labels));
  if (l.size() != m.n_rows) return err("labels length must match X row count");
  return Labelled{std::move(m), std::move(l)};
}

}  // namespace

Result<std::vector<double>> silhouette_values(std::span<const double> data, size_t n, size_t d,
                                              std::span<const int64_t> labels, spec::DistanceMetric metric) {
  const Clusters cl = number_clusters(labels);
  const size_t k = cl.size.size();
  if (k < 2 || k >= n)
    return err("silhouette requires between 2 and n - 1 clusters; got " + std::to_string(k) + " clusters for " +
               std::to_string(n) + " rows");
  // The scores do not depend on the unit of the features: they are taken at unit magnitude
  // (by a power of two, exact), so that distances of features near 1e154 or 1e200 (whose
  // squares pass the largest double) or near 1e-200 (whose squares vanish) are what they are.
  double largest = 0.0;
  for (double v : data) largest = std::max(largest, std::fabs(v));
  std::vector<double> scaled;
  if (const int e = numeric::unit_exponent(largest); e != 0) {
    const double f = numeric::unit_factor(e);
    scaled.reserve(data.size());
    for (double v : data) scaled.push_back(v * f);
    data = scaled;
  }
  TVX_TRY_ASSIGN(const std::vector<double> cond, numeric::condensed_distances(data, n, d, metric));
  std::vector<double> s(n, 0.0);
  parallel_for(n, 256, [&](size_t lo, size_t hi) {
    std::vector<double> acc(k);
    for (size_t i = lo; i < hi; ++i) {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const double dist = j < i ? cond[numeric::condensed_index(n, j, i)] : cond[numeric::condensed_index(n, i, j)];
        acc[cl.of_row[j]] += dist;
      }
      const size_t own = cl.of_row[i];
      if (cl.size[own] < 2) continue;  // a row alone in its cluster scores 0
      const double a = acc[own] / static_cast<double>(cl.size[own] - 1);
      double b = std::numeric_limits<double>::infinity();
      for (size_t c = 0; c < k; ++c) {
        if (c == own) continue;
        const double mean = acc[c] / static_cast<double>(cl.size[c]);
        if (mean < b) b = mean;
      }
      const double v = std::fmax(a, b);
      s[i] = v > 0.0 ? (b - a) / v : 0.0;
    }
  });
  return s;
}

Result<double> silhouette_score(const arrow::RecordBatch& x_table, const arrow::ArrayRef& labels,
                                const std::string& metric) {
  TVX_TRY_ASSIGN(Labelled in, read_labelled(x_table, labels));
  TVX_TRY_ASSIGN(const DistanceMetric dm, parse_distance_metric(metric));
  TVX_TRY_ASSIGN(const std::vector<double> s, silhouette_values(in.m.data, in.m.n_rows, in.m.n_cols, in.labels, dm));
  double sum = 0.0;
  for (double v : s) sum += v;
  return s.empty() ? 0.0 : sum / static_cast<double>(s.size());
}

Result<arrow::ArrayRef> silhouette_samples(const arrow::RecordBatch& x_table, const arrow::ArrayRef& labels,
                                           const std::string& metric) {
  TVX_TRY_ASSIGN(Labelled in, read_labelled(x_table, labels));
  TVX_TRY_ASSIGN(const DistanceMetric dm, parse_distance_metric(metric));
  TVX_TRY_ASSIGN(const std::vector<double> s, silhouette_values(in.m.data, in.m.n_rows, in.m.n_cols, in.labels, dm));
  return float64_array(s);
}

Result<double> calinski_harabasz_score(const arrow::RecordBatch& x_table, const arrow::ArrayRef& labels) {
  TVX_TRY_ASSIGN(Labelled in, read_labelled(x_table, labels));
  const FeatureMatrix& m = in.m;
  const size_t n = m.n_rows, d = m.n_cols;
  const Clusters cl = number_clusters(in.labels);
  const size_t k = cl.size.size();
  if (!(n >= 2 && k >= 2 && k < n)) return err("calinski_harabasz_score requires at least 2 clusters and n > k");
  // The passes run along the rows (the matrix is row-major), each column's and each cluster's
  // values still taken in row order.
  // The mean of each column, its plain mean corrected by the mean deviation from it (as
  // numeric::corrected_mean), and the column's least and greatest values.
  std::vector<double> mean(d, 0.0), deviation(d, 0.0), lo(d, std::numeric_limits<double>::infinity()),
      hi(d, -std::numeric_limits<double>::infinity());
  for (size_t r = 0; r < n; ++r) {
    const double* row = m.data.data() + r * d;
    for (size_t c = 0; c < d; ++c) {
      mean[c] += row[c];
      lo[c] = std::min(lo[c], row[c]);
      hi[c] = std::max(hi[c], row[c]);
    }
  }
  for (size_t c = 0; c < d; ++c) mean[c] /= static_cast<double>(n);
  for (size_t r = 0; r < n; ++r) {
    const double* row = m.data.data() + r * d;
    for (size_t c = 0; c < d; ++c) deviation[c] += row[c] - mean[c];
  }
  for (size_t c = 0; c < d; ++c) {
    const double corrected = mean[c] + deviation[c] / static_cast<double>(n);
    if (std::isfinite(mean[c]) && std::isfinite(corrected)) mean[c] = corrected;
  }
  // The score does not depend on the scale of the data: the deviations are brought to a
  // largest magnitude in [0.5, 1) by one power of two, so that their squares neither pass the
  // largest double (data of 1e155) nor vanish (data of 1e-200). (A difference rounds
  // monotonically, so a column's largest deviation is that of its least or greatest value.)
  double largest = 0.0;
  for (size_t c = 0; c < d; ++c)
    largest = std::max({largest, std::fabs(hi[c] - mean[c]), std::fabs(lo[c] - mean[c])});
  const double factor = numeric::unit_factor(numeric::unit_exponent(largest));
  // Sums about the mean: each centroid as its mean deviation from the overall mean, and each
  // point's squares about its centroid in deviations too, so that data far from 0 against
  // their spread keep the digits of that spread (the squares as numeric::squares_about_mean).
  std::vector<double> acc(k * d, 0.0), sx(k * d, 0.0), sxx(k * d, 0.0), centroid(k * d);
  for (size_t r = 0; r < n; ++r) {
    const double* row = m.data.data() + r * d;
    double* a = acc.data() + cl.of_row[r] * d;
    for (size_t c = 0; c < d; ++c) a[c] += (row[c] - mean[c]) * factor;
  }
  for (size_t i = 0; i < k * d; ++i) centroid[i] = acc[i] / static_cast<double>(cl.size[i / d]);
  for (size_t r = 0; r < n; ++r) {
    const double* row = m.data.data() + r * d;
    const size_t at = cl.of_row[r] * d;
    for (size_t c = 0; c < d; ++c) {
      const double dx = (row[c] - mean[c]) * factor - centroid[at + c];
      sx[at + c] += dx;
      sxx[at + c] += dx * dx;
    }
  }
  double between = 0.0, within = 0.0;
  std::vector<double> total(d, 0.0);  // the sum of all deviations: what an error in the mean adds
  for (size_t g = 0; g < k; ++g) {
    const double size = static_cast<double>(cl.size[g]);
    for (size_t c = 0; c < d; ++c) {
      const size_t i = g * d + c;
      total[c] += acc[i];
      between += size * (centroid[i] * centroid[i]);
      const double ss = sxx[i] - sx[i] * sx[i] / size;
      within += ss < 0.0 ? 0.0 : ss;
    }
  }
  for (size_t c = 0; c < d; ++c) between -= total[c] * total[c] / static_cast<double>(n);
  // Clusters without spread: apart, the separation is perfect (+inf); all at one point (no
  // spread between them either), the ratio 0 / 0 says nothing and the score is undefined.
  if (within == 0.0) return between > 0.0 ? std::numeric_limits<double>::infinity() : std::nan("");
  return (between / static_cast<double>(k - 1)) / (within / static_cast<double>(n - k));
}

}  // namespace tvx::diag
