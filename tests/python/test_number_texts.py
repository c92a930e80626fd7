"""The three number texts and the seeded generator, checked against Python."""
import math
import random
import struct

import pytest


def shortest_digits(v):
    """Digits and decimal exponent of the shortest round-trip text (Python's repr)."""
    mant, _, exp = repr(abs(v)).partition("e")
    exp = int(exp or 0)
    intpart, _, frac = mant.partition(".")
    digits = (intpart + frac).lstrip("0")
    point = len(intpart) + exp - (len(intpart + frac) - len((intpart + frac).lstrip("0")))
    digits = digits.rstrip("0") or "0"
    return digits, point - 1  # value = 0.d1d2... * 10**point = d1.d2... * 10**(point-1)


def positional(v):
    digits, e = shortest_digits(v)
    if e >= 0:
        s = digits[: e + 1].ljust(e + 1, "0") + ("." + digits[e + 1 :] if len(digits) > e + 1 else "")
    else:
        s = "0." + "0" * (-e - 1) + digits
    return ("-" if math.copysign(1, v) < 0 else "") + s


def plain_text(v):
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    if v == int(v) and -(2**63) <= v < 2**63:
        return str(int(v))
    return positional(v)


def json_text(v):
    if not math.isfinite(v):
        return "null"
    if v == 0:
        return "-0.0" if math.copysign(1, v) < 0 else "0.0"
    digits, e = shortest_digits(v)
    sign = "-" if v < 0 else ""
    if -5 <= e <= 15:
        s = positional(abs(v))
        return sign + (s if "." in s else s + ".0")
    return sign + digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e" + ("+" if e >= 0 else "-") + str(abs(e))


def debug_text(v):
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    sign = "-" if math.copysign(1, v) < 0 else ""
    a = abs(v)
    if a != 0 and (a >= 1e16 or a < 1e-4):
        digits, e = shortest_digits(a)
        return sign + digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e" + str(e)
    s = positional(a) if a != 0 else "0"
    return sign + (s if "." in s else s + ".0")


EXAMPLES = [
    # value, plain number text, JSON number text, debug text
    (1.0, "1", "1.0", "1.0"),
    (-3.0, "-3", "-3.0", "-3.0"),
    (-0.0, "0", "-0.0", "-0.0"),
    (0.5, "0.5", "0.5", "0.5"),
    (1e20, "1" + "0" * 20, "1e+20", "1e20"),
    (1e-7, "0.0000001", "1e-7", "1e-7"),
    (1e-300, "0." + "0" * 299 + "1", "1e-300", "1e-300"),
    (100.0, "100", "100.0", "100.0"),
    (1234.5, "1234.5", "1234.5", "1234.5"),
    (0.00001, "0.00001", "0.00001", "1e-5"),
    (1e-4, "0.0001", "0.0001", "0.0001"),
    (2.5e-7, "0.00000025", "2.5e-7", "2.5e-7"),
    (1e15, "1" + "0" * 15, "1000000000000000.0", "1000000000000000.0"),
    (1e16, "1" + "0" * 16, "1e+16", "1e16"),
    (12345678901234567890.0, "12345678901234567000", "1.2345678901234567e+19", "1.2345678901234567e19"),
    (1.7976931348623157e308, None, "1.7976931348623157e+308", "1.7976931348623157e308"),
    (float("nan"), "NaN", "null", "NaN"),
    (math.inf, "inf", "null", "inf"),
    (-math.inf, "-inf", "null", "-inf"),
    (-(2.0**63), str(-(2**63)), "-9.223372036854776e+18", "-9.223372036854776e18"),
    (2.0**63, "9223372036854776000", "9.223372036854776e+18", "9.223372036854776e18"),
]


@pytest.mark.parametrize("value, plain, json_, debug", EXAMPLES)
def test_examples(testing, value, plain, json_, debug):
    got = testing.number_texts(value)
    if plain is not None:
        assert got[0] == plain
    assert got[1] == json_ and got[2] == debug


def test_random_values_against_python(testing):
    rnd = random.Random(1)
    values = [struct.unpack("<d", rnd.getrandbits(64).to_bytes(8, "little"))[0] for _ in range(3000)]
    values += [rnd.uniform(-1e6, 1e6) for _ in range(2000)] + [float(rnd.randint(-10**9, 10**9)) for _ in range(500)]
    for v in values:
        if math.isnan(v):
            continue
        plain, js, dbg = testing.number_texts(v)
        assert (plain, js, dbg) == (plain_text(v), json_text(v), debug_text(v)), repr(v)
        if math.isfinite(v):
            assert float(plain) == v and float(js) == v and float(dbg) == v


def message_text(v):
    """A number as a message states it: positional while its decimal exponent is from -5 to 15,
    else with an exponent and its sign (as Python's repr, without the exponent's leading zero)."""
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    sign = "-" if math.copysign(1, v) < 0 else ""
    if v == 0:
        return sign + "0"
    digits, e = shortest_digits(v)
    if -5 <= e <= 15:
        return sign + positional(abs(v))
    return sign + digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e" + ("+" if e >= 0 else "-") + str(abs(e))


@pytest.mark.parametrize("value, text", [
    (1e300, "1e+300"), (1e-310, "1e-310"), (-1e300, "-1e+300"), (2.5e-7, "2.5e-7"), (1e16, "1e+16"),
    (1e15, "1000000000000000"), (0.00001, "0.00001"), (1e-6, "1e-6"), (3.0, "3"), (-40.0, "-40"), (0.1, "0.1"),
    (-0.0, "-0"), (0.0, "0"), (2.0**63, "9.223372036854776e+18"), (float("nan"), "NaN"), (-math.inf, "-inf"),
])
def test_message_numbers(testing, value, text):
    assert testing.message_number(value) == text


def test_message_numbers_against_python(testing):
    rnd = random.Random(2)
    values = [struct.unpack("<d", rnd.getrandbits(64).to_bytes(8, "little"))[0] for _ in range(2000)]
    values += [rnd.uniform(-1e6, 1e6) for _ in range(1000)] + [float(rnd.randint(-10**17, 10**17)) for _ in range(100)]
    for v in values:
        got = testing.message_number(v)
        assert got == message_text(v), repr(v)
        assert math.isnan(v) or float(got) == v


# ---------------------------------------------------------------- ChaCha8 keyed by PCG32

def pcg32_key(seed):
    state, words = seed, []
    for _ in range(8):
        state = (state * 6364136223846793005 + 11634580027462260723) % 2**64
        x = (((state >> 18) ^ state) >> 27) & 0xFFFFFFFF
        r = state >> 59
        words.append(((x >> r) | (x << ((32 - r) & 31))) & 0xFFFFFFFF)
    return words


def chacha_words(key, rounds, blocks):
    def rotl(v, c):
        return ((v << c) | (v >> (32 - c))) & 0xFFFFFFFF

    def qr(s, a, b, c, d):
        s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = rotl(s[d] ^ s[a], 16)
        s[c] = (s[c] + s[d]) & 0xFFFFFFFF; s[b] = rotl(s[b] ^ s[c], 12)
        s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = rotl(s[d] ^ s[a], 8)
        s[c] = (s[c] + s[d]) & 0xFFFFFFFF; s[b] = rotl(s[b] ^ s[c], 7)

    out = []
    for counter in range(blocks):
        init = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574] + key + [counter & 0xFFFFFFFF, counter >> 32, 0, 0]
        s = list(init)
        for _ in range(rounds // 2):
            qr(s, 0, 4, 8, 12); qr(s, 1, 5, 9, 13); qr(s, 2, 6, 10, 14); qr(s, 3, 7, 11, 15)
            qr(s, 0, 5, 10, 15); qr(s, 1, 6, 11, 12); qr(s, 2, 7, 8, 13); qr(s, 3, 4, 9, 14)
        out += [(a + b) & 0xFFFFFFFF for a, b in zip(s, init)]
    return out


@pytest.mark.parametrize("seed", [0, 42, 2**64 - 1])
def test_generator_draws(testing, seed):
    words = chacha_words(pcg32_key(seed), 8, 3)
    assert testing.chacha_draws(seed, "u32", 40) == words[:40]
    u64 = [words[2 * i] | (words[2 * i + 1] << 32) for i in range(20)]
    assert testing.chacha_draws(seed, "u64", 20) == u64
    assert testing.chacha_draws(seed, "unit", 20) == [(w >> 11) * 2.0**-53 for w in u64]


def test_bounded_draws_use_the_rejection_zone(testing):
    words = chacha_words(pcg32_key(42), 8, 2)
    bound = 10
    zone = ((bound << (32 - bound.bit_length())) & 0xFFFFFFFF) - 1
    expected, it = [], iter(words)
    while len(expected) < 20:
        m = next(it) * bound
        if m & 0xFFFFFFFF <= zone:
            expected.append(m >> 32)
    assert testing.chacha_draws(42, "below", 20, bound) == expected
