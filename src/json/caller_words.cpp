/*
 * Rewrites an error from the readers into wording that suits the caller, with dict, list, None and
 * True for Python and object, array, null and true for any other origin. The error text is
 * recognised by its opening words, cut into the found and expected parts, and each part is
 * translated separately before the sentence is joined behind the place of the fault. A table
 * supplies a phrase and an example for each described type. Nothing here keeps state, and the
 * matching relies on the exact spelling of the readers' messages: text that fits no known form
 * passes through unchanged.
 */
#include "json/caller_words.hpp"

#include <cstddef>
#include <vector>

#include "json/number_text.hpp"
#include "json/read.hpp"

namespace tvx::json {

namespace {

// substr clamps the count to the length of s, so a text shorter than the prefix compares unequal
// rather than reading past its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "{d}" and "{l}" of the phrases below as the caller's language names them.
std::string in_terms(std::string_view phrase, Origin origin) {
  const bool py = origin == Origin::Python;
  std::string out;
  for (std::size_t i = 0; i < phrase.size(); ++i) {
    // The forms with an article are tried first, because the article changes with the noun: "a
    // {d}" becomes "a dict" but "an object". If the bare "{d}" were the only form, the "a" would
    // already have been copied and the result would read "a object".
    if (phrase.substr(i, 5) == "a {d}") {
      out += py ? "a dict" : "an object";
      // Skips four of the five matched characters; the loop's own increment takes the fifth. The
      // smaller skips below follow the same rule for the three characters of a bare placeholder.
      i += 4;
    } else if (phrase.substr(i, 5) == "a {l}") {
      out += py ? "a list" : "an array";
      i += 4;
    } else if (phrase.substr(i, 3) == "{d}") {
      out += py ? "dict" : "object";
      i += 2;
    } else if (phrase.substr(i, 3) == "{l}") {
      out += py ? "list" : "array";
      i += 2;
    } else {
      out += phrase[i];
    }
  }
  return out;
}

// What each record and enumeration of the readers is to a caller, with an example of its form.
// One line per type the readers describe (their descriptions name the type).
struct Kind {
  // The bare type name, compared whole with what described_type cuts out of a description. A
  // renamed type that is not renamed here falls back to the general phrase of callers_kind.
  std::string_view type;
  // Text for in_terms: only the {d} and {l} placeholders change with the origin, so the braces and
  // literals of the examples appear as written.
  std::string_view phrase;
};
// Searched from the top with the first match winning, so a second entry for the same type would
// have no effect. The views point at string literals and stay valid for the whole run.
constexpr Kind kKinds[] = {
    {"ChartSpec", "a chart: a {d} with its \"mark\", as {\"mark\": \"point\", \"encoding\": {\"x\": {\"field\": \"a\"}}}"},
    {"Layer", "a layer: a {d} with its \"mark\", as {\"mark\": \"line\", \"encoding\": {\"y\": {\"field\": \"v\"}}}"},
    {"Encoding", "channels: a {d} of channels, as {\"x\": {\"field\": \"a\"}, \"y\": {\"field\": \"b\"}}"},
    {"EncodingSpec", "a channel: a {d} naming its column, as {\"field\": \"col\"}"},
    {"AxisSpec", "axis options: a {d}, as {\"title\": \"Year\", \"tick_count\": 5}"},
    {"LegendSpec", "legend options: a {d}, as {\"title\": \"Group\"}, or {\"disabled\": true} to hide the legend"},
    {"EncodingValue", "a constant value: a {d} naming its \"kind\", as {\"kind\": \"color\", \"value\": \"#1f77b4\"}"},
    {"ConditionalEncoding", "a conditional encoding: a {d}, as {\"selection\": \"pick\", \"channel\": \"color\", "
                            "\"if_true\": {\"kind\": \"color\", \"value\": \"red\"}, \"if_false\": {\"kind\": \"color\", "
                            "\"value\": \"gray\"}}"},
    {"Color", "a colour: a {d} of its r, g, b and a, each 0 to 255"},
    {"ScaleSpec", "a scale: a {d} naming its \"type\", as {\"type\": \"log\"}"},
    {"ScaleCommon", "a scale: a {d} naming its \"type\", as {\"type\": \"log\"}"},
    {"OrdinalRangeValue", "a value of a range: a colour (a text) or a number, as \"red\" or 10"},
    {"CoordKind", "a coordinate system: a {d} naming its \"kind\", as {\"kind\": \"polar\"}"},
    {"PositionAdjust", "a position adjustment: a {d} naming its \"type\", as {\"type\": \"stack\"} or "
                       "{\"type\": \"dodge\"}"},
    {"FacetSpec", "a facet: a {d} naming its field and mode, as {\"field\": \"g\", \"mode\": {\"kind\": \"wrap\", "
                  "\"ncols\": 3}}"},
    {"FacetMode", "a facet's mode: a {d} naming its \"kind\", as {\"kind\": \"wrap\", \"ncols\": 3} or "
                  "{\"kind\": \"grid\", \"nrows\": 2, \"ncols\": 2}"},
    {"FacetResolve", "how the panels share their axes: a {d}, as {\"x\": \"independent\", \"y\": \"shared\"}"},
    {"MarkKwargsSpec", "mark style options: a {d}, as {\"opacity\": 0.5, \"stroke_width\": 2}"},
    {"SelectionSpec", "a selection: a {d} naming its \"type\", as {\"type\": \"point\", \"name\": \"pick\"}"},
    {"SelectionMarkStyle", "a selection's mark style: a {d}, as {\"fill\": \"red\", \"opacity\": 0.5}"},
    {"ParameterSpec", "a parameter: a {d} with its \"name\", as {\"name\": \"cutoff\", \"value\": 3}"},
    {"TitleSpec", "a title: a text, or a {d} with its \"text\", as {\"text\": \"Sales\", \"subtitle\": \"2024\"}"},
    {"DataRef", "a data reference: a {d}, as {\"kind\": \"named\", \"name\": \"default\"}"},
    {"ThemeOverridesSpec", "theme keys: a {d}, as {\"background\": \"#ffffff\", \"font_size\": 12}"},
    {"AnnotationSpec", "an annotation: a {d} naming its \"type\", as {\"type\": \"text\", \"x\": 1, \"y\": 2, "
                       "\"text\": \"here\"}"},
    {"CoordValue", "a place: a number in the data's units (on a time axis also a date, as \"2024-03-01\" or "
                   "\"2024-03-01T12:00\"), {\"px\": 10} pixels or {\"norm\": 0.5} of the plot"},
    {"StructuralSpec", "a structural element: a {d} naming its \"type\", as {\"type\": \"secondary_y\", \"field\": "
                       "\"v\"}"},
    {"SecondaryYSpec", "a second y axis: a {d}, as {\"type\": \"secondary_y\", \"field\": \"v\"}"},
    {"BreakAxisSpec", "a broken axis: a {d}, as {\"type\": \"break_axis\", \"axis\": \"y\", \"breaks\": [[10, 90]]}"},
    {"InsetSpec", "an inset: a {d}, as {\"type\": \"inset\", \"svg\": \"<svg ...>\", \"x\": 0.6, \"y\": 0.1}"},
    {"ChartConfig", "a chart configuration: a {d} of sections, as {\"axis\": {\"label_angle\": 45}, \"legend\": "
                    "{\"orient\": \"bottom\"}}"},
    {"AxisConfigSpec", "axis settings: a {d}, as {\"label_angle\": 45, \"tick_count\": 5}"},
    {"LegendConfigSpec", "legend settings: a {d}, as {\"orient\": \"bottom\"}"},
    {"GridConfigSpec", "grid settings: a {d}, as {\"x\": false, \"color\": \"#eeeeee\"}"},
    {"ColorConfigSpec", "colour settings: a {d}, as {\"scheme\": \"viridis\"}"},
    {"TitleConfigSpec", "title settings: a {d}, as {\"font_size\": 16, \"anchor\": \"start\"}"},
    {"PaddingConfigSpec", "padding: a {d}, as {\"top\": 10, \"left\": 20}"},
    {"TransformSpec", "a transform: a {d} naming its \"type\", as {\"type\": \"filter\", \"predicate\": "
                      "\"datum.v > 0\"}"},
    {"BandwidthSpec", "a bandwidth: a {d} naming its \"kind\", as {\"kind\": \"scott\"} or {\"kind\": \"fixed\", "
                      "\"value\": 0.5}"},
    {"BinSpec2DAxis", "bins along an axis: a {d} naming its \"kind\", as {\"kind\": \"sturges\"} or "
                      "{\"kind\": \"fixed\", \"n\": 20}"},
    {"KDepth", "a depth rule: a {d} naming its \"type\", as {\"type\": \"tukey\"}"},
    {"SmoothMethod", "a smoothing method: a name (lm, loess, log_x, sqrt_x), or a polynomial of its degree, as "
                     "{\"poly\": {\"degree\": 2}}"},
    {"SelectionTrigger", "an event: a name (click, mouseout, mouseover, shift_key, dblclick), or an event of "
                         "the caller's own, as {\"custom\": \"keydown\"}"},
    {"ResolutionSpec", "a resolution: \"screen\", a whole number of cells, as 64, or a {l} of two, as [64, 32]"},
    {"WhiskerExtent", "a whisker extent: a number, as 1.5, or \"min-max\""},
};

// The type a reader's description names: "struct variant FacetMode::Wrap with 1 element" ->
// FacetMode; "internally tagged enum ScaleSpec" -> ScaleSpec.
std::string_view described_type(std::string_view d) {
  // "struct variant " has to stand before "struct ": with the shorter prefix first, "struct
  // variant FacetMode::Wrap" would lose only "struct " and give "variant" as its type. The loop
  // stops after one prefix; a description with none of them, such as a bare type name, is kept
  // whole for the cut below.
  for (std::string_view p : {"internally tagged enum ", "struct variant ", "struct ", "untagged enum "})
    if (starts_with(d, p)) {
      d.remove_prefix(p.size());
      break;
    }
  // Cuts at the first colon or space, whichever comes first, dropping "::Wrap" and "with 1
  // element" alike. If neither occurs, end is npos and the whole text is the name.
  const std::size_t end = d.find_first_of(": ");
  return d.substr(0, end);
}

// "struct " also covers the "struct variant " descriptions, so these need no test of their own.
bool is_described_type(std::string_view d) {
  return starts_with(d, "struct ") || starts_with(d, "internally tagged enum ") || starts_with(d, "untagged enum ");
}

// The found-value description of the readers ("string \"x\"", "integer `5`", "map") as the
// caller wrote the value.
std::string found_text(std::string_view f, Origin origin) {
  const bool py = origin == Origin::Python;
  // Drops the prefix, which includes the opening tick, and the last character, the closing tick:
  // "integer `5`" gives "5". Callers must have matched the prefix first.
  auto ticked = [&](std::string_view prefix) { return std::string(f.substr(prefix.size(), f.size() - prefix.size() - 1)); };
  if (f == "null") return py ? "None" : "null";
  if (f == "boolean `true`") return py ? "True" : "true";
  if (f == "boolean `false`") return py ? "False" : "false";
  if (starts_with(f, "integer `")) return ticked("integer `");
  if (starts_with(f, "floating point `")) return ticked("floating point `");
  if (starts_with(f, "string ")) {
    std::string_view quoted = f.substr(7);
    // Swaps the outer double quotes for single ones, so that string "x" reads the text 'x' in
    // Python; whatever stands between the quotes is copied as it is. The size test keeps the
    // subtraction from wrapping around when there is no pair of quotes to remove.
    if (py && quoted.size() >= 2) return "the text '" + std::string(quoted.substr(1, quoted.size() - 2)) + "'";
    return "the text " + std::string(quoted);
  }
  if (f == "sequence") return py ? "a list" : "an array";
  if (f == "map") return py ? "a dict" : "an object";
  return std::string(f);
}

// The expecting text of the readers as what the place takes.
std::string expected_text(std::string_view e, Origin origin) {
  const bool py = origin == Origin::Python;
  if (e == "f64") return "a number";
  if (e == "i64") return "a whole number";
  if (e == "u8") return "a whole number from 0 to 255";
  if (e == "u32" || e == "u64" || e == "usize") return "a whole number, 0 or more";
  if (e == "a string") return "a text";
  if (e == "a boolean") return py ? "True or False" : "true or false";
  if (e == "a sequence") return py ? "a list" : "an array";
  if (e == "unit") return py ? "None" : "null";
  if (e == "variant identifier" || e == "string or map" || e == "map with a single key") return "a name (a text)";
  // Only the count is taken from the message: "a tuple of size 2" becomes "a list of 2 values" for
  // Python and "an array of 2 values" otherwise.
  for (std::string_view p : {"an array of length ", "a tuple of size "})
    if (starts_with(e, p)) return std::string(py ? "a list of " : "an array of ") + std::string(e.substr(p.size())) + " values";
  if (e.size() > 20 && e.substr(e.size() - 20) == " elements in sequence")
    return std::string(py ? "a list of " : "an array of ") + std::string(e.substr(0, e.size() - 20)) + " values";
  if (e == "1 element in sequence") return py ? "a list of 1 value" : "an array of 1 value";
  // Hands a type description to the table lookup, so the caller sees a phrase with an example
  // instead of an internal type name.
  if (is_described_type(e)) return callers_kind(e, origin);
  if (starts_with(e, "variant index")) return "a name (a text)";
  return std::string(e);
}

// "one of `a`, `b`" / "`a` or `b`" / "`a`" -> the names.
std::vector<std::string_view> listed_names(std::string_view list) {
  std::vector<std::string_view> names;
  for (std::size_t i = list.find('`'); i != std::string_view::npos; i = list.find('`', i)) {
    const std::size_t j = list.find('`', i + 1);
    // An opening tick without a partner ends the scan; the names found before it are kept.
    if (j == std::string_view::npos) break;
    names.push_back(list.substr(i + 1, j - i - 1));
    // Continues after the closing tick, as otherwise that tick would be taken for the opening of
    // the next name and the ", " between two names would be returned as one.
    i = j + 1;
  }
  return names;
}

// Tells faults in the syntax of a text from faults in its values, by the opening words of the
// message. in_callers_words uses it to decide whether a message that no other branch reworded gets
// its position in the text.
bool syntax_message(std::string_view m) {
  for (std::string_view p : {"EOF while", "expected `", "expected value", "expected ident", "invalid number",
                             "invalid escape", "invalid unicode", "lone leading", "number out of range",
                             "key must be", "trailing ", "unexpected end", "control character", "recursion limit"})
    if (starts_with(m, p)) return true;
  return false;
}

// The `name` quoted as the caller writes a key: "\"mode\"".
std::string key_text(std::string_view k) { return "\"" + std::string(k) + "\""; }

}  // namespace

std::string given_in_callers_words(std::string_view found, Origin origin) { return found_text(found, origin); }
std::string takes_in_callers_words(std::string_view expected, Origin origin) { return expected_text(expected, origin); }

// Takes a full description or a bare type name, since described_type reduces both to the same key:
// "struct variant FacetMode::Wrap with 1 element" and "FacetMode" find the same entry. A type that
// is not in the table still gets a usable answer, "a dict of its keys" or "an object of its keys".
std::string callers_kind(std::string_view description, Origin origin) {
  const std::string_view type = described_type(description);
  for (const Kind& k : kKinds)
    if (k.type == type) return in_terms(k.phrase, origin);
  // (the records of the transforms: their arguments by name)
  return in_terms("a {d} of its keys", origin);
}

// Tries the known message forms in turn and returns at the first that fits. A message that opens
// like one of them but lacks its expected separator falls through to the end, where its own text
// is kept. The place in the error wins over root, which serves only when the error names none;
// with both empty the sentence starts without a prefix.
std::string in_callers_words(const Error& e, std::string_view root, Origin origin) {
  const std::string place = e.where.empty() ? std::string(root) : e.where;
  const std::string at = place.empty() ? std::string() : place + ": ";
  const std::string_view m = e.message;
  // Keeps what the reader wrote after the quoted key, so that any detail following it is not lost
  // in the rewording.
  auto tail_after = [&](std::size_t n) { return std::string(m.substr(n)); };
  for (std::string_view p : {"invalid type: ", "invalid value: "}) {
    if (!starts_with(m, p)) continue;
    // Searches from the end because the found value may quote the caller's own text, which can
    // itself contain ", expected ". The last occurrence is taken as the separator.
    const std::size_t sep = m.rfind(", expected ");
    if (sep == std::string_view::npos || sep < p.size()) break;
    // The 11 is the length of ", expected ". For Python, the message invalid type: string "x",
    // expected f64 becomes: expected a number; got the text 'x'.
    return at + "expected " + expected_text(m.substr(sep + 11), origin) + "; got " +
           found_text(m.substr(p.size(), sep - p.size()), origin);
  }
  if (starts_with(m, "invalid length ")) {
    // Here the first separator will do, as only a count stands before it. With Python, "invalid
    // length 3, expected a tuple of size 2" turns into "expected a list of 2 values; got a list of
    // 3 values".
    const std::size_t sep = m.find(", expected ");
    if (sep != std::string_view::npos) {
      const std::string n(m.substr(15, sep - 15));
      return at + "expected " + expected_text(m.substr(sep + 11), origin) + "; got " +
             (origin == Origin::Python ? "a list of " : "an array of ") + n + (n == "1" ? " value" : " values");
    }
  }
  if (starts_with(m, "missing field `")) {
    const std::size_t end = m.find('`', 15);
    if (end != std::string_view::npos) {
      const std::string_view key = m.substr(15, end - 15);
      std::string s = at + "the key " + key_text(key) + " is missing";
      // (a channel's, where the place is one; else the column the transform or element reads)
      const bool channel = place.find("encoding") != std::string::npos || place.find("tooltip_fields") != std::string::npos;
      // Only a missing "field" gets a hint, and its wording depends on the place, which may be the
      // root given by the caller when the error has none.
      if (key == "field") s += channel ? " (the column the channel reads, as {\"field\": \"col\"})" : " (the column it reads)";
      return s + tail_after(end + 1);
    }
  }
  if (starts_with(m, "duplicate field `")) {
    const std::size_t end = m.find('`', 17);
    if (end != std::string_view::npos)
      return at + "the key " + key_text(m.substr(17, end - 17)) + " is given twice" + tail_after(end + 1);
  }
  for (std::string_view p : {"unknown field `", "unknown variant `"}) {
    if (!starts_with(m, p)) continue;
    const std::size_t end = m.find("`, ", p.size());
    if (end == std::string_view::npos) break;
    const bool field = p == "unknown field `";
    const std::string given(m.substr(p.size(), end - p.size()));
    // Starting two characters on skips the tick that closes the rejected name, so listed_names
    // pairs the ticks of the accepted names correctly. These views point into the error's message,
    // which outlives this call.
    const std::vector<std::string_view> names = listed_names(m.substr(end + 2));
    if (names.empty()) return at + "'" + given + "' is not read here";
    const std::string_view close = field ? close_name(given, names) : closest_word(given, names);
    const std::string closest = close.empty() ? std::string() : " (closest: '" + std::string(close) + "')";
    // An unknown key shows either the closest key or, when there is none, the full list. An
    // unknown variant, below, shows the full list in both cases and adds the closest name if there
    // is one.
    if (field)
      return at + "'" + given + "' is not a key read here" +
             (closest.empty() ? "; the keys are " + names_list(names) : closest);
    return at + "'" + given + "' is not one of " + names_list(names) + closest;
  }
  constexpr std::string_view kUntagged = "data did not match any variant of untagged enum ";
  if (starts_with(m, kUntagged)) {
    // (the enumeration's name, then what was found when the reader says it)
    const std::string_view rest = m.substr(kUntagged.size());
    // The name must be cut before the semicolon, since described_type stops only at a colon or
    // space and would otherwise look up "CoordValue;" and miss the table. Without a found part,
    // the whole rest is passed on and the sentence ends after the expected kind.
    const std::size_t found = rest.find("; found ");
    const std::string got = found == std::string_view::npos ? std::string()
                                                            : "; got " + found_text(rest.substr(found + 8), origin);
    return at + "expected " + callers_kind(rest.substr(0, found), origin) + got;
  }
  // Reached by messages that no branch above reworded. For a Python caller, and for faults that
  // are not of syntax, the message follows the place unchanged.
  if (!syntax_message(m) || origin == Origin::Python) return at + std::string(m);
  // A fault of the caller's own text: where it stands in that text.
  return at + display(e);
}

}  // namespace tvx::json
