/*
 * Turns one cell of a column into a tagged value with a total order, and turns a list of such keys
 * back into a column. group_key_value_at picks the kind from the column's type and widens numbers
 * to 64 bits; materialize_group_key_column expects that same kind for the same type, so the two
 * must change together. Broken preconditions, such as a bad row or a key of the wrong kind, panic,
 * while a type or text that cannot be rebuilt comes back as an error.
 */
#include "arrow/group_key.hpp"

#include "arrow/columns.hpp"
#include "arrow/type_visit.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace tvx::arrow {

KeyValue KeyValue::from_str(std::string s) {
  KeyValue k;
  k.kind = Kind::Str;
  k.str = std::move(s);
  return k;
}

KeyValue KeyValue::from_f64(double v) {
  KeyValue k;
  k.kind = Kind::Float;
  // The ordering treats these values as equal anyway; folding the bits as well makes debug_text
  // and the rebuilt column the same whichever of the equal values became the key.
  if (std::isnan(v))
    k.bits = kCanonicalNanBits;
  else if (v == 0.0)
    k.bits = 0;
  else
    k.bits = std::bit_cast<uint64_t>(v);
  return k;
}

KeyValue KeyValue::from_i64(int64_t v) {
  KeyValue k;
  k.kind = Kind::Int;
  // -3 is held as 0xFFFFFFFFFFFFFFFD, and as_i64 turns it back.
  k.bits = static_cast<uint64_t>(v);
  return k;
}

KeyValue KeyValue::from_u64(uint64_t v) {
  KeyValue k;
  k.kind = Kind::UInt;
  k.bits = v;
  return k;
}

KeyValue KeyValue::from_bool(bool v) {
  KeyValue k;
  k.kind = Kind::Bool;
  k.bits = v ? 1 : 0;
  return k;
}

double KeyValue::as_f64() const { return std::bit_cast<double>(bits); }

std::string KeyValue::debug_text() const {
  switch (kind) {
    case Kind::Null: return "Null";
    case Kind::Str: return "Str(" + debug_quote(str) + ")";
    // The bit pattern keeps apart two doubles that std::to_string would round to the same six
    // decimals.
    case Kind::Float: return "Float(" + std::to_string(bits) + ")";
    case Kind::Int: return "Int(" + std::to_string(as_i64()) + ")";
    case Kind::UInt: return "UInt(" + std::to_string(bits) + ")";
    case Kind::Bool: return "Bool(" + std::to_string(bits) + ")";
  }
  panic("KeyValue::debug_text: unknown kind");
}

std::strong_ordering operator<=>(const KeyValue& a, const KeyValue& b) {
  // The kind decides before the value, so Int 2 and UInt 2 are different keys and every Int sorts
  // before every UInt.
  if (a.kind != b.kind) return a.kind <=> b.kind;
  switch (a.kind) {
    case KeyValue::Kind::Null: return std::strong_ordering::equal;
    case KeyValue::Kind::Str: {
      // memcmp compares unsigned bytes over the shared length, zero bytes included. On a tie the
      // shorter string comes first: "ab" before "abc".
      int c = std::memcmp(a.str.data(), b.str.data(), std::min(a.str.size(), b.str.size()));
      if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
      return a.str.size() <=> b.str.size();
    }
    case KeyValue::Kind::Float: {
      // total order: numeric, -0 equal to +0, every NaN equal and after +inf
      double x = a.as_f64(), y = b.as_f64();
      // A NaN is neither less nor greater than a number, so without this step it would fall
      // through to equal and match every number.
      bool xn = std::isnan(x), yn = std::isnan(y);
      if (xn || yn) {
        if (xn && yn) return std::strong_ordering::equal;
        return xn ? std::strong_ordering::greater : std::strong_ordering::less;
      }
      if (x < y) return std::strong_ordering::less;
      if (x > y) return std::strong_ordering::greater;
      return std::strong_ordering::equal;
    }
    // Compared as signed: the raw bits of -1 are all ones and would sort after those of 1.
    case KeyValue::Kind::Int: return a.as_i64() <=> b.as_i64();
    case KeyValue::Kind::UInt:
    case KeyValue::Kind::Bool: return a.bits <=> b.bits;
  }
  panic("KeyValue ordering: unknown kind");
}

// nullopt means the column type gives no keys at all, whereas a null row gives a Null key, which
// equals every other Null key and so forms one group.
std::optional<KeyValue> group_key_value_at(const ArrayData& a, int64_t row) {
  if (row < 0 || row >= a.length) panic("group_key: row out of range");
  if (!has_value_text(a.type)) return std::nullopt;
  // The key holds the text and not the index, so two indices with the same text give one key.
  if (a.type.id == TypeId::Dictionary) {
    if (!text_valid(a, row)) return KeyValue::null();
    return KeyValue::from_str(std::string(a.text_at(row)));
  }
  if (!a.is_valid(row)) return KeyValue::null();
  if (a.type.id == TypeId::Boolean) return KeyValue::from_bool(a.bool_value(row));
  // a calendar time by its stored count, so that its groups follow one another in time
  if (is_calendar_time(a.type.id)) return KeyValue::from_i64(a.signed_at(row));
  // What is neither dictionary, boolean, calendar time nor numeric is read as a string here; this
  // relies on has_value_text having turned away every other layout.
  if (!is_numeric(a.type.id)) return KeyValue::from_str(std::string(a.string_at(row)));
  return visit_numeric(a.type.id, [&](auto tag) {
    using T = decltype(tag);
    // An int8 of -5 becomes Int -5 and a uint8 of 200 becomes UInt 200. Widening loses no value,
    // so build_numbers can narrow it back.
    const T v = a.value<T>(row);
    if constexpr (std::is_floating_point_v<T>)
      return KeyValue::from_f64(static_cast<double>(v));
    else if constexpr (std::is_signed_v<T>)
      return KeyValue::from_i64(v);
    else
      return KeyValue::from_u64(v);
  });
}

namespace {

// The reference points into the key, so it must not outlive it.
const KeyValue& component_of(const GroupKey& key, size_t component) {
  if (component >= key.size())
    panic("group_key: key has no component " + std::to_string(component));
  return key[component];
}

// Null passes for every kind, so callers must test is_null before reading the value: a Null key's
// bits are 0 and would be stored as a real 0.
void expect(const KeyValue& k, KeyValue::Kind kind, const char* message) {
  if (k.kind != kind && k.kind != KeyValue::Kind::Null) panic(message);
}

// T must be the storage type of t; the caller gets both from visit_numeric.
template <class T>
ArrayRef build_numbers(const std::vector<GroupKey>& keys, size_t c, const DataType& t) {
  PrimitiveBuilder<T> b(t);
  b.reserve(static_cast<int64_t>(keys.size()));
  for (const GroupKey& key : keys) {
    const KeyValue& k = component_of(key, c);
    if constexpr (std::is_floating_point_v<T>) {
      expect(k, KeyValue::Kind::Float,
             std::is_same_v<T, float> ? "expected KeyValue::Float or Null for Float32 dtype"
                                      : "expected KeyValue::Float or Null for Float64 dtype");
      k.is_null() ? b.append_null() : b.append(static_cast<T>(k.as_f64()));
    } else {
      if constexpr (std::is_signed_v<T>)
        expect(k, KeyValue::Kind::Int, "expected KeyValue::Int or Null for signed-integer dtype");
      else
        expect(k, KeyValue::Kind::UInt, "expected KeyValue::UInt or Null for unsigned-integer dtype");
      if (k.is_null())
        b.append_null();
      else
        b.append(static_cast<T>(k.bits));  // keeps the low bits of the column's width
    }
  }
  return b.finish();
}

}  // namespace

// The result has one row per key, in the order given. A string dictionary without its dictionary
// array skips the first branch and ends in the switch as plain Utf8.
Result<ArrayRef> materialize_group_key_column(const std::vector<GroupKey>& keys, size_t c,
                                              const DataType& t, const ArrayRef& dictionary) {
  if (t.id == TypeId::Dictionary && is_string_dictionary(t) && dictionary) {
    // each text at the first entry that holds it
    std::unordered_map<std::string_view, int64_t> entry;
    // emplace leaves an existing entry alone, so for the entries x, y, x the text x maps to 0. The
    // views borrow the dictionary's text, which must stay alive through the lookups below.
    for (int64_t k = 0; k < dictionary->length; ++k)
      if (dictionary->is_valid(k)) entry.emplace(dictionary->string_at(k), k);
    return visit_integer(t.dict_index->id, [&](auto tag) -> Result<ArrayRef> {
      using Index = decltype(tag);
      PrimitiveBuilder<Index> b(*t.dict_index);
      b.reserve(static_cast<int64_t>(keys.size()));
      for (const GroupKey& key : keys) {
        const KeyValue& k = component_of(key, c);
        expect(k, KeyValue::Kind::Str, "expected KeyValue::Str or Null for Utf8 dtype");
        if (k.is_null()) {
          b.append_null();
          continue;
        }
        auto it = entry.find(k.str);
        if (it == entry.end()) return err("group_key: key " + k.debug_text() + " is not in its dictionary");
        b.append(static_cast<Index>(it->second));
      }
      // The builder yields a plain array of the index type; a copy of it is relabelled with the
      // dictionary type and shares the caller's dictionary.
      auto out = std::make_shared<ArrayData>(*b.finish());
      out->type = t;
      out->dictionary = dictionary;
      return ArrayRef(std::move(out));
    });
  }
  if (is_numeric(t.id))
    return visit_numeric(t.id, [&](auto tag) { return build_numbers<decltype(tag)>(keys, c, t); });
  if (is_calendar_time(t.id)) {
    auto counts = [&](auto tag) {
      using T = decltype(tag);
      PrimitiveBuilder<T> b(t);
      b.reserve(static_cast<int64_t>(keys.size()));
      for (const GroupKey& key : keys) {
        const KeyValue& k = component_of(key, c);
        expect(k, KeyValue::Kind::Int, "expected KeyValue::Int or Null for date or timestamp dtype");
        k.is_null() ? b.append_null() : b.append(static_cast<T>(k.as_i64()));
      }
      return b.finish();
    };
    // The zero passed in only carries the type. 32-bit counts were widened to Int when the key was
    // made, so the cast in counts restores them unchanged.
    return fixed_bit_width(t) == 32 ? counts(int32_t{}) : counts(int64_t{});
  }
  switch (t.id) {
    case TypeId::Boolean: {
      BooleanBuilder b;
      for (const GroupKey& key : keys) {
        const KeyValue& k = component_of(key, c);
        expect(k, KeyValue::Kind::Bool, "expected KeyValue::Bool or Null for Boolean dtype");
        k.is_null() ? b.append_null() : b.append(k.bits != 0);
      }
      return b.finish();
    }
    case TypeId::Utf8:
    case TypeId::LargeUtf8:
    case TypeId::Utf8View:
    case TypeId::Dictionary: {
      // Dictionaries over other value types leave the switch here and reach the error at the end.
      if (t.id == TypeId::Dictionary && !is_string_dictionary(t)) break;
      const bool large = t.id == TypeId::LargeUtf8;
      const char* message = large ? "expected KeyValue::Str or Null for LargeUtf8 dtype"
                                  : "expected KeyValue::Str or Null for Utf8 dtype";
      StringBuilder b(make_type(large ? TypeId::LargeUtf8 : TypeId::Utf8));
      for (const GroupKey& key : keys) {
        const KeyValue& k = component_of(key, c);
        expect(k, KeyValue::Kind::Str, message);
        if (k.is_null()) {
          b.append_null();
        } else {
          auto s = b.append(k.str);
          // A failed append ends the whole build with an error, and the rows built so far are
          // dropped.
          if (!s.ok()) return err("group_key: " + s.error());
        }
      }
      return b.finish();
    }
    default: break;
  }
  return err("group_key: cannot materialize groupby output for dtype " + type_text(t));
}

}  // namespace tvx::arrow
