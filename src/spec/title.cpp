/*
 * Reads a chart title from JSON, given either as a bare string or as an object, writes it back and
 * finds non-finite numbers in it. Both forms end in the same TitleSpec, so the code after reading
 * need not know which was used. The table, the writer and the search name the members separately
 * and have to be kept in step.
 */
#include "spec/title.hpp"

#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;

json::JResult<TitleSpec> read_title_spec(json::Src s) {
  using T = TitleSpec;
  // (a text alone is the title's text, as a Python title="Sales" is)
  if (s.is_text() ? s.text->peek_ws() == '"' : s.node->kind == json::Value::Kind::String) {
    // The test above only peeks at the next character, or at the node's kind, so the string is
    // still unread here.
    auto text = json::read_string(s);
    if (!text.ok()) return tvx::err(std::move(text).error());
    // All members but the text stay empty, the same as for an object with "text" as its only key.
    T out;
    out.text = std::move(text).value();
    return out;
  }
  const auto os = opt(json::read_string);
  const auto of = opt(json::read_f64);
  // "text" is the one required key. The table is static and is built on the first call that gets
  // past the bare string form.
  static const RecordDesc<T> d{"struct TitleSpec",
                               {
                                   field("text", &T::text, json::read_string, Absent::Required),
                                   field("subtitle", &T::subtitle, os, Absent::Default),
                                   field("anchor", &T::anchor, os, Absent::Default),
                                   field("offset", &T::offset, of, Absent::Default),
                                   field("font_size", &T::font_size, of, Absent::Default),
                                   field("font_weight", &T::font_weight, os, Absent::Default),
                                   field("color", &T::color, os, Absent::Default),
                                   field("subtitle_font_size", &T::subtitle_font_size, of, Absent::Default),
                                   field("subtitle_color", &T::subtitle_color, os, Absent::Default),
                               }};
  return json::read_record(s, d);
}

json::JResult<TitleSpec> title_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, read_title_spec);
}

// The object form is used even when only the text is set, so a title read from a bare string is
// not written back as one.
void write_title_spec(std::string& out, const TitleSpec& t) {
  json::ObjectWriter w(out);
  json::serialize_field_str(w, "text", t.text);
  detail::put_opt_str(w, "subtitle", t.subtitle);
  detail::put_opt_str(w, "anchor", t.anchor);
  detail::put_opt_f64(w, "offset", t.offset);
  detail::put_opt_f64(w, "font_size", t.font_size);
  detail::put_opt_str(w, "font_weight", t.font_weight);
  detail::put_opt_str(w, "color", t.color);
  detail::put_opt_f64(w, "subtitle_font_size", t.subtitle_font_size);
  detail::put_opt_str(w, "subtitle_color", t.subtitle_color);
  w.end();
}

// Tests the three numeric members in the order they are written and returns the key of the first
// that is NaN or infinite, so a caller can name it.
std::optional<std::string> first_non_finite_member(const TitleSpec& t) {
  if (detail::non_finite(t.offset)) return "offset";
  if (detail::non_finite(t.font_size)) return "font_size";
  if (detail::non_finite(t.subtitle_font_size)) return "subtitle_font_size";
  return std::nullopt;
}

}  // namespace tvx::spec
