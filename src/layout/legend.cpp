// Legend phase: main legend (symbol legend or colour bar) and the stacked size/shape legends.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/clamped.hpp"
#include "layout/layout_engine.hpp"

namespace tvx::layout {

namespace {

struct AuxMeasure {
  double width = 0, height = 0;
};

// The length of the line keys of a legend of dash patterns: one full period of its longest
// pattern (a list of odd length twice over, as a stroke repeats it), so that each key shows its
// whole pattern; at least a plain key's.
template <class Entries>
double dash_key_length(const Entries& entries) {
  double longest = kKeyLine;
  for (const auto& e : entries) {
    if (!e.dash) continue;
    double period = 0;
    for (double d : *e.dash) period += std::isfinite(d) && d > 0 ? d : 0;
    if (e.dash->size() % 2 == 1) period *= 2;
    // (a key of a pattern longer than a legend holds shows its first period's start)
    longest = std::max(longest, std::min(period, 4 * kKeyLine));
  }
  return longest;
}

// The symbol of a shape legend's entry: its shape, or a line of its dash pattern, `key` long.
void shape_symbol(LegendEntryLayout& le, const AuxShapeEntry& e, double key) {
  le.symbol_kind = e.dash ? SymbolKind::Line : SymbolKind::Circle;
  if (e.dash) {
    le.dash = e.dash;
    le.stroke_width = e.stroke_width;
    le.line_length = key;
  } else {
    le.shape_name = e.shape_name;
  }
}

AuxMeasure measure_aux_legend(const AuxLegendInput& in, const TextMetrics& m, double label_size,
                              double lh, double title_line, double title_size) {
  double title_part = in.title ? title_line + further_lines_height(*in.title, title_size) + 8 : 0;
  bool shape = in.kind == AuxLegendInput::Kind::Shape;
  std::size_t count = shape ? in.shape_entries.size() : in.size_entries.size();
  if (count == 0) return AuxMeasure{32, title_part + 16};
  double widest = 0, rmax = 0;
  if (shape) {
    for (const auto& e : in.shape_entries) widest = std::max(widest, m.width(e.label, label_size));
  } else {
    for (const auto& e : in.size_entries) {
      widest = std::max(widest, m.width(e.label, label_size));
      rmax = std::max(rmax, e.radius);
    }
  }
  double symbol_col = shape ? 16 + dash_key_length(in.shape_entries) - kKeyLine : std::max(12.0, 2 * rmax) + 4;
  double row = shape ? lh : std::max(lh, 2 * rmax);
  double n = static_cast<double>(count);
  double height = row * n + 4 * (n - 1) + title_part + 16;
  // (its title, 8 pixels in, as wide as it needs as well)
  const double title_width = in.title ? widest_line(*in.title, m, title_size) + 16 : 0.0;
  return AuxMeasure{std::max(widest + symbol_col + 16, title_width), height};
}

// Puts the midpoint's label among the colour bar's labels (ordered from the bottom up, or from
// the left along a bar that lies horizontally): it replaces the inner labels that would print
// over it (so that no thinning after leaves it out), and is left out when an end label would.
// `along` is a label's place along the bar, `clear` whether two labels stand apart.
template <class Along, class Clear>
void place_mid_tick(std::vector<ColorbarTick>& ticks, ColorbarTick mid, Along along, Clear clear) {
  auto near = [&](const ColorbarTick& t) { return !clear(t, mid); };
  if (near(ticks.front()) || near(ticks.back())) return;
  const double at = along(mid);
  std::erase_if(ticks, near);
  const bool up = along(ticks.back()) > along(ticks.front());
  auto after = std::find_if(ticks.begin(), ticks.end(),
                            [&](const ColorbarTick& t) { return up ? along(t) > at : along(t) < at; });
  ticks.insert(after, std::move(mid));
}

// The labels of a colour bar that would print over one another are left out. Round values
// evenly stepped (each label's steps from 0 known, but the midpoint's) keep the multiples of one
// stride of steps, the smallest that leaves two of them or more, the midpoint with them, clear of
// one another: 0 stays where the bar holds it, and the labels keep one step. Others keep the
// first, then each that stands clear of the last kept; the last label takes the place of the
// one kept before it when those two would meet (the first stays).
template <class Clear>
void thin_colorbar_ticks(std::vector<ColorbarTick>& ticks, Clear clear) {
  if (ticks.size() < 2) return;
  const auto stepped = static_cast<std::size_t>(
      std::count_if(ticks.begin(), ticks.end(), [](const ColorbarTick& t) { return t.steps_from_zero.has_value(); }));
  if (stepped >= 2 && stepped + 1 >= ticks.size()) {
    for (std::int64_t k = 1; k <= static_cast<std::int64_t>(stepped); ++k) {
      std::vector<ColorbarTick> kept;
      std::size_t on_stride = 0;
      for (const ColorbarTick& t : ticks)
        if (!t.steps_from_zero || *t.steps_from_zero % k == 0) {
          on_stride += t.steps_from_zero ? 1 : 0;
          kept.push_back(t);
        }
      if (on_stride < 2) break;
      bool apart = true;
      for (std::size_t j = 1; j < kept.size() && apart; ++j) apart = clear(kept[j - 1], kept[j]);
      if (!apart) continue;
      if (kept.size() != ticks.size()) ticks = std::move(kept);
      return;
    }
  }
  std::vector<ColorbarTick> kept;
  kept.push_back(ticks.front());
  for (std::size_t j = 1; j + 1 < ticks.size(); ++j)
    if (clear(kept.back(), ticks[j])) kept.push_back(ticks[j]);
  const ColorbarTick& last = ticks.back();
  if (kept.size() > 1 && !clear(kept.back(), last)) kept.pop_back();
  if (clear(kept.back(), last)) kept.push_back(last);
  if (kept.size() != ticks.size()) ticks = std::move(kept);
}

// A text of one or more lines with each line at most max_width wide (fit_label of each).
std::string fit_lines(const std::string& text, const TextMetrics& m, double max_width, double fs) {
  if (text.find('\n') == std::string::npos) return fit_label(text, m, max_width, fs);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    out += fit_label(std::string_view(text).substr(start, end == std::string::npos ? end : end - start), m,
                     max_width, fs);
    if (end == std::string::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

// Entries cut to their room that read alike though their labels differ are cut again in the
// middle (keep_cut_labels_apart); one that still reads as another is written whole.
void keep_cut_entries_apart(std::vector<LegendEntryLayout>& entries, const std::vector<std::string>& labels,
                            const std::vector<double>& rooms, const TextMetrics& m, double fs) {
  std::vector<std::string> shown;
  shown.reserve(entries.size());
  for (const auto& e : entries) shown.push_back(e.label);
  keep_cut_labels_apart(shown, labels, rooms, m, fs, true);
  for (std::size_t i = 0; i < entries.size() && i < shown.size(); ++i) entries[i].label = std::move(shown[i]);
}

// Moves a legend with everything it places.
void shift_legend(LegendLayout& lg, double dx, double dy) {
  lg.rect.x += dx;
  lg.rect.y += dy;
  if (lg.title) {
    lg.title->x += dx;
    lg.title->y += dy;
  }
  for (auto& e : lg.entries) {
    e.symbol_anchor_x += dx;
    e.label_anchor_x += dx;
    e.symbol_anchor_y += dy;
    e.label_anchor_y += dy;
  }
  if (lg.colorbar) {
    lg.colorbar->bar_rect.x += dx;
    lg.colorbar->bar_rect.y += dy;
    for (auto& t : lg.colorbar->ticks) {
      t.y += dy;
      if (t.x) *t.x += dx;
    }
  }
}

// The further legends of a legend above or below the plot, clear of the axes: each lies in a
// row, its title first and its entries side by side, along the main legend while the band has
// room for it across and in height, else in rows under it (a band at the bottom grows upward).
// The rows take at most what leaves the plot half the inner height; legends past that, and
// entries past the width, are left out (and counted).
void layout_aux_rows(InnerRect& in, LegendOrient orient, const std::vector<AuxLegendInput>& aux, const TextMetrics& m,
                     double label_size, double lh, double title_line, double title_size, double inner_h,
                     LayoutResult& out) {
  LegendLayout& main = *out.legend;
  const double left = in.left, right = in.left + std::max(in.w, 0.0);
  // Where the main legend's content ends.
  double end = main.rect.x;
  if (main.title) end = std::max(end, main.title->x + widest_line(main.title->text, m, title_size));
  for (const auto& e : main.entries) end = std::max(end, e.label_anchor_x + widest_line(e.label, m, label_size));
  if (main.colorbar) end = std::max(end, main.rect.x + main.rect.w);
  const double band = main.rect.h;
  const double room = std::max(0.5 * inner_h - band, 0.0);
  struct Placed {
    LegendLayout lg;
    std::size_t row;
    double height;
  };
  std::vector<Placed> placed;
  std::vector<double> rows;  // the heights of the rows under the main legend's band
  std::size_t row = 0;
  double x = end + 16;
  std::size_t dropped = 0;
  for (std::size_t k = 0; k < aux.size(); ++k) {
    const AuxLegendInput& a = aux[k];
    const bool shape = a.kind == AuxLegendInput::Kind::Shape;
    const std::size_t n = shape ? a.shape_entries.size() : a.size_entries.size();
    double widest = 0, largest = 0;
    for (const auto& e : a.shape_entries) widest = std::max(widest, widest_line(e.label, m, label_size));
    for (const auto& e : a.size_entries) {
      widest = std::max(widest, widest_line(e.label, m, label_size));
      largest = std::max(largest, e.radius);
    }
    const double rmax = std::max(6.0, largest);
    const double key = dash_key_length(a.shape_entries);  // (the line of a dash pattern)
    const double symbol = shape ? 18 + key - kKeyLine : 2 * rmax + 4;  // from an entry's start to its label
    const double item = symbol + widest + 8;
    const double title_w = a.title ? widest_line(*a.title, m, title_size) + 8 : 0.0;
    const double title_further = a.title ? further_lines_height(*a.title, title_size) : 0.0;
    double height = (shape ? lh : std::max(lh, 2 * rmax)) + 16;
    if (a.title) height = std::max(height, title_line + title_further + 16);
    auto capacity = [&](double from) {
      const double c = std::floor((right - from - title_w) / item);
      return c >= static_cast<double>(n) ? n : c > 0 ? static_cast<std::size_t>(c) : std::size_t{0};
    };
    const double used = std::accumulate(rows.begin(), rows.end(), 0.0);
    // Along the main legend when as tall as its band at most; along a row under it while the row,
    // grown to its height, stays within the room.
    const bool beside = row == 0 ? height <= band + 1e-9 : used - rows.back() + std::max(rows.back(), height) <= room;
    if (!(beside && capacity(x) == n)) {
      // a row of its own under the last one
      if (capacity(left) == 0 || used + height > room) {
        dropped += n;
        continue;
      }
      rows.push_back(0);
      row = rows.size();
      x = left;
    }
    const std::size_t fit = capacity(x);
    LegendLayout lg;
    lg.orient = orient;
    lg.direction = LegendDirection::Horizontal;
    const double cy = height * 0.5;
    if (a.title) lg.title = LegendTitle{*a.title, x + 8, cy + title_line / 3.0 - title_further * 0.5};
    for (std::size_t i = 0; i < fit; ++i) {
      const double x0 = x + 8 + title_w + item * static_cast<double>(i);
      LegendEntryLayout le;
      le.symbol_anchor_y = cy;
      le.label_anchor_y = cy + label_size * 0.35;
      le.label_anchor_x = x0 + symbol;
      le.symbol_kind = SymbolKind::Circle;
      if (shape) {
        le.label = a.shape_entries[i].label;
        le.symbol_anchor_x = x0 + 8 + 0.5 * (key - kKeyLine);
        shape_symbol(le, a.shape_entries[i], key);
      } else {
        le.label = a.size_entries[i].label;
        le.symbol_anchor_x = x0 + rmax;
        le.symbol_radius = a.size_entries[i].radius;
        le.color_hex = a.size_entries[i].color;
        le.opacity = a.size_entries[i].opacity;
      }
      lg.entries.push_back(std::move(le));
    }
    dropped += n - fit;
    const double width = 8 + title_w + item * static_cast<double>(fit);
    lg.rect = Rect{x, 0, width, height};
    x += width + 8;
    if (row > 0) rows[row - 1] = std::max(rows[row - 1], height);
    placed.push_back(Placed{std::move(lg), row, height});
  }
  const double extra = std::accumulate(rows.begin(), rows.end(), 0.0);
  if (orient == LegendOrient::Top) {
    in.top += extra;
  } else {
    shift_legend(main, 0, -extra);
  }
  in.h = std::max(in.h - extra, 0.0);
  for (auto& p : placed) {
    double top = main.rect.y, h = band;
    if (p.row > 0) {
      top += band + std::accumulate(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(p.row - 1), 0.0);
      h = rows[p.row - 1];
    }
    shift_legend(p.lg, 0, top + (h - p.height) * 0.5);
    out.aux_legends.push_back(std::move(p.lg));
  }
  if (dropped != 0)
    out.warnings.push_back(LegendOverflowed{static_cast<std::uint32_t>(std::min<std::size_t>(dropped, UINT32_MAX))});
}

}  // namespace

// The shortest a colour bar that lies horizontally is made by cutting its title.
constexpr double kShortestBar = 60;

void layout_legends(InnerRect& in, const ThemeInputs& theme,
                    const std::vector<LegendEntryInput>& entries,
                    const std::optional<std::string>& legend_title,
                    const std::optional<ColorbarInput>& colorbar, const TextMetrics& m,
                    const LegendOptions& opt, const std::vector<AuxLegendInput>& aux,
                    LayoutResult& out) {
  const double label_size = opt.label_font_size.value_or(theme.font_size);
  const double lh = m.line(label_size);
  const double title_size = theme.legend_title_font_size;
  const LegendOrient orient = theme.legend_orient;
  const bool side = orient == LegendOrient::Right || orient == LegendOrient::Left;
  const double title_line = m.line(title_size);
  // The foot of the inner rectangle: legends stacked under the main one stop above it.
  const double foot = in.top + in.h;
  const double inner_w = in.w, inner_h = in.h;

  bool use_colorbar = colorbar && opt.type != std::optional<std::string>("symbol") &&
                      (opt.type == std::optional<std::string>("gradient") || entries.empty());
  std::size_t placed = 0;
  // Content bottom of the main legend, for stacking the further legends.
  double stack_y = 0;

  if (use_colorbar && !colorbar->stops.empty()) {
    // The labels the options keep of a list (and the places of those labels).
    auto select = [&](auto labels) {
      if (!opt.tick_count) return labels;
      std::uint64_t k = *opt.tick_count;
      std::size_t count = labels.size();
      if (k == 0 || count == 0) {
        labels.clear();
      } else if (k >= count) {
        // keep all
      } else if (k == 1) {
        labels.resize(1);
      } else {
        decltype(labels) kept;
        kept.reserve(k);
        for (std::uint64_t j = 0; j < k; ++j)
          kept.push_back(labels[static_cast<std::size_t>(j * (count - 1) / (k - 1))]);
        labels = std::move(kept);
      }
      return labels;
    };
    std::vector<std::string> labels = select(opt.values ? *opt.values : colorbar->tick_labels);
    std::vector<std::int64_t> steps;
    if (!opt.values && colorbar->tick_steps.size() == colorbar->tick_labels.size()) steps = select(colorbar->tick_steps);
    auto steps_of = [&](std::size_t j) { return j < steps.size() ? std::optional(steps[j]) : std::nullopt; };
    // Where each label stands along the bar, from its low end (0) to its high end (1): the
    // computed labels at their values, others evenly spaced.
    std::vector<double> at;
    if (!opt.values && colorbar->tick_at.size() == colorbar->tick_labels.size()) {
      at = select(colorbar->tick_at);
    } else {
      for (std::size_t j = 0; j < labels.size(); ++j)
        at.push_back(labels.size() == 1 ? 0.0 : static_cast<double>(j) / static_cast<double>(labels.size() - 1));
    }
    double length = opt.gradient_length ? std::max(*opt.gradient_length, 1.0) : 180.0;
    double thickness = opt.gradient_thickness ? std::max(*opt.gradient_thickness, 1.0) : 14.0;
    double widest = 0;
    for (const auto& l : labels) widest = std::max(widest, m.width(l, label_size));
    const bool mid_tick = colorbar->mid_tick && !opt.values && !opt.tick_count && !labels.empty();
    if (mid_tick) widest = std::max(widest, m.width(colorbar->mid_tick->label, label_size));
    std::optional<std::string> title = legend_title;
    const double title_block = title ? title_line + further_lines_height(*title, title_size) + 8 : 0.0;
    double gap = theme.column_padding;
    LegendLayout lg;
    lg.orient = orient;
    lg.direction = LegendDirection::Vertical;
    ColorbarLayout cb;
    cb.stops = colorbar->stops;
    // The labels are values: they are never cut (a number cut short reads as another), and those
    // that would print over a neighbour are left out.
    // Beside the plot, computed labels that would take more than half the inner width are
    // written in fewer characters when the colour bar has them so.
    std::optional<std::string> mid_label;
    if (mid_tick) mid_label = colorbar->mid_tick->label;
    if (side && !opt.values && colorbar->short_labels.size() == colorbar->tick_labels.size() &&
        thickness + 4 + widest + 16 > std::max(0.5 * in.w, 0.0)) {
      labels = select(colorbar->short_labels);
      widest = 0;
      for (const auto& l : labels) widest = std::max(widest, m.width(l, label_size));
      if (mid_tick) {
        mid_label = colorbar->short_mid_label.value_or(*mid_label);
        widest = std::max(widest, m.width(*mid_label, label_size));
      }
    }
    if (side) {
      double width = thickness + 4 + widest + 16;
      if (title) width = std::max(width, widest_line(*title, m, title_size) + 16);
      // At most half the inner width beside the plot: a longer title is cut with "…" to fit,
      // while the labels keep the width they need.
      const double most = std::max(0.5 * in.w, 0.0);
      if (width > most) {
        width = std::max(most, std::min(thickness + 4 + widest + 16, std::max(in.w, 0.0)));
        if (title) *title = fit_lines(*title, m, width - 16, title_size);
      }
      double height = std::max(length, lh) + title_block + 16;
      Rect r;
      if (orient == LegendOrient::Right) {
        r = Rect{in.left + in.w - width, in.top, width, std::min(height, in.h)};
      } else {
        r = Rect{in.left, in.top, width, std::min(height, in.h)};
        in.left += width + gap;
      }
      in.w = std::max(in.w - width - gap, 0.0);
      lg.rect = r;
      if (title) lg.title = LegendTitle{*title, r.x + 8, r.y + 8 + title_line * 0.8};
      double bar_top = r.y + 8 + title_block;
      double bar_bottom = std::min(length + bar_top, r.y + r.h - 8);
      cb.bar_rect = Rect{r.x + 8, bar_top, thickness, bar_bottom - bar_top};
      double bar_h = bar_bottom - bar_top;
      for (std::size_t j = 0; j < labels.size(); ++j)
        cb.ticks.push_back(ColorbarTick{labels[j], bar_bottom - bar_h * at[j], std::nullopt, steps_of(j)});
      auto along = [](const ColorbarTick& t) { return t.y; };
      auto clear = [&](const ColorbarTick& a, const ColorbarTick& b) { return !(std::fabs(a.y - b.y) < lh); };
      if (mid_tick)
        place_mid_tick(cb.ticks, ColorbarTick{*mid_label, bar_bottom - bar_h * colorbar->mid_tick->at, std::nullopt, std::nullopt},
                       along, clear);
      thin_colorbar_ticks(cb.ticks, clear);
      stack_y = r.y + 8;
      stack_y = std::max(stack_y, bar_bottom);
      for (const auto& t : cb.ticks) stack_y = std::max(stack_y, t.y + lh * 0.5);
    } else {
      // Above or below the plot the bar lies along the width, as the legends there do: the
      // title before it, centred on the bar, and the labels centred under their ticks, the end
      // ones kept within the legend's rectangle. A title that leaves the bar less than
      // kShortestBar pixels is cut with "…".
      lg.direction = LegendDirection::Horizontal;
      const double room = std::max(in.w, 0.0);
      const double lead = labels.empty() ? 0.0 : 0.5 * m.width(labels.front(), label_size);
      const double trail = labels.size() < 2 ? 0.0 : 0.5 * m.width(labels.back(), label_size);
      const double right_in = std::max(8.0, trail);
      double title_w = title ? widest_line(*title, m, title_size) : 0.0;
      auto left_in = [&] { return title ? 16 + title_w + lead : std::max(8.0, lead); };
      if (title && room - left_in() - right_in < std::min(length, kShortestBar)) {
        *title = fit_lines(*title, m, std::max(room - std::min(length, kShortestBar) - right_in - lead - 16, 0.0),
                           title_size);
        title_w = widest_line(*title, m, title_size);
      }
      const double bar_w = std::max(std::min(length, room - left_in() - right_in), 1.0);
      const double width = std::min(left_in() + bar_w + right_in, room);
      const double title_h = title ? title_line + further_lines_height(*title, title_size) : 0.0;
      // the bar, a tick, two pixels and a line of labels (or the title, when taller), 8 pixels in
      const double height = std::max(thickness + 4 + 2 + lh, title_h) + 16;
      Rect r;
      if (orient == LegendOrient::Top) {
        r = Rect{in.left, in.top, width, height};
        in.top += height + gap;
      } else {
        r = Rect{in.left, in.top + in.h - height, width, height};
      }
      in.h = std::max(in.h - height - gap, 0.0);
      lg.rect = r;
      const double bar_top = r.y + 8, bar_x = r.x + left_in();
      if (title)
        lg.title = LegendTitle{*title, r.x + 8,
                               bar_top + 0.5 * thickness + title_line / 3.0 - further_lines_height(*title, title_size) * 0.5};
      cb.bar_rect = Rect{bar_x, bar_top, bar_w, thickness};
      const double bar_bottom = bar_top + thickness;
      for (std::size_t j = 0; j < labels.size(); ++j)
        cb.ticks.push_back(ColorbarTick{labels[j], bar_bottom, bar_x + bar_w * at[j], steps_of(j)});
      auto along = [](const ColorbarTick& t) { return t.x.value_or(0); };
      auto clear = [&](const ColorbarTick& a, const ColorbarTick& b) {
        const double need = 0.5 * (m.width(a.label, label_size) + m.width(b.label, label_size)) + 4;
        return !(std::fabs(along(a) - along(b)) < need);
      };
      if (mid_tick)
        place_mid_tick(cb.ticks, ColorbarTick{colorbar->mid_tick->label, bar_bottom, bar_x + bar_w * colorbar->mid_tick->at, std::nullopt},
                       along, clear);
      thin_colorbar_ticks(cb.ticks, clear);
      stack_y = bar_bottom + 6 + lh;
    }
    lg.colorbar = std::move(cb);
    out.legend = std::move(lg);
  } else if (!use_colorbar && !entries.empty()) {
    std::optional<SymbolKind> forced;
    if (opt.symbol_type) {
      const std::string& s = *opt.symbol_type;
      if (s == "circle") forced = SymbolKind::Circle;
      else if (s == "square" || s == "rect") forced = SymbolKind::Square;
      else if (s == "line") forced = SymbolKind::Line;
    }
    LegendDirection dir = opt.direction ? *opt.direction
                          : theme.legend_direction ? *theme.legend_direction
                          : side ? LegendDirection::Vertical
                                 : LegendDirection::Horizontal;
    const std::size_t n = entries.size();
    const double nd = static_cast<double>(n);
    // A label or title of several lines takes the height of its lines (1.2 x its font size for
    // each line after the first), and its widest line across.
    double widest = 0, further = 0, tallest = 0;
    std::vector<double> extra(n, 0.0);
    // (the keys of dash patterns as long as their longest period: the labels stand further in)
    const double key = forced ? kKeyLine : dash_key_length(entries), key_extra = key - kKeyLine;
    for (std::size_t i = 0; i < n; ++i) {
      widest = std::max(widest, widest_line(entries[i].label, m, label_size) + key_extra);
      extra[i] = further_lines_height(entries[i].label, label_size);
      further += extra[i];
      tallest = std::max(tallest, extra[i]);
    }
    double gaps = std::max(nd - 1, 0.0);
    // Entries in columns lie in rows of `columns`, column by column as wide as its widest entry
    // (its symbol and label), 8 pixels apart.
    std::size_t columns =
        dir == LegendDirection::Vertical && theme.legend_columns && *theme.legend_columns >= 2 && n >= 2
            ? std::min<std::size_t>(*theme.legend_columns, n)
            : 1;
    // Above or below the plot, a column of entries goes on in as many columns as the band's width
    // holds (unless the theme sets their number), in as few rows as they leave, before the band
    // leaves any entry out.
    const bool columns_in_band = !side && dir == LegendDirection::Vertical;
    if (columns_in_band && !theme.legend_columns && n >= 2) {
      const double fit = std::floor((std::max(in.w - 16, 0.0) + 8) / (widest + 16 + 8));
      const std::size_t most = fit >= nd ? n : fit >= 1 ? static_cast<std::size_t>(fit) : 1;
      // (the rows they take, each as full as the next but one: where the band, half the inner
      // height at most, holds them all)
      const std::size_t rows = (n + most - 1) / most;
      const double title_part = legend_title ? title_line + further_lines_height(*legend_title, title_size) + 8 : 0.0;
      const double held = std::floor((std::max(in.h * 0.5 - 16 - title_part, 0.0) + 4) / (lh + tallest + 4));
      columns = held >= static_cast<double>(rows) ? (n + rows - 1) / rows : most;
    }
    // Beside the plot, a column of entries taller than the inner height goes on in further
    // columns (unless the theme sets their number), as many as it needs and as its share of the
    // width (half the inner width, as a column beside the plot takes at most) holds, before it
    // leaves any entry out.
    if (side && dir == LegendDirection::Vertical && !theme.legend_columns && n >= 2) {
      const double title_part = legend_title ? title_line + further_lines_height(*legend_title, title_size) + 8 : 0.0;
      const double held = std::floor((std::max(in.h - 16 - title_part, 0.0) + 4) / (lh + tallest + 4));
      if (held < nd) {
        const double fit = std::floor((std::max(in.w * 0.5 - 16, 0.0) + 8) / (widest + 16 + 8));
        const std::size_t most = fit >= nd ? n : fit >= 1 ? static_cast<std::size_t>(fit) : 1;
        const std::size_t wanted = held >= 1 ? static_cast<std::size_t>(std::ceil(nd / held)) : n;
        columns = std::min(most, wanted);
      }
    }
    // A row of entries holds at most the configured number of columns, the rest going on in
    // further rows.
    const std::size_t row_columns =
        dir == LegendDirection::Horizontal && theme.legend_columns && *theme.legend_columns >= 1
            ? *theme.legend_columns
            : n;
    // Beside the plot, a legend in rows stands under its title, as a column of entries does.
    const bool rows_beside = side && dir == LegendDirection::Horizontal;
    std::vector<double> column_w(columns, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      column_w[i % columns] =
          std::max(column_w[i % columns], widest_line(entries[i].label, m, label_size) + key_extra + 16);
    const double columns_w =
        std::accumulate(column_w.begin(), column_w.end(), 0.0) + 8 * static_cast<double>(columns - 1);
    double width, height;
    if (rows_beside) {
      // (as wide as a row of them all, or of the configured columns)
      const double k = static_cast<double>(std::min(n, row_columns));
      width = 4 * std::max(k - 1, 0.0) + (widest + 16) * k;
      height = lh + tallest;
    } else if (side) {
      width = columns >= 2 ? columns_w : widest + 16;
      height = 4 * gaps + lh * nd + further;
    } else if (columns_in_band) {
      width = columns >= 2 ? columns_w : widest + 16;
      height = lh + tallest;
    } else {
      width = 4 * gaps + (widest + 16) * nd;
      height = lh + tallest;
    }
    width += 16;
    height += 16;
    double title_width = 0;
    const double title_further = legend_title ? further_lines_height(*legend_title, title_size) : 0.0;
    if (legend_title) {
      title_width = widest_line(*legend_title, m, title_size);
      if (side || columns_in_band) {
        width = std::max(width, title_width + 16);
        height += title_line + title_further + 8;
      } else {
        width += title_width + 8;
        height = std::max(height, title_line + title_further + 16);
      }
    }
    // A column of entries in a band above or below the plot stands under its title: the band
    // holds the title and its rows of entries (the first always drawn).
    if (columns_in_band && n > 0) {
      double rows_h = -4;
      for (std::size_t row = 0; row * columns < n; ++row) {
        double row_extra = 0;
        for (std::size_t i = row * columns; i < std::min(n, (row + 1) * columns); ++i) row_extra = std::max(row_extra, extra[i]);
        rows_h += lh + row_extra + 4;
      }
      height = std::max(height, 16 + (legend_title ? title_line + title_further + 8 : 0.0) + rows_h);
    }
    // A row of entries above or below the plot that the band's width cannot hold goes on in
    // further rows, as many as the entries need (the band takes at most half the inner height).
    const double row_pitch = lh + tallest + 4;
    if (!side && dir == LegendDirection::Horizontal && n > 0) {
      // (an entry wider than the band takes a row of its own, its label cut to the band)
      const double per_row = std::max(
          std::min(std::floor((std::max(in.w - 16 - (legend_title ? title_width + 8 : 0.0), 0.0) + 4) / (widest + 20)),
                   static_cast<double>(row_columns)),
          1.0);
      if (per_row >= 1 && per_row < nd) {
        const double rows = std::ceil(nd / per_row);
        height = std::max(height, 16 + rows * row_pitch - 4);
      }
    }
    Rect r;
    if (side) {
      double column = std::clamp(std::min(width, in.w * 0.5) + 8, 0.0, std::max(in.w, 0.0));
      if (orient == LegendOrient::Right) {
        r = Rect{in.left + in.w - column + 8, in.top, std::max(column - 8, 0.0), in.h};
      } else {
        r = Rect{in.left, in.top, std::max(column - 8, 0.0), in.h};
        in.left += column;
      }
      in.w -= column;
    } else {
      double band = std::clamp(std::min(height, in.h * 0.5), 0.0, std::max(in.h, 0.0));
      if (orient == LegendOrient::Top) {
        r = Rect{in.left, in.top, in.w, band};
        in.top += band;
      } else {
        r = Rect{in.left, in.top + in.h - band, in.w, band};
      }
      in.h -= band;
    }
    LegendLayout lg;
    lg.rect = r;
    lg.orient = orient;
    lg.direction = dir;
    double title_block = 0;
    // A legend wider than its rectangle keeps its title and the labels of a column of entries
    // inside it, 8 pixels in: longer ones are cut with "…" (entries in a row that do not fit
    // are left out).
    const bool cut = width > r.w + 1e-6;
    const double inside = cut ? std::max(r.w - 16, 0.0) : kUnboundedLabels;
    if (legend_title) {
      if (dir == LegendDirection::Vertical || rows_beside) {
        lg.title = LegendTitle{fit_lines(*legend_title, m, inside, title_size), r.x + 8, r.y + 8 + title_line};
        title_block = title_line + title_further + 8;
      } else {
        // The lines the band holds, 8 pixels in (the first always), the last one kept ending
        // with "…" when lines remain.
        const double lines = 1 + std::floor(std::max(r.h - 16 - title_line, 0.0) / (1.2 * title_size));
        std::string text = wrap_title(fit_lines(*legend_title, m, inside, title_size), m, inside, title_size, lines);
        if (text != *legend_title) title_width = widest_line(text, m, title_size);
        // (its lines centred on the band)
        const double y = r.y + r.h * 0.5 + title_line / 3.0 - further_lines_height(text, title_size) * 0.5;
        lg.title = LegendTitle{std::move(text), r.x + 8, y};
        title_block = title_width + 8;
      }
    }
    bool fit_labels = false;
    std::vector<std::string> own_labels;
    std::vector<double> rooms;
    // (a label starts 16 pixels right of x0, further by a longer key, and is cut to `room` when
    // it is finite)
    auto place = [&](std::size_t i, double x0, double y, double room = kUnboundedLabels) {
      LegendEntryLayout e;
      room = std::min(room, r.x + r.w - 8 - (x0 + 16 + key_extra));
      e.label = fit_labels ? fit_lines(entries[i].label, m, room, label_size) : entries[i].label;
      own_labels.push_back(entries[i].label);
      rooms.push_back(room);
      e.symbol_anchor_x = x0 + 6 + 0.5 * key_extra;
      e.label_anchor_x = x0 + 16 + key_extra;
      e.line_length = key;
      e.symbol_anchor_y = e.label_anchor_y = y;
      e.symbol_kind = forced.value_or(entries[i].kind);
      // (the category's shape or dash, unless the legend asks for a symbol of its own)
      if (!forced) {
        e.shape_name = entries[i].shape_name;
        e.dash = entries[i].dash;
      }
      e.opacity = entries[i].opacity;
      lg.entries.push_back(std::move(e));
    };
    if (dir == LegendDirection::Vertical) {
      // Where each column starts, and the room its labels have: the width of its widest entry;
      // in a rectangle too narrow for those, the widest columns are made as narrow as it takes,
      // alike, and their longer labels cut.
      std::vector<double> column_x(columns, 0.0), column_room(columns, kUnboundedLabels);
      std::vector<double> drawn_w = column_w;
      const double inside_w = std::max(r.w - 16, 0.0);
      if (columns >= 2 && columns_w > inside_w + 1e-6) {
        std::vector<double> ascending = column_w;
        std::sort(ascending.begin(), ascending.end());
        double left_w = std::max(inside_w - 8 * static_cast<double>(columns - 1), 0.0);
        std::size_t k = columns;
        for (double w : ascending) {
          if (w * static_cast<double>(k) > left_w) break;
          left_w -= w;
          --k;
        }
        const double most = k > 0 ? left_w / static_cast<double>(k) : kUnboundedLabels;
        for (std::size_t c = 0; c < columns; ++c)
          if (column_w[c] > most) {
            drawn_w[c] = most;
            column_room[c] = std::max(most - 16 - key_extra, 0.0);
          }
      }
      for (std::size_t c = 1; c < columns; ++c) column_x[c] = column_x[c - 1] + drawn_w[c - 1] + 8;
      double pitch = lh + 4;
      // A row of entries is a pitch apart from the next, and further by the further lines of its
      // tallest label: `below[row]`, those of the rows before it.
      const std::size_t rows_of_all = (n + columns - 1) / columns;
      std::vector<double> below(rows_of_all + 1, 0.0);
      for (std::size_t row = 0; row < rows_of_all; ++row) {
        double row_extra = 0;
        for (std::size_t i = row * columns; i < std::min(n, (row + 1) * columns); ++i)
          row_extra = std::max(row_extra, extra[i]);
        below[row + 1] = below[row] + row_extra;
      }
      std::size_t capacity;
      if (!(pitch > 0)) {
        capacity = 1;
      } else if (further > 0) {
        const double room = std::max(r.h - 16 - title_block, 0.0) + 4;
        std::size_t rows = 0;
        while (rows < rows_of_all &&
               pitch * static_cast<double>(rows + 1) + below[rows + 1] <= room)
          ++rows;
        capacity = rows == 0 ? 1 : std::min(rows * columns, n);
      } else {
        double rows = std::floor((std::max(r.h - 16 - title_block, 0.0) + 4) / pitch);
        double cap = rows * static_cast<double>(columns);
        capacity = cap <= 1 ? 1 : cap >= nd ? n : clamped<std::size_t>(cap, 1);
      }
      capacity = std::min(capacity, n);
      // (in a band above or below the plot, a first row the band cannot hold is not drawn
      // either: the legend then has no room)
      if (!side && pitch + below[1] > std::max(r.h - 16 - title_block, 0.0) + 4 + 1e-6) capacity = 0;
      fit_labels = cut || std::any_of(column_room.begin(), column_room.end(), [](double w) { return std::isfinite(w); });
      for (std::size_t i = 0; i < capacity; ++i) {
        std::size_t col = i % columns, row = i / columns;
        double x0 = r.x + 8 + column_x[col];
        double y = lh * 0.5 + r.y + 8 + title_block + pitch * static_cast<double>(row) + below[row];
        place(i, x0, y, column_room[col]);
      }
    } else if (rows_beside) {
      // In rows under the title, as many entries to a row as the column's width holds (one at
      // least, its label cut to the width), as many rows as its height holds (one at least).
      const double item_w = widest + 16 + 4;
      const double cap = item_w > 0 ? std::floor((std::max(r.w - 16, 0.0) + 4) / item_w) : nd;
      const std::size_t per_row =
          std::max<std::size_t>(std::min(cap >= nd ? n : cap >= 1 ? static_cast<std::size_t>(cap) : 1, row_columns), 1);
      fit_labels = !(cap >= 1);
      const double rows = std::max(std::floor((std::max(r.h - 16 - title_block, 0.0) + 4) / row_pitch), 1.0);
      const std::size_t capacity =
          rows * static_cast<double>(per_row) >= nd ? n : clamped<std::size_t>(rows, 1) * per_row;
      for (std::size_t i = 0; i < capacity; ++i)
        place(i, r.x + 8 + item_w * static_cast<double>(i % per_row),
              lh * 0.5 + r.y + 8 + title_block + row_pitch * static_cast<double>(i / per_row));
    } else {
      double item_w = widest + 16 + 4;
      double available = std::max(r.w - 16 - title_block, 0.0);
      std::size_t per_row = 0;
      if (item_w > 0) {
        double cap = std::floor((available + 4) / item_w);
        per_row = cap >= nd ? n : cap > 0 ? static_cast<std::size_t>(cap) : 0;
        per_row = std::min(per_row, row_columns);
      }
      // Above or below the plot, entries wider than the band stand one to a row, their labels
      // cut to it ("…"), where the band has room for a label beside a key: a legend names what
      // it can rather than nothing.
      if (!side && per_row == 0 && n > 0 && available - 16 - key_extra > m.width("\xE2\x80\xA6", label_size) * 2) {
        per_row = 1;
        item_w = available + 4;
        fit_labels = true;
      }
      // (above or below the plot, in as many rows as the band holds, a row at least)
      std::size_t rows = per_row > 0 ? 1 : 0;
      if (!side && per_row > 0 && per_row < n)
        rows = clamped<std::size_t>((r.h - 16 + 4) / row_pitch, 1, (n + per_row - 1) / per_row, 1);
      const std::size_t capacity = std::min(n, per_row * rows);
      const std::size_t used = per_row > 0 ? (capacity + per_row - 1) / per_row : 0;
      // (labels of several lines centred on the band as a block, and so the rows)
      const double first = r.y + r.h * 0.5 - tallest * 0.5 - 0.5 * row_pitch * static_cast<double>(used > 0 ? used - 1 : 0);
      for (std::size_t i = 0; i < capacity; ++i)
        place(i, r.x + 8 + title_block + item_w * static_cast<double>(i % per_row),
              first + row_pitch * static_cast<double>(i / per_row));
    }
    if (fit_labels) keep_cut_entries_apart(lg.entries, own_labels, rooms, m, label_size);
    // (in rows beside the plot, an entry whose label keeps not a character beside "…" is left out)
    if (rows_beside)
      std::erase_if(lg.entries, [](const LegendEntryLayout& e) { return reads_nothing(e.label); });
    placed = lg.entries.size();
    stack_y = r.y + 8;
    for (std::size_t i = 0; i < placed; ++i)
      stack_y = std::max(stack_y, lg.entries[i].symbol_anchor_y + lh * 0.5 + extra[i]);
    out.legend = std::move(lg);
  }

  std::size_t dropped = entries.size() > placed ? entries.size() - placed : 0;
  if (dropped != 0)
    out.warnings.push_back(LegendOverflowed{static_cast<std::uint32_t>(
        std::min<std::size_t>(dropped, UINT32_MAX))});

  if (aux.empty()) return;
  std::vector<AuxMeasure> sizes;
  double widest = 0;
  for (const auto& a : aux) {
    sizes.push_back(measure_aux_legend(a, m, label_size, lh, title_line, title_size));
    widest = std::max(widest, sizes.back().width);
  }
  // Above or below the plot the further legends lie along the main one, or in rows under it.
  if (out.legend && !side) {
    layout_aux_rows(in, orient, aux, m, label_size, lh, title_line, title_size, inner_h, out);
    return;
  }
  // Beside the plot they stand in the main legend's column, which takes the width the widest
  // of them needs (at most half the inner width, or the main legend's own width when wider):
  // the column grows away from the canvas's edge, and the plot gives up what it takes.
  double legend_x, y, column;
  if (!out.legend) {
    column = std::min(widest, in.w * 0.5);
    double col = std::clamp(column + 8, 0.0, std::max(in.w, 0.0));
    if (orient == LegendOrient::Left) {
      legend_x = in.left;
      in.left += col;
    } else {
      legend_x = in.left + in.w - column;
    }
    in.w -= col;
    y = in.top;
  } else {
    LegendLayout& main = *out.legend;
    column = main.rect.w;
    if (widest > column) {
      const double excess = std::max(std::min(widest, std::max(column, 0.5 * inner_w)) - column, 0.0);
      if (orient == LegendOrient::Left) {
        in.left += excess;
        in.w = std::max(in.w - excess, 0.0);
      } else {
        shift_legend(main, -excess, 0);
        in.w = std::max(in.w - excess - std::min(theme.column_padding, 0.0), 0.0);
      }
      main.rect.w += excess;
      column += excess;
    }
    legend_x = main.rect.x;
    y = stack_y;
  }
  // Titles and labels wider than the column are cut with "…" inside it, 8 pixels in.
  const double column_right = legend_x + std::max(column, 0.0);
  auto fit = [&](const std::string& text, double x, double fs) {
    return fit_lines(text, m, std::max(column_right - 8 - x, 0.0), fs);
  };
  // Entries (and whole legends) of the stack that would pass the foot are left out.
  std::size_t aux_dropped = 0;
  for (std::size_t k = 0; k < aux.size(); ++k) {
    const AuxLegendInput& a = aux[k];
    double top = y + 12;
    const std::size_t count = a.kind == AuxLegendInput::Kind::Shape ? a.shape_entries.size() : a.size_entries.size();
    if (top + 8 + (a.title ? title_line + 8 : 0) + lh > foot) {
      for (std::size_t j = k; j < aux.size(); ++j)
        aux_dropped += aux[j].kind == AuxLegendInput::Kind::Shape ? aux[j].shape_entries.size()
                                                                   : aux[j].size_entries.size();
      break;
    }
    LegendLayout lg;
    lg.rect = Rect{legend_x, top, sizes[k].width, sizes[k].height};
    lg.orient = LegendOrient::Right;
    lg.direction = LegendDirection::Vertical;
    double title_block = 0;
    if (a.title) {
      lg.title = LegendTitle{fit(*a.title, legend_x + 8, title_size), legend_x + 8, top + 8 + title_line};
      title_block = title_line + further_lines_height(*a.title, title_size) + 8;
    }
    double row_y = top + 8 + title_block;
    if (a.kind == AuxLegendInput::Kind::Shape) {
      const double key = dash_key_length(a.shape_entries), key_extra = key - kKeyLine;
      for (const auto& e : a.shape_entries) {
        if (row_y + lh > foot) break;
        LegendEntryLayout le;
        le.label = fit(e.label, legend_x + 24 + key_extra, label_size);
        le.symbol_anchor_x = legend_x + 14 + 0.5 * key_extra;
        le.label_anchor_x = legend_x + 24 + key_extra;
        le.symbol_anchor_y = row_y + lh * 0.5;
        le.label_anchor_y = le.symbol_anchor_y + label_size * 0.35;
        shape_symbol(le, e, key);
        lg.entries.push_back(std::move(le));
        row_y += lh + 4;
      }
    } else {
      double largest = 0;
      for (const auto& e : a.size_entries) largest = std::max(largest, e.radius);
      double rmax = std::max(6.0, largest);
      for (const auto& e : a.size_entries) {
        double row_h = std::max(2 * e.radius, lh);
        if (row_y + row_h > foot) break;
        LegendEntryLayout le;
        le.label = fit(e.label, legend_x + 8 + 2 * rmax + 4, label_size);
        le.symbol_anchor_x = legend_x + 8 + rmax;
        le.label_anchor_x = legend_x + 8 + 2 * rmax + 4;
        le.symbol_anchor_y = row_y + row_h * 0.5;
        le.label_anchor_y = le.symbol_anchor_y + label_size * 0.35;
        le.symbol_kind = SymbolKind::Circle;
        le.symbol_radius = e.radius;
        le.color_hex = e.color;
        le.opacity = e.opacity;
        lg.entries.push_back(std::move(le));
        row_y += row_h + 4;
      }
    }
    y = top + sizes[k].height;
    aux_dropped += count - lg.entries.size();
    out.aux_legends.push_back(std::move(lg));
  }
  if (aux_dropped != 0)
    out.warnings.push_back(LegendOverflowed{static_cast<std::uint32_t>(std::min<std::size_t>(aux_dropped, UINT32_MAX))});
}

}  // namespace tvx::layout
