// Axis layout: tick positions, the x label cascade (wrap, smaller font, rotation, thinning,
// shortening), minor ticks and axis titles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/clamped.hpp"
#include "base/limits.hpp"
#include "layout/layout_engine.hpp"

namespace tvx::layout {

namespace {

constexpr double kCos30 = 0.8660254037844387;
constexpr double kCos45 = 0.7071067811865476;
constexpr double kCos60 = 0.5000000000000001;

// Whether labels `w` wide and `block` high, turned to an angle of cosine c and sine s, take a
// `slot` each: their run across the axis (w c) is within it, and names stand apart a slot from
// one another, as thinning parts them (parallel boxes part along their text, w / c, or across
// it, block / s); `values` are thinned where they meet.
bool turned_apart(double w, double block, double c, double s, double slot, bool values) {
  return w * c <= slot && (values || std::min(w / c, block / s) <= slot);
}

// The least size names along a band axis are drawn at before some are left out: a band labels
// every one of its names while they stand apart at this share of the theme's label size or more.
constexpr double kLeastNameScale = 0.75;

// The font size at which labels of `block` height (at `fs`) stand `apart` along a band axis: `fs`
// where they do, else the size that makes them, down to the least (kLeastNameScale).
double names_apart_size(double block, double apart, double fs) {
  if (!(block > apart) || !(block > 0)) return fs;
  // (a hair below the quotient: the font's line is measured in single precision)
  return std::max(kLeastNameScale * fs, fs * apart / block * 0.9999);
}

// How many names of a band axis are left out (culled) without having been cut: thinned for room.
std::uint32_t names_thinned(const std::vector<AxisTick>& ticks) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(
      std::count_if(ticks.begin(), ticks.end(), [](const AxisTick& t) { return t.culled && !t.elided; }), UINT32_MAX));
}

struct Positions {
  std::vector<double> pos;
  double slot = 0;
  bool on_scale = false;  // placed by the scale's tick fractions (a continuous axis), not by bands
  std::vector<std::int64_t> steps;  // each tick's steps from the axis's anchor, when the fractions tell them
};

// Apply the inset toward the inside at both ends.
void inset_ends(double& start, double& end, double inset) {
  if (inset == 0) return;
  double m = std::min(std::fabs(end - start) * inset, 8.0);
  if (start <= end) {
    start += m;
    end -= m;
  } else {
    start -= m;
    end += m;
  }
}

// start/end: the axis ends in pixels; band_origin: where band 0 begins (x: left, y: top).
Positions tick_positions(const AxisLayoutInput& in, double start, double end, double band_origin) {
  std::size_t n = in.tick_labels.size();
  Positions p;
  double length = std::fabs(end - start);
  double step = n == 0 ? 0.0 : length / static_cast<double>(n);
  const auto& tf = in.tick_fractions;
  // Fractions are used only when there is one per label; a shorter list falls back to bands.
  if (tf && !tf->major.empty() && tf->major.size() >= n) {
    double s = start, e = end;
    inset_ends(s, e, tf->inset);
    std::vector<double> pos;
    pos.reserve(n);
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
      double v = s + (e - s) * tf->major[i];
      if (!std::isfinite(v)) finite = false;
      pos.push_back(v);
    }
    if (finite) {
      p.pos = std::move(pos);
      p.on_scale = !tf->categories;
      if (tf->steps_from_anchor.size() >= n)
        p.steps.assign(tf->steps_from_anchor.begin(), tf->steps_from_anchor.begin() + static_cast<std::ptrdiff_t>(n));
      if (p.pos.size() >= 2) {
        double best = INFINITY;
        for (std::size_t i = 1; i < p.pos.size(); ++i)
          best = std::min(best, std::fabs(p.pos[i] - p.pos[i - 1]));
        p.slot = best;
      } else {
        p.slot = step;
      }
      return p;
    }
  }
  p.pos.reserve(n);
  for (std::size_t i = 0; i < n; ++i) p.pos.push_back(band_origin + step * (static_cast<double>(i) + 0.5));
  p.slot = step;
  return p;
}

AxisTick major_tick(const Positions& p, std::size_t i, std::string label) {
  AxisTick t;
  t.position = p.pos[i];
  t.label = std::move(label);
  t.is_major = true;
  if (i < p.steps.size()) t.steps_from_anchor = p.steps[i];
  return t;
}

// Labels that would overlap along the axis are thinned with one stride k along the whole axis,
// the smallest that keeps each kept label clear of the next kept one. Which labels a stride
// keeps: with `steps` (each label's place in tick steps from the axis's anchor, one per
// position, running one way) those a multiple of k steps from the anchor, so that 0 stays when
// it is a tick and the rounder values are read (the first label alone when none is); without,
// every k-th from the first, and the last label too when it stands clear of the one kept before
// it. `gap(i, j)` is the distance along the axis that labels i and j need between their ticks.
// The result marks the labels left out; none when nothing overlaps.
template <class Gap>
std::vector<bool> thin_labels(const std::vector<double>& pos, const std::vector<std::int64_t>& steps, Gap gap) {
  const std::size_t n = pos.size();
  constexpr double kSlack = 1e-9;
  auto clear = [&](std::size_t i, std::size_t j) { return std::fabs(pos[j] - pos[i]) + kSlack >= gap(i, j); };
  std::vector<bool> culled(n, false);
  if (n < 2) return culled;
  const bool stepped = steps.size() == n;
  const bool up = stepped && steps[n - 1] >= steps[0];
  // The first label from `from` on that stride k keeps (n when none). With steps, a label that
  // is not a multiple sends the search on to the next multiple past it, found by bisection, so
  // a broken axis's gap is crossed at once.
  auto kept_from = [&](std::size_t from, std::size_t k) -> std::size_t {
    if (!stepped) return (from + k - 1) / k * k;
    const auto stride = static_cast<std::int64_t>(k);
    std::size_t j = from;
    while (j < n) {
      const std::int64_t r = (steps[j] % stride + stride) % stride;
      if (r == 0) return j;
      const std::int64_t target = up ? steps[j] + (stride - r) : steps[j] - r;
      j = static_cast<std::size_t>(std::partition_point(steps.begin() + static_cast<std::ptrdiff_t>(j) + 1, steps.end(),
                                                        [&](std::int64_t s) { return up ? s < target : s > target; }) -
                                   steps.begin());
    }
    return n;
  };
  // The labels stride k keeps, walked until two of them stand too close; whether none did.
  auto walk = [&](std::size_t k, auto&& keep) {
    std::size_t i = kept_from(0, k);
    if (i >= n) i = 0;
    keep(i);
    for (std::size_t j = kept_from(i + 1, k); j < n; i = j, j = kept_from(j + 1, k)) {
      if (!clear(i, j)) return false;
      keep(j);
    }
    return true;
  };
  std::size_t k = 1;
  for (; k < n; ++k)
    if (walk(k, [](std::size_t) {})) break;
  if (k == 1) return culled;
  culled.assign(n, true);
  walk(k, [&](std::size_t i) { culled[i] = false; });
  if (stepped) return culled;
  const std::size_t last = n - 1;
  if (culled[last] && clear(last - last % k, last)) culled[last] = false;
  return culled;
}

// The number labels an evenly stepped run keeps after thinning drop the decimals in which every
// one of them ends in a zero: 0.45, 0.50, 0.55 ... thinned to 0.50, 0.60 ... read 0.5, 0.6, in one
// form still (the mantissas of the exponent form alike: 1.0e9, 2.0e9 read 1e9, 2e9). Labels that are
// not all plain numbers with decimals ("0" aside: time labels, names) stay.
void trim_shown_decimals(std::vector<AxisTick>& ticks) {
  // Where the mantissa's decimals of a plain number end ([-]digits.digits[e[-]digits]); none else.
  auto decimals_end = [](const std::string& s) -> std::optional<std::size_t> {
    auto digits = [&](std::size_t i) {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      return i;
    };
    std::size_t i = s.starts_with('-') ? 1 : 0;
    std::size_t j = digits(i);
    if (j == i || j >= s.size() || s[j] != '.') return std::nullopt;
    const std::size_t end = digits(j + 1);
    if (end == j + 1) return std::nullopt;
    if (end == s.size()) return end;
    if (s[end] != 'e') return std::nullopt;
    i = end + 1 + (end + 1 < s.size() && s[end + 1] == '-' ? 1 : 0);
    j = digits(i);
    return j > i && j == s.size() ? std::optional(end) : std::nullopt;
  };
  std::vector<AxisTick*> shown;
  for (AxisTick& t : ticks)
    if (!t.culled && !t.label.empty() && t.label != "0") shown.push_back(&t);
  if (shown.empty()) return;
  for (;;) {
    for (AxisTick* t : shown) {
      const std::optional<std::size_t> end = decimals_end(t->label);
      if (!end || t->label[*end - 1] != '0') return;
    }
    for (AxisTick* t : shown) {
      const std::size_t end = *decimals_end(t->label);
      // (the point goes with the last decimal)
      const bool last = t->label[end - 2] == '.';
      t->label.erase(end - (last ? 2 : 1), last ? 2 : 1);
    }
  }
}

// A continuous axis draws at most one tick every limits::kTickSpacing pixels of its length, on
// average (a tick count far above what the length holds): past that only the ticks it labels
// stay, and of those every k-th where they are still too many.
void keep_ticks_apart(std::vector<AxisTick>& ticks, double length) {
  const std::size_t most = clamped<std::size_t>(std::floor(std::fabs(length) / limits::kTickSpacing), 1) + 1;
  if (ticks.size() <= most) return;
  std::erase_if(ticks, [](const AxisTick& t) { return t.culled; });
  if (ticks.size() <= most) return;
  const std::size_t k = (ticks.size() + most - 1) / most;
  std::vector<AxisTick> kept;
  kept.reserve(most);
  for (std::size_t i = 0; i < ticks.size(); i += k) kept.push_back(std::move(ticks[i]));
  ticks = std::move(kept);
}

void copy_pass_through(const AxisLayoutInput& in, AxisLayout& a) {
  a.show_labels = in.show_labels;
  a.show_ticks = in.show_ticks;
  a.show_domain = in.show_domain;
  a.show_grid = in.show_grid;
  a.title_font_size = in.title_font_size;
  a.title_color_rgba = in.title_color_rgba;
  a.label_padding = in.label_padding;
}



// The height of a label's block of lines: one line, and 1.2 x fs for each line after it.
double block_height(const std::string& label, const TextMetrics& m, double fs) {
  return m.line(fs) + further_lines_height(label, fs);
}

// How far below the label line a drawn x label reaches (as x_label_depth measures it): the
// height of its box, rotation applied.
double label_depth(const std::string& label, double angle, const TextMetrics& m, double fs) {
  const double block = block_height(label, m, fs);
  if (angle == 0) return block;
  const double r = angle * 0.017453292519943295;
  return std::fabs(std::sin(r)) * widest_line(label, m, fs) + std::fabs(std::cos(r)) * block;
}

// A label shortened to reach at most `max_depth` below the label line. A straight label keeps
// the lines that fit (its first line at least), the last of them running on into the rest of
// the label and cut with "…" to the label's width; a rotated label is cut with "…" to the
// length that fits.
std::string fit_depth(const std::string& label, double angle, const TextMetrics& m, double fs,
                      double max_depth) {
  if (angle == 0) {
    // Line i (from 0) ends m.line(fs) + 1.2 x fs x i below the label line.
    const double further = std::floor((max_depth - m.line(fs)) / (1.2 * fs));
    std::size_t start = 0;  // of the last line kept
    for (double i = 0; i < further; ++i) {
      const std::size_t end = label.find('\n', start);
      if (end == std::string::npos) return label;
      start = end + 1;
    }
    if (label.find('\n', start) == std::string::npos) return label;
    std::string rest = label.substr(start);
    std::replace(rest.begin(), rest.end(), '\n', ' ');
    return label.substr(0, start) + truncate_label(rest, m, widest_line(label, m, fs), fs);
  }
  const double r = angle * 0.017453292519943295;
  const double s = std::fabs(std::sin(r)), c = std::fabs(std::cos(r));
  const auto breaks = static_cast<double>(std::count(label.begin(), label.end(), '\n'));
  const double room = (max_depth - c * (m.line(fs) + 1.2 * fs * breaks)) / std::max(s, 1e-6);
  return truncate_label(label, m, room, fs);
}

// The drawn labels that would reach deeper than `max_depth` are shortened (fit_depth) and
// marked elided; returns how many were not elided before. Values (`values`: labels placed by a
// scale's ticks) are never cut, a number or date cut short reading as another: those are left
// out (culled) instead, and so are names that would keep nothing but "…".
std::uint32_t fit_label_depth(std::vector<AxisTick>& ticks, const TextMetrics& m, double label_font_size,
                              double max_depth, bool values) {
  std::uint32_t shortened = 0;
  for (AxisTick& t : ticks) {
    if (t.culled || t.label.empty()) continue;
    const double fs = t.label_font_size.value_or(label_font_size);
    if (!(label_depth(t.label, t.label_angle, m, fs) > max_depth)) continue;
    if (values) {
      t.culled = true;
      continue;
    }
    std::string fitted = fit_depth(t.label, t.label_angle, m, fs, max_depth);
    if (fitted == t.label) continue;
    t.culled = reads_nothing(fitted);
    t.label = std::move(fitted);
    if (!t.elided) ++shortened;
    t.elided = true;
  }
  return shortened;
}

// Names cut to one text though they differ are cut again where they part, or left out
// (keep_cut_labels_apart; values are never cut). `room(t)` is the length tick t's label had.
template <class Room>
void keep_cut_names_apart(std::vector<AxisTick>& ticks, const std::vector<std::string>& own, Room room,
                          const TextMetrics& m, double label_font_size) {
  std::vector<std::string> shown, labels;
  std::vector<double> rooms;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < ticks.size() && i < own.size(); ++i) {
    if (ticks[i].culled) continue;
    shown.push_back(ticks[i].label);
    labels.push_back(own[i]);
    rooms.push_back(room(ticks[i]));
    at.push_back(i);
  }
  if (at.size() < 2) return;
  const auto still = keep_cut_labels_apart(shown, labels, rooms, m,
                                           ticks[at[0]].label_font_size.value_or(label_font_size), false);
  for (std::size_t k = 0; k < at.size(); ++k) {
    ticks[at[k]].elided = ticks[at[k]].elided || shown[k] != labels[k];
    ticks[at[k]].label = std::move(shown[k]);
  }
  // (names that still read as one another are left out: a reader could not tell them apart)
  for (std::size_t k : still) ticks[at[k]].culled = true;
}

// The x axis ticks over [start, end]: the label cascade (wrap, smaller font, rotation,
// thinning, shortening) fills the ticks, minor ticks and elision count of `res`; names that
// would reach deeper than `max_label_depth` below the label line are shortened to it, values
// left out.
void x_axis_ticks(const AxisLayoutInput& in, double start, double end, const TextMetrics& m, double label_font_size,
                  double max_label_depth, XAxisResult& res) {
  Positions p = tick_positions(in, start, end, start);
  const std::size_t n = in.tick_labels.size();
  const double slot = p.slot;
  std::vector<double> widths;
  widths.reserve(n);
  for (const auto& l : in.tick_labels) widths.push_back(widest_line(l, m, label_font_size));
  auto all = [&](auto pred) { return std::all_of(widths.begin(), widths.end(), pred); };

  std::vector<std::string> labels = in.tick_labels;
  std::vector<bool> elided(n, false), culled(n, false);
  double angle = 0;
  std::optional<double> reduced_font;

  if (in.label_angle) {
    angle = *in.label_angle;
    double c = std::fabs(std::cos(angle * 0.017453292519943295));
    if (!all([&](double w) { return c * w <= slot; })) {
      for (std::size_t i = 0; i < n; ++i) {
        if (c * widths[i] <= slot) continue;
        labels[i] = truncate_label(in.tick_labels[i], m, slot / std::max(c, 1e-6), label_font_size);
        elided[i] = true;
        ++res.elided_count;
      }
    }
    // (labels at a fixed angle that still stand over one another are thinned below)
  } else {
    const double threshold = 0.9 * slot;
    const double reduced = label_font_size * 0.82;
    // A vertical label occupies its block of lines along the axis.
    double vertical_extent = 0;
    for (const auto& l : in.tick_labels) vertical_extent = std::max(vertical_extent, block_height(l, m, label_font_size));
    if (in.straight || all([&](double w) { return w <= threshold; })) {
      // horizontal as they are
    } else if (auto wrapped = wrap_axis_labels(in.tick_labels, m, threshold, label_font_size, p.on_scale)) {
      labels = std::move(*wrapped);
    } else if (std::all_of(in.tick_labels.begin(), in.tick_labels.end(), [&](const std::string& l) {
                 return widest_line(l, m, reduced) <= threshold;
               })) {
      reduced_font = reduced;
    } else if (auto wrapped_small = wrap_axis_labels(in.tick_labels, m, threshold, reduced, p.on_scale)) {
      labels = std::move(*wrapped_small);
      reduced_font = reduced;
    } else if (all([&](double w) { return turned_apart(w, vertical_extent, kCos30, kCos60, slot, p.on_scale); })) {
      angle = -30;
    } else if (all([&](double w) { return turned_apart(w, vertical_extent, kCos45, kCos45, slot, p.on_scale); })) {
      angle = -45;
    } else if (all([&](double w) { return turned_apart(w, vertical_extent, kCos60, kCos30, slot, p.on_scale); })) {
      angle = -60;
    } else if (n == 0 || vertical_extent <= slot) {
      angle = -90;
    } else {
      angle = -90;
      // Vertical labels thicker than their slot stand over one another, however few they are
      // (shortening a label along its text would not part them): names take a smaller size
      // that parts them, down to the least, and are then thinned by their extent along the axis.
      if (!p.on_scale) {
        const double fitted = names_apart_size(vertical_extent, slot, label_font_size);
        if (fitted < label_font_size) {
          reduced_font = fitted;
          vertical_extent *= fitted / label_font_size;
        }
      }
      if (vertical_extent > slot)
        culled = thin_labels(p.pos, p.steps, [&](std::size_t, std::size_t) { return vertical_extent; });
    }
  }
  std::vector<AxisTick> ticks;
  ticks.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    AxisTick t = major_tick(p, i, std::move(labels[i]));
    t.label_angle = angle;
    t.elided = elided[i];
    t.culled = culled[i];
    t.label_font_size = reduced_font;
    ticks.push_back(std::move(t));
  }
  // Whatever the cascade chose, no label is drawn over another: ticks on a continuous scale, and
  // names that no step above thinned (at a fixed angle, or turned), are thinned where they overlap.
  if (p.on_scale || std::none_of(culled.begin(), culled.end(), [](bool c) { return c; }))
    thin_tick_labels(ticks, AxisOrient::Bottom, m, label_font_size);
  // (a name cut to "…" alone is left out: it would read as no name)
  for (AxisTick& t : ticks)
    if (t.elided && reads_nothing(t.label)) t.culled = true;
  res.elided_count += fit_label_depth(ticks, m, label_font_size, max_label_depth, p.on_scale);
  if (!p.on_scale)
    keep_cut_names_apart(ticks, in.tick_labels, [&](const AxisTick& t) {
      // (along its slot at an angle of its own, and along its text to the room's depth)
      const double r = t.label_angle * 0.017453292519943295;
      const double c = std::fabs(std::cos(r)), s = std::fabs(std::sin(r));
      double room = in.label_angle ? slot / std::max(c, 1e-6) : kUnboundedLabels;
      if (t.label_angle != 0 && max_label_depth < kUnboundedLabels)
        room = std::min(room, (max_label_depth - c * m.line(t.label_font_size.value_or(label_font_size))) / std::max(s, 1e-6));
      return room;
    }, m, label_font_size);
  // (the names left out for room are counted with those cut)
  if (!p.on_scale) res.elided_count += names_thinned(ticks);
  res.labels_elided = res.elided_count > 0;
  if (p.on_scale) keep_ticks_apart(ticks, end - start);
  res.axis.ticks = std::move(ticks);
  res.axis.minor_ticks = layout_minor_ticks(in, start, end);
}

}  // namespace

double widest_line(std::string_view s, const TextMetrics& m, double fs) {
  double w = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '\n') {
      w = std::max(w, m.width(s.substr(start, i - start), fs));
      start = i + 1;
    }
  }
  return w;
}

std::optional<std::vector<std::string>> wrap_axis_labels(const std::vector<std::string>& labels, const TextMetrics& m,
                                                         double max_w, double fs, bool alike) {
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (const auto& l : labels) {
    std::optional<std::string> w;
    if (alike) {
      // (its first line, the tick's own text; the day or year it names under it stays whole)
      w = l;
      std::replace(w->begin(), w->begin() + static_cast<std::ptrdiff_t>(std::min(w->find('\n'), w->size())), ' ', '\n');
    } else {
      w = wrap_label(l, m, max_w, fs);
    }
    if (!w || widest_line(*w, m, fs) > max_w) return std::nullopt;
    out.push_back(std::move(*w));
  }
  return out;
}

double further_lines_height(std::string_view s, double fs) {
  return 1.2 * fs * static_cast<double>(std::count(s.begin(), s.end(), '\n'));
}

RotatedLabelPlace rotated_label_place(double angle_degrees, double font_size, double block_height) {
  const double r = angle_degrees * 0.017453292519943295;
  const double s = std::sin(r), c = std::cos(r);
  RotatedLabelPlace p;
  // Text runs along (c, s) and the box's downward side is (-s, c): with a negative angle the
  // text rises to the right, so its end is the part nearest the plot.
  p.anchor = s < 0 ? TextAnchor::End : TextAnchor::Start;
  // The box spans [-font_size, block_height - font_size] across the text, from the baseline.
  const double centre = block_height * 0.5 - font_size;
  p.dx = centre * s;
  p.dy = -std::min(-font_size * c, (block_height - font_size) * c);
  return p;
}

double x_label_depth(const AxisLayout& axis, const TextMetrics& m, double label_font_size) {
  double depth = m.line(label_font_size);
  if (!axis.show_labels) return depth;
  for (const AxisTick& t : axis.ticks) {
    if (t.culled || t.label.empty()) continue;
    const double fs = t.label_font_size.value_or(label_font_size);
    depth = std::max(depth, label_depth(t.label, t.label_angle, m, fs));
  }
  return depth;
}

namespace {

// How far left and right an x tick's label reaches on the canvas, as the axis draws it: a
// straight label centred on its tick; a rotated one along its text from its anchor, across it
// from a font size above the first baseline to the end of its block, turned about the anchor.
std::pair<double, double> x_label_extent(const AxisTick& t, const TextMetrics& m, double label_font_size) {
  const double fs = t.label_font_size.value_or(label_font_size);
  const double w = widest_line(t.label, m, fs);
  if (t.label_angle == 0) return {t.position - 0.5 * w, t.position + 0.5 * w};
  const double block = block_height(t.label, m, fs);
  const RotatedLabelPlace place = rotated_label_place(t.label_angle, fs, block);
  const double r = t.label_angle * 0.017453292519943295;
  const double c = std::cos(r), s = std::sin(r);
  const double x0 = place.anchor == TextAnchor::End ? -w : 0.0, x1 = x0 + w;
  double left = std::numeric_limits<double>::infinity(), right = -left;
  for (double along : {x0, x1})
    for (double across : {-fs, block - fs}) {
      const double x = t.position + place.dx + along * c - across * s;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  return {left, right};
}

}  // namespace

std::pair<double, double> x_label_reach(const AxisLayout& axis, const TextMetrics& m, double label_font_size) {
  std::pair<double, double> reach{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  if (!axis.show_labels) return reach;
  for (const AxisTick& t : axis.ticks) {
    if (t.culled || t.label.empty()) continue;
    const auto [left, right] = x_label_extent(t, m, label_font_size);
    reach = {std::min(reach.first, left), std::max(reach.second, right)};
  }
  return reach;
}

void leave_out_x_labels_past(AxisLayout& axis, const TextMetrics& m, double label_font_size, double from, double to) {
  if (!axis.show_labels) return;
  constexpr double kSlack = 0.5;
  auto off = [&](const AxisTick& t) {
    if (t.culled || t.label.empty()) return false;
    const auto [left, right] = x_label_extent(t, m, label_font_size);
    return left < from - kSlack || right > to + kSlack;
  };
  if (std::none_of(axis.ticks.begin(), axis.ticks.end(), off)) return;
  std::vector<AxisTick> ticks(axis.ticks.begin(), axis.ticks.end());
  for (AxisTick& t : ticks)
    if (off(t)) t.culled = true;
  axis.ticks = std::move(ticks);
}

std::vector<AxisTick> layout_minor_ticks(const AxisLayoutInput& in, double start, double end) {
  std::vector<AxisTick> out;
  if (!in.tick_fractions) return out;
  double s = start, e = end;
  inset_ends(s, e, in.tick_fractions->inset);
  for (double f : in.tick_fractions->minor) {
    double v = s + (e - s) * f;
    if (!std::isfinite(v)) continue;
    AxisTick t;
    t.position = v;
    t.is_major = false;
    out.push_back(std::move(t));
  }
  return out;
}

const AxisLayoutInput& axis_at_level(const AxisLayoutInput& in, double length, bool vertical, const TextMetrics& m,
                                     double label_font_size, std::optional<AxisLayoutInput>& held) {
  if (in.coarser.empty() || !in.tick_fractions || in.label_angle || in.label_format || in.tick_values ||
      !(length > 0))
    return in;
  // How the labels of a level show at their places along the axis: neighbours apart as they
  // are, unturned as the x label cascade shows them (wrapped, smaller), or not without turning.
  enum class Shown { Apart, Unturned, Turned };
  auto shown = [&](const std::vector<std::string>& labels, const TickFractions& tf) {
    if (tf.major.size() < labels.size()) return Shown::Turned;
    double s = 0, e = length;
    inset_ends(s, e, tf.inset);
    bool apart = true;
    double slot = kUnboundedLabels;
    for (std::size_t i = 1; i < labels.size(); ++i) {
      const double d = std::fabs(e - s) * std::fabs(tf.major[i] - tf.major[i - 1]);
      const double need =
          vertical ? 0.5 * (block_height(labels[i - 1], m, label_font_size) + block_height(labels[i], m, label_font_size))
                   : 0.5 * (widest_line(labels[i - 1], m, label_font_size) + widest_line(labels[i], m, label_font_size)) / 0.9;
      apart = apart && !(d + 1e-9 < need);
      slot = std::min(slot, d);
    }
    if (apart) return Shown::Apart;
    if (vertical) return Shown::Turned;
    const double reduced = label_font_size * 0.82;
    const bool small = std::all_of(labels.begin(), labels.end(),
                                   [&](const std::string& l) { return widest_line(l, m, reduced) <= 0.9 * slot; });
    return small || wrap_axis_labels(labels, m, 0.9 * slot, label_font_size, !tf.categories) ||
                   wrap_axis_labels(labels, m, 0.9 * slot, reduced, !tf.categories)
               ? Shown::Unturned
               : Shown::Turned;
  };
  std::size_t k = 0;  // 0: its own ticks; k: coarser[k - 1]
  Shown how = shown(in.tick_labels, *in.tick_fractions);
  while (how == Shown::Turned && k < in.coarser.size()) {
    ++k;
    how = shown(in.coarser[k - 1].labels, in.coarser[k - 1].fractions);
  }
  if (k == 0 && (vertical || how != Shown::Apart)) return in;
  held = in;
  held->coarser.clear();
  if (k > 0) {
    held->tick_labels = in.coarser[k - 1].labels;
    held->tick_fractions = in.coarser[k - 1].fractions;
  }
  held->straight = in.straight || (how == Shown::Apart && !vertical);
  return *held;
}

void thin_tick_labels(std::vector<AxisTick>& ticks, AxisOrient orient, const TextMetrics& m,
                      double label_font_size) {
  const std::size_t n = ticks.size();
  if (n < 2) return;
  const bool across = orient == AxisOrient::Left || orient == AxisOrient::Right;
  // Counted from where the scale starts: the leftmost tick, or the lowest (largest y).
  const bool reversed = across ? ticks.front().position < ticks.back().position
                               : ticks.front().position > ticks.back().position;
  auto at = [&](std::size_t i) -> AxisTick& { return ticks[reversed ? n - 1 - i : i]; };
  std::vector<double> pos, w, block;
  std::vector<std::int64_t> steps;
  pos.reserve(n);
  w.reserve(n);
  block.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double fs = at(i).label_font_size.value_or(label_font_size);
    pos.push_back(at(i).position);
    w.push_back(widest_line(at(i).label, m, fs));
    block.push_back(block_height(at(i).label, m, fs));
    if (at(i).steps_from_anchor) steps.push_back(*at(i).steps_from_anchor);
  }
  std::vector<bool> thinned;
  if (across) {
    // (blocks of lines centred on their ticks)
    thinned = thin_labels(pos, steps, [&](std::size_t i, std::size_t j) { return (block[i] + block[j]) * 0.5; });
  } else {
    const double rad = ticks.front().label_angle * 0.017453292519943295;
    const double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
    thinned = thin_labels(pos, steps, [&](std::size_t i, std::size_t j) {
      if (s < 1e-9) return (w[i] + w[j]) * 0.5;
      // Parallel rotated boxes stand clear when apart along their text or across it (by their
      // blocks of lines).
      const double apart = (block[i] + block[j]) * 0.5 / s;
      return c < 1e-9 ? apart : std::min(std::max(w[i], w[j]) / c, apart);
    });
  }
  for (std::size_t i = 0; i < n; ++i)
    if (thinned[i]) at(i).culled = true;
  if (steps.size() == n && std::find(thinned.begin(), thinned.end(), true) != thinned.end()) trim_shown_decimals(ticks);
}

XAxisResult layout_x_axis(const AxisLayoutInput& in, const Rect& plot, std::uint64_t panel_index,
                          std::uint32_t /*cull_threshold*/, const TextMetrics& m,
                          double label_font_size, double default_title_font_size,
                          double default_title_padding, const XAxisResult* same_ticks,
                          double max_label_depth) {
  XAxisResult res;
  AxisLayout& a = res.axis;
  a.orient = AxisOrient::Bottom;
  a.panel_index = panel_index;
  double start = plot.x, end = plot.x + plot.w;
  if (same_ticks) {
    a.ticks = same_ticks->axis.ticks;
    a.minor_ticks = same_ticks->axis.minor_ticks;
    res.labels_elided = same_ticks->labels_elided;
    res.elided_count = same_ticks->elided_count;
  } else {
    std::optional<AxisLayoutInput> held;
    x_axis_ticks(axis_at_level(in, plot.w, false, m, label_font_size, held), start, end, m, label_font_size,
                 max_label_depth, res);
  }
  a.axis_line = Rect{plot.x, plot.y + plot.h, plot.w, 1};
  copy_pass_through(in, a);
  const double x_tfs = in.title_font_size.value_or(default_title_font_size);
  std::optional<std::string> x_title = in.title ? fit_axis_title(*in.title, m, plot.w, x_tfs) : std::nullopt;
  if (x_title) {
    double tfs = x_tfs;
    double gap = in.title_padding.value_or(default_title_padding);
    // The title stands below the labels actually drawn: all their lines, rotated boxes
    // included (one line of labels when they are straight and single).
    res.label_depth = same_ticks && same_ticks->label_depth > 0 ? same_ticks->label_depth
                                                                 : x_label_depth(a, m, label_font_size);
    double labels = res.label_depth;
    if (in.label_padding) labels += std::max(*in.label_padding, 0.0) - 2;
    a.title = AxisTitle{std::move(*x_title), plot.x + plot.w * 0.5, plot.y + plot.h + labels + gap + m.line(tfs) * 0.5,
                        0};
  }
  return res;
}

AxisLayout layout_y_axis(const AxisLayoutInput& own, const Rect& plot, std::uint64_t panel_index,
                         const TextMetrics& m, double label_font_size,
                         double default_title_font_size, double default_title_padding,
                         const AxisLayout* same_ticks, double max_label_width) {
  AxisLayout a;
  a.orient = AxisOrient::Left;
  a.panel_index = panel_index;
  double start = plot.y + plot.h, end = plot.y;
  std::optional<AxisLayoutInput> held;
  const AxisLayoutInput& in = axis_at_level(own, plot.h, true, m, label_font_size, held);
  if (same_ticks) {
    a.ticks = same_ticks->ticks;
    a.minor_ticks = same_ticks->minor_ticks;
  } else {
    Positions p = tick_positions(in, start, end, plot.y);
    // Names closer than their lines take a smaller size that parts them, down to the least.
    double names_size = label_font_size;
    if (!p.on_scale && !in.label_angle && p.pos.size() >= 2) {
      double block = 0;
      for (const auto& l : in.tick_labels) block = std::max(block, block_height(l, m, label_font_size));
      names_size = names_apart_size(block, p.slot, label_font_size);
    }
    std::vector<AxisTick> ticks;
    ticks.reserve(in.tick_labels.size());
    for (std::size_t i = 0; i < in.tick_labels.size(); ++i) {
      const std::string& label = in.tick_labels[i];
      // A value is never cut (it would read as another): one wider than the room is left out.
      if (p.on_scale && max_label_width < kUnboundedLabels && widest_line(label, m, label_font_size) > max_label_width) {
        ticks.push_back(major_tick(p, i, label));
        ticks.back().culled = true;
        continue;
      }
      ticks.push_back(major_tick(p, i, fit_lines(label, m, max_label_width, names_size)));
      if (names_size < label_font_size) ticks.back().label_font_size = names_size;
      ticks.back().elided = ticks.back().label != label;
      // (a name cut to "…" alone is left out: it would read as no name)
      ticks.back().culled = ticks.back().elided && reads_nothing(ticks.back().label);
    }
    if (!p.on_scale) keep_cut_names_apart(ticks, in.tick_labels, [&](const AxisTick&) { return max_label_width; }, m, names_size);
    // (labels turned as the axis options say, about their ends beside the ticks)
    if (in.label_angle)
      for (AxisTick& t : ticks) t.label_angle = *in.label_angle;
    // Values and names alike: labels closer than a line are thinned (ticks and grid lines stay).
    thin_tick_labels(ticks, AxisOrient::Left, m, label_font_size);
    if (p.on_scale) keep_ticks_apart(ticks, end - start);
    a.ticks = std::move(ticks);
    a.minor_ticks = layout_minor_ticks(in, start, end);
  }
  a.axis_line = Rect{plot.x, plot.y, 1, plot.h};
  const double y_tfs = in.title_font_size.value_or(default_title_font_size);
  // Turned along the left side, the title runs at most the plot's height.
  if (std::optional<std::string> title = in.title ? fit_axis_title(*in.title, m, plot.h, y_tfs) : std::nullopt) {
    double widest = 0;
    for (const auto& l : in.tick_labels) widest = std::max(widest, widest_line(l, m, label_font_size));
    widest = std::min(widest, max_label_width);
    double tfs = y_tfs;
    double gap = in.title_padding.value_or(default_title_padding);
    // Turned, the further lines of the title run toward the plot: the first stands beyond them.
    const double further = further_lines_height(*title, tfs);
    a.title = AxisTitle{std::move(*title), plot.x - widest - gap - m.line(tfs) * 0.5 - further,
                        plot.y + plot.h * 0.5, -90};
  }
  copy_pass_through(in, a);
  return a;
}

}  // namespace tvx::layout
