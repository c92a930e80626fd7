// Value-kind readers over either the JSON text or a buffered value, enumeration readers
// (names, internally tagged, untagged) and whole-text reading. Every reader takes a Src:
// text readers place errors on the value they read; buffered readers return errors
// without a position, which the enclosing reader over the text places.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"

namespace tvx::json {

// Where one value is read from: the text at the reader's position, or a buffered node.
struct Src {
  Reader* text = nullptr;
  const Value* node = nullptr;
  Src(Reader& r) : text(&r) {}             // NOLINT: implicit by design
  Src(const Value& v) : node(&v) {}        // NOLINT
  bool is_text() const { return text != nullptr; }
};

// ---------------------------------------------------------------- scalar kinds
// Each reads one value of its kind; the expecting texts are those of the messages.
JResult<double> read_f64(Src s);             // "f64": any number, integers to the nearest double
JResult<std::int64_t> read_i64(Src s);       // "i64"
JResult<std::uint8_t> read_u8(Src s);        // "u8"
JResult<std::uint32_t> read_u32(Src s);      // "u32"
JResult<std::uint64_t> read_u64(Src s);      // "u64"
JResult<std::uint64_t> read_usize(Src s);    // "usize"
JResult<bool> read_bool(Src s);              // "a boolean"
JResult<std::string> read_string(Src s);     // "a string"
JResult<tvx::Unit> read_unit(Src s);         // null; "unit"
// Any JSON value, copied into a buffered tree (text: with the nesting budget).
JResult<Value> read_value(Src s);

// Kind checks on one scalar node; the error has no position.
JResult<double> f64_of(const Value& v);
JResult<std::uint64_t> uint_of(const Value& v, std::uint64_t max, std::string_view expected);
JResult<std::int64_t> i64_of(const Value& v);
JResult<bool> bool_of(const Value& v);
JResult<std::string> string_of(const Value& v);

// Reads a scalar kind from either source with the given node check.
template <class T, class Check>
JResult<T> read_scalar_with(Src s, Check check) {
  if (!s.is_text()) return check(*s.node);
  Reader& r = *s.text;
  const int c = r.peek_ws();
  if (c == '[' || c == '{') {
    auto res = check(c == '[' ? Value::array() : Value::object());
    if (!res.ok()) return tvx::err(r.error_here(std::move(res).error().message));
    return res;
  }
  auto v = r.parse_scalar();
  if (!v.ok()) return tvx::err(std::move(v).error());
  auto res = check(v.value());
  if (!res.ok()) return tvx::err(r.fix(std::move(res).error()));
  return res;
}

template <class F>
using read_type_t = std::decay_t<decltype(std::declval<F&>()(std::declval<Src>()).value())>;

// ---------------------------------------------------------------- combinators
// null reads as none; anything else with `inner`.
template <class F>
auto read_optional(Src s, F inner) -> JResult<std::optional<read_type_t<F>>> {
  using T = read_type_t<F>;
  if (s.is_text()) {
    Reader& r = *s.text;
    if (r.peek_ws() == 'n') {
      TVX_TRY(r.parse_literal());
      return std::optional<T>();
    }
  } else if (s.node->is_null()) {
    return std::optional<T>();
  }
  auto v = inner(s);
  if (!v.ok()) return tvx::err(std::move(v).error());
  return std::optional<T>(std::move(v).value());
}

// ---------------------------------------------------------------- keys no field reads
// A key of an object that no field of its record reads (a record that skips unknown keys
// passes over it). While a KeyWatch lives on the thread, the record reader notes each such key
// with where it stood (the fields read down to it, "layers[0].mark_style", empty at the top)
// and the accepted key closest to it in spelling; without one it skips them unseen.
struct UnreadKey {
  std::string where;
  std::string key;      // cut for messages (echo_cut)
  std::string closest;  // empty when no accepted key is close to it (close_name)
  std::string accepted;  // when none is close: the accepted keys, listed (names_list); empty when none
  // For a stored word of a fixed set that names none of it (`key` is the word, `where` its
  // place): its set and what is drawn in its place, "not one of [x, y]: ..."; else empty.
  std::string word;
  // Such a word as it was read, whole (`key` is cut for messages): the chart writes it back
  // where it stood (spec::to_json), so that the document keeps saying what it asked.
  std::string as_read;
  bool operator==(const UnreadKey&) const = default;
};

// The unread `key` at `where`, with the accepted key close to it, else the accepted keys listed.
UnreadKey unread_key(std::string where, std::string_view key, const std::vector<std::string_view>& accepted);

// The keys noted while a value was read: the first limits::kWarningKeys, and how many in all.
// Two lists always compare equal: values read from texts that differ only in keys no field
// reads are the same value.
struct UnreadKeys {
  std::vector<UnreadKey> keys;
  std::uint64_t count = 0;
  bool operator==(const UnreadKeys&) const { return true; }
  bool empty() const { return count == 0; }
  // Adds one key, under `prefix` ("x" puts "scale" at "x.scale").
  void add(UnreadKey k, std::string_view prefix = {});
  // Adds every key of `other` under `prefix`.
  void add_all(const UnreadKeys& other, std::string_view prefix = {});
};

// Notes unread keys on this thread while it lives (a watch made inside another collects its
// own and hands the outer one back when it ends). A watch over a stored chart keeps its stray
// words too (keep_stray_word).
class KeyWatch {
 public:
  explicit KeyWatch(bool keep_stray_words = false);
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;
  UnreadKeys take();

  struct State;

 private:
  State* state_;
  State* outer_;
};

// One step down the path while it lives ("mark_style", "[2]"), when a watch is alive.
class KeyStep {
 public:
  explicit KeyStep(std::string_view name);
  explicit KeyStep(std::size_t index);
  ~KeyStep();
  KeyStep(const KeyStep&) = delete;
  KeyStep& operator=(const KeyStep&) = delete;

 private:
  bool pushed_ = false;
};

// `e` with the place the readers stand at (the path of steps, "layers[0].encoding.y") when it
// has none yet and a watch lives: the innermost step that sees an error names its place.
Error placed(Error e);
template <class T>
JResult<T> placed(JResult<T> r) {
  if (r.ok()) return r;
  return tvx::err(placed(std::move(r).error()));
}

// Notes `key` as unread where the path stands, with the closest of `accepted` (no-op without a
// watch).
void note_unread_key(std::string_view key, const std::vector<std::string_view>& accepted);

// A word of a fixed set (`names`) that names none of it: while a watch over a stored chart lives,
// noted where the path stands with its set and `fallback`, what is drawn in its place ("the axes
// are shared"), and true (the reader goes on with its fallback); elsewhere false (it is refused).
bool keep_stray_word(std::string_view word, const std::vector<std::string_view>& names, std::string_view fallback);

// A name of `names` as read_name reads it, or none for a string that names none of them and
// that keep_stray_word keeps (read as the caller's fallback); refused as read_name refuses it
// elsewhere.
JResult<std::optional<std::size_t>> read_name_or_stray(Src s, const std::vector<std::string_view>& names,
                                                       std::string_view fallback);

// The name of `names` closest to `text` in edit distance (ties: the first), or empty when
// there are none; texts past kMessageEcho bytes are compared by their first bytes; with
// `ignore_case`, letters are compared without case.
std::string_view closest_name(std::string_view text, const std::vector<std::string_view>& names,
                              bool ignore_case = false);

// The closest of `names` when it is close enough to be what `text` meant: a name equal to it
// but for letter case (always, whatever the other names), else one apart by at most a third of
// the longer name's letters (one at least; a swap of two neighbours counts one) and sharing one
// letter at least ("b" is not close to "c"); else empty. A hint that points far misleads more
// than none.
std::string_view close_name(std::string_view text, const std::vector<std::string_view>& names,
                            bool ignore_case = false);

// The word of a fixed set (`words`) a caller meant by `word`, which names none of it, or empty:
// one equal to it but for letter case first, then the word other tools use `word` for
// ("scatter" is a point, "percent" a normalized stack), then one close in spelling
// (close_name). Every refusal of a word of a set names its closest through this one rule.
std::string_view closest_word(std::string_view word, const std::vector<std::string_view>& words);
// " (closest: 'x')" after a refusal of `word`, or empty.
std::string closest_word_note(std::string_view word, const std::vector<std::string_view>& words);

// The same for a set written out in a message ("'scott' | 'silverman'", "count|mean|sum",
// "one of [a, b]"): its words are the runs of letters, digits, '_' and '-'.
std::string closest_word_note_in(std::string_view word, std::string_view set_text);

// "'a', 'b', 'c'": the names quoted, the first `most` of them, then how many in all.
std::string names_list(const std::vector<std::string_view>& names, std::size_t most = 12);

// read_list reading each element in place: `into` (Src, T&) -> JStatus fills a freshly
// value-initialised element of `out` (empty on entry), so large elements are not moved
// through results.
template <class T, class Into>
JStatus read_list_into(Src s, std::vector<T>& out, Into into) {
  if (!s.is_text()) {
    if (s.node->kind != Value::Kind::Array) return fail(invalid_type(describe(*s.node), "a sequence"));
    out.reserve(s.node->items.size());
    for (const Value& item : s.node->items) {
      KeyStep step(out.size());
      TVX_TRY(placed(into(Src(item), out.emplace_back())));
    }
    return tvx::ok();
  }
  Reader& r = *s.text;
  const int c = r.peek_ws();
  if (c != '[') {
    if (c < 0) return tvx::err(r.error_peek("EOF while parsing a value"));
    return tvx::err(r.invalid_type_here("a sequence"));
  }
  TVX_TRY(r.enter());
  r.bump();
  bool first = true;
  for (;;) {
    auto more = r.seq_next(first);
    if (!more.ok()) return tvx::err(std::move(more).error());
    if (!more.value()) break;
    KeyStep step(out.size());
    auto st = placed(into(Src(r), out.emplace_back()));
    if (!st.ok()) return tvx::err(r.close_after_error(std::move(st).error(), ']'));
  }
  TVX_TRY(r.seq_end());
  r.leave();
  return tvx::ok();
}

// An array of any length, each element read with `elem`; "a sequence" otherwise.
template <class F>
auto read_list(Src s, F elem) -> JResult<std::vector<read_type_t<F>>> {
  using T = read_type_t<F>;
  std::vector<T> out;
  TVX_TRY(read_list_into(s, out, [&elem](Src e, T& slot) -> JStatus {
    auto v = elem(e);
    if (!v.ok()) return tvx::err(std::move(v).error());
    slot = std::move(v).value();
    return tvx::ok();
  }));
  return out;
}

// Exactly n elements, each read with `elem`. `expected` names the reader ("a tuple of
// size 2", "an array of length 2"). Fewer: invalid length with the count present; more:
// from text "trailing characters", from a buffer invalid length with "{n} elements in
// sequence".
template <class F>
auto read_tuple(Src s, std::size_t n, std::string_view expected, F elem)
    -> JResult<std::vector<read_type_t<F>>> {
  using T = read_type_t<F>;
  std::vector<T> out;
  if (!s.is_text()) {
    const Value& node = *s.node;
    if (node.kind != Value::Kind::Array) return fail(invalid_type(describe(node), expected));
    for (std::size_t k = 0; k < n; ++k) {
      if (k >= node.items.size()) return fail(invalid_length(k, expected));
      auto v = elem(Src(node.items[k]));
      if (!v.ok()) return tvx::err(std::move(v).error());
      out.push_back(std::move(v).value());
    }
    if (node.items.size() > n) return fail(invalid_length(node.items.size(), elements_in_sequence(n)));
    return out;
  }
  Reader& r = *s.text;
  const int c = r.peek_ws();
  if (c != '[') {
    if (c < 0) return tvx::err(r.error_peek("EOF while parsing a value"));
    return tvx::err(r.invalid_type_here(expected));
  }
  TVX_TRY(r.enter());
  r.bump();
  bool first = true;
  for (std::size_t k = 0; k < n; ++k) {
    auto more = r.seq_next(first);
    if (!more.ok()) return tvx::err(std::move(more).error());
    if (!more.value()) return tvx::err(r.close_after_error(Error{invalid_length(k, expected), 0, 0, {}}, ']'));
    auto v = elem(Src(r));
    if (!v.ok()) return tvx::err(r.close_after_error(std::move(v).error(), ']'));
    out.push_back(std::move(v).value());
  }
  TVX_TRY(r.seq_end());
  r.leave();
  return out;
}

// A pair of two values of one kind ("a tuple of size 2" by default).
template <class F>
auto read_pair(Src s, F elem, std::string_view expected = "a tuple of size 2")
    -> JResult<std::pair<read_type_t<F>, read_type_t<F>>> {
  using T = read_type_t<F>;
  auto v = read_tuple(s, 2, expected, elem);
  if (!v.ok()) return tvx::err(std::move(v).error());
  return std::pair<T, T>(std::move(v.value()[0]), std::move(v.value()[1]));
}

// Lifts a reader into a reader object, for tables and combinators:
//   opt(read_u32), list(read_string), pair_of(read_f64), ...
template <class F>
auto opt(F inner) {
  return [inner](Src s) { return read_optional(s, inner); };
}
template <class F>
auto list(F elem) {
  return [elem](Src s) { return read_list(s, elem); };
}
template <class F>
auto pair_of(F elem, std::string_view expected = "a tuple of size 2") {
  return [elem, expected](Src s) { return read_pair(s, elem, expected); };
}

// Common shapes.
JResult<std::vector<std::string>> read_string_list(Src s);
JResult<std::pair<std::string, std::string>> read_string_pair(Src s);
JResult<std::pair<double, double>> read_f64_pair(Src s);  // "a tuple of size 2"

// ---------------------------------------------------------------- enumerations
// A name enumeration: a string naming a variant, or a one-key object whose key names it
// and whose value is null (from a buffer: null or an empty object). Returns the index.
JResult<std::size_t> read_name(Src s, const std::vector<std::string_view>& names);

// A variant identifier: a string naming one of `names` (the unknown-variant error lists
// them); any other value fails with "variant identifier". Returns the index.
JResult<std::size_t> read_variant_identifier(Src s, const std::vector<std::string_view>& names);

// The tag and the remaining content of an internally tagged enumeration.
struct Tagged {
  std::size_t variant = 0;
  Value rest;  // Object (object form, tag removed) or Array (array form, tag removed)
  bool tag_given = true;  // false: an object without the tag, read as `untagged` says
};
// Reads an internally tagged enumeration: an object whose `tag_key` entry names the
// variant (other entries buffered in order) or an array whose first element does.
// `description` is e.g. "internally tagged enum PositionAdjust". An object without the tag
// fails, unless `untagged` names the variant it is read as.
JResult<Tagged> read_tagged(Src s, std::string_view tag_key, const std::vector<std::string_view>& names,
                            std::string_view description, std::optional<std::size_t> untagged = std::nullopt);
// A unit variant of an internally tagged enumeration: any object entries are ignored;
// an array form accepts no further element (refused with the caller's count and
// `description`, the enumeration's: "internally tagged enum CoordKind").
JStatus read_unit_variant(const Value& rest, std::string_view description);

// Reads an untagged enumeration: the whole value is buffered, then each attempt is tried
// in order; the first success wins; none gives the untagged-mismatch error.
template <class T, class... Attempts>
JResult<T> read_untagged(Src s, std::string_view enum_name, Attempts... attempts) {
  auto buffered = read_value(s);
  if (!buffered.ok()) return tvx::err(std::move(buffered).error());
  std::optional<T> found;
  auto try_one = [&](auto& attempt) {
    if (found) return;
    auto r = attempt(buffered.value());
    if (r.ok()) found.emplace(std::move(r).value());
  };
  (try_one(attempts), ...);
  if (!found) return fail(untagged_mismatch(enum_name, buffered.value()));
  return std::move(*found);
}

// Reads a value whose reader works on the buffered tree: read from text, the value is
// buffered first and an error of `from_node` gets the text's position.
template <class T, class F>
JResult<T> read_buffered(Src s, F from_node) {
  if (!s.is_text()) return from_node(*s.node);
  auto buffered = read_value(s);
  if (!buffered.ok()) return tvx::err(std::move(buffered).error());
  JResult<T> r = from_node(static_cast<const Value&>(buffered.value()));
  if (!r.ok()) return tvx::err(s.text->fix(std::move(r).error()));
  return r;
}

// ---------------------------------------------------------------- whole text
// Reads one complete text: the value, then only whitespace ("trailing characters").
template <class F>
auto read_whole(std::string_view text, F reader) -> JResult<read_type_t<F>> {
  Reader r(text);
  auto v = reader(Src(r));
  if (!v.ok()) return v;
  if (r.peek_ws() >= 0) return tvx::err(r.error_peek("trailing characters"));
  return v;
}

// Parses a whole text into a buffered value.
JResult<Value> parse(std::string_view text);

// For a text written from a caller's value (a Python argument, whose positions in our text
// would mean nothing to them), the refusal of `e` when it is the nesting budget's: "nested
// deeper than the 127 levels a chart's JSON may have, at [0]['a']…", the path leading to the
// array or object too deep, cut for messages; none for another error.
std::optional<std::string> nesting_refusal(std::string_view text, const Error& e);

// ---------------------------------------------------------------- names used across the readers
inline JResult<std::uint32_t> u32_from_content(const Value& v) { return read_u32(v); }
inline JResult<std::uint64_t> u64_from_content(const Value& v) { return read_u64(v); }
inline JResult<std::uint64_t> usize_from_content(const Value& v) { return read_usize(v); }
inline JResult<std::string> string_from_content(const Value& v) { return read_string(v); }
inline JResult<std::vector<std::string>> string_list_from_content(const Value& v) { return read_string_list(v); }
inline JResult<std::pair<std::string, std::string>> string_pair_from_content(const Value& v) {
  return read_string_pair(v);
}
inline JResult<std::optional<double>> option_f64_from_content(const Value& v) { return read_optional(v, read_f64); }
inline JResult<std::pair<double, double>> f64_pair_from_content(const Value& v) {
  return read_pair(v, read_f64, "an array of length 2");
}
inline JResult<std::vector<double>> vec_f64_from_content(const Value& v) { return read_list(v, read_f64); }

}  // namespace tvx::json
