// Kernels of the regression, smoothing and clustering transforms: Smooth, Glm, Logistic,
// Robust, RegressionData, LoessData, ReferenceLine and Linkage with its dendrogram tables,
// and the helpers they share (x/y column lookup, observation gathering, output batches).
//
// Each kernel takes its record and the input batch and returns a new batch or the message of
// a ValueError, prefixed with the kernel's name. A fit that gives a usable result with a
// caveat (an iteration that did not converge) says so in the output schema's metadata under
// kWarningMetadataKey.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrow/array.hpp"
#include "base/limits.hpp"
#include "spec/transform_spec.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {

// Largest grid a curve transform builds (Smooth's n, the n_grid of Glm, Logistic and
// Robust): a larger request fails instead of exhausting memory.
inline constexpr uint64_t kMaxGridPoints = limits::kCurveGridPoints;
// "{prefix}: {what} = {n} grid points is more than the limit of 10000000"
std::string grid_limit_message(std::string_view prefix, std::string_view what, uint64_t n);
// Most iterations an iterative fit (Glm, Logistic, Robust) runs. Its max_iter is a cap: the
// fit stops where it converges, else after max_iter iterations or this many, whichever is
// fewer (at least one).
inline constexpr uint64_t kMaxFitIterations = limits::kFitIterations;
uint64_t fit_iterations(uint64_t max_iter);
// The warning of a fit that stopped without converging after `run` of its `max_iter`
// iterations (`unit`: "iterations", "solves"); when the limit stopped it, the warning names
// the limit and what the last iteration still changed (`measure` by `change`, against `tol`):
// "{prefix}: {what} did not converge in {run} {unit}; the last iterate is used", or
// "{prefix}: {what} stopped at the limit of 10000 {unit} (max_iter = {max_iter}) without
// converging: the last {unit, singular} changed {measure} by {change} (tol {tol}); the last
// iterate is used".
std::string not_converged_warning(std::string_view prefix, std::string_view what, std::string_view unit,
                                  uint64_t run, uint64_t max_iter, std::string_view measure, double change,
                                  double tol);

// ---- shared steps

// The x and y columns: each looked up by name (x first; missing: not_found with the name),
// then each must read as numbers (x first; else not_float with the name), and comes back as
// Float64 (numbers_column). Templates hold one "{}".
TransformResult<std::pair<arrow::ArrayRef, arrow::ArrayRef>> float64_xy_columns(
    const arrow::RecordBatch& batch, const std::string& x, const std::string& y, std::string_view not_found,
    std::string_view not_float);

// Observations: the (x, y) rows where both are finite, in the order of `rows` (every row in
// order when absent); a row whose x or y is null, NaN or infinite has no place on a fit and is
// left out, counted in `left`.
struct Observations {
  std::vector<double> x, y;
  RowsLeftOut left;
};
Observations gather_observations(const arrow::ArrayData& x, const arrow::ArrayData& y,
                                 const std::vector<size_t>* rows = nullptr);
// gather_observations over one or several row sets of the same columns, adding up the rows
// each leaves out.
struct CountedObservations {
  const arrow::ArrayData& x;
  const arrow::ArrayData& y;
  RowsLeftOut left;
  Observations operator()(const std::vector<size_t>* rows) {
    Observations o = gather_observations(x, y, rows);
    left += o.left;
    return o;
  }
};
// The fit's output with the warnings of the rows it left out (with_rows_left_out, naming x and
// y), when there are any.
BatchResult with_xy_rows_left_out(BatchResult out, std::string_view kernel, const RowsLeftOut& left,
                                  const std::string& x, const std::string& y);

// ---- fits of an order

// What a fit of an order needs: at least order + 1 points with distinct x (a straight line
// two, in x or in a transform of it), and its name in the words that say so ("a linear fit",
// "a cubic fit", "a polynomial fit of degree 5", "a log fit").
struct FitNeed {
  std::string name;
  size_t points = 2;
};
// A polynomial fit of the degree: "a linear fit", "a quadratic fit", "a cubic fit", else "a
// polynomial fit of degree {d}"; degree + 1 points.
FitNeed polynomial_fit_need(size_t degree);
// Whether the values hold at least `points` distinct ones; their distinct count (up to
// `points`) in `distinct`.
bool has_distinct_values(std::span<const double> values, size_t points, size_t& distinct);

// The groups whose curve a fit leaves out for too few points with distinct x, said in one
// warning: "{kernel}: a cubic fit needs at least 4 points with distinct x; the group has 3" (of
// the rows when they are not grouped), "...; group 'b' has 3", "...; group 'b' has 3 and group
// 'c' has 1", past three groups "...; group 'b' has 3, group 'c' has 1, group 'd' has 2 and 4
// more groups have fewer".
struct ShortGroups {
  FitNeed need;
  std::vector<std::pair<std::optional<std::string>, size_t>> groups;  // (the group's name, its distinct x)
  // The group whose first row is `first_row` of the batch's `groupby` columns has `distinct`
  // points: named by that row's values ("'b'", "null", "('b', true)"; none when not grouped).
  void add(const arrow::RecordBatch& batch, std::span<const std::string> groupby, int64_t first_row, size_t distinct);
  std::optional<std::string> warning(std::string_view kernel) const;
};
// The batch with the warning of the rows a model has no place for ("{kernel}: left out 3 rows whose
// 'x' is 0 or negative: the log method fits its logarithm": rows_left_out with that `reason`),
// then that of the groups too small for the fit, each when there is one.
BatchResult with_fit_warnings(BatchResult out, std::string_view kernel, size_t off_model, std::string_view what,
                              std::string_view reason, const ShortGroups& short_groups);

// A batch of Float64 columns with the given names, all nullable or all not, the schema
// carrying `warning` (when set) under kWarningMetadataKey; a library failure gives
// "{prefix}: {text}".
BatchResult float64_batch(const std::vector<std::string>& names, std::vector<std::vector<double>> columns,
                          bool nullable, std::string_view prefix,
                          const std::optional<std::string>& warning = std::nullopt);

// ---- Smooth

// The Smooth transform: stat_smooth over all rows, or per group of the Utf8 `groupby`
// column (groups in order of first appearance) stacked with the group column last.
BatchResult smooth_transform(const spec::SmoothSpec& spec, const arrow::RecordBatch& batch);
// What smoothing runs leave out (each run adds to it): the rows of no finite x or y, the rows the
// method's transform of x has no value at (a logarithm of x at or below 0, a square root below
// 0), and the groups with too few points for the fit (a LOESS is not counted so).
struct SmoothLeftOut {
  RowsLeftOut values;
  size_t off_model = 0;
  ShortGroups short_groups;
};
// One smoothing run over the listed rows (every row when absent; a group of the spec's groupby).
BatchResult stat_smooth(const spec::SmoothSpec& spec, const arrow::RecordBatch& batch,
                        const std::vector<size_t>* rows, SmoothLeftOut& left);

// ---- generalised linear models

const char* glm_family_name(spec::GlmFamily f);
std::optional<spec::GlmFamily> glm_family_from_name(std::string_view name);
const char* glm_link_name(spec::GlmLink l);
std::optional<spec::GlmLink> glm_link_from_name(std::string_view name);
// The family's three links, canonical first (the record's own table).
using spec::glm_allowed_links;
using spec::glm_canonical_link;
// "Glm: family '{}' incompatible with link '{}'; valid links: ['logit', 'probit', 'log']"
// when the link is not one of the family's, else none.
std::optional<std::string> glm_check_link(spec::GlmFamily f, spec::GlmLink l);
// g^-1(eta) with only the guards of the link (no clamping of the mean).
double glm_link_inverse(spec::GlmLink l, double eta);
double glm_deviance(spec::GlmFamily f, std::span<const double> y, std::span<const double> mu);

// The frame in which the curve fits work on x: u = (x - centre) / scale, centre the mean of
// the x and scale their largest distance from it (1 when that is 0 or not finite). No power
// of a large or tiny x enters a sum, so a fit in u, its covariance and its tests of
// singularity and divergence are the same whatever the origin and unit of x.
struct XFrame {
  double centre = 0.0;
  double scale = 1.0;
  double operator()(double x) const { return (x - centre) / scale; }
};
XFrame centred_frame(std::span<const double> xs);

// One weighted least-squares step of z on (1, u), as the IRLS fits take it (u an XFrame's
// image of x): the weighted sums, then the inverse of U'WU (c00, c01, c11) and the
// coefficients (b0, b1) of the line in u.
struct WeightedLineStep {
  double sw = 0.0, swx = 0.0, swxx = 0.0, swz = 0.0, swxz = 0.0;
  void add(double w, double x, double z) {
    sw += w;
    swx += w * x;
    swxx += w * x * x;
    swz += w * z;
    swxz += w * x * z;
  }
  // False when U'WU is singular (its determinant not finite or below 1e-15 in magnitude).
  bool solve(double& b0, double& b1, double& c00, double& c01, double& c11) const {
    const double det = sw * swxx - swx * swx;
    if (!std::isfinite(det) || std::abs(det) < 1e-15) return false;
    c00 = swxx / det;
    c01 = -swx / det;
    c11 = sw / det;
    b0 = c00 * swz + c01 * swxz;
    b1 = c01 * swz + c11 * swxz;
    return true;
  }
};

// Why a binary logistic fit has no finite maximum when x separates the classes: "x separates
// y = 0 from y = 1" (complete or quasi-complete separation) or "y holds a single class";
// none when the classes overlap. ys are 0 or 1.
std::optional<std::string> binary_separation(std::span<const double> xs, std::span<const double> ys);

BatchResult stat_glm(const spec::GlmSpec& spec, const arrow::RecordBatch& batch);
BatchResult stat_logistic(const spec::LogisticSpec& spec, const arrow::RecordBatch& batch);

// ---- Robust

// Median of a copy (NaN values sort last); the mean of the two middle values for an even count.
double median_f64(std::span<const double> values);
// 1.4826 times the median absolute deviation from the median; 0 for no value.
double mad_scale(std::span<const double> values);
BatchResult stat_robust(const spec::RobustSpec& spec, const arrow::RecordBatch& batch);

// ---- data curves and reference lines

BatchResult data_regression(const spec::RegressionDataSpec& spec, const arrow::RecordBatch& batch);
BatchResult data_loess(const spec::LoessDataSpec& spec, const arrow::RecordBatch& batch);
BatchResult stat_reference_line(const spec::ReferenceLineSpec& spec, const arrow::RecordBatch& batch);

// ---- Linkage

const char* linkage_method_name(spec::LinkageMethod m);
std::optional<spec::LinkageMethod> linkage_method_from_name(std::string_view name);

// One merge of agglomerative clustering: the two labels (a < b; observations 0..n-1, merge k
// creates n + k), the merge height and the size of the new cluster.
struct Merge {
  size_t a = 0, b = 0;
  double height = 0.0;
  size_t size = 0;
};
// Clusters n observations from their condensed distances (which it may overwrite): minimum
// spanning tree for single linkage, nearest-neighbour chain for complete, average, weighted
// and Ward, the generic algorithm for centroid and median, all with Lance-Williams updates
// (Ward, centroid and median on squared distances, heights reported as their square roots).
// Merges come back relabelled; sorted by height (stable) except for centroid and median,
// which keep their merge order. Distances must not be NaN.
std::vector<Merge> hierarchical_clustering(std::vector<double>& distances, size_t n, spec::LinkageMethod method);

// The merge table (node_id, left, right, distance, n_obs).
BatchResult linkage(const spec::LinkageSpec& spec, const arrow::RecordBatch& batch);
// The four dendrogram tables of a merge table: (linkage, order, coords, segments), keyed
// "{name}_linkage" ... or the bare words without a name.
TransformResult<SecondaryOutputs> linkage_secondary_outputs(const spec::LinkageSpec& spec,
                                                            const arrow::RecordBatch& merges);

}  // namespace tvx::transform
