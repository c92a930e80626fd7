"""The `theme` dict: reading through json.dumps, validation messages, overlay on the defaults."""
import json

import pytest

KEYS = [
    "mark_color", "background_color", "background", "padding", "font_family", "font_weight", "font_color",
    "font_size", "title_font_family", "title_font_size", "title_font_weight", "title_color", "title_anchor",
    "title_offset", "label_font_family", "label_color", "axis_line", "axis_line_color", "axis_line_width",
    "tick_color", "tick_size", "tick_width", "grid", "grid_color", "grid_width", "grid_dash", "grid_opacity",
    "minor", "major_grid_color", "minor_grid_color", "major_grid_width", "minor_grid_width", "major_grid_dash",
    "minor_grid_dash", "major_grid_opacity", "minor_grid_opacity", "point_size", "point_opacity",
    "line_stroke_width", "bar_corner_radius", "area_opacity", "opacity", "color_scheme", "sequential_scheme",
    "diverging_scheme", "strip_background_color", "strip_text_size", "strip_padding", "legend_orient",
    "legend_direction", "legend_title_font_size", "reference_line_color", "reference_line_dash",
    "axis_title_padding", "column_padding", "row_padding", "cull_threshold",
]
CATEGORICAL = "okabe_ito, tableau10, set1, set2, paired, pastel, dark2, paper_ink, slate_citrus, arctic_signal"
CONTINUOUS = (
    "viridis, plasma, magma, inferno, cividis, blues, rdbu, reds, greens, oranges, purples, cool_blue, warm_ochre, "
    "blue_to_red, night_blue, electric_lime, cyan_to_amber, signal_blue, ember_orange, blue_to_violet"
)
UNKNOWN_TAIL = "expected one of " + ", ".join(f"`{k}`" for k in KEYS)


def rgba(hex6):
    return [int(hex6[i : i + 2], 16) for i in (1, 3, 5)] + [255]


DEFAULT = {
    "padding_top": None, "padding_right": None, "padding_bottom": None, "padding_left": None,
    "padding": 16.0, "column_padding": 12.0, "row_padding": 12.0, "axis_title_padding": 8.0, "strip_padding": 6.0,
    "font_family": "Inter", "font_weight": "normal", "label_font_family": "Inter", "title_font_family": "Inter",
    "title_font_weight": "600", "font_size": 11.0, "title_font_size": 13.0, "title_offset": 6.0,
    "legend_title_font_size": 11.0, "title_anchor": "start", "strip_text_size": 12.0,
    "color_scheme": "paper_ink", "sequential_scheme": "cool_blue", "diverging_scheme": "blue_to_red",
    "grid": True, "minor": False, "grid_dash": None, "minor_grid_dash": None, "grid_opacity": 1.0,
    "minor_grid_opacity": 0.6, "grid_width": 0.5, "minor_grid_width": 0.3, "axis_line": True,
    "axis_line_width": 1.0, "tick_size": 4.0, "tick_width": 1.0, "cull_threshold": 8,
    "point_size": 36.0, "point_opacity": 1.0, "line_stroke_width": 1.5, "bar_corner_radius": 0.0,
    "area_opacity": 0.35, "opacity": 1.0, "reference_line_dash": [4.0, 4.0], "size_range": [4.0, 36.0],
    "opacity_range": [0.1, 1.0],
    "mark_color": rgba("#2563eb"), "background_color": rgba("#faf7f2"), "font_color": rgba("#1f2937"),
    "title_color": rgba("#1f2937"), "label_color": rgba("#6b7280"), "axis_line_color": rgba("#6b7280"),
    "tick_color": rgba("#6b7280"), "grid_color": rgba("#d6d3d1"), "minor_grid_color": rgba("#e8e6e4"),
    "strip_background_color": rgba("#ede9e3"), "reference_line_color": rgba("#9ca3af"),
    "legend_orient": "right", "legend_direction": None, "legend_columns": None,
}


def test_key_list(testing):
    assert testing.theme_keys() == KEYS


@pytest.mark.parametrize("theme", [None, {}, {"padding": None}, {k: None for k in KEYS}])
def test_default(testing, theme):
    got = testing.theme_inputs(theme) if theme is not None else testing.theme_inputs()
    assert got == DEFAULT
    assert testing.theme_inputs(None) == DEFAULT


def overlay(**changes):
    d = dict(DEFAULT)
    d.update(changes)
    return d


@pytest.mark.parametrize(
    "theme, changes",
    [
        ({"background_color": "black", "background": "white"}, dict(background_color=[255, 255, 255, 255])),
        ({"background": "white", "background_color": "black"}, dict(background_color=[255, 255, 255, 255])),
        ({"major_grid_width": 2, "grid_width": 1}, dict(grid_width=2.0)),
        ({"grid_width": 1, "major_grid_width": 2}, dict(grid_width=2.0)),
        ({"grid_width": 2}, dict(grid_width=2.0)),
        ({"major_grid_color": "#010203", "grid_color": "red"}, dict(grid_color=[1, 2, 3, 255])),
        ({"major_grid_dash": [1], "grid_dash": [2, 3]}, dict(grid_dash=[1.0])),
        ({"major_grid_opacity": 0.2, "grid_opacity": 0.9}, dict(grid_opacity=0.2)),
        ({"grid_dash": []}, dict(grid_dash=[])),
        ({"minor_grid_dash": [2, 1.5]}, dict(minor_grid_dash=[2.0, 1.5])),
        ({"reference_line_dash": []}, dict(reference_line_dash=[])),
        ({"font_weight": "600"}, dict(font_weight="600")),
        ({"font_size": 12}, dict(font_size=12.0)),
        ({"font_family": ""}, dict(font_family="")),
        ({"padding": -5, "opacity": 0.25}, dict(padding=-5.0, opacity=0.25)),
        ({"cull_threshold": 4294967295}, dict(cull_threshold=4294967295)),
        ({"cull_threshold": 0}, dict(cull_threshold=0)),
        ({"grid": False, "minor": True, "axis_line": False}, dict(grid=False, minor=True, axis_line=False)),
        ({"title_anchor": "middle"}, dict(title_anchor="middle")),
        ({"title_anchor": "end"}, dict(title_anchor="end")),
        ({"title_anchor": "center"}, dict(title_anchor="middle")),  # synonyms read alike
        ({"title_anchor": "right"}, dict(title_anchor="end")),
        ({"legend_orient": "bottom"}, dict(legend_orient="bottom")),
        ({"legend_direction": "horizontal"}, dict(legend_direction="horizontal")),
        ({"legend_direction": "vertical"}, dict(legend_direction="vertical")),
        ({"color_scheme": "viridis"}, dict(color_scheme="viridis")),
        ({"color_scheme": "okabe_ito", "sequential_scheme": "magma", "diverging_scheme": "rdbu"},
         dict(color_scheme="okabe_ito", sequential_scheme="magma", diverging_scheme="rdbu")),
        ({"mark_color": "  SteelBlue "}, dict(mark_color=[70, 130, 180, 255])),
        ({"label_color": "#abc", "tick_color": "#1234"}, dict(label_color=[0xAA, 0xBB, 0xCC, 255], tick_color=[0x11, 0x22, 0x33, 0x44])),
        ({"strip_background_color": "#11223380"}, dict(strip_background_color=[0x11, 0x22, 0x33, 0x80])),
        ({"font_family": "Caf\u00e9 S\u00e4ns \u65e5\u672c"}, dict(font_family="Caf\u00e9 S\u00e4ns \u65e5\u672c")),
        ({"title_font_family": "Serif", "title_font_size": 20, "title_font_weight": "bold", "title_offset": 3,
          "label_font_family": "Mono", "legend_title_font_size": 9, "strip_text_size": 10, "strip_padding": 2,
          "axis_title_padding": 1, "column_padding": 3, "row_padding": 4, "point_size": 5, "point_opacity": 0.5,
          "line_stroke_width": 2, "bar_corner_radius": 1, "area_opacity": 0.1, "tick_size": 6, "tick_width": 2,
          "axis_line_width": 3, "minor_grid_width": 0.1, "minor_grid_opacity": 0.3},
         dict(title_font_family="Serif", title_font_size=20.0, title_font_weight="bold", title_offset=3.0,
              label_font_family="Mono", legend_title_font_size=9.0, strip_text_size=10.0, strip_padding=2.0,
              axis_title_padding=1.0, column_padding=3.0, row_padding=4.0, point_size=5.0, point_opacity=0.5,
              line_stroke_width=2.0, bar_corner_radius=1.0, area_opacity=0.1, tick_size=6.0, tick_width=2.0,
              axis_line_width=3.0, minor_grid_width=0.1, minor_grid_opacity=0.3)),
    ],
)
def test_overlay(testing, theme, changes):
    assert testing.theme_inputs(theme) == overlay(**changes)


def test_dict_subclass_accepted(testing):
    class D(dict):
        pass

    assert testing.theme_inputs(D(padding=3)) == overlay(padding=3.0)


ANCHORS = "'start'|'left'|'middle'|'center'|'end'|'right'"
PAINTS = ("background", "background_color", "strip_background_color")  # may be left unpainted


def test_every_colour_key(testing):
    colour_keys = [k for k in KEYS if k.endswith("color") or k == "background"]
    assert len(colour_keys) == 13
    for k in colour_keys:
        field = {"background": "background_color", "major_grid_color": "grid_color"}.get(k, k)
        assert testing.theme_inputs({k: "#000001"})[field] == [0, 0, 1, 255]
        with pytest.raises(ValueError) as e:
            testing.theme_inputs({k: "nocolor"})
        assert str(e.value) == f"theme.{k}: " + (PAINT_MSG if k in PAINTS else COLOR_MSG).format("nocolor")
        for word in ("none", "Transparent"):
            if k in PAINTS:
                assert testing.theme_inputs({k: word})[field] == [0, 0, 0, 0]
            else:
                with pytest.raises(ValueError, match=f"^theme.{k}: invalid color string: '{word}'"):
                    testing.theme_inputs({k: word})


KEYS_LISTED = ", ".join(f"'{k}'" for k in KEYS[:12]) + ", \u2026 (57 in all)"
COLOR_MSG = ("invalid color string: '{}' (expected one of the 148 CSS color names or #rgb / #rgba / #rrggbb / "
             "#rrggbbaa; functional forms such as rgb(...) are not read)")
PAINT_MSG = ("invalid color string: '{}' (expected one of the 148 CSS color names, #rgb / #rgba / #rrggbb / "
             "#rrggbbaa, or none / transparent for no paint; functional forms such as rgb(...) are not read)")


@pytest.mark.parametrize(
    "theme, message",
    [
        ({"mark_color": "  notacolour "}, "theme.mark_color: " + COLOR_MSG.format("notacolour")),
        ({"mark_color": "#12"}, "theme.mark_color: " + COLOR_MSG.format("#12")),
        ({"background": "rgb(1,2,3)"}, "theme.background: " + PAINT_MSG.format("rgb(1,2,3)")),
        ({"title_anchor": "Middle"}, f"theme.title_anchor must be one of {ANCHORS}, got 'Middle' (closest: 'middle')"),
        ({"title_anchor": " start"}, f"theme.title_anchor must be one of {ANCHORS}, got ' start' (closest: 'start')"),
        ({"color_scheme": "nope"}, f"theme.color_scheme: unknown scheme 'nope'; a colour scheme is a palette of categories "
                                  f"({CATEGORICAL}) or a continuous scheme ({CONTINUOUS})"),
        ({"color_scheme": "category10"}, "theme.color_scheme: unknown scheme 'category10' (closest: 'tableau10'); a "
                                        f"colour scheme is a palette of categories ({CATEGORICAL}) or a continuous "
                                        f"scheme ({CONTINUOUS})"),
        ({"sequential_scheme": "paper_ink"}, f"theme.sequential_scheme: unknown continuous scheme 'paper_ink'; it is one "
                                           f"of {CONTINUOUS}"),
        # an opacity is a share from 0 to 1, wherever it stands
        ({"opacity": -1.5}, "theme.opacity must be from 0 to 1, got -1.5"),
        ({"point_opacity": 50}, "theme.point_opacity must be from 0 to 1, got 50"),
        ({"diverging_scheme": "Viridiss"}, f"theme.diverging_scheme: unknown continuous scheme 'Viridiss' (closest: "
                                          f"'viridis'); it is one of {CONTINUOUS}"),
        ({"legend_orient": " left"}, "theme.legend_orient must be one of 'left'|'right'|'top'|'bottom', got ' left' (closest: 'left')"),
        ({"legend_orient": "Right"}, "theme.legend_orient must be one of 'left'|'right'|'top'|'bottom', got 'Right' (closest: 'right')"),
        ({"legend_direction": "diagonal"}, "theme.legend_direction must be one of 'horizontal'|'vertical', got 'diagonal'"),
        # the first failing key in table order wins, whatever the dict order
        ({"title_anchor": "x", "mark_color": "nocolor"}, "theme.mark_color: " + COLOR_MSG.format("nocolor")),
        ({"legend_direction": "x", "legend_orient": "y"}, "theme.legend_orient must be one of 'left'|'right'|'top'|'bottom', got 'y'"),
        # reading comes before validation
        ({"title_anchor": "x", "font_size": "big"}, "theme.font_size: expected a number; got the text 'big'"),
        # reading errors, in the caller's words: where the value stands and what it takes
        ({"font_weight": 600}, "theme.font_weight: expected a text; got 600"),
        ({"font_size": True}, "theme.font_size: expected a number; got True"),
        ({"grid": 0}, "theme.grid: expected True or False; got 0"),
        ({"cull_threshold": 8.0}, "theme.cull_threshold: expected a whole number, 0 or more; got 8.0"),
        ({"cull_threshold": -1}, "theme.cull_threshold: expected a whole number, 0 or more; got -1"),
        ({"cull_threshold": 4294967296}, "theme.cull_threshold: expected a whole number, 0 or more; got 4294967296"),
        ({"padding": float("nan")}, "theme: ['padding'] must be a finite number, got nan"),
        ({"opacity": float("inf")}, "theme: ['opacity'] must be a finite number, got inf"),
        ({"grid_dash": [1, None]}, "theme.grid_dash[1]: expected a number; got None"),
        ({"grid_dash": [[1]]}, "theme.grid_dash[0]: expected a number; got a list"),
        ({"grid_dash": 1}, "theme.grid_dash: expected a list; got 1"),
        ({"markColor": "red"}, "theme: 'markColor' is not a key read here (closest: 'mark_color')"),
        ({"padding": 1, "x": 1}, f"theme: 'x' is not a key read here; the keys are {KEYS_LISTED}"),
        ({1: 2}, f"theme: '1' is not a key read here; the keys are {KEYS_LISTED}"),
    ],
)
def test_messages(testing, theme, message):
    with pytest.raises(ValueError) as e:
        testing.theme_inputs(theme)
    assert str(e.value) == message


def test_dumps_exceptions_name_the_argument(testing):
    with pytest.raises(TypeError) as e:
        testing.theme_inputs({(1, 2): 3})
    with pytest.raises(TypeError) as want:
        json.dumps({(1, 2): 3})
    assert str(e.value) == "argument 'theme': " + str(want.value)
    with pytest.raises(TypeError) as e:
        testing.theme_inputs({"padding": object()})
    assert "is not JSON serializable" in str(e.value)


@pytest.mark.parametrize(
    "text, message",
    [
        ("[]", "theme: invalid length 0, expected struct ThemeOverridesSpec with 57 elements at line 1 column 2"),
        ("[null]", "theme: invalid length 1, expected struct ThemeOverridesSpec with 57 elements at line 1 column 6"),
        ("[" + ",".join(["null"] * 58) + "]", "theme: trailing characters at line 1 column 287"),
        ("3", "theme: invalid type: integer `3`, expected struct ThemeOverridesSpec at line 1 column 1"),
        ("null", "theme: invalid type: null, expected struct ThemeOverridesSpec at line 1 column 4"),
        ('{"padding":1,"padding":2}', "theme: duplicate field `padding` at line 1 column 22"),
        ("{} x", "theme: trailing characters at line 1 column 4"),
    ],
)
def test_reader_messages_on_text(testing, text, message):
    with pytest.raises(ValueError) as e:
        testing.theme_from_json(text)
    assert str(e.value) == message


def test_array_form(testing):
    row = [None] * 57
    row[KEYS.index("padding")] = 3
    row[KEYS.index("legend_orient")] = "top"
    assert testing.theme_from_json(json.dumps(row)) == overlay(padding=3.0, legend_orient="top")
    assert testing.theme_from_json(" \n{}\t ") == DEFAULT
