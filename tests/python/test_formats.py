"""Number format specifiers, the default number text and time labels, against Python."""
import calendar
import math
import random
import re
import time
from decimal import ROUND_HALF_UP, Decimal

import pytest

RNG_SEED = 1214


def random_values(n, seed=RNG_SEED):
    rng = random.Random(seed)
    out = []
    for _ in range(n):
        kind = rng.random()
        if kind < 0.4:
            v = rng.uniform(-1e4, 1e4)
        elif kind < 0.7:
            v = math.ldexp(rng.random(), rng.randint(-40, 60)) * rng.choice((1, -1))
        elif kind < 0.85:
            v = rng.randint(-10**6, 10**6) / rng.choice((1, 2, 4, 8, 16, 10, 100, 1000))
        else:
            v = float(rng.randint(-10**9, 10**9))
        if v == 0:
            v = 0.0  # no negative zero: the engine drops its minus, Python keeps it
        out.append(v)
    return out


VALUES = random_values(1500)


def short_exponent(text):
    """Python writes e+03; this system writes e+3."""
    return re.sub(r"([eE])([+-])0*(\d)", r"\1\2\3", text)


# ---------------------------------------------------------------- Python cross-checks
@pytest.mark.parametrize("p", [0, 1, 2, 3, 6, 10, 17, 25])
@pytest.mark.parametrize("flags", ["", ","])
def test_fixed_matches_python(testing, p, flags):
    spec = f"{flags}.{p}f"
    assert testing.format_numbers(spec, VALUES) == [format(v, spec) for v in VALUES]
    spec_upper = f"{flags}.{p}F"
    assert testing.format_numbers(spec_upper, VALUES) == [format(v, spec) for v in VALUES]


@pytest.mark.parametrize("p", [0, 1, 2, 4, 9, 16])
def test_exponent_matches_python(testing, p):
    for t in "eE":
        spec = f".{p}{t}"
        assert testing.format_numbers(spec, VALUES) == [short_exponent(format(v, spec)) for v in VALUES]


@pytest.mark.parametrize("p", [0, 1, 2, 5])
@pytest.mark.parametrize("flags", ["", ","])
def test_percent_matches_python(testing, p, flags):
    spec = f"{flags}.{p}%"
    assert testing.format_numbers(spec, VALUES) == [format(v, spec) for v in VALUES]


def test_default_precisions_match_python(testing):
    for spec in ("f", "e", "%"):
        assert testing.format_numbers(spec, VALUES) == [short_exponent(format(v, spec)) for v in VALUES]


@pytest.mark.parametrize("p", [1, 2, 3, 6, 12])
def test_general_matches_python_where_the_exponent_is_unchanged_by_rounding(testing, p):
    compared = 0
    for t in "gG":
        spec = f".{p}{t}"
        got = testing.format_numbers(spec, VALUES)
        for v, g in zip(VALUES, got):
            m = abs(v)
            if m == 0:
                continue
            # this system takes the exponent from the unrounded magnitude, Python from the rounded one
            if Decimal(m).adjusted() != Decimal(format(m, f".{p - 1}e")).adjusted():
                continue
            assert g == short_exponent(format(v, spec)), (v, spec)
            compared += 1
    assert compared > 2500


def half_away(m):
    return int(Decimal(m).quantize(Decimal(1), rounding=ROUND_HALF_UP))


@pytest.mark.parametrize("t", ["d", "b", "o", "x", "X"])
def test_integer_types_match_python_on_rounded_values(testing, t):
    vals = [v for v in VALUES if abs(v) < 2**53] + [2.5, -2.5, 0.5, 1.5, -0.5]
    got = testing.format_numbers(t, vals)
    for v, g in zip(vals, got):
        r = half_away(abs(v))
        sign = "-" if v < 0 else ""
        assert g == sign + format(r, t), v


@pytest.mark.parametrize(
    "spec",
    ["*^12.2f", "<10.1f", ">10.3e", "=+12.2f", "+.3f", " .2f", "012.3f", "$,.2f", "#010x", "+#x", "_>9d", "^15,.1%"],
)
def test_padding_signs_and_symbols_match_python(testing, spec):
    vals = [v for v in VALUES[:300] if abs(v) >= 0.5]  # a negative value rounding to 0 keeps its minus here
    py_spec = spec.replace("$", "")
    got = testing.format_numbers(spec, vals)
    for v, g in zip(vals, got):
        if spec[-1] in "dx":
            r = half_away(abs(v))
            want = format(-r if v < 0 else r, py_spec)
        elif spec.endswith("e"):
            want = short_exponent(format(v, ".3e")).rjust(10)
        elif "$" in spec:
            body = format(abs(v), py_spec)
            want = ("-" if v < 0 else "") + "$" + body
        else:
            want = short_exponent(format(v, py_spec))
        assert g == want, (v, spec)


# ---------------------------------------------------------------- edge cases
@pytest.mark.parametrize(
    "spec, value, text",
    [
        ("", -1234.5, "-1234.5"),
        ("", 1000000, "1e6"),
        (",", 1000000, "1,000,000"),
        (",", 1234.5, "1,234.5"),
        (",", 1.5e-7, "1.5e-7"),
        (",.2f", 1234.567, "1,234.57"),
        ("+.1%", 0.123, "+12.3%"),
        (".3s", 1500, "1.50k"),
        ("~s", 1500, "1.5k"),
        ("s", 0, "0.00000"),
        (".3s", 999.96, "1000"),
        (".2s", 1.2e-6, "1.2\u00b5"),
        (".2s", 4.2e30, "4200000Y"),
        ("s", 1e-30, "0.00000100000y"),
        ("#x", 255, "0xff"),
        ("#X", 255, "0XFF"),
        ("#d", 255, "255"),
        ("#b", 5, "0b101"),
        ("#o", 8, "0o10"),
        ("$,.2f", -1234.5, "-$1,234.50"),
        ("08.2f", -3.14159, "-0003.14"),
        ("^7d", 42, "  42   "),
        ("*<6", 7, "7*****"),
        ("g", 0.00001234, "1.234e-5"),
        (".3g", 1234, "1.23e+3"),
        (".3g", 999.96, "1000"),
        ("g", 0, "0"),
        (".3G", 1234, "1.23E+3"),
        ("d", 2.5, "3"),
        ("d", -2.5, "-3"),
        ("d", 1e30, "18446744073709551615"),
        ("x", 1e30, "7fffffffffffffff"),
        ("n", 1234567, "1,234,567"),
        ("r", 0, "0"),
        (".2r", 0.012345, "0.012"),
        ("r", 123.456789, "123.457"),
        ("p", 0, "0%"),
        (".3p", 0.123456, "12.3%"),
        ("c", 65, "A"),
        ("c", -5, "\x00"),
        ("c", 55296, ""),
        ("c", 1e20, ""),
        ("=+6c", 65, "     A"),
        (".1f", -0.01, "-0.0"),
        ("+d", -0.0, "+0"),
        (".f", 3.7, "4"),
        (".1f", 2.25, "2.2"),
        ("e", 0, "0.000000e+0"),
        ("e", 0.00012, "1.200000e-4"),
        (".2e", 1234.5, "1.23e+3"),
        ("~e", 1.5e20, "1.5e+20"),
        ("~.3f", 2.0, "2"),
        ("~.3f", 1.5, "1.5"),
        ("~f", 100, "100"),
        ("010,d", 1234, "000001,234"),
        (",e", 123456, "1.234560e+5"),
        ("(.2f", 1.5, "1.5"),
        ("abc", 2.5, "2.5"),
        (".2", 1234.5, "1.2e+3"),
        (".4", 0.5, "0.5"),
        ("\u00b7^5d", 1, "\u00b7\u00b71\u00b7\u00b7"),
        ("5", 12345678, "1.235e7"),
    ],
)
def test_format_edge_cases(testing, spec, value, text):
    assert testing.format_number(spec, value) == text


@pytest.mark.parametrize("spec", ["", "d", "010.2f", "*^20s", "c", "x"])
@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
def test_non_finite_gives_empty_text(testing, spec, value):
    assert testing.format_number(spec, value) == ""


@pytest.mark.parametrize(
    "spec, fields",
    [
        ("", dict(fill=" ", align=">", sign="-", symbol=None, zero=False, width=None, comma=False, precision=None, trim=False, type=None)),
        ("*^+$012,.3~f", dict(fill="0", align="=", sign="+", symbol="$", zero=True, width=12, comma=True, precision=3, trim=True, type="f")),
        ("<", dict(fill=" ", align="<")),
        ("<<", dict(fill="<", align="<")),
        ("(.2f", dict(type="(", precision=None)),
        ("abc", dict(type="a")),
        (".f", dict(precision=0, type="f")),
        ("99999999999999999999999.2f", dict(width=None, precision=2, type="f")),
        (".99999999999999999999999f", dict(precision=None, type="f")),
        ("\u00e9>5", dict(fill="\u00e9", align=">", width=5)),
        ("#", dict(symbol="#", type=None)),
    ],
)
def test_parse(testing, spec, fields):
    parsed = testing.parse_format(spec)
    for k, v in fields.items():
        assert parsed[k] == v, k


def test_precision_clamp(testing):
    # precisions of 65536 and above are held at 65535 decimals instead of running without end
    big = format(1.5, ".65535f")
    assert testing.format_number(".65535f", 1.5) == big
    assert testing.format_number(".70000f", 1.5) == big
    assert testing.format_number(".18446744073709551615f", 1.5) == big
    assert testing.format_number(".70000e", 1.5) == testing.format_number(".65535e", 1.5)
    assert testing.format_number(".70000%", 0.015) == format(0.015, ".65535%")
    assert len(testing.format_number(".70000g", 0.1)) > 50
    # widths likewise stop at 65535 characters
    assert len(testing.format_number("70000d", 1)) == 65535
    assert testing.format_number("70000d", 1) == " " * 65534 + "1"


# ---------------------------------------------------------------- default number text
@pytest.mark.parametrize(
    "value, text",
    [
        (math.nan, ""), (math.inf, ""), (-0.0, "0"), (0.0, "0"), (1e21, "1e21"), (1.5e-7, "1.5e-7"), (-2.25, "-2.25"),
        (999999, "999999"), (1000000, "1e6"), (1234567, "1.235e6"), (-0.00045, "-4.5e-4"), (0.00099999, "1e-3"),
        (0.5, "0.5"), (123.456789, "123.4568"), (0.001, "0.001"), (999999.99999, "1000000"), (-42, "-42"),
        (-4.5e-7, "-4.5e-7"),
    ],
)
def test_default_number_text(testing, value, text):
    assert testing.format_number_default(value) == text


def test_default_number_text_matches_python(testing):
    for v in VALUES:
        a = abs(v)
        if a >= 1e6 or a < 0.001:
            m, _, e = format(v, ".3e").partition("e")
            m = m.rstrip("0").rstrip(".")
            want = f"{m}e{int(e)}"
        elif v == int(v):
            want = str(int(v))
        else:
            want = format(v, ".4f").rstrip("0").rstrip(".")
        assert testing.format_number_default(v) == want, v


# ---------------------------------------------------------------- time labels
DAY = 86400000


@pytest.mark.parametrize(
    "t, step, text",
    [
        (0, DAY, "1970-01-01"), (0, 3600000, "00:00"), (0, 1000, "00:00:00"), (0, 2419200000, "Jan 1970"),
        (0, 31536000000, "1970"), (-1, 1000, "23:59:59"), (-1, DAY, "1969-12-31"), (0, 0, "00:00:00"),
        (0, -5, "00:00:00"), (1709802330000, 1000, "09:05:30"), (1709802330000, 3600000, "09:05"),
        (1709802330250, 50, "09:05:30.250"), (-1, 1, "23:59:59.999"),
        (1709802330000, 2419200000, "Mar 2024"), (-62198755200000, DAY, "-001-01-01"),
        (-62167219200000, DAY, "0000-01-01"), (-62167219200000, 31536000000, "0"),
    ],
)
def test_time_tick_label(testing, t, step, text):
    assert testing.time_tick_label(t, step) == text


def test_time_tick_label_out_of_range_is_empty(testing):
    assert testing.time_tick_label(2**63 - 1, DAY) == ""
    assert testing.time_tick_label(-(2**63), DAY) == ""
    assert testing.strftime(2**63 - 1, "%Y") == ""


def random_instants(n, seed=7):
    rng = random.Random(seed)
    lo = calendar.timegm((1, 1, 1, 0, 0, 0)) * 1000
    hi = calendar.timegm((9999, 12, 31, 23, 59, 59)) * 1000 + 999
    ts = [rng.randint(lo, hi) for _ in range(n)]
    return ts + [lo, hi, 0, -1, 951782400000, 951868800000]  # 2000-02-29, 2000-03-01


INSTANTS = random_instants(3000)

# Conversions whose glibc output this system reproduces for every year 1..9999.
PORTABLE = "%m %d %e %H %M %S %b %h %B %a %A %p %y %j %I %U %W %w %u %V %g %D %T %R %r %Z %k %l %P %n %t %% %x %X"


def test_strftime_matches_gmtime(testing):
    got = testing.strftime_many(INSTANTS, PORTABLE)
    for t, g in zip(INSTANTS, got):
        tm = time.gmtime(t // 1000)
        want = time.strftime(PORTABLE, tm).replace("GMT", "UTC")
        assert g == want, (t, g, want)


def test_year_conversions_are_zero_padded_to_four_digits(testing):
    got = testing.strftime_many(INSTANTS, "%Y|%F|%G|%C|%c")
    for t, g in zip(INSTANTS, got):
        tm = time.gmtime(t // 1000)
        y4 = f"{tm.tm_year:04d}"
        iso_year = int(time.strftime("%G", tm))
        want = "|".join([
            y4,
            f"{y4}-{tm.tm_mon:02d}-{tm.tm_mday:02d}",
            f"{iso_year:04d}",
            f"{tm.tm_year // 100:02d}",
            time.strftime("%a %b %e %H:%M:%S ", tm) + y4,
        ])
        assert g == want, t


def test_time_tick_labels_match_gmtime(testing):
    for t in INSTANTS[:600]:
        tm = time.gmtime(t // 1000)
        assert testing.time_tick_label(t, 31536000000) == str(tm.tm_year)
        assert testing.time_tick_label(t, 2419200000) == time.strftime("%b ", tm) + str(tm.tm_year)
        assert testing.time_tick_label(t, DAY) == f"{tm.tm_year:04d}" + time.strftime("-%m-%d", tm)
        assert testing.time_tick_label(t, 3600000) == time.strftime("%H:%M", tm)
        assert testing.time_tick_label(t, 1000) == time.strftime("%H:%M:%S", tm)
        # below a second, the milliseconds too
        assert testing.time_tick_label(t, 999) == time.strftime("%H:%M:%S", tm) + f".{t % 1000:03d}"


@pytest.mark.parametrize(
    "t, pattern, text",
    [
        (0, "%z %Z %:z", "+0000 UTC +00:00"),
        (1709802330123, "%H:%M:%S%.3f", "09:05:30.123"),
        (1709802330123, "%.f", ".123"),
        (1709802330000, "%.f|", "|"),
        (1709802330123, "%+", "2024-03-07T09:05:30.123+00:00"),
        (1709802330123, "%-m/%-d %_H", "3/7  9"),
        (0, "literal text", "literal text"),
        (0, "%", "%"),
        # an unknown conversion is written as it stands
        (0, "%Q", "%Q"),
        (0, "a%Qb%Y", "a%Qb1970"),
        (0, "%.x", "%.x"),
        (0, "%:q", "%:q"),
        (0, "%E", "%E"),
    ],
)
def test_strftime_cases(testing, t, pattern, text):
    assert testing.strftime(t, pattern) == text


# ---------------------------------------------------------------- label formats
@pytest.mark.parametrize(
    "labels, fmt, ftype, out",
    [
        (["1709769600000"], None, "time", ["2024-03-07"]),
        (["2024-03-07"], None, "time", ["2024-03-07"]),
        (["1.7097696e12"], None, "time", ["2024-03-07"]),
        (["1", "abc", "2.25"], ".1f", None, ["1.0", "abc", "2.2"]),
        (["1709769600000"], "%Y", "time", ["2024"]),
        (["1709769600000"], "%Y", None, ["170976960000000.000000%"]),
        (["1", "x"], None, None, ["1", "x"]),
        (["1", "nan", "inf", "-Infinity"], ".1f", "Time", ["1.0", "", "", ""]),
        ([" 1", "1 ", "1e", ".5", "5.", "+.5e-1", "0x10"], ".2f", None, [" 1", "1 ", "1e", "0.50", "5.00", "0.05", "0x10"]),
        (["99999999999999999999"], "%Y", "time", [""]),
        (["1e300"], "%Y", "time", [""]),
        ([], ".1f", None, []),
        (["86400000"], "d%d", "time", ["d02"]),
    ],
)
def test_apply_label_format(testing, labels, fmt, ftype, out):
    assert testing.apply_label_format(labels, fmt, ftype) == out
