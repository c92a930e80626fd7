/*
 * Turns a scene into two matching outputs: a byte buffer with the big groups of points and
 * rectangles, and JSON text with everything else. render_interactive_scene builds the scene, packs
 * it, then writes the JSON. That order is needed because packing strips from each packed group the
 * marks and lists its record now holds, so the text does not carry them a second time. A group is
 * packed only when its size, its kind of marks and the pairing of its lists all pass; otherwise it
 * is left as it was for the JSON. The JSON writers are nested, one per kind of value, and all
 * append to the same string.
 */
#include "output/interactive.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "json/number_text.hpp"
#include "json/writer.hpp"
#include "layout/layout_result.hpp"
#include "output/scene_field_writers.hpp"
#include "spec/chart_field_writers.hpp"
#include "spec/coord.hpp"
#include "spec/encoding_value.hpp"
#include "spec/selection.hpp"

namespace tvx::output {

using namespace render;

namespace {

// ---------------------------------------------------------------- little-endian values

inline void store_u32(std::uint8_t* p, std::uint32_t v) {
  // Shifts rather than a memory copy make the byte order the same on every host: 0x01020304 is
  // stored as 04 03 02 01.
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The buffer grows by four bytes first and is then written in place, so the pointer is taken after
// the resize, which may move the storage.
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  std::size_t at = b.size();
  b.resize(at + 4);
  store_u32(b.data() + at, v);
}

// The length in bytes comes first and no terminator follows, so a reader can step over a text
// without scanning it. The length is cut to 32 bits here; lists_line_up has already turned away
// tooltip names and values that are longer.
void put_text(std::vector<std::uint8_t>& b, const std::string& s) {
  put_u32(b, static_cast<std::uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// The four colour values of an instance.
void rgba_f32(float* out, const std::optional<color::Color>& c, double factor) {
  // A missing colour gives the same four zeros as black with alpha 0, and the factor plays no
  // part.
  if (!c) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  out[0] = static_cast<float>(c->r) / 255.0f;
  out[1] = static_cast<float>(c->g) / 255.0f;
  out[2] = static_cast<float>(c->b) / 255.0f;
  out[3] = static_cast<float>(c->a) / 255.0f * static_cast<float>(factor);
}

// A dash length truncated toward zero; negative and NaN lengths count as 0.
double whole_length(double v) { return v > 0 ? std::trunc(v) : 0.0; }

// [6, 3] -> 1, [2, 3] -> 2, [6, 3, 2, 3] -> 3; anything else 0.
float dash_code(const Boxed<std::vector<double>>& dash) {
  if (!dash) return 0.0f;
  const auto& d = *dash;
  // The size test comes first so that the indexing below stays inside the list. Lengths are
  // compared after truncation: [6.9, 3.2] counts as [6, 3] and gives 1, while [5.9, 3] becomes [5,
  // 3] and gives 0.
  auto is = [&](std::initializer_list<double> want) {
    if (d.size() != want.size()) return false;
    std::size_t i = 0;
    for (double w : want)
      if (whole_length(d[i++]) != w) return false;
    return true;
  };
  if (is({6, 3})) return 1.0f;
  if (is({2, 3})) return 2.0f;
  if (is({6, 3, 2, 3})) return 3.0f;
  return 0.0f;
}

// Style values shared by both instance kinds, after the geometry.
float* style_values(float* v, const ShapeStyle& s) {
  // Writes 13 values and returns the place after them, which lets pack_group run from one instance
  // straight into the next. The fill opacity is multiplied into the fill's alpha, while the
  // stroke's alpha stays as it is and the stroke opacity has its own slot, v[10]. A value added
  // here changes the instance sizes in pack_group as well.
  rgba_f32(v, s.fill, s.fill_opacity);
  rgba_f32(v + 4, s.stroke, 1.0);
  v[8] = static_cast<float>(s.stroke_width);
  v[9] = static_cast<float>(s.opacity);
  v[10] = static_cast<float>(s.stroke_opacity);
  v[11] = dash_code(s.stroke_dash);
  v[12] = static_cast<float>(s.angle);
  return v + 13;
}

// Appends `count` f32 values little-endian.
void append_f32s(std::vector<std::uint8_t>& b, const float* v, std::size_t count) {
  std::size_t at = b.size();
  b.resize(at + 4 * count);
  std::uint8_t* p = b.data() + at;
  // On a little-endian host the floats already have the bytes of the record, so the whole block is
  // copied at once; elsewhere each value is converted through its bit pattern.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, v, 4 * count);
  } else {
    for (std::size_t i = 0; i < count; ++i) store_u32(p + 4 * i, std::bit_cast<std::uint32_t>(v[i]));
  }
}

// ---------------------------------------------------------------- packing

constexpr std::uint32_t kCircleInstances = 0, kRectInstances = 1;
// Each flag is its own bit, so they add up: a record with tooltips and data indices but no shape
// codes has flags 3.
constexpr std::uint32_t kFlagTooltips = 1, kFlagDataIndices = 2, kFlagSymbols = 4;
// Held as size_t so that list sizes are compared at full width, before any cast to 32 bits.
constexpr std::size_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// The instance kind of a group whose nodes are all of the kind its mark calls for. Point
// symbols of any shape are circle instances (with their symbol codes when one is not a circle).
std::optional<std::uint32_t> instance_kind(const SceneMarkGroup& g) {
  // Marks held as columns are settled before the nodes are looked at, because the node test below
  // passes on an empty node list and would say nothing about the columns. Circle or symbol columns
  // in a group that is not of the Point kind get no instance kind, so the group stays in the JSON.
  if (g.circles || g.symbols) {
    if (g.kind == SceneMarkKind::Point) return kCircleInstances;
    return std::nullopt;
  }
  if (g.rects) {
    if (!g.rects->label_after.empty()) return std::nullopt;  // the labels are text nodes
    if (g.kind == SceneMarkKind::Bar || g.kind == SceneMarkKind::Rect) return kRectInstances;
    return std::nullopt;
  }
  if (g.lines || g.texts) return std::nullopt;
  // True for an empty list too; that does no harm in the packing pass, which asks only about
  // groups with at least kPackThreshold instances. One node of another type is enough to keep the
  // whole group out of the buffer.
  auto all = [&](auto pred) {
    for (const SceneNode& n : g.nodes)
      if (!pred(n)) return false;
    return true;
  };
  switch (g.kind) {
    case SceneMarkKind::Point:
      if (all([](const SceneNode& n) { return std::holds_alternative<CircleNode>(n.v); })) return kCircleInstances;
      return std::nullopt;
    case SceneMarkKind::Bar:
    case SceneMarkKind::Rect:
      if (all([](const SceneNode& n) { return std::holds_alternative<RectNode>(n.v); })) return kRectInstances;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// The instances of a group: one per mark (a symbol drawn as two nodes is one instance), which
// is one per node but for symbols.
std::size_t instance_count(const SceneMarkGroup& g) { return g.symbols ? g.symbols->size() : mark_node_count(g); }

// Whether a symbol group holds a mark of another shape than the circle.
bool holds_other_symbols(const SceneMarkGroup& g) {
  if (!g.symbols) return false;
  for (PointShape s : g.symbols->shape)
    if (s != PointShape::Circle) return true;
  return false;
}

// The batch row of each instance when the group pairs its nodes with the entries of its per-row
// lists (node_rows; a symbol's first node), none when it pairs them by position; an empty list
// when node_rows does not hold one row per node.
std::optional<std::vector<std::uint64_t>> instance_rows(const SceneMarkGroup& g) {
  if (!g.node_rows) return std::nullopt;
  const std::vector<std::uint64_t>& node_rows = *g.node_rows;
  if (!g.symbols) {
    // The empty list is a sign of failure, unlike nullopt, which means pairing by position.
    // lists_line_up then sees 0 rows against the instance count and refuses the group.
    if (node_rows.size() != mark_node_count(g)) return std::vector<std::uint64_t>{};
    return node_rows;
  }
  if (node_rows.size() != g.symbols->node_count()) return std::vector<std::uint64_t>{};
  std::vector<std::uint64_t> rows;
  rows.reserve(g.symbols->size());
  // Walks the nodes symbol by symbol, taking the row of each symbol's first node and skipping its
  // others. With node_rows [4, 4, 7], a first symbol of two nodes and a second of one, the rows
  // are [4, 7].
  std::size_t node = 0;
  for (PointShape s : g.symbols->shape) {
    rows.push_back(node_rows[node]);
    node += symbol_node_count(s);
  }
  return rows;
}

// A reader of the record takes one data index and one tooltip per instance and reads the
// field names once: a group is packed only when its lists pair with its instances (the per-row
// lists through `rows`, every row within them; else by position) and every tooltip has the
// first one's fields.
bool lists_line_up(const SceneMarkGroup& g, const std::optional<std::vector<std::uint64_t>>& rows) {
  // Data indices and keys must have one entry per instance whether or not rows are given, since
  // lists_per_instance does not rearrange them. An empty key list passes, but an empty data index
  // list does not when there are instances, because pack_group sets the flag for the list as soon
  // as it exists.
  const std::size_t n = instance_count(g);
  if (g.data_indices && g.data_indices->size() != n) return false;
  if (g.keys && !g.keys->empty() && g.keys->size() != n) return false;
  if (rows && rows->size() != n) return false;
  // With rows, a list may be longer than the instance count, as long as each row falls inside it:
  // 1100 marks over 1200 batch rows pass with a list of 1200 entries. This bound is what lets
  // lists_per_instance index without a check.
  auto pairs = [&](const auto& list) {
    if (!list || list->empty()) return true;
    if (!rows) return list->size() == n;
    for (std::uint64_t r : *rows)
      if (r >= list->size()) return false;
    return true;
  };
  if (!pairs(g.tooltips) || !pairs(g.hrefs) || !pairs(g.descriptions)) return false;
  if (g.tooltips && !g.tooltips->empty()) {
    // Names must agree in order as well as in spelling, because the record stores them once and
    // the values follow by position. The whole list is compared, including entries of rows that
    // have no mark, since those are dropped only later.
    const auto& first = (*g.tooltips)[0].fields;
    for (const Tooltip& t : *g.tooltips) {
      if (t.fields.size() != first.size()) return false;
      for (std::size_t k = 0; k < first.size(); ++k)
        if (t.fields[k].name != first[k].name || t.fields[k].value.size() > kU32Max) return false;
    }
    if (first.size() > kU32Max) return false;
    for (const auto& f : first)
      if (f.name.size() > kU32Max) return false;
  }
  return true;
}

// The per-row lists of a group about to be packed, one entry per instance in instance order
// (the rows of no mark, a null position, left out): the record and the JSON pair them with
// the instances by position.
void lists_per_instance(SceneMarkGroup& g, const std::vector<std::uint64_t>& rows) {
  // Builds a new list by copying, so two instances that share a row each get their own entry. Rows
  // [0, 2] turn the list [a, b, c] into [a, c]. Absent and empty lists stay as they are.
  auto take = [&](auto& list) {
    if (!list || list->empty()) return;
    std::remove_reference_t<decltype(*list)> out;
    out.reserve(rows.size());
    for (std::uint64_t r : rows) out.push_back((*list)[r]);
    *list = std::move(out);
  };
  take(g.tooltips), take(g.hrefs), take(g.descriptions);
  // The lists now pair by position; rows kept here would still be batch rows and would point at
  // the wrong entries of the shortened lists.
  g.node_rows.reset();
}

// Appends one record and then empties the group. A record is five u32 values (20 bytes), the
// instances, and then the data indices, shape codes and tooltips that the flags announce. 1000
// circles with none of these take 20 + 4 × 16 × 1000 = 64020 bytes. The group must have passed
// instance_kind and lists_line_up, and its lists must already be in instance order.
void pack_group(std::vector<std::uint8_t>& buf, SceneMarkGroup& g, std::uint32_t panel, std::uint32_t group,
                std::uint32_t kind) {
  const std::size_t n = instance_count(g);
  // Three geometry values (centre and radius) or five (corner, size and corner radius), plus the
  // 13 of style_values.
  const std::size_t per = kind == kCircleInstances ? 16 : 18;
  std::uint32_t flags = 0;
  if (g.data_indices) flags |= kFlagDataIndices;
  // An empty tooltip list gets no flag, because the tooltip section below takes its field names
  // from the first entry.
  if (g.tooltips && !g.tooltips->empty()) flags |= kFlagTooltips;
  if (holds_other_symbols(g)) flags |= kFlagSymbols;
  // Reserves the exact size of all sections but the tooltips, whose text length is not known
  // without walking them.
  buf.reserve(buf.size() + 20 + 4 * per * n + (g.data_indices ? 4 * n : 0) + (flags & kFlagSymbols ? 4 * n : 0));
  for (std::uint32_t v : {panel, group, kind, static_cast<std::uint32_t>(n), flags}) put_u32(buf, v);
  // Instances in blocks, converted to bytes a block at a time.
  constexpr std::size_t kBlock = 256;
  // Sized for the wider kind, so a full block of either fits. The last block may be shorter: 1000
  // instances go out as 256, 256, 256 and 232, and the distance from vals to v gives the number of
  // floats to append.
  float vals[kBlock * 18];
  for (std::size_t start = 0; start < n; start += kBlock) {
    std::size_t end = std::min(n, start + kBlock);
    float* v = vals;
    for (std::size_t i = start; i < end; ++i) {
      if (g.circles) {
        const CircleColumns& c = *g.circles;
        v[0] = static_cast<float>(c.cx[i]);
        v[1] = static_cast<float>(c.cy[i]);
        v[2] = static_cast<float>(c.r[i]);
        // Columns store a style number per mark that points into a table of styles; the record
        // spells the style out for each instance.
        v = style_values(v + 3, c.styles[c.style[i]]);
      } else if (g.rects) {
        const RectColumns& r = *g.rects;
        v[0] = static_cast<float>(r.x[i]);
        v[1] = static_cast<float>(r.y[i]);
        v[2] = static_cast<float>(r.w[i]);
        v[3] = static_cast<float>(r.h[i]);
        // The columns hold one corner radius for all rectangles; it is repeated per instance so
        // the layout equals that of rectangle nodes.
        v[4] = static_cast<float>(r.corner_radius);
        v = style_values(v + 5, r.styles[r.style[i]]);
      } else if (g.symbols) {  // the shape of each follows the instances (kFlagSymbols)
        const SymbolColumns& c = *g.symbols;
        v[0] = static_cast<float>(c.cx[i]);
        v[1] = static_cast<float>(c.cy[i]);
        v[2] = static_cast<float>(c.r[i]);
        v = style_values(v + 3, c.styles[c.style[i]]);
      } else if (kind == kCircleInstances) {
        // The get cannot fail here: instance_kind returned this kind for plain nodes only after
        // testing each one.
        const auto& c = std::get<CircleNode>(g.nodes[i].v);
        v[0] = static_cast<float>(c.cx);
        v[1] = static_cast<float>(c.cy);
        v[2] = static_cast<float>(c.r);
        v = style_values(v + 3, c.style);
      } else {
        const auto& r = std::get<RectNode>(g.nodes[i].v);
        v[0] = static_cast<float>(r.x);
        v[1] = static_cast<float>(r.y);
        v[2] = static_cast<float>(r.w);
        v[3] = static_cast<float>(r.h);
        v[4] = static_cast<float>(r.corner_radius);
        v = style_values(v + 5, r.style);
      }
    }
    append_f32s(buf, vals, static_cast<std::size_t>(v - vals));
  }
  // The sections after the instances have no markers of their own, so their order is part of the
  // format: data indices, shape codes, tooltips.
  if (flags & kFlagDataIndices)
    for (std::uint64_t idx : *g.data_indices) put_u32(buf, static_cast<std::uint32_t>(idx));
  if (flags & kFlagSymbols)
    for (PointShape s : g.symbols->shape) put_u32(buf, static_cast<std::uint32_t>(s));
  if (flags & kFlagTooltips) {
    const auto& first = (*g.tooltips)[0].fields;
    // The field count and the names are written once, then the values instance by instance. For
    // 1000 instances with two fields that is a 2, two names and 2000 values.
    put_u32(buf, static_cast<std::uint32_t>(first.size()));
    for (const auto& f : first) put_text(buf, f.name);
    for (const Tooltip& t : *g.tooltips)
      for (const auto& f : t.fields) put_text(buf, f.value);
  }
  // Done last, since everything above still reads these members. Links, descriptions and keys are
  // not in the record, so they stay in the group for the JSON.
  g.nodes.clear();
  g.nodes.shrink_to_fit();
  g.circles.reset();
  g.rects.reset();
  g.symbols.reset();
  if (flags & kFlagDataIndices) g.data_indices.reset();
  if (flags & kFlagTooltips) g.tooltips.reset();
}

// ---------------------------------------------------------------- JSON

using json::ArrayWriter;
using json::ObjectWriter;

// Declared ahead because the two call each other: field_nodes writes its list through write_node,
// and write_node calls field_nodes for the children of a group node.
void write_node(std::string& out, const SceneNode& node);

void field_nodes(ObjectWriter& o, std::string_view key, const std::vector<SceneNode>& nodes) {
  spec::serialize_field_nodes(o, key, nodes, write_node);
}

// A known word is written as a plain string and a custom text as an object, for example "bold"
// against {"custom": "650"}, so a reader can tell a custom text from a word of the same spelling.
void field_custom(ObjectWriter& o, std::string_view key, std::string_view word, bool custom,
                  const std::string& text) {
  if (!custom) {
    json::serialize_field_str(o, key, word);
    return;
  }
  o.key(key);
  ObjectWriter c(o.out);
  json::serialize_field_str(c, "custom", text);
  c.end();
}

void field_text_style(ObjectWriter& o, const TextStyle& s) {
  o.key("style");
  ObjectWriter w(o.out);
  json::serialize_field_f64(w, "font_size", s.font_size);
  // The table is indexed by the enum's value, so its order must follow the enum. The last slot is
  // needed because the lookup happens before field_custom checks whether the value is custom. The
  // baselines below work the same way.
  static constexpr std::string_view weights[] = {"normal", "bold", ""};
  field_custom(w, "font_weight", weights[static_cast<int>(s.font_weight.kind)],
               s.font_weight.kind == FontWeight::Kind::Custom, s.font_weight.custom);
  json::serialize_field_str(w, "anchor", layout::to_text(s.anchor));
  static constexpr std::string_view baselines[] = {"top", "middle", "bottom", "alphabetic", ""};
  field_custom(w, "baseline", baselines[static_cast<int>(s.baseline.kind)],
               s.baseline.kind == TextBaseline::Kind::Custom, s.baseline.custom);
  json::serialize_field_f64(w, "angle", s.angle);
  w.key("color");
  spec::write_color(w.out, s.color);
  json::serialize_field_f64(w, "opacity", s.opacity);
  json::serialize_field_str(w, "font_family", s.font_family);
  w.end();
}

void write_point(std::string& out, const std::pair<double, double>& p) {
  ArrayWriter a(out);
  json::serialize_element_f64(a, p.first);
  json::serialize_element_f64(a, p.second);
  a.end();
}

// The op name comes first and decides which fields follow. The last branch takes whatever has no
// branch of its own and writes "close", so a new command type with coordinates needs its own
// branch.
void write_command(std::string& out, const PathCommand& cmd) {
  ObjectWriter o(out);
  auto f = [&](std::string_view k, double v) { json::serialize_field_f64(o, k, v); };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, path::MoveTo>) {
          json::serialize_field_str(o, "op", "move_to");
          f("x", c.x), f("y", c.y);
        } else if constexpr (std::is_same_v<T, path::LineTo>) {
          json::serialize_field_str(o, "op", "line_to");
          f("x", c.x), f("y", c.y);
        } else if constexpr (std::is_same_v<T, path::QuadTo>) {
          json::serialize_field_str(o, "op", "quad_to");
          f("cx", c.cx), f("cy", c.cy), f("x", c.x), f("y", c.y);
        } else if constexpr (std::is_same_v<T, path::CubicTo>) {
          json::serialize_field_str(o, "op", "cubic_to");
          f("c1x", c.c1x), f("c1y", c.c1y), f("c2x", c.c2x), f("c2y", c.c2y), f("x", c.x), f("y", c.y);
        } else if constexpr (std::is_same_v<T, path::HLineTo>) {
          json::serialize_field_str(o, "op", "h_line_to");
          f("x", c.x);
        } else if constexpr (std::is_same_v<T, path::VLineTo>) {
          json::serialize_field_str(o, "op", "v_line_to");
          f("y", c.y);
        } else if constexpr (std::is_same_v<T, path::ArcTo>) {
          json::serialize_field_str(o, "op", "arc_to");
          f("rx", c.rx), f("ry", c.ry), f("rotation", c.rotation);
          json::serialize_field_bool(o, "large_arc", c.large_arc);
          json::serialize_field_bool(o, "sweep", c.sweep);
          f("x", c.x), f("y", c.y);
        } else {
          json::serialize_field_str(o, "op", "close");
        }
      },
      cmd);
  o.end();
}

void write_image_data(std::string& out, const ImageData& d) {
  ObjectWriter o(out);
  if (const auto* url = std::get_if<std::string>(&d)) {
    json::serialize_field_str(o, "kind", "url");
    json::serialize_field_str(o, "url", *url);
  } else {
    const auto& img = std::get<InlineImage>(d);
    json::serialize_field_str(o, "kind", "inline");
    // The image bytes become an array of decimal numbers, not encoded text: the bytes 0x89 0x50
    // are written as 137 and 80.
    o.key("bytes");
    ArrayWriter a(out);
    for (std::uint8_t b : img.bytes) {
      a.element();
      append_u64(out, b);
    }
    a.end();
    json::serialize_field_str(o, "mime", img.mime == ImageMime::Png ? "png" : "jpeg");
  }
  o.end();
}

// Type name and fields share one object, with no inner wrapper. Writers for nested values receive
// the same string, so each must append exactly one value right after its key or element call.
void write_node(std::string& out, const SceneNode& node) {
  ObjectWriter o(out);
  json::serialize_field_str(o, "type", scene_node_type_name(node));
  auto f = [&](std::string_view k, double v) { json::serialize_field_f64(o, k, v); };
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, RectNode>) {
          f("x", n.x), f("y", n.y), f("w", n.w), f("h", n.h);
          serialize_field_style(o, n.style);
          f("corner_radius", n.corner_radius);
        } else if constexpr (std::is_same_v<T, CircleNode>) {
          f("cx", n.cx), f("cy", n.cy), f("r", n.r);
          serialize_field_style(o, n.style);
        } else if constexpr (std::is_same_v<T, LineNode>) {
          f("x1", n.x1), f("y1", n.y1), f("x2", n.x2), f("y2", n.y2);
          serialize_field_line_style(o, n.style);
        } else if constexpr (std::is_same_v<T, PathNode>) {
          spec::serialize_field_nodes(o, "commands", n.commands, write_command);
          serialize_field_style(o, n.style);
          json::serialize_field_bool(o, "closed", n.closed);
        } else if constexpr (std::is_same_v<T, TextNode>) {
          f("x", n.x), f("y", n.y);
          json::serialize_field_str(o, "content", n.content);
          field_text_style(o, *n.style);
        } else if constexpr (std::is_same_v<T, ImageNode>) {
          f("x", n.x), f("y", n.y), f("w", n.w), f("h", n.h);
          o.key("data");
          write_image_data(out, *n.data);
        } else if constexpr (std::is_same_v<T, PolygonNode>) {
          o.key("rings");
          ArrayWriter a(out);
          for (const auto& ring : n.rings) {
            a.element();
            ArrayWriter r(out);
            for (const auto& p : ring) {
              r.element();
              write_point(out, p);
            }
            r.end();
          }
          a.end();
          serialize_field_style(o, n.style);
        } else if constexpr (std::is_same_v<T, PolylineNode>) {
          spec::serialize_field_nodes(o, "points", n.points, write_point);
          serialize_field_line_style(o, n.style);
        } else if constexpr (std::is_same_v<T, GroupNode>) {
          // Attributes are an array of [name, value] pairs rather than an object, which keeps
          // their order and any repeated name.
          o.key("attrs");
          ArrayWriter a(out);
          for (const auto& [name, value] : n.attrs) {
            a.element();
            ArrayWriter pair(out);
            pair.element();
            json::append_json_string(out, name);
            pair.element();
            json::append_json_string(out, value);
            pair.end();
          }
          a.end();
          field_nodes(o, "children", n.children);
        } else {
          json::serialize_field_str(o, "svg", n.svg);
          json::serialize_field_str(o, "anchor", n.anchor == RawAnchor::Data ? "data" : "chrome");
        }
      },
      node.v);
  o.end();
}

void field_rect(ObjectWriter& o, std::string_view key, const Rect& r) {
  o.key(key);
  layout::write_rect(o.out, r);
}

void field_coord(ObjectWriter& o, const PanelCoord& coord) {
  o.key("coord");
  ObjectWriter w(o.out);
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // The two kinds share their domain, expand and clip fields, so only the kind and the ratio
        // are decided in the inner branch.
        if constexpr (std::is_same_v<T, CartesianCoord> || std::is_same_v<T, FixedCoord>) {
          if constexpr (std::is_same_v<T, CartesianCoord>) {
            json::serialize_field_str(w, "kind", "cartesian");
          } else {
            json::serialize_field_str(w, "kind", "fixed");
            json::serialize_field_f64(w, "ratio", c.ratio);
          }
          json::serialize_field_opt_f64_pair(w, "x_domain", c.x_domain);
          json::serialize_field_opt_f64_pair(w, "y_domain", c.y_domain);
          json::serialize_field_bool(w, "expand", c.expand);
          json::serialize_field_bool(w, "clip", c.clip);
        } else if constexpr (std::is_same_v<T, PolarCoord>) {
          json::serialize_field_str(w, "kind", "polar");
          json::serialize_field_str(w, "theta", spec::theta_axis_names()[static_cast<std::size_t>(c.theta)]);
          json::serialize_field_f64(w, "start_angle", c.start_angle);
          json::serialize_field_str(w, "direction",
                                    spec::polar_direction_names()[static_cast<std::size_t>(c.direction)]);
          json::serialize_field_f64(w, "inner_radius", c.inner_radius);
          json::serialize_field_f64(w, "outer_radius", c.outer_radius);
        } else {
          json::serialize_field_str(w, "kind", "geo");
          json::serialize_field_str(w, "projection",
                                    spec::geo_projection_names()[static_cast<std::size_t>(c.projection)]);
        }
      },
      coord);
  w.end();
}

void write_mark_group(std::string& out, const SceneMarkGroup& g) {
  ObjectWriter o(out);
  json::serialize_field_str(o, "kind", scene_mark_kind_name(g.kind));
  o.key("nodes");
  {
    // Column marks as the nodes they stand for, made one at a time.
    ArrayWriter a(out);
    visit_mark_nodes(g, [&](const SceneNode& n) {
      a.element();
      write_node(out, n);
    });
    a.end();
  }
  o.key("data_indices");
  // A list that is absent is null and one that is empty is an empty array. A packed group shows
  // null here, its indices having moved to the buffer; the same holds for tooltips.
  if (g.data_indices) {
    ArrayWriter a(out);
    for (std::uint64_t i : *g.data_indices) {
      a.element();
      append_u64(out, i);
    }
    a.end();
  } else {
    out += "null";
  }
  o.key("tooltips");
  if (g.tooltips) {
    ArrayWriter a(out);
    for (const Tooltip& t : *g.tooltips) {
      a.element();
      ObjectWriter to(out);
      to.key("fields");
      ArrayWriter fa(out);
      for (const auto& fld : t.fields) {
        fa.element();
        ObjectWriter fo(out);
        json::serialize_field_str(fo, "name", fld.name);
        json::serialize_field_str(fo, "value", fld.value);
        fo.end();
      }
      fa.end();
      to.end();
    }
    a.end();
  } else {
    out += "null";
  }
  spec::serialize_field_opt_nullable_strings(o, "hrefs", g.hrefs);
  spec::serialize_field_opt_nullable_strings(o, "descriptions", g.descriptions);
  spec::serialize_field_opt_string_list(o, "keys", g.keys);
  json::serialize_field_str(o, "blend", g.blend == BlendMode::Additive ? "additive" : "normal");
  serialize_field_stroke_cap(o, g.stroke_cap);
  serialize_field_stroke_join(o, g.stroke_join);
  // Left out altogether when unset, whereas absent data indices and tooltips are written as null.
  if (g.packed_instances) json::serialize_field_str(o, "packed_instances", *g.packed_instances);
  o.end();
}

void write_panel(std::string& out, const ScenePanel& p) {
  ObjectWriter o(out);
  json::serialize_field_u64(o, "id", p.id);
  field_rect(o, "plot_area", p.plot_area);
  field_rect(o, "clip", p.clip);
  field_coord(o, p.coord);
  field_nodes(o, "grid", p.grid);
  // The groups are passed on whole and in order, packed ones included, because a record refers to
  // its panel and group by position.
  spec::serialize_field_nodes(o, "marks", p.marks, write_mark_group);
  field_nodes(o, "axes", p.axes);
  field_nodes(o, "annotations", p.annotations);
  field_nodes(o, "strip_title", p.strip_title);
  o.end();
}

// Linked panels and tick levels are written even when empty, as empty arrays, while params and
// their bindings appear only when there are some.
void write_interaction(ObjectWriter& top, const SceneInteraction& in) {
  top.key("interaction");
  std::string& out = top.out;
  ObjectWriter o(out);
  json::serialize_field_bool(o, "zoom_enabled", in.zoom_enabled);
  json::serialize_field_bool(o, "pan_enabled", in.pan_enabled);
  spec::serialize_field_conditionals(o, in.conditionals);
  o.key("linked_panels");
  {
    ArrayWriter a(out);
    for (const auto& group : in.linked_panels) {
      a.element();
      ArrayWriter g(out);
      for (std::uint64_t id : group) {
        g.element();
        append_u64(out, id);
      }
      g.end();
    }
    a.end();
  }
  o.key("tick_levels");
  {
    ArrayWriter a(out);
    for (const auto& t : in.tick_levels) {
      a.element();
      ObjectWriter to(out);
      json::serialize_field_u64(to, "panel_id", t.panel_id);
      serialize_field_tick_levels(to, "x_levels", t.x_levels);
      serialize_field_tick_levels(to, "y_levels", t.y_levels);
      to.end();
    }
    a.end();
  }
  json::serialize_field_bool(o, "toolbar", in.toolbar);
  if (!in.params.empty()) spec::serialize_field_params(o, in.params);
  if (!in.param_bindings.empty()) {
    // Indexed by the role's enum value, so the words must keep the enum's order.
    static constexpr std::string_view roles[] = {"domain", "filter", "legend"};
    o.key("param_bindings");
    ArrayWriter a(out);
    for (const auto& b : in.param_bindings) {
      a.element();
      ObjectWriter bo(out);
      json::serialize_field_str(bo, "param", b.param);
      json::serialize_field_str(bo, "role", roles[static_cast<int>(b.role)]);
      if (b.panel) json::serialize_field_u64(bo, "panel", *b.panel);
      if (b.channel) json::serialize_field_str(bo, "channel", *b.channel);
      bo.end();
    }
    a.end();
  }
  o.end();
}

}  // namespace

// Goes through the same conversion as the packed instances, so a colour gives the same bytes in
// both.
void push_rgba_f32(std::vector<std::uint8_t>& buffer, const std::optional<color::Color>& colour, double factor) {
  float v[4];
  rgba_f32(v, colour, factor);
  append_f32s(buffer, v, 4);
}

std::vector<std::uint8_t> pack_scene_instances(Scene& scene) {
  std::vector<std::uint8_t> buf;
  // Panel and group positions are written as u32. With more panels than that can hold, nothing is
  // packed at all; the loop over groups simply stops at the last position that fits.
  for (std::size_t p = 0; p < scene.panels.size() && scene.panels.size() <= kU32Max; ++p) {
    auto& marks = scene.panels[p].marks;
    for (std::size_t g = 0; g < marks.size() && g <= kU32Max; ++g) {
      SceneMarkGroup& group = marks[g];
      // Instances are counted, not nodes: 600 symbols drawn as two nodes each make 1200 nodes but
      // stay below the threshold.
      const std::size_t count = instance_count(group);
      std::optional<std::uint32_t> kind;
      // The size test comes first because instance_kind may have to look at each node.
      if (count >= kPackThreshold && count <= kU32Max) kind = instance_kind(group);
      if (!kind) continue;
      // Nothing in the group changes until lists_line_up accepts it, so a refused group reaches
      // the JSON untouched. The rows are a separate copy, which is why lists_per_instance can drop
      // node_rows while using them.
      const std::optional<std::vector<std::uint64_t>> rows = instance_rows(group);
      if (!lists_line_up(group, rows)) continue;
      if (rows) lists_per_instance(group, *rows);
      pack_group(buf, group, static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(g), *kind);
    }
  }
  return buf;
}

// Also works on a scene that was never packed; all marks are then in the text.
std::string write_scene_json(const Scene& scene) {
  std::string out;
  out.reserve(4096);
  ObjectWriter o(out);
  json::serialize_field_f64(o, "width", scene.width);
  json::serialize_field_f64(o, "height", scene.height);
  spec::serialize_field_opt_color(o, "background", scene.background);
  field_nodes(o, "title", scene.title);
  spec::serialize_field_nodes(o, "panels", scene.panels, write_panel);
  field_nodes(o, "legend", scene.legend);
  field_nodes(o, "decorations", scene.decorations);
  spec::serialize_field_selections(o, scene.selections);
  write_interaction(o, scene.interaction);
  if (scene.chart_description) json::serialize_field_str(o, "chart_description", *scene.chart_description);
  o.end();
  return out;
}

Result<InteractiveScene, RenderError> render_interactive_scene(const spec::ChartSpec& chart,
                                                               const arrow::RecordBatch& batch,
                                                               const RenderRequest& request) {
  TVX_TRY_ASSIGN(SceneRender r, render_spec_to_scene(chart, batch, request));
  InteractiveScene out;
  out.buffer = pack_scene_instances(r.scene);
  out.json = write_scene_json(r.scene);
  out.warnings = std::move(r.warnings);
  return out;
}

}  // namespace tvx::output
