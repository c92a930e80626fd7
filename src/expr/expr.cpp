/*
 * Turns a short expression over the columns of a row into a tree and computes its value. Text
 * passes through tokenize_expr, then a recursive-descent Parser, and the resulting Expr is walked
 * by evaluate_expr, which asks the caller's lookup for column values and hands operator work to
 * expr_apply_binary. The token list ends in an Eof token, and the parser relies on that to stay in
 * bounds. Errors carry a byte offset into the text, and many add a hint on how to write what was
 * meant. Limits on text length, nesting depth and tree height bound the recursion in both parsing
 * and evaluation.
 */
#include "expr/expr.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/panic.hpp"
#include "json/number_text.hpp"

namespace tvx::expr {

// ---------------------------------------------------------------- tokens

const char* expr_token_kind_name(ExprTokenKind kind) {
  switch (kind) {
    case ExprTokenKind::Number: return "Number";
    case ExprTokenKind::Str: return "Str";
    case ExprTokenKind::Ident: return "Ident";
    case ExprTokenKind::Plus: return "Plus";
    case ExprTokenKind::Minus: return "Minus";
    case ExprTokenKind::Star: return "Star";
    case ExprTokenKind::Slash: return "Slash";
    case ExprTokenKind::Percent: return "Percent";
    case ExprTokenKind::Gt: return "Gt";
    case ExprTokenKind::Gte: return "Gte";
    case ExprTokenKind::Lt: return "Lt";
    case ExprTokenKind::Lte: return "Lte";
    case ExprTokenKind::EqEq: return "EqEq";
    case ExprTokenKind::BangEq: return "BangEq";
    case ExprTokenKind::And: return "And";
    case ExprTokenKind::Or: return "Or";
    case ExprTokenKind::Bang: return "Bang";
    case ExprTokenKind::Question: return "Question";
    case ExprTokenKind::Colon: return "Colon";
    case ExprTokenKind::Dot: return "Dot";
    case ExprTokenKind::LParen: return "LParen";
    case ExprTokenKind::RParen: return "RParen";
    case ExprTokenKind::LBracket: return "LBracket";
    case ExprTokenKind::RBracket: return "RBracket";
    case ExprTokenKind::Eof: return "Eof";
  }
  // The switch has no default, so this is reached only when kind holds a value outside the listed
  // enumerators.
  panic("expr token kind out of range");
}

// Only numbers, texts and names carry a payload, so other kinds print as the bare kind name.
std::string expr_token_debug(const ExprToken& token) {
  std::string out = expr_token_kind_name(token.kind);
  switch (token.kind) {
    case ExprTokenKind::Number:
      out += '(';
      append_debug_f64(out, token.number);
      out += ')';
      break;
    case ExprTokenKind::Str:
    case ExprTokenKind::Ident:
      out += '(';
      append_debug_str(out, token.text);
      out += ')';
      break;
    default: break;
  }
  return out;
}

// Wording for error messages, unlike expr_token_debug. Punctuation reads as it is typed, in
// quotes, and the end of input gets a phrase of its own.
std::string expr_token_text(const ExprToken& token) {
  switch (token.kind) {
    case ExprTokenKind::Number: {
      std::string out;
      // Goes through the value formatter so that a number in a message reads as the same number in
      // a result would: 2.0 appears as 2.
      append_expr_value_text(out, ExprValue::num(token.number));
      return out;
    }
    case ExprTokenKind::Str: return "the text '" + token.text + "'";
    case ExprTokenKind::Ident: return "'" + token.text + "'";
    case ExprTokenKind::Plus: return "'+'";
    case ExprTokenKind::Minus: return "'-'";
    case ExprTokenKind::Star: return "'*'";
    case ExprTokenKind::Slash: return "'/'";
    case ExprTokenKind::Percent: return "'%'";
    case ExprTokenKind::Gt: return "'>'";
    case ExprTokenKind::Gte: return "'>='";
    case ExprTokenKind::Lt: return "'<'";
    case ExprTokenKind::Lte: return "'<='";
    case ExprTokenKind::EqEq: return "'=='";
    case ExprTokenKind::BangEq: return "'!='";
    case ExprTokenKind::And: return "'&&'";
    case ExprTokenKind::Or: return "'||'";
    case ExprTokenKind::Bang: return "'!'";
    case ExprTokenKind::Question: return "'?'";
    case ExprTokenKind::Colon: return "':'";
    case ExprTokenKind::Dot: return "'.'";
    case ExprTokenKind::LParen: return "'('";
    case ExprTokenKind::RParen: return "')'";
    case ExprTokenKind::LBracket: return "'['";
    case ExprTokenKind::RBracket: return "']'";
    case ExprTokenKind::Eof: return "the end of the expression";
  }
  panic("expr token kind out of range");
}

namespace {

// What a word of other languages is written as here ("and" is "&&"), or empty.
const char* operator_word_hint(std::string_view word) {
  // Words match exactly, in all lower or all upper case; "And" gets no hint.
  if (word == "and" || word == "AND" || word == "or" || word == "OR")
    return "conditions are joined with '&&' (and) and '||' (or)";
  if (word == "not" || word == "NOT") return "a condition is negated with '!'";
  if (word == "in" || word == "IN")
    return "there is no 'in': compare one value at a time, as datum.c == 'x' || datum.c == 'y'";
  if (word == "is") return "compare with '==' or '!=', as datum.c == null";
  // An empty string rather than null, so that callers can test the first character without a null
  // check.
  return "";
}

}  // namespace

std::string ExprError::display() const {
  return "expr error at position " + std::to_string(position) + ": " + message;
}

namespace {

// The position comes second here and in the struct, and is counted in bytes, not in characters.
ExprError expr_error(std::string message, size_t position) {
  return ExprError{std::move(message), position};
}

// Length of the well-formed UTF-8 sequence starting at s[i] (1 to 4), or 0 when the
// bytes there are not one (stray continuation, overlong form, surrogate, beyond U+10FFFF,
// truncated).
size_t utf8_sequence_length(std::string_view s, size_t i) {
  // Plain char may be signed, and then bytes from 0x80 up would compare as negative; the range
  // tests need the unsigned value.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  size_t len;
  // These bounds apply to the second byte alone. Some lead bytes narrow them below; later bytes
  // use the full continuation range.
  unsigned char lo = 0x80, hi = 0xBF;
  // Leads 0xC0 and 0xC1 are left out because they could only spell ASCII in two bytes, an overlong
  // form.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // After 0xE0, a second byte below 0xA0 would encode something under U+0800, which fits in two
    // bytes.
    if (b0 == 0xE0) lo = 0xA0;
    // After 0xED, a second byte from 0xA0 up would land in the surrogates U+D800 to U+DFFF.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    // 0xF0 needs at least 0x90 to reach U+10000, and 0xF4 at most 0x8F to stay within U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end on a sequence cut
  // short. For the bytes C3 A9 at the end of s, len is 2, the test passes, and A9 lies within
  // 80..BF, so the result is 2.
  if (i + len > s.size()) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b1 < lo || b1 > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    const auto bk = static_cast<unsigned char>(s[i + k]);
    if (bk < 0x80 || bk > 0xBF) return 0;
  }
  return len;
}

constexpr const char* kInvalidUtf8 = "invalid UTF-8 in expression text";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Explicit ASCII ranges keep names independent of the locale, which the isalpha family is not.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// Standard decimal conversion of the whole text to the nearest double; false when the
// text is not a complete number.
bool convert_number(std::string_view text, double& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
  // from_chars stops at the first character it can't use, so "1.2.3" stops after "1.2" and "1e"
  // after "1"; both are refused here. The end pointer is also set when the value is out of range,
  // so this test may come before the look at ec.
  if (ptr != last) return false;
  if (ec == std::errc()) return true;
  if (ec == std::errc::result_out_of_range) {
    // Magnitude beyond the double range: strtod rounds to infinity or to zero/subnormal.
    std::string copy(text);
    // from_chars leaves out unchanged when the value is out of range, so it must be set here.
    // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
    // "1e400" becomes infinity.
    out = std::strtod(copy.c_str(), nullptr);
    return true;
  }
  return false;
}

// Sets only kind and position; the caller fills in number or text where the kind has one.
ExprToken simple(ExprTokenKind kind, size_t pos) {
  ExprToken t;
  t.kind = kind;
  t.position = pos;
  return t;
}

}  // namespace

Result<std::vector<ExprToken>, ExprError> tokenize_expr(std::string_view s) {
  // The limit is in bytes and is tested before any scanning. The reported position is that of the
  // first byte over the limit.
  if (s.size() > kExprMaxLength) return err(expr_error(kExprTooLong, kExprMaxLength));
  std::vector<ExprToken> out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Each round either skips one blank, emits one token and moves i past it, or returns an error,
    // so the loop makes progress.
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      ++i;
      continue;
    }
    const size_t start = i;
    // A number has to start with a digit: ".5" gives a Dot and then a Number, and a leading minus
    // is a token of its own. Dots are taken greedily, so "1.2.3" is one bad literal instead of two
    // tokens the parser would complain about less clearly.
    if (is_digit(c)) {
      while (i < n && (is_digit(s[i]) || s[i] == '.')) ++i;
      if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        // A sign belongs to the number only directly after the exponent letter: "1e-3" is one
        // token, "1-3" is three. An exponent without digits is left for convert_number to refuse.
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        while (i < n && is_digit(s[i])) ++i;
      }
      const std::string_view lit = s.substr(start, i - start);
      ExprToken t = simple(ExprTokenKind::Number, start);
      if (!convert_number(lit, t.number))
        return err(expr_error("invalid number literal: " + std::string(lit), start));
      out.push_back(std::move(t));
      continue;
    }
    // Either quote opens a text, and only the same one closes it, so "it's" in double quotes needs
    // no escape.
    if (c == '"' || c == '\'') {
      ExprToken t = simple(ExprTokenKind::Str, start);
      ++i;
      bool closed = false;
      while (i < n) {
        const char d = s[i];
        if (d == c) {
          ++i;
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash as the last byte has nothing to escape. The break leaves the loop with
          // closed still false, so the error below is reported.
          if (i + 1 >= n) break;  // unterminated
          const char e = s[i + 1];
          // Inside this switch, continue goes on with the enclosing while loop, so a handled
          // escape skips the copying step further down.
          switch (e) {
            case '"': t.text += '"'; i += 2; continue;
            case '\'': t.text += '\''; i += 2; continue;
            case '\\': t.text += '\\'; i += 2; continue;
            case 'n': t.text += '\n'; i += 2; continue;
            case 't': t.text += '\t'; i += 2; continue;
            default:
              // Unknown escape: the backslash stays, the next character follows as usual.
              t.text += '\\';
              // Steps over the backslash alone, so the character after it goes through the UTF-8
              // check on the next round. The source \d thus yields two characters, a backslash and
              // a d.
              ++i;
              continue;
          }
        }
        // Whole code points only, so the literal is valid UTF-8.
        const size_t len = utf8_sequence_length(s, i);
        // Points at the offending byte, whereas an unterminated literal is reported at its opening
        // quote.
        if (len == 0) return err(expr_error(kInvalidUtf8, i));
        t.text.append(s.data() + i, len);
        i += len;
      }
      if (!closed) return err(expr_error("unterminated string literal", start));
      out.push_back(std::move(t));
      continue;
    }
    // true, false, null and datum come out as plain Ident tokens; Parser::primary gives them their
    // meaning. That is why datum.null can read a column named null.
    if (is_name_start(c)) {
      while (i < n && is_name_char(s[i])) ++i;
      ExprToken t = simple(ExprTokenKind::Ident, start);
      t.text.assign(s.substr(start, i - start));
      out.push_back(std::move(t));
      continue;
    }
    // At the last byte this is NUL, which matches none of the second characters tested below, so a
    // lone operator at the end is handled without a bounds check in each case.
    const char next = i + 1 < n ? s[i + 1] : '\0';
    // Both helpers record start as the position before moving i, so the token points at its first
    // character.
    auto two = [&](ExprTokenKind kind) {
      out.push_back(simple(kind, start));
      i += 2;
    };
    auto one = [&](ExprTokenKind kind) {
      out.push_back(simple(kind, start));
      i += 1;
    };
    // The longer operator is tried first, so ">=" is one token. With a blank between, "> =" gives
    // Gt and then the error for a lone '='. Each continue returns to the while loop.
    switch (c) {
      case '>': next == '=' ? two(ExprTokenKind::Gte) : one(ExprTokenKind::Gt); continue;
      case '<': next == '=' ? two(ExprTokenKind::Lte) : one(ExprTokenKind::Lt); continue;
      case '!': next == '=' ? two(ExprTokenKind::BangEq) : one(ExprTokenKind::Bang); continue;
      case '=':
        if (next == '=') { two(ExprTokenKind::EqEq); continue; }
        return err(expr_error("unexpected '='; did you mean '=='?", start));
      case '&':
        if (next == '&') { two(ExprTokenKind::And); continue; }
        return err(expr_error("unexpected '&'; did you mean '&&'?", start));
      case '|':
        if (next == '|') { two(ExprTokenKind::Or); continue; }
        return err(expr_error("unexpected '|'; did you mean '||'?", start));
      case '+': one(ExprTokenKind::Plus); continue;
      case '-': one(ExprTokenKind::Minus); continue;
      case '*': one(ExprTokenKind::Star); continue;
      case '/': one(ExprTokenKind::Slash); continue;
      case '%': one(ExprTokenKind::Percent); continue;
      case '?': one(ExprTokenKind::Question); continue;
      case ':': one(ExprTokenKind::Colon); continue;
      case '.': one(ExprTokenKind::Dot); continue;
      case '(': one(ExprTokenKind::LParen); continue;
      case ')': one(ExprTokenKind::RParen); continue;
      case '[': one(ExprTokenKind::LBracket); continue;
      case ']': one(ExprTokenKind::RBracket); continue;
      default: break;
    }
    // Any other character, shown whole (a multi-byte character as itself).
    const size_t len = utf8_sequence_length(s, i);
    if (len == 0) return err(expr_error(kInvalidUtf8, i));
    std::string m = "'" + std::string(s.substr(i, len)) + "' is not part of the expression language";
    if (c == ',')
      m += " (it has no lists and no function arguments: compare one value at a time, as datum.c == 'x' || "
           "datum.c == 'y')";
    // (a letter beyond ASCII: a column so named is read by its name in brackets)
    else if (static_cast<unsigned char>(c) >= 0x80 && i > 0 && s[i - 1] == '.') {
      // The hint needs the dot directly before this character, so it serves names that begin
      // beyond ASCII. For datum.été the scan runs to the end of the name and the message suggests
      // datum['été'].
      std::size_t end = i;
      auto in_name = [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
      };
      while (end < s.size() && in_name(s[end])) ++end;
      m += " (a column whose name has letters beyond ASCII is read by its name in brackets, as datum['" +
           std::string(s.substr(i, end - i)) + "'])";
    }
    return err(expr_error(std::move(m), start));
  }
  // The parser depends on this last token: it stops there and its position, the text length, is
  // where a missing operand is reported.
  out.push_back(simple(ExprTokenKind::Eof, n));
  return out;
}

// ---------------------------------------------------------------- values

bool expr_truthy(const ExprValue& v) {
  // Zero of either sign, NaN, empty text and null count as false. Text is judged by length alone,
  // so '0' and 'false' are true.
  switch (v.kind) {
    case ExprValueKind::Number: return v.number != 0.0 && !std::isnan(v.number);
    case ExprValueKind::Str: return !v.text.empty();
    case ExprValueKind::Bool: return v.boolean;
    case ExprValueKind::Null: return false;
  }
  return false;
}

double expr_to_number(const ExprValue& v) {
  switch (v.kind) {
    case ExprValueKind::Number: return v.number;
    case ExprValueKind::Bool: return v.boolean ? 1.0 : 0.0;
    // Text is not parsed as a number: '12' gives NaN just as 'abc' does. Null gives NaN too, not
    // zero.
    case ExprValueKind::Str:
    case ExprValueKind::Null: return std::nan("");
  }
  return std::nan("");
}

// Appends to what out already holds. Text goes in unquoted, since this is also how '+' joins
// values; expr_value_debug is the form that tells the text 1 from the number 1.
void append_expr_value_text(std::string& out, const ExprValue& v) {
  switch (v.kind) {
    case ExprValueKind::Null: out += "null"; return;
    case ExprValueKind::Bool: out += v.boolean ? "true" : "false"; return;
    case ExprValueKind::Str: out += v.text; return;
    case ExprValueKind::Number:
      // A finite value that survives the saturating trip through a signed 64-bit integer
      // is written as that integer (-0 as "0"; 2^63 saturates to 9223372036854775807);
      // other values as their shortest digits without exponent, NaN, inf or -inf.
      if (v.number == 9223372036854775808.0) {
        out += "9223372036854775807";
        return;
      }
      append_number_text(out, v.number);
      return;
  }
}

std::string expr_value_to_string(const ExprValue& v) {
  std::string s;
  append_expr_value_text(s, v);
  return s;
}

std::string expr_value_debug(const ExprValue& v) {
  switch (v.kind) {
    case ExprValueKind::Number: return "Number(" + debug_f64(v.number) + ")";
    case ExprValueKind::Str: return "Str(" + debug_str(v.text) + ")";
    case ExprValueKind::Bool: return v.boolean ? "Bool(true)" : "Bool(false)";
    case ExprValueKind::Null: return "Null";
  }
  return "Null";
}

// ---------------------------------------------------------------- parser

namespace {

// There is one method per precedence level, loosest first: expression (the conditional), logical,
// comparison, additive, multiplicative, unary, primary. Each reads its operands through the next
// tighter level. The parser stops without complaint at the first token it can't use, so the caller
// must check through peek that this is Eof.
class Parser {
 public:
  explicit Parser(const std::vector<ExprToken>& tokens) : t_(tokens) {}

  Result<ExprPtr, ExprError> expression() {
    // The guard counts this level before the test and gives it back on each way out, errors
    // included.
    Guard g(*this);
    // The outermost expression is itself depth 1, hence the + 1: kExprMaxNesting counts only what
    // is nested inside it.
    if (depth_ > kExprMaxNesting + 1) return err(expr_error(kExprTooDeep, peek().position));
    TVX_TRY_ASSIGN(ExprPtr cond, logical());
    if (peek().kind != ExprTokenKind::Question) return cond;
    const size_t op_pos = peek().position;
    advance();
    TVX_TRY_ASSIGN(ExprPtr yes, expression());
    TVX_TRY(expect(ExprTokenKind::Colon));
    // Both branches are read by expression, so conditionals group to the right: a ? b : c ? d : e
    // is a ? b : (c ? d : e).
    TVX_TRY_ASSIGN(ExprPtr no, expression());
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Conditional;
    e->a = std::move(cond);
    e->b = std::move(yes);
    e->c = std::move(no);
    // Needs the three children in place. A tree that is too high is reported at the '?', saved
    // before the branches were read.
    TVX_TRY(set_height(*e, op_pos));
    return e;
  }

  // In range at any time, because advance does not move past Eof. It is public so that parse_expr
  // can see where parsing ended.
  const ExprToken& peek() const { return t_[i_]; }

 private:
  // Ties the depth count to scope, so early returns can't leave it too high.
  struct Guard {
    explicit Guard(Parser& p) : p(p) { ++p.depth_; }
    ~Guard() { --p.depth_; }
    Parser& p;
  };

  void advance() {
    // Staying on Eof lets the parser ask for more input at the end and simply see Eof again.
    if (t_[i_].kind != ExprTokenKind::Eof) ++i_;
  }

  // Consumes the token only when it matches; otherwise the index stays and the error names both
  // tokens.
  Status<ExprError> expect(ExprTokenKind kind) {
    const ExprToken& found = peek();
    if (found.kind != kind) {
      // An empty token of the wanted kind is enough, since expect is called with punctuation,
      // whose wording needs no payload.
      ExprToken want;
      want.kind = kind;
      return err(expr_error("expected " + expr_token_text(want) + ", found " + expr_token_text(found),
                            found.position));
    }
    advance();
    return ok();
  }

  // Call once the children are attached. This limit is needed beside depth_, because chains don't
  // nest: a + b + c + d is read in a loop at one depth, yet gives ((a + b) + c) + d, one level
  // higher per operator, and evaluation recurses over that height. Leaves don't pass through here.
  static Status<ExprError> set_height(Expr& e, size_t pos) {
    uint32_t h = 0;
    // Unused child slots are null and are skipped, so one routine serves unary, binary and
    // conditional nodes.
    for (const ExprPtr* p : {&e.a, &e.b, &e.c})
      if (*p && (*p)->height > h) h = (*p)->height;
    e.height = h + 1;
    if (e.height > kExprMaxTreeHeight) return err(expr_error(kExprTooDeep, pos));
    return ok();
  }

  // pos is the operator's position, used if the new node makes the tree too high.
  static Result<ExprPtr, ExprError> binary(ExprBinaryOp op, ExprPtr l, ExprPtr r, size_t pos) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Binary;
    e->op = op;
    e->a = std::move(l);
    e->b = std::move(r);
    TVX_TRY(set_height(*e, pos));
    return e;
  }

  // "&&" and "||" share one level, left to right.
  Result<ExprPtr, ExprError> logical() {
    // As neither operator binds tighter, a || b && c is read as (a || b) && c; parentheses are
    // needed for the other grouping.
    TVX_TRY_ASSIGN(ExprPtr left, comparison());
    for (;;) {
      const ExprToken& t = peek();
      ExprBinaryOp op;
      if (t.kind == ExprTokenKind::And) op = ExprBinaryOp::And;
      else if (t.kind == ExprTokenKind::Or) op = ExprBinaryOp::Or;
      else return left;
      const size_t pos = t.position;
      advance();
      TVX_TRY_ASSIGN(ExprPtr right, comparison());
      // The tree so far becomes the left operand of the new node, which makes the level
      // left-associative.
      TVX_TRY_ASSIGN(left, binary(op, std::move(left), std::move(right), pos));
    }
  }

  // At most one comparison per level: a < b < c leaves the second "<" unread.
  Result<ExprPtr, ExprError> comparison() {
    TVX_TRY_ASSIGN(ExprPtr left, additive());
    const ExprToken& t = peek();
    ExprBinaryOp op;
    switch (t.kind) {
      case ExprTokenKind::Gt: op = ExprBinaryOp::Gt; break;
      case ExprTokenKind::Gte: op = ExprBinaryOp::Gte; break;
      case ExprTokenKind::Lt: op = ExprBinaryOp::Lt; break;
      case ExprTokenKind::Lte: op = ExprBinaryOp::Lte; break;
      case ExprTokenKind::EqEq: op = ExprBinaryOp::Eq; break;
      case ExprTokenKind::BangEq: op = ExprBinaryOp::Ne; break;
      // With no operator the operand is passed up as it is, without a node for this level.
      default: return left;
    }
    const size_t pos = t.position;
    advance();
    TVX_TRY_ASSIGN(ExprPtr right, additive());
    // Returns instead of looping. A second comparison operator is then left over for parse_expr,
    // which answers it with the hint about chaining.
    return binary(op, std::move(left), std::move(right), pos);
  }

  // Left to right matters for subtraction: 10 - 4 - 3 is (10 - 4) - 3 = 3, not 9.
  Result<ExprPtr, ExprError> additive() {
    TVX_TRY_ASSIGN(ExprPtr left, multiplicative());
    for (;;) {
      const ExprToken& t = peek();
      ExprBinaryOp op;
      if (t.kind == ExprTokenKind::Plus) op = ExprBinaryOp::Add;
      else if (t.kind == ExprTokenKind::Minus) op = ExprBinaryOp::Sub;
      else return left;
      const size_t pos = t.position;
      advance();
      TVX_TRY_ASSIGN(ExprPtr right, multiplicative());
      TVX_TRY_ASSIGN(left, binary(op, std::move(left), std::move(right), pos));
    }
  }

  // Operands are read by unary, so 2 * -3 needs no parentheses. The three operators share one
  // level: 7 % 4 * 2 is (7 % 4) * 2 = 6.
  Result<ExprPtr, ExprError> multiplicative() {
    TVX_TRY_ASSIGN(ExprPtr left, unary());
    for (;;) {
      const ExprToken& t = peek();
      ExprBinaryOp op;
      if (t.kind == ExprTokenKind::Star) op = ExprBinaryOp::Mul;
      else if (t.kind == ExprTokenKind::Slash) op = ExprBinaryOp::Div;
      else if (t.kind == ExprTokenKind::Percent) op = ExprBinaryOp::Mod;
      else return left;
      const size_t pos = t.position;
      advance();
      TVX_TRY_ASSIGN(ExprPtr right, unary());
      TVX_TRY_ASSIGN(left, binary(op, std::move(left), std::move(right), pos));
    }
  }

  Result<ExprPtr, ExprError> unary() {
    const ExprToken& t = peek();
    // A prefix operator binds tighter than the binary ones, so !a == b means (!a) == b.
    if (t.kind != ExprTokenKind::Bang && t.kind != ExprTokenKind::Minus) return primary();
    // A run such as !!!!a recurses here without passing through expression, so it must be counted
    // separately. Plain operands return above and cost no depth.
    Guard g(*this);
    if (depth_ > kExprMaxNesting + 1) return err(expr_error(kExprTooDeep, t.position));
    const size_t pos = t.position;
    const ExprKind kind = t.kind == ExprTokenKind::Bang ? ExprKind::Not : ExprKind::Neg;
    advance();
    TVX_TRY_ASSIGN(ExprPtr operand, unary());
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->a = std::move(operand);
    TVX_TRY(set_height(*e, pos));
    return e;
  }

  static ExprPtr literal(ExprValue v) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Literal;
    e->literal = std::move(v);
    return e;
  }

  Result<ExprPtr, ExprError> primary() {
    const ExprToken& t = peek();
    switch (t.kind) {
      case ExprTokenKind::Number: {
        const double v = t.number;
        advance();
        return literal(ExprValue::num(v));
      }
      case ExprTokenKind::Str: {
        ExprValue v = ExprValue::str(t.text);
        advance();
        return literal(std::move(v));
      }
      case ExprTokenKind::Ident: {
        // The spelling is exact: True or NULL falls through to the errors below.
        if (t.text == "true" || t.text == "false") {
          const bool b = t.text == "true";
          advance();
          return literal(ExprValue::boolean_value(b));
        }
        if (t.text == "null") {
          advance();
          return literal(ExprValue::null());
        }
        if (t.text == "datum") {
          advance();
          return field_access();
        }
        const ExprToken& name = t;
        // Reading one token ahead stays in bounds because the current token is an Ident, so at
        // least Eof follows.
        if (t_[i_ + 1].kind == ExprTokenKind::LParen)
          return err(expr_error("function calls are not supported: '" + name.text + "(...)'",
                                name.position));
        std::string m = "'" + name.text + "' is not a value";
        const char* hint = operator_word_hint(name.text);
        // For price > 3 the message says that 'price' is not a value and that a column is read as
        // datum.price; for a word such as not, the operator hint takes that place.
        m += *hint ? std::string(": ") + hint : ": a column is read as datum." + name.text;
        return err(expr_error(std::move(m), name.position));
      }
      case ExprTokenKind::LParen: {
        // The same limit as in expression, tested one level earlier so that the error points at
        // this '(' and not at the token after it.
        if (depth_ > kExprMaxNesting) return err(expr_error(kExprTooDeep, t.position));
        advance();
        TVX_TRY_ASSIGN(ExprPtr inner, expression());
        TVX_TRY(expect(ExprTokenKind::RParen));
        // Parentheses leave no node behind; their effect is in the shape of the tree.
        return inner;
      }
      case ExprTokenKind::Bang:
      case ExprTokenKind::Minus: return unary();
      default:
        return err(expr_error("expected a value (a number, a 'text', true, false, null or datum.<column>), found " +
                                  expr_token_text(t),
                              t.position));
    }
  }

  // After `datum`: one step ".name" or "['name']", the column read. A column holds plain
  // values, with no fields or properties to read further: a second step is refused where it
  // stands.
  Result<ExprPtr, ExprError> field_access() {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Field;
    // Runs at most twice: the first round reads the column name, the second returns the node or
    // refuses a further step. A returned Field node therefore has exactly one path entry, which
    // evaluate_expr relies on.
    for (;;) {
      const ExprToken& t = peek();
      if (!e->path.empty() && (t.kind == ExprTokenKind::Dot || t.kind == ExprTokenKind::LBracket)) {
        const std::string& column = e->path.front();
        // In bounds, since the current token is a Dot or LBracket and so can't be the final Eof.
        const ExprToken& next = t_[i_ + 1];
        const bool dotted = t.kind == ExprTokenKind::Dot && next.kind == ExprTokenKind::Ident;
        // Rebuilds the refused step as it was typed. If neither a name nor a text follows, only
        // the "." or "[" is shown.
        std::string step = t.kind == ExprTokenKind::Dot ? "." : "[";
        if (next.kind == ExprTokenKind::Ident) step += next.text;
        if (next.kind == ExprTokenKind::Str) step += "'" + next.text + "']";
        std::string m = "'" + step + "' follows the column '" + column +
                        "', which has no fields or properties: datum.<column> reads a column's value whole";
        if (dotted) {
          // For datum.unit.price the column read so far is unit, and the message offers
          // datum['unit.price'] in case the dot is part of the name.
          const std::string whole = column + "." + next.text;
          m += " (a column named '" + whole + "' is read as datum['" + whole + "'])";
        }
        return err(expr_error(std::move(m), t.position));
      }
      if (t.kind == ExprTokenKind::Dot) {
        advance();
        const ExprToken& name = peek();
        if (name.kind != ExprTokenKind::Ident)
          return err(expr_error("expected field name after 'datum.'", name.position));
        e->path.push_back(name.text);
        advance();
      } else if (t.kind == ExprTokenKind::LBracket) {
        advance();
        const ExprToken& name = peek();
        // Only a quoted name is accepted: datum['unit price'] works, while datum[0] and datum[x]
        // are refused at the token inside the brackets.
        if (name.kind != ExprTokenKind::Str)
          return err(expr_error("expected string inside datum[...]", name.position));
        e->path.push_back(name.text);
        advance();
        TVX_TRY(expect(ExprTokenKind::RBracket));
      } else {
        // The name datum alone stands for no value, so it has to be followed by a step.
        if (e->path.empty())
          return err(expr_error("expected field access after 'datum'", t.position));
        return e;
      }
    }
  }

  // A reference, not a copy: the token vector must outlive the parser and stay unchanged, since
  // the methods hold references to its tokens across advance.
  const std::vector<ExprToken>& t_;
  size_t i_ = 0;
  size_t depth_ = 0;  // the outermost expression counts 1; each nesting above it adds 1
};

}  // namespace

Result<Expr, ExprError> parse_expr(std::string_view text) {
  TVX_TRY_ASSIGN(std::vector<ExprToken> tokens, tokenize_expr(text));
  // tokens is a local declared before p, so it lives as long as the parser that refers to it.
  Parser p(tokens);
  TVX_TRY_ASSIGN(ExprPtr root, p.expression());
  const ExprToken& rest = p.peek();
  // Without this check, 1 2 would be accepted as just 1.
  if (rest.kind != ExprTokenKind::Eof) {
    std::string m = expr_token_text(rest) + " does not continue the expression";
    // An operator word is looked up first, so datum.a and datum.b gets the hint about '&&' in
    // place of the general one chosen below.
    const char* hint = rest.kind == ExprTokenKind::Ident ? operator_word_hint(rest.text) : "";
    switch (rest.kind) {
      case ExprTokenKind::Gt:
      case ExprTokenKind::Gte:
      case ExprTokenKind::Lt:
      case ExprTokenKind::Lte:
      case ExprTokenKind::EqEq:
      case ExprTokenKind::BangEq: hint = "comparisons do not chain: join two with '&&'"; break;
      case ExprTokenKind::RParen: hint = "it closes no '('"; break;
      case ExprTokenKind::Number:
      case ExprTokenKind::Str:
      case ExprTokenKind::LParen:
        hint = "an operator such as '+', '==' or '&&' goes between two values";
        break;
      case ExprTokenKind::Ident:
        if (!*hint) hint = "an operator such as '+', '==' or '&&' goes between two values";
        break;
      // Other leftovers, such as a stray ':', get the message without a hint.
      default: break;
    }
    if (*hint) m += std::string(" (") + hint + ")";
    return err(expr_error(std::move(m), rest.position));
  }
  // Moves the root node out of its heap allocation; its children come along through their
  // pointers.
  return std::move(*root);
}

// Lists the columns in the order they appear, repeats included: datum.a + datum.a gives two
// entries. The position is that of the name, not of the word datum.
std::vector<ExprFieldRef> expr_field_refs(std::string_view text) {
  std::vector<ExprFieldRef> out;
  // (an expression that does not parse names no column: its syntax fault is what is said)
  if (!parse_expr(text).ok()) return out;
  // Works on tokens because each one carries its own position, and a parse that succeeded means
  // the simple pattern match below is enough.
  auto tokens = tokenize_expr(text);
  if (!tokens.ok()) return out;
  const std::vector<ExprToken>& t = tokens.value();
  // A column read takes three tokens, so the bound keeps t[i + 2] valid and misses none.
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    // `datum` begins a path unless it is itself a step of one ("datum.datum")
    if (t[i].kind != ExprTokenKind::Ident || t[i].text != "datum") continue;
    // In datum.datum the first word matches and yields a column named datum; the second is skipped
    // here because a dot precedes it.
    if (i > 0 && t[i - 1].kind == ExprTokenKind::Dot) continue;
    const ExprToken& step = t[i + 1];
    const ExprToken& name = t[i + 2];
    if ((step.kind == ExprTokenKind::Dot && name.kind == ExprTokenKind::Ident) ||
        (step.kind == ExprTokenKind::LBracket && name.kind == ExprTokenKind::Str))
      out.push_back(ExprFieldRef{name.text, name.position});
  }
  return out;
}

namespace {

const char* binary_op_text(ExprBinaryOp op) {
  switch (op) {
    case ExprBinaryOp::Add: return "+";
    case ExprBinaryOp::Sub: return "-";
    case ExprBinaryOp::Mul: return "*";
    case ExprBinaryOp::Div: return "/";
    case ExprBinaryOp::Mod: return "%";
    case ExprBinaryOp::Gt: return ">";
    case ExprBinaryOp::Gte: return ">=";
    case ExprBinaryOp::Lt: return "<";
    case ExprBinaryOp::Lte: return "<=";
    case ExprBinaryOp::Eq: return "==";
    case ExprBinaryOp::Ne: return "!=";
    case ExprBinaryOp::And: return "&&";
    case ExprBinaryOp::Or: return "||";
  }
  return "?";
}

}  // namespace

namespace {

// Binary and conditional nodes are parenthesised, so the grouping chosen by the parser can be
// seen: a - b - c prints in the form ((a - b) - c).
void append_expr_debug(std::string& out, const Expr& e) {
  switch (e.kind) {
    case ExprKind::Literal: out += expr_value_debug(e.literal); return;
    case ExprKind::Field:
      out += "datum";
      for (const auto& p : e.path) {
        out += '[';
        append_debug_str(out, p);
        out += ']';
      }
      return;
    case ExprKind::Neg:
    case ExprKind::Not:
      out += e.kind == ExprKind::Neg ? '-' : '!';
      append_expr_debug(out, *e.a);
      return;
    case ExprKind::Binary:
      out += '(';
      append_expr_debug(out, *e.a);
      out += ' ';
      out += binary_op_text(e.op);
      out += ' ';
      append_expr_debug(out, *e.b);
      out += ')';
      return;
    case ExprKind::Conditional:
      out += '(';
      append_expr_debug(out, *e.a);
      out += " ? ";
      append_expr_debug(out, *e.b);
      out += " : ";
      append_expr_debug(out, *e.c);
      out += ')';
      return;
  }
}

}  // namespace

std::string expr_debug(const Expr& e) {
  std::string out;
  append_expr_debug(out, e);
  return out;
}

// ---------------------------------------------------------------- evaluation

ExprValue expr_apply_binary(ExprBinaryOp op, const ExprValue& l, const ExprValue& r) {
  using K = ExprValueKind;
  // Both operands are already computed here. evaluate_expr handles '&&' and '||' itself to skip
  // the right side, and these cases give the same result: a boolean, not one of the operands.
  switch (op) {
    case ExprBinaryOp::And: return ExprValue::boolean_value(expr_truthy(l) && expr_truthy(r));
    case ExprBinaryOp::Or: return ExprValue::boolean_value(expr_truthy(l) || expr_truthy(r));
    case ExprBinaryOp::Add:
      // One text operand is enough to make '+' a join: 1 + 'a' is '1a' and null + 'a' is 'nulla'.
      // Otherwise it adds numbers, so true + 1 is 2 and null + 1 is NaN.
      if (l.kind == K::Str || r.kind == K::Str) {
        std::string s;
        append_expr_value_text(s, l);
        append_expr_value_text(s, r);
        return ExprValue::str(std::move(s));
      }
      return ExprValue::num(expr_to_number(l) + expr_to_number(r));
    // Unlike '+', the other arithmetic operators have no text form, so a text operand gives NaN.
    case ExprBinaryOp::Sub: return ExprValue::num(expr_to_number(l) - expr_to_number(r));
    case ExprBinaryOp::Mul: return ExprValue::num(expr_to_number(l) * expr_to_number(r));
    case ExprBinaryOp::Div:
    case ExprBinaryOp::Mod: {
      // A zero divisor (number 0 of either sign, or false) gives NaN, never an infinity.
      const double d = expr_to_number(r);
      if (d == 0.0) return ExprValue::num(std::nan(""));
      const double x = expr_to_number(l);
      // fmod keeps the sign of the left operand and works on fractions: -7 % 3 is -1 and 7.5 % 2
      // is 1.5.
      return ExprValue::num(op == ExprBinaryOp::Div ? x / d : std::fmod(x, d));
    }
    case ExprBinaryOp::Gt:
    case ExprBinaryOp::Gte:
    case ExprBinaryOp::Lt:
    case ExprBinaryOp::Lte:
    case ExprBinaryOp::Eq:
    case ExprBinaryOp::Ne: {
      // Null must be settled before the numeric path, where it would become NaN and null == null
      // would be false. Null equals only null, and orderings with it are false, even null >= null.
      if (l.kind == K::Null || r.kind == K::Null) {
        const bool both = l.kind == K::Null && r.kind == K::Null;
        if (op == ExprBinaryOp::Eq) return ExprValue::boolean_value(both);
        if (op == ExprBinaryOp::Ne) return ExprValue::boolean_value(!both);
        return ExprValue::boolean_value(false);
      }
      if (l.kind == K::Str && r.kind == K::Str) {
        // Texts compare byte by byte, without regard to locale or numeric content: 'Z' < 'a' and
        // '10' < '9' are both true.
        const int c = std::string_view(l.text).compare(std::string_view(r.text));
        bool res = false;
        switch (op) {
          case ExprBinaryOp::Gt: res = c > 0; break;
          case ExprBinaryOp::Gte: res = c >= 0; break;
          case ExprBinaryOp::Lt: res = c < 0; break;
          case ExprBinaryOp::Lte: res = c <= 0; break;
          case ExprBinaryOp::Eq: res = c == 0; break;
          default: res = c != 0; break;
        }
        return ExprValue::boolean_value(res);
      }
      // Mixed kinds meet as numbers. true == 1 holds, but '1' == 1 does not, because text becomes
      // NaN and no ordering or equality with NaN is true.
      const double a = expr_to_number(l), b = expr_to_number(r);
      bool res = false;
      switch (op) {
        case ExprBinaryOp::Gt: res = a > b; break;
        case ExprBinaryOp::Gte: res = a >= b; break;
        case ExprBinaryOp::Lt: res = a < b; break;
        case ExprBinaryOp::Lte: res = a <= b; break;
        case ExprBinaryOp::Eq: res = a == b; break;
        // The outer case admits six operators, so what remains is '!='. It is the exact opposite
        // of '==', so it is true when either side is NaN.
        default: res = !(a == b); break;
      }
      return ExprValue::boolean_value(res);
    }
  }
  panic("expr binary operator out of range");
}

// Recurses once per tree level. ctx is not examined here, only passed on to lookup.
ExprValue evaluate_expr(const Expr& e, const void* ctx, ExprFieldLookup lookup) {
  switch (e.kind) {
    case ExprKind::Literal: return e.literal;
    // The path must not be empty; the parser ensures this, and a tree built by other means has to
    // keep the rule.
    case ExprKind::Field: return lookup(ctx, e.path.front());
    // The operand is turned into a number first: -true is -1, and the negation of a text or null
    // is NaN.
    case ExprKind::Neg: return ExprValue::num(-expr_to_number(evaluate_expr(*e.a, ctx, lookup)));
    case ExprKind::Not: return ExprValue::boolean_value(!expr_truthy(evaluate_expr(*e.a, ctx, lookup)));
    case ExprKind::Conditional:
      // Only the chosen branch is evaluated, so lookup is not called for columns in the other one.
      return expr_truthy(evaluate_expr(*e.a, ctx, lookup)) ? evaluate_expr(*e.b, ctx, lookup)
                                                           : evaluate_expr(*e.c, ctx, lookup);
    case ExprKind::Binary: {
      if (e.op == ExprBinaryOp::And) {
        // A false left side decides the result, and the right side's columns are not looked up.
        // The result is a boolean: 5 && 'x' gives true, not 'x'.
        if (!expr_truthy(evaluate_expr(*e.a, ctx, lookup))) return ExprValue::boolean_value(false);
        return ExprValue::boolean_value(expr_truthy(evaluate_expr(*e.b, ctx, lookup)));
      }
      if (e.op == ExprBinaryOp::Or) {
        if (expr_truthy(evaluate_expr(*e.a, ctx, lookup))) return ExprValue::boolean_value(true);
        return ExprValue::boolean_value(expr_truthy(evaluate_expr(*e.b, ctx, lookup)));
      }
      // Separate statements fix the order, left before right, in which lookup sees the columns; as
      // arguments of a single call the order would be unspecified.
      ExprValue l = evaluate_expr(*e.a, ctx, lookup);
      ExprValue r = evaluate_expr(*e.b, ctx, lookup);
      return expr_apply_binary(e.op, l, r);
    }
  }
  panic("expr node kind out of range");
}

}  // namespace tvx::expr
