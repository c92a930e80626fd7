"""Pin samples of the published continuous schemes for the colour tests.

Independent evaluation of the uniform cubic B-spline (reflected end points, single
precision, channels truncated and capped) over matplotlib's published tables.
Run: python tests/cpp/color/gen_scheme_expected.py > tests/cpp/color/scheme_expected.txt
"""
import math

import numpy as np
import matplotlib._cm as cm
import matplotlib._cm_listed as listed

MAPS = [("viridis", listed._viridis_data), ("plasma", listed._plasma_data), ("magma", listed._magma_data),
        ("inferno", listed._inferno_data), ("cividis", listed._cividis_data), ("blues", cm._Blues_data),
        ("reds", cm._Reds_data), ("greens", cm._Greens_data), ("oranges", cm._Oranges_data),
        ("purples", cm._Purples_data), ("rdbu", cm._RdBu_data)]
TS = [0.0, 0.05, 0.1, 0.25, 0.3333, 0.5, 0.6, 0.75, 0.9, 0.99, 1.0]
f = np.float32


def sample(table, t):
    vals = [[f(round(c[k] * 255)) for c in table] for k in range(3)]
    n = len(table) - 1
    t = f(t)
    if t <= 0:
        t, i = f(0), 0
    elif t >= 1:
        t, i = f(1), n - 1
    else:
        i = min(int(math.floor(t * f(n))), n - 1)
    out = []
    for v in vals:
        v1, v2 = v[i], v[i + 1]
        v0 = v[i - 1] if i > 0 else f(2) * v1 - v2
        v3 = v[i + 2] if i < n - 1 else f(2) * v2 - v1
        t1 = (t - f(i) / f(n)) * f(n)
        t2 = t1 * t1
        t3 = t2 * t1
        x = ((f(1) - f(3) * t1 + f(3) * t2 - t3) * v0 + (f(4) - f(6) * t2 + f(3) * t3) * v1
             + (f(1) + f(3) * t1 + f(3) * t2 - f(3) * t3) * v2 + t3 * v3) / f(6)
        out.append(0 if not x > 0 else 255 if x >= 255 else int(x))
    return out


for name, table in MAPS:
    for t in TS:
        r, g, b = sample(table, t)
        print(name, repr(t), r, g, b)
