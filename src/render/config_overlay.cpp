#include "render/config_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "arrow/columns.hpp"
#include "color/color.hpp"
#include "json/number_text.hpp"
#include "layout/format.hpp"
#include "render/facet.hpp"
#include "render/options.hpp"
#include "render/structural.hpp"
#include "scale/calendar.hpp"
#include "spec/structural.hpp"

namespace tvx::render {

namespace {

// A colour of the configuration: a colour name or a hexadecimal form; none for other texts.
std::optional<Color> colour_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto c = color::parse_color(*text);
  if (!c.ok()) return std::nullopt;
  return c.value();
}

template <class T>
void fill(std::optional<T>& field, const std::optional<T>& value) {
  if (!field && value) field = value;
}

// The step of calendar ticks whose labels tell instants apart as finely as these need: a year
// when every one is a new year's midnight, a month when every one a first of a month, a day when
// every one a midnight, else an hour, a minute, a second or a millisecond.
std::int64_t finest_step(const std::vector<std::int64_t>& ms) {
  auto all = [&](auto&& pred) { return std::all_of(ms.begin(), ms.end(), pred); };
  const std::int64_t day = scale::k_ms_per_day;
  auto on = [](std::int64_t v, std::int64_t unit) { return v % unit == 0; };
  if (all([&](std::int64_t v) { return on(v, day); })) {
    auto date = [](std::int64_t v) { return scale::civil_from_ms(static_cast<double>(v)); };
    if (!all([&](std::int64_t v) { const auto c = date(v); return c && c->date.day == 1; })) return day;
    if (!all([&](std::int64_t v) { const auto c = date(v); return c && c->date.month == 1; })) return 31 * day;
    return 366 * day;
  }
  for (std::int64_t unit : {std::int64_t{3'600'000}, std::int64_t{60'000}, std::int64_t{1'000}})
    if (all([&](std::int64_t v) { return on(v, unit); })) return unit;
  return 1;
}

}  // namespace

void apply_axis_config(layout::AxisLayoutInput& in, const spec::AxisConfigSpec& s) {
  fill(in.label_angle, s.label_angle);
  // (a label format the axis input took when it was made, as the channel's: prepare_axis_inputs)
  if (!in.tick_values && s.tick_values) {
    in.tick_values.emplace();
    for (const spec::coord_value::Data& v : *s.tick_values) in.tick_values->push_back(v.value);
  }
  fill(in.title_font_size, s.title_font_size);
  if (!in.title_color_rgba) in.title_color_rgba = colour_of(s.title_color);
  fill(in.title_padding, s.title_padding);
  fill(in.label_padding, s.label_padding);
}

void format_explicit_ticks(layout::AxisLayoutInput& in, const ResolvedScale& scale) {
  if (in.tick_values && std::holds_alternative<scale::TimeScale>(scale.v)) {
    // Values on a time axis are instants: written in its time format, else as its calendar
    // labels a run of ticks in the finest unit the values need (a day for Feb 15, a month for
    // the firsts of months), each its own value.
    std::vector<std::int64_t> ms;
    for (double v : *in.tick_values) ms.push_back(trunc_i64(v));
    in.tick_labels.clear();
    if (in.time_format) {
      for (std::int64_t t : ms) in.tick_labels.push_back(layout::format_time_strftime(t, *in.time_format));
      return;
    }
    std::vector<std::size_t> order(ms.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ms[a] < ms[b]; });
    std::vector<std::int64_t> run;
    for (std::size_t i : order) run.push_back(ms[i]);
    const std::vector<std::string> texts = layout::format_time_tick_labels(run, finest_step(run));
    in.tick_labels.assign(ms.size(), std::string());
    for (std::size_t k = 0; k < order.size() && k < texts.size(); ++k) in.tick_labels[order[k]] = texts[k];
  } else if (in.tick_values) {
    std::vector<std::string> texts;
    texts.reserve(in.tick_values->size());
    for (double v : *in.tick_values) texts.push_back(number_text(v));
    in.tick_labels = layout::apply_label_format(std::move(texts), in.label_format, std::nullopt);
  } else if (in.label_format) {
    in.tick_labels = layout::apply_label_format(std::move(in.tick_labels), in.label_format, std::nullopt);
  }
}

void explicit_ticks_to_fractions(layout::AxisLayoutInput& in, const ResolvedScale& scale) {
  if (!in.tick_fractions || !in.tick_values) return;
  if (scale.is_ordinal()) {
    in.tick_fractions.reset();
    return;
  }
  // A value stands where the marks' scale puts it; one outside the domain has no place on the
  // axis (a clamped scale would pile it on an end) and is left out with its label.
  auto d = scale.domain();
  if (!d) return;
  const double lo = std::fmin(d->first, d->second), hi = std::fmax(d->first, d->second);
  const double slack = (hi - lo) * 1e-9;
  std::vector<double> f;
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < in.tick_values->size() && i < in.tick_labels.size(); ++i) {
    const double v = (*in.tick_values)[i];
    if (!(v >= lo - slack && v <= hi + slack)) continue;
    std::vector<double> one = scale.ticks_to_fractions({v}, true);
    if (one.empty()) continue;
    f.push_back(one.front());
    labels.push_back(std::move(in.tick_labels[i]));
  }
  in.tick_fractions->major = std::move(f);
  in.tick_fractions->steps_from_anchor.clear();  // given values are not the scale's ticks
  in.tick_labels = std::move(labels);
}

std::optional<spec::ScaleSpec> colour_section_request(const std::optional<spec::ColorConfigSpec>& section,
                                                      const spec::EncodingSlot& ch) {
  if (!section || !section->domain || !ch || ch->scale) return std::nullopt;
  // (a domain of numbers alone is no list of categories: a channel's own orders none with it)
  if (std::none_of(section->domain->begin(), section->domain->end(),
                   [](const spec::JsonValue& v) { return std::holds_alternative<std::string>(v.v); }))
    return std::nullopt;
  spec::scale::Ordinal o;
  o.untyped = true;
  o.domain = value_texts(*section->domain);
  if (section->range) {
    o.range.emplace();
    for (const std::string& c : *section->range) o.range->emplace_back(c);
  }
  return spec::ScaleSpec(std::move(o));
}

void apply_color_scale_overrides(ResolvedColorScale& scale, const spec::ColorConfigSpec& s, bool drawn_as_request) {
  if (auto* cat = std::get_if<CategoricalColor>(&scale.v)) {
    if (!s.range || drawn_as_request) return;
    std::vector<Color> kept;
    for (const auto& t : *s.range)
      if (auto c = color::parse_color(t); c.ok()) kept.push_back(c.value());
    if (!kept.empty()) cat->palette = std::move(kept);
    return;
  }
  // A domain or colours of the configuration's own replace a centre the data's sign chose.
  auto uncentre = [&] {
    if (auto* d = std::get_if<DivergingColor>(&scale.v); d && d->centred_on_zero)
      scale.v = SequentialColor{std::move(d->scheme), d->lo, d->hi, std::nullopt, d->stretch};
  };
  if (s.domain) {
    std::vector<double> nums;
    for (const auto& v : *s.domain)
      if (auto n = json_number(&v)) nums.push_back(*n);
    // (its first and last numbers, as a channel's own domain is read)
    if (nums.size() >= 2) {
      uncentre();
      scale.set_bounds(nums.front(), nums.back());
    }
  }
  if (s.range && s.range->size() >= 2) {
    std::vector<Color> kept;
    for (const auto& t : *s.range)
      if (auto c = color::parse_color(t); c.ok()) kept.push_back(c.value());
    if (kept.size() >= 2) {
      uncentre();
      scale.set_scheme(color::evenly_through(kept));
    }
  }
}

void overlay_chart_config(RenderInputs& in, const spec::ChartSpec& chart, const spec::ChartConfig& config) {
  // The shared axes, then each panel's own axis with its panel's scale. A section names the
  // channel its axis shows: under a flip, the y axis shows the chart's x.
  auto overlay_axis = [&](layout::AxisLayoutInput& axis, bool y, const ResolvedScale& scale) {
    if (config.axis) apply_axis_config(axis, *config.axis);
    if (const auto& section = y != in.flipped ? config.axis_y : config.axis_x) apply_axis_config(axis, *section);
    format_explicit_ticks(axis, scale);
    explicit_ticks_to_fractions(axis, scale);
  };
  overlay_axis(in.axes.x, false, in.scales.x);
  overlay_axis(in.axes.y, true, in.scales.y);
  auto panel_scale = [&](std::size_t i, bool y) -> const ResolvedScale& {
    if (i < in.panel_scales.size() && in.panel_scales[i]) return y ? in.panel_scales[i]->y : in.panel_scales[i]->x;
    return y ? in.scales.y : in.scales.x;
  };
  for (std::size_t i = 0; i < in.axes.panel_x.size(); ++i) overlay_axis(in.axes.panel_x[i], false, panel_scale(i, false));
  for (std::size_t i = 0; i < in.axes.panel_y.size(); ++i) overlay_axis(in.axes.panel_y[i], true, panel_scale(i, true));
  if (config.color && in.scales.color) {
    apply_color_scale_overrides(*in.scales.color, *config.color,
                                colour_section_request(config.color, scale_encoding(in.layers).color).has_value());
    in.legend = prepare_legend_inputs(chart, in.scales, in.layers, in.field_scales);
  }
}

layout::ThemeInputs effective_theme(const layout::ThemeInputs& theme, const spec::ChartConfig& c) {
  layout::ThemeInputs t = theme;
  if (c.grid) {
    const auto& g = *c.grid;
    if (g.x && !g.y) t.grid = *g.x;
    else if (g.y && !g.x) t.grid = *g.y;
    else if (g.x && g.y && *g.x == *g.y) t.grid = *g.x;
    if (auto col = colour_of(g.color)) t.grid_color = *col;
    if (g.width) t.grid_width = *g.width;
    if (g.dash) t.grid_dash = *g.dash;
    if (g.opacity) t.grid_opacity = *g.opacity;
  }
  if (c.padding) {
    if (c.padding->left) t.padding_left = c.padding->left;
    if (c.padding->top) t.padding_top = c.padding->top;
    if (c.padding->right) t.padding_right = c.padding->right;
    if (c.padding->bottom) t.padding_bottom = c.padding->bottom;
  }
  if (c.legend) {
    const auto& l = *c.legend;
    if (l.orient) {
      int o = parse_legend_orient(*l.orient);
      if (o < 4) t.legend_orient = static_cast<layout::LegendOrient>(o);
    }
    if (l.direction) {
      int d = parse_legend_direction(*l.direction);
      if (d < 2) t.legend_direction = static_cast<layout::LegendDirection>(d);
    }
    if (l.columns) t.legend_columns = l.columns;
    if (l.title_font_size) t.legend_title_font_size = *l.title_font_size;
    if (l.label_font_size) t.font_size = *l.label_font_size;
  }
  if (c.color) {
    if (c.color->scheme) t.color_scheme = *c.color->scheme;
    if (c.color->sequential_scheme) t.sequential_scheme = *c.color->sequential_scheme;
    if (c.color->diverging_scheme) t.diverging_scheme = *c.color->diverging_scheme;
  }
  for (const auto* a : {&c.axis, &c.axis_x, &c.axis_y}) {
    if (!*a) continue;
    const spec::AxisConfigSpec& s = **a;
    if (s.label_font_size) t.font_size = *s.label_font_size;
    if (auto col = colour_of(s.label_color)) t.label_color = *col;
    if (s.tick_size) t.tick_size = *s.tick_size;
    if (s.domain) t.axis_line = *s.domain;
    if (auto col = colour_of(s.domain_color)) t.axis_line_color = *col;
    if (s.domain_width) t.axis_line_width = *s.domain_width;
    if (s.grid) t.grid = *s.grid;
    if (auto col = colour_of(s.grid_color)) t.grid_color = *col;
    if (s.grid_dash) t.grid_dash = *s.grid_dash;
    if (s.grid_width) t.grid_width = *s.grid_width;
  }
  if (c.title) {
    const auto& s = *c.title;
    if (s.font_size) t.title_font_size = *s.font_size;
    if (s.offset) t.title_offset = *s.offset;
    if (s.font_weight) t.title_font_weight = *s.font_weight;
    if (s.anchor)
      t.title_anchor = layout::title_anchor_of(*s.anchor);
    if (auto col = colour_of(s.color)) t.title_color = *col;
  }
  return t;
}

void reserve_secondary_axis(RenderInputs& inputs, const layout::ThemeInputs& theme, const spec::ChartConfig& config,
                            const layout::TextMetrics& metrics) {
  const spec::SecondaryYSpec* sec = nullptr;
  for (const auto& s : config.structural)
    if ((sec = std::get_if<spec::SecondaryYSpec>(&s.base()))) break;
  if (!sec) return;
  // The widest label of the axis drawn over a batch's rows.
  auto label_width = [&](const arrow::RecordBatch& batch) {
    double width = 30;
    if (auto values = arrow::column_as_f64(batch, sec->field); values.ok()) {
      double lo = INFINITY, hi = -INFINITY;
      for (const auto& v : values.value())
        if (v && std::isfinite(*v)) {
          lo = std::min(lo, *v);
          hi = std::max(hi, *v);
        }
      if (std::isfinite(lo)) {
        if (lo == hi) lo -= 0.5, hi += 0.5;
        secondary_axis_extent_as_drawn(*sec, lo, hi);
        double widest = 0;
        for (const std::string& label : secondary_axis_ticks(lo, hi).labels) {
          double w = metrics.width(label, theme.font_size);
          if (w > widest) widest = w;  // NaN passed over
        }
        width = widest;
      }
    }
    return width;
  };
  const arrow::RecordBatch& all = final_output_batch(inputs);
  double widest = label_width(all);
  // Each facet panel draws the axis of its own rows (a group without rows draws none; facet
  // columns that cannot be read add nothing).
  if (!inputs.facet_groups.leading.empty()) {
    const layout::FacetGroup& g = inputs.facet_groups.leading.front();
    const layout::FacetKey key{g.field, g.value};
    std::optional<layout::FacetKey> row;
    if (g.row_field) row = layout::FacetKey{*g.row_field, g.row_value.value_or("")};
    FacetPanelRows panels;
    (void)panels.each_group_rows(all, key, row ? &*row : nullptr, [&](const arrow::RecordBatch& rows) {
      widest = std::max(widest, label_width(rows));
    });
  }
  // The labels, a tick and a gap; then the title, the field: turned beside the labels, or under a
  // flip (the axis along the plot's top) on their line after half the last one.
  inputs.axes.right_band =
      inputs.flipped ? widest * 0.5 + theme.axis_title_padding + metrics.width(sec->field, theme.title_font_size) + 8
                     : widest + theme.tick_size + 8 + theme.axis_title_padding + metrics.line(theme.title_font_size);
  // (under a flip, above the plot: the tick, a gap of 3 and the labels' and title's line)
  if (inputs.flipped) inputs.axes.top_band = theme.tick_size + 3 + std::max(theme.font_size, theme.title_font_size);
}

LegendRequest legend_request(const LegendInputs& legend, const spec::ChartConfig& config) {
  LegendRequest r;
  r.title = legend.options.title ? legend.options.title : legend.color_legend_title;
  const LegendOptions& o = legend.options;
  layout::LegendOptions& l = r.options;
  l.tick_count = o.tick_count;
  l.label_font_size = o.label_font_size;
  l.gradient_length = o.gradient_length;
  l.gradient_thickness = o.gradient_thickness;
  l.values = o.values;
  l.type = o.type;
  l.direction = o.direction;
  if (config.legend) {
    if (!l.gradient_length) l.gradient_length = config.legend->gradient_length;
    if (config.legend->symbol_type) l.symbol_type = config.legend->symbol_type;
  }
  return r;
}

}  // namespace tvx::render
