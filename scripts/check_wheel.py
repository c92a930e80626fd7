"""Checks a repaired wheel: it carries a manylinux tag, its extension finds every library the
manylinux policy does not promise inside the wheel and needs no display library (its cairo is
the image back end alone, linked in), and, installed into a fresh venv, it renders a chart to
SVG and PNG without loading any of those libraries from the system. With --bare ROOT it then
installs the wheel into a fresh venv inside ROOT, a bare root file system of the same
distribution (scripts/bare_rootfs.sh), and renders the same chart there under chroot: the bytes
must be the build host's.
    python scripts/check_wheel.py WHEEL [--bare ROOT]
Run by `make release` with the project venv's Python (auditwheel installed), as root."""
import argparse
import importlib.resources
import json
import os
import re
import shutil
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


# Renders one chart to SVG and PNG into the folder argv[1] (chart.svg, chart.png) and prints the
# module's file, the two sizes and, where /proc is there, the shared libraries the process loaded.
PROBE = r"""
import os, sys, xml.etree.ElementTree as ET
import pyarrow as pa
import tarvex._core as core
out = sys.argv[1]
data = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 1.0, 3.0, 2.5], "c": ["a", "b", "a", "b"]})
spec = core.ChartSpec(mark="point", x="x", y="y", color="c", title={"text": "release check"})
svg = core.render_svg(spec, data, viewport=(320, 200))
root = ET.fromstring(svg)
assert root.tag.endswith("svg") and "release check" in svg, "not the chart's SVG"
png = core.render_png(spec, data, viewport=(320, 200))
assert png[:8] == b"\x89PNG\r\n\x1a\n" and int.from_bytes(png[16:20], "big") > 0, "not a PNG"
with open(os.path.join(out, "chart.svg"), "w", encoding="utf-8") as f:
    f.write(svg)
with open(os.path.join(out, "chart.png"), "wb") as f:
    f.write(png)
maps = []
if os.path.exists("/proc/self/maps"):
    maps = sorted({line.split()[-1] for line in open("/proc/self/maps") if ".so" in line.rsplit("/", 1)[-1]})
print(core.__file__)
print(f"{len(svg)} {len(png)}")
print("\n".join(maps))
"""

# Display libraries (X11 and XCB clients): the engine draws to no display, so none may load.
DISPLAY = re.compile(r"lib(X|xcb)")


# The bare root's processes see none of this machine's environment (its pip configuration, paths).
BARE_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LANG": "C.UTF-8",
            "PIP_DISABLE_PIP_VERSION_CHECK": "1", "PIP_NO_CACHE_DIR": "1", "PIP_ROOT_USER_ACTION": "ignore"}


def pyarrow_wheel(root, py):
    """A pyarrow wheel for the Python of `root`, the same version as ours, kept in `root` itself
    (downloaded once with this venv's pip: the bare root has no index of its own)."""
    wheels = root / "var/cache/tarvex-wheels"
    version = subprocess.run(["chroot", str(root), py, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                             capture_output=True, text=True, check=True, env=BARE_ENV).stdout.strip()
    pattern = f"pyarrow-{pyarrow.__version__}-cp{version.replace('.', '')}-*.whl"
    if not list(wheels.glob(pattern)):
        wheels.mkdir(parents=True, exist_ok=True)
        subprocess.run([sys.executable, "-m", "pip", "download", "-q", "--disable-pip-version-check", "--no-deps",
                        "--only-binary=:all:", "--python-version", version, "-d", str(wheels),
                        f"pyarrow=={pyarrow.__version__}"], check=True)
    found = sorted(wheels.glob(pattern))
    if not found:
        fail(f"no {pattern} in {wheels}")
    return found[-1]


def bare_check(wheel, root, host):
    """Installs `wheel` into a fresh venv inside the bare root `root` and renders the probe there
    under chroot (no /proc: nothing needs it); the SVG and PNG must be the bytes in `host`."""
    py = "/usr/bin/python3"
    if not (root / py.lstrip("/")).exists():
        fail(f"{root} is no root file system with {py}")
    print(f"check: bare root {root}")
    arrow = pyarrow_wheel(root, py)
    work = Path(tempfile.mkdtemp(prefix="tarvex-check-", dir=root / "tmp"))
    inside = "/" + str(work.relative_to(root))
    try:
        shutil.copy(wheel, work)
        (work / "out").mkdir()

        def run(*cmd):
            r = subprocess.run(["chroot", str(root), *cmd], capture_output=True, text=True, env=BARE_ENV)
            if r.returncode != 0:
                fail(f"in the bare root, {' '.join(cmd)} fails:\n{r.stdout}{r.stderr}")
            return r.stdout

        run(py, "-m", "venv", f"{inside}/venv")
        vpy = f"{inside}/venv/bin/python"
        run(vpy, "-m", "pip", "install", "-q", "--no-index", "--no-deps", f"{inside}/{wheel.name}",
            "/" + str(arrow.relative_to(root)))
        module = run(vpy, "-c", "import tarvex._core as c; print(c.__file__)").strip()
        if not module.startswith(f"{inside}/venv/"):
            fail(f"in the bare root, tarvex._core imported from {module}")
        for line in run("ldd", module).splitlines():
            print(f"check: bare ldd: {line.strip()}")
            if "not found" in line:
                fail(f"in the bare root, {Path(module).name} finds no {line.split()[0]}")
        out = run(vpy, "-c", PROBE, f"{inside}/out").splitlines()
        svg, png = (work / "out/chart.svg").read_bytes(), (work / "out/chart.png").read_bytes()
        for name, ours, theirs in (("SVG", svg, host["svg"]), ("PNG", png, host["png"])):
            if ours != theirs:
                fail(f"the bare root's {name} ({len(ours)} bytes) differs from the build host's ({len(theirs)} bytes)")
        print(f"check: bare root renders {out[1].split()[0]} characters of SVG and {len(png)} bytes of PNG, "
              "byte for byte the build host's")
    finally:
        shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wheel", type=Path)
    parser.add_argument("--bare", type=Path, help="a bare root file system to install the wheel into too")
    args = parser.parse_args()
    wheel = args.wheel.resolve()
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
        display = sorted(n for n in bundled | system if DISPLAY.match(n))
        if display:
            fail(f"{exts[0].name} loads display libraries: {' '.join(display)}")
        if any(stem(n) == "libcairo" for n in bundled | system):
            fail(f"{exts[0].name} loads cairo as a shared library, not the image back end linked in")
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
        out = Path(tmp) / "out"
        out.mkdir()
        run = subprocess.run([py, "-c", PROBE, str(out)], capture_output=True, text=True, cwd=tmp, env=env)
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
        if args.bare:
            bare_check(wheel, args.bare.resolve(),
                       {"svg": (out / "chart.svg").read_bytes(), "png": (out / "chart.png").read_bytes()})
    print(f"check: {wheel.name} passes")


main()
