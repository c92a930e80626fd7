// Kernels of the distribution and density transforms: density estimates in one and two
// dimensions, violins and contours, rectangular, hexagonal and raster binning, swarm layout,
// letter values, Q-Q points, and the summary, error-extent, box and outlier statistics.
// Each takes its variant's record and the current batch (some also the step's context) and
// returns a new batch or a TransformError whose text starts with the kernel's name.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "transform/pipeline.hpp"

namespace tvx::transform {

// ---- one-dimensional density

// Kde: a grid of `n` points per group with the kernel density (or its running integral).
BatchResult stat_kde(const spec::KdeSpec& spec, const arrow::RecordBatch& batch);
// The two-column (value, density) batch of the listed rows (every row when null).
BatchResult kde_for_rows(const spec::KdeSpec& spec, const arrow::RecordBatch& batch,
                         const std::vector<int64_t>* rows);
// The n-point grid from lo to hi and the density of the values on it (NaN throughout with
// fewer than two values or no usable bandwidth), or its running trapezoid integral when
// cumulative; "stat_kde: grid of ..." when n is above the grid limit.
struct KdeCurve {
  std::vector<double> grid, density;
  bool no_spread = false;  // two values or more, all equal: no bandwidth from a rule
};
Result<KdeCurve> kde_curve(std::span<const double> values, double lo, double hi, const spec::KdeSpec& spec);
// Bandwidth of the rule before bw_adjust (values: at least two on every kernel call).
double kde_bandwidth(std::span<const double> values, const spec::BandwidthSpec& rule);
// Density of the kernel named `kernel` with bandwidth h at every grid point.
std::vector<double> kde_density_on_grid(std::span<const double> values, std::span<const double> grid,
                                        std::string_view kernel, double h);
// (min, max) of a Float64 column's finite values when min < max.
std::optional<std::pair<double, double>> finite_column_extent(const arrow::RecordBatch& batch,
                                                              size_t column);

// DensityData: a Gaussian estimate over a padded grid, per group of the first groupby column.
BatchResult data_density(const spec::DensityDataSpec& spec, const arrow::RecordBatch& batch);

// Violin: mirrored density outlines per group; the plot width, when known, scales the pixel
// offsets. With a render's allowance, its outline points count with the render's others.
BatchResult stat_violin(const spec::ViolinSpec& spec, const arrow::RecordBatch& batch,
                        bool has_plot_size, uint32_t plot_width, RenderAllowance* allowance = nullptr);
// The outlines Violin draws on `batch` (its groups whose values have a spread), counted without
// drawing them; 0 for a batch it refuses.
uint64_t violin_outlines(const spec::ViolinSpec& spec, const arrow::RecordBatch& batch);
// "stat_violin: outlines of {o} x 2 x {n} points[ over {p} facet panels][, beside {b} points of
// the chart's other outlines,] exceeds the limit of 16777216 points" when `outlines` outlines
// (over `panels` panels) and the `before` points made already pass limits::kGridCells; else none.
std::optional<std::string> violin_limit_error(const spec::ViolinSpec& spec, uint64_t outlines, size_t panels,
                                              uint64_t before);

// ---- two-dimensional density and binning

// Kde2D: one surface row (grids, density, size, extent) per group.
BatchResult stat_kde_2d(const spec::Kde2DSpec& spec, const arrow::RecordBatch& batch);
// Contour: line segments or band polygons of the surfaces of a Kde2D output. What it makes, the
// (level, cell) pairs it visits and the vertices it writes, counts against limits::kGridCells,
// each surface's before any of it is made; with a render's allowance, with the render's others.
// With a plan of the batch that listed its crossings (plan_contour), its surfaces and crossings
// are not made again.
BatchResult stat_contour(const spec::ContourSpec& spec, const arrow::RecordBatch& batch,
                         RenderAllowance* allowance = nullptr, const ContourPlan* plan = nullptr);
// Contour's plan of `batch`: each surface made and its (level, cell) crossings and the most
// vertices they write counted and, while together they stay within `room`, the crossings listed
// (past it, only counted: the largest count when they pass it); the batch's faults as the kernel
// gives them.
TransformResult<std::shared_ptr<const ContourPlan>> plan_contour(const spec::ContourSpec& spec,
                                                                 const arrow::RecordBatch& batch, uint64_t room);
// A plan's crossings, its vertices, and about the bytes it holds.
uint64_t contour_plan_crossings(const ContourPlan& plan);
uint64_t contour_plan_vertices(const ContourPlan& plan);
uint64_t contour_plan_bytes(const ContourPlan& plan);
// "stat_contour: {T} levels crossing the grid cells {c} times with up to {v} vertices[ over {p}
// facet panels][, beside {b} crossings and vertices of the chart's other contours,] exceeds the
// limit of 16777216 crossings and vertices" when `crossings` and `vertices` (over `panels` panels)
// and the `before` made already pass limits::kGridCells.
std::optional<std::string> contour_limit_error(const spec::ContourSpec& spec, uint64_t crossings, uint64_t vertices,
                                               size_t panels, uint64_t before);
// Bin2D: counts of the non-empty cells of a rectangular grid (every cell when cumulative).
BatchResult stat_bin_2d(const spec::Bin2DSpec& spec, const arrow::RecordBatch& batch);
// Hex: six corner rows per occupied hexagonal cell; the context's plot size shapes the default
// size along y.
BatchResult stat_hex(const spec::HexSpec& spec, const arrow::RecordBatch& batch, const TransformContext& context);
// Raster: one row holding the normalised pixel grid; the context's plot size sizes "screen".
BatchResult stat_raster(const spec::RasterSpec& spec, const arrow::RecordBatch& batch,
                        const TransformContext& context);

// ---- layout

// Swarm: displacement columns that keep the points of a category apart; the context's plot
// size turns slots into pixels.
BatchResult stat_swarm(const spec::SwarmSpec& spec, const arrow::RecordBatch& batch,
                       const TransformContext& context);

// ---- statistics

BatchResult stat_letter_value(const spec::LetterValueSpec& spec, const arrow::RecordBatch& batch);
// The outlier table and the eight depth tables of a letter-value step.
TransformResult<SecondaryOutputs> stat_letter_value_secondary_outputs(const spec::LetterValueSpec& spec,
                                                                      const arrow::RecordBatch& input,
                                                                      const arrow::RecordBatch& main);
// Number of letter-value levels (1 to 8) of a group of n >= 1 values.
uint32_t letter_value_level_count(uint64_t n, const spec::KDepth& rule);

BatchResult stat_qq(const spec::QQSpec& spec, const arrow::RecordBatch& batch);
BatchResult stat_error_extent(const spec::ErrorExtentSpec& spec, const arrow::RecordBatch& batch);
// Interpolated quantile of the non-NaN values (a_lo + (h - lo) * (a_hi - a_lo)); NaN when none.
double error_extent_quantile(std::span<const double> values, double q);
// The same interpolation over values already ascending and NaN-free (at least one).
double error_extent_quantile_sorted(std::span<const double> sorted, double q);
BatchResult stat_summary(const spec::SummarySpec& spec, const arrow::RecordBatch& batch);
BatchResult stat_outliers(const spec::OutliersSpec& spec, const arrow::RecordBatch& batch);
BatchResult stat_box_stats(const spec::BoxStatsSpec& spec, const arrow::RecordBatch& batch);
// The quantile rule of the box statistics (the error extent's, over any values).
double box_stats_quantile(std::span<const double> values, double q);

}  // namespace tvx::transform
