"""Swarm: the slot rule against a direct transcription, the spacing property of every category,
plot sizes, sides, dodge groups, the class and its messages."""
import itertools
import math

import numpy as np
import pyarrow as pa
import pytest

import tarvex
from dist_util import final, run_json, zero_rows
from relational_util import GROUP_TYPES


def transcription(values, s=1.0, side="both"):
    """Displacements of one category by the candidate scan, point against every placed point."""
    order = sorted(range(len(values)), key=lambda i: (values[i], i))
    n = len(values)
    limit = 4 * n + 4
    placed, out = [], [None] * n
    for pos, i in enumerate(order):
        v = values[i]
        d = None
        if pos == 0:
            d = 0.0
        else:
            for k in range(limit + 1):
                if k == 0:
                    cands = [0.0]
                elif side == "both":
                    cands = [k * s, -(k * s)]
                elif side == "right":
                    cands = [k * s]
                else:
                    cands = [-(k * s)]
                for c in cands:
                    if all((c - pd) ** 2 + (v - pv) ** 2 >= (2 * s) ** 2 for pd, pv in placed):
                        d = c
                        break
                if d is not None:
                    break
            if d is None:
                d = -(limit * s) if side == "left" else limit * s
        placed.append((d, v))
        out[i] = d
    return out


def swarm(testing, table, plot_size=None, **kwargs):
    return final(testing, table, [tarvex.Swarm("c", "v", **kwargs)], plot_size=plot_size)


@pytest.mark.parametrize("side", ["both", "left", "right"])
def test_swarm_follows_the_slot_rule(testing, side):
    rng = np.random.default_rng({"both": 1, "left": 2, "right": 3}[side])
    values = np.round(rng.normal(size=120) * 3) / 2  # many ties
    cats = rng.choice(["a", "b"], size=120)
    out = swarm(testing, pa.table({"c": cats, "v": values}), side=side)
    got = out.column("swarm_x").to_pylist()
    for name in ("a", "b"):
        idx = np.flatnonzero(cats == name)
        assert [got[i] for i in idx] == transcription([values[i] for i in idx], side=side)
    assert out.column("swarm_y").to_pylist() == values.tolist()
    assert out.column("__pos_x_offset__").to_pylist() == got  # slot numbers without a plot size
    if side == "left":
        assert max(got) <= 0
    if side == "right":
        assert min(got) >= 0


@pytest.mark.parametrize("side", ["both", "left", "right"])
def test_swarm_follows_the_slot_rule_in_value_units(testing, side):
    rng = np.random.default_rng(9)
    values = np.concatenate([rng.normal(size=150), np.repeat(rng.normal(size=10), 4), [0.5, 0.5 + 1e-12]])
    out = swarm(testing, pa.table({"c": ["k"] * len(values), "v": values}), plot_size=(640, 170), side=side,
                point_size=3.0, spacing=0.5)
    s = ((values.max() - values.min()) / 170) * (3.0 + 0.5)
    assert out.column("swarm_x").to_pylist() == transcription(values.tolist(), s=s, side=side)


def test_swarm_points_keep_their_distance(testing):
    rng = np.random.default_rng(5)
    values = rng.gamma(2.0, 10.0, size=900)
    values[:200] = 30.0  # a block of equal values
    cats = rng.choice([1, 2, 3], size=900).astype(np.int32)
    out = swarm(testing, pa.table({"c": cats, "v": values}), plot_size=(500, 300), point_size=4, spacing=2)
    s = (values.max() - values.min()) / 300 * 6
    d = out.column("swarm_x").to_numpy()
    px = out.column("__pos_x_offset__").to_numpy()
    np.testing.assert_allclose(px, d * 300 / (values.max() - values.min()), rtol=1e-12)
    for c in (1, 2, 3):
        idx = np.flatnonzero(cats == c)
        dd = d[idx][:, None] - d[idx][None, :]
        dv = values[idx][:, None] - values[idx][None, :]
        dist2 = dd * dd + dv * dv
        np.fill_diagonal(dist2, np.inf)
        assert dist2.min() >= (2 * s) ** 2 * (1 - 1e-12)


def test_swarm_units_with_a_plot_size(testing):
    t = pa.table({"c": ["a"] * 4, "v": [0.0, 50.0, 50.0, 100.0]})
    out = swarm(testing, t, plot_size=(10, 400))
    assert out.column("swarm_x").to_pylist() == [0.0, 0.0, 3.0, 0.0]  # s = 1.5: equal values 2s apart
    assert out.column("__pos_x_offset__").to_pylist() == [0.0, 0.0, 12.0, 0.0]  # 2 slots of 6 pixels
    flat = swarm(testing, t.set_column(1, "v", pa.array([5.0] * 4)), plot_size=(10, 400))
    assert flat.column("swarm_x").to_pylist() == [0.0, 2.0, -2.0, 4.0]  # no range: slot units
    horizontal = swarm(testing, t, plot_size=(400, 10), orient="horizontal")
    assert horizontal.schema.names[-1] == "__pos_y_offset__"
    assert horizontal.column("__pos_y_offset__").to_pylist() == [0.0, 0.0, 12.0, 0.0]


def test_swarm_unplaced_rows_keep_their_place(testing):
    t = pa.table({"c": ["a", None, "a", "b", "a"], "v": [1.0, 2.0, None, math.nan, 1.0], "k": [1, 2, 3, 4, 5]})
    out = swarm(testing, t)
    assert out.schema.names == ["c", "v", "k", "swarm_x", "swarm_y", "__pos_x_offset__"]
    assert out.column("swarm_x").to_pylist() == [0.0, None, None, None, 2.0]
    assert out.column("swarm_y").to_pylist() == [1.0, None, None, None, 1.0]
    assert out.column("__pos_x_offset__").to_pylist() == [0.0, 0.0, 0.0, 0.0, 2.0]
    assert out.schema.field("__pos_x_offset__").nullable is False
    empty = swarm(testing, zero_rows(t))
    assert empty.num_rows == 0 and empty.schema.names[-3:] == ["swarm_x", "swarm_y", "__pos_x_offset__"]


def test_swarm_dodge(testing):
    t = pa.table({"c": ["a"] * 6, "v": [1.0, 1.0, 2.0, 1.0, 1.0, 3.0], "d": ["y", "x", "x", None, "y", "x"]})
    out = swarm(testing, t, dodge="d", point_size=4, spacing=2)
    assert out.column("d").to_pylist() == ["x", "x", "x", "y", "y", None]  # groups by bytes, then rows without one
    assert out.column("swarm_x").to_pylist() == [0.0, 2.0, 0.0, 0.0, 2.0, None]
    assert out.column("__pos_x_offset__").to_pylist() == [-3.0, -1.0, -3.0, 3.0, 5.0, 0.0]  # shifts -3 and +3
    with pytest.raises(ValueError) as e:
        swarm(testing, t.set_column(2, "d", pa.array([None] * 6, pa.string())), dodge="d")
    assert str(e.value) == "stat_swarm: dodge produced no output"
    with pytest.raises(ValueError) as e:
        swarm(testing, t.set_column(2, "d", pa.array([0] * 6, pa.duration("s"))), dodge="d")
    assert str(e.value) == "stat_swarm: dodge column 'd' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES
    with pytest.raises(ValueError) as e:
        swarm(testing, t, dodge="e")
    assert str(e.value) == "stat_swarm: dodge column 'e' not found"


def test_swarm_category_types_and_records(testing):
    v = [1.0, 1.0]
    for arr in (pa.array([True, True]), pa.array([3, 3], pa.uint16()), pa.array([0, 0], pa.date32())):
        assert swarm(testing, pa.table({"c": arr, "v": v})).column("swarm_x").to_pylist() == [0.0, 2.0]
    with pytest.raises(ValueError) as e:
        swarm(testing, pa.table({"c": pa.array([0, 0], pa.duration("s")), "v": v}))
    assert str(e.value) == "stat_swarm: category column 'c' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES
    with pytest.raises(ValueError) as e:
        swarm(testing, pa.table({"c": ["a"], "v": ["1"]}))
    assert str(e.value) == "stat_swarm: value column 'v' must hold numbers, dates or times"
    base = {"type": "swarm", "category": "c", "value": "v"}
    for patch, message in (({"point_size": 0.0}, "Swarm: point_size must be a positive finite number"),
                           ({"spacing": -1.0}, "Swarm: spacing must be a non-negative finite number")):
        with pytest.raises(ValueError) as e:
            run_json(testing, pa.table({"c": ["a"], "v": [1.0]}), [dict(base, **patch)])
        assert str(e.value) == message


def test_swarm_class():
    assert repr(tarvex.Swarm("day", "total")) == ("Swarm(category='day', value='total', point_size=5, spacing=1, "
                                                  "side=Both, orient=Vertical, name=None)")
    assert repr(tarvex.Swarm("d", "t", point_size=2.5, side="left", orient="horizontal", name="s", dodge="x")) == (
        "Swarm(category='d', value='t', point_size=2.5, spacing=1, side=Left, orient=Horizontal, name=Some(\"s\"))")
    cases = [
        ({"category": "", "value": "v"}, "Swarm: category and value fields must be non-empty"),
        ({"category": "c", "value": "v", "point_size": math.inf}, "Swarm: point_size must be a positive finite number"),
        ({"category": "c", "value": "v", "spacing": math.nan}, "Swarm: spacing must be a non-negative finite number"),
        ({"category": "c", "value": "v", "side": "Both"}, "Swarm: unknown side 'Both'; expected both|left|right (closest: 'both')"),
        ({"category": "c", "value": "v", "orient": "up"}, "Swarm: unknown orient 'up'; expected vertical|horizontal"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError) as e:
            tarvex.Swarm(**kwargs)
        assert str(e.value) == message
    tarvex.Swarm("c", "v", spacing=-0.0)
    assert tarvex.Swarm("c", "v") == tarvex.Swarm("c", "v") and tarvex.Swarm("c", "v") != tarvex.Swarm("c", "v", dodge="d")


# ---------------------------------------------------------------- a swarm within its band

@pytest.mark.parametrize("viewport", [(160.0, 120.0), (640.0, 480.0), (1600.0, 1000.0)])
def test_a_swarm_keeps_within_its_band_and_its_points_apart(viewport):
    import tarvex._core as core
    from render_helpers import f, marks, plot_rect, render, tree
    rng = np.random.default_rng(7)
    sizes = {"A": 152, "G": 124, "C": 68}
    t = pa.table({"c": np.repeat(list(sizes), list(sizes.values())),
                  "v": np.round(rng.normal(3700, 450, sum(sizes.values())), -1)})
    spec = core.ChartSpec(mark="point", x="c", y="swarm_y", transforms=[core.Swarm("c", "v")])
    root = tree(render(spec, t, viewport=viewport))
    px, _, pw, _ = plot_rect(root)
    dots = marks(root, "circle")
    assert len(dots) == t.num_rows  # every row read is drawn
    band = pw / 3
    for k, name in enumerate(sizes):
        ours = [d for d, c in zip(dots, t.column("c").to_pylist()) if c == name]
        left = min(f(d, "cx") - f(d, "r") for d in ours)
        right = max(f(d, "cx") + f(d, "r") for d in ours)
        assert px + k * band - 0.01 <= left and right <= px + (k + 1) * band + 0.01
    # (drawn smaller together: the points keep apart as they were laid out)
    xy = np.array([(f(d, "cx"), f(d, "cy")) for d in dots])
    r = f(dots[0], "r")
    gaps = np.hypot(*(xy[:, None, :] - xy[None, :, :]).transpose(2, 0, 1)) + np.eye(len(xy)) * 1e9
    assert gaps.min() >= 2 * r - 0.01
