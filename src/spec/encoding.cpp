/*
 * Reads, writes, checks and merges the channels of a chart: the column each one reads, with its
 * scale, axis, legend and other options. One table of channel slots drives the record description,
 * the writer, the checks and the merge. Axis and legend options stay open JSON objects, and two
 * option tables say which keys are known and what type each takes. Reading keeps such options and
 * words as they are; stray_words later gathers the unfit ones, each with a refusal and a milder
 * note. merge_encoding fills a layer's channels from the chart's.
 */
#include "spec/encoding.hpp"

#include <algorithm>

#include "color/color.hpp"
#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "json/caller_words.hpp"
#include "json/number_text.hpp"
#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;

// field_type_name indexes this list with the enumerator and read_field_type casts a found index
// back, so the order must match that of FieldType.
const std::vector<std::string_view>& field_type_names() {
  static const std::vector<std::string_view> n{"quantitative", "nominal", "ordinal", "temporal"};
  return n;
}
std::string_view field_type_name(FieldType t) { return field_type_names()[static_cast<std::size_t>(t)]; }

// A channel added here is read, written, checked and merged without further code, and the order is
// that of the written JSON. "tooltip_fields" is no slot, since it holds a list and not one
// channel; the reader, the writer and the non-finite check deal with it on reaching "href", which
// puts it right after "tooltip". Renaming or moving "href" would therefore move or drop that
// member too.
const std::vector<ChannelSlot>& encoding_channel_slots() {
  static const std::vector<ChannelSlot> s{
      {"x", &Encoding::x},
      {"y", &Encoding::y},
      {"color", &Encoding::color},
      {"size", &Encoding::size},
      {"shape", &Encoding::shape},
      {"opacity", &Encoding::opacity},
      {"x2", &Encoding::x2},
      {"y2", &Encoding::y2},
      {"text", &Encoding::text},
      {"tooltip", &Encoding::tooltip},
      {"href", &Encoding::href},
      {"description", &Encoding::description},
      {"key", &Encoding::key},
      {"url", &Encoding::url},
      {"stroke_width", &Encoding::stroke_width},
      {"stroke_opacity", &Encoding::stroke_opacity},
      {"stroke_dash", &Encoding::stroke_dash},
      {"angle", &Encoding::angle},
      {"fill_opacity", &Encoding::fill_opacity},
  };
  return s;
}

namespace {

// (a stored word of no type: the channel reads its column by the column's own type)
const auto read_field_type =
    detail::optional_word_reader<FieldType>(field_type_names, "read by the type of its column");

// Describes one channel, and also one entry of "tooltip_fields". Only "field" is required. The key
// "formatType" is in camel case, unlike its member format_type, and write_encoding_spec must use
// the same spelling for a channel to survive a round trip.
const RecordDesc<EncodingSpec>& encoding_spec_desc() {
  using E = EncodingSpec;
  const auto opt_str = opt(json::read_string);
  const auto opt_val = opt(read_json_value);
  static const RecordDesc<E> d{"struct EncodingSpec",
                               {
                                   field("field", &E::field, json::read_string, Absent::Required),
                                   field("type", &E::type, read_field_type, Absent::Default),
                                   field("scale", &E::scale, option_scale_spec_from_json, Absent::Default),
                                   field("title", &E::title, opt_str, Absent::Default),
                                   field("axis", &E::axis, opt(read_axis_spec), Absent::Default),
                                   field("legend", &E::legend, opt(read_legend_spec), Absent::Default),
                                   field("sort", &E::sort, opt_val, Absent::Default),
                                   field("stack", &E::stack, opt_str, Absent::Default),
                                   field("condition", &E::condition, opt_val, Absent::Default),
                                   field("impute", &E::impute, opt_val, Absent::Default),
                                   field("scheme", &E::scheme, opt_str, Absent::Default),
                                   field("format", &E::format, opt_str, Absent::Default),
                                   field("formatType", &E::format_type, opt_str, Absent::Default),
                               }};
  return d;
}

const RecordDesc<Encoding>& encoding_desc() {
  // The lambda runs once, on the first call, and builds the description by walking the slot table.
  static const RecordDesc<Encoding> d = [] {
    RecordDesc<Encoding> r{"struct Encoding", {}};
    const auto one = [](json::Src s, EncodingSpec& e) { return json::read_record_into(s, encoding_spec_desc(), e); };
    // (a list of channels where a tooltip reads one: the columns a tooltip lists are its fields)
    const auto tooltip = [](json::Src s, EncodingSpec& e) -> json::JStatus {
      // A source is either text still to be parsed or a node already parsed. The test peeks at the
      // next character of the one and looks at the kind of the other, so the value is still there
      // for the record reader when it is no array.
      if (!(s.is_text() ? s.text->peek_ws() == '[' : s.node->kind == json::Value::Kind::Array))
        return json::read_record_into(s, encoding_spec_desc(), e);
      // An array is read whole so that its first item can be looked at. [{"field": "a"}] is
      // answered with the advice to use "tooltip_fields"; an empty array, or one that starts with
      // something other than an object, goes on to the record reader.
      TVX_TRY_ASSIGN(json::Value v, json::read_value(s));
      if (!v.items.empty() && v.items.front().kind == json::Value::Kind::Object)
        return json::fail("a channel reads one column, as {\"field\": \"a\"}; a tooltip of several columns is "
                          "\"tooltip_fields\": [{\"field\": \"a\"}, {\"field\": \"b\"}] beside the channels");
      // read_value has already consumed the source, so reading must go on from the buffered value
      // and not from `s`.
      return json::read_record_into(json::Src(v), encoding_spec_desc(), e);
    };
    for (const auto& slot : encoding_channel_slots()) {
      if (slot.key == "href") {
        r.add(field("tooltip_fields", &Encoding::tooltip_fields, opt(vec_encoding_spec_from_json), Absent::Default));
      }
      // Only the tooltip gets the reader with the array advice; the other channels share the plain
      // one.
      if (slot.key == "tooltip")
        r.add(json::field_in_place(slot.key, slot.member, tooltip, Absent::Default));
      else
        r.add(json::field_in_place(slot.key, slot.member, one, Absent::Default));
    }
    return r;
  }();
  return d;
}

}  // namespace

json::JResult<EncodingSpec> read_encoding_spec(json::Src s) { return json::read_record(s, encoding_spec_desc()); }
json::JResult<Encoding> read_encoding(json::Src s) { return json::read_record(s, encoding_desc()); }
json::JStatus read_encoding_into(json::Src s, Encoding& e) { return json::read_record_into(s, encoding_desc(), e); }

// The axis and legend options each place reads, with the type each takes: the one table every
// reader of them (the render, the checks of a channel's options) goes by.
const std::vector<OptionKey>& axis_option_table() {
  using K = OptionKind;
  // An option with two spellings has a row for each, as tick_count and tickCount. Both rows need
  // the same kind, and a spelling left out would be noted as unread by read_options and go without
  // a type check.
  static const std::vector<OptionKey> t{
      {"labels", K::Flag},          {"ticks", K::Flag},         {"domain", K::Flag},
      {"grid", K::Flag},            {"title", K::Text},         {"labelAngle", K::Number},
      {"label_angle", K::Number},   {"tick_count", K::Count},   {"tickCount", K::Count},
      {"label_format", K::Text},    {"labelFormat", K::Text},   {"label_format_type", K::Text},
      {"labelFormatType", K::Text}};
  return t;
}

const std::vector<OptionKey>& legend_option_table() {
  using K = OptionKind;
  // "values" is a List, whose items may be of different types, while "tickLabels" is Texts, whose
  // items must each be text.
  static const std::vector<OptionKey> t{
      {"disabled", K::Flag},          {"title", K::Text},
      {"format", K::Text},            {"values", K::List},
      {"type", K::Text},              {"columns", K::Count},
      {"direction", K::Text},         {"orient", K::Text},
      {"tickCount", K::Count},        {"tick_count", K::Count},
      {"tickLabels", K::Texts},       {"tick_labels", K::Texts},
      {"titleFontSize", K::Number},   {"title_font_size", K::Number},
      {"labelFontSize", K::Number},   {"label_font_size", K::Number},
      {"gradientLength", K::Number},  {"gradient_length", K::Number},
      {"gradientThickness", K::Number}, {"gradient_thickness", K::Number},
      {"label_format", K::Text},      {"labelFormat", K::Text},
      {"label_format_type", K::Text}, {"labelFormatType", K::Text}};
  return t;
}

namespace {

// The views point at the keys of the static tables, which last until the program ends, so the
// lists cached by the two callers stay valid.
std::vector<std::string_view> keys_of(const std::vector<OptionKey>& table) {
  std::vector<std::string_view> k;
  for (const OptionKey& o : table) k.push_back(o.key);
  return k;
}

}  // namespace

const std::vector<std::string_view>& axis_option_keys() {
  static const std::vector<std::string_view> k = keys_of(axis_option_table());
  return k;
}

const std::vector<std::string_view>& legend_option_keys() {
  static const std::vector<std::string_view> k = keys_of(legend_option_table());
  return k;
}

namespace {

// The open options: every entry is kept, and one that no option reads is noted as unread.
json::JResult<JsonObject> read_options(json::Src s, const char* description,
                                       const std::vector<std::string_view>& keys) {
  // An unknown key is no error: {"gird": true} is noted together with the known keys and still
  // stays in the result. Only the keys are looked at here; option_type_words judges the values
  // later.
  auto m = read_json_object(s, description);
  if (!m.ok()) return tvx::err(std::move(m).error());
  for (const auto& [key, value] : m.value())
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) json::note_unread_key(key, keys);
  return m;
}

}  // namespace

json::JResult<AxisSpec> read_axis_spec(json::Src s) {
  auto m = read_options(s, "struct AxisSpec", axis_option_keys());
  if (!m.ok()) return tvx::err(std::move(m).error());
  return AxisSpec{std::move(m).value()};
}

json::JResult<LegendSpec> read_legend_spec(json::Src s) {
  auto m = read_options(s, "struct LegendSpec", legend_option_keys());
  if (!m.ok()) return tvx::err(std::move(m).error());
  return LegendSpec{std::move(m).value()};
}

// Each item goes through read_encoding_spec, so an entry of "tooltip_fields" takes the same
// members as a channel.
json::JResult<std::vector<EncodingSpec>> vec_encoding_spec_from_json(json::Src s) {
  return json::read_list(s, read_encoding_spec);
}

// The functions ending in _from_json_str start from a text and run the matching reader through
// read_whole, so a value given alone follows the same rules as one nested in a chart.
json::JResult<std::vector<EncodingSpec>> vec_encoding_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, vec_encoding_spec_from_json);
}
json::JResult<EncodingSpec> encoding_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, read_encoding_spec);
}
json::JResult<AxisSpec> axis_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, read_axis_spec);
}
json::JResult<LegendSpec> legend_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, read_legend_spec);
}
json::JResult<JsonValue> json_value_from_json_str(std::string_view text) {
  return json::read_whole(text, read_json_value);
}

// Absent members leave no key, so a channel with nothing but a column comes out as {"field":"a"}.
// The nested writers append straight to `out` after w.key(), which works because `w` writes to
// that same string.
void write_encoding_spec(std::string& out, const EncodingSpec& e) {
  json::ObjectWriter w(out);
  json::serialize_field_str(w, "field", e.field);
  if (e.type) json::serialize_field_str(w, "type", field_type_name(*e.type));
  if (e.scale) {
    w.key("scale");
    write_scale_spec(out, *e.scale);
  }
  detail::put_opt_str(w, "title", e.title);
  if (e.axis) {
    w.key("axis");
    // The entries are passed on whole, those that no option reads included.
    write_json_object(out, e.axis->entries);
  }
  if (e.legend) {
    w.key("legend");
    write_json_object(out, e.legend->entries);
  }
  // The test stands here for sort, condition and impute, as put_opt_str holds its own: an absent
  // member must leave no key.
  if (e.sort) serialize_field_opt_json_value(w, "sort", e.sort);
  detail::put_opt_str(w, "stack", e.stack);
  if (e.condition) serialize_field_opt_json_value(w, "condition", e.condition);
  if (e.impute) serialize_field_opt_json_value(w, "impute", e.impute);
  detail::put_opt_str(w, "scheme", e.scheme);
  detail::put_opt_str(w, "format", e.format);
  detail::put_opt_str(w, "formatType", e.format_type);
  w.end();
}

std::string encoding_spec_to_json(const EncodingSpec& e) {
  std::string out;
  write_encoding_spec(out, e);
  return out;
}

void serialize_field_encoding(json::ObjectWriter& w, const Encoding& e) {
  w.key("encoding");
  // A second writer for the nested object, on the same string. `w` must not be used again until
  // o.end() has closed that object.
  json::ObjectWriter o(w.out);
  for (const auto& slot : encoding_channel_slots()) {
    // A list that is present but empty is still written, as "tooltip_fields":[], which keeps it
    // apart from an absent one.
    if (slot.key == "href" && e.tooltip_fields) {
      o.key("tooltip_fields");
      json::ArrayWriter a(w.out);
      for (const auto& t : *e.tooltip_fields) {
        a.element();
        write_encoding_spec(w.out, t);
      }
      a.end();
    }
    // slot.member is a pointer to a member of Encoding, so this picks the slot's channel out of
    // `e` without a branch for each name.
    const auto& ch = e.*(slot.member);
    if (ch) {
      o.key(slot.key);
      write_encoding_spec(w.out, *ch);
    }
  }
  o.end();
}

// Returns the path of the first NaN or infinity and stops there: a bad labelAngle of the axis
// gives "axis.labelAngle". The scale comes first, then axis, legend, sort, condition and impute.
// The other members are text or a type name and cannot hold a number.
std::optional<std::string> first_non_finite_member(const EncodingSpec& e) {
  if (e.scale) {
    if (auto m = first_non_finite_member(*e.scale)) return detail::nested("scale", m);
  }
  if (e.axis) {
    for (const auto& [k, v] : e.axis->entries)
      if (json_value_has_non_finite(v)) return "axis." + k;
  }
  if (e.legend) {
    for (const auto& [k, v] : e.legend->entries)
      if (json_value_has_non_finite(v)) return "legend." + k;
  }
  if (e.sort && json_value_has_non_finite(*e.sort)) return "sort";
  if (e.condition && json_value_has_non_finite(*e.condition)) return "condition";
  if (e.impute && json_value_has_non_finite(*e.impute)) return "impute";
  return std::nullopt;
}

// Puts the channel in front of the path found inside it. A bad number in the sort of the second
// tooltip field gives "tooltip_fields[1].sort", as positions count from zero.
std::optional<std::string> first_non_finite_member(const Encoding& e) {
  for (const auto& slot : encoding_channel_slots()) {
    if (slot.key == "href" && e.tooltip_fields) {
      for (std::size_t i = 0; i < e.tooltip_fields->size(); ++i) {
        if (auto m = first_non_finite_member((*e.tooltip_fields)[i])) {
          return "tooltip_fields[" + std::to_string(i) + "]." + *m;
        }
      }
    }
    const auto& ch = e.*(slot.member);
    if (ch) {
      if (auto m = first_non_finite_member(*ch)) return detail::nested(slot.key, m);
    }
  }
  return std::nullopt;
}

namespace {

// An axis or legend option that is a word of a fixed set and names none of it.
void note_option_word(std::vector<StrayWord>& out, const JsonObject& options, const std::string& where,
                      std::string_view key, std::initializer_list<std::string_view> words, std::string_view fallback) {
  // An option that is missing or holds no text is passed over. A value of the wrong type is for
  // option_type_words to report, so one option does not yield an entry from both.
  const auto it = options.find(std::string(key));
  const auto* text = it == options.end() ? nullptr : std::get_if<std::string>(&it->second.v);
  if (!text) return;
  detail::note_stray_word(out, detail::at_key(where, key), std::optional<std::string>(*text), words, fallback);
}

// The words of a channel's sort that name none of their sets: the sort's own ("desc"), and its
// order's and op's when it sorts by a field. The categories keep their order; the refusal and the
// entry give the closest word when one is close.
void sort_stray_words(const std::optional<JsonValue>& sort, const std::string& where, std::vector<StrayWord>& out) {
  if (!sort) return;
  // Adds one entry for a text that is none of `words`; `forms` is appended to the refusal to tell
  // of other ways to write a sort.
  auto note = [&](const std::string& at, const std::string& text, std::initializer_list<std::string_view> words,
                  std::string_view forms) {
    // unknown_word alone decides whether there is anything to report; what follows only shapes the
    // two messages.
    auto refusal = detail::unknown_word(at, text, words);
    if (!refusal) return;
    // (close in spelling, else a word the text begins, in any case: "DESC" is "descending" cut short)
    std::string_view close = json::closest_word(text, std::vector<std::string_view>(words));
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Wants at least three characters and a strictly longer word. "DESC" fails against "ascending"
    // at its first letter and matches "descending" on all four, while "de" is too short to try.
    // Only the text is lowered, so the words must be listed in lower case.
    auto begins = [&](std::string_view w) {
      if (text.size() < 3 || w.size() <= text.size()) return false;
      for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != w[i]) return false;
      return true;
    };
    // A match in spelling stays ahead of a beginning, and once one word has matched, `close` is no
    // longer empty and later words cannot replace it.
    for (std::string_view w : words)
      if (close.empty() && begins(w)) close = w;
    std::string list;
    for (std::string_view w : words) list += (list.empty() ? "" : ", ") + std::string(w);
    const std::string closest = close.empty() ? std::string() : ", closest '" + std::string(close) + "'";
    // (unknown_word names the closest of its own rule; a word the text begins is named here)
    const bool named = refusal->find(" (closest: '") != std::string::npos;
    // The first text is the refusal and the second says what is drawn instead; note_stray_word
    // fills its entries in the same order.
    out.push_back({*refusal + (close.empty() || named ? "" : " (closest: '" + std::string(close) + "')") +
                       std::string(forms),
                   "'" + json::echo_cut(text) + "' in " + at + " (not one of [" + list + "]" + closest +
                       ": the categories keep their order)"});
  };
  const std::string at = detail::at_key(where, "sort");
  // A sort given as a list of categories matches neither this test nor the next and adds nothing.
  if (const auto* text = std::get_if<std::string>(&sort->v))
    note(at, *text, {"ascending", "descending", "x", "y", "-x", "-y"},
         "; a sort is also the categories in order, as a list, or by a field's values, as {\"field\": \"v\", "
         "\"op\": \"sum\", \"order\": \"descending\"}");
  if (const auto* o = std::get_if<JsonObject>(&sort->v)) {
    // Gives null both for a missing key and for a value that is not text, so {"op": 3} adds no
    // entry.
    auto word = [&](const char* key) {
      const auto it = o->find(key);
      return it == o->end() ? nullptr : std::get_if<std::string>(&it->second.v);
    };
    if (const std::string* op = word("op"))
      note(at + ".op", *op, {"sum", "mean", "average", "max", "min", "median", "count"}, "");
    if (const std::string* order = word("order")) note(at + ".order", *order, {"ascending", "descending"}, "");
  }
}

// The readers' description of a value ("string \"45\"", "integer `5`", "sequence"), as
// json::describe gives it of a buffered value.
std::string described(const JsonValue& v) {
  std::string s;
  if (v.is_null()) return "null";
  if (const bool* b = std::get_if<bool>(&v.v)) return *b ? "boolean `true`" : "boolean `false`";
  // Whole numbers are held unsigned or signed, and both are described as an integer; only a value
  // held as a double is called floating point.
  if (const auto* u = std::get_if<std::uint64_t>(&v.v)) {
    s = "integer `";
    append_u64(s, *u);
    return s + "`";
  }
  if (const auto* i = std::get_if<std::int64_t>(&v.v)) {
    s = "integer `";
    append_i64(s, *i);
    return s + "`";
  }
  if (const double* d = std::get_if<double>(&v.v)) {
    s = "floating point `";
    append_found_f64(s, *d);
    return s + "`";
  }
  if (const auto* t = std::get_if<std::string>(&v.v)) {
    s = "string ";
    append_debug_str(s, json::echo_cut(*t));
    return s;
  }
  // The earlier tests leave a list or an object.
  return std::holds_alternative<JsonArray>(v.v) ? "sequence" : "map";
}

// Whether `v` is of the type `kind` takes (null, which unsets an option, is of every type), and
// the readers' expecting text of that type.
std::pair<bool, std::string_view> of_kind(const JsonValue& v, OptionKind kind) {
  // The three ways a number is held all count, so 45, -45 and 45.5 each fit an option of kind
  // Number.
  const bool number = std::holds_alternative<std::uint64_t>(v.v) || std::holds_alternative<std::int64_t>(v.v) ||
                      std::holds_alternative<double>(v.v);
  const bool null = v.is_null();
  switch (kind) {
    case OptionKind::Flag: return {null || std::holds_alternative<bool>(v.v), "a boolean"};
    case OptionKind::Number: return {null || number, "f64"};
    // Only the unsigned form is a count: a value held as signed or as a double, such as 5.5, does
    // not fit.
    case OptionKind::Count: return {null || std::holds_alternative<std::uint64_t>(v.v), "u64"};
    case OptionKind::Text: return {null || std::holds_alternative<std::string>(v.v), "a string"};
    case OptionKind::List: return {null || std::holds_alternative<JsonArray>(v.v), "a sequence"};
    // An empty list fits, as no item fails the test. In ["a", 1] the second item does, and the
    // whole option is reported.
    case OptionKind::Texts: {
      const auto* a = std::get_if<JsonArray>(&v.v);
      bool texts = null || a;
      if (a)
        for (const JsonValue& item : *a) texts = texts && std::holds_alternative<std::string>(item.v);
      return {texts, "a list of texts"};
    }
  }
  // A kind without a case counts as fitting, so nothing is reported for it.
  return {true, ""};
}

// Each axis or legend option of a type other than its key takes: refused (made from Python) or
// named (stored), as a section of the chart configuration is; the chart is drawn without it.
void option_type_words(std::vector<StrayWord>& out, const JsonObject& options, const std::string& where,
                       const std::vector<OptionKey>& table) {
  // Walks the table and not the options, so entries come in the table's order and unknown keys,
  // which the reader has noted, are passed over. Two spellings of one option are looked up and
  // reported separately.
  for (const OptionKey& o : table) {
    const auto it = options.find(std::string(o.key));
    if (it == options.end()) continue;
    const auto [fits, takes] = of_kind(it->second, o.kind);
    if (fits) continue;
    std::string found = described(it->second);
    // (a list of texts holding other values: its texts are read, the others are not)
    const bool some_texts = o.kind == OptionKind::Texts && std::holds_alternative<JsonArray>(it->second.v);
    if (some_texts) found = "sequence";
    const std::string place = detail::at_key(where, o.key);
    // Called once for each origin, since the refusal speaks in the words of Python and the note in
    // those of JSON text. The comparison with "a list of texts" depends on the exact string that
    // of_kind returns.
    const auto words = [&](json::Origin origin) {
      const std::string t = takes == "a list of texts" ? (origin == json::Origin::Python ? "a list of texts"
                                                                                         : "an array of texts")
                                                       : json::takes_in_callers_words(takes, origin);
      return "expected " + t + "; got " + json::given_in_callers_words(found, origin);
    };
    // For {"grid": "yes"} under "x.axis" the refusal starts with "x.axis.grid: expected", and the
    // note starts with "'grid' in x.axis" and ends by saying that the option is not read.
    out.push_back({place + ": " + words(json::Origin::Python),
                   "'" + std::string(o.key) + "' in " + where + " (" + words(json::Origin::Text) +
                       (some_texts ? " holding other values: they are not read)" : ": not read, drawn as without it)")});
  }
}

}  // namespace

// A channel's numbers are judged here by its scale alone; without a scale there is nothing to
// find. nested() passes on an empty result, so "scale." is only put before a real finding.
std::optional<std::string> unsound_number(const EncodingSpec& e) {
  return e.scale ? detail::nested("scale", unsound_number(*e.scale)) : std::nullopt;
}

// Looks at the tooltip fields before the channels, so a finding there is returned ahead of one in
// x. At most one path comes back per call.
std::optional<std::string> unsound_number(const Encoding& e) {
  if (e.tooltip_fields) {
    for (std::size_t i = 0; i < e.tooltip_fields->size(); ++i)
      if (auto m = unsound_number((*e.tooltip_fields)[i])) return "tooltip_fields[" + std::to_string(i) + "]." + *m;
  }
  for (const auto& slot : encoding_channel_slots()) {
    const auto& ch = e.*(slot.member);
    if (ch) {
      if (auto m = unsound_number(*ch)) return detail::nested(slot.key, m);
    }
  }
  return std::nullopt;
}

// Every check appends to `out` and none stops the next, so one channel can add several entries.
// `where` is the path of the channel and is put before each member's name; with "x", the stack is
// reported at "x.stack".
void stray_words(const EncodingSpec& e, const std::string& where, std::vector<StrayWord>& out) {
  if (e.axis) option_type_words(out, e.axis->entries, detail::at_key(where, "axis"), axis_option_table());
  if (e.legend) option_type_words(out, e.legend->entries, detail::at_key(where, "legend"), legend_option_table());
  detail::note_stray_word(out, detail::at_key(where, "stack"), e.stack, {"zero", "normalize", "center"},
                          "read as no stack");
  detail::note_stray_word(out, detail::at_key(where, "format_type"), e.format_type, {"number", "time"},
                          "its format is read as a number format");
  sort_stray_words(e.sort, where, out);
  // Pairs each name with its options, or with null when the channel has none, so that axis and
  // legend share one loop. The pointers lead into `e`.
  for (const auto& [name, options] : {std::pair{"axis", e.axis ? &e.axis->entries : nullptr},
                                      std::pair{"legend", e.legend ? &e.legend->entries : nullptr}}) {
    if (!options) continue;
    for (std::string_view key : {"label_format_type", "labelFormatType"})
      note_option_word(out, *options, detail::at_key(where, name), key, {"number", "time"},
                       "its label format is read as a number format");
  }
  // These words belong to the legend alone. Each fallback text says what happens when the word is
  // ignored.
  if (e.legend) {
    const JsonObject& o = e.legend->entries;
    const std::string at = detail::at_key(where, "legend");
    note_option_word(out, o, at, "orient", {"right", "left", "top", "bottom"}, "the legend stands where the theme puts it");
    note_option_word(out, o, at, "direction", {"vertical", "horizontal"}, "the legend runs as the theme says");
    note_option_word(out, o, at, "type", {"symbol", "gradient"}, "the legend takes the kind its values call for");
  }
}

// A scheme set on the channel itself wins over the one in its scale. Sequential, diverging and
// ordinal scales hold theirs directly, others in their `common` part. The `requires` test is made
// at compile time, so a scale type without `common` still compiles and gives none.
std::optional<std::string> colour_scheme_name(const EncodingSpec& e) {
  if (e.scheme) return e.scheme;
  if (!e.scale) return std::nullopt;
  return std::visit(
      [](const auto& s) -> std::optional<std::string> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, scale::Sequential> || std::is_same_v<T, scale::Diverging> ||
                      std::is_same_v<T, scale::Ordinal>) {
          return s.scheme;
        } else if constexpr (requires { s.common; }) {
          return s.common.scheme;
        } else {
          return std::nullopt;
        }
      },
      *e.scale);
}

namespace {

// The stray words of a colour channel. Which kind of colour it is (a palette's or a continuous
// scheme's) is known only when the data are: a scheme is stray here when it names neither kind,
// and its refusal lists the names of the kind whose name is closest. (A palette named on a colour
// that turns out continuous is named by the render.)
void colour_stray_words(const EncodingSpec& c, const std::string& where, std::vector<StrayWord>& out) {
  // (the channel's kind, when its type or its scale's says it: the names of that kind are listed)
  std::optional<bool> continuous;
  // The type gives a first answer that the scale may overrule: a quantitative column with an
  // ordinal scale ends as not continuous. Other scales leave the answer as it is, and with neither
  // type nor deciding scale it stays empty.
  if (c.type) continuous = *c.type == FieldType::Quantitative || *c.type == FieldType::Temporal;
  if (c.scale)
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, scale::Ordinal>) continuous = false;
          if constexpr (std::is_same_v<T, scale::Sequential> || std::is_same_v<T, scale::Diverging>) continuous = true;
        },
        *c.scale);
  // The place named in the note follows the choice made by colour_scheme_name: "scheme" when the
  // channel has its own, otherwise "scale.scheme".
  if (auto name = colour_scheme_name(c);
      name && !color::is_categorical_palette_name(*name) && !color::colormap_from_name(*name))
    out.push_back({"color: " + (continuous ? color::unknown_scheme_message(*name, *continuous)
                                           : color::unknown_scheme_message(*name)),
                   "'" + json::echo_cut(*name) + "' in " + detail::at_key(where, c.scheme ? "scheme" : "scale.scheme") +
                       " (names no colour scheme: the default colours)"});
  // (an ordinal range of texts names the colours of the categories; one of numbers is not read)
  const auto* ord = c.scale ? std::get_if<scale::Ordinal>(&*c.scale) : nullptr;
  if (!ord || !ord->range) return;
  // One value that is not text ends the check. The loop below counts on this, because std::get
  // throws when the variant holds another type.
  for (const auto& v : *ord->range)
    if (!std::holds_alternative<std::string>(v)) return;
  for (std::size_t i = 0; i < ord->range->size(); ++i) {
    const std::string& text = std::get<std::string>((*ord->range)[i]);
    if (auto parsed = color::parse_color(text); !parsed.ok()) {
      // This path starts at the channel, as "scale.range[2]" for the third colour; the refusal
      // puts "color." before it and the note puts `where`.
      const std::string at = "scale.range[" + std::to_string(i) + "]";
      out.push_back({"color." + at + ": " + color::fmt_invalid_color_message(parsed.error()),
                     "'" + json::echo_cut(text) + "' in " + detail::at_key(where, at) +
                         " (" + color::no_colour_words(text) + ": the range is not read, the default colours are drawn)"});
      // One unreadable colour sets the whole range aside, so the first is enough and later ones
      // are not reported.
      return;
    }
  }
}

}  // namespace

// Runs the channel checks on each tooltip field and then on each channel, with the path extended
// by its name: an empty `where` gives "color", and "a" gives "a.color".
void stray_words(const Encoding& e, const std::string& where, std::vector<StrayWord>& out) {
  if (e.tooltip_fields)
    for (std::size_t i = 0; i < e.tooltip_fields->size(); ++i)
      stray_words((*e.tooltip_fields)[i], detail::at_key(where, "tooltip_fields[" + std::to_string(i) + "]"), out);
  for (const auto& slot : encoding_channel_slots())
    if (const auto& ch = e.*(slot.member)) {
      stray_words(*ch, detail::at_key(where, slot.key), out);
      // The colour channel is known by its member pointer and not by its name. Tooltip fields do
      // not get this check.
      if (slot.member == &Encoding::color) colour_stray_words(*ch, detail::at_key(where, slot.key), out);
    }
}

// Fills gaps in `target` and does not overwrite what is set there. If both read column "a" and
// only the source has a title, the target takes that title; a target with its own title keeps it.
void merge_encoding_spec(EncodingSlot& target, const EncodingSlot& source) {
  if (!source) return;
  if (!target) {
    // A missing channel is copied whole, including the sort, stack, condition and impute that the
    // member-by-member merge below does not carry over.
    target = *source;
    return;
  }
  EncodingSpec& t = *target;
  const EncodingSpec& s = *source;
  // A channel that reads another column takes nothing, so a title or scale meant for column "a" is
  // not put on column "b".
  if (t.field != s.field) return;
  if (!t.scale && s.scale) t.scale = s.scale;
  if (!t.title && s.title) t.title = s.title;
  if (!t.scheme && s.scheme) t.scheme = s.scheme;
  if (!t.type && s.type) t.type = s.type;
  if (!t.axis && s.axis) t.axis = s.axis;
  if (!t.legend && s.legend) t.legend = s.legend;
  if (!t.format && s.format) t.format = s.format;
  if (!t.format_type && s.format_type) t.format_type = s.format_type;
}

// Each channel of the layer is completed from the same channel of the chart. With skip_position,
// x, y, x2 and y2 stay as the layer has them. Only the slots are walked, so tooltip_fields is left
// as it was.
void merge_encoding(Encoding& layer, const Encoding& chart, bool skip_position) {
  for (const auto& slot : encoding_channel_slots()) {
    if (skip_position && (slot.key == "x" || slot.key == "y" || slot.key == "x2" || slot.key == "y2")) continue;
    merge_encoding_spec(layer.*(slot.member), chart.*(slot.member));
  }
}

}  // namespace tvx::spec
