"""Text measurement: the heuristic rule and the built-in Inter font, cross-checked with fontTools."""
import random
from pathlib import Path

import numpy as np
import pytest

fontTools = pytest.importorskip("fontTools.ttLib")

FONT_PATH = Path(__file__).resolve().parents[2] / "data" / "fonts" / "Inter-Regular.ttf"


@pytest.fixture(scope="module")
def ttf():
    return fontTools.TTFont(str(FONT_PATH))


@pytest.fixture(scope="module")
def oracle(ttf):
    """(cmap, glyph id of a name, advance of a glyph id, units per em) read by fontTools."""
    cmap = ttf.getBestCmap()
    order = ttf.getGlyphOrder()
    hmtx = ttf["hmtx"]
    advances = [hmtx[name][0] for name in order]
    return cmap, ttf.getGlyphID, advances, ttf["head"].unitsPerEm


def f32_width(text, size, oracle):
    """Advances in single precision (size / upem as f32, times advance as f32), summed in f64."""
    cmap, gid, advances, upem = oracle
    scale = np.float32(size) / np.float32(upem)
    total = 0.0
    for ch in text:
        name = cmap.get(ord(ch))
        g = gid(name) if name is not None else 0
        total += float(np.float32(np.float32(advances[g]) * scale))
    return total


# ---------------------------------------------------------------- heuristic rule
@pytest.mark.parametrize(
    "text, size, width",
    [
        ("", 10, 0.0),
        ("abc", 10, 18.0),
        ("\u00e9", 10, 6.0),  # two bytes, one character
        ("\U0001F600", 10, 6.0),  # four bytes, one character
        ("e\u0301", 10, 12.0),  # letter + combining accent: two characters
        ("abcdefghij", 11, 0.6 * (11 * 10)),
    ],
)
def test_heuristic_width(testing, text, size, width):
    assert testing.text_widths([text], size) == [width]


def test_heuristic_line_height(testing):
    assert testing.line_height(11) == 11 * 1.2 == 13.2
    assert testing.line_height(10) == 12.0


def test_non_finite_and_negative_sizes_propagate(testing):
    w_nan, = testing.text_widths(["ab"], float("nan"), font=True)
    assert w_nan != w_nan
    assert testing.text_widths(["ab"], -10) == [-12.0]
    assert testing.line_height(-10) == -12.0
    assert testing.line_height(float("nan"), font=True) != testing.line_height(float("nan"), font=True)


# ---------------------------------------------------------------- built-in font
def test_font_facts_match_fonttools(testing, ttf):
    facts = testing.font_facts()
    assert facts["bytes"] == FONT_PATH.stat().st_size
    assert facts["units_per_em"] == ttf["head"].unitsPerEm == 2048
    assert facts["num_glyphs"] == ttf["maxp"].numGlyphs == 2937
    hhea = ttf["hhea"]
    assert (facts["ascent"], facts["descent"], facts["line_gap"]) == (hhea.ascent, hhea.descent, hhea.lineGap)
    assert (facts["ascent"], facts["descent"], facts["line_gap"]) == (1984, -494, 0)
    os2 = ttf["OS/2"]
    assert (os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap) == (1984, -494, 0)
    assert ttf["name"].getDebugName(6) == "Inter-Regular"


@pytest.mark.parametrize(
    "text, width",
    [("A", 1413.0), ("0", 1292.0), (" ", 576.0), ("x", 1118.0), ("\u2026", 1770.0), ("\n", 1344.0),
     ("\u4e00", 1344.0), ("\u0378", 1344.0), ("", 0.0)],
)
def test_font_advances_at_2048(testing, text, width):
    assert testing.text_widths([text], 2048, font=True) == [width]


def test_font_line_height(testing):
    assert testing.line_height(2048, font=True) == 2478.0
    for size in (1, 7.5, 11, 13, 100):
        s = np.float32(size) / np.float32(2048)
        want = float(np.float32(np.float32(1984) * s) - np.float32(np.float32(-494) * s) + np.float32(np.float32(0) * s))
        assert testing.line_height(size, font=True) == want


def test_character_map_and_advances_match_fonttools(testing, oracle):
    cmap, gid, advances, _ = oracle
    cps = sorted(cmap)
    got = testing.glyphs(cps + [0x4E00, 0x10FFFF, 0x0A])
    for cp, (g, adv) in zip(cps, got):
        assert g == gid(cmap[cp]), hex(cp)
        assert adv == advances[g]
    assert got[-3][0] == 0 and got[-2][0] == 0 and got[-1][0] == 0


def test_widths_of_random_strings_match_fonttools(testing, oracle):
    cmap = oracle[0]
    alphabet = [chr(c) for c in sorted(cmap)] + ["\u4e00", "\n", "\t"]
    rng = random.Random(20261214)
    texts = ["".join(rng.choice(alphabet) for _ in range(rng.randint(0, 40))) for _ in range(400)]
    for size in (2048, 11, 13.5, 7):
        got = testing.text_widths(texts, size, font=True)
        assert got == [f32_width(t, size, oracle) for t in texts]


def test_single_precision_advances_differ_from_double_product(testing, oracle):
    # 11 / 2048 is exact in single precision; 13.3 / 2048 is not
    text = "The quick brown fox jumps over the lazy dog 0123456789 " * 4
    got, = testing.text_widths([text], 13.3, font=True)
    assert got == f32_width(text, 13.3, oracle)
    cmap, gid, advances, upem = oracle
    double = sum(advances[gid(cmap[ord(c)])] * (13.3 / upem) for c in text)
    assert got != double
    assert abs(got - double) < 1e-3
