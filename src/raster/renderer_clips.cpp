// The clips of the renderer: a clipPath intersected with the clip in force (a rectangle kept as
// device pixels where it is one, for the roads that cut to it), its path placed on a context, and
// the clips in force set again on the context of a layer or band of the target.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/renderer.hpp"

namespace tvx::raster::detail {

bool Renderer::apply_clip(std::uint32_t index, std::uint32_t node, int depth) {
  const ClipPath& cp = doc_.clips[index];
  if (cp.clip && depth < 8)
    if (!apply_clip(cp.clip - 1, node, depth + 1)) return false;
  Transform t = cp.transform;
  if (cp.object_bbox) {
    Box b = node_box(node, 0);
    if (b.empty() || b.x1 == b.x0 || b.y1 == b.y0) return false;
    t = Transform{b.x1 - b.x0, 0, 0, b.y1 - b.y0, b.x0, b.y0}.then(t);
  }
  if (!usable(t)) return false;
  cairo_matrix_t saved;
  cairo_get_matrix(cr_, &saved);
  clip_path(cr_, cp, t);
  FillRule rule = cp.shapes.empty() ? FillRule::NonZero : cp.shapes[0].rule;
  // Our own record of the device clip: one axis-aligned rectangle, or anything else.
  DeviceClip& dc = clip_stack_.back();
  bool rect = cp.shapes.size() == 1 && cp.shapes[0].kind == NodeKind::Rect && cp.shapes[0].g[4] == 0;
  if (rect && dc.kind != DeviceClip::Kind::Complex) {
    cairo_matrix_t m = to_cairo(cp.shapes[0].transform.then(t));
    cairo_matrix_t full;
    cairo_matrix_multiply(&full, &m, &saved);
    if (full.xy == 0 && full.yx == 0) {
      const double* g = cp.shapes[0].g;
      double ax = g[0], ay = g[1], bx = g[0] + g[2], by = g[1] + g[3];
      cairo_matrix_transform_point(&full, &ax, &ay);
      cairo_matrix_transform_point(&full, &bx, &by);
      if (std::isnan(ax + ay + bx + by)) {
        dc.kind = DeviceClip::Kind::Complex;
      } else {
        // Cut to the guard: nothing beyond it is ever on the surface, and the bounds stay
        // convertible to pixel integers.
        auto cut = [](double v) { return std::clamp(v, -kGuard, kGuard); };
        DeviceClip r{DeviceClip::Kind::Rect, cut(std::min(ax, bx)), cut(std::min(ay, by)), cut(std::max(ax, bx)),
                     cut(std::max(ay, by))};
        if (dc.kind == DeviceClip::Kind::Rect) {
          r.x0 = std::max(r.x0, dc.x0), r.y0 = std::max(r.y0, dc.y0);
          r.x1 = std::min(r.x1, dc.x1), r.y1 = std::min(r.y1, dc.y1);
        }
        dc = r;
      }
    } else {
      dc.kind = DeviceClip::Kind::Complex;
    }
  } else {
    dc.kind = DeviceClip::Kind::Complex;
  }
  cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
  clips_applied_.push_back(AppliedClip{index, t, saved});
  return true;
}

void Renderer::clip_path(cairo_t* c, const ClipPath& cp, const Transform& t) {
  const KeptTolerance kept(c);
  cairo_matrix_t saved;
  cairo_get_matrix(c, &saved);
  cairo_new_path(c);
  for (const ClipShape& s : cp.shapes) {
    if (!usable(s.transform.then(t))) continue;
    cairo_matrix_t m = to_cairo(s.transform.then(t));
    cairo_transform(c, &m);
    Box d = device_box(c, geometry_box(doc_, s.kind, s.g, s.path));
    if (within_guard(d)) {
      add_path(c, s.kind, s.g, s.path);
    } else if (s.kind == NodeKind::Rect && !d.empty() && !std::isnan(d.x0 + d.x1 + d.y0 + d.y1)) {
      cairo_matrix_t cm;
      cairo_get_matrix(c, &cm);
      if (cm.xy == 0 && cm.yx == 0) {
        double x0 = std::clamp(d.x0, -kGuard, kGuard), x1 = std::clamp(d.x1, -kGuard, kGuard);
        double y0 = std::clamp(d.y0, -kGuard, kGuard), y1 = std::clamp(d.y1, -kGuard, kGuard);
        cairo_identity_matrix(c);
        cairo_rectangle(c, x0, y0, x1 - x0, y1 - y0);
      }
    }
    cairo_set_matrix(c, &saved);
  }
}

void Renderer::apply_clips(cairo_t* c) {
  for (const AppliedClip& ac : clips_applied_) {
    const ClipPath& cp = doc_.clips[ac.index];
    cairo_set_matrix(c, &ac.matrix);
    clip_path(c, cp, ac.t);
    FillRule rule = cp.shapes.empty() ? FillRule::NonZero : cp.shapes[0].rule;
    cairo_set_fill_rule(c, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(c);
  }
}

}  // namespace tvx::raster::detail
