#include "render/structural.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "arrow/columns.hpp"
#include "base/svg_text.hpp"
#include "color/color.hpp"
#include "color/palette.hpp"
#include "layout/format.hpp"
#include "layout/layout_engine.hpp"
#include "layout/text_metrics.hpp"
#include "render/annotations.hpp"
#include "render/inset_markup.hpp"
#include "render/style.hpp"
#include "scale/linear.hpp"

namespace tvx::render {

namespace {

void fixed3(std::string& out, double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  out.append(buf, r.ptr);
}

}  // namespace

// ---------------------------------------------------------------- secondary y axis

SecondaryAxisTicks secondary_axis_ticks(double lo, double hi) {
  SecondaryAxisTicks t;
  t.values = scale::linear_ticks(10, lo, hi);
  t.labels = layout::format_number_ticks(t.values);
  return t;
}

namespace {

// The colour of a second series the chart gives no colour: the first of a few dark, distinct
// ones that keeps clear of every colour the chart's marks take (the colour scale's palette, or
// the theme's palette, and the marks' own colour); failing that, the one farthest from them.
Color secondary_colour(const StructuralInputs& in) {
  std::vector<Color> taken{in.theme.mark_color};
  const auto* cat = in.colour ? std::get_if<CategoricalColor>(&in.colour->v) : nullptr;
  if (cat) {
    taken.insert(taken.end(), cat->palette.begin(), cat->palette.end());
  } else {
    const auto palette = color::choose_categorical_palette(std::nullopt, in.theme.color_scheme, 0,
                                                            in.theme.background_color).colors;
    taken.insert(taken.end(), palette.begin(), palette.end());
  }
  static constexpr Color kCandidates[] = {{101, 163, 13, 255},  // #65a30d
                                          {17, 24, 39, 255},    // #111827
                                          {8, 145, 178, 255},   // #0891b2
                                          {162, 28, 175, 255}};  // #a21caf
  constexpr double kClear = 100;  // apart in red, green and blue together
  Color best = kCandidates[0];
  double best_gap = -1;
  for (const Color& c : kCandidates) {
    double gap = INFINITY;
    for (const Color& t : taken)
      gap = std::min(gap, std::hypot(double(c.r) - t.r, std::hypot(double(c.g) - t.g, double(c.b) - t.b)));
    if (gap >= kClear) return c;
    if (gap > best_gap) best = c, best_gap = gap;
  }
  return best;
}

}  // namespace

void build_secondary_y_axis(const spec::SecondaryYSpec& spec, const StructuralInputs& in, StructuralElements& out) {
  const arrow::ArrayRef column = in.batch.column_by_name(spec.field);
  if (!column) return;
  const Rect& r = in.plot;
  const layout::ThemeInputs& theme = in.theme;
  double lo = 0, hi = 1;
  if (auto e = arrow::array_numeric_extent(*column); e.ok()) {
    auto [mn, mx] = e.value();
    if (std::isfinite(mn) && std::isfinite(mx) && mn <= mx) lo = mn, hi = mx;
  }
  if (lo == hi) lo -= 0.5, hi += 0.5;
  secondary_axis_extent_as_drawn(spec, lo, hi);
  // The second y axis stands right of the plot, upward; under a flip the chart's y values run
  // along x, and their second axis runs along the plot's top, to the right. Its range is the
  // first value axis's, drawn in from the plot's ends as that one is, so that the marks at the
  // ends of the values stand whole inside the plot.
  const bool flip = in.flip;
  const ResolvedScale& first_axis = flip ? in.x : in.y;
  std::vector<double> range = placed_range(RangePlacement{false, !flip, 0.05}, flip ? r.x : r.y,
                                           flip ? r.x + r.w : r.y + r.h);
  if (!first_axis.is_ordinal()) {
    const auto [a, b] = first_axis.range_ends();
    if (std::isfinite(a) && std::isfinite(b) && a != b) range = {a, b};
  }
  const ResolvedScale secondary{scale::make_linear_scale({lo, hi}, range, false, false)};

  const double right = r.x + r.w;
  // (a chart without room for the band of its second axis draws the second series without it)
  if (in.secondary_axis) {
    if (theme.axis_line)
      out.axis_nodes.push_back(flip ? LineNode{r.x, r.y, right, r.y, plain_line(theme.axis_line_color, theme.axis_line_width)}
                                    : LineNode{right, r.y, right, r.y + r.h,
                                               plain_line(theme.axis_line_color, theme.axis_line_width)});
    const SecondaryAxisTicks values = secondary_axis_ticks(lo, hi);
    std::vector<layout::AxisTick> ticks;
    const double first = flip ? r.x : r.y, length = flip ? r.w : r.h;
    for (std::size_t k = 0; k < values.values.size(); ++k) {
      const auto p = secondary.map_value(values.values[k]);
      if (!p || !(first - 1 <= *p && *p <= first + length + 1)) continue;
      layout::AxisTick t;
      t.position = *p;
      t.label = values.labels[k];
      ticks.push_back(std::move(t));
    }
    // On a short plot the labels closer than a line are thinned, as the left axis's are (the ticks stay).
    const layout::FontMetrics fm{&layout::load_builtin_font()};
    const layout::TextMetrics m = fm.metrics();
    layout::thin_tick_labels(ticks, flip ? layout::AxisOrient::Top : layout::AxisOrient::Right, m, theme.font_size);
    double widest = 0;
    for (const auto& t : ticks) {
      const LineStyle tick = plain_line(theme.tick_color, theme.tick_width);
      out.axis_nodes.push_back(flip ? LineNode{t.position, r.y, t.position, r.y - theme.tick_size, tick}
                                    : LineNode{right, t.position, right + theme.tick_size, t.position, tick});
      if (t.culled) continue;
      widest = std::max(widest, m.width(t.label, theme.font_size));
      const TextStyle style = make_text_style(theme.label_color, flip ? TextAnchor::Middle : TextAnchor::Start,
                                              theme.label_font_family, std::nullopt, std::nullopt, theme.font_size, 0, 1);
      out.axis_nodes.push_back(flip ? TextNode{t.position, r.y - theme.tick_size - 3, t.label, style}
                                    : TextNode{right + theme.tick_size + 2, t.position + theme.font_size / 3, t.label,
                                               style});
    }
    // Its title, the field, in the first axis title's style: beyond the labels, turned to read
    // down the plot's side (its baseline toward the plot, as the left one's is); under a flip,
    // after the axis's right end, on the labels' line.
    const double tfs = theme.title_font_size;
    const TextStyle title = make_text_style(theme.title_color, flip ? TextAnchor::Start : TextAnchor::Middle,
                                            theme.title_font_family, weight_arg(theme.title_font_weight), std::nullopt,
                                            tfs, flip ? 0 : 90, 1);
    if (flip) {
      const double last = ticks.empty() || ticks.back().culled ? 0.0 : m.width(ticks.back().label, theme.font_size);
      const double past = ticks.empty() ? 0.0 : std::max(ticks.back().position + last / 2 - right, 0.0);
      out.axis_nodes.push_back(TextNode{right + past + theme.axis_title_padding, r.y - theme.tick_size - 3, spec.field, title});
    } else if (auto text = layout::fit_axis_title(spec.field, m, r.h, tfs)) {
      out.axis_nodes.push_back(TextNode{right + theme.tick_size + 2 + widest + theme.axis_title_padding + m.line(tfs) * 0.5,
                                        r.y + r.h * 0.5, std::move(*text), title});
    }
  }

  if (!in.x_channel) return;
  // positions along the chart's x, one per row, through the panel's scale of that axis
  const ResolvedScale& along = flip ? in.y : in.x;
  // (on a category axis by their categories, whatever the column's type)
  std::vector<std::optional<double>> xs;
  const auto* o = along.ordinal();
  if (auto nums = arrow::column_as_f64(in.batch, in.x_channel->field); nums.ok() && !o) {
    for (const auto& v : nums.value()) xs.push_back(v ? along.map_value(*v) : std::nullopt);
  } else if (auto texts = arrow::column_as_category_strings(in.batch, in.x_channel->field); texts.ok()) {
    const double n = o ? static_cast<double>(o->domain.size()) : 0;
    auto [first, last] = along.range_ends();
    const double band = n > 0 ? (last - first) / n : 0;
    for (const auto& t : texts.value()) {
      std::optional<std::size_t> i;
      if (o && t) i = along.category_position(*t);
      xs.push_back(i ? std::optional(first + band / 2 + band * static_cast<double>(*i)) : std::nullopt);
    }
  } else {
    return;
  }
  auto values = arrow::column_as_f64(in.batch, spec.field);
  if (!values.ok()) return;
  const std::size_t n = std::min(xs.size(), values.value().size());
  // (each row's position along x's axis, then along the second axis)
  std::vector<std::optional<std::pair<double, double>>> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& v = values.value()[i];
    const auto py = v ? secondary.map_value(*v) : std::nullopt;
    if (xs[i] && py) rows[i] = std::pair{*xs[i], *py};
  }
  // A row's point on the canvas.
  auto at = [flip](const std::pair<double, double>& row) {
    return flip ? std::pair{row.second, row.first} : row;
  };

  Color colour = secondary_colour(in);
  if (spec.color)
    if (auto c = color::parse_color(*spec.color); c.ok()) colour = c.value();
  colour = fold_opacity(colour, spec.opacity.value_or(1.0));

  // (the group's kind is its marks': points and bars are instances in the interactive scene)
  SceneMarkGroup g;
  g.kind = SceneMarkKind::Line;
  const ShapeStyle filled = make_shape_style(colour, std::nullopt, std::nullopt, 0, 1);
  if (spec.mark == "point" || spec.mark == "circle") {
    g.kind = SceneMarkKind::Point;
    for (const auto& row : rows)
      if (row) {
        const auto [cx, cy] = at(*row);
        g.nodes.push_back(CircleNode{cx, cy, 3, filled});
      }
  } else if (spec.mark == "bar" || spec.mark == "rect") {
    g.kind = spec.mark == "bar" ? SceneMarkKind::Bar : SceneMarkKind::Rect;
    double bw = 0.6 * (flip ? r.h : r.w);
    std::vector<double> placed;
    for (std::size_t i = 0; i < n; ++i)
      if (xs[i]) placed.push_back(*xs[i]);
    if (n > 1 && placed.size() >= 2) {
      std::sort(placed.begin(), placed.end());
      double d = INFINITY;
      for (std::size_t i = 1; i < placed.size(); ++i) d = std::min(d, placed[i] - placed[i - 1]);
      bw = std::max(0.8 * d, 2.0);
    }
    const double base = secondary.map_value(0).value_or(flip ? r.x : r.y + r.h);
    for (const auto& row : rows)
      if (row) {
        const double at_x = row->first - bw / 2, from = std::min(row->second, base), length = std::fabs(row->second - base);
        g.nodes.push_back(flip ? RectNode{from, at_x, length, bw, 0, filled} : RectNode{at_x, from, bw, length, 0, filled});
      }
  } else {  // (a line, and an area, drawn as its line)
    PathNode line;
    bool before = false;
    for (const auto& row : rows) {
      if (row) {
        const auto [px, py] = at(*row);
        if (before) line.commands.push_back(path::LineTo{px, py});
        else line.commands.push_back(path::MoveTo{px, py});
      }
      before = row.has_value();
    }
    line.style = make_shape_style(std::nullopt, colour, std::nullopt, 1.5, 1);
    if (!line.commands.empty()) g.nodes.push_back(std::move(line));
  }
  if (!g.nodes.empty()) out.mark_groups.push_back(std::move(g));
}

// ---------------------------------------------------------------- inset pictures

void build_inset(const spec::InsetSpec& spec, std::size_t index, const StructuralInputs& in,
                 const std::vector<AxisBreak>& breaks, StructuralElements& out, std::vector<RenderWarning>& warnings) {
  const Rect& r = in.plot;
  auto [x0, y0, x1, y1] = spec.bounds;
  if (in.flip) {
    // The bounds name the channels, as an annotation's coordinates do: under a flip x's lie
    // along the vertical axis.
    const double a0 = flipped_plot_fraction(y0, in.x), a1 = flipped_plot_fraction(y1, in.x);
    const double b0 = flipped_plot_fraction(x0, in.y), b1 = flipped_plot_fraction(x1, in.y);
    x0 = std::min(a0, a1), x1 = std::max(a0, a1), y0 = std::min(b0, b1), y1 = std::max(b0, b1);
  }
  const double ix = r.x + x0 * r.w, iy = r.y + y0 * r.h, bx = r.x + x1 * r.w, by = r.y + y1 * r.h;
  const double iw = std::max(bx - ix, 1.0), ih = std::max(by - iy, 1.0);
  for (double v : {ix, iy, bx, by, iw, ih})
    if (!std::isfinite(v)) return;  // no rectangle to put it in

  const std::string prefix = "tarvex-inset-" + std::to_string(in.panel_id) + "-" + std::to_string(index) + "-";
  InsetMarkup markup{std::string(), "0 0 640 480"};
  if (auto m = sanitize_inset_markup(spec.svg, prefix); m.ok()) {
    markup = std::move(m.value());
  } else if (in.report) {
    warnings.push_back(RenderWarning{warning_kind::InsetMarkupRejected{m.error()}});
  }

  auto& nodes = out.annotation_nodes;
  if (spec.shadow)
    nodes.push_back(RectNode{ix + 3, iy + 3, iw, ih, 0,
                             make_shape_style(Color{0, 0, 0, 40}, std::nullopt, std::nullopt, 0, 1)});
  if (spec.background)  // ("none" and "transparent" leave it unpainted)
    if (auto c = color::parse_paint(*spec.background); c.ok() && c.value())
      nodes.push_back(RectNode{ix, iy, iw, ih, 0, make_shape_style(*c.value(), std::nullopt, std::nullopt, 0, 1)});
  std::string m = "<svg x=\"";
  fixed3(m, ix);
  m += "\" y=\"";
  fixed3(m, iy);
  m += "\" width=\"";
  fixed3(m, iw);
  m += "\" height=\"";
  fixed3(m, ih);
  m += "\" viewBox=\"";
  append_xml_attr(m, markup.view_box);
  m += "\" overflow=\"hidden\">";
  m += markup.content;
  m += "</svg>";
  nodes.push_back(RawNode{std::move(m), RawAnchor::Chrome});
  if (spec.border) {
    auto c = color::parse_paint(spec.border_color);
    if (!c.ok() || c.value())  // ("none" and "transparent": no border)
      nodes.push_back(RectNode{ix, iy, iw, ih, 0,
                               make_shape_style(std::nullopt, c.ok() ? *c.value() : Color{153, 153, 153, 255},
                                                spec.border_dash, 1, 1)});
  }
  if (spec.connect_to && spec.connect_style == "lines") {
    // (the point's x and y, exchanged under a flip)
    const double x = spec.connect_to->first.value, y = spec.connect_to->second.value;
    const auto [cx, cy] = in.flip ? std::pair{y, x} : std::pair{x, y};
    const double px = place_through_breaks(annotation_data_position(cx, in.x, r, false), false, breaks);
    const double py = place_through_breaks(annotation_data_position(cy, in.y, r, true), true, breaks);
    std::vector<std::pair<double, double>> corners{{ix, iy}, {bx, iy}, {ix, by}, {bx, by}};
    std::stable_sort(corners.begin(), corners.end(), [&](const auto& a, const auto& b) {
      return std::hypot(a.first - px, a.second - py) < std::hypot(b.first - px, b.second - py);
    });
    LineStyle ls;
    ls.color = Color{150, 150, 150, 200};
    ls.width = 0.75;
    ls.opacity = ls.stroke_opacity = 0.8;
    ls.dash = std::vector<double>{3, 3};
    for (int k = 0; k < 2; ++k) nodes.push_back(LineNode{px, py, corners[k].first, corners[k].second, ls});
  }
}

// ---------------------------------------------------------------- the list

StructuralElements build_structural_elements(const std::vector<spec::StructuralSpec>& elements,
                                             const StructuralInputs& in, std::vector<RenderWarning>& warnings) {
  StructuralElements out;
  // One break per axis: later elements on an axis add their gaps to the first one's. A break
  // names the channel whose axis it breaks: under a flip the chart's y is shown along x.
  auto vertical = [&](const spec::BreakAxisSpec& b) { return (b.axis == "y") != in.flip; };
  std::optional<spec::BreakAxisSpec> merged[2];
  for (const auto& e : elements)
    if (const auto* b = std::get_if<spec::BreakAxisSpec>(&e.base())) {
      auto& m = merged[vertical(*b) ? 1 : 0];
      if (!m) {
        m = *b;
        if (in.flip) m->axis = vertical(*b) ? "y" : "x";
      } else {
        m->gaps.insert(m->gaps.end(), b->gaps.begin(), b->gaps.end());
      }
    }
  // Prepared first, so that insets can place their connectors on the broken axes.
  std::optional<PreparedBreak> prepared[2];
  std::vector<AxisBreak> all;
  for (int a = 0; a < 2; ++a)
    if (merged[a] && in.breaks) {
      prepared[a] = prepare_axis_break(*merged[a], in.plot, in.x, in.y, in.theme);
      all.push_back(prepared[a]->axis_break);
    }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, spec::SecondaryYSpec>) {
            // (a polar chart has no straight side to stand a second axis on: the render names it)
            if (!in.polar) build_secondary_y_axis(s, in, out);
          } else if constexpr (std::is_same_v<T, spec::BreakAxisSpec>) {
            auto& p = prepared[vertical(s) ? 1 : 0];
            if (!p) return;  // drawn with the first break on its axis
            out.axis_breaks.push_back(std::move(p->axis_break));
            for (auto& n : p->markers) out.annotation_nodes.push_back(std::move(n));
            p.reset();
          } else {
            build_inset(s, i, in, all, out, warnings);
          }
        },
        elements[i].base());
  }
  return out;
}

}  // namespace tvx::render
