// The JSON text reader: one pass over UTF-8 text with byte positions, the nesting
// budget, scalar parsing, iterative skipping, and the array/object stepping that every
// reader of records, lists and enumerations shares.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/limits.hpp"
#include "json/value.hpp"

namespace tvx::json {

// Levels of arrays and objects that may be open at once, plus one: the 128th fails, with
// kNestingExceeded at its opening bracket.
inline constexpr int kNestingBudget = limits::kJsonNesting;
inline constexpr const char* kNestingExceeded = "recursion limit exceeded";

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  std::size_t index() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }

  // Next byte (0-255) without consuming it, or -1 at the end of the text.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
  // Skips space, tab, line feed and carriage return, then peeks.
  int peek_ws() {
    if (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c > ' ') return c;  // no whitespace to skip: the common case of compact text
    }
    return peek_ws_slow();
  }
  void bump() { ++pos_; }

  // Error placed after the bytes consumed so far (the column of the last byte read).
  Error error_here(std::string message) const;
  // Error placed at the next byte (its own 1-based column); at the end, the end.
  Error error_peek(std::string message) const;
  // The same for fixed messages, kept out of the callers' fast paths.
  [[gnu::cold, gnu::noinline]] Error error_here(const char* message) const;
  [[gnu::cold, gnu::noinline]] Error error_peek(const char* message) const;
  // Gives an unpositioned error the current position.
  Error fix(Error e) const;
  // For a record, list or enumeration that failed inside its brackets: an error without
  // a position is placed after the closing bracket when it follows directly.
  Error close_after_error(Error e, char closer);

  // Line and column of byte index i: the line counts the line feeds before i; the column
  // is i minus the index of the first byte of its line.
  std::pair<std::uint64_t, std::uint64_t> position_of(std::size_t i) const;

  // Nesting budget: enter() before consuming an opening bracket.
  JStatus enter();
  void leave() { ++budget_; }

  // Scalars. parse_string expects the opening quote at the next byte.
  JResult<std::string> parse_string();
  // The same string without a copy when it holds no escape: a view into the text, or
  // into `scratch` where the escapes were decoded (valid until scratch changes).
  JResult<std::string_view> parse_string_view(std::string& scratch);
  // A number at '-' or a digit: u64, i64 or f64 per the number kinds.
  JResult<Value> parse_number();
  // null/true/false: expects the first letter at the next byte.
  JResult<Value> parse_literal();
  // A scalar at the next non-whitespace byte; '[' and '{' are not scalars (not consumed).
  JResult<Value> parse_scalar();

  // A whole value into a buffered tree, using the nesting budget.
  JResult<Value> parse_value();
  // The same into `out`, a default (null) value; on failure `out` holds a part.
  JStatus parse_value_into(Value& out);
  JStatus parse_scalar_into(Value& out);
  // Skips one value with its syntax checked, iteratively and without the budget.
  JStatus skip_value();

  // Array stepping after the '[' was consumed: true when an element stands at the next
  // byte. `first` is true before the first element.
  JResult<bool> seq_next(bool& first);
  // Consumes the closing ']' (trailing characters when elements are left).
  JStatus seq_end();
  // Object stepping after the '{' was consumed: the next key, or none at the '}'.
  JResult<std::optional<std::string>> map_next_key(bool& first);
  // The same, the key as a view (see parse_string_view).
  JResult<std::optional<std::string_view>> map_next_key_view(bool& first, std::string& scratch) {
    // the common cases of compact text: the first key right after the '{', or a comma
    // directly followed by the next key
    if (pos_ + 1 < text_.size() && (first ? text_[pos_] == '"' : text_[pos_] == ',' && text_[pos_ + 1] == '"')) {
      if (first) {
        first = false;
      } else {
        ++pos_;
      }
      TVX_TRY_ASSIGN(std::string_view key, parse_string_view(scratch));
      return std::optional<std::string_view>(key);
    }
    return map_next_key_view_slow(first, scratch);
  }
  JStatus map_colon() {
    if (pos_ < text_.size() && text_[pos_] == ':') {
      ++pos_;
      return tvx::ok();
    }
    return map_colon_slow();
  }
  JStatus map_end();

  // The failure for a value of the wrong kind at the next byte: scalars are parsed and
  // described ("invalid type: {}, expected {}" placed after them); an array or object is
  // described without being consumed.
  Error invalid_type_here(std::string_view expected);

 private:
  int peek_ws_slow();
  JResult<std::optional<std::string_view>> map_next_key_view_slow(bool& first, std::string& scratch);
  JStatus map_colon_slow();
  // parse_string_view past its plain run: non-ASCII bytes, escapes and failures.
  [[gnu::noinline]] JResult<std::string_view> parse_string_rest(std::size_t start, std::string& scratch);
  JStatus parse_hex4(std::uint32_t& out);
  // Decodes string content from the reader's position through the closing quote.
  JStatus parse_string_slow(std::string& out);
  std::string_view text_;
  std::size_t pos_ = 0;
  int budget_ = kNestingBudget;
  std::string scratch_;  // decoded keys and strings of buffered values
};

}  // namespace tvx::json
