// The texts of the SVG reader: a text element and its tspans as runs, white space processed,
// each run with its position, font and style.
#include "raster/svg_reader.hpp"

#include <functional>

namespace tvx::raster::svg::reader {

namespace {

// The first entry of a text position list (x, y, dx, dy) of `n`; nullopt when absent or invalid.
std::optional<double> first_length_px(pugi::xml_node n, const char* name, const Viewport& vp, Axis axis,
                                      double font_size) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) return std::nullopt;
  std::string_view v = trim(a.value());
  std::size_t sp = v.find_first_of(" ,\t\r\n");
  return length_px(v.substr(0, sp), vp, axis, font_size);
}

// White space of text content: line feeds removed, tabs as blanks, runs of blanks collapsed
// (unless xml:space="preserve"); `last_space` carries the state across runs of one text.
void append_text(std::string& out, std::string_view s, bool preserve, bool& last_space) {
  for (char c : s) {
    if (c == '\n' || c == '\r') {
      if (preserve) c = ' ';
      else continue;
    }
    if (c == '\t') c = ' ';
    if (c == ' ' && !preserve) {
      if (last_space) continue;
      last_space = true;
    } else {
      last_space = false;
    }
    out += c;
  }
}

}  // namespace

void Converter::convert_text(pugi::xml_node n, const Frame& f, std::uint32_t node_index) {
  Text text;
  bool last_space = true;  // leading blanks of the element are dropped
  // Walks the text element and its tspans; `pending` carries positions until the next run.
  struct Pending {
    std::optional<double> x, y;
    double dx = 0, dy = 0;
  };
  std::function<void(pugi::xml_node, const Frame&, Pending&, int)> walk;
  walk = [&](pugi::xml_node el, const Frame& fr, Pending& pending, int depth) {
    for (pugi::xml_node c = el.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        TextRun run;
        append_text(run.text, c.value(), fr.in.preserve_space, last_space);
        if (run.text.empty()) continue;
        run.x = pending.x;
        run.y = pending.y;
        run.dx = pending.dx;
        run.dy = pending.dy;
        pending = Pending{};
        run.font_size = fr.in.font_size;
        run.bold = fr.in.bold;
        run.anchor = fr.in.anchor;
        run.baseline = fr.in.baseline;
        if (!fr.in.visible) {
          // An invisible run still takes its room: drawn with no paint.
          Inherited none = fr.in;
          none.fill = PaintSpec{};
          none.stroke = PaintSpec{};
          run.style = intern_style(none);
        } else {
          run.style = intern_style(fr.in);
        }
        text.runs.push_back(std::move(run));
      } else if (c.type() == pugi::node_element && depth < 32) {
        std::string_view tag = local_name(c.name());
        if (tag != "tspan" && tag != "a") continue;
        Frame cf = fr;
        Local lo;
        compute_style(c, tag, cf.in, lo, cf.vp);
        if (lo.display_none) continue;
        auto first = [&](const char* name, Axis axis) {
          return first_length_px(c, name, cf.vp, axis, cf.in.font_size);
        };
        if (auto x = first("x", Axis::X)) pending.x = *x;
        if (auto y = first("y", Axis::Y)) pending.y = *y;
        if (auto dx = first("dx", Axis::X)) pending.dx += *dx;
        if (auto dy = first("dy", Axis::Y)) pending.dy += *dy;
        walk(c, cf, pending, depth + 1);
      }
    }
  };
  Pending start;
  auto first = [&](const char* name, Axis axis) { return first_length_px(n, name, f.vp, axis, f.in.font_size); };
  start.x = first("x", Axis::X).value_or(0);
  start.y = first("y", Axis::Y).value_or(0);
  start.dx = first("dx", Axis::X).value_or(0);
  start.dy = first("dy", Axis::Y).value_or(0);
  walk(n, f, start, 0);
  // Trailing blanks of the element are dropped.
  if (!f.in.preserve_space) {
    for (auto it = text.runs.rbegin(); it != text.runs.rend(); ++it) {
      while (!it->text.empty() && it->text.back() == ' ') it->text.pop_back();
      if (!it->text.empty()) break;
    }
  }
  if (text.runs.empty()) return;
  doc_.texts.push_back(std::move(text));
  doc_.nodes[node_index].data = static_cast<std::uint32_t>(doc_.texts.size() - 1);
}

}  // namespace tvx::raster::svg::reader
