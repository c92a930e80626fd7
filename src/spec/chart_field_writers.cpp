#include "spec/chart_field_writers.hpp"

#include <cmath>

#include "json/number_text.hpp"

namespace tvx::spec {

namespace {

constexpr double kUnitTolerance = 2.220446049250313e-16;  // 2^-52

// Written unless within 2^-52 of 1; NaN is written.
bool differs_from_one(double v) { return !(std::fabs(v - 1.0) < kUnitTolerance); }

void put_opt_f64_list_or_null(json::ObjectWriter& w, std::string_view key,
                              const std::optional<std::vector<double>>& v) {
  if (v) {
    json::serialize_field_f64_list(w, key, *v);
  } else {
    json::serialize_field_null(w, key);
  }
}

}  // namespace

void serialize_f64_nonfinite_as_string(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
  } else if (std::isinf(v)) {
    out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  } else {
    append_json_f64(out, v);
  }
}

void serialize_field_style(json::ObjectWriter& w, const ShapeStyle& s) {
  w.key("style");
  json::ObjectWriter o(w.out);
  serialize_field_opt_color(o, "fill", s.fill);
  serialize_field_opt_color(o, "stroke", s.stroke);
  json::serialize_field_f64(o, "stroke_width", s.stroke_width);
  json::serialize_field_f64(o, "opacity", s.opacity);
  put_opt_f64_list_or_null(o, "stroke_dash", s.stroke_dash);
  if (differs_from_one(s.stroke_opacity)) json::serialize_field_f64(o, "stroke_opacity", s.stroke_opacity);
  if (differs_from_one(s.fill_opacity)) json::serialize_field_f64(o, "fill_opacity", s.fill_opacity);
  if (!(s.angle == 0.0)) json::serialize_field_f64(o, "angle", s.angle);
  o.end();
}

void serialize_field_stroke_cap(json::ObjectWriter& w, StrokeCap c) {
  static const char* const names[] = {"butt", "round", "square"};
  if (c < 3) {
    json::serialize_field_str(w, "stroke_cap", names[c]);
  } else {
    json::serialize_field_null(w, "stroke_cap");
  }
}

void serialize_field_stroke_join(json::ObjectWriter& w, StrokeJoin j) {
  static const char* const names[] = {"miter", "round", "bevel"};
  if (j < 3) {
    json::serialize_field_str(w, "stroke_join", names[j]);
  } else {
    json::serialize_field_null(w, "stroke_join");
  }
}

void serialize_field_line_style(json::ObjectWriter& w, const LineStyle& s) {
  w.key("style");
  json::ObjectWriter o(w.out);
  o.key("color");
  write_color(w.out, s.color);
  json::serialize_field_f64(o, "width", s.width);
  json::serialize_field_f64(o, "opacity", s.opacity);
  put_opt_f64_list_or_null(o, "dash", s.dash);
  serialize_field_stroke_cap(o, s.stroke_cap);
  serialize_field_stroke_join(o, s.stroke_join);
  if (differs_from_one(s.stroke_opacity)) json::serialize_field_f64(o, "stroke_opacity", s.stroke_opacity);
  o.end();
}

void serialize_field_axis_ticks(json::ObjectWriter& w, std::string_view key, const std::vector<AxisTick>& ticks) {
  w.key(key);
  json::ArrayWriter a(w.out);
  for (const auto& t : ticks) {
    a.element();
    json::ObjectWriter o(w.out);
    json::serialize_field_f64(o, "position", t.position);
    json::serialize_field_str(o, "label", t.label);
    json::serialize_field_f64(o, "label_angle", t.label_angle);
    json::serialize_field_bool(o, "elided", t.elided);
    json::serialize_field_bool(o, "culled", t.culled);
    if (t.label_font_size) json::serialize_field_f64(o, "label_font_size", *t.label_font_size);
    json::serialize_field_bool(o, "is_major", t.is_major);
    o.end();
  }
  a.end();
}

void serialize_field_tick_levels(json::ObjectWriter& w, std::string_view key,
                                 const std::vector<ZoomTickLevel>& levels) {
  w.key(key);
  json::ArrayWriter a(w.out);
  for (const auto& level : levels) {
    a.element();
    json::ObjectWriter o(w.out);
    o.key("min_zoom");
    serialize_f64_nonfinite_as_string(w.out, level.min_zoom);
    o.key("max_zoom");
    serialize_f64_nonfinite_as_string(w.out, level.max_zoom);
    o.key("ticks");
    json::ArrayWriter ta(w.out);
    for (const auto& t : level.ticks) {
      ta.element();
      json::ObjectWriter to(w.out);
      json::serialize_field_f64(to, "value", t.value);
      json::serialize_field_str(to, "label", t.label);
      json::serialize_field_f64(to, "pixel", t.pixel);
      to.end();
    }
    ta.end();
    o.end();
  }
  a.end();
}

void serialize_field_rect(json::ObjectWriter& w, std::string_view key, const Rect& r) {
  w.key(key);
  json::ObjectWriter o(w.out);
  json::serialize_field_f64(o, "x", r.x);
  json::serialize_field_f64(o, "y", r.y);
  json::serialize_field_f64(o, "w", r.w);
  json::serialize_field_f64(o, "h", r.h);
  o.end();
}

void serialize_field_facet_key(json::ObjectWriter& w, std::string_view key, const std::optional<FacetKey>& k) {
  w.key(key);
  if (!k) {
    w.out += "null";
    return;
  }
  json::ObjectWriter o(w.out);
  json::serialize_field_str(o, "field", k->field);
  json::serialize_field_str(o, "value", k->value);
  o.end();
}

void serialize_field_opt_string_list(json::ObjectWriter& w, std::string_view key,
                                     const std::optional<std::vector<std::string>>& v) {
  if (v) {
    json::serialize_field_str_list(w, key, *v);
  } else {
    json::serialize_field_null(w, key);
  }
}

void serialize_field_opt_nullable_strings(json::ObjectWriter& w, std::string_view key,
                                          const std::optional<std::vector<std::optional<std::string>>>& v) {
  w.key(key);
  if (!v) {
    w.out += "null";
    return;
  }
  json::ArrayWriter a(w.out);
  for (const auto& s : *v) {
    a.element();
    if (s) {
      json::append_json_string(w.out, *s);
    } else {
      w.out += "null";
    }
  }
  a.end();
}

}  // namespace tvx::spec
