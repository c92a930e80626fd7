#include "output/compose.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "json/number_text.hpp"
#include "json/read.hpp"
#include "layout/layout_engine.hpp"
#include "layout/text_metrics.hpp"
#include "output/svg_text.hpp"
#include "render/inset_markup.hpp"

namespace tvx::output {

namespace {

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kFontMarker = "<defs><style>@font-face";

std::string num(double v) { return fmt_svg_number(v); }

ComposeError error(ComposeError::Kind k, std::string name = {}, std::string value = {}) {
  return ComposeError{k, std::move(name), std::move(value)};
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The decimal grammar of a number attribute: optional sign, digits with an optional point and
// fraction, optional exponent, or inf / infinity / nan in any letter case. Nothing else.
bool read_decimal(std::string_view s, double& out) {
  std::string_view t = s;
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') return false;
  }
  if (t.empty() || t.find('(') != std::string_view::npos) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: the value rounds to an infinity or to zero.
    bool neg = t.front() == '-';
    std::size_t e = t.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
    out = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
    return r.ptr == t.data() + t.size();
  }
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

void write_composed_root(std::string& out, double w, double h) {
  std::string ws = num(w), hs = num(h);
  out += "<svg xmlns=\"";
  out += kSvgNs;
  out += "\" width=\"" + ws + "\" height=\"" + hs + "\" viewBox=\"0 0 " + ws + " " + hs + "\">";
}

// The prefix of the ids of cell `index`. The sanitiser puts it before every id of the cell and
// every reference to one, whatever the id: a cell that is itself a composed figure keeps the
// prefixes of its own cells behind it, so ids stay unique at any depth ("cell1-cell0-...").
std::string cell_prefix(std::size_t index) { return "cell" + std::to_string(index) + "-"; }

// The body of a cell, without the embedded font unless `keep_fonts`.
void append_cell_body(std::string& out, std::string_view body, bool keep_fonts) {
  if (keep_fonts || body.find(kFontMarker) == std::string_view::npos) {
    out += body;
  } else {
    out += strip_font_block(body);
  }
}

// A cell drawn at its own size: translated to its place and clipped to its rectangle, so that
// nothing it draws past its edges (a long text mark, a label) paints over a neighbour. The clip
// path stands inside the cell's group (a figure placed in another keeps its references within
// its cell); its id is the figure's own (the ids of cells all begin with "cell").
void write_cell_group(std::string& out, std::size_t index, std::string_view body, bool keep_fonts, double x,
                      double y, double width, double height) {
  const std::string id = "tarvex-cell-clip-" + std::to_string(index);
  out += "<g transform=\"translate(" + num(x) + "," + num(y) + ")\" clip-path=\"url(#" + id + ")\">";
  out += "<defs><clipPath id=\"" + id + "\"><rect x=\"0\" y=\"0\" width=\"" + num(width) + "\" height=\"" +
         num(height) + "\"/></clipPath></defs>";
  append_cell_body(out, body, keep_fonts);
  out += "</g>";
}

// The number of lines of a text ("\n" breaks them).
double line_count(const std::string& text) { return static_cast<double>(std::count(text.begin(), text.end(), '\n') + 1); }

// A figure text of one or more lines, each line 1.2 x its font size below the one before.
void write_band_text(std::string& out, double baseline, const char* fill, double size, bool bold,
                     const std::string& text) {
  out += "<text x=\"0\" y=\"" + num(baseline) + "\" fill=\"" + fill + "\" font-family=\"Inter, sans-serif\" font-size=\"" +
         num(size) + "\"";
  if (bold) out += " font-weight=\"600\"";
  out += " text-anchor=\"start\">";
  if (text.find('\n') == std::string::npos) {
    out += escape_xml_text(text);
  } else {
    std::size_t start = 0;
    for (bool first = true;; first = false) {
      const std::size_t end = text.find('\n', start);
      out += first ? "<tspan x=\"0\" dy=\"0\">" : "<tspan x=\"0\" dy=\"1.2em\">";
      out += escape_xml_text(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      out += "</tspan>";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  out += "</text>";
}

constexpr double kTitleSize = 16, kSubtitleSize = 13, kCaptionSize = 11;

Result<std::string, ComposeError> add_figure_bands(std::string document, const FigureText& given) {
  if (!given.any()) return document;
  auto parsed = parse_svg_document(document);
  if (!parsed.ok()) return err(std::move(parsed).error());
  const ParsedSvg& p = parsed.value();
  // The texts follow the rules of a chart's titles: a line wider than the figure is broken
  // between words, the lines of "\n" are kept, and a word wider than the figure, or the text
  // past the lines the band holds, is cut with "…". The header band (title and subtitle) and
  // the caption band each hold at most as many lines as the figure's height has room for (one
  // each at least), the title's first.
  FigureText t = given;
  const layout::FontMetrics fm{&layout::load_builtin_font()};
  const layout::TextMetrics m = fm.metrics();
  // A text of which not even "…" fits across the figure is left out (one that fits stays, the
  // empty text too).
  auto room_for = [&](std::optional<std::string>& text, double size) {
    if (text && m.width("…", size) > p.width && layout::widest_line(*text, m, size) > p.width) text.reset();
  };
  room_for(t.title, kTitleSize);
  room_for(t.subtitle, kSubtitleSize);
  room_for(t.caption, kCaptionSize);
  if (!t.any()) return document;
  const double header = t.title && t.subtitle ? 47 : t.title ? 30 : t.subtitle ? 33 : 0;
  const double room = std::max(p.height, header);
  const double title_pitch = 1.2 * kTitleSize, subtitle_pitch = 1.2 * kSubtitleSize, caption_pitch = 1.2 * kCaptionSize;
  double title_further = 0, subtitle_further = 0, caption_further = 0;
  if (t.title) {
    t.title = layout::wrap_title(*t.title, m, p.width, kTitleSize, 1 + std::floor((room - header) / title_pitch));
    title_further = title_pitch * (line_count(*t.title) - 1);
  }
  if (t.subtitle) {
    t.subtitle = layout::wrap_title(*t.subtitle, m, p.width, kSubtitleSize,
                                    1 + std::floor((room - header - title_further) / subtitle_pitch));
    subtitle_further = subtitle_pitch * (line_count(*t.subtitle) - 1);
  }
  if (t.caption) {
    t.caption = layout::wrap_title(*t.caption, m, p.width, kCaptionSize,
                                   1 + std::floor((std::max(p.height, 21.0) - 21) / caption_pitch));
    caption_further = caption_pitch * (line_count(*t.caption) - 1);
  }
  // (bands of whole pixels, so that the charts stay on the pixel grid)
  const double h = std::ceil(header + title_further + subtitle_further);
  const double f = t.caption ? std::ceil(21 + caption_further) : 0;
  std::string out;
  out.reserve(document.size() + 1024);
  write_composed_root(out, p.width, f + (h + p.height));
  if (t.title) write_band_text(out, 22, "#1f2937", kTitleSize, true, *t.title);
  if (t.subtitle)
    write_band_text(out, t.title ? 39 + title_further : 19, "#6b7280", kSubtitleSize, false, *t.subtitle);
  out += "<svg x=\"0\" y=\"" + num(h) + "\" width=\"" + num(p.width) + "\" height=\"" + num(p.height) +
         "\" viewBox=\"0 0 " + num(p.width) + " " + num(p.height) + "\" preserveAspectRatio=\"none\">";
  out += p.body;
  out += "</svg>";
  if (t.caption) write_band_text(out, (h + p.height + 6) + 11, "#6b7280", kCaptionSize, false, *t.caption);
  out += "</svg>";
  return out;
}

// One cell: its size from the root open tag, and its body as the chart sanitiser writes it
// with the ids of cell `index` (a chart of our own comes out unchanged but for the prefix of
// its ids; scripts, event attributes, foreign content and outside references of any other
// markup do not reach the figure).
struct Cell {
  double width = 0, height = 0;
  std::string body;
};

Result<Cell, ComposeError> read_cell(std::string_view text, std::size_t index) {
  auto p = parse_svg_document(text);
  if (!p.ok()) return err(std::move(p).error());
  auto body = render::sanitize_chart_markup(text, cell_prefix(index));
  if (!body.ok()) return err(error(ComposeError::Kind::NotWellFormed, {}, std::move(body).error()));
  return Cell{p.value().width, p.value().height, std::move(body.value())};
}

Result<std::vector<Cell>, ComposeError> read_all(const std::vector<std::string>& svgs) {
  std::vector<Cell> out;
  out.reserve(svgs.size());
  for (std::size_t i = 0; i < svgs.size(); ++i) {
    auto c = read_cell(svgs[i], i);
    if (!c.ok()) return err(std::move(c).error());
    out.push_back(std::move(c.value()));
  }
  return out;
}

std::optional<ComposeError> check_ratios(const std::vector<double>& r, const char* what) {
  for (double v : r)
    if (!std::isfinite(v) || v < 0) return error(ComposeError::Kind::InvalidRatio, what, message_number(v));
  return std::nullopt;
}
// The spacing between cells is laid out as a length: finite and not below 0, as a ratio.
std::optional<ComposeError> check_spacing(double spacing) { return check_ratios({spacing}, "spacing"); }

// The strips: `vertical` stacks cells top to bottom, otherwise left to right.
Result<std::string, ComposeError> compose_strip(const std::vector<std::string>& svgs, double spacing,
                                                std::string_view align, const FigureText& text, bool vertical) {
  // 0 start, 1 center, 2 end; "start", "middle" and "end" are read as the words of either strip
  // are (a title's anchor reads them so)
  int where = align == "start" ? 0 : align == "center" || align == "middle" ? 1 : align == "end" ? 2 : -1;
  if (where < 0 && vertical) where = align == "left" ? 0 : align == "right" ? 2 : -1;
  if (where < 0 && !vertical) where = align == "top" ? 0 : align == "bottom" ? 2 : -1;
  if (where < 0) return err(error(ComposeError::Kind::BadAlign, std::string(align), vertical ? "v" : "h"));
  if (auto e = check_spacing(spacing)) return err(std::move(*e));
  if (svgs.empty()) return err(error(ComposeError::Kind::NoSvgs));
  auto parsed = read_all(svgs);
  if (!parsed.ok()) return err(std::move(parsed).error());
  const auto& cells = parsed.value();
  double cross = 0, along = spacing * static_cast<double>(cells.size() - 1);
  for (const auto& c : cells) {
    double cw = vertical ? c.width : c.height, ch = vertical ? c.height : c.width;
    if (cw > cross) cross = cw;
    along += ch;
  }
  std::string out;
  std::size_t total = 1024;
  for (const auto& s : svgs) total += s.size();
  out.reserve(total);
  if (vertical)
    write_composed_root(out, cross, along);
  else
    write_composed_root(out, along, cross);
  double pos = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto& c = cells[i];
    double size = vertical ? c.width : c.height;
    double off = where == 0 ? 0.0 : where == 1 ? (cross - size) * 0.5 : cross - size;
    if (vertical)
      write_cell_group(out, i, c.body, i == 0, off, pos, c.width, c.height);
    else
      write_cell_group(out, i, c.body, i == 0, pos, off, c.width, c.height);
    pos = pos + (spacing + (vertical ? c.height : c.width));
  }
  out += "</svg>";
  return add_figure_bands(std::move(out), text);
}

// Checks one ratio list: finite, non-negative entries.


}  // namespace

std::string ComposeError::message() const {
  switch (kind) {
    case Kind::NoSvgOpen: return "input does not contain <svg ...>";
    case Kind::MalformedOpenTag: return "<svg> open tag is malformed";
    case Kind::NoSvgClose: return "input does not contain </svg>";
    case Kind::MissingAttr: return "<svg> missing required attr '" + name + "'";
    case Kind::MalformedAttr: return "<svg> attr '" + name + "' is malformed";
    case Kind::NonNumericAttr: return "<svg> attr '" + name + "' is not numeric";
    case Kind::InvalidSize:
      return "<svg> attr '" + name + "' must be a finite number not below 0, got '" + value + "'";
    case Kind::NotWellFormed: return "input is not a well-formed SVG document: " + value;
    case Kind::NoSvgs: return "no svgs to compose";
    case Kind::LengthMismatch:
      return name + " length mismatch: expected " + std::to_string(expected) + ", got " + std::to_string(got);
    case Kind::NonPositiveRatios: return "row/col ratios must sum to a positive value";
    case Kind::InvalidRatio: return name + " must be finite and not below 0, got " + value;
    case Kind::BadAlign:
      return value == "v" ? "align must be one of 'left'|'start'|'center'|'middle'|'right'|'end', got '" + name + "'" +
                                json::closest_word_note_in(name, "left start center middle right end")
                          : "align must be one of 'top'|'start'|'center'|'middle'|'bottom'|'end', got '" + name + "'" +
                                json::closest_word_note_in(name, "top start center middle bottom end");
  }
  return {};
}

Result<double, ComposeError> svg_attr_number(std::string_view tag, std::string_view name) {
  // The attribute must start at an attribute boundary: `stroke-width="` is not `width="`.
  std::size_t at = 0;
  for (std::size_t from = 0;;) {
    at = tag.find(name, from);
    if (at == std::string_view::npos) return err(error(ComposeError::Kind::MissingAttr, std::string(name)));
    std::size_t after = at + name.size();
    bool boundary = at > 0 && is_xml_space(tag[at - 1]);
    if (boundary && after + 1 < tag.size() && tag[after] == '=' && tag[after + 1] == '"') break;
    from = at + 1;
  }
  std::size_t start = at + name.size() + 2;
  std::size_t end = tag.find('"', start);
  if (end == std::string_view::npos) return err(error(ComposeError::Kind::MalformedAttr, std::string(name)));
  std::string_view text = tag.substr(start, end - start);
  double v = 0;
  if (!read_decimal(text, v)) return err(error(ComposeError::Kind::NonNumericAttr, std::string(name)));
  if (!std::isfinite(v) || v < 0)
    return err(error(ComposeError::Kind::InvalidSize, std::string(name), std::string(text)));
  return v;
}

Result<ParsedSvg, ComposeError> parse_svg_document(std::string_view text) {
  std::size_t open = text.find("<svg");
  if (open == std::string_view::npos) return err(error(ComposeError::Kind::NoSvgOpen));
  std::size_t gt = text.find('>', open);
  if (gt == std::string_view::npos) return err(error(ComposeError::Kind::MalformedOpenTag));
  // A self-closing <svg .../> is a picture without content.
  const bool empty = text[gt - 1] == '/';
  std::size_t close = empty ? gt + 1 : text.rfind("</svg>");
  // A closing tag that stands inside or before the open tag closes nothing.
  if (close == std::string_view::npos || close <= gt) return err(error(ComposeError::Kind::NoSvgClose));
  std::string_view tag = text.substr(open, gt + 1 - open);
  ParsedSvg p;
  auto w = svg_attr_number(tag, "width");
  if (!w.ok()) return err(std::move(w).error());
  auto h = svg_attr_number(tag, "height");
  if (!h.ok()) return err(std::move(h).error());
  p.width = w.value();
  p.height = h.value();
  p.body = text.substr(gt + 1, close - (gt + 1));
  return p;
}

std::string strip_font_block(std::string_view body) {
  std::size_t start = body.find(kFontMarker);
  if (start == std::string_view::npos) return std::string(body);
  std::size_t end = body.find("</defs>", start);
  if (end == std::string_view::npos) return std::string(body);
  end += 7;
  std::string out;
  out.reserve(body.size() - (end - start));
  out.append(body.substr(0, start));
  out.append(body.substr(end));
  return out;
}

Result<std::string, ComposeError> compose_svg_vertical(const std::vector<std::string>& svgs, double spacing,
                                                       std::string_view align, const FigureText& text) {
  return compose_strip(svgs, spacing, align, text, true);
}

Result<std::string, ComposeError> compose_svg_horizontal(const std::vector<std::string>& svgs, double spacing,
                                                         std::string_view align, const FigureText& text) {
  return compose_strip(svgs, spacing, align, text, false);
}

Result<std::string, ComposeError> compose_svg_grid(const std::vector<std::optional<std::string>>& cells,
                                                   std::size_t rows, std::size_t cols,
                                                   const std::vector<double>& row_ratios,
                                                   const std::vector<double>& col_ratios, double spacing,
                                                   const FigureText& text) {
  using K = ComposeError::Kind;
  auto mismatch = [](const char* what, std::size_t want, std::size_t got) {
    ComposeError e = error(K::LengthMismatch, what);
    e.expected = want;
    e.got = got;
    return e;
  };
  // rows × cols cannot overflow when it equals an existing list length; check in that order.
  bool overflow = cols != 0 && rows > SIZE_MAX / cols;
  if (overflow || cells.size() != rows * cols)
    return err(mismatch("cells", overflow ? SIZE_MAX : rows * cols, cells.size()));
  if (row_ratios.size() != rows) return err(mismatch("row_ratios", rows, row_ratios.size()));
  if (col_ratios.size() != cols) return err(mismatch("col_ratios", cols, col_ratios.size()));
  if (auto e = check_ratios(row_ratios, "row_ratios")) return err(std::move(*e));
  if (auto e = check_ratios(col_ratios, "col_ratios")) return err(std::move(*e));
  if (auto e = check_spacing(spacing)) return err(std::move(*e));
  double rsum = 0, csum = 0;
  for (double r : row_ratios) rsum += r;
  for (double c : col_ratios) csum += c;
  if (rows == 0 || cols == 0 || rsum <= 0 || csum <= 0) return err(error(K::NonPositiveRatios));
  if (std::none_of(cells.begin(), cells.end(), [](const auto& c) { return c.has_value(); }))
    return err(error(K::NoSvgs));
  std::vector<std::optional<Cell>> parsed(cells.size());
  std::size_t total = 1024;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (!cells[k]) continue;
    auto p = read_cell(*cells[k], k);
    if (!p.ok()) return err(std::move(p).error());
    parsed[k] = std::move(p.value());
    total += cells[k]->size();
  }
  std::vector<double> nat_w(cols, 0.0), nat_h(rows, 0.0);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (!parsed[k]) continue;
    std::size_t i = k / cols, j = k % cols;
    nat_w[j] = std::max(nat_w[j], parsed[k]->width);
    nat_h[i] = std::max(nat_h[i], parsed[k]->height);
  }
  auto unit = [](const std::vector<double>& natural, const std::vector<double>& ratios) {
    double u = HUGE_VAL;
    bool any = false;
    for (std::size_t i = 0; i < natural.size(); ++i) {
      if (natural[i] > 0 && ratios[i] > 0) {
        u = std::min(u, natural[i] / ratios[i]);
        any = true;
      }
    }
    return any && std::isfinite(u) ? u : 0.0;
  };
  double cu = unit(nat_w, col_ratios), ru = unit(nat_h, row_ratios);
  std::vector<double> col_w(cols), row_h(rows);
  for (std::size_t j = 0; j < cols; ++j) col_w[j] = col_ratios[j] * cu;
  for (std::size_t i = 0; i < rows; ++i) row_h[i] = row_ratios[i] * ru;
  double W = spacing * static_cast<double>(cols - 1), H = spacing * static_cast<double>(rows - 1);
  for (double w : col_w) W += w;
  for (double h : row_h) H += h;
  std::string out;
  out.reserve(total);
  write_composed_root(out, W, H);
  bool fonts_kept = false;
  double y = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    double x = 0;
    for (std::size_t j = 0; j < cols; ++j) {
      std::size_t k = i * cols + j;
      if (parsed[k]) {
        const Cell& c = *parsed[k];
        bool keep = !fonts_kept;
        fonts_kept = true;
        if (std::abs(c.width - col_w[j]) < 1e-6 && std::abs(c.height - row_h[i]) < 1e-6) {
          write_cell_group(out, k, c.body, keep, x, y, c.width, c.height);
        } else {
          out += "<svg x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(col_w[j]) + "\" height=\"" +
                 num(row_h[i]) + "\" viewBox=\"0 0 " + num(c.width) + " " + num(c.height) +
                 "\" preserveAspectRatio=\"none\">";
          append_cell_body(out, c.body, keep);
          out += "</svg>";
        }
      }
      x += col_w[j];
      if (j + 1 < cols) x += spacing;
    }
    y += row_h[i];
    if (i + 1 < rows) y += spacing;
  }
  out += "</svg>";
  return add_figure_bands(std::move(out), text);
}

}  // namespace tvx::output
