// The SVG reader: parses the text (pugixml) and walks its elements into a Document, each
// element's shape, group, nested viewport, use, image or switch, in one pass after a first one
// over the whole tree (nesting, gradient stops, style sheets, long point lists).
#include "raster/svg_reader.hpp"

#include <charconv>

#include "base/parallel.hpp"

namespace tvx::raster::svg::reader {

namespace {

// <stop> elements of one gradient (cairo takes each stop in a time that grows with the stops
// before it): more fail the parse with "a gradient has more than 1024 stops".
constexpr std::size_t kMaxGradientStops = 1024;
// The work the style sheets of one document may cost: each rule looked at for an element (and
// each class it names) and each declaration applied counts one, at most this many plus
// kStyleWorkPerElement per element; more fail the parse with "style sheet rules match too many
// elements". (An element looks only at the rules of its id, its classes and its type.)
constexpr std::uint64_t kStyleWork = std::uint64_t{1} << 22;
constexpr std::uint64_t kStyleWorkPerElement = 64;
// A points text this long (about a thousand points) is read on the worker pool.
constexpr std::size_t kLongPointsText = 16384;

// The next element after `n` in document order within `root` (null at the end); `depth`
// follows the moves.
pugi::xml_node next_element(pugi::xml_node n, pugi::xml_node root, int& depth) {
  // Depth-first step: an element child, if there is one, comes before siblings. Text and comment
  // nodes are passed over and do not change the depth.
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) {
      ++depth;
      return c;
    }
  // With no element child, the walk looks for a following sibling, climbing one level each time
  // there is none. Stopping at `root` keeps it from running on into what follows `root` itself. In
  // <a><b><c/></b><d/></a>, the step from c climbs to b and returns d, with the depth one less
  // than at c.
  while (n != root) {
    for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element) return s;
    n = n.parent();
    --depth;
  }
  return pugi::xml_node();
}

}  // namespace

// Nodes refer to their transform by its place in the document's table, so entries must not be
// removed or reordered once an index has been handed out.
std::uint32_t Converter::add_transform(const Transform& t) {
  doc_.transforms.push_back(t);
  return static_cast<std::uint32_t>(doc_.transforms.size() - 1);
}

// Looks up an id by reading the tree lazily: ids met so far are in `ids_`, and `id_walk_` is where
// the next search resumes. An id that does not exist costs one walk to the end, after which
// `id_walk_` is null and later misses cost just the map lookup. The keys are views of the
// attribute texts, so the XML tree must outlive the converter's use of them.
pugi::xml_node Converter::by_id(std::string_view id) {
  auto it = ids_.find(id);
  if (it != ids_.end()) return it->second;
  // The walk over the document goes only as far as the first element with that id.
  while (id_walk_) {
    pugi::xml_node n = id_walk_;
    // The walk moves on before the attributes are read, so that the early return below leaves it
    // at the next element and not at this one again.
    id_walk_ = next_element(n, root_, id_walk_depth_);
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const char* name = a.name();
      if (name[0] == 'i' && name[1] == 'd' && name[2] == 0) {
        // try_emplace leaves an existing entry alone, so with duplicate ids the first element in
        // document order wins.
        auto [pos, inserted] = ids_.try_emplace(std::string_view(a.value()), n);
        if (inserted && pos->first == id) return n;
      }
    }
  }
  return pugi::xml_node();
}

// False sends shape_geometry on to the element's points text, so a missing, malformed or
// out-of-range index is not an error here.
bool Converter::direct_points(const Attrs& at, std::string_view tag, PathData& out) const {
  const char* name = at.get(kDirectPoints);
  if (!polylines_ || !name || tag != "polyline") return false;
  std::size_t k = 0;
  const std::string_view v(name);
  const auto r = std::from_chars(v.data(), v.data() + v.size(), k);
  // The whole value must be a number and name an existing entry. With 3 polylines "2" is accepted,
  // while "3", "2x", "-1" and an empty value are refused.
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || k >= polylines_->size()) return false;
  // Copied, not moved: the list is const, and a <use> may convert the same element again.
  out = (*polylines_)[k];
  return true;
}

// Finds the path that run() read ahead for a long points attribute. The key is the address of the
// attribute's text, not its content, so it works only with the very pointer the tree gives for
// that attribute, and only after run() has sorted `long_points_` by address.
bool Converter::take_read_points(const char* text, PathData& out) {
  auto it = std::lower_bound(long_points_.begin(), long_points_.end(), text, [](const ReadPoints& r, const char* t) {
    return std::less<const char*>()(r.text, t);
  });
  if (!text || it == long_points_.end() || it->text != text || it->taken) return false;
  out = std::move(it->path);
  // The path has been moved out, so it can be handed over once. When a <use> converts the same
  // element again, this entry is refused and shape_geometry parses the text afresh.
  it->taken = true;
  return true;
}

// Geometry of a basic shape or path; false when the element draws nothing.
bool Converter::shape_geometry(const Attrs& at, std::string_view tag, const Frame& f, NodeKind& kind, double g[6],
                               std::uint32_t& path) {
  const Viewport& vp = f.vp;
  double fs = f.in.font_size;
  // A missing attribute and one that length_px cannot read both give the default, so a bad length
  // does not by itself drop the shape.
  auto len = [&](Slot slot, Axis axis, double def) {
    const char* v = at.get(slot);
    if (!v) return def;
    return length_px(v, vp, axis, fs).value_or(def);
  };
  if (tag == "circle") {
    kind = NodeKind::Circle;
    g[0] = len(kCx, Axis::X, 0);
    g[1] = len(kCy, Axis::Y, 0);
    g[2] = len(kR, Axis::Diag, 0);
    return circle_draws(g);
  }
  if (tag == "ellipse") {
    kind = NodeKind::Ellipse;
    g[0] = len(kCx, Axis::X, 0);
    g[1] = len(kCy, Axis::Y, 0);
    // -1 stands for a radius not given, and a negative one is treated alike. A single given radius
    // serves for both: rx 5 without ry gives 5 and 5. With neither, both stay negative and the
    // ellipse draws nothing.
    double rx = len(kRx, Axis::X, -1), ry = len(kRy, Axis::Y, -1);
    if (rx < 0) rx = ry;
    if (ry < 0) ry = rx;
    g[2] = rx;
    g[3] = ry;
    return rx > 0 && ry > 0;
  }
  if (tag == "rect") {
    kind = NodeKind::Rect;
    g[0] = len(kX, Axis::X, 0);
    g[1] = len(kY, Axis::Y, 0);
    g[2] = len(kWidth, Axis::X, 0);
    g[3] = len(kHeight, Axis::Y, 0);
    // Here too a negative value means not written, so that finish_rect can tell a missing radius
    // from a written 0.
    g[4] = len(kRx, Axis::X, -1);
    g[5] = len(kRy, Axis::Y, -1);
    return finish_rect(g);
  }
  if (tag == "line") {
    kind = NodeKind::Line;
    g[0] = len(kX1, Axis::X, 0);
    g[1] = len(kY1, Axis::Y, 0);
    g[2] = len(kX2, Axis::X, 0);
    g[3] = len(kY2, Axis::Y, 0);
    return true;
  }
  if (tag == "path" || tag == "polyline" || tag == "polygon") {
    kind = NodeKind::Path;
    PathData pd;
    if (tag == "path") {
      parse_path_data(at.text(kD), pd);  // what parsed before an error is drawn
    } else if (!direct_points(at, tag, pd) && !take_read_points(at.get(kPoints), pd)) {
      auto v = parse_number_list(at.text(kPoints));
      // Numbers are taken in pairs and an odd last one is ignored: "0 0 10 0 5" gives the two
      // points (0,0) and (10,0). run() reads long lists by the same steps, and the two must stay
      // alike or a shape would change with the length of its text.
      for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
        if (i == 0) pd.move(v[i], v[i + 1]);
        else pd.line(v[i], v[i + 1]);
      }
      if (tag == "polygon" && !pd.verbs.empty()) pd.close();
    }
    // A path without segments, such as a polyline of one point, draws nothing. This is decided
    // before the path is stored, so a refused shape leaves no entry in `paths`.
    if (pd.verbs.size() < 2) return false;
    doc_.paths.push_back(std::move(pd));
    path = static_cast<std::uint32_t>(doc_.paths.size() - 1);
    return true;
  }
  return false;
}

void Converter::convert_children(pugi::xml_node n, const Frame& f, int depth) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) convert(c, f, depth + 1);
}

// Appends the nodes of one element and its subtree to the document, or nothing when it draws
// nothing. Nodes lie in document order, a parent before its children, and `end` is the index just
// past the subtree. A group at index 4 with two plain shapes has end 7, so a reader can skip it by
// jumping to 7.
void Converter::convert(pugi::xml_node n, const Frame& parent, int depth) {
  std::string_view tag = local_name(n.name());
  enum class K { Skip, Group, Svg, Use, Shape, Text, Image, Switch } k = K::Skip;
  if (tag == "g" || tag == "a") k = K::Group;
  else if (tag == "svg") k = K::Svg;
  else if (tag == "use") k = K::Use;
  else if (tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" || tag == "path" ||
           tag == "polyline" || tag == "polygon")
    k = K::Shape;
  else if (tag == "text") k = K::Text;
  else if (tag == "image") k = K::Image;
  else if (tag == "switch") k = K::Switch;
  if (k == K::Skip) return;  // defs, clipPath, gradients, style, title, desc, unknown elements
  // Tested before the style and the budget, since a marker is not drawn as a group itself: when
  // direct_run_marker takes it, nothing more is done for this element.
  if (k == K::Group && runs_ && direct_run_marker(n, parent, depth)) return;
  // Content repeated by <use> counts its nesting too: recursion stays within the limit.
  if (doc_.nodes.size() >= node_budget_ || depth > kMaxNesting) return;

  // A copy of the parent's state: what this element's style changes reaches its children but not
  // its siblings.
  Frame f{parent.in, parent.vp};
  Local lo;
  Attrs at;
  compute_style(n, tag, f.in, lo, f.vp, &at);
  // Left before a node exists, so there is nothing to drop, and the children are not visited.
  if (lo.display_none) return;

  std::uint32_t index = static_cast<std::uint32_t>(doc_.nodes.size());
  doc_.nodes.emplace_back();
  // Looked up by index each time because converting children appends to `nodes`, which may move
  // the storage. A reference kept across convert_children would then dangle.
  auto node = [&]() -> Node& { return doc_.nodes[index]; };
  node().opacity = lo.opacity;
  node().blend = lo.blend;
  if (const char* ta = at.get(kTransform)) {
    if (auto t = parse_transform(ta)) {
      if (!t->is_identity()) {
        node().has_transform = true;
        node().transform = add_transform(*t);
      }
    }
  }
  if (!lo.clip.empty()) {
    std::int64_t c = clip(lo.clip, f.vp);
    // Stored plus one, so that 0 means no clip: clip number 0 becomes 1. A negative result leaves
    // the node unclipped.
    if (c >= 0) node().clip = static_cast<std::uint32_t>(c + 1);
  }
  // To be called after the children are converted, since `end` is taken from the number of nodes
  // at that moment.
  auto finish_group = [&] {
    node().kind = NodeKind::Group;
    node().end = static_cast<std::uint32_t>(doc_.nodes.size());
  };
  // Cuts the list back to before this element, taking along whatever was appended after its node.
  // Nothing may use node() afterwards.
  auto drop = [&] { doc_.nodes.resize(index); };

  switch (k) {
    case K::Group:
      convert_children(n, f, depth);
      finish_group();
      return;
    case K::Switch:
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // The first child that leaves any node is the one kept. Children that add none (unknown
        // elements, display none, an empty shape) are passed over and the next is tried.
        std::size_t before = doc_.nodes.size();
        convert(c, f, depth + 1);
        if (doc_.nodes.size() != before) break;
      }
      finish_group();
      return;
    case K::Svg: {
      // A nested viewport: clipped to its rectangle, children in its view box.
      double x = length_px(n.attribute("x").value(), f.vp, Axis::X, f.in.font_size).value_or(0);
      double y = length_px(n.attribute("y").value(), f.vp, Axis::Y, f.in.font_size).value_or(0);
      pugi::xml_attribute wa = n.attribute("width"), ha = n.attribute("height");
      double w = wa ? length_px(wa.value(), f.vp, Axis::X, f.in.font_size).value_or(f.vp.w) : f.vp.w;
      double h = ha ? length_px(ha.value(), f.vp, Axis::Y, f.in.font_size).value_or(f.vp.h) : f.vp.h;
      // Written as !(w > 0) so that a NaN is refused together with zero and negative sizes.
      if (!(w > 0) || !(h > 0)) {
        drop();
        return;
      }
      std::string_view overflow = trim(n.attribute("overflow").value());
      // A clip already set from the element's own style is kept, and the viewport rectangle is
      // then not added.
      if (overflow != "visible" && overflow != "auto" && !node().clip) node().clip = viewport_clip(x, y, w, h);
      Frame inner = f;
      double vb[4];
      Transform vt = Transform::translate(x, y);
      if (parse_view_box(n.attribute("viewBox").value(), vb)) {
        auto a = parse_aspect(n.attribute("preserveAspectRatio").value()).value_or(AspectRatio{});
        vt = view_box_transform(vb, a, x, y, w, h);
        // Percentages inside resolve against the view box, not the outer size: with width 200 and
        // viewBox "0 0 100 50", a child's width of 50% is 50 units, which the transform then
        // scales.
        inner.vp = Viewport{vb[2], vb[3]};
      } else {
        inner.vp = Viewport{w, h};
      }
      // The viewport transform goes on an inner group, below the clip.
      if (!vt.is_identity()) {
        // An index again and not a reference, for the same reason as node(): the children
        // converted next may move the nodes.
        std::uint32_t inner_index = static_cast<std::uint32_t>(doc_.nodes.size());
        doc_.nodes.emplace_back();
        doc_.nodes[inner_index].has_transform = true;
        doc_.nodes[inner_index].transform = add_transform(vt);
        convert_children(n, inner, depth);
        doc_.nodes[inner_index].end = static_cast<std::uint32_t>(doc_.nodes.size());
      } else {
        convert_children(n, inner, depth);
      }
      finish_group();
      return;
    }
    case K::Use: {
      pugi::xml_attribute href = n.attribute("href");
      if (!href) href = n.attribute("xlink:href");
      std::string_view h = trim(href.value());
      // Only a reference within the document, "#id", is followed. A bare "#" or another address
      // gives a null target and the <use> is dropped.
      pugi::xml_node t = h.size() > 1 && h.front() == '#' ? by_id(h.substr(1)) : pugi::xml_node();
      // Ends cycles: a <use> inside the group it refers to finds that group in the set on the
      // second round and is dropped. The limit of 16 bounds how deeply different targets nest,
      // which keeps chains of <use> short.
      if (!t || uses_in_progress_.size() >= 16 || uses_in_progress_.count(t.internal_object())) {
        drop();
        return;
      }
      double x = length_px(n.attribute("x").value(), f.vp, Axis::X, f.in.font_size).value_or(0);
      double y = length_px(n.attribute("y").value(), f.vp, Axis::Y, f.in.font_size).value_or(0);
      uses_in_progress_.insert(t.internal_object());
      std::string_view ttag = local_name(t.name());
      // The x and y offset sits on a group of its own below the <use> node, whose transform may
      // already be taken by the transform attribute. A point is thus shifted first and then
      // transformed.
      std::uint32_t inner_index = static_cast<std::uint32_t>(doc_.nodes.size());
      doc_.nodes.emplace_back();
      if (x != 0 || y != 0) {
        doc_.nodes[inner_index].has_transform = true;
        doc_.nodes[inner_index].transform = add_transform(Transform::translate(x, y));
      }
      if (ttag == "symbol") {
        Frame sf = f;
        Local slo;
        // convert() skips a <symbol> met in the tree, so its style is worked out here and its
        // children are converted directly.
        compute_style(t, ttag, sf.in, slo, sf.vp);
        double w = length_px(n.attribute("width").value(), f.vp, Axis::X, f.in.font_size).value_or(f.vp.w);
        double hh = length_px(n.attribute("height").value(), f.vp, Axis::Y, f.in.font_size).value_or(f.vp.h);
        double vb[4];
        // A symbol that is not displayed or has no size leaves the <use> as groups without
        // content.
        if (!slo.display_none && w > 0 && hh > 0) {
          std::uint32_t vb_index = static_cast<std::uint32_t>(doc_.nodes.size());
          doc_.nodes.emplace_back();
          if (parse_view_box(t.attribute("viewBox").value(), vb)) {
            auto a = parse_aspect(t.attribute("preserveAspectRatio").value()).value_or(AspectRatio{});
            doc_.nodes[vb_index].has_transform = true;
            doc_.nodes[vb_index].transform = add_transform(view_box_transform(vb, a, 0, 0, w, hh));
            sf.vp = Viewport{vb[2], vb[3]};
          }
          convert_children(t, sf, depth + 1);
          doc_.nodes[vb_index].end = static_cast<std::uint32_t>(doc_.nodes.size());
        }
      } else if (depth + 1 < kMaxNesting) {
        convert(t, f, depth + 1);
      }
      doc_.nodes[inner_index].end = static_cast<std::uint32_t>(doc_.nodes.size());
      // Erased once the target is done, so that a later sibling <use> may repeat the same element.
      // Any new way out of this case after the insert has to erase it too.
      uses_in_progress_.erase(t.internal_object());
      finish_group();
      return;
    }
    case K::Shape: {
      // Visibility is tested at the shape and not at groups, because a child of a hidden group may
      // set itself visible again.
      if (!f.in.visible) {
        drop();
        return;
      }
      // This reference may be held across shape_geometry, which appends to `paths` but not to
      // `nodes`.
      Node& nd = node();
      if (!shape_geometry(at, tag, f, nd.kind, nd.g, nd.data)) {
        drop();
        return;
      }
      Inherited in = f.in;
      if (tag == "line" || tag == "polyline") {
        // Open shapes: lines never fill; polylines fill as usual.
        if (tag == "line") in.fill = PaintSpec{};
      }
      // Interned only after the geometry is accepted, so dropped shapes add no style.
      node().style = intern_style(in);
      node().end = index + 1;
      return;
    }
    case K::Text:
      node().kind = NodeKind::Text;
      node().end = index + 1;
      // UINT32_MAX marks that no text was stored. If convert_text leaves it in place, the node is
      // dropped.
      node().data = UINT32_MAX;
      convert_text(n, f, index);
      if (node().data == UINT32_MAX) drop();
      return;
    case K::Image: {
      if (!f.in.visible) {
        drop();
        return;
      }
      pugi::xml_attribute href = n.attribute("href");
      if (!href) href = n.attribute("xlink:href");
      auto decoded = decode_image_data_url(href.value());
      if (!decoded) {
        drop();
        return;
      }
      Image img;
      img.aspect = parse_aspect(n.attribute("preserveAspectRatio").value()).value_or(AspectRatio{});
      std::string_view rendering = trim(n.attribute("image-rendering").value());
      if (rendering.empty()) {
        std::vector<Declaration> decls;
        parse_declarations(n.attribute("style").value(), decls);
        for (const auto& [k2, v2] : decls)
          if (k2 == "image-rendering") rendering = v2;
      }
      img.smooth = !(rendering == "pixelated" || rendering == "optimizeSpeed" || rendering == "crisp-edges");
      // Read before the pixels are moved into the shared image below.
      double iw = decoded->width, ih = decoded->height;
      Node& nd = node();
      nd.kind = NodeKind::Image;
      nd.g[0] = length_px(n.attribute("x").value(), f.vp, Axis::X, f.in.font_size).value_or(0);
      nd.g[1] = length_px(n.attribute("y").value(), f.vp, Axis::Y, f.in.font_size).value_or(0);
      pugi::xml_attribute wa = n.attribute("width"), ha = n.attribute("height");
      // A missing side follows the picture's aspect ratio; both missing, its own size.
      double w = 0, h = 0;
      bool has_w = false, has_h = false;
      if (auto v = wa ? length_px(wa.value(), f.vp, Axis::X, f.in.font_size) : std::nullopt) w = *v, has_w = true;
      if (auto v = ha ? length_px(ha.value(), f.vp, Axis::Y, f.in.font_size) : std::nullopt) h = *v, has_h = true;
      // A picture of 400 by 200 with only width 100 gets the height 100 * 200 / 400 = 50. With
      // only height 100 it gets the width 200.
      nd.g[2] = has_w ? w : has_h ? h * iw / ih : iw;
      nd.g[3] = has_h ? h : has_w ? w * ih / iw : ih;
      nd.end = index + 1;
      // The negated test also refuses the NaN that a picture side of zero could give in the
      // divisions above. It comes before the image is stored, so a refused one adds nothing to
      // `images`.
      if (!(nd.g[2] > 0) || !(nd.g[3] > 0)) {
        drop();
        return;
      }
      img.pixels = std::make_shared<const DecodedImage>(std::move(*decoded));
      doc_.images.push_back(std::move(img));
      node().data = static_cast<std::uint32_t>(doc_.images.size() - 1);
      return;
    }
    case K::Skip:
      return;
  }
}

// Works in two stages. The first pass checks limits, counts elements and gathers style sheets and
// long point lists; the rules are then sorted and the budgets set. The conversion follows, and
// needs all of that in place, since a style sheet late in the document applies to earlier elements
// too.
Result<Unit, std::string> Converter::run(const pugi::xml_document& xml) {
  pugi::xml_node root = xml.document_element();
  root_ = root;
  id_walk_ = root;
  if (!root || local_name(root.name()) != "svg") return err(std::string("the root element is not <svg>"));

  // One pass over the whole tree (iterative): nesting depth and style sheets.
  int depth = 1;
  std::size_t markers = 0;
  for (pugi::xml_node n = root; n; n = next_element(n, root, depth)) {
    if (depth > kMaxNesting)
      return err("elements are nested deeper than " + std::to_string(kMaxNesting) + " levels");
    ++element_count_;
    const char* name = n.name();
    // A run of direct shapes counts as the elements it stands for, at their depths.
    if (runs_ && markers < runs_->size() && name[0] == 'g' && name[1] == 0) {
      pugi::xml_attribute a = n.first_attribute();
      // Markers are matched in order: number K counts only when it is the next one expected and
      // the attribute comes first. Each run is therefore counted at most once.
      if (a && std::strcmp(a.name(), kDirectRunAttr) == 0 && std::to_string(markers) == a.value()) {
        const DirectShapeRun& run = (*runs_)[markers++];
        // Takes back the count for the marker, which is a placeholder and not one of the elements
        // the run stands for.
        --element_count_;
        // Without wrappers no shape lies deeper than the marker, whose depth was checked above, so
        // the size alone is enough.
        if (run.parts() || (!run.circle_paint.empty() && run.circle_wrappers.empty() && run.circle_elements.empty())) {
          element_count_ += run.size();  // one element each, at the marker's depth
          continue;
        }
        // Counted in chunks on the worker pool: each chunk's elements and deepest wrappers.
        const std::size_t count = run.size(), chunks = (count + kDirectShapeGrain - 1) / kDirectShapeGrain;
        std::vector<std::size_t> elements(chunks, 0);
        std::vector<std::uint8_t> wrappers(chunks, 0);
        parallel_for(count, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
          std::size_t sum = 0;
          std::uint8_t most = 0;
          if (run.circle_paint.empty()) {
            for (std::size_t j = begin; j < end; ++j) {
              sum += run.shapes[j].elements;
              most = std::max(most, run.shapes[j].wrappers);
            }
          } else {
            for (std::size_t j = begin; j < end; ++j) {
              sum += run.circle_elements.empty() ? 1 : run.circle_elements[j];
              most = std::max<std::uint8_t>(most, run.circle_wrappers.empty() ? 0 : run.circle_wrappers[j]);
            }
          }
          // Each chunk writes its own slot, so the workers need no lock. This relies on chunks
          // beginning at multiples of the grain.
          elements[begin / kDirectShapeGrain] = sum;
          wrappers[begin / kDirectShapeGrain] = most;
        });
        for (std::size_t c = 0; c < chunks; ++c) {
          element_count_ += elements[c];
          if (depth + wrappers[c] > kMaxNesting)
            return err("elements are nested deeper than " + std::to_string(kMaxNesting) + " levels");
        }
      }
    }
    // A cheap test of the first letter spares most elements the name comparison. The colon lets
    // prefixed names such as svg:linearGradient through.
    if (name[0] == 'l' || name[0] == 'r' || std::strchr(name, ':')) {
      const std::string_view tag = local_name(name);
      if (tag == "linearGradient" || tag == "radialGradient") {
        std::size_t stops = 0;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
          if (c.type() == pugi::node_element && local_name(c.name()) == "stop") ++stops;
        if (stops > kMaxGradientStops)
          return err("a gradient has more than " + std::to_string(kMaxGradientStops) + " stops");
      }
    }
    if (name[0] == 'p' || std::strchr(name, ':')) {
      const std::string_view tag = local_name(name);
      if (tag == "polyline" || tag == "polygon") {
        const char* text = n.attribute("points").value();
        // pugixml gives an empty string for a missing attribute, so the length is then 0 and the
        // element is left alone.
        if (std::strlen(text) >= kLongPointsText)
          long_points_.push_back(ReadPoints{text, tag == "polygon", false, PathData{}});
      }
    }
    if (name[0] == 's' || std::strchr(name, ':')) {
      if (local_name(name) == "style") {
        std::string text;
        // Text and CDATA pieces are joined into one sheet, and comments between them are left out.
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
          if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
        css_text_.push_back(std::move(text));
      }
    }
  }
  // Long point lists read side by side, as shape_geometry reads them.
  parallel_chunks(long_points_.size(), [&](std::size_t k) {
    ReadPoints& r = long_points_[k];
    const std::vector<double> v = parse_number_list(r.text);
    r.path.verbs.reserve(v.size() / 2 + 1);
    r.path.pts.reserve(v.size() & ~std::size_t(1));
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
      if (i == 0) r.path.move(v[i], v[i + 1]);
      else r.path.line(v[i], v[i + 1]);
    }
    if (r.polygon && !r.path.verbs.empty()) r.path.close();
  });
  // Sorted by address for the binary search in take_read_points. std::less is used because a plain
  // < between pointers to unrelated storage has no guaranteed order.
  std::sort(long_points_.begin(), long_points_.end(),
            [](const ReadPoints& a, const ReadPoints& b) { return std::less<const char*>()(a.text, b.text); });
  for (const auto& t : css_text_) parse_stylesheet(t, css_);
  // The position is noted before sorting because std::sort does not keep equal elements in order.
  // Rules of equal specificity thus stay in document order: specificities 10, 1, 10 come out as
  // rules 1, 0, 2.
  for (std::size_t i = 0; i < css_.size(); ++i) css_[i].order = static_cast<std::uint32_t>(i);
  std::sort(css_.begin(), css_.end(), [](const CssRule& a, const CssRule& b) {
    return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
  });
  index_css();
  // Needs the final element count, direct shapes included. A document of 1000 elements may cost
  // 4194304 + 64000 = 4258304.
  css_work_limit_ = kStyleWork + kStyleWorkPerElement * element_count_;
  // <use> may repeat content; the document never grows beyond this many nodes.
  node_budget_ = std::max<std::size_t>(4 * element_count_ + 16, std::size_t(1) << 20);
  // (A path's index stays below the data's polygon bit: a path is at most a node.)
  node_budget_ = std::min<std::size_t>(node_budget_, kPolygonData - 1);
  // With shapes handed over as values the marks are nearly all the document: its nodes are
  // counted (an element makes at most one node outside <use>) instead of grown by doubling.
  if (runs_) doc_.nodes.reserve(element_count_ + 1);

  // The intrinsic size: width and height, else the view box, else 100 × 100.
  Frame f;
  Local lo;
  double vb[4];
  bool has_vb = parse_view_box(root.attribute("viewBox").value(), vb);
  // Stands in for the surrounding viewport, as the root has none.
  Viewport base{100, 100};
  auto size = [&](const char* name, Axis axis) -> std::optional<double> {
    pugi::xml_attribute a = root.attribute(name);
    if (!a) return std::nullopt;
    auto l = parse_length(a.value());
    // A percentage has nothing to refer to here, so it counts as not given and the size comes from
    // the view box or the other side.
    if (!l || l->unit == Unit::Percent) return std::nullopt;
    return to_px(*l, base, axis, 16);
  };
  auto w = size("width", Axis::X), h = size("height", Axis::Y);
  // Zero passes: the document then has an empty side, and the view box transform below is left
  // out.
  if (w && (!std::isfinite(*w) || *w < 0)) return err(std::string("the root <svg> has an invalid width"));
  if (h && (!std::isfinite(*h) || *h < 0)) return err(std::string("the root <svg> has an invalid height"));
  if (!w && !h) {
    w = has_vb ? vb[2] : 100;
    h = has_vb ? vb[3] : 100;
  } else if (!w) {
    // The missing side follows the view box: with viewBox "0 0 200 100", height 50 alone gives the
    // width 50 * 200 / 100 = 100, and width 400 alone gives the height 200.
    w = has_vb ? *h * vb[2] / vb[3] : 100;
  } else if (!h) {
    h = has_vb ? *w * vb[3] / vb[2] : 100;
  }
  doc_.width = *w;
  doc_.height = *h;

  // The view box, when there is one, is the space in which the root's children resolve
  // percentages. It is set before compute_style, which is handed the viewport.
  f.vp = has_vb ? Viewport{vb[2], vb[3]} : Viewport{*w, *h};
  compute_style(root, "svg", f.in, lo, f.vp);
  doc_.styles.reserve(16);
  doc_.nodes.reserve(element_count_ + 4);
  doc_.nodes.emplace_back();  // the root group
  doc_.nodes[0].opacity = lo.opacity;
  doc_.nodes[0].blend = lo.blend;
  // A root that is not displayed still yields a valid document: its size and one empty group.
  if (!lo.display_none) {
    if (has_vb && *w > 0 && *h > 0) {
      auto a = parse_aspect(root.attribute("preserveAspectRatio").value()).value_or(AspectRatio{});
      Transform t = view_box_transform(vb, a, 0, 0, *w, *h);
      if (!t.is_identity()) {
        doc_.nodes[0].has_transform = true;
        doc_.nodes[0].transform = add_transform(t);
      }
    }
    if (!lo.clip.empty()) {
      std::int64_t c = clip(lo.clip, f.vp);
      if (c >= 0) doc_.nodes[0].clip = static_cast<std::uint32_t>(c + 1);
    }
    // The root is at depth 1, so its children are converted at depth 2, the same numbering as in
    // the first pass.
    convert_children(root, f, 1);
  }
  // The limit is reported only after the walk, and it fails the whole parse instead of returning a
  // partly styled picture.
  if (css_over_limit_) return err(std::string("style sheet rules match too many elements"));
  doc_.nodes[0].end = static_cast<std::uint32_t>(doc_.nodes.size());
  return Unit{};
}

}  // namespace tvx::raster::svg::reader

namespace tvx::raster::svg {

namespace {

// The converter fills `doc` by reference, so on an error the half-built document is discarded and
// only the message is returned. The caller must keep `xml` alive throughout, as the converter
// holds nodes and texts of the tree.
Result<Document, std::string> convert_xml(const pugi::xml_document& xml, const pugi::xml_parse_result& r,
                                          std::vector<DirectShapeRun>* runs = nullptr,
                                          const std::vector<PathData>* polylines = nullptr) {
  if (!r) return err(std::string(r.description()) + " at offset " + std::to_string(r.offset));
  Document doc;
  reader::Converter c(doc, runs, polylines);
  auto ok = c.run(xml);
  if (!ok.ok()) return err(std::move(ok).error());
  return doc;
}

// No DOCTYPE node, no entity expansion beyond the five predefined ones and character
// references; white-space-only text kept (blanks between tspans count).
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_ws_pcdata;

}  // namespace

// load_buffer parses a copy of its own, so the caller's text stays as it was.
Result<Document, std::string> parse_svg(std::string_view text) {
  pugi::xml_document xml;
  pugi::xml_parse_result r = xml.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  return convert_xml(xml, r);
}

// The tree is built inside `text`: pugixml writes terminators and decoded characters into it and
// points its strings there. The buffer must stay put while `xml` lives, and its content is no
// longer the SVG afterwards.
Result<Document, std::string> parse_svg_in_place(std::string& text) {
  pugi::xml_document xml;
  pugi::xml_parse_result r = xml.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  return convert_xml(xml, r);
}

Result<Document, std::string> parse_svg_in_place(std::string& text, std::vector<DirectShapeRun>& runs,
                                                 const std::vector<PathData>& polylines) {
  pugi::xml_document xml;
  pugi::xml_parse_result r = xml.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  // Passing the runs and polylines is what turns on the handling of their markers. With the null
  // defaults of the other two entries, a marker is read as an ordinary empty group.
  return convert_xml(xml, r, &runs, &polylines);
}

}  // namespace tvx::raster::svg
