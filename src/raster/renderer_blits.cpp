// The queued blits of the renderer: markers drawn once into stamps (by kind, style, scale and
// sub-pixel phase), runs of alike siblings and of a MarkRun's shapes turned into blits in chunks on
// the worker pool, and the queue composited in fixed bands of rows on the pool, each band leaving
// out the rows of a blit that later opaque blits cover. The bytes are those of drawing each
// marker in turn, whatever the number of threads; when the composite is the last drawing, the
// PNG bands are encoded as it finishes them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/clamped.hpp"
#include "raster/renderer.hpp"

namespace tvx::raster::detail {

void Renderer::end_blits() {
  if (direct_) {
    composite_blits();
    cairo_surface_mark_dirty(direct_target_);
    direct_ = false;
    direct_target_ = nullptr;
  }
}

bool Renderer::stamp_alike_leaves(std::uint32_t& j, std::uint32_t end, double inherited_alpha) {
  return stamp_alike(j, end, inherited_alpha, [&](std::uint32_t k) -> const Node& { return doc_.nodes[k]; });
}

void Renderer::draw_mark_run(const MarkRun& r, double alpha) {
  Node shape;
  auto at = [&](std::uint32_t k) -> const Node& {
    r.node(k, shape);
    return shape;
  };
  const auto count = static_cast<std::uint32_t>(r.size());
  for (std::uint32_t k = 0; k < count; ++k) {
    stamp_run(r, k, alpha);
    if (k == count) break;
    const Node n = at(k);
    // draw_node of a leaf without transform, clip or blend.
    const double own = n.opacity;
    if (own > 0) draw_leaf(n, own * alpha);
  }
}

void Renderer::keys_ahead(std::uint32_t group) {
  if (many_keys_) return;
  AlikeRun run;
  if (!stamp_state(run)) return;
  // The bare shapes among the group's children (a MarkRun's shapes in its place, as the leaves it
  // stands for), looked at in steps of kKeysAheadStep while each step brings new keys at a rate
  // that passes kMaxStamps within kKeysAheadSteps steps.
  const std::size_t budget = kMaxStamps - seen_.size();
  std::unordered_set<std::string> met;
  std::string key;
  std::size_t looked = 0, step_start = 0;
  auto look = [&](const Node& n) {  // false: stop looking
    if (n.opacity > 0) {
      // The key try_stamp builds for the shape, when draw_shape hands it the shape's own style.
      const PaintStyle& s = doc_.styles[n.style];
      bool fill, stroke;
      shape_paints(s, n.kind, fill, stroke);
      StampPlace p;
      if ((fill || stroke) && !(stroke && !s.dash.empty()) && stamp_colours(s, fill, stroke) && !long_path(n) &&
          stamp_place(doc_, n, stamp_pad(s, stroke), run.m, p) &&
          stamp_key(n, p, static_cast<std::uint8_t>(fill | (stroke << 1)), run.m, key) && !seen_.count(key)) {
        met.insert(key);
        if (met.size() > budget) {
          begin_many_keys();
          return false;
        }
      }
    }
    if (++looked % kKeysAheadStep) return true;
    if ((met.size() - step_start) * kKeysAheadSteps < budget || looked >= kKeysAheadStep * kKeysAheadSteps) return false;
    step_start = met.size();
    return true;
  };
  Node shape;
  for (std::uint32_t j = group + 1, end = doc_.nodes[group].end; j < end; j = doc_.nodes[j].end) {
    const Node& n = doc_.nodes[j];
    if (n.has_transform || n.clip != 0 || n.blend != Blend::Normal || n.end != j + 1) continue;
    if (n.kind == NodeKind::MarkRun) {
      const MarkRun& r = doc_.mark_runs[n.data];
      for (std::size_t k = 0; k < r.size(); ++k) {
        r.node(k, shape);
        if (!look(shape)) return;
      }
    } else if (marker_kind(n.kind) || n.kind == NodeKind::Line || n.kind == NodeKind::Path) {
      if (!look(n)) return;
    }
  }
}

bool Renderer::begin_alike(const Node& first, std::uint32_t j, AlikeRun& run) {
  const Family& f = family_;
  if (!f.valid || !marker_kind(f.kind)) return false;
  if (!alike(first, j)) return false;
  // What the family's style and the drawing state give every node of the run.
  const PaintStyle& s = doc_.styles[f.style];
  bool fill, stroke;
  shape_paints(s, f.kind, fill, stroke);
  if (!fill && !stroke) return false;
  if (static_cast<std::uint8_t>(fill | (stroke << 1)) != f.flags) return false;
  if (!stamp_colours(s, fill, stroke)) return false;
  if (!stamp_state(run) || run.m.xx != f.xx || run.m.yy != f.yy) return false;
  run.pad = stamp_pad(s, stroke);
  return true;
}

bool Renderer::stamp_state(AlikeRun& run) {
  run.dc = clip_stack_.back();
  if (run.dc.kind == DeviceClip::Kind::Complex) return false;
  const cairo_matrix_t& m = run.m;
  cairo_get_matrix(cr_, &run.m);
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
  run.target = cairo_get_group_target(cr_);
  return cairo_surface_get_type(run.target) == CAIRO_SURFACE_TYPE_IMAGE &&
         cairo_image_surface_get_format(run.target) == CAIRO_FORMAT_ARGB32;
}

bool Renderer::alike(const Node& n, std::uint32_t at) const {
  const Family& f = family_;
  return n.end == at + 1 && n.kind == f.kind && !n.has_transform && n.clip == 0 && n.blend == Blend::Normal &&
         n.style == f.style && std::memcmp(f.g, n.g + 2, sizeof f.g) == 0;
}

Renderer::AlikeStep Renderer::alike_step(const AlikeRun& run, const Node& n, std::uint32_t at, AlikeBlit& out) const {
  if (!alike(n, at)) return AlikeStep::Stop;
  const double alpha = n.opacity;
  if (!(alpha > 0)) return AlikeStep::Skip;  // draws nothing
  StampPlace p;
  if (!stamp_place(doc_, n, run.pad, run.m, p)) return AlikeStep::Stop;
  const Stamp* st = family_.phase[p.phase()];
  if (!st) return AlikeStep::Stop;
  out = AlikeBlit{st, p.ix, p.iy, alpha};
  return AlikeStep::Blit;
}

std::uint64_t Renderer::KeyCache::hash_of(const std::string& key) {
  // Keys are at least 32 bytes (a head, the style, the scale and a value): hashed by their
  // first word (kind, phase, paints, style) and last two (the last values of the geometry).
  std::uint64_t h = key.size();
  if (key.size() >= 24) {
    std::uint64_t w[3];
    std::memcpy(&w[0], key.data(), 8);
    std::memcpy(&w[1], key.data() + key.size() - 16, 16);
    h ^= w[0] * 0x9e3779b97f4a7c15ull ^ w[1] * 0xc2b2ae3d27d4eb4full ^ w[2] * 0x165667b19e3779f9ull;
  }
  return h ^ h >> 29 ^ h >> 43;
}

const Stamp* Renderer::KeyCache::find(const std::string& key, std::uint64_t h) const {
  for (std::size_t k = 0; k < kProbes; ++k) {
    const Slot& s = slot[(h + k) % kSlots];
    if (!s.key) break;
    if (s.hash == h && s.key->size() == key.size() && std::memcmp(s.key->data(), key.data(), key.size()) == 0)
      return s.stamp;
  }
  return nullptr;
}

void Renderer::KeyCache::keep(const Slot& s) {
  for (std::size_t k = 0; k < kProbes; ++k) {
    Slot& at = slot[(s.hash + k) % kSlots];
    if (at.key == s.key) return;
    if (!at.key) {
      at = s;
      ++count;
      return;
    }
  }
}

const Stamp* Renderer::made_stamp(const Node& n, const StampPlace& p, std::uint8_t flags, const cairo_matrix_t& m,
                          FoundStamps& found, std::vector<KeyCache::Slot>& learned, std::string& key) const {
  auto lookup = [&]() -> const Stamp* {
    if (!stamp_key(n, p, flags, m, key)) return nullptr;
    const std::uint64_t h = KeyCache::hash_of(key);
    if (const Stamp* st = keys_.find(key, h)) return st;
    const auto it = stamps_.find(key);
    if (it == stamps_.end()) return nullptr;
    if (!keys_.full()) learned.push_back(KeyCache::Slot{h, &it->first, &it->second});
    return &it->second;
  };
  if (!marker_kind(n.kind)) return lookup();
  FoundStamps::Entry& e = found.f[found.family(n.kind, n.style, n.g + 2, true)];
  const int ph = p.phase();
  if (!(e.known >> ph & 1)) {
    e.phase[ph] = lookup();
    e.known = static_cast<std::uint16_t>(e.known | 1u << ph);
    if (e.phase[ph]) {
      e.fresh = static_cast<std::uint16_t>(e.fresh | 1u << ph);
      found.fresh = true;
    }
  }
  return e.phase[ph];
}

Renderer::AlikeStep Renderer::run_step(const AlikeRun& run, const Node& n, RunLooks& looks, AlikeBlit& out) const {
  const double alpha = n.opacity;
  if (!(alpha > 0)) return AlikeStep::Skip;  // draws nothing
  if (!marker_kind(n.kind) && n.kind != NodeKind::Line && n.kind != NodeKind::Path) return AlikeStep::Stop;
  const bool line = n.kind == NodeKind::Line;
  if (n.style != looks.style || line != looks.line) {
    const PaintStyle& s = doc_.styles[n.style];
    looks.style = n.style, looks.line = line;
    shape_paints(s, n.kind, looks.fill, looks.stroke);
    looks.colours = stamp_colours(s, looks.fill, looks.stroke);
    looks.pad = stamp_pad(s, looks.stroke);
  }
  if (!looks.fill && !looks.stroke) return AlikeStep::Skip;  // draws nothing
  if (!looks.colours || long_path(n)) return AlikeStep::Stop;
  StampPlace p;
  if (!stamp_place(doc_, n, looks.pad, run.m, p)) return AlikeStep::Stop;
  const auto flags = static_cast<std::uint8_t>(looks.fill | (looks.stroke << 1));
  const Stamp* st = made_stamp(n, p, flags, run.m, looks.found, looks.learned, looks.key);
  if (!st) {
    looks.unmade = true;
    looks.place = p;
    return AlikeStep::Stop;
  }
  out = AlikeBlit{st, p.ix, p.iy, alpha};
  return AlikeStep::Blit;
}

void Renderer::stamp_run(const MarkRun& r, std::uint32_t& k, double inherited_alpha) {
  const auto count = static_cast<std::uint32_t>(r.size());
  AlikeRun run;
  if (!stamp_state(run)) return;
  if (found_xx_ != run.m.xx || found_yy_ != run.m.yy) {
    found_ = FoundStamps{};
    found_xx_ = run.m.xx, found_yy_ = run.m.yy;
  }
  if (family_.valid && family_.xx == run.m.xx && family_.yy == run.m.yy) {
    std::uint16_t made = 0;
    for (int ph = 0; ph < 16; ++ph)
      if (family_.phase[ph]) made = static_cast<std::uint16_t>(made | 1u << ph);
    found_.keep(family_.kind, family_.style, family_.g, made, family_.phase);
  }
  std::size_t batch = kAlikeFirstBatch;
  std::vector<Chunk>& chunks = run_chunks_;
  while (k < count) {
    const bool in_queue = direct_ && direct_target_ == run.target;
    std::uint16_t clip = 0;
    std::size_t first_slot = 0;  // of the batch in the queue
    bool new_clip = false;       // whether the batch's clip is queued for it
    if (in_queue) {
      new_clip = blit_clips_.empty() || !same_clip(blit_clips_.back(), run.dc);
      clip = queue_clip(run.dc);  // before the batch's slots: it may composite the queue
      first_slot = blits_.size();
    }
    const std::size_t shapes = in_queue ? std::min(batch, kMaxQueuedBlits - first_slot) : batch;
    const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::size_t>(count, k + shapes));
    const std::uint32_t base = k;
    const std::size_t n = end - base;
    chunks.assign((n + kAlikeGrain - 1) / kAlikeGrain, Chunk{});
    chunk_found_.resize(chunks.size());
    chunk_learned_.resize(chunks.size());
    Blit* slots;
    if (in_queue) {
      if (blits_.capacity() < kMaxQueuedBlits) blits_.reserve(kMaxQueuedBlits);
      blits_.resize(first_slot + n);
      slots = blits_.data() + first_slot;
    } else {
      alike_blits_.resize(n);
      slots = alike_blits_.data();
    }
    // Once many keys are met, a shape is stamped the first time its key is met: a shape whose
    // stamp is not made yet holds its slot, and the stamps are made below, in shape order, as
    // the shapes would make them one by one.
    const bool hold_unmade = many_keys_;
    chunk_unmade_.resize(chunks.size());
    parallel_for(n, kAlikeGrain, [&](std::size_t b0, std::size_t b1) {
      Chunk c{static_cast<std::uint32_t>(base + b1), 0, false};
      Blit* out = slots + b0;
      std::vector<UnmadeStamp>& unmade = chunk_unmade_[b0 / kAlikeGrain];
      unmade.clear();
      Node node;
      RunLooks looks;  // on the stack while in use: chunks write apart
      looks.found.copy(found_);
      looks.learned.swap(chunk_learned_[b0 / kAlikeGrain]);  // its room, empty
      for (std::size_t i = b0; i < b1; ++i) {
        const auto j = static_cast<std::uint32_t>(base + i);
        r.node(j, node);
        AlikeBlit b;
        looks.unmade = false;
        const AlikeStep step = run_step(run, node, looks, b);
        // (A dashed stroke takes draw_shape's other roads: it stops the chunk as ever.)
        if (step == AlikeStep::Stop && hold_unmade && looks.unmade &&
            !(looks.stroke && !doc_.styles[node.style].dash.empty())) {
          const auto a255 = clamped<std::uint32_t>(node.opacity * inherited_alpha * 255 + 0.5, 0, 255);
          unmade.push_back(UnmadeStamp{j, c.blits, looks.place, static_cast<std::uint8_t>(a255)});
          out[c.blits++] = Blit{kUnmadeStamp, 0, 0, clip, 0};
          continue;
        }
        if (step == AlikeStep::Stop) {
          c.stop = j;
          break;
        }
        if (step == AlikeStep::Skip || b.stamp->w == 0) continue;
        c.called = true;
        // As blit() queues it (out of the queue, the clip is set below).
        const auto a255 = clamped<std::uint32_t>(b.alpha * inherited_alpha * 255 + 0.5, 0, 255);
        if (a255 == 0) continue;
        out[c.blits++] = Blit{b.stamp->id, b.ix + b.stamp->ox, b.iy + b.stamp->oy, clip, static_cast<std::uint8_t>(a255)};
      }
      chunks[b0 / kAlikeGrain] = c;
      chunk_found_[b0 / kAlikeGrain].copy(looks.found, true);
      looks.learned.swap(chunk_learned_[b0 / kAlikeGrain]);
    });
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      found_.keep(chunk_found_[c]);
      for (const KeyCache::Slot& s : chunk_learned_[c]) keys_.keep(s);
      chunk_learned_[c].clear();
    }
    // The held slots, in shape order: each takes its stamp (made now if need be), or is left
    // out when the stamp has no pixels or the shape no opacity. A shape draw_shape would not
    // stamp so stops the run there, as a stop of its chunk.
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      Chunk& ch = chunks[c];
      const std::vector<UnmadeStamp>& unmade = chunk_unmade_[c];
      if (unmade.empty()) {
        if (ch.stop < std::min<std::size_t>(end, base + (c + 1) * kAlikeGrain)) break;
        continue;
      }
      Blit* from = slots + c * kAlikeGrain;
      std::uint32_t kept = 0;
      std::size_t next_unmade = 0;
      bool failed = false;
      for (std::uint32_t at = 0; at < ch.blits; ++at) {
        const Blit b = from[at];
        if (b.stamp != kUnmadeStamp) {
          from[kept++] = b;
          continue;
        }
        const UnmadeStamp& u = unmade[next_unmade++];
        Node node;
        r.node(u.shape, node);
        const Stamp* st = unmade_stamp(node, u.place, run.m);
        if (!st) {
          ch.stop = u.shape;
          failed = true;
          break;
        }
        if (st->w == 0) continue;
        ch.called = true;
        if (u.a255 == 0) continue;
        from[kept++] = Blit{st->id, u.place.ix + st->ox, u.place.iy + st->oy, b.clip, u.a255};
      }
      ch.blits = kept;
      if (failed || ch.stop < std::min<std::size_t>(end, base + (c + 1) * kAlikeGrain)) break;
    }
    bool stopped = false;
    if (in_queue) {
      std::size_t queued = first_slot;
      for (std::size_t c = 0; c < chunks.size() && !stopped; ++c) {
        const Chunk& ch = chunks[c];
        const std::size_t from = first_slot + c * kAlikeGrain;
        if (ch.blits && queued != from) std::memmove(blits_.data() + queued, blits_.data() + from, ch.blits * sizeof(Blit));
        queued += ch.blits;
        k = ch.stop;
        stopped = ch.stop < std::min<std::size_t>(end, base + (c + 1) * kAlikeGrain);
      }
      blits_.resize(queued);
      // blit() queues a clip with the first blit under it.
      if (new_clip && queued == first_slot) blit_clips_.pop_back();
      if (blits_.size() >= kMaxQueuedBlits) composite_blits();
    }
    for (std::size_t c = 0; c < chunks.size() && !stopped && !in_queue; ++c) {
      const Chunk& ch = chunks[c];
      if (ch.called && (!direct_ || direct_target_ != run.target)) {
        end_direct();
        cairo_surface_flush(run.target);
        direct_ = true;
        direct_target_ = run.target;
      }
      // Queued as blit() queues them one by one, as many at a time as the queue takes.
      const Blit* from = alike_blits_.data() + c * kAlikeGrain;
      for (std::uint32_t i = 0; i < ch.blits;) {
        const std::uint16_t clip = queue_clip(run.dc);
        if (blits_.empty()) blits_.reserve(kMaxQueuedBlits);
        const std::size_t take = std::min<std::size_t>(ch.blits - i, kMaxQueuedBlits - blits_.size());
        const std::size_t at = blits_.size();
        blits_.insert(blits_.end(), from + i, from + i + take);
        for (std::size_t q = at; q < blits_.size(); ++q) blits_[q].clip = clip;
        i += static_cast<std::uint32_t>(take);
        if (blits_.size() >= kMaxQueuedBlits) composite_blits();
      }
      k = ch.stop;
      stopped = ch.stop < std::min<std::size_t>(end, base + (c + 1) * kAlikeGrain);
    }
    if (stopped) break;
    batch = std::min(batch * 4, kAlikeBatch);
  }
}

bool Renderer::try_stamp(const Node& n, const PaintStyle& s, bool fill, bool stroke, double alpha) {
  if (long_path(n) || !stamp_colours(s, fill, stroke)) return false;
  AlikeRun state;
  if (!stamp_state(state)) return false;
  const cairo_matrix_t& m = state.m;
  StampPlace p;
  if (!stamp_place(doc_, n, stamp_pad(s, stroke), m, p)) return false;
  // Runs of alike markers (the usual scatter) find their stamp without building a key.
  std::uint8_t flags = static_cast<std::uint8_t>(fill | (stroke << 1));
  bool family = marker_kind(n.kind);
  int phase = p.phase();
  if (family) {
    bool same = family_.valid && family_.kind == n.kind && family_.style == n.style && family_.flags == flags &&
                family_.xx == m.xx && family_.yy == m.yy && std::memcmp(family_.g, n.g + 2, sizeof family_.g) == 0;
    if (same && family_.phase[phase]) {
      blit(*family_.phase[phase], state.target, p.ix, p.iy, alpha, state.dc);
      return true;
    }
    if (!same) {
      family_ = Family{};
      family_.valid = true;
      family_.kind = n.kind;
      family_.style = n.style;
      family_.flags = flags;
      family_.xx = m.xx;
      family_.yy = m.yy;
      std::memcpy(family_.g, n.g + 2, sizeof family_.g);
    }
  }
  const Stamp* st = stamp_for(n, s, fill, stroke, m, p, flags);
  if (!st) return false;
  if (family) family_.phase[phase] = st;  // map nodes stay where they are
  blit(*st, state.target, p.ix, p.iy, alpha, state.dc);
  return true;
}

const Stamp* Renderer::stamp_for(const Node& n, const PaintStyle& s, bool fill, bool stroke, const cairo_matrix_t& m,
                                 const StampPlace& p, std::uint8_t flags) {
  if (!stamp_key(n, p, flags, m, key_)) return nullptr;
  auto it = stamps_.find(key_);
  if (it == stamps_.end() && !many_keys_) {
    if (seen_.find(key_) == seen_.end()) {
      if (seen_.size() < kMaxStamps) {
        seen_.insert(key_);
        return nullptr;
      }
      begin_many_keys();
      if (!stamp_key(n, p, flags, m, key_)) return nullptr;
      it = stamps_.find(key_);
    }
  }
  if (it == stamps_.end()) {
    if (!many_keys_) {
      it = stamps_.emplace(key_, make_stamp(n, s, fill, stroke, m.xx, m.yy, p.ax, p.ay, p.qx, p.qy)).first;
    } else {
      if (stamps_.size() >= kMaxManyStamps || stamp_bytes_ >= kMaxStampBytes) return nullptr;
      // Drawn at the width of its step.
      PaintStyle stepped = s;
      if (stroke) stepped.stroke_width = static_cast<double>(stamp_width_step(doc_.styles[n.style].stroke_width, m)) /
                                         (kStampWidthGrid * std::max(m.xx, m.yy));
      it = stamps_.emplace(key_, make_stamp(n, stepped, fill, stroke, m.xx, m.yy, p.ax, p.ay, p.qx, p.qy)).first;
    }
    Stamp& made = it->second;
    stamp_bytes_ += made.px.size() * sizeof(std::uint32_t) + (made.span.size() + made.solid.size()) * sizeof(std::uint16_t);
    made.id = static_cast<std::uint32_t>(stamp_list_.size());
    stamp_list_.push_back(&made);
  }
  return &it->second;
}

const Stamp* Renderer::unmade_stamp(const Node& n, const StampPlace& p, const cairo_matrix_t& m) {
  // run_step found the shape a stamp's at place p under its own style (colours, size and place
  // checked), which draw_shape hands to try_stamp as it stands unless a bound narrows its stroke
  // (a dashed stroke is never held).
  const PaintStyle& s = doc_.styles[n.style];
  bool fill, stroke;
  shape_paints(s, n.kind, fill, stroke);
  if (stroke && within_width_bound(n, s) != &s) return nullptr;
  return stamp_for(n, s, fill, stroke, m, p, static_cast<std::uint8_t>(fill | (stroke << 1)));
}

bool Renderer::stamp_dashes(const Node& n, const PaintStyle& s, double alpha) {
  if (!many_keys_ || n.kind != NodeKind::Line || s.cap != LineCap::Round || !stamp_colours(s, false, true)) return false;
  AlikeRun state;
  if (!stamp_state(state)) return false;
  const cairo_matrix_t& m = state.m;
  std::vector<double> dash;
  double offset = 0;
  if (m.xx != m.yy || !cairo_dashes(s, m, dash, offset)) return false;
  // Dashes two pixels apart beyond their ends: no pixel takes paint from two of them.
  const double width = s.stroke_width * m.xx;
  for (std::size_t i = 0; i < dash.size(); ++i)
    if ((dash.size() % 2 || i % 2) && !(dash[i] * m.xx > width + 2)) return false;
  PathData line;
  line.move(n.g[0], n.g[1]);
  line.line(n.g[2], n.g[3]);
  const DashedPath d = dashed(line, s, m);
  const std::size_t pieces = d.path.verbs.size() / 2;
  constexpr std::size_t kMostStampBytes = std::size_t(kMaxStampSide + 4) * std::size_t(kMaxStampSide + 4) * 8;
  if (stamps_.size() + pieces > kMaxManyStamps || stamp_bytes_ + pieces * kMostStampBytes > kMaxStampBytes) return false;
  PaintStyle solid = s;
  solid.dash.clear();
  solid.dash_offset = 0;
  solid.stroke_width = static_cast<double>(stamp_width_step(doc_.styles[n.style].stroke_width, m)) /
                       (kStampWidthGrid * std::max(m.xx, m.yy));
  const double pad = stamp_pad(solid, true);
  // Every dash a short line of its own (a move and a line), each placed before any is drawn.
  std::vector<std::pair<Node, StampPlace>> placed(pieces);
  for (std::size_t k = 0; k < pieces; ++k) {
    if (d.path.verbs[2 * k] != PathData::Move || d.path.verbs[2 * k + 1] != PathData::Line) return false;
    Node& piece = placed[k].first;
    piece = n;
    std::copy_n(d.path.pts.data() + 4 * k, 4, piece.g);
    if (!stamp_place(doc_, piece, pad, m, placed[k].second)) return false;
  }
  for (const auto& [piece, p] : placed) {
    if (!stamp_key(piece, p, 2 | kDashPiece, m, key_)) return false;
    auto it = stamps_.find(key_);
    if (it == stamps_.end()) {
      it = stamps_.emplace(key_, make_stamp(piece, solid, false, true, m.xx, m.yy, p.ax, p.ay, p.qx, p.qy)).first;
      Stamp& made = it->second;
      stamp_bytes_ += made.px.size() * sizeof(std::uint32_t) + (made.span.size() + made.solid.size()) * sizeof(std::uint16_t);
      made.id = static_cast<std::uint32_t>(stamp_list_.size());
      stamp_list_.push_back(&made);
    }
    blit(it->second, state.target, p.ix, p.iy, alpha, state.dc);
  }
  return true;
}

bool Renderer::stamp_colours(const PaintStyle& s, bool fill, bool stroke) {
  return !(fill && s.fill.kind != Paint::Kind::Color) && !(stroke && s.stroke.kind != Paint::Kind::Color);
}

bool Renderer::long_path(const Node& n) const {
  return n.kind == NodeKind::Path && doc_.path(n.data).verbs.size() > 64;
}

double Renderer::stamp_pad(const PaintStyle& s, bool stroke) {
  return stroke ? s.stroke_width * (s.join == LineJoin::Miter ? std::max(1.0, s.miter_limit) : 1.0) : 0;
}

bool Renderer::stamp_place(const Document& doc, const Node& n, double pad, const cairo_matrix_t& m, StampPlace& p) {
  const Box b = geometry_box(doc, n.kind, n.g, n.data);
  if (b.empty()) return false;
  if (!((b.x1 - b.x0 + 2 * pad) * m.xx <= kMaxStampSide) || !((b.y1 - b.y0 + 2 * pad) * m.yy <= kMaxStampSide))
    return false;
  p.ax = b.x0, p.ay = b.y0;
  if (n.kind == NodeKind::Circle || n.kind == NodeKind::Ellipse) p.ax = n.g[0], p.ay = n.g[1];
  const double dx = m.xx * p.ax + m.x0, dy = m.yy * p.ay + m.y0;
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) > 1e6 || std::abs(dy) > 1e6) return false;
  const double fx = std::floor(dx), fy = std::floor(dy);
  p.qx = static_cast<int>((dx - fx) * 4 + 0.5), p.qy = static_cast<int>((dy - fy) * 4 + 0.5);
  p.ix = static_cast<int>(fx), p.iy = static_cast<int>(fy);
  if (p.qx == 4) p.qx = 0, ++p.ix;
  if (p.qy == 4) p.qy = 0, ++p.iy;
  return true;
}

namespace {

// A stamp key's bytes: `len` bytes at w; returns their end.
inline char* put_key_bytes(char* w, const void* v, std::size_t len) {
  std::memcpy(w, v, len);
  return w + len;
}

// A value of a stamp key's geometry: as it is, or (`grid`) v under `scale` on the stamps' grid,
// rounded half away from zero (as std::round, without the call).
inline char* put_key_value(char* w, double v, double scale, bool grid) {
  if (!grid) return put_key_bytes(w, &v, 8);
  const double d = v * scale * kStampGrid;
  const std::int64_t q = std::abs(d) < 1e15 ? static_cast<std::int64_t>(d + (d < 0 ? -0.5 : 0.5))
                                            : std::numeric_limits<std::int64_t>::min();
  return put_key_bytes(w, &q, 8);
}

}  // namespace

bool Renderer::stamp_key(const Node& n, const StampPlace& p, std::uint8_t flags, const cairo_matrix_t& m,
                 std::string& key) const {
  const PathView path = n.kind == NodeKind::Path ? doc_.path(n.data) : PathView();
  std::size_t values = 0;
  switch (n.kind) {
    case NodeKind::Circle: values = 1; break;
    case NodeKind::Ellipse: values = 2; break;
    case NodeKind::Rect:
    case NodeKind::Line: values = 4; break;
    case NodeKind::Path: values = path.pts.size() / 2 * 2; break;
    default: return false;
  }
  const bool width = many_keys_ && (flags & 2);
  // Sized once (a key of the length of the one before, the usual case, is not touched), then
  // written in place (through a pointer of this function's own, which no byte written aliases).
  key.resize(4 + 4 + (width ? 8 : 0) + 16 + path.verbs.size() + 8 * values);
  char* w = key.data();
  // Keys of the two kinds never meet: the paints' byte tells them apart.
  const std::uint8_t head[4] = {static_cast<std::uint8_t>(n.kind), static_cast<std::uint8_t>(p.qx),
                                static_cast<std::uint8_t>(p.qy), static_cast<std::uint8_t>(flags | (many_keys_ ? 4 : 0))};
  w = put_key_bytes(w, head, 4);
  if (many_keys_) {
    w = put_key_bytes(w, &style_class_[n.style], 4);
    if (width) {
      const std::int64_t step = stamp_width_step(doc_.styles[n.style].stroke_width, m);
      w = put_key_bytes(w, &step, 8);
    }
  } else {
    w = put_key_bytes(w, &n.style, 4);
  }
  w = put_key_bytes(w, &m.xx, 8);
  w = put_key_bytes(w, &m.yy, 8);
  // A value of the geometry: as it is, or on the grid of the device (x values under m.xx, y
  // under m.yy, a radius under the greater).
  const bool grid = many_keys_;
  const double sx = m.xx, sy = m.yy, sr = std::max(m.xx, m.yy);
  const double ax = p.ax, ay = p.ay;
  switch (n.kind) {
    case NodeKind::Circle: w = put_key_value(w, n.g[2], sr, grid); break;
    case NodeKind::Ellipse:
      w = put_key_value(w, n.g[2], sx, grid);
      w = put_key_value(w, n.g[3], sy, grid);
      break;
    case NodeKind::Rect:
      for (int i = 0; i < 4; ++i) w = put_key_value(w, n.g[2 + i], i % 2 ? sy : sx, grid);
      break;
    case NodeKind::Line:
      w = put_key_value(w, n.g[2] - ax, sx, grid);
      w = put_key_value(w, n.g[3] - ay, sy, grid);
      w = put_key_value(w, n.g[0] - ax, sx, grid);
      w = put_key_value(w, n.g[1] - ay, sy, grid);
      break;
    default: {
      w = put_key_bytes(w, path.verbs.data(), path.verbs.size());
      const double* pt = path.pts.data();
      for (std::size_t k = 0; k + 1 < path.pts.size(); k += 2) {
        w = put_key_value(w, pt[k] - ax, sx, grid);
        w = put_key_value(w, pt[k + 1] - ay, sy, grid);
      }
      break;
    }
  }
  return true;
}

std::int64_t Renderer::stamp_width_step(double width, const cairo_matrix_t& m) {
  // (Stamps are at most kMaxStampSide wide, so a wider stroke is never a stamp's.)
  const double d = std::round(width * std::max(m.xx, m.yy) * kStampWidthGrid);
  return d > 0 ? static_cast<std::int64_t>(std::min(d, 1e9)) : 0;
}

void Renderer::begin_many_keys() {
  many_keys_ = true;
  std::unordered_set<std::string>{}.swap(seen_);
  // Each style's class: the first style that paints as it does but for the stroke width.
  std::unordered_map<std::string, std::uint32_t> first;
  style_class_.resize(doc_.styles.size());
  std::string k;
  for (std::size_t i = 0; i < doc_.styles.size(); ++i) {
    const PaintStyle& s = doc_.styles[i];
    k.clear();
    auto put = [&](const void* v, std::size_t len) { k.append(static_cast<const char*>(v), len); };
    for (const Paint* pt : {&s.fill, &s.stroke}) {
      const std::uint8_t c[5] = {static_cast<std::uint8_t>(pt->kind), pt->color.r, pt->color.g, pt->color.b, pt->color.a};
      put(c, 5);
      put(&pt->gradient, 4);
    }
    const std::uint8_t e[3] = {static_cast<std::uint8_t>(s.fill_rule), static_cast<std::uint8_t>(s.cap),
                               static_cast<std::uint8_t>(s.join)};
    put(e, 3);
    put(&s.fill_opacity, 4);
    put(&s.stroke_opacity, 4);
    put(&s.miter_limit, 8);
    put(&s.dash_offset, 8);
    put(s.dash.data(), s.dash.size() * sizeof(double));
    style_class_[i] = first.emplace(k, static_cast<std::uint32_t>(i)).first->second;
  }
  // What was found under the keys met so far is looked for again under the new ones.
  family_ = Family{};
  found_ = FoundStamps{};
}

Stamp Renderer::make_stamp(const Node& n, const PaintStyle& s, bool fill, bool stroke, double sx, double sy, double ax,
                   double ay, int qx, int qy) {
  Stamp st;
  cairo_t* c = scratch();
  cairo_matrix_t m;
  cairo_matrix_init(&m, sx, 0, 0, sy, qx / 4.0 - sx * ax, qy / 4.0 - sy * ay);
  cairo_set_matrix(c, &m);
  const KeptTolerance kept(c);
  cairo_new_path(c);
  add_path(c, n.kind, n.g, n.data);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Box e;
  if (fill) {
    cairo_fill_extents(c, &x0, &y0, &x1, &y1);
    Box u;
    u.add(x0, y0), u.add(x1, y1);
    e.add(u, Transform{sx, 0, 0, sy, qx / 4.0 - sx * ax, qy / 4.0 - sy * ay});
  }
  if (stroke) {
    set_stroke(c, s);
    cairo_stroke_extents(c, &x0, &y0, &x1, &y1);
    Box u;
    u.add(x0, y0), u.add(x1, y1);
    e.add(u, Transform{sx, 0, 0, sy, qx / 4.0 - sx * ax, qy / 4.0 - sy * ay});
  }
  cairo_new_path(c);
  cairo_identity_matrix(c);
  if (!within_guard(e)) return st;  // empty, or not a size a stamp can have
  int ex0 = static_cast<int>(std::floor(e.x0)) - 1, ey0 = static_cast<int>(std::floor(e.y0)) - 1;
  int ex1 = static_cast<int>(std::ceil(e.x1)) + 1, ey1 = static_cast<int>(std::ceil(e.y1)) + 1;
  st.w = ex1 - ex0;
  st.h = ey1 - ey0;
  st.ox = ex0;
  st.oy = ey0;
  st.px.assign(static_cast<std::size_t>(st.w) * st.h, 0);
  cairo_surface_t* surf = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(st.px.data()),
                                                              CAIRO_FORMAT_ARGB32, st.w, st.h, st.w * 4);
  cairo_t* sc = cairo_create(surf);
  cairo_matrix_init(&m, sx, 0, 0, sy, qx / 4.0 - sx * ax - ex0, qy / 4.0 - sy * ay - ey0);
  cairo_set_matrix(sc, &m);
  add_path(sc, n.kind, n.g, n.data);
  if (fill) {
    const auto& col = s.fill.color;
    cairo_set_source_rgba(sc, col.r / 255.0, col.g / 255.0, col.b / 255.0, col.a / 255.0 * s.fill_opacity);
    cairo_set_fill_rule(sc, s.fill_rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    stroke ? cairo_fill_preserve(sc) : cairo_fill(sc);
  }
  if (stroke) {
    const auto& col = s.stroke.color;
    cairo_set_source_rgba(sc, col.r / 255.0, col.g / 255.0, col.b / 255.0, col.a / 255.0 * s.stroke_opacity);
    set_stroke(sc, s);
    cairo_stroke(sc);
  }
  cairo_destroy(sc);
  cairo_surface_flush(surf);
  cairo_surface_destroy(surf);
  st.span.assign(2 * static_cast<std::size_t>(st.h), 0);
  for (int y = 0; y < st.h; ++y) {
    const std::uint32_t* row = st.px.data() + static_cast<std::size_t>(y) * st.w;
    int a = 0, b = st.w;
    while (a < b && row[a] == 0) ++a;
    while (b > a && row[b - 1] == 0) --b;
    st.span[2 * y] = static_cast<std::uint16_t>(a);
    st.span[2 * y + 1] = static_cast<std::uint16_t>(b);
  }
  st.left = st.w, st.right = 0;
  for (int y = 0; y < st.h; ++y)
    if (st.span[2 * y] < st.span[2 * y + 1])
      st.left = std::min<int>(st.left, st.span[2 * y]), st.right = std::max<int>(st.right, st.span[2 * y + 1]);
  // The longest run of opaque pixels of each row.
  st.solid.assign(2 * static_cast<std::size_t>(st.h), 0);
  for (int y = 0; y < st.h; ++y) {
    const std::uint32_t* row = st.px.data() + static_cast<std::size_t>(y) * st.w;
    for (int x = 0; x < st.w;) {
      if (row[x] >> 24 != 255) {
        ++x;
        continue;
      }
      int e = x;
      while (e < st.w && row[e] >> 24 == 255) ++e;
      if (e - x > st.solid[2 * y + 1] - st.solid[2 * y]) {
        st.solid[2 * y] = static_cast<std::uint16_t>(x);
        st.solid[2 * y + 1] = static_cast<std::uint16_t>(e);
      }
      x = e;
    }
  }
  return st;
}

void Renderer::blit(const Stamp& st, cairo_surface_t* target, int ix, int iy, double alpha, const DeviceClip& dc) {
  if (st.w == 0) return;
  if (!direct_ || direct_target_ != target) {
    end_direct();
    cairo_surface_flush(target);
    direct_ = true;
    direct_target_ = target;
  }
  std::uint32_t a255 = clamped<std::uint32_t>(alpha * 255 + 0.5, 0, 255);
  if (a255 == 0) return;
  const std::uint16_t clip = queue_clip(dc);
  if (blits_.empty()) blits_.reserve(kMaxQueuedBlits);
  blits_.push_back(Blit{st.id, ix + st.ox, iy + st.oy, clip, static_cast<std::uint8_t>(a255)});
  if (blits_.size() >= kMaxQueuedBlits) composite_blits();
}

std::uint16_t Renderer::queue_clip(const DeviceClip& dc) {
  if (blit_clips_.empty() || !same_clip(blit_clips_.back(), dc)) {
    if (blit_clips_.size() >= kMaxQueuedClips) composite_blits();
    blit_clips_.push_back(dc);
  }
  return static_cast<std::uint16_t>(blit_clips_.size() - 1);
}

bool Renderer::same_clip(const DeviceClip& a, const DeviceClip& b) {
  return a.kind == b.kind && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

void Renderer::composite_blits() {
  if (blits_.empty()) return;
  Target t;
  t.data = cairo_image_surface_get_data(direct_target_);
  if (t.data) {
    double offx = 0, offy = 0;
    cairo_surface_get_device_offset(direct_target_, &offx, &offy);
    t.w = cairo_image_surface_get_width(direct_target_);
    t.h = cairo_image_surface_get_height(direct_target_);
    t.stride = static_cast<std::size_t>(cairo_image_surface_get_stride(direct_target_));
    t.ox = static_cast<int>(std::lround(offx));
    t.oy = static_cast<int>(std::lround(offy));
    composite_all(t);
  }
  blits_.clear();
  blit_clips_.clear();
}

void Renderer::composite_all(const Target& t) {
  constexpr std::size_t kParallelBlits = 2048;
  const int n_bands = (t.h + kBandRows - 1) / kBandRows;
  const std::vector<ClipPixels> clips = clip_pixels();
  if (blits_.size() < kParallelBlits || n_bands < 2) {
    for (const Blit& b : blits_) {
      BlitArea a;
      const Stamp& st = *stamp_list_[b.stamp];
      if (blit_area(b, st, clips[b.clip], t, 0, t.h, a)) composite(b, st, blit_clips_[b.clip], a, t, ~0u);
    }
    return;
  }
  // The blits copied out band by band (a blit reaching several bands into each), in queue
  // order: a band reads its own blits one after the other. Counted and copied in fixed
  // chunks of the queue on the worker pool.
  const std::size_t n = blits_.size(), bands = static_cast<std::size_t>(n_bands);
  const std::size_t n_chunks = (n + kBinBlits - 1) / kBinBlits;
  auto band_range = [&](const Blit& b, int& k0, int& k1) {
    const int r0 = std::clamp(b.y + t.oy, 0, t.h), r1 = std::clamp(b.y + stamp_list_[b.stamp]->h + t.oy, 0, t.h);
    k0 = r0 / kBandRows, k1 = r0 < r1 ? (r1 - 1) / kBandRows : k0 - 1;
  };
  std::vector<std::size_t> at(n_chunks * bands, 0);  // per chunk and band: its blits, then where they go
  parallel_for(n, kBinBlits, [&](std::size_t begin, std::size_t end) {
    std::size_t* count = at.data() + begin / kBinBlits * bands;
    for (std::size_t i = begin; i < end; ++i) {
      int k0, k1;
      band_range(blits_[i], k0, k1);
      for (int k = k0; k <= k1; ++k) ++count[k];
    }
  });
  std::vector<std::size_t> start(bands + 1, 0);
  for (std::size_t k = 0, total = 0; k < bands; ++k) {
    start[k] = total;
    for (std::size_t c = 0; c < n_chunks; ++c) {
      const std::size_t count = at[c * bands + k];
      at[c * bands + k] = total;
      total += count;
    }
    start[k + 1] = total;
  }
  // Kept across the composites of one render: its pages are written on the pool, once.
  binned_.resize(start[bands]);
  Blit* binned = binned_.data();
  parallel_for(n, kBinBlits, [&](std::size_t begin, std::size_t end) {
    std::size_t* next = at.data() + begin / kBinBlits * bands;
    for (std::size_t i = begin; i < end; ++i) {
      int k0, k1;
      band_range(blits_[i], k0, k1);
      for (int k = k0; k <= k1; ++k) binned[next[k]++] = blits_[i];
    }
  });
  // The last drawing of a render onto its pixmap: the PNG bands are encoded in the same job.
  PixmapPngBands* png = encode_in_last_composite_ && png_ && png_->pixels() == t.data && t.ox == 0 &&
                                t.oy == 0 && t.stride == std::size_t(t.w) * 4
                            ? png_
                            : nullptr;
  auto composite_rows = [&](std::size_t k) {
    const int y0 = static_cast<int>(k) * kBandRows, y1 = std::min(t.h, y0 + kBandRows);
    composite_band(t, clips, y0, y1, binned + start[k], start[k + 1] - start[k]);
  };
  if (!png) {
    parallel_chunks(bands, composite_rows);
    return;
  }
  // The job's chunks: the compositing bands in order, each PNG band's encoding placed
  // kEncodeAfter compositing bands after the last one it reads (its rows and the row above),
  // so the threads take both kinds of work as they go and a PNG band's rows are mostly done
  // when its chunk is taken. An encoding waits for the rows still being composited (chunks
  // are taken in order, so those are under way on other threads; on one thread they are done).
  const std::size_t n_png = png->size();
  std::vector<std::atomic<std::uint32_t>> pending(n_png);  // compositing bands a PNG band waits for
  std::vector<std::pair<int, int>> reads(n_png);
  std::vector<std::ptrdiff_t> order;  // a compositing band k, or ~b for PNG band b
  order.reserve(bands + n_png);
  for (std::size_t b = 0, k = 0; b < n_png; ++b) {
    const int r0 = static_cast<int>(png->first_row(b)), r1 = static_cast<int>(png->end_row(b));
    reads[b] = {r0 > 0 ? r0 - 1 : 0, r1};
    const std::size_t first = static_cast<std::size_t>(reads[b].first / kBandRows);
    const std::size_t last = static_cast<std::size_t>((r1 - 1) / kBandRows);
    pending[b].store(static_cast<std::uint32_t>(last - first + 1));
    for (const std::size_t upto = std::min(bands, last + 1 + kEncodeAfter); k < upto; ++k)
      order.push_back(static_cast<std::ptrdiff_t>(k));
    if (b + 1 == n_png)
      for (; k < bands; ++k) order.push_back(static_cast<std::ptrdiff_t>(k));
    order.push_back(~static_cast<std::ptrdiff_t>(b));
  }
  parallel_chunks(order.size(), [&](std::size_t i) {
    if (order[i] >= 0) {
      const auto k = static_cast<std::size_t>(order[i]);
      const int y0 = static_cast<int>(k) * kBandRows, y1 = std::min(t.h, y0 + kBandRows);
      // Counted off even when compositing fails, so no encoding waits for ever (the job
      // then fails with the compositing's error).
      struct CountOff {
        std::vector<std::atomic<std::uint32_t>>& pending;
        const std::vector<std::pair<int, int>>& reads;
        int y0, y1;
        ~CountOff() {
          for (std::size_t b = 0; b < pending.size(); ++b)
            if (reads[b].first < y1 && y0 < reads[b].second) pending[b].fetch_sub(1, std::memory_order_release);
        }
      } count_off{pending, reads, y0, y1};
      composite_rows(k);
      return;
    }
    const auto b = static_cast<std::size_t>(~order[i]);
    for (int spins = 0; pending[b].load(std::memory_order_acquire) != 0; ++spins) {
      if (spins < 256) {
#if defined(__SSE2__)
        _mm_pause();
#endif
      } else {
        std::this_thread::yield();
      }
    }
    png->encode(b);
  });
}

std::vector<Renderer::ClipPixels> Renderer::clip_pixels() const {
  std::vector<ClipPixels> out;
  out.reserve(blit_clips_.size());
  for (const DeviceClip& dc : blit_clips_) {
    ClipPixels cp{dc, 0, 0, 0, 0};
    if (dc.kind == DeviceClip::Kind::Rect) {
      cp.x0 = static_cast<int>(std::floor(dc.x0)), cp.y0 = static_cast<int>(std::floor(dc.y0));
      cp.x1 = static_cast<int>(std::ceil(dc.x1)), cp.y1 = static_cast<int>(std::ceil(dc.y1));
    }
    out.push_back(cp);
  }
  return out;
}

bool Renderer::row_span(const Stamp& st, const BlitArea& a, int y, int& rx0, int& rx1) {
  rx0 = std::max(a.x0, a.dx0 + st.span[2 * (y - a.dy0)]);
  rx1 = std::min(a.x1, a.dx0 + st.span[2 * (y - a.dy0) + 1]);
  return rx0 < rx1;
}

void Renderer::composite_band(const Target& t, const std::vector<ClipPixels>& clips, int y0, int y1, const Blit* list,
                      std::size_t count) const {
  // A row of bits, bit x at byte x / 8, read and written eight bytes at a time (hence the
  // padding).
  const std::size_t row_bytes = (static_cast<std::size_t>(t.w) + 7) / 8 + 8;
  std::vector<std::uint8_t> covered(row_bytes * static_cast<std::size_t>(y1 - y0), 0);
  // The same, a column at a time: bit r of column x for band row y0 + r. A blit whose rows
  // are covered in every column it paints is left out without looking at its rows.
  static_assert(kBandRows <= 16);
  std::vector<std::uint16_t> columns(static_cast<std::size_t>(t.w), 0);
  std::vector<std::uint32_t> rows(count, 0);  // per blit: bit r set when band row y0 + r is drawn
  for (std::size_t j = count; j-- > 0;) {
    const Blit& b = list[j];
    const Stamp& st = *stamp_list_[b.stamp];
    BlitArea a;
    if (!blit_area(b, st, clips[b.clip], t, y0, y1, a)) continue;
    std::uint32_t drawn = 0;
    // Surface columns: the painted span of a row and its opaque run, cut to the area.
    const int ox = a.dx0 + t.ox, lo = a.x0 + t.ox, hi = a.x1 + t.ox;
    int r = a.y0 + t.oy - y0;
    const int c0 = std::max(lo, ox + st.left), c1 = std::min(hi, ox + st.right);
    const auto need = static_cast<std::uint16_t>(((std::uint32_t{1} << (a.y1 - a.y0)) - 1) << r);
    if (c0 >= c1 || all_columns(columns.data() + c0, c1 - c0, need)) continue;
    const std::uint16_t* span = st.span.data() + 2 * (a.y0 - a.dy0);
    const std::uint16_t* solid = st.solid.data() + 2 * (a.y0 - a.dy0);
    std::uint8_t* bits = covered.data() + row_bytes * static_cast<std::size_t>(r);
    for (int y = a.y0; y < a.y1; ++y, ++r, span += 2, solid += 2, bits += row_bytes) {
      const int s0 = std::max(lo, ox + span[0]), s1 = std::min(hi, ox + span[1]);
      if (s0 >= s1 || all_bits(bits, s0, s1)) continue;
      drawn |= std::uint32_t{1} << r;
      if (!a.plain) continue;
      const int o0 = std::max(s0, ox + solid[0]), o1 = std::min(s1, ox + solid[1]);
      if (o0 < o1) {
        set_bits(bits, o0, o1);
        const auto bit = static_cast<std::uint16_t>(1u << r);
        for (int x = o0; x < o1; ++x) columns[static_cast<std::size_t>(x)] |= bit;
      }
    }
    rows[j] = drawn;
  }
  for (std::size_t j = 0; j < count; ++j) {
    if (!rows[j]) continue;
    const Blit& b = list[j];
    const Stamp& st = *stamp_list_[b.stamp];
    BlitArea a;
    blit_area(b, st, clips[b.clip], t, y0, y1, a);
    composite(b, st, blit_clips_[b.clip], a, t, rows[j], y0);
  }
}

bool Renderer::all_columns(const std::uint16_t* col, int n, std::uint16_t need) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i nv = _mm_set1_epi16(static_cast<short>(need));
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nv), nv)) != 0xFFFF) return false;
  }
#endif
  for (; i < n; ++i)
    if ((col[i] & need) != need) return false;
  return true;
}

bool Renderer::all_bits(const std::uint8_t* bits, int x0, int x1) {
  for (; x0 < x1; x0 += 56) {
    const int n = std::min(56, x1 - x0);
    std::uint64_t v;
    std::memcpy(&v, bits + (x0 >> 3), 8);
    const std::uint64_t m = ((std::uint64_t{1} << n) - 1) << (x0 & 7);
    if ((v & m) != m) return false;
  }
  return true;
}

void Renderer::set_bits(std::uint8_t* bits, int x0, int x1) {
  for (; x0 < x1; x0 += 56) {
    const int n = std::min(56, x1 - x0);
    std::uint64_t v;
    std::memcpy(&v, bits + (x0 >> 3), 8);
    v |= ((std::uint64_t{1} << n) - 1) << (x0 & 7);
    std::memcpy(bits + (x0 >> 3), &v, 8);
  }
}

void Renderer::composite(const Blit& b, const Stamp& st, const DeviceClip& dc, const BlitArea& a, const Target& t,
                        std::uint32_t rows, int row0) {
  const int dx0 = a.dx0, dy0 = a.dy0, y0 = a.y0, y1 = a.y1;
  const bool clip = a.clip;
  const std::uint32_t a255 = b.a255;
  auto skip = [&](int y) { return rows != ~0u && !(rows >> (y + t.oy - row0) & 1u); };
  auto src_at = [&](int y, int rx0) {
    return st.px.data() + static_cast<std::size_t>(y - dy0) * st.w + (rx0 - dx0);
  };
  auto dst_at = [&](int y, int rx0) {
    return reinterpret_cast<std::uint32_t*>(t.data + static_cast<std::size_t>(y + t.oy) * t.stride) + (rx0 + t.ox);
  };
  // An opaque blit inside the clip's whole pixels: its rows composited as they are (what the
  // general loop below computes for it, without the coverage arithmetic).
  if (a.plain) {
    for (int y = y0; y < y1; ++y) {
      int rx0, rx1;
      if (!skip(y) && row_span(st, a, y, rx0, rx1)) over_span(dst_at(y, rx0), src_at(y, rx0), rx1 - rx0);
    }
    return;
  }
  auto cover = [](int p, double lo, double hi) -> std::uint32_t {
    if (p >= lo && p + 1.0 <= hi) return 255;
    double c = std::min(p + 1.0, hi) - std::max(double(p), lo);
    return clamped<std::uint32_t>(c * 255 + 0.5, 0, 255);
  };
  for (int y = y0; y < y1; ++y) {
    if (skip(y)) continue;
    std::uint32_t cy = clip ? cover(y, dc.y0, dc.y1) : 255;
    std::uint32_t row_mul = (cy * a255 + 127) / 255;
    if (row_mul == 0) continue;
    int rx0, rx1;
    if (!row_span(st, a, y, rx0, rx1)) continue;
    const std::uint32_t* src = src_at(y, rx0);
    std::uint32_t* dst = dst_at(y, rx0);
    bool edge_x = clip && (rx0 < dc.x0 + 1 || rx1 > dc.x1 - 1);
    if (row_mul == 255 && !edge_x) {
      over_span(dst, src, rx1 - rx0);
    } else {
      for (int x = 0; x < rx1 - rx0; ++x) {
        std::uint32_t s = src[x];
        if (!s) continue;
        std::uint32_t mul = row_mul;
        if (edge_x) mul = (mul * cover(rx0 + x, dc.x0, dc.x1) + 127) / 255;
        if (mul != 255) s = mul_un8x4(s, mul);
        if (s) dst[x] = over(s, dst[x]);
      }
    }
  }
}

}  // namespace tvx::raster::detail
