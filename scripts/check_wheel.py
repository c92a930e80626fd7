"""Checks a repaired wheel: it carries a manylinux tag, its extension finds every library the
manylinux policy does not promise inside the wheel, and, installed into a fresh venv, it renders
a chart to SVG and PNG without loading any of those libraries from the system.
    python scripts/check_wheel.py WHEEL
Run by `make release` with the project venv's Python (auditwheel installed)."""
import importlib.resources
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import pyarrow


def fail(message):
    sys.exit(f"check: FAILED: {message}")


def policy_libraries(tag):
    """The libraries the manylinux policy of `tag` expects every system to provide."""
    policies = json.loads((importlib.resources.files("auditwheel.policy") / "manylinux-policy.json").read_text())
    for p in policies:
        if tag.removesuffix("_x86_64") in (p["name"], *p["aliases"]):
            return set(p["lib_whitelist"])
    fail(f"no manylinux policy named {tag}")


def ldd(path):
    """{name: resolved path or None} for every library `path` loads, directly or not."""
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    out = subprocess.run(["ldd", str(path)], capture_output=True, text=True, env=env, check=True).stdout
    libs = {}
    for line in out.splitlines():
        m = re.match(r"\s*(\S+) => (not found|(\S+) \(0x[0-9a-f]+\))", line)
        if m:
            libs[m.group(1)] = m.group(3)
    return libs


def needed(path):
    out = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", out)


def walk(ext, allowed):
    """The libraries the extension loads, from itself down: (bundled, from the policy, others).
    A library the policy promises comes with its own dependencies (libX11 with libxcb): the
    walk stops there."""
    resolved = ldd(ext)
    bundled, system, outside = set(), set(), {}
    todo, seen = [ext], set()
    while todo:
        for name in needed(todo.pop()):
            if name in seen:
                continue
            seen.add(name)
            path = resolved.get(name)
            if name in allowed:
                system.add(name)
            elif name.startswith("ld-linux"):
                continue
            elif path and Path(path).resolve().is_relative_to(ext.parent.parent):
                bundled.add(name)
                todo.append(Path(path))
            else:
                outside[name] = path
    return bundled, system, outside


# Bundled copies are renamed libname-<hash>.so...: the stem before the hash is the library's.
def stem(name):
    return re.sub(r"-[0-9a-f]{8}$", "", name.split(".so")[0])


PROBE = r"""
import io, sys, xml.etree.ElementTree as ET
import pyarrow as pa
import tarvex._core as core
data = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 1.0, 3.0, 2.5], "c": ["a", "b", "a", "b"]})
spec = core.ChartSpec(mark="point", x="x", y="y", color="c", title={"text": "release check"})
svg = core.render_svg(spec, data, viewport=(320, 200))
root = ET.fromstring(svg)
assert root.tag.endswith("svg") and "release check" in svg, "not the chart's SVG"
png = core.render_png(spec, data, viewport=(320, 200))
assert png[:8] == b"\x89PNG\r\n\x1a\n" and int.from_bytes(png[16:20], "big") > 0, "not a PNG"
maps = sorted({line.split()[-1] for line in open("/proc/self/maps") if ".so" in line.rsplit("/", 1)[-1]})
print(core.__file__)
print(f"{len(svg)} {len(png)}")
print("\n".join(maps))
"""


def main():
    wheel = Path(sys.argv[1]).resolve()
    tags = re.findall(r"manylinux_\d+_\d+_x86_64", wheel.name)
    if not tags:
        fail(f"{wheel.name} carries no manylinux tag")
    tag = tags[-1]
    show = subprocess.run([str(Path(sys.executable).parent / "auditwheel"), "show", str(wheel)],
                          capture_output=True, text=True)
    print(show.stdout.strip())
    if show.returncode != 0 or tag not in show.stdout:
        fail(f"auditwheel show does not find {wheel.name} consistent with {tag}")
    allowed = policy_libraries(tag)

    with tempfile.TemporaryDirectory(prefix="tarvex-wheel-") as tmp:
        unpacked = Path(tmp) / "unpacked"
        zipfile.ZipFile(wheel).extractall(unpacked)
        for f in unpacked.rglob("*.so*"):
            f.chmod(0o755)
        exts = sorted(unpacked.glob("tarvex/_core*.so"))
        if len(exts) != 1:
            fail(f"expected one extension in tarvex/, found {[e.name for e in exts]}")
        bundled, system, outside = walk(exts[0], allowed)
        for name, path in outside.items():
            fail(f"{exts[0].name} loads {name} from {path or 'nowhere'}: outside the {tag} policy "
                 "and not in the wheel")
        print(f"check: {len(bundled)} libraries from inside the wheel: {' '.join(sorted(bundled))}")
        print(f"check: {len(system)} from the system under the {tag} policy: {' '.join(sorted(system))}")
        if not any(stem(n) == "libcairo" for n in bundled):
            fail("cairo is not bundled")
        # (the system's copies that come with the policy's own libraries may load beside ours)
        with_policy = {stem(n) for lib in system for n in ldd(ldd(exts[0])[lib])}
        ours = {stem(n) for n in bundled} - with_policy

        venv = Path(tmp) / "venv"
        print("check: installing the wheel into a fresh venv and rendering a chart to SVG and PNG")
        subprocess.run([getattr(sys, "_base_executable", sys.executable), "-m", "venv", str(venv)], check=True)
        py = str(venv / "bin" / "python")
        pip = [py, "-m", "pip", "install", "-q", "--disable-pip-version-check"]
        subprocess.run(pip + ["--no-deps", str(wheel)], check=True)
        subprocess.run(pip + [f"pyarrow=={pyarrow.__version__}"], check=True)
        env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
        run = subprocess.run([py, "-c", PROBE], capture_output=True, text=True, cwd=tmp, env=env)
        if run.returncode != 0:
            fail(f"the fresh venv does not render:\n{run.stderr}")
        module, sizes, *maps = run.stdout.splitlines()
        if not Path(module).is_relative_to(venv):
            fail(f"tarvex._core imported from {module}, not from the fresh venv")
        libs = venv / "lib"
        from_system = [m for m in maps if stem(Path(m).name) in ours and not Path(m).is_relative_to(libs)]
        if from_system:
            fail(f"the fresh venv loads the wheel's libraries from the system: {from_system}")
        svg_chars, png_bytes = sizes.split()
        loaded = sum(1 for m in maps if stem(Path(m).name) in ours)
        print(f"check: rendered {svg_chars} characters of SVG and {png_bytes} bytes of PNG; "
              f"{loaded} of the wheel's libraries loaded, all from the wheel")
    print(f"check: {wheel.name} passes")


main()
