// What hostile input may ask of the engine: every bound on nesting, text length, list length,
// row count, tick and bin count, grid size or pixel count that the engine enforces lives here,
// one named constant each, with what it bounds and how going past it ends. The code that
// enforces a bound uses its constant (directly or through a local alias). Each is far above any
// real chart and low enough that reaching it costs little time and memory.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tvx::limits {

// ---------------------------------------------------------------- nesting
// JSON arrays and objects open at once, plus one: the 128th level fails with "recursion limit
// exceeded" (every JSON reader: charts, transforms, theme, chart configuration).
inline constexpr int kJsonNesting = 128;
// Parentheses, prefix operators and conditionals open at once in an expression: "expression
// nested too deeply".
inline constexpr std::size_t kExprNesting = 256;
// Levels of an expression tree (long operator chains; the evaluator recurses once per level):
// "expression nested too deeply".
inline constexpr std::size_t kExprTreeHeight = 1024;
// Levels of an imported Arrow type or array (list items, struct fields, dictionaries, ...).
inline constexpr int kArrowNesting = 64;
// Elements open at once in an SVG text read for rasterising: deeper ones fail the parse.
inline constexpr int kSvgNesting = 256;
// Elements nested inside the SVG picture of an inset: deeper ones are left out.
inline constexpr int kInsetNesting = 64;
// Nested SVG groups drawn on layers of their own; deeper groups have their opacity multiplied
// into their content instead, so memory stays bounded.
inline constexpr int kSvgGroupLayers = 8;
// Type nodes one Arrow schema import visits, and array nodes one array import visits
// (children and dictionaries included): shared children cannot make the walk exponential.
inline constexpr std::int64_t kArrowImportNodes = std::int64_t{1} << 18;

// ---------------------------------------------------------------- text length
// Bytes of one expression text: "expression text too long".
inline constexpr std::size_t kExprTextBytes = std::size_t{1} << 20;
// Digits after the point, and the padded width, of a number format: larger ones given by a
// chart are clamped to these.
inline constexpr std::uint64_t kFormatPrecision = 65535;
inline constexpr std::uint64_t kFormatWidth = 65535;

// ---------------------------------------------------------------- list lengths
// Key/value pairs of the metadata of one imported Arrow schema.
inline constexpr std::int64_t kArrowMetadataPairs = std::int64_t{1} << 20;
// Children of one imported Arrow schema or array.
inline constexpr std::int64_t kArrowChildren = std::int64_t{1} << 20;
// Buffers of one imported Arrow array (view arrays have any number of data buffers).
inline constexpr std::int64_t kArrowBuffers = std::int64_t{1} << 20;
// Keys one warning lists (PanelsDropped: the facet groups a grid has no cell for;
// EmptyPartitions: the groups without rows): the first this many in group order, the others
// left out of the list (PanelsDropped's count still counts them all).
inline constexpr std::size_t kWarningKeys = 100;

// ---------------------------------------------------------------- row counts
// Offset plus length of one imported Arrow array, so that byte positions cannot overflow.
inline constexpr std::int64_t kArrowExtent = std::int64_t{1} << 56;
// Rows of a batch that a filter reads: kept rows are numbered with 32 bits.
inline constexpr std::int64_t kFilterRows = std::int64_t{1} << 32;
// Group and key combinations Impute fills in, refused past this rather than allocated.
inline constexpr std::size_t kImputeCombinations = std::size_t{1} << 28;
// The (category, series) pairs a stack of areas looks at for the gaps it fills: past this many
// beyond its rows (series each at x values of their own) it is stacked as its rows stand.
inline constexpr std::size_t kStackGapPairs = std::size_t{1} << 22;
// Pairwise distances one request computes (2 GiB of doubles).
inline constexpr std::size_t kCondensedDistances = std::size_t{1} << 28;

// ---------------------------------------------------------------- tick and bin counts
// Ticks one scale hands out; a larger requested count is refused ("tick count must be <=
// 10000") or capped, as each scale documents.
inline constexpr std::uint64_t kTickCount = 10000;
// Whole powers a log scale walks for its ticks; past this, ticks are spaced in exponent space.
inline constexpr std::int64_t kLogTickPowers = 10000;
// The fewest pixels between two ticks of a continuous axis, on average over its length: an axis
// asked for more ticks than its length holds so draws those it labels, then every k-th of them.
inline constexpr double kTickSpacing = 2.0;
// Ticks on all axes of one layout (a list shared by several panels counts once): a facet grid
// of many panels with many labels fails with TooManyTicks.
inline constexpr std::uint64_t kLayoutTicks = std::uint64_t{1} << 20;
// Bins of one histogram (Bin, Bin2D): "... bins exceed the limit of 1000000".
inline constexpr std::uint64_t kBinCount = 1'000'000;
// Points of the grid a curve transform evaluates (Smooth's n, every group's together, the n_grid
// of Glm, Logistic, Robust): "... grid points is more than the limit of 10000000".
inline constexpr std::uint64_t kCurveGridPoints = 10'000'000;
// Iterations an iterative fit runs at most (Glm, Logistic, Robust). Its max_iter is a cap (a
// fit stops where it converges): one that has not converged after this many stops there, with
// the warning "... stopped at the limit of 10000 iterations (max_iter = ...) without
// converging: the last iteration changed ... by ...", and draws its last iterate.
inline constexpr std::uint64_t kFitIterations = 10'000;
// Iterations of an embedding (the n_iter of tsne_embedding, the n_epochs of umap_embedding).
// Each is a request, not a cap (the layout depends on the whole schedule; there is no
// convergence to stop at), so a larger one is refused before any work: "... n_iter = ...
// iterations is more than the limit of 100000".
inline constexpr std::uint64_t kEmbeddingIterations = 100'000;
// Bootstrap resamples of one interval (Summary and ErrorExtent with the ci method): "...
// n_boot = {} resamples is more than the limit of 1000000".
inline constexpr std::uint64_t kBootstrapResamples = 1'000'000;
// Values those intervals draw in all: each resample draws as many values as its group holds, so
// the work is the resamples times the rows resampled (every group of two values or more): "...
// n_boot = {} resamples of {} rows are {} draws, more than the limit of 268435456".
inline constexpr std::uint64_t kBootstrapDraws = std::uint64_t{1} << 28;
// Values a LOESS confidence band keeps (every bootstrap resample at every grid point); the
// grid it allows is this divided by the resample count.
inline constexpr std::uint64_t kLoessBandValues = std::uint64_t{1} << 27;

// ---------------------------------------------------------------- grid sizes
// Cells of one 2-D grid (Bin2D, Raster, Kde2D; a grouped Kde2D's grids together): 4096 x 4096;
// also the points of a 1-D density grid (Kde, every group's together; DensityData), the points of
// all the outlines of a Violin, and the (level, cell)
// crossings and the vertices of a Contour together: "... exceeds the limit of 16777216 ...".
inline constexpr std::uint64_t kGridCells = std::uint64_t{1} << 24;
// Cells of one pivot table (groups x pivot columns), refused past this rather than allocated.
inline constexpr std::uint64_t kPivotCells = std::uint64_t{1} << 28;
// Cells of one confusion matrix (labels squared).
inline constexpr std::size_t kConfusionCells = std::size_t{1} << 28;
// Cells of the grid that indexes placed label boxes: at most one per label (and at least 1024),
// and never more than this; with fewer cells each holds more boxes, the placement is the same.
inline constexpr std::size_t kLabelGridCells = std::size_t{1} << 20;
// Entries of the grid that indexes the marks texts may stand on (each mark once for every cell
// it reaches): marks past it are not looked under, and the texts over them keep their colour.
inline constexpr std::size_t kTextGroundEntries = std::size_t{1} << 22;
// Width groups of one cell of that grid; boxes of further widths share the last group.
inline constexpr std::size_t kLabelCellGroups = 8;
// Columns of one row of that grid by which the row counts the left and right edges of its
// boxes: placing labels updates the counts of the columns right of theirs, so this bounds the
// work of each placed label (or of each row a block of labels reaches); the placement is the same.
inline constexpr std::size_t kLabelRowColumns = 1024;

// ---------------------------------------------------------------- pixel counts
// Side and area of a rasterised pixmap (1 GiB of RGBA); larger sizes fail with "pixmap
// allocation" before anything is allocated.
inline constexpr std::uint32_t kPixmapSide = 32767;
inline constexpr std::uint64_t kPixmapPixels = std::uint64_t{1} << 28;
// Width and height of a chart's canvas in CSS pixels (a render's viewport, the config's size
// that replaces it, compute_layout's viewport): 2^24, the longest side whose whole-pixel
// positions the float32 buffer of the interactive export still holds exactly, far beyond any
// screen (a PNG of it needs a scale that keeps the pixmap within kPixmapSide). Larger,
// infinite or NaN sides fail with "invalid viewport" before any work is done.
inline constexpr double kCanvasSide = 16'777'216;
// Bytes of what the facet panels' transforms make before a step whose work counts over the
// whole render (Violin, Contour) that are held while the step's work is weighed in every panel
// before it runs in any: the panels past this many bytes are weighed on what their steps make,
// which is let go, and run their steps again in turn.
inline constexpr std::uint64_t kWeighedPanelBytes = std::uint64_t{64} << 20;
// Bytes of the layers that long strokes are drawn on side by side (each the size of the
// pixmap): fewer layers for a larger pixmap, none when two do not fit.
inline constexpr std::uint64_t kStrokeLayerBytes = std::uint64_t{64} << 20;
// Bytes of the coverage of text fills drawn ahead on the worker pool (each cut to the pixels
// the fill can reach) and kept until it is applied: a window of texts ends before its fills
// would take more.
inline constexpr std::uint64_t kTextCoverageBytes = std::uint64_t{32} << 20;
// Runs of sample rows our own stroker holds for one band of a polyline (8 bytes each, 32 MiB).
// Runs that meet are merged as they come (a line crossing itself over and over holds about
// the separate runs of each row); a polyline whose runs in a band stay apart beyond this
// many is drawn there by cairo instead.
inline constexpr std::size_t kBandStrokeRuns = std::size_t{1} << 22;
// A long polyline with round joins or round or square ends is drawn in a band by cairo unless
// its segments there cross, or their strokes meet, more than kBandCrossingsFloor +
// kBandCrossingsPerSegment times their number (cairo's scan conversion sorts its edges past
// each crossing, and a tangle of n segments crosses some n * n / 4 times); then by our own
// stroker.
inline constexpr std::uint64_t kBandCrossingsFloor = 4096;
inline constexpr std::uint64_t kBandCrossingsPerSegment = 16;
// Dashes one stroke is drawn with by cairo, every entry of its pattern counted: a pattern that
// would cut its path into more (an ordinary one along a long tangle) is drawn by our own
// stroker with its dashes as they are where it can draw the stroke (a polyline, or a shape's
// outline, under a matrix that scales both axes alike); else it is stretched, its proportions
// and offset kept, until the path holds this many. (A pattern whose dashes lie less than a
// device pixel apart is drawn as the solid stroke at its mean coverage where no two of its
// dashes can lie on each other, else with at most two dashes a device pixel.)
inline constexpr double kStrokeDashes = 1e5;
// Dashes our own stroker makes for a stroke at a time (each some 70 bytes while it waits): a
// path of more is drawn in turns of this many, each ending in a gap; past this many in all, only
// the stretches of its segments within reach of the target are cut into dashes (the pattern moved
// on over the rest), so the work goes by the dashes that can show.
inline constexpr double kBandStrokeDashes = 1 << 20;
// The elliptical arcs of a path drawn as cairo draws an SVG arc (its arc of a circle under the
// ellipse's squeeze, the path flattened to a hundred-thousandth of a pixel): at most this many
// in a path, none of them wider than kFineArcPixels device pixels; a path with more or wider
// ones is drawn from the cubics its arcs are read as, at cairo's usual tolerance.
inline constexpr std::size_t kFineArcs = 256;
inline constexpr double kFineArcPixels = 4096;
// Stop lookups cairo's image back end may make for one gradient paint: at least the floor, else
// this many a pixel painted (it walks the stops from the first each time a pixel's position
// leaves the pair of stops around the one before, about once a pixel along a radial gradient or
// a slanted linear one of dense stops). A paint that would make more is drawn from our own
// evaluation of the gradient, the same colours at a few steps a pixel, on at most
// kGradientPixels pixels (over a larger area, one every second, third, ... pixel each way,
// smoothed between them).
inline constexpr std::uint64_t kGradientLookupsFloor = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kGradientLookupsPerPixel = 16;
inline constexpr std::uint64_t kGradientPixels = std::uint64_t{1} << 24;
// Pixels of the colour buffer of one raster mark (4096 x 4096, 64 MiB).
inline constexpr std::uint64_t kRasterMarkPixels = std::uint64_t{1} << 24;
// Pixels of an embedded image decoded for drawing (sides also at most kPixmapSide); larger
// images are not decoded.
inline constexpr std::uint64_t kImagePixels = std::uint64_t{1} << 26;

}  // namespace tvx::limits
