/*
 * Turns axes, grid ticks and legends that the layout has already placed into scene nodes: lines,
 * text, symbols and, for a colour bar, raw SVG. The layout supplies the anchor positions; worked
 * out here are the small offsets of tick marks and labels, the splitting of multi-line bottom
 * labels and the colour of legend symbols. Axes and legends come back as new node lists, while
 * grid lines are appended to the caller's list. The state carried between calls is the caller's
 * colour bar counter, which keeps gradient ids apart.
 */
#include "render/guides.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "color/color.hpp"
#include "base/svg_text.hpp"
#include "render/style.hpp"

namespace tvx::render {

std::vector<SceneNode> render_axis(const layout::AxisLayout& a, const layout::ThemeInputs& theme,
                                   const layout::TextMetrics& metrics) {
  std::vector<SceneNode> out;
  const double x0 = a.axis_line.x, y0 = a.axis_line.y;
  const double t = theme.tick_size;
  // A negative padding counts as 0, so a label is not pulled towards its tick mark; an unset one
  // gives 2.
  const double p = a.label_padding ? std::max(*a.label_padding, 0.0) : 2.0;
  // The layout gives the axis line as a one-pixel-thick rectangle: the line runs along its
  // long side (corner to corner would slant it by that pixel).
  if (theme.axis_line && a.show_domain) {
    const bool horizontal = a.axis_line.w >= a.axis_line.h;
    out.push_back(LineNode{x0, y0, horizontal ? x0 + a.axis_line.w : x0, horizontal ? y0 : y0 + a.axis_line.h,
                           plain_line(theme.axis_line_color, theme.axis_line_width)});
  }
  // Room for a mark and one label per tick plus the title. Multi-line labels can need more, and
  // the vector then grows as usual.
  out.reserve(out.size() + a.ticks.size() * 2 + 1);
  for (const auto& tick : a.ticks) {
    const double P = tick.position;
    const double fs = tick.label_font_size.value_or(theme.font_size);
    double mx1 = 0, my1 = 0, mx2 = 0, my2 = 0, lx = 0, ly = 0, angle = 0;
    TextAnchor anchor = TextAnchor::Middle;
    // Where line i of a label stands: down the text's own downward side, 1.2 x fs per line.
    double line_dx = 0, line_dy = 1.2 * fs;
    switch (a.orient) {
      case layout::AxisOrient::Top:
        mx1 = mx2 = P, my1 = y0, my2 = y0 - t, lx = P, ly = y0 - t - p - 2, angle = tick.label_angle;
        break;
      case layout::AxisOrient::Bottom:
        // The font size is added because y is the text's baseline: with tick size 5, padding 2 and
        // font size 10 the label stands 17 below the axis line.
        mx1 = mx2 = P, my1 = y0, my2 = y0 + t, lx = P, ly = y0 + t + p + fs, angle = tick.label_angle;
        if (angle != 0) {
          // A rotated label hangs from its tick, outside the plot.
          const auto breaks = static_cast<double>(std::count(tick.label.begin(), tick.label.end(), '\n'));
          // The height passed covers the whole block, one line plus 1.2 x fs per break, so two
          // breaks at size 10 add 24. The returned offsets take the place of the fs term used for
          // an upright label.
          const auto place = layout::rotated_label_place(angle, fs, metrics.line(fs) + 1.2 * fs * breaks);
          lx = P + place.dx, ly = y0 + t + p + place.dy, anchor = place.anchor;
          const double r = angle * 0.017453292519943295;
          // The text's downward direction (0, 1) turned by the angle is (-sin, cos). At 90 degrees
          // and size 10 the step is about (-12, 0), so further lines go to the left.
          line_dx = -1.2 * fs * std::sin(r), line_dy = 1.2 * fs * std::cos(r);
        }
        break;
      case layout::AxisOrient::Left:
        // A third of the font size lowers the baseline so that the text looks centred on the tick:
        // 4 px at size 12.
        mx1 = x0, mx2 = x0 - t, my1 = my2 = P, lx = x0 - t - p, ly = P + fs / 3, anchor = TextAnchor::End;
        angle = tick.label_angle;
        break;
      case layout::AxisOrient::Right:
        mx1 = x0, mx2 = x0 + t, my1 = my2 = P, lx = x0 + t + p, ly = P + fs / 3, anchor = TextAnchor::Start;
        angle = tick.label_angle;
        break;
    }
    // A label of several lines beside a vertical axis is centred on its tick, as one line is.
    if (a.orient == layout::AxisOrient::Left || a.orient == layout::AxisOrient::Right)
      ly -= 0.5 * layout::further_lines_height(tick.label, fs);
    if (a.show_ticks) out.push_back(LineNode{mx1, my1, mx2, my2, plain_line(theme.tick_color, theme.tick_width)});
    // Tested after the mark is pushed, so a culled tick loses its label but keeps its mark.
    if (!a.show_labels || tick.culled) continue;
    TextStyle style = make_text_style(theme.label_color, anchor, theme.label_font_family,
                                      weight_arg(theme.font_weight), std::nullopt, fs, angle, 1);
    // Labels are split into one node per line for the bottom axis alone; on the other sides the
    // text goes out whole, line breaks included.
    if (a.orient == layout::AxisOrient::Bottom && tick.label.find('\n') != std::string::npos) {
      std::size_t start = 0, line = 0;
      for (;;) {
        std::size_t end = tick.label.find('\n', start);
        std::string piece = tick.label.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto i = static_cast<double>(line);
        out.push_back(TextNode{line_dx == 0 ? lx : lx + line_dx * i, ly + line_dy * i, std::move(piece), style});
        // The test follows the push so that the last piece is written too. An empty line still
        // takes up its step.
        if (end == std::string::npos) break;
        start = end + 1;
        ++line;
      }
    } else {
      out.push_back(TextNode{lx, ly, tick.label, std::move(style)});
    }
  }
  if (a.title) {
    Color c = a.title_color_rgba.value_or(theme.title_color);
    out.push_back(TextNode{a.title->anchor_x, a.title->anchor_y, a.title->text,
                           make_text_style(c, TextAnchor::Middle, theme.title_font_family,
                                           weight_arg(theme.title_font_weight), std::nullopt,
                                           a.title_font_size.value_or(theme.title_font_size), a.title->angle, 1)});
  }
  return out;
}

void grid_lines(std::vector<SceneNode>& out, std::span<const layout::AxisTick> ticks, GridDirection direction,
                double skip, const Rect& r, const LineStyle& style) {
  for (const auto& t : ticks) {
    const double P = t.position;
    // With skip at 100, a tick at 100.4 is left out and one at 100.5 is drawn. A NaN skip leaves
    // out nothing, since the comparison is then false.
    if (std::fabs(P - skip) < 0.5) continue;
    if (direction == GridDirection::Vertical) out.push_back(LineNode{P, r.y, P, r.y + r.h, style});
    else out.push_back(LineNode{r.x, P, r.x + r.w, P, style});
  }
}

std::string colorbar_gradient_id(std::size_t n) { return "tarvex-colorbar-" + std::to_string(n); }

std::vector<SceneNode> build_legend_nodes(const layout::LegendLayout& lg, const ResolvedColorScale* colour,
                                          const layout::ThemeInputs& theme, std::size_t& colorbar_index,
                                          std::span<const layout::LegendEntryInput> entries,
                                          const std::optional<HollowSymbols>& hollow,
                                          std::optional<Color> symbol_colour) {
  std::vector<SceneNode> out;
  const TextStyle label = make_text_style(theme.font_color, TextAnchor::Start, theme.label_font_family,
                                          weight_arg(theme.font_weight), std::nullopt, theme.font_size, 0, 1);
  if (lg.title)
    out.push_back(TextNode{lg.title->x, lg.title->y, lg.title->text,
                           make_text_style(theme.title_color, TextAnchor::Start, theme.title_font_family,
                                           weight_arg(theme.title_font_weight), std::nullopt,
                                           theme.legend_title_font_size, 0, 1)});
  if (lg.colorbar) {
    const auto& cb = *lg.colorbar;
    // Legends of one document must share this counter: with a repeated id, url(#...) could pick up
    // another bar's gradient.
    const std::string id = colorbar_gradient_id(colorbar_index++);
    // A bar that lies horizontally runs from its left end (offset 0) to its right end.
    const bool across = lg.direction == layout::LegendDirection::Horizontal;
    // The coordinates are fractions of the bar's box. An upright bar starts at y = 1, its bottom,
    // so offset 0 is at the bottom and offset 1 at the top.
    std::string m = "<defs><linearGradient id=\"" + id +
                    (across ? "\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">" : "\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">");
    for (const auto& [offset, colour_text] : cb.stops) {
      char buf[64];
      // Four fixed decimals whatever the locale: a third becomes 0.3333. No terminator is written,
      // hence the append up to r.ptr.
      auto r = std::to_chars(buf, buf + sizeof buf, offset, std::chars_format::fixed, 4);
      m += "<stop offset=\"";
      m.append(buf, r.ptr);
      m += "\" stop-color=\"";
      m += escape_xml_attr(colour_text);
      m += "\"/>";
    }
    m += "</linearGradient></defs><rect x=\"";
    m += fmt_svg_number(cb.bar_rect.x);
    m += "\" y=\"";
    m += fmt_svg_number(cb.bar_rect.y);
    m += "\" width=\"";
    m += fmt_svg_number(cb.bar_rect.w);
    m += "\" height=\"";
    m += fmt_svg_number(cb.bar_rect.h);
    m += "\" fill=\"url(#" + id + ")\" stroke=\"" + color::css_text(theme.axis_line_color) +
         "\" stroke-width=\"0.5\"/>";
    out.push_back(RawNode{std::move(m), RawAnchor::Chrome});
    const double R = cb.bar_rect.x + cb.bar_rect.w;
    for (const auto& tick : cb.ticks) {
      // The tick itself decides the side: with an x it goes below the bar, without one to the
      // right of it.
      if (tick.x) {
        // under a horizontal bar: the tick hangs from the bar's lower edge, its label centred below
        const double x = *tick.x;
        out.push_back(LineNode{x, tick.y, x, tick.y + 4, plain_line(theme.axis_line_color, theme.axis_line_width)});
        // A copy, because the shared style must stay start-anchored for the entries below.
        TextStyle centred = label;
        centred.anchor = TextAnchor::Middle;
        out.push_back(TextNode{x, tick.y + 6 + theme.font_size, tick.label, std::move(centred)});
        continue;
      }
      out.push_back(LineNode{R, tick.y, R + 4, tick.y, plain_line(theme.axis_line_color, theme.axis_line_width)});
      out.push_back(TextNode{R + 8, tick.y + 0.35 * theme.font_size, tick.label, label});
    }
  }
  for (std::size_t i = 0; i < lg.entries.size(); ++i) {
    const layout::LegendEntryLayout& e = lg.entries[i];
    // The fallback colour. The entry's own colour text comes first, then the categorical scale;
    // text that does not parse counts as absent.
    Color c = symbol_colour.value_or(theme.mark_color);
    std::optional<Color> parsed;
    if (e.color_hex)
      if (auto p = color::parse_color(*e.color_hex); p.ok()) parsed = p.value();
    if (parsed) {
      c = *parsed;
    } else if (colour && colour->is_categorical()) {
      // The full input label is the key, since a shortened one might not be found in the scale.
      // Without a matching input the drawn label is used, and a failed lookup keeps the fallback.
      if (auto k = colour->color_for_str(i < entries.size() ? entries[i].label : e.label)) c = *k;
    }
    // Opacity scales the alpha already there: 200 at 0.5 gives 100. The clamp keeps the result
    // within a byte. An outline colour set in `hollow` is not scaled.
    if (e.opacity) c.a = static_cast<std::uint8_t>(std::lround(c.a * std::clamp(*e.opacity, 0.0, 1.0)));
    const double sx = e.symbol_anchor_x, sy = e.symbol_anchor_y;
    ShapeStyle swatch;
    swatch.fill = c;
    swatch.stroke_width = 0;
    if (hollow) {
      swatch.fill = std::nullopt;
      swatch.stroke = hollow->stroke.value_or(c);
      swatch.stroke_width = hollow->stroke_width;
    }
    // A named shape wins over a radius, and a radius over the symbol kind.
    if (e.shape_name) {
      // The symbol of a shape legend, or of a colour legend whose field names the shapes too, as
      // large as the circle of a colour legend: the longest (a line, 1.8 times that circle's
      // width) keeps clear of its label and of its neighbours.
      SymbolStyle paint;
      paint.fill = swatch.fill;
      paint.stroke = swatch.stroke;
      paint.stroke_width = swatch.stroke_width;
      build_point_symbol(out, point_shape_from_name(*e.shape_name), paint, sx, sy, 4);
    } else if (e.symbol_radius) {
      out.push_back(CircleNode{sx, sy, *e.symbol_radius, swatch});
    } else {
      switch (e.symbol_kind) {
        case layout::SymbolKind::Circle:
          out.push_back(CircleNode{sx, sy, 4, swatch});
          break;
        case layout::SymbolKind::Square:
          // Centred on the anchor: at (20, 30) the square spans 16 to 24 across and 26 to 34 down.
          out.push_back(RectNode{sx - 4, sy - 4, 8, 8, 0, swatch});
          break;
        case layout::SymbolKind::Line: {
          // (the line of a dash channel's category drawn in its pattern)
          LineStyle l = plain_line(swatch.stroke.value_or(c), e.stroke_width.value_or(theme.line_stroke_width));
          if (e.dash && !e.dash->empty()) l.dash = *e.dash;
          // The anchor is the line's middle: a length of 20 at x 50 runs from 40 to 60.
          out.push_back(LineNode{sx - 0.5 * e.line_length, sy, sx + 0.5 * e.line_length, sy, std::move(l)});
          break;
        }
      }
    }
    out.push_back(TextNode{e.label_anchor_x, e.label_anchor_y, e.label, label});
  }
  return out;
}

}  // namespace tvx::render
