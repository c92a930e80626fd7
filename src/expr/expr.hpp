// Filter/calculate expression language: tokens, syntax tree, parser and row evaluator.
//
//   datum.price * datum.qty > 100 && datum.region == 'north'
//
// Values are numbers, strings, booleans and null; fields are read through `datum`.
// Evaluation never fails: impossible arithmetic gives NaN, missing data gives null.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/limits.hpp"
#include "base/result.hpp"

namespace tvx::expr {

// ---- tokens

enum class ExprTokenKind : uint8_t {
  Number, Str, Ident,
  Plus, Minus, Star, Slash, Percent,
  Gt, Gte, Lt, Lte, EqEq, BangEq,
  And, Or, Bang,
  Question, Colon, Dot,
  LParen, RParen, LBracket, RBracket,
  Eof,
};

// One lexical unit with the byte offset at which it starts (Eof: the text's length).
struct ExprToken {
  ExprTokenKind kind = ExprTokenKind::Eof;
  double number = 0.0;  // Number
  std::string text;     // Str (escapes applied), Ident
  size_t position = 0;
};

const char* expr_token_kind_name(ExprTokenKind kind);
// Debug form, for tests and debugging: "RParen", "Number(3.0)", "Ident(\"foo\")".
std::string expr_token_debug(const ExprToken& token);
// The token as messages show it, as it is written: "')'", "3", "'foo'", "the end of the
// expression".
std::string expr_token_text(const ExprToken& token);
// What the language is made of, for messages that refuse an expression.
inline constexpr const char* kExprLanguage =
    "an expression joins datum.<column>, numbers, 'texts', true, false and null with + - * / % < <= > >= == != "
    "&& || ! ( ) and ? :";

// ---- errors

struct ExprError {
  std::string message;
  size_t position = 0;  // byte offset into the expression text

  // "expr error at position {}: {}"
  std::string display() const;
  bool operator==(const ExprError&) const = default;
};

// Nesting limits: the parser recurses once per "(", prefix operator and conditional,
// and the evaluator once per tree level; both stay bounded on any input.
inline constexpr size_t kExprMaxNesting = limits::kExprNesting;
inline constexpr size_t kExprMaxTreeHeight = limits::kExprTreeHeight;
inline constexpr const char* kExprTooDeep = "expression nested too deeply";
// Longest accepted expression text in bytes (the token list grows with it).
inline constexpr size_t kExprMaxLength = limits::kExprTextBytes;
inline constexpr const char* kExprTooLong = "expression text too long";

// Splits the text into tokens, ending with one Eof token.
Result<std::vector<ExprToken>, ExprError> tokenize_expr(std::string_view text);

// ---- values

enum class ExprValueKind : uint8_t { Number, Str, Bool, Null };

struct ExprValue {
  ExprValueKind kind = ExprValueKind::Null;
  double number = 0.0;   // Number
  bool boolean = false;  // Bool
  std::string text;      // Str

  static ExprValue num(double v) { return ExprValue{ExprValueKind::Number, v, false, {}}; }
  static ExprValue str(std::string s) {
    return ExprValue{ExprValueKind::Str, 0.0, false, std::move(s)};
  }
  static ExprValue boolean_value(bool b) { return ExprValue{ExprValueKind::Bool, 0.0, b, {}}; }
  static ExprValue null() { return ExprValue{}; }
};

// Bool as itself; Number when neither 0 nor NaN; Str when non-empty; Null false.
bool expr_truthy(const ExprValue& v);
// Number as itself; Bool 1/0; Str and Null NaN.
double expr_to_number(const ExprValue& v);
// Text used when a value is joined to a string: "null", "true", "3", "0.1", "NaN", "inf".
std::string expr_value_to_string(const ExprValue& v);
void append_expr_value_text(std::string& out, const ExprValue& v);
// Debug form for messages and tests: Number(1.0), Str("a"), Bool(true), Null.
std::string expr_value_debug(const ExprValue& v);

// ---- syntax tree

enum class ExprBinaryOp : uint8_t { Add, Sub, Mul, Div, Mod, Gt, Gte, Lt, Lte, Eq, Ne, And, Or };
enum class ExprKind : uint8_t { Literal, Field, Neg, Not, Binary, Conditional };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  ExprKind kind = ExprKind::Literal;
  ExprValue literal;               // Literal
  std::vector<std::string> path;   // Field: the column's name after `datum` (one: a path has no more)
  ExprBinaryOp op = ExprBinaryOp::Add;  // Binary
  ExprPtr a, b, c;                 // operands: Neg/Not a; Binary a, b; Conditional a ? b : c
  uint32_t height = 1;             // levels of this subtree (a leaf is 1)
};

// Tokenizes the whole text, parses one expression and requires Eof after it.
Result<Expr, ExprError> parse_expr(std::string_view text);
inline Result<Expr, ExprError> parse_expression(std::string_view text) { return parse_expr(text); }

// A column an expression reads: the first name of a `datum` path, with the byte offset of that
// name in the text ("datum.tip" reads "tip" at 6).
struct ExprFieldRef {
  std::string name;
  size_t position = 0;
};
// The columns a text reads, in text order (none when it does not parse).
std::vector<ExprFieldRef> expr_field_refs(std::string_view text);

// Fully parenthesised text of a tree, for tests and debugging: "(1 + (2 * 3))".
std::string expr_debug(const Expr& e);

// ---- evaluation over one row

// Field lookup: (context, first name of the datum path) -> the row's value.
using ExprFieldLookup = ExprValue (*)(const void* context, std::string_view field);

ExprValue evaluate_expr(const Expr& expr, const void* context, ExprFieldLookup lookup);

// Any callable `ExprValue(std::string_view)` as the lookup.
template <class F>
ExprValue evaluate_expr(const Expr& expr, const F& lookup) {
  return evaluate_expr(expr, static_cast<const void*>(&lookup),
                       [](const void* ctx, std::string_view name) -> ExprValue {
                         return (*static_cast<const F*>(ctx))(name);
                       });
}
template <class F>
ExprValue evaluate_expression(const Expr& expr, const F& lookup) {
  return evaluate_expr(expr, lookup);
}

// The pieces of a binary operator on two evaluated values (And/Or on values, no short cut).
ExprValue expr_apply_binary(ExprBinaryOp op, const ExprValue& left, const ExprValue& right);

}  // namespace tvx::expr
