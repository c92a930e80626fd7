// Our own stroker for the bulk of a chart's long polylines in the PNG road: the coverage of an
// opaque polyline stroked with miter or bevel joins, drawn into one band of rows of an
// alpha-only surface. The stroke is the union of a rectangle per segment and a wedge per join
// on the outer side of the turn, filled by scanlines: kBandSubRows samples down each row of
// pixels, each giving the exact run of the row the union covers, the runs summed in 1/256ths
// of a pixel. Against cairo's stroke of the same path an edge pixel differs by a few levels of
// 255 (cairo measures some rows by their exact area); inside the stroke and away from it the
// two agree. Round joins and round or square ends (a pie of a circle at the outer side of a
// turn, a half circle or half square beyond an end) are drawn too, for the bands where cairo's
// own scan conversion would take too long (see band_crossings): cairo draws its circles as
// polygons, so there an edge pixel of a round part differs by up to a tenth of its levels.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tvx::raster {

// Samples down each row of pixels (as many as cairo's own scan converter takes).
inline constexpr int kBandSubRows = 15;

// A run of consecutive segments of a polyline: those ending at its points begin .. end-1, each
// from the point before (so begin >= 1).
struct PolylineRun {
  std::size_t begin, end;
};

enum class BandCap : std::uint8_t { Butt, Round, Square };

struct BandStrokeStyle {
  // Band pixel of a point (x, y) of the path: (scale * x + dx, scale * y + dy).
  double scale, dx, dy;
  double half_width;  // in band pixels
  bool miter;         // miter joins (cut to bevels past miter_limit), else bevel joins
  double miter_limit;
  bool round_join = false;        // round joins (then miter and miter_limit are not read)
  BandCap cap = BandCap::Butt;    // the ends of each run
};

// How far (in band pixels) the paint of a stroke reaches beyond its points: a miter tip, a
// square end's corner or a segment's side, and a pixel of anti-aliasing.
double band_stroke_reach(const BandStrokeStyle& style);

// The pairs of segments of the runs whose order across the band's `rows` rows and the
// stroke's reach above and below them changes (each segment cut to those rows, and continued
// straight up and down from its ends), counted up to `most`: about the crossings cairo's scan
// conversion sorts the edges of the stroke past, row by row, when it strokes them into the
// band. O(n log n) for the n segments of the runs.
std::uint64_t band_crossings(const double* pts, const PolylineRun* runs, std::size_t n_runs,
                             const BandStrokeStyle& style, int rows, std::uint64_t most);

// The pairs of segments of the runs whose strokes meet across the band's `rows` rows (each
// segment cut to those rows and the stroke's reach above and below them, widened by that
// reach to either side), counted up to `most`: where many lie side by side closer than the
// stroke is wide (a dense series whose points step up and down by far more than across), the
// edges of their strokes cross each other about that often though the segments themselves do
// not. O(n log n) for the n segments of the runs.
std::uint64_t band_overlaps(const double* pts, const PolylineRun* runs, std::size_t n_runs,
                            const BandStrokeStyle& style, int rows, std::uint64_t most);

// One stroke's share of a band: its points, the runs of its segments that reach the band, and
// its style placed on the band.
struct BandShare {
  const double* pts;
  const PolylineRun* runs;
  std::size_t n_runs;
  BandStrokeStyle style;
};

// band_crossings and band_overlaps over the segments of several strokes taken together (a
// layer of series drawn one after the other), each placed by its own style and all cut to the
// rows of the greatest reach among them.
std::uint64_t band_crossings(const BandShare* shares, std::size_t n, int rows, std::uint64_t most);
std::uint64_t band_overlaps(const BandShare* shares, std::size_t n, int rows, std::uint64_t most);

// A rectangle in band pixels (x0 <= x1, y0 <= y1) a stroke is cut to, as cairo cuts one to a
// rectangular clip: the runs of each sample row cut at its sides, and the sample rows above or
// below it left out.
struct BandClip {
  double x0, y0, x1, y1;
};

// Writes the coverage (0..255) of the runs of the polyline `pts` (x, y pairs) into `band`
// (`rows` rows of `width` bytes, `stride` apart, zero where nothing is drawn yet; only pixels
// the stroke reaches are written). The ends of a run are the style's: a run whose segments
// have no length is a dot under round ends (as cairo draws it), nothing under the others.
// With `dirs` (x, y pairs like pts: at point i the unit direction, in band pixels, of the
// segment ending there), each segment is stroked along its given direction instead of the
// one from its ends, as cairo strokes the pieces of a dashed line: a side at half the width
// from each end across that direction, its joins and the ends of its run turned by it, and a
// segment of no length still has its ends and joins (a dash of no length, or a dash that
// begins where a segment ends). With `clip`, only the paint within it is written. With
// `hidden` (rows of (width + 63) / 64 words, a bit per pixel, as band_inner writes), the pixels
// whose coverage does not matter (strokes drawn later cover them whole in an opaque colour):
// the stroke's shapes are left out of a pixel row where every pixel they reach there is hidden
// or already covered whole, so the coverage written for a hidden pixel may fall short.
// False, with nothing written, when a point of a run maps to no finite band pixel within
// kBandStrokeGuard of the band, or when the stroke's runs in the band that stay apart from
// each other would pass limits::kBandStrokeRuns (runs that meet are merged as they come, so a
// line crossing itself over and over is drawn). The same input gives the same bytes on any
// thread. With `spans` (two a row) and true returned, the columns [spans[2r], spans[2r + 1]) of
// each row r hold every pixel written there (0, 0 for a row left alone).
bool stroke_band(const double* pts, const PolylineRun* runs, std::size_t n_runs, const BandStrokeStyle& style,
                 std::uint8_t* band, int width, int rows, std::ptrdiff_t stride, const double* dirs = nullptr,
                 const BandClip* clip = nullptr, const std::uint64_t* hidden = nullptr,
                 std::int32_t* spans = nullptr);

// The pixels of the band (`rows` rows of `width` pixels) that the runs' segments cover whole each
// by itself, as stroke_band strokes them with the same directions (each segment's side; its joins
// and ends left out), set in `mask`: rows of (width + 63) / 64 words, a bit per pixel, the
// lowest bit of a word its leftmost pixel. stroke_band gives each of them full coverage unless
// it leaves them out as hidden. Nothing is set for a stroke with a point beyond the guard.
void band_inner(const double* pts, const PolylineRun* runs, std::size_t n_runs, const BandStrokeStyle& style,
                const double* dirs, int width, int rows, std::uint64_t* mask);

}  // namespace tvx::raster
