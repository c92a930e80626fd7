// What every mark builder shares: the resolved mark style, row annotations, optional column
// readers, row placement and colouring, and the dispatch over the mark kinds.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "arrow/time_text.hpp"
#include "base/limits.hpp"
#include "base/parallel.hpp"
#include "color/color.hpp"
#include "color/palette.hpp"
#include "layout/format.hpp"
#include "render/marks/marks.hpp"
#include "render/options.hpp"
#include "render/position.hpp"
#include "render/style.hpp"
#include "scale/linear.hpp"
#include "scale/time.hpp"

namespace tvx::render {

// ---------------------------------------------------------------- mark style

ResolvedMarkStyle resolve_mark_style(spec::MarkType mark, const std::optional<spec::MarkKwargsSpec>& ms,
                                     const layout::ThemeInputs& theme) {
  using spec::MarkType;
  ResolvedMarkStyle s;
  const Color raw = theme.mark_color;
  s.color = fold_opacity(raw, theme.opacity);
  s.opacity = theme.opacity;
  s.size = theme.point_size;
  switch (mark) {
    case MarkType::Point:
      s.opacity = theme.point_opacity;
      break;
    case MarkType::Line:
    case MarkType::Segment:
      s.color = raw;
      s.stroke = raw;
      s.stroke_width = theme.line_stroke_width;
      break;
    case MarkType::Bar:
    case MarkType::Rect:
      s.corner_radius = theme.bar_corner_radius;
      break;
    case MarkType::Area:
    case MarkType::Polygon:
    case MarkType::Ribbon:
      s.color = raw;
      s.opacity = theme.area_opacity;
      break;
    case MarkType::Rule:
      s.color = theme.reference_line_color;
      s.stroke = theme.reference_line_color;
      s.stroke_width = theme.line_stroke_width;
      s.stroke_dash = theme.reference_line_dash;
      break;
    case MarkType::Arc:
      s.stroke_width = 0;
      break;
    case MarkType::Geoshape:
      s.color = raw;
      s.stroke = raw;
      s.stroke_width = 0.5;
      break;
    default:
      break;
  }
  if (!ms) return s;
  const spec::MarkKwargsSpec& m = *ms;
  if (m.size) s.size = *m.size;
  if (m.opacity) {
    s.opacity = *m.opacity;
    s.opacity_explicit = true;
  }
  if (m.corner_radius) s.corner_radius = *m.corner_radius;
  if (m.stroke_width) s.stroke_width = *m.stroke_width;
  if (m.stroke_dash) s.stroke_dash = m.stroke_dash;
  // ("none" and "transparent" leave the stroke or fill unpainted; another text that is no
  // colour, which only a stored chart holds, leaves the mark's own)
  if (m.stroke) {
    if (*m.stroke == "theme:label") {
      s.stroke = theme.label_color;
      s.stroke_explicit = true;
    } else if (auto c = color::parse_paint(*m.stroke); c.ok()) {
      s.stroke = c.value();
      s.stroke_none = !c.value();
      s.stroke_explicit = true;
    }
  }
  if (m.fill) {
    if (*m.fill == "theme:label") {
      s.color = theme.label_color;
      s.fill_explicit = true;
    } else if (auto c = color::parse_paint(*m.fill); c.ok()) {
      if (c.value()) {
        s.color = *c.value();
        s.fill_explicit = true;
      } else {
        s.fill_none = true;
      }
    }
  }
  s.font_size = m.font_size;
  s.dx = m.dx;
  s.dy = m.dy;
  s.angle = m.angle;
  if (m.limit) s.limit = static_cast<double>(*m.limit);
  s.band_size = m.band_size;
  s.width = m.width;
  s.height = m.height;
  s.font_weight = m.font_weight;
  s.align = m.align;
  // (a word that names no baseline, which only a stored chart holds, is the default's)
  if (m.baseline && baseline_of_word(*m.baseline)) s.baseline = m.baseline;
  s.detail = m.detail;
  s.cmap = m.cmap;
  s.interpolate = m.interpolate;
  s.stroke_cap = m.stroke_cap;
  s.stroke_join = m.stroke_join;
  s.shape = m.shape;
  s.filled = m.filled;
  s.line = m.line;
  s.borders = m.borders;
  s.leader_line = m.leader_line;
  return s;
}

// ---------------------------------------------------------------- readers

namespace {
// The column a channel names, read by `read`; nothing when the channel is unset or the column
// cannot be read so.
template <class T, class E>
std::optional<T> read_slot(const arrow::RecordBatch& b, const spec::EncodingSlot& ch,
                           Result<T, E> (*read)(const arrow::RecordBatch&, std::string_view)) {
  if (!ch) return std::nullopt;
  auto r = read(b, ch->field);
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}
}  // namespace

std::optional<arrow::OptF64s> read_f64(const arrow::RecordBatch& b, const spec::EncodingSlot& ch) {
  return read_slot(b, ch, &arrow::column_as_f64);
}

std::optional<arrow::OptStrings> read_strings(const arrow::RecordBatch& b, const spec::EncodingSlot& ch) {
  return read_slot(b, ch, &arrow::column_as_strings);
}

std::optional<arrow::OptStrings> read_category_strings(const arrow::RecordBatch& b, const spec::EncodingSlot& ch) {
  return read_slot(b, ch, &arrow::column_as_category_strings);
}

std::optional<std::vector<std::string>> read_category_or_null(const arrow::RecordBatch& b,
                                                              const spec::EncodingSlot& ch) {
  return read_slot(b, ch, &arrow::column_as_category_strings_or_null);
}

std::optional<arrow::CategoryCodes> read_category_codes(const arrow::RecordBatch& b, const spec::EncodingSlot& ch) {
  return read_slot(b, ch, &arrow::column_as_category_codes);
}

std::optional<arrow::CategoryCodes> read_string_codes(const arrow::RecordBatch& b, const spec::EncodingSlot& ch) {
  if (!ch) return std::nullopt;
  auto col = arrow::find_column(b, ch->field);
  if (!col.ok()) return std::nullopt;
  if (!arrow::is_text(col.value()->type)) return std::nullopt;
  return arrow::category_codes_of_column(col.value());
}

std::optional<arrow::OptStrings> text_channel_contents(const arrow::RecordBatch& b, const spec::EncodingSlot& ch) {
  if (!ch) return std::nullopt;
  return channel_value_texts(b, *ch);
}

std::optional<arrow::OptStrings> channel_value_texts(const arrow::RecordBatch& b, const spec::EncodingSpec& ch) {
  auto found = arrow::find_column(b, ch.field);
  if (!found.ok()) return std::nullopt;
  const arrow::ArrayData& a = *found.value();
  const bool calendar = arrow::is_calendar_time(a.type.id);
  // Times: dates and timestamps, and numbers (epoch milliseconds) of the format type "time" or
  // of a temporal channel.
  const bool time_type = (ch.format_type && *ch.format_type == "time") || (ch.type && *ch.type == spec::FieldType::Temporal);
  const bool formatted = ch.format && !ch.format->empty();
  // The channel's time format: one with a directive, for times.
  std::optional<std::string_view> pattern;
  if (formatted && (time_type || calendar) && ch.format->find('%') != std::string::npos) pattern = *ch.format;
  if (calendar && pattern) {
    arrow::OptStrings out(static_cast<std::size_t>(a.length));
    for (int64_t i = 0; i < a.length; ++i)
      if (a.is_valid(i))
        if (auto t = arrow::instant_at(a, i)) out[static_cast<std::size_t>(i)] = layout::format_time_strftime(t->ms, *pattern);
    return out;
  }
  // Times of day as times ("01:00:00", or in the channel's time format), durations as their
  // counts with their unit ("90 s").
  if (a.type.id == arrow::TypeId::Time32 || a.type.id == arrow::TypeId::Time64) {
    if (!pattern && formatted && ch.format->find('%') != std::string::npos) pattern = *ch.format;
    if (!pattern) return arrow::time_of_day_texts(a);
    arrow::OptStrings out(static_cast<std::size_t>(a.length));
    for (int64_t i = 0; i < a.length; ++i)
      if (a.is_valid(i)) out[static_cast<std::size_t>(i)] = layout::format_time_strftime(arrow::time_of_day_ms(a, i), *pattern);
    return out;
  }
  if (a.type.id == arrow::TypeId::Duration) return arrow::duration_texts(a);
  // A column of nulls writes none.
  if (a.type.id == arrow::TypeId::Null) return arrow::OptStrings(static_cast<std::size_t>(a.length));
  // Texts as they are, Boolean as true and false, dates and timestamps as their categories read.
  if (a.type.id == arrow::TypeId::Boolean || arrow::is_text(a.type) || calendar) {
    auto texts = arrow::column_as_category_strings(b, ch.field);
    if (!texts.ok()) return std::nullopt;
    return std::move(texts.value());
  }
  auto n = arrow::column_as_f64(b, ch.field);
  if (!n.ok()) return std::nullopt;
  const arrow::OptF64s& values = n.value();
  arrow::OptStrings out;
  out.reserve(values.size());
  if (time_type) {
    // Numbers of the format type "time" are epoch milliseconds, written as dates and
    // timestamps are: in the format, else as finely as the values need.
    std::vector<std::optional<arrow::Instant>> at(values.size());
    arrow::TimeGrain grain = arrow::TimeGrain::Year;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!values[i] || !std::isfinite(*values[i])) continue;
      const double t = std::floor(*values[i]);
      if (!(std::fabs(t) < 9.2e18)) continue;
      at[i] = arrow::Instant{static_cast<std::int64_t>(t), 0};
      grain = arrow::finer(grain, arrow::grain_of(*at[i]));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!values[i] || !std::isfinite(*values[i])) {
        out.emplace_back();
      } else if (!at[i]) {
        out.emplace_back(std::string());
      } else {
        out.emplace_back(pattern ? layout::format_time_strftime(at[i]->ms, *pattern)
                                 : arrow::time_text(*at[i], grain).value_or(std::string()));
      }
    }
    return out;
  }
  std::optional<layout::NumberFormatSpec> fmt;
  if (formatted) fmt = layout::NumberFormatSpec::parse(*ch.format);
  for (const auto& v : values) {
    if (!v || !std::isfinite(*v))
      out.emplace_back();
    else
      out.emplace_back(fmt ? layout::format_number(*fmt, *v) : layout::format_number_default(*v));
  }
  return out;
}

namespace {
// Rows per chunk of the worker pool when a column is mapped onto its scale.
constexpr std::size_t kPlaceChunkRows = 16384;
}  // namespace

std::optional<AxisPlacement> place_channel(const arrow::RecordBatch& b, const spec::EncodingSlot& ch,
                                           const ResolvedScale& scale, bool beyond_domain) {
  if (!ch) return std::nullopt;
  AxisPlacement out;
  const double nan = std::nan("");
  if (const auto* o = scale.ordinal()) {
    auto cats = read_category_codes(b, ch);
    if (!cats) return std::nullopt;
    out.rows = cats->size();
    out.pos.assign(out.rows, nan);
    const double n = static_cast<double>(o->domain.size());
    if (o->numeric_range.empty() || o->domain.empty()) return out;
    const double r0 = o->numeric_range.front(), rl = o->numeric_range.back();
    std::vector<double> at_label(cats->labels.size(), nan);
    for (std::size_t k = 0; k < at_label.size(); ++k)
      if (auto p = scale.category_position(cats->labels[k]))
        at_label[k] = r0 + (static_cast<double>(*p) + 0.5) * (rl - r0) / n;
    // A row without a category stands at the axis's "null" category, as a bar does.
    double at_null = nan;
    if (auto p = scale.category_position(arrow::kNullCategory))
      at_null = r0 + (static_cast<double>(*p) + 0.5) * (rl - r0) / n;
    for (std::size_t i = 0; i < out.rows; ++i) {
      const std::int32_t c = cats->codes[i];
      out.pos[i] = c != arrow::CategoryCodes::kNull ? at_label[c] : at_null;
    }
    return out;
  }
  // A number whose position beyond the domain passes the double range is marked +inf here,
  // then given its position in `far`, its `pos` made NaN again.
  std::atomic<bool> any_far{false};
  auto place_far = [&](const auto& value_of) {
    if (!any_far.load()) return;
    for (std::size_t i = 0; i < out.rows; ++i) {
      if (out.pos[i] != INFINITY) continue;
      out.pos[i] = nan;
      if (auto w = scale.extended_position_wide(value_of(i))) out.far.emplace_back(i, *w);
    }
  };
  auto beyond_at = [&](double v) {
    if (auto p = map_beyond_domain(scale, v)) return *p;
    if (scale.is_ordinal()) return nan;
    any_far.store(true);
    return static_cast<double>(INFINITY);
  };
  // Float64 columns are mapped straight from their value buffer.
  if (auto col = arrow::find_column(b, ch->field); col.ok() && col.value()->type.id == arrow::TypeId::Float64) {
    const arrow::ArrayData& a = *col.value();
    out.rows = static_cast<std::size_t>(a.length);
    out.pos.resize(out.rows);
    // A linear or time scale maps a chunk's values in one loop: the finite values are put
    // in place (NaN for the rest, which the map keeps), mapped, and a result that is not
    // finite becomes NaN, as map_value gives them.
    const scale::LinearScale* linear = std::get_if<scale::LinearScale>(&scale.v);
    const scale::TimeScale* time = std::get_if<scale::TimeScale>(&scale.v);
    // In fixed chunks on the worker pool, each writing every one of its own rows.
    parallel_for(out.rows, kPlaceChunkRows, [&](std::size_t begin, std::size_t end) {
      if (linear || time) {
        double* pos = out.pos.data();
        for (std::size_t i = begin; i < end; ++i) {
          const auto r = static_cast<int64_t>(i);
          const double v = a.is_valid(r) ? a.value<double>(r) : nan;
          pos[i] = std::isfinite(v) ? v : nan;
        }
        if (linear) scale::affine_map_span(pos + begin, end - begin, linear->domain, linear->range, linear->clamp);
        else scale::affine_map_span(pos + begin, end - begin, time->domain, time->range, time->clamp);
        for (std::size_t i = begin; i < end; ++i) {
          if (std::isfinite(pos[i])) continue;
          pos[i] = nan;
          // a value the domain refused: placed beyond it
          if (const auto r = static_cast<int64_t>(i); beyond_domain && a.is_valid(r))
            if (const double v = a.value<double>(r); std::isfinite(v)) pos[i] = beyond_at(v);
        }
        return;
      }
      for (std::size_t i = begin; i < end; ++i) {
        const auto r = static_cast<int64_t>(i);
        double at = nan;
        if (a.is_valid(r))
          if (const double v = a.value<double>(r); std::isfinite(v))
            at = beyond_domain ? beyond_at(v) : scale.map_value(v).value_or(nan);
        out.pos[i] = at;
      }
    });
    place_far([&](std::size_t i) { return a.value<double>(static_cast<int64_t>(i)); });
    return out;
  }
  auto values = read_f64(b, ch);
  if (!values) return std::nullopt;
  out.rows = values->size();
  out.pos.assign(out.rows, nan);
  for (std::size_t i = 0; i < out.rows; ++i) {
    const auto& v = (*values)[i];
    if (!v || !std::isfinite(*v)) continue;
    out.pos[i] = beyond_domain ? beyond_at(*v) : scale.map_value(*v).value_or(nan);
  }
  place_far([&](std::size_t i) { return *(*values)[i]; });
  return out;
}

// ---------------------------------------------------------------- beyond the domain

std::optional<double> map_beyond_domain(const ResolvedScale& scale, double v) {
  if (auto p = scale.map_value(v)) return p;
  if (scale.is_ordinal() || std::isnan(v)) return std::nullopt;
  const double p = scale.extended_position(v);
  if (!std::isfinite(p)) return std::nullopt;
  return p;
}

bool draws_beyond_domain(const MarkBuildContext& ctx) { return built_in_place(ctx); }

Rect reach(const MarkBuildContext& ctx, double stroke_width) {
  const Rect c = ctx.clip.value_or(ctx.plot);
  // A stroke reaches half its width past its points, a miter join a few widths: four widths
  // and some pixels more leave the edges of the cut unseen.
  const double w = std::isfinite(stroke_width) && stroke_width > 0 ? std::min(stroke_width, limits::kCanvasSide) : 0;
  const double m = 16 + 4 * w;
  return Rect{c.x - m, c.y - m, c.w + 2 * m, c.h + 2 * m};
}

bool all_within(const Points& pts, const Rect& r) {
  for (const auto& [x, y] : pts)
    if (!(x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h)) return false;
  return true;
}

namespace {

// The point where the segment p-q crosses the line where coordinate `axis` equals `at`
// (p and q on either side of it): that coordinate exactly `at`, the other interpolated from
// the end nearer to the line, so that a far end changes the other coordinate by no more than
// the segment's own slope gives. The values are halved first when a difference would leave
// the double range.
std::pair<double, double> crossing(std::pair<double, double> p, std::pair<double, double> q, int axis, double at) {
  auto get = [axis](const std::pair<double, double>& v) { return axis == 0 ? v.first : v.second; };
  auto other = [axis](const std::pair<double, double>& v) { return axis == 0 ? v.second : v.first; };
  if (std::fabs(get(q) - at) < std::fabs(at - get(p))) std::swap(p, q);
  double t = (at - get(p)) / (get(q) - get(p));
  if (!std::isfinite(t)) t = (at * 0.5 - get(p) * 0.5) / (get(q) * 0.5 - get(p) * 0.5);
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  double o = other(p) + (other(q) - other(p)) * t;
  if (!std::isfinite(o)) o = 2 * (other(p) * 0.5 + (other(q) * 0.5 - other(p) * 0.5) * t);
  return axis == 0 ? std::pair(at, o) : std::pair(o, at);
}

// The same for points beyond the double range.
WidePoint crossing(WidePoint p, WidePoint q, int axis, double at) {
  using numeric::Wide;
  auto get = [axis](const WidePoint& v) { return axis == 0 ? v.first : v.second; };
  auto other = [axis](const WidePoint& v) { return axis == 0 ? v.second : v.first; };
  const Wide w = Wide::of(at);
  if (numeric::wide_abs_less(get(q) - w, w - get(p))) std::swap(p, q);
  Wide t = (w - get(p)) / (get(q) - get(p));
  if (!std::isfinite(t.m) || t.m < 0) t = Wide{};
  if (Wide::of(1) < t) t = Wide::of(1);
  const Wide o = other(p) + (other(q) - other(p)) * t;
  return axis == 0 ? WidePoint(w, o) : WidePoint(o, w);
}

// One edge of the rectangle: the side where coordinate `axis` is at least (`above`) or at
// most `at`. Each run of points beyond it is left out; the crossings where the outline leaves
// and comes back are joined along the edge. A closed outline also joins its last point to its
// first.
template <class P>
bool inside_edge(const P& v, int axis, double at, bool above) {
  const auto& c = axis == 0 ? v.first : v.second;
  if constexpr (std::is_same_v<P, WidePoint>) {
    const numeric::Wide w = numeric::Wide::of(at);
    return above ? !(c < w) : !(w < c);
  } else {
    return above ? c >= at : c <= at;
  }
}

template <class Pts>
Pts cut_by_edge(const Pts& in, int axis, double at, bool above, bool closed) {
  auto inside = [&](const typename Pts::value_type& v) { return inside_edge(v, axis, at, above); };
  Pts out;
  if (in.empty()) return out;
  out.reserve(in.size() + 4);
  if (!closed && inside(in.front())) out.push_back(in.front());
  const std::size_t n = in.size();
  for (std::size_t k = closed ? 0 : 1; k < n; ++k) {
    const auto& p = in[k == 0 ? n - 1 : k - 1];
    const auto& q = in[k];
    const bool pin = inside(p), qin = inside(q);
    if (pin != qin) out.push_back(crossing(p, q, axis, at));
    if (qin) out.push_back(q);
  }
  return out;
}

template <class Pts>
Pts cut_to(const Pts& pts, const Rect& r, bool closed) {
  Pts out = cut_by_edge(pts, 0, r.x, true, closed);
  out = cut_by_edge(out, 0, r.x + r.w, false, closed);
  out = cut_by_edge(out, 1, r.y, true, closed);
  return cut_by_edge(out, 1, r.y + r.h, false, closed);
}

// What is left within `r` holds doubles again.
Points narrowed(const WidePoints& pts) {
  Points out;
  out.reserve(pts.size());
  for (const auto& [x, y] : pts) out.emplace_back(x.value(), y.value());
  return out;
}

}  // namespace

Points cut_polyline(const Points& pts, const Rect& r) { return cut_to(pts, r, false); }
Points cut_polygon(const Points& pts, const Rect& r) { return cut_to(pts, r, true); }
Points cut_polyline(const WidePoints& pts, const Rect& r) { return narrowed(cut_to(pts, r, false)); }
Points cut_polygon(const WidePoints& pts, const Rect& r) { return narrowed(cut_to(pts, r, true)); }

bool cut_segment(double& x1, double& y1, double& x2, double& y2, const Rect& r) {
  Points p = cut_polyline({{x1, y1}, {x2, y2}}, r);
  if (p.size() < 2) return false;
  x1 = p.front().first, y1 = p.front().second;
  x2 = p.back().first, y2 = p.back().second;
  return true;
}

bool cut_rect(double& x, double& y, double& w, double& h, const Rect& r) {
  if (x >= r.x && y >= r.y && x + w <= r.x + r.w && y + h <= r.y + r.h) return true;  // kept as it is
  const double x1 = std::max(x, r.x), y1 = std::max(y, r.y);
  const double x2 = std::min(x + w, r.x + r.w), y2 = std::min(y + h, r.y + r.h);
  if (!(x1 <= x2 && y1 <= y2)) return false;
  x = x1, y = y1, w = x2 - x1, h = y2 - y1;
  return true;
}

std::optional<numeric::Wide> wide_beyond_domain(const ResolvedScale& scale, double v) {
  if (auto p = map_beyond_domain(scale, v)) return numeric::Wide::of(*p);
  if (scale.is_ordinal() || !std::isfinite(v)) return std::nullopt;
  return scale.extended_position_wide(v);
}

bool cut_segment(const WidePoint& a, const WidePoint& b, const Rect& r, double& x1, double& y1, double& x2,
                 double& y2) {
  Points p = cut_polyline(WidePoints{a, b}, r);
  if (p.size() < 2) return false;
  x1 = p.front().first, y1 = p.front().second;
  x2 = p.back().first, y2 = p.back().second;
  return true;
}

Color readable_over(const Color& fill, const Color& font, const Color& ground) {
  if (ground.a != 255) return font;
  const Color seen = color::composite_over(fill, ground);
  return color::contrast_ratio(ground, seen) > color::contrast_ratio(font, seen) ? ground : font;
}

RowColours read_row_colours(const MarkBuildContext& ctx) {
  RowColours rc;
  if (!ctx.scales.color || !ctx.encoding.color) return rc;
  if (auto col = ctx.batch.column_by_name(ctx.encoding.color->field); col && col->type.id == arrow::TypeId::Null) {
    rc.all_null = true;
    rc.null_colour = color::k_null_color;
    return rc;
  }
  // Category labels of any column type: the texts the scale's domain was built from.
  if (ctx.scales.color->is_categorical()) {
    rc.categories = read_category_codes(ctx.batch, ctx.encoding.color);
    if (rc.categories)
      for (const std::string& label : rc.categories->labels)
        rc.category_colours.push_back(ctx.scales.color->color_for_str(label));
  } else {
    rc.values = read_f64(ctx.batch, ctx.encoding.color);
  }
  if (rc.categories || rc.values) rc.null_colour = color::k_null_color;
  return rc;
}

color::ContinuousScheme raster_scheme(const MarkBuildContext& ctx) {
  if (ctx.style.cmap)
    if (auto m = color::colormap_from_name(*ctx.style.cmap)) return color::ContinuousScheme::named(*m);
  if (auto m = color::colormap_from_name(ctx.theme.sequential_scheme)) return color::ContinuousScheme::named(*m);
  return color::ContinuousScheme::named(color::Colormap::Viridis);
}

std::optional<Color> RowColours::at(const ResolvedScales& s, std::size_t i) const {
  if (!s.color) return std::nullopt;
  if (all_null) return null_colour;
  if (categories) {
    if (i >= categories->size()) return std::nullopt;
    if (categories->codes[i] == arrow::CategoryCodes::kNull) return null_colour;
    return category_colours[categories->codes[i]];
  }
  if (values) {
    if (i >= values->size()) return std::nullopt;
    if (!(*values)[i] || !std::isfinite(*(*values)[i])) return null_colour;
    return s.color->color_for_value(*(*values)[i]);
  }
  return std::nullopt;
}

std::optional<StrokeCap> stroke_cap_from(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  if (*s == "butt") return StrokeCap::Butt;
  if (*s == "round") return StrokeCap::Round;
  if (*s == "square") return StrokeCap::Square;
  return std::nullopt;
}

std::optional<StrokeJoin> stroke_join_from(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  if (*s == "miter") return StrokeJoin::Miter;
  if (*s == "round") return StrokeJoin::Round;
  if (*s == "bevel") return StrokeJoin::Bevel;
  return std::nullopt;
}

LineStyle make_line_style(Color color, const std::optional<std::vector<double>>& dash,
                          const std::optional<std::string>& cap, const std::optional<std::string>& join, double width,
                          double opacity) {
  LineStyle l;
  l.color = color;
  l.width = width;
  l.opacity = opacity;
  l.stroke_opacity = opacity;
  l.dash = dash;
  l.stroke_cap = stroke_cap_from(cap);
  l.stroke_join = stroke_join_from(join);
  return l;
}

// ---------------------------------------------------------------- row annotations

std::optional<std::string> safe_link(std::string_view target) {
  // Browsers drop ASCII whitespace and control characters before they read a scheme.
  std::string cleaned;
  for (char c : target)
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) cleaned += c;
  std::size_t end = cleaned.find_first_of(":/?#");
  if (end == std::string::npos || cleaned[end] != ':') return std::string(target);  // relative or fragment
  std::string scheme = cleaned.substr(0, end);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return std::string(target);
  return std::nullopt;
}

namespace {

// A tooltip names each value by the channel's title, else by its field; a blank title names none.
std::optional<TooltipColumn> tooltip_column(const spec::EncodingSpec& ch, const arrow::RecordBatch& b) {
  auto texts = channel_value_texts(b, ch);
  if (!texts) return std::nullopt;
  std::string name = ch.title ? (blank(*ch.title) ? std::string() : *ch.title) : ch.field;
  return TooltipColumn{std::move(name), std::move(*texts)};
}

}  // namespace

RowAnnotations read_row_annotations(const spec::Encoding& e, const arrow::RecordBatch& b) {
  RowAnnotations a;
  std::vector<const spec::EncodingSpec*> channels;
  if (e.tooltip_fields) {
    for (const auto& f : *e.tooltip_fields) channels.push_back(&f);
  } else if (e.tooltip) {
    channels.push_back(&*e.tooltip);
  }
  for (const auto* ch : channels)
    if (auto col = tooltip_column(*ch, b)) a.tooltip_columns.push_back(std::move(*col));
  if (e.href)
    if (auto h = arrow::column_as_strings(b, e.href->field); h.ok()) {
      a.hrefs = std::move(h.value());
      for (auto& link : *a.hrefs)
        if (link) link = safe_link(*link);
    }
  if (e.description) a.descriptions = channel_value_texts(b, *e.description);
  return a;
}

namespace {

Tooltip tooltip_at(const RowAnnotations& a, std::size_t r) {
  Tooltip t;
  t.fields.reserve(a.tooltip_columns.size());
  for (const auto& c : a.tooltip_columns) {
    std::string value;
    if (r < c.values.size() && c.values[r]) value = *c.values[r];
    t.fields.push_back(TooltipField{c.name, std::move(value)});
  }
  return t;
}

}  // namespace

void set_row_annotation_lists(SceneMarkGroup& g, RowAnnotations&& a) {
  if (!a.tooltip_columns.empty()) {
    const std::size_t n = a.tooltip_columns.front().values.size();
    std::vector<Tooltip> tips;
    tips.reserve(n);
    for (std::size_t r = 0; r < n; ++r) tips.push_back(tooltip_at(a, r));
    g.tooltips = std::move(tips);
  }
  if (a.hrefs) g.hrefs = std::move(*a.hrefs);
  if (a.descriptions) g.descriptions = std::move(*a.descriptions);
}

void attach_row_annotations(SceneMarkGroup& g, RowAnnotations&& a, std::vector<std::uint64_t>&& node_rows) {
  if (!a.any()) return;
  set_row_annotation_lists(g, std::move(a));
  g.node_rows = std::move(node_rows);
}

void set_row_annotation_lists_at(SceneMarkGroup& g, const RowAnnotations& a, const std::vector<std::uint64_t>& rows) {
  if (!a.tooltip_columns.empty()) {
    std::vector<Tooltip> tips;
    for (auto r : rows) tips.push_back(tooltip_at(a, static_cast<std::size_t>(r)));
    g.tooltips = std::move(tips);
  }
  auto pick = [&](const arrow::OptStrings& col) {
    std::vector<std::optional<std::string>> out;
    for (auto r : rows) out.push_back(r < col.size() ? col[static_cast<std::size_t>(r)] : std::nullopt);
    return out;
  };
  if (a.hrefs) g.hrefs = pick(*a.hrefs);
  if (a.descriptions) g.descriptions = pick(*a.descriptions);
}

// ---------------------------------------------------------------- dispatch

SceneMarkGroup build_layer_marks(spec::MarkType mark, const MarkBuildContext& ctx) {
  using spec::MarkType;
  const spec::Encoding& e = ctx.encoding;
  auto coord_is = [&](auto tag) {
    using T = decltype(tag);
    return ctx.coord && std::holds_alternative<T>(*ctx.coord);
  };
  // (a layer the mark cannot draw here at all: every row counted for why)
  auto none_drawn = [&](SceneMarkKind kind, LeftOutWhy why, std::string_view channel, std::string_view field) {
    for (std::size_t i = 0; ctx.rows && i < ctx.rows->size(); ++i) ctx.left_out(i, why, channel, field);
    return empty_group(kind);
  };
  auto coord_word = [&]() -> std::string_view {
    if (!ctx.coord) return "cartesian";
    if (coord_is(spec::coord::Polar{})) return "polar";
    if (coord_is(spec::coord::Geo{})) return "geo";
    if (coord_is(spec::coord::Flip{})) return "flip";
    return "cartesian";
  };
  switch (mark) {
    case MarkType::Point:
      if (!e.x || !e.y) return empty_group(SceneMarkKind::Point);
      return build_point_marks(ctx);
    case MarkType::Line:
      if (!e.x || !e.y) return empty_group(SceneMarkKind::Line);
      return build_line_marks(ctx);
    case MarkType::Bar:
      return build_bar_marks(ctx);
    case MarkType::Area:
      if (!e.x || !e.y) return empty_group(SceneMarkKind::Area);
      return build_area_marks(ctx);
    case MarkType::Rule:
      return build_rule_marks(ctx);
    case MarkType::Text:
      // (texts in the sectors of a polar chart need the angle channel alone, as a pie has)
      if ((!e.x || !e.y) && !texts_on_polar_sectors(ctx)) return empty_group(SceneMarkKind::Text);
      return build_text_marks(ctx);
    case MarkType::Tick:
      return build_tick_marks(ctx);
    case MarkType::Rect:
      return build_rect_marks(ctx);
    case MarkType::Polygon:
      if (!e.x || !e.y) return empty_group(SceneMarkKind::Polygon);
      return build_polygon_marks(ctx);
    case MarkType::Image:
      if (coord_is(spec::coord::Polar{}) || coord_is(spec::coord::Geo{}))
        return none_drawn(SceneMarkKind::Image, LeftOutWhy::OtherCoord, "coord", coord_word());
      return build_image_marks(ctx);
    case MarkType::Ribbon:
      // (under a flip the band from y to y2 lies along x, from x to x2)
      if (!e.x || !e.y) return empty_group(SceneMarkKind::Ribbon);
      if (!(coord_is(spec::coord::Flip{}) ? e.x2 : e.y2))
        return none_drawn(SceneMarkKind::Ribbon, LeftOutWhy::NoSecondEnd, coord_is(spec::coord::Flip{}) ? "x2" : "y2", {});
      return build_ribbon_marks(ctx);
    case MarkType::Segment:
      if (!e.x || !e.y) return empty_group(SceneMarkKind::Segment);
      if (!e.x2 && !e.y2) return none_drawn(SceneMarkKind::Segment, LeftOutWhy::NoSecondEnd, "x2", {});
      return build_segment_marks(ctx);
    case MarkType::Arc:
      if (!coord_is(spec::coord::Polar{})) {
        // (named with the theta a pie of its values takes: the channel of numbers, y first)
        // (as the chart names it: under a flip the layer's y is the chart's x)
        const bool on_y = e.y && !ctx.scales.y.is_ordinal()   ? true
                          : e.x && !ctx.scales.x.is_ordinal() ? false
                                                              : e.y && !e.x;
        const char* theta = on_y != coord_is(spec::coord::Flip{}) ? "y" : "x";
        for (std::size_t i = 0; ctx.rows && i < ctx.rows->size(); ++i)
          ctx.rows->left_out(i, LeftOutWhy::OtherCoord, "coord", coord_word(), theta);
        return empty_group(SceneMarkKind::Arc);
      }
      return build_arc_marks(ctx);
    case MarkType::Label:
      if (!e.x || !e.y) return empty_group(SceneMarkKind::Label);
      return build_label_marks(ctx);
    case MarkType::Geoshape:
      if (ctx.coord && !coord_is(spec::coord::Geo{}))
        return none_drawn(SceneMarkKind::Polygon, LeftOutWhy::OtherCoord, "coord", coord_word());
      return build_geoshape_marks(ctx);
  }
  return empty_group(SceneMarkKind::Point);
}

// ---------------------------------------------------------------- labels fitted to cells

std::vector<double> fit_label_sizes(const std::vector<double>& size, const std::vector<double>& extent_x,
                                    const std::vector<double>& extent_y, double cell_w, double cell_h) {
  return fit_label_sizes(size, extent_x, extent_y, [&](std::size_t) { return std::pair(cell_w, cell_h); });
}

std::vector<double> fit_label_sizes(const std::vector<double>& size, const std::vector<double>& extent_x,
                                    const std::vector<double>& extent_y,
                                    const std::function<std::pair<double, double>(std::size_t)>& cell) {
  const double inf = std::numeric_limits<double>::infinity();
  // The largest fraction of its set size at which each label fits.
  auto fraction = [&](std::size_t i) {
    const auto [cell_w, cell_h] = cell(i);
    const double room_x = cell_w - 2 * kLabelPad, room_y = cell_h - 2 * kLabelPad;
    double f = inf;
    if (extent_x[i] > 0) f = std::min(f, room_x / extent_x[i]);
    if (extent_y[i] > 0) f = std::min(f, room_y / extent_y[i]);
    return f;
  };
  auto smallest = [&](std::size_t i) { return std::min(size[i], kReadableFontSize); };
  double common = 1;
  for (std::size_t i = 0; i < size.size(); ++i)
    if (const double f = fraction(i); f * size[i] >= smallest(i)) common = std::min(common, f);
  std::vector<double> out(size.size(), 0.0);
  for (std::size_t i = 0; i < size.size(); ++i) {
    if (!(fraction(i) * size[i] >= smallest(i))) continue;
    if (common >= 1) {
      out[i] = size[i];
    } else {
      // a tenth of a pixel below the fitting size keeps the written size short
      out[i] = std::max(std::floor(size[i] * common * 10) / 10, smallest(i));
    }
  }
  return out;
}

RowDashes read_row_dashes(const MarkBuildContext& ctx) {
  RowDashes d;
  const spec::EncodingSlot& ch = ctx.encoding.stroke_dash;
  if (!ch) return d;
  if (!ctx.scales.dash) {
    d.codes = read_f64(ctx.batch, ch);
    return d;
  }
  d.categories = read_category_codes(ctx.batch, ch);
  if (!d.categories) return d;
  const ResolvedDashScale& scale = *ctx.scales.dash;
  for (const std::string& label : d.categories->labels) {
    const std::vector<double>* p = scale.pattern_for_str(label);
    d.category_patterns.push_back(p ? *p : std::vector<double>{});
  }
  if (const std::vector<double>* p = scale.pattern_for_str(arrow::kNullCategory)) d.null_pattern = *p;
  return d;
}

std::optional<std::vector<double>> RowDashes::at(std::size_t i,
                                                 const std::optional<std::vector<double>>& fallback) const {
  if (categories) {
    if (i >= categories->size()) return fallback;
    const std::int32_t k = categories->codes[i];
    const std::vector<double>& p =
        k == arrow::CategoryCodes::kNull ? null_pattern : category_patterns[static_cast<std::size_t>(k)];
    if (p.empty()) return std::nullopt;
    return p;
  }
  if (auto c = finite_at(codes, i))
    if (auto p = dash_pattern(*c)) return p;
  return fallback;
}

RowOpacities read_row_opacities(const MarkBuildContext& ctx) {
  RowOpacities o;
  const spec::EncodingSlot& ch = ctx.encoding.opacity;
  if (!ch) return o;
  // (categories lie along the range in their order, as the ordinal scale places them)
  if (ctx.scales.opacity && ctx.scales.opacity->is_ordinal()) {
    auto codes = read_category_codes(ctx.batch, ch);
    if (!codes) return o;
    std::vector<std::optional<double>> of_label;
    of_label.reserve(codes->labels.size());
    for (const std::string& label : codes->labels) of_label.push_back(ctx.scales.opacity->map_category(label));
    arrow::OptF64s values(codes->size());
    for (std::size_t i = 0; i < values.size(); ++i)
      if (codes->codes[i] != arrow::CategoryCodes::kNull) values[i] = of_label[static_cast<std::size_t>(codes->codes[i])];
    o.values = std::move(values);
    o.of_categories = true;
    return o;
  }
  o.values = read_f64(ctx.batch, ch);
  return o;
}

double row_opacity(const MarkBuildContext& ctx, const RowOpacities& o, std::size_t i, double fallback) {
  if (o.of_categories) return finite_at(o.values, i).value_or(fallback);
  if (!ctx.scales.opacity) return finite_at(o.values, i) ? clamp01(*finite_at(o.values, i)) : fallback;
  if (auto v = present_at(o.values, i))
    if (auto m = ctx.scales.opacity->map_value(*v)) return *m;
  return fallback;
}

DodgeSlots dodge_slots(const MarkBuildContext& ctx, bool along_y) {
  DodgeSlots s;
  if (!ctx.dodged) return s;
  const auto col = ctx.batch.column_by_name(along_y ? POS_Y_OFFSET_COLUMN : POS_X_OFFSET_COLUMN);
  if (!col || col->type.id != arrow::TypeId::Float64) return s;
  if (ctx.chart_rows && ctx.dodge_groups >= 2) {
    // (a panel without some of the chart's groups keeps their room: the slots of its band)
    const ResolvedScale& band = along_y ? ctx.scales.y : ctx.scales.x;
    const double w = band.band_width().value_or(band.band_step());
    s.count = ctx.dodge_groups;
    s.spacing = dodge_offset(1, s.count, w, ctx.dodge_padding) - dodge_offset(0, s.count, w, ctx.dodge_padding);
    return s;
  }
  std::vector<double> at(static_cast<std::size_t>(col->length));
  for (std::int64_t i = 0; i < col->length; ++i) at[static_cast<std::size_t>(i)] = col->value<double>(i);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  if (at.size() < 2) return s;
  s.count = at.size();
  for (std::size_t i = 1; i < at.size(); ++i) s.spacing = std::min(s.spacing, at[i] - at[i - 1]);
  return s;
}

bool built_in_place(const MarkBuildContext& ctx) {
  return !ctx.coord || !(std::holds_alternative<spec::coord::Polar>(*ctx.coord) ||
                         std::holds_alternative<spec::coord::Geo>(*ctx.coord));
}

std::vector<Series> split_series(const MarkBuildContext& ctx, std::size_t n, bool by_detail, bool by_dash) {
  std::optional<arrow::CategoryCodes> keys;
  if (ctx.encoding.color) {
    keys = read_category_codes(ctx.batch, ctx.encoding.color);
    // A column of the Null type: every row without a colour value.
    if (auto col = ctx.batch.column_by_name(ctx.encoding.color->field);
        !keys && ctx.scales.color && col && col->type.id == arrow::TypeId::Null) {
      keys.emplace();
      keys->codes.assign(n, arrow::CategoryCodes::kNull);
    }
  }
  std::optional<arrow::CategoryCodes> details;
  if (by_detail && ctx.style.detail) {
    auto d = arrow::column_as_category_codes(ctx.batch, *ctx.style.detail);
    if (d.ok()) details = std::move(d.value());
  }
  // Every other channel whose value a series takes from its first row parts the rows as well, over
  // categories and numbers alike: a line's dash, width and opacities (`by_dash`), an area's
  // opacities (by_detail alone).
  const spec::Encoding& e = ctx.encoding;
  std::vector<const spec::EncodingSlot*> looks;
  if (by_dash) looks = {&e.stroke_dash, &e.stroke_width, &e.stroke_opacity, &e.opacity};
  else if (by_detail) looks = {&e.opacity, &e.fill_opacity};
  for (const spec::EncodingSlot* look : looks) {
    if (!*look || (e.color && e.color->field == (*look)->field)) continue;
    auto d = read_category_codes(ctx.batch, *look);
    if (!d) continue;
    if (!details) {
      details = std::move(d);
    } else {
      // (each pair of codes one code)
      std::unordered_map<std::uint64_t, std::int32_t> pairs;
      for (std::size_t i = 0; i < details->size() && i < d->size(); ++i) {
        const std::uint64_t pair = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(details->codes[i])) << 32) |
                                   static_cast<std::uint32_t>(d->codes[i]);
        details->codes[i] = pairs.emplace(pair, static_cast<std::int32_t>(pairs.size())).first->second;
      }
    }
  }
  std::vector<Series> out;
  auto code_at = [](const std::optional<arrow::CategoryCodes>& col, std::size_t i) {
    return col && i < col->size() ? col->codes[i] : arrow::CategoryCodes::kNull;
  };
  const bool by_key = keys && (details || ctx.scales.color);
  if (!by_key && !details) {
    Series s;
    s.rows.resize(n);
    for (std::size_t i = 0; i < n; ++i) s.rows[i] = i;
    out.push_back(std::move(s));
    return out;
  }
  // A series per pair of codes (a text each, or absent: equal texts share a code, absent
  // equals absent only); runs of rows of one series look it up once.
  auto pair_of = [](std::int32_t k, std::int32_t d) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k)) << 32) | static_cast<std::uint32_t>(d);
  };
  std::unordered_map<std::uint64_t, std::size_t> index;
  auto key_at = [&](std::size_t i) {
    return pair_of(by_key ? code_at(keys, i) : arrow::CategoryCodes::kNull,
                   details ? code_at(details, i) : arrow::CategoryCodes::kNull);
  };
  for (std::size_t i = 0; i < n;) {
    const std::int32_t k = by_key ? code_at(keys, i) : arrow::CategoryCodes::kNull;
    const std::uint64_t key = key_at(i);
    auto [it, fresh] = index.emplace(key, out.size());
    if (fresh)
      out.push_back(Series{k != arrow::CategoryCodes::kNull ? std::optional<std::string>(keys->labels[k])
                                                            : std::nullopt,
                           {},
                           by_key && k == arrow::CategoryCodes::kNull});
    // The run of rows of this series, appended at once.
    std::size_t end = i + 1;
    while (end < n && key_at(end) == key) ++end;
    std::vector<std::size_t>& rows = out[it->second].rows;
    const std::size_t at = rows.size();
    rows.resize(at + (end - i));
    for (std::size_t r = i; r < end; ++r) rows[at + (r - i)] = r;
    i = end;
  }
  return out;
}

Color series_colour(const MarkBuildContext& ctx, const RowColours& colours, const Series& s, Color fallback) {
  if (!ctx.scales.color) return fallback;
  if (s.null_key) return color::k_null_color;
  if (!s.key) return fallback;
  if (!ctx.scales.color->is_categorical() && colours.values && !s.rows.empty())
    return colours.at(ctx.scales, s.rows.front()).value_or(fallback);
  return ctx.scales.color->color_for_str(*s.key).value_or(fallback);
}

RowColours series_row_colours(const MarkBuildContext& ctx) {
  if (!ctx.scales.color || ctx.scales.color->is_categorical()) return RowColours{};
  return read_row_colours(ctx);
}

}  // namespace tvx::render
