/*
 * Handles the mark-style record through one table of keys, each row holding a pointer to the
 * member it stands for. The record reader, the writer, the list of given keys and the finiteness
 * check loop over that table and act on whichever pointer is set. Each row also has a bit mask of
 * marks, which answers which marks use a key. A new setting therefore needs a member in the struct
 * and a row in members().
 */
#include "spec/mark_style.hpp"

#include "spec/chart_json_util.hpp"
#include "spec/layer.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;
using M = MarkKwargsSpec;

namespace {

// One table drives reading, writing, the finiteness check and the marks that read each key.
struct Member {
  std::string_view key;
  // One of the five pointers is set in each row and the rest stay null. The set one tells both the
  // value's type and where it lies in the record, so the loops test a pointer before applying it
  // to a record.
  std::optional<double> M::*f64 = nullptr;
  std::optional<std::string> M::*str = nullptr;
  std::optional<bool> M::*flag = nullptr;
  std::optional<std::vector<double>> M::*list = nullptr;
  std::optional<std::uint64_t> M::*size = nullptr;
  std::uint32_t read_by = 0;  // a bit per MarkType
};

using Marks = std::initializer_list<MarkType>;
// Sets bit n for the mark with enum value n. {Text, Label} gives bits 5 and 13, 32 + 8192 = 8224.
// The 32-bit mask has room for enum values up to 31.
std::uint32_t bits(Marks marks) {
  std::uint32_t b = 0;
  for (MarkType m : marks) b |= 1u << static_cast<unsigned>(m);
  return b;
}
Member num(std::string_view k, std::optional<double> M::*p, Marks by) { return Member{k, p, {}, {}, {}, {}, bits(by)}; }
Member txt(std::string_view k, std::optional<std::string> M::*p, Marks by) {
  return Member{k, nullptr, p, {}, {}, {}, bits(by)};
}
Member flg(std::string_view k, std::optional<bool> M::*p, Marks by) {
  return Member{k, nullptr, nullptr, p, {}, {}, bits(by)};
}

// Row order is visible outside: it is the order of the written keys, of mark_style_keys_given and
// of the search for a non-finite number.
const std::vector<Member>& members() {
  using enum MarkType;
  // (the marks that stroke an outline or are a stroke take its paint, width, cap and join)
  const Marks stroked{Point, Line, Bar, Area, Rule, Tick, Rect, Polygon, Ribbon, Segment, Arc, Geoshape};
  // `stroked` is only a view of a local array, but bits() folds it into an integer while the table
  // is being built, so the static rows keep no reference to it.
  static const std::vector<Member> m{
      num("size", &M::size, {Point}),
      txt("stroke", &M::stroke, stroked),
      txt("fill", &M::fill, {Point, Bar, Area, Tick, Text, Rect, Polygon, Ribbon, Arc, Label, Geoshape}),
      num("opacity", &M::opacity,
          {Point, Line, Bar, Area, Rule, Tick, Text, Rect, Polygon, Ribbon, Segment, Arc, Label, Geoshape}),
      num("corner_radius", &M::corner_radius, {Bar, Rect}),
      num("stroke_width", &M::stroke_width, stroked),
      Member{"stroke_dash", nullptr, nullptr, nullptr, &M::stroke_dash, nullptr, bits({Line, Bar, Rule, Rect, Segment, Arc})},
      num("font_size", &M::font_size, {Text, Rect, Label}),  // (a rect's: its cells' texts)
      txt("font_weight", &M::font_weight, {Text, Label}),
      txt("align", &M::align, {Text}),
      txt("baseline", &M::baseline, {Text}),
      num("dx", &M::dx, {Text, Label}),
      num("dy", &M::dy, {Text, Label}),
      num("angle", &M::angle, {Text}),
      txt("detail", &M::detail, {Line, Area, Polygon}),
      txt("cmap", &M::cmap, {Polygon, Image}),
      txt("interpolate", &M::interpolate, {Line, Area}),
      txt("stroke_cap", &M::stroke_cap, stroked),
      txt("stroke_join", &M::stroke_join, stroked),
      flg("filled", &M::filled, {Point}),
      txt("shape", &M::shape, {Point}),
      Member{"limit", nullptr, nullptr, nullptr, nullptr, &M::limit, bits({Text})},
      num("band_size", &M::band_size, {Tick, Rect}),  // (a rect's: its range bars')
      flg("line", &M::line, {Area}),
      flg("borders", &M::borders, {Area}),
      flg("leader_line", &M::leader_line, {Label}),
      num("width", &M::width, {Image}),
      num("height", &M::height, {Image}),
  };
  return m;
}

const RecordDesc<M>& desc() {
  static const RecordDesc<M> d = [] {
    RecordDesc<M> r{"struct MarkKwargsSpec", {}};
    // Derives the reader's fields from the table once, on the first call. Since each row has a
    // single pointer set, it adds a single field, and no key is required.
    for (const auto& m : members()) {
      if (m.f64) r.add(field(m.key, m.f64, opt(json::read_f64), Absent::Default));
      if (m.str) r.add(field(m.key, m.str, opt(json::read_string), Absent::Default));
      if (m.flag) r.add(field(m.key, m.flag, opt(json::read_bool), Absent::Default));
      if (m.list) r.add(field(m.key, m.list, opt(json::list(json::read_f64)), Absent::Default));
      // option_size_from_json already deals with null and returns an optional, so it is not
      // wrapped in opt as the others are.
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
    // The presence test leaves the key out when no value is set.
    if (m.size && v.*(m.size)) json::serialize_field_opt_u64(w, m.key, v.*(m.size));
  }
  w.end();
}

void serialize_field_mark_style(json::ObjectWriter& w, const MarkKwargsSpec& m) {
  w.key("mark_style");
  write_mark_kwargs_spec(w.out, m);
}

std::vector<std::string_view> mark_style_keys_given(const MarkKwargsSpec& v) {
  std::vector<std::string_view> out;
  // Tests presence, not content: "filled" set to false or an empty "stroke" still counts as given.
  for (const auto& m : members())
    if ((m.f64 && v.*(m.f64)) || (m.str && v.*(m.str)) || (m.flag && v.*(m.flag)) || (m.list && v.*(m.list)) ||
        (m.size && v.*(m.size)))
      out.push_back(m.key);
  return out;
}

bool mark_reads_style_key(MarkType mark, std::string_view key) {
  // The shift binds tighter than the mask. For "dx" the mask is 8224: shifted by 13 for Label it
  // leaves 1, so true, while for Point bit 0 is clear, so false.
  for (const auto& m : members())
    if (m.key == key) return (m.read_by >> static_cast<unsigned>(mark) & 1u) != 0;
  return false;
}

std::string marks_reading_style_key(std::string_view key) {
  std::vector<std::string_view> names;
  // Walking the enum values gives mark order whatever the order in the row: "fill" lists Tick
  // before Text, yet the result names text first.
  for (std::size_t i = 0; i < mark_type_names().size(); ++i)
    if (mark_reads_style_key(static_cast<MarkType>(i), key)) names.push_back(mark_type_names()[i]);
  std::string out;
  // The first name gets no separator, the last " and ", those between ", ". The test for the first
  // comes first, so a single name stands alone. A key that is not in the table gives an empty
  // string.
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
  return out;
}

std::optional<std::string> first_non_finite_member(const MarkKwargsSpec& v) {
  for (const auto& m : members()) {
    // The pointer is tested before it is applied, as a null member pointer must not be
    // dereferenced. For a list the key alone is returned, without the index of the bad entry.
    if (m.f64 && detail::non_finite(v.*(m.f64))) return std::string(m.key);
    if (m.list && detail::non_finite(v.*(m.list))) return std::string(m.key);
  }
  return std::nullopt;
}

}  // namespace tvx::spec
