/*
 * Measures text width and line height in two ways: by multiplying a character count by a fixed em
 * width, or by summing glyph advances read from a TrueType font. For the second, parse_truetype
 * turns raw font bytes into a ParsedFont holding sorted code point ranges and one advance per
 * glyph. Measuring then decodes UTF-8, maps each code point to a glyph and scales its advance by
 * font size over units per em. The metric functions receive their object through an untyped ctx
 * pointer, which must point to the matching class.
 */
#include "layout/text_metrics.hpp"

#include <algorithm>

#include "base/panic.hpp"

namespace tvx::layout {

// Needs i < len, since the lead byte is read unchecked. It consumes at least one byte, so loops
// over it end. The bytes E2 82 AC give 2, then 0x82, then 0x20AC, and i moves by 3. A sequence cut
// short by the end or by a non-continuation byte returns the bits gathered so far and leaves i on
// the first unread byte.
std::uint32_t utf8_next(const char* text, std::size_t len, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t c = b(i);
  std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (c >= 0x80 && c < 0xC0) n = 1;  // stray continuation byte: take it alone
  std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
  std::size_t k = 1;
  for (; k < n && i + k < len && (b(i + k) & 0xC0) == 0x80; ++k) cp = (cp << 6) | (b(i + k) & 0x3Fu);
  i += k;
  return cp;
}

namespace {

// Counts the bytes that are not UTF-8 continuations, so C3 A9 counts once. A character split
// between two calls is still counted once, with its lead byte.
std::size_t scalar_count(const char* text, std::size_t len) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < len; ++i)
    if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

double HeuristicMetrics::text_width(const void* ctx, const char* text, std::size_t len,
                                    double font_size) {
  const auto* self = static_cast<const HeuristicMetrics*>(ctx);
  return self->char_width_em * (font_size * static_cast<double>(scalar_count(text, len)));
}

// Here run holds a character count, not a width; start it at 0 and pass it back for each piece.
// Multiplying the total in the same order as text_width makes "ab" then "c" return exactly the
// width of "abc".
double HeuristicMetrics::extend_width(const void* ctx, double& run, const char* text, std::size_t len,
                                      double font_size) {
  const auto* self = static_cast<const HeuristicMetrics*>(ctx);
  run += static_cast<double>(scalar_count(text, len));  // exact: counts stay far below 2^53
  return self->char_width_em * (font_size * run);
}

double HeuristicMetrics::line_height(const void*, double font_size) { return font_size * 1.2; }

// ---------------------------------------------------------------- TrueType reading

namespace {

// A character map never needs more ranges than this; more means a malformed table.
constexpr std::size_t kMaxCmapRanges = std::size_t(1) << 20;

// Big-endian access to the font bytes. The u16, i16 and u32 reads check nothing, so callers must
// first establish the bounds through ok or a table length.
struct Reader {
  std::span<const std::uint8_t> d;
  // Subtracting from the size, rather than adding off and n, keeps a huge offset from wrapping
  // round and passing.
  bool ok(std::size_t off, std::size_t n) const { return off <= d.size() && n <= d.size() - off; }
  std::uint16_t u16(std::size_t off) const {
    return static_cast<std::uint16_t>((d[off] << 8) | d[off + 1]);
  }
  std::int16_t i16(std::size_t off) const { return static_cast<std::int16_t>(u16(off)); }
  std::uint32_t u32(std::size_t off) const {
    return (std::uint32_t(d[off]) << 24) | (std::uint32_t(d[off + 1]) << 16) |
           (std::uint32_t(d[off + 2]) << 8) | std::uint32_t(d[off + 3]);
  }
};

struct Table {
  std::size_t off = 0, len = 0;
  bool found = false;
};

// Needs the 12-byte header to be present. The first record with a matching tag decides: if its
// extent leaves the file, the table counts as not found.
Table find_table(const Reader& r, const char tag[4]) {
  std::uint16_t n = r.u16(4);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t rec = 12 + 16 * i;
    if (!r.ok(rec, 16)) break;
    if (std::equal(tag, tag + 4, r.d.begin() + static_cast<std::ptrdiff_t>(rec))) {
      Table t{r.u32(rec + 8), r.u32(rec + 12), true};
      if (!r.ok(t.off, t.len)) return Table{};
      return t;
    }
  }
  return Table{};
}

bool read_cmap12(const Reader& r, std::size_t off, std::size_t end, ParsedFont& f) {
  if (off + 16 > end) return false;
  std::uint32_t len = r.u32(off + 4);
  std::uint32_t groups = r.u32(off + 12);
  if (len > end - off || groups > (len - 16) / 12) return false;
  f.ranges.reserve(groups);
  for (std::uint32_t g = 0; g < groups; ++g) {
    std::size_t p = off + 16 + 12 * std::size_t(g);
    std::uint32_t a = r.u32(p), b = r.u32(p + 4), s = r.u32(p + 8);
    // A reversed or out-of-Unicode group is dropped on its own; the rest of the map stays usable.
    if (a > b || b > 0x10FFFF) continue;
    f.ranges.push_back({a, b, s});
  }
  return true;
}

bool read_cmap4(const Reader& r, std::size_t off, std::size_t end, ParsedFont& f) {
  if (off + 14 > end) return false;
  std::size_t len = r.u16(off + 2);
  if (len > end - off) return false;
  std::size_t segs = r.u16(off + 6) / 2;
  // Four parallel arrays, with a 2-byte pad after the first. With 2 segments they start at off +
  // 14, 20, 24 and 28, and the last ends at off + 32.
  std::size_t ends = off + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
              ros = deltas + 2 * segs;
  if (ros + 2 * segs > off + len) return false;
  for (std::size_t s = 0; s < segs; ++s) {
    std::uint32_t e = r.u16(ends + 2 * s), st = r.u16(starts + 2 * s);
    std::uint16_t delta = r.u16(deltas + 2 * s), ro = r.u16(ros + 2 * s);
    if (st > e || st == 0xFFFF) continue;
    if (ro == 0) {
      // glyph = (cp + delta) mod 65536: split where the sum wraps.
      for (std::uint32_t a = st; a <= e;) {
        std::uint32_t g0 = (a + delta) & 0xFFFF;
        std::uint32_t b = std::min<std::uint32_t>(e, a + (0xFFFF - g0));
        if (f.ranges.size() >= kMaxCmapRanges) return false;
        f.ranges.push_back({a, b, g0});
        a = b + 1;
      }
    } else {
      for (std::uint32_t cp = st; cp <= e; ++cp) {
        // The range offset counts from its own slot in the ros array, not from the start of the
        // subtable.
        std::size_t p = ros + 2 * s + ro + 2 * std::size_t(cp - st);
        if (p + 2 > off + len) break;
        std::uint16_t g = r.u16(p);
        // Glyph 0 means no glyph, so delta must not turn it into a real one.
        if (g != 0) g = static_cast<std::uint16_t>((g + delta) & 0xFFFF);
        if (f.ranges.size() >= kMaxCmapRanges) return false;
        f.ranges.push_back({cp, cp, g});
      }
    }
  }
  return true;
}

}  // namespace

// Returns nullopt when a required table, a usable character map or a sane header value is missing.
// The table length checks must precede the fixed-offset reads: the hhea read at offset 34, for
// instance, needs 36 bytes.
std::optional<ParsedFont> parse_truetype(std::span<const std::uint8_t> bytes) {
  Reader r{bytes};
  if (!r.ok(0, 12)) return std::nullopt;
  std::uint32_t ver = r.u32(0);
  if (ver != 0x00010000 && ver != 0x74727565 /* 'true' */) return std::nullopt;
  Table head = find_table(r, "head"), hhea = find_table(r, "hhea"), hmtx = find_table(r, "hmtx"),
        maxp = find_table(r, "maxp"), cmap = find_table(r, "cmap");
  if (!head.found || !hhea.found || !hmtx.found || !maxp.found || !cmap.found) return std::nullopt;
  if (head.len < 54 || hhea.len < 36 || maxp.len < 6 || cmap.len < 4) return std::nullopt;
  ParsedFont f;
  f.units_per_em = r.u16(head.off + 18);
  if (f.units_per_em == 0) return std::nullopt;
  f.num_glyphs = r.u16(maxp.off + 4);
  std::size_t n_hm = r.u16(hhea.off + 34);
  if (n_hm == 0 || n_hm > f.num_glyphs || 4 * n_hm > hmtx.len) return std::nullopt;
  f.line_metrics = ParsedFont::LineMetrics{r.i16(hhea.off + 4), r.i16(hhea.off + 6),
                                           r.i16(hhea.off + 8)};
  f.advances.resize(f.num_glyphs);
  // Glyphs past the last full record share its advance: with n_hm = 3, glyphs 3 and 4 use record
  // 2. The earlier n_hm check keeps n_hm - 1 from wrapping.
  for (std::size_t g = 0; g < f.num_glyphs; ++g)
    f.advances[g] = r.u16(hmtx.off + 4 * std::min(g, n_hm - 1));
  // Character map: prefer a full-repertoire Unicode subtable (format 12), else BMP format 4.
  std::size_t n_sub = r.u16(cmap.off + 2);
  std::size_t best = 0;
  int best_rank = 0;
  std::size_t cmap_end = cmap.off + cmap.len;
  for (std::size_t i = 0; i < n_sub; ++i) {
    std::size_t rec = cmap.off + 4 + 8 * i;
    if (rec + 8 > cmap_end) break;
    std::uint16_t pid = r.u16(rec), eid = r.u16(rec + 2);
    std::size_t sub = cmap.off + r.u32(rec + 4);
    if (sub + 2 > cmap_end) continue;
    std::uint16_t fmt = r.u16(sub);
    bool unicode = pid == 0 || (pid == 3 && (eid == 1 || eid == 10));
    if (!unicode) continue;
    int rank = fmt == 12 ? 2 : fmt == 4 ? 1 : 0;
    // The strict comparison keeps the first subtable among those of equal rank.
    if (rank > best_rank) best_rank = rank, best = sub;
  }
  if (best_rank == 0) return std::nullopt;
  // Only the chosen subtable is tried; if reading it fails, the whole font is rejected.
  bool ok = best_rank == 2 ? read_cmap12(r, best, cmap_end, f) : read_cmap4(r, best, cmap_end, f);
  if (!ok) return std::nullopt;
  // glyph_for does a binary search on first, and subtable order is not checked while reading.
  std::sort(f.ranges.begin(), f.ranges.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return f;
}

// Finds the last range starting at or before cp and tests only that one. With a range 65 to 90
// starting at glyph 36, cp 67 gives 38. Unmapped code points and glyphs beyond num_glyphs give 0.
std::uint16_t ParsedFont::glyph_for(std::uint32_t cp) const {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](std::uint32_t v, const Range& rg) { return v < rg.first; });
  if (it == ranges.begin()) return 0;
  --it;
  if (cp > it->last) return 0;
  // start_glyph can be any 32-bit value from the file, so the sum is made in 64 bits to avoid
  // wrapping into a valid glyph.
  std::uint64_t g = std::uint64_t(it->start_glyph) + (cp - it->first);
  return g < num_glyphs ? static_cast<std::uint16_t>(g) : 0;
}

std::uint16_t ParsedFont::advance(std::uint16_t glyph) const {
  return glyph < advances.size() ? advances[glyph] : 0;
}

// Parsed once, on the first call; the returned reference stays valid until static objects are
// destroyed at exit.
const ParsedFont& load_builtin_font() {
  static const ParsedFont font = [] {
    auto f = parse_truetype(builtin_font_bytes());
    if (!f) tvx::panic("bundled Inter-Regular.ttf must parse");
    return std::move(*f);
  }();
  return font;
}

double FontMetrics::text_width(const void* ctx, const char* text, std::size_t len,
                               double font_size) {
  double sum = 0.0;
  return extend_width(ctx, sum, text, len, font_size);
}

// The sum runs left to right, so measuring piece by piece adds the same terms in the same
// order as measuring the whole.
double FontMetrics::extend_width(const void* ctx, double& run, const char* text, std::size_t len,
                                 double font_size) {
  // Here run is the width so far, already scaled, so font_size should stay the same across pieces.
  // Pieces must end on character boundaries, because a split sequence decodes as separate code
  // points. Unmapped characters add the advance of glyph 0.
  const ParsedFont& f = *static_cast<const FontMetrics*>(ctx)->font;
  float scale = static_cast<float>(font_size) / static_cast<float>(f.units_per_em);
  for (std::size_t i = 0; i < len;) {
    std::uint32_t cp = utf8_next(text, len, i);
    float adv = static_cast<float>(f.advance(f.glyph_for(cp))) * scale;
    run += static_cast<double>(adv);
  }
  return run;
}

double FontMetrics::line_height(const void* ctx, double font_size) {
  const ParsedFont& f = *static_cast<const FontMetrics*>(ctx)->font;
  if (!f.line_metrics) tvx::panic("Inter has horizontal line metrics");
  float scale = static_cast<float>(font_size) / static_cast<float>(f.units_per_em);
  float a = static_cast<float>(f.line_metrics->ascent) * scale;
  float d = static_cast<float>(f.line_metrics->descent) * scale;
  float g = static_cast<float>(f.line_metrics->line_gap) * scale;
  // Descent is signed and normally negative, so subtracting it adds height: ascent 1900, descent
  // -500 and gap 0 at 2000 units per em and size 10 give 9.5 + 2.5 = 12.
  return static_cast<double>(a - d + g);
}

}  // namespace tvx::layout
