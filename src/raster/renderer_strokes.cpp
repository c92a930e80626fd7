// The strokes of the renderer: long strokes queued under one state of the context and drawn on
// the worker pool (polylines band by band, by our own stroker or cairo under the same clips and
// matrix; other paths side by side on layers the size of the target), translucent, dashed and
// short polylines joining the bands where cairo would take minutes, the dashes made as cairo
// makes them, and the bounds on a stroke's dashes and width. The bytes never depend on the
// number of threads nor on the order the bands are drawn in.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/clamped.hpp"
#include "raster/renderer.hpp"

namespace tvx::raster::detail {

bool Renderer::queue_stroke(const Node& n, const PaintStyle& s, double alpha, const Box& dev, const PaintStyle* ours_style,
                            bool tangled_only) {
  if (s.stroke.kind != Paint::Kind::Color || !(s.stroke_width > 0)) return false;
  const bool polyline = is_polyline(n);
  if (!polyline && !s.dash.empty() && (dashes_cover(s) || ours_style))
    if (const std::optional<PathData> outline = stroke_outline(n))
      if (queue_path(n, *outline, true, s, alpha, dev, ours_style, true, &*outline)) return true;
  if (n.kind != NodeKind::Path) return false;
  return queue_path(n, doc_.path(n.data), polyline, s, alpha, dev, ours_style, tangled_only, nullptr);
}

bool Renderer::dashes_cover(const PaintStyle& s) {
  double period = 0, gap = 0;
  const bool odd = s.dash.size() % 2;
  for (std::size_t i = 0; i < s.dash.size(); ++i) {
    period += s.dash[i];
    if (odd || i % 2) gap = std::max(gap, s.dash[i]);
  }
  const double count = static_cast<double>(odd ? s.dash.size() : s.dash.size() / 2);
  const double spacing = (odd ? 2 * period : period) / count;
  return (s.cap != LineCap::Butt && gap <= s.stroke_width) || spacing * device_scale() < kBandDashSpacing;
}

std::optional<PathData> Renderer::stroke_outline(const Node& n) {
  if (n.kind != NodeKind::Line && n.kind != NodeKind::Rect && n.kind != NodeKind::Circle &&
      n.kind != NodeKind::Ellipse && n.kind != NodeKind::Path)
    return std::nullopt;
  cairo_t* sc = scratch();
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_set_matrix(sc, &m);
  cairo_set_tolerance(sc, cairo_get_tolerance(cr_));
  cairo_new_path(sc);
  add_path(sc, n.kind, n.g, n.data);
  cairo_path_t* flat = cairo_copy_path_flat(sc);
  cairo_new_path(sc);
  cairo_identity_matrix(sc);
  cairo_set_tolerance(sc, kTolerance);
  std::optional<PathData> out;
  if (flat->status == CAIRO_STATUS_SUCCESS) {
    out.emplace();
    double x0 = 0, y0 = 0;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
      const cairo_path_data_t* d = &flat->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
          x0 = d[1].point.x, y0 = d[1].point.y;
          out->move(x0, y0);
          break;
        case CAIRO_PATH_LINE_TO: out->line(d[1].point.x, d[1].point.y); break;
        case CAIRO_PATH_CLOSE_PATH: out->line(x0, y0); break;
        case CAIRO_PATH_CURVE_TO: break;  // (none in a flat path)
      }
    }
    if (out->verbs.size() < 2 || out->verbs[0] != PathData::Move) out.reset();
  }
  cairo_path_destroy(flat);
  return out;
}

bool Renderer::queue_path(const Node& n, const PathView& path, bool polyline, const PaintStyle& s, double alpha,
                          const Box& dev, const PaintStyle* ours_style, bool tangled_only, const PathData* outline) {
  const bool is_long = path.verbs.size() >= kLayerStrokeVerbs;
  if (!polyline && (tangled_only || !is_long || worker_count() < 2)) return false;
  const double paint_alpha = s.stroke.color.a / 255.0 * (s.stroke_opacity * alpha);
  const bool opaque = paint_alpha == 1.0;
  if (!opaque && !(polyline && paint_alpha > 0 && paint_alpha < 1)) return false;
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER) return false;
  if (clip_stack_.back().kind == DeviceClip::Kind::Complex) return false;
  cairo_surface_t* target = cairo_get_group_target(cr_);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
      cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
    return false;
  const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  const int layer_stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  const std::uint64_t bytes = std::uint64_t(std::max(0, layer_stride)) * std::uint64_t(std::max(0, h));
  if (bytes == 0 || kMaxLayerBytes / bytes < 2) return false;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  if (ox != std::floor(ox) || oy != std::floor(oy) || std::abs(ox) > kGuard || std::abs(oy) > kGuard) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Rows within reach of the stroke (dev holds its width): miter tips and caps and a margin,
  // beyond the rows of cairo's own estimate of where a stroke can reach.
  const double reach = s.stroke_width * device_scale() * (1.5 * std::max(1.0, s.miter_limit) + 1) + 4;
  auto row = [&](double y) { return clamped<int>(y + oy, 0, h); };
  // How far a miter tip, a square cap or a round join reaches from its segment, in device
  // pixels (the matrix stretches no length by more than sqrt(2) times device_scale), and a
  // pixel of anti-aliasing with a pixel to spare.
  const double segment_reach =
      s.stroke_width / 2 * std::max({1.0, s.miter_limit, M_SQRT2}) * device_scale() * M_SQRT2 + 2;
  QueuedStroke q{&n, &s, row(std::floor(dev.y0 - reach)), row(std::ceil(dev.y1 + reach)), segment_reach};
  q.opacity = paint_alpha, q.alpha = alpha;
  q.outline = outline;
  bool banded = polyline && opaque && is_long && s.dash.empty();
  std::optional<DashedPath> dashes;  // made to be judged, kept when the stroke is banded
  // A dashed polyline whose pattern cairo's road would stretch takes the bands with its dashes as
  // they are whenever our stroker can draw it.
  bool kept_dashes = false;
  if (polyline && !banded) {
    bool anywhere = false;
    const bool ours = band_style(s, m, ox, oy, anywhere).has_value();
    // (the pattern as it is for our stroker: its dashes when ours draws them)
    const PaintStyle& finer = ours_style ? *ours_style : s;
    if (ours && ours_style) {
      banded = kept_dashes = true;
      q.style = &finer;
    } else if (ours && tangled(q, m, ox, oy, h)) {
      banded = true;
      q.style = &finer;
    } else if (ours && !s.dash.empty()) {
      q.style = &finer;
      dashes = dashed(path, finer, m);
      q.dashes = &*dashes;
      banded = tangled(q, m, ox, oy, h);
      q.dashes = nullptr;
      if (!banded && q.style != &s) {
        // drawn by cairo, or deferred to be (the pattern stretched for cairo)
        q.style = &s;
        dashes.reset();
      }
    }
    // (A long opaque one not tangled goes to the layers, or to cairo on the target when
    // there is one thread: the same bytes. Whether a stroke joins the bands never depends
    // on the number of threads: a stroke deferred there may be drawn by our stroker.)
    if (tangled_only && !banded) return false;
    if (!banded && !(opaque && is_long)) {
      if (!ours) return false;
      banded = q.deferred = true;
    }
  }
  if (!banded && worker_count() < 2) return false;
  if (!strokes_.empty() && (banded != strokes_banded_ || std::memcmp(&m, &strokes_matrix_, sizeof m) != 0))
    flush_strokes();
  if (strokes_.empty()) {
    // A layer's matrix is set whole: its inverse (which the stroker works with) must be the
    // one cr_ holds.
    cairo_t* sc = scratch();
    cairo_set_matrix(sc, &m);
    bool same = true;
    for (int axis = 0; axis < 2; ++axis) {
      double ax = axis == 0, ay = axis == 1, bx = ax, by = ay;
      cairo_device_to_user_distance(cr_, &ax, &ay);
      cairo_device_to_user_distance(sc, &bx, &by);
      same = same && ax == bx && ay == by;
    }
    cairo_identity_matrix(sc);
    if (!same) return false;
    strokes_matrix_ = m;
  }
  // (after any flush above, which frees the dashes it drew; a deferred dashed polyline keeps
  // the dashes it was judged by)
  const std::uint64_t most =
      banded ? kMaxBandStrokes : std::min<std::uint64_t>(kMaxLayerStrokes, kMaxLayerBytes / bytes);
  strokes_banded_ = banded;
  if (kept_dashes) {
    // The dashes made a turn of kMaxBandDashes at a time, each turn queued as a stroke of its own
    // (a turn ends in a gap, so no dash is cut in two). Past that many dashes in all, only the
    // stretches of the segments within reach of the target are cut into dashes: the work goes by
    // the dashes that can show.
    Dasher dasher(path, *q.style, m);
    if (dash_count(n, *q.style) > kMaxBandDashes) {
      Box seen{-ox - q.reach, -oy - q.reach, w - ox + q.reach, h - oy + q.reach};
      dasher.see(seen);
    }
    q.outline = nullptr;
    for (bool done = false; !done;) {
      DashedPath& d = dash_paths_.emplace_back();
      done = dasher.run(d, static_cast<std::size_t>(kMaxBandDashes));
      q.dashes = &d;
      dash_bytes_ += dash_bytes(d);
      strokes_.push_back(q);
      if (strokes_.size() >= most || dash_bytes_ >= kMaxQueuedDashBytes) flush_strokes();
    }
    return true;
  }
  if (banded && !s.dash.empty()) {
    dash_paths_.push_back(dashes ? std::move(*dashes) : dashed(path, *q.style, m));
    q.dashes = &dash_paths_.back();
    q.outline = nullptr;  // (the dashes hold their own pieces)
    dash_bytes_ += dash_bytes(*q.dashes);
  }
  strokes_.push_back(q);
  if (strokes_.size() >= most || dash_bytes_ >= kMaxQueuedDashBytes) flush_strokes();
  return true;
}

bool Renderer::is_polyline(const Node& n) const {
  if (n.kind != NodeKind::Path) return false;
  const PathView path = doc_.path(n.data);
  return path.verbs.size() >= 2 && path.verbs[0] == PathData::Move &&
         std::all_of(path.verbs.begin(), path.verbs.end(),
                     [](PathData::Verb v) { return v == PathData::Move || v == PathData::Line; });
}

std::uint64_t Renderer::dash_bytes(const DashedPath& d) {
  return (d.path.pts.size() + d.dirs.size()) * sizeof(double) + d.path.verbs.size();
}

void Renderer::stroke_queued(cairo_t* c, const QueuedStroke& q) {
  const auto& col = q.style->stroke.color;
  const PathView path = path_of(q);
  cairo_new_path(c);
  for (std::size_t v = 0; v < path.verbs.size(); ++v)
    (path.verbs[v] == PathData::Move ? cairo_move_to : cairo_line_to)(c, path.pts[2 * v], path.pts[2 * v + 1]);
  cairo_set_source_rgba(c, col.r / 255.0, col.g / 255.0, col.b / 255.0, q.opacity);
  set_stroke(c, *q.style);
  if (q.dashes) cairo_set_dash(c, nullptr, 0, 0);
  cairo_stroke(c);
  cairo_new_path(c);
}

void Renderer::stroke_in_turn(const QueuedStroke& q) {
  const Node& n = *q.node;
  const PaintStyle& s = *q.style;
  const Box box = geometry_box(doc_, n.kind, n.g, n.data);
  const KeptTolerance kept(cr_);
  cairo_new_path(cr_);
  add_path(cr_, n.kind, n.g, n.data);
  set_stroke(cr_, s);
  if (set_paint(s.stroke, s.stroke_opacity * q.alpha, box, true)) cairo_stroke(cr_);
  cairo_new_path(cr_);
}

void Renderer::stroke_path(cairo_t* c, const Node& n, const PaintStyle& s, double opacity) {
  const auto& col = s.stroke.color;
  const KeptTolerance kept(c);
  cairo_new_path(c);
  add_path(c, n.kind, n.g, n.data);
  cairo_set_source_rgba(c, col.r / 255.0, col.g / 255.0, col.b / 255.0, opacity);
  set_stroke(c, s);
  cairo_stroke(c);
  cairo_new_path(c);
}

void Renderer::flush_strokes() {
  flush_text_fills();
  if (strokes_.empty()) return;
  std::vector<QueuedStroke> queue;
  queue.swap(strokes_);
  std::deque<DashedPath> dash_paths;  // what the queue's dashed polylines point to, freed after
  dash_paths.swap(dash_paths_);
  dash_bytes_ = 0;
  if (strokes_banded_) {
    if (draw_banded(queue)) return;
    // The deferred strokes are not tangled together: each drawn by cairo in its turn, the
    // others between them band by band.
    for (std::size_t i = 0; i < queue.size();) {
      if (queue[i].deferred) {
        stroke_in_turn(queue[i++]);
        continue;
      }
      std::size_t j = i;
      while (j < queue.size() && !queue[j].deferred) ++j;
      std::vector<QueuedStroke> part(queue.begin() + static_cast<std::ptrdiff_t>(i),
                                     queue.begin() + static_cast<std::ptrdiff_t>(j));
      draw_banded(part);
      i = j;
    }
    return;
  }
  cairo_surface_t* target = cairo_get_group_target(cr_);
  const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  const int stride = cairo_image_surface_get_stride(target);
  const int layer_stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  const std::size_t bytes = static_cast<std::size_t>(layer_stride) * static_cast<std::size_t>(h);
  // Layers, freed again below: only the rows each stroke reaches are zeroed and drawn, so
  // that is all the memory they take (calloc would zero the whole of a block the heap hands
  // out again); the other rows are neither drawn nor read.
  std::vector<std::unique_ptr<unsigned char, FreeDeleter>> owned;
  std::vector<unsigned char*> layers;
  while (queue.size() > 1 && layers.size() < queue.size()) {
    auto* p = static_cast<unsigned char*>(std::malloc(bytes));
    if (!p) break;
    owned.emplace_back(p);
    layers.push_back(p);
  }
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  if (queue.size() == 1 || layers.size() < queue.size() || !data) {
    // One stroke (or no memory for the layers): drawn on the target as they come.
    for (const QueuedStroke& q : queue) stroke_path(cr_, *q.node, *q.style);
    return;
  }
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  parallel_chunks(queue.size(), [&](std::size_t i) {
    // The rows the stroke can reach, zeroed first (a fresh page read before it is written
    // would be copied on the write, which costs every thread of the process a TLB flush).
    const int r0 = queue[i].row0, r1 = queue[i].row1;
    if (r0 >= r1) return;
    std::memset(layers[i] + static_cast<std::size_t>(r0) * layer_stride, 0,
                static_cast<std::size_t>(r1 - r0) * layer_stride);
    cairo_surface_t* surf = cairo_image_surface_create_for_data(layers[i], CAIRO_FORMAT_A8, w, h, layer_stride);
    cairo_surface_set_device_offset(surf, ox, oy);
    cairo_t* c = cairo_create(surf);
    apply_clips(c);
    cairo_set_matrix(c, &strokes_matrix_);
    stroke_path(c, *queue[i].node, *queue[i].style);
    cairo_destroy(c);
    cairo_surface_flush(surf);
    cairo_surface_destroy(surf);
  });
  const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
  parallel_chunks(static_cast<std::size_t>(n_bands), [&](std::size_t k) {
    const int y0 = static_cast<int>(k) * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const auto& col = queue[i].style->stroke.color;
      const std::uint32_t pixel = 0xff000000u | (std::uint32_t(col.r) << 16) | (std::uint32_t(col.g) << 8) | col.b;
      for (int y = std::max(y0, queue[i].row0); y < std::min(y1, queue[i].row1); ++y)
        lerp_coverage_span(reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride),
                           layers[i] + static_cast<std::size_t>(y) * layer_stride, w, pixel);
    }
  });
  cairo_surface_mark_dirty(target);
}

bool Renderer::draw_banded(const std::vector<QueuedStroke>& queue) {
  cairo_surface_t* target = cairo_get_group_target(cr_);
  const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  const int stride = cairo_image_surface_get_stride(target);
  const int band_stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  const bool deferred = std::any_of(queue.begin(), queue.end(), [](const QueuedStroke& q) { return q.deferred; });
  std::unique_ptr<unsigned char, FreeDeleter> block(
      static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(band_stride) * static_cast<std::size_t>(h))));
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  if (!block || !data) {
    if (deferred) return false;
    for (const QueuedStroke& q : queue) stroke_queued(cr_, q);
    return true;
  }
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  const cairo_matrix_t m = strokes_matrix_;
  const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
  const std::size_t bands = static_cast<std::size_t>(n_bands);
  // The segments of each stroke sorted into the bands they reach, once: per stroke and band,
  // the runs of consecutive segments the band strokes (a stroke's own chunk of the pool).
  std::vector<std::vector<BandRun>> runs(queue.size() * bands);
  parallel_chunks(queue.size(), [&](std::size_t i) {
    band_runs(path_of(queue[i]), queue[i], m, oy, h, runs.data() + i * bands);
  });
  // Our own stroker takes a band's share of a stroke as band_style says, when its paint
  // stays within the whole pixels of the clip; cairo draws the rest.
  std::vector<std::optional<BandStrokeStyle>> own(queue.size());
  std::vector<char> anywhere(queue.size(), 0);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    bool every_band = false;
    own[i] = band_style(*queue[i].style, m, ox, oy, every_band);
    anywhere[i] = every_band;
  }
  // The bands where the queued strokes together are tangled.
  // (found when a band first asks, unless the deferred strokes ask for every band first)
  auto tangled_layer = [&](std::size_t k) {
    if (queue.size() < 2) return false;
    const int y0 = static_cast<int>(k) * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
    std::vector<BandShare> shares;
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const std::vector<BandRun>& mine = runs[i * bands + k];
      if (mine.empty() || !own[i]) continue;
      BandStrokeStyle st = *own[i];
      st.dy -= y0;
      shares.push_back(BandShare{path_of(queue[i]).pts.data(), mine.data(), mine.size(), st});
    }
    return shares.size() > 1 && tangled_band(shares.data(), shares.size(), y1 - y0);
  };
  enum Layer : char { kUnknown, kCalm, kTangled };
  std::vector<char> layer(bands, kUnknown);
  if (deferred) {
    parallel_chunks(bands, [&](std::size_t k) { layer[k] = tangled_layer(k) ? kTangled : kCalm; });
    if (std::none_of(layer.begin(), layer.end(), [](char t) { return t == kTangled; })) return false;
  }
  // The bands by their work, most first (ties by band): a crowded band starts before the
  // sparse ones instead of holding up the end. The order decides no byte.
  std::vector<std::size_t> work(bands, 0), order(bands);
  for (std::size_t i = 0; i < queue.size(); ++i)
    for (std::size_t k = 0; k < bands; ++k)
      for (const BandRun& r : runs[i * bands + k]) work[k] += kBandRunWork + (r.end - r.begin);
  for (std::size_t k = 0; k < bands; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return work[a] > work[b]; });
  const DeviceClip clip = clip_stack_.back();
  const std::size_t words = static_cast<std::size_t>(w + 63) / 64;
  // Blocks for the coverage a band keeps of each stroke (below), handed from band to band: at
  // most one a thread, each of the most a band may keep, all freed with the queue.
  const std::size_t kept_bytes = std::min<std::size_t>(
      kMaxHiddenCoverageBytes, queue.size() * static_cast<std::size_t>(kLayerBandRows) * band_stride);
  std::mutex kept_mutex;
  std::vector<std::unique_ptr<unsigned char[]>> kept_blocks;
  auto take_cover = [&] {
    {
      const std::lock_guard<std::mutex> lock(kept_mutex);
      if (!kept_blocks.empty()) {
        std::unique_ptr<unsigned char[]> block = std::move(kept_blocks.back());
        kept_blocks.pop_back();
        return block;
      }
    }
    return std::unique_ptr<unsigned char[]>(new unsigned char[kept_bytes]);
  };
  auto give_cover = [&](std::unique_ptr<unsigned char[]> block) {
    const std::lock_guard<std::mutex> lock(kept_mutex);
    kept_blocks.push_back(std::move(block));
  };
  parallel_chunks(bands, [&](std::size_t chunk) {
    const std::size_t k = order[chunk];
    const int y0 = static_cast<int>(k) * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
    unsigned char* band = block.get() + static_cast<std::size_t>(y0) * band_stride;
    // Whose the band's share of each stroke is: our stroker's (cut to the clip unless its
    // paint stays within) or cairo's. (A tangled band is ours even where its paint passes
    // the clip.)
    enum Way : char { kNone, kCairo, kOurs, kOursCut };
    std::vector<char> way(queue.size(), kNone);
    auto layer_tangled = [&] {
      if (layer[k] == kUnknown) layer[k] = tangled_layer(k) ? kTangled : kCalm;
      return layer[k] == kTangled;
    };
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const std::vector<BandRun>& mine = runs[i * bands + k];
      if (mine.empty()) continue;
      way[i] = kCairo;
      if (!own[i]) continue;
      const PathView path = path_of(queue[i]);
      BandStrokeStyle st = *own[i];
      st.dy -= y0;
      const bool within = within_clip(path.pts.data(), mine, st, clip, ox, oy - y0, w, y1 - y0);
      if ((anywhere[i] && within) || dirs_of(queue[i]) || layer_tangled() ||
          tangled_band(path.pts.data(), mine, st, y1 - y0))
        way[i] = within ? kOurs : kOursCut;
    }
    // The pixels whose paint does not matter for each stroke: those an opaque polyline drawn
    // after it by our stroker, uncut and undashed, paints at full coverage, where its colour
    // replaces whatever lies below. A stroke is left out of the rows where it paints only such
    // pixels (the last strokes of a dense layer cover most of the band), which changes no byte
    // of the result.
    // (Only where the strokes that can hide others are dense: more segments in the band than
    // kHiddenSegmentsPerColumn a column of it, as in a layer of many series jumping up and down;
    // else finding those pixels costs more than the rows they leave out. No byte depends on it.)
    const std::size_t size = words * static_cast<std::size_t>(y1 - y0);
    const std::size_t band_bytes = static_cast<std::size_t>(y1 - y0) * band_stride;
    auto hides = [&](std::size_t i) { return way[i] == kOurs && !dirs_of(queue[i]) && queue[i].opacity == 1.0; };
    std::size_t hiding = 0, shares = 0;  // segments of the strokes that can hide others; strokes in the band
    for (std::size_t i = 0; i < queue.size(); ++i) {
      shares += !runs[i * bands + k].empty();
      if (i > 0 && hides(i))
        for (const BandRun& r : runs[i * bands + k]) hiding += r.end - r.begin;
    }
    bool dense = queue.size() > 1 && hiding >= kHiddenSegmentsPerColumn * static_cast<std::size_t>(w);
    if (dense) {
      // (and only where they lie deep on each other: the paint of their segments over the band
      // kHiddenDepth times its pixels or more; a band of short segments each a few rows high,
      // as a random walk's, is drawn faster without)
      double paint = 0;
      for (std::size_t i = 1; i < queue.size(); ++i) {
        if (!hides(i)) continue;
        const BandStrokeStyle& st = *own[i];
        const double* pts = path_of(queue[i]).pts.data();
        const double width = 2 * st.half_width;
        for (const BandRun& r : runs[i * bands + k])
          for (std::size_t v = r.begin; v < r.end; ++v) {
            const double ya = st.scale * pts[2 * v - 1] + st.dy, yb = st.scale * pts[2 * v + 1] + st.dy;
            const double lo = std::max(std::min(ya, yb) - st.half_width, double(y0));
            const double hi = std::min(std::max(ya, yb) + st.half_width, double(y1));
            if (hi > lo) paint += (hi - lo) * width;
          }
      }
      dense = paint >= kHiddenDepth * double(y1 - y0) * w;
    }
    // Stroke i's coverage of the band into `cover` (zero before), its hidden pixels `hidden` (or
    // none), and the columns of each row that hold it into `span` (two a row).
    const int rows = y1 - y0;
    auto draw = [&](std::size_t i, unsigned char* cover, const std::uint64_t* hidden, std::int32_t* span) {
      const QueuedStroke& q = queue[i];
      const std::vector<BandRun>& mine = runs[i * bands + k];
      bool drawn = false;
      if (way[i] == kOurs || way[i] == kOursCut) {
        BandStrokeStyle st = *own[i];
        st.dy -= y0;
        const BandClip cut{clip.x0 + ox, clip.y0 + oy - y0, clip.x1 + ox, clip.y1 + oy - y0};
        drawn = stroke_band(path_of(q).pts.data(), mine.data(), mine.size(), st, cover, w, rows, band_stride,
                            dirs_of(q), way[i] == kOursCut ? &cut : nullptr, hidden, span);
      }
      if (!drawn) {
        cairo_band(q, mine, cover, w, rows, band_stride, ox, oy - y0);
        for (int r = 0; r < rows; ++r) span[2 * r] = 0, span[2 * r + 1] = w;
      }
    };
    // Stroke i's coverage of the band applied to the target's rows it can reach.
    auto apply = [&](std::size_t i, const unsigned char* cover, const std::int32_t* span) {
      const QueuedStroke& q = queue[i];
      const auto& col = q.style->stroke.color;
      const CoverageColour colour = coverage_colour(col.r, col.g, col.b, q.opacity);
      for (int y = std::max(y0, q.row0); y < std::min(y1, q.row1); ++y) {
        const std::int32_t* s = span + 2 * (y - y0);
        if (s[0] < s[1])
          apply_coverage_span(reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride) + s[0],
                              cover + static_cast<std::size_t>(y - y0) * band_stride + s[0], s[1] - s[0], colour);
      }
    };
    // (two a row: of the stroke drawn, or of each stroke a band keeps, by its slot)
    std::vector<std::int32_t> spans;
    if (dense && shares * band_bytes <= kMaxHiddenCoverageBytes) {
      // The coverage of every stroke kept until all are drawn: the strokes drawn from the last
      // to the first, each with the pixels the later ones that hide others paint at full
      // coverage (coverage_opaque), then applied in order.
      std::unique_ptr<unsigned char[]> kept = take_cover();
      spans.resize(shares * static_cast<std::size_t>(rows) * 2);
      auto span_of = [&](const unsigned char* cover) {
        return spans.data() + static_cast<std::size_t>(cover - kept.get()) / band_bytes * rows * 2;
      };
      std::vector<std::uint64_t> hidden(size, 0);
      std::vector<unsigned char*> cover_of(queue.size(), nullptr);
      std::size_t slot = shares;
      for (std::size_t i = queue.size(); i-- > 0;) {
        if (runs[i * bands + k].empty()) continue;
        unsigned char* cover = cover_of[i] = kept.get() + --slot * band_bytes;
        std::memset(cover, 0, band_bytes);
        draw(i, cover, hidden.data(), span_of(cover));
        if (!hides(i)) continue;
        const int r0 = std::max(y0, queue[i].row0) - y0, r1 = std::min(y1, queue[i].row1) - y0;
        for (int r = r0; r < r1; ++r)
          coverage_opaque(cover + static_cast<std::size_t>(r) * band_stride, w,
                          hidden.data() + static_cast<std::size_t>(r) * words);
      }
      for (std::size_t i = 0; i < queue.size(); ++i)
        if (cover_of[i]) apply(i, cover_of[i], span_of(cover_of[i]));
      give_cover(std::move(kept));
      return;
    }
    // (else the pixels each later stroke's segments cover whole by themselves: band_inner)
    std::vector<std::uint64_t> hidden;
    if (dense && size * queue.size() * sizeof(std::uint64_t) <= kMaxHiddenBytes) {
      hidden.assign(size * queue.size(), 0);
      for (std::size_t i = queue.size() - 1; i > 0; --i) {
        std::uint64_t* after = hidden.data() + (i - 1) * size;
        std::memcpy(after, hidden.data() + i * size, size * sizeof(std::uint64_t));
        const QueuedStroke& q = queue[i];
        if (!hides(i)) continue;
        BandStrokeStyle st = *own[i];
        st.dy -= y0;
        const std::vector<BandRun>& mine = runs[i * bands + k];
        band_inner(path_of(q).pts.data(), mine.data(), mine.size(), st, nullptr, w, y1 - y0, after);
      }
    }
    // (the band zeroed once, and after each stroke the columns it wrote)
    std::memset(band, 0, band_bytes);
    spans.resize(static_cast<std::size_t>(rows) * 2);
    std::int32_t* span = spans.data();
    for (std::size_t i = 0; i < queue.size(); ++i) {
      if (runs[i * bands + k].empty()) continue;
      draw(i, band, hidden.empty() ? nullptr : hidden.data() + i * size, span);
      apply(i, band, span);
      for (int r = 0; r < rows; ++r)
        if (span[2 * r] < span[2 * r + 1])
          std::memset(band + static_cast<std::size_t>(r) * band_stride + span[2 * r], 0, span[2 * r + 1] - span[2 * r]);
    }
  });
  cairo_surface_mark_dirty(target);
  return true;
}

std::optional<BandStrokeStyle> Renderer::band_style(const PaintStyle& st, const cairo_matrix_t& m, double ox,
                                                   double oy, bool& anywhere) {
  anywhere = false;
  const double half_width = st.stroke_width * m.xx / 2;
  if (!(m.xy == 0 && m.yx == 0 && m.xx == m.yy && m.xx > 0) || !(half_width <= kOwnStrokeHalfWidth) ||
      (st.join == LineJoin::Miter && !(st.miter_limit <= kOwnStrokeMiterLimit)))
    return std::nullopt;
  BandStrokeStyle bs{m.xx, m.x0 + ox, m.y0 + oy, half_width, st.join == LineJoin::Miter, st.miter_limit};
  bs.round_join = st.join == LineJoin::Round;
  bs.cap = st.cap == LineCap::Round ? BandCap::Round : st.cap == LineCap::Square ? BandCap::Square : BandCap::Butt;
  anywhere = bs.cap == BandCap::Butt && !bs.round_join;
  return bs;
}

bool Renderer::tangled_band(const BandShare* shares, std::size_t n, int rows) {
  std::uint64_t segments = 0;
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t r = 0; r < shares[s].n_runs; ++r) segments += shares[s].runs[r].end - shares[s].runs[r].begin;
  const std::uint64_t allowed = limits::kBandCrossingsFloor + limits::kBandCrossingsPerSegment * segments;
  return band_overlaps(shares, n, rows, allowed + 1) > allowed || band_crossings(shares, n, rows, allowed + 1) > allowed;
}

bool Renderer::tangled_band(const double* pts, const std::vector<BandRun>& mine, const BandStrokeStyle& st,
                           int rows) {
  const BandShare share{pts, mine.data(), mine.size(), st};
  return tangled_band(&share, 1, rows);
}

bool Renderer::tangled(const QueuedStroke& q, const cairo_matrix_t& m, double ox, double oy, int h) {
  bool anywhere = false;
  const std::optional<BandStrokeStyle> st = band_style(*q.style, m, ox, oy, anywhere);
  if (!st) return false;
  const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
  std::vector<std::vector<BandRun>> runs(static_cast<std::size_t>(n_bands));
  const PathView path = path_of(q);
  band_runs(path, q, m, oy, h, runs.data());
  // The bands judged side by side on the pool when the stroke has many segments (a band found
  // tangled spares the others).
  std::atomic<bool> found{false};
  auto judge = [&](std::size_t c) {
    const int k = static_cast<int>(c);
    if (runs[c].empty() || found.load(std::memory_order_relaxed)) return;
    BandStrokeStyle b = *st;
    b.dy -= k * kLayerBandRows;
    if (tangled_band(path.pts.data(), runs[c], b, std::min(h, (k + 1) * kLayerBandRows) - k * kLayerBandRows))
      found.store(true, std::memory_order_relaxed);
  };
  if (path.verbs.size() >= kParallelTangleVerbs) {
    parallel_chunks(static_cast<std::size_t>(n_bands), judge);
  } else {
    for (std::size_t c = 0; c < static_cast<std::size_t>(n_bands) && !found.load(); ++c) judge(c);
  }
  return found.load();
}

void Renderer::cairo_band(const QueuedStroke& q, const std::vector<BandRun>& mine, unsigned char* band, int w, int rows,
              int band_stride, double ox, double oy) {
  const PathView path = path_of(q);
  const cairo_matrix_t m = strokes_matrix_;
  cairo_surface_t* surf = cairo_image_surface_create_for_data(band, CAIRO_FORMAT_A8, w, rows, band_stride);
  cairo_surface_set_device_offset(surf, ox, oy);
  cairo_t* c = cairo_create(surf);
  apply_clips(c);
  cairo_set_matrix(c, &m);
  cairo_new_path(c);
  const double* pts = path.pts.data();
  for (const BandRun& r : mine) {
    cairo_move_to(c, pts[2 * (r.begin - 1)], pts[2 * (r.begin - 1) + 1]);
    for (std::size_t v = r.begin; v < r.end; ++v) cairo_line_to(c, pts[2 * v], pts[2 * v + 1]);
  }
  const auto& col = q.style->stroke.color;
  cairo_set_source_rgba(c, col.r / 255.0, col.g / 255.0, col.b / 255.0, 1.0);
  set_stroke(c, *q.style);
  if (q.dashes) cairo_set_dash(c, nullptr, 0, 0);
  cairo_stroke(c);
  cairo_destroy(c);
  cairo_surface_flush(surf);
  cairo_surface_destroy(surf);
}

bool Renderer::within_clip(const double* pts, const std::vector<BandRun>& mine, const BandStrokeStyle& st,
                          const DeviceClip& clip, double ox, double oy, int w, int rows) {
  if (clip.kind == DeviceClip::Kind::None) return true;
  if (clip.kind != DeviceClip::Kind::Rect) return false;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const BandRun& r : mine)
    for (std::size_t i = r.begin - 1; i < r.end; ++i) {
      const double x = st.scale * pts[2 * i] + st.dx, y = st.scale * pts[2 * i + 1] + st.dy;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  const double reach = band_stroke_reach(st);
  x0 = std::max(std::floor(x0 - reach), 0.0), x1 = std::min(std::ceil(x1 + reach), double(w));
  y0 = std::max(std::floor(y0 - reach), 0.0), y1 = std::min(std::ceil(y1 + reach), double(rows));
  if (!(x0 < x1 && y0 < y1)) return std::isfinite(x0 + x1 + y0 + y1);
  return x0 >= clip.x0 + ox && x1 <= clip.x1 + ox && y0 >= clip.y0 + oy && y1 <= clip.y1 + oy;
}

bool Renderer::cairo_pattern(const PaintStyle& s, std::vector<double>& dash, double& total) {
  const std::vector<double>& given = s.dash;
  const std::size_t n = given.size();
  dash.clear();
  double on_total = 0, off_total = 0;
  total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (given[i] == 0 && i > 0 && i + 1 < n) {
      ++i;
      dash.back() += given[i];
    } else {
      dash.push_back(given[i]);
    }
    if (given[i] != 0) {
      total += given[i];
      (i % 2 == 0 ? on_total : off_total) += given[i];
    }
  }
  if (dash.size() % 2) total *= 2, on_total += off_total;
  return !(!(total > 0) || total - on_total < kDashEnd);
}

double Renderer::dash_coverage(const PaintStyle& s, const std::vector<double>& dash, double period) {
  // The share of a gap of length g the ends on either side of it cover across the stroke's
  // width w: the whole of it under square ends up to w; under round ends, at each height y from
  // the middle (|y| < r = w / 2), the two half discs reach 2 sqrt(r^2 - y^2) in, at most g:
  // pi r^2 + y0 g - 2 r^2 asin(y0 / r) in all, y0 = sqrt(r^2 - g^2 / 4) (0 for g >= w).
  const double w = s.stroke_width, r = w / 2;
  auto covered = [&](double g) {
    if (!(g > 0)) return 0.0;
    if (s.cap == LineCap::Square) return std::min(g, w);
    if (s.cap != LineCap::Round || !(w > 0)) return 0.0;
    const double y0 = g < w ? std::sqrt(r * r - g * g / 4) : 0.0;
    return std::min(g, (M_PI * r * r + y0 * g - 2 * r * r * std::asin(std::min(1.0, y0 / r))) / w);
  };
  double stroked = 0;
  if (dash.size() % 2) {
    for (double d : dash) stroked += d + covered(d);
  } else {
    for (std::size_t i = 0; i + 1 < dash.size(); i += 2) stroked += dash[i] + covered(dash[i + 1]);
  }
  return std::clamp(stroked / period, 0.0, 1.0);
}

bool Renderer::cairo_dashes(const PaintStyle& s, const cairo_matrix_t& m, std::vector<double>& dash,
                           double& offset) {
  double total = 0;
  if (!cairo_pattern(s, dash, total)) return false;
  offset = std::fmod(s.dash_offset, total);
  if (offset < 0) offset += total;
  if (!(offset > 0)) offset = 0;
  // The stretch of a circle of radius 1 under m, as cairo measures it.
  const double det = m.xx * m.yy - m.yx * m.xy, eps = 1.0 / 256;
  double major = 1;
  if (!(std::abs(det * det - 1) < eps &&
        ((std::abs(m.xy) < eps && std::abs(m.yx) < eps) || (std::abs(m.xx) < eps && std::abs(m.yy) < eps)))) {
    const double i = m.xx * m.xx + m.yx * m.yx, j = m.xy * m.xy + m.yy * m.yy;
    major = std::sqrt(0.5 * (i + j) + std::hypot(0.5 * (i - j), m.xx * m.xy + m.yx * m.yy));
  }
  double period = 0;
  for (double d : dash) period += d;
  if (dash.size() % 2) period *= 2;
  if (!(period * major < kTolerance)) return true;
  covering_pattern(s, dash, period, kTolerance / major, offset);
  return true;
}

void Renderer::covering_pattern(const PaintStyle& s, std::vector<double>& dash, double period, double length,
                                double& offset) {
  const double width = s.stroke_width;
  const double cap_scale = s.cap == LineCap::Round ? kRoundCapShare : s.cap == LineCap::Square ? 1.0 : 0.0;
  double stroked = 0;
  if (dash.size() % 2) {
    for (double d : dash) stroked += d + cap_scale * std::min(d, width);
  } else {
    for (std::size_t i = 0; i + 1 < dash.size(); i += 2) stroked += dash[i] + cap_scale * std::min(dash[i + 1], width);
  }
  const double coverage = std::min(stroked / period, 1.0), scale = length;
  double o = offset;
  bool on = true;
  for (std::size_t i = 0; o > 0 && o >= dash[i];) {
    o -= dash[i];
    on = !on;
    if (++i == dash.size()) i = 0;
  }
  double first = scale * coverage;
  if (s.cap == LineCap::Round)
    first = std::max(scale * (coverage - kRoundCapShare) / (1.0 - kRoundCapShare),
                     scale * coverage - kRoundCapShare * width);
  else if (s.cap == LineCap::Square)
    first = std::max(0.0, scale * coverage - width);
  dash = {first, scale - first};
  offset = on ? 0.0 : first;
}

bool Renderer::one_straight_piece(const Node& n) const {
  if (n.kind == NodeKind::Line) return true;
  if (n.kind != NodeKind::Path) return false;
  const PathView p = doc_.path(n.data);
  return p.verbs.size() == 2 && p.verbs[0] == PathData::Move && p.verbs[1] == PathData::Line && p.arcs.empty();
}

const PaintStyle* Renderer::fine_dash_style(const Node& n, const PaintStyle& s) {
  std::vector<double> dash;
  double period = 0;
  if (!cairo_pattern(s, dash, period)) return nullptr;
  const double count = static_cast<double>(dash.size() % 2 ? dash.size() : dash.size() / 2);
  const double scale = device_scale();
  const double spacing = period / count * scale;
  if (!(spacing < kFineDashSpacing)) return nullptr;
  if (dash_coverage(s, dash, period) < 1 && !one_straight_piece(n)) {
    if (!(spacing < kBandDashSpacing)) return nullptr;
    auto [it, fresh] = coarse_dash_styles_.try_emplace(std::make_pair(&s, scale), s);
    if (fresh) {
      double offset = std::fmod(s.dash_offset, period);
      if (offset < 0) offset += period;
      if (!(offset > 0)) offset = 0;
      covering_pattern(s, dash, period, kBandDashSpacing / scale, offset);
      it->second.dash = std::move(dash);
      it->second.dash_offset = offset;
    }
    return &it->second;
  }
  auto [it, fresh] = fine_dash_styles_.try_emplace(std::make_pair(&s, scale), s);
  if (fresh) {
    it->second.dash.clear();
    it->second.dash_offset = 0;
    it->second.stroke_opacity = s.stroke_opacity * dash_coverage(s, dash, period);
  }
  return &it->second;
}

Renderer::DashedPath Renderer::dashed(const PathView& path, const PaintStyle& s, const cairo_matrix_t& m) {
  Dasher dasher(path, s, m);
  DashedPath out;
  dasher.run(out, std::numeric_limits<std::size_t>::max());
  return out;
}

Renderer::Dasher::Dasher(const PathView& path, const PaintStyle& s, const cairo_matrix_t& m)
    : path_(path), m_(m), round_(s.cap == LineCap::Round) {
  solid_ = !cairo_dashes(s, m, dash_, offset_);
  for (double d : dash_) cycle_ += d;
  if (dash_.size() % 2) cycle_ *= 2;
}

void Renderer::Dasher::start() {
  double o = offset_;
  index_ = 0, on_ = true;
  while (o > 0 && o >= dash_[index_]) {
    o -= dash_[index_];
    on_ = !on_;
    if (++index_ == dash_.size()) index_ = 0;
  }
  remain_ = dash_[index_] - o;
  starts_on_ = on_;
}

void Renderer::Dasher::turn() {
  if (++index_ == dash_.size()) index_ = 0;
  on_ = !on_;
  remain_ += dash_[index_];
}

void Renderer::Dasher::skip(double length) {
  // (the loop's steps taken in one: whole turns of the pattern left out, then its entries)
  if (length >= remain_) {
    length -= remain_;
    remain_ = 0;
    turn();
    if (cycle_ > 0 && length >= cycle_) length = std::fmod(length, cycle_);
    while (length >= remain_) {
      length -= remain_;
      remain_ = 0;
      turn();
    }
  }
  remain_ -= length;
  if (remain_ < kDashEnd) turn();
}

void Renderer::Dasher::point(DashedPath& out, double x, double y, bool move, double dx, double dy) {
  x = (x - m_.x0) / m_.xx, y = (y - m_.y0) / m_.yy;
  move ? out.path.move(x, y) : out.path.line(x, y);
  out.dirs.push_back(dx);
  out.dirs.push_back(dy);
  made_ += move;
}

void Renderer::Dasher::end_subpath(DashedPath& out) {
  if (lined_ && starts_on_ && !first_face_ && !open_ && round_) {
    point(out, fx_, fy_, true, 0, 0);
    point(out, fx_, fy_, false, 1, 0);
  }
  open_ = false;
}

bool Renderer::Dasher::run(DashedPath& out, std::size_t most) {
  if (solid_) {
    out.path.verbs.assign(path_.verbs.begin(), path_.verbs.end());
    out.path.pts.assign(path_.pts.begin(), path_.pts.end());
    out.path.arcs.assign(path_.arcs.begin(), path_.arcs.end());
    return true;
  }
  auto grid = [](double v) { return std::nearbyint(v * 256) / 256; };
  made_ = 0;
  const double* p = path_.pts.data();
  for (; v_ < path_.verbs.size(); ++v_) {
    if (!within_) {
      x_ = grid(m_.xx * p[2 * v_] + m_.x0), y_ = grid(m_.yy * p[2 * v_ + 1] + m_.y0);
      if (path_.verbs[v_] == PathData::Move) {
        end_subpath(out);
        start();
        fx_ = px_ = x_, fy_ = py_ = y_;
        lined_ = first_face_ = false;
        continue;
      }
      lined_ = true;
      if (x_ == px_ && y_ == py_) continue;
      // The segment's direction and length in the path's units, as cairo normalises them
      // (through the inverse of m).
      const double dx0 = (x_ - px_) * (1.0 / m_.xx), dy0 = (y_ - py_) * (1.0 / m_.yy);
      if (dx0 == 0) {
        ux_ = 0, uy_ = dy0 > 0 ? 1 : -1, mag_ = std::abs(dy0);
      } else if (dy0 == 0) {
        uy_ = 0, ux_ = dx0 > 0 ? 1 : -1, mag_ = std::abs(dx0);
      } else {
        mag_ = std::hypot(dx0, dy0), ux_ = dx0 / mag_, uy_ = dy0 / mag_;
      }
      left_ = mag_, ax_ = px_, ay_ = py_;
      within_ = true;
      if (seen_) {
        // Only the stretch of the segment within the device box the paint can show in is cut
        // into dashes: the pattern is moved on over the rest.
        const auto [t0, t1] = seen_stretch();
        cut_ = t1;
        if (t1 <= t0) {
          skip(mag_);
          open_ = false;
          left_ = 0;
          cut_ = -1;  // (nothing begins at its end)
        } else if (t0 > 0) {
          skip(t0);
          open_ = false;
          left_ = mag_ - t0;
          ax_ = px_ + grid(ux_ * t0 * m_.xx), ay_ = py_ + grid(uy_ * t0 * m_.yy);
        }
      }
    }
    while (left_ != 0) {
      if (seen_ && mag_ - left_ >= cut_) {
        skip(left_);
        open_ = false;
        left_ = 0;
        break;
      }
      const double step = std::min(remain_, left_);
      left_ -= step;
      const double bx = px_ + grid(ux_ * (mag_ - left_) * m_.xx), by = py_ + grid(uy_ * (mag_ - left_) * m_.yy);
      if (on_) {
        if (!open_) {
          point(out, ax_, ay_, true, 0, 0);
          first_face_ = first_face_ || starts_on_;
        }
        point(out, bx, by, false, ux_, uy_);
        open_ = left_ == 0;  // a dash ending within the segment is capped there
      } else {
        open_ = false;
      }
      remain_ -= step;
      ax_ = bx, ay_ = by;
      if (remain_ < kDashEnd) {
        const bool ended = on_;
        turn();
        // (a turn of the drawing ends after a dash, the next begins in the gap after it)
        if (ended && made_ >= most && left_ != 0) return false;
      }
    }
    within_ = false;
    if (on_ && !open_ && !(seen_ && cut_ < mag_)) {
      point(out, x_, y_, true, 0, 0);
      point(out, x_, y_, false, ux_, uy_);
      open_ = true;
    }
    px_ = x_, py_ = y_;
    if (made_ >= most && !on_ && v_ + 1 < path_.verbs.size()) {
      ++v_;
      return false;
    }
  }
  end_subpath(out);
  return true;
}

std::pair<double, double> Renderer::Dasher::seen_stretch() const {
  // The segment from (px, py) along (ux, uy) m, cut to the box: its length's share within.
  double t0 = 0, t1 = mag_;
  const double d[2] = {ux_ * m_.xx, uy_ * m_.yy}, a[2] = {px_, py_};
  const double lo[2] = {box_.x0, box_.y0}, hi[2] = {box_.x1, box_.y1};
  for (int k = 0; k < 2; ++k) {
    if (d[k] == 0) {
      if (a[k] < lo[k] || a[k] > hi[k]) return {1, 0};
      continue;
    }
    double u = (lo[k] - a[k]) / d[k], w = (hi[k] - a[k]) / d[k];
    if (u > w) std::swap(u, w);
    t0 = std::max(t0, u), t1 = std::min(t1, w);
  }
  return {t0, t1};
}

void Renderer::band_runs(const PathView& path, const QueuedStroke& q, const cairo_matrix_t& m, double oy, int h,
                        std::vector<BandRun>* out) {
  const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
  // The bands within the stroke's rows: [k_lo, k_hi].
  int k_lo = n_bands, k_hi = -1;
  for (int k = 0; k < n_bands; ++k) {
    const int y0 = k * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
    if (q.row1 <= y0 || q.row0 >= y1) continue;
    k_lo = std::min(k_lo, k), k_hi = k;
  }
  if (k_lo > k_hi) return;
  auto reaches = [&](int k, double a, double b) {
    const int y0 = k * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
    return std::max(a, b) >= y0 - q.reach && std::min(a, b) < y1 + q.reach;
  };
  auto add = [&](int k, std::size_t v) {
    std::vector<BandRun>& list = out[k];
    if (!list.empty() && list.back().end == v) ++list.back().end;
    else list.push_back(BandRun{v, v + 1});
  };
  const double* pt = path.pts.data();
  double pdy = 0;
  const std::size_t n = path.verbs.size();
  for (std::size_t i = 0; i < n; ++i, pt += 2) {
    const double dy = m.yx * pt[0] + m.yy * pt[1] + m.y0 + oy;
    if (path.verbs[i] == PathData::Line) {
      // The bands near the segment's rows (all of them for a point beyond the numbers), each
      // tested as the rule says.
      const double lo = std::min(pdy, dy), hi = std::max(pdy, dy);
      const double first = std::floor((lo - q.reach) / kLayerBandRows) - 1;
      const double last = std::floor((hi + q.reach) / kLayerBandRows) + 1;
      int k0 = k_lo, k1 = k_hi;
      if (std::isfinite(first) && std::isfinite(last)) {
        k0 = static_cast<int>(std::clamp(first, double(k_lo), double(k_hi) + 1));
        k1 = static_cast<int>(std::clamp(last, double(k_lo) - 1, double(k_hi)));
      }
      for (int k = k0; k <= k1; ++k)
        if (reaches(k, pdy, dy)) add(k, i);
    }
    pdy = dy;
  }
}

double Renderer::dash_count(const Node& n, const PaintStyle& s) {
  double sum = 0;
  for (double d : s.dash) sum += d;
  double length = 0;
  const double* g = n.g;
  switch (n.kind) {
    case NodeKind::Circle: length = 2 * M_PI * g[2]; break;
    case NodeKind::Ellipse: length = 2 * M_PI * std::max(g[2], g[3]); break;
    case NodeKind::Rect: length = 2 * (g[2] + g[3]); break;
    case NodeKind::Line: length = std::hypot(g[2] - g[0], g[3] - g[1]); break;
    case NodeKind::Path: {
      const std::span<const double> pts = doc_.path(n.data).pts;
      for (std::size_t k = 2; k + 1 < pts.size(); k += 2) length += std::hypot(pts[k] - pts[k - 2], pts[k + 1] - pts[k - 1]);
      break;
    }
    default: break;
  }
  if (!(sum > 0)) return NAN;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  std::vector<double> dash;
  double offset = 0;
  if (!cairo_dashes(s, m, dash, offset)) return std::isfinite(length) ? 0 : NAN;
  // Every entry taken as a dash begins one: half the entries of a period, whatever their
  // number (an odd count is taken twice, on and off in turn).
  double period = 0;
  for (double d : dash) period += d;
  const bool odd = dash.size() % 2;
  const double dashes = length / (odd ? 2 * period : period) * static_cast<double>(odd ? dash.size() : dash.size() / 2);
  return std::isfinite(dashes) ? dashes : NAN;
}

const PaintStyle* Renderer::within_dash_bound(const Node& n, const PaintStyle& s) {
  const double dashes = dash_count(n, s);
  if (std::isnan(dashes)) return nullptr;
  const double most = kMaxDashes;
  if (dashes <= most) return &s;  // (0: a pattern cairo draws solid)
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  std::vector<double> dash;
  double offset = 0;
  cairo_dashes(s, m, dash, offset);
  PaintStyle& stretched = stretched_dash_styles_.emplace_back(s);
  const double by = dashes / most;
  for (double& d : dash) d *= by;
  stretched.dash = std::move(dash);
  stretched.dash_offset = offset * by;
  return &stretched;
}

const PaintStyle* Renderer::within_width_bound(const Node& n, const PaintStyle& s) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // The least stretch of a length under m.
  const double i = m.xx * m.xx + m.yx * m.yx, j = m.xy * m.xy + m.yy * m.yy;
  const double most = std::sqrt(0.5 * (i + j) + std::hypot(0.5 * (i - j), m.xx * m.xy + m.yx * m.yy));
  const double least = std::abs(m.xx * m.yy - m.yx * m.xy) / most;
  if (!(s.stroke_width * least > kWideStroke)) return &s;
  cairo_surface_t* target = cairo_get_group_target(cr_);
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  const double tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const Box dev = device_box(geometry_box(doc_, n.kind, n.g, n.data));
  const double far = std::hypot(std::max(dev.x1, tw - ox) - std::min(dev.x0, -ox),
                                std::max(dev.y1, th - oy) - std::min(dev.y0, -oy));
  if (!std::isfinite(far) || !(least > 0)) return &s;
  // The width in device pixels, a power of two at least 2 * far + 2.
  const int power = std::max(0, std::ilogb(2 * far + 2) + 1);
  if (!(s.stroke_width * least > std::ldexp(1.0, power))) return &s;
  auto [it, fresh] = wide_styles_.try_emplace(std::make_pair(&s, power), s);
  if (fresh) it->second.stroke_width = std::ldexp(1.0, power) / least;
  return &it->second;
}

}  // namespace tvx::raster::detail
