// The declarative record reader: a record type is described once by a table of fields,
// and one engine (compiled once for every record type) reads its object form and its array
// form, from the JSON text or from a buffered value.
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

// One field of a record, for any record type: `read` fills the field of the record behind the
// pointer. The engine below works on these alone, so it is compiled once for every record type.
struct FieldSlot {
  std::string_view key;                   // main key (messages name it)
  std::vector<std::string_view> aliases;  // other accepted spellings
  Absent absent = Absent::Required;
  std::function<JStatus(Src, void*)> read;
};

// A field of records of type R (made by `field`, `field_into` and `field_in_place`, whose
// readers know the record behind the pointer to be an R).
template <class R>
struct FieldDesc : FieldSlot {};

// A field reading `member` with `reader` (any callable Src -> JResult<T>).
template <class R, class T, class F>
FieldDesc<R> field(std::string_view key, T R::*member, F reader, Absent absent,
                   std::vector<std::string_view> aliases = {}) {
  return {{key, std::move(aliases), absent, [member, reader](Src s, void* rec) -> JStatus {
             auto v = reader(s);
             if (!v.ok()) return tvx::err(std::move(v).error());
             static_cast<R*>(rec)->*member = std::move(v).value();
             return tvx::ok();
           }}};
}

// A field read in place: `into` (Src, T&) -> JStatus fills the member, which holds its
// default (the record is value-initialised and every field is read at most once).
template <class R, class T, class Into>
FieldDesc<R> field_into(std::string_view key, T R::*member, Into into, Absent absent,
                        std::vector<std::string_view> aliases = {}) {
  return {{key, std::move(aliases), absent,
           [member, into](Src s, void* rec) -> JStatus { return into(s, static_cast<R*>(rec)->*member); }}};
}

// A field read in place into an optional-like member (std::optional<T> or a Boxed<T>):
// null leaves it empty, anything else is read by `into` (Src, T&) -> JStatus into a
// freshly value-initialised T, so large records are not moved through results.
template <class R, class Box, class Into>
FieldDesc<R> field_in_place(std::string_view key, Box R::*member, Into into, Absent absent,
                            std::vector<std::string_view> aliases = {}) {
  return {{key, std::move(aliases), absent, [member, into](Src s, void* rec) -> JStatus {
             Box& box = static_cast<R*>(rec)->*member;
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
           }}};
}

enum class UnknownKeys : std::uint8_t { Skip, Refuse };
enum class ArrayForm : std::uint8_t { Accepted, Refused };

// The table of a record, for any record type.
struct RecordTable {
  // "struct TitleSpec", "struct variant SelectionSpec::Point"
  std::string description;
  std::vector<FieldSlot> fields;
  UnknownKeys unknown = UnknownKeys::Skip;
  ArrayForm array_form = ArrayForm::Accepted;

  // "{description} with {n} elements" (" element" for one).
  std::string array_text() const;
  std::vector<std::string_view> keys() const;
  // Index of the field named by `key` (main key or alias), or fields.size().
  std::size_t find(std::string_view key) const;
};

// The table of records of type R: its fields are those of R (FieldDesc<R>).
template <class R>
struct RecordDesc : RecordTable {
  RecordDesc() = default;
  RecordDesc(std::string description, std::vector<FieldDesc<R>> fields,
             UnknownKeys unknown = UnknownKeys::Skip, ArrayForm array_form = ArrayForm::Accepted)
      : RecordTable{std::move(description), {}, unknown, array_form} {
    this->fields.reserve(fields.size());
    for (auto& f : fields) add(std::move(f));
  }
  // Appends a field of R (a table built field by field adds through here, so that only fields
  // of R reach it).
  void add(FieldDesc<R> f) { this->fields.push_back(std::move(f)); }
};

// Reads one record in its object form or (when accepted) its array form into the record
// behind `rec`, whose type is the table's and which holds its defaults.
JStatus read_record_erased(Src s, const RecordTable& d, void* rec);

// Reads one record in its object form or (when accepted) its array form into `rec`,
// which holds the record's defaults (a value-initialised R).
template <class R>
JStatus read_record_into(Src s, const RecordDesc<R>& d, R& rec) {
  return read_record_erased(s, d, &rec);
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
