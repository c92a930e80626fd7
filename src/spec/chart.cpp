/*
 * Turns a chart document's JSON text into a ChartSpec and back, and checks a built chart for
 * numbers and words that cannot be drawn. Reading goes through a table of field descriptors;
 * chart_spec_from_json_str then stores what went unread in `unread`, and agree_stray_types follows
 * the places recorded there to adjust channel types. The same entries let
 * time_formats_over_texts_unread undo a temporal reading once the data is known, and let to_json
 * put the stored words back. The number checks walk the chart in a fixed order and stop at the
 * first message, while stray_words gathers every one.
 */
#include "spec/chart.hpp"

#include <algorithm>

#include "color/color.hpp"
#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "json/number_text.hpp"
#include "json/value.hpp"
#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;

namespace {

// The table is built on the first call and shared by later reads. Only `mark` is required; a
// document without any of the other members keeps the defaults of ChartSpec. The array form
// carries no names, so there the order of these entries ties a value to its member, and moving one
// changes what such a document means.
const RecordDesc<ChartSpec>& chart_desc() {
  using C = ChartSpec;
  static const RecordDesc<C> d{
      "struct ChartSpec",
      {
          field("data", &C::data, read_data_ref, Absent::Default),
          field("mark", &C::mark, read_mark_type, Absent::Required),
          json::field_into("encoding", &C::encoding, read_encoding_into, Absent::Default),
          field("transforms", &C::transforms, read_transform_list, Absent::Default),
          field("facet", &C::facet, opt(read_facet_spec), Absent::Default),
          json::field_in_place("layers", &C::layers,
                               [](json::Src s, std::vector<Layer>& v) { return json::read_list_into(s, v, read_layer_into); },
                               Absent::Default),
          field("coord", &C::coord, opt(read_coord_kind), Absent::Default),
          field("mark_style", &C::mark_style, opt(read_mark_kwargs_spec), Absent::Default),
          field("position", &C::position, opt(read_position_adjust), Absent::Default),
          field("title", &C::title, opt(read_title_spec), Absent::Default),
          field("axis_x", &C::axis_x, opt(json::read_bool), Absent::Default),
          field("axis_y", &C::axis_y, opt(json::read_bool), Absent::Default),
          field("selections", &C::selections, selection_list_from_json, Absent::Default),
          field("conditionals", &C::conditionals, conditional_encodings_from_json, Absent::Default),
          field("params", &C::params, parameter_list_from_json, Absent::Default),
          field("chart_description", &C::chart_description, opt(json::read_string), Absent::Default),
      }};
  return d;
}

}  // namespace

json::JResult<ChartSpec> read_chart_spec(json::Src s) { return json::read_record(s, chart_desc()); }

namespace {

// The channel a stored type stood in ("encoding.x.type", "layers[1].encoding.color.type",
// "encoding.tooltip_fields[0].type"), with its channel's name and whether a dodge places the
// categories of its layer; none for another place.
struct StrayTypePlace {
  // Points into the chart that was searched, so a write through it changes that chart, and it is
  // valid only while the chart's layers and tooltip list stay where they are. Null means that the
  // path named no channel.
  EncodingSpec* channel = nullptr;
  std::string_view name;
  bool dodged = false;
  bool own_data = false;  // (a layer drawing a data_source of its own: its columns are no input's)
};

// Takes the path apart from both ends: the ".type" tail goes first, then a "layers[i]." prefix
// picks the layer, then "encoding." goes, and the rest names the channel.
// "layers[1].encoding.color.type" shrinks to "layers[1].encoding.color", then "encoding.color",
// then "color". A path that fails a step gives an empty place.
StrayTypePlace stray_type_place(ChartSpec& c, std::string_view where) {
  const std::string_view tail = ".type";
  // A bare ".type" is turned away too, as nothing would be left to name a channel.
  if (where.size() <= tail.size() || where.substr(where.size() - tail.size()) != tail) return {};
  where.remove_suffix(tail.size());
  Encoding* e = &c.encoding;
  const std::optional<PositionAdjust>* position = &c.position;
  bool own_data = false;
  if (where.substr(0, 7) == "layers[") {
    const std::size_t close = where.find(']');
    if (close == std::string_view::npos || !c.layers) return {};
    std::size_t i = 0;
    // Builds the index digit by digit: "12" gives 1, then 1 * 10 + 2 = 12.
    for (char d : where.substr(7, close - 7)) i = i * 10 + static_cast<std::size_t>(d - '0');
    if (i >= c.layers->size()) return {};
    e = &(*c.layers)[i].encoding;
    // A layer's own position takes the place of the chart's; a layer without one is judged by the
    // chart's, so a dodge set on the chart counts for it as well.
    if ((*c.layers)[i].position) position = &(*c.layers)[i].position;
    own_data = (*c.layers)[i].data_source.has_value();
    where.remove_prefix(close + 2);
  }
  if (where.substr(0, 9) != "encoding.") return {};
  where.remove_prefix(9);
  // Two optionals are in play: the pointer is never null, but the position it points to may be
  // unset, which counts as not dodged.
  const bool dodged = *position && std::holds_alternative<position::Dodge>(**position);
  if (where.substr(0, 15) == "tooltip_fields[" && e->tooltip_fields) {
    std::size_t i = 0;
    // Starts behind the 15 characters of "tooltip_fields[" and leaves out the closing bracket:
    // "tooltip_fields[0]" has 17 characters, so 17 - 16 = 1 character is taken, "0".
    for (char d : where.substr(15, where.size() - 16)) i = i * 10 + static_cast<std::size_t>(d - '0');
    if (i < e->tooltip_fields->size()) return {&(*e->tooltip_fields)[i], "tooltip", dodged, own_data};
    return {};
  }
  // The whole remainder must equal a slot's key and the channel must be set. The pointer returned
  // is to the value inside the slot's optional, not to the optional itself.
  for (const ChannelSlot& slot : encoding_channel_slots())
    if (slot.key == where && e->*slot.member) return {&*(e->*slot.member), slot.key, dodged, own_data};
  return {};
}

// Found by its text in the recorded words, so it has to stay the same as the phrase those entries
// hold; with a different wording agree_stray_types would pass them all over.
constexpr std::string_view kColumnType = ": read by the type of its column";
// Also serves as a mark: time_formats_over_texts_unread knows the entries changed here by this
// ending, so nothing may be added behind it.
constexpr std::string_view kByFormat = ": read as temporal, as its format asks";

// A stored type word of no set falls back to the type of the channel's column, unless the keys
// that follow it ask for another reading, which it then takes (so a stored chart that loads
// draws): a time format asks for times, and the colour of a dodged layer for the categories the
// dodge sets side by side. The UnreadKeys entry says what was read.
void agree_stray_types(ChartSpec& c) {
  for (json::UnreadKey& k : c.unread.keys) {
    if (k.word.empty()) continue;
    // The last occurrence is the one to replace, so the same phrase earlier in the entry would be
    // left alone.
    const std::size_t at = k.word.rfind(kColumnType);
    if (at == std::string::npos) continue;
    StrayTypePlace place = stray_type_place(c, k.where);
    if (!place.channel) continue;
    EncodingSpec& ch = *place.channel;
    // Either sign is enough: a format_type of "time", or a '%' in the format. "%Y" asks for times,
    // ".2f" does not.
    const bool time_format = (ch.format_type && *ch.format_type == "time") ||
                             (ch.format && ch.format->find('%') != std::string::npos);
    // Tested before the dodge, so the colour of a dodged layer that has a time format is read as
    // temporal, not nominal.
    if (time_format) {
      ch.type = FieldType::Temporal;
      // Everything from the phrase to the end is swapped, and the front of the entry stays. Type
      // and entry change together, so the warning matches what is drawn.
      k.word.replace(at, std::string::npos, kByFormat);
    } else if (place.dodged && place.name == "color") {
      ch.type = FieldType::Nominal;
      k.word.replace(at, std::string::npos, ": read as nominal, the categories the dodge sets side by side");
    }
  }
}

}  // namespace

// Gives none, without copying the chart, when no entry ends in kByFormat. Otherwise the work is
// done on a copy, `c` stays as it was, and the copy is handed out only if a channel really
// changed.
std::optional<ChartSpec> time_formats_over_texts_unread(const ChartSpec& c,
                                                       const std::function<bool(const std::string&)>& holds_texts) {
  const auto by_format = [](const json::UnreadKey& k) {
    // The size test has to come first: for a shorter word the subtraction would wrap round and
    // compare would throw std::out_of_range.
    return k.word.size() >= kByFormat.size() && k.word.compare(k.word.size() - kByFormat.size(), kByFormat.size(),
                                                               kByFormat) == 0;
  };
  if (std::none_of(c.unread.keys.begin(), c.unread.keys.end(), by_format)) return std::nullopt;
  ChartSpec out = c;
  bool changed = false;
  for (json::UnreadKey& k : out.unread.keys) {
    if (!by_format(k)) continue;
    // Looked up in `out`, not in `c`, so that the resets below land in the copy.
    const StrayTypePlace place = stray_type_place(out, k.where);
    // holds_texts answers for the chart's input data, so it cannot speak for a layer with a
    // data_source of its own.
    if (!place.channel || place.own_data || !holds_texts(place.channel->field)) continue;
    // The three go together: with the type unset the column decides, and a time format left behind
    // would still ask for times.
    place.channel->type.reset();
    place.channel->format.reset();
    place.channel->format_type.reset();
    // The entry no longer ends in kByFormat after this, so a second call on the result does not
    // pick it up again.
    k.word.replace(k.word.size() - kByFormat.size(), std::string::npos,
                   std::string(kColumnType) + ", texts, which no time format reads: its format is not read");
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

json::JResult<ChartSpec> chart_spec_from_json_str(std::string_view text) {
  // Set up before the read and emptied after it, so that what it holds comes from this text.
  json::KeyWatch watch(/*keep_stray_words=*/true);
  auto r = json::read_whole(text, read_chart_spec);
  if (r.ok()) {
    // Has to come before agree_stray_types, which works from `unread` alone and would find nothing
    // to do in an empty list.
    r.value().unread = watch.take();
    agree_stray_types(r.value());
  }
  return r;
}

// Appends to `out` without clearing it. Data, mark and encoding are handed on unconditionally, the
// other members only when set or not empty. `unread` plays no part here, so words that were
// replaced by a fallback are missing from this text; to_json puts them back.
void write_chart_spec(std::string& out, const ChartSpec& c) {
  json::ObjectWriter w(out);
  w.key("data");
  write_data_ref(out, c.data);
  serialize_field_mark(w, c.mark);
  serialize_field_encoding(w, c.encoding);
  if (!c.transforms.empty()) serialize_field_transforms(w, c.transforms);
  if (c.facet) {
    w.key("facet");
    write_facet_spec(out, *c.facet);
  }
  // Tests for presence and not for emptiness, unlike the plain lists: a chart with an empty list
  // of layers still writes the key, and so stays apart from a chart with none when it is read
  // again.
  if (c.layers) {
    w.key("layers");
    json::ArrayWriter a(out);
    for (const auto& l : *c.layers) {
      a.element();
      write_layer(out, l);
    }
    // Both writers append to the same string, so the array must be closed before `w` writes its
    // next key.
    a.end();
  }
  if (c.coord) {
    w.key("coord");
    write_coord_kind(out, *c.coord);
  }
  if (c.mark_style) serialize_field_mark_style(w, *c.mark_style);
  if (c.position) serialize_field_position(w, c.position);
  if (c.title) {
    w.key("title");
    write_title_spec(out, *c.title);
  }
  detail::put_opt_bool(w, "axis_x", c.axis_x);
  detail::put_opt_bool(w, "axis_y", c.axis_y);
  if (!c.selections.empty()) serialize_field_selections(w, c.selections);
  if (!c.conditionals.empty()) serialize_field_conditionals(w, c.conditionals);
  if (!c.params.empty()) serialize_field_params(w, c.params);
  detail::put_opt_str(w, "chart_description", c.chart_description);
  w.end();
}

namespace {

// `text` (a chart's JSON) with each stored word of no set written back where it stood, as it
// was read (json::UnreadKey::as_read): the chart draws its fallback, and its document keeps
// the word, and the warning with it.
std::string with_words_as_read(std::string text, const json::UnreadKeys& unread) {
  // With no word to put back, the text is returned as written, which saves parsing and writing it
  // a second time.
  const bool any = std::any_of(unread.keys.begin(), unread.keys.end(), [](const json::UnreadKey& k) {
    return !k.as_read.empty();
  });
  if (!any) return text;
  auto parsed = json::parse(text);
  if (!parsed.ok()) return text;
  json::Value doc = std::move(parsed).value();
  for (const json::UnreadKey& k : unread.keys) {
    if (k.as_read.empty()) continue;
    // (the steps of its place: "layers[0].encoding.x.type")
    json::Value* at = &doc;
    std::string_view rest = k.where;
    // Each pass takes one step off the path, a name or an index: "layers[0].encoding.x.type" is
    // walked as layers, 0, encoding, x, type. A step that does not fit sets `at` to null, which
    // ends the walk. Every entry starts again from the root, so members added for an earlier one
    // cannot leave a stale pointer.
    while (at && !rest.empty()) {
      if (rest.front() == '.') rest.remove_prefix(1);
      if (rest.front() == '[') {
        const std::size_t close = rest.find(']');
        std::size_t i = 0;
        // For "[12]" the bracket closes at 3, so the two characters from 1 on are read. Without a
        // closing bracket no digit is read and the next statement gives null.
        for (char d : rest.substr(1, close == std::string_view::npos ? 0 : close - 1)) i = i * 10 + static_cast<std::size_t>(d - '0');
        // An element must already exist; unlike object members below, none is added for an index
        // past the end.
        at = close != std::string_view::npos && at->kind == json::Value::Kind::Array && i < at->items.size()
                 ? &at->items[i]
                 : nullptr;
        rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
        continue;
      }
      const std::size_t end = rest.find_first_of(".[");
      const std::string key(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
      if (at->kind != json::Value::Kind::Object) {
        at = nullptr;
        break;
      }
      json::Value* member = nullptr;
      for (auto& [name, value] : at->members)
        if (name == key) member = &value;
      // The written text leaves out members that are unset, such as a type that fell back to its
      // column's, so a missing one is added: an object while steps remain, otherwise a null that
      // the stored word replaces after the walk.
      if (!member) member = &at->members.emplace_back(key, rest.empty() ? json::Value() : json::Value::object()).second;
      at = member;
    }
    // A place that was not found is skipped, and the words of the other entries are still put
    // back.
    if (at) *at = json::Value::string(k.as_read);
  }
  std::string out;
  json::append_json(out, doc);
  return out;
}

}  // namespace

std::string to_json(const ChartSpec& c) {
  std::string out;
  write_chart_spec(out, c);
  return with_words_as_read(std::move(out), c.unread);
}

namespace {

// Joins the key, the index and the name given by the element's own overload: a bandwidth in the
// first transform becomes "transforms[0].bandwidth".
template <class T>
std::optional<std::string> in_list(std::string_view key, const std::vector<T>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto m = first_non_finite_member(list[i])) {
      return std::string(key) + "[" + std::to_string(i) + "]." + *m;
    }
  }
  return std::nullopt;
}

}  // namespace

// Each part is searched by its own overload, and the part's name is put in front of what that
// finds. A new member that holds numbers needs a step here, or a NaN in it would reach the JSON
// form unnoticed.
std::optional<std::string> first_non_finite_member(const ChartSpec& c) {
  if (auto m = first_non_finite_member(c.encoding)) return detail::nested("encoding", m);
  if (auto m = in_list("transforms", c.transforms)) return m;
  if (c.facet) {
    if (auto m = first_non_finite_member(*c.facet)) return detail::nested("facet", m);
  }
  if (c.layers) {
    if (auto m = in_list("layers", *c.layers)) return m;
  }
  if (c.coord) {
    if (auto m = first_non_finite_member(*c.coord)) return detail::nested("coord", m);
  }
  if (c.mark_style) {
    if (auto m = first_non_finite_member(*c.mark_style)) return detail::nested("mark_style", m);
  }
  if (c.position) {
    if (auto m = first_non_finite_member(*c.position)) return detail::nested("position", m);
  }
  if (c.title) {
    if (auto m = first_non_finite_member(*c.title)) return detail::nested("title", m);
  }
  if (auto m = in_list("selections", c.selections)) return m;
  if (auto m = in_list("conditionals", c.conditionals)) return m;
  if (auto m = in_list("params", c.params)) return m;
  return std::nullopt;
}

namespace {

// "{where}{name} must not be negative, got {v}", or none.
std::optional<std::string> negative(const std::string& where, const char* name, const std::optional<double>& v) {
  // Zero passes, and so does NaN, for which the comparison is false; NaN is the business of
  // first_non_finite_member.
  if (!v || !(*v < 0)) return std::nullopt;
  return where + name + " must not be negative, got " + message_number(*v);
}

// `where` is empty for the chart's own style or ends in a dot for a layer's, "layers[1].", so the
// pieces join without further punctuation.
std::optional<std::string> negative_in_style(const std::optional<MarkKwargsSpec>& m, const std::string& where) {
  if (!m) return std::nullopt;
  const std::string at = where + "mark_style.";
  if (auto e = negative(at, "stroke_width", m->stroke_width)) return e;
  if (m->stroke_dash)
    for (std::size_t i = 0; i < m->stroke_dash->size(); ++i)
      if (auto e = negative(at, ("stroke_dash[" + std::to_string(i) + "]").c_str(), (*m->stroke_dash)[i])) return e;
  if (auto e = negative(at, "font_size", m->font_size)) return e;
  if (auto e = negative(at, "size", m->size)) return e;
  if (auto e = negative(at, "band_size", m->band_size)) return e;
  if (auto e = negative(at, "width", m->width)) return e;
  return negative(at, "height", m->height);
}

// The stray words of a mark style: a fill or stroke that is no paint ("theme:label" is the
// theme's label colour; "none" and "transparent" leave it unpainted), a colour map that names
// no continuous scheme, a word of a fixed set (interpolate, stroke cap and join, align,
// baseline (the words render::baseline_of_word reads), shape)
// that names none of it, or a font weight that is none.
void style_stray_words(const std::optional<MarkKwargsSpec>& m, const std::string& where,
                       std::vector<StrayWord>& out) {
  // Each entry added below carries two texts: first the message that refuses the word, then the
  // phrase for a warning, which quotes the value and says what is drawn instead.
  if (!m) return;
  const std::string at = where + "mark_style.";
  for (const auto& [key, text] : {std::pair{"fill", &m->fill}, std::pair{"stroke", &m->stroke}}) {
    if (!*text || **text == "theme:label") continue;
    if (auto c = color::parse_paint(**text); !c.ok())
      out.push_back({at + key + ": " + color::fmt_invalid_paint_message(c.error()),
                     "'" + json::echo_cut(**text) + "' in " + at + key + " (" + color::no_colour_words(**text) +
                         ": the mark keeps its own " +
                         (std::string_view(key) == "fill" ? "fill)" : "stroke)")});
  }
  // (an opacity outside 0 to 1 is drawn as the nearest of them: 50 opaque, -1 unseen)
  if (m->opacity && std::isfinite(*m->opacity) && (*m->opacity < 0 || *m->opacity > 1))
    out.push_back({at + "opacity must be from 0 to 1, got " + message_number(*m->opacity) +
                       (*m->opacity > 1 && *m->opacity <= 100 ? " (a share, as 0.5, not a percentage)" : ""),
                   "'" + message_number(*m->opacity) + "' in " + at + "opacity (not from 0 to 1: drawn at " +
                       (*m->opacity > 1 ? "1, opaque)" : "0, unseen)")});
  if (m->cmap && !color::colormap_from_name(*m->cmap))
    out.push_back({at + "cmap: " + color::unknown_scheme_message(*m->cmap, true),
                   "'" + json::echo_cut(*m->cmap) + "' in " + at + "cmap (no continuous scheme: the default one)"});
  // In these calls the list holds the accepted words and the text after it says how a stray one is
  // drawn. Both mirror the drawing code, so a word added there has to be added here, or it is
  // reported as stray.
  detail::note_stray_word(out, at + "interpolate", m->interpolate, {"linear", "step", "step-after", "step-before"},
                          "drawn straight");
  detail::note_stray_word(out, at + "stroke_cap", m->stroke_cap, {"butt", "round", "square"}, "butt ends");
  detail::note_stray_word(out, at + "stroke_join", m->stroke_join, {"miter", "round", "bevel"}, "mitred joins");
  detail::note_stray_word(out, at + "align", m->align, {"left", "start", "center", "middle", "right", "end"},
                          "centred");
  detail::note_stray_word(out, at + "baseline", m->baseline,
                          {"top", "hanging", "text-before-edge", "middle", "center", "central", "alphabetic",
                           "bottom", "ideographic", "text-after-edge"},
                          "on the alphabetic baseline");
  detail::note_stray_font_weight(out, at + "font_weight", m->font_weight);
  detail::note_stray_word(out, at + "shape", m->shape,
                          {"circle", "square", "cross", "diamond", "triangle-up", "triangle_up", "triangle-down",
                           "triangle_down", "vline", "|", "hline", "-"},
                          "drawn as circles");
}

// A dodge's padding is the part of the band left out at each end: from 0 to below half.
std::optional<std::string> unsound_position(const std::optional<PositionAdjust>& p, const std::string& where) {
  const auto* dodge = p ? std::get_if<position::Dodge>(&*p) : nullptr;
  // Written as the range that passes, so a NaN padding fails it and is reported. A padding of 0.5
  // at each end would leave 1 - 2 * 0.5 = 0 of the band.
  if (!dodge || (dodge->padding >= 0 && dodge->padding < 0.5)) return std::nullopt;
  return where + "position.padding must be at least 0 and below 0.5, got " + message_number(dodge->padding);
}

}  // namespace

std::optional<std::string> negative_drawn_number(const ChartSpec& c) {
  if (auto e = negative_in_style(c.mark_style, "")) return e;
  if (c.layers) {
    for (std::size_t i = 0; i < c.layers->size(); ++i)
      if (auto e = negative_in_style((*c.layers)[i].mark_style, "layers[" + std::to_string(i) + "].")) return e;
  }
  if (c.title) {
    if (auto e = negative("title.", "font_size", c.title->font_size)) return e;
    if (auto e = negative("title.", "subtitle_font_size", c.title->subtitle_font_size)) return e;
  }
  // Gives null both when no coordinate system is set and when it is of another kind, so only a
  // polar one is checked.
  if (const auto* polar = c.coord ? std::get_if<coord::Polar>(&*c.coord) : nullptr) {
    if (auto e = negative("coord.", "inner_radius", polar->inner_radius)) return e;
  }
  return std::nullopt;
}

std::optional<std::string> unsound_number(const ChartSpec& c) {
  if (auto m = unsound_number(c.encoding)) return detail::nested("encoding", m);
  if (auto e = unsound_position(c.position, "")) return e;
  // Goes layer by layer, the encoding before the position, so a bad padding in layer 0 is named
  // before a bad scale in layer 1. The encoding's prefix has no final dot, while unsound_position
  // expects one.
  if (c.layers) {
    for (std::size_t i = 0; i < c.layers->size(); ++i) {
      const Layer& l = (*c.layers)[i];
      const std::string at = "layers[" + std::to_string(i) + "]";
      if (auto m = unsound_number(l.encoding)) return detail::nested(at + ".encoding", m);
      if (auto e = unsound_position(l.position, at + ".")) return e;
    }
  }
  // Phrased as "not above 0", which refuses zero, negative ratios and NaN alike.
  if (const auto* fixed = c.coord ? std::get_if<coord::Fixed>(&*c.coord) : nullptr; fixed && !(fixed->ratio > 0))
    return "coord.ratio must be above 0, got " + message_number(fixed->ratio);
  return std::nullopt;
}

// Unlike the number checks this does not stop at the first find. The helpers append to one list,
// so the order of the calls is the order of the result, and callers that use only the first entry
// depend on it.
std::vector<StrayWord> stray_words(const ChartSpec& c) {
  std::vector<StrayWord> out;
  stray_words(c.encoding, "encoding", out);
  style_stray_words(c.mark_style, "", out);
  if (c.title) {
    detail::note_stray_word(out, "title.anchor", c.title->anchor, {"start", "left", "middle", "center", "end", "right"},
                            "at the start");
    // A title's colours are read as every colour is; a text that is none draws the theme's.
    for (const auto& [key, text] : {std::pair{"color", &c.title->color}, std::pair{"subtitle_color", &c.title->subtitle_color}})
      if (*text)
        if (auto parsed = color::parse_color(**text); !parsed.ok())
          out.push_back({std::string("title.") + key + ": " + color::fmt_invalid_color_message(parsed.error()),
                         "'" + json::echo_cut(**text) + "' in title." + key + " (" + color::no_colour_words(**text) +
                             ": drawn in the theme's colour)"});
    detail::note_stray_font_weight(out, "title.font_weight", c.title->font_weight);
  }
  if (c.layers) {
    for (std::size_t i = 0; i < c.layers->size(); ++i) {
      const Layer& l = (*c.layers)[i];
      const std::string at = "layers[" + std::to_string(i) + "]";
      stray_words(l.encoding, at + ".encoding", out);
      style_stray_words(l.mark_style, at + ".", out);
    }
  }
  return out;
}

}  // namespace tvx::spec
