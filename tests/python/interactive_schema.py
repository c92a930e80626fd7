"""JSON Schema of render_interactive's scene document, and a validator that also checks key order.

Every object schema lists its keys in the order the document writes them; the keyword
"ordered" makes the validator check that an object's keys come in that order (json.loads keeps
the text's order). Optional keys are those outside "required"."""
import jsonschema

NUM = {"type": ["number", "null"]}  # non-finite doubles are written as null
INT = {"type": "integer", "minimum": 0}
BOOL = {"type": "boolean"}
STR = {"type": "string"}
BYTE = {"type": "integer", "minimum": 0, "maximum": 255}


def obj(props, optional=(), **extra):
    return {"type": "object", "properties": props, "required": [k for k in props if k not in optional],
            "additionalProperties": False, "ordered": True, **extra}


def tagged(tag, value, props, optional=()):
    return obj({tag: {"const": value}, **props}, optional)


def arr(items, **extra):
    return {"type": "array", "items": items, **extra}


def nullable(schema):
    return {"anyOf": [{"type": "null"}, schema]}


def words(*w):
    return {"enum": list(w)}


def custom_or(*w):
    return {"anyOf": [words(*w), obj({"custom": STR})]}


COLOR = obj({"r": BYTE, "g": BYTE, "b": BYTE, "a": BYTE})
POINT = arr(NUM, minItems=2, maxItems=2)
RECT = obj({"x": NUM, "y": NUM, "w": NUM, "h": NUM})
DASH = nullable(arr(NUM))
CAP = nullable(words("butt", "round", "square"))
JOIN = nullable(words("miter", "round", "bevel"))
SHAPE_STYLE = obj({"fill": nullable(COLOR), "stroke": nullable(COLOR), "stroke_width": NUM, "opacity": NUM,
                   "stroke_dash": DASH, "stroke_opacity": NUM, "fill_opacity": NUM, "angle": NUM},
                  optional=("stroke_opacity", "fill_opacity", "angle"))
LINE_STYLE = obj({"color": COLOR, "width": NUM, "opacity": NUM, "dash": DASH, "stroke_cap": CAP,
                  "stroke_join": JOIN, "stroke_opacity": NUM}, optional=("stroke_opacity",))
TEXT_STYLE = obj({"font_size": NUM, "font_weight": custom_or("normal", "bold"),
                  "anchor": words("start", "middle", "end"),
                  "baseline": custom_or("top", "middle", "bottom", "alphabetic"), "angle": NUM, "color": COLOR,
                  "opacity": NUM, "font_family": STR})
IMAGE_DATA = {"oneOf": [tagged("kind", "url", {"url": STR}),
                        tagged("kind", "inline", {"bytes": arr(BYTE), "mime": words("png", "jpeg")})]}


def op(name, *keys, **typed):
    props = {k: NUM for k in keys}
    props.update(typed)
    return tagged("op", name, props)


COMMAND = {"oneOf": [
    op("move_to", "x", "y"), op("line_to", "x", "y"), op("quad_to", "cx", "cy", "x", "y"),
    op("cubic_to", "c1x", "c1y", "c2x", "c2y", "x", "y"), op("h_line_to", "x"), op("v_line_to", "y"),
    tagged("op", "arc_to", {"rx": NUM, "ry": NUM, "rotation": NUM, "large_arc": BOOL, "sweep": BOOL,
                            "x": NUM, "y": NUM}),
    op("close"),
]}
NODES = arr({"$ref": "#/$defs/node"})
NODE = {"oneOf": [
    tagged("type", "rect", {"x": NUM, "y": NUM, "w": NUM, "h": NUM, "style": SHAPE_STYLE, "corner_radius": NUM}),
    tagged("type", "circle", {"cx": NUM, "cy": NUM, "r": NUM, "style": SHAPE_STYLE}),
    tagged("type", "line", {"x1": NUM, "y1": NUM, "x2": NUM, "y2": NUM, "style": LINE_STYLE}),
    tagged("type", "path", {"commands": arr(COMMAND), "style": SHAPE_STYLE, "closed": BOOL}),
    tagged("type", "text", {"x": NUM, "y": NUM, "content": STR, "style": TEXT_STYLE}),
    tagged("type", "image", {"x": NUM, "y": NUM, "w": NUM, "h": NUM, "data": IMAGE_DATA}),
    tagged("type", "polygon", {"rings": arr(arr(POINT)), "style": SHAPE_STYLE}),
    tagged("type", "polyline", {"points": arr(POINT), "style": LINE_STYLE}),
    tagged("type", "group", {"attrs": arr(arr(STR, minItems=2, maxItems=2)), "children": NODES}),
    tagged("type", "raw", {"svg": STR, "anchor": words("data", "chrome")}),
]}
DOMAIN = nullable(POINT)
COORD = {"oneOf": [
    tagged("kind", "cartesian", {"x_domain": DOMAIN, "y_domain": DOMAIN, "expand": BOOL, "clip": BOOL}),
    tagged("kind", "fixed", {"ratio": NUM, "x_domain": DOMAIN, "y_domain": DOMAIN, "expand": BOOL, "clip": BOOL}),
    tagged("kind", "polar", {"theta": words("x", "y"), "start_angle": NUM,
                             "direction": words("clockwise", "counter_clockwise"), "inner_radius": NUM,
                             "outer_radius": NUM}),
    tagged("kind", "geo", {"projection": words("mercator", "albers_usa", "equal_earth", "natural_earth",
                                               "orthographic", "equirectangular")}),
]}
TOOLTIP = obj({"fields": arr(obj({"name": STR, "value": STR}))})
NULLABLE_STRINGS = nullable(arr({"type": ["string", "null"]}))
MARK_GROUP = obj({
    "kind": words("point", "line", "bar", "area", "rule", "text", "label", "tick", "rect", "polygon", "image",
                  "ribbon", "segment", "arc"),
    "nodes": NODES, "data_indices": nullable(arr(INT)), "tooltips": nullable(arr(TOOLTIP)),
    "hrefs": NULLABLE_STRINGS, "descriptions": NULLABLE_STRINGS, "keys": nullable(arr(STR)),
    "blend": words("normal", "additive"), "stroke_cap": CAP, "stroke_join": JOIN, "packed_instances": STR,
}, optional=("packed_instances",))
PANEL = obj({"id": INT, "plot_area": RECT, "clip": RECT, "coord": COORD, "grid": NODES, "marks": arr(MARK_GROUP),
             "axes": NODES, "annotations": NODES, "strip_title": NODES})
CHANNEL = words("x", "y", "color", "size", "shape", "opacity", "stroke_width", "stroke_opacity", "stroke_dash",
                "fill_opacity", "angle")
TRIGGER = custom_or("click", "mouseout", "mouseover", "shift_key", "dblclick")
RESOLVE = words("global", "union", "intersect")
SEL_MARK = nullable(obj({"fill": nullable(COLOR), "stroke": nullable(COLOR), "fill_opacity": NUM,
                         "stroke_opacity": NUM, "stroke_width": NUM, "stroke_dash": DASH}))
SELECTION = {"oneOf": [
    tagged("type", "interval", {"name": STR, "fields": nullable(arr(STR)), "encodings": nullable(arr(CHANNEL)),
                                "translate": BOOL, "zoom": BOOL, "mark": SEL_MARK, "resolve": RESOLVE}),
    tagged("type", "point", {"name": STR, "fields": nullable(arr(STR)), "encodings": nullable(arr(CHANNEL)),
                             "nearest": BOOL, "toggle": TRIGGER, "on": TRIGGER, "clear": TRIGGER,
                             "resolve": RESOLVE}),
]}
ENCODING_VALUE = {"oneOf": [
    tagged("kind", "color", {"value": COLOR}),
    *[tagged("kind", k, {"value": NUM}) for k in ("opacity", "size", "stroke_width", "stroke_opacity",
                                                  "fill_opacity", "angle")],
    tagged("kind", "stroke_dash", {"value": arr(NUM)}),
    tagged("kind", "field", {"name": STR}),
]}
ZOOM = {"anyOf": [{"type": "number"}, words("NaN", "Infinity", "-Infinity")]}
LEVEL = obj({"min_zoom": ZOOM, "max_zoom": ZOOM, "ticks": arr(obj({"value": NUM, "label": STR, "pixel": NUM}))})
INTERACTION = obj({
    "zoom_enabled": BOOL, "pan_enabled": BOOL,
    "conditionals": arr(obj({"selection_name": STR, "channel": CHANNEL, "if_selected": ENCODING_VALUE,
                             "if_not": ENCODING_VALUE})),
    "linked_panels": arr(arr(INT)),
    "tick_levels": arr(obj({"panel_id": INT, "x_levels": arr(LEVEL), "y_levels": arr(LEVEL)})),
    "toolbar": BOOL,
    "params": arr(obj({"name": STR, "kind": words("variable", "point", "interval"), "value": {}, "bind": {},
                       "select": {}}, optional=("value", "bind", "select")), minItems=1),
    "param_bindings": arr(obj({"param": STR, "role": words("domain", "filter", "legend"), "panel": INT,
                               "channel": STR}, optional=("panel", "channel")), minItems=1),
}, optional=("params", "param_bindings"))
SCENE = obj({
    "width": NUM, "height": NUM, "background": nullable(COLOR), "title": NODES, "panels": arr(PANEL),
    "legend": NODES, "decorations": NODES, "selections": arr(SELECTION), "interaction": INTERACTION,
    "chart_description": STR,
}, optional=("chart_description",), **{"$defs": {"node": NODE}})


def _ordered(validator, value, instance, schema):
    if value and isinstance(instance, dict):
        order = [k for k in schema["properties"] if k in instance]
        if list(instance) != order:
            yield jsonschema.ValidationError(f"keys {list(instance)} are not in the order {order}")


Validator = jsonschema.validators.extend(jsonschema.Draft202012Validator, {"ordered": _ordered})


def _sample(value, keep):
    """The value with every array cut to its first `keep` items (large scenes validate quickly)."""
    if isinstance(value, dict):
        return {k: _sample(v, keep) for k, v in value.items()}
    if isinstance(value, list):
        return [_sample(v, keep) for v in value[:keep]]
    return value


def validate(document, keep=16):
    """Raises jsonschema.ValidationError unless the parsed document fits the schema and key order
    (arrays checked on their first `keep` items)."""
    Validator(SCENE).validate(_sample(document, keep))
