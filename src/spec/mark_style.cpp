#include "spec/mark_style.hpp"

#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;
using M = MarkKwargsSpec;

namespace {

// One table drives reading, writing and the finiteness check.
struct Member {
  std::string_view key;
  std::optional<double> M::*f64 = nullptr;
  std::optional<std::string> M::*str = nullptr;
  std::optional<bool> M::*flag = nullptr;
  std::optional<std::vector<double>> M::*list = nullptr;
  std::optional<std::uint64_t> M::*size = nullptr;
};

Member num(std::string_view k, std::optional<double> M::*p) { return Member{k, p}; }
Member txt(std::string_view k, std::optional<std::string> M::*p) { return Member{k, nullptr, p}; }
Member flg(std::string_view k, std::optional<bool> M::*p) { return Member{k, nullptr, nullptr, p}; }

const std::vector<Member>& members() {
  static const std::vector<Member> m{
      num("size", &M::size),
      txt("stroke", &M::stroke),
      txt("fill", &M::fill),
      num("opacity", &M::opacity),
      num("corner_radius", &M::corner_radius),
      num("stroke_width", &M::stroke_width),
      Member{"stroke_dash", nullptr, nullptr, nullptr, &M::stroke_dash},
      num("font_size", &M::font_size),
      txt("font_weight", &M::font_weight),
      txt("align", &M::align),
      txt("baseline", &M::baseline),
      num("dx", &M::dx),
      num("dy", &M::dy),
      num("angle", &M::angle),
      txt("detail", &M::detail),
      txt("cmap", &M::cmap),
      txt("interpolate", &M::interpolate),
      txt("stroke_cap", &M::stroke_cap),
      txt("stroke_join", &M::stroke_join),
      flg("filled", &M::filled),
      txt("shape", &M::shape),
      Member{"limit", nullptr, nullptr, nullptr, nullptr, &M::limit},
      num("band_size", &M::band_size),
      flg("line", &M::line),
      flg("borders", &M::borders),
      flg("leader_line", &M::leader_line),
      num("width", &M::width),
      num("height", &M::height),
  };
  return m;
}

const RecordDesc<M>& desc() {
  static const RecordDesc<M> d = [] {
    RecordDesc<M> r{"struct MarkKwargsSpec", {}};
    for (const auto& m : members()) {
      if (m.f64) r.add(field(m.key, m.f64, opt(json::read_f64), Absent::Default));
      if (m.str) r.add(field(m.key, m.str, opt(json::read_string), Absent::Default));
      if (m.flag) r.add(field(m.key, m.flag, opt(json::read_bool), Absent::Default));
      if (m.list) r.add(field(m.key, m.list, opt(json::list(json::read_f64)), Absent::Default));
      if (m.size) r.add(field(m.key, m.size, option_size_from_json, Absent::Default));
    }
    return r;
  }();
  return d;
}

}  // namespace

json::JResult<std::optional<std::uint64_t>> option_size_from_json(json::Src s) {
  return json::read_optional(s, json::read_usize);
}

json::JResult<MarkKwargsSpec> read_mark_kwargs_spec(json::Src s) { return json::read_record(s, desc()); }

json::JResult<MarkKwargsSpec> mark_kwargs_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, read_mark_kwargs_spec);
}

void write_mark_kwargs_spec(std::string& out, const MarkKwargsSpec& v) {
  json::ObjectWriter w(out);
  for (const auto& m : members()) {
    if (m.f64) detail::put_opt_f64(w, m.key, v.*(m.f64));
    if (m.str) detail::put_opt_str(w, m.key, v.*(m.str));
    if (m.flag) detail::put_opt_bool(w, m.key, v.*(m.flag));
    if (m.list) detail::put_opt_f64_list(w, m.key, v.*(m.list));
    if (m.size && v.*(m.size)) json::serialize_field_opt_u64(w, m.key, v.*(m.size));
  }
  w.end();
}

void serialize_field_mark_style(json::ObjectWriter& w, const MarkKwargsSpec& m) {
  w.key("mark_style");
  write_mark_kwargs_spec(w.out, m);
}

std::optional<std::string> first_non_finite_member(const MarkKwargsSpec& v) {
  for (const auto& m : members()) {
    if (m.f64 && detail::non_finite(v.*(m.f64))) return std::string(m.key);
    if (m.list && detail::non_finite(v.*(m.list))) return std::string(m.key);
  }
  return std::nullopt;
}

}  // namespace tvx::spec
