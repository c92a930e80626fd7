#include "render/inset_markup.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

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

// What a walk keeps beyond the inset rules. An inset keeps only references inside itself; a
// chart of our own (a cell of a composed figure) also keeps links with a safe scheme, the
// embedded-font style block the document writer puts in, and the form it gave each element
// without content, so that a chart as the engine wrote it comes out byte for byte.
struct Policy {
  std::string_view prefix;
  int max_depth = kMaxInsetNesting;
  bool chart = false;
  std::string_view source{};  // chart: the text parsed, to read the form of empty elements
};

// The style text of the document writer's embedded font: one @font-face rule whose source is
// a Base64 TrueType data URL.
bool is_font_style(std::string_view css) {
  constexpr std::string_view head = "@font-face{font-family:\"Inter\";src:url(\"data:font/ttf;base64,";
  constexpr std::string_view tail = "\") format(\"truetype\");}";
  if (css.size() < head.size() + tail.size() || css.substr(0, head.size()) != head ||
      css.substr(css.size() - tail.size()) != tail)
    return false;
  for (char c : css.substr(head.size(), css.size() - head.size() - tail.size()))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
          c == '='))
      return false;
  return true;
}

// A style element holding only that rule (one text child, no attributes).
bool is_font_style_element(pugi::xml_node el) {
  pugi::xml_node text = el.first_child();
  return !el.first_attribute() && text && !text.next_sibling() && text.type() == pugi::node_pcdata &&
         is_font_style(text.value());
}

class Writer {
 public:
  Writer(const Policy& policy, std::string& out) : policy_(policy), out_(out) {}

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
    if (depth > policy_.max_depth) return;
    if (!allowed_element(name) && !(policy_.chart && name == "style" && is_font_style_element(el))) return;
    out_ += '<';
    out_ += name;
    const bool plain_href = !el.attribute("href").empty();
    written_.clear();
    many_.clear();
    for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute()) attribute(name, a, plain_href);
    if (!el.first_child()) {
      if (policy_.chart && written_open(el)) {
        out_ += "></";
        out_ += name;
        out_ += '>';
      } else {
        out_ += "/>";
      }
      return;
    }
    out_ += '>';
    children(el, depth);
    out_ += "</";
    out_ += name;
    out_ += '>';
  }

  // Whether the source wrote this element without content as an open and a close tag rather
  // than one empty-element tag (read from the source text after its name).
  bool written_open(pugi::xml_node el) const {
    const std::string_view src = policy_.source, name = el.name();
    const std::ptrdiff_t at = el.offset_debug();
    if (at <= 0 || static_cast<std::size_t>(at) + name.size() > src.size() ||
        src[static_cast<std::size_t>(at) - 1] != '<' || src.substr(static_cast<std::size_t>(at), name.size()) != name)
      return false;
    char quote = 0;
    for (std::size_t i = static_cast<std::size_t>(at) + name.size(); i < src.size(); ++i) {
      const char c = src[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return src[i - 1] != '/';
      }
    }
    return false;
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
    // An attribute given twice would make the output malformed: the first one counts.
    if (seen(name)) return;
    std::optional<std::string> v;
    if (name == "href") {
      v = safe_href(element, value, policy_.prefix);
      if (!v && policy_.chart && element == "a") v = safe_link(value);
    } else if (name == "id") {
      if (value.find('\\') == std::string_view::npos) v = std::string(policy_.prefix) + std::string(value);
    } else {
      v = safe_value(value, policy_.prefix);
    }
    if (!v) return;
    remember(name);
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    append_xml_attr(out_, *v);
    out_ += '"';
  }

  // The attribute names written for the current element: a short list, and a set once the
  // element has many.
  bool seen(std::string_view name) const {
    if (!many_.empty()) return many_.count(name) != 0;
    return std::find(written_.begin(), written_.end(), name) != written_.end();
  }
  void remember(std::string_view name) {
    if (!many_.empty()) {
      many_.insert(name);
    } else if (written_.size() < 16) {
      written_.push_back(name);
    } else {
      many_.insert(written_.begin(), written_.end());
      many_.insert(name);
    }
  }

  const Policy& policy_;
  std::string& out_;
  std::vector<std::string_view> written_;
  std::set<std::string_view> many_;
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
  const Policy policy{id_prefix};
  Writer w(policy, out.content);
  w.children(root, root == only ? 1 : 0);
  return out;
}

Result<std::string, std::string> sanitize_chart_markup(std::string_view svg, std::string_view id_prefix) {
  pugi::xml_document doc;
  constexpr unsigned options = kParseOptions & ~pugi::parse_fragment;
  pugi::xml_parse_result r = doc.load_buffer(svg.data(), svg.size(), options, pugi::encoding_utf8);
  if (!r) return err(std::string(r.description()) + " at offset " + std::to_string(r.offset));
  pugi::xml_node root;
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
    if ((c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) && !trim(c.value()).empty())
      return err(std::string("text outside the root element"));
    if (c.type() != pugi::node_element) continue;
    if (root) return err(std::string("more than one root element"));
    root = c;
  }
  if (!root || std::strcmp(root.name(), "svg") != 0) return err(std::string("the root element is not <svg>"));
  std::string out;
  out.reserve(svg.size());
  const Policy policy{id_prefix, limits::kSvgNesting, true, svg};
  Writer w(policy, out);
  w.children(root, 1);
  return out;
}

}  // namespace tvx::render
