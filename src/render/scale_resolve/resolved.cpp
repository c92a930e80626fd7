/*
 * Turns data values and categories into positions, ticks, labels, colours, shapes and dash
 * patterns by visiting the variant that holds a scale's kind. On continuous scales the labels,
 * fractions and steps derive from tick_values, so they pair by index when asked for with the same
 * count. Ordinal scales cut their numeric range into equal cells, and band_range shapes that range
 * beforehand so that cell centres are band centres. Ranges therefore have to be given or placed
 * before positions are read. A colour of numbers goes from value to fraction to scheme, while bins
 * and categories pick a colour by index.
 */
#include "render/scale_resolve/resolved.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/clamped.hpp"
#include "color/palette.hpp"
#include "layout/format.hpp"
#include "scale/nice_ticks.hpp"

namespace tvx::render {

namespace {

// Joins several lambdas into one visitor. A lambda naming a scale type wins over a generic auto
// one, which is how the visits below treat ordinal scales apart and let one body serve the other
// kinds.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// How far past an end of its domain, relative to the domain's magnitude, a tick lies by the
// rounding of its step alone.
constexpr double kTickRounding = 1e-9;

// The unclamped/clamped map of a continuous variant, NaN where it gives no position.
double raw_map(const ResolvedScale& s, double v) {
  // NaN is the sign for "no position" here: an ordinal scale has none for a number, and the
  // callers turn any non-finite result into an empty optional or a dropped tick.
  return std::visit(overloaded{
                        [&](const scale::LinearScale& l) { return scale::affine_map(v, l.domain, l.range, l.clamp); },
                        [&](const scale::TimeScale& t) { return scale::affine_map(v, t.domain, t.range, t.clamp); },
                        [&](const scale::LogScale& l) { return scale::log_map(scale::log_view(l), v); },
                        [&](const scale::SymlogScale& l) { return scale::symlog_map(scale::symlog_view(l), v); },
                        [&](const scale::PowScale& p) { return scale::pow_map(p, v); },
                        [&](const scale::OrdinalScale&) { return std::nan(""); },
                    },
                    s.v);
}

// The first gap stands for the whole run, in milliseconds. With fewer than two ticks there is no
// gap and a day (86400000 ms) is taken, which makes steps_of count no steps.
std::int64_t time_step(const std::vector<double>& ticks) {
  if (ticks.size() < 2) return 86400000;
  return trunc_i64(ticks[1] - ticks[0]);
}

// The labels of a scale's ticks in generator order, as a run: a time tick's label can name its
// day or year by the tick before it, and numbers take the one form of their run.
std::vector<std::string> labels_of(const ResolvedScale& s, const std::vector<double>& ticks,
                                   bool year_under_day = false) {
  // The formatter works on whole milliseconds, so the ticks are truncated first. The whole run has
  // to go in at once: a label may leave out what the tick before it already says.
  if (std::holds_alternative<scale::TimeScale>(s.v)) {
    std::vector<std::int64_t> ms;
    ms.reserve(ticks.size());
    for (double x : ticks) ms.push_back(trunc_i64(x));
    return layout::format_time_tick_labels(ms, time_step(ticks), year_under_day);
  }
  return layout::format_number_ticks(ticks);
}

// Cuts each gap between neighbouring majors into five: 0 and 10 give 2, 4, 6 and 8. Nothing is
// added before the first major or after the last, and fewer than two majors give none. Descending
// majors work too, since the step is then negative.
void split_into_minor(const std::vector<double>& majors, std::vector<double>& out) {
  for (std::size_t i = 1; i < majors.size(); ++i) {
    double a = majors[i - 1], b = majors[i];
    double f = (b - a) / 5;
    for (int k = 1; k <= 4; ++k) {
      double c = a + f * k;
      if (std::isfinite(c)) out.push_back(c);
    }
  }
}

// Negative zero counts as negative. The callers multiply the sign by a magnitude that is 0 there,
// so only the sign of a zero can differ.
double sign_of(double x) { return std::signbit(x) ? -1.0 : 1.0; }

// The first position of a label: the index when built, else a scan.
std::optional<std::size_t> find_in(const CategoryIndex& index, const std::vector<std::string>& domain,
                                   std::string_view label, bool indexed) {
  // Both ways give the first occurrence of a repeated label, so whether an index was built changes
  // the cost of a lookup but not its answer.
  if (indexed) return index.find(label);
  auto it = std::find(domain.begin(), domain.end(), label);
  if (it == domain.end()) return std::nullopt;
  return static_cast<std::size_t>(it - domain.begin());
}

}  // namespace

CategoryIndex::CategoryIndex(const std::vector<std::string>& domain) {
  auto m = std::make_shared<Map>();
  m->reserve(domain.size());
  for (std::size_t i = 0; i < domain.size(); ++i) m->emplace(domain[i], i);  // keeps the first occurrence
  map_ = std::move(m);
}

// An index that was not built answers like one that lacks the label. A caller has to ask built()
// first, as find_in is told to, or known labels would seem to be missing.
std::optional<std::size_t> CategoryIndex::find(std::string_view label) const {
  if (!map_) return std::nullopt;
  auto it = map_->find(label);
  if (it == map_->end()) return std::nullopt;
  return it->second;
}

ResolvedScale ordinal_scale(scale::OrdinalScale s) {
  ResolvedScale r{std::move(s)};
  // The index is built from the domain inside r, because s has been moved from by now and its own
  // domain can no longer be relied on.
  r.index = CategoryIndex(std::get<scale::OrdinalScale>(r.v).domain);
  return r;
}

// Once an index is built, lookups go by it alone. Code that changes the domain afterwards has to
// rebuild the index, or labels will get their old places.
std::optional<std::size_t> ResolvedScale::category_position(std::string_view label) const {
  const auto* o = ordinal();
  if (!o) return std::nullopt;
  // an index is only ever built from the domain it serves (ordinal_scale)
  return find_in(index, o->domain, label, index.built());
}

// The ends come in stored order, so the first is the greater on a reversed domain. Callers that
// need a low and a high end sort them, as fractions_of does.
std::optional<std::pair<double, double>> ResolvedScale::domain() const {
  return std::visit(overloaded{
                        [](const scale::OrdinalScale&) -> std::optional<std::pair<double, double>> {
                          return std::nullopt;
                        },
                        [](const auto& c) -> std::optional<std::pair<double, double>> {
                          return std::pair{c.domain[0], c.domain[1]};
                        },
                    },
                    v);
}

// The sign of the domain's first end decides which side is drawn: from 1 to 100, both 0 and -5 are
// off it, and from -100 to -1, both 0 and 5 are. The comparisons are negated so that NaN counts as
// off the domain as well.
bool ResolvedScale::off_log_domain(double value) const {
  const auto* log = std::get_if<scale::LogScale>(&v);
  if (!log) return false;
  return log->domain[0] > 0 ? !(value > 0) : !(value < 0);
}

std::pair<double, double> ResolvedScale::range_ends() const {
  return std::visit(overloaded{
                        [](const scale::OrdinalScale& o) -> std::pair<double, double> {
                          // An ordinal scale without a range reports two equal ends, whose zero
                          // span makes ticks_to_fractions return nothing instead of dividing by
                          // it.
                          if (o.numeric_range.empty()) return {0, 0};
                          return {o.numeric_range.front(), o.numeric_range.back()};
                        },
                        [](const auto& c) -> std::pair<double, double> { return {c.range[0], c.range[1]}; },
                    },
                    v);
}

// Gives the range whose n equal cells are centred on the bands, which map_category relies on. For
// 0 to 100 with n = 4, inner 0.2, outer 0.6 and align 0.5, the step is 100 / 5 = 20, the first
// band starts at 12 and the result is 10 to 90. The centres then fall at 20, 40, 60 and 80, each
// band 16 wide.
std::vector<double> band_range(const std::vector<double>& r, std::size_t n, const ResolvedScale::Bands& b) {
  if (n == 0 || r.size() < 2) return r;
  const double r0 = r.front(), span = r.back() - r0, count = static_cast<double>(n);
  // The divisor is kept at 1 or more: one category with inner 1 and outer 0 would otherwise divide
  // by 0. There the step becomes the whole span, and with align 0.5 the single point stands in its
  // middle.
  const double step = span / std::max(count - b.inner + 2 * b.outer, 1.0);
  const double start = r0 + (span - step * (count - b.inner)) * b.align;
  // From the first band's edge, half a band width forward is its centre, and half a step back from
  // there is the edge of its cell.
  const double first = start + step * (1 - b.inner) / 2 - step / 2;
  const double last = first + step * count;
  // Exchanging the ends sends the first category to the far cell while the cells themselves stay
  // where they are.
  if (b.reverse) return {last, first};
  return {first, last};
}

std::optional<double> ResolvedScale::band_width() const {
  // An inner padding of 1 leaves points without a width, so none is reported. The negated test
  // also turns away NaN.
  if (!bands || !(bands->inner < 1)) return std::nullopt;
  return (1 - bands->inner) * band_step();
}

// The distance between neighbouring category centres, positive on a descending range too. It is 0
// without categories or a range, which also keeps the division from a zero count.
double ResolvedScale::band_step() const {
  const auto* o = ordinal();
  if (!o || o->domain.empty() || o->numeric_range.empty()) return 0;
  return std::fabs(o->numeric_range.back() - o->numeric_range.front()) / static_cast<double>(o->domain.size());
}

// Maps through the scale's own rules, clamping included. extended_position is the counterpart that
// goes on past the ends of the domain.
std::optional<double> ResolvedScale::map_value(double value) const {
  if (is_ordinal() || std::isnan(value)) return std::nullopt;
  double p = raw_map(*this, value);
  if (!std::isfinite(p)) return std::nullopt;
  return p;
}

double ResolvedScale::extended_position(double x) const {
  // A straight line through the two domain ends, with no clamping: on a domain of 0 to 10 over 0
  // to 100, the value 12 lands at 120. The curved kinds first bend the value and both ends alike,
  // then use the same line.
  auto along = [](double t, double t0, double t1, double r0, double r1) { return r0 + (r1 - r0) * ((t - t0) / (t1 - t0)); };
  return std::visit(
      overloaded{
          [&](const scale::LinearScale& l) { return along(x, l.domain[0], l.domain[1], l.range[0], l.range[1]); },
          [&](const scale::TimeScale& t) { return along(x, t.domain[0], t.domain[1], t.range[0], t.range[1]); },
          [&](const scale::LogScale& l) {
            // A negative domain is mirrored to positive before the logarithm. From -100 to -1, the
            // value -10 is read as 10 between 100 and 1 and lands halfway. A value of the other
            // sign, or 0, has no logarithm and gives NaN.
            const double sgn = l.domain[0] < 0.0 ? -1.0 : 1.0;
            const double e = x * sgn;
            if (!(e > 0.0)) return std::nan("");
            return along(std::log(e), std::log(l.domain[0] * sgn), std::log(l.domain[1] * sgn), l.range[0],
                         l.range[1]);
          },
          [&](const scale::SymlogScale& l) {
            auto f = [&](double v) { return sign_of(v) * std::log1p(std::fabs(v) / l.constant); };
            return along(f(x), f(l.domain[0]), f(l.domain[1]), l.range[0], l.range[1]);
          },
          [&](const scale::PowScale& p) {
            auto f = [&](double v) { return (std::signbit(v) ? -1.0 : 1.0) * std::pow(std::fabs(v), p.exponent); };
            return along(f(x), f(p.domain[0]), f(p.domain[1]), p.range[0], p.range[1]);
          },
          [&](const scale::OrdinalScale&) { return std::nan(""); },
      },
      v);
}

// Follows the same lines as extended_position, but in numbers that keep mantissa and exponent
// apart. A domain from -1e308 to 1e308 is 2e308 wide, which a double cannot hold, though the
// position itself may be quite ordinary.
std::optional<numeric::Wide> ResolvedScale::extended_position_wide(double x) const {
  using numeric::Wide;
  if (std::isnan(x)) return std::nullopt;
  auto along = [](Wide t, Wide t0, Wide t1, double r0, double r1) -> std::optional<Wide> {
    const Wide p = Wide::of(r0) + (Wide::of(r1) - Wide::of(r0)) * ((t - t0) / (t1 - t0));
    // Only the mantissa is tested, because the exponent may rightly lie beyond that of a double.
    if (!std::isfinite(p.m)) return std::nullopt;
    return p;
  };
  auto plain = [&](double t, double t0, double t1, double r0, double r1) {
    return along(Wide::of(t), Wide::of(t0), Wide::of(t1), r0, r1);
  };
  return std::visit(
      overloaded{
          [&](const scale::LinearScale& l) { return plain(x, l.domain[0], l.domain[1], l.range[0], l.range[1]); },
          [&](const scale::TimeScale& t) { return plain(x, t.domain[0], t.domain[1], t.range[0], t.range[1]); },
          [&](const scale::LogScale& l) -> std::optional<Wide> {
            const double sgn = l.domain[0] < 0.0 ? -1.0 : 1.0;
            const double e = x * sgn;
            if (!(e > 0.0)) return std::nullopt;
            return plain(std::log(e), std::log(l.domain[0] * sgn), std::log(l.domain[1] * sgn), l.range[0],
                         l.range[1]);
          },
          [&](const scale::SymlogScale& l) {
            auto f = [&](double v) { return sign_of(v) * std::log1p(std::fabs(v) / l.constant); };
            return plain(f(x), f(l.domain[0]), f(l.domain[1]), l.range[0], l.range[1]);
          },
          [&](const scale::PowScale& p) {
            // |v|^k = 2^(k log2|v|), kept apart as mantissa and exponent (it may pass the double range)
            auto f = [&](double v) -> Wide {
              // Zero is taken out first, as its logarithm is minus infinity and could not be split
              // into a whole and a fractional part.
              if (v == 0) return Wide{};
              const double l2 = p.exponent * std::log2(std::fabs(v));
              if (!std::isfinite(l2)) return Wide::of(std::copysign(l2 > 0 ? INFINITY : 0.0, v));
              // (an exponent past 2^52 is far past any double, and stays one Wide's sums can hold)
              const double whole = std::floor(l2);
              // The whole part of the logarithm becomes the exponent and the rest the mantissa.
              // For v = 8 and an exponent of 0.5 the logarithm is 1.5, so this is 2^0.5 times 2^1,
              // about 2.83. copysign then gives the result the sign of v.
              return numeric::wide_norm(std::copysign(std::exp2(l2 - whole), v),
                                        clamped<int64_t>(whole, -(int64_t{1} << 52), int64_t{1} << 52));
            };
            return along(f(x), f(p.domain[0]), f(p.domain[1]), p.range[0], p.range[1]);
          },
          [&](const scale::OrdinalScale&) -> std::optional<Wide> { return std::nullopt; },
      },
      v);
}

// Gives the centre of the category's cell: over 0 to 100 with four categories, the third is at 25
// x 2 + 12.5 = 62.5. A label that is found proves the domain is not empty, so the division by its
// size comes after the lookup.
std::optional<double> ResolvedScale::map_category(std::string_view label) const {
  const auto* o = ordinal();
  if (!o || o->numeric_range.empty()) return std::nullopt;
  auto k = category_position(label);
  if (!k) return std::nullopt;
  double i = static_cast<double>(*k);
  double first = o->numeric_range.front(), last = o->numeric_range.back();
  double step = (last - first) / static_cast<double>(o->domain.size());
  double p = step * i + (first + step * 0.5);
  if (std::isnan(p)) return std::nullopt;
  return p;
}

// Fractions are measured from the first range end, whichever way the range runs: on 300 to 0,
// position 75 is 0.75. When strict, one value without a place empties the result, so a result that
// is not empty pairs with the values by index. Otherwise such values are dropped and the pairing
// is lost.
std::vector<double> ResolvedScale::ticks_to_fractions(const std::vector<double>& values, bool strict) const {
  auto [r0, r1] = range_ends();
  double span = r1 - r0;
  std::vector<double> out;
  if (span == 0) return out;
  out.reserve(values.size());
  for (double v : values) {
    double p = std::isnan(v) ? v : raw_map(*this, v);
    double f = (p - r0) / span;
    if (!std::isfinite(f)) {
      if (strict) return {};
      continue;
    }
    out.push_back(f);
  }
  return out;
}

namespace {

// The step of a continuous scale's evenly spaced ticks: 1 at least over whole numbers.
double even_tick_step(std::uint64_t count, double d0, double d1, bool whole) {
  const double step = scale::linear_tick_step(std::min(count, scale::k_max_tick_count), d0, d1);
  return whole && step < 1 ? 1.0 : step;
}

// The ticks of a linear or pow scale: evenly stepped from the domain's first end, or the whole
// numbers of the domain where a finer step would stand between them (each one a double apart
// from the last: past 2^53 a step of 1 is below their spacing).
template <class C>
std::vector<double> even_ticks(const C& c, std::uint64_t count, bool whole_numbers) {
  const double d0 = c.domain[0], d1 = c.domain[1];
  std::vector<double> ticks = scale::linear_ticks(count, d0, d1);
  // The step is asked for with whole set to false, since with true it would be raised to 1 and
  // this test could not see a finer one. Over 0 to 3 a step of 0.5 leads on to the ticks 0, 1, 2
  // and 3.
  if (!whole_numbers || !(even_tick_step(count, d0, d1, false) < 1)) return ticks;
  ticks.clear();
  // Rounding inwards keeps the whole numbers within the domain: 0.5 to 3.2 gives 1, 2 and 3. They
  // are built upwards and turned round afterwards when the domain is reversed, so that their order
  // follows the domain.
  const double lo = std::ceil(std::fmin(d0, d1)), hi = std::floor(std::fmax(d0, d1));
  for (double t = lo; t <= hi && ticks.size() < scale::k_max_tick_count && (ticks.empty() || t != ticks.back()); ++t)
    ticks.push_back(t);
  if (d0 > d1) std::reverse(ticks.begin(), ticks.end());
  return ticks;
}

}  // namespace

std::vector<double> ResolvedScale::tick_values(std::uint64_t count) const {
  return std::visit(overloaded{
                        [&](const scale::OrdinalScale&) { return std::vector<double>{}; },
                        [&](const scale::TimeScale& t) { return scale::time_ticks(count, t.domain[0], t.domain[1], time_unit); },
                        [&](const scale::LogScale& l) {
                          // The first level is the run the axis starts with. coarser_tick_runs
                          // makes the same call with the same count and hands out the levels after
                          // it, so the two have to stay in agreement.
                          std::vector<std::vector<double>> levels = scale::log_tick_levels(scale::log_view(l), count);
                          return levels.empty() ? std::vector<double>{} : std::move(levels.front());
                        },
                        [&](const scale::SymlogScale& l) {
                          std::vector<std::vector<double>> levels =
                              scale::symlog_tick_levels(scale::symlog_view(l), count);
                          return levels.empty() ? std::vector<double>{} : std::move(levels.front());
                        },
                        [&](const auto& c) { return even_ticks(c, count, whole_numbers); },
                    },
                    v);
}

namespace {

// Each time tick's place from the first that names its day, below a day when that is not the
// first tick; each power's exponent where every tick of a log axis is a power (a thinned axis
// keeps the powers whose exponents are multiples of its stride), and each power's place from 0
// on a symlog axis of 0 and powers. Empty otherwise.
std::vector<std::int64_t> steps_of(const ResolvedScale& s, const std::vector<double>& ticks) {
  if (std::holds_alternative<scale::TimeScale>(s.v)) {
    const std::int64_t step = time_step(ticks);
    if (step >= 86400000) return {};
    std::vector<std::int64_t> ms;
    ms.reserve(ticks.size());
    for (double x : ticks) ms.push_back(trunc_i64(x));
    const std::size_t anchor = layout::first_day_named(ms, step);
    // Nothing is counted when the first tick already names its day or when no tick does. With the
    // third of five ticks as anchor the places are -2, -1, 0, 1 and 2.
    if (anchor == 0 || anchor >= ms.size()) return {};
    std::vector<std::int64_t> out(ms.size());
    const auto from = static_cast<std::int64_t>(anchor);
    for (std::size_t i = 0; i < ms.size(); ++i) out[i] = static_cast<std::int64_t>(i) - from;
    return out;
  }
  if (std::holds_alternative<scale::SymlogScale>(s.v)) return scale::symlog_power_steps(ticks);
  if (const auto* l = std::get_if<scale::LogScale>(&s.v)) {
    std::vector<std::int64_t> out;
    for (double t : ticks) {
      // The magnitude is used so that a negative domain works as well. A quotient of logarithms is
      // seldom exact, hence the tolerance when it is compared with a whole number, and the bound
      // of 2^52 keeps the cast below exact.
      const double e = std::log(std::fabs(t)) / std::log(l->base);
      const double n = std::round(e);
      if (!(std::fabs(e - n) < 1e-9) || !(std::fabs(n) < 0x1p52)) return {};
      const auto k = static_cast<std::int64_t>(n);
      // Neighbouring ticks have to be neighbouring powers, in either direction. In base 10 the
      // ticks 1, 10 and 100 give 0, 1 and 2, while 1, 100 and 10000 give an empty list.
      if (!out.empty() && std::abs(k - out.back()) != 1) return {};
      out.push_back(k);
    }
    return out;
  }
  return {};
}

}  // namespace

std::vector<std::int64_t> ResolvedScale::tick_steps_from_anchor(std::uint64_t count) const {
  if (std::holds_alternative<scale::TimeScale>(v) || std::holds_alternative<scale::LogScale>(v))
    return steps_of(*this, tick_values(count));
  // (a symlog axis of round values along its curve counts its powers; evenly stepped, its steps)
  if (std::holds_alternative<scale::SymlogScale>(v))
    if (std::vector<std::int64_t> powers = steps_of(*this, tick_values(count)); !powers.empty()) return powers;
  // A symlog scale comes this far only when its ticks were not counted as powers. Ordinal scales
  // fall out here, as they have no numeric ticks to count.
  const bool stepped = std::holds_alternative<scale::LinearScale>(v) || std::holds_alternative<scale::SymlogScale>(v) ||
                       std::holds_alternative<scale::PowScale>(v);
  auto d = domain();
  if (!stepped || !d) return {};
  const double step = even_tick_step(count, d->first, d->second, whole_numbers);
  if (!std::isfinite(step) || step <= 0) return {};
  // The ticks run from the domain's first end: one step up each, or down for a reversed domain.
  const std::int64_t along = d->first <= d->second ? 1 : -1;
  // Each tick is numbered by how many steps it lies from 0, not from the first tick: 20, 30 and 40
  // with a step of 10 give 2, 3 and 4. One tick off that grid, or a gap or repeat in the
  // numbering, empties the whole list, so a caller gets a place for each tick or none.
  std::vector<std::int64_t> out;
  for (double t : tick_values(count)) {
    const double q = t / step;
    // A whole number of steps, well inside the exact integers of the doubles.
    if (!(std::fabs(q) < 0x1p52) || std::fabs(q - std::round(q)) > 1e-6) return {};
    const auto s = static_cast<std::int64_t>(std::round(q));
    if (!out.empty() && s - out.back() != along) return {};
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> ResolvedScale::tick_labels(std::uint64_t count, bool year_under_day) const {
  // Categories are their own labels, so the count has no say on an ordinal scale.
  if (const auto* o = ordinal()) return o->domain;
  return labels_of(*this, tick_values(count), year_under_day);
}

namespace {

// The fractions of tick values along the range (strict: empty when one has no place). A tick
// that rounding put past an end of the domain (a step times a count: 0.2 x 17 is
// 3.4000000000000004 where the data end at 3.4) stands on that end, as a mark of its value
// does: past it, it would map to nothing and the axis would lose its scale's placement.
std::vector<double> fractions_of(const ResolvedScale& s, std::vector<double> ticks) {
  if (auto d = s.domain()) {
    const double lo = std::fmin(d->first, d->second), hi = std::fmax(d->first, d->second);
    // The slack grows with the domain, as rounding errors do. From 0 to 3.4 it is 3.4e-9, which
    // pulls 3.4000000000000004 back to 3.4 but leaves a tick at 3.5 where it is.
    const double slack = kTickRounding * std::fmax(std::fmax(std::fabs(lo), std::fabs(hi)), hi - lo);
    for (double& t : ticks) {
      if (t > hi && t - hi <= slack) t = hi;
      if (t < lo && lo - t <= slack) t = lo;
    }
  }
  return s.ticks_to_fractions(ticks, true);
}

}  // namespace

std::vector<double> ResolvedScale::tick_fractions(std::uint64_t count) const {
  if (is_ordinal()) return {};
  return fractions_of(*this, tick_values(count));
}

std::vector<ResolvedScale::LabeledTick> ResolvedScale::labeled_ticks(std::uint64_t count) const {
  std::vector<LabeledTick> out;
  if (is_ordinal()) return out;
  std::vector<double> t = tick_values(count);
  // Labels are made for the full run before any tick is dropped, because a label can depend on its
  // neighbours. The index i therefore still pairs value and label when a tick without a position
  // is passed over.
  std::vector<std::string> labels = labels_of(*this, t);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double x = t[i];
    if (std::isnan(x)) continue;
    auto p = map_value(x);
    if (!p) continue;
    out.push_back(LabeledTick{std::move(labels[i]), x, *p});
  }
  return out;
}

namespace {

// The minor ticks of a base-10 log scale: 2 to 9 times its powers within the domain, but for
// its major ticks, by magnitude from the d0 end; none for another base or without majors.
std::vector<double> log_minor_ticks(const scale::LogScale& l, const std::vector<double>& majors) {
  double d0 = l.domain[0], d1 = l.domain[1], b = l.base;
  if (!std::isfinite(d0) || !std::isfinite(d1)) return {};
  if (majors.empty() || std::fabs(b - 10) > 1e-9) return {};
  // As in the position maps, a negative domain is mirrored to positive magnitudes here and turned
  // back when a tick is kept.
  double g = d0 < 0 ? -1.0 : 1.0;
  double lo = std::min(g * d0, g * d1), hi = std::max(g * d0, g * d1);
  std::vector<double> major_mag;
  for (double m : majors) major_mag.push_back(g * m);
  // (a major of another rounding of the same value, 5 / 1000 beside 5 x 0.001, is that major)
  auto is_major = [&](double t) {
    for (double m : major_mag)
      if (std::fabs(m - t) <= 1e-12 * std::fabs(t)) return true;
    return false;
  };
  // One power more is tried at each end, so that a logarithm rounded the wrong way loses nothing,
  // and the test against lo and hi removes the surplus. From 1 to 100 with majors 1, 10 and 100,
  // what remains is 2 to 9 and 20 to 90 in tens.
  double first = std::floor(std::log(lo) / std::log(b)) - 1;
  double last = std::ceil(std::log(hi) / std::log(b)) + 1;
  // Ends that are NaN or infinite stop here, before the loop. An infinite first power would never
  // be counted up to the last.
  if (!(first <= last) || last - first > 4000) return {};
  std::vector<double> kept;
  for (double i = first; i <= last; i += 1) {
    double p = std::pow(b, i);
    for (int j = 2; j <= 9; ++j) {
      double t = p * j;
      if (lo < t && t < hi && !is_major(t)) {
        double val = g * t;
        if (std::isfinite(val)) kept.push_back(val);
      }
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [&](double a, double c) { return g * a < g * c; });
  if (d0 > d1) std::reverse(kept.begin(), kept.end());
  return kept;
}

// The minor ticks of a symlog scale: over round values along its curve, 2 to 9 times the powers
// of ten within the domain but for its majors (as a log scale's, on each side); over evenly
// stepped majors (a domain near 0), four between each two, evenly in the scale's own space.
std::vector<double> symlog_minor_ticks(const scale::SymlogScale& s, const std::vector<double>& majors) {
  std::vector<double> minor;
  // With fewer than three majors there are no two gaps to compare, so they count as even and are
  // split along the curve.
  bool even = true;
  for (std::size_t i = 2; i < majors.size() && even; ++i)
    even = std::fabs((majors[i] - majors[i - 1]) - (majors[1] - majors[0])) <= 1e-9 * std::fabs(majors[1] - majors[0]);
  if (even) {
    const double c = s.constant;
    std::vector<double> in_space = majors;
    // Majors are bent by the symlog curve, split there and bent back, so that the minor ticks look
    // evenly spaced on the axis. With a constant of 1 and majors 0 and 3, the first minor tick is
    // 4^0.2 - 1, about 0.32, and not 0.6.
    for (double& m : in_space) m = sign_of(m) * std::log(1 + std::fabs(m) / c);
    std::vector<double> split;
    split_into_minor(in_space, split);
    for (double y : split) {
      double back = sign_of(y) * c * (std::exp(std::fabs(y)) - 1);
      if (std::isfinite(back)) minor.push_back(back);
    }
    return minor;
  }
  const double lo = std::fmin(s.domain[0], s.domain[1]), hi = std::fmax(s.domain[0], s.domain[1]);
  double least = INFINITY, most = -INFINITY;  // the exponents of the majors
  for (double m : majors)
    if (m != 0 && std::isfinite(m)) {
      // The small addend keeps a power whose logarithm came out just below a whole number on its
      // own exponent: 2.9999999999999996 still floors to 3.
      const double n = std::floor(std::log10(std::fabs(m)) + 1e-10);
      least = std::fmin(least, n);
      most = std::fmax(most, n);
    }
  // Without a major other than 0, least stays above most and there is nothing to build on. This
  // has to come before the casts to integers below, which infinities would not survive.
  if (!(least <= most) || most - least > 4000) return minor;
  auto is_major = [&](double t) {
    return std::any_of(majors.begin(), majors.end(), [&](double m) { return std::fabs(m - t) <= 1e-12 * std::fabs(t); });
  };
  // Both signs run through the same exponents, and the domain test discards what lies outside. The
  // loop goes one power past the greatest major because the domain can reach beyond it. Towards 0
  // it ends at twice the least power.
  for (double sign : {-1.0, 1.0})
    for (auto n = static_cast<std::int64_t>(least); n <= static_cast<std::int64_t>(most) + 1; ++n)
      for (int j = 2; j <= 9; ++j)
        if (const double t = sign * scale::times_power_of_ten(j, n); lo < t && t < hi && !is_major(t)) minor.push_back(t);
  // The negative side was built by growing magnitude, which is descending in value, so the list is
  // sorted before it is turned to the domain's direction.
  std::sort(minor.begin(), minor.end());
  if (s.domain[0] > s.domain[1]) std::reverse(minor.begin(), minor.end());
  return minor;
}

}  // namespace

std::vector<ResolvedScale::TickRun> ResolvedScale::coarser_tick_runs(std::uint64_t count, bool year_under_day,
                                                                     bool minor) const {
  std::vector<std::vector<double>> levels;
  if (const auto* t = std::get_if<scale::TimeScale>(&v))
    levels = scale::time_tick_levels(count, t->domain[0], t->domain[1], time_unit, kFewestTimeTicks);
  else if (const auto* l = std::get_if<scale::LogScale>(&v))
    levels = scale::log_tick_levels(scale::log_view(*l), count);
  else if (const auto* sl = std::get_if<scale::SymlogScale>(&v))
    levels = scale::symlog_tick_levels(scale::symlog_view(*sl), count);
  std::vector<TickRun> out;
  // Level 0 is passed over, since that is the run the caller already has. Linear, pow and ordinal
  // scales leave levels empty and so offer no coarser run.
  for (std::size_t k = 1; k < levels.size(); ++k) {
    TickRun run;
    run.fractions = fractions_of(*this, levels[k]);
    // fractions_of gives an empty list when one tick has no place. Such a run is left out whole,
    // for its labels and steps would no longer match its fractions.
    if (run.fractions.size() != levels[k].size()) continue;
    run.labels = labels_of(*this, levels[k], year_under_day);
    run.steps = steps_of(*this, levels[k]);
    if (minor) {
      std::vector<double> m;
      if (const auto* l = std::get_if<scale::LogScale>(&v)) m = log_minor_ticks(*l, levels[k]);
      else if (const auto* sl = std::get_if<scale::SymlogScale>(&v)) m = symlog_minor_ticks(*sl, levels[k]);
      else split_into_minor(levels[k], m);
      // Minor ticks carry no labels, so losing one that has no place does no harm and the lenient
      // mode will do.
      run.minor = ticks_to_fractions(m, false);
    }
    out.push_back(std::move(run));
  }
  return out;
}

std::vector<double> ResolvedScale::minor_tick_fractions() const {
  std::vector<double> minor;
  std::visit(overloaded{
                 [&](const scale::OrdinalScale&) {},
                 [&](const scale::LinearScale& l) {
                   split_into_minor(scale::linear_ticks(10, l.domain[0], l.domain[1]), minor);
                 },
                 [&](const scale::TimeScale& t) {
                   split_into_minor(scale::time_ticks(10, t.domain[0], t.domain[1]), minor);
                 },
                 [&](const scale::SymlogScale& s) { minor = symlog_minor_ticks(s, tick_values(10)); },
                 [&](const scale::PowScale& p) {
                   // The gaps are split after raising the majors to the exponent, where the axis
                   // is even, and the results are brought back by the inverse power. With an
                   // exponent of 2 and majors 0 and 10, the split of 0 to 100 starts at 20, which
                   // is the value 4.47.
                   const double k = p.exponent;
                   std::vector<double> majors = scale::linear_ticks(10, p.domain[0], p.domain[1]);
                   for (double& m : majors) m = sign_of(m) * std::pow(std::fabs(m), k);
                   std::vector<double> in_space;
                   split_into_minor(majors, in_space);
                   for (double y : in_space) {
                     double back = sign_of(y) * std::pow(std::fabs(y), 1 / k);
                     if (std::isfinite(back)) minor.push_back(back);
                   }
                 },
                 [&](const scale::LogScale& l) { minor = log_minor_ticks(l, tick_values(10)); },
             },
             v);
  return ticks_to_fractions(minor, false);
}

ResolvedScale unit_linear(double r0, double r1) {
  return ResolvedScale{scale::make_linear_scale({0.0, 1.0}, {r0, r1}, false, false)};
}

// Casting a double outside the range of the integer is undefined in C++, so the conversion goes
// through clamped.
std::int64_t trunc_i64(double v) { return clamped<std::int64_t>(v); }

std::vector<double> placed_range(const RangePlacement& p, double a, double b) {
  // Near is where the domain begins. An upward range begins at b, so with a = 0 and b = 300 it
  // runs from 300 to 0.
  const double near = p.upward ? b : a, far = p.upward ? a : b;
  if (p.inset == 0) return {near, far};
  const double s = near <= far ? 1.0 : -1.0;
  // The inset is a share of the length but at most 8 units at each end. On 300 to 0, an inset of
  // 0.01 gives 297 to 3, while 0.05 would ask for 15 and gives 292 to 8.
  const double m = std::min(std::fabs(far - near) * p.inset, 8.0);
  return {near + s * m, far - s * m};
}

void place_range(ResolvedScale& s, const RangePlacement& p, double a, double b) {
  // A range the placement marks as given is kept as it is, whatever extent the caller passes.
  if (p.given) return;
  const std::vector<double> r = placed_range(p, a, b);
  std::visit(overloaded{
                 [&](scale::OrdinalScale& o) {
                   // The bands are worked out from the fresh extent and not from the range already
                   // held, so placing a scale again does not pad it twice.
                   o.numeric_range = s.bands ? band_range(r, o.domain.size(), *s.bands) : r;
                   // The same range is held in two forms, and both have to be written together,
                   // here and in shift_range.
                   o.supplied_range.emplace(o.numeric_range.begin(), o.numeric_range.end());
                 },
                 [&](auto& c) {
                   c.range[0] = r[0];
                   c.range[1] = r[1];
                 },
             },
             s.v);
}

void place_position_ranges(ResolvedScales& s, double x_start, double x_end, double y_top, double y_bottom) {
  place_range(s.x, s.x_placement, x_start, x_end);
  place_range(s.y, s.y_placement, y_top, y_bottom);
}

// Moves both ends by the same distance, which leaves band steps and tick fractions as they were.
// No placement is consulted, so a given range moves too.
void shift_range(ResolvedScale& s, double d) {
  std::visit(overloaded{
                 [&](scale::OrdinalScale& o) {
                   for (double& r : o.numeric_range) r += d;
                   if (o.supplied_range)
                     for (auto& r : *o.supplied_range)
                       if (double* v = std::get_if<double>(&r)) *v += d;
                 },
                 [&](auto& c) {
                   c.range[0] += d;
                   c.range[1] += d;
                 },
             },
             s.v);
}

// ---------------------------------------------------------------- colour and shape

const color::ContinuousScheme* ResolvedColorScale::scheme() const {
  // The pointer leads into the variant and holds only until another kind of colour is stored
  // there. Binned and categorical colours have no scheme and give null, which color_for_value
  // relies on.
  if (const auto* s = std::get_if<SequentialColor>(&v)) return &s->scheme;
  if (const auto* d = std::get_if<DivergingColor>(&v)) return &d->scheme;
  return nullptr;
}

std::pair<double, double> ResolvedColorScale::bounds() const {
  if (const auto* s = std::get_if<SequentialColor>(&v)) return {s->lo, s->hi};
  if (const auto* d = std::get_if<DivergingColor>(&v)) return {d->lo, d->hi};
  if (const auto* b = std::get_if<BinnedColor>(&v)) return {b->lo, b->hi};
  return {0, 1};
}

// Only the outer bounds change: a diverging scale keeps its mid value and a binned one its bin
// edges. A categorical colour has no bounds and ignores the call.
void ResolvedColorScale::set_bounds(double lo, double hi) {
  if (auto* s = std::get_if<SequentialColor>(&v)) {
    s->lo = lo;
    s->hi = hi;
  } else if (auto* d = std::get_if<DivergingColor>(&v)) {
    d->lo = lo;
    d->hi = hi;
  } else if (auto* b = std::get_if<BinnedColor>(&v)) {
    b->lo = lo;
    b->hi = hi;
  }
}

namespace {
// The [0, 1] fraction of x between lo and hi along a colour's curve, clamped; NaN where the
// curve has no place for it (a log of a value not of the domain's sign).
double along_curve(const ColourCurve& c, double lo, double hi, double x, bool invert) {
  // With invert, x is a fraction and the result a value; otherwise the other way round. The log
  // and symlog scales here keep their default range, which has to be 0 to 1 for the result to be a
  // fraction.
  switch (c.kind) {
    case ColourCurve::Kind::Log: {
      scale::LogScale l;
      l.domain = {lo, hi};
      l.base = c.param;
      l.clamp = true;
      return invert ? scale::invert(l, x) : scale::scale(l, x);
    }
    case ColourCurve::Kind::Pow: {
      scale::PowScale p = scale::make_pow_scale({lo, hi}, {0, 1}, true, c.param);
      return invert ? scale::pow_invert(p, x) : scale::pow_map(p, x);
    }
    case ColourCurve::Kind::Symlog: {
      scale::SymlogScale l;
      l.domain = {lo, hi};
      l.constant = c.param;
      l.clamp = true;
      return invert ? scale::invert(l, x) : scale::scale(l, x);
    }
  }
  return std::nan("");
}
}  // namespace

std::optional<std::size_t> BinnedColor::bin_of(double x) const {
  std::optional<std::size_t> bin;
  if (const auto* q = std::get_if<scale::QuantizeScale>(&bins)) {
    bin = scale::bin_index(*q, x);
  } else if (const auto& b = std::get<scale::BinOrdinalScale>(bins); auto k = scale::scale(b, x)) {
    // (the last edge closes the last bin, as the first opens the first: a value on it is of it)
    bin = static_cast<std::size_t>(*k);
    if (b.bins.size() >= 2 && x == b.bins.back()) --*bin;
  }
  // Bins beyond the colours share the last one: with three colours, bin 5 becomes 2.
  if (bin && *bin >= colours.size()) bin = colours.size() - 1;
  return bin;
}

bool ResolvedColorScale::curved() const {
  const auto* s = std::get_if<SequentialColor>(&v);
  return s && s->curve;
}

// Gives the value that stands at a fraction of a colour bar. On a base 10 log curve from 1 to 100,
// 0.5 is the value 10, where the straight line gives 50.5. A diverging scale is read along that
// straight line as well, without regard to its mid value.
double ResolvedColorScale::bar_value(double at) const {
  auto [lo, hi] = bounds();
  if (const auto* s = std::get_if<SequentialColor>(&v); s && s->curve && lo < hi)
    return along_curve(*s->curve, lo, hi, at, true);
  return lo + at * (hi - lo);
}

void ResolvedColorScale::set_scheme(color::ContinuousScheme sch) {
  if (auto* s = std::get_if<SequentialColor>(&v)) {
    s->scheme = std::move(sch);
    // The stretch belongs to the scheme being replaced, so it goes back to its default along with
    // it.
    s->stretch = SchemeStretch{};
  } else if (auto* d = std::get_if<DivergingColor>(&v)) {
    d->scheme = std::move(sch);
    d->stretch = SchemeStretch{};
  }
}

double ResolvedColorScale::position_of(double x) const {
  auto [lo, hi] = bounds();
  // Bounds without an extent, as from a column of one repeated value, take the middle of the
  // scheme and avoid a division by 0.
  if (hi <= lo) return 0.5;
  if (const auto* s = std::get_if<SequentialColor>(&v); s && s->curve)
    return std::isnan(x) ? x : along_curve(*s->curve, lo, hi, x, false);
  if (!std::holds_alternative<DivergingColor>(v)) {
    // The clamping is done by comparisons that NaN fails, so a missing number comes out as NaN and
    // not as one of the ends.
    double t = (x - lo) / (hi - lo);
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    return t;
  }
  // Each side of the mid value fills half of the scheme at its own rate. With bounds -10 and 40
  // and a mid of 0, the value -5 is at 0.25 and 20 is at 0.75. A side without width answers 0.5,
  // which avoids dividing by 0.
  const double m = std::get<DivergingColor>(v).mid;
  if (x <= m) {
    if (m - lo == 0) return 0.5;
    double t = (x - lo) * 0.5 / (m - lo);
    if (t < 0) t = 0;
    if (t > 0.5) t = 0.5;
    return t;
  }
  if (hi - m == 0) return 0.5;
  double t = (x - m) * 0.5 / (hi - m) + 0.5;
  if (t < 0.5) t = 0.5;
  if (t > 1) t = 1;
  return t;
}

std::optional<Color> ResolvedColorScale::color_for_value(double x) const {
  if (const auto* b = std::get_if<BinnedColor>(&v)) {
    const auto bin = b->bin_of(x);
    return bin ? b->colours[*bin] : color::k_null_color;
  }
  const color::ContinuousScheme* s = scheme();
  if (!s) return std::nullopt;
  // (a value a curve cannot place, a log's zero, has no colour of the scheme)
  const double t = position_of(x);
  // Only a number that the curve cannot place is caught here. A value that was NaN to begin with
  // goes on to the stretch as it does without a curve.
  if (curved() && std::isnan(t) && !std::isnan(x)) return color::k_null_color;
  // A scheme was found above, so the scale is sequential or diverging and the second get cannot
  // throw.
  const SchemeStretch& stretch =
      std::holds_alternative<SequentialColor>(v) ? std::get<SequentialColor>(v).stretch : std::get<DivergingColor>(v).stretch;
  return stretch.colour(*s, t);
}

std::optional<Color> ResolvedColorScale::color_for_str(std::string_view text) const {
  if (const auto* c = std::get_if<CategoricalColor>(&v)) {
    if (c->palette.empty()) return std::nullopt;
    auto i = find_in(c->index, c->domain, text, c->index.built());
    if (!i) return std::nullopt;
    // With null_last the final entry of the domain stands for null and takes the null colour, so
    // it has to be tested before the palette is consulted.
    if (c->null_last && *i + 1 == c->domain.size()) return color::k_null_color;
    // The palette starts over when there are more categories than colours: with ten colours, the
    // twelfth category takes the second.
    return c->palette[*i % c->palette.size()];
  }
  // A colour of numbers reads the label back as a number, and text that is none has no colour.
  auto x = layout::parse_float_label(text);
  if (!x) return std::nullopt;
  return color_for_value(*x);
}

std::optional<PointShape> ResolvedShapeScale::shape_for_str(std::string_view label) const {
  auto i = find_in(index, domain, label, index.built());
  // Unlike the colour palette this list does not start over, so a scale needs a shape for each
  // category it is to draw.
  if (!i || *i >= shapes.size()) return std::nullopt;
  return shapes[*i];
}

const std::vector<double>* ResolvedDashScale::pattern_for_str(std::string_view label) const {
  auto i = find_in(index, domain, label, index.built());
  // Null means that the category has no pattern. An empty pattern is a different answer, a solid
  // line, so callers have to test the pointer and not the length. The pointer leads into this
  // scale's own list.
  if (!i || *i >= patterns.size()) return nullptr;
  return &patterns[*i];
}

}  // namespace tvx::render
