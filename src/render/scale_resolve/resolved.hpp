// Resolved scales of one layer: the position scales every mark maps through, the colour,
// shape, size and opacity scales, and the tick operations of the position scales.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "color/scheme.hpp"
#include "color/stretch.hpp"
#include "numeric/wide.hpp"
#include "render/error.hpp"
#include "render/style.hpp"
#include "scale/bin_ordinal.hpp"
#include "scale/linear.hpp"
#include "scale/log.hpp"
#include "scale/ordinal.hpp"
#include "scale/pow.hpp"
#include "scale/quantize.hpp"
#include "scale/symlog.hpp"
#include "scale/time.hpp"

namespace tvx::render {

// Position of each category text in a domain (its first occurrence): a hash lookup in place
// of a scan, for domains of many categories. Shared by the copies of one scale.
class CategoryIndex {
 public:
  CategoryIndex() = default;
  explicit CategoryIndex(const std::vector<std::string>& domain);
  std::optional<std::size_t> find(std::string_view label) const;
  bool built() const { return map_ != nullptr; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>>;
  std::shared_ptr<const Map> map_;
};

// ---------------------------------------------------------------- position scales
// The fewest ticks a coarser calendar level of a time axis gives for the axis to take it.
inline constexpr std::size_t kFewestTimeTicks = 3;

// Variant order: linear, ordinal, time, log, symlog, pow.
struct ResolvedScale {
  std::variant<scale::LinearScale, scale::OrdinalScale, scale::TimeScale, scale::LogScale, scale::SymlogScale,
               scale::PowScale>
      v;
  CategoryIndex index{};  // of the ordinal variant's domain (see ordinal_scale)
  // The finest step of the time variant's ticks (its axis's label format's unit).
  scale::TimeUnit time_unit = scale::TimeUnit::Millisecond;
  // The values the scale places are whole numbers (integer columns): its ticks stand at whole
  // numbers, a step of 1 at least.
  bool whole_numbers = false;
  // How a band or point scale request lays the ordinal variant's categories out on its range:
  // the padding between bands (a share of a step; 1 for points, which have no width), the
  // padding at both ends (in steps), where the bands sit in room left over (0 first end, 1 last)
  // and whether the categories run from the far end. None: equal steps, each category at the
  // middle of its own (band_range places the range so that ordinal_map gives the bands' middles).
  struct Bands {
    double inner = 0, outer = 0, align = 0.5;
    bool reverse = false;
  };
  std::optional<Bands> bands{};
  // The instants (epoch milliseconds) of the ordinal variant's categories when they come from a
  // column of dates or timestamps, by category text: a time label format writes them.
  std::shared_ptr<const std::unordered_map<std::string, double>> category_instants{};

  bool is_ordinal() const { return std::holds_alternative<scale::OrdinalScale>(v); }
  const scale::OrdinalScale* ordinal() const { return std::get_if<scale::OrdinalScale>(&v); }
  // (d0, d1) of a continuous variant; none for the ordinal one.
  std::optional<std::pair<double, double>> domain() const;
  // (r0, r1): a continuous variant's range, or the ordinal range's first and last entries.
  std::pair<double, double> range_ends() const;
  // |last - first| / categories of an ordinal scale (0 for an empty domain); 0 otherwise.
  double band_step() const;
  // The width of a band request's bands (a share of the step, by its inner padding); none
  // without one (a point request's bands have no width).
  std::optional<double> band_width() const;

  // Pixel of a number; none for the ordinal variant, NaN, out of an unclamped domain, or a
  // non-finite result.
  std::optional<double> map_value(double v) const;
  // Whether the log variant has no place for a value: 0, or one of the other sign than its
  // domain's (false for every other variant).
  bool off_log_domain(double v) const;
  // Pixel of a number along the continuous variant's own curve, beyond the domain too (no
  // clamping, no refusal outside it); NaN for the ordinal variant and where the curve is not
  // defined (a log scale at 0 or across its sign).
  double extended_position(double v) const;
  // The same position where it lies beyond the double range (a finite value far beyond a
  // domain, whose pixel overflows), with a double's precision; none where the curve is not
  // defined.
  std::optional<numeric::Wide> extended_position_wide(double v) const;
  // Band centre of a category; none for continuous variants and unknown labels.
  std::optional<double> map_category(std::string_view label) const;
  // The category's position in the ordinal domain (first occurrence).
  std::optional<std::size_t> category_position(std::string_view label) const;
  // (pixel - r0) / (r1 - r0) per value; strict: empty when any is not finite.
  std::vector<double> ticks_to_fractions(const std::vector<double>& values, bool strict) const;

  // The labels of the ticks; `year_under_day` for an x axis (format_time_tick_labels).
  std::vector<std::string> tick_labels(std::uint64_t count, bool year_under_day = false) const;
  std::vector<double> tick_fractions(std::uint64_t count) const;
  std::vector<double> minor_tick_fractions() const;
  struct LabeledTick {
    std::string label;
    double value;
    double position;
  };
  std::vector<LabeledTick> labeled_ticks(std::uint64_t count) const;
  // The major tick values of the continuous variants (empty for ordinal).
  std::vector<double> tick_values(std::uint64_t count) const;
  // Coarser ticks than those of `count` that an axis of the time and log variants takes where
  // their labels need more room than it has, finest first (after the first of
  // time_tick_levels, with kFewestTimeTicks ticks at least, or of log_tick_levels): their
  // labels, fractions, steps from the anchor and (with `minor`) minor fractions, as the
  // operations above give them for the ticks of `count`. Empty for the other variants.
  struct TickRun {
    std::vector<std::string> labels;
    std::vector<double> fractions, minor;
    std::vector<std::int64_t> steps;
  };
  std::vector<TickRun> coarser_tick_runs(std::uint64_t count, bool year_under_day, bool minor) const;
  // Each major tick's place in tick steps from the axis's anchor, in tick order, where thinning
  // its labels keeps multiples of its stride from there: for the variants whose ticks are evenly
  // stepped numbers (linear, symlog, pow) the value in whole steps (value / step, so 0 is the
  // anchor, a tick or not); for a time axis below a day, the ticks from the first one that names
  // its day and year, when that is not the first tick. Empty otherwise (the first tick then
  // stays), and where numbers are not consecutive whole steps (a step below the spacing of the
  // doubles).
  std::vector<std::int64_t> tick_steps_from_anchor(std::uint64_t count) const;
};

ResolvedScale unit_linear(double r0, double r1);
// The ordinal range from r[0] to r[1] under which `n` categories fall at the middles of the
// bands laid out as `b` says (step = span / max(n - inner + 2 outer, 1); the block of bands,
// step * (n - inner) long, placed in the span by align), reversed when b says so.
std::vector<double> band_range(const std::vector<double>& r, std::size_t n, const ResolvedScale::Bands& b);
// The ordinal variant with its category index.
ResolvedScale ordinal_scale(scale::OrdinalScale s);

// The same scale moved by `d` pixels along its axis (every range value plus d).
void shift_range(ResolvedScale& s, double d);

// How a position scale's range follows the plot extent it is placed on: kept as the chart
// gave it, or the extent's two ends (a continuous y runs bottom up), each drawn in by `inset`
// of the extent's length and at most 8 pixels.
struct RangePlacement {
  bool given = false;
  bool upward = false;
  double inset = 0;
};
// The range for the extent from a to b (x: left to right; y: top to bottom) by the placement's
// direction and inset (its `given` flag is not read).
std::vector<double> placed_range(const RangePlacement& p, double a, double b);
// The scale's range (an ordinal scale's too) placed on the extent from a to b; a given range
// stays.
void place_range(ResolvedScale& s, const RangePlacement& p, double a, double b);

// A time scale's number (milliseconds) as an integer: truncated toward zero, saturating at the
// int64 limits, 0 for NaN.
std::int64_t trunc_i64(double v);

// ---------------------------------------------------------------- colour and shape
// How a continuous colour places its values between lo and hi along its scheme: evenly, or
// along the curve of a log, power or symlog scale (the scale class's map onto [0, 1]).
struct ColourCurve {
  enum class Kind : std::uint8_t { Log, Pow, Symlog } kind = Kind::Log;
  double param = 10;  // the log's base, the power's exponent, the symlog's constant
};
// The stretch of a scheme a continuous colour draws from (color::SchemeStretch): resolution
// narrows a built-in scheme to where it stands out from the page, through a neutral middle
// apart from it for a diverging scheme (color::scheme_stretch).
using color::SchemeStretch;
struct SequentialColor {
  color::ContinuousScheme scheme;
  double lo = 0, hi = 1;
  std::optional<ColourCurve> curve{};  // none: evenly
  SchemeStretch stretch{};
};
struct DivergingColor {
  double mid = 0;
  color::ContinuousScheme scheme;
  double lo = 0, hi = 1;
  // The theme's diverging scheme centred on zero because the data cross it, not the chart's
  // own midpoint: a domain or colours the chart configuration gives make the scale sequential.
  bool centred_on_zero = false;
  SchemeStretch stretch{};
};
struct CategoricalColor {
  std::vector<std::string> domain;
  std::vector<Color> palette;  // never empty
  CategoryIndex index;         // of domain; built by resolution (a scan without it)
  // The last label of the domain is "null", added for the rows without a colour value: it
  // takes the null colour and no colour of the palette.
  bool null_last = false;
};

// Numbers in bins, a colour each: the bins of a bin-ordinal scale (its edges) or of a quantize
// scale (its domain cut evenly), as the scale class puts a value in one; a value in no bin
// (NaN) takes the null colour. lo and hi are the values a colour bar spans.
struct BinnedColor {
  std::variant<scale::QuantizeScale, scale::BinOrdinalScale> bins;
  std::vector<Color> colours;  // one a bin, never empty
  double lo = 0, hi = 1;
  std::optional<std::size_t> bin_of(double x) const;
};

struct ResolvedColorScale {
  std::variant<SequentialColor, DivergingColor, CategoricalColor, BinnedColor> v;

  bool is_categorical() const { return std::holds_alternative<CategoricalColor>(v); }
  bool is_continuous() const { return !is_categorical(); }
  const color::ContinuousScheme* scheme() const;
  // (lo, hi) of a continuous scale.
  std::pair<double, double> bounds() const;
  void set_bounds(double lo, double hi);
  // Colours given in place of the scheme (the chart configuration's range) are drawn whole.
  void set_scheme(color::ContinuousScheme s);
  // Position in [0, 1] of a value on a continuous scale (NaN stays NaN).
  double position_of(double x) const;
  // The value a colour bar shows at `at` of its length (0 to 1): lo to hi evenly, or along the
  // scale's curve.
  double bar_value(double at) const;
  bool curved() const;

  std::optional<Color> color_for_value(double x) const;
  std::optional<Color> color_for_str(std::string_view text) const;
};

struct ResolvedShapeScale {
  std::vector<std::string> domain;
  std::vector<PointShape> shapes;
  CategoryIndex index;  // of domain
  std::optional<PointShape> shape_for_str(std::string_view label) const;
};

// The dash channel: each value a pattern (an empty pattern: a solid line), categories (texts,
// Booleans, times, typed numbers) in order, numbers each in its dash code's pattern where those
// tell them apart (`codes`), else as categories.
struct ResolvedDashScale {
  std::vector<std::string> domain;
  std::vector<std::vector<double>> patterns;
  CategoryIndex index;  // of domain
  bool codes = false;
  const std::vector<double>* pattern_for_str(std::string_view label) const;
};

struct ResolvedScales {
  std::optional<ResolvedColorScale> color;
  std::optional<ResolvedShapeScale> shape;
  std::optional<std::string> x2_field;
  std::optional<std::string> y2_field;
  ResolvedScale x;
  ResolvedScale y;
  std::optional<ResolvedScale> size;
  std::optional<ResolvedScale> opacity;
  std::vector<RenderWarning> warnings;
  // How x and y were placed on the extent they were resolved for.
  RangePlacement x_placement, y_placement;
  // Whether the values of a continuous colour, and of the size, are instants (epoch
  // milliseconds): their legends label them as times, ticked no finer than the unit (a day for
  // dates).
  std::optional<scale::TimeUnit> color_times{}, size_times{};
  // Whether those values are whole numbers (integer columns, counts): their legends label whole
  // numbers only.
  bool color_whole = false, size_whole = false;
  // The extent of the size column's values (the size scale's domain reaches round ends past
  // them): the size legend's entries lie within it.
  std::optional<std::pair<double, double>> size_extent{};
  std::optional<ResolvedDashScale> dash{};
  // The stroke widths (pixels, as the rows give them) a legend of the stroke_width channel shows:
  // each width the rows hold, or round values across them where they hold many.
  std::optional<std::vector<double>> widths{};
};

// The x and y ranges placed on another plot extent, as resolving the scales there would place
// them; the domains stay.
void place_position_ranges(ResolvedScales& s, double x_start, double x_end, double y_top, double y_bottom);

}  // namespace tvx::render
