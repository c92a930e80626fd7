/*
 * Reads scalars, variant names and tagged records from a Src, which is either JSON text still
 * under a Reader or an already built Value node. Scalar readers hand one conversion function to
 * read_scalar_with, so both sources share the same range and kind checks. Names become an index
 * into the caller's list, and read_tagged separates that index from the remaining content, which
 * it returns as a Value. Failures travel back as results; on the text route, the Reader must be
 * advanced in token order, with enter and leave paired around a successfully read container.
 */
#include "json/read.hpp"

#include <algorithm>

namespace tvx::json {

namespace {

std::string integer_text(const Value& v) {
  return describe(v);  // "integer `{}`" for both integer kinds
}

}  // namespace

JResult<double> f64_of(const Value& v) {
  if (v.is_number()) return v.as_f64();
  return fail(invalid_type(describe(v), "f64"));
}

// Separates two refusals: an integer out of range is an invalid value, while another kind is an
// invalid type. With max 255, the integer 300 gives the first and the string "300" the second.
JResult<std::uint64_t> uint_of(const Value& v, std::uint64_t max, std::string_view expected) {
  switch (v.kind) {
    case Value::Kind::U64:
      if (v.u > max) return fail(invalid_value(integer_text(v), expected));
      return v.u;
    // An I64 is refused without looking at its number, so unsigned readers accept the U64 kind
    // alone.
    case Value::Kind::I64: return fail(invalid_value(integer_text(v), expected));
    default: return fail(invalid_type(describe(v), expected));
  }
}

JResult<std::int64_t> i64_of(const Value& v) {
  switch (v.kind) {
    case Value::Kind::I64: return v.i;
    case Value::Kind::U64:
      // Checked before the cast so that it cannot change the value: 2^63 - 1 passes and 2^63 is
      // refused.
      if (v.u > static_cast<std::uint64_t>(INT64_MAX)) return fail(invalid_value(integer_text(v), "i64"));
      return static_cast<std::int64_t>(v.u);
    default: return fail(invalid_type(describe(v), "i64"));
  }
}

JResult<bool> bool_of(const Value& v) {
  if (v.kind == Value::Kind::Bool) return v.b;
  return fail(invalid_type(describe(v), "a boolean"));
}

JResult<std::string> string_of(const Value& v) {
  if (v.kind == Value::Kind::String) return v.s;
  return fail(invalid_type(describe(v), "a string"));
}

JResult<double> read_f64(Src s) { return read_scalar_with<double>(s, f64_of); }
JResult<std::int64_t> read_i64(Src s) { return read_scalar_with<std::int64_t>(s, i64_of); }

JResult<std::uint8_t> read_u8(Src s) {
  auto v = read_scalar_with<std::uint64_t>(s, [](const Value& x) { return uint_of(x, 0xFF, "u8"); });
  if (!v.ok()) return tvx::err(std::move(v).error());
  // uint_of has capped the value at 255, so the narrowing loses nothing.
  return static_cast<std::uint8_t>(v.value());
}

JResult<std::uint32_t> read_u32(Src s) {
  auto v = read_scalar_with<std::uint64_t>(s, [](const Value& x) { return uint_of(x, 0xFFFFFFFFULL, "u32"); });
  if (!v.ok()) return tvx::err(std::move(v).error());
  return static_cast<std::uint32_t>(v.value());
}

JResult<std::uint64_t> read_u64(Src s) {
  // With the full 64-bit range as the maximum, the size check cannot fail, and only the kind of
  // the value can cause a refusal.
  return read_scalar_with<std::uint64_t>(s, [](const Value& x) { return uint_of(x, UINT64_MAX, "u64"); });
}

JResult<std::uint64_t> read_usize(Src s) {
  return read_scalar_with<std::uint64_t>(s, [](const Value& x) { return uint_of(x, UINT64_MAX, "usize"); });
}

JResult<bool> read_bool(Src s) { return read_scalar_with<bool>(s, bool_of); }

JResult<std::string> read_string(Src s) {
  if (s.is_text()) {
    Reader& r = *s.text;
    // peek_ws leaves the quote unread for parse_string. Text starting with anything else takes the
    // common route below.
    if (r.peek_ws() == '"') return r.parse_string();  // no copy through a Value
  }
  return read_scalar_with<std::string>(s, string_of);
}

JResult<tvx::Unit> read_unit(Src s) {
  return read_scalar_with<tvx::Unit>(s, [](const Value& v) -> JResult<tvx::Unit> {
    if (v.is_null()) return tvx::ok();
    return fail(invalid_type(describe(v), "unit"));
  });
}

JResult<Value> read_value(Src s) {
  // A node is copied, so the result does not depend on the tree it came from.
  if (!s.is_text()) return *s.node;
  return s.text->parse_value();
}

JResult<std::vector<std::string>> read_string_list(Src s) { return read_list(s, read_string); }
JResult<std::pair<std::string, std::string>> read_string_pair(Src s) { return read_pair(s, read_string); }
JResult<std::pair<double, double>> read_f64_pair(Src s) { return read_pair(s, read_f64); }

JResult<Value> parse(std::string_view text) { return read_whole(text, read_value); }

// ---------------------------------------------------------------- enumerations

namespace {

// The result is the position in names, so the list's order must agree with what the caller does
// with the index. If same_name accepts several entries, the first wins.
JResult<std::size_t> match_name(std::string_view name, const std::vector<std::string_view>& names) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (same_name(names[k], name)) return k;
  }
  return fail(unknown_variant(name, names));
}

// A variant identifier read from the text: a string naming one of `names`.
JResult<std::size_t> read_identifier_text(Reader& r, const std::vector<std::string_view>& names) {
  const int c = r.peek_ws();
  if (c < 0) return tvx::err(r.error_peek("EOF while parsing a value"));
  if (c != '"') return tvx::err(r.invalid_type_here("variant identifier"));
  // The view returned below may point into this buffer, so it has to live until match_name is
  // done.
  std::string scratch;
  TVX_TRY_ASSIGN(std::string_view s, r.parse_string_view(scratch));
  auto idx = match_name(s, names);
  // match_name knows nothing of the Reader, so its error is passed through r.fix here. The node
  // route returns the same error as it is.
  if (!idx.ok()) return tvx::err(r.fix(std::move(idx).error()));
  return idx;
}

JResult<std::size_t> read_identifier_node(const Value& v, const std::vector<std::string_view>& names) {
  if (v.kind != Value::Kind::String) return fail(invalid_type(describe(v), "variant identifier"));
  return match_name(v.s, names);
}

}  // namespace

JResult<std::optional<std::size_t>> read_name_or_stray(Src s, const std::vector<std::string_view>& names,
                                                       std::string_view fallback) {
  using Found = std::optional<std::size_t>;
  // Only a string can be a stray word. Other input goes to read_name, which handles the single-key
  // object form and words the refusals.
  if (s.is_text() ? s.text->peek_ws() != '"' : s.node->kind != Value::Kind::String) {
    TVX_TRY_ASSIGN(std::size_t i, read_name(s, names));
    return Found(i);
  }
  std::string word;
  if (s.is_text()) {
    TVX_TRY_ASSIGN(word, s.text->parse_string());
  } else {
    word = s.node->s;
  }
  auto i = match_name(word, names);
  if (i.ok()) return Found(i.value());
  // An empty optional is a success: the word matched no name, but keep_stray_word accepted it.
  // Callers must test for it before using an index.
  if (keep_stray_word(word, names, fallback)) return Found();
  return tvx::err(s.is_text() ? s.text->fix(std::move(i).error()) : std::move(i).error());
}

// Accepts a name as a bare string or as the only key of an object with a unit value: with names
// "linear" and "log", both "log" and {"log": null} give 1.
JResult<std::size_t> read_name(Src s, const std::vector<std::string_view>& names) {
  if (!s.is_text()) {
    const Value& v = *s.node;
    if (v.kind == Value::Kind::String) return match_name(v.s, names);
    if (v.kind != Value::Kind::Object) return fail(invalid_type(describe(v), "string or map"));
    if (v.members.size() != 1) return fail(invalid_value("map", "map with a single key"));
    TVX_TRY_ASSIGN(std::size_t idx, match_name(v.members[0].first, names));
    const Value& unit = v.members[0].second;
    // In a node, an empty object counts as unit just as null does.
    const bool empty_object = unit.kind == Value::Kind::Object && unit.members.empty();
    if (!unit.is_null() && !empty_object) return fail(invalid_type(describe(unit), "unit"));
    return idx;
  }
  Reader& r = *s.text;
  const int c = r.peek_ws();
  if (c == '"') return read_identifier_text(r, names);
  if (c < 0) return tvx::err(r.error_peek("EOF while parsing a value"));
  if (c != '{') return tvx::err(r.error_peek("expected value"));
  // The level is entered while the bracket is still unread, so a nesting error stands at the
  // bracket itself.
  TVX_TRY(r.enter());
  r.bump();
  TVX_TRY_ASSIGN(std::size_t idx, read_identifier_text(r, names));
  TVX_TRY(r.map_colon());
  TVX_TRY(read_unit(Src(r)));
  // Only the closing brace may follow; a comma before a second member ends in the refusal below.
  const int close = r.peek_ws();
  if (close == '}') {
    r.bump();
    r.leave();
    return idx;
  }
  if (close < 0) return tvx::err(r.error_here("EOF while parsing an object"));
  return tvx::err(r.error_here("expected value"));
}

// Stricter than read_name: only a string is taken, not the single-key object form.
JResult<std::size_t> read_variant_identifier(Src s, const std::vector<std::string_view>& names) {
  if (!s.is_text()) return read_identifier_node(*s.node, names);
  return read_identifier_text(*s.text, names);
}

// With tag_key "type" and names "linear" and "log", {"type": "log", "base": 2} gives variant 1 and
// rest {"base": 2}. The array form ["log", 2] gives variant 1 and rest [2], the tag being its
// first item. The untagged fallback applies to objects alone; an array without items still lacks
// its tag.
JResult<Tagged> read_tagged(Src s, std::string_view tag_key, const std::vector<std::string_view>& names,
                            std::string_view description, std::optional<std::size_t> untagged) {
  Tagged out;
  if (!s.is_text()) {
    const Value& v = *s.node;
    if (v.kind == Value::Kind::Object) {
      bool have = false;
      out.rest = Value::object();
      for (const auto& [key, val] : v.members) {
        if (key == tag_key) {
          // Only a repeated tag is refused here. Other repeated keys are all kept in rest, in
          // their order.
          if (have) return fail(duplicate_field(tag_key));
          TVX_TRY_ASSIGN(out.variant, read_identifier_node(val, names));
          have = true;
        } else {
          out.rest.members.emplace_back(key, val);
        }
      }
      if (!have && !untagged) return fail(missing_field(tag_key));
      // The tag may stand anywhere among the members, so its absence is known only after the loop.
      // tag_given then tells the caller that the variant was assumed.
      if (!have) out.variant = *untagged, out.tag_given = false;
      return out;
    }
    if (v.kind == Value::Kind::Array) {
      if (v.items.empty()) return fail(missing_field(tag_key));
      TVX_TRY_ASSIGN(out.variant, read_identifier_node(v.items[0], names));
      out.rest = Value::array(std::vector<Value>(v.items.begin() + 1, v.items.end()));
      // Records the item removed for the tag, so that a later length error can count the array as
      // it was written.
      out.rest.taken = 1;
      return out;
    }
    return fail(invalid_type(describe(v), description));
  }
  Reader& r = *s.text;
  const int c = r.peek_ws();
  if (c < 0) return tvx::err(r.error_peek("EOF while parsing a value"));
  if (c == '{') {
    TVX_TRY(r.enter());
    r.bump();
    out.rest = Value::object();
    out.rest.members.reserve(8);
    bool have = false;
    bool first = true;
    // Wrapped in a lambda so that every early return in it, including those of the TRY macros,
    // reaches the one place below that calls close_after_error.
    auto body = [&]() -> JStatus {
      std::string scratch;
      for (;;) {
        TVX_TRY_ASSIGN(std::optional<std::string_view> key, r.map_next_key_view(first, scratch));
        if (!key) break;
        if (*key == tag_key) {
          if (have) return fail(duplicate_field(tag_key));
          TVX_TRY(r.map_colon());
          TVX_TRY_ASSIGN(out.variant, read_identifier_text(r, names));
          have = true;
        } else {
          // The key is copied because its view may lie in scratch, which the next key reuses. The
          // reference m stays valid while the value is parsed, as no member is added to this
          // vector meanwhile.
          Value::Member& m = out.rest.members.emplace_back(std::string(*key), Value());
          TVX_TRY(r.map_colon());
          TVX_TRY(r.parse_value_into(m.second));
        }
      }
      if (!have && !untagged) return fail(missing_field(tag_key));
      if (!have) out.variant = *untagged, out.tag_given = false;
      return tvx::ok();
    };
    auto st = body();
    if (!st.ok()) return tvx::err(r.close_after_error(std::move(st).error(), '}'));
    TVX_TRY(r.map_end());
    r.leave();
    return out;
  }
  if (c == '[') {
    TVX_TRY(r.enter());
    r.bump();
    out.rest = Value::array();
    out.rest.taken = 1;
    bool first = true;
    auto body = [&]() -> JStatus {
      TVX_TRY_ASSIGN(bool more, r.seq_next(first));
      // The first item must be the tag, so an empty array is reported as a missing field.
      if (!more) return fail(missing_field(tag_key));
      TVX_TRY_ASSIGN(out.variant, read_identifier_text(r, names));
      for (;;) {
        TVX_TRY_ASSIGN(bool next, r.seq_next(first));
        if (!next) break;
        TVX_TRY(r.parse_value_into(out.rest.items.emplace_back()));
      }
      return tvx::ok();
    };
    auto st = body();
    if (!st.ok()) return tvx::err(r.close_after_error(std::move(st).error(), ']'));
    TVX_TRY(r.seq_end());
    r.leave();
    return out;
  }
  return tvx::err(r.invalid_type_here(description));
}

// Turns the nesting error into a message with the path to the place, and gives nullopt for other
// errors or ones without a position. The path is rebuilt by scanning the text again up to the
// error.
std::optional<std::string> nesting_refusal(std::string_view text, const Error& e) {
  if (e.message != kNestingExceeded || !e.positioned()) return std::nullopt;
  // (the error stands at the bracket that opens one level too many)
  std::size_t at = 0;
  for (std::uint64_t line = 1; line < e.line && at < text.size(); ++at)
    if (text[at] == '\n') ++line;
  at = std::min(text.size(), at + (e.column > 0 ? e.column - 1 : 0));
  // The open arrays and objects down to it: an index each, or the key being read.
  struct Level {
    bool object = false;
    std::uint64_t index = 0;
    std::string key;
  };
  std::vector<Level> open;
  bool key_next = false;
  for (std::size_t i = 0; i < at; ++i) {
    const char c = text[i];
    if (c == '"') {
      // Strings are read whole, so brackets, commas and escaped quotes inside them do not disturb
      // the level count.
      Reader r(text.substr(i));
      auto s = r.parse_string();
      if (!s.ok()) break;
      // Only a string in key position is stored; a string value leaves the current key alone.
      if (key_next && !open.empty()) open.back().key = std::move(s.value());
      key_next = false;
      // One less than the bytes consumed, because the loop's own increment adds the last.
      i += r.index() - 1;
    } else if (c == '[' || c == '{') {
      open.push_back(Level{c == '{', 0, {}});
      key_next = c == '{';
    } else if ((c == ']' || c == '}') && !open.empty()) {
      open.pop_back();
    } else if (c == ',' && !open.empty()) {
      // A comma moves an array to its next index, while in an object it announces a key.
      ++open.back().index;
      key_next = open.back().object;
    }
  }
  std::string path;
  // For {"a":[1,{"b":[ with the error at the last bracket, this gives ['a'][1]['b']. That bracket
  // is outside the scan and adds no level.
  for (const Level& l : open) path += l.object ? "['" + l.key + "']" : "[" + std::to_string(l.index) + "]";
  return "nested deeper than the " + std::to_string(kNestingBudget - 1) + " levels a chart's JSON may have, at " +
         echo_cut(path);
}

// Leftover keys of an object are noted and reading goes on, whereas leftover array items are an
// error.
JStatus read_unit_variant(const Value& rest, std::string_view description) {
  if (rest.kind == Value::Kind::Object)
    for (const auto& m : rest.members) note_unread_key(m.first, {});
  if (rest.kind == Value::Kind::Array && !rest.items.empty()) {
    // (the caller's array, counted whole, and the form the enumeration takes)
    return fail(invalid_length(rest.items.size() + rest.taken, description));
  }
  return tvx::ok();
}

}  // namespace tvx::json
