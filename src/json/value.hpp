// Reading errors and the buffered JSON value (a parsed tree of one JSON value).
#pragma once
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tvx::json {

// A reading error: the message and the 1-based line and column where it was detected.
// Line 0 means "no position yet": an enclosing reader over the text places it.
struct Error {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // Where the value at fault stands in the caller's value ("layers[1].encoding.y"), as the
  // readers' steps name it while a KeyWatch lives (read.hpp: placed); empty when unknown or at
  // the top. Not part of the display form.
  std::string where;
  bool positioned() const { return line != 0; }
  friend bool operator==(const Error&, const Error&) = default;
};

// "{msg} at line {l} column {c}", or the message alone when the error has no position.
std::string display(const Error& e);

template <class T>
using JResult = tvx::Result<T, Error>;
using JStatus = tvx::Result<tvx::Unit, Error>;

// An error without a position.
inline tvx::Err<Error> fail(std::string message) { return tvx::Err<Error>{Error{std::move(message), 0, 0, {}}}; }

// One JSON value held in memory: the three number kinds kept apart, object entries in
// written order with repeated keys kept. Only the member of the value's kind exists
// (`s` for a string, `items` for an array, `members` for an object): read it after
// checking `kind`; `reset_to` changes the kind.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };
  using Member = std::pair<std::string, Value>;

  Kind kind = Kind::Null;
  // Of an array a reader made of the rest of the caller's array: how many items it took from
  // the front (a tag), so that a message counts the items the caller wrote.
  std::uint8_t taken = 0;
  union {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double f;
    std::string s;               // String
    std::vector<Value> items;    // Array
    std::vector<Member> members; // Object
  };

  Value() noexcept : f(0) {}
  Value(const Value& o) : f(0) { copy_from(o); }
  Value(Value&& o) noexcept : f(0) { move_from(std::move(o)); }
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value tmp(o);
      *this = std::move(tmp);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      destroy();
      move_from(std::move(o));
    }
    return *this;
  }
  ~Value() { destroy(); }

  // Becomes an empty value of kind k (false, 0, "", [] or {}).
  void reset_to(Kind k) {
    destroy();
    kind = k;
    switch (k) {
      case Kind::String: new (&s) std::string(); break;
      case Kind::Array: new (&items) std::vector<Value>(); break;
      case Kind::Object: new (&members) std::vector<Member>(); break;
      default: u = 0; break;
    }
  }

  static Value null() { return Value(); }
  static Value boolean(bool v) { Value x; x.kind = Kind::Bool; x.b = v; return x; }
  static Value u64(std::uint64_t v) { Value x; x.kind = Kind::U64; x.u = v; return x; }
  static Value i64(std::int64_t v) { Value x; x.kind = Kind::I64; x.i = v; return x; }
  static Value f64(double v) { Value x; x.kind = Kind::F64; x.f = v; return x; }
  static Value string(std::string v) { Value x; x.reset_to(Kind::String); x.s = std::move(v); return x; }
  static Value array(std::vector<Value> v = {}) { Value x; x.reset_to(Kind::Array); x.items = std::move(v); return x; }
  static Value object(std::vector<Member> v = {}) {
    Value x;
    x.reset_to(Kind::Object);
    x.members = std::move(v);
    return x;
  }

  bool is_null() const { return kind == Kind::Null; }
  bool is_number() const { return kind == Kind::U64 || kind == Kind::I64 || kind == Kind::F64; }
  // Any number kind as the nearest double.
  double as_f64() const;

  // Structural equality: kinds must match (5 and 5.0 differ); object entries in order.
  friend bool operator==(const Value& a, const Value& b);

 private:
  // Leaves a null value.
  void destroy() noexcept {
    switch (kind) {
      case Kind::String: s.~basic_string(); break;
      case Kind::Array: items.~vector(); break;
      case Kind::Object: members.~vector(); break;
      default: break;
    }
    kind = Kind::Null;
    f = 0;
  }
  // Expects a null value.
  void copy_from(const Value& o) {
    switch (o.kind) {
      case Kind::String: new (&s) std::string(o.s); break;
      case Kind::Array: new (&items) std::vector<Value>(o.items); break;
      case Kind::Object: new (&members) std::vector<Member>(o.members); break;
      default: u = o.u; break;
    }
    kind = o.kind;
    taken = o.taken;
  }
  // Expects a null value; leaves `o` a value of its kind, emptied.
  void move_from(Value&& o) noexcept {
    switch (o.kind) {
      case Kind::String: new (&s) std::string(std::move(o.s)); break;
      case Kind::Array: new (&items) std::vector<Value>(std::move(o.items)); break;
      case Kind::Object: new (&members) std::vector<Member>(std::move(o.members)); break;
      default: u = o.u; break;
    }
    kind = o.kind;
    taken = o.taken;
  }
};
using BufferedValue = Value;

// Describes a found value for the invalid-type and invalid-value messages: "null",
// "boolean `true`", "integer `5`", "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);

// The value as compact JSON text (the writer's forms; non-finite floats as null).
void append_json(std::string& out, const Value& v);

// Key and name comparison for the readers: lengths first, then the bytes in place (the
// names are short, a library call costs more than the loop).
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// A text given by a caller, cut for a message: up to kMessageEcho bytes (whole UTF-8
// characters), then "… ({n} bytes)"; shorter texts unchanged.
inline constexpr std::size_t kMessageEcho = 64;
std::string echo_cut(std::string_view text);

// Message makers shared by every reader (a caller's key, name or string is echoed cut).
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::uint64_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(const std::vector<std::string_view>& names);
std::string unknown_field(std::string_view key, const std::vector<std::string_view>& keys);
std::string unknown_variant(std::string_view name, const std::vector<std::string_view>& names);
std::string untagged_mismatch(std::string_view enum_name);
// The same, saying what was found: "...untagged enum X; found string \"a\"".
std::string untagged_mismatch(std::string_view enum_name, const Value& found);
// "1 element in sequence", "{n} elements in sequence".
std::string elements_in_sequence(std::uint64_t n);

}  // namespace tvx::json
