/*
 * Reads JSON text with a cursor, pos_, that moves forward over text_ while each method checks the
 * grammar as it goes. Scalars, strings and numbers are read at the cursor; arrays and objects are
 * walked with stepping calls: enter(), a bump past the opening bracket, then seq_next or the key
 * and colon calls per entry, then the end call and leave(). parse_value_into drives those steps
 * itself to build a tree, while skip_value checks and drops a value without building one. Failures
 * come back as errors whose line and column are worked out from the cursor only when needed.
 */
#include "json/reader.hpp"

#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <vector>

namespace tvx::json {

namespace {

// The end-of-text message depends on what was due next: "[" alone ends inside a list, while "[1,"
// ends where a value was expected.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kControl = "control character (\\u0000-\\u001F) found while parsing a string";

// Takes an int so that the negative end-of-text result of peek() can be passed directly and is
// simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// Length of the valid UTF-8 sequence starting at s[i] (a byte >= 0x80), or 0.
std::size_t utf8_len(std::string_view s, std::size_t i) {
  // The bounds on the second byte do the strict part: E0 and F0 exclude overlong forms, ED
  // excludes the surrogates, and F4 stops at U+10FFFF. C0, C1, stray continuation bytes and F5
  // upwards fall through to 0. For example, C3 A9 gives 2 and C0 80 gives 0.
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    // A sequence cut off by the end of the text counts as invalid, and no byte past the end is
    // read.
    if (i + k >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return b >= lo && b <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b0 >= 0xE1 && b0 <= 0xEC) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b0 >= 0xEE && b0 <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Decimal exponent sign of a float token that from_chars found out of range: true when
// the magnitude is huge (overflow), false when tiny (underflow to zero).
bool token_overflows(std::string_view tok) {
  // Finds the power of ten of the first significant digit. "1e400" has one integer digit, so e10
  // is 0 + 400 and the result is true; "0.001e-400" has two leading fraction zeros, so e10 is -3 -
  // 400 and the result is false.
  std::size_t k = 0;
  if (k < tok.size() && tok[k] == '-') ++k;
  long long int_digits = 0;       // significant digits before the point
  long long leading_frac_zeros = 0;
  bool seen_nonzero = false;
  for (; k < tok.size() && is_digit(tok[k]); ++k) {
    if (tok[k] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
  }
  if (k < tok.size() && tok[k] == '.') {
    for (++k; k < tok.size() && is_digit(tok[k]); ++k) {
      if (!seen_nonzero) {
        if (tok[k] != '0') seen_nonzero = true;
        else ++leading_frac_zeros;
      }
    }
  }
  long long exp = 0;
  bool exp_neg = false;
  if (k < tok.size() && (tok[k] == 'e' || tok[k] == 'E')) {
    ++k;
    if (k < tok.size() && (tok[k] == '+' || tok[k] == '-')) exp_neg = tok[k++] == '-';
    for (; k < tok.size(); ++k) {
      // Digits stop being added once exp reaches a billion, so an absurdly long exponent cannot
      // overflow the long long. By then its sign settles the answer for tokens of ordinary length.
      if (exp < 1000000000LL) exp = exp * 10 + (tok[k] - '0');
    }
  }
  if (exp_neg) exp = -exp;
  const long long e10 = int_digits > 0 ? int_digits - 1 + exp : -(leading_frac_zeros + 1) + exp;
  return e10 > 0;
}

}  // namespace

// Stops on the first byte that is not whitespace without consuming it. The unsigned cast keeps
// bytes from 0x80 up distinct from -1, which means the end of the text.
int Reader::peek_ws_slow() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos_;
    } else {
      return static_cast<unsigned char>(c);
    }
  }
  return -1;
}

std::pair<std::uint64_t, std::uint64_t> Reader::position_of(std::size_t i) const {
  if (i > text_.size()) i = text_.size();
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < i; ++k) {
    if (text_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return {line, static_cast<std::uint64_t>(i - line_start)};
}

// Places the error after the last consumed byte; error_peek places it on the byte about to be
// read. With the cursor at 3 on the first line, this gives column 3 and error_peek gives column 4,
// or 3 if the text ends there.
Error Reader::error_here(std::string message) const {
  auto [line, col] = position_of(pos_);
  return Error{std::move(message), line, col, {}};
}

Error Reader::error_peek(std::string message) const {
  auto [line, col] = position_of(at_end() ? pos_ : pos_ + 1);
  return Error{std::move(message), line, col, {}};
}

Error Reader::error_here(const char* message) const { return error_here(std::string(message)); }

Error Reader::error_peek(const char* message) const { return error_peek(std::string(message)); }

// An error that already has a position keeps it, so an outer reader cannot move an inner error
// away from its cause.
Error Reader::fix(Error e) const {
  if (e.positioned()) return e;
  auto [line, col] = position_of(pos_);
  e.line = line;
  e.column = col;
  return e;
}

// For an error without a position found inside a container, steps over the closing bracket if it
// comes next and places the error there. Reading "[1]" as a pair fails with the cursor before ']',
// so the reported column is 3.
Error Reader::close_after_error(Error e, char closer) {
  if (e.positioned()) return e;
  if (peek_ws() == static_cast<unsigned char>(closer)) bump();
  return fix(std::move(e));
}

JStatus Reader::enter() {
  // A budget of n admits n - 1 open containers. The refused level is given back because no leave()
  // follows a failed enter(). Callers enter before consuming the bracket, so the error points at
  // the bracket itself.
  if (--budget_ == 0) {
    ++budget_;
    return tvx::err(error_peek(kNestingExceeded));
  }
  return tvx::ok();
}

// Reads exactly four digits, so the result is at most 0xFFFF; "00e9" gives 233. The cursor must
// already be past the 'u'. A bad digit is not consumed, so the error falls on it.
JStatus Reader::parse_hex4(std::uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    const int c = peek();
    if (c < 0) return tvx::err(error_peek(kEofString));
    const int h = hex_value(c);
    if (h < 0) return tvx::err(error_peek("unexpected end of hex escape"));
    bump();
    out = out * 16 + static_cast<std::uint32_t>(h);
  }
  return tvx::ok();
}

namespace {

// 1 for the bytes that end a run of plain string content: '"', '\\', controls and
// every byte >= 0x80 (checked as UTF-8 separately).
struct StopTable {
  // Built at compile time, so the scanning loops can test a byte with one lookup instead of
  // several comparisons.
  bool stop[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StopTable kStop;

}  // namespace

// The cursor must be on the opening quote. The view returned points into the text when the string
// has no escape, and into scratch otherwise, so it must be used or copied before scratch is
// changed.
JResult<std::string_view> Reader::parse_string_view(std::string& scratch) {
  // the common case: plain bytes up to the closing quote
  const std::size_t start = pos_ + 1;  // after the opening quote
  const std::size_t n = text_.size();
  const char* d = text_.data();
  std::size_t p = start;
  while (p < n && !kStop.stop[static_cast<unsigned char>(d[p])]) ++p;
  if (p < n && d[p] == '"') {
    pos_ = p + 1;
    return std::string_view(d + start, p - start);
  }
  pos_ = p;
  return parse_string_rest(start, scratch);
}

// Carries on from the first byte that stopped the fast scan. Non-ASCII characters are checked and
// stepped over, so such a string can still be returned as a view of the text; only a backslash
// forces a copy.
JResult<std::string_view> Reader::parse_string_rest(std::size_t start, std::string& scratch) {
  const std::size_t n = text_.size();
  const char* d = text_.data();
  std::size_t p = pos_;
  for (;;) {
    while (p < n && !kStop.stop[static_cast<unsigned char>(d[p])]) ++p;
    pos_ = p;
    if (p >= n) return tvx::err(error_peek(kEofString));
    const auto c = static_cast<unsigned char>(d[p]);
    if (c == '"') {
      pos_ = p + 1;
      return text_.substr(start, p - start);
    }
    if (c == '\\') break;
    if (c < 0x20) return tvx::err(error_peek(kControl));
    const std::size_t len = utf8_len(text_, p);
    if (len == 0) return tvx::err(error_peek("invalid unicode code point"));
    p += len;
  }
  // an escape: decode from here on into the scratch buffer
  scratch.assign(d + start, pos_ - start);
  // The cursor is on the backslash and scratch already holds the bytes before it, so decoding
  // appends and no part of the string is read twice.
  TVX_TRY(parse_string_slow(scratch));
  return std::string_view(scratch);
}

JResult<std::string> Reader::parse_string() {
  std::string scratch;
  TVX_TRY_ASSIGN(std::string_view v, parse_string_view(scratch));
  // Equal data pointers mean that the string was decoded into scratch; otherwise the view lies in
  // the text and needs a copy of its own.
  if (v.data() == scratch.data()) return scratch;
  return std::string(v);
}

// Appends the decoded string to out up to and including the closing quote, which is consumed but
// not stored. The caller puts any earlier part in out first.
JStatus Reader::parse_string_slow(std::string& out) {
  for (;;) {
    // copy a run of plain bytes at once
    const std::size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(text_.data() + run, pos_ - run);
    const int c = peek();
    if (c < 0) return tvx::err(error_peek(kEofString));
    if (c == '"') {
      bump();
      return tvx::ok();
    }
    if (c < 0x20) return tvx::err(error_peek(kControl));
    if (c >= 0x80) {
      const std::size_t n = utf8_len(text_, pos_);
      if (n == 0) return tvx::err(error_peek("invalid unicode code point"));
      out.append(text_.data() + pos_, n);
      pos_ += n;
      continue;
    }
    // backslash escape
    bump();
    const int e = peek();
    if (e < 0) return tvx::err(error_peek(kEofString));
    bump();
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t hi = 0;
        TVX_TRY(parse_hex4(hi));
        // A trailing surrogate cannot come first. error_here is used since the four digits are
        // already consumed, which puts the error on the last of them.
        if (hi >= 0xDC00 && hi <= 0xDFFF) return tvx::err(error_here("invalid unicode code point"));
        if (hi < 0xD800 || hi > 0xDBFF) {
          append_utf8(out, hi);
          break;
        }
        // a leading surrogate must be followed by an escaped trailing one
        if (peek() < 0) return tvx::err(error_peek(kEofString));
        if (peek() != '\\') return tvx::err(error_peek("lone leading surrogate in hex escape"));
        bump();
        if (peek() < 0) return tvx::err(error_peek(kEofString));
        if (peek() != 'u') return tvx::err(error_peek("lone leading surrogate in hex escape"));
        bump();
        std::uint32_t lo = 0;
        TVX_TRY(parse_hex4(lo));
        if (lo < 0xDC00 || lo > 0xDFFF) return tvx::err(error_here("lone leading surrogate in hex escape"));
        append_utf8(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
        break;
      }
      default: return tvx::err(error_here("invalid escape"));
    }
  }
}

// Checks the JSON grammar by hand before converting, because from_chars alone would accept forms
// such as "01". Plain integers stay exact where 64 bits can hold them; everything else becomes a
// double.
JResult<Value> Reader::parse_number() {
  const std::size_t start = pos_;
  bool neg = false;
  if (peek() == '-') {
    neg = true;
    bump();
  }
  int c = peek();
  if (c < 0) return tvx::err(error_peek(kEofValue));
  if (c == '0') {
    bump();
    // A leading zero must stand alone, so "01" is refused at the '1' while "0.5" and "0" pass.
    if (is_digit(peek())) return tvx::err(error_peek("invalid number"));
  } else if (is_digit(c)) {
    while (is_digit(peek())) bump();
  } else {
    return tvx::err(error_peek("invalid number"));
  }
  bool integral = true;
  if (peek() == '.') {
    integral = false;
    bump();
    if (peek() < 0) return tvx::err(error_peek(kEofValue));
    if (!is_digit(peek())) return tvx::err(error_peek("invalid number"));
    while (is_digit(peek())) bump();
  }
  if (peek() == 'e' || peek() == 'E') {
    integral = false;
    bump();
    if (peek() == '+' || peek() == '-') bump();
    if (peek() < 0) return tvx::err(error_peek(kEofValue));
    if (!is_digit(peek())) return tvx::err(error_peek("invalid number"));
    while (is_digit(peek())) bump();
  }
  const std::string_view tok = text_.substr(start, pos_ - start);
  if (integral) {
    const std::string_view digits = neg ? tok.substr(1) : tok;
    std::uint64_t mag = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
    if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
      if (!neg) return Value::u64(mag);
      // "-0" is left to the double path, which keeps its sign. Negative integers below
      // -9223372036854775808, like positive ones above the unsigned 64-bit range, also go on to
      // become doubles.
      if (mag != 0 && mag <= 9223372036854775808ULL) {
        // The magnitude 2^63 has no positive int64 counterpart, so negating it after the cast
        // would overflow; the minimum is returned directly.
        return Value::i64(mag == 9223372036854775808ULL ? INT64_MIN : -static_cast<std::int64_t>(mag));
      }
    }
  }
  double d = 0;
  auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small with the same code and leaves d unset, so the
    // token itself decides: "1e400" is an error, while "1e-400" reads as zero with its sign kept.
    if (token_overflows(tok)) return tvx::err(error_here("number out of range"));
    d = neg ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) {
    return tvx::err(error_here("invalid number"));
  }
  if (std::isinf(d)) return tvx::err(error_here("number out of range"));
  return Value::f64(d);
}

// The caller must have seen 'n', 't' or 'f' at the cursor, since any byte other than the first two
// is taken as the start of "false". The first letter is therefore consumed unchecked.
JResult<Value> Reader::parse_literal() {
  const int c = peek();
  std::string_view word;
  Value v;
  if (c == 'n') {
    word = "null";
  } else if (c == 't') {
    word = "true";
    v = Value::boolean(true);
  } else {
    word = "false";
    v = Value::boolean(false);
  }
  bump();
  for (std::size_t k = 1; k < word.size(); ++k) {
    const int x = peek();
    if (x < 0) return tvx::err(error_peek(kEofValue));
    if (x != static_cast<unsigned char>(word[k])) return tvx::err(error_peek("expected ident"));
    bump();
  }
  return v;
}

JStatus Reader::parse_scalar_into(Value& out) {
  const int c = peek_ws();
  if (c < 0) return tvx::err(error_peek(kEofValue));
  if (c == 'n' || c == 't' || c == 'f') {
    TVX_TRY_ASSIGN(out, parse_literal());
    return tvx::ok();
  }
  if (c == '-' || is_digit(c)) {
    TVX_TRY_ASSIGN(out, parse_number());
    return tvx::ok();
  }
  if (c == '"') {
    // scratch_ is shared by the reads of this Reader, so the text is copied into out before
    // another string can overwrite it.
    TVX_TRY_ASSIGN(std::string_view v, parse_string_view(scratch_));
    out.reset_to(Value::Kind::String);
    out.s.assign(v);
    return tvx::ok();
  }
  return tvx::err(error_peek("expected value"));
}

JResult<Value> Reader::parse_scalar() {
  Value v;
  TVX_TRY(parse_scalar_into(v));
  return v;
}

// Recurses once per nested container, and enter() bounds that depth. Each element is read directly
// into its slot in the parent, so finished subtrees are not moved upwards.
JStatus Reader::parse_value_into(Value& out) {
  const int c = peek_ws();
  if (c == '[') {
    TVX_TRY(enter());
    bump();
    out.reset_to(Value::Kind::Array);
    bool first = true;
    for (;;) {
      TVX_TRY_ASSIGN(bool more, seq_next(first));
      if (!more) break;
      if (out.items.empty()) out.items.reserve(4);
      TVX_TRY(parse_value_into(out.items.emplace_back()));
    }
    TVX_TRY(seq_end());
    leave();
    return tvx::ok();
  }
  if (c == '{') {
    TVX_TRY(enter());
    bump();
    out.reset_to(Value::Kind::Object);
    bool first = true;
    for (;;) {
      TVX_TRY_ASSIGN(std::optional<std::string_view> key, map_next_key_view(first, scratch_));
      if (!key) break;
      if (out.members.empty()) out.members.reserve(4);
      // The key is copied because the nested value may reuse scratch_. The reference m stays valid
      // because nothing is added to this object's members until its value has been read. Repeated
      // keys are kept as separate members in text order.
      Value::Member& m = out.members.emplace_back(std::string(*key), Value());
      TVX_TRY(map_colon());
      TVX_TRY(parse_value_into(m.second));
    }
    TVX_TRY(map_end());
    leave();
    return tvx::ok();
  }
  return parse_scalar_into(out);
}

JResult<Value> Reader::parse_value() {
  Value v;
  TVX_TRY(parse_value_into(v));
  return v;
}

// Checks syntax as it goes but keeps its own stack instead of recursing, so it does not draw on
// the nesting budget. For {"a":[1]} the stack is {true}, then {true, false}, and empties as the
// brackets close.
JStatus Reader::skip_value() {
  // One entry per open container: false for an array, true for an object. The stack
  // grows by at most one entry per byte of input.
  std::vector<bool> open;
  // Strings are decoded here rather than in scratch_, so a key view held in scratch_ survives the
  // skipping of its value.
  std::string scratch;
  for (;;) {
    // a value starts here
    int c = peek_ws();
    if (c == '[') {
      bump();
      c = peek_ws();
      if (c == ']') {
        // An empty container is already a complete value, so it is never pushed and goes straight
        // to the closing loop.
        bump();
      } else if (c < 0) {
        return tvx::err(error_peek(kEofList));
      } else {
        open.push_back(false);
        continue;
      }
    } else if (c == '{') {
      bump();
      c = peek_ws();
      if (c == '}') {
        bump();
      } else if (c < 0) {
        return tvx::err(error_peek(kEofObject));
      } else if (c != '"') {
        return tvx::err(error_peek("key must be a string"));
      } else {
        TVX_TRY(parse_string_view(scratch));
        TVX_TRY(map_colon());
        open.push_back(true);
        continue;
      }
    } else if (c == '"') {
      TVX_TRY(parse_string_view(scratch));
    } else {
      TVX_TRY(parse_scalar());
    }
    // the value is complete: close containers until another value must be read
    for (;;) {
      if (open.empty()) return tvx::ok();
      c = peek_ws();
      const bool is_object = open.back();
      if (c == ',') {
        bump();
        c = peek_ws();
        if (c == (is_object ? '}' : ']')) return tvx::err(error_peek("trailing comma"));
        if (c < 0) return tvx::err(error_peek(kEofValue));
        if (is_object) {
          if (c != '"') return tvx::err(error_peek("key must be a string"));
          TVX_TRY(parse_string_view(scratch));
          TVX_TRY(map_colon());
        }
        // Leaves the closing loop with the cursor before the next element or member value, which
        // the outer loop then reads.
        break;
      }
      if (c == (is_object ? '}' : ']')) {
        bump();
        open.pop_back();
        continue;
      }
      if (c < 0) return tvx::err(error_peek(is_object ? kEofObject : kEofList));
      return tvx::err(error_peek(is_object ? "expected `,` or `}`" : "expected `,` or `]`"));
    }
  }
}

// Returns true with the cursor at the next element and false at ']', which is left for seq_end to
// consume. The caller starts with first = true and passes the same variable each time; it is
// cleared at the first element, after which a comma is required.
JResult<bool> Reader::seq_next(bool& first) {
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    bump();
    c = peek_ws();
  } else if (c < 0) {
    return tvx::err(error_peek(kEofList));
  } else if (first) {
    first = false;
  } else {
    return tvx::err(error_peek("expected `,` or `]`"));
  }
  if (c == ']') return tvx::err(error_peek("trailing comma"));
  if (c < 0) return tvx::err(error_peek(kEofValue));
  return true;
}

// Also ends arrays of fixed length, where elements may remain: after two elements have been read,
// "[1,2,3]" gives "trailing characters" and "[1,2,]" gives "trailing comma".
JStatus Reader::seq_end() {
  int c = peek_ws();
  if (c == ']') {
    bump();
    return tvx::ok();
  }
  if (c == ',') {
    bump();
    c = peek_ws();
    if (c == ']') return tvx::err(error_peek("trailing comma"));
    return tvx::err(error_peek("trailing characters"));
  }
  if (c < 0) return tvx::err(error_peek(kEofList));
  return tvx::err(error_peek("trailing characters"));
}

// The object counterpart of seq_next: an empty optional means '}' is next and still unread. A key
// is consumed with its quotes but not its colon, so map_colon must follow before the value is
// read.
JResult<std::optional<std::string_view>> Reader::map_next_key_view_slow(bool& first, std::string& scratch) {
  int c = peek_ws();
  if (c == '}') return std::optional<std::string_view>();
  if (c == ',' && !first) {
    bump();
    c = peek_ws();
  } else if (c < 0) {
    return tvx::err(error_peek(kEofObject));
  } else if (first) {
    first = false;
  } else {
    return tvx::err(error_peek("expected `,` or `}`"));
  }
  if (c == '"') {
    TVX_TRY_ASSIGN(std::string_view key, parse_string_view(scratch));
    return std::optional<std::string_view>(key);
  }
  if (c == '}') return tvx::err(error_peek("trailing comma"));
  if (c < 0) return tvx::err(error_peek(kEofValue));
  return tvx::err(error_peek("key must be a string"));
}

JResult<std::optional<std::string>> Reader::map_next_key(bool& first) {
  std::string scratch;
  // scratch is local here, so the key is copied out before the view into it would dangle.
  TVX_TRY_ASSIGN(std::optional<std::string_view> key, map_next_key_view(first, scratch));
  if (!key) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*key));
}

JStatus Reader::map_colon_slow() {
  const int c = peek_ws();
  if (c == ':') {
    bump();
    return tvx::ok();
  }
  if (c < 0) return tvx::err(error_peek(kEofObject));
  return tvx::err(error_peek("expected `:`"));
}

JStatus Reader::map_end() {
  const int c = peek_ws();
  if (c == '}') {
    bump();
    return tvx::ok();
  }
  // The comma is not consumed, so the error points at the comma, unlike seq_end, which steps past
  // it first.
  if (c == ',') return tvx::err(error_peek("trailing comma"));
  if (c < 0) return tvx::err(error_peek(kEofObject));
  return tvx::err(error_peek("trailing characters"));
}

// A container is reported without being consumed, so the position is just before its bracket. A
// scalar is read first, both to describe it and to put the position at its end: for "ab" in quotes
// at the start of a text, column 4. A malformed scalar returns its own syntax error instead.
Error Reader::invalid_type_here(std::string_view expected) {
  const int c = peek_ws();
  if (c == '[') return error_here(invalid_type("sequence", expected));
  if (c == '{') return error_here(invalid_type("map", expected));
  auto v = parse_scalar();
  if (!v.ok()) return std::move(v).error();
  return error_here(invalid_type(describe(v.value()), expected));
}

}  // namespace tvx::json
