// The declarative record reader: a record type is described once by a table of fields,
// and one engine reads its object form and its array form, from the JSON text or from a
// buffered value.
//
//   struct Range { double lo = 0; double hi = 1; std::optional<std::string> name; };
//   const RecordDesc<Range>& range_desc() {
//     static const RecordDesc<Range> d{"struct Range", {
//         field("lo", &Range::lo, read_f64, Absent::Required),
//         field("hi", &Range::hi, read_f64, Absent::Default),
//         field("name", &Range::name, opt(read_string), Absent::None, {"label"}),
//     }};
//     return d;
//   }
//   auto r = read_record(src, range_desc());
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/number_text.hpp"
#include "json/read.hpp"

namespace tvx::json {

// What a missing key (object form) or a missing element (array form, the array ended
// before it) becomes.
enum class Absent : std::uint8_t {
  Required,  // object: "missing field `{}`"; array: invalid length
  None,      // optional: object: stays empty; array: the element must be present
  Default,   // keeps the record's default member value in both forms
};

template <class R>
struct FieldDesc {
  std::string_view key;                   // main key (messages name it)
  std::vector<std::string_view> aliases;  // other accepted spellings
  Absent absent = Absent::Required;
  std::function<JStatus(Src, R&)> read;
};

// A field reading `member` with `reader` (any callable Src -> JResult<T>).
template <class R, class T, class F>
FieldDesc<R> field(std::string_view key, T R::*member, F reader, Absent absent,
                   std::vector<std::string_view> aliases = {}) {
  return FieldDesc<R>{key, std::move(aliases), absent, [member, reader](Src s, R& rec) -> JStatus {
                        auto v = reader(s);
                        if (!v.ok()) return tvx::err(std::move(v).error());
                        rec.*member = std::move(v).value();
                        return tvx::ok();
                      }};
}

// A field read in place: `into` (Src, T&) -> JStatus fills the member, which holds its
// default (the record is value-initialised and every field is read at most once).
template <class R, class T, class Into>
FieldDesc<R> field_into(std::string_view key, T R::*member, Into into, Absent absent,
                        std::vector<std::string_view> aliases = {}) {
  return FieldDesc<R>{key, std::move(aliases), absent,
                      [member, into](Src s, R& rec) -> JStatus { return into(s, rec.*member); }};
}

// A field read in place into an optional-like member (std::optional<T> or a Boxed<T>):
// null leaves it empty, anything else is read by `into` (Src, T&) -> JStatus into a
// freshly value-initialised T, so large records are not moved through results.
template <class R, class Box, class Into>
FieldDesc<R> field_in_place(std::string_view key, Box R::*member, Into into, Absent absent,
                            std::vector<std::string_view> aliases = {}) {
  return FieldDesc<R>{key, std::move(aliases), absent, [member, into](Src s, R& rec) -> JStatus {
                        Box& box = rec.*member;
                        if (s.is_text()) {
                          Reader& r = *s.text;
                          if (r.peek_ws() == 'n') {
                            TVX_TRY(r.parse_literal());
                            box.reset();
                            return tvx::ok();
                          }
                        } else if (s.node->is_null()) {
                          box.reset();
                          return tvx::ok();
                        }
                        return into(s, box.emplace());
                      }};
}

enum class UnknownKeys : std::uint8_t { Skip, Refuse };
enum class ArrayForm : std::uint8_t { Accepted, Refused };

template <class R>
struct RecordDesc {
  // "struct TitleSpec", "struct variant SelectionSpec::Point"
  std::string description;
  std::vector<FieldDesc<R>> fields;
  UnknownKeys unknown = UnknownKeys::Skip;
  ArrayForm array_form = ArrayForm::Accepted;

  // "{description} with {n} elements" (" element" for one).
  std::string array_text() const {
    std::string s = description + " with ";
    append_u64(s, fields.size());
    s += fields.size() == 1 ? " element" : " elements";
    return s;
  }
  std::vector<std::string_view> keys() const {
    std::vector<std::string_view> k;
    for (const auto& f : fields) k.push_back(f.key);
    return k;
  }
  // Index of the field named by `key` (main key or alias), or fields.size().
  std::size_t find(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (same_name(fields[i].key, key)) return i;
      for (auto a : fields[i].aliases)
        if (same_name(a, key)) return i;
    }
    return fields.size();
  }
};

namespace detail {

// Which fields of a record were read: bits in place for up to 128 fields, a vector past.
class SeenSet {
 public:
  explicit SeenSet(std::size_t n) {
    if (n > kInline) big_.assign(n, false);
  }
  bool operator[](std::size_t i) const {
    if (!big_.empty()) return big_[i];
    return (bits_[i / 64] >> (i % 64)) & 1U;
  }
  void set(std::size_t i) {
    if (!big_.empty()) {
      big_[i] = true;
    } else {
      bits_[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }

 private:
  static constexpr std::size_t kInline = 128;
  std::uint64_t bits_[2] = {0, 0};
  std::vector<bool> big_;
};

template <class R>
JStatus settle_missing(const RecordDesc<R>& d, const SeenSet& seen) {
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    if (!seen[i] && d.fields[i].absent == Absent::Required) return fail(missing_field(d.fields[i].key));
  }
  return tvx::ok();
}

template <class R>
JStatus record_from_node(const Value& v, const RecordDesc<R>& d, R& rec) {
  if (v.kind == Value::Kind::Object) {
    SeenSet seen(d.fields.size());
    for (const auto& [key, val] : v.members) {
      const std::size_t i = d.find(key);
      if (i == d.fields.size()) {
        if (d.unknown == UnknownKeys::Refuse) return fail(unknown_field(key, d.keys()));
        continue;
      }
      if (seen[i]) return fail(duplicate_field(d.fields[i].key));
      TVX_TRY(d.fields[i].read(Src(val), rec));
      seen.set(i);
    }
    TVX_TRY(settle_missing(d, seen));
    return tvx::ok();
  }
  if (v.kind == Value::Kind::Array && d.array_form == ArrayForm::Accepted) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      if (k >= v.items.size()) {
        if (d.fields[i].absent == Absent::Default) continue;
        return fail(invalid_length(i, d.array_text()));
      }
      TVX_TRY(d.fields[i].read(Src(v.items[k++]), rec));
    }
    if (k < v.items.size()) return fail(invalid_length(v.items.size(), elements_in_sequence(k)));
    return tvx::ok();
  }
  return fail(invalid_type(describe(v), d.description));
}

template <class R>
JStatus record_object_text(Reader& r, const RecordDesc<R>& d, R& rec) {
  SeenSet seen(d.fields.size());
  std::string scratch;
  bool first = true;
  for (;;) {
    TVX_TRY_ASSIGN(std::optional<std::string_view> key, r.map_next_key_view(first, scratch));
    if (!key) break;
    const std::size_t i = d.find(*key);
    if (i == d.fields.size()) {
      if (d.unknown == UnknownKeys::Refuse) return fail(unknown_field(*key, d.keys()));
      TVX_TRY(r.map_colon());
      TVX_TRY(r.skip_value());
      continue;
    }
    if (seen[i]) return fail(duplicate_field(d.fields[i].key));
    TVX_TRY(r.map_colon());
    TVX_TRY(d.fields[i].read(Src(r), rec));
    seen.set(i);
  }
  return settle_missing(d, seen);
}

template <class R>
JStatus record_array_text(Reader& r, const RecordDesc<R>& d, R& rec) {
  bool first = true;
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    TVX_TRY_ASSIGN(bool more, r.seq_next(first));
    if (!more) {
      if (d.fields[i].absent == Absent::Default) continue;
      return fail(invalid_length(i, d.array_text()));
    }
    TVX_TRY(d.fields[i].read(Src(r), rec));
  }
  return tvx::ok();
}

}  // namespace detail

// Reads one record in its object form or (when accepted) its array form into `rec`,
// which holds the record's defaults (a value-initialised R).
template <class R>
JStatus read_record_into(Src s, const RecordDesc<R>& d, R& rec) {
  if (!s.is_text()) return detail::record_from_node(*s.node, d, rec);
  Reader& r = *s.text;
  const int c = r.peek_ws();
  if (c < 0) return tvx::err(r.error_peek("EOF while parsing a value"));
  const bool object = c == '{';
  if (!object && !(c == '[' && d.array_form == ArrayForm::Accepted)) {
    return tvx::err(r.invalid_type_here(d.description));
  }
  TVX_TRY(r.enter());
  r.bump();
  auto st = object ? detail::record_object_text(r, d, rec) : detail::record_array_text(r, d, rec);
  if (!st.ok()) return tvx::err(r.close_after_error(std::move(st).error(), object ? '}' : ']'));
  TVX_TRY(object ? r.map_end() : r.seq_end());
  r.leave();
  return tvx::ok();
}

// Reads one record in its object form or (when accepted) its array form.
template <class R>
JResult<R> read_record(Src s, const RecordDesc<R>& d) {
  R rec{};
  TVX_TRY(read_record_into(s, d, rec));
  return rec;
}

// Reads the record of one alternative R of a variant V (a tagged form whose tag has been read)
// and gives it as V.
template <class V, class R>
JResult<V> read_alternative(Src s, const RecordDesc<R>& d) {
  V out(std::in_place_type<R>);
  TVX_TRY(read_record_into(s, d, std::get<R>(out)));
  return out;
}

// A reader object for a record, for use in field tables and combinators.
template <class R>
auto record(const RecordDesc<R>& d) {
  return [&d](Src s) { return read_record(s, d); };
}

}  // namespace tvx::json
