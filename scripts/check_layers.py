"""The engine's folders layer: checks the rule ARCHITECTURE.md states.

Each folder of src/ (python/ aside) is one library, declared in CMakeLists.txt as
`tarvex_folder(<name> LINKS <folders>...)`. A file of src/<name>/ includes headers of <name> and
of the folders <name> links, directly or through them; the links have no cycle; python/ may include
every folder and no folder includes python/; ARCHITECTURE.md's "The order, bottom to top" names every
folder once, each after the folders it links. Prints each breach and exits with 1 if there is one."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"


def declared_links():
    text = (ROOT / "CMakeLists.txt").read_text()
    links = {}
    for m in re.finditer(r"^tarvex_folder\((\w+)((?:\s+LINKS)?[\w\s]*)\)", text, re.M):
        words = m.group(2).split()
        links[m.group(1)] = [w for w in words if w != "LINKS"]
    return links


def main():
    links = declared_links()
    faults = []
    folders = sorted(p.name for p in SRC.iterdir() if p.is_dir())
    for f in folders:
        if f != "python" and f not in links:
            faults.append(f"src/{f}/ is not declared with tarvex_folder() in CMakeLists.txt")
    for f, deps in links.items():
        for d in deps:
            if d not in links:
                faults.append(f"tarvex_folder({f}) links '{d}', which is not a declared folder")

    # No cycle: a depth-first walk over the declared links.
    state = {}

    def walk(f, path):
        state[f] = "open"
        for d in links.get(f, []):
            if state.get(d) == "open":
                faults.append("the folder links form a cycle: " + " -> ".join(path + [f, d]))
            elif d not in state:
                walk(d, path + [f])
        state[f] = "done"

    for f in links:
        if f not in state:
            walk(f, [])

    def below(f):
        seen, todo = set(), list(links.get(f, []))
        while todo:
            d = todo.pop()
            if d not in seen:
                seen.add(d)
                todo += links.get(d, [])
        return seen

    # ARCHITECTURE.md names the order, bottom to top: every folder once, each after those it links.
    arch = (ROOT / "ARCHITECTURE.md").read_text()
    m = re.search(r"The order, bottom to top: ([a-z_, \n]+)\.", arch)
    if not m:
        faults.append("ARCHITECTURE.md does not state the order ('The order, bottom to top: ...')")
    else:
        order = [w.strip() for w in m.group(1).replace("\n", " ").split(",")]
        if sorted(order) != folders:
            faults.append(f"ARCHITECTURE.md's order names {sorted(order)}, the folders are {folders}")
        for i, f in enumerate(order):
            for d in links.get(f, []):
                if d in order and order.index(d) > i:
                    faults.append(f"ARCHITECTURE.md's order puts {f} below {d}, which it links")

    include = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/', re.M)
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".inc", ".h") or not path.is_file():
            continue
        own = path.relative_to(SRC).parts[0]
        allowed = set(folders) if own == "python" else below(own) | {own}
        for m in include.finditer(path.read_text()):
            target = m.group(1)
            if target in folders and target not in allowed:
                line = path.read_text().count("\n", 0, m.start()) + 1
                faults.append(f"{path.relative_to(ROOT)}:{line}: includes {target}/, "
                              f"which {own}/ does not link (a folder above it or beside it)")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s); the rule is in ARCHITECTURE.md")
        return 1
    print(f"layers: {len(links)} folders, no cycle, every include goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
