"""The expression language of DataFilter and DataCalculate: values of expressions for one row,
and the exact parse errors with their positions."""
import math

import pytest

NAN = float("nan")

# (expression, datum as JSON, expected value); NaN compares as NaN.
VALUES = [
    # arithmetic and precedence
    ("1 + 2 * 3", "{}", 7.0),
    ("10 - 4 - 3", "{}", 3.0),
    ("8 / 2 % 3", "{}", 1.0),
    ("-2 * 3", "{}", -6.0),
    ("--2", "{}", 2.0),
    ("!-0", "{}", True),
    ("1.5e3", "{}", 1500.0),
    ("2x" if False else "(1 + 2) * 3", "{}", 9.0),
    # joins and conversions
    ("1 + 'a'", "{}", "1a"),
    ("1.5 + 'a'", "{}", "1.5a"),
    ("true + 'x'", "{}", "truex"),
    ("null + 'x'", "{}", "nullx"),
    ("'a' + null", "{}", "anull"),
    ("-0 + ''", "{}", "0"),
    ("1e21 + ''", "{}", "1000000000000000000000"),
    ("0.1 + 0.2 + ''", "{}", "0.30000000000000004"),
    ("datum.x + ''", '{"x": NaN}', "NaN"),
    ("datum.x + ''", '{"x": -Infinity}', "-inf"),
    ("1 + true", "{}", 2.0),
    ("1 + null", "{}", NAN),
    ("'5' * 2", "{}", NAN),
    # division and remainder
    ("7 / 0", "{}", NAN),
    ("7 / -0", "{}", NAN),
    ("7 / false", "{}", NAN),
    ("0 / 0", "{}", NAN),
    ("7 % 0", "{}", NAN),
    ("-7 % 3", "{}", -1.0),
    ("7 / true", "{}", 7.0),
    # comparisons
    ("null == null", "{}", True),
    ("null != null", "{}", False),
    ("null < 1", "{}", False),
    ("null != 1", "{}", True),
    ("'10' < '9'", "{}", True),
    ("'ab' < 'abc'", "{}", True),
    ("'5' == 5", "{}", False),
    ("'5' != 5", "{}", True),
    ("true == 1", "{}", True),
    ("datum.x == datum.x", '{"x": NaN}', False),
    ("datum.x != datum.x", '{"x": NaN}', True),
    # fields
    ("datum.missing == null", "{}", True),
    ("datum.missing > 0", "{}", False),
    ("datum['a b'] * 2", '{"a b": 4}', 8.0),
    ("datum.s", '{"s": "caf\\u00e9"}', "caf\u00e9"),
    ("datum.s == 'caf\u00e9'", '{"s": "caf\\u00e9"}', True),
    # logic: always booleans, short cuts
    ("0 || ''", "{}", False),
    ("1 && 'x'", "{}", True),
    ("false && datum.x", "{}", False),
    ("true || datum.x", "{}", True),
    ("datum.a || datum.b && 0", '{"a": 1, "b": 1}', False),
    ("'x' && 2", "{}", True),
    # conditionals
    ("0 / 0 ? 'a' : 'b'", "{}", "b"),
    ("datum.p ? 'x' : datum.q ? 'y' : 'z'", '{"p": 0, "q": 1}', "y"),
    ("datum.p ? 1 : 2", '{"p": "text"}', 1.0),
    ("datum.p ? 1 : 2", '{"p": ""}', 2.0),
    # strings and escapes
    ("'it\\'s'", "{}", "it's"),
    ('"say \\"hi\\""', "{}", 'say "hi"'),
    ("'a\\nb\\tc'", "{}", "a\nb\tc"),
    ("'a\\qb'", "{}", "a\\qb"),
    ("'back\\\\slash'", "{}", "back\\slash"),
    ("\"it's\"", "{}", "it's"),
    ("'\u00e9t\u00e9' + '\u2603'", "{}", "\u00e9t\u00e9\u2603"),
    ("true", "{}", True),
    ("null", "{}", None),
    (" \t\n\r\f1 ", "{}", 1.0),
]


def same(a, b):
    if isinstance(b, float) and math.isnan(b):
        return isinstance(a, float) and math.isnan(a)
    return type(a) is type(b) and a == b


@pytest.mark.parametrize("expr,datum,expected", VALUES)
def test_values(testing, expr, datum, expected):
    assert same(testing.eval_expr(expr, datum), expected)


# (expression, message, position)
ERRORS = [
    ("datum.x = 3", "unexpected '='; did you mean '=='?", 8),
    ("datum.x & 1", "unexpected '&'; did you mean '&&'?", 8),
    ("datum.x | 1", "unexpected '|'; did you mean '||'?", 8),
    ("'abc", "unterminated string literal", 0),
    ("1 + \"abc", "unterminated string literal", 4),
    ("abs(datum.x)", "function calls are not supported: 'abs(...)'", 0),
    ("foo", "'foo' is not a value: a column is read as datum.foo", 0),
    ("1 + foo", "'foo' is not a value: a column is read as datum.foo", 4),
    ("not datum.x", "'not' is not a value: a condition is negated with '!'", 0),
    ("datum", "expected field access after 'datum'", 5),
    ("datum.1", "expected field name after 'datum.'", 6),
    ("datum[x]", "expected string inside datum[...]", 6),
    ("datum['x'", "expected ']', found the end of the expression", 9),
    # a column has no fields: the step after it is refused where it stands
    ("datum.a.b", "'.b' follows the column 'a', which has no fields or properties: datum.<column> reads a column's "
     "value whole (a column named 'a.b' is read as datum['a.b'])", 7),
    ("datum['a']['zz']", "'['zz']' follows the column 'a', which has no fields or properties: datum.<column> reads "
     "a column's value whole", 10),
    ("(1 + 2", "expected ')', found the end of the expression", 6),
    ("true ? 1 2", "expected ':', found 2", 9),
    ("1 2", "2 does not continue the expression (an operator such as '+', '==' or '&&' goes between two values)", 2),
    ("1 < 2 < 3", "'<' does not continue the expression (comparisons do not chain: join two with '&&')", 6),
    ("1 'x'", "the text 'x' does not continue the expression (an operator such as '+', '==' or '&&' goes between two values)", 2),
    ("1 foo", "'foo' does not continue the expression (an operator such as '+', '==' or '&&' goes between two values)", 2),
    ("1 )", "')' does not continue the expression (it closes no '(')", 2),
    ("datum.a > 1 and datum.b < 2", "'and' does not continue the expression (conditions are joined with '&&' (and) "
     "and '||' (or))", 12),
    ("datum.c in ['x']", "'in' does not continue the expression (there is no 'in': compare one value at a time, "
     "as datum.c == 'x' || datum.c == 'y')", 8),
    ("+1", "expected a value (a number, a 'text', true, false, null or datum.<column>), found '+'", 0),
    ("", "expected a value (a number, a 'text', true, false, null or datum.<column>), found the end of the expression", 0),
    ("   ", "expected a value (a number, a 'text', true, false, null or datum.<column>), found the end of the expression", 3),
    ("1 +", "expected a value (a number, a 'text', true, false, null or datum.<column>), found the end of the expression", 3),
    ("* 2", "expected a value (a number, a 'text', true, false, null or datum.<column>), found '*'", 0),
    (".5", "expected a value (a number, a 'text', true, false, null or datum.<column>), found '.'", 0),
    ("1e", "invalid number literal: 1e", 0),
    ("1e+", "invalid number literal: 1e+", 0),
    ("2 + 1.2.3", "invalid number literal: 1.2.3", 4),
    ("1 # 2", "'#' is not part of the expression language", 2),
    ("datum.x @", "'@' is not part of the expression language", 8),
    ("1 + 2 # then 'abc", "'#' is not part of the expression language", 6),
    ("datum.c in ['x', 'y']", "',' is not part of the expression language (it has no lists and no function "
     "arguments: compare one value at a time, as datum.c == 'x' || datum.c == 'y')", 15),
    ("'abc # not a fault inside", "unterminated string literal", 0),
    ("1 2 'abc", "unterminated string literal", 4),
    ("(" * 300 + "1" + ")" * 300, "expression nested too deeply", 256),
    ("-" * 300 + "1", "expression nested too deeply", 256),
]


@pytest.mark.parametrize("expr,message,position", ERRORS)
def test_errors(testing, expr, message, position):
    assert testing.parse_expr_error(expr) == (message, position)
    with pytest.raises(ValueError) as e:
        testing.eval_expr(expr)
    assert str(e.value) == f"expr error at position {position}: {message}"


# Tokens in messages as they are written: numbers in their shortest digits, texts quoted.
@pytest.mark.parametrize(
    "literal,text",
    [
        ("3", "3"),
        ("2.5", "2.5"),
        ("250", "250"),
        ("0.0001", "0.0001"),
        ("125000000000000000000", "125000000000000000000"),
        ("0", "0"),
        ("'a\"b'", "the text 'a\"b'"),
        ("'\u00e9'", "the text '\u00e9'"),
        ("x_1", "'x_1'"),
        ("(", "'('"),
        ("]", "']'"),
    ],
)
def test_token_texts(testing, literal, text):
    message, position = testing.parse_expr_error("1 " + literal)
    assert message.startswith(text + " does not continue the expression") and position == 2


@pytest.mark.parametrize("token", ["*", "/", "%", ">", ">=", "<", "<=", "==", "!=", "&&", "||", "?", ":", ".", ")",
                                   "[", "]"])
def test_operator_token_texts(testing, token):
    assert testing.parse_expr_error(" " + token + " 1") == (VALUE + "'" + token + "'", 1)


VALUE = "expected a value (a number, a 'text', true, false, null or datum.<column>), found "


def test_non_ascii_outside_strings(testing):
    message, position = testing.parse_expr_error("datum.x > \u00e9")
    assert position == 10
    assert message == "'\u00e9' is not part of the expression language"
