#include "render/inset_markup.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/svg_text.hpp"
#include "render/marks/marks.hpp"

namespace tvx::render {

namespace {

// The SVG elements an inset may carry. Everything else (script, style, foreignObject, the
// animation elements that can rewrite attributes, unknown and prefixed names) is left out
// with its whole subtree.
constexpr std::array<std::string_view, 60> kElements = {
    "a", "circle", "clipPath", "defs", "desc", "ellipse", "feBlend", "feColorMatrix", "feComponentTransfer",
    "feComposite", "feConvolveMatrix", "feDiffuseLighting", "feDisplacementMap", "feDistantLight", "feDropShadow",
    "feFlood", "feFuncA", "feFuncB", "feFuncG", "feFuncR", "feGaussianBlur", "feImage", "feMerge", "feMergeNode",
    "feMorphology", "feOffset", "fePointLight", "feSpecularLighting", "feSpotLight", "feTile", "feTurbulence",
    "filter", "g", "image", "line", "linearGradient", "marker", "mask", "path", "pattern", "polygon", "polyline",
    "radialGradient", "rect", "stop", "svg", "switch", "symbol", "text", "textPath", "title", "tspan", "use",
    "view", "mpath", "hatch", "hatchpath", "meshgradient", "meshrow", "meshpatch"};

bool allowed_element(std::string_view name) {
  return std::find(kElements.begin(), kElements.end(), name) != kElements.end();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ieq_prefix(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (lower(s[i]) != lower(p[i])) return false;
  return true;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// CSS functions and words that load or run something. A value holding any of them (or a
// backslash, which could spell them in escapes) is not written.
constexpr std::array<std::string_view, 10> kCssHazards = {
    "image-set(", "src(", "image(", "element(", "cross-fade(", "expression(", "javascript:", "@import",
    "-moz-binding", "behavior:"};

// Every url(...) of a value rewritten to the prefixed local reference; none when a url names
// anything but an element of the picture, or the value holds a hazard.
std::optional<std::string> safe_value(std::string_view value, std::string_view prefix) {
  if (value.find('\\') != std::string_view::npos) return std::nullopt;
  const std::string low = lowered(value);
  for (auto h : kCssHazards)
    if (low.find(h) != std::string::npos) return std::nullopt;
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = low.find("url(", pos);
    if (at == std::string::npos) break;
    const std::size_t close = value.find(')', at + 4);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view target = trim(value.substr(at + 4, close - at - 4));
    if (target.size() >= 2 && (target.front() == '"' || target.front() == '\'') && target.back() == target.front())
      target = trim(target.substr(1, target.size() - 2));
    if (target.size() < 2 || target.front() != '#') return std::nullopt;
    out.append(value.substr(pos, at - pos));
    out += "url(#";
    out += prefix;
    out += target.substr(1);
    out += ')';
    pos = close + 1;
  }
  out.append(value.substr(pos));
  return out;
}

// An href: a reference to an element of the picture (prefixed), or, on an image, a PNG or
// JPEG data URL. Anything else names something outside the picture.
std::optional<std::string> safe_href(std::string_view element, std::string_view value, std::string_view prefix) {
  const std::string_view v = trim(value);
  if (v.size() >= 2 && v.front() == '#') {
    if (v.find_first_of("\\\"'<>") != std::string_view::npos) return std::nullopt;
    return "#" + std::string(prefix) + std::string(v.substr(1));
  }
  if ((element == "image" || element == "feImage") && is_safe_image_source(v)) return std::string(v);
  return std::nullopt;
}

class Writer {
 public:
  Writer(std::string_view prefix, std::string& out) : prefix_(prefix), out_(out) {}

  void children(pugi::xml_node n, int depth) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      switch (c.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata: append_xml_text(out_, c.value()); break;
        case pugi::node_element: element(c, depth + 1); break;
        default: break;  // comments, processing instructions, declarations, doctype
      }
    }
  }

 private:
  void element(pugi::xml_node el, int depth) {
    const std::string_view name = el.name();
    if (depth > kMaxInsetNesting || !allowed_element(name)) return;
    out_ += '<';
    out_ += name;
    const bool plain_href = !el.attribute("href").empty();
    for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute()) attribute(name, a, plain_href);
    if (!el.first_child()) {
      out_ += "/>";
      return;
    }
    out_ += '>';
    children(el, depth);
    out_ += "</";
    out_ += name;
    out_ += '>';
  }

  void attribute(std::string_view element, pugi::xml_attribute a, bool plain_href) {
    std::string_view name = a.name();
    const std::string_view value = a.value();
    if (ieq_prefix(name, "on") || ieq_prefix(name, "xmlns") || !is_xml_name(name)) return;
    if (name == "xlink:href") {
      if (plain_href) return;
      name = "href";
    } else if (name.find(':') != std::string_view::npos && name != "xml:space" && name != "xml:lang") {
      return;  // a prefix our document does not declare
    }
    std::optional<std::string> v;
    if (name == "href") {
      v = safe_href(element, value, prefix_);
    } else if (name == "id") {
      if (value.find('\\') == std::string_view::npos) v = std::string(prefix_) + std::string(value);
    } else {
      v = safe_value(value, prefix_);
    }
    if (!v) return;
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    append_xml_attr(out_, *v);
    out_ += '"';
  }

  std::string_view prefix_;
  std::string& out_;
};

// The first viewBox attribute in document order (an iterative walk: no depth limit needed).
std::optional<std::string> first_view_box(const pugi::xml_document& doc) {
  pugi::xml_node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element)
      if (pugi::xml_attribute vb = n.attribute("viewBox")) return std::string(vb.value());
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  return std::nullopt;
}

constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_ws_pcdata | pugi::parse_fragment;

}  // namespace

Result<InsetMarkup, std::string> sanitize_inset_markup(std::string_view svg, std::string_view id_prefix) {
  const std::string_view text = trim(svg);
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (!r) return err(std::string(r.description()) + " at offset " + std::to_string(r.offset));
  InsetMarkup out;
  out.view_box = first_view_box(doc).value_or("0 0 640 480");
  // A document whose one element is <svg> gives that element's children; anything else is
  // taken as a fragment of content.
  pugi::xml_node root = doc;
  pugi::xml_node only;
  int elements = 0;
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) ++elements, only = c;
  if (elements == 1 && std::strcmp(only.name(), "svg") == 0) root = only;
  Writer w(id_prefix, out.content);
  w.children(root, root == only ? 1 : 0);
  return out;
}

}  // namespace tvx::render
