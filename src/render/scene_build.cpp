// build_scene: title, panels (rows, scales, axes and grid, layer mark groups, coordinate
// record), legends and interaction metadata.
#include "render/scene_build.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "layout/format.hpp"
#include "layout/layout_engine.hpp"
#include "render/annotations.hpp"
#include "render/axis_break.hpp"
#include "color/color.hpp"
#include "render/config_overlay.hpp"
#include "render/facet.hpp"
#include "render/guides.hpp"
#include "render/interaction.hpp"
#include "render/marks/label_placement.hpp"
#include "render/marks/marks.hpp"
#include "render/options.hpp"
#include "render/position.hpp"
#include "render/structural.hpp"
#include "render/style.hpp"

namespace tvx::render {

using arrow::RecordBatch;

RenderResult<RecordBatch> layer_panel_batch(const PreparedLayer& layer, const RecordBatch& panel_batch,
                                            const RenderInputs& inputs, const layout::PanelLayout& panel) {
  if (!layer.data_source) return panel_batch;
  auto it = inputs.outputs.find(*layer.data_source);
  if (it == inputs.outputs.end()) panic("layer.data_source validated by prepare_render_inputs");
  RecordBatch b = it->second;
  // (an output the chart's transforms published before they made the facet's column holds
  // the rows of every panel, none of them one panel's: each panel draws it whole)
  if (panel.facet_key && b.column_by_name(panel.facet_key->field) &&
      (!panel.row_facet_key || b.column_by_name(panel.row_facet_key->field))) {
    TVX_TRY_ASSIGN(b, partition_facet_rows(b, panel.facet_key->field, panel.facet_key->value));
    if (panel.row_facet_key) {
      TVX_TRY_ASSIGN(b, partition_facet_rows(b, panel.row_facet_key->field, panel.row_facet_key->value));
    }
  }
  return b;
}

// ---------------------------------------------------------------- polar projection

void project_polar(SceneMarkGroup& g, const Rect& p, bool ccw) {
  const double cx = p.x + p.w / 2, cy = p.y + p.h / 2, R = std::min(p.w, p.h) / 2, B = p.y + p.h;
  const double turn = ccw ? -2 * M_PI : 2 * M_PI;
  auto map = [&](double px, double py) {
    const double theta = (px - p.x) / p.w * turn;
    const double r = R * (B - py) / p.h;
    return std::pair{cx + r * std::sin(theta), cy - r * std::cos(theta)};
  };
  // A symbol is a mark at a point: its point moves, its shape and size stay as they are.
  if (g.symbols) {
    SymbolColumns& s = *g.symbols;
    for (std::size_t i = 0; i < s.size(); ++i) std::tie(s.cx[i], s.cy[i]) = map(s.cx[i], s.cy[i]);
    return;
  }
  materialize_mark_nodes(g);
  for (SceneNode& n : g.nodes) {
    if (auto* r = std::get_if<RectNode>(&n.v)) {
      PolygonNode poly;
      std::vector<std::pair<double, double>> ring;
      ring.reserve(26);
      for (int k = 0; k <= 12; ++k) ring.push_back(map(r->x + r->w * k / 12.0, r->y + r->h));
      for (int k = 12; k >= 0; --k) ring.push_back(map(r->x + r->w * k / 12.0, r->y));
      poly.rings.push_back(std::move(ring));
      poly.style = std::move(r->style);
      n = SceneNode(std::move(poly));
    } else if (auto* c = std::get_if<CircleNode>(&n.v)) {
      std::tie(c->cx, c->cy) = map(c->cx, c->cy);
    } else if (auto* l = std::get_if<LineNode>(&n.v)) {
      std::tie(l->x1, l->y1) = map(l->x1, l->y1);
      std::tie(l->x2, l->y2) = map(l->x2, l->y2);
    } else if (auto* t = std::get_if<TextNode>(&n.v)) {
      std::tie(t->x, t->y) = map(t->x, t->y);
    } else if (auto* pl = std::get_if<PolylineNode>(&n.v)) {
      for (auto& pt : pl->points) pt = map(pt.first, pt.second);
    } else if (auto* path = std::get_if<PathNode>(&n.v)) {
      double lx = 0, ly = 0;  // the previous end point, before mapping
      for (PathCommand& cmd : path->commands) {
        std::visit(
            [&](auto& c) {
              using T = std::decay_t<decltype(c)>;
              if constexpr (std::is_same_v<T, path::MoveTo> || std::is_same_v<T, path::LineTo> ||
                            std::is_same_v<T, path::ArcTo>) {
                lx = c.x, ly = c.y;
                std::tie(c.x, c.y) = map(c.x, c.y);
              } else if constexpr (std::is_same_v<T, path::QuadTo>) {
                lx = c.x, ly = c.y;
                std::tie(c.cx, c.cy) = map(c.cx, c.cy);
                std::tie(c.x, c.y) = map(c.x, c.y);
              } else if constexpr (std::is_same_v<T, path::CubicTo>) {
                lx = c.x, ly = c.y;
                std::tie(c.c1x, c.c1y) = map(c.c1x, c.c1y);
                std::tie(c.c2x, c.c2y) = map(c.c2x, c.c2y);
                std::tie(c.x, c.y) = map(c.x, c.y);
              }
            },
            cmd);
        if (auto* h = std::get_if<path::HLineTo>(&cmd)) {
          lx = h->x;
          auto [x, y] = map(lx, ly);
          cmd = path::LineTo{x, y};
        } else if (auto* v = std::get_if<path::VLineTo>(&cmd)) {
          ly = v->y;
          auto [x, y] = map(lx, ly);
          cmd = path::LineTo{x, y};
        }
      }
    }
  }
}

namespace {

const spec::coord::Polar* polar_of(const spec::ChartSpec& c) {
  return c.coord ? std::get_if<spec::coord::Polar>(&*c.coord) : nullptr;
}

// ---------------------------------------------------------------- names around a polar chart

// The categories the sectors of a polar chart stand for (its first layer of radial bars, or of
// arcs in the slots of categories), in the order of their slots, with the widest text of them
// and of the angular scale's categories (the room a panel keeps for them), and which position
// scale gives the sectors' lengths (none for arcs without one).
struct PolarNames {
  std::vector<std::string> names;
  double widest = 0;
  std::optional<char> radial;  // 'x' or 'y'
  bool left_out = false;       // the ring needed their room: only the rings of lengths are drawn
};

std::optional<PolarNames> polar_names(const spec::ChartSpec& chart, const RenderInputs& inputs,
                                      const std::vector<RecordBatch>& batches, const ResolvedScales& scales,
                                      const layout::TextMetrics& metrics, double font_size) {
  const spec::coord::Polar* polar = polar_of(chart);
  if (!polar) return std::nullopt;
  const bool theta_x = polar->theta == spec::ThetaAxis::X;
  for (std::size_t i = 0; i < inputs.layers.size() && i < batches.size(); ++i) {
    const PreparedLayer& layer = inputs.layers[i];
    const spec::Encoding& e = layer.encoding;
    const spec::EncodingSlot& theta = theta_x ? e.x : e.y;
    const spec::EncodingSlot& radial = theta_x ? e.y : e.x;
    const bool bars = layer.mark == spec::MarkType::Bar && theta && radial;
    if (!bars && !(layer.mark == spec::MarkType::Arc && arcs_in_category_slots(e, *polar, scales))) continue;
    auto names = category_slots(batches[i], theta);
    if (!names || names->empty()) continue;
    PolarNames out;
    out.names = std::move(*names);
    for (const auto& n : out.names) out.widest = std::max(out.widest, metrics.width(n, font_size));
    if (const auto* o = (theta_x ? scales.x : scales.y).ordinal())
      for (const auto& n : o->domain) out.widest = std::max(out.widest, metrics.width(n, font_size));
    if (radial) out.radial = theta_x ? 'y' : 'x';
    return out;
  }
  return std::nullopt;
}

// The plot a polar chart draws its circle in: narrowed on every side, where its names need the
// room, by what they need beside and above the circle (a gap and the widest name, a gap and a
// line), the circle keeping half its radius at least. The ring comes first: where the narrowed
// circle would leave it less than its share (polar_hole), the names are left out and the plot
// stays whole.
constexpr double kPolarNameGap = 8;
Rect polar_plot_with_names(const Rect& plot, const spec::coord::Polar& polar, PolarNames& names,
                           const layout::TextMetrics& metrics, double font_size) {
  if (polar.outer_radius) return plot;
  const double r = std::min(plot.w, plot.h) / 2;
  const double fit = std::min(plot.w / 2 - kPolarNameGap - names.widest, plot.h / 2 - kPolarNameGap - metrics.line(font_size));
  const double d = r - std::max(std::min(fit, r), r / 2);
  if (!(d > 0)) return plot;
  if (polar_hole(polar.inner_radius, r - d) < polar.inner_radius) {
    names.left_out = true;
    return plot;
  }
  return Rect{plot.x + d, plot.y + d, plot.w - 2 * d, plot.h - 2 * d};
}

// The names of a polar chart's sectors kept on the `room` (the canvas) beside the circle of frame `f`:
// each, standing beyond the circle at the middle of its slot, is cut with "…" to the room its
// side leaves it, and one that keeps nothing but "…" is left out (its name emptied). Returns how
// many are left out.
std::uint64_t fit_polar_names(PolarNames& names, const PolarFrame& f, const Rect& room,
                              const layout::TextMetrics& metrics, double fs) {
  if (names.left_out) return 0;
  const std::vector<std::string> own = names.names;
  std::vector<double> rooms;
  for (std::size_t k = 0; k < names.names.size(); ++k) {
    const auto [a0, a1] = category_slot(f, k, names.names.size());
    const double a = 0.5 * (a0 + a1), s = std::sin(a);
    const double x = f.cx + (f.outer + kPolarNameGap) * s;
    const double left = x - room.x, right = room.x + room.w - x;
    rooms.push_back(std::max(s > 0.1 ? right : s < -0.1 ? left : 2 * std::min(left, right), 0.0));
    names.names[k] = layout::fit_label(own[k], metrics, rooms.back(), fs);
  }
  // (names cut so that they read as one another, or as none, are left out: as an axis's are)
  std::uint64_t lost = 0;
  for (std::size_t k : layout::keep_cut_labels_apart(names.names, own, rooms, metrics, fs, false)) {
    names.names[k].clear();
    ++lost;
  }
  for (std::string& name : names.names)
    if (!name.empty() && layout::reads_nothing(name)) {
      name.clear();
      ++lost;
    }
  return lost;
}

// The names of a polar chart's sectors, each beyond the circle at the middle of its slot, and
// rings of the sectors' lengths: a few round values between 0 and the longest the scale
// reaches, each a circle of the grid, labelled over the marks (on a patch of the background)
// where the first slot begins, a line apart and clear of the names beyond the circle.
constexpr std::uint64_t kPolarRings = 3;
struct PolarGuideNodes {
  std::vector<SceneNode> grid, names, over_marks;
};
PolarGuideNodes polar_name_nodes(const PolarNames& names, const ResolvedScales& scales, const PolarFrame& f,
                                 const layout::ThemeInputs& theme, const layout::TextMetrics& metrics) {
  PolarGuideNodes out;
  const double fs = theme.font_size, line = metrics.line(fs);
  TextStyle ts;
  ts.font_size = fs;
  ts.color = theme.label_color;
  ts.font_family = theme.font_family;
  for (std::size_t k = 0; k < names.names.size() && !names.left_out; ++k) {
    if (names.names[k].empty()) continue;  // (no room beside the circle)
    const auto [a0, a1] = category_slot(f, k, names.names.size());
    const double a = 0.5 * (a0 + a1), s = std::sin(a), c = std::cos(a);
    const double r = f.outer + kPolarNameGap;
    TextStyle at = ts;
    at.anchor = s > 0.1 ? TextAnchor::Start : s < -0.1 ? TextAnchor::End : TextAnchor::Middle;
    // (above the circle the text stands on its place, below it hangs from it, beside it centred)
    out.names.push_back(TextNode{f.cx + r * s, f.cy - r * c + fs * (0.35 - 0.4 * c), names.names[k], std::move(at)});
  }
  if (!names.radial) return out;
  const ResolvedScale& radial = *names.radial == 'x' ? scales.x : scales.y;
  const auto d = radial.domain();
  const double vmax = d ? std::max({d->first, d->second, 0.0}) : 0.0;
  if (radial.is_ordinal() || !(vmax > 0) || !std::isfinite(vmax)) return out;
  ResolvedScale lengths{scale::make_linear_scale({0.0, vmax}, {0.0, 1.0}, false, false)};
  lengths.whole_numbers = radial.whole_numbers;
  std::vector<double> rings = lengths.tick_values(kPolarRings);
  std::erase_if(rings, [](double v) { return !(v > 0); });
  const std::vector<std::string> labels = layout::format_number_ticks(rings);
  const double s = std::sin(f.start), c = std::cos(f.start);
  double last = f.outer;  // the radius of the label kept last, from the outside in
  for (std::size_t k = rings.size(); k-- > 0;) {
    const double r = f.inner + (f.outer - f.inner) * std::min(rings[k] / vmax, 1.0);
    if (theme.grid && r < f.outer - 0.5) {
      PathNode ring;
      ring.commands = {path::MoveTo{f.cx - r, f.cy}, path::ArcTo{r, r, 0, true, true, f.cx + r, f.cy},
                       path::ArcTo{r, r, 0, true, true, f.cx - r, f.cy}};
      ring.closed = true;
      ring.style = make_shape_style(std::nullopt, theme.grid_color, theme.grid_dash, theme.grid_width, 1);
      ring.style.stroke_opacity = theme.grid_opacity;
      out.grid.push_back(std::move(ring));
    }
    if (last - r < line || r - f.inner < 0.5 * line) continue;
    last = r;
    // just inside the ring, turned with the first slot's start and reaching into that slot (on
    // the side the slots run to): a patch, then the label
    const double w = metrics.width(labels[k], fs);
    const double side = f.counter_clockwise ? -1 : 1;
    const double x = f.cx + (r - 0.5 * line) * s + side * 3 * c, y = f.cy - (r - 0.5 * line) * c + side * 3 * s;
    ShapeStyle patch = make_shape_style(theme.background_color, std::nullopt, std::nullopt, 0, 1);
    out.over_marks.push_back(
        RectNode{f.counter_clockwise ? x - w - 2 : x - 2, y - 0.5 * line, w + 4, line, 2, std::move(patch)});
    TextStyle at = ts;
    at.anchor = f.counter_clockwise ? TextAnchor::End : TextAnchor::Start;
    out.over_marks.push_back(TextNode{x, y + 0.35 * fs, labels[k], std::move(at)});
  }
  return out;
}

std::vector<spec::AnnotationSpec> without_spans(std::vector<spec::AnnotationSpec> annotations) {
  std::erase_if(annotations, [](const spec::AnnotationSpec& a) { return std::holds_alternative<spec::annotation::Span>(a.base()); });
  return annotations;
}

// Whether a polar chart draws rings from its hole out: sectors of arcs or bars.
bool polar_rings_drawn(const RenderInputs& inputs) {
  return std::any_of(inputs.layers.begin(), inputs.layers.end(), [](const PreparedLayer& l) {
    return l.mark == spec::MarkType::Arc || l.mark == spec::MarkType::Bar;
  });
}

// Whether the chart's polar angles run counter-clockwise.
bool counter_clockwise(const spec::ChartSpec& c) {
  const spec::coord::Polar* polar = polar_of(c);
  return polar && polar->direction == spec::PolarDirection::CounterClockwise;
}

// ---------------------------------------------------------------- layer groups

// The boxes of the points a group draws (circles and symbols with the halves of their
// outlines), which placed labels keep off.
void add_point_boxes(const SceneMarkGroup& g, std::vector<LabelObstacles::Box>& out) {
  if (g.kind != SceneMarkKind::Point) return;
  const auto outline = [](const ShapeStyle& st) { return st.stroke && st.stroke_width > 0 ? st.stroke_width / 2 : 0.0; };
  if (g.circles) {
    const CircleColumns& c = *g.circles;
    for (std::size_t i = 0; i < c.size(); ++i) {
      const double r = c.r[i] + outline(c.styles[c.style[i]]);
      out.push_back({c.cx[i] - r, c.cy[i] - r, c.cx[i] + r, c.cy[i] + r});
    }
  }
  if (g.symbols) {
    const SymbolColumns& c = *g.symbols;
    SymbolPart parts[2];
    for (std::size_t i = 0; i < c.size(); ++i) {
      const double half = outline(c.styles[c.style[i]]);
      const int n = symbol_parts(c.shape[i], c.cx[i], c.cy[i], c.r[i], parts);
      for (int k = 0; k < n; ++k) {
        const SymbolPart& q = parts[k];
        LabelObstacles::Box b{};
        switch (q.kind) {
          case SymbolPart::Kind::Circle: b = {q.p[0] - q.p[2], q.p[1] - q.p[2], q.p[0] + q.p[2], q.p[1] + q.p[2]}; break;
          case SymbolPart::Kind::Rect: b = {q.p[0], q.p[1], q.p[0] + q.p[2], q.p[1] + q.p[3]}; break;
          case SymbolPart::Kind::Line: {
            const double w = q.width / 2;
            b = {std::min(q.p[0], q.p[2]) - w, std::min(q.p[1], q.p[3]) - w, std::max(q.p[0], q.p[2]) + w,
                 std::max(q.p[1], q.p[3]) + w};
            break;
          }
          case SymbolPart::Kind::Polygon:
            b = {q.p[0], q.p[1], q.p[0], q.p[1]};
            for (int j = 1; j < q.corners; ++j) {
              b.left = std::min(b.left, q.p[2 * j]);
              b.right = std::max(b.right, q.p[2 * j]);
              b.top = std::min(b.top, q.p[2 * j + 1]);
              b.bottom = std::max(b.bottom, q.p[2 * j + 1]);
            }
            break;
        }
        if (q.kind != SymbolPart::Kind::Line) b = {b.left - half, b.top - half, b.right + half, b.bottom + half};
        if (c.styles[c.style[i]].angle != 0) {
          // A turned symbol lies within the circle about its centre through the box's far corner.
          const double r = std::hypot(std::max(c.cx[i] - b.left, b.right - c.cx[i]),
                                      std::max(c.cy[i] - b.top, b.bottom - c.cy[i]));
          b = {c.cx[i] - r, c.cy[i] - r, c.cx[i] + r, c.cy[i] + r};
        }
        out.push_back(b);
      }
    }
  }
}

RenderResult<std::vector<SceneMarkGroup>> build_layer_groups(const spec::ChartSpec& chart, const Rect& plot,
                                                             const Rect& clip, const layout::ThemeInputs& theme,
                                                             const ResolvedScales& scales,
                                                             const std::vector<RecordBatch>& batches,
                                                             const RenderInputs& inputs,
                                                             std::vector<RenderWarning>& warnings,
                                                             const std::vector<RecordBatch>* chart_batches,
                                                             std::vector<RowLedger>& ledgers) {
  bool draws_sectors = false;
  if (polar_of(chart))
    for (const PreparedLayer& l : inputs.layers)
      draws_sectors = draws_sectors || l.mark == spec::MarkType::Arc || l.mark == spec::MarkType::Bar;
  // Placed labels keep off the points every other layer of the panel draws (on the plane: a
  // polar or geographic chart lays its marks there after they are built): the label layers
  // then draw their marks after the others, each layer's warnings still given in layer order.
  // (labels at fixed offsets are not placed)
  const bool keep_off =
      !polar_of(chart) && !(chart.coord && std::holds_alternative<spec::coord::Geo>(*chart.coord)) &&
      std::any_of(inputs.layers.begin(), inputs.layers.end(), [&](const PreparedLayer& l) {
        if (l.mark != spec::MarkType::Label) return false;
        const ResolvedMarkStyle st = resolve_mark_style(l.mark, l.mark_style, theme);
        return !(st.dx && st.dy);
      });
  struct LayerRows {
    std::size_t layer;
    RecordBatch batch;
    std::optional<RecordBatch> chart_rows;
    ResolvedMarkStyle style;
    std::optional<spec::position::Stack> stack;
  };
  // (the scales each layer's marks read: the panel's, with the channels of a further field the
  // layer draws taken from that field's scale)
  std::vector<std::optional<ResolvedScales>> own_scales(inputs.layers.size());
  for (std::size_t i = 0; i < inputs.layers.size(); ++i)
    if (reads_field_scales(inputs.field_scales, i)) own_scales[i] = layer_scales(scales, inputs.field_scales, i);
  const auto scales_of = [&](std::size_t i) -> const ResolvedScales& { return own_scales[i] ? *own_scales[i] : scales; };
  std::vector<LabelObstacles::Box> points;
  std::optional<LabelObstacles> obstacles;
  // The opacity of the cells a text layer's texts stand on: those of a rect layer on the same
  // two bands, coloured by the same channel (the texts' rows are its cells' rows), or none.
  const auto cells_under_texts = [&](const PreparedLayer& texts, const layout::ThemeInputs& t) -> std::optional<double> {
    const spec::Encoding& e = texts.encoding;
    if (!e.color || !e.x || !e.y || !scales.x.is_ordinal() || !scales.y.is_ordinal()) return std::nullopt;
    for (const PreparedLayer& l : inputs.layers) {
      const spec::Encoding& c = l.encoding;
      if (l.mark != spec::MarkType::Rect || l.data_source != texts.data_source || !c.color || !c.x || !c.y ||
          c.x2 || c.y2 || c.color->field != e.color->field || c.x->field != e.x->field || c.y->field != e.y->field)
        continue;
      const ResolvedMarkStyle st = resolve_mark_style(l.mark, l.mark_style, t);
      if (!st.fill_none) return st.opacity;
    }
    return std::nullopt;
  };
  const auto build = [&](const LayerRows& r, std::vector<RenderWarning>& to) {
    const PreparedLayer& layer = inputs.layers[r.layer];
    const spec::Encoding& e = layer.encoding;
    MarkBuildContext ctx{e, chart.coord, plot, theme, scales_of(r.layer), r.batch, r.style, &to, &batches[r.layer],
                         r.stack ? &*r.stack : nullptr, clip};
    ctx.dodged = layer.position && std::holds_alternative<spec::position::Dodge>(*layer.position);
    ctx.identity = layer.position && std::holds_alternative<spec::position::Identity>(*layer.position);
    if (ctx.dodged && r.chart_rows) {
      const auto& d = std::get<spec::position::Dodge>(*layer.position);
      ctx.dodge_padding = d.padding;
      ctx.dodge_groups = dodge_group_count(*r.chart_rows, d, e);
    }
    ctx.labels_sectors = draws_sectors;
    ctx.texts_take_colour = layer.own_colour;
    if (layer.mark == spec::MarkType::Text && !layer.own_colour) ctx.texts_on_cells = cells_under_texts(layer, theme);
    if (r.chart_rows) ctx.chart_rows = &*r.chart_rows;
    if (obstacles) ctx.label_obstacles = &*obstacles;
    PanelRows rows(static_cast<std::size_t>(r.batch.num_rows), inputs.flipped);
    ctx.rows = &rows;
    SceneMarkGroup g = build_layer_marks(layer.mark, ctx);
    ledgers[r.layer].settle(rows, g, layer.mark, e, scales_of(r.layer), r.batch, layer.position);
    if (keep_off && !obstacles) add_point_boxes(g, points);
    if (polar_of(chart) && layer.mark != spec::MarkType::Arc && g.kind != SceneMarkKind::Arc &&
        !(layer.mark == spec::MarkType::Text && texts_on_polar_sectors(ctx)))
      project_polar(g, plot, counter_clockwise(chart));
    if (e.key && g.data_indices) {
      if (auto keys = arrow::column_as_strings(r.batch, e.key->field); keys.ok()) {
        std::vector<std::string> k;
        k.reserve(g.data_indices->size());
        for (auto i : *g.data_indices)
          k.push_back(i < keys.value().size() && keys.value()[i] ? *keys.value()[i] : std::string());
        g.keys = std::move(k);
      }
    }
    g.blend = layer.blend == spec::BlendMode::Additive ? BlendMode::Additive : BlendMode::Normal;
    // (a mark without a stroke, a picture or a text, takes no cap or join)
    if (spec::mark_reads_style_key(layer.mark, "stroke_cap")) g.stroke_cap = stroke_cap_from(r.style.stroke_cap);
    if (spec::mark_reads_style_key(layer.mark, "stroke_join")) g.stroke_join = stroke_join_from(r.style.stroke_join);
    return g;
  };
  std::vector<SceneMarkGroup> out;
  std::vector<LayerRows> label_rows;  // (kept for later: their slots in `out` are left empty)
  std::vector<std::size_t> label_slots;
  std::vector<std::vector<RenderWarning>> layer_warnings;  // per slot, when labels wait
  for (std::size_t i = 0; i < inputs.layers.size(); ++i) {
    const PreparedLayer& layer = inputs.layers[i];
    const RecordBatch& raw = batches[i];
    if (raw.num_rows == 0) continue;
    const RecordBatch* all_rows = chart_batches && i < chart_batches->size() ? &(*chart_batches)[i] : nullptr;
    TVX_TRY_ASSIGN(RecordBatch adjusted,
                   apply_position_adjust(raw, layer.position, scales_of(i), layer.encoding, inputs.flipped, all_rows,
                                         layer.mark == spec::MarkType::Area));
    std::optional<RecordBatch> chart_rows;
    if (all_rows) {
      TVX_TRY_ASSIGN(chart_rows, apply_position_adjust(*all_rows, layer.position, scales_of(i), layer.encoding,
                                                       inputs.flipped, all_rows));
    }
    TVX_TRY_ASSIGN(RecordBatch batch, violin_offsets_in_bands(adjusted, scales));
    ResolvedMarkStyle style = resolve_mark_style(layer.mark, layer.mark_style, theme);
    if (layer.mark == spec::MarkType::Point) {
      // (a swarm wider than its band is drawn smaller, its points with it)
      TVX_TRY_ASSIGN(SwarmFit fit, swarm_within_bands(batch, all_rows, scales, std::sqrt(style.size / M_PI)));
      batch = std::move(fit.batch);
      style.size *= fit.shrink * fit.shrink;
    }
    const spec::Encoding& e = layer.encoding;
    if (layer.mark == spec::MarkType::Bar && e.x2 && e.y2)
      return err(RenderError{error_kind::UnsupportedChannel{
          "mark_bar", "x2 and y2", "a 2-D extent (both x2= and y2=) is a rectangle; use mark_rect instead"}});
    // (the chart's x2: under a flip, y2 here)
    if (layer.mark == spec::MarkType::Area && (inputs.flipped ? e.y2 : e.x2))
      return err(RenderError{error_kind::UnsupportedChannel{
          "mark_area", "x2", "use y2= for a vertical band area, or use mark_rect for a 2-D extent"}});
    LayerRows r{i, std::move(batch), std::move(chart_rows), std::move(style),
                effective_stack(layer.position, layer.encoding, inputs.flipped, raw)};
    if (!keep_off) {
      out.push_back(build(r, warnings));
      continue;
    }
    layer_warnings.emplace_back();
    if (layer.mark == spec::MarkType::Label) {
      label_slots.push_back(out.size());
      label_rows.push_back(std::move(r));
      out.emplace_back();
    } else {
      out.push_back(build(r, layer_warnings.back()));
    }
  }
  if (keep_off) {
    obstacles.emplace(std::move(points));
    for (std::size_t k = 0; k < label_rows.size(); ++k)
      out[label_slots[k]] = build(label_rows[k], layer_warnings[label_slots[k]]);
    for (auto& w : layer_warnings) std::move(w.begin(), w.end(), std::back_inserter(warnings));
  }
  // (texts over the marks of a cartesian or geographic plot read on them; a polar one's are on the plane)
  if (!polar_of(chart)) read_texts_over_marks(out, plot, theme);
  return out;
}

// ---------------------------------------------------------------- panel axes and grid

struct PanelGuides {
  std::vector<SceneNode> grid, axes;
  std::vector<SceneNode> over_marks;  // (drawn over the marks, with the annotations)
};

PanelGuides build_panel_axes_and_grid(std::uint64_t i, const Rect& plot, const ResolvedScales& scales,
                                      const spec::ChartSpec& chart, const layout::LayoutResult& layout,
                                      const layout::ThemeInputs& theme, const spec::ChartConfig& config,
                                      const layout::TextMetrics& metrics, const std::vector<AxisBreak>& breaks,
                                      const layout::AxesLayoutInput& axes_in, const PolarNames* names,
                                      bool x_channel) {
  PanelGuides g;
  if (const auto* polar = polar_of(chart)) {
    const double cx = plot.x + plot.w / 2, cy = plot.y + plot.h / 2, R = std::min(plot.w, plot.h) / 2;
    if (R > 0) {
      PathNode circle;
      circle.commands = {path::MoveTo{cx - R, cy}, path::ArcTo{R, R, 0, true, true, cx + R, cy},
                         path::ArcTo{R, R, 0, true, true, cx - R, cy}};
      circle.closed = true;
      circle.style = make_shape_style(std::nullopt, theme.axis_line_color, std::nullopt, theme.axis_line_width, 1);
      g.axes.push_back(std::move(circle));
    }
    // (sectors of categories are named by their slots)
    if (names) {
      PolarGuideNodes nodes = polar_name_nodes(*names, scales, polar_frame(*polar, plot), theme, metrics);
      std::move(nodes.grid.begin(), nodes.grid.end(), std::back_inserter(g.grid));
      std::move(nodes.names.begin(), nodes.names.end(), std::back_inserter(g.axes));
      g.over_marks = std::move(nodes.over_marks);
      return g;
    }
    const ResolvedScale& xs = scales.x;
    auto [r0, r1] = xs.range_ends();
    const auto* o = xs.ordinal();
    // (a pie without x has no x values to tick: `x_channel`, whether the scales were resolved
    // from an x channel, the first layer's)
    if (x_channel && !(r1 - r0 == 0 || std::isnan(r1 - r0) || (o && o->domain.empty()))) {
      for (const auto& t : xs.labeled_ticks(8)) {
        const double th = (t.position - r0) / (r1 - r0) * (counter_clockwise(chart) ? -2 : 2) * M_PI;
        LineStyle ls;
        ls.color = theme.axis_line_color;
        ls.width = theme.axis_line_width;
        g.axes.push_back(LineNode{cx + R * std::sin(th), cy - R * std::cos(th), cx + (R + 5) * std::sin(th),
                                  cy - (R + 5) * std::cos(th), ls});
        TextStyle ts;
        ts.font_size = theme.font_size;
        ts.anchor = TextAnchor::Middle;
        ts.color = theme.label_color;
        ts.font_family = theme.font_family;
        g.axes.push_back(TextNode{cx + (R + 10) * std::sin(th), cy - (R + 10) * std::cos(th), t.label, std::move(ts)});
      }
    }
    return g;
  }
  if (chart.coord && std::holds_alternative<spec::coord::Geo>(*chart.coord)) return g;

  auto first_of = [&](bool vertical) -> std::optional<layout::AxisLayout> {
    for (const auto& a : layout.axes) {
      if (a.panel_index != i) continue;
      const bool v = a.orient == layout::AxisOrient::Left || a.orient == layout::AxisOrient::Right;
      if (v == vertical) return a;
    }
    return std::nullopt;
  };
  // Layout laid out every axis, a panel's own (independent) one included, from the inputs
  // preparation made.
  std::optional<layout::AxisLayout> x_axis = first_of(false), y_axis = first_of(true);
  const bool ix = independent_axis(chart, false), iy = independent_axis(chart, true);
  // Ticks (and so labels and grid lines) follow the broken axes; titles stay where they are.
  // (tick values the configuration gives stay the axis' ticks, moved onto their pieces)
  auto given_ticks = [&](bool vertical) {
    const auto& section = vertical != flipped(chart) ? config.axis_y : config.axis_x;
    return (section && section->tick_values) || (config.axis && config.axis->tick_values);
  };
  auto broken = [&](layout::AxisLayout a) {
    const bool vertical = a.orient == layout::AxisOrient::Left || a.orient == layout::AxisOrient::Right;
    const bool ticked = !a.ticks.empty();
    // The widest label layout kept beside a vertical axis: its band's room (no label kept: the
    // axis gave its labels up for want of room, and keeps them given up); a label a little wider
    // than the widest (digits are of different widths) stays within half the padding before the
    // axis title. Along the axis, labels reach no further past the plot's ends than layout let them.
    const double slack = std::max(theme.axis_title_padding * 0.5, 0.5);
    bool kept = false;
    double room = 0, reach_top = plot.y, reach_bottom = plot.y + plot.h;
    auto half = [&](const layout::AxisTick& t) { return metrics.line(t.label_font_size.value_or(theme.font_size)) / 2; };
    for (const layout::AxisTick& t : a.ticks)
      if (!t.culled && !t.label.empty()) {
        kept = true;
        room = std::max(room, metrics.width(t.label, t.label_font_size.value_or(theme.font_size)));
        reach_top = std::min(reach_top, t.position - half(t));
        reach_bottom = std::max(reach_bottom, t.position + half(t));
      }
    if (break_axis_ticks(a, breaks)) {
      // (labels the axis reads as instants keep its ticks, moved)
      const layout::AxisLayoutInput& in = vertical ? axes_in.y : axes_in.x;
      if (ticked && !given_ticks(vertical) && in.label_format_type.value_or("") != "time")
        piece_ticks(a, breaks, vertical ? scales.y : scales.x, in.label_format, metrics, theme.font_size,
                    vertical && kept ? room + slack : std::numeric_limits<double>::infinity());
      // The labels were thinned at the unbroken positions: thin them again where they now are.
      std::vector<layout::AxisTick> ticks(a.ticks.begin(), a.ticks.end());
      for (auto& t : ticks) t.culled = false;
      layout::thin_tick_labels(ticks, a.orient, metrics, theme.font_size);
      for (auto& t : ticks)
        if (ticked && (!kept || (vertical && (metrics.width(t.label, t.label_font_size.value_or(theme.font_size)) >
                                                  room + slack ||
                                              t.position - half(t) < reach_top - 0.5 ||
                                              t.position + half(t) > reach_bottom + 0.5))))
          t.culled = true;
      a.ticks = layout::TickList(std::move(ticks));
    }
    return a;
  };
  if (x_axis) x_axis = broken(*x_axis);
  if (y_axis) y_axis = broken(*y_axis);

  if (theme.grid) {
    const double sx = y_axis ? y_axis->axis_line.x : plot.x;
    const double sy = x_axis ? x_axis->axis_line.y : plot.y + plot.h;
    // The bands lie between the ticks of the axis that shows y, the first from its top; under a
    // flip that axis runs along x, and they follow each other from its right end.
    const bool across_x = flipped(chart);
    const std::optional<layout::AxisLayout>& band_axis = across_x ? x_axis : y_axis;
    if (config.grid && config.grid->band_colors && !config.grid->band_colors->empty() && band_axis &&
        band_axis->show_grid) {
      const double start = across_x ? plot.x : plot.y, length = across_x ? plot.w : plot.h;
      std::vector<double> bounds{start};
      for (const auto& t : band_axis->ticks)
        if (std::fabs(t.position - (across_x ? sx : sy)) >= 0.5) bounds.push_back(t.position);
      bounds.push_back(start + length);
      std::vector<double> kept;
      for (double b : bounds)
        if (kept.empty() || std::fabs(b - kept.back()) >= 0.5) kept.push_back(b);
      std::sort(kept.begin(), kept.end());
      if (across_x) std::reverse(kept.begin(), kept.end());
      const auto& colours = *config.grid->band_colors;
      for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        // ("none" and "transparent" leave the band unfilled; it still takes its turn)
        auto c = color::parse_paint(colours[k % colours.size()]);
        if (!c.ok() || !c.value()) continue;
        const ShapeStyle fill = make_shape_style(*c.value(), std::nullopt, std::nullopt, 0, 1);
        g.grid.push_back(across_x ? RectNode{kept[k + 1], plot.y, kept[k] - kept[k + 1], plot.h, 0, fill}
                                  : RectNode{plot.x, kept[k], plot.w, kept[k + 1] - kept[k], 0, fill});
      }
    }
    auto style = [](Color c, double width, double opacity, const std::optional<std::vector<double>>& dash) {
      LineStyle l;
      l.color = c;
      l.width = width;
      l.opacity = l.stroke_opacity = opacity;
      l.dash = dash;
      return l;
    };
    if (theme.minor) {
      LineStyle ms = style(theme.minor_grid_color, theme.minor_grid_width, theme.minor_grid_opacity,
                           theme.minor_grid_dash);
      if (x_axis && x_axis->show_grid)
        grid_lines(g.grid, ticks_of(x_axis->minor_ticks), GridDirection::Vertical, sx, plot, ms);
      if (y_axis && y_axis->show_grid)
        grid_lines(g.grid, ticks_of(y_axis->minor_ticks), GridDirection::Horizontal, sy, plot, ms);
    }
    LineStyle gs = style(theme.grid_color, theme.grid_width, theme.grid_opacity, theme.grid_dash);
    if (x_axis && x_axis->show_grid) grid_lines(g.grid, ticks_of(x_axis->ticks), GridDirection::Vertical, sx, plot, gs);
    if (y_axis && y_axis->show_grid) grid_lines(g.grid, ticks_of(y_axis->ticks), GridDirection::Horizontal, sy, plot, gs);
  }
  auto append = [&](const layout::AxisLayout& a) {
    auto nodes = render_axis(a, theme, metrics);
    for (auto& n : nodes) g.axes.push_back(std::move(n));
  };
  // A facet with an axis of each panel's own draws the x axis first.
  if (ix || iy) {
    if (x_axis) append(*x_axis);
    if (y_axis) append(*y_axis);
  } else {
    for (const auto& a : layout.axes)
      if (a.panel_index == i) append(broken(a));
  }
  return g;
}

// ---------------------------------------------------------------- panel coordinate record

std::pair<PanelCoord, Rect> panel_coord(const spec::ChartSpec& chart, const ResolvedScales& s, const Rect& plot,
                                        const layout::LayoutResult& layout) {
  const Rect canvas{0, 0, layout.viewport.w, layout.viewport.h};
  const auto xd = s.x.domain(), yd = s.y.domain();
  if (!chart.coord) return {CartesianCoord{xd, yd, true, true}, plot};
  return std::visit(
      [&](const auto& c) -> std::pair<PanelCoord, Rect> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, spec::coord::Cartesian>) {
          CartesianCoord out{spec::domain_numbers(c.x_domain), spec::domain_numbers(c.y_domain), c.expand, c.clip};
          if (!c.x_domain && !c.y_domain) out.x_domain = xd, out.y_domain = yd;
          return {out, c.clip ? plot : canvas};
        } else if constexpr (std::is_same_v<T, spec::coord::Flip>) {
          return {CartesianCoord{xd, yd, true, true}, plot};
        } else if constexpr (std::is_same_v<T, spec::coord::Fixed>) {
          FixedCoord out{c.ratio, spec::domain_numbers(c.x_domain), spec::domain_numbers(c.y_domain), c.expand,
                         c.clip};
          if (!c.x_domain && !c.y_domain) out.x_domain = xd, out.y_domain = yd;
          return {out, c.clip ? plot : canvas};
        } else if constexpr (std::is_same_v<T, spec::coord::Polar>) {
          return {PolarCoord{c.theta, c.start_angle, c.direction, c.inner_radius,
                             c.outer_radius.value_or(std::min(plot.w, plot.h) / 2)},
                  plot};
        } else {
          return {GeoCoord{c.projection}, plot};
        }
      },
      *chart.coord);
}

// ---------------------------------------------------------------- title and strips

void build_title(Scene& scene, const spec::ChartSpec& chart, const layout::LayoutResult& layout,
                 const layout::ThemeInputs& theme, const layout::TextMetrics& metrics) {
  if (!layout.chart_title) return;
  const auto& t = *layout.chart_title;
  const spec::TitleSpec* ts = chart.title ? &*chart.title : nullptr;
  Color colour = theme.title_color;
  if (ts && ts->color)
    if (auto c = color::parse_color(*ts->color); c.ok()) colour = c.value();
  const double size = ts && ts->font_size ? *ts->font_size : theme.title_font_size;
  const std::string weight = ts && ts->font_weight ? *ts->font_weight : theme.title_font_weight;
  // Each line of a title broken into lines is a text of its own, one line height below the last.
  auto lines = [&](const std::string& text, double y, const TextStyle& style) {
    const double pitch = metrics.line(style.font_size);
    for (std::size_t start = 0;; y += pitch) {
      const std::size_t end = text.find('\n', start);
      scene.title.push_back(TextNode{t.x, y, text.substr(start, end == std::string::npos ? end : end - start), style});
      if (end == std::string::npos) break;
      start = end + 1;
    }
  };
  lines(t.text, t.y,
        make_text_style(colour, t.anchor, theme.title_font_family, weight_arg(weight), std::nullopt, size, 0, 1));
  if (t.subtitle && t.subtitle_y) {
    TextStyle sub;
    sub.font_size = ts && ts->subtitle_font_size ? *ts->subtitle_font_size : 0.85 * size;
    sub.anchor = t.anchor;
    sub.color = theme.font_color;
    if (ts && ts->subtitle_color)
      if (auto c = color::parse_color(*ts->subtitle_color); c.ok()) sub.color = c.value();
    sub.font_family = theme.font_family;
    lines(*t.subtitle, *t.subtitle_y, sub);
  }
}

std::vector<SceneNode> strip_nodes(const layout::PanelLayout& panel, const layout::ThemeInputs& theme) {
  std::vector<SceneNode> out;
  const Rect& r = panel.plot_area;
  const double s = theme.strip_padding;
  const ShapeStyle band = make_shape_style(theme.strip_background_color, std::nullopt, std::nullopt, 0, 1);
  const bool painted = theme.strip_background_color.a != 0;  // ("none" and "transparent": no band)
  // (a name reads on its band: the theme's font colour, made light for a dark page, gives way on
  // a light band to the darker or lighter of the default colours that reads best there)
  Color colour = theme.font_color;
  if (const Color& b = theme.strip_background_color; painted && b.a == 255 && color::contrast_ratio(colour, b) < 4.5)
    for (const Color c : {layout::ThemeInputs{}.font_color, layout::rgb(0xe5e7eb)})
      if (color::contrast_ratio(c, b) > color::contrast_ratio(colour, b)) colour = c;
  auto text_style = [&](const layout::StripTitle& st, double angle) {
    TextStyle t;
    t.font_size = st.font_size;
    t.anchor = st.align;
    t.angle = angle;
    t.color = colour;
    t.font_family = theme.font_family;
    return t;
  };
  if (panel.strip_title) {
    const auto& st = *panel.strip_title;
    const double f = st.font_size, sy = st.anchor.second;
    // (over its own band: the room below it for texts of text marks is left bare)
    const double H = std::max(std::fabs(r.y - panel.text_room - (sy - f - s)), f + 2 * s);
    if (painted) out.push_back(RectNode{r.x, r.y - panel.text_room - H, r.w, H, 0, band});
    out.push_back(TextNode{st.anchor.first, sy, st.text, text_style(st, 0)});
  }
  if (panel.row_strip_title) {
    const auto& st = *panel.row_strip_title;
    const double f = st.font_size, rx = st.anchor.first, ry = st.anchor.second;
    if (painted) out.push_back(RectNode{rx - (f + 2 * s) / 2, ry - r.h / 2, f + 2 * s, r.h, 0, band});
    out.push_back(TextNode{rx, ry, st.text, text_style(st, 90)});
  }
  return out;
}

// The outline of a legend's symbols when the first layer's marks (whose colours the legend
// shows) are drawn without a fill: a style's fill of "none" or "transparent" leaves the marks'
// own stroke (a style's, else the mark's), and points not filled are outlined in their colour.
// Marks with neither fill nor outline keep filled symbols.
std::optional<HollowSymbols> hollow_symbols(const PreparedLayer& layer, const layout::ThemeInputs& theme) {
  using spec::MarkType;
  switch (layer.mark) {
    case MarkType::Point: case MarkType::Bar: case MarkType::Rect: case MarkType::Arc: case MarkType::Area:
    case MarkType::Polygon: case MarkType::Ribbon: case MarkType::Geoshape:
      break;
    default:
      return std::nullopt;  // (lines and texts: the legend shows their colour as it did)
  }
  const ResolvedMarkStyle st = resolve_mark_style(layer.mark, layer.mark_style, theme);
  if (layer.mark == MarkType::Point && !st.filled.value_or(true)) {
    if (st.stroke_none) return std::nullopt;
    return HollowSymbols{std::nullopt, st.stroke_width > 0 ? st.stroke_width : 1.5};
  }
  if (!st.fill_none || !st.stroke || st.stroke_none) return std::nullopt;
  return HollowSymbols{st.stroke, st.stroke_width};
}

}  // namespace

RenderResult<Scene> build_scene(const spec::ChartSpec& chart, const RenderInputs& inputs,
                                const layout::LayoutResult& layout, const layout::ThemeInputs& theme,
                                std::optional<Color> background, std::vector<RenderWarning>& warnings,
                                const spec::ChartConfig& config) {
  Scene scene;
  // Every layer's rows over every panel: each drawn, or counted in one warning that names why.
  std::vector<RowLedger> ledgers(inputs.layers.size());
  scene.width = layout.viewport.w;
  scene.height = layout.viewport.h;
  // (a background of alpha 0, "none" or "transparent" among them, leaves the canvas unpainted)
  if (const Color ground = background.value_or(theme.background_color); ground.a != 0) scene.background = ground;
  const layout::FontMetrics fm{&layout::load_builtin_font()};
  const layout::TextMetrics metrics = fm.metrics();
  build_title(scene, chart, layout, theme, metrics);
  const RecordBatch& final_batch = final_output_batch(inputs);
  // The encoding the scales were resolved for.
  const spec::Encoding scaled = scale_encoding(inputs.layers);
  // The chart-wide scales, resolved by preparation on unit ranges: placed on the first panel
  // drawn and again for a panel of another size, moved to each panel's position.
  struct ChartWide {
    Rect plot;
    ResolvedScales scales;
  };
  std::optional<ChartWide> chart_wide;
  FacetPanelRows panel_rows;
  // Facet panels on shared position axes: each layer's rows across all of them, from which
  // dodges and bars of a computed width take their room, alike in every panel.
  std::optional<std::vector<RecordBatch>> chart_batches;
  if (chart.facet && !independent_axis(chart, false) && !independent_axis(chart, true)) {
    chart_batches.emplace();
    for (const PreparedLayer& layer : inputs.layers)
      chart_batches->push_back(layer.data_source ? inputs.outputs.at(*layer.data_source) : final_batch);
  }

  // What a polar chart's panels leave out for their rings: names, and hole (the narrowest drawn).
  struct {
    std::uint64_t names_left_out = 0;
    double drawn_inner_radius = INFINITY;
    std::uint64_t names_without_room = 0;  // (beside the circle, cut to nothing)
  } polar_fit;
  for (std::size_t i = 0; i < layout.panels.size(); ++i) {
    const layout::PanelLayout& panel = layout.panels[i];
    Rect plot = panel.plot_area;
    if (!(plot.w > 0) || !(plot.h > 0)) {
      warnings.push_back(RenderWarning{warning_kind::EmptyPanel{i}});
      continue;
    }
    ScenePanel sp;
    sp.id = i;
    sp.plot_area = plot;
    sp.strip_title = strip_nodes(panel, theme);
    RecordBatch rows = final_batch;
    if (panel.facet_key) {
      TVX_TRY_ASSIGN(rows, panel_rows.rows_of(final_batch, *panel.facet_key,
                                              panel.row_facet_key ? &*panel.row_facet_key : nullptr));
    }
    // A facet cell without rows is left out but for the strips it carries (a grid names every
    // column and row, over and beside its empty cells too); a chart whose transforms kept no
    // row shows its axes and guides over an empty plot.
    if (rows.num_rows == 0 && panel.facet_key) {
      for (SceneNode& n : sp.strip_title) scene.decorations.push_back(std::move(n));
      continue;
    }
    std::vector<RecordBatch> layer_batches;
    for (const PreparedLayer& layer : inputs.layers) {
      TVX_TRY_ASSIGN(RecordBatch b, layer_panel_batch(layer, rows, inputs, panel));
      layer_batches.push_back(std::move(b));
    }
    // A polar chart names its sectors around its circle, which keeps them the room where its
    // ring keeps its own; then its hole is drawn narrower where the ring needs it (polar_frame).
    std::optional<PolarNames> names =
        polar_names(chart, inputs, layer_batches, inputs.scales, metrics, theme.font_size);
    if (names) {
      plot = polar_plot_with_names(plot, *polar_of(chart), *names, metrics, theme.font_size);
      if (names->left_out) polar_fit.names_left_out += names->names.size();
      polar_fit.names_without_room +=
          fit_polar_names(*names, polar_frame(*polar_of(chart), plot), layout.viewport, metrics, theme.font_size);
    }
    if (const spec::coord::Polar* polar = polar_of(chart); polar && polar_rings_drawn(inputs))
      polar_fit.drawn_inner_radius = std::min(polar_fit.drawn_inner_radius, polar_frame(*polar, plot).inner);
    // Shared position scales span every row of the chart, in this panel's pixels; an
    // independent axis spans the panel's own rows. Colour, size, shape and opacity are the
    // chart-wide scales that the legends show, configuration overrides included.
    // Panels of one size share the chart-wide resolution, moved to their own position.
    if (!chart_wide) {
      ResolvedScales all = inputs.scales;
      // Their warnings were raised by preparation, once for the render.
      all.warnings.clear();
      place_position_ranges(all, plot.x, plot.x + plot.w, plot.y, plot.y + plot.h);
      chart_wide = ChartWide{plot, std::move(all)};
    } else if (chart_wide->plot.w != plot.w || chart_wide->plot.h != plot.h) {
      place_position_ranges(chart_wide->scales, plot.x, plot.x + plot.w, plot.y, plot.y + plot.h);
      chart_wide->plot = plot;
    }
    ResolvedScales scales = chart_wide->scales;
    shift_range(scales.x, plot.x - chart_wide->plot.x);
    shift_range(scales.y, plot.y - chart_wide->plot.y);
    const bool ix = independent_axis(chart, false), iy = independent_axis(chart, true);
    // An independent axis shows the panel's own scale, resolved by preparation.
    if (i < inputs.panel_scales.size() && inputs.panel_scales[i]) {
      const PanelPositionScales& own = *inputs.panel_scales[i];
      if (ix) {
        scales.x = own.x;
        place_range(scales.x, own.x_placement, plot.x, plot.x + plot.w);
      }
      if (iy) {
        scales.y = own.y;
        place_range(scales.y, own.y_placement, plot.y, plot.y + plot.h);
      }
    }
    scales.color = inputs.scales.color;
    scales.size = inputs.scales.size;
    scales.shape = inputs.scales.shape;
    scales.dash = inputs.scales.dash;
    scales.opacity = inputs.scales.opacity;

    scene.interaction.tick_levels.push_back(build_panel_tick_levels(i, scales.x, scales.y));
    StructuralElements structural;
    if (!config.structural.empty()) {
      const bool flat = !polar_of(chart) && !(chart.coord && std::holds_alternative<spec::coord::Geo>(*chart.coord));
      structural = build_structural_elements(
          config.structural,
          StructuralInputs{rows, scales.x, scales.y, plot, theme,
                           inputs.flipped ? scaled.y : scaled.x, i, flat, scene.panels.empty(),
                           layout.secondary_axis_band, inputs.flipped, scales.color ? &*scales.color : nullptr,
                           polar_of(chart) != nullptr},
          warnings);
    }
    PanelGuides guides = build_panel_axes_and_grid(i, plot, scales, chart, layout, theme, config, metrics,
                                                   structural.axis_breaks, inputs.axes, names ? &*names : nullptr,
                                                   static_cast<bool>(scaled.x));
    sp.grid = std::move(guides.grid);
    sp.axes = std::move(guides.axes);
    std::tie(sp.coord, sp.clip) = panel_coord(chart, scales, plot, layout);
    TVX_TRY_ASSIGN(sp.marks,
                   build_layer_groups(chart, plot, sp.clip, theme, scales, layer_batches, inputs, warnings,
                                      chart_batches ? &*chart_batches : nullptr, ledgers));
    // Arcs and map shapes are not placed along the panel's axes: breaks leave them alone.
    for (std::size_t k = 0; k < sp.marks.size() && k < inputs.layers.size(); ++k)
      if (inputs.layers[k].mark != spec::MarkType::Arc && inputs.layers[k].mark != spec::MarkType::Geoshape)
        apply_axis_breaks(sp.marks[k], structural.axis_breaks);
    // The chart's annotations go to the first panel drawn (a span, a band along a straight axis,
    // not on a polar chart: the render names it).
    if (scene.panels.empty()) sp.annotations = build_annotation_nodes(polar_of(chart) ? without_spans(config.annotations)
                                                                                       : config.annotations,
                                                                       plot, scales.x, scales.y,
                                                                       structural.axis_breaks, inputs.flipped,
                                                                       theme.background_color, theme.font_color,
                                                                       warnings);
    for (auto& n : structural.axis_nodes) sp.axes.push_back(std::move(n));
    for (auto& g : structural.mark_groups) sp.marks.push_back(std::move(g));
    for (auto& n : structural.annotation_nodes) sp.annotations.push_back(std::move(n));
    for (auto& n : guides.over_marks) sp.annotations.push_back(std::move(n));
    scene.panels.push_back(std::move(sp));
  }
  {
    std::vector<spec::MarkType> marks;
    for (const PreparedLayer& l : inputs.layers) marks.push_back(l.mark);
    say_ledgers(ledgers, marks, inputs.scales, inputs.flipped, inputs.said_empty, warnings);
  }
  // (the names of sectors without room beside the circle)
  if (const std::uint64_t lost = polar_fit.names_without_room; lost > 0)
    warnings.push_back(RenderWarning{warning_kind::LabelsLeftOut{
        lost, "", "names of sectors without room beside the circle, or that would read as another's"}});
  if (const spec::coord::Polar* polar = polar_of(chart);
      polar && (polar_fit.names_left_out > 0 || polar_fit.drawn_inner_radius < polar->inner_radius))
    warnings.push_back(RenderWarning{warning_kind::PolarRingFitted{
        polar_fit.names_left_out, polar->inner_radius, std::min(polar_fit.drawn_inner_radius, polar->inner_radius)}});

  std::size_t colorbars = 0;
  const ResolvedColorScale* colour = inputs.scales.color ? &*inputs.scales.color : nullptr;
  const std::optional<HollowSymbols> hollow =
      inputs.layers.empty() ? std::nullopt : hollow_symbols(inputs.layers.front(), theme);
  if (layout.legend)
    for (auto& n : build_legend_nodes(*layout.legend, colour, theme, colorbars, inputs.legend.entries, hollow))
      scene.legend.push_back(std::move(n));
  // (the size and shape of another field than the colour's, in a neutral colour)
  const bool neutral = inputs.legend.neutral_symbols;
  for (const auto& aux : layout.aux_legends)
    for (auto& n : build_legend_nodes(aux, neutral ? nullptr : colour, theme, colorbars, {}, hollow,
                                      neutral ? std::optional(theme.label_color) : std::nullopt))
      scene.legend.push_back(std::move(n));

  scene.selections = chart.selections;
  SceneInteraction& ia = scene.interaction;
  ia.zoom_enabled = ia.pan_enabled = !chart.selections.empty();
  ia.conditionals = chart.conditionals;
  ia.toolbar = true;
  ia.params = chart.params;
  // (the channels the scales were resolved for, named as the chart wrote them: under a flip exchanged back)
  spec::Encoding bound = scaled;
  if (inputs.flipped) exchange_positions(bound);
  ia.param_bindings = build_param_bindings(bound, chart, layout.panels.size());
  scene.chart_description = chart.chart_description;
  return scene;
}

}  // namespace tvx::render
