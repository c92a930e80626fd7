"""The `chart_config` dict: its sections, annotations and structural elements, read through
json.dumps into the configuration records, with every reading rule and message."""
import json

import pytest

# ---------------------------------------------------------------- section key tables
# (key, kind) in declaration order, which is also the order of the array form.
SECTIONS = {
    "axis": ("AxisConfigSpec", [
        ("label_angle", "f64"), ("label_font_size", "f64"), ("label_color", "colour"), ("label_format", "str"),
        ("label_overlap", "str"), ("tick_count", "u32"), ("tick_size", "f64"), ("domain", "bool"),
        ("domain_color", "colour"), ("domain_width", "f64"), ("grid", "bool"), ("grid_color", "colour"),
        ("grid_dash", "f64_list"), ("grid_width", "f64"), ("domain_min", "place"), ("domain_max", "place"),
        ("nice", "bool"), ("zero", "bool"), ("tick_values", "place_list"), ("title_font_size", "f64"),
        ("title_color", "colour"), ("title_padding", "f64"), ("label_format_raw", "str"), ("label_padding", "f64"),
    ]),
    "grid": ("GridConfigSpec", [
        ("x", "bool"), ("y", "bool"), ("color", "colour"), ("width", "f64"), ("dash", "f64_list"),
        ("opacity", "share"), ("band_colors", "colour_list"),
    ]),
    "legend": ("LegendConfigSpec", [
        ("orient", "orient"), ("direction", "direction"), ("columns", "u32"), ("title_font_size", "f64"),
        ("label_font_size", "f64"), ("symbol_size", "f64"), ("offset", "f64"), ("padding", "f64"),
        ("symbol_type", "str"), ("gradient_length", "f64"),
    ]),
    "title": ("TitleConfigSpec", [
        ("font_size", "f64"), ("font_weight", "weight"), ("anchor", "anchor"), ("color", "colour"), ("offset", "f64"),
    ]),
    "color": ("ColorConfigSpec", [
        ("scheme", "scheme"), ("sequential_scheme", "scheme"), ("diverging_scheme", "scheme"), ("domain", "json_list"),
        ("range", "colour_list"),
    ]),
    "padding": ("PaddingConfigSpec", [
        ("top", "f64"), ("right", "f64"), ("bottom", "f64"), ("left", "f64"), ("auto", "bool"),
    ]),
}
# The three axis sections share one form.
SECTION_OF = {"axis": "axis", "axis_x": "axis", "axis_y": "axis", "legend": "legend", "grid": "grid",
              "padding": "padding", "color": "color", "title": "title"}
CONFIG_KEYS = ["axis", "axis_x", "axis_y", "legend", "grid", "padding", "color", "title", "annotations",
               "structural"]
EMPTY = {k: None for k in CONFIG_KEYS[:8]} | {"annotations": [], "structural": []}


SCHEMES = ["viridis", "plasma", "magma"]
# (the end of a break is a place in the data's units alone: no pixels or fraction of the plot)
DATE = ("' is not a date (a number is written without quotes, as 2): a place is a number in the data's units "
        'and on a time axis also a date or a date and time, as '
        '"2024-03-01", "2024-03-01T12:30" or "2024-03-01T12:30:00+02:00" (a Python date or datetime is written so)')


def sample(kind, i):
    """A JSON value of the kind, distinct per field position, and what the record holds."""
    return {
        "f64": (i + 0.5, i + 0.5),
        "share": (0.5, 0.5),  # an opacity is a share from 0 to 1
        "u32": (i, i),
        "str": (f"v{i}", f"v{i}"),
        "bool": (i % 2 == 0, i % 2 == 0),
        "f64_list": ([i, 0.25], [float(i), 0.25]),
        "place": (i + 0.5, i + 0.5), "place_list": ([i, 0.25], [float(i), 0.25]),  # (numbers, or dates: below)
        "str_list": ([f"c{i}"], [f"c{i}"]),
        "colour": (f"#{i:06x}", f"#{i:06x}"),  # a colour text must be a colour
        "colour_list": ([f"#{i:06x}"], [f"#{i:06x}"]),
        "scheme": ((SCHEMES[i % 3],) * 2),  # a scheme must be one, and a word one of its set
        "orient": ("left", "left"), "direction": ("horizontal", "horizontal"), "anchor": ("end", "end"),
        "weight": ("600", "600"),
        "json_list": ([f"d{i}", i, None, {"k": [1.5]}], [f"d{i}", i, None, {"k": [1.5]}]),
    }[kind]


def unset(section):
    return {k: None for k, _ in SECTIONS[SECTION_OF[section]][1]}


def read(testing, value):
    return testing.chart_config(value)


def message(testing, value):
    with pytest.raises(ValueError) as e:
        testing.chart_config(value)
    return str(e.value)


def value_message(testing, reader, text):
    with pytest.raises(ValueError) as e:
        testing.config_value(reader, text)
    return str(e.value)


def at(text, fragment, end=True):
    """Column of the last byte of `fragment` in `text` (its first byte when end is False)."""
    i = text.index(fragment)
    return i + (len(fragment) if end else 1)


# ---------------------------------------------------------------- the configuration record
@pytest.mark.parametrize("value", [
    None, {}, "{}", " {} \n", "[]", {"axis": None},
    {k: None for k in CONFIG_KEYS[:8]},
    {"annotations": [], "structural": []},
    # unknown keys, upper case and camelCase forms included, are skipped
    {"Axis": {"label_angle": 1}, "axisX": {"label_angle": 2}, "AXIS_Y": 5, "annotation": None,
     "structurals": "x", "colour": {"scheme": "x"}},
])
def test_empty_configuration(testing, value):
    assert read(testing, value) == EMPTY


def test_unknown_key_of_any_depth_is_skipped(testing):
    deep = '{"zzz": ' + "[" * 5000 + "]" * 5000 + ', "legend": {"zzz": ' + '{"a":' * 3000 + "1" + "}" * 3000 + "}}"
    assert read(testing, deep) == EMPTY | {"legend": unset("legend")}


def test_keys_in_any_order(testing):
    parts = {"title": {"anchor": "end"}, "axis_y": {"tick_count": 3}, "annotations": [{"type": "text", "x": 1,
             "y": 2, "text": "a"}], "padding": {"left": 4}, "structural": [{"type": "secondary_y"}]}
    forward = read(testing, parts)
    backward = read(testing, dict(reversed(list(parts.items()))))
    assert forward == backward
    assert forward["axis_y"]["tick_count"] == 3 and forward["title"]["anchor"] == "end"


def test_escaped_key_matches(testing):
    got = read(testing, '{"\\u0061xis": {"label_\\u0061ngle": 30}}')
    assert got["axis"] == unset("axis") | {"label_angle": 30.0}


def test_array_form_of_the_configuration(testing):
    got = read(testing, '[null, {"label_angle": 1}]')
    assert got == EMPTY | {"axis_x": unset("axis_x") | {"label_angle": 1.0}}
    full = '[{}, {}, {}, {}, {}, {}, {}, {}, [{"type": "image", "x": 0, "y": 0, "src": "s"}], [["secondary_y"]]]'
    got = read(testing, full)
    assert [got[k] is not None for k in CONFIG_KEYS[:8]] == [True] * 8
    assert got["annotations"][0]["type"] == "image" and got["structural"][0]["type"] == "secondary_y"
    text = "[null, null, null, null, null, null, null, null, [], [], null]"
    assert message(testing, text) == f"chart_config: trailing characters at line 1 column {text.rindex('null') + 1}"


@pytest.mark.parametrize("text, found, column", [
    ("5", "integer `5`", 1),
    ("null", "null", 4),
    ('"axis"', 'string "axis"', 6),
    ("true", "boolean `true`", 4),
    ("2.5", "floating point `2.5`", 3),
])
def test_top_level_of_the_wrong_kind(testing, text, found, column):
    assert message(testing, text) == (
        f"chart_config: invalid type: {found}, expected struct ChartConfig at line 1 column {column}")


@pytest.mark.parametrize("key", CONFIG_KEYS)
def test_key_given_twice(testing, key):
    value = "[]" if key in ("annotations", "structural") else "null"
    text = f'{{"{key}": {value}, "{key}": {value}}}'
    column = len(f'{{"{key}": {value}, "{key}"')
    assert message(testing, text) == f"chart_config: duplicate field `{key}` at line 1 column {column}"


def test_section_null_then_object_is_a_duplicate(testing):
    assert message(testing, '{"axis": null, "axis": {}}') == "chart_config: duplicate field `axis` at line 1 column 21"


@pytest.mark.parametrize("key", ["annotations", "structural"])
@pytest.mark.parametrize("value, found", [
    (None, "null"), (5, "integer `5`"), ("x", 'string "x"'), ({}, "map"), (True, "boolean `true`"),
])
def test_lists_must_be_arrays(testing, key, value, found):
    # a scalar is placed on its last byte, an object before its opening brace
    column = len(f'{{"{key}": ') + (0 if isinstance(value, dict) else len(json.dumps(value)))
    assert message(testing, {key: value}) == (
        f"chart_config: invalid type: {found}, expected a sequence at line 1 column {column}")


@pytest.mark.parametrize("text, expected", [
    ('{"axis": {}} x', "trailing characters at line 1 column 14"),
    ('{"axis": {},}', "trailing comma at line 1 column 13"),
    ('{"padding": [1, 2,]}', "trailing comma at line 1 column 19"),
    ('{"axis" {}}', "expected `:` at line 1 column 9"),
    ('{"title": {"font_size": 1', "EOF while parsing an object at line 1 column 25"),
    ("", "EOF while parsing a value at line 1 column 0"),
])
def test_syntax_errors(testing, text, expected):
    assert message(testing, text) == "chart_config: " + expected


@pytest.mark.parametrize("number, expected", [
    (float("nan"), "nan"),
    (float("inf"), "inf"),
    (float("-inf"), "-inf"),
])
def test_non_finite_numbers_are_refused_before_dumps(testing, number, expected):
    # (json.dumps would write them as NaN and Infinity, which no JSON reader reads)
    assert message(testing, {"axis": {"label_angle": number}}) == (
        "chart_config: ['axis']['label_angle'] must be a finite number, got " + expected)


def test_nesting_budget(testing):
    # the configuration object, the colour section and the domain list take three levels;
    # 127 levels in all are read, the 128th fails at its opening bracket
    def text(n):
        return '{"color": {"domain": [' + "[" * n + "]" * n + "]}}"

    assert read(testing, text(124))["color"]["domain"] is not None
    # (said by the place of the level too many, as chart_config comes from a Python dict)
    path = "['color']['domain']" + "[0]" * 125
    assert message(testing, text(125)) == (
        "chart_config: nested deeper than the 127 levels a chart's JSON may have, at " + path[:64] +
        f"\u2026 ({len(path)} bytes)")


# ---------------------------------------------------------------- sections
@pytest.mark.parametrize("section", list(SECTION_OF))
def test_section_object_and_array_forms(testing, section):
    keys = SECTIONS[SECTION_OF[section]][1]
    values = [sample(kind, i) for i, (_, kind) in enumerate(keys)]
    expected = {k: held for (k, _), (_, held) in zip(keys, values)}
    by_key = {k: given for (k, _), (given, _) in zip(keys, values)}
    assert read(testing, {section: by_key})[section] == expected
    assert read(testing, {section: [given for given, _ in values]})[section] == expected
    # a short array leaves the remaining fields unset
    for n in range(len(keys) + 1):
        short = read(testing, {section: [given for given, _ in values[:n]]})[section]
        assert short == {k: (held if i < n else None) for i, ((k, _), (_, held)) in enumerate(zip(keys, values))}


@pytest.mark.parametrize("section", list(SECTION_OF))
def test_section_nulls_and_empty_forms(testing, section):
    keys = SECTIONS[SECTION_OF[section]][1]
    assert read(testing, {section: {}})[section] == unset(section)
    assert read(testing, {section: {k: None for k, _ in keys}})[section] == unset(section)
    assert read(testing, {section: [None] * len(keys)})[section] == unset(section)
    assert read(testing, {section: None})[section] is None


@pytest.mark.parametrize("section", list(SECTION_OF))
def test_section_keys_are_exact(testing, section):
    keys = SECTIONS[SECTION_OF[section]][1]
    variants = {}
    for k, kind in keys:
        given, _ = sample(kind, 0)
        camel = k.split("_")[0] + "".join(w.capitalize() for w in k.split("_")[1:])
        variants[k.upper()] = given
        variants[" " + k] = given
        if camel != k:
            variants[camel] = given
    assert read(testing, {section: variants})[section] == unset(section)


@pytest.mark.parametrize("section", list(SECTION_OF))
@pytest.mark.parametrize("value, found", [(5, "integer `5`"), ("x", 'string "x"'), (True, "boolean `true`"),
                                          (1.5, "floating point `1.5`")])
def test_section_of_the_wrong_kind(testing, section, value, found):
    record = SECTIONS[SECTION_OF[section]][0]
    column = len(f'{{"{section}": {json.dumps(value)}')
    assert message(testing, {section: value}) == (
        f"chart_config: invalid type: {found}, expected struct {record} at line 1 column {column}")


@pytest.mark.parametrize("section", list(SECTION_OF))
def test_section_array_longer_than_its_fields(testing, section):
    n = len(SECTIONS[SECTION_OF[section]][1])
    text = json.dumps({section: [None] * n + [1]})
    column = len(text) - 2  # the surplus element, just before "]}"
    assert message(testing, text) == f"chart_config: trailing characters at line 1 column {column}"


@pytest.mark.parametrize("section", list(SECTION_OF))
def test_section_key_given_twice(testing, section):
    key = SECTIONS[SECTION_OF[section]][1][-1][0]
    text = f'{{"{section}": {{"{key}": null, "{key}": null}}}}'
    column = len(f'{{"{section}": {{"{key}": null, "{key}"')
    assert message(testing, text) == f"chart_config: duplicate field `{key}` at line 1 column {column}"


# A value of the wrong kind for each kind: (JSON text, found-value description, expecting text,
# the offending scalar, on whose last byte the error is placed).
WRONG = {
    "f64": [('"12"', 'string "12"', "f64", '"12"'), ("true", "boolean `true`", "f64", "true")],
    "u32": [("2.5", "floating point `2.5`", "u32", "2.5"), ('"3"', 'string "3"', "u32", '"3"')],
    "bool": [("1", "integer `1`", "a boolean", "1"), ('"true"', 'string "true"', "a boolean", '"true"')],
    "str": [("5", "integer `5`", "a string", "5"), ("false", "boolean `false`", "a string", "false")],
    "f64_list": [('"4"', 'string "4"', "a sequence", '"4"'), ("4", "integer `4`", "a sequence", "4"),
                 ("[1, null]", "null", "f64", "null"), ('[1, "2"]', 'string "2"', "f64", '"2"')],
    "str_list": [('"a"', 'string "a"', "a sequence", '"a"'), ('["a", 1]', "integer `1`", "a string", "1"),
                 ('["a", 1.5]', "floating point `1.5`", "a string", "1.5"), ("[null]", "null", "a string", "null")],
    "json_list": [("true", "boolean `true`", "a sequence", "true"), ('"x"', 'string "x"', "a sequence", '"x"')],
}
WRONG["colour"], WRONG["colour_list"], WRONG["share"] = WRONG["str"], WRONG["str_list"], WRONG["f64"]
# (a place on an axis takes a number or a date text: a text that is no date is named below)
WRONG["place"] = WRONG["f64"][1:]
WRONG["place_list"] = WRONG["f64_list"][:3]
WRONG["scheme"] = WRONG["orient"] = WRONG["direction"] = WRONG["anchor"] = WRONG["weight"] = WRONG["str"]
WRONG_CASES = [(section, key, *bad) for section, (_, keys) in SECTIONS.items() for key, kind in keys
               for bad in WRONG[kind]]


@pytest.mark.parametrize("section, key, bad, found, expecting, offending", WRONG_CASES)
def test_field_of_the_wrong_kind(testing, section, key, bad, found, expecting, offending):
    text = f'{{"{section}": {{"{key}": {bad}}}}}'
    column = text.rindex(offending) + len(offending)
    assert message(testing, text) == (
        f"chart_config: invalid type: {found}, expected {expecting} at line 1 column {column}")


# A place on an axis (a tick value, a domain's end) takes a date text, as every place on a time
# axis does: read as its instant, the text kept where the render may refuse it off a time axis;
# a text that is no date names the forms a date takes.
@pytest.mark.parametrize("key, given, held", [
    ("tick_values", ["2024-01-01", 5], [(1704067200000.0, "2024-01-01"), 5.0]),
    ("tick_values", ["2024-03-01T12:30:00+02:00"], [(1709289000000.0, "2024-03-01T12:30:00+02:00")]),
    ("domain_min", "2024-01-01", 1704067200000.0),
    ("domain_max", "1970-01-02", 86400000.0),
])
def test_places_of_the_axis_take_dates(testing, key, given, held):
    assert read(testing, {"axis_x": {key: given}})["axis_x"][key] == held
    text = "12" if key != "tick_values" else ["12"]
    said = message(testing, {"axis_x": {key: text}})
    assert ("'12' is not a date (a number is written without quotes, as 12): a place is a number in the data's "
            "units and on a time axis also a date or a date and time") in said
    assert "px" not in said and "norm" not in said  # (an axis section takes no place of the plot)


@pytest.mark.parametrize("reader, text, expected", [
    ("f64", "1", 1.0), ("f64", "-0", -0.0), ("f64", "2.5", 2.5), ("f64", "1e100", 1e100),
    ("f64", "-12345678901234567890", -12345678901234567890.0), ("f64", "null", None),
    ("u32", "0", 0), ("u32", "4294967295", 4294967295), ("u32", "null", None),
    ("bool", "true", True), ("bool", "false", False), ("bool", "null", None),
    ("string", '""', ""), ("string", '"a\\u00e9\\n"', "a\u00e9\n"), ("string", "null", None),
    ("vec_f64", "[]", []), ("vec_f64", "[1, 2.5, -3e2]", [1.0, 2.5, -300.0]), ("vec_f64", "null", None),
    ("string_list", "[]", []), ("string_list", '["#fff", "transparent"]', ["#fff", "transparent"]),
    ("string_list", "null", None),
    ("json_value_list", "[]", []), ("json_value_list", "null", None),
])
def test_value_readers(testing, reader, text, expected):
    got = testing.config_value(reader, text)
    assert got == expected and type(got) is type(expected)


def test_json_value_list_keeps_kinds_and_content(testing):
    text = '["a", null, true, {"k": [1, 2.5], "j": {}}, -3, 18446744073709551615, 1.0, ""]'
    got = testing.config_value("json_value_list", text)
    assert got == ["a", None, True, {"k": [1, 2.5], "j": {}}, -3, 18446744073709551615, 1.0, ""]
    assert [type(v) for v in got] == [str, type(None), bool, dict, int, int, float, str]
    assert value_message(testing, "json_value_list", "[1e400]") == "number out of range at line 1 column 6"


@pytest.mark.parametrize("reader, text, expected", [
    ("f64", '"12"', 'invalid type: string "12", expected f64 at line 1 column 4'),
    ("f64", "[]", "invalid type: sequence, expected f64 at line 1 column 0"),
    ("f64", "{}", "invalid type: map, expected f64 at line 1 column 0"),
    ("u32", "4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"),
    ("u32", "-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"),
    ("u32", "2.0", "invalid type: floating point `2.0`, expected u32 at line 1 column 3"),
    ("u32", "3.0", "invalid type: floating point `3.0`, expected u32 at line 1 column 3"),
    ("u32", "1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3"),
    ("bool", "1", "invalid type: integer `1`, expected a boolean at line 1 column 1"),
    ("bool", '"true"', 'invalid type: string "true", expected a boolean at line 1 column 6'),
    ("string", "5", "invalid type: integer `5`, expected a string at line 1 column 1"),
    ("vec_f64", "[null]", "invalid type: null, expected f64 at line 1 column 5"),
    ("vec_f64", '"x"', 'invalid type: string "x", expected a sequence at line 1 column 3'),
    ("vec_f64", "[1,]", "trailing comma at line 1 column 4"),
    ("string_list", "[1]", "invalid type: integer `1`, expected a string at line 1 column 2"),
    ("string_list", "[1.5]", "invalid type: floating point `1.5`, expected a string at line 1 column 4"),
    ("json_value_list", "5", "invalid type: integer `5`, expected a sequence at line 1 column 1"),
])
def test_value_reader_messages(testing, reader, text, expected):
    assert value_message(testing, reader, text) == expected


@pytest.mark.parametrize("section, key", [("axis", "tick_count"), ("legend", "columns")])
def test_whole_number_bounds(testing, section, key):
    for n in (0, 4294967295):
        assert read(testing, {section: {key: n}})[section][key] == n
    prefix = f'{{"{section}": {{"{key}": '
    for n in (-1, 4294967296):
        assert message(testing, {section: {key: n}}) == (
            f"chart_config: invalid value: integer `{n}`, expected u32 at line 1 column {len(prefix) + len(str(n))}")
    assert message(testing, {section: {key: 3.0}}) == (
        f"chart_config: invalid type: floating point `3.0`, expected u32 at line 1 column {len(prefix) + 3}")


@pytest.mark.parametrize("section, key", [("axis", "grid_dash"), ("axis", "tick_values"), ("grid", "dash"),
                                          ("grid", "band_colors"), ("color", "domain"), ("color", "range")])
def test_empty_lists_are_set(testing, section, key):
    assert read(testing, {section: {key: []}})[section][key] == []
    assert read(testing, {section: {key: None}})[section][key] is None


def test_texts_are_taken_as_written(testing):
    texts = {"label_color": "red", "label_format": "", "label_format_raw": ".2f",
             "title_color": " #ABC ", "label_overlap": "\u00e9\t"}
    assert read(testing, {"axis_x": texts})["axis_x"] == unset("axis_x") | texts
    colour = {"scheme": "set2", "domain": ["a", 0, 10], "range": ["red", "#fff"]}
    assert read(testing, {"color": colour})["color"] == unset("color") | colour


def test_padding_as_four_numbers(testing):
    assert read(testing, {"padding": [10, 20, 10, 20]})["padding"] == {
        "top": 10.0, "right": 20.0, "bottom": 10.0, "left": 20.0, "auto": None}


def test_title_given_a_number(testing):
    assert message(testing, {"title": 5}) == (
        "chart_config: invalid type: integer `5`, expected struct TitleConfigSpec at line 1 column 11")


# ---------------------------------------------------------------- annotations
NOPE = '"nope"'
INSET = '"Inset"'
ANNOTATION_KINDS = ["text", "arrow", "rect", "line", "span", "bracket", "callout", "image"]
# kind: (variant name, [(key, default)], required keys); a default of REQ marks a required key.
REQ = object()
ANNOTATION_FIELDS = {
    "text": ("Text", [("x", REQ), ("y", REQ), ("text", REQ), ("font_size", 12.0), ("color", "#333333"),
                      ("anchor", "middle"), ("baseline", "middle"), ("angle", 0.0), ("dx", 0.0), ("dy", 0.0),
                      ("z", "front")]),
    "arrow": ("Arrow", [("x", REQ), ("y", REQ), ("x2", REQ), ("y2", REQ), ("stroke", "#333333"),
                        ("stroke_width", 1.5), ("head_size", 8.0), ("curve", "straight")]),
    "rect": ("Rect", [("x1", REQ), ("y1", REQ), ("x2", REQ), ("y2", REQ), ("fill", "#cccccc"), ("opacity", 0.3),
                      ("corner_radius", 0.0), ("stroke", None)]),
    "line": ("Line", [("x1", REQ), ("y1", REQ), ("x2", REQ), ("y2", REQ), ("stroke", "#333333"),
                      ("stroke_width", 1.5), ("dash", None)]),
    "span": ("Span", [("axis", REQ), ("start", REQ), ("end", REQ), ("fill", "#cccccc"), ("opacity", 0.2),
                      ("label_position", "center"), ("label", None)]),
    "bracket": ("Bracket", [("x1", REQ), ("y1", REQ), ("x2", REQ), ("y2", REQ), ("label", ""),
                            ("direction", "up"), ("stroke", "#333333"), ("tip_length", 6.0)]),
    "callout": ("Callout", [("x", REQ), ("y", REQ), ("text", REQ), ("arrow", "curved"), ("padding", 4.0),
                            ("background", "#ffffff"), ("border_color", "#333333"), ("border_radius", 0.0),
                            ("text_x", None), ("text_y", None)]),
    "image": ("Image", [("x", REQ), ("y", REQ), ("src", REQ), ("width", 50.0), ("height", 50.0),
                        ("anchor", "middle")]),
}
OPTIONAL_ANNOTATION_FIELDS = {("rect", "stroke"), ("line", "dash"), ("span", "label"), ("callout", "text_x"),
                              ("callout", "text_y")}
TEXT_KEYS = {"text", "axis", "src", "label", "color", "anchor", "baseline", "z", "stroke", "curve", "fill",
             "label_position", "direction", "arrow", "background", "border_color"}


def required_value(key, i):
    """A JSON value for a required key and what the record holds."""
    if key == "axis":  # a span's axis is a word
        return "y", "y"
    if key in TEXT_KEYS:
        return f"t{i}", f"t{i}"
    return i, ("data", float(i))


def annotation(testing, value):
    return testing.chart_config({"annotations": [value]})["annotations"][0]


def annotation_message(testing, value):
    """The message of reading one annotation on its own (errors found in its buffered entries
    have no position then)."""
    return value_message(testing, "annotation", json.dumps(value))


@pytest.mark.parametrize("kind", ANNOTATION_KINDS)
def test_annotation_defaults(testing, kind):
    _, fields = ANNOTATION_FIELDS[kind]
    given, expected = {"type": kind}, {"type": kind}
    for i, (key, default) in enumerate(fields):
        if default is REQ:
            given[key], expected[key] = required_value(key, i)
        else:
            expected[key] = default
    got = annotation(testing, given)
    assert got == expected and list(got) == list(expected)
    # the array form: the tag, then the required fields; the rest keep their defaults
    required = [given[k] for k, d in fields if d is REQ]
    assert annotation(testing, [kind] + required) == expected
    # optional fields given null read as absent; the tag may stand anywhere
    nulls = {k: None for k, d in fields if (kind, k) in OPTIONAL_ANNOTATION_FIELDS}
    moved = dict(list(given.items())[1:]) | nulls | {"type": kind}
    assert annotation(testing, moved) == expected


@pytest.mark.parametrize("kind", ANNOTATION_KINDS)
def test_annotation_missing_required_fields(testing, kind):
    _, fields = ANNOTATION_FIELDS[kind]
    required = [k for k, d in fields if d is REQ]
    full = {"type": kind} | {k: required_value(k, i)[0] for i, k in enumerate(required)}
    for key in required:
        partial = {k: v for k, v in full.items() if k != key}
        assert annotation_message(testing, partial) == f"missing field `{key}`"
    # with every required key missing, the first in declaration order is reported
    assert annotation_message(testing, {"type": kind}) == f"missing field `{required[0]}`"


@pytest.mark.parametrize("kind", ANNOTATION_KINDS)
def test_annotation_array_form_lengths(testing, kind):
    name, fields = ANNOTATION_FIELDS[kind]
    required = [k for k, d in fields if d is REQ]
    values = [required_value(k, i)[0] for i, k in enumerate(required)]
    short = [kind] + values[:-1]
    # (the caller's own count, the tag included, and the form of the whole array)
    whole = f"expected struct variant AnnotationSpec::{name} with {len(fields) + 1} elements"
    assert annotation_message(testing, short) == f"invalid length {len(values)}, {whole}"
    # every field given in order is accepted; one more is refused
    full = [kind] + values + [default for _, default in fields[len(required):]]
    assert annotation(testing, full)["type"] == kind
    assert annotation_message(testing, full + [1]) == f"invalid length {len(fields) + 2}, {whole}"


@pytest.mark.parametrize("kind", ANNOTATION_KINDS)
def test_annotation_null_for_a_defaulted_field_is_refused(testing, kind):
    _, fields = ANNOTATION_FIELDS[kind]
    base = {"type": kind} | {k: required_value(k, i)[0] for i, (k, d) in enumerate(fields) if d is REQ}
    for key, default in fields:
        if default is REQ or (kind, key) in OPTIONAL_ANNOTATION_FIELDS:
            continue
        expecting = "a string" if isinstance(default, str) else "f64"
        assert annotation_message(testing, base | {key: None}) == f"invalid type: null, expected {expecting}"


@pytest.mark.parametrize("value, expected", [
    ({"type": "text", "x": 3, "y": 7.5, "text": "note"},
     {"type": "text", "x": ("data", 3.0), "y": ("data", 7.5), "text": "note", "font_size": 12.0,
      "color": "#333333", "anchor": "middle", "baseline": "middle", "angle": 0.0, "dx": 0.0, "dy": 0.0,
      "z": "front"}),
    ({"x": {"px": 10}, "y": {"norm": 0.5}, "x2": 4, "y2": 1, "type": "arrow"},
     {"type": "arrow", "x": ("px", 10.0), "y": ("norm", 0.5), "x2": ("data", 4.0), "y2": ("data", 1.0),
      "stroke": "#333333", "stroke_width": 1.5, "head_size": 8.0, "curve": "straight"}),
    (["rect", 0, 0, 1, 1, "red", 0.5, 2, None],
     {"type": "rect", "x1": ("data", 0.0), "y1": ("data", 0.0), "x2": ("data", 1.0), "y2": ("data", 1.0),
      "fill": "red", "opacity": 0.5, "corner_radius": 2.0, "stroke": None}),
    ({"type": "rect", "x1": 0, "y1": 0, "x2": 1, "y2": 1, "stroke": "#000"},
     {"type": "rect", "x1": ("data", 0.0), "y1": ("data", 0.0), "x2": ("data", 1.0), "y2": ("data", 1.0),
      "fill": "#cccccc", "opacity": 0.3, "corner_radius": 0.0, "stroke": "#000"}),
    ({"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 1, "dash": [4, 2]},
     {"type": "line", "x1": ("data", 0.0), "y1": ("data", 0.0), "x2": ("data", 1.0), "y2": ("data", 1.0),
      "stroke": "#333333", "stroke_width": 1.5, "dash": [4.0, 2.0]}),
    ({"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 1, "dash": []},
     {"type": "line", "x1": ("data", 0.0), "y1": ("data", 0.0), "x2": ("data", 1.0), "y2": ("data", 1.0),
      "stroke": "#333333", "stroke_width": 1.5, "dash": []}),
    ({"type": "span", "axis": "x", "start": 1, "end": 2, "label": "band"},
     {"type": "span", "axis": "x", "start": ("data", 1.0), "end": ("data", 2.0), "fill": "#cccccc",
      "opacity": 0.2, "label_position": "center", "label": "band"}),
    ({"type": "callout", "x": 1, "y": 2, "text": "t", "text_x": {"px": 5}, "text_y": {"norm": 1}},
     {"type": "callout", "x": ("data", 1.0), "y": ("data", 2.0), "text": "t", "arrow": "curved", "padding": 4.0,
      "background": "#ffffff", "border_color": "#333333", "border_radius": 0.0, "text_x": ("px", 5.0),
      "text_y": ("norm", 1.0)}),
    ({"type": "image", "x": 1, "y": 2, "src": "", "width": 3, "opacity": "ignored"},
     {"type": "image", "x": ("data", 1.0), "y": ("data", 2.0), "src": "", "width": 3.0, "height": 50.0,
      "anchor": "middle"}),
    # keys of other kinds are ignored
    ({"type": "text", "x": 1, "y": 2, "text": "a", "font_size": 10, "x1": 5, "fill": "red",
      "nested": {"deep": [[[1]]]}},
     {"type": "text", "x": ("data", 1.0), "y": ("data", 2.0), "text": "a", "font_size": 10.0,
      "color": "#333333", "anchor": "middle", "baseline": "middle", "angle": 0.0, "dx": 0.0, "dy": 0.0,
      "z": "front"}),
])
def test_annotation_values(testing, value, expected):
    assert annotation(testing, value) == expected


@pytest.mark.parametrize("value, expected", [
    # read from the text: placed on the tag, the closing bracket or the value itself
    ({"type": "circle"}, "unknown variant `circle`, expected one of `text`, `arrow`, `rect`, `line`, `span`, "
                         "`bracket`, `callout`, `image` at line 1 column 17"),
    ({"type": "Text"}, "unknown variant `Text`, expected one of `text`, `arrow`, `rect`, `line`, `span`, "
                       "`bracket`, `callout`, `image` at line 1 column 15"),
    ({"type": 1}, "invalid type: integer `1`, expected variant identifier at line 1 column 10"),
    ({"type": None}, "invalid type: null, expected variant identifier at line 1 column 13"),
    ({"x": 1}, "missing field `type` at line 1 column 8"),
    ([], "missing field `type` at line 1 column 2"),
    ([5], "invalid type: integer `5`, expected variant identifier at line 1 column 2"),
    ("text", 'invalid type: string "text", expected internally tagged enum AnnotationSpec at line 1 column 6'),
    (None, "invalid type: null, expected internally tagged enum AnnotationSpec at line 1 column 4"),
    (3, "invalid type: integer `3`, expected internally tagged enum AnnotationSpec at line 1 column 1"),
    # found in the buffered entries of the annotation read on its own: no position
    ({"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 1, "dash": "4"},
     'invalid type: string "4", expected a sequence'),
    ({"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 1, "dash": [1, "a"]},
     'invalid type: string "a", expected f64'),
    ({"type": "line", "x1": 0, "y1": 0, "y2": 1}, "missing field `x2`"),
    ({"type": "line", "y1": 0, "x2": 1}, "missing field `x1`"),
    ({"type": "span", "start": 1, "end": 2}, "missing field `axis`"),
    ({"type": "image", "x": 1, "y": 2}, "missing field `src`"),
    ({"type": "bracket", "x1": 0, "y1": 0, "x2": 1, "y2": 1, "label": None},
     "invalid type: null, expected a string"),
    ({"type": "rect", "x1": 0, "y1": 0, "x2": 1, "y2": 1, "opacity": "0.5"},
     'invalid type: string "0.5", expected f64'),
    ({"type": "text", "x": 1, "y": 2, "text": 5}, "invalid type: integer `5`, expected a string"),
    ({"type": "span", "axis": "x", "start": 1, "end": 2, "label": 3}, "invalid type: integer `3`, expected a string"),
])
def test_annotation_errors(testing, value, expected):
    assert annotation_message(testing, value) == expected


@pytest.mark.parametrize("text, expected", [
    ('{"type": "text", "type": "text", "x": 1, "y": 2, "text": "a"}', "duplicate field `type` at line 1 column 23"),
    ('{"type": "text", "x": 1, "y": 2, "text": "a", "x": 3}', "duplicate field `x`"),
    ('{"type": "text", "x": null, "x": 3, "y": 2, "text": "a"}',
     "data did not match any variant of untagged enum CoordValue; found null"),
    ('{"type": "callout", "x": 0, "y": 0, "text": "a", "text_x": null, "text_x": 3}', "duplicate field `text_x`"),
    ('{"type": "span", "axis": "x", "start": 1, "end": 2, "label": null, "label": null}', "duplicate field `label`"),
    ('["text", 1, 2]', "invalid length 3, expected struct variant AnnotationSpec::Text with 12 elements"),
    ('["text", 1, 2, "a", 1, "c", "a", "b", 0, 0, 0, "z", 9]',
     "invalid length 13, expected struct variant AnnotationSpec::Text with 12 elements"),
    ('["text", 1, 2, "a", null]', "invalid type: null, expected f64"),
])
def test_annotation_text_errors(testing, text, expected):
    assert value_message(testing, "annotation", text) == expected


@pytest.mark.parametrize("value, expected", [
    ("3", ("data", 3.0)),
    ("-2.5e1", ("data", -25.0)),
    ("18446744073709551615", ("data", 18446744073709551615.0)),
    ('{"px": 1}', ("px", 1.0)),
    ('{"norm": 0.25}', ("norm", 0.25)),
    ('{"px": 1, "norm": 0.25}', ("px", 1.0)),
    ('{"norm": 0.25, "px": 1}', ("px", 1.0)),
    ('{"px": "a", "norm": 0.25}', ("norm", 0.25)),
    ('{"norm": 0.25, "label": "x"}', ("norm", 0.25)),
    ('{"px": 1, "px": 2, "norm": 3}', ("norm", 3.0)),
    ('{"px": -1.5, "other": [null, {}]}', ("px", -1.5)),
    # (a date keeps the text it was given beside the instant it reads)
    ('"2024-03-01"', ("data", 1709251200000.0, "2024-03-01")),
    ('"2024-03-01T12:30:00+02:00"', ("data", 1709289000000.0, "2024-03-01T12:30:00+02:00")),
])
def test_coordinates(testing, value, expected):
    assert testing.config_value("coord", value) == expected


@pytest.mark.parametrize("value", ["null", "[3]", "{}", '{"px": "3"}', '{"px": 1, "px": 2}', "true",
                                   '{"norm": null}', '{"PX": 1}', "[]"])
def test_coordinates_refused(testing, value):
    # (with what was found, as the readers describe it)
    assert value_message(testing, "coord", value).startswith(
        "data did not match any variant of untagged enum CoordValue; found ")
    text = '{"type": "text", "x": %s, "y": 2, "text": "a"}' % value
    assert value_message(testing, "annotation", text).startswith(
        "data did not match any variant of untagged enum CoordValue; found ")


def test_annotations_keep_their_order_and_errors_carry_a_position(testing):
    kinds = ["image", "text", "span", "image"]
    values = [{"type": "image", "x": 0, "y": 0, "src": "a"}, {"type": "text", "x": 0, "y": 0, "text": "b"},
              {"type": "span", "axis": "y", "start": 0, "end": 1}, {"type": "image", "x": 0, "y": 0, "src": "c"}]
    got = testing.chart_config({"annotations": values})["annotations"]
    assert [a["type"] for a in got] == kinds
    assert [got[0]["src"], got[1]["text"], got[3]["src"]] == ["a", "b", "c"]
    # an error found in the buffered entries is placed behind the element (its list closes there)
    text = '{"annotations": [{"type": "line", "x1": 0, "y1": 0, "x2": 1}]}'
    assert message(testing, text) == f"chart_config: missing field `y2` at line 1 column {at(text, ']')}"
    text = '{"annotations": [{"type": "line", "x1": 0, "y1": 0, "x2": 1}, {"type": "nope"}]}'
    assert message(testing, text) == f"chart_config: missing field `y2` at line 1 column {at(text, '}')}"
    # an error read from the text is placed on the value itself
    text = '{"annotations": [{"type": "nope"}]}'
    assert message(testing, text) == (
        "chart_config: unknown variant `nope`, expected one of `text`, `arrow`, `rect`, `line`, `span`, "
        f"`bracket`, `callout`, `image` at line 1 column {at(text, NOPE)}")


# ---------------------------------------------------------------- structural elements
def structural(testing, value):
    return testing.chart_config({"structural": [value]})["structural"][0]


def structural_message(testing, value):
    text = value if isinstance(value, str) else json.dumps(value)
    return value_message(testing, "structural_element", text)


SECONDARY_DEFAULT = {"type": "secondary_y", "field": "", "mark": "line", "color": None, "opacity": None}
INSET_DEFAULT = {"type": "inset", "svg": "s", "bounds": (0.0, 0.0, 100.0, 80.0), "border": True,
                 "border_color": "#999999", "border_dash": None, "background": None, "shadow": False,
                 "connect_to": None, "connect_style": "lines"}


@pytest.mark.parametrize("value, expected", [
    ({"type": "secondary_y"}, SECONDARY_DEFAULT),
    (["secondary_y"], SECONDARY_DEFAULT),
    ({"type": "secondary_y", "field": "b", "opacity": 1}, SECONDARY_DEFAULT | {"field": "b", "opacity": 1.0}),
    ({"type": "secondary_y", "stroke": "red"}, SECONDARY_DEFAULT),
    ({"type": "secondary_y", "color": None, "opacity": None}, SECONDARY_DEFAULT),
    (["secondary_y", "f", "bar", "#f00", 0.5],
     {"type": "secondary_y", "field": "f", "mark": "bar", "color": "#f00", "opacity": 0.5}),
    ({"type": "break_axis", "axis": "y", "gaps": [[10, 20], [30, 40.5]]},
     {"type": "break_axis", "axis": "y", "gaps": [(10.0, 20.0), (30.0, 40.5)], "break_size": 12.0,
      "break_style": "slash"}),
    ({"type": "break_axis", "axis": "y", "gaps": []},
     {"type": "break_axis", "axis": "y", "gaps": [], "break_size": 12.0, "break_style": "slash"}),
    ({"type": "break_axis", "axis": "x", "gaps": [[5, 1]], "break_size": 3, "break_style": "zigzag"},
     {"type": "break_axis", "axis": "x", "gaps": [(5.0, 1.0)], "break_size": 3.0, "break_style": "zigzag"}),
    (["break_axis", "x", [[1, 2]]],
     {"type": "break_axis", "axis": "x", "gaps": [(1.0, 2.0)], "break_size": 12.0, "break_style": "slash"}),
    # (an end given as a date keeps its text beside its instant)
    (["break_axis", "x", [["2024-03-01", 1.5]]],
     {"type": "break_axis", "axis": "x", "gaps": [((1709251200000.0, "2024-03-01"), 1.5)], "break_size": 12.0,
      "break_style": "slash"}),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 100, 80]}, INSET_DEFAULT),
    ({"svg": "s", "bounds": [0, 0, 100, 80], "type": "inset"}, INSET_DEFAULT),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 100, 80], "connect_to": None, "background": None,
      "border_dash": None}, INSET_DEFAULT),
    ({"type": "inset", "svg": "<svg/>", "bounds": [1, 2.5, 3, 4], "border": False, "border_color": "red",
      "border_dash": [], "background": "#fff", "shadow": True, "connect_to": [7, 8], "connect_style": "none"},
     {"type": "inset", "svg": "<svg/>", "bounds": (1.0, 2.5, 3.0, 4.0), "border": False, "border_color": "red",
      "border_dash": [], "background": "#fff", "shadow": True, "connect_to": (7.0, 8.0), "connect_style": "none"}),
    (["inset", "s", [0, 0, 100, 80], True, "#999999", None, None, False, None], INSET_DEFAULT),
    (["inset", "s", [0, 0, 100, 80], True, "#999999", [2], "#eee", False, [1, 2], "none"],
     INSET_DEFAULT | {"border_dash": [2.0], "background": "#eee", "connect_to": (1.0, 2.0),
                      "connect_style": "none"}),
])
def test_structural_values(testing, value, expected):
    got = structural(testing, value)
    assert got == expected and list(got) == list(expected)


@pytest.mark.parametrize("value, expected", [
    ({"type": "secondary_y", "mark": None}, "invalid type: null, expected a string"),
    ({"type": "secondary_y", "field": 3}, "invalid type: integer `3`, expected a string"),
    ({"type": "secondary_y", "opacity": "1"}, 'invalid type: string "1", expected f64'),
    (["secondary_y", "f", "line", None, None, 1], "invalid length 6, expected struct SecondaryYSpec with 5 elements"),
    ({"type": "break_axis", "gaps": []}, "missing field `axis`"),
    ({"type": "break_axis"}, "missing field `axis`"),
    ({"type": "break_axis", "axis": "y"}, "missing field `gaps`"),
    ({"type": "break_axis", "axis": "y", "gaps": None}, "invalid type: null, expected a sequence"),
    ({"type": "break_axis", "axis": "y", "gaps": [[1, 2]], "break_size": None}, "invalid type: null, expected f64"),
    ({"type": "break_axis", "axis": "x", "gaps": [[1]]}, "invalid length 1, expected an array of length 2"),
    ({"type": "break_axis", "axis": "x", "gaps": [[1, 2, 3]]}, "invalid length 3, expected 2 elements in sequence"),
    ({"type": "break_axis", "axis": "x", "gaps": [1, 2]}, "invalid type: integer `1`, expected an array of length 2"),
    ({"type": "break_axis", "axis": "x", "gaps": [[1, "2"]]}, "'2" + DATE),
    ({"type": "break_axis", "axis": "x", "gaps": {"a": 1}}, "invalid type: map, expected a sequence"),
    # (an array form counts the caller's items, its tag included, against the whole array's form)
    (["break_axis", "x"], "invalid length 2, expected struct BreakAxisSpec with 5 elements"),
    (["break_axis"], "invalid length 1, expected struct BreakAxisSpec with 5 elements"),
    (["break_axis", "x", [], 1, "s", 5], "invalid length 6, expected struct BreakAxisSpec with 5 elements"),
    ({"type": "inset"}, "missing field `svg`"),
    ({"type": "inset", "svg": "s"}, "missing field `bounds`"),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1]}, "invalid length 3, expected an array of length 4"),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1, 1, 1]}, "invalid length 5, expected 4 elements in sequence"),
    ({"type": "inset", "svg": "s", "bounds": "0 0 1 1"}, 'invalid type: string "0 0 1 1", expected an array of length 4'),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1, None]}, "invalid type: null, expected f64"),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1, 1], "border": None}, "invalid type: null, expected a boolean"),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1, 1], "border": 1}, "invalid type: integer `1`, expected a boolean"),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1, 1], "shadow": "no"},
     'invalid type: string "no", expected a boolean'),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1, 1], "connect_to": [1]},
     "invalid length 1, expected an array of length 2"),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1, 1], "connect_to": [1, 2, 3]},
     "invalid length 3, expected 2 elements in sequence"),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1, 1], "border_dash": [1, None]}, "invalid type: null, expected f64"),
    ({"type": "inset", "svg": "s", "bounds": [0, 0, 1, 1], "border_dash": 2}, "invalid type: integer `2`, expected a sequence"),
    ({"type": "inset", "svg": None, "bounds": [0, 0, 1, 1]}, "invalid type: null, expected a string"),
    (["inset", "s", [0, 0, 1, 1]], "invalid length 3, expected struct InsetSpec with 10 elements"),
    (["inset", "s", [0, 0, 1, 1], True, "#000", None], "invalid length 6, expected struct InsetSpec with 10 elements"),
    (["inset", "s", [0, 0, 1, 1], True, "#000", None, None, False],
     "invalid length 8, expected struct InsetSpec with 10 elements"),
    (["inset", "s"], "invalid length 2, expected struct InsetSpec with 10 elements"),
    (["inset", "s", [0, 0, 1, 1], True, "#000", None, None, False, None, "lines", 1],
     "invalid length 11, expected struct InsetSpec with 10 elements"),
    ([], "missing field `type` at line 1 column 2"),
    ({}, "missing field `type` at line 1 column 2"),
    ({"type": "Inset"},
     "unknown variant `Inset`, expected one of `secondary_y`, `break_axis`, `inset` at line 1 column 16"),
    ({"type": 2}, "invalid type: integer `2`, expected variant identifier at line 1 column 10"),
    ([2], "invalid type: integer `2`, expected variant identifier at line 1 column 2"),
    ("inset", 'invalid type: string "inset", expected internally tagged enum StructuralSpec at line 1 column 7'),
    (None, "invalid type: null, expected internally tagged enum StructuralSpec at line 1 column 4"),
    ('{"type": "inset", "type": "inset", "svg": "s", "bounds": [0, 0, 1, 1]}',
     "duplicate field `type` at line 1 column 24"),
    ('{"type": "inset", "svg": "s", "bounds": [0, 0, 1, 1], "svg": "t"}', "duplicate field `svg`"),
])
def test_structural_errors(testing, value, expected):
    if value is None or value == "inset":
        value = json.dumps(value)
    assert structural_message(testing, value) == expected


def test_structural_errors_in_the_configuration(testing):
    text = '{"structural": [{"type": "break_axis", "gaps": []}]}'
    assert message(testing, text) == f"chart_config: missing field `axis` at line 1 column {text.rindex(']') + 1}"
    text = '{"structural": [{"type": "Inset"}]}'
    assert message(testing, text) == (
        "chart_config: unknown variant `Inset`, expected one of `secondary_y`, `break_axis`, `inset` "
        f"at line 1 column {at(text, INSET)}")
    got = testing.chart_config({"structural": [["secondary_y", "a"], {"type": "inset", "svg": "s",
                                                                      "bounds": [0, 0, 1, 1]}]})["structural"]
    assert [s["type"] for s in got] == ["secondary_y", "inset"]


# ---------------------------------------------------------------- tag and fixed-array readers
@pytest.mark.parametrize("reader, text, expected", [
    ("annotation_kind", '"text"', 0), ("annotation_kind", '"image"', 7), ("annotation_kind", '"callout"', 6),
    ("structural_kind", '"secondary_y"', 0), ("structural_kind", '"break_axis"', 1),
    ("structural_kind", '"inset"', 2), ("structural_kind", ' "inset"', 2),
])
def test_kind_readers(testing, reader, text, expected):
    assert testing.config_value(reader, text) == expected


@pytest.mark.parametrize("reader, text, expected", [
    ("structural_kind", '"Inset"', "unknown variant `Inset`, expected one of `secondary_y`, `break_axis`, `inset` "
                                   "at line 1 column 7"),
    ("structural_kind", "2", "invalid type: integer `2`, expected variant identifier at line 1 column 1"),
    ("structural_kind", '{"inset": null}', "invalid type: map, expected variant identifier at line 1 column 0"),
    ("annotation_kind", '"circle"', "unknown variant `circle`, expected one of `text`, `arrow`, `rect`, `line`, "
                                    "`span`, `bracket`, `callout`, `image` at line 1 column 8"),
    ("annotation_kind", "null", "invalid type: null, expected variant identifier at line 1 column 4"),
])
def test_kind_reader_messages(testing, reader, text, expected):
    assert value_message(testing, reader, text) == expected


@pytest.mark.parametrize("reader, text, expected", [
    ("gaps", "[]", []),
    ("gaps", "[[1, 2]]", [(1.0, 2.0)]),
    ("gaps", "[[3, 1.5], [-1e3, 0]]", [(3.0, 1.5), (-1000.0, 0.0)]),
    ("bounds", "[0, 1, 2.5, -3]", (0.0, 1.0, 2.5, -3.0)),
])
def test_fixed_array_readers(testing, reader, text, expected):
    assert testing.config_value(reader, text) == expected


@pytest.mark.parametrize("reader, text, expected", [
    ("gaps", "null", "invalid type: null, expected a sequence"),
    ("gaps", "[[1, 2, 3]]", "invalid length 3, expected 2 elements in sequence"),
    ("gaps", "[[1]]", "invalid length 1, expected an array of length 2"),
    ("gaps", "[[]]", "invalid length 0, expected an array of length 2"),
    ("gaps", "[[true, 1]]", "invalid type: boolean `true`, expected f64"),
    ("gaps", '[{"a": 1}]', "invalid type: map, expected an array of length 2"),
    ("bounds", "[0, 0, 1]", "invalid length 3, expected an array of length 4"),
    ("bounds", "[0, 0, 1, 1, 1]", "invalid length 5, expected 4 elements in sequence"),
    ("bounds", "[0, 0, 1, [1]]", "invalid type: sequence, expected f64"),
    ("bounds", "4", "invalid type: integer `4`, expected an array of length 4"),
])
def test_fixed_array_reader_messages(testing, reader, text, expected):
    assert value_message(testing, reader, text) == expected
