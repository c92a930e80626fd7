// Arc marks in polar coordinates: pie slices from shares of a total, sectors with explicit
// angles and radii, and equal-slot sectors for a categorical angle channel.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "render/marks/marks.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

constexpr double kTurn = 2 * M_PI;

// Paint of one sector row: its colour from the colour channel and scale, its opacity from the
// opacity channel and scale, the opacity folded into the fill.
struct SectorPaint {
  // Held by reference, so the paint must not outlive the build context.
  const MarkBuildContext& ctx;
  RowColours colours;
  // Read only when the chart has an opacity scale; otherwise this stays default-constructed.
  RowOpacities opacities;

  explicit SectorPaint(const MarkBuildContext& c)
      : ctx(c),
        colours(read_row_colours(c)),
        opacities(c.scales.opacity ? read_row_opacities(c) : RowOpacities{}) {}

  // A row without an opacity value has none on the scale: it is left out (preparation says so).
  bool left_out(std::size_t i) const { return opacity_missing(ctx, opacities, i); }
  // Radii are in pixels and angles in radians, as annular_sector_path takes them; a row without a
  // colour of its own falls back to the mark's style colour.
  PathNode sector(std::size_t i, const PolarFrame& f, double r_in, double r_out, double a0, double a1) const {
    const ResolvedMarkStyle& st = ctx.style;
    Color c = colours.at(ctx.scales, i).value_or(st.color);
    const double op = row_opacity(ctx, opacities, i, st.opacity);
    PathNode node;
    node.commands = annular_sector_path(f.cx, f.cy, r_in, r_out, a0, a1);
    node.closed = true;
    node.style = make_shape_style(style_fill(st, fold_opacity(c, op)), st.stroke, st.stroke_dash, st.stroke_width, op);
    return node;
  }
};

// Annotations are picked by the row numbers in data_indices, so callers must append one index for
// each node, in the same order.
SceneMarkGroup finish_arcs(SceneMarkGroup g, const MarkBuildContext& ctx) {
  RowAnnotations notes = read_row_annotations(ctx.encoding, ctx.own_values());
  set_row_annotation_lists_at(g, notes, *g.data_indices);
  return g;
}

// Works in two passes, since a share needs the whole total first: values 1 and 3 add up to 4, so
// the slices run from 0 to a quarter turn and from there to the full turn.
SceneMarkGroup pie_slices(const MarkBuildContext& ctx, const PolarFrame& f, const spec::EncodingSlot& angle) {
  auto values = read_f64(ctx.batch, angle);
  if (!values) return empty_group(SceneMarkKind::Arc);
  // A row whose value is no share of the positive total (0 a share of nothing) has no slice.
  const char* channel = &angle == &ctx.encoding.y ? "y" : "x";
  double total = 0;
  for (std::size_t i = 0; i < values->size(); ++i)
    if (auto v = finite_at(values, i); v && *v > 0) total += *v;
    else ctx.left_out(i, v && *v == 0 ? LeftOutWhy::NoZeroSlice : LeftOutWhy::NoSlice, channel, angle->field);
  if (!(total > 0)) return empty_group(SceneMarkKind::Arc);
  SectorPaint paint(ctx);
  SceneMarkGroup g = empty_group(SceneMarkKind::Arc);
  double theta = 0;
  for (std::size_t i = 0; i < values->size(); ++i) {
    auto v = finite_at(values, i);
    if (!v || !(*v > 0)) continue;
    const double from = theta;
    theta += kTurn * *v / total;
    const auto [a0, a1] = f.sweep(from, theta, f.pad);
    // (the running angle still moves past a slice the padding eats)
    if (!(a0 < a1)) ctx.left_out(i, LeftOutWhy::PaddedAway, channel, angle->field);
    // A row left out for its opacity has already moved theta and counted in the total, so its
    // place stays an empty gap and the other slices keep their true shares.
    if (!(a0 < a1) || paint.left_out(i)) continue;
    g.nodes.push_back(paint.sector(i, f, f.inner, f.outer, a0, a1));
    g.data_indices->push_back(i);
  }
  return finish_arcs(std::move(g), ctx);
}

struct SectorChannels {
  // These must stay references to the encoding's own slots: the channel name is found by comparing
  // addresses, and a copied slot would be reported as "x".
  const spec::EncodingSlot &angle, &angle2, &radius, &radius2;
  const ResolvedScale& radius_scale;
};

SceneMarkGroup explicit_sectors(const MarkBuildContext& ctx, const PolarFrame& f, const SectorChannels& ch) {
  auto a = read_f64(ctx.batch, ch.angle);
  if (!a) return empty_group(SceneMarkKind::Arc);
  auto a2 = read_f64(ctx.batch, ch.angle2), r = read_f64(ctx.batch, ch.radius), r2 = read_f64(ctx.batch, ch.radius2);
  // On an ordinal radius scale rmax stays 1, so values are read as fractions of the ring. On a
  // continuous one it is the larger domain end, and a missing domain or one without a positive end
  // gives 0, which turns scaling off.
  double rmax = 1;
  bool scaled = true;
  if (!ch.radius_scale.is_ordinal()) {
    auto d = ch.radius_scale.domain();
    rmax = d ? std::max(std::max(d->first, d->second), 0.0) : 0.0;
    scaled = rmax != 0;
  }
  // A missing value takes the fallback and a value past the domain is clamped to the ring. With
  // inner 20, outer 100 and rmax 50, a value of 25 gives 20 + 0.5 * 80 = 60.
  auto radius_of = [&](const std::optional<arrow::OptF64s>& col, std::size_t i, double fallback) {
    auto v = finite_at(col, i);
    if (!v) return fallback;
    if (!scaled) return f.outer;
    return f.inner + clamp01(*v / rmax) * (f.outer - f.inner);
  };
  const char* channel = &ch.angle == &ctx.encoding.y ? "y" : "x";
  SectorPaint paint(ctx);
  SceneMarkGroup g = empty_group(SceneMarkKind::Arc);
  for (std::size_t i = 0; i < a->size(); ++i) {
    auto from = finite_at(a, i), to = finite_at(a2, i);
    if (!from || !to || paint.left_out(i)) continue;
    const auto [a0, a1] = f.sweep(*from, *to, f.pad);
    if (!(a0 < a1)) {
      // Separates two causes of an empty sweep: angles that do run forward were eaten by the
      // padding, while equal or reversed ones, such as 2 to 1, had no sweep to begin with.
      if (*from < *to) ctx.left_out(i, LeftOutWhy::PaddedAway, channel, ch.angle->field);
      else ctx.left_out(i, LeftOutWhy::NoSweep, channel, ch.angle->field);
      continue;
    }
    // Without a radius the sector starts at the hole, and without a second radius it reaches the
    // outer rim.
    g.nodes.push_back(paint.sector(i, f, radius_of(r, i, f.inner), radius_of(r2, i, f.outer), a0, a1));
    g.data_indices->push_back(i);
  }
  return finish_arcs(std::move(g), ctx);
}

}  // namespace

// Caps the hole so that the ring keeps its share of the outer radius: were the share 0.25, an
// outer radius of 100 would allow a hole of at most 75. The inner max keeps the cap from going
// below zero.
double polar_hole(double inner, double outer) { return std::min(inner, std::max((1 - kPolarRingShare) * outer, 0.0)); }

PolarFrame polar_frame(const spec::coord::Polar& polar, const Rect& plot) {
  PolarFrame f;
  f.cx = plot.x + 0.5 * plot.w;
  f.cy = plot.y + 0.5 * plot.h;
  // By default the circle just fits the shorter side, 150 for a plot of 400 by 300; a radius from
  // the chart is used as given. It must be set before the hole, whose cap depends on it.
  f.outer = polar.outer_radius.value_or(0.5 * std::min(plot.w, plot.h));
  f.inner = polar_hole(polar.inner_radius, f.outer);
  f.start = polar.start_angle;
  f.pad = polar.pad_angle;
  f.counter_clockwise = polar.direction == spec::PolarDirection::CounterClockwise;
  return f;
}

std::pair<double, double> category_slot(const PolarFrame& f, std::size_t k, std::size_t n) {
  // Slot k of n covers an equal part of the turn: slot 1 of 4 runs from a quarter to a half turn
  // before f.sweep places it. A count of 0 is treated as 1 to avoid dividing by zero.
  const double step = kTurn / static_cast<double>(std::max<std::size_t>(n, 1));
  // A lone category would take the full turn, so it gets a tiny padding when the chart sets none.
  const double pad = f.pad > 0 ? f.pad : (n < 2 ? 0.001 : 0.0);
  const double i = static_cast<double>(k);
  return f.sweep(i * step, (i + 1) * step, pad);
}

std::optional<std::vector<std::string>> category_slots(const arrow::RecordBatch& batch, const spec::EncodingSlot& ch) {
  auto cats = read_category_strings(batch, ch);
  if (!cats) return std::nullopt;
  std::vector<std::string> out;
  // The keys are views into the strings of `cats`, which must outlive the set. Slots follow first
  // appearance, so b, a, b gives b, a, the same numbering build_polar_category_arcs uses.
  std::unordered_map<std::string_view, std::size_t> seen;
  for (const auto& c : *cats)
    if (c && seen.emplace(*c, seen.size()).second) out.push_back(*c);
  return out;
}

bool arcs_in_category_slots(const spec::Encoding& e, const spec::coord::Polar& polar, const ResolvedScales& scales) {
  const bool theta_y = polar.theta == spec::ThetaAxis::Y;
  const spec::EncodingSlot& angle = theta_y ? e.y : e.x;
  if (!angle || e.x2 || e.y2) return false;
  const ResolvedScale& angle_scale = theta_y ? scales.y : scales.x;
  // A type declared on the channel outranks the scale: a channel declared neither nominal nor
  // ordinal gets no slots even on an ordinal scale.
  return angle->type ? (*angle->type == spec::FieldType::Nominal || *angle->type == spec::FieldType::Ordinal)
                     : angle_scale.is_ordinal();
}

SceneMarkGroup build_polar_category_arcs(const MarkBuildContext& ctx, const PolarFrame& f,
                                         const spec::EncodingSlot& theta, const spec::EncodingSlot& radial,
                                         const ResolvedScale& radial_scale) {
  auto cats = read_category_strings(ctx.batch, theta);
  if (!cats) return empty_group(SceneMarkKind::Arc);
  auto values = read_f64(ctx.batch, radial);
  std::unordered_map<std::string_view, std::size_t> slot;
  for (const auto& c : *cats)
    if (c) slot.emplace(*c, slot.size());
  // Counted over all rows before any is skipped, so a category whose rows are all left out still
  // keeps its slot.
  const std::size_t n = slot.size();
  double vmax = 1;
  if (!radial_scale.is_ordinal()) {
    auto d = radial_scale.domain();
    vmax = d ? std::max({d->first, d->second, 0.0}) : 0.0;
  }
  const char* channel = &theta == &ctx.encoding.y ? "y" : "x";
  SectorPaint paint(ctx);
  SceneMarkGroup g = empty_group(SceneMarkKind::Arc);
  for (std::size_t i = 0; i < cats->size(); ++i) {
    // (a row without a category has no slot around the circle)
    if (!(*cats)[i]) ctx.left_out(i, LeftOutWhy::NoValue, channel, theta->field);
    if (!(*cats)[i] || paint.left_out(i)) continue;
    const auto [a0, a1] = category_slot(f, slot.at(*(*cats)[i]), n);
    if (!(a0 < a1)) {
      ctx.left_out(i, LeftOutWhy::PaddedAway, channel, theta->field);
      continue;
    }
    // Without a readable radial column, each sector fills the ring to its outer edge.
    double r = f.outer;
    if (values) {
      // A sector reaches out from the centre by its value, as a polar bar does: a negative or
      // missing one has no length.
      auto v = finite_at(values, i);
      if (!v || (*v < 0 && !radial_scale.is_ordinal())) {
        ctx.left_out(i, LeftOutWhy::NoBar, &radial == &ctx.encoding.y ? "y" : "x", radial->field);
        continue;
      }
      // With no hole, an outer radius of 120 and vmax 40, a value of 10 reaches 30. When a
      // continuous domain has no positive end the division is skipped and r stays at the outer
      // radius.
      if (radial_scale.is_ordinal() || vmax > 0) r = f.inner + (f.outer - f.inner) * clamp01(*v / vmax);
    }
    g.nodes.push_back(paint.sector(i, f, f.inner, r, a0, a1));
    g.data_indices->push_back(i);
    if (ctx.rows) ctx.rows->sector(MarkBox{a0, a1, f.inner, r});
  }
  return finish_arcs(std::move(g), ctx);
}

namespace {

// A chart without a coordinate system draws its arcs with the settings of a polar system
// given without fields.
const spec::coord::Polar* arcs_polar(const std::optional<spec::CoordKind>& coord) {
  // Static, because the caller receives a pointer to it. A coordinate system that is not polar
  // gives null, and then no arcs are drawn.
  static const spec::coord::Polar kDefaultPolar{};
  return coord ? std::get_if<spec::coord::Polar>(&*coord) : &kDefaultPolar;
}

}  // namespace

// Returns a channel only where build_arc_marks would go on to draw pie slices, so the tests here
// must change together with the choice made there. The pointer leads into `e`.
const spec::EncodingSlot* pie_share_channel(const spec::Encoding& e, const std::optional<spec::CoordKind>& coord,
                                            const ResolvedScales& scales) {
  const spec::coord::Polar* polar = arcs_polar(coord);
  if (!polar) return nullptr;
  const spec::EncodingSlot& angle = polar->theta == spec::ThetaAxis::Y ? e.y : e.x;
  if (!angle || e.x2 || e.y2) return nullptr;  // (explicit sectors)
  if (arcs_in_category_slots(e, *polar, scales)) return nullptr;
  return &angle;
}

SceneMarkGroup build_arc_marks(const MarkBuildContext& ctx) {
  const spec::coord::Polar* polar = arcs_polar(ctx.coord);
  if (!polar) return empty_group(SceneMarkKind::Arc);
  const spec::Encoding& e = ctx.encoding;
  const bool theta_y = polar->theta == spec::ThetaAxis::Y;
  // The axis that does not carry the angle carries the radius, and the second channels and the
  // radius scale follow the same swap.
  const SectorChannels ch{theta_y ? e.y : e.x, theta_y ? e.y2 : e.x2, theta_y ? e.x : e.y, theta_y ? e.x2 : e.y2,
                          theta_y ? ctx.scales.x : ctx.scales.y};
  const PolarFrame f = polar_frame(*polar, ctx.plot);
  // Tested first, because a second channel on either axis means explicit sectors even when the
  // angle is categorical.
  if (ch.radius2 || ch.angle2) return explicit_sectors(ctx, f, ch);
  if (!ch.angle) return empty_group(SceneMarkKind::Arc);
  if (arcs_in_category_slots(e, *polar, ctx.scales))
    return build_polar_category_arcs(ctx, f, ch.angle, ch.radius, ch.radius_scale);
  return pie_slices(ctx, f, ch.angle);
}

}  // namespace tvx::render
