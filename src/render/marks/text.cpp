// Text and label marks: one text node per row at its position; labels are moved around their
// point so that they overlap as little as possible, with an optional leader line.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clamped.hpp"
#include "base/limits.hpp"
#include "color/color.hpp"

#include "layout/format.hpp"
#include "layout/layout_engine.hpp"
#include "layout/text_metrics.hpp"
#include "render/marks/label_placement.hpp"
#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

// The least contrast a text keeps with the colour it stands on before it takes the font or page
// colour that reads better there (3:1, as large text asks).
constexpr double kLeastTextContrast = 3.0;


// The first n - 1 characters (code points) and an ellipsis, when the text has more than n.
void truncate_chars(std::string& s, double limit) {
  if (!(limit > 0)) return;
  std::size_t chars = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  if (!(static_cast<double>(chars) > limit)) return;
  const auto keep = static_cast<std::size_t>(limit) - 1;
  std::size_t seen = 0, cut = 0;
  for (; cut < s.size(); ++cut) {
    if ((static_cast<unsigned char>(s[cut]) & 0xC0) != 0x80) {
      if (seen == keep) break;
      ++seen;
    }
  }
  s.resize(cut);
  s += "\xE2\x80\xA6";  // …
}

// (start and end are read as left and right are)
TextAnchor anchor_of(const std::optional<std::string>& align) {
  if (align && (*align == "right" || *align == "end")) return TextAnchor::End;
  if (align && (*align == "left" || *align == "start")) return TextAnchor::Start;
  return TextAnchor::Middle;
}

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

std::optional<std::string_view> opt_view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// "3.00": two digits after the point.
std::string two_decimals(double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

// The pixel extent, along the value axis, of the segment of each row of a stack (NaN for a
// row without one); none when the layer's rows were not stacked.
std::optional<std::vector<double>> stack_segment_extents(const MarkBuildContext& ctx, bool value_on_x) {
  if (!ctx.stack) return std::nullopt;
  const arrow::ArrayRef base = ctx.batch.column_by_name(STACK_BASE_COLUMN);
  if (!base || base->type.id != arrow::TypeId::Float64) return std::nullopt;
  const ResolvedScale& scale = value_on_x ? ctx.scales.x : ctx.scales.y;
  if (scale.is_ordinal()) return std::nullopt;
  const auto ends = read_f64(ctx.batch, value_on_x ? ctx.encoding.x : ctx.encoding.y);
  const arrow::OptF64s bases = arrow::collect_f64_options(*base);
  if (!ends || ends->size() != bases.size()) return std::nullopt;
  const bool mid = ctx.stack->anchor == spec::StackAnchor::Mid;
  std::vector<double> out(bases.size(), std::nan(""));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = finite_at(bases, i), v = finite_at(*ends, i);
    if (!b || !v) continue;
    const double top = mid ? 2 * *v - *b : *v;  // the value column holds the middle under mid
    out[i] = std::fabs(scale.extended_position(top) - scale.extended_position(*b));
  }
  return out;
}

// The span [lo, hi] along one axis of a text drawn at `at` that spans `extent` along it:
// along x by its anchor, along y by its baseline (an alphabetic one has about four fifths of
// the line above it); a turned text is taken as centred on its point.
std::pair<double, double> text_span(double at, double extent, bool along_x, bool turned, TextAnchor anchor,
                                    TextBaseline::Kind baseline) {
  double before = 0.5;  // the share of the extent before `at`
  if (!turned && along_x) {
    before = anchor == TextAnchor::Start ? 0.0 : anchor == TextAnchor::End ? 1.0 : 0.5;
  } else if (!turned) {
    switch (baseline) {
      case TextBaseline::Kind::Top: before = 0.0; break;
      case TextBaseline::Kind::Middle: before = 0.5; break;
      case TextBaseline::Kind::Bottom: before = 1.0; break;
      case TextBaseline::Kind::Alphabetic:
      case TextBaseline::Kind::Custom: before = 0.8; break;
    }
  }
  return {at - before * extent, at + (1 - before) * extent};
}

// The sector of a polar chart that holds each row's text: the row's slice of the whole (a
// share of the angular channel's total, as pie slices are cut) or its category's slot, from
// the inner radius out to the row's radial value (the segment of a stack). None for a row
// that has no sector.
struct Sector {
  double a0, a1, r0, r1;
};
std::vector<std::optional<Sector>> polar_text_sectors(const MarkBuildContext& ctx, const spec::coord::Polar& polar) {
  const spec::Encoding& e = ctx.encoding;
  const bool theta_y = polar.theta == spec::ThetaAxis::Y;
  const spec::EncodingSlot& angle = theta_y ? e.y : e.x;
  const spec::EncodingSlot& radial = theta_y ? e.x : e.y;
  const ResolvedScale& angle_scale = theta_y ? ctx.scales.y : ctx.scales.x;
  const ResolvedScale& radial_scale = theta_y ? ctx.scales.x : ctx.scales.y;
  const PolarFrame f = polar_frame(polar, ctx.plot);
  const auto n = static_cast<std::size_t>(ctx.batch.num_rows);
  std::vector<std::optional<Sector>> out(n);
  constexpr double kTurn = 2 * M_PI;
  const bool categorical = angle->type ? (*angle->type == spec::FieldType::Nominal ||
                                          *angle->type == spec::FieldType::Ordinal)
                                       : angle_scale.is_ordinal();
  if (!categorical) {
    auto values = read_f64(ctx.batch, angle);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (auto v = finite_at(values, i); v && *v > 0) total += *v;
    if (!(total > 0)) return out;
    double theta = 0;
    for (std::size_t i = 0; i < n; ++i) {
      auto v = finite_at(values, i);
      if (!v || !(*v > 0)) continue;
      const double from = theta;
      theta += kTurn * *v / total;
      const auto [a0, a1] = f.sweep(from, theta, f.pad);
      if (a0 < a1) out[i] = Sector{a0, a1, f.inner, f.outer};
    }
    return out;
  }
  auto cats = read_category_strings(ctx.batch, angle);
  if (!cats) return out;
  std::unordered_map<std::string_view, std::size_t> slot;
  for (const auto& c : *cats)
    if (c) slot.emplace(*c, slot.size());
  // The radial extent: the row's value (and the base of its stacked segment) on the radial
  // scale, as the sectors and radial bars reach; the whole ring without a radial value.
  auto values = radial_scale.is_ordinal() ? std::nullopt : read_f64(ctx.batch, radial);
  std::optional<arrow::OptF64s> bases;
  if (ctx.stack && ctx.batch.column_by_name(STACK_BASE_COLUMN))
    if (auto b = arrow::column_as_f64(ctx.batch, STACK_BASE_COLUMN); b.ok()) bases = std::move(b.value());
  double vmax = 0;
  if (auto d = radial_scale.domain()) vmax = std::max({d->first, d->second, 0.0});
  const bool mid = ctx.stack && ctx.stack->anchor == spec::StackAnchor::Mid;
  auto r_of = [&](double v) { return f.inner + (f.outer - f.inner) * clamp01(v / vmax); };
  for (std::size_t i = 0; i < n && i < cats->size(); ++i) {
    if (!(*cats)[i]) continue;
    const auto [a0, a1] = category_slot(f, slot.at(*(*cats)[i]), slot.size());
    if (!(a0 < a1)) continue;
    Sector sec{a0, a1, f.inner, f.outer};
    if (auto v = finite_at(values, i); v && vmax > 0) {
      const double b = finite_at(bases, i).value_or(0);
      const double top = mid ? 2 * *v - b : *v;
      sec.r0 = std::min(r_of(b), r_of(top));
      sec.r1 = std::max(r_of(b), r_of(top));
    }
    out[i] = sec;
  }
  return out;
}

// Whether the box [x0, x1] x [y0, y1] lies in the sector around (cx, cy), kLabelPad inside its
// edges: points along the box's edges are tried (the sector need not be convex).
bool box_in_sector(double x0, double x1, double y0, double y1, const Sector& s, double cx, double cy) {
  constexpr int kSteps = 8;
  const double span = s.a1 - s.a0;
  auto inside = [&](double x, double y) {
    const double dx = x - cx, dy = y - cy, r = std::hypot(dx, dy);
    if (!(r >= s.r0 + kLabelPad && r <= s.r1 - kLabelPad)) return false;
    if (span >= 2 * M_PI) return true;
    double rel = std::fmod(std::atan2(dx, -dy) - s.a0, 2 * M_PI);
    if (rel < 0) rel += 2 * M_PI;
    return rel * r >= kLabelPad && (span - rel) * r >= kLabelPad && rel <= span;
  };
  for (int k = 0; k <= kSteps; ++k) {
    const double t = static_cast<double>(k) / kSteps;
    const double x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
    if (!inside(x, y0) || !inside(x, y1) || !inside(x0, y) || !inside(x1, y)) return false;
  }
  return true;
}

const spec::coord::Polar* text_polar(const MarkBuildContext& ctx) {
  if (!ctx.coord || !ctx.labels_sectors) return nullptr;
  const auto* polar = std::get_if<spec::coord::Polar>(&*ctx.coord);
  if (!polar) return nullptr;
  return (polar->theta == spec::ThetaAxis::Y ? ctx.encoding.y : ctx.encoding.x) ? polar : nullptr;
}

}  // namespace

bool texts_on_polar_sectors(const MarkBuildContext& ctx) { return text_polar(ctx) != nullptr; }

SceneMarkGroup build_text_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  // Under a polar coordinate system each text goes into the sector of its row (the slice or
  // bar it labels); elsewhere it goes to its position, moved by the row's position offsets.
  const spec::coord::Polar* polar = text_polar(ctx);
  std::optional<std::vector<std::optional<Sector>>> sectors;
  std::optional<AxisPlacement> xs, ys;
  std::size_t n;
  if (polar) {
    sectors = polar_text_sectors(ctx, *polar);
    n = sectors->size();
  } else {
    // Positions: numbers on a continuous scale, category labels (of any column type, the
    // texts the scale's domain was built from) on the ordinal one.
    xs = place_channel(ctx.batch, e.x, ctx.scales.x);
    ys = place_channel(ctx.batch, e.y, ctx.scales.y);
    if (!xs || !ys || xs->rows != ys->rows) return empty_group(SceneMarkKind::Text);
    n = xs->rows;
  }
  const auto [xo, yo] = read_present_position_offsets(ctx.batch);

  // What each row shows is its own value, wherever a position adjustment put it.
  std::optional<arrow::OptStrings> contents = text_channel_contents(ctx.own_values(), e.text);
  std::optional<arrow::OptF64s> y_values;
  // (a text without a text channel writes its y; one whose column no text writes, none)
  if (!e.text && !ctx.scales.y.is_ordinal()) y_values = read_f64(ctx.own_values(), e.y);

  const double font_size = st.font_size.value_or(ctx.theme.font_size);
  const double dx = st.dx.value_or(0), dy = st.dy.value_or(0), angle = st.angle.value_or(0);
  const TextAnchor anchor = anchor_of(st.align);
  const RowOpacities opacities = read_row_opacities(ctx);
  auto sizes = read_f64(ctx.batch, e.size);
  auto angles = read_f64(ctx.batch, e.angle);
  RowAnnotations notes = read_row_annotations(e, ctx.own_values());

  // The texts, then their sizes: on category bands (text on bars) each fits its band.
  struct Placed {
    double x, y;
    std::string content;
    double size, angle, opacity;
    std::size_t row;
  };
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < n; ++i) {
    double px = 0, py = 0;
    if (sectors) {
      if (!(*sectors)[i]) continue;
    } else {
      px = xs->pos[i], py = ys->pos[i];
      if (std::isnan(px) || std::isnan(py)) continue;
      if (i < xo.size()) px += xo[i];
      if (i < yo.size()) py += yo[i];
    }
    std::string content;
    if (contents) {
      // (a value the channel's format cannot write, NaN as a time, has no text either)
      if (i >= contents->size() || !(*contents)[i]) {
        ctx.left_out(i, LeftOutWhy::NoValue, "text", e.text->field);
        continue;
      }
      content = *(*contents)[i];
    } else {
      auto v = finite_at(y_values, i);
      if (!v) continue;
      content = layout::format_number_default(*v);
    }
    if (st.limit) truncate_chars(content, *st.limit);
    if (opacity_off_scale(ctx, opacities, i)) continue;
    const double op = row_opacity(ctx, opacities, i, st.opacity);
    double fs = font_size;
    if (auto s = finite_at(sizes, i); s && *s > 0) fs = *s;
    const double a = finite_at(angles, i).value_or(angle);
    placed.push_back(Placed{px + dx, py + dy, std::move(content), fs, a, op, i});
  }
  const layout::FontMetrics fm{&layout::load_builtin_font()};
  const layout::TextMetrics m = fm.metrics();
  // A text's extent across and down at its set size (its box turned by its angle).
  auto extents = [&](const Placed& p) {
    const double w = m.width(p.content, p.size), h = m.line(p.size);
    const double cos_a = std::fabs(std::cos(p.angle * kRadiansPerDegree)),
                 sin_a = std::fabs(std::sin(p.angle * kRadiansPerDegree));
    return std::pair(w * cos_a + h * sin_a, w * sin_a + h * cos_a);
  };
  // A polar text is centred on its line unless the layer sets a baseline.
  const std::optional<std::string_view> baseline_text =
      sectors && !st.baseline ? std::optional<std::string_view>("central") : opt_view(st.baseline);
  const TextBaseline::Kind baseline =
      make_text_style(Color{}, anchor, {}, std::nullopt, baseline_text, 1, 0, 1).baseline.kind;
  if (sectors && !placed.empty()) {
    // Each text sits in its sector on the sector's middle angle, at the first of a few radii
    // (the middle of the sector first) where its box lies inside the sector. The texts that
    // fit at the readable size share one fraction of their set sizes, the largest at which all
    // of them fit; the others are left out, as labels of cells are.
    const PolarFrame f = polar_frame(*polar, ctx.plot);
    static constexpr double kRadii[] = {0.5, 0.6, 0.4, 0.7, 0.3, 0.8, 0.2, 0.9};
    constexpr int kFitSteps = 16;  // sizes tried from the set one down to the readable one
    std::vector<double> fit(placed.size(), 0.0);  // the largest fraction of the set size that fits
    std::vector<std::pair<double, double>> at(placed.size());
    double common = 1;
    for (std::size_t k = 0; k < placed.size(); ++k) {
      const Placed& p = placed[k];
      const Sector& sec = *(*sectors)[p.row];
      const auto [across, down] = extents(p);
      const bool turned = std::fmod(p.angle, 360.0) != 0;
      const double lo = std::min(p.size, kReadableFontSize) / p.size;  // the readable fraction
      const double am = 0.5 * (sec.a0 + sec.a1);
      // A sector narrower (at its outer edge) or shallower than the text at its readable size
      // cannot hold it.
      const double least = std::min(across, down) * lo + 2 * kLabelPad;
      const double span = std::min(sec.a1 - sec.a0, M_PI);
      if (2 * sec.r1 * std::sin(span / 2) < least || sec.r1 - sec.r0 < least) continue;
      for (int step = 0; step <= kFitSteps && fit[k] == 0; ++step) {
        const double frac = 1 - (1 - lo) * step / kFitSteps;
        for (double t : kRadii) {
          const double r = sec.r0 + (sec.r1 - sec.r0) * t;
          const double x = f.cx + r * std::sin(am), y = f.cy - r * std::cos(am);
          const auto [x0, x1] = text_span(x, across * frac, true, turned, anchor, baseline);
          const auto [y0, y1] = text_span(y, down * frac, false, turned, anchor, baseline);
          if (box_in_sector(x0, x1, y0, y1, sec, f.cx, f.cy)) {
            fit[k] = frac;
            at[k] = {x, y};
            break;
          }
        }
      }
      if (fit[k] > 0) common = std::min(common, fit[k]);
    }
    for (std::size_t k = 0; k < placed.size(); ++k) {
      Placed& p = placed[k];
      if (!(fit[k] > 0)) {
        p.size = 0;  // its sector cannot hold it
        continue;
      }
      const double smallest = std::min(p.size, kReadableFontSize);
      if (common < 1) p.size = std::max(std::floor(p.size * common * 10) / 10, smallest);
      p.x += at[k].first;
      p.y += at[k].second;
    }
  }
  const bool x_bands = ctx.scales.x.is_ordinal(), y_bands = ctx.scales.y.is_ordinal();
  // Labels of a stack: each fits its own segment (one shared smaller size down to the readable
  // one, else left out), and of the labels of one stack that still meet, the first along the
  // value axis stays.
  const bool value_on_x =
      stack_value_on_x(ctx.batch, e, ctx.coord && std::holds_alternative<spec::coord::Flip>(*ctx.coord));
  const std::optional<std::vector<double>> segments =
      built_in_place(ctx) ? stack_segment_extents(ctx, value_on_x) : std::nullopt;
  if ((x_bands || y_bands || segments) && built_in_place(ctx) && !placed.empty()) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> size, across, down;
    for (const Placed& p : placed) {
      const auto [a, d] = extents(p);
      size.push_back(p.size);
      across.push_back(a);
      down.push_back(d);
    }
    // A dodged text fits the slot of its band, as its bar does.
    const double cell_w = x_bands ? dodge_slots(ctx, false).fit(ctx.scales.x.band_step()) : inf;
    const double cell_h = y_bands ? dodge_slots(ctx, true).fit(ctx.scales.y.band_step()) : inf;
    const std::vector<double> drawn =
        segments ? fit_label_sizes(size, across, down,
                                   [&](std::size_t k) {
                                     const double along = (*segments)[placed[k].row];
                                     return value_on_x ? std::pair(along, cell_h) : std::pair(cell_w, along);
                                   })
                 : fit_label_sizes(size, across, down, cell_w, cell_h);
    for (std::size_t k = 0; k < placed.size(); ++k) placed[k].size = drawn[k];
    if (segments) {
      // The kept labels by their place across the stacks (one stack, one place), each with its
      // span along the value axis at the size it is drawn.
      std::map<double, std::vector<std::pair<std::pair<double, double>, std::size_t>>> stacks;
      for (std::size_t k = 0; k < placed.size(); ++k) {
        const Placed& p = placed[k];
        if (!(p.size > 0)) continue;
        const double f = p.size / size[k];
        const bool turned = std::fmod(p.angle, 360.0) != 0;
        const double extent = (value_on_x ? across[k] : down[k]) * f;
        stacks[value_on_x ? p.y : p.x].push_back(
            {text_span(value_on_x ? p.x : p.y, extent, value_on_x, turned, anchor, baseline), k});
      }
      for (auto& [where, labels] : stacks) {
        std::stable_sort(labels.begin(), labels.end(),
                         [](const auto& a, const auto& b) { return a.first.first < b.first.first; });
        double end = -inf;
        for (const auto& [span, k] : labels) {
          if (span.first < end) {
            placed[k].size = 0;  // would print over the label before it
            continue;
          }
          end = span.second;
        }
      }
    }
  }

  // Under a flip a text at a value along x over category bands states what an upright one
  // states with the axes exchanged: centred across its band, just past its value along the value
  // axis (as an upright one stands on it), or just inside it where it would run out of the plot.
  const bool exchanged = !sectors && !segments && y_bands && !x_bands && !st.align && !st.baseline &&
                         ctx.coord && std::holds_alternative<spec::coord::Flip>(*ctx.coord);
  SceneMarkGroup g = empty_group(SceneMarkKind::Text);
  TextColumns& texts = g.texts.emplace();
  std::vector<std::uint64_t> node_rows;
  // A text takes the style's fill when the chart gives one (light labels on dark bars, whatever
  // colour the bars take), else its row's colour from the colour channel where that paints it,
  // else the theme's font colour. A layer that only inherits the chart's colour keeps the font
  // colour, or on a heat map's cells the contrast colour cell labels take over its row's cell.
  const RowColours colours = st.fill_explicit ? RowColours{} : read_row_colours(ctx);
  const Color plain = style_line(st, st.fill_explicit ? st.color : ctx.theme.font_color, /*fill=*/true);
  // An upright text on a cartesian plot stays inside its panel's plot: one that would run past
  // a side (over the axis labels, off the canvas or into the next panel) or below the plot's foot
  // (over the x labels) moves in by that much, where it fits across (or down) the plot; one
  // wider than the plot moves to span it, past both sides alike at most. (Above the plot, the
  // layout lowers the plot under the texts; a stack's labels keep to their segments.)
  const bool kept_inside = built_in_place(ctx) && !sectors && !segments;
  auto keep_inside = [&](double& x, double& y, const std::string& content, const TextStyle& s) {
    const Rect& r = ctx.plot;
    // (measured only near a side: no character of the font is wider than 1.2 x its size a byte)
    const double most = 1.2 * s.font_size * static_cast<double>(content.size());
    if (!(r.x <= x - most && x + most <= r.x + r.w)) {
      const double w = layout::widest_line(content, m, s.font_size);
      const double x0 = s.anchor == TextAnchor::Start ? x : s.anchor == TextAnchor::End ? x - w : x - 0.5 * w;
      const double lo = std::min(r.x, r.x + r.w - w), hi = std::max(r.x, r.x + r.w - w);
      if (x0 < lo) x += lo - x0;
      else if (x0 > hi) x -= x0 - hi;
    }
    // (the ink of its lines, from above the first baseline, as the layout measures it)
    const double fs = s.font_size;
    const double top = s.baseline.kind == TextBaseline::Kind::Top      ? y
                       : s.baseline.kind == TextBaseline::Kind::Middle ? y - 0.5 * fs
                       : s.baseline.kind == TextBaseline::Kind::Bottom ? y - fs
                                                                       : y - 0.8 * fs;
    const double bottom = top + fs + layout::further_lines_height(content, fs);
    if (bottom - top <= r.h && bottom > r.y + r.h) y -= bottom - (r.y + r.h);
  };
  // Texts that have no room (in their band, segment or sector) are left out, and counted.
  for (Placed& p : placed) {
    if (!(p.size > 0)) {  // does not fit its band
      ctx.left_out(p.row, LeftOutWhy::NoLabelPlace);
      continue;
    }
    TextAnchor a = anchor;
    std::optional<std::string_view> b = baseline_text;
    const std::optional<Color> row_colour = colours.at(ctx.scales, p.row);
    Color colour = ctx.texts_take_colour ? row_colour.value_or(plain) : plain;
    if (!ctx.texts_take_colour && ctx.texts_on_cells && row_colour && !st.fill_none)
      colour = readable_over(fold_opacity(*row_colour, *ctx.texts_on_cells), ctx.theme.font_color,
                             ctx.theme.background_color);
    // In the sector of its row, painted by the colour channel, a text that reads on that colour
    // at less than 3:1 takes the theme's font or background colour, whichever reads better there.
    if (sectors && row_colour && !st.fill_none && ctx.theme.background_color.a == 255) {
      const Color seen = color::composite_over(*row_colour, ctx.theme.background_color);
      if (color::contrast_ratio(color::composite_over(colour, seen), seen) < kLeastTextContrast)
        colour = readable_over(seen, ctx.theme.font_color, ctx.theme.background_color);
    }
    if (exchanged && std::fmod(p.angle, 360.0) == 0) {
      b = "middle";
      a = p.x + m.width(p.content, p.size) <= ctx.plot.x + ctx.plot.w ? TextAnchor::Start : TextAnchor::End;
      // Inside the end of a bar that its colour channel paints (as the text's own colour, or
      // the chart's under a layer that inherits it), the text takes the theme's font or
      // background colour, whichever reads better on that colour.
      if (a == TextAnchor::End && row_colour && !st.fill_none)
        colour = readable_over(*row_colour, ctx.theme.font_color, ctx.theme.background_color);
    }
    TextStyle style =
        make_text_style(colour, a, ctx.theme.font_family, opt_view(st.font_weight), b, p.size, p.angle, p.opacity);
    if (kept_inside && std::fmod(p.angle, 360.0) == 0 && std::isfinite(p.x) && std::isfinite(p.y))
      keep_inside(p.x, p.y, p.content, style);
    texts.push(p.x, p.y, std::move(p.content), std::move(style));
    g.data_indices->push_back(p.row);
    node_rows.push_back(p.row);
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

SceneMarkGroup build_label_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  // A point on a category axis is its band's centre; on a continuous one its mapped value.
  std::optional<AxisPlacement> x_bands, y_bands;
  std::optional<arrow::OptF64s> xs, ys;
  if (ctx.scales.x.is_ordinal()) x_bands = place_channel(ctx.batch, e.x, ctx.scales.x);
  else xs = read_f64(ctx.batch, e.x);
  if (ctx.scales.y.is_ordinal()) y_bands = place_channel(ctx.batch, e.y, ctx.scales.y);
  else ys = read_f64(ctx.batch, e.y);
  if (!(xs || x_bands) || !(ys || y_bands)) return empty_group(SceneMarkKind::Label);
  const auto n = static_cast<std::size_t>(ctx.batch.num_rows);
  auto point = [&](const std::optional<arrow::OptF64s>& values, const std::optional<AxisPlacement>& bands,
                   const ResolvedScale& scale, std::size_t i) -> std::optional<double> {
    if (bands) {
      if (i >= bands->rows || std::isnan(bands->pos[i])) return std::nullopt;
      return bands->pos[i];
    }
    auto v = present_at(values, i);
    return v ? scale.map_value(*v) : std::nullopt;
  };

  // Contents: the text channel's texts (an unreadable column labels every row with the empty
  // text), else each row's x with two decimals.
  std::vector<std::string> contents(n);
  if (e.text) {
    if (auto s = text_channel_contents(ctx.own_values(), e.text))
      for (std::size_t i = 0; i < n && i < s->size(); ++i)
        if ((*s)[i]) contents[i] = *(*s)[i];
  } else if (auto own_x = read_f64(ctx.own_values(), e.x)) {
    for (std::size_t i = 0; i < n && i < own_x->size(); ++i)
      if (auto v = present_at(own_x, i)) contents[i] = two_decimals(*v);
  }

  const double fs = st.font_size.value_or(11);
  const double L = 1.2 * fs;
  const Color label_colour = style_line(st, fold_opacity(st.color, st.opacity), /*fill=*/true);
  const Color leader_colour = fold_opacity(st.color, st.opacity / 2);
  const bool fixed = st.dx && st.dy;

  // The rows that get a label, with their points; then where each label goes.
  std::vector<std::size_t> rows;
  std::vector<LabelRequest> requests;
  // A label's point is its row's point moved by the row's position offsets, as the marks it
  // labels are.
  const auto [xo, yo] = read_present_position_offsets(ctx.batch);
  for (std::size_t i = 0; i < n; ++i) {
    auto px = point(xs, x_bands, ctx.scales.x, i), py = point(ys, y_bands, ctx.scales.y, i);
    if (!px || !py || !std::isfinite(*px) || !std::isfinite(*py)) continue;
    if (i < xo.size()) *px += xo[i];
    if (i < yo.size()) *py += yo[i];
    rows.push_back(i);
    requests.push_back(LabelRequest{*px, *py, static_cast<double>(contents[i].size()) * fs * 0.6});
  }
  // Placed labels stay within the plot, clear of the axes and on the canvas, and their ink off
  // the points drawn in it: a label with no place there is left out. (Marks of a polar or
  // geographic chart are laid on the plane after they are built: their labels are not
  // bounded.)
  LabelBounds within;
  LabelKeepOff keep_off;
  if (!ctx.coord || (!std::holds_alternative<spec::coord::Polar>(*ctx.coord) &&
                     !std::holds_alternative<spec::coord::Geo>(*ctx.coord))) {
    within = LabelBounds{ctx.plot.x, ctx.plot.y, ctx.plot.x + ctx.plot.w, ctx.plot.y + ctx.plot.h};
    if (!fixed && ctx.label_obstacles && !ctx.label_obstacles->empty()) {
      // The ink: the text's advances across, the font's ascent and descent down.
      const layout::ParsedFont& font = layout::load_builtin_font();
      const layout::FontMetrics fm{&font};
      const layout::TextMetrics m = fm.metrics();
      keep_off.marks = ctx.label_obstacles;
      keep_off.widths.reserve(rows.size());
      for (const std::size_t i : rows) keep_off.widths.push_back(m.width(contents[i], fs));
      const double unit = fs / static_cast<double>(font.units_per_em);
      keep_off.above = font.line_metrics ? font.line_metrics->ascent * unit : fs;
      keep_off.below = font.line_metrics ? -font.line_metrics->descent * unit : fs / 4;
    }
  }
  std::vector<std::uint8_t> chosen;
  if (!fixed) chosen = place_labels(requests, L, kFirstLabelBlock, within, &keep_off);

  SceneMarkGroup g = empty_group(SceneMarkKind::Label);
  TextColumns& texts = g.texts.emplace();
  texts.leaders = st.leader_line.value_or(false);
  texts.leader_style.color = leader_colour;
  texts.leader_style.width = 0.75;
  texts.leader_style.opacity = st.opacity / 2;
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const std::size_t i = rows[j];
    const double px = requests[j].px, py = requests[j].py;
    double ox, oy;
    if (fixed) {
      ox = *st.dx;
      oy = *st.dy;
    } else if (chosen[j] == kLabelLeftOut) {
      ctx.left_out(i, LeftOutWhy::NoLabelPlace);
      continue;
    } else {
      const LabelOffset o = label_candidate(requests[j].width, L, chosen[j]);
      ox = o.dx;
      oy = o.dy;
    }
    texts.push(px + ox, py + oy, contents[i],
               make_text_style(label_colour, TextAnchor::Middle, ctx.theme.font_family, opt_view(st.font_weight),
                               std::nullopt, fs, 0, st.opacity));
    if (texts.leaders) {
      texts.leader_x1.push_back(px), texts.leader_y1.push_back(py);
      texts.leader_x2.push_back(px + 0.8 * ox), texts.leader_y2.push_back(py + 0.8 * oy);
    }
    g.data_indices->push_back(i);
  }
  return g;
}

}  // namespace tvx::render

namespace tvx::render {

namespace {

// A mark drawn before the texts, which a text may stand on: a rectangle (bars, cells) or a
// circle (points), and its colour as seen over the page.
struct Ground {
  double left, top, right, bottom;
  bool round;
  Color seen;
  bool covers(double x, double y) const {
    if (!(left <= x && x <= right && top <= y && y <= bottom)) return false;
    if (!round) return true;
    const double cx = 0.5 * (left + right), cy = 0.5 * (top + bottom), r = 0.5 * (right - left);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  }
};

// The box of an upright text as drawn: its advance across from its anchor, and down from the
// top of its first line's capitals to its last line's baseline (a text standing on a bar's end
// stands beside it).
struct TextBox {
  double left, top, right, bottom;
};
TextBox upright_box(double x, double y, const std::string& content, const TextStyle& s, const layout::TextMetrics& m) {
  const double w = layout::widest_line(content, m, s.font_size);
  const double fs = s.font_size;
  const double left = s.anchor == TextAnchor::Start ? x : s.anchor == TextAnchor::End ? x - w : x - 0.5 * w;
  const double top = s.baseline.kind == TextBaseline::Kind::Top      ? y
                     : s.baseline.kind == TextBaseline::Kind::Middle ? y - 0.4 * fs
                     : s.baseline.kind == TextBaseline::Kind::Bottom ? y - fs
                                                                     : y - 0.75 * fs;
  return {left, top, left + w, top + 0.75 * fs + layout::further_lines_height(content, fs)};
}

}  // namespace

void read_texts_over_marks(std::vector<SceneMarkGroup>& groups, const Rect& plot, const layout::ThemeInputs& theme) {
  const Color page = theme.background_color;
  if (page.a != 255) return;
  // (nothing to do where no text stands after a mark)
  bool marks_before = false, texts_after = false;
  for (const SceneMarkGroup& g : groups) {
    if (marks_before && g.texts && (g.kind == SceneMarkKind::Text || g.kind == SceneMarkKind::Label)) texts_after = true;
    marks_before = marks_before || g.rects || g.circles;
  }
  if (!texts_after) return;
  const layout::ParsedFont& font = layout::load_builtin_font();
  const layout::FontMetrics fm{&font};
  const layout::TextMetrics m = fm.metrics();
  // The marks drawn so far, indexed by the cells of a grid over the plot that they reach.
  constexpr double kCell = 32;
  const auto columns = static_cast<std::size_t>(std::clamp(std::ceil(plot.w / kCell), 1.0, 256.0));
  const auto rows = static_cast<std::size_t>(std::clamp(std::ceil(plot.h / kCell), 1.0, 256.0));
  const double cell_w = std::max(plot.w / static_cast<double>(columns), 1e-9);
  const double cell_h = std::max(plot.h / static_cast<double>(rows), 1e-9);
  std::vector<Ground> grounds;
  std::vector<std::vector<std::uint32_t>> cells(columns * rows);
  std::size_t entries = 0;  // (bounded by limits::kTextGroundEntries)
  auto column_of = [&](double x) {
    return clamped<std::size_t>(std::floor((x - plot.x) / cell_w), 0, columns - 1, 0);
  };
  auto row_of = [&](double y) { return clamped<std::size_t>(std::floor((y - plot.y) / cell_h), 0, rows - 1, 0); };
  auto add = [&](Ground g) {
    if (!(g.left <= g.right && g.top <= g.bottom) || grounds.size() >= std::numeric_limits<std::uint32_t>::max()) return;
    if (g.right < plot.x || g.left > plot.x + plot.w || g.bottom < plot.y || g.top > plot.y + plot.h) return;
    const std::size_t r0 = row_of(g.top), r1 = row_of(g.bottom), c0 = column_of(g.left), c1 = column_of(g.right);
    const std::size_t reach = (r1 - r0 + 1) * (c1 - c0 + 1);
    if (entries + reach > limits::kTextGroundEntries) return;
    entries += reach;
    const auto k = static_cast<std::uint32_t>(grounds.size());
    grounds.push_back(g);
    for (std::size_t r = r0; r <= r1; ++r)
      for (std::size_t c = c0; c <= c1; ++c) cells[r * columns + c].push_back(k);
  };
  auto seen_over_page = [&](const ShapeStyle& st) -> std::optional<Color> {
    if (!st.fill || st.fill->a == 0) return std::nullopt;
    return color::composite_over(fold_opacity(*st.fill, st.fill_opacity * st.opacity), page);
  };
  // (the topmost mark under a point, or none: the page)
  auto under = [&](double x, double y) -> const Ground* {
    if (!(plot.x <= x && x <= plot.x + plot.w && plot.y <= y && y <= plot.y + plot.h)) return nullptr;
    const auto& in = cells[row_of(y) * columns + column_of(x)];
    for (auto it = in.rbegin(); it != in.rend(); ++it)
      if (grounds[*it].covers(x, y)) return &grounds[*it];
    return nullptr;
  };
  // What a text's box stands on, sampled over it: the colours it lies on with their shares
  // (marks of one colour together; the page too), and the mark most of its marked share lies on.
  struct Stand {
    std::vector<std::pair<Color, double>> grounds;
    const Ground* mark = nullptr;
    double share = 0;       // (of the box on marks)
    bool one_mark = false;  // (no other mark under it)
  };
  auto stand = [&](const TextBox& b) {
    constexpr int kAcross = 5, kDown = 3;
    constexpr double kSamples = kAcross * kDown;
    std::vector<std::pair<const Ground*, int>> tally;
    for (int i = 0; i < kAcross; ++i)
      for (int j = 0; j < kDown; ++j) {
        const Ground* g = under(b.left + (b.right - b.left) * (i + 0.5) / kAcross,
                                b.top + (b.bottom - b.top) * (j + 0.5) / kDown);
        auto at = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == g; });
        if (at == tally.end()) tally.push_back({g, 1});
        else ++at->second;
      }
    Stand out;
    int most = 0, marked = 0, marks = 0;
    for (const auto& [g, count] : tally) {
      const Color c = g ? g->seen : page;
      auto at = std::find_if(out.grounds.begin(), out.grounds.end(), [&](const auto& e) { return e.first == c; });
      if (at == out.grounds.end()) out.grounds.push_back({c, count / kSamples});
      else at->second += count / kSamples;
      if (!g) continue;
      ++marks;
      marked += count;
      if (count > most) out.mark = g, most = count;
    }
    out.share = marked / kSamples;
    out.one_mark = marks == 1;
    return out;
  };
  // The grounds that take a large share of a text (a third of it or more): it reads on each.
  auto least_contrast = [&](const Color& text, double opacity, const Stand& at) {
    double least = std::numeric_limits<double>::infinity();
    for (const auto& [ground, share] : at.grounds)
      if (share >= 1.0 / 3.0)
        least = std::min(least, color::contrast_ratio(color::composite_over(fold_opacity(text, opacity), ground), ground));
    return least;
  };
  for (SceneMarkGroup& g : groups) {
    if (g.texts && (g.kind == SceneMarkKind::Text || g.kind == SceneMarkKind::Label)) {
      TextColumns& t = *g.texts;
      // (a placed label may stand anywhere about its point; a text keeps the side it runs to)
      const bool placed = g.kind == SceneMarkKind::Label;
      std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> recoloured;  // (style, colour) -> style
      for (std::size_t i = 0; i < t.size(); ++i) {
        const TextStyle& s = t.styles[t.style[i]];
        if (s.angle != 0 || s.color.a == 0 || !std::isfinite(t.x[i]) || !std::isfinite(t.y[i])) continue;
        TextBox b = upright_box(t.x[i], t.y[i], t.content[i], s, m);
        Stand at = stand(b);
        // A text that runs from its place across the end of a bar or cell (a share of it on the
        // mark, the rest on the page beside it) moves the least way that puts it wholly on one
        // side: beside the mark within the plot, or inside it where it fits there.
        if (at.mark && !at.mark->round && at.one_mark && at.share > 0.2 && at.share < 0.8) {
          const Ground& r = *at.mark;
          constexpr double kPad = 2;
          std::optional<std::pair<double, double>> move;
          auto consider = [&](double dx, double dy) {
            const TextBox moved{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
            if (moved.left < plot.x || moved.right > plot.x + plot.w || moved.top < plot.y ||
                moved.bottom > plot.y + plot.h)
              return;
            if (!move || std::hypot(dx, dy) < std::hypot(move->first, move->second)) move = {dx, dy};
          };
          const double w = b.right - b.left, h = b.bottom - b.top;
          // (across a side, a text that runs one way from its place, not one centred on the end
          // of a stack's segment by design; across a top or foot, any)
          const bool across = (placed || s.anchor != TextAnchor::Middle) && r.top <= b.top && b.bottom <= r.bottom &&
                              (b.left < r.left || b.right > r.right);
          const bool down = r.left <= b.left && b.right <= r.right && (b.top < r.top || b.bottom > r.bottom);
          // (beside it first: of two moves alike, the one that leaves the mark's end bare)
          if (across) {
            consider(r.right + kPad - b.left, 0);
            consider(r.left - kPad - b.right, 0);
            if (w + 2 * kPad <= r.right - r.left)
              consider(std::clamp(b.left, r.left + kPad, r.right - kPad - w) - b.left, 0);
          } else if (down) {
            consider(0, r.bottom + kPad - b.top);
            consider(0, r.top - kPad - b.bottom);
            if (h + 2 * kPad <= r.bottom - r.top)
              consider(0, std::clamp(b.top, r.top + kPad, r.bottom - kPad - h) - b.top);
          }
          if (move) {
            t.x[i] += move->first;
            t.y[i] += move->second;
            if (t.leaders && i < t.leader_x2.size()) {
              t.leader_x2[i] += 0.8 * move->first;
              t.leader_y2[i] += 0.8 * move->second;
            }
            b = upright_box(t.x[i], t.y[i], t.content[i], s, m);
            at = stand(b);
          }
        }
        // A text on the page keeps the colour it was given; one on a mark that reads at less
        // than 3:1 on a large share of what it stands on takes the first of the font's, the
        // page's, black and white that reads at 3:1 on all of it, else the one that reads best.
        if (!at.mark) continue;
        const double now = least_contrast(s.color, s.opacity, at);
        if (!(now < kLeastTextContrast)) continue;
        Color better = s.color;
        double best = now;
        for (Color c : {theme.font_color, page, Color{0, 0, 0, 255}, Color{255, 255, 255, 255}}) {
          c.a = s.color.a;
          const double k = least_contrast(c, s.opacity, at);
          if (k >= kLeastTextContrast) {
            better = c;
            break;
          }
          if (k > best) better = c, best = k;
        }
        if (better == s.color) continue;
        const std::uint32_t packed = (std::uint32_t{better.r} << 24) | (std::uint32_t{better.g} << 16) |
                                     (std::uint32_t{better.b} << 8) | better.a;
        auto [it, fresh] = recoloured.try_emplace({t.style[i], packed}, 0);
        if (fresh) {
          TextStyle recolour = s;
          recolour.color = better;
          t.styles.push_back(std::move(recolour));
          it->second = static_cast<std::uint32_t>(t.styles.size() - 1);
        }
        t.style[i] = it->second;
      }
    }
    if (g.rects) {
      const RectColumns& r = *g.rects;
      for (std::size_t i = 0; i < r.size(); ++i)
        if (auto seen = seen_over_page(r.styles[r.style[i]]))
          add(Ground{std::min(r.x[i], r.x[i] + r.w[i]), std::min(r.y[i], r.y[i] + r.h[i]),
                     std::max(r.x[i], r.x[i] + r.w[i]), std::max(r.y[i], r.y[i] + r.h[i]), false, *seen});
    }
    if (g.circles) {
      const CircleColumns& c = *g.circles;
      for (std::size_t i = 0; i < c.size(); ++i)
        if (auto seen = seen_over_page(c.styles[c.style[i]]))
          add(Ground{c.cx[i] - c.r[i], c.cy[i] - c.r[i], c.cx[i] + c.r[i], c.cy[i] + c.r[i], true, *seen});
    }
  }
}

}  // namespace tvx::render
