"""Colour schemes and palettes against the published tables (matplotlib's copies): within
one unit per channel where the sampling rounds."""
import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib")
from matplotlib import colormaps  # noqa: E402


def as_bytes(rgb):
    return np.rint(np.asarray(rgb, dtype=float)[:, :3] * 255).astype(int)


@pytest.mark.parametrize("name", ["viridis", "plasma", "magma", "inferno", "cividis"])
def test_perceptual_maps_at_every_table_point(testing, name):
    table = as_bytes(colormaps[name].colors)
    ts = [i / 255 for i in range(256)]
    got = np.array(testing.sample_scheme(name, ts))[:, :3]
    assert np.abs(got - table).max() <= 1
    rev = np.array(testing.sample_scheme(name, ts, True))[:, :3]
    assert np.abs(rev - table[::-1]).max() <= 1
    assert all(c[3] == 255 for c in testing.sample_scheme(name, [0.0, 0.5, 1.0]))


@pytest.mark.parametrize("name, mpl_name", [("blues", "Blues"), ("reds", "Reds"), ("greens", "Greens"),
                                            ("oranges", "Oranges"), ("purples", "Purples"), ("rdbu", "RdBu")])
def test_published_sequential_and_diverging_maps(testing, name, mpl_name):
    # The published schemes are lists of anchor colours (9 for the sequential ones, 11 for
    # RdBu). We sample a smooth basis spline through them, which meets the end anchors and
    # passes near the inner ones (the C++ tests pin the spline itself against an independent
    # evaluation over the same tables).
    n = 11 if name == "rdbu" else 9
    ts = np.linspace(0, 1, n)
    expected = as_bytes(colormaps[mpl_name](ts))
    got = np.array(testing.sample_scheme(name, list(ts)))[:, :3]
    assert np.abs(got[[0, -1]] - expected[[0, -1]]).max() <= 1
    assert np.abs(got - expected).max() <= 12


@pytest.mark.parametrize("name, mpl_name", [("set1", "Set1"), ("set2", "Set2"),
                                            ("paired", "Paired"), ("dark2", "Dark2")])
def test_categorical_palettes(testing, name, mpl_name):
    expected = as_bytes(colormaps[mpl_name].colors)
    got = np.array(testing.palette(name))[:, :3]
    assert got.shape == expected.shape and np.abs(got - expected).max() <= 1


def test_palette_names(testing):
    names = ["tableau10", "okabe_ito", "set1", "set2", "paired", "pastel", "dark2", "paper_ink", "slate_citrus",
             "arctic_signal"]
    for n in names:
        pal = testing.palette(n)
        assert pal and all(len(c) == 4 and c[3] == 255 for c in pal)
    assert testing.palette("Tableau10") == testing.palette("tableau10")  # a name in any letter case
    assert testing.palette("tableau") is None
