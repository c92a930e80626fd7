/*
 * Turns a finished layout into text: a LayoutResult as one JSON object, a single warning as a
 * debug string, an enum value as its word. The JSON writers append to one string passed down by
 * reference, so the order of calls is the order of the output, and a nested value must be complete
 * before its parent's next key. Obj punctuates objects and write_array lists; result_json combines
 * them from viewport to warnings, either with full ticks on each axis or with a shared tick list
 * written once. An absent optional leaves out its key rather than giving null.
 */
#include "layout/layout_result.hpp"

#include <map>

#include "json/writer.hpp"

namespace tvx::layout {

using tvx::append_json_f64;
using tvx::json::append_json_string;

// The switch has no default, so a compiler can warn when an enumerator is added without a word;
// the return after it answers a value outside the enumerators. The other switches here work the
// same way.
std::string_view to_text(TextAnchor a) {
  switch (a) {
    case TextAnchor::Start: return "start";
    case TextAnchor::Middle: return "middle";
    case TextAnchor::End: return "end";
  }
  return "start";
}
// Matches exactly, case included: "center" and "right" are second spellings of "middle" and "end",
// while "left", "start", an empty word and an unknown one all fall through to Start. "right"
// therefore comes back from to_text as "end".
TextAnchor title_anchor_of(std::string_view word) {
  if (word == "middle" || word == "center") return TextAnchor::Middle;
  if (word == "end" || word == "right") return TextAnchor::End;
  return TextAnchor::Start;
}
std::string_view to_text(LegendOrient o) {
  switch (o) {
    case LegendOrient::Right: return "right";
    case LegendOrient::Left: return "left";
    case LegendOrient::Top: return "top";
    case LegendOrient::Bottom: return "bottom";
  }
  return "right";
}
std::string_view to_text(LegendDirection d) {
  return d == LegendDirection::Vertical ? "vertical" : "horizontal";
}
std::string_view to_text(AxisOrient o) {
  switch (o) {
    case AxisOrient::Top: return "top";
    case AxisOrient::Bottom: return "bottom";
    case AxisOrient::Left: return "left";
    case AxisOrient::Right: return "right";
  }
  return "bottom";
}
std::string_view to_text(SymbolKind k) {
  switch (k) {
    case SymbolKind::Square: return "square";
    case SymbolKind::Circle: return "circle";
    case SymbolKind::Line: return "line";
  }
  return "circle";
}

namespace {

// Separates items with a comma and a space, unlike the JSON arrays; an empty list gives "[]".
void debug_list(std::string& out, const std::vector<std::string>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    tvx::append_debug_str(out, v[i]);
  }
  out += ']';
}

// Small object writer: handles the commas between members.
struct Obj {
  // A reference, so the string must outlive the Obj; nested objects hold the same string.
  std::string& out;
  // Kept per object, so writing a nested object does not disturb the commas of its parent.
  bool first = true;
  // The opening brace is written on construction: build a nested Obj only after its parent's key
  // is out.
  explicit Obj(std::string& o) : out(o) { out += '{'; }
  // Writes the key and its colon, then hands back the string so that the caller appends exactly
  // one value. A key with no value, or with two, would break the JSON.
  std::string& key(std::string_view k) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, k);
    out += ':';
    return out;
  }
  void f64(std::string_view k, double v) { append_json_f64(key(k), v); }
  void str(std::string_view k, std::string_view v) { append_json_string(key(k), v); }
  void u64(std::string_view k, std::uint64_t v) { key(k) += std::to_string(v); }
  void boolean(std::string_view k, bool v) { key(k) += v ? "true" : "false"; }
  // No destructor does this: each Obj needs one end() call, made before anything more is written
  // to its parent.
  void end() { out += '}'; }
};

}  // namespace

void write_rect(std::string& out, const Rect& r) {
  Obj o(out);
  o.f64("x", r.x);
  o.f64("y", r.y);
  o.f64("w", r.w);
  o.f64("h", r.h);
  o.end();
}

void write_facet_key(std::string& out, const FacetKey& k) {
  Obj o(out);
  o.str("field", k.field);
  o.str("value", k.value);
  o.end();
}

// Serves major and minor ticks alike. Elided and culled ticks are written too, so a reader must
// look at the flags before drawing a label.
void write_tick(std::string& out, const AxisTick& t) {
  Obj o(out);
  o.f64("position", t.position);
  o.str("label", t.label);
  o.f64("label_angle", t.label_angle);
  o.boolean("elided", t.elided);
  o.boolean("culled", t.culled);
  if (t.label_font_size) o.f64("label_font_size", *t.label_font_size);
  o.boolean("is_major", t.is_major);
  o.end();
}

namespace {

void write_strip(std::string& out, const StripTitle& s) {
  Obj o(out);
  o.str("text", s.text);
  // `a` is the output string itself, not a separate buffer, so the [x,y] pair has to be closed
  // before the next member is added.
  std::string& a = o.key("anchor");
  a += '[';
  append_json_f64(a, s.anchor.first);
  a += ',';
  append_json_f64(a, s.anchor.second);
  a += ']';
  o.str("align", to_text(s.align));
  o.f64("font_size", s.font_size);
  o.end();
}

// Takes any list with size() and operator[], and calls f(out, item) for each item; f must append
// one whole value. An empty list gives "[]".
template <class List, class F>
void write_array(std::string& out, const List& v, F f) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    f(out, v[i]);
  }
  out += ']';
}

// `ticks_elsewhere`: the axis's tick list is written for an earlier axis; "ticks" is [].
void write_axis(std::string& out, const AxisLayout& a, bool ticks_elsewhere = false) {
  Obj o(out);
  o.str("orient", to_text(a.orient));
  o.u64("panel_index", a.panel_index);
  write_rect(o.key("axis_line"), a.axis_line);
  if (ticks_elsewhere)
    o.key("ticks") += "[]";
  else
    write_array(o.key("ticks"), a.ticks, write_tick);
  // Minor ticks are written in full even when the major ones are found at an earlier axis, and the
  // key is missing when there are none, whereas "ticks" is present either way.
  if (!a.minor_ticks.empty()) write_array(o.key("minor_ticks"), a.minor_ticks, write_tick);
  if (a.title) {
    Obj t(o.key("title"));
    t.str("text", a.title->text);
    t.f64("anchor_x", a.title->anchor_x);
    t.f64("anchor_y", a.title->anchor_y);
    t.f64("angle", a.title->angle);
    t.end();
  }
  o.boolean("show_labels", a.show_labels);
  o.boolean("show_ticks", a.show_ticks);
  o.boolean("show_domain", a.show_domain);
  o.boolean("show_grid", a.show_grid);
  if (a.title_font_size) o.f64("title_font_size", *a.title_font_size);
  if (a.title_color_rgba) {
    const Color& c = *a.title_color_rgba;
    // One array in the order r, g, b, a.
    o.key("title_color_rgba") += "[" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                                 std::to_string(c.b) + "," + std::to_string(c.a) + "]";
  }
  if (a.label_padding) o.f64("label_padding", *a.label_padding);
  o.end();
}

void write_panel(std::string& out, const PanelLayout& p) {
  Obj o(out);
  write_rect(o.key("plot_area"), p.plot_area);
  if (p.facet_key) write_facet_key(o.key("facet_key"), *p.facet_key);
  o.u64("row", p.row);
  o.u64("col", p.col);
  if (p.strip_title) write_strip(o.key("strip_title"), *p.strip_title);
  if (p.row_strip_title) write_strip(o.key("row_strip_title"), *p.row_strip_title);
  if (p.row_facet_key) write_facet_key(o.key("row_facet_key"), *p.row_facet_key);
  o.end();
}

void write_entry(std::string& out, const LegendEntryLayout& e) {
  Obj o(out);
  o.str("label", e.label);
  o.f64("label_anchor_x", e.label_anchor_x);
  o.f64("label_anchor_y", e.label_anchor_y);
  o.f64("symbol_anchor_x", e.symbol_anchor_x);
  o.f64("symbol_anchor_y", e.symbol_anchor_y);
  o.str("symbol_kind", to_text(e.symbol_kind));
  if (e.symbol_radius) o.f64("symbol_radius", *e.symbol_radius);
  if (e.shape_name) o.str("shape_name", *e.shape_name);
  if (e.color_hex) o.str("color_hex", *e.color_hex);
  o.end();
}

void write_strings(std::string& out, const std::vector<std::string>& v) {
  write_array(out, v, [](std::string& o, const std::string& s) { append_json_string(o, s); });
}

void write_warning(std::string& out, const LayoutWarning& w) {
  Obj o(out);
  // Each branch writes its own "kind", which tells a reader which other members to expect.
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, PanelCollapsed>) {
          o.str("kind", "panel_collapsed");
          o.u64("panel_index", v.panel_index);
        } else if constexpr (std::is_same_v<T, LabelsElided>) {
          o.str("kind", "labels_elided");
          o.u64("axis", v.axis);
          o.u64("count", v.count);
        } else if constexpr (std::is_same_v<T, LegendOverflowed>) {
          o.str("kind", "legend_overflowed");
          o.u64("entries_dropped", v.entries_dropped);
        } else if constexpr (std::is_same_v<T, PanelsDropped>) {
          o.str("kind", "panels_dropped");
          o.u64("count", v.count);
          write_strings(o.key("keys"), v.keys);
        } else {
          // The last branch takes whatever the tests above did not name. A new warning type that
          // also has `keys` would compile and be written as empty_partitions, so give it a branch
          // of its own.
          o.str("kind", "empty_partitions");
          write_strings(o.key("keys"), v.keys);
        }
      },
      w);
  o.end();
}

}  // namespace

// Builds the type name with its fields in braces: axis 1 with 4 labels gives "LabelsElided { axis:
// 1, count: 4 }". As in write_warning, the last branch takes every type not tested before it.
std::string debug_text(const LayoutWarning& w) {
  std::string out;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, PanelCollapsed>) {
          out = "PanelCollapsed { panel_index: " + std::to_string(v.panel_index) + " }";
        } else if constexpr (std::is_same_v<T, LabelsElided>) {
          out = "LabelsElided { axis: " + std::to_string(v.axis) +
                ", count: " + std::to_string(v.count) + " }";
        } else if constexpr (std::is_same_v<T, LegendOverflowed>) {
          out = "LegendOverflowed { entries_dropped: " + std::to_string(v.entries_dropped) + " }";
        } else if constexpr (std::is_same_v<T, PanelsDropped>) {
          out = "PanelsDropped { count: " + std::to_string(v.count) + ", keys: ";
          debug_list(out, v.keys);
          out += " }";
        } else {
          out = "EmptyPartitions { keys: ";
          debug_list(out, v.keys);
          out += " }";
        }
      },
      w);
  return out;
}

// Writes the main legend and each auxiliary one in the same form. "entries" is present even when
// empty, while "title" and "colorbar" appear only when set.
void serialize_legend_layout(std::string& out, const LegendLayout& l) {
  Obj o(out);
  write_rect(o.key("rect"), l.rect);
  o.str("orient", to_text(l.orient));
  o.str("direction", to_text(l.direction));
  write_array(o.key("entries"), l.entries, write_entry);
  if (l.title) {
    Obj t(o.key("title"));
    t.str("text", l.title->text);
    t.f64("x", l.title->x);
    t.f64("y", l.title->y);
    t.end();
  }
  if (l.colorbar) {
    Obj c(o.key("colorbar"));
    write_rect(c.key("bar_rect"), l.colorbar->bar_rect);
    // Each stop becomes a two-item array, the number first and the string second.
    write_array(c.key("stops"), l.colorbar->stops,
                [](std::string& s, const std::pair<double, std::string>& st) {
                  s += '[';
                  append_json_f64(s, st.first);
                  s += ',';
                  append_json_string(s, st.second);
                  s += ']';
                });
    write_array(c.key("ticks"), l.colorbar->ticks, [](std::string& s, const ColorbarTick& t) {
      Obj k(s);
      k.str("label", t.label);
      // `y` is written for each tick, `x` only when the tick has one.
      if (t.x) k.f64("x", *t.x);
      k.f64("y", t.y);
      k.end();
    });
    c.end();
  }
  o.end();
}

namespace {

// With a null `shared_ticks` each axis carries its full tick list. Otherwise repeated lists are
// written as [] and a pair (this axis, axis holding the list) is appended to the vector, in rising
// axis order.
std::string result_json(const LayoutResult& r,
                        std::vector<std::pair<std::uint64_t, std::uint64_t>>* shared_ticks) {
  std::string out;
  Obj o(out);
  write_rect(o.key("viewport"), r.viewport);
  write_array(o.key("panels"), r.panels, write_panel);
  if (!shared_ticks) {
    // The lambda is needed because a default argument is lost when a function is passed as a
    // value: write_axis itself could not be called with two arguments by write_array.
    write_array(o.key("axes"), r.axes, [](std::string& s, const AxisLayout& a) { write_axis(s, a); });
  } else {
    std::string& s = o.key("axes");
    s += '[';
    // Lists are matched by identity(), not by content: two equal lists with different identities
    // are both written in full.
    std::map<const void*, std::uint64_t> first_with;  // tick list -> first axis showing it
    for (std::size_t i = 0; i < r.axes.size(); ++i) {
      if (i) s += ',';
      const TickList& ticks = r.axes[i].ticks;
      bool elsewhere = false;
      // An empty list is written as [] anyway, so it is neither remembered nor paired; a pair thus
      // always points to an axis whose ticks are really there.
      if (!ticks.empty()) {
        // emplace leaves an existing entry alone, so `it` keeps the first axis with this list. If
        // axes 0, 2 and 4 share one, the pairs are (2,0) and (4,0), never (4,2), and a reader
        // resolves each in one step.
        auto [it, fresh] = first_with.emplace(ticks.identity(), i);
        if (!fresh) {
          shared_ticks->emplace_back(i, it->second);
          elsewhere = true;
        }
      }
      write_axis(s, r.axes[i], elsewhere);
    }
    s += ']';
  }
  if (r.legend) serialize_legend_layout(o.key("legend"), *r.legend);
  // Auxiliary legends and warnings lose their key when empty; "panels" and "axes" stay as empty
  // arrays.
  if (!r.aux_legends.empty())
    write_array(o.key("aux_legends"), r.aux_legends, serialize_legend_layout);
  if (r.chart_title) {
    const ChartTitleLayout& t = *r.chart_title;
    Obj c(o.key("chart_title"));
    c.str("text", t.text);
    if (t.subtitle) c.str("subtitle", *t.subtitle);
    c.f64("x", t.x);
    c.f64("y", t.y);
    if (t.subtitle_y) c.f64("subtitle_y", *t.subtitle_y);
    c.str("anchor", to_text(t.anchor));
    c.end();
  }
  if (!r.warnings.empty()) write_array(o.key("warnings"), r.warnings, write_warning);
  o.end();
  return out;
}

}  // namespace

std::string layout_result_to_json(const LayoutResult& r) { return result_json(r, nullptr); }

SharedLayoutJson layout_result_to_shared_json(const LayoutResult& r) {
  SharedLayoutJson out;
  // The call fills out.shared_ticks while it builds the text, so the indices in the pairs match
  // the order of "axes" in that same text.
  out.text = result_json(r, &out.shared_ticks);
  return out;
}

}  // namespace tvx::layout
