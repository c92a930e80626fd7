// Legend phase: main legend (symbol legend or colour bar) and the stacked size/shape legends.
#include <algorithm>
#include <cmath>

#include "layout/layout_engine.hpp"

namespace tvx::layout {

namespace {

struct AuxMeasure {
  double width = 0, height = 0;
};

AuxMeasure measure_aux_legend(const AuxLegendInput& in, const TextMetrics& m, double label_size,
                              double lh, double title_line) {
  double title_part = in.title ? title_line + 8 : 0;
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
  double symbol_col = shape ? 16 : std::max(12.0, 2 * rmax) + 4;
  double row = shape ? lh : std::max(lh, 2 * rmax);
  double n = static_cast<double>(count);
  double height = row * n + 4 * (n - 1) + title_part + 16;
  return AuxMeasure{widest + symbol_col + 16, height};
}

// Puts the midpoint's label among the colour bar's labels (ordered from the bottom up): it
// replaces the nearest inner label when that is less than a line away, and is left out when an
// end label is.
void place_mid_tick(std::vector<ColorbarTick>& ticks, ColorbarTick mid, double line) {
  auto near = [&](const ColorbarTick& t) { return std::fabs(t.y - mid.y) < line; };
  if (near(ticks.front()) || near(ticks.back())) return;
  std::size_t nearest = 0;
  for (std::size_t j = 1; j < ticks.size(); ++j)
    if (std::fabs(ticks[j].y - mid.y) < std::fabs(ticks[nearest].y - mid.y)) nearest = j;
  if (near(ticks[nearest])) {
    ticks[nearest] = std::move(mid);
    return;
  }
  auto above = std::find_if(ticks.begin(), ticks.end(), [&](const ColorbarTick& t) { return t.y < mid.y; });
  ticks.insert(above, std::move(mid));
}

}  // namespace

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

  bool use_colorbar = colorbar && opt.type != std::optional<std::string>("symbol") &&
                      (opt.type == std::optional<std::string>("gradient") || entries.empty());
  std::size_t placed = 0;
  // Content bottom of the main legend, for stacking the further legends.
  double stack_y = 0;

  if (use_colorbar && !colorbar->stops.empty()) {
    std::vector<std::string> labels = opt.values ? *opt.values : colorbar->tick_labels;
    if (opt.tick_count) {
      std::uint64_t k = *opt.tick_count;
      std::size_t count = labels.size();
      if (k == 0 || count == 0) {
        labels.clear();
      } else if (k >= count) {
        // keep all
      } else if (k == 1) {
        labels.resize(1);
      } else {
        std::vector<std::string> kept;
        kept.reserve(k);
        for (std::uint64_t j = 0; j < k; ++j)
          kept.push_back(labels[static_cast<std::size_t>(j * (count - 1) / (k - 1))]);
        labels = std::move(kept);
      }
    }
    double length = opt.gradient_length ? std::max(*opt.gradient_length, 1.0) : 180.0;
    double thickness = opt.gradient_thickness ? std::max(*opt.gradient_thickness, 1.0) : 14.0;
    double widest = 0;
    for (const auto& l : labels) widest = std::max(widest, m.width(l, label_size));
    const bool mid_tick = colorbar->mid_tick && !opt.values && !opt.tick_count && !labels.empty();
    if (mid_tick) widest = std::max(widest, m.width(colorbar->mid_tick->label, label_size));
    double width = thickness + 4 + widest + 16;
    double title_block = 0;
    std::optional<std::string> title = legend_title;
    if (title) {
      width = std::max(width, m.width(*title, title_size) + 16);
      title_block = title_line + 8;
    }
    // At most half the inner width beside the plot (all of it above or below): longer texts
    // are cut with "…" to fit.
    const double most = std::max(side ? 0.5 * in.w : in.w, 0.0);
    if (width > most) {
      width = most;
      if (title) *title = fit_label(*title, m, width - 16, title_size);
      for (auto& l : labels) l = fit_label(l, m, width - thickness - 20, label_size);
    }
    double height = std::max(length, lh) + title_block + 16;
    double gap = theme.column_padding;
    Rect r;
    switch (orient) {
      case LegendOrient::Right:
        r = Rect{in.left + in.w - width, in.top, width, std::min(height, in.h)};
        in.w = std::max(in.w - width - gap, 0.0);
        break;
      case LegendOrient::Left:
        r = Rect{in.left, in.top, width, std::min(height, in.h)};
        in.left += width + gap;
        in.w = std::max(in.w - width - gap, 0.0);
        break;
      case LegendOrient::Top:
        r = Rect{in.left, in.top, std::min(width, in.w), height};
        in.top += height + gap;
        in.h = std::max(in.h - height - gap, 0.0);
        break;
      case LegendOrient::Bottom:
        r = Rect{in.left, in.top + in.h - height, std::min(width, in.w), height};
        in.h = std::max(in.h - height - gap, 0.0);
        break;
    }
    LegendLayout lg;
    lg.rect = r;
    lg.orient = orient;
    lg.direction = LegendDirection::Vertical;
    if (title) lg.title = LegendTitle{*title, r.x + 8, r.y + 8 + title_line * 0.8};
    double bar_top = r.y + 8 + title_block;
    double bar_bottom = std::min(length + bar_top, r.y + r.h - 8);
    ColorbarLayout cb;
    cb.bar_rect = Rect{r.x + 8, bar_top, thickness, bar_bottom - bar_top};
    cb.stops = colorbar->stops;
    double bar_h = bar_bottom - bar_top;
    std::size_t mm = labels.size();
    for (std::size_t j = 0; j < mm; ++j) {
      double y = mm == 1 ? bar_bottom
                         : bar_bottom - bar_h * static_cast<double>(j) / static_cast<double>(mm - 1);
      cb.ticks.push_back(ColorbarTick{labels[j], y});
    }
    if (mid_tick)
      place_mid_tick(cb.ticks, ColorbarTick{colorbar->mid_tick->label, bar_bottom - bar_h * colorbar->mid_tick->at},
                     lh);
    stack_y = r.y + 8;
    stack_y = std::max(stack_y, bar_bottom);
    for (const auto& t : cb.ticks) stack_y = std::max(stack_y, t.y + lh * 0.5);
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
    double widest = 0;
    for (const auto& e : entries) widest = std::max(widest, m.width(e.label, label_size));
    double gaps = std::max(nd - 1, 0.0);
    double width, height;
    if (side) {
      width = widest + 16;
      height = 4 * gaps + lh * nd;
    } else {
      width = 4 * gaps + (widest + 16) * nd;
      height = lh;
    }
    width += 16;
    height += 16;
    double title_width = 0;
    if (legend_title) {
      title_width = m.width(*legend_title, title_size);
      if (side) {
        width = std::max(width, title_width + 16);
        height += title_line + 8;
      } else {
        width += title_width + 8;
        height = std::max(height, title_line + 16);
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
      if (dir == LegendDirection::Vertical) {
        lg.title = LegendTitle{fit_label(*legend_title, m, inside, title_size), r.x + 8, r.y + 8 + title_line};
        title_block = title_line + 8;
      } else {
        std::string text = fit_label(*legend_title, m, inside, title_size);
        if (text != *legend_title) title_width = m.width(text, title_size);
        lg.title = LegendTitle{std::move(text), r.x + 8, r.y + r.h * 0.5 + title_line / 3.0};
        title_block = title_width + 8;
      }
    }
    bool fit_labels = false;
    auto place = [&](std::size_t i, double x0, double y) {
      LegendEntryLayout e;
      // (a label starts 16 pixels right of x0)
      e.label = fit_labels ? fit_label(entries[i].label, m, r.x + r.w - 8 - (x0 + 16), label_size)
                           : entries[i].label;
      e.symbol_anchor_x = x0 + 6;
      e.label_anchor_x = x0 + 16;
      e.symbol_anchor_y = e.label_anchor_y = y;
      e.symbol_kind = forced.value_or(entries[i].kind);
      lg.entries.push_back(std::move(e));
    };
    if (dir == LegendDirection::Vertical) {
      std::size_t columns =
          theme.legend_columns && *theme.legend_columns >= 2 ? *theme.legend_columns : 1;
      double col_w = std::max(r.w - 16, 0.0);
      if (columns >= 2) col_w /= static_cast<double>(columns);
      double pitch = lh + 4;
      std::size_t capacity;
      if (!(pitch > 0)) {
        capacity = 1;
      } else {
        double rows = std::floor((std::max(r.h - 16 - title_block, 0.0) + 4) / pitch);
        double cap = rows * static_cast<double>(columns);
        capacity = cap <= 1 ? 1 : cap >= nd ? n : static_cast<std::size_t>(cap);
      }
      capacity = std::min(capacity, n);
      fit_labels = cut;
      for (std::size_t i = 0; i < capacity; ++i) {
        std::size_t col = i % columns, row = i / columns;
        double x0 = r.x + 8 + col_w * static_cast<double>(col);
        double y = lh * 0.5 + r.y + 8 + title_block + pitch * static_cast<double>(row);
        place(i, x0, y);
      }
    } else {
      double item_w = widest + 16 + 4;
      double available = std::max(r.w - 16 - title_block, 0.0);
      std::size_t capacity = 0;
      if (item_w > 0) {
        double cap = std::floor((available + 4) / item_w);
        capacity = cap >= nd ? n : cap > 0 ? static_cast<std::size_t>(cap) : 0;
      }
      for (std::size_t i = 0; i < capacity; ++i)
        place(i, r.x + 8 + title_block + item_w * static_cast<double>(i), r.y + r.h * 0.5);
    }
    placed = lg.entries.size();
    stack_y = r.y + 8;
    for (const auto& e : lg.entries) stack_y = std::max(stack_y, e.symbol_anchor_y + lh * 0.5);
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
    sizes.push_back(measure_aux_legend(a, m, label_size, lh, title_line));
    widest = std::max(widest, sizes.back().width);
  }
  double legend_x, y;
  if (!out.legend) {
    double col = std::clamp(std::min(widest, in.w * 0.5) + 8, 0.0, std::max(in.w, 0.0));
    if (orient == LegendOrient::Left) {
      legend_x = in.left;
      in.left += col;
    } else {
      legend_x = in.left + in.w - std::min(widest, in.w * 0.5);
    }
    in.w -= col;
    y = in.top;
  } else {
    legend_x = out.legend->rect.x;
    y = stack_y;
  }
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
      lg.title = LegendTitle{*a.title, legend_x + 8, top + 8 + title_line};
      title_block = title_line + 8;
    }
    double row_y = top + 8 + title_block;
    if (a.kind == AuxLegendInput::Kind::Shape) {
      for (const auto& e : a.shape_entries) {
        if (row_y + lh > foot) break;
        LegendEntryLayout le;
        le.label = e.label;
        le.symbol_anchor_x = legend_x + 14;
        le.label_anchor_x = legend_x + 24;
        le.symbol_anchor_y = row_y + lh * 0.5;
        le.label_anchor_y = le.symbol_anchor_y + label_size * 0.35;
        le.symbol_kind = SymbolKind::Circle;
        le.shape_name = e.shape_name;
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
        le.label = e.label;
        le.symbol_anchor_x = legend_x + 8 + rmax;
        le.label_anchor_x = legend_x + 8 + 2 * rmax + 4;
        le.symbol_anchor_y = row_y + row_h * 0.5;
        le.label_anchor_y = le.symbol_anchor_y + label_size * 0.35;
        le.symbol_kind = SymbolKind::Circle;
        le.symbol_radius = e.radius;
        le.color_hex = e.color;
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
  if (out.legend && widest > out.legend->rect.w) {
    double excess = widest - out.legend->rect.w;
    if (orient == LegendOrient::Left) {
      in.left += excess;
      in.w = std::max(in.w - excess, 0.0);
    } else {
      in.w = std::max(in.w - excess - std::min(theme.column_padding, 0.0), 0.0);
    }
  }
}

}  // namespace tvx::layout
