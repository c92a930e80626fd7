// The texts of the renderer: runs placed by the built-in font's advances, drawn glyph by glyph
// as cairo fills their outlines, and the fills of texts in an opaque colour drawn ahead on the
// worker pool and applied in order (the bytes of drawing each text in turn).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/clamped.hpp"
#include "raster/renderer.hpp"

namespace tvx::raster::detail {

// Draws text nodes either directly through cairo or from coverage computed ahead. When draw_text
// reaches a node past the planned window, plan_texts looks ahead over the siblings, records a plan
// per run and has the workers rasterise the plain opaque fills into one shared coverage buffer. As
// each node's turn comes, take_plans checks that the cairo state still matches and queues its
// fills, which flush_text_fills later blends into the target. The queue holds indices into plans_,
// so it has to be flushed before plans_ or coverage_ is replaced, and before anything is drawn
// directly over it.
void Renderer::plan_texts(std::uint32_t first) {
  flush_text_fills();
  plans_.clear();
  plan_next_ = 0;
  // Set before the early returns: whichever one is taken, this node counts as handled and is drawn
  // directly, and the next text tries to plan again.
  planned_to_ = first + 1;
  if (worker_count() < 2) return;
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER) return;
  if (clip_stack_.back().kind == DeviceClip::Kind::Complex) return;
  cairo_surface_t* target = cairo_get_group_target(cr_);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
      cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
    return;
  const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  const int layer_stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  const std::uint64_t bytes = std::uint64_t(std::max(0, layer_stride)) * std::uint64_t(std::max(0, h));
  // Planning needs at least two layers within the budget, since a single one would leave nothing
  // to run in parallel.
  if (bytes == 0 || kMaxLayerBytes / bytes < 2) return;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  // Plan boxes are whole target pixels, so the device offset has to be integral for layer and
  // target pixels to coincide.
  if (ox != std::floor(ox) || oy != std::floor(oy) || std::abs(ox) > kGuard || std::abs(oy) > kGuard) return;
  Font* f = font();
  auto cut = [](double v, int hi) { return clamped<int>(v, 0, hi); };
  std::vector<PlacedGlyph> glyphs;
  std::size_t coverage_bytes = 0, fills = 0;
  std::uint32_t j = first;
  for (; j < siblings_end_; j = doc_.nodes[j].end) {
    const Node& n = doc_.nodes[j];
    if (n.kind == NodeKind::Group) break;
    if (n.kind != NodeKind::Text || !(n.opacity > 0) || n.clip != 0 || n.blend != Blend::Normal) continue;
    if (n.has_transform && !usable(doc_.transforms[n.transform])) continue;  // draws nothing
    // The matrix and alpha draw_node gives it to draw_text with.
    const double alpha = n.opacity * siblings_alpha_;
    const Text& t = doc_.texts[n.data];
    // Leaves the loop before cairo_save, so the save and restore stay balanced. The next window
    // starts at this node.
    if (plans_.size() + t.runs.size() > kMaxTextPlans) break;
    cairo_matrix_t m;
    if (n.has_transform) {
      cairo_save(cr_);
      cairo_matrix_t tm = to_cairo(doc_.transforms[n.transform]);
      cairo_transform(cr_, &tm);
    }
    cairo_get_matrix(cr_, &m);
    const Transform to_device{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    const std::size_t plans_before = plans_.size(), glyphs_before = glyphs.size();
    const std::size_t bytes_before = coverage_bytes, fills_before = fills;
    const auto placed = place(t);
    bool planned = true;
    for (std::size_t i = 0; i < t.runs.size() && planned; ++i) {
      // Starts with fill false. Such a plan is still stored for a run that draws nothing, so that
      // take_plans finds the node and does not send it down the direct path.
      RunPlan p{j, static_cast<std::uint32_t>(i), false, alpha, m, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      RunSetup run;
      if (!setup_run(t, placed, i, *f, run) || run_glyphs_.empty()) {
        plans_.push_back(p);  // draws nothing (cairo fills and strokes no pixel of an empty path)
        continue;
      }
      const PaintStyle& s = doc_.styles[t.runs[i].style];
      // Only a fill whose combined alpha is exactly 1 qualifies: colour alpha 255 with both
      // opacities 1 gives 1.0, while colour alpha 128 gives about 0.502 and leaves the whole node
      // to direct drawing.
      if (run.stroke || !run.fill || s.fill.kind != Paint::Kind::Color ||
          !(s.fill.color.a / 255.0 * (s.fill_opacity * alpha) == 1.0)) {
        planned = false;
        break;
      }
      // The target pixels the glyphs can reach: their outlines' bounds (which hold the
      // curves) placed as append_glyphs places them, with a margin.
      Box d;
      for (const PlacedGlyph& g : run_glyphs_) {
        Box u;
        // Outline y grows upwards and device y downwards, hence y1 gives the top edge. With k
        // 0.01, run.y 50, y0 -200 and y1 700, the box spans y 43 to 52.
        u.add(g.pen + run.k * g.outline->x0, run.y - run.k * g.outline->y1);
        u.add(g.pen + run.k * g.outline->x1, run.y - run.k * g.outline->y0);
        d.add(u, to_device);
      }
      if (!within_guard(d)) {
        planned = false;
        break;
      }
      p.x0 = cut(std::floor(d.x0 + ox) - kTextFillMargin, w), p.x1 = cut(std::ceil(d.x1 + ox) + kTextFillMargin, w);
      p.y0 = cut(std::floor(d.y0 + oy) - kTextFillMargin, h), p.y1 = cut(std::ceil(d.y1 + oy) + kTextFillMargin, h);
      if (p.x0 < p.x1 && p.y0 < p.y1) {  // else off the surface: cairo draws nothing
        const auto& c = s.fill.color;
        p.fill = true;
        p.pixel = 0xff000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
        // Each fill owns a separate stretch of the buffer, one byte per pixel of its box, so
        // workers can write their results without locking. Glyphs are kept as index ranges because
        // the vector may reallocate while it grows.
        p.block = coverage_bytes;
        p.glyph0 = glyphs.size();
        glyphs.insert(glyphs.end(), run_glyphs_.begin(), run_glyphs_.end());
        p.glyph1 = glyphs.size();
        p.y = run.y, p.k = run.k;
        coverage_bytes += static_cast<std::size_t>(p.x1 - p.x0) * static_cast<std::size_t>(p.y1 - p.y0);
        ++fills;
      }
      plans_.push_back(p);
    }
    if (n.has_transform) cairo_restore(cr_);
    if (planned && coverage_bytes > kMaxTextCoverageBytes) {
      // The window ends before this node (the next starts with it).
      plans_.resize(plans_before), glyphs.resize(glyphs_before);
      coverage_bytes = bytes_before, fills = fills_before;
      break;
    }
    if (!planned) {
      // A node is planned whole or not at all: take_plans answers for the entire node, so plans
      // for only some of its runs would make the others vanish.
      plans_.resize(plans_before), glyphs.resize(glyphs_before);
      coverage_bytes = bytes_before, fills = fills_before;
    }
  }
  planned_to_ = std::max(planned_to_, j);
  // planned_to_ stays where the scan ended, so the texts in this window are drawn directly without
  // being scanned again.
  if (fills < kMinPlannedTextFills) {
    plans_.clear();
    return;
  }
  coverage_.reset(static_cast<unsigned char*>(std::malloc(coverage_bytes)));
  // The layers, kept for the next window on a target of the same size.
  const std::size_t n_layers =
      std::min<std::size_t>({worker_count(), fills, static_cast<std::size_t>(kMaxLayerBytes / bytes)});
  // Layers are interchangeable only at equal byte size. Their old contents do not matter, because
  // each fill clears its own box first.
  if (text_layer_bytes_ != bytes) text_layers_.clear();
  text_layer_bytes_ = bytes;
  while (coverage_ && text_layers_.size() < n_layers) {
    auto* p = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (!p) break;
    text_layers_.emplace_back(p);
  }
  const std::size_t layers = std::min(n_layers, text_layers_.size());
  if (!coverage_ || layers < 2) {  // no memory for them: the texts are drawn as they come
    plans_.clear();
    coverage_.reset();
    return;
  }
  plan_target_ = target;
  plan_clips_ = clips_applied_;
  std::vector<std::size_t> to_draw;
  to_draw.reserve(fills);
  for (std::size_t i = 0; i < plans_.size(); ++i)
    if (plans_[i].fill) to_draw.push_back(i);
  // Workers claim fills from this shared counter, so one that gets small runs simply takes more of
  // them. Completion order is irrelevant here; the queue restores drawing order later.
  std::atomic<std::size_t> next{0};
  parallel_chunks(layers, [&](std::size_t l) {
    unsigned char* layer = text_layers_[l].get();
    cairo_surface_t* surf = cairo_image_surface_create_for_data(layer, CAIRO_FORMAT_A8, w, h, layer_stride);
    cairo_surface_set_device_offset(surf, ox, oy);
    cairo_t* c = cairo_create(surf);
    // The clips are applied once per layer context; setting a new matrix for each run does not
    // disturb a clip already in place.
    apply_clips(c);
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
    for (std::size_t i = next.fetch_add(1); i < to_draw.size(); i = next.fetch_add(1)) {
      const RunPlan& p = plans_[to_draw[i]];
      const auto cols = static_cast<std::size_t>(p.x1 - p.x0);
      // Clears just the rows and columns that will be copied out, rather than the whole layer.
      // Stale bytes elsewhere are not read for this fill.
      for (int y = p.y0; y < p.y1; ++y)
        std::memset(layer + static_cast<std::size_t>(y) * layer_stride + p.x0, 0, cols);
      // cairo adds the device offset to this rectangle itself, so it is taken off first: with ox
      // -10, column 5 is passed as 15.
      cairo_surface_mark_dirty_rectangle(surf, p.x0 - static_cast<int>(ox), p.y0 - static_cast<int>(oy),
                                         p.x1 - p.x0, p.y1 - p.y0);
      cairo_set_matrix(c, &p.matrix);
      cairo_new_path(c);
      append_glyphs(c, p.matrix, glyphs.data() + p.glyph0, p.glyph1 - p.glyph0, p.y, p.k);
      // An A8 surface keeps alpha alone, so with a source alpha of 1 the stored bytes are the
      // clipped coverage. The colour is applied at the flush.
      cairo_set_source_rgba(c, ((p.pixel >> 16) & 0xff) / 255.0, ((p.pixel >> 8) & 0xff) / 255.0,
                            (p.pixel & 0xff) / 255.0, 1.0);
      cairo_fill(c);
      // Pending drawing must reach the memory before the bytes are read directly.
      cairo_surface_flush(surf);
      unsigned char* out = coverage_.get() + p.block;
      for (int y = p.y0; y < p.y1; ++y, out += cols)
        std::memcpy(out, layer + static_cast<std::size_t>(y) * layer_stride + p.x0, cols);
    }
    cairo_destroy(c);
    cairo_surface_destroy(surf);
  });
}

// Queues the planned fills of a node and returns true, or returns false if the caller has to draw
// it. Nodes must be asked for in ascending order, because the cursor plan_next_ moves only forward
// within a window.
bool Renderer::take_plans(std::uint32_t node, double alpha) {
  while (plan_next_ < plans_.size() && plans_[plan_next_].node < node) ++plan_next_;
  if (plan_next_ >= plans_.size() || plans_[plan_next_].node != node) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (plans_[plan_next_].alpha != alpha || std::memcmp(&m, &plans_[plan_next_].matrix, sizeof m) != 0 ||
      cairo_get_group_target(cr_) != plan_target_ || !same_applied_clips(plan_clips_) ||
      cairo_status(cr_) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER) {
    // Not the state the plans were made in (no such case is known): drawn as it comes.
    flush_text_fills();
    // Cleared only after the flush, as the queue refers to these plans by index. The rest of the
    // window is then drawn directly too.
    plans_.clear();
    plan_next_ = 0;
    return false;
  }
  for (; plan_next_ < plans_.size() && plans_[plan_next_].node == node; ++plan_next_)
    if (plans_[plan_next_].fill) text_fills_.push_back(plan_next_);
  return true;
}

// Compares transforms byte by byte, so equal values with different bits, such as 0.0 and -0.0,
// count as different. In take_plans that costs only the speed of the planned path.
bool Renderer::same_applied_clips(const std::vector<AppliedClip>& clips) const {
  if (clips.size() != clips_applied_.size()) return false;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const AppliedClip &a = clips[i], &b = clips_applied_[i];
    if (a.index != b.index || std::memcmp(&a.t, &b.t, sizeof a.t) != 0 ||
        std::memcmp(&a.matrix, &b.matrix, sizeof a.matrix) != 0)
      return false;
  }
  return true;
}

void Renderer::flush_text_fills() {
  if (text_fills_.empty()) return;
  cairo_surface_t* target = plan_target_;
  const int h = cairo_image_surface_get_height(target);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(target));
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  // Applies the part of a plan that lies in rows y0 to y1. For a plan covering rows 60 to 70 and a
  // band from 64 to 128, it skips 4 rows of coverage and blends rows 64 to 69.
  auto apply = [&](const RunPlan& p, int y0, int y1) {
    const int r0 = std::max(y0, p.y0), r1 = std::min(y1, p.y1), cols = p.x1 - p.x0;
    const unsigned char* in = coverage_.get() + p.block + static_cast<std::size_t>(std::max(0, r0 - p.y0)) * cols;
    for (int y = r0; y < r1; ++y, in += cols)
      lerp_coverage_span(reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride) + p.x0, in,
                         cols, p.pixel);
  };
  if (text_fills_.size() < kParallelTextFills) {
    for (std::size_t i : text_fills_) apply(plans_[i], 0, h);
  } else {
    const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
    // Bands share no rows, so threads do not write the same pixel, and each band walks the queue
    // in order, so overlapping texts stack as they would one after another.
    parallel_chunks(static_cast<std::size_t>(n_bands), [&](std::size_t k) {
      const int y0 = static_cast<int>(k) * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
      for (std::size_t i : text_fills_) apply(plans_[i], y0, y1);
    });
  }
  text_fills_.clear();
  cairo_surface_mark_dirty(target);
}

double Renderer::run_width(const TextRun& r) {
  Font* f = font();
  if (!f) return 0;
  layout::FontMetrics fm{&f->metrics()};
  return layout::FontMetrics::text_width(&fm, r.text.data(), r.text.size(), r.font_size);
}

// Returns the distance to add to y, positive downwards. At font size 20 with 1000 units per em,
// ascent 800 and descent 200, Hanging gives 12.8, Central 6 and TextAfterEdge -4.
double Renderer::baseline_shift(const TextRun& r, const Font& f) {
  double k = r.font_size / f.upem();
  switch (r.baseline) {
    case Baseline::Auto:
    case Baseline::Alphabetic: return 0;
    case Baseline::Hanging: return 0.8 * f.ascent() * k;
    case Baseline::TextBeforeEdge: return f.ascent() * k;
    case Baseline::Central: return (f.ascent() - f.descent()) / 2 * k;
    case Baseline::Middle: return f.x_height() / 2 * k;
    case Baseline::TextAfterEdge:
    case Baseline::Ideographic: return -f.descent() * k;
    case Baseline::Mathematical: return 0.5 * f.ascent() * k;
  }
  return 0;
}

std::vector<Renderer::Placed> Renderer::place(const Text& t) {
  std::vector<Placed> out(t.runs.size());
  double px = 0, py = 0;
  std::size_t chunk_start = 0;
  // Shifts a finished chunk by the anchor of its first run; anchors of later runs in it are
  // ignored. For Middle, runs of width 30 and 20 starting at 100 end at 150, so both move left by
  // 25, to 75 and 105. The pen px is not moved, so a following run that sets only y continues from
  // the unshifted position.
  auto finish = [&](std::size_t end) {
    if (chunk_start >= end) return;
    Anchor a = t.runs[chunk_start].anchor;
    if (a == Anchor::Start) return;
    double x_begin = out[chunk_start].x, x_end = out[end - 1].x + out[end - 1].width;
    double shift = a == Anchor::Middle ? (x_end - x_begin) / 2 : (x_end - x_begin);
    for (std::size_t k = chunk_start; k < end; ++k) out[k].x -= shift;
  };
  for (std::size_t i = 0; i < t.runs.size(); ++i) {
    const TextRun& r = t.runs[i];
    if (i > 0 && (r.x || r.y)) {
      finish(i);
      chunk_start = i;
    }
    if (r.x) px = *r.x;
    if (r.y) py = *r.y;
    px += r.dx;
    py += r.dy;
    double w = run_width(r);
    out[i] = Placed{px, py, w};
    px += w;
  }
  finish(t.runs.size());
  return out;
}

Box Renderer::text_box(const Text& t, const std::vector<Placed>& placed) {
  Box b;
  Font* f = font();
  if (!f) return b;
  for (std::size_t i = 0; i < t.runs.size(); ++i) {
    const TextRun& r = t.runs[i];
    double k = r.font_size / f->upem();
    double y = placed[i].y + baseline_shift(r, *f);
    b.add(placed[i].x, y - f->ascent() * k);
    b.add(placed[i].x + placed[i].width, y + f->descent() * k);
  }
  return b;
}

// Returns false if the run draws nothing. Otherwise it leaves the visible glyphs, possibly none,
// in run_glyphs_, which the next call overwrites. The context must already carry the text's
// matrix, since the clip extents are read in its user space.
bool Renderer::setup_run(const Text& t, const std::vector<Placed>& placed, std::size_t i, Font& f, RunSetup& out) {
  const TextRun& r = t.runs[i];
  const PaintStyle& s = doc_.styles[r.style];
  // The negated comparisons also reject a NaN font size.
  if (!paints(s) || !(r.font_size > 0) || !(r.font_size < 1e6)) return false;
  float scale = static_cast<float>(r.font_size) / static_cast<float>(f.upem());
  double k = r.font_size / f.upem();
  {
    Box run;
    run.add(placed[i].x, placed[i].y - 2 * r.font_size);
    run.add(placed[i].x + placed[i].width, placed[i].y + 2 * r.font_size);
    if (!within_guard(device_box(run)) || r.font_size * device_scale() > 1e5) return false;
  }
  bool fill = s.fill.kind != Paint::Kind::None && s.fill_opacity > 0;
  bool stroke = s.stroke.kind != Paint::Kind::None && s.stroke_opacity > 0;
  // Only glyphs whose box (grown by the stroke's reach) meets the visible region are added
  // to the path: what lies outside the pixmap or the clip costs nothing to draw.
  double vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;
  cairo_clip_extents(cr_, &vx0, &vy0, &vx1, &vy1);
  // A mitred corner can reach well past the outline: width 2 with miter limit 4 gives 9 units,
  // against 1 for a fill alone.
  double reach = stroke ? s.stroke_width * std::max(1.0, s.miter_limit) + 1 : 1;
  if (!(reach < HUGE_VAL)) reach = HUGE_VAL;  // (a NaN width too: then nothing is left out)
  vx0 -= reach, vy0 -= reach, vx1 += reach, vy1 += reach;
  double pen = placed[i].x;
  double y = placed[i].y + baseline_shift(r, f);
  const auto& fm = f.metrics();
  run_glyphs_.clear();
  for (std::size_t pos = 0; pos < r.text.size();) {
    std::uint32_t cp = layout::utf8_next(r.text.data(), r.text.size(), pos);
    std::uint16_t glyph = fm.glyph_for(cp);
    const Font::Outline* o = f.outline(scratch(), glyph, r.bold);
    // The outline is drawn scaled by (k, -k) from the pen.
    if (o && o->path->num_data > 0 && pen + k * o->x1 >= vx0 && pen + k * o->x0 <= vx1 &&
        y - k * o->y0 >= vy0 && y - k * o->y1 <= vy1)
      run_glyphs_.push_back(PlacedGlyph{o, pen});
    // Advances for culled and empty glyphs too, such as spaces; otherwise the later glyphs would
    // slide left.
    pen += static_cast<double>(static_cast<float>(fm.advance(glyph)) * scale);
  }
  out = RunSetup{fill, stroke, y, k};
  return true;
}

void Renderer::draw_text(std::uint32_t node, const Text& t, double alpha) {
  Font* f = font();
  if (!f) return;
  // The coverage of text fills taken before stays queued: this text's may join it.
  end_blits();
  if (!strokes_.empty()) flush_strokes();
  if (node >= planned_to_ && node < siblings_end_) plan_texts(node);
  if (take_plans(node, alpha)) return;
  // This text goes straight to the target, so fills queued by earlier texts have to land first to
  // stay beneath it.
  flush_text_fills();
  auto placed = place(t);
  cairo_matrix_t base;
  cairo_get_matrix(cr_, &base);
  Box box = text_box(t, placed);
  for (std::size_t i = 0; i < t.runs.size(); ++i) {
    const PaintStyle& s = doc_.styles[t.runs[i].style];
    RunSetup run;
    if (!setup_run(t, placed, i, *f, run)) continue;
    cairo_new_path(cr_);
    append_glyphs(cr_, base, run_glyphs_.data(), run_glyphs_.size(), run.y, run.k);
    if (run.fill && set_paint(s.fill, s.fill_opacity * alpha, box, false)) {
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      // Keeps the path when a stroke follows, since the stroke uses the same outlines and is
      // painted over the fill.
      run.stroke ? cairo_fill_preserve(cr_) : cairo_fill(cr_);
    }
    if (run.stroke) set_stroke(cr_, s);
    if (run.stroke && set_paint(s.stroke, s.stroke_opacity * alpha, box, true)) cairo_stroke(cr_);
    // Drops a path that no fill or stroke consumed, for instance when set_paint returns false.
    cairo_new_path(cr_);
  }
}

// Appends outlines to the current path of c, whose matrix must equal base on entry. cairo
// transforms points as they are added, so resetting the matrix after each glyph leaves earlier
// ones in place and keeps the translations from accumulating.
void Renderer::append_glyphs(cairo_t* c, const cairo_matrix_t& base, const PlacedGlyph* glyphs, std::size_t n,
                            double y, double k) {
  for (std::size_t g = 0; g < n; ++g) {
    cairo_translate(c, glyphs[g].pen, y);
    cairo_scale(c, k, -k);
    cairo_append_path(c, glyphs[g].outline->path);
    cairo_set_matrix(c, &base);
  }
}

}  // namespace tvx::raster::detail
