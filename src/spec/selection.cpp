/*
 * Turns interactive selections and named parameters into the spec structs from JSON, writes them
 * back, and finds numbers JSON has no form for. Reading is driven by static tables that pair a key
 * with a member, a reader and a rule for a missing key; a selection's "type" tag picks the table.
 * Writing goes key by key in separate functions, so a new member has to be added to both a table
 * and a writer. Enum values travel as positions in the name lists, which ties the order of each
 * list to its enum. Failures come back as results and are passed up to the caller.
 */
#include "spec/selection.hpp"

#include "spec/chart_field_writers.hpp"
#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;

// The first five names stand in the order of TriggerEvent, because reading casts a position to the
// enum and writing casts it back: "shift_key" is at 3, and so is ShiftKey. "custom" has no
// enumerator; it is recognised by its position, kCustom.
const std::vector<std::string_view>& selection_trigger_names() {
  static const std::vector<std::string_view> n{"click", "mouseout", "mouseover", "shift_key", "dblclick", "custom"};
  return n;
}
// Positions follow SelectionResolve: the writer uses the enum value as the index, so Intersect (2)
// gives "intersect".
const std::vector<std::string_view>& selection_resolve_names() {
  static const std::vector<std::string_view> n{"global", "union", "intersect"};
  return n;
}
// Positions follow ParameterKind, in both directions: "interval" is read as index 2 and cast to
// Interval, and the writer looks up 2 again.
const std::vector<std::string_view>& parameter_kind_names() {
  static const std::vector<std::string_view> n{"variable", "point", "interval"};
  return n;
}

namespace {

// Position of "custom" in selection_trigger_names(). It has to move when a name is put before it,
// since the test against it is what keeps that position from being cast to a TriggerEvent with no
// such enumerator.
constexpr std::size_t kCustom = 5;

// A plain event name, or a one-key object ({"custom": text}, or an event name with null or {}).
json::JResult<SelectionTrigger> trigger_from_node(const json::Value& v) {
  // One lookup serves both the string and the object form, so an unknown name gives the same
  // error, listing the accepted names, in either.
  const auto& names = selection_trigger_names();
  auto lookup = [&](const std::string& name) -> json::JResult<std::size_t> {
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == name) return k;
    return json::fail(json::unknown_variant(name, names));
  };
  if (v.kind == json::Value::Kind::String) {
    auto k = lookup(v.s);
    // The error is moved into a new result because lookup returns a different result type, one
    // holding an index.
    if (!k.ok()) return tvx::err(std::move(k).error());
    // (a custom trigger names its event: {"custom": "keydown"})
    if (k.value() == kCustom) return json::fail(json::invalid_type(json::describe(v), "struct SelectionTrigger"));
    // The index is 0 to 4 here, as "custom" has already been turned away, so the cast lands on an
    // enumerator.
    return SelectionTrigger(static_cast<TriggerEvent>(k.value()));
  }
  if (v.kind != json::Value::Kind::Object) return json::fail(json::invalid_type(json::describe(v), "string or map"));
  // This also guards the access to members[0] below: an empty object and one with two keys are
  // both refused here.
  if (v.members.size() != 1) return json::fail(json::invalid_value("map", "map with a single key"));
  auto k = lookup(v.members[0].first);
  if (!k.ok()) return tvx::err(std::move(k).error());
  const json::Value& payload = v.members[0].second;
  if (k.value() == kCustom) {
    // The text is taken as it stands and not looked up among the names, so {"custom": "click"}
    // stays a CustomTrigger and does not compare equal to TriggerEvent::Click.
    auto text = json::string_of(payload);
    if (!text.ok()) return tvx::err(std::move(text).error());
    return SelectionTrigger(CustomTrigger{std::move(text).value()});
  }
  // {"click": null} and {"click": {}} both mean the plain event, while {"click": 1} or {"click":
  // []} is refused.
  const bool empty_object = payload.kind == json::Value::Kind::Object && payload.members.empty();
  if (!payload.is_null() && !empty_object) return json::fail(json::invalid_type(json::describe(payload), "unit"));
  return SelectionTrigger(static_cast<TriggerEvent>(k.value()));
}

// Read from the buffered tree.
json::JResult<SelectionTrigger> read_trigger(json::Src s) {
  // trigger_from_node needs a whole node, since it looks at the kind and the number of members
  // before it settles on a form.
  return json::read_buffered<SelectionTrigger>(s, trigger_from_node);
}

json::JResult<SelectionResolve> read_resolve(json::Src s) {
  return detail::word_reader<SelectionResolve>(selection_resolve_names, SelectionResolve::Global,
                                                "resolved as global")(s);
}

json::JResult<ParameterKind> read_parameter_kind(json::Src s) {
  auto i = json::read_name(s, parameter_kind_names());
  if (!i.ok()) return tvx::err(std::move(i).error());
  // The cast relies on read_name giving a position in parameter_kind_names(), whose order is that
  // of the enum.
  return static_cast<ParameterKind>(i.value());
}

// Once a mark is given, its two opacities and its stroke width must be given too; the zeros in the
// struct do not stand in for missing keys. The colours and the dash may be missing.
json::JResult<SelectionMarkStyle> read_selection_mark_style(json::Src s) {
  using S = SelectionMarkStyle;
  static const RecordDesc<S> d{"struct SelectionMarkStyle",
                               {
                                   field("fill", &S::fill, opt(read_color), Absent::None),
                                   field("stroke", &S::stroke, opt(read_color), Absent::None),
                                   field("fill_opacity", &S::fill_opacity, json::read_f64, Absent::Required),
                                   field("stroke_opacity", &S::stroke_opacity, json::read_f64, Absent::Required),
                                   field("stroke_width", &S::stroke_width, json::read_f64, Absent::Required),
                                   field("stroke_dash", &S::stroke_dash, opt(json::list(json::read_f64)), Absent::None),
                               }};
  return json::read_record(s, d);
}

// Shared by the point and interval tables, so that "fields" and "encodings" are read alike in both
// kinds of selection.
const auto names_list = opt(json::list(json::read_string));
const auto channel_list = opt(json::list(read_channel));

// Every key but "fields" and "encodings" is required, so {"name": "p"} without the triggers is
// refused even though the struct has initial values for them. The table is a function static,
// built on the first call and reused afterwards.
const RecordDesc<selection::Point>& point_desc() {
  using P = selection::Point;
  static const RecordDesc<P> d{"struct variant SelectionSpec::Point",
                               {
                                   field("name", &P::name, json::read_string, Absent::Required),
                                   field("fields", &P::fields, names_list, Absent::None),
                                   field("encodings", &P::encodings, channel_list, Absent::None),
                                   field("nearest", &P::nearest, json::read_bool, Absent::Required),
                                   field("toggle", &P::toggle, read_trigger, Absent::Required),
                                   field("on", &P::on, read_trigger, Absent::Required),
                                   field("clear", &P::clear, read_trigger, Absent::Required),
                                   field("resolve", &P::resolve, read_resolve, Absent::Required),
                               }};
  return d;
}

// An interval has no triggers; it requires "translate" and "zoom" in their place. "mark" may be
// missing, but one that is present has to satisfy read_selection_mark_style.
const RecordDesc<selection::Interval>& interval_desc() {
  using I = selection::Interval;
  static const RecordDesc<I> d{"struct variant SelectionSpec::Interval",
                               {
                                   field("name", &I::name, json::read_string, Absent::Required),
                                   field("fields", &I::fields, names_list, Absent::None),
                                   field("encodings", &I::encodings, channel_list, Absent::None),
                                   field("translate", &I::translate, json::read_bool, Absent::Required),
                                   field("zoom", &I::zoom, json::read_bool, Absent::Required),
                                   field("mark", &I::mark, opt(read_selection_mark_style), Absent::None),
                                   field("resolve", &I::resolve, read_resolve, Absent::Required),
                               }};
  return d;
}

// The three optional members are Absent::Default, so a missing key leaves the struct's empty
// optional. This fits serialize_field_params, which leaves out the keys of empty members.
const RecordDesc<ParameterSpec>& parameter_desc() {
  using P = ParameterSpec;
  static const RecordDesc<P> d{"struct ParameterSpec",
                               {
                                   field("name", &P::name, json::read_string, Absent::Required),
                                   field("kind", &P::kind, read_parameter_kind, Absent::Required),
                                   field("value", &P::value, opt(read_json_value), Absent::Default),
                                   field("bind", &P::bind, opt(read_json_value), Absent::Default),
                                   field("select", &P::select, opt(read_json_value), Absent::Default),
                               }};
  return d;
}

// The key is written even without a mark, with null as its value, so an interval object has the
// same keys in each case.
void write_mark(json::ObjectWriter& w, const std::optional<SelectionMarkStyle>& m) {
  w.key("mark");
  if (!m) {
    w.out += "null";
    return;
  }
  // The nested writer appends to the same buffer as w, so it has to be ended before anything more
  // is written through w.
  json::ObjectWriter o(w.out);
  serialize_field_opt_color(o, "fill", m->fill);
  serialize_field_opt_color(o, "stroke", m->stroke);
  json::serialize_field_f64(o, "fill_opacity", m->fill_opacity);
  json::serialize_field_f64(o, "stroke_opacity", m->stroke_opacity);
  json::serialize_field_f64(o, "stroke_width", m->stroke_width);
  // A missing dash becomes null and an empty list stays a list, which keeps the two apart when the
  // text is read again.
  if (m->stroke_dash) {
    json::serialize_field_f64_list(o, "stroke_dash", *m->stroke_dash);
  } else {
    json::serialize_field_null(o, "stroke_dash");
  }
  o.end();
}

}  // namespace

// Works in two steps: read_tagged finds the "type" and hands over the rest as a tree, then that
// tree is read with the table of the chosen kind.
json::JResult<SelectionSpec> read_selection_spec(json::Src s) {
  // The order gives the variant numbers tested below: 0 for a point, 1 for an interval.
  static const std::vector<std::string_view> tags{"point", "interval"};
  auto tagged = json::read_tagged(s, "type", tags, "internally tagged enum SelectionSpec");
  if (!tagged.ok()) return tvx::err(std::move(tagged).error());
  // The source refers to the tree held by tagged, so tagged must outlive the read_record calls.
  const json::Src rest(static_cast<const json::Value&>(tagged.value().rest));
  if (tagged.value().variant == 0) {
    auto p = json::read_record(rest, point_desc());
    if (!p.ok()) return tvx::err(std::move(p).error());
    return SelectionSpec(std::move(p).value());
  }
  // Only variant 1 is left here, because the list of tags has two entries. A third tag would need
  // its own branch above.
  auto i = json::read_record(rest, interval_desc());
  if (!i.ok()) return tvx::err(std::move(i).error());
  return SelectionSpec(std::move(i).value());
}

json::JResult<std::vector<SelectionSpec>> selection_list_from_json(json::Src s) {
  return json::read_list(s, read_selection_spec);
}
// Entry point for a complete JSON text; it runs the same list reader that serves an already opened
// source.
json::JResult<std::vector<SelectionSpec>> vec_selection_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, selection_list_from_json);
}
json::JResult<ParameterSpec> read_parameter_spec(json::Src s) { return json::read_record(s, parameter_desc()); }
json::JResult<std::vector<ParameterSpec>> parameter_list_from_json(json::Src s) {
  return json::read_list(s, read_parameter_spec);
}
json::JResult<std::vector<ParameterSpec>> vec_parameter_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, parameter_list_from_json);
}

// Null stands for no list and [] for an empty one, so the optional's two states stay distinct in
// the output.
void serialize_field_encodings(json::ObjectWriter& w, const std::optional<std::vector<Channel>>& v) {
  w.key("encodings");
  if (!v) {
    w.out += "null";
    return;
  }
  json::ArrayWriter a(w.out);
  for (Channel c : *v) {
    // The array writer is told of each item before its text goes straight into the buffer, as
    // write_channel works on the string and bypasses the writer.
    a.element();
    write_channel(w.out, c);
  }
  a.end();
}

// A plain event is written as a bare string whichever form it was read from, so {"click": null}
// comes back as "click". A custom trigger takes the object form, the one form in which
// trigger_from_node accepts it.
void serialize_field_trigger(json::ObjectWriter& w, std::string_view key, const SelectionTrigger& t) {
  w.key(key);
  if (const auto* c = std::get_if<CustomTrigger>(&t)) {
    json::ObjectWriter o(w.out);
    json::serialize_field_str(o, "custom", c->text);
    o.end();
  } else {
    // The enum value is the index into the names, 0 to 4, so "custom" at 5 is not reached from
    // here.
    json::append_json_string(w.out, selection_trigger_names()[static_cast<std::size_t>(std::get<TriggerEvent>(t))]);
  }
}

void serialize_field_resolve(json::ObjectWriter& w, SelectionResolve r) {
  json::serialize_field_str(w, "resolve", selection_resolve_names()[static_cast<std::size_t>(r)]);
}

// Writes the "type" tag first and then the members in the order of the reading tables. Empty
// optionals are written as null.
void serialize_field_selections(json::ObjectWriter& w, const std::vector<SelectionSpec>& list) {
  w.key("selections");
  json::ArrayWriter a(w.out);
  for (const auto& s : list) {
    a.element();
    json::ObjectWriter o(w.out);
    if (const auto* p = std::get_if<selection::Point>(&s)) {
      json::serialize_field_str(o, "type", "point");
      json::serialize_field_str(o, "name", p->name);
      serialize_field_opt_string_list(o, "fields", p->fields);
      serialize_field_encodings(o, p->encodings);
      json::serialize_field_bool(o, "nearest", p->nearest);
      serialize_field_trigger(o, "toggle", p->toggle);
      serialize_field_trigger(o, "on", p->on);
      serialize_field_trigger(o, "clear", p->clear);
      serialize_field_resolve(o, p->resolve);
    } else {
      // The variant has two alternatives, so what is not a Point is taken to be an Interval; with
      // a third alternative std::get would throw here.
      const auto& i = std::get<selection::Interval>(s);
      json::serialize_field_str(o, "type", "interval");
      json::serialize_field_str(o, "name", i.name);
      serialize_field_opt_string_list(o, "fields", i.fields);
      serialize_field_encodings(o, i.encodings);
      json::serialize_field_bool(o, "translate", i.translate);
      json::serialize_field_bool(o, "zoom", i.zoom);
      write_mark(o, i.mark);
      serialize_field_resolve(o, i.resolve);
    }
    o.end();
  }
  a.end();
}

void serialize_field_params(json::ObjectWriter& w, const std::vector<ParameterSpec>& list) {
  w.key("params");
  json::ArrayWriter a(w.out);
  for (const auto& p : list) {
    a.element();
    json::ObjectWriter o(w.out);
    json::serialize_field_str(o, "name", p.name);
    json::serialize_field_str(o, "kind", parameter_kind_names()[static_cast<std::size_t>(p.kind)]);
    // An empty member is left out altogether, unlike the empty members of a selection, which are
    // written as null.
    if (p.value) serialize_field_opt_json_value(o, "value", p.value);
    if (p.bind) serialize_field_opt_json_value(o, "bind", p.bind);
    if (p.select) serialize_field_opt_json_value(o, "select", p.select);
    o.end();
  }
  a.end();
}

// Gives the path of the first number that is NaN or infinite, relative to the selection, such as
// "mark.stroke_width". A Point holds no floating-point members and an interval without a mark has
// none to test, so both return nullopt at once.
std::optional<std::string> first_non_finite_member(const SelectionSpec& s) {
  const auto* i = std::get_if<selection::Interval>(&s);
  if (!i || !i->mark) return std::nullopt;
  if (detail::non_finite(i->mark->fill_opacity)) return "mark.fill_opacity";
  if (detail::non_finite(i->mark->stroke_opacity)) return "mark.stroke_opacity";
  if (detail::non_finite(i->mark->stroke_width)) return "mark.stroke_width";
  // The whole dash list is tested in one call; the path names the list, not the item at fault.
  if (detail::non_finite(i->mark->stroke_dash)) return "mark.stroke_dash";
  return std::nullopt;
}

// Searches the JSON values for non-finite numbers in the order they are written. The answer is the
// member's name alone, without the place inside the value.
std::optional<std::string> first_non_finite_member(const ParameterSpec& p) {
  if (p.value && json_value_has_non_finite(*p.value)) return "value";
  if (p.bind && json_value_has_non_finite(*p.bind)) return "bind";
  if (p.select && json_value_has_non_finite(*p.select)) return "select";
  return std::nullopt;
}

}  // namespace tvx::spec
