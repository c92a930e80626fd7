"""tarvex: declarative charts rendered by a compiled engine.

A chart is a ``ChartSpec``: a mark whose channels are bound to the columns of an Arrow table
(pyarrow, Polars, or anything with ``__arrow_c_stream__``), with the transforms, layers and
settings around it. ``render_svg`` draws it as SVG text, ``render_png`` as PNG bytes and
``render_interactive`` as the scene of an interactive viewer. Every name documents its
parameters and shows an example: ``help(tarvex.Bin)``.

>>> import pyarrow as pa
>>> import tarvex
>>> data = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 4.0, 3.0, 5.0]})
>>> chart = tarvex.ChartSpec(mark="line", x="x", y="y", title="A first chart")
>>> svg = tarvex.render_svg(chart, data, viewport=(400, 300))
"""
from . import _core
from ._core import *  # noqa: F401,F403

__all__ = list(_core.__all__)
