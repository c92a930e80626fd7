// The record engine: a record's object and array forms, read from the text or from a buffered
// value through the record's table of fields.
#include "json/record.hpp"

#include <cstdint>

namespace tvx::json {

std::string RecordTable::array_text() const {
  std::string s = description + " with ";
  append_u64(s, fields.size());
  s += fields.size() == 1 ? " element" : " elements";
  return s;
}

std::vector<std::string_view> RecordTable::keys() const {
  std::vector<std::string_view> k;
  k.reserve(fields.size());
  for (const auto& f : fields) k.push_back(f.key);
  return k;
}

std::size_t RecordTable::find(std::string_view key) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (same_name(fields[i].key, key)) return i;
    for (auto a : fields[i].aliases)
      if (same_name(a, key)) return i;
  }
  return fields.size();
}

namespace {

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

JStatus settle_missing(const RecordTable& d, const SeenSet& seen) {
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    if (!seen[i] && d.fields[i].absent == Absent::Required) return fail(missing_field(d.fields[i].key));
  }
  return tvx::ok();
}

JStatus record_from_node(const Value& v, const RecordTable& d, void* rec) {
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

JStatus record_object_text(Reader& r, const RecordTable& d, void* rec) {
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

JStatus record_array_text(Reader& r, const RecordTable& d, void* rec) {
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

}  // namespace

JStatus read_record_erased(Src s, const RecordTable& d, void* rec) {
  if (!s.is_text()) return record_from_node(*s.node, d, rec);
  Reader& r = *s.text;
  const int c = r.peek_ws();
  if (c < 0) return tvx::err(r.error_peek("EOF while parsing a value"));
  const bool object = c == '{';
  if (!object && !(c == '[' && d.array_form == ArrayForm::Accepted)) {
    return tvx::err(r.invalid_type_here(d.description));
  }
  TVX_TRY(r.enter());
  r.bump();
  auto st = object ? record_object_text(r, d, rec) : record_array_text(r, d, rec);
  if (!st.ok()) return tvx::err(r.close_after_error(std::move(st).error(), object ? '}' : ']'));
  TVX_TRY(object ? r.map_end() : r.seq_end());
  r.leave();
  return tvx::ok();
}

}  // namespace tvx::json
