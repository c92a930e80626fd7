// Expression language: tokens, parse trees, error texts and row evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "expr/expr.hpp"

namespace tvx::expr {
namespace {

using K = ExprTokenKind;

// Flattens a token stream into one line, so a single string comparison checks kind, payload and
// position together: "-5" becomes "Minus@0 Number(5.0)@1 Eof@2". A tokenizer failure comes back as
// text too, so it shows up as a readable mismatch instead of a read of a value that is not there.
std::string tokens_debug(std::string_view text) {
  auto r = tokenize_expr(text);
  if (!r.ok()) return "error " + r.error().display();
  std::string s;
  for (const auto& t : r.value()) {
    // The separator goes in front of every token but the first, so the expected strings carry no
    // trailing space.
    if (!s.empty()) s += ' ';
    s += expr_token_debug(t) + "@" + std::to_string(t.position);
  }
  return s;
}

// A position is the byte offset of the token's first character, and Eof sits at the length of the
// text. In the long source the final ']' is at 58, so Eof is at 59.
TEST(ExprTokens, EveryTokenWithPositions) {
  EXPECT_EQ(tokens_debug("1.5 'a' x_1 + - * / % > >= < <= == != && || ! ? : . ( ) [ ]"),
            "Number(1.5)@0 Str(\"a\")@4 Ident(\"x_1\")@8 Plus@12 Minus@14 Star@16 Slash@18 "
            "Percent@20 Gt@22 Gte@24 Lt@27 Lte@29 EqEq@32 BangEq@35 And@38 Or@41 Bang@44 "
            "Question@46 Colon@48 Dot@50 LParen@52 RParen@54 LBracket@56 RBracket@58 Eof@59");
  EXPECT_EQ(tokens_debug(""), "Eof@0");
  EXPECT_EQ(tokens_debug(" \t\n\r\f"), "Eof@5");
  // A sign is never part of a number token; negation is left to the parser as a unary operator.
  EXPECT_EQ(tokens_debug("-5"), "Minus@0 Number(5.0)@1 Eof@2");
  // A number must start with a digit, so ".5" splits into Dot and 5.0, while "7." two lines below
  // is accepted as one number.
  EXPECT_EQ(tokens_debug(".5"), "Dot@0 Number(5.0)@1 Eof@2");
  // A number ends at the first character that cannot extend it, with no space needed. An 'e' does
  // commit the tokenizer to an exponent: "1e" is an error in the table of tokenizer errors below.
  EXPECT_EQ(tokens_debug("2x"), "Number(2.0)@0 Ident(\"x\")@1 Eof@2");
  EXPECT_EQ(tokens_debug("1.5e3 2E-2 3e+1 7."), "Number(1500.0)@0 Number(0.02)@6 Number(30.0)@11 Number(7.0)@16 Eof@18");
  EXPECT_EQ(tokens_debug("!x"), "Bang@0 Ident(\"x\")@1 Eof@2");
  EXPECT_EQ(tokens_debug("a>=b"), "Ident(\"a\")@0 Gte@1 Ident(\"b\")@3 Eof@4");
  // These words arrive as plain Ident tokens. That leaves room for the parser to read null as a
  // literal and still accept datum.true as a column name, as the tree test expects.
  EXPECT_EQ(tokens_debug("true false null datum"),
            "Ident(\"true\")@0 Ident(\"false\")@5 Ident(\"null\")@11 Ident(\"datum\")@16 Eof@21");
}

// Tokens are built by hand here, so the formatter is checked apart from the tokenizer, on values
// such as NaN as well.
TEST(ExprTokens, DebugForms) {
  auto num = [](double v) {
    ExprToken t;
    t.kind = K::Number;
    t.number = v;
    return expr_token_debug(t);
  };
  EXPECT_EQ(num(3), "Number(3.0)");
  EXPECT_EQ(num(0.1), "Number(0.1)");
  // Large and small magnitudes switch to an exponent: 1e16 and 5e-5 use one, while 250 and 0.0001
  // stay plain. A whole number in plain form gains ".0".
  EXPECT_EQ(num(1e20), "Number(1e20)");
  EXPECT_EQ(num(5e-5), "Number(5e-5)");
  EXPECT_EQ(num(1e16), "Number(1e16)");
  EXPECT_EQ(num(1.25e20), "Number(1.25e20)");
  EXPECT_EQ(num(0.0001), "Number(0.0001)");
  EXPECT_EQ(num(250), "Number(250.0)");
  EXPECT_EQ(num(INFINITY), "Number(inf)");
  EXPECT_EQ(num(NAN), "Number(NaN)");
  // Also used with kinds that have no payload, where the text is passed empty and the result is
  // just the kind's name.
  auto str = [](K k, std::string s) {
    ExprToken t;
    t.kind = k;
    t.text = std::move(s);
    return expr_token_debug(t);
  };
  EXPECT_EQ(str(K::Str, "a\"b"), "Str(\"a\\\"b\")");
  EXPECT_EQ(str(K::Str, "\t"), "Str(\"\\t\")");
  EXPECT_EQ(str(K::Str, "\xc3\xa9"), "Str(\"\xc3\xa9\")");
  // The length 5 has to be given: the literal contains a NUL, and the constructor without a length
  // would stop there. The single quote stays bare because the output is wrapped in double quotes.
  EXPECT_EQ(str(K::Str, std::string("\\\r\n\0'", 5)), "Str(\"\\\\\\r\\n\\0'\")");
  EXPECT_EQ(str(K::Str, "\x01"), "Str(\"\\u{1}\")");
  EXPECT_EQ(str(K::Ident, "datum"), "Ident(\"datum\")");
  // Listed in the numeric order of ExprTokenKind, because the loops below cast the index to the
  // enum. Adding or moving a kind means changing this array and both bounds of 25.
  const char* names[] = {"Number", "Str", "Ident", "Plus", "Minus", "Star", "Slash",
                         "Percent", "Gt", "Gte", "Lt", "Lte", "EqEq", "BangEq", "And",
                         "Or", "Bang", "Question", "Colon", "Dot", "LParen", "RParen",
                         "LBracket", "RBracket", "Eof"};
  for (int i = 0; i < 25; ++i)
    EXPECT_STREQ(expr_token_kind_name(static_cast<K>(i)), names[i]);
  // Starts at 3 because the first three kinds, Number, Str and Ident, print a payload in brackets
  // rather than the bare name.
  for (int i = 3; i < 25; ++i) EXPECT_EQ(str(static_cast<K>(i), ""), names[i]);
}

// Either quote character may delimit a text, and the other one may then stand inside it unescaped.
// The escapes decoded here are \n, \t, \\, \' and \". After other characters the backslash is
// kept, so '\r' yields two characters, a backslash and an r, not a carriage return.
TEST(ExprTokens, StringLiterals) {
  struct Case {
    const char* src;
    std::string text;
  } cases[] = {
      {R"('abc')", "abc"},
      {R"("abc")", "abc"},
      {R"('a"b')", "a\"b"},
      {R"("a'b")", "a'b"},
      {R"('\'')", "'"},
      {R"("\"")", "\""},
      {R"('\"')", "\""},
      {R"("\'")", "'"},
      {R"('a\\b')", "a\\b"},
      {R"('\n\t')", "\n\t"},
      {R"('\x')", "\\x"},
      {R"('\r')", "\\r"},
      {R"('')", ""},
      // UTF-8 travels whole: two-, three- and four-byte characters, and after a backslash.
      {"'\xc3\xa9t\xc3\xa9'", "\xc3\xa9t\xc3\xa9"},
      {"\"\xe2\x82\xac \xf0\x9f\x98\x80\"", "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"'\\\xc3\xa9'", "\\\xc3\xa9"},
  };
  for (const auto& c : cases) {
    auto r = tokenize_expr(c.src);
    // An assertion rather than an expectation, since the lines below read the value. It ends the
    // whole test, so the rows after a failing one are not run.
    ASSERT_TRUE(r.ok()) << c.src;
    // The text plus Eof. This also guards the index 0 used next.
    ASSERT_EQ(r.value().size(), 2u) << c.src;
    EXPECT_EQ(r.value()[0].kind, K::Str) << c.src;
    EXPECT_EQ(r.value()[0].text, c.text) << c.src;
  }
}

// The message is compared without the "expr error at position N: " prefix that display() adds. The
// position is a byte offset into src and equals its length when the text ends too early, as for
// "(1 + 2" at 6.
struct ErrorCase {
  std::string src;
  std::string message;
  size_t position;
};

// Goes through parse_expr even for tokenizer faults, so those are checked as a caller of the
// parser meets them. The function has to return void because ASSERT_FALSE leaves it with a plain
// return; the remaining rows are then skipped.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    auto r = parse_expr(c.src);
    ASSERT_FALSE(r.ok()) << c.src;
    EXPECT_EQ(r.error().message, c.message) << c.src;
    EXPECT_EQ(r.error().position, c.position) << c.src;
  }
}

// The position marks where the faulty item begins, not where the fault was noticed: an
// unterminated text points at its opening quote and a bad number at its first digit, so "2 + 1e+"
// reports 4. Bad UTF-8 is the exception within a text: it points at the start of the broken
// sequence, so 'a\xff' reports 2. Encoded surrogates (ED A0 80) and overlong forms (C0 AF) are
// refused as well.
TEST(ExprParse, TokenizerErrors) {
  expect_errors({
      {"datum.x = 3", "unexpected '='; did you mean '=='?", 8},
      {"a & b", "unexpected '&'; did you mean '&&'?", 2},
      {"a | b", "unexpected '|'; did you mean '||'?", 2},
      {"'abc", "unterminated string literal", 0},
      {"1 + \"ab\\\"", "unterminated string literal", 4},
      {"'ab\\", "unterminated string literal", 0},
      {"1 # 2", "'#' is not part of the expression language", 2},
      {"1 @", "'@' is not part of the expression language", 2},
      {"x \xc3\xa9", "'\xc3\xa9' is not part of the expression language", 2},
      {"1e", "invalid number literal: 1e", 0},
      {"2 + 1e+", "invalid number literal: 1e+", 4},
      {"1.2.3", "invalid number literal: 1.2.3", 0},
      // A tokenizing fault anywhere comes before a syntax fault.
      {") 'abc", "unterminated string literal", 2},
      // Text that is not UTF-8: refused where the bad byte stands.
      {"'a\xff'", "invalid UTF-8 in expression text", 2},
      {"'\xc3'", "invalid UTF-8 in expression text", 1},
      {"'\xed\xa0\x80'", "invalid UTF-8 in expression text", 1},
      {"'\xc0\xaf'", "invalid UTF-8 in expression text", 1},
      {"1 \x80", "invalid UTF-8 in expression text", 2},
  });
}

// A macro and not a constant, because the rows below rely on the compiler joining adjacent string
// literals: kValue "'+'" becomes one message.
#define kValue "expected a value (a number, a 'text', true, false, null or datum.<column>), found "

// The position is that of the token that could not be accepted, or the text's length when input
// runs out: "1 ? 2 : " gives 8, trailing space included. A leftover token after a complete
// expression gets a hint that depends on its kind: a second comparison, an unmatched ')', a word
// like 'or', or another value. Inside brackets the same chained comparison is reported as a
// missing ')' instead, because the group is what fails to close.
TEST(ExprParse, SyntaxErrors) {
  expect_errors({
      {"abs(datum.x)", "function calls are not supported: 'abs(...)'", 0},
      {"foo", "'foo' is not a value: a column is read as datum.foo", 0},
      {"1 + foo", "'foo' is not a value: a column is read as datum.foo", 4},
      {"datum", "expected field access after 'datum'", 5},
      {"datum + 1", "expected field access after 'datum'", 6},
      {"datum.1", "expected field name after 'datum.'", 6},
      {"datum.'a'", "expected field name after 'datum.'", 6},
      {"datum[x]", "expected string inside datum[...]", 6},
      {"datum['x'", "expected ']', found the end of the expression", 9},
      {"datum['x')", "expected ']', found ')'", 9},
      {"(1 + 2", "expected ')', found the end of the expression", 6},
      {"1 ? 2 3", "expected ':', found 3", 6},
      {"1 2", "2 does not continue the expression (an operator such as '+', '==' or '&&' goes between two values)", 2},
      {"1 < 2 < 3", "'<' does not continue the expression (comparisons do not chain: join two with '&&')", 6},
      {"(1 < 2 < 3)", "expected ')', found '<'", 7},
      {"1 == 2 != 3", "'!=' does not continue the expression (comparisons do not chain: join two with '&&')", 7},
      {"+1", kValue "'+'", 0},
      {"", kValue "the end of the expression", 0},
      {"1 +", kValue "the end of the expression", 3},
      {"1 * )", kValue "')'", 4},
      {"'a' 'b'", "the text 'b' does not continue the expression (an operator such as '+', '==' or '&&' goes between two values)", 4},
      {"x.y", "'x' is not a value: a column is read as datum.x", 0},
      {"[1]", kValue "'['", 0},
      {"1 ? 2 : ", kValue "the end of the expression", 8},
      {"datum.a)", "')' does not continue the expression (it closes no '(')", 7},
      {"datum.a or datum.b", "'or' does not continue the expression (conditions are joined with '&&' (and) and "
                             "'||' (or))", 8},
  });
}

// The inner double quote appears without a backslash, unlike in expr_token_debug, which escapes
// it.
TEST(ExprParse, SyntaxErrorWithStrToken) {
  // A text is shown as it reads, quoted.
  auto r = parse_expr("1 'a\"b'");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "the text 'a\"b' does not continue the expression (an operator such as '+', '==' or '&&' goes between two values)");
}

TEST(ExprParse, ErrorDisplay) {
  auto r = parse_expr("datum.x = 3");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "expr error at position 8: unexpected '='; did you mean '=='?");
  // Aggregate initialisation, so this depends on ExprError declaring message before position.
  EXPECT_EQ((ExprError{"unterminated string literal", 0}).display(),
            "expr error at position 0: unterminated string literal");
}

// The debug form puts brackets around each binary and conditional node, which makes grouping
// visible: "10 - 4 - 3" groups to the left, nested conditionals to the right, and a unary sign
// binds tighter than '*'. Note that && and || share one precedence level and are taken left to
// right, so "a || b && c" means "(a || b) && c", unlike in C.
TEST(ExprParse, Trees) {
  struct Case {
    const char* src;
    const char* tree;
  } cases[] = {
      {"datum.x > 3", "(datum[\"x\"] > Number(3.0))"},
      {"1 + 2 * 3", "(Number(1.0) + (Number(2.0) * Number(3.0)))"},
      {"10 - 4 - 3", "((Number(10.0) - Number(4.0)) - Number(3.0))"},
      {"8 / 2 % 3", "((Number(8.0) / Number(2.0)) % Number(3.0))"},
      {"datum.a || datum.b && datum.c", "((datum[\"a\"] || datum[\"b\"]) && datum[\"c\"])"},
      {"-datum.a * datum.b", "(-datum[\"a\"] * datum[\"b\"])"},
      {"--x_ == 1 ? 1 : 2", nullptr},
      {"!-1", "!-Number(1.0)"},
      {"--1", "--Number(1.0)"},
      {"1 < 2 == true", nullptr},
      {"(1 < 2) == true", "((Number(1.0) < Number(2.0)) == Bool(true))"},
      {"a ? b : c", nullptr},
      {"datum.p ? 1 : datum.q ? 2 : 3",
       "(datum[\"p\"] ? Number(1.0) : (datum[\"q\"] ? Number(2.0) : Number(3.0)))"},
      {"datum.p ? datum.q ? 1 : 2 : 3",
       "(datum[\"p\"] ? (datum[\"q\"] ? Number(1.0) : Number(2.0)) : Number(3.0))"},
      {"1 < 2 && 3 >= 4 || 5 != 6",
       "(((Number(1.0) < Number(2.0)) && (Number(3.0) >= Number(4.0))) || (Number(5.0) != "
       "Number(6.0)))"},
      {"1 + 2 > 2 * 1", "((Number(1.0) + Number(2.0)) > (Number(2.0) * Number(1.0)))"},
      {"datum.a.b", nullptr},  // (a column has no fields: a path is refused)
      {"datum['a']['b']", nullptr},
      {"datum[\"a b\"].c", nullptr},
      {"datum['a.b']", "datum[\"a.b\"]"},
      {"datum.true", "datum[\"true\"]"},
      {"null", "Null"},
      {"false", "Bool(false)"},
      {"'x'", "Str(\"x\")"},
      {"((1))", "Number(1.0)"},
      {"1 <= 2", "(Number(1.0) <= Number(2.0))"},
  };
  for (const auto& c : cases) {
    auto r = parse_expr(c.src);
    // A null tree marks a source that must be refused: a bare name, a chained comparison, or a
    // field read from a field. The continue matters, as there is neither a value nor an expected
    // text to compare.
    if (!c.tree) {
      EXPECT_FALSE(r.ok()) << c.src;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().display();
    EXPECT_EQ(expr_debug(r.value()), c.tree) << c.src;
  }
  // Looks at the nodes directly, so that the debug printer is not the only witness of the
  // structure: operands in a and b, the column name as the single entry of path.
  auto field = parse_expr("datum.x > 3");
  ASSERT_TRUE(field.ok());
  const Expr& e = field.value();
  EXPECT_EQ(e.kind, ExprKind::Binary);
  EXPECT_EQ(e.op, ExprBinaryOp::Gt);
  EXPECT_EQ(e.a->kind, ExprKind::Field);
  EXPECT_EQ(e.a->path, std::vector<std::string>{"x"});
  EXPECT_EQ(e.b->kind, ExprKind::Literal);
  EXPECT_EQ(e.b->literal.number, 3.0);
}

TEST(ExprParse, LengthIsBounded) {
  // The two quotes count towards the length, so this text is two bytes over the limit.
  std::string big = "'" + std::string(kExprMaxLength, 'a') + "'";
  auto r = parse_expr(big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "expr error at position 1048576: expression text too long");
  // With its quotes this is exactly kExprMaxLength bytes long, which shows that the limit itself
  // is still allowed.
  std::string fits = "'" + std::string(kExprMaxLength - 2, 'a') + "'";
  ASSERT_TRUE(parse_expr(fits).ok());
}

TEST(ExprParse, NestingIsBounded) {
  // Ten thousand "(" or "!" or "-" give an error instead of exhausting the stack.
  for (const char* unit : {"(", "!", "-"}) {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += unit;
    s += "1";
    auto r = parse_expr(s);
    ASSERT_FALSE(r.ok()) << unit;
    EXPECT_EQ(r.error().message, "expression nested too deeply");
    // Each unit is one byte, so the offset equals the depth reached: the first kExprMaxNesting
    // units are accepted and the next one is refused.
    EXPECT_EQ(r.error().position, kExprMaxNesting);
  }
  // Nested conditionals in the branches recurse too.
  std::string cond;
  // No ':' ever follows, so the text is incomplete too. The depth error is still the one reported,
  // because the parser descends into each branch before it looks for the ':'.
  for (int i = 0; i < 5000; ++i) cond += "1 ? ";
  auto rc = parse_expr(cond + "1");
  ASSERT_FALSE(rc.ok());
  EXPECT_EQ(rc.error().message, "expression nested too deeply");
  // Just under the limit parses and evaluates.
  std::string ok(kExprMaxNesting, '(');
  ok += '1';
  ok.append(kExprMaxNesting, ')');
  // Exactly kExprMaxNesting brackets are accepted, matching the position checked above, where one
  // more is refused.
  EXPECT_TRUE(parse_expr(ok).ok());
  std::string nots(kExprMaxNesting, '!');
  auto rn = parse_expr(nots + "1");
  ASSERT_TRUE(rn.ok());
  // An even number of '!' leaves the truth of 1 unchanged, so expecting true relies on
  // kExprMaxNesting being even. The lookup has to be supplied, but no column is read here.
  EXPECT_TRUE(evaluate_expr(rn.value(), [](std::string_view) { return ExprValue::null(); }).boolean);
  // Long left-to-right chains build deep trees; their height is bounded as well.
  std::string chain = "1";
  // Each "+1" wraps the tree so far in one more node without any bracket being opened, so a limit
  // on nesting alone would not catch it. The text is only 200,001 bytes, so the length limit does
  // not step in first.
  for (int i = 0; i < 100000; ++i) chain += "+1";
  auto rl = parse_expr(chain);
  ASSERT_FALSE(rl.ok());
  EXPECT_EQ(rl.error().message, "expression nested too deeply");
  std::string fine = "1";
  // Runs kExprMaxTreeHeight - 2 times, which gives kExprMaxTreeHeight - 1 ones to add up. With a
  // height of 5, three rounds build "1+1+1+1", whose value is 4. Writing i + 2 on the left avoids
  // a subtraction on an unsigned value.
  for (size_t i = 0; i + 2 < kExprMaxTreeHeight; ++i) fine += "+1";
  auto rf = parse_expr(fine);
  ASSERT_TRUE(rf.ok());
  EXPECT_EQ(evaluate_expr(rf.value(), [](std::string_view) { return ExprValue::null(); }).number,
            static_cast<double>(kExprMaxTreeHeight - 1));
}

// ---------------------------------------------------------------- evaluation

ExprValue eval_text(const std::string& src, const std::map<std::string, ExprValue>& row = {}) {
  auto r = parse_expr(src);
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded here
  // and null is returned. The table loop then carries on with its next row.
  if (!r.ok()) ADD_FAILURE() << src << ": " << r.error().display();
  if (!r.ok()) return ExprValue::null();
  // It is this callback that turns an unknown column into null, which the datum.missing rows
  // depend on. The name is copied to a std::string because a map with the default comparison
  // cannot be searched by string_view.
  return evaluate_expr(r.value(), [&](std::string_view name) {
    auto it = row.find(std::string(name));
    return it == row.end() ? ExprValue::null() : it->second;
  });
}

// Arithmetic rules: '+' joins as text once either side is text; otherwise booleans count as 0 or 1
// and null becomes NaN. The other operators turn text into NaN, so '5' * 2 is NaN. Dividing by any
// zero, false included, gives NaN rather than infinity, while overflow still reaches infinity, as
// in 1e308 * 10. The remainder takes the sign of its left side: -7 % 3 is -1.
TEST(ExprEval, Table) {
  // The column "missing" must stay out of this map, since several rows test what an unknown name
  // reads as.
  const std::map<std::string, ExprValue> row = {
      {"x", ExprValue::num(4)},      {"s", ExprValue::str("north")},
      {"b", ExprValue::boolean_value(true)}, {"n", ExprValue::null()},
      {"e", ExprValue::str("")},     {"z", ExprValue::num(0)},
  };
  // Comparison rules: text and numbers are never equal, so '5' == 5 is false, yet true == 1 holds.
  // Null equals only null, and ordering against it is false, even null >= null. Two texts compare
  // character by character, which puts '10' before '9'. The operators && and || yield a boolean
  // and not an operand: 1 && 2 is true, not 2.
  struct Case {
    const char* src;
    const char* value;  // debug form
  } cases[] = {
      {"1 + 'a'", "Str(\"1a\")"},
      {"1.5 + 'a'", "Str(\"1.5a\")"},
      {"true + 'x'", "Str(\"truex\")"},
      {"null + 'x'", "Str(\"nullx\")"},
      {"'a' + null", "Str(\"anull\")"},
      {"'a' + 'b'", "Str(\"ab\")"},
      {"1 + true", "Number(2.0)"},
      {"1 + null", "Number(NaN)"},
      {"'5' * 2", "Number(NaN)"},
      {"'5' - 2", "Number(NaN)"},
      {"7 / 0", "Number(NaN)"},
      {"7 / -0", "Number(NaN)"},
      {"7 / false", "Number(NaN)"},
      {"0 / 0", "Number(NaN)"},
      {"7 % 0", "Number(NaN)"},
      {"-7 % 3", "Number(-1.0)"},
      {"7 % -3", "Number(1.0)"},
      {"7.5 % 2", "Number(1.5)"},
      {"7 / true", "Number(7.0)"},
      {"7 / 2", "Number(3.5)"},
      {"7 / null", "Number(NaN)"},
      {"7 / 'a'", "Number(NaN)"},
      {"1 + 2 * 3", "Number(7.0)"},
      {"10 - 4 - 3", "Number(3.0)"},
      {"8 / 2 % 3", "Number(1.0)"},
      {"-2 * 3", "Number(-6.0)"},
      {"-'a'", "Number(NaN)"},
      {"-true", "Number(-1.0)"},
      {"-null", "Number(NaN)"},
      {"--3", "Number(3.0)"},
      {"!0", "Bool(true)"},
      {"!'a'", "Bool(false)"},
      {"!''", "Bool(true)"},
      {"!null", "Bool(true)"},
      {"!-1", "Bool(false)"},
      {"!(0/0)", "Bool(true)"},
      {"null == null", "Bool(true)"},
      {"null != null", "Bool(false)"},
      {"null < 1", "Bool(false)"},
      {"null >= null", "Bool(false)"},
      {"null != 1", "Bool(true)"},
      {"null == 0", "Bool(false)"},
      {"'10' < '9'", "Bool(true)"},
      {"'ab' < 'abc'", "Bool(true)"},
      {"'abc' >= 'ab'", "Bool(true)"},
      {"'b' > 'a'", "Bool(true)"},
      {"'a' <= 'a'", "Bool(true)"},
      {"'a' == 'a'", "Bool(true)"},
      {"'a' != 'a'", "Bool(false)"},
      {"'5' == 5", "Bool(false)"},
      {"'5' != 5", "Bool(true)"},
      {"'5' < 6", "Bool(false)"},
      {"true == 1", "Bool(true)"},
      {"false < true", "Bool(true)"},
      {"(0/0) == (0/0)", "Bool(false)"},
      {"(0/0) != (0/0)", "Bool(true)"},
      {"2 >= 2", "Bool(true)"},
      {"2 > 2", "Bool(false)"},
      {"2 <= 1", "Bool(false)"},
      {"0 || ''", "Bool(false)"},
      {"1 && 'x'", "Bool(true)"},
      {"1 && 2", "Bool(true)"},
      {"0 || 3", "Bool(true)"},
      {"null || null", "Bool(false)"},
      {"true || false && false", "Bool(false)"},
      {"(0/0) ? 1 : 2", "Number(2.0)"},
      {"'' ? 1 : 'b'", "Str(\"b\")"},
      {"1 ? null : 2", "Null"},
      {"0 ? 1 : 0 ? 2 : 3", "Number(3.0)"},
      {"datum.x * 2 > 7", "Bool(true)"},
      {"datum['s'] == 'north'", "Bool(true)"},
      {"datum.missing == null", "Bool(true)"},
      {"datum.missing > 0", "Bool(false)"},
      {"datum.n != 1", "Bool(true)"},
      {"datum.n == datum.missing", "Bool(true)"},
      {"datum.b + 1", "Number(2.0)"},
      {"datum.e || datum.z", "Bool(false)"},
      {"datum.s + datum.x", "Str(\"north4\")"},
      {"'' + -0", "Str(\"0\")"},
      {"'' + 1e21", "Str(\"1000000000000000000000\")"},
      {"'' + (0.1 + 0.2)", "Str(\"0.30000000000000004\")"},
      {"'' + 1e-7", "Str(\"0.0000001\")"},
      {"'' + 0/0", "Str(\"NaN\")"},
      {"'' + 1/0", "Str(\"NaN\")"},
      {"'' + -1e308 * 10", "Str(\"-inf\")"},
      {"'' + 1e308 * 10", "Str(\"inf\")"},
      {"'' + 3", "Str(\"3\")"},
      {"'' + -2.5", "Str(\"-2.5\")"},
      {"'' + 9007199254740993", "Str(\"9007199254740992\")"},
      {"1e999", "Number(inf)"},
      {"1e-999", "Number(0.0)"},
      {"'\xc3\xa9' + 1", "Str(\"\xc3\xa9" "1\")"},
      {"'\xc3\xa9' < '\xc3\xaa'", "Bool(true)"},
  };
  // Comparing debug forms checks the type along with the value: Str("3") and Number(3.0) differ.
  for (const auto& c : cases) EXPECT_EQ(expr_value_debug(eval_text(c.src, row)), c.value) << c.src;
}

// The lookup callback records the names it is asked for, in order, which makes skipped operands
// visible.
TEST(ExprEval, ShortCircuitAndLookupOfFirstName) {
  std::vector<std::string> asked;
  auto run = [&](const char* src) {
    // Cleared on each run, so every expectation covers the latest expression alone.
    asked.clear();
    auto r = parse_expr(src);
    EXPECT_TRUE(r.ok());
    return evaluate_expr(r.value(), [&](std::string_view name) {
      asked.emplace_back(name);
      // Each column reads as 1 and is therefore truthy, which is why datum.c selects the datum.a
      // branch below.
      return ExprValue::num(1);
    });
  };
  run("false && datum.a");
  EXPECT_TRUE(asked.empty());
  run("true || datum.a");
  EXPECT_TRUE(asked.empty());
  run("datum.c ? datum.a : datum.b");
  EXPECT_EQ(asked, (std::vector<std::string>{"c", "a"}));
  run("0 ? datum.a : datum.b");
  EXPECT_EQ(asked, (std::vector<std::string>{"b"}));
  // Both spellings reach the callback as the bare name, with the left operand looked up first.
  run("datum.a + datum['x']");
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "x"}));
}

TEST(ExprEval, ValueTextAndTruthiness) {
  EXPECT_EQ(expr_value_to_string(ExprValue::null()), "null");
  EXPECT_EQ(expr_value_to_string(ExprValue::boolean_value(false)), "false");
  EXPECT_EQ(expr_value_to_string(ExprValue::str("t")), "t");
  EXPECT_EQ(expr_value_to_string(ExprValue::num(-0.0)), "0");
  EXPECT_EQ(expr_value_to_string(ExprValue::num(-9223372036854775808.0)), "-9223372036854775808");
  EXPECT_EQ(expr_value_to_string(ExprValue::num(9223372036854775808.0)), "9223372036854775807");
  // Beyond the signed 64-bit range the shortest digits that identify the double are padded with
  // zeros. The exact value is 18446744073709551616, but ...552000 is printed.
  EXPECT_EQ(expr_value_to_string(ExprValue::num(1.8446744073709552e19)), "18446744073709552000");
  EXPECT_EQ(expr_value_to_string(ExprValue::num(0.1)), "0.1");
  // NaN and both zeros count as false; other numbers, negative ones included, count as true.
  EXPECT_FALSE(expr_truthy(ExprValue::num(NAN)));
  EXPECT_FALSE(expr_truthy(ExprValue::num(-0.0)));
  EXPECT_TRUE(expr_truthy(ExprValue::num(-1)));
  // Text is not parsed as a number even when it looks like one, in line with '5' * 2 being NaN
  // above.
  EXPECT_TRUE(std::isnan(expr_to_number(ExprValue::str("1"))));
  EXPECT_EQ(expr_to_number(ExprValue::boolean_value(true)), 1.0);
}

}  // namespace
}  // namespace tvx::expr
