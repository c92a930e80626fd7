// The runs of shapes handed to the SVG reader as values (render_png's marks): each shape converted
// as the elements it stands for would be, one by one, or a whole run at once (its paints worked
// out in shape order, its nodes written on the worker pool, or one MarkRun node for its drawn
// shapes), the polygons of its paths kept in the document's polygon store.
#include "raster/svg_reader.hpp"

#include "base/panic.hpp"
#include "base/parallel.hpp"

namespace tvx::raster::svg::reader {

namespace {

// Shapes of a run below this count go one by one (a bare run of more is one MarkRun node).
constexpr std::size_t kBulkDirectShapes = 16;
// Circles of one paint in a row taken at once by a bulk run (fewer go one by one).
constexpr std::size_t kMemoCircleRun = 64;

// A direct shape's node geometry (zeros past the shape's own) and whether it draws, as
// shape_geometry finds them from the shape's element (a path's data is direct_path's).
bool direct_geometry(const DirectShape& s, double g[6]) {
  // The first `n` values, the rest zeros (element by element: a call for so few is dearer).
  auto take = [&](int n) {
    for (int k = 0; k < 6; ++k) g[k] = k < n ? s.g[k] : 0.0;
  };
  switch (s.kind) {
    case NodeKind::Circle: take(3); return circle_draws(g);
    case NodeKind::Rect: take(6); return finish_rect(g);
    case NodeKind::Line: take(4); return true;
    default: take(0); return s.corners >= 1;  // a move, lines and a close: two verbs at least
  }
}

// A drawn direct polygon (a corner at least) as polygon i of the store: the path parse_path_data
// reads from "M x y L x y ... Z".
void direct_polygon(const DirectShape& s, Polygons& store, std::uint32_t i) {
  store.put(i, std::min<std::uint8_t>(s.corners, 4), s.g);
}

// The element a direct shape stands for.
std::string_view direct_tag(NodeKind kind) {
  switch (kind) {
    case NodeKind::Circle: return "circle";
    case NodeKind::Rect: return "rect";
    case NodeKind::Line: return "line";
    default: return "path";
  }
}

// The ` name="value"` pairs of a direct shape's paint text (as the SVG writer writes them:
// no entities, no line breaks or tabs in values).
std::vector<std::pair<std::string, std::string>> split_paint(std::string_view t) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  for (;;) {
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size()) break;
    std::size_t eq = t.find('=', i);
    if (eq == std::string_view::npos || eq + 1 >= t.size() || t[eq + 1] != '"') tvx::panic("direct shape paint text");
    std::size_t close = t.find('"', eq + 2);
    if (close == std::string_view::npos) tvx::panic("direct shape paint text");
    std::string_view value = t.substr(eq + 2, close - eq - 2);
    if (value.find_first_of("&<\t\n\r") != std::string_view::npos) tvx::panic("direct shape paint text");
    out.emplace_back(std::string(t.substr(i, eq - i)), std::string(value));
    i = close + 1;
  }
  return out;
}

// What a bulk run's pass in shape order reads of a shape: its paint, kind and wrappers, and
// whether its geometry draws.
struct ShapeBrief {
  std::uint32_t paint;
  NodeKind kind;
  std::uint8_t wrappers;
  bool draws;
};
ShapeBrief brief_of(const DirectShape& s) {
  double g[6];
  return ShapeBrief{s.paint, s.kind, s.wrappers, direct_geometry(s, g)};
}
// The same of part j of a run held as columns (whose geometry columns are the node's: a rect
// part has no corner radii).
ShapeBrief brief_of_part(const DirectShapeRun& run, std::size_t j) {
  const NodeKind kind = run.part_kind[j];
  bool draws = true;
  if (kind == NodeKind::Path) {
    draws = run.polygons.corners[run.part_polygon[j]] >= 1;
  } else if (kind != NodeKind::Line) {
    double g[6] = {run.part_g[0][j], run.part_g[1][j], run.part_g[2][j], run.part_g[3][j], -1, -1};
    draws = kind == NodeKind::Circle ? circle_draws(g) : finish_rect(g);
  }
  return ShapeBrief{run.shape_paint[j], kind, 0, draws};
}

}  // namespace

// The marker of the next run of direct shapes: its shapes go where the marker stands, as the
// elements they stand for would (the marker itself makes no node).
bool Converter::direct_run_marker(pugi::xml_node n, const Frame& parent, int depth) {
  pugi::xml_attribute a = n.first_attribute();
  if (!a || std::strcmp(a.name(), kDirectRunAttr) != 0 || a.next_attribute() || n.first_child()) return false;
  if (next_run_ >= runs_->size() || std::to_string(next_run_) != a.value()) return false;
  DirectShapeRun& run = (*runs_)[next_run_++];
  if (convert_direct_run_in_bulk(run, parent, depth)) return true;
  // The wrappers: <a href> (whose link changes nothing drawn) and <g>, without attributes
  // that style anything.
  static constexpr std::string_view kWrapperTags[2][2] = {{"g", ""}, {"a", "g"}};
  Frame frames[2];
  for (std::size_t j = 0; j < run.size(); ++j) {
    const DirectShape s = run.shape(j);
    std::uint32_t wrapper[2];
    const Frame* f = &parent;
    int open = 0;
    bool drawn = true;
    for (int w = 0; w < s.wrappers; ++w) {
      if (doc_.nodes.size() >= node_budget_ || depth + w > kMaxNesting) {
        drawn = false;
        break;
      }
      frames[w] = Frame{f->in, f->vp};
      Local lo;
      if (!css_.empty())
        compute_style_from([](auto&&) {}, kWrapperTags[s.wrappers - 1][w], frames[w].in, lo, frames[w].vp, nullptr);
      if (lo.display_none) {
        drawn = false;
        break;
      }
      wrapper[w] = static_cast<std::uint32_t>(doc_.nodes.size());
      doc_.nodes.emplace_back();
      doc_.nodes[wrapper[w]].opacity = lo.opacity;
      doc_.nodes[wrapper[w]].blend = lo.blend;
      if (!lo.clip.empty()) {
        std::int64_t c = clip(lo.clip, frames[w].vp);
        if (c >= 0) doc_.nodes[wrapper[w]].clip = static_cast<std::uint32_t>(c + 1);
      }
      f = &frames[w];
      ++open;
    }
    if (drawn) convert_direct_shape(run, s, *f, depth + s.wrappers);
    while (open-- > 0) doc_.nodes[wrapper[open]].end = static_cast<std::uint32_t>(doc_.nodes.size());
  }
  return true;
}

// A run of kBulkDirectShapes shapes or more without a style sheet, all of it within the node
// budget and the nesting limit: the paints are resolved in shape order here, exactly as convert_direct_shape
// resolves them (the same styles, transforms, clips and paths, made in the same order), then
// the nodes are written on the worker pool, each shape's wrappers and node at the place the
// one by one conversion gives them. False (nothing done) when the run does not qualify.
bool Converter::convert_direct_run_in_bulk(DirectShapeRun& run, const Frame& parent, int depth) {
  const std::size_t n = run.size();
  if (!css_.empty() || n < kBulkDirectShapes) return false;
  // The wrappers of the run's shapes, counted in chunks on the worker pool; with them, for a
  // run of shapes (not circle columns), what the loop below reads of each shape.
  std::vector<std::size_t> wrappers((n + kDirectShapeGrain - 1) / kDirectShapeGrain, 0);
  std::vector<char> deep(wrappers.size(), 0);
  std::vector<ShapeBrief, DefaultInitAllocator<ShapeBrief>> briefs(run.circle_paint.empty() ? n : 0);
  parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    std::size_t count = 0;
    std::uint8_t most = 0;
    for (std::size_t j = begin; j < end; ++j) {
      if (run.parts()) {
        briefs[j] = brief_of_part(run, j);
      } else if (!briefs.empty()) {
        briefs[j] = brief_of(run.shapes[j]);
        if (!run.shape_paint.empty()) briefs[j].paint = run.shape_paint[j];
      }
      const std::uint8_t w = run.wrappers(j);
      count += w;
      most = std::max(most, w);
    }
    wrappers[begin / kDirectShapeGrain] = count;
    deep[begin / kDirectShapeGrain] = depth + most > kMaxNesting;
  });
  std::size_t total = n;
  for (std::size_t c = 0; c < wrappers.size(); ++c) {
    if (deep[c]) return false;
    total += wrappers[c];
  }
  const std::size_t base = doc_.nodes.size();
  if (base + total > node_budget_ || base + total >= UINT32_MAX) return false;
  // (A polygon's index stays below the data's polygon bit.)
  if (doc_.polygons.size() + (run.parts() ? run.polygons.size() : total) >= kPolygonData) return false;

  // How a drawn shape's node looks apart from its geometry; consecutive shapes share one.
  struct Look {
    float opacity;
    Blend blend;
    bool has_transform;
    std::uint32_t transform, clip, style;
    bool operator==(const Look&) const = default;
  };
  constexpr std::uint32_t kNotDrawn = UINT32_MAX;
  std::vector<Look> looks;
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> look_of(n);
  // Each shape's first node (every entry is set below).
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> first(n);
  // The path data of each drawn path shape (entries of other shapes are not read): its
  // polygon's place is taken in shape order, its corners are written on the worker pool below.
  // A run held as columns hands its polygons to the document's store whole instead, once it is
  // read (shape() reads them till then), from `polygon_base` on.
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> path_of;
  const auto polygon_base = static_cast<std::uint32_t>(doc_.polygons.size());
  auto part_path = [&](std::size_t j) { return kPolygonData | (polygon_base + run.part_polygon[j]); };
  struct HandOver {
    Polygons* from;  // none: the run is not held as columns
    Polygons& to;
    ~HandOver() {
      if (from) to.append(std::move(*from));
    }
  } hand_over{run.parts() ? &run.polygons : nullptr, doc_.polygons};
  // The kinds of the drawn shapes: all circles, all of one kind, or mixed.
  const NodeKind first_kind = run.shape(0).kind;
  bool one_kind = true;
  // Polygons of drawn shapes not yet made in doc_.polygons (they are made together, in shape
  // order, before anything else may add one).
  std::size_t unmade_paths = 0;
  auto make_paths = [&] {
    doc_.polygons.add(unmade_paths);
    unmade_paths = 0;
  };
  auto drawn = [&](std::size_t j, NodeKind kind, const Look& look) {
    if (looks.empty() || !(looks.back() == look)) looks.push_back(look);
    look_of[j] = static_cast<std::uint32_t>(looks.size() - 1);
    if (kind == NodeKind::Path) {
      if (path_of.empty()) path_of.resize(n);
      path_of[j] = run.parts() ? part_path(j) : kPolygonData | static_cast<std::uint32_t>(doc_.polygons.size() + unmade_paths++);
    }
    one_kind = one_kind && kind == first_kind;
  };
  std::size_t next = base;
  const bool plain_circles = !run.circle_paint.empty() && run.circle_wrappers.empty();
  // A run of shapes of a few paints, each paint's shapes alike in wrappers and in being lines or
  // not, none with a transform or a clip: the loop below works each paint out once, at its
  // first shape that draws, and takes every later shape of it from the memo. That is done here
  // instead: the paints in the order of those shapes, then the shapes placed in chunks on the
  // worker pool. Else (false) the loop does it all; what was done here is what it does first.
  auto place_by_paint = [&]() -> bool {
    const std::size_t paints = run.paints.size();
    if (briefs.empty() || paints > kRunPaintSlots) return false;
    constexpr std::uint32_t kNone = UINT32_MAX;
    constexpr std::uint8_t kUnseen = 0xff, kMixed = 0xfe;
    const std::size_t chunks = (n + kDirectShapeGrain - 1) / kDirectShapeGrain;
    // Per chunk and paint: its first shape that draws, and its shapes' wrappers and whether they
    // are lines, in one byte.
    std::vector<std::uint32_t> chunk_first(chunks * paints, kNone);
    std::vector<std::uint8_t> chunk_form(chunks * paints, kUnseen);
    std::vector<char> chunk_bad(chunks, 0);
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      const std::size_t c = begin / kDirectShapeGrain;
      std::uint32_t* first_of = chunk_first.data() + c * paints;
      std::uint8_t* form_of = chunk_form.data() + c * paints;
      for (std::size_t j = begin; j < end; ++j) {
        const ShapeBrief& b = briefs[j];
        if (b.paint >= paints) {
          chunk_bad[c] = 1;
          return;
        }
        const auto form = static_cast<std::uint8_t>(b.wrappers << 1 | (b.kind == NodeKind::Line ? 1 : 0));
        std::uint8_t& seen = form_of[b.paint];
        seen = seen == kUnseen || seen == form ? form : kMixed;
        if (b.draws && first_of[b.paint] == kNone) first_of[b.paint] = static_cast<std::uint32_t>(j);
      }
    });
    std::vector<std::uint32_t> paint_first(paints, kNone);
    for (std::size_t c = 0; c < chunks; ++c) {
      if (chunk_bad[c]) return false;
      for (std::size_t p = 0; p < paints; ++p) {
        const std::uint8_t form = chunk_form[c * paints + p];
        if (form == kMixed) return false;
        if (form != kUnseen && chunk_form[p] != kUnseen && form != chunk_form[p]) return false;
        if (chunk_form[p] == kUnseen) chunk_form[p] = form;  // chunk 0's row: the paint's form
        paint_first[p] = std::min(paint_first[p], chunk_first[c * paints + p]);
      }
    }
    std::vector<std::uint32_t> order;  // the paints with a shape that draws, by that shape
    for (std::size_t p = 0; p < paints; ++p)
      if (paint_first[p] != kNone) order.push_back(static_cast<std::uint32_t>(p));
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return paint_first[a] < paint_first[b]; });
    // Each paint's look, worked out at its first shape that draws as the loop works it out
    // there (none: no shape of the paint is shown). Equal looks of paints apart are held once,
    // in the order of their first shapes.
    std::vector<std::uint32_t> look_index(paints, kNone);
    std::vector<Look> held;  // the run's looks once it is placed here
    for (const std::uint32_t p : order) {
      const DirectShape s = run.shape(paint_first[p]);
      const DirectStyle ds = direct_style(run, s, parent, true);
      if (ds.lo.display_none) continue;
      if (ds.transform || !ds.lo.clip.empty()) return false;
      if (!direct_inherited(ds).visible) continue;
      const std::uint32_t style = ds.memo ? ds.slot->style : intern_direct_style(ds, s);
      if (!ds.memo) remember_direct_style(ds, s, style);
      const Look look{ds.lo.opacity, ds.lo.blend, false, 0, 0, style};
      const auto same = std::find(held.begin(), held.end(), look);
      look_index[p] = static_cast<std::uint32_t>(same - held.begin());
      if (same == held.end()) held.push_back(look);
    }
    // Per chunk: its nodes and paths, and whether its drawn shapes are all of the run's first
    // kind.
    struct Count {
      std::size_t nodes = 0, paths = 0;
      bool one_kind = true;
    };
    std::vector<Count> counts(chunks);
    auto look_at = [&](const ShapeBrief& b) { return b.draws ? look_index[b.paint] : kNone; };
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      Count& k = counts[begin / kDirectShapeGrain];
      for (std::size_t j = begin; j < end; ++j) {
        const ShapeBrief& b = briefs[j];
        k.nodes += b.wrappers;
        if (look_at(b) == kNone) continue;
        ++k.nodes;
        k.paths += b.kind == NodeKind::Path;
        k.one_kind = k.one_kind && b.kind == first_kind;
      }
    });
    // Where each chunk starts: its first node and path.
    struct Start {
      std::size_t node, path;
    };
    std::vector<Start> starts(chunks);
    const std::size_t first_path = doc_.polygons.size();
    std::size_t node = base, path = first_path;
    for (std::size_t c = 0; c < chunks; ++c) {
      const Count& k = counts[c];
      starts[c] = Start{node, path};
      node += k.nodes;
      path += k.paths;
      one_kind = one_kind && k.one_kind;
    }
    if (path > first_path) path_of.resize(n);
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      Start at = starts[begin / kDirectShapeGrain];
      for (std::size_t j = begin; j < end; ++j) {
        const ShapeBrief& b = briefs[j];
        first[j] = static_cast<std::uint32_t>(at.node);
        at.node += b.wrappers;
        const std::uint32_t l = look_at(b);
        look_of[j] = l == kNone ? kNotDrawn : l;
        if (l == kNone) continue;
        if (b.kind == NodeKind::Path) path_of[j] = run.parts() ? part_path(j) : kPolygonData | static_cast<std::uint32_t>(at.path++);
        ++at.node;
      }
    });
    looks = std::move(held);
    if (!run.parts()) doc_.polygons.add(path - first_path);
    next = node;
    return true;
  };
  const bool placed = place_by_paint();
  for (std::size_t j = 0; j < n && !placed; ++j) {
    const RunPaint* memo = plain_circles ? &paint_slot(run.circle_paint[j]) : nullptr;
    std::size_t j1 = j;  // the end of the circles from j on with j's paint
    if (memo && known_paint(*memo, run.circle_paint[j]) && memo->wrappers == 0 && !memo->line &&
        !memo->transform && memo->lo.clip.empty()) {
      while (j1 < n && run.circle_paint[j1] == memo->index) ++j1;
    }
    if (j1 - j >= kMemoCircleRun) {
      const RunPaint& known = *memo;
      // The circles from j on with the memo's paint, in a run held as columns without
      // wrappers: each taken as the memo's way below takes it, in chunks on the worker pool
      // (a circle is drawn when its radius is above 0, all with the one look).
      const bool shown = !known.lo.display_none && known.in.visible;
      const std::size_t m = j1 - j, chunks = (m + kDirectShapeGrain - 1) / kDirectShapeGrain;
      std::vector<std::size_t> at(chunks, 0);  // drawn circles per chunk, then the node of its first
      parallel_for(m, kDirectShapeGrain, [&](std::size_t b0, std::size_t b1) {
        std::size_t count = 0;
        if (shown)
          for (std::size_t i = j + b0; i < j + b1; ++i) count += run.circle_r[i] > 0;
        at[b0 / kDirectShapeGrain] = count;
      });
      std::size_t drawn_circles = 0;
      for (std::size_t& c : at) {
        const std::size_t count = c;
        c = next + drawn_circles;
        drawn_circles += count;
      }
      std::uint32_t look = kNotDrawn;
      if (drawn_circles) {
        const Look memo{known.lo.opacity, known.lo.blend, false, 0, 0, known.style};
        if (looks.empty() || !(looks.back() == memo)) looks.push_back(memo);
        look = static_cast<std::uint32_t>(looks.size() - 1);
      }
      parallel_for(m, kDirectShapeGrain, [&](std::size_t b0, std::size_t b1) {
        std::size_t node = at[b0 / kDirectShapeGrain];
        for (std::size_t i = j + b0; i < j + b1; ++i) {
          const bool draws = shown && run.circle_r[i] > 0;
          first[i] = static_cast<std::uint32_t>(node);
          look_of[i] = draws ? look : kNotDrawn;
          node += draws;
        }
      });
      next += drawn_circles;
      j = j1 - 1;
      continue;
    }
    // What the memo's way reads of the shape.
    const ShapeBrief b = briefs.empty() ? brief_of(run.shape(j)) : briefs[j];
    look_of[j] = kNotDrawn;
    first[j] = static_cast<std::uint32_t>(next);
    next += b.wrappers;
    const RunPaint& rp = paint_slot(b.paint);
    if (known_paint(rp, b.paint) && rp.wrappers == b.wrappers && rp.line == (b.kind == NodeKind::Line) &&
        !rp.transform && rp.lo.clip.empty()) {
      // The paint of the shape before, worked out: what the steps below give a shape whose
      // style is the memo's (no transform, no clip), without them.
      if (rp.lo.display_none || !rp.in.visible || !b.draws) continue;
      drawn(j, b.kind, Look{rp.lo.opacity, rp.lo.blend, false, 0, 0, rp.style});
      ++next;
      continue;
    }
    make_paths();
    const DirectShape s = run.shape(j);
    // Without a style sheet the wrappers' frames are the parent's.
    const DirectStyle ds = direct_style(run, s, parent, true);
    const Local& lo = ds.lo;
    if (lo.display_none) continue;
    Look look{lo.opacity, lo.blend, false, 0, 0, 0};
    if (ds.transform) {
      if (auto t = parse_transform(ds.transform)) {
        if (!t->is_identity()) {
          look.has_transform = true;
          look.transform = add_transform(*t);
        }
      }
    }
    if (!lo.clip.empty()) {
      std::int64_t c = clip(lo.clip, parent.vp);
      if (c >= 0) look.clip = static_cast<std::uint32_t>(c + 1);
    }
    double g[6];
    if (!direct_inherited(ds).visible || !direct_geometry(s, g)) continue;
    look.style = ds.memo ? ds.slot->style : intern_direct_style(ds, s);
    if (!ds.memo) remember_direct_style(ds, s, look.style);
    drawn(j, s.kind, look);
    ++next;
  }
  make_paths();
  if (!path_of.empty() && !run.parts()) {
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) {
        if (look_of[j] == kNotDrawn) continue;
        const DirectShape s = run.shape(j);
        if (s.kind == NodeKind::Path) direct_polygon(s, doc_.polygons, path_of[j] & ~kPolygonData);
      }
    });
  }
  if (total == n && next > base && std::all_of(looks.begin(), looks.end(), [](const Look& l) {
        return !l.has_transform && l.clip == 0 && l.blend == Blend::Normal;
      })) {
    std::vector<MarkRun::Look> run_looks;
    run_looks.reserve(looks.size());
    for (const Look& l : looks) run_looks.push_back(MarkRun::Look{l.opacity, l.style});
    write_mark_run(run, one_kind ? first_kind : NodeKind::Group, std::move(run_looks), look_of, first, path_of,
                   base, next - base);
    return true;
  }
  // The nodes, each shape's where its first node goes.
  doc_.nodes.reserve(next);
  for (std::size_t k = base; k < next; ++k) doc_.nodes.emplace_back(LeaveUnset{});
  Node* nodes = doc_.nodes.data();
  parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      const DirectShape s = run.shape(j);
      const bool drawn = look_of[j] != kNotDrawn;
      const std::uint32_t at = first[j];
      const std::uint32_t stop = at + s.wrappers + (drawn ? 1 : 0);
      for (std::uint32_t w = 0; w < s.wrappers; ++w) {
        nodes[at + w] = Node{};
        nodes[at + w].end = stop;
      }
      if (!drawn) continue;
      const Look& look = looks[look_of[j]];
      Node node;
      node.kind = s.kind;
      node.blend = look.blend;
      node.opacity = look.opacity;
      node.has_transform = look.has_transform;
      node.transform = look.transform;
      node.clip = look.clip;
      node.style = look.style;
      direct_geometry(s, node.g);
      if (s.kind == NodeKind::Path) node.data = path_of[j];
      node.end = stop;
      nodes[at + s.wrappers] = node;
    }
  });
  return true;
}

// The drawn shapes of a bulk run without wrappers, with looks that need no transform, clip or
// blend: one MarkRun node stands for the `drawn` leaf nodes they would make from index `base`
// on (shape j's at first[j], its path path_of[j]), all of `kind` (Group: of mixed kinds). The
// node budget is charged for all of them.
void Converter::write_mark_run(DirectShapeRun& run, NodeKind kind, std::vector<MarkRun::Look> looks,
                               std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& look_of,
                               const std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& first,
                               const std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& path_of,
                               std::size_t base, std::size_t drawn) {
  constexpr std::uint32_t kNotDrawn = UINT32_MAX;
  MarkRun mr;
  const bool mixed = kind == NodeKind::Group;
  mr.kind = mixed ? NodeKind::Circle : kind;
  mr.stride = kind == NodeKind::Circle ? 3 : run.parts() ? 4 : 6;
  mr.looks = std::move(looks);
  if (kind == NodeKind::Circle && !run.circle_paint.empty() && drawn == run.size()) {
    // Every circle of a run held as columns is drawn, each as the node after the one before:
    // the run's geometry columns are the MarkRun's as they stand, and are taken over (the
    // reader meets each run once) instead of copied.
    mr.look_of = std::move(look_of);
    mr.col[0] = std::move(run.circle_cx);
    mr.col[1] = std::move(run.circle_cy);
    mr.col[2] = std::move(run.circle_r);
    run.circle_paint = {};
  } else if (run.parts() && drawn == run.size()) {
    // Every part of a run held as columns is drawn, each as the node after the one before:
    // its geometry columns and kinds are the MarkRun's as they stand, taken over like a run of
    // circles'.
    mr.look_of = std::move(look_of);
    for (std::size_t i = 0; i < mr.stride; ++i) mr.col[i] = std::move(run.part_g[i]);
    if (mixed) mr.kind_of = std::move(run.part_kind);
    if (!path_of.empty()) {
      mr.data_of.resize(drawn);
      parallel_for(drawn, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j)
          mr.data_of[j] = (mixed ? mr.kind_of[j] : kind) == NodeKind::Path ? path_of[j] : 0;
      });
    }
    run.part_kind = {};
  } else {
    mr.look_of.resize(drawn);
    const std::size_t stride = mr.stride;
    for (std::size_t i = 0; i < stride; ++i) mr.col[i].resize(drawn);
    if (mixed) mr.kind_of.resize(drawn);
    if (!path_of.empty()) mr.data_of.resize(drawn);
    parallel_for(run.size(), kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) {
        if (look_of[j] == kNotDrawn) continue;
        const DirectShape s = run.shape(j);
        const std::size_t k = first[j] - base;
        double g[6];
        direct_geometry(s, g);
        mr.look_of[k] = look_of[j];
        for (std::size_t i = 0; i < stride; ++i) mr.col[i][k] = g[i];
        if (mixed) mr.kind_of[k] = s.kind;
        if (!mr.data_of.empty()) mr.data_of[k] = s.kind == NodeKind::Path ? path_of[j] : 0;
      }
    });
  }
  doc_.mark_runs.push_back(std::move(mr));
  Node node;
  node.kind = NodeKind::MarkRun;
  node.data = static_cast<std::uint32_t>(doc_.mark_runs.size() - 1);
  node.end = static_cast<std::uint32_t>(base + 1);
  doc_.nodes.push_back(node);
  node_budget_ -= drawn - 1;
}

void Converter::convert_direct_shape(const DirectShapeRun& run, const DirectShape& s, const Frame& parent, int depth) {
  if (doc_.nodes.size() >= node_budget_ || depth > kMaxNesting) return;
  // Without a style sheet the shape's style follows from its paint and the run's frame alone.
  const DirectStyle ds = direct_style(run, s, parent, css_.empty());
  const Local& lo = ds.lo;
  const char* transform = ds.transform;
  if (lo.display_none) return;
  std::uint32_t index = static_cast<std::uint32_t>(doc_.nodes.size());
  doc_.nodes.emplace_back();
  Node& nd = doc_.nodes[index];
  nd.opacity = lo.opacity;
  nd.blend = lo.blend;
  if (transform) {
    if (auto t = parse_transform(transform)) {
      if (!t->is_identity()) {
        nd.has_transform = true;
        nd.transform = add_transform(*t);
      }
    }
  }
  if (!lo.clip.empty()) {
    std::int64_t c = clip(lo.clip, parent.vp);
    if (c >= 0) doc_.nodes[index].clip = static_cast<std::uint32_t>(c + 1);
  }
  Node& node = doc_.nodes[index];
  node.kind = s.kind;
  if (!direct_inherited(ds).visible || !direct_geometry(s, node.g)) {
    doc_.nodes.resize(index);
    return;
  }
  if (s.kind == NodeKind::Path) {
    if (doc_.polygons.size() + 1 >= kPolygonData) {
      doc_.nodes.resize(index);
      return;
    }
    const std::uint32_t i = doc_.polygons.add(1);
    direct_polygon(s, doc_.polygons, i);
    node.data = kPolygonData | i;
  }
  if (ds.memo) {
    node.style = ds.slot->style;
  } else {
    node.style = intern_direct_style(ds, s);
    if (css_.empty()) remember_direct_style(ds, s, node.style);
  }
  node.end = index + 1;
}

std::uint32_t Converter::intern_direct_style(const DirectStyle& ds, const DirectShape& s) {
  if (s.kind != NodeKind::Line) return intern_style(direct_inherited(ds));
  Inherited in = direct_inherited(ds);
  in.fill = PaintSpec{};
  return intern_style(in);
}

Converter::DirectStyle Converter::direct_style(const DirectShapeRun& run, const DirectShape& s, const Frame& parent,
                                               bool memo_allowed) {
  RunPaint& rp = paint_slot(s.paint);
  if (rp.run != next_run_ || rp.index != s.paint) {
    rp.attrs = split_paint(run.paints[s.paint]);
    rp.run = next_run_;
    rp.index = s.paint;
    rp.known = false;
  }
  DirectStyle ds;
  ds.slot = &rp;
  ds.memo = memo_allowed && rp.known && rp.wrappers == s.wrappers && rp.line == (s.kind == NodeKind::Line);
  if (ds.memo) {
    ds.lo = rp.lo;
    ds.transform = rp.transform;
    return ds;
  }
  ds.frame.emplace(Frame{parent.in, parent.vp});
  Attrs at;
  const std::string_view tag = direct_tag(s.kind);
  compute_style_from(
      [&](auto&& apply) {
        for (const auto& [name, value] : rp.attrs) apply(std::string_view(name), value.c_str());
      },
      tag, ds.frame->in, ds.lo, ds.frame->vp, &at);
  ds.transform = at.get(kTransform);
  return ds;
}

void Converter::remember_direct_style(const DirectStyle& ds, const DirectShape& s, std::uint32_t style) {
  RunPaint& rp = *ds.slot;
  rp.in = ds.frame->in;
  rp.lo = ds.lo;
  rp.transform = ds.transform;
  rp.style = style;
  rp.wrappers = s.wrappers;
  rp.line = s.kind == NodeKind::Line;
  rp.known = true;
}

}  // namespace tvx::raster::svg::reader
