"""Reading and writing a 1 MB chart JSON document (many layers, transforms and selections):
ChartSpec.from_json / to_json (typed) beside json.loads / json.dumps (untyped), in one run."""
import json
import statistics
import time

from tarvex._core import ChartSpec


def big_document(target_bytes=1_000_000):
    layers, i = [], 0
    transforms = [
        {"type": "filter", "predicate": "datum.value > 10 && datum.group != 'b'"},
        {"type": "calculate", "expr": "datum.value * 2 + 1", "as_field": "twice"},
        {"type": "kde", "field": "value", "bandwidth": {"kind": "fixed", "value": 0.5}, "n": 256, "groupby": "group"},
        {"type": "aggregate", "ops": [{"field": "value", "fn": "mean", "as": "mean_value"}], "groupby": ["group"]},
    ]
    doc = {"mark": "point", "encoding": {"x": {"field": "x", "type": "quantitative"}}, "transforms": transforms,
           "selections": [], "layers": layers}
    while len(json.dumps(doc)) < target_bytes:
        layers.append({
            "mark": ["line", "point", "bar", "area"][i % 4],
            "encoding": {
                "x": {"field": f"x{i}", "type": "quantitative", "scale": {"type": "linear", "domain": [0.0, i + 0.5]}},
                "y": {"field": f"y{i}", "type": "quantitative", "axis": {"grid": True, "title": f"Y {i}"}},
                "color": {"field": "group", "type": "nominal", "legend": {"orient": "top"}},
            },
            "transforms": transforms[: 1 + i % 4],
            "name": f"layer_{i}",
        })
        doc["selections"].append({"type": "point", "name": f"sel{i}", "fields": ["group", f"x{i}"], "nearest": False,
                                  "toggle": "shift_key", "on": "click", "clear": "dblclick",
                                  "encodings": None, "resolve": "global"})
        i += 1
    return json.dumps(doc)


def best(fn, repeat=7):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times), statistics.median(times)


def main():
    text = big_document()
    chart = ChartSpec.from_json(text)
    canonical = chart.to_json()
    obj = json.loads(canonical)
    print(f"document: {len(text) / 1e6:.2f} MB, {len(json.loads(text)['layers'])} layers")
    rows = [
        ("ChartSpec.from_json (typed read)", lambda: ChartSpec.from_json(canonical)),
        ("json.loads (untyped parse)", lambda: json.loads(canonical)),
        ("ChartSpec.to_json (typed write)", lambda: chart.to_json()),
        ("json.dumps", lambda: json.dumps(obj, separators=(",", ":"))),
    ]
    results = {}
    for name, fn in rows:
        lo, med = best(fn)
        results[name] = med
        print(f"{name:<36} min {lo * 1e3:8.2f} ms   median {med * 1e3:8.2f} ms")
    ratio = results["ChartSpec.from_json (typed read)"] / results["json.loads (untyped parse)"]
    print(f"typed read / json.loads: {ratio:.2f} (goal: below 1)")


if __name__ == "__main__":
    main()
