#include "diagnostics/projection.hpp"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <memory>

#include "diagnostics/gram.hpp"
#include "diagnostics/parallel.hpp"
#include "diagnostics/tables.hpp"
#include "json/read.hpp"
#include "numeric/linalg.hpp"
#include "numeric/stats.hpp"

namespace tvx::diag {
namespace {

using Eigen::Index;
using numeric::DenseMatrix;

const char* info_name(Eigen::ComputationInfo info) {
  switch (info) {
    case Eigen::Success: return "Success";
    case Eigen::NumericalIssue: return "NumericalIssue";
    case Eigen::NoConvergence: return "NoConvergence";
    case Eigen::InvalidInput: return "InvalidInput";
  }
  return "Unknown";
}

// Rows per block of the tall-and-skinny QR: fixed by the width alone, so the factor does
// not depend on the number of threads.
Index tsqr_block_rows(Index p) { return std::max<Index>(4096, 8 * p); }

// The triangular factor R of a tall n x p matrix (n >= p), by QR of row blocks in parallel
// followed by QR of the stacked block factors.
DenseMatrix tall_r_factor(const DenseMatrix& x) {
  const Index n = x.rows(), p = x.cols();
  const Index block = tsqr_block_rows(p);
  const Index n_blocks = (n + block - 1) / block;
  auto r_of = [p](const DenseMatrix& a) {
    Eigen::HouseholderQR<DenseMatrix> qr(a);
    const Index rows = std::min(a.rows(), p);
    DenseMatrix r = qr.matrixQR().topRows(rows).triangularView<Eigen::Upper>();
    return r;
  };
  if (n_blocks <= 1) return r_of(x);
  std::vector<DenseMatrix> parts(static_cast<size_t>(n_blocks));
  parallel_chunks(static_cast<size_t>(n_blocks), [&](size_t b) {
    const Index r0 = static_cast<Index>(b) * block;
    const Index len = std::min(block, n - r0);
    parts[b] = r_of(x.middleRows(r0, len));
  });
  Index stacked_rows = 0;
  for (const auto& part : parts) stacked_rows += part.rows();
  DenseMatrix stacked(stacked_rows, p);
  Index at = 0;
  for (const auto& part : parts) {
    stacked.middleRows(at, part.rows()) = part;
    at += part.rows();
  }
  return r_of(stacked);
}

// The Gram path of a tall matrix: at most this many columns and at least this many rows per
// column.
constexpr Index kGramMaxCols = 256;
constexpr Index kGramRowsPerCol = 4;
// The smallest kept eigenvalue of the Gram matrix, as a share of the largest, for which its
// eigenvectors are as good as the singular vectors for the scores; below it the QR path runs.
constexpr double kGramMinShare = 1e-8;

// X^T X (lower triangle) of a centred n x p matrix.
DenseMatrix gram_of(const DenseMatrix& x) {
  const Index p = x.cols();
  std::vector<double> lower(static_cast<size_t>(p * p), 0.0);
  gram_lower(x.data(), static_cast<size_t>(x.rows()), static_cast<size_t>(p), lower.data());
  DenseMatrix c = DenseMatrix::Zero(p, p);
  for (Index i = 0; i < p; ++i)
    for (Index j = 0; j <= i; ++j) c(i, j) = lower[static_cast<size_t>(i * p + j)];
  return c;
}

// The power of two by which values whose largest magnitude is `largest` are divided before
// their squares are summed: none for magnitudes within 2^-400 .. 2^400, whose squares, and
// sums of millions of them, stay clear of underflow and overflow; else the one that brings
// the largest to [0.5, 1). Shares of variance and eigenvectors do not depend on it, and
// scores and coordinates are brought back by it.
int extreme_exponent(double largest) {
  if (largest >= 0x1p-400 && largest <= 0x1p400) return 0;
  return numeric::unit_exponent(largest);
}

int extreme_exponent(std::span<const double> values) {
  double largest = 0.0;
  for (double v : values) largest = std::max(largest, std::fabs(v));  // NaN is passed over
  return extreme_exponent(largest);
}

void scale_values(std::span<double> values, int exponent) {
  if (exponent == 0) return;
  for (double& v : values) v = std::ldexp(v, exponent);
}

// The analysis of a centred matrix: the scores (n x k; empty without `with_scores`) and the
// share of the variance of each kept component.
struct Components {
  std::shared_ptr<DenseMatrix> scores;
  std::vector<double> explained_variance_ratio;
};

// Takes the right singular vectors and singular values of a centred matrix.
Result<Components> components_of_centred(DenseMatrix& x, size_t k, bool with_scores) {
  const Index n = x.rows(), p = x.cols();
  // Values of extreme magnitude are scaled first (see extreme_exponent); on the Gram path a
  // largest sum of squares within 2^-900 .. 2^900 shows that none is, without a pass of its own.
  int exponent = 0;
  bool scale_checked = false;
  const auto scale_extremes = [&] {
    if (scale_checked) return false;
    scale_checked = true;
    exponent = extreme_exponent(x.cwiseAbs().maxCoeff());  // NaN data fail below
    scale_values(std::span<double>(x.data(), static_cast<size_t>(x.size())), -exponent);
    return exponent != 0;
  };
  // A tall matrix of finite values: the eigenvectors of X^T X are its right singular
  // vectors and the eigenvalues the squared singular values, at half the arithmetic of QR,
  // when the kept components stand clear of rounding.
  Eigen::VectorXd s;
  DenseMatrix v;
  if (p <= kGramMaxCols && n >= kGramRowsPerCol * p) {
    DenseMatrix c = gram_of(x);
    const double top_square = c.diagonal().maxCoeff();
    if (!(top_square >= 0x1p-900 && top_square <= 0x1p900) && scale_extremes()) c = gram_of(x);
    if (c.triangularView<Eigen::Lower>().toDenseMatrix().allFinite()) {
      Eigen::SelfAdjointEigenSolver<DenseMatrix> eig(c);
      if (eig.info() == Eigen::Success) {
        const Eigen::VectorXd& lambda = eig.eigenvalues();  // ascending
        const double top = lambda[p - 1], kept = lambda[p - static_cast<Index>(k)];
        if (top > 0.0 && kept >= kGramMinShare * top) {
          s.resize(p);
          for (Index j = 0; j < p; ++j) s[j] = std::sqrt(std::max(0.0, lambda[p - 1 - j]));
          v = eig.eigenvectors().rowwise().reverse().leftCols(static_cast<Index>(k));
        }
      }
    }
  }
  if (v.size() == 0) {
    scale_extremes();
    if (!x.allFinite()) return err("pca: the data hold NaN or infinity");
    // The right singular vectors and singular values of X equal those of its factor R.
    Eigen::BDCSVD<DenseMatrix> svd;
    if (n >= p) {
      svd.compute(tall_r_factor(x), Eigen::ComputeThinV);
    } else {
      svd.compute(x, Eigen::ComputeThinV);
    }
    if (svd.info() != Eigen::Success) return err(std::string("pca SVD failed: ") + info_name(svd.info()));
    s = svd.singularValues();
    v = svd.matrixV().leftCols(static_cast<Index>(k));
  }
  Components out;
  if (with_scores) {
    // Scores U_i * s_i, formed as the projection X * V_i of the centred rows.
    out.scores = std::make_shared<DenseMatrix>(n, static_cast<Index>(k));
    DenseMatrix& scores = *out.scores;
    parallel_for(static_cast<size_t>(n), 8192, [&](size_t lo, size_t hi) {
      const Index len = static_cast<Index>(hi - lo);
      scores.middleRows(static_cast<Index>(lo), len).noalias() = x.middleRows(static_cast<Index>(lo), len) * v;
    });
    scale_values(std::span<double>(scores.data(), static_cast<size_t>(scores.size())), exponent);
  }
  double total = 0.0;
  for (Index j = 0; j < s.size(); ++j) total += s[j] * s[j];
  out.explained_variance_ratio.assign(k, 0.0);
  if (total > 0.0)
    for (size_t i = 0; i < k; ++i) out.explained_variance_ratio[i] = s[static_cast<Index>(i)] * s[static_cast<Index>(i)] / total;
  return out;
}

// The PCA of a table; without `with_scores` the scores are left empty.
Result<Components> components_of_table(const arrow::RecordBatch& x_table, std::optional<uint64_t> n_components,
                                       bool with_scores) {
  TVX_TRY_ASSIGN(DenseMatrix x, centred_columns_from_table(x_table));
  const size_t n_rows = static_cast<size_t>(x.rows()), n_cols = static_cast<size_t>(x.cols());
  if (n_rows == 0 || n_cols == 0) return err("pca: input must have at least 1 row and 1 column");
  const size_t r = std::min(n_rows, n_cols);
  const size_t k = (n_components && *n_components <= r) ? static_cast<size_t>(*n_components) : r;
  if (k == 0) return err("pca: n_components must be >= 1");
  return components_of_centred(x, k, with_scores);
}

PcaResult pca_result(Components c) {
  PcaResult out;
  out.n_components = c.explained_variance_ratio.size();
  const DenseMatrix& scores = *c.scores;
  out.scores.resize(out.n_components);
  for (size_t j = 0; j < out.n_components; ++j) {
    const double* col = scores.col(static_cast<Index>(j)).data();
    out.scores[j].assign(col, col + scores.rows());
  }
  out.explained_variance_ratio = std::move(c.explained_variance_ratio);
  return out;
}

}  // namespace

Result<PcaResult> pca(const arrow::RecordBatch& x_table, std::optional<uint64_t> n_components) {
  TVX_TRY_ASSIGN(Components c, components_of_table(x_table, n_components, true));
  return pca_result(std::move(c));
}

Result<PcaResult> pca_of_rows(std::span<const double> data, size_t n_rows, size_t n_cols, size_t k) {
  TVX_TRY_ASSIGN(DenseMatrix x, numeric::mat_from_flat(data, n_rows, n_cols));
  // Centres the columns.
  const Index n = x.rows();
  parallel_for(n_cols, 1, [&](size_t lo, size_t) {
    double* column = x.col(static_cast<Index>(lo)).data();
    numeric::centre_on_mean(column, column, static_cast<size_t>(n));
  });
  TVX_TRY_ASSIGN(Components c, components_of_centred(x, std::min({k, n_rows, n_cols}), true));
  return pca_result(std::move(c));
}

Result<arrow::RecordBatch> pca_scores(const arrow::RecordBatch& x_table, std::optional<uint64_t> n_components) {
  TVX_TRY_ASSIGN(Components c, components_of_table(x_table, n_components, true));
  return dims_batch(std::shared_ptr<const DenseMatrix>(std::move(c.scores)));
}

Result<arrow::RecordBatch> pca_variance(const arrow::RecordBatch& x_table, std::optional<uint64_t> n_components) {
  TVX_TRY_ASSIGN(Components res, components_of_table(x_table, n_components, false));
  std::vector<int64_t> component;
  std::vector<double> cumulative;
  double run = 0.0;
  for (size_t i = 0; i < res.explained_variance_ratio.size(); ++i) {
    component.push_back(static_cast<int64_t>(i + 1));
    run += res.explained_variance_ratio[i];
    cumulative.push_back(run);
  }
  return build_result_batch({{"component", std::move(component)},
                             {"explained_variance_ratio", std::move(res.explained_variance_ratio)},
                             {"cumulative_variance_ratio", std::move(cumulative)}});
}

Result<arrow::RecordBatch> mds_classical(const arrow::RecordBatch& x_table, uint64_t n_components,
                                         const std::string& input_type, const std::string& metric) {
  TVX_TRY_ASSIGN(FeatureMatrix m, feature_matrix_from_table(x_table));
  const size_t n = m.n_rows;
  if (n < 2) return err("mds_classical: need at least 2 observations");
  if (n_components == 0) return err("mds_classical: n_components must be >= 1");
  if (input_type == "distance" && m.n_cols != n)
    return err("mds_classical: when is_distance=true, input must be a square n×n distance matrix");
  for (double v : m.data)
    if (!std::isfinite(v)) return err("mds_classical: the data hold NaN or infinity");
  // Features or distances of extreme magnitude are scaled by a power of two before they are
  // squared; the coordinates are brought back by it where the distances carry the unit of
  // the data (not for cosine and correlation distances, which have none).
  const int exponent = extreme_exponent(m.data);
  scale_values(m.data, -exponent);
  int coordinate_exponent = exponent;
  std::vector<double> s;  // squared distances, row-major
  if (input_type == "features") {
    TVX_TRY_ASSIGN(const DistanceMetric dm, parse_distance_metric(metric));
    if (dm == DistanceMetric::Cosine || dm == DistanceMetric::Correlation) coordinate_exponent = 0;
    // The condensed vector comes first: it refuses sizes whose matrices would not fit.
    TVX_TRY_ASSIGN(const std::vector<double> cond, numeric::condensed_distances(m.data, n, m.n_cols, dm));
    s.assign(n * n, 0.0);
    size_t at = 0;
    for (size_t i = 0; i + 1 < n; ++i)
      for (size_t j = i + 1; j < n; ++j, ++at) {
        const double d2 = cond[at] * cond[at];
        s[i * n + j] = d2;
        s[j * n + i] = d2;
      }
  } else if (input_type == "distance") {
    s.resize(n * n);
    for (size_t i = 0; i < n * n; ++i) s[i] = m.data[i] * m.data[i];
  } else {
    return err("mds_classical: input_type must be 'features' or 'distance'; got '" + input_type + "'" +
               json::closest_word_note_in(input_type, "features distance"));
  }
  const double nf = static_cast<double>(n);
  std::vector<double> row_mean(n, 0.0), col_mean(n, 0.0);
  double grand = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double acc = 0.0;
    for (size_t j = 0; j < n; ++j) acc += s[i * n + j];
    row_mean[i] = acc / nf;
  }
  for (size_t j = 0; j < n; ++j) {
    double acc = 0.0;
    for (size_t i = 0; i < n; ++i) acc += s[i * n + j];
    col_mean[j] = acc / nf;
  }
  for (size_t i = 0; i < n * n; ++i) grand += s[i];
  grand /= nf * nf;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) s[i * n + j] = (grand + ((s[i * n + j] - row_mean[i]) - col_mean[j])) * (-0.5);
  TVX_TRY_ASSIGN(const DenseMatrix b, numeric::mat_from_flat(s, n, n));
  s = {};
  // The solver reads the lower triangle.
  Eigen::SelfAdjointEigenSolver<DenseMatrix> eig(b);
  if (eig.info() != Eigen::Success)
    return err(std::string("mds_classical eigendecomposition failed: ") + info_name(eig.info()));
  const size_t k = std::min<uint64_t>(n, n_components);
  std::vector<std::vector<double>> dims(k, std::vector<double>(n));
  for (size_t c = 0; c < k; ++c) {
    const Index col = static_cast<Index>(n - 1 - c);
    const double lambda = eig.eigenvalues()[col];
    const double scale = lambda > 0.0 ? std::sqrt(lambda) : 0.0;  // NaN and negative give 0
    for (size_t i = 0; i < n; ++i) dims[c][i] = scale * eig.eigenvectors()(static_cast<Index>(i), col);
    scale_values(dims[c], coordinate_exponent);
  }
  return dims_batch(std::move(dims));
}

}  // namespace tvx::diag
