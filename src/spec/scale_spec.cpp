/*
 * Turns the JSON form of a scale request into a ScaleSpec and back, and answers questions about a
 * request already read. Reading goes from read_scale_spec, which settles the kind, to read_kind,
 * which picks the field descriptors of that kind and hands the entries to the record readers. One
 * index ties the code together: the order of scale_tags, of the ScaleSpec alternatives and of the
 * cases in read_kind must agree, as the writer finds its tag by the variant index. A request
 * without a type carries an untyped flag from reader to writer, so that it is written without a
 * type again. The remaining functions visit the finished variant and change nothing.
 */
#include "spec/scale_spec.hpp"

#include "base/panic.hpp"
#include "json/number_text.hpp"
#include "spec/annotation.hpp"
#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;

namespace {

// The readers are listed in the order of the OrdinalRangeValue alternatives, number first and text
// second. Each element is read by itself, so one list may mix both, as in [1, "red"].
json::JResult<OrdinalRangeValue> read_range_value(json::Src s) {
  return json::read_untagged<OrdinalRangeValue>(
      s, "OrdinalRangeValue",
      [](const json::Value& v) -> json::JResult<OrdinalRangeValue> {
        // A failure here is handed back as an error value rather than thrown, since this is one of
        // two readers for the same element.
        auto d = json::f64_of(v);
        if (!d.ok()) return tvx::err(std::move(d).error());
        return OrdinalRangeValue(d.value());
      },
      [](const json::Value& v) -> json::JResult<OrdinalRangeValue> {
        auto t = json::string_of(v);
        if (!t.ok()) return tvx::err(std::move(t).error());
        return OrdinalRangeValue(std::move(t).value());
      });
}

// Readers shared by the descriptors below. A member stored as std::optional is read through
// opt(...), while a plain member such as clamp or nice takes the bare reader.
const auto f64_list = opt(json::list(json::read_f64));
const auto str_list = opt(json::list(json::read_string));
const auto opt_str = opt(json::read_string);
const auto opt_f64 = opt(json::read_f64);

// The six shared keys, used both to read the common members and to decide which entries belong to
// them. "domain" has to stay the first field, because time_common_desc replaces the field at index
// 0.
const RecordDesc<ScaleCommon>& common_desc() {
  static const RecordDesc<ScaleCommon> d{"struct ScaleCommon",
                                         {
                                             field("domain", &ScaleCommon::domain, f64_list, Absent::Default),
                                             field("range", &ScaleCommon::range, f64_list, Absent::Default),
                                             field("clamp", &ScaleCommon::clamp, json::read_bool, Absent::Default),
                                             field("padding", &ScaleCommon::padding, opt_f64, Absent::Default),
                                             field("scheme", &ScaleCommon::scheme, opt_str, Absent::Default),
                                             field("domainParam", &ScaleCommon::domain_param, opt_str, Absent::Default),
                                         }};
  return d;
}

// The members a time scale shares: a domain of instants, each a number (milliseconds) or a date
// text (read_place), as every place on a time axis is given.
const RecordDesc<ScaleCommon>& time_common_desc() {
  // Built once from a copy of common_desc(), so the other five members read the same way for time
  // scales, and the changed domain reader does not reach the other kinds.
  static const RecordDesc<ScaleCommon> d = [] {
    RecordDesc<ScaleCommon> t = common_desc();
    // Index 0 is the "domain" field of common_desc(). The key and the target member are unchanged
    // and only the reader differs, so instants still end up as doubles in ScaleCommon::domain.
    t.fields[0] = field("domain", &ScaleCommon::domain, opt(json::list(read_number_or_date)), Absent::Default);
    return t;
  }();
  return d;
}

// Gives each kind a description of the same shape, such as "struct variant ScaleSpec::Log", which
// read_common_kind puts in its error when the content is not an object.
template <class R>
RecordDesc<R> own(std::string name, std::vector<json::FieldDesc<R>> fields) {
  return RecordDesc<R>{"struct variant ScaleSpec::" + name, std::move(fields)};
}

// A kind that shares the common members: object form only; its own keys first, then the
// common keys among the entries set aside.
template <class R>
json::JResult<ScaleSpec> read_common_kind(json::Value& rest, const RecordDesc<R>& d,
                                          const RecordDesc<ScaleCommon>& common_of = common_desc()) {
  // This check comes before the entries are sorted, since the loop below reads members, which only
  // make sense for an object.
  if (rest.kind != json::Value::Kind::Object) return json::fail(json::invalid_type("sequence", d.description));
  json::Value mine = json::Value::object();
  json::Value others = json::Value::object();
  // Room for the case where every entry is a common one. The entries are moved, not copied, so a
  // long domain list is not duplicated.
  others.members.reserve(rest.members.size());
  // (a key neither reads is noted here, against the keys of both)
  std::vector<std::string_view> accepted;
  // Splits the entries in two while keeping their order. For a log scale, {"base": 2, "domain":
  // [1, 100], "foo": 0} puts base in mine, domain in others, and notes foo. Entries moved out
  // leave empty shells in rest, so the caller must not read rest afterwards.
  for (auto& m : rest.members) {
    // find gives an index below fields.size() when the key is known. The kind's own keys are tried
    // first, so a key listed in both would go to the kind.
    if (d.find(m.first) < d.fields.size()) {
      mine.members.push_back(std::move(m));
    } else if (common_desc().find(m.first) < common_desc().fields.size()) {
      // The lookup uses common_desc() even when common_of is the time version. That works because
      // both hold the same keys; a key added to only one of them would be sorted wrongly.
      others.members.push_back(std::move(m));
    } else {
      // The list of accepted keys is put together only when the first unknown key turns up, then
      // reused for later ones. For linear it runs nice, zero, then the six common keys.
      if (accepted.empty()) {
        accepted = d.keys();
        for (auto k : common_desc().keys()) accepted.push_back(k);
      }
      // An unknown key is noted and left out of both halves; it does not end the read here.
      json::note_unread_key(m.first, accepted);
    }
  }
  // The kind's own members are read before the common ones, so when both halves hold a bad value,
  // the error returned is the one from the kind's own half, whatever the order in the text.
  auto rec = json::read_record(json::Src(static_cast<const json::Value&>(mine)), d);
  if (!rec.ok()) return tvx::err(std::move(rec).error());
  auto common = json::read_record(json::Src(static_cast<const json::Value&>(others)), common_of);
  if (!common.ok()) return tvx::err(std::move(common).error());
  R out = std::move(rec).value();
  // No descriptor in read_kind lists common as a field, so it is filled here from the second
  // record. Without this step the shared members read above would be lost.
  out.common = std::move(common).value();
  return ScaleSpec(std::move(out));
}

// The kind of a request without a type that lists texts in its domain or range: an ordinal
// one, read with its scheme (past the fourteen tags).
constexpr std::size_t kUntypedOrdinal = 14;

// Whether an object's `key` is a list holding a text.
bool lists_text(const json::Value& object, std::string_view key) {
  // Content that is not an object has no keys to look at, so it counts as holding no texts and
  // read_scale_spec goes on with the ordinary kind.
  if (object.kind != json::Value::Kind::Object) return false;
  // One text is enough: [1, "a"] gives true, while [1, 2], an empty list and a lone text outside a
  // list give false. A repeated key has each of its lists looked at.
  for (const auto& [k, v] : object.members)
    if (k == key && v.kind == json::Value::Kind::Array)
      for (const json::Value& e : v.items)
        if (e.kind == json::Value::Kind::String) return true;
  return false;
}

// Reads the kind from the tagged content, taking its entries.
json::JResult<ScaleSpec> read_kind(std::size_t variant, json::Value& rest) {
  using namespace scale;
  // Case numbers are tag indexes, so a new kind needs its tag, its variant alternative and its
  // case at the same position. Adding a fifteenth tag would also collide with kUntypedOrdinal,
  // which is 14. Each descriptor is a local static, built the first time its kind is read.
  switch (variant) {
    case 0: {
      // Kinds that hold a ScaleCommon list only their own keys here; read_common_kind adds the
      // shared ones.
      static const auto d = own<Linear>("Linear", {field("nice", &Linear::nice, json::read_bool, Absent::Default),
                                                   field("zero", &Linear::zero, json::read_bool, Absent::Default)});
      return read_common_kind(rest, d);
    }
    case 1: {
      static const auto d = own<Log>("Log", {field("base", &Log::base, json::read_f64, Absent::Default),
                                             field("nice", &Log::nice, json::read_bool, Absent::Default)});
      return read_common_kind(rest, d);
    }
    case 2: {
      static const auto d = own<Time>("Time", {field("nice", &Time::nice, json::read_bool, Absent::Default)});
      // The time descriptor is passed so that the domain may hold dates as well as numbers. Utc
      // does the same below.
      return read_common_kind(rest, d, time_common_desc());
    }
    case 3: {
      static const auto d =
          own<Symlog>("Symlog", {field("constant", &Symlog::constant, json::read_f64, Absent::Default),
                                 field("nice", &Symlog::nice, json::read_bool, Absent::Default)});
      return read_common_kind(rest, d);
    }
    case 4: {
      // Ordinal has its own domain of texts and a range of mixed elements, so it cannot use the
      // common members. A scheme is not among the keys of the typed form.
      static const auto d = own<Ordinal>(
          "Ordinal", {field("domain", &Ordinal::domain, str_list, Absent::Default),
                      field("range", &Ordinal::range, opt(json::list(read_range_value)), Absent::Default),
                      field("padding", &Ordinal::padding, json::read_f64, Absent::Default)});
      return json::read_alternative<ScaleSpec>(json::Src(rest), d);
    }
    case kUntypedOrdinal: {
      // (the request without a type of a channel of categories names their palette too)
      static const auto d = own<Ordinal>(
          "Ordinal", {field("domain", &Ordinal::domain, str_list, Absent::Default),
                      field("range", &Ordinal::range, opt(json::list(read_range_value)), Absent::Default),
                      field("padding", &Ordinal::padding, json::read_f64, Absent::Default),
                      field("scheme", &Ordinal::scheme, opt_str, Absent::Default)});
      auto out = json::read_alternative<ScaleSpec>(json::Src(rest), d);
      // The read succeeded with an Ordinal descriptor, so std::get finds that alternative. The
      // flag is not a JSON key; it can only be set here, and it makes the writer leave out "type".
      if (out.ok()) std::get<Ordinal>(out.value()).untyped = true;
      return out;
    }
    case 5: {
      static const auto d = own<Pow>("Pow", {field("exponent", &Pow::exponent, json::read_f64, Absent::Default)});
      return read_common_kind(rest, d);
    }
    case 6: {
      // No keys of its own, so every known entry goes to the common half.
      static const auto d = own<Sqrt>("Sqrt", {});
      return read_common_kind(rest, d);
    }
    case 7: {
      static const auto d = own<Utc>("Utc", {field("nice", &Utc::nice, json::read_bool, Absent::Default)});
      return read_common_kind(rest, d, time_common_desc());
    }
    case 8: {
      // padding is a plain number with a default, while paddingInner and paddingOuter are
      // optional, which lets later code tell a missing one from one set to 0.
      static const auto d = own<Band>("Band", {field("domain", &Band::domain, str_list, Absent::Default),
                                               field("padding", &Band::padding, json::read_f64, Absent::Default),
                                               field("paddingInner", &Band::padding_inner, opt_f64, Absent::Default),
                                               field("paddingOuter", &Band::padding_outer, opt_f64, Absent::Default),
                                               field("align", &Band::align, json::read_f64, Absent::Default)});
      return json::read_alternative<ScaleSpec>(json::Src(rest), d);
    }
    case 9: {
      static const auto d = own<Point>("Point", {field("domain", &Point::domain, str_list, Absent::Default),
                                                 field("padding", &Point::padding, json::read_f64, Absent::Default),
                                                 field("align", &Point::align, json::read_f64, Absent::Default),
                                                 field("reverse", &Point::reverse, json::read_bool, Absent::Default)});
      return json::read_alternative<ScaleSpec>(json::Src(rest), d);
    }
    case 10: {
      static const auto d =
          own<Sequential>("Sequential", {field("scheme", &Sequential::scheme, opt_str, Absent::Default),
                                         field("domain", &Sequential::domain, f64_list, Absent::Default),
                                         field("reverse", &Sequential::reverse, json::read_bool, Absent::Default)});
      return json::read_alternative<ScaleSpec>(json::Src(rest), d);
    }
    case 11: {
      static const auto d =
          own<Diverging>("Diverging", {field("scheme", &Diverging::scheme, opt_str, Absent::Default),
                                       field("domain", &Diverging::domain, f64_list, Absent::Default),
                                       field("domainMid", &Diverging::domain_mid, opt_f64, Absent::Default)});
      return json::read_alternative<ScaleSpec>(json::Src(rest), d);
    }
    case 12: {
      // The types are the reverse of what band and ordinal use for the domain: numbers in the
      // domain, texts in the range.
      static const auto d = own<Quantize>("Quantize", {field("domain", &Quantize::domain, f64_list, Absent::Default),
                                                       field("range", &Quantize::range, str_list, Absent::Default)});
      return json::read_alternative<ScaleSpec>(json::Src(rest), d);
    }
    case 13: {
      static const auto d =
          own<BinOrdinal>("BinOrdinal", {field("bins", &BinOrdinal::bins, f64_list, Absent::Default),
                                         field("scheme", &BinOrdinal::scheme, opt_str, Absent::Default)});
      return json::read_alternative<ScaleSpec>(json::Src(rest), d);
    }
  }
  // Reached only with an index that has no case, for example when a tag was added to scale_tags
  // without a reader.
  tvx::panic("read_scale_spec: tag index out of range");
}

// Writes the shared members in the order of common_desc(). The domain is written as numbers for
// time scales too, so a date given as text does not come back as text.
void write_common(json::ObjectWriter& w, const ScaleCommon& c) {
  detail::put_opt_f64_list(w, "domain", c.domain);
  detail::put_opt_f64_list(w, "range", c.range);
  json::serialize_field_bool(w, "clamp", c.clamp);
  detail::put_opt_f64(w, "padding", c.padding);
  detail::put_opt_str(w, "scheme", c.scheme);
  detail::put_opt_str(w, "domainParam", c.domain_param);
}

// Checks the three members that hold floats, in the order they are written, and names the first
// bad one by its JSON key.
std::optional<std::string> common_non_finite(const ScaleCommon& c) {
  if (detail::non_finite(c.domain)) return "domain";
  if (detail::non_finite(c.range)) return "range";
  if (detail::non_finite(c.padding)) return "padding";
  return std::nullopt;
}

}  // namespace

// The position in this list is the kind's number: "linear" is 0 and "bin-ordinal" is 13. The list
// is static, so the reference and the views in it stay valid.
const std::vector<std::string_view>& scale_tags() {
  static const std::vector<std::string_view> tags{"linear", "log",   "time",       "symlog",    "ordinal",
                                                  "pow",    "sqrt",  "utc",        "band",      "point",
                                                  "sequential", "diverging", "quantize", "bin-ordinal"};
  return tags;
}

// Some traced inputs: {"type": "log"} goes to case 1; {"domain": ["a", "b"]} goes to the untyped
// ordinal; {"domain": [0, 5]} and {} both become a linear scale marked untyped.
json::JResult<ScaleSpec> read_scale_spec(json::Src s) {
  // (an object without a "type" is the channel's own kind of scale: read as a linear one that
  // says so)
  auto tagged = json::read_tagged(s, "type", scale_tags(), "internally tagged enum ScaleSpec", 0);
  if (!tagged.ok()) return tvx::err(std::move(tagged).error());
  // (texts in its domain or range: the categories of a channel of categories, in an ordinal
  // scale; else numbers, in a linear one whose kind the channel makes its own)
  json::Value& rest = tagged.value().rest;
  // Only a missing type sends the request to the ordinal reader. {"type": "linear", "domain":
  // ["a"]} stays linear, and its text meets the reader for numbers.
  if (!tagged.value().tag_given && (lists_text(rest, "domain") || lists_text(rest, "range")))
    return read_kind(kUntypedOrdinal, rest);
  auto kind = read_kind(tagged.value().variant, rest);
  // std::get relies on the fallback index 0 passed to read_tagged, which is linear. With another
  // fallback it would throw for requests without a type.
  if (kind.ok() && !tagged.value().tag_given) std::get<scale::Linear>(kind.value()).untyped = true;
  return kind;
}

json::JResult<std::optional<ScaleSpec>> option_scale_spec_from_json(json::Src s) {
  return json::read_optional(s, read_scale_spec);
}

json::JResult<ScaleSpec> scale_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, read_scale_spec);
}

void write_scale_spec(std::string& out, const ScaleSpec& s) {
  using namespace scale;
  json::ObjectWriter w(out);
  const auto* linear = std::get_if<scale::Linear>(&s);
  const auto* ordinal = std::get_if<scale::Ordinal>(&s);
  // Leaving out the type for untyped requests lets the written text take the same path through
  // read_scale_spec when it is read again. For the rest, s.index() picks the tag, which is why the
  // variant order must match scale_tags.
  if (!(linear && linear->untyped) && !(ordinal && ordinal->untyped))
    json::serialize_field_str(w, "type", scale_tags()[s.index()]);
  // The order of calls in each branch is the order of keys in the output. Log, symlog and pow put
  // their own number before the common members, and nice comes after them.
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Linear>) {
          write_common(w, k.common);
          json::serialize_field_bool(w, "nice", k.nice);
          json::serialize_field_bool(w, "zero", k.zero);
        } else if constexpr (std::is_same_v<K, Log>) {
          json::serialize_field_f64(w, "base", k.base);
          write_common(w, k.common);
          json::serialize_field_bool(w, "nice", k.nice);
        } else if constexpr (std::is_same_v<K, Time> || std::is_same_v<K, Utc>) {
          write_common(w, k.common);
          json::serialize_field_bool(w, "nice", k.nice);
        } else if constexpr (std::is_same_v<K, Symlog>) {
          json::serialize_field_f64(w, "constant", k.constant);
          write_common(w, k.common);
          json::serialize_field_bool(w, "nice", k.nice);
        } else if constexpr (std::is_same_v<K, Ordinal>) {
          detail::put_opt_str_list(w, "domain", k.domain);
          // The elements differ in type, so this list is written by hand. The key goes through w,
          // then the array writer and the append calls share the same out, so a.end() must come
          // before the next field of w.
          if (k.range) {
            w.key("range");
            json::ArrayWriter a(out);
            for (const auto& e : *k.range) {
              a.element();
              if (const double* d = std::get_if<double>(&e)) {
                append_json_f64(out, *d);
              } else {
                json::append_json_string(out, std::get<std::string>(e));
              }
            }
            a.end();
          }
          json::serialize_field_f64(w, "padding", k.padding);
          // Read from JSON, only an untyped ordinal can have a scheme, since the typed descriptor
          // has no such key.
          detail::put_opt_str(w, "scheme", k.scheme);
        } else if constexpr (std::is_same_v<K, Pow>) {
          json::serialize_field_f64(w, "exponent", k.exponent);
          write_common(w, k.common);
        } else if constexpr (std::is_same_v<K, Sqrt>) {
          write_common(w, k.common);
        } else if constexpr (std::is_same_v<K, Band>) {
          detail::put_opt_str_list(w, "domain", k.domain);
          json::serialize_field_f64(w, "padding", k.padding);
          detail::put_opt_f64(w, "paddingInner", k.padding_inner);
          detail::put_opt_f64(w, "paddingOuter", k.padding_outer);
          json::serialize_field_f64(w, "align", k.align);
        } else if constexpr (std::is_same_v<K, Point>) {
          detail::put_opt_str_list(w, "domain", k.domain);
          json::serialize_field_f64(w, "padding", k.padding);
          json::serialize_field_f64(w, "align", k.align);
          json::serialize_field_bool(w, "reverse", k.reverse);
        } else if constexpr (std::is_same_v<K, Sequential>) {
          detail::put_opt_str(w, "scheme", k.scheme);
          detail::put_opt_f64_list(w, "domain", k.domain);
          json::serialize_field_bool(w, "reverse", k.reverse);
        } else if constexpr (std::is_same_v<K, Diverging>) {
          detail::put_opt_str(w, "scheme", k.scheme);
          detail::put_opt_f64_list(w, "domain", k.domain);
          detail::put_opt_f64(w, "domainMid", k.domain_mid);
        } else if constexpr (std::is_same_v<K, Quantize>) {
          detail::put_opt_f64_list(w, "domain", k.domain);
          detail::put_opt_str_list(w, "range", k.range);
        } else if constexpr (std::is_same_v<K, BinOrdinal>) {
          detail::put_opt_f64_list(w, "bins", k.bins);
          detail::put_opt_str(w, "scheme", k.scheme);
        }
      },
      s);
  // Closes the object; until then out holds an unfinished text.
  w.end();
}

std::string scale_spec_to_json(const ScaleSpec& s) {
  std::string out;
  write_scale_spec(out, s);
  return out;
}

// The views point at string literals, so they outlive s. A linear scale with domain [0, 10] and
// clamp true gives "domain", "clamp". Neither "type" nor the untyped flag is reported.
std::vector<std::string_view> scale_keys_given(const ScaleSpec& s) {
  using namespace scale;
  std::vector<std::string_view> out;
  auto note = [&](std::string_view key, bool given) {
    if (given) out.push_back(key);
  };
  // An absent list and an empty one are treated alike, so "domain": [] does not count as given.
  auto list = [](const auto& l) { return l && !l->empty(); };
  auto common = [&](const ScaleCommon& c) {
    note("domain", list(c.domain));
    note("range", list(c.range));
    note("clamp", c.clamp);
    note("padding", c.padding.has_value());
    note("scheme", c.scheme.has_value());
    note("domainParam", c.domain_param.has_value());
  };
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        // Defaults are taken from a fresh struct, so a change in the header carries over. A log
        // base of 10 is not listed even if the request spelled it out, while 2 is.
        if constexpr (std::is_same_v<K, Log>) note("base", k.base != Log{}.base);
        if constexpr (std::is_same_v<K, Symlog>) note("constant", k.constant != Symlog{}.constant);
        if constexpr (std::is_same_v<K, Pow>) note("exponent", k.exponent != Pow{}.exponent);
        // The requires test picks the kinds that have a common member, so a new kind with one is
        // covered without a change here. The next line does the same for nice.
        if constexpr (requires { k.common; }) common(k.common);
        if constexpr (requires { k.nice; }) note("nice", k.nice);
        if constexpr (std::is_same_v<K, Linear>) note("zero", k.zero);
        if constexpr (std::is_same_v<K, Ordinal>) {
          note("domain", list(k.domain));
          note("range", list(k.range));
          note("padding", k.padding != Ordinal{}.padding);
          note("scheme", k.scheme.has_value());
        } else if constexpr (std::is_same_v<K, Band>) {
          note("domain", list(k.domain));
          note("padding", k.padding != Band{}.padding);
          note("paddingInner", k.padding_inner.has_value());
          note("paddingOuter", k.padding_outer.has_value());
          note("align", k.align != Band{}.align);
        } else if constexpr (std::is_same_v<K, Point>) {
          note("domain", list(k.domain));
          note("padding", k.padding != Point{}.padding);
          note("align", k.align != Point{}.align);
          note("reverse", k.reverse);
        } else if constexpr (std::is_same_v<K, Sequential> || std::is_same_v<K, Diverging>) {
          // Sequential and Diverging share scheme and domain and differ only in the last key,
          // chosen at compile time because the other member does not exist.
          note("scheme", k.scheme.has_value());
          note("domain", list(k.domain));
          if constexpr (std::is_same_v<K, Sequential>) note("reverse", k.reverse);
          else note("domainMid", k.domain_mid.has_value());
        } else if constexpr (std::is_same_v<K, Quantize>) {
          note("domain", list(k.domain));
          note("range", list(k.range));
        } else if constexpr (std::is_same_v<K, BinOrdinal>) {
          note("bins", list(k.bins));
          note("scheme", k.scheme.has_value());
        }
      },
      s);
  return out;
}

std::optional<std::string> unsound_number(const ScaleSpec& s) {
  const auto* log = std::get_if<scale::Log>(&s);
  // Written as the condition to accept, so NaN, for which base > 0 is false, is refused together
  // with 0, -2 and 1. A base of 0.5 passes, and so does infinity, which first_non_finite_member
  // reports instead.
  if (!log || (log->base > 0 && log->base != 1)) return std::nullopt;
  return "base must be above 0 and not 1, got " + message_number(log->base);
}

// Checks go in a fixed order and stop at the first hit: a log scale with both an infinite base and
// a NaN in its domain gives "base". The result is the JSON key, not the C++ member name.
std::optional<std::string> first_non_finite_member(const ScaleSpec& s) {
  using namespace scale;
  return std::visit(
      [](const auto& k) -> std::optional<std::string> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Log>) {
          if (detail::non_finite(k.base)) return "base";
        }
        if constexpr (std::is_same_v<K, Symlog>) {
          if (detail::non_finite(k.constant)) return "constant";
        }
        if constexpr (std::is_same_v<K, Pow>) {
          if (detail::non_finite(k.exponent)) return "exponent";
        }
        // Kinds with common members return from here, after their own number was checked above.
        // The branches that follow serve the kinds without them.
        if constexpr (requires { k.common; }) {
          return common_non_finite(k.common);
        } else if constexpr (std::is_same_v<K, Ordinal>) {
          if (k.range) {
            for (const auto& e : *k.range) {
              // Text elements are skipped, as get_if gives null for them. The answer names the
              // list, not the position of the bad element.
              if (const double* d = std::get_if<double>(&e); d && detail::non_finite(*d)) return "range";
            }
          }
          if (detail::non_finite(k.padding)) return "padding";
        } else if constexpr (std::is_same_v<K, Band>) {
          if (detail::non_finite(k.padding)) return "padding";
          if (detail::non_finite(k.padding_inner)) return "paddingInner";
          if (detail::non_finite(k.padding_outer)) return "paddingOuter";
          if (detail::non_finite(k.align)) return "align";
        } else if constexpr (std::is_same_v<K, Point>) {
          if (detail::non_finite(k.padding)) return "padding";
          if (detail::non_finite(k.align)) return "align";
        } else if constexpr (std::is_same_v<K, Sequential> || std::is_same_v<K, Quantize>) {
          // The domain holds the only floats of these two kinds; the range of a quantize scale is
          // texts.
          if (detail::non_finite(k.domain)) return "domain";
        } else if constexpr (std::is_same_v<K, Diverging>) {
          if (detail::non_finite(k.domain)) return "domain";
          if (detail::non_finite(k.domain_mid)) return "domainMid";
        } else if constexpr (std::is_same_v<K, BinOrdinal>) {
          if (detail::non_finite(k.bins)) return "bins";
        }
        // Reached by the kinds without common members once their floats have all passed.
        return std::nullopt;
      },
      s);
}

}  // namespace tvx::spec
