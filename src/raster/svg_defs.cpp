// What the SVG reader's elements refer to: the style sheets' rules (indexed by the key each is
// looked at for, their work bounded), the gradients of paint servers (attributes and stops along
// their href chain) and the clip paths (their shapes, a clip path clipped by another).
#include "raster/svg_reader.hpp"

namespace tvx::raster::svg::reader {

// Files each rule under one key only, the narrowest its selector has: id, else first class, else
// type, else css_any_. A rule with an id and two classes sits in css_by_id_ alone. Because no rule
// is in two lists, apply_css can join the lists it looks up without meeting a rule twice.
void Converter::index_css() {
  for (std::uint32_t i = 0; i < css_.size(); ++i) {
    const CssRule& r = css_[i];
    if (!r.id.empty()) css_by_id_[r.id].push_back(i);
    else if (!r.classes.empty()) css_by_class_[r.classes.front()].push_back(i);
    else if (!r.tag.empty()) css_by_tag_[r.tag].push_back(i);
    else css_any_.push_back(i);
  }
}

// Gathers candidate rules from the index, sorts them, tests each one's full selector and applies
// its declarations to in and lo. css_work_ adds up across calls, so the limit bounds the whole
// conversion rather than one element. Once it is passed, later elements get no rules, while the
// current one keeps the declarations already applied.
void Converter::apply_css(std::string_view tag, std::string_view id, std::string_view cls, Inherited& in, Local& lo,
                          const Viewport& vp) {
  if (css_over_limit_) return;
  // The two scratch vectors are members so that their capacity is reused. The class views point
  // into cls, and cand is still being walked while properties are applied, so a nested call would
  // overwrite both.
  std::vector<std::string_view>& classes = css_classes_;
  classes.clear();
  for (std::size_t i = 0; i < cls.size();) {
    while (i < cls.size() && is_wsp(cls[i])) ++i;
    std::size_t j = i;
    while (j < cls.size() && !is_wsp(cls[j])) ++j;
    if (j > i) classes.push_back(cls.substr(i, j - i));
    i = j;
  }
  // Sorting serves both the removal of duplicates and the binary search below. Without the
  // removal, class="a a" would take the rules of class a twice.
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  // The candidates: every rule keyed by the element's id, one of its classes or its type.
  std::vector<std::uint32_t>& cand = css_candidates_;
  cand.assign(css_any_.begin(), css_any_.end());
  auto take = [&](const std::unordered_map<std::string_view, std::vector<std::uint32_t>>& by, std::string_view key) {
    if (by.empty() || css_over_limit_) return;
    auto it = by.find(key);
    if (it == by.end()) return;
    // Charged before the copy, so a list that breaks the limit is never appended.
    css_work_ += it->second.size();
    if (css_work_ > css_work_limit_) {
      css_over_limit_ = true;
      return;
    }
    cand.insert(cand.end(), it->second.begin(), it->second.end());
  };
  css_work_ += cand.size() + classes.size();
  if (!tag.empty()) take(css_by_tag_, tag);
  if (!id.empty()) take(css_by_id_, id);
  for (std::string_view c : classes) take(css_by_class_, c);
  // The charge for css_any_ and the class count has not been compared with the limit if no lookup
  // found a list.
  if (css_work_ > css_work_limit_) css_over_limit_ = true;
  if (css_over_limit_) return;
  // In cascade order (specificity, then document order): later rules win.
  std::sort(cand.begin(), cand.end());
  // The sort compares indices alone, so css_ itself must already be in cascade order.
  for (std::uint32_t k : cand) {
    const CssRule& r = css_[k];
    css_work_ += r.classes.size();
    if (css_work_ > css_work_limit_) {
      css_over_limit_ = true;
      return;
    }
    // The index matched a single key, so the rest of the selector is tested here: a rule found by
    // its id may still name another type or a class the element lacks.
    if (!r.tag.empty() && r.tag != tag) continue;
    if (!r.id.empty() && r.id != id) continue;
    bool all = true;
    for (std::string_view c : r.classes)
      if (!std::binary_search(classes.begin(), classes.end(), c)) {
        all = false;
        break;
      }
    if (!all) continue;
    css_work_ += r.declarations.size();
    if (css_work_ > css_work_limit_) {
      css_over_limit_ = true;
      return;
    }
    for (const auto& [name, value] : r.declarations) apply_property(name, value, in, lo, vp);
  }
}

// Returns the gradient's index in doc_.gradients, building it on first use, or -1 when the id
// names no gradient.
std::int64_t Converter::gradient(std::string_view id) {
  auto found = gradient_index_.find(id);
  if (found != gradient_index_.end()) return found->second;
  // Stored before the checks so that every early return leaves the failure cached; success
  // overwrites it at the end.
  gradient_index_[id] = -1;
  pugi::xml_node el = by_id(id);
  if (!el) return -1;
  std::string_view tag = local_name(el.name());
  if (tag != "linearGradient" && tag != "radialGradient") return -1;
  Gradient g;
  g.radial = tag == "radialGradient";
  // Attributes and stops may come from gradients referenced by href, nearest first.
  std::vector<pugi::xml_node> chain;
  // The chain ends at a repeated element, so a gradient A referring to B and B back to A gives A,
  // B. It also ends after 16 elements, at an element that is no gradient, or at an href that is
  // not a local "#id".
  for (pugi::xml_node cur = el; cur && chain.size() < 16;) {
    if (std::find(chain.begin(), chain.end(), cur) != chain.end()) break;
    std::string_view t = local_name(cur.name());
    if (t != "linearGradient" && t != "radialGradient") break;
    chain.push_back(cur);
    pugi::xml_attribute href = cur.attribute("href");
    if (!href) href = cur.attribute("xlink:href");
    std::string_view h = trim(href.value());
    if (h.empty() || h.front() != '#') break;
    cur = by_id(h.substr(1));
  }
  // The nearest element that has the attribute decides, even if its value is empty; coord then
  // falls back to the default instead of looking further along the chain.
  auto attr = [&](const char* name) -> std::string_view {
    for (const auto& c : chain)
      if (pugi::xml_attribute a = c.attribute(name)) return a.value();
    return {};
  };
  g.user_space = trim(attr("gradientUnits")) == "userSpaceOnUse";
  std::string_view spread = trim(attr("spreadMethod"));
  g.spread = spread == "reflect" ? Gradient::Spread::Reflect
             : spread == "repeat" ? Gradient::Spread::Repeat
                                  : Gradient::Spread::Pad;
  if (auto t = parse_transform(attr("gradientTransform"))) g.transform = *t;
  Viewport unit_vp{1, 1};
  Viewport vp = g.user_space ? Viewport{doc_.width, doc_.height} : unit_vp;
  auto coord = [&](const char* name, double def, Axis axis) {
    std::string_view v = attr(name);
    if (v.empty()) return def;
    auto l = parse_length(v);
    if (!l) return def;
    // In bounding box units a percentage is a plain fraction on each axis, so 25% gives 0.25,
    // radius included.
    if (!g.user_space && l->unit == Unit::Percent) return l->value / 100;
    double px = to_px(*l, vp, axis, 16);
    return std::isfinite(px) ? px : def;
  };
  if (g.radial) {
    double hx = g.user_space ? vp.w / 2 : 0.5, hy = g.user_space ? vp.h / 2 : 0.5;
    g.cx = coord("cx", hx, Axis::X);
    g.cy = coord("cy", hy, Axis::Y);
    g.r = coord("r", g.user_space ? vp.diag() / 2 : 0.5, Axis::Diag);
    // The focus defaults to the centre just resolved, so cx and cy must come first: cx of 0.3
    // without fx gives fx 0.3.
    g.fx = coord("fx", g.cx, Axis::X);
    g.fy = coord("fy", g.cy, Axis::Y);
  } else {
    g.x1 = coord("x1", 0, Axis::X);
    g.y1 = coord("y1", 0, Axis::Y);
    g.x2 = coord("x2", g.user_space ? vp.w : 1, Axis::X);
    g.y2 = coord("y2", 0, Axis::Y);
  }
  // Stops are not merged along the chain: the nearest element with at least one stop supplies them
  // all.
  for (const auto& c : chain) {
    bool any = false;
    double last = 0;
    for (pugi::xml_node s = c.first_child(); s; s = s.next_sibling()) {
      if (s.type() != pugi::node_element || local_name(s.name()) != "stop") continue;
      any = true;
      GradientStop stop{0, color::Color{0, 0, 0, 255}};
      // Held apart until all attributes are read, since the colour may come after the opacity and
      // would replace an alpha already scaled.
      float op = 1;
      auto apply = [&](std::string_view k, std::string_view v) {
        v = trim(v);
        if (k == "offset") {
          auto l = parse_length(v);
          if (l) stop.offset = l->unit == Unit::Percent ? l->value / 100 : l->value;
        } else if (k == "stop-color") {
          if (auto col = parse_svg_color(v)) stop.color = *col;
        } else if (k == "stop-opacity") {
          op = opacity_value(v, 1);
        }
      };
      for (pugi::xml_attribute a = s.first_attribute(); a; a = a.next_attribute()) {
        std::string_view k(a.name());
        if (k == "style") {
          std::vector<Declaration> decls;
          parse_declarations(a.value(), decls);
          for (const auto& [dk, dv] : decls) apply(dk, dv);
        } else {
          apply(k, a.value());
        }
      }
      stop.offset = std::clamp(std::isfinite(stop.offset) ? stop.offset : 0.0, 0.0, 1.0);
      // Offsets never decrease: stops at 0.5 and then 0.2 both end up at 0.5.
      stop.offset = std::max(stop.offset, last);
      last = stop.offset;
      // Opacity multiplies the colour's own alpha: 255 at 0.5 rounds to 128.
      stop.color.a = static_cast<std::uint8_t>(std::lround(stop.color.a * op));
      g.stops.push_back(stop);
    }
    if (any) break;
  }
  doc_.gradients.push_back(std::move(g));
  std::int64_t index = static_cast<std::int64_t>(doc_.gradients.size() - 1);
  gradient_index_[id] = index;
  return index;
}

// Adds a new rectangular clip on each call. The size after the push is the index plus one, the
// form clip fields hold, where 0 means no clip; clip() below returns the plain index instead.
std::uint32_t Converter::viewport_clip(double x, double y, double w, double h) {
  ClipPath cp;
  ClipShape s;
  s.kind = NodeKind::Rect;
  s.g[0] = x, s.g[1] = y, s.g[2] = w, s.g[3] = h;
  cp.shapes.push_back(s);
  doc_.clips.push_back(std::move(cp));
  return static_cast<std::uint32_t>(doc_.clips.size());
}

// Returns the clip path's index in doc_.clips or -1, caching both by id. The clip is built in a
// local and pushed last, because the recursive call for an inner clip may itself grow doc_.clips.
std::int64_t Converter::clip(std::string_view id, const Viewport& vp) {
  auto found = clip_index_.find(id);
  if (found != clip_index_.end()) return found->second;
  pugi::xml_node n = by_id(id);
  if (!n || local_name(n.name()) != "clipPath") return clip_index_[id] = -1;
  // This -1 is not cached, since the outer call for the same id is still running and will store
  // the real index.
  if (!clips_in_progress_.insert(id).second) return -1;  // a clip path that clips itself
  ClipPath cp;
  cp.object_bbox = trim(n.attribute("clipPathUnits").value()) == "objectBoundingBox";
  if (auto t = parse_transform(n.attribute("transform").value())) cp.transform = *t;
  Frame f;
  Local lo;
  compute_style(n, "clipPath", f.in, lo, vp);
  f.vp = vp;
  if (!lo.clip.empty()) {
    std::int64_t inner = clip(lo.clip, vp);
    if (inner >= 0) cp.clip = static_cast<std::uint32_t>(inner + 1);
  }
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    pugi::xml_node shape = c;
    Transform t;
    std::string_view tag = local_name(c.name());
    if (tag == "use") {
      pugi::xml_attribute href = c.attribute("href");
      if (!href) href = c.attribute("xlink:href");
      std::string_view h = trim(href.value());
      if (h.empty() || h.front() != '#') continue;
      pugi::xml_node target = by_id(h.substr(1));
      if (!target) continue;
      if (auto ut = parse_transform(c.attribute("transform").value())) t = *ut;
      double ux = length_px(c.attribute("x").value(), vp, Axis::X, 16).value_or(0);
      double uy = length_px(c.attribute("y").value(), vp, Axis::Y, 16).value_or(0);
      t = Transform::translate(ux, uy).then(t);
      shape = target;
      tag = local_name(shape.name());
    }
    // A fresh copy for each child keeps one shape's style from leaking into its siblings.
    Frame sf = f;
    Local slo;
    Attrs at;
    compute_style(shape, tag, sf.in, slo, vp, &at);
    if (slo.display_none || !sf.in.visible) continue;
    ClipShape s;
    if (!shape_geometry(at, tag, sf, s.kind, s.g, s.path)) continue;
    // The shape's own transform acts first, then the use's x and y offset, then the use's
    // transform.
    if (auto st = parse_transform(shape.attribute("transform").value())) t = st->then(t);
    s.transform = t;
    s.rule = sf.in.clip_rule;
    cp.shapes.push_back(s);
  }
  clips_in_progress_.erase(id);
  // A clip path whose shapes were all skipped is still stored and gets a valid index, unlike a
  // reference that names no clip path.
  doc_.clips.push_back(std::move(cp));
  std::int64_t index = static_cast<std::int64_t>(doc_.clips.size() - 1);
  clip_index_[id] = index;
  return index;
}

}  // namespace tvx::raster::svg::reader
