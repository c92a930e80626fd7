// The JSON text reader: one pass over UTF-8 text with byte positions, the nesting
// budget, scalar parsing, iterative skipping, and the array/object stepping that every
// reader of records, lists and enumerations shares.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tvx::json {

// Levels of arrays and objects that may be open at once, plus one: the 128th fails.
inline constexpr int kNestingBudget = 128;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  std::size_t index() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }

  // Next byte (0-255) without consuming it, or -1 at the end of the text.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
  // Skips space, tab, line feed and carriage return, then peeks.
  int peek_ws();
  void bump() { ++pos_; }

  // Error placed after the bytes consumed so far (the column of the last byte read).
  Error error_here(std::string message) const;
  // Error placed at the next byte (its own 1-based column); at the end, the end.
  Error error_peek(std::string message) const;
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
  // A number at '-' or a digit: u64, i64 or f64 per the number kinds.
  JResult<Value> parse_number();
  // null/true/false: expects the first letter at the next byte.
  JResult<Value> parse_literal();
  // A scalar at the next non-whitespace byte; '[' and '{' are not scalars (not consumed).
  JResult<Value> parse_scalar();

  // A whole value into a buffered tree, using the nesting budget.
  JResult<Value> parse_value();
  // Skips one value with its syntax checked, iteratively and without the budget.
  JStatus skip_value();

  // Array stepping after the '[' was consumed: true when an element stands at the next
  // byte. `first` is true before the first element.
  JResult<bool> seq_next(bool& first);
  // Consumes the closing ']' (trailing characters when elements are left).
  JStatus seq_end();
  // Object stepping after the '{' was consumed: the next key, or none at the '}'.
  JResult<std::optional<std::string>> map_next_key(bool& first);
  JStatus map_colon();
  JStatus map_end();

  // The failure for a value of the wrong kind at the next byte: scalars are parsed and
  // described ("invalid type: {}, expected {}" placed after them); an array or object is
  // described without being consumed.
  Error invalid_type_here(std::string_view expected);

 private:
  JStatus parse_hex4(std::uint32_t& out);
  std::string_view text_;
  std::size_t pos_ = 0;
  int budget_ = kNestingBudget;
};

}  // namespace tvx::json
