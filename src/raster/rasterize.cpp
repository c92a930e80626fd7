/*
 * Turns an SVG document into a premultiplied pixmap or a PNG, painting its nodes with cairo. The
 * entry points at the end parse the text, allocate a cleared buffer and run a Renderer over it;
 * for a PNG the buffer is then encoded in row bands. Nodes lie in one array in document order,
 * each with the index just past its subtree, so the walk jumps from sibling to sibling. Faster
 * roads may queue strokes or write pixels themselves, so pending work has to land before cairo
 * paints over it or the drawing state changes.
 */
#include "raster/rasterize.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/clamped.hpp"
#include "base/default_init.hpp"
#include "base/limits.hpp"
#include "base/parallel.hpp"
#include "base/vector_width.hpp"
#include "json/number_text.hpp"
#include "layout/text_metrics.hpp"
#include "raster/band_stroke.hpp"
#include "raster/coverage.hpp"
#include "raster/png.hpp"

#include "raster/renderer.hpp"

namespace tvx::raster {

using namespace svg;

std::uint32_t pixel_size(double length, double scale) {
  double v = std::round(length * scale);  // halves away from zero
  // Written as a negation so that NaN gives 0 as well. A length of 0.4 at scale 1 also rounds to
  // 0, a size allocate_pixmap then refuses.
  if (!(v > 0)) return 0;
  // Caps before the cast, since converting a double outside the target's range is undefined.
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

Result<Document, RasterizeError> read_svg(std::string_view text) {
  auto doc = parse_svg(text);
  if (!doc.ok()) return err(RasterizeError{"svg parse: " + doc.error()});
  return std::move(doc).value();
}


namespace detail {

// Node 0 is the root, and its subtree is the whole document. The closing call lands whatever is
// still queued; without it the last shapes could be missing from the pixmap.
void Renderer::draw_root() {
  if (!doc_.nodes.empty()) draw_node(0, 1.0);
  end_direct_after(static_cast<std::uint32_t>(doc_.nodes.size()));
}

// Made on the first call and then handed out again and again, so a path, matrix or tolerance left
// in it by one user is still there for the next.
cairo_t* Renderer::scratch() {
  if (!scratch_) {
    scratch_surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    scratch_ = cairo_create(scratch_surface_);
  }
  return scratch_;
}

// A failed load is remembered: later calls return null at once instead of asking shared_font
// again.
Font* Renderer::font() {
  if (!font_ && !font_failed_) {
    font_ = shared_font();
    font_failed_ = !font_;
  }
  return font_;
}

void Renderer::end_direct() {
  end_blits();
  flush_strokes();
}

// Bands may be encoded during the final flush only when a PNG is wanted, nothing of the document
// follows, and strokes are still queued to make that flush happen. The flag is lowered straight
// after, so no other flush sees it.
void Renderer::end_direct_after(std::uint32_t end) {
  encode_in_last_composite_ = png_ && end == doc_.nodes.size() && strokes_.empty();
  end_direct();
  encode_in_last_composite_ = false;
}

void Renderer::draw_node(std::uint32_t i, double inherited_alpha) {
  const Node& n = doc_.nodes[i];
  double alpha = n.opacity;
  // Also true for a NaN opacity. Returning here drops the whole subtree, because callers step to
  // the node's end and never visit its children themselves.
  if (!(alpha > 0)) return;
  bool leaf = n.kind != NodeKind::Group;
  bool blend = n.blend != Blend::Normal;
  bool simple = !n.has_transform && n.clip == 0 && !blend;
  // A transform that collapses the element (scale(0)) draws nothing; cairo would refuse it.
  if (n.has_transform && !usable(doc_.transforms[n.transform])) return;
  // Leaves paint with their opacity folded into the paint where that is exact (one paint
  // operation); shapes with fill and stroke need a layer.
  if (simple && leaf) {
    draw_leaf(n, alpha * inherited_alpha);
    return;
  }
  // From here on the matrix, clip or target may change, so work queued under the parent's state
  // has to land first.
  end_direct();
  // A text leaf drawn under its own transform or clip: the texts among it and its siblings
  // are planned under their parent's state (see plan_texts).
  if (leaf && n.kind == NodeKind::Text && i >= planned_to_ && i < siblings_end_) plan_texts(i);
  cairo_save(cr_);
  // The copy starts as the parent's clip and belongs to this node alone. It is popped, and
  // clips_applied_ cut back to its old length, in step with cairo_restore; the three must stay
  // paired or later siblings would be drawn against the wrong clip.
  clip_stack_.push_back(clip_stack_.back());
  const std::size_t clips_before = clips_applied_.size();
  if (n.has_transform) {
    cairo_matrix_t m = to_cairo(doc_.transforms[n.transform]);
    cairo_transform(cr_, &m);
  }
  bool visible = true;
  // Clip numbers count from 1, with 0 for none, hence the subtraction. A false result means
  // nothing of the node can show, so its content is skipped but the state below is still unwound.
  if (n.clip) visible = apply_clip(n.clip - 1, i, 0);
  if (visible) {
    // A group's opacity has to apply to its finished picture: two opaque children overlapping at
    // opacity 0.5 give 0.5 in a layer, but 0.75 when each is faded by itself. A leaf with plain
    // opacity needs no layer here, as draw_leaf takes the alpha. Past kMaxLayers the alpha is
    // multiplied into the content and the blend mode is not applied, which bounds the memory that
    // nested groups can take.
    bool layer = (alpha < 1 || blend) && !(leaf && !blend) && layers_ < kMaxLayers;
    double pass_alpha = inherited_alpha;
    if (layer) {
      cairo_push_group(cr_);
      ++layers_;
    } else {
      pass_alpha *= alpha;
    }
    if (leaf) {
      draw_leaf(n, pass_alpha);
    } else {
      draw_children(i, pass_alpha);
    }
    if (layer) {
      // Work still queued belongs inside the layer, so it must land before the group is popped.
      end_direct();
      --layers_;
      cairo_pop_group_to_source(cr_);
      // The operator needs no reset: the cairo_restore at the end of this function brings back the
      // parent's.
      cairo_set_operator(cr_, blend_operator(n.blend));
      cairo_paint_with_alpha(cr_, alpha);
    }
  }
  // Must come before the clip stack and the cairo state are unwound, since the queued work was
  // made under them.
  end_direct_after(n.end);
  clip_stack_.pop_back();
  clips_applied_.resize(clips_before);
  cairo_restore(cr_);
}

// The sibling range and alpha are saved because nested groups overwrite them, while draw_node
// still reads the range for the texts that come after such a group.
void Renderer::draw_children(std::uint32_t i, double alpha) {
  const std::uint32_t end = doc_.nodes[i].end;
  const std::uint32_t outer_end = siblings_end_;
  const double outer_alpha = siblings_alpha_;
  siblings_end_ = end, siblings_alpha_ = alpha;
  keys_ahead(i);
  for (std::uint32_t j = i + 1; j < end;) {
    // When this returns true it must have moved j past the leaves it drew, as the loop does not
    // advance j itself.
    if (stamp_alike_leaves(j, end, alpha)) continue;
    draw_node(j, alpha);
    j = doc_.nodes[j].end;
  }
  siblings_end_ = outer_end, siblings_alpha_ = outer_alpha;
}

// The longer of the two unit axes after the current matrix: scale(2, 3) gives 3, and a pure
// rotation gives 1.
double Renderer::device_scale() {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
}

void Renderer::draw_leaf(const Node& n, double alpha) {
  switch (n.kind) {
    case NodeKind::Text: {
      // Its index (a text in no list of nodes has none that plans could hold).
      const bool listed = &n >= doc_.nodes.data() && &n < doc_.nodes.data() + doc_.nodes.size();
      const auto index = listed ? static_cast<std::uint32_t>(&n - doc_.nodes.data()) : ~std::uint32_t{0};
      draw_text(index, doc_.texts[n.data], alpha);
      return;
    }
    case NodeKind::Image: draw_image(n, alpha); return;
    case NodeKind::Group: return;
    case NodeKind::MarkRun: draw_mark_run(doc_.mark_runs[n.data], alpha); return;
    default: draw_shape(n, alpha); return;
  }
}

// Adds to the path already in c, so callers start with cairo_new_path. What g holds depends on the
// kind: centre and radii, corner with sides and corner radii, or two end points.
void Renderer::add_path(cairo_t* c, NodeKind kind, const double* g, std::uint32_t path) {
  switch (kind) {
    case NodeKind::Circle:
    case NodeKind::Ellipse: {
      // Four cubic quarters (never cairo_arc, whose segment count grows without bound with
      // the radius).
      double cx = g[0], cy = g[1], rx = g[2], ry = kind == NodeKind::Circle ? g[2] : g[3];
      // Each control point lies k radii along the tangent from its quarter's end: with a radius of
      // 10 that is about 5.52, and the cubic stays close to the true arc.
      constexpr double k = 0.5522847498307936;
      cairo_move_to(c, cx + rx, cy);
      cairo_curve_to(c, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
      cairo_curve_to(c, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
      cairo_curve_to(c, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
      cairo_curve_to(c, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
      cairo_close_path(c);
      break;
    }
    case NodeKind::Rect: {
      double x = g[0], y = g[1], w = g[2], h = g[3], rx = g[4], ry = g[5];
      // One radius alone leaves the corners square. The radii are used as given, so they must
      // already be no more than half the sides, or the outline would cross itself.
      if (rx > 0 && ry > 0) {
        constexpr double k = 0.5522847498307936;
        cairo_move_to(c, x + rx, y);
        cairo_line_to(c, x + w - rx, y);
        cairo_curve_to(c, x + w - rx + k * rx, y, x + w, y + ry - k * ry, x + w, y + ry);
        cairo_line_to(c, x + w, y + h - ry);
        cairo_curve_to(c, x + w, y + h - ry + k * ry, x + w - rx + k * rx, y + h, x + w - rx, y + h);
        cairo_line_to(c, x + rx, y + h);
        cairo_curve_to(c, x + rx - k * rx, y + h, x, y + h - ry + k * ry, x, y + h - ry);
        cairo_line_to(c, x, y + ry);
        cairo_curve_to(c, x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
        cairo_close_path(c);
      } else {
        cairo_rectangle(c, x, y, w, h);
      }
      break;
    }
    case NodeKind::Line:
      cairo_move_to(c, g[0], g[1]);
      cairo_line_to(c, g[2], g[3]);
      break;
    case NodeKind::Path: {
      const PathView p = doc_.path(path);
      const double* pt = p.pts.data();
      std::size_t arc = 0;
      const bool fine = fine_arcs(c, p);
      for (std::size_t i = 0; i < p.verbs.size(); ++i) {
        // An arc entry stands for a run of cubics that begins at its verb; entries are expected in
        // verb order.
        if (arc < p.arcs.size() && p.arcs[arc].verb == i) {
          const PathArc& a = p.arcs[arc++];
          // If the arc is drawn whole, its cubics are skipped: with a count of 2 at verb 3, pt
          // moves on 12 numbers and i becomes 4, which the loop raises to 5. If it is refused, the
          // switch draws this cubic and later turns draw the rest, since the entry is already used
          // up.
          if (fine && elliptical_arc(c, a)) {
            pt += 6 * std::size_t{a.count};
            i += a.count - 1;
            continue;
          }
        }
        switch (p.verbs[i]) {
          case PathData::Move: cairo_move_to(c, pt[0], pt[1]), pt += 2; break;
          case PathData::Line: cairo_line_to(c, pt[0], pt[1]), pt += 2; break;
          case PathData::Cubic: cairo_curve_to(c, pt[0], pt[1], pt[2], pt[3], pt[4], pt[5]), pt += 6; break;
          case PathData::Close: cairo_close_path(c); break;
        }
      }
      break;
    }
    default: break;
  }
}

// Decides for the whole path at once, and a false answer costs only accuracy, since the path's own
// cubics remain.
bool Renderer::fine_arcs(cairo_t* c, const PathView& p) {
  if (p.arcs.empty() || p.arcs.size() > limits::kFineArcs) return false;
  cairo_matrix_t m;
  cairo_get_matrix(c, &m);
  // The sum of the absolute matrix entries is never less than the longest stretch of any
  // direction, so the test errs towards refusing. The identity gives 2, so a reach of 50 counts as
  // 100 pixels. Without a bound, cairo_arc would make more segments the larger the radius.
  const double stretch = std::abs(m.xx) + std::abs(m.xy) + std::abs(m.yx) + std::abs(m.yy);
  for (const PathArc& a : p.arcs)
    if (!(a.reach * stretch <= limits::kFineArcPixels)) return false;
  return true;
}

// Finds the centre and angles from the two end points. The end is taken relative to the start,
// turned back by the rotation and divided by ratio in y, which makes the ellipse a circle; the
// chord is then laid along the x axis. Returns false before touching the path or the context, so
// the caller can fall back on the cubics.
bool Renderer::elliptical_arc(cairo_t* c, const PathArc& a) {
  if (!cairo_has_current_point(c)) return false;
  double x1 = 0, y1 = 0;
  cairo_get_current_point(c, &x1, &y1);
  auto turn = [](double x, double y, double angle, double& ox, double& oy) {
    ox = x * std::cos(angle) - y * std::sin(angle), oy = y * std::cos(angle) + x * std::sin(angle);
  };
  const double rotation = a.rotation * (M_PI / 180.0), ratio = a.ry / a.rx;
  double xe = 0, ye = 0;
  turn(a.x - x1, a.y - y1, -rotation, xe, ye);
  ye /= ratio;
  const double angle = std::atan2(ye, xe);
  xe = std::pow(xe * xe + ye * ye, 0.5);
  // The centre lies above or below the middle of the chord. A chord of 6 with radius 5 gives xc0 =
  // 3 and yc0 = 4. Where the radius is too short to span the chord, as 5 for a chord of 12, it
  // grows to 6 and yc0 becomes 0, so the square root never sees a negative number.
  const double rx = std::max(a.rx, xe / 2), xc0 = xe / 2;
  double yc0 = std::pow(rx * rx - xc0 * xc0, 0.5);
  // Two circles pass through both points; the large and sweep flags together choose the side of
  // the chord on which the centre lies.
  if (a.large == a.sweep) yc0 = -yc0;
  double xc = 0, yc = 0;
  turn(xe, 0, angle, xe, ye);
  turn(xc0, yc0, angle, xc, yc);
  const double a1 = std::atan2(-yc, -xc), a2 = std::atan2(ye - yc, xe - xc);
  // One infinite or NaN term makes the whole sum not finite, so a single test covers them all. A
  // zero rx is caught here too, through the ratio.
  if (!std::isfinite(rotation + ratio + xc + yc + rx + a1 + a2) || !(ratio > 0) || !(rx > 0)) return false;
  // (cairo refuses a matrix it cannot invert, and the context stops drawing)
  cairo_matrix_t m;
  cairo_get_matrix(c, &m);
  cairo_matrix_translate(&m, x1, y1);
  cairo_matrix_rotate(&m, rotation);
  cairo_matrix_scale(&m, 1, ratio);
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
  // Set before cairo_save, so it outlives the restore and still holds when the path is flattened
  // for filling or stroking.
  cairo_set_tolerance(c, kArcTolerance);
  cairo_save(c);
  cairo_translate(c, x1, y1);
  cairo_rotate(c, rotation);
  cairo_scale(c, 1, ratio);
  (a.sweep ? cairo_arc : cairo_arc_negative)(c, xc, yc, rx, a1, a2);
  // Path points are stored already transformed, so the arc keeps its shape, while a later stroke
  // gets a pen that is not squeezed by ratio.
  cairo_restore(c);
  return true;
}

// The box of the bare geometry, without stroke. For a path it spans the control points too, so it
// holds the curve but can be larger. Groups, texts and mark runs give an empty box.
Box Renderer::geometry_box(const Document& doc, NodeKind kind, const double* g, std::uint32_t path) {
  Box b;
  switch (kind) {
    case NodeKind::Circle: b.add(g[0] - g[2], g[1] - g[2]), b.add(g[0] + g[2], g[1] + g[2]); break;
    case NodeKind::Ellipse: b.add(g[0] - g[2], g[1] - g[3]), b.add(g[0] + g[2], g[1] + g[3]); break;
    case NodeKind::Rect:
    case NodeKind::Image: b.add(g[0], g[1]), b.add(g[0] + g[2], g[1] + g[3]); break;
    case NodeKind::Line: b.add(g[0], g[1]), b.add(g[2], g[3]); break;
    case NodeKind::Path: {
      const std::span<const double> pts = doc.path(path).pts;
      for (std::size_t k = 0; k + 1 < pts.size(); k += 2) b.add(pts[k], pts[k + 1]);
      break;
    }
    default: break;
  }
  return b;
}

// The box is in the node's own coordinates: a child's transform is applied as its box is added,
// but node i's own transform is left to the caller. Clips are not taken into account.
Box Renderer::node_box(std::uint32_t i, int depth) {
  const Node& n = doc_.nodes[i];
  Box b;
  if (n.kind == NodeKind::Group) {
    // Bounds the recursion; groups nested deeper add nothing to the box.
    if (depth > kMaxNesting) return b;
    for (std::uint32_t j = i + 1; j < n.end; j = doc_.nodes[j].end) {
      const Node& c = doc_.nodes[j];
      if (c.kind == NodeKind::MarkRun) {
        const MarkRun& r = doc_.mark_runs[c.data];
        Node shape;
        for (std::size_t k = 0; k < r.size(); ++k) {
          r.node(k, shape);
          b.add(geometry_box(doc_, shape.kind, shape.g, shape.data), Transform{});
        }
        continue;
      }
      Box cb = node_box(j, depth + 1);
      b.add(cb, c.has_transform ? doc_.transforms[c.transform] : Transform{});
    }
    return b;
  }
  if (n.kind == NodeKind::Text) {
    const Text& t = doc_.texts[n.data];
    return text_box(t, place(t));
  }
  return geometry_box(doc_, n.kind, n.g, n.data);
}

// False means there is nothing to paint, and callers must then skip the fill or stroke, as the
// source may still be that of an earlier shape. Opacity multiplies the colour's alpha: 128 at
// opacity 0.5 gives about 0.25. The box matters only to gradients.
bool Renderer::set_paint(const Paint& p, double opacity, const Box& box, bool stroke) {
  if (p.kind == Paint::Kind::None || !(opacity > 0)) return false;
  if (p.kind == Paint::Kind::Color) {
    double a = p.color.a / 255.0 * opacity;
    if (!(a > 0)) return false;
    cairo_set_source_rgba(cr_, p.color.r / 255.0, p.color.g / 255.0, p.color.b / 255.0, a);
    return true;
  }
  return set_gradient(doc_.gradients[p.gradient], opacity, box, stroke);
}

void Renderer::set_stroke(cairo_t* c, const PaintStyle& s) {
  cairo_set_line_width(c, s.stroke_width);
  cairo_set_line_cap(c, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                        : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(c, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                         : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(c, s.miter_limit);
  // Sets the empty pattern explicitly, because the context would otherwise keep the dashes of the
  // shape before.
  if (s.dash.empty()) cairo_set_dash(c, nullptr, 0, 0);
  else cairo_set_dash(c, s.dash.data(), static_cast<int>(s.dash.size()), s.dash_offset);
}

void Renderer::shape_paints(const PaintStyle& s, NodeKind kind, bool& fill, bool& stroke) {
  // A line encloses no area, so its fill is dropped. A line with a fill and no stroke therefore
  // passes paints() but ends with both flags false.
  fill = s.fill.kind != Paint::Kind::None && s.fill_opacity > 0 && kind != NodeKind::Line;
  stroke = s.stroke.kind != Paint::Kind::None && s.stroke_opacity > 0;
}

bool Renderer::paints(const PaintStyle& s) const {
  return (s.fill.kind != Paint::Kind::None && s.fill_opacity > 0) ||
         (s.stroke.kind != Paint::Kind::None && s.stroke_opacity > 0);
}

// Tries the cheaper roads first and comes to cairo last. A road that returns true has taken the
// shape over completely; one that returns false must have left nothing drawn, or translucent
// shapes would be painted twice.
void Renderer::draw_shape(const Node& n, double alpha) {
  const PaintStyle& own = doc_.styles[n.style];
  if (!paints(own)) return;
  bool fill, stroke;
  shape_paints(own, n.kind, fill, stroke);
  if (!fill && !stroke) return;
  // A dash pattern finer than a device pixel is its mean coverage, the same all along the path,
  // where its dashes cannot lie on each other (else dashes no finer than half a pixel apart).
  const PaintStyle* fine = stroke && !own.dash.empty() ? fine_dash_style(n, own) : nullptr;
  const PaintStyle& given = fine ? *fine : own;
  // The replacement style can differ in what it paints, so both flags are worked out again.
  if (fine) shape_paints(given, n.kind, fill, stroke);
  if (!fill && !stroke) return;
  // Null means the dashes cannot be drawn within the bound: the stroke is dropped, and the fill
  // goes on with the given style.
  const PaintStyle* bounded = stroke && !given.dash.empty() ? within_dash_bound(n, given) : &given;
  if (!bounded) stroke = false;
  // A polyline our stroker draws (a shape's outline too) keeps all its dashes as they are (its
  // work goes by the pixels they paint, made a turn at a time): the style for that road, when
  // the pattern had to be stretched for cairo's.
  const PaintStyle* ours = nullptr;
  if (stroke && bounded != &given) ours = within_width_bound(n, given);
  if (stroke) bounded = within_width_bound(n, *bounded);
  const PaintStyle& s = bounded ? *bounded : given;
  // Both stamping roads are tried before end_blits, so a run of shapes they accept does not end
  // the open blits each time.
  if (try_stamp(n, s, fill, stroke, alpha)) return;
  if (stroke && !fill && !s.dash.empty() && stamp_dashes(n, s, alpha)) return;
  end_blits();
  Box box = geometry_box(doc_, n.kind, n.g, n.data);
  // The full width is added on each side, though a straight edge reaches out only half of it; the
  // corner of a square cap reaches about 0.71 of the width and still fits.
  double sw = stroke ? s.stroke_width * device_scale() : 0;
  if (stroke && !(sw < 1e6)) stroke = false;  // a stroke a million pixels wide
  Box dev = device_box(box);
  dev.x0 -= sw, dev.y0 -= sw, dev.x1 += sw, dev.y1 += sw;
  // Cairo holds path points as fixed-point numbers, which far coordinates would overflow. Shapes
  // beyond the guard are not drawn, except the fill of a square-cornered rectangle, whose edges
  // can simply be pulled in.
  if (!within_guard(dev)) {
    if (n.kind == NodeKind::Rect && fill && n.g[4] == 0) {
      flush_strokes();
      fill_guarded_rect(n, s, alpha);
    }
    return;
  }
  if (!fill && !stroke) return;
  if (!stroke && fill_opaque_rect(n, s, alpha)) return;
  // Fill and stroke of a translucent element are one layer: its opacity applies once.
  bool layer = alpha < 1 && fill && stroke && layers_ < kMaxLayers;
  // Within a layer the paints go on at full strength and alpha comes once, at the end. Using it in
  // both places would turn 0.5 into 0.25.
  double paint_alpha = layer ? 1.0 : alpha;
  if (!layer && !fill && stroke && queue_stroke(n, s, alpha, dev, ours)) return;
  // The queue did not take this shape, so the strokes queued earlier must be painted now to stay
  // beneath it.
  flush_strokes();
  if (layer) cairo_push_group(cr_);
  const KeptTolerance kept(cr_);
  cairo_new_path(cr_);
  add_path(cr_, n.kind, n.g, n.data);
  // A dashed stroke over the fill joins the bands after it when its dashes are tangled.
  const bool stroke_after = !layer && fill && stroke && !s.dash.empty();
  if (fill && set_paint(s.fill, s.fill_opacity * paint_alpha, box, false)) {
    cairo_set_fill_rule(cr_, s.fill_rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // cairo_fill consumes the path, so it is preserved when the stroke follows directly. With
    // stroke_after it is not, and the path is built again if the queue refuses the stroke.
    stroke && !stroke_after ? cairo_fill_preserve(cr_) : cairo_fill(cr_);
  }
  if (stroke_after) {
    if (queue_stroke(n, s, alpha, dev, ours, true)) return;
    cairo_new_path(cr_);
    add_path(cr_, n.kind, n.g, n.data);
  }
  if (stroke) set_stroke(cr_, s);
  if (stroke && set_paint(s.stroke, s.stroke_opacity * paint_alpha, box, true)) cairo_stroke(cr_);
  cairo_new_path(cr_);
  if (layer) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, alpha);
  }
}

// Writes the pixels itself, across threads, where the result is an exact copy of one colour:
// opaque, whole pixel edges, no rotation, no open group and a simple clip. On false nothing has
// been drawn or flushed, and the caller goes on with cairo.
bool Renderer::fill_opaque_rect(const Node& n, const PaintStyle& s, double alpha) {
  if (n.kind != NodeKind::Rect || (n.g[4] > 0 && n.g[5] > 0) || !(n.g[2] > 0) || !(n.g[3] > 0)) return false;
  if (s.fill.kind != Paint::Kind::Color || !(s.fill.color.a / 255.0 * (s.fill_opacity * alpha) == 1.0)) return false;
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER) return false;
  cairo_surface_t* target = cairo_get_target(cr_);
  // Inside a pushed group the group target is another surface than the context's own, so writing
  // to the latter would bypass the layer.
  if (cairo_get_group_target(cr_) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
      cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
    return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (m.xy != 0 || m.yx != 0) return false;
  // The corner and the sides in device space as cairo finds them (cairo_rectangle adds the
  // sides to the corner): all whole numbers, so nothing is rounded.
  const double x = m.xx * n.g[0] + m.x0, y = m.yy * n.g[1] + m.y0, w = m.xx * n.g[2], h = m.yy * n.g[3];
  auto whole = [](double v) { return std::abs(v) < kGuard && std::floor(v) == v; };
  if (!whole(x) || !whole(y) || !whole(w) || !whole(h) || !whole(x + w) || !whole(y + h)) return false;
  // A mirrored matrix gives negative sides: x = 100 with w = -40 covers 60 to 100.
  double dx0 = std::min(x, x + w), dx1 = std::max(x, x + w), dy0 = std::min(y, y + h), dy1 = std::max(y, y + h);
  const DeviceClip& clip = clip_stack_.back();
  // The rectangle must lie wholly inside a rectangular clip, since the rows below are written
  // without looking at the clip.
  if (clip.kind == DeviceClip::Kind::Complex ||
      (clip.kind == DeviceClip::Kind::Rect && !(clip.x0 <= dx0 && clip.y0 <= dy0 && dx1 <= clip.x1 && dy1 <= clip.y1)))
    return false;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  if (!whole(ox) || !whole(oy)) return false;
  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const auto cut = [](double v, int hi) { return clamped<int>(v, 0, hi); };
  const int x0 = cut(dx0 + ox, tw), x1 = cut(dx1 + ox, tw), y0 = cut(dy0 + oy, th), y1 = cut(dy1 + oy, th);
  // Small areas are left to cairo, as sharing them out over threads would gain little.
  if (std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0) < kParallelFillPixels) return false;
  // Everything drawn earlier must be in memory before it is overwritten: first the pending blits
  // and strokes, then cairo's own. cairo_surface_mark_dirty afterwards tells cairo that the pixels
  // changed behind its back.
  end_blits();
  flush_strokes();
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(target));
  const color::Color& c = s.fill.color;
  // At full alpha the premultiplied pixel equals the plain colour: red 0x33, green 0x66, blue 0x99
  // becomes 0xff336699.
  const std::uint32_t pixel = 0xff000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
  parallel_for(static_cast<std::size_t>(y1 - y0), kFillRows, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + (static_cast<std::size_t>(y0) + r) * stride);
      std::fill(row + x0, row + x1, pixel);
    }
  });
  cairo_surface_mark_dirty(target);
  return true;
}

// Draws a huge rectangle with its device edges pulled in to ±kGuard, which changes nothing visible
// as long as the surface lies within that range. Only flat colours qualify, because a gradient
// depends on the true box; a rotated rectangle would not stay one when clamped.
void Renderer::fill_guarded_rect(const Node& n, const PaintStyle& s, double alpha) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (m.xy != 0 || m.yx != 0 || s.fill.kind != Paint::Kind::Color) return;
  Box d = device_box(geometry_box(doc_, n.kind, n.g, n.data));
  // Infinite edges can be clamped, but std::clamp passes NaN through, so NaN is refused here.
  if (d.empty() || std::isnan(d.x0) || std::isnan(d.x1) || std::isnan(d.y0) || std::isnan(d.y1)) return;
  double x0 = std::clamp(d.x0, -kGuard, kGuard), x1 = std::clamp(d.x1, -kGuard, kGuard);
  double y0 = std::clamp(d.y0, -kGuard, kGuard), y1 = std::clamp(d.y1, -kGuard, kGuard);
  if (!(x1 > x0) || !(y1 > y0) || !set_paint(s.fill, s.fill_opacity * alpha, Box{}, false)) return;
  // The corners are already in device space, so the matrix must not act on them again; it is put
  // back after the fill.
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
  cairo_fill(cr_);
  cairo_set_matrix(cr_, &m);
}

// The image's pixels must be present, as they are used unchecked. They are copied into a temporary
// cairo surface on each draw.
void Renderer::draw_image(const Node& n, double alpha) {
  const Image& img = doc_.images[n.data];
  const DecodedImage& d = *img.pixels;
  end_direct();
  if (!within_guard(device_box(geometry_box(doc_, n.kind, n.g, n.data)))) return;
  int w = static_cast<int>(d.width), h = static_cast<int>(d.height);
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surf);
    return;
  }
  cairo_surface_flush(surf);
  unsigned char* data = cairo_image_surface_get_data(surf);
  int stride = cairo_image_surface_get_stride(surf);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    const std::uint8_t* src = d.rgba.data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      std::uint32_t r = src[4 * x], g = src[4 * x + 1], b = src[4 * x + 2], a = src[4 * x + 3];
      std::uint32_t p = (a << 24) | (r << 16) | (g << 8) | b;
      // Cairo wants colour multiplied by alpha: red 200 at alpha 128 becomes about 100. The alpha
      // byte is masked off the product and set to a itself.
      row[x] = a == 255 ? p : (mul_un8x4(p | 0xff000000u, a) & 0x00ffffffu) | (a << 24);
    }
  }
  cairo_surface_mark_dirty(surf);
  double vb[4] = {0, 0, double(w), double(h)};
  double x = n.g[0], y = n.g[1], vw = n.g[2], vh = n.g[3];
  // The image placed by its preserveAspectRatio, clipped to its viewport.
  double sx = vw / vb[2], sy = vh / vb[3], tx = x, ty = y;
  // An align of 0 stretches each axis separately. Otherwise one scale serves both: the larger
  // covers the viewport, the smaller fits inside it.
  if (img.aspect.align != 0) {
    double s = img.aspect.slice ? std::max(sx, sy) : std::min(sx, sy);
    // Values 1 to 9 run row by row through a 3 × 3 grid: 6 gives ax = 2 and ay = 1, the right edge
    // at middle height. With slice the spare room can be negative: a 100 × 50 image in a 100 × 100
    // viewport has s = 2 and ew = -100, so centring shifts it by -50.
    int ax = (img.aspect.align - 1) % 3, ay = (img.aspect.align - 1) / 3;
    double ew = vw - vb[2] * s, eh = vh - vb[3] * s;
    tx += ax == 1 ? ew / 2 : ax == 2 ? ew : 0;
    ty += ay == 1 ? eh / 2 : ay == 2 ? eh : 0;
    sx = sy = s;
  }
  cairo_save(cr_);
  cairo_rectangle(cr_, x, y, vw, vh);
  cairo_clip(cr_);
  cairo_translate(cr_, tx, ty);
  cairo_scale(cr_, sx, sy);
  cairo_set_source_surface(cr_, surf, 0, 0);
  cairo_pattern_t* pat = cairo_get_source(cr_);
  cairo_pattern_set_filter(pat, img.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // Padding keeps smoothing from mixing transparent pixels into the image's edges. It would also
  // smear those edges over the rest of the viewport, which the second clip, to the image's own
  // rectangle, prevents.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_rectangle(cr_, 0, 0, w, h);
  cairo_clip(cr_);
  cairo_paint_with_alpha(cr_, alpha);
  cairo_restore(cr_);
  cairo_surface_destroy(surf);
}

}  // namespace detail

namespace {

using namespace detail;

// Renders into a zeroed buffer owned by the caller.
Result<Unit, RasterizeError> render_into(const Document& doc, unsigned char* data, std::uint32_t width,
                                         std::uint32_t height, int stride, double scale,
                                         PixmapPngBands* png = nullptr) {
  // The surface only borrows data, which must outlive it and have the given stride.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                          static_cast<int>(height), stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return err(RasterizeError{"pixmap allocation"});
  }
  cairo_t* cr = cairo_create(surface);
  // The scale is rounded to single precision: 1.1 is drawn as about 1.10000002.
  double s = static_cast<double>(static_cast<float>(scale));
  cairo_scale(cr, s, s);
  {
    // The inner scope ends the Renderer before the context it draws with is destroyed.
    Renderer r(doc, cr, png);
    r.draw_root();
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return Unit{};
}

struct Buffer {
  std::unique_ptr<unsigned char, FreeDeleter> data;
  int stride = 0;
};

// Bytes of a pixmap cleared per chunk of the worker pool.
constexpr std::size_t kClearBytes = std::size_t(1) << 19;

// Checks every size before allocating, so later code can use int sizes and rows of exactly 4 ×
// width bytes.
Result<Buffer, RasterizeError> allocate_pixmap(std::uint32_t width, std::uint32_t height, double scale) {
  if (!std::isfinite(scale) || !(scale > 0))
    return err(RasterizeError{"scale must be finite and above 0, got " + message_number(scale)});
  // A width below 2^29 keeps 4 × width below 2^31, so the stride fits an int. The product is taken
  // in 64 bits so it cannot wrap before it is compared.
  if (width == 0 || height == 0 || width >= (1u << 29) || width > kMaxPixmapSide || height > kMaxPixmapSide ||
      std::uint64_t(width) * height > kMaxPixmapPixels)
    return err(RasterizeError{"pixmap allocation"});
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  // The PNG bands step through the rows without padding, so any other stride would shear the
  // picture.
  if (stride <= 0 || static_cast<std::uint64_t>(stride) != 4ull * width) return err(RasterizeError{"pixmap allocation"});
  Buffer b;
  b.stride = stride;
  std::size_t bytes = static_cast<std::size_t>(stride) * height;
  b.data.reset(static_cast<unsigned char*>(std::malloc(bytes)));
  if (!b.data) return err(RasterizeError{"pixmap allocation"});
  // Cleared in bands on the worker pool: the first touch of a large pixmap's pages is spread
  // over the threads instead of falling on whoever draws first.
  unsigned char* data = b.data.get();
  parallel_for(bytes, kClearBytes, [&](std::size_t begin, std::size_t end) { std::memset(data + begin, 0, end - begin); });
  return b;
}

}  // namespace

Result<Pixmap, RasterizeError> render_document_pixmap(const Document& doc, std::uint32_t width, std::uint32_t height,
                                                      double scale) {
  auto buf = allocate_pixmap(width, height, scale);
  if (!buf.ok()) return err(std::move(buf).error());
  auto r = render_into(doc, buf->data.get(), width, height, buf->stride, scale);
  if (!r.ok()) return err(std::move(r).error());
  Pixmap p;
  p.width = width;
  p.height = height;
  p.stride = static_cast<std::size_t>(buf->stride);
  // The pixels are copied out still premultiplied, so for a moment both buffers exist.
  p.data.assign(buf->data.get(), buf->data.get() + p.stride * height);
  return p;
}

namespace {

// render_document_png; `alongside` runs beside the encoding of the bands left after the drawing.
Result<std::vector<std::uint8_t>, RasterizeError> draw_and_encode(const Document& doc, std::uint32_t width,
                                                                 std::uint32_t height, double scale,
                                                                 const std::function<void()>& alongside) {
  // Declared before the bands, which keep a pointer into it, so it is freed after them. Its checks
  // also refuse a zero width or height, on which PixmapPngBands would panic.
  auto buf = allocate_pixmap(width, height, scale);
  if (!buf.ok()) return err(std::move(buf).error());
  // Bands whose rows the last composite finishes are encoded by it; the rest after the drawing.
  PixmapPngBands bands(buf->data.get(), width, height, kRasterPngLevel);
  auto r = render_into(doc, buf->data.get(), width, height, buf->stride, scale, &bands);
  if (!r.ok()) return err(std::move(r).error());
  // Encodes just the bands the drawing left undone, then joins them all into the file.
  auto png = bands.finish(alongside);
  if (!png.ok()) return err(RasterizeError{"encode_png: " + png.error()});
  return std::move(png).value();
}

}  // namespace

Result<std::vector<std::uint8_t>, RasterizeError> render_document_png(const Document& doc, std::uint32_t width,
                                                                     std::uint32_t height, double scale) {
  return draw_and_encode(doc, width, height, scale, {});
}

// Frees the document beside the encoding instead of after it. If the drawing fails first, the
// document is never moved from and stays with the caller.
Result<std::vector<std::uint8_t>, RasterizeError> render_document_png(Document&& doc, std::uint32_t width,
                                                                     std::uint32_t height, double scale) {
  // The drawing is done with the document before the encoding begins.
  return draw_and_encode(doc, width, height, scale, [&doc] { Document gone = std::move(doc); });
}

Result<std::vector<std::uint8_t>, RasterizeError> svg_to_png(std::string_view svg, std::uint32_t width,
                                                            std::uint32_t height, double scale) {
  auto doc = read_svg(svg);
  if (!doc.ok()) return err(std::move(doc).error());
  return render_document_png(std::move(doc).value(), width, height, scale);
}

// Takes over the caller's string and parses it in place, which spares a copy. The local text is
// declared before doc, so it lives until the document is done with.
Result<std::vector<std::uint8_t>, RasterizeError> svg_to_png(std::string&& svg, std::uint32_t width,
                                                            std::uint32_t height, double scale) {
  std::string text = std::move(svg);
  auto doc = parse_svg_in_place(text);
  if (!doc.ok()) return err(RasterizeError{"svg parse: " + doc.error()});
  return render_document_png(std::move(doc).value(), width, height, scale);
}

Result<std::vector<std::uint8_t>, RasterizeError> rasterize_svg_png(std::string&& svg, double scale) {
  std::string text = std::move(svg);
  auto parsed = parse_svg_in_place(text);
  if (!parsed.ok()) return err(RasterizeError{"svg parse: " + parsed.error()});
  auto& doc = parsed;
  // The intrinsic size as single-precision values, widened again.
  double w = static_cast<double>(static_cast<float>(doc->width));
  double h = static_cast<double>(static_cast<float>(doc->height));
  // The size is rounded but the drawing scale is not: a width of 33.3 at scale 1 gives 33 pixels,
  // and the last 0.3 falls outside. A size that rounds to 0 ends in the pixmap allocation error.
  return render_document_png(std::move(doc).value(), pixel_size(w, scale), pixel_size(h, scale), scale);
}

}  // namespace tvx::raster

