"""Hand-written SVG documents in the forms our SVG writer emits, for the rasteriser tests."""

NS = "http://www.w3.org/2000/svg"


def doc(body, w=120, h=80):
    return f'<svg xmlns="{NS}" width="{w}" height="{h}" viewBox="0 0 {w} {h}">{body}</svg>'


def panel(marks, clip=(10, 10, 100, 60), pid=0, blend=False, cap=None, join=None):
    x, y, w, h = clip
    out = (f'<defs><clipPath id="tarvex-clip-{pid}"><rect x="{x}" y="{y}" width="{w}" height="{h}"/>'
           f'</clipPath></defs><g clip-path="url(#tarvex-clip-{pid})">')
    if blend:
        out += '<g style="mix-blend-mode:screen">'
    attrs = ""
    if cap:
        attrs += f' stroke-linecap="{cap}"'
    if join:
        attrs += f' stroke-linejoin="{join}"'
    if attrs:
        out += f"<g{attrs}>"
    out += marks
    if attrs:
        out += "</g>"
    if blend:
        out += "</g>"
    return out + "</g>"


# Documents without text (CairoSVG draws text with other fonts), name -> SVG text.
FORMS = {
    "rects": doc(
        '<rect x="0" y="0" width="120" height="80" fill="#ffffff"/>'
        + panel(
            '<rect x="15" y="20" width="20" height="50" fill="#2563eb"/>'
            '<rect x="45" y="35" width="20" height="35" rx="4" ry="4" fill="#dc2626" stroke="#111827" stroke-width="2"/>'
            '<rect x="75" y="5" width="20" height="100" fill="#16a34a" fill-opacity="0.5"/>'
        )
    ),
    "circles": doc(
        panel(
            "".join(
                f'<circle cx="{10 + 9.3 * i}" cy="{15 + 5.7 * (i % 9)}" r="4" fill="#2563eb" fill-opacity="0.7" '
                f'stroke="#ffffff" stroke-width="0.5"/>'
                for i in range(12)
            )
        )
    ),
    "lines": doc(
        '<line x1="10" y1="70" x2="110" y2="70" stroke="#111827" stroke-width="1"/>'
        '<line x1="10" y1="10" x2="10" y2="70" stroke="#6b7280" stroke-width="2" stroke-dasharray="4,2"/>'
        + panel(
            '<polyline points="10,60 30,20 50,50 70,15 90,40 110,30" fill="none" stroke="#9333ea" stroke-width="3"/>',
            cap="round",
            join="round",
        )
    ),
    "paths": doc(
        panel(
            '<path d="M20 60 Q40 10 60 60 T100 60" fill="none" stroke="#0891b2" stroke-width="2"/>'
            '<path d="M15 20 C25 5 45 5 55 20 S85 35 95 20 L95 40 H15 V20 Z" fill="#f59e0b" fill-opacity="0.6"/>'
            '<path d="M60 45 A15 10 30 1 1 90 45 A15 10 30 0 0 60 45 Z" fill="#ec4899"/>'
            '<path d="M 10 10 L 40 10 L 40 40 Z M 20 15 L 30 15 L 30 25 Z" fill-rule="evenodd" fill="#1f2937"/>'
        )
    ),
    "gradient": doc(
        '<defs><linearGradient id="tarvex-colorbar-0" x1="0" y1="1" x2="0" y2="0">'
        '<stop offset="0%" stop-color="#440154"/><stop offset="50%" stop-color="#21918c"/>'
        '<stop offset="100%" stop-color="#fde725"/></linearGradient></defs>'
        '<rect x="40" y="10" width="40" height="60" fill="url(#tarvex-colorbar-0)" stroke="#000000"/>'
    ),
    "groups": doc(
        '<g transform="translate(10,5) rotate(15 50 30)"><rect x="10" y="10" width="60" height="30" fill="#0ea5e9"/>'
        '<g opacity="0.5"><circle cx="60" cy="40" r="20" fill="#f97316" stroke="#000000" stroke-width="3"/></g></g>'
        '<g transform="scale(0.5) translate(20 120)"><ellipse cx="60" cy="20" rx="50" ry="15" fill="#84cc16"/></g>'
    ),
    "nested": doc(
        '<svg x="10" y="10" width="100" height="30" viewBox="0 0 50 50" preserveAspectRatio="none">'
        '<rect x="0" y="0" width="50" height="50" fill="#a855f7"/><circle cx="50" cy="50" r="20" fill="#22c55e"/></svg>'
        '<svg x="10" y="45" width="100" height="30" viewBox="0 0 50 50">'
        '<rect x="0" y="0" width="50" height="50" fill="#ef4444"/></svg>'
    ),
}
