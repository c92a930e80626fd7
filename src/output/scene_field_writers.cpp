/*
 * Writes paint styles and zoom tick levels as members of a JSON object that the caller has opened
 * and will close. Nested values get writers of their own over the same output text, so each inner
 * writer must be ended before its parent writes again. Absent dashes, caps and joins appear as
 * null, whereas some opacities and the angle are left out at their defaults.
 */
#include "output/scene_field_writers.hpp"

#include <cmath>
#include <cstddef>

#include "json/number_text.hpp"
#include "spec/chart_field_writers.hpp"
#include "spec/encoding_value.hpp"

namespace tvx::output {

namespace {

// The comparison is strict: 1 + 2^-52, the next double above 1, is written, while 1 - 2^-53 counts
// as 1.
constexpr double kUnitTolerance = 2.220446049250313e-16;  // 2^-52

// Written unless within 2^-52 of 1; NaN is written.
bool differs_from_one(double v) { return !(std::fabs(v - 1.0) < kUnitTolerance); }

void put_dash_or_null(json::ObjectWriter& w, std::string_view key, const Boxed<std::vector<double>>& v) {
  if (v) {
    json::serialize_field_f64_list(w, key, *v);
  } else {
    json::serialize_field_null(w, key);
  }
}

// The name of a set enumerator, or null.
template <class E, std::size_t N>
void put_name_or_null(json::ObjectWriter& w, std::string_view key, const std::optional<E>& e,
                      const char* const (&names)[N]) {
  // An unset value becomes N, one past the last name, so it shares the null branch with an
  // enumerator beyond the table.
  const auto i = e ? static_cast<std::size_t>(*e) : N;
  if (i < N) {
    json::serialize_field_str(w, key, names[i]);
  } else {
    json::serialize_field_null(w, key);
  }
}

}  // namespace

void serialize_field_style(json::ObjectWriter& w, const render::ShapeStyle& s) {
  w.key("style");
  json::ObjectWriter o(w.out);
  spec::serialize_field_opt_color(o, "fill", s.fill);
  spec::serialize_field_opt_color(o, "stroke", s.stroke);
  json::serialize_field_f64(o, "stroke_width", s.stroke_width);
  json::serialize_field_f64(o, "opacity", s.opacity);
  put_dash_or_null(o, "stroke_dash", s.stroke_dash);
  if (differs_from_one(s.stroke_opacity)) json::serialize_field_f64(o, "stroke_opacity", s.stroke_opacity);
  if (differs_from_one(s.fill_opacity)) json::serialize_field_f64(o, "fill_opacity", s.fill_opacity);
  // Written as a negation so that a NaN angle is kept; -0.0 equals 0 and is left out.
  if (!(s.angle == 0.0)) json::serialize_field_f64(o, "angle", s.angle);
  o.end();
}

void serialize_field_stroke_cap(json::ObjectWriter& w, const std::optional<render::StrokeCap>& c) {
  // Indexed by the enumerator's integer value, so the names must stay in the enum's order.
  static const char* const names[] = {"butt", "round", "square"};
  put_name_or_null(w, "stroke_cap", c, names);
}

void serialize_field_stroke_join(json::ObjectWriter& w, const std::optional<render::StrokeJoin>& j) {
  static const char* const names[] = {"miter", "round", "bevel"};
  put_name_or_null(w, "stroke_join", j, names);
}

void serialize_field_line_style(json::ObjectWriter& w, const render::LineStyle& s) {
  w.key("style");
  json::ObjectWriter o(w.out);
  o.key("color");
  // The key is already out, so the colour goes straight to the shared text as its value.
  spec::write_color(w.out, s.color);
  json::serialize_field_f64(o, "width", s.width);
  json::serialize_field_f64(o, "opacity", s.opacity);
  put_dash_or_null(o, "dash", s.dash);
  // These land inside the nested "style" object, not beside it.
  serialize_field_stroke_cap(o, s.stroke_cap);
  serialize_field_stroke_join(o, s.stroke_join);
  if (differs_from_one(s.stroke_opacity)) json::serialize_field_f64(o, "stroke_opacity", s.stroke_opacity);
  o.end();
}

void serialize_field_tick_levels(json::ObjectWriter& w, std::string_view key,
                                 const std::vector<render::TickLevel>& levels) {
  w.key(key);
  json::ArrayWriter a(w.out);
  for (const auto& level : levels) {
    a.element();
    json::ObjectWriter o(w.out);
    o.key("min_zoom");
    // JSON has no literal for infinities or NaN, so an unbounded zoom limit is written as a
    // string.
    spec::serialize_f64_nonfinite_as_string(w.out, level.min_zoom);
    o.key("max_zoom");
    spec::serialize_f64_nonfinite_as_string(w.out, level.max_zoom);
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

}  // namespace tvx::output
