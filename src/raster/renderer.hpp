// The renderer of a read SVG document onto a cairo pixmap, shared by the files that draw for it:
// its state and the declarations of its parts (the font, the pixel helpers, the queued blits'
// stamps and clips, the bounds on what it queues). Each part is drawn in a file of its own:
// rasterize.cpp the nodes, shapes, paint and images; renderer_blits.cpp the stamps of markers
// and the queued blits composited in bands; renderer_strokes.cpp the long strokes queued on the
// worker pool, band by band or on layers, and the dashes made for them; renderer_clips.cpp the
// clips; renderer_texts.cpp the texts and their fills drawn ahead; renderer_gradients.cpp the
// gradients. Internal to the raster folder: nothing outside it includes this header.
#pragma once
#include "raster/rasterize.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/default_init.hpp"
#include "base/limits.hpp"
#include "base/parallel.hpp"
#include "base/vector_width.hpp"
#include "json/number_text.hpp"
#include "layout/text_metrics.hpp"
#include "raster/band_stroke.hpp"
#include "raster/coverage.hpp"
#include "raster/png.hpp"

namespace tvx::raster::detail {

using namespace svg;


// ---------------------------------------------------------------- the font

// The built-in font: metrics from our TrueType reader (the same advances as the layout's
// measurement), outlines from FreeType, each glyph's outline kept as a cairo path in font
// units with y up. One instance serves the whole process (shared_font): everything but
// outline() is read-only once loaded, and outline() holds the mutex for the cache and for
// every FreeType call on the face.
class Font {
 public:
  Font() = default;
  ~Font() {
    for (auto& [k, o] : paths_) cairo_path_destroy(o.path);
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool load() {
    auto bytes = layout::builtin_font_bytes();
    auto parsed = layout::parse_truetype(bytes);
    if (!parsed) return false;
    metrics_ = std::move(*parsed);
    if (FT_Init_FreeType(&lib_) != 0) return false;
    if (FT_New_Memory_Face(lib_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_) != 0) return false;
    upem_ = metrics_.units_per_em;
    if (metrics_.line_metrics) {
      ascent_ = metrics_.line_metrics->ascent;
      descent_ = -metrics_.line_metrics->descent;
    } else {
      ascent_ = 0.8 * upem_;
      descent_ = 0.2 * upem_;
    }
    x_height_ = 0.5 * upem_;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); os2 && os2->sxHeight > 0)
      x_height_ = os2->sxHeight;
    return true;
  }

  const layout::ParsedFont& metrics() const { return metrics_; }
  double upem() const { return upem_; }
  double ascent() const { return ascent_; }    // font units, positive
  double descent() const { return descent_; }  // font units, positive
  double x_height() const { return x_height_; }

  // A glyph's outline in font units (y up) and the bounds of its points, which hold the
  // curves.
  struct Outline {
    cairo_path_t* path = nullptr;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };

  // The outline of a glyph (cached; bold synthesised by emboldening the outline). The outline
  // stays valid and unchanged for the life of the font; null when memory ran out (nothing is
  // cached then, so a later call tries again).
  const Outline* outline(cairo_t* scratch, std::uint16_t glyph, bool bold) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t key = glyph | (bold ? 0x10000u : 0u);
    auto it = paths_.find(key);
    if (it != paths_.end()) return &it->second;
    cairo_path_t* path = nullptr;
    cairo_new_path(scratch);
    FT_Error loaded = FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    if (loaded == 0 && face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline& o = face_->glyph->outline;
      if (bold) {
        FT_Pos s = static_cast<FT_Pos>(upem_ / 24);
        FT_Outline_EmboldenXY(&o, s, s);
        FT_Outline_Translate(&o, -s / 2, -s / 2);
      }
      FT_Outline_Funcs funcs{};
      funcs.move_to = [](const FT_Vector* to, void* user) {
        cairo_t* c = static_cast<cairo_t*>(user);
        if (cairo_has_current_point(c)) cairo_close_path(c);
        cairo_move_to(c, double(to->x), double(to->y));
        return 0;
      };
      funcs.line_to = [](const FT_Vector* to, void* user) {
        cairo_line_to(static_cast<cairo_t*>(user), double(to->x), double(to->y));
        return 0;
      };
      funcs.conic_to = [](const FT_Vector* c1, const FT_Vector* to, void* user) {
        cairo_t* c = static_cast<cairo_t*>(user);
        double x0, y0;
        cairo_get_current_point(c, &x0, &y0);
        double cx = double(c1->x), cy = double(c1->y), x = double(to->x), y = double(to->y);
        cairo_curve_to(c, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                       y + 2.0 / 3 * (cy - y), x, y);
        return 0;
      };
      funcs.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
        cairo_curve_to(static_cast<cairo_t*>(user), double(a->x), double(a->y), double(b->x), double(b->y),
                       double(to->x), double(to->y));
        return 0;
      };
      FT_Outline_Decompose(&o, &funcs, scratch);
      if (cairo_has_current_point(scratch)) cairo_close_path(scratch);
    }
    path = cairo_copy_path(scratch);
    cairo_new_path(scratch);
    if (loaded == FT_Err_Out_Of_Memory || path->status != CAIRO_STATUS_SUCCESS) {
      cairo_path_destroy(path);
      return nullptr;
    }
    Outline out{path};
    bool first = true;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      for (int j = 1; j < path->data[i].header.length; ++j) {
        double x = path->data[i + j].point.x, y = path->data[i + j].point.y;
        out.x0 = first ? x : std::min(out.x0, x), out.x1 = first ? x : std::max(out.x1, x);
        out.y0 = first ? y : std::min(out.y0, y), out.y1 = first ? y : std::max(out.y1, y);
        first = false;
      }
    }
    return &paths_.emplace(key, out).first->second;
  }

 private:
  std::mutex mutex_;  // outline(): paths_ and the face
  layout::ParsedFont metrics_;
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  double upem_ = 1000, ascent_ = 800, descent_ = 200, x_height_ = 500;
  std::unordered_map<std::uint32_t, Outline> paths_;
};

// The process's font, loaded on first use (null while loading fails). Never freed: a render
// on another thread may still use it while the interpreter shuts down.
inline Font* shared_font() {
  static std::mutex m;
  static Font* font = nullptr;
  std::lock_guard<std::mutex> lock(m);
  if (!font) {
    auto f = std::make_unique<Font>();
    if (f->load()) font = f.release();
  }
  return font;
}

// ---------------------------------------------------------------- pixel helpers

// dst = src OVER dst for n premultiplied pixels (exact for a transparent source). Every
// path below computes exactly what `over` computes, pixel by pixel.
inline void over_span_sse2(std::uint32_t* dst, const std::uint32_t* src, int n) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i c128 = _mm_set1_epi16(128);
  const __m128i alpha_mask = _mm_set1_epi32(static_cast<int>(0xff000000u));
  for (; x + 4 <= n; x += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha_mask), alpha_mask)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), s);  // opaque: the source
      continue;
    }
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
    // 255 - alpha of each source pixel, spread over its four 16-bit lanes.
    __m128i a = _mm_srli_epi32(s, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    __m128i alo = _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 1, 0, 0));
    __m128i ahi = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 2, 2));
    alo = _mm_sub_epi16(c255, alo);
    ahi = _mm_sub_epi16(c255, ahi);
    __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    dlo = _mm_add_epi16(_mm_mullo_epi16(dlo, alo), c128);
    dhi = _mm_add_epi16(_mm_mullo_epi16(dhi, ahi), c128);
    dlo = _mm_srli_epi16(_mm_add_epi16(dlo, _mm_srli_epi16(dlo, 8)), 8);
    dhi = _mm_srli_epi16(_mm_add_epi16(dhi, _mm_srli_epi16(dhi, 8)), 8);
    __m128i out = _mm_add_epi8(s, _mm_packus_epi16(dlo, dhi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
  }
#endif
  for (; x < n; ++x)
    if (src[x]) dst[x] = over(src[x], dst[x]);
}

#if defined(__x86_64__) || defined(__i386__)
#define TVX_HAVE_AVX2_PATH 1
// Eight pixels a step; the last few under a mask.
__attribute__((target("avx2"))) inline void over_span_avx2(std::uint32_t* dst, const std::uint32_t* src, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi16(255);
  const __m256i c128 = _mm256_set1_epi16(128);
  const __m256i alpha_mask = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int x = 0; x < n; x += 8) {
    const bool full = x + 8 <= n;
    const __m256i mask = full ? _mm256_set1_epi32(-1) : _mm256_cmpgt_epi32(_mm256_set1_epi32(n - x), lanes);
    __m256i s = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x))
                     : _mm256_maskload_epi32(reinterpret_cast<const int*>(src + x), mask);
    if (_mm256_testz_si256(s, s)) continue;
    __m256i out;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alpha_mask), alpha_mask)) == -1) {
      out = s;  // opaque: the source
    } else {
      __m256i d = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + x))
                       : _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + x), mask);
      __m256i a = _mm256_srli_epi32(s, 24);
      a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
      __m256i alo = _mm256_sub_epi16(c255, _mm256_shuffle_epi32(a, _MM_SHUFFLE(1, 1, 0, 0)));
      __m256i ahi = _mm256_sub_epi16(c255, _mm256_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 2, 2)));
      __m256i dlo = _mm256_unpacklo_epi8(d, zero), dhi = _mm256_unpackhi_epi8(d, zero);
      dlo = _mm256_add_epi16(_mm256_mullo_epi16(dlo, alo), c128);
      dhi = _mm256_add_epi16(_mm256_mullo_epi16(dhi, ahi), c128);
      dlo = _mm256_srli_epi16(_mm256_add_epi16(dlo, _mm256_srli_epi16(dlo, 8)), 8);
      dhi = _mm256_srli_epi16(_mm256_add_epi16(dhi, _mm256_srli_epi16(dhi, 8)), 8);
      out = _mm256_add_epi8(s, _mm256_packus_epi16(dlo, dhi));
    }
    if (full) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), out);
    else _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + x), mask, out);
  }
}
#endif

using OverSpan = void (*)(std::uint32_t*, const std::uint32_t*, int);

inline OverSpan pick_over_span() {
#ifdef TVX_HAVE_AVX2_PATH
  if (native_vector_width() == VectorWidth::Avx2) return &over_span_avx2;
#endif
  return &over_span_sse2;
}

inline const OverSpan over_span = pick_over_span();

// A marker drawn once into a small premultiplied surface, composited for every occurrence.
struct Stamp {
  int w = 0, h = 0;
  int ox = 0, oy = 0;  // offset of the stamp's top-left pixel from the anchor's pixel
  std::vector<std::uint32_t> px;
  std::vector<std::uint16_t> span;  // per row: first painted column, one past the last
  // Per row: a run of opaque columns (alpha 255), first and one past the last; empty if none.
  std::vector<std::uint16_t> solid;
  int left = 0, right = 0;  // the painted columns of all rows: first, one past the last
  std::uint32_t id = 0;     // its place in the renderer's list of stamps
};

struct DeviceClip {
  enum class Kind : std::uint8_t { None, Rect, Complex } kind = Kind::None;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

inline cairo_operator_t blend_operator(Blend b) {
  switch (b) {
    case Blend::Normal: return CAIRO_OPERATOR_OVER;
    case Blend::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case Blend::Screen: return CAIRO_OPERATOR_SCREEN;
    case Blend::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case Blend::Darken: return CAIRO_OPERATOR_DARKEN;
    case Blend::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case Blend::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case Blend::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case Blend::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case Blend::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case Blend::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case Blend::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case Blend::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case Blend::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case Blend::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case Blend::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
  }
  return CAIRO_OPERATOR_OVER;
}

inline cairo_matrix_t to_cairo(const Transform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
  return m;
}

struct Box {
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  bool empty() const { return !(x1 >= x0 && y1 >= y0); }
  void add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  void add(const Box& b, const Transform& t) {
    if (b.empty()) return;
    for (double x : {b.x0, b.x1})
      for (double y : {b.y0, b.y1}) add(t.a * x + t.c * y + t.e, t.b * x + t.d * y + t.f);
  }
};

// Groups nested deeper than this are drawn without their own layer: their opacity is
// multiplied into what they contain (memory stays bounded on hostile input).
constexpr int kMaxLayers = limits::kSvgGroupLayers;
// Markers get a stamp on the second sight of their key, while a render has met at most
// kMaxStamps keys. A render that meets more (many styles, shapes whose geometry differs in the
// last bits, a width per point) stamps from the first sight on, under keys that hold the
// geometry on a 1/32 device pixel grid and the stroke width on a 1/16 pixel one, up to
// kMaxManyStamps stamps of at most kMaxStampBytes pixels together.
constexpr std::size_t kMaxStamps = 1024;
constexpr std::size_t kMaxManyStamps = std::size_t(1) << 16;
constexpr std::size_t kMaxStampBytes = std::size_t(64) << 20;
constexpr double kStampGrid = 32, kStampWidthGrid = 16;
constexpr double kMaxStampSide = 64;
constexpr std::size_t kMaxQueuedBlits = std::size_t(1) << 17;
// Clips of the queued blits (a blit names its clip with 16 bits).
constexpr std::size_t kMaxQueuedClips = std::size_t(1) << 16;
// Opaque strokes of paths with this many verbs or more go on the worker pool: polylines band
// by band, up to kMaxBandStrokes at a time; other paths side by side, up to kMaxLayerStrokes at
// a time, each on a layer of its own, the layers composited in bands of surface rows. Neither
// road is taken when two layers the size of the surface do not fit in kMaxLayerBytes.
constexpr std::size_t kLayerStrokeVerbs = 512;
constexpr std::size_t kMaxLayerStrokes = 8;
constexpr std::size_t kMaxBandStrokes = 256;
constexpr std::uint64_t kMaxLayerBytes = limits::kStrokeLayerBytes;
constexpr double kMaxDashes = limits::kStrokeDashes;
constexpr double kMaxBandDashes = limits::kBandStrokeDashes;
constexpr double kBandDashSpacing = 0.5;
// Bytes of the dashes made for the queued tangled dashed polylines (each up to kMaxBandDashes of
// them): a queue that holds more is drawn before the next stroke joins it.
constexpr std::uint64_t kMaxQueuedDashBytes = std::uint64_t(64) << 20;
constexpr int kLayerBandRows = 32;
// Our own band stroker draws widths up to twice this many pixels and miters up to this limit
// (beyond, cairo: a tip so far out is better left to its arithmetic).
constexpr double kOwnStrokeHalfWidth = 4096;
constexpr double kOwnStrokeMiterLimit = 1000;
// Runs of text planned at most at a time, and the bytes their coverage takes until it is
// applied; the pixels around a fill's bounds taken as within its reach; the queued fills
// applied in bands of rows on the worker pool from this many on.
constexpr std::size_t kMaxTextPlans = std::size_t(1) << 16;
constexpr std::uint64_t kMaxTextCoverageBytes = limits::kTextCoverageBytes;
constexpr int kTextFillMargin = 2;
constexpr std::size_t kParallelTextFills = 64;
// Fewer fills in a window are drawn as they come: on the pool they would take longer.
constexpr std::size_t kMinPlannedTextFills = 48;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// ---------------------------------------------------------------- the renderer

class Renderer {
 public:
  // With `png`, the encoder of the pixmap cr draws on: when the last drawing is a composite
  // of queued blits onto the pixmap, its bands are encoded as the composite finishes them.
  Renderer(const Document& doc, cairo_t* cr, PixmapPngBands* png = nullptr) : doc_(doc), cr_(cr), png_(png) {}
  ~Renderer() {
    if (scratch_) cairo_destroy(scratch_);
    if (scratch_surface_) cairo_surface_destroy(scratch_surface_);
  }

  void draw_root();

 private:
  const Document& doc_;
  cairo_t* cr_;
  PixmapPngBands* png_ = nullptr;
  bool encode_in_last_composite_ = false;
  cairo_surface_t* scratch_surface_ = nullptr;
  cairo_t* scratch_ = nullptr;
  Font* font_ = nullptr;
  bool font_failed_ = false;
  std::vector<DeviceClip> clip_stack_{DeviceClip{}};
  // The clips in force on cr_, in the order they were applied: a clipPath, its placement and
  // the matrix it was applied under (the layer of a long stroke applies them again).
  struct AppliedClip {
    std::uint32_t index;
    Transform t;
    cairo_matrix_t matrix;
  };
  std::vector<AppliedClip> clips_applied_;
  // The dashes of a polyline as cairo makes them (see dashed): the pieces as polylines, and at
  // each point the direction of the segment of the path the piece ending there lies on (none
  // where a piece starts). No directions: the path is drawn solid.
  struct DashedPath {
    PathData path;
    std::vector<double> dirs;
  };
  // Long opaque strokes queued under one state of cr_ (see queue_stroke).
  struct QueuedStroke {
    const Node* node;
    const PaintStyle* style;
    int row0, row1;  // the target rows the stroke may reach
    double reach;    // device pixels its paint reaches beyond its segments (banded strokes)
    double opacity = 1;  // the colour's (below 1: a translucent polyline, see queue_stroke)
    const DashedPath* dashes = nullptr;  // a dashed polyline's dashes once made (else the node's path)
    // A shape's outline as a polyline (see stroke_outline) while the stroke is judged, before
    // its dashes are made (else the node's path).
    const PathData* outline = nullptr;
    // A polyline drawn by cairo as it comes unless the strokes queued with it are tangled
    // (see flush_strokes): the alpha it is drawn with then.
    bool deferred = false;
    double alpha = 1;
  };
  PathView path_of(const QueuedStroke& q) const {
    return q.dashes ? PathView(q.dashes->path) : q.outline ? PathView(*q.outline) : doc_.path(q.node->data);
  }
  static const double* dirs_of(const QueuedStroke& q) {
    return q.dashes && !q.dashes->dirs.empty() ? q.dashes->dirs.data() : nullptr;
  }
  // The dashes of the dashed polylines queued, and their styles without the dashes.
  std::deque<DashedPath> dash_paths_;
  std::uint64_t dash_bytes_ = 0;  // of dash_paths_
  // Styles whose dash pattern was stretched to bound its dashes (within_dash_bound), and those
  // whose stroke was made narrower (within_width_bound), by style and power of two.
  std::deque<PaintStyle> stretched_dash_styles_;
  std::map<std::pair<const PaintStyle*, int>, PaintStyle> wide_styles_;
  std::vector<QueuedStroke> strokes_;
  // Fills of text in an opaque colour drawn ahead on the worker pool (see plan_texts): a
  // glyph's outline at its pen position; what draw_text does with a run of a planned text
  // node (nothing, or apply the coverage kept for it); the plans of the current window of
  // sibling leaves, under one clip and target.
  struct PlacedGlyph {
    const Font::Outline* outline;
    double pen;
  };
  struct RunPlan {
    std::uint32_t node, run;
    bool fill;             // else the run draws nothing
    double alpha;          // the alpha draw_text is given for the node
    cairo_matrix_t matrix; // and the matrix it draws it under
    std::uint32_t pixel;   // the colour
    int x0, y0, x1, y1;    // the target pixels the fill can reach
    std::size_t block;     // where its coverage of those pixels is kept
    std::size_t glyph0, glyph1;
    double y, k;           // the baseline and the scale of the outlines
  };
  std::vector<RunPlan> plans_;
  std::size_t plan_next_ = 0;      // the first plan not yet taken
  std::uint32_t planned_to_ = 0;   // the nodes before it were looked at for plans
  cairo_surface_t* plan_target_ = nullptr;
  std::vector<AppliedClip> plan_clips_;
  std::unique_ptr<unsigned char, FreeDeleter> coverage_;
  std::vector<std::unique_ptr<unsigned char, FreeDeleter>> text_layers_;  // alpha-only, for the pool
  std::uint64_t text_layer_bytes_ = 0;
  std::vector<PlacedGlyph> run_glyphs_;
  std::vector<std::size_t> text_fills_;  // plans taken whose coverage is still to be applied
  // The sibling leaves being drawn by draw_children: their end, and the alpha they inherit.
  std::uint32_t siblings_end_ = 0;
  double siblings_alpha_ = 1;
  // Runs of segments by verb index (a path of moves and lines has a point per verb).
  using BandRun = PolylineRun;
  bool strokes_banded_ = false;  // the queue holds polylines drawn band by band
  cairo_matrix_t strokes_matrix_{};
  int layers_ = 0;
  // Marker blits are queued and composited together (in row bands on the worker pool)
  // before cairo draws again, or when the target changes.
  bool direct_ = false;  // blits queued for the target since the last cairo operation
  cairo_surface_t* direct_target_ = nullptr;
  struct Blit {
    std::uint32_t stamp;  // into stamp_list_
    int x, y;             // device pixel of the stamp's top-left
    std::uint16_t clip;   // into blit_clips_ (at most kMaxQueuedClips of them)
    std::uint8_t a255;    // the opacity, 1 to 255
  };
  static_assert(kMaxQueuedClips <= 65536);
  std::vector<Blit, DefaultInitAllocator<Blit>> blits_;
  std::vector<DeviceClip> blit_clips_;
  std::unordered_map<std::string, Stamp> stamps_;
  std::vector<const Stamp*> stamp_list_;  // the stamps by id
  // The stamps of the last marker family (kind, style, scale, size), by sub-pixel phase.
  struct Family {
    bool valid = false;
    NodeKind kind = NodeKind::Circle;
    std::uint8_t flags = 0;
    std::uint32_t style = 0;
    double xx = 0, yy = 0;
    double g[4] = {0, 0, 0, 0};  // the geometry after the anchor (radius, size, corners)
    const Stamp* phase[16] = {};
  } family_;
  std::unordered_set<std::string> seen_;  // the keys met so far, while they are few
  std::string key_;
  // Whether stamps are made from the first sight (see kMaxStamps), the bytes of their pixels,
  // and per style the first style that paints alike but for the stroke width.
  bool many_keys_ = false;
  std::size_t stamp_bytes_ = 0;
  std::vector<std::uint32_t> style_class_;
  void begin_many_keys();

  cairo_t* scratch();

  Font* font();

  // Before cairo draws again on a target whose pixels were written directly, or the state a
  // queued stroke was drawn under changes.
  void end_direct();

  // end_direct once the nodes before index `end` are drawn: with no node after them and no
  // stroke queued, a composite of the queued blits is the last drawing of the render.
  void end_direct_after(std::uint32_t end);

  void end_blits();

  // -------------------------------------------------------------- nodes

  void draw_node(std::uint32_t i, double inherited_alpha);

  void draw_children(std::uint32_t i, double alpha);

  // Sibling leaves of the last marker family (a scatter's marks), from node j on: each whose
  // stamp for its phase is made is queued here with exactly the checks draw_node, draw_shape
  // and try_stamp make on the way to that blit; the first that needs anything else stops the
  // run and goes the usual way. Whether any node was taken (j then follows the last taken).
  bool stamp_alike_leaves(std::uint32_t& j, std::uint32_t end, double inherited_alpha);

  // The leaves a MarkRun node stands for, drawn one by one as draw_node draws a bare leaf;
  // stamp_run takes the shapes whose stamps are made, many at a time.
  void draw_mark_run(const MarkRun& r, double alpha);
  // Stamps from the first sight on (begin_many_keys) before the children of a group are drawn,
  // when its first bare shapes alone would take the render past kMaxStamps keys: their stamps
  // are made then, not after as many shapes drawn directly by cairo.
  void keys_ahead(std::uint32_t group);
  static constexpr std::size_t kKeysAheadStep = 1024, kKeysAheadSteps = 16;

  // Where a shape is stamped: its anchor (a circle's or ellipse's centre, else the first corner
  // of its box), the device pixel of the anchor and its quarter-pixel phase.
  struct StampPlace {
    double ax, ay;
    int ix, iy, qx, qy;
    int phase() const { return qy * 4 + qx; }
  };
  // What every node of a run of alike leaves shares (see stamp_alike); the drawing state of
  // any stamp drawn (see stamp_state).
  struct AlikeRun {
    cairo_matrix_t m;
    double pad;
    DeviceClip dc;
    cairo_surface_t* target;
  };
  // How a node of such a run is drawn: a blit of `stamp` at device pixel (ix, iy) with the
  // node's own opacity `alpha`, nothing (a transparent node), or not as one of the run.
  enum class AlikeStep : std::uint8_t { Blit, Skip, Stop };
  struct AlikeBlit {
    const Stamp* stamp;
    int ix, iy;
    double alpha;
  };

  // Whether the node at index j starts a run of leaves of the last marker family, and what the
  // run shares.
  bool begin_alike(const Node& first, std::uint32_t j, AlikeRun& run);

  // What the drawing state gives every stamp drawn now: the device clip (not a complex one),
  // the matrix (axis-aligned, scaling both axes up) and the target (an ARGB32 image); false
  // when no shape can be stamped under it.
  bool stamp_state(AlikeRun& run);

  // A node of the last marker family at index `at`: the kind, style and geometry after the
  // anchor of the family, as a leaf without transform, clip or blend.
  bool alike(const Node& n, std::uint32_t at) const;

  // How node n (at index `at`) of a run is drawn; reads only.
  AlikeStep alike_step(const AlikeRun& run, const Node& n, std::uint32_t at, AlikeBlit& out) const;

  // stamp_alike_leaves over the nodes `node_at` gives (node j as if it sat at index j).
  template <class At>
  bool stamp_alike(std::uint32_t& j, std::uint32_t end, double inherited_alpha, At&& node_at) {
    AlikeRun run;
    if (!begin_alike(node_at(j), j, run)) return false;
    const std::uint32_t start = j;
    for (; j < end; ++j) {
      AlikeBlit b;
      const AlikeStep step = alike_step(run, node_at(j), j, b);
      if (step == AlikeStep::Stop) break;
      if (step == AlikeStep::Blit) blit(*b.stamp, run.target, b.ix, b.iy, b.alpha * inherited_alpha, run.dc);
    }
    return j != start;
  }

  // The stamps found for a few marker families while the shapes of a MarkRun are looked at
  // (stamps_ is only read meanwhile): each family's stamp of a phase once looked up (null when
  // none is made), the family used last looked at first.
  struct FoundStamps {
    struct Entry {
      NodeKind kind;
      std::uint32_t style;
      double g[4];          // the geometry after the anchor
      std::uint16_t known;  // the phases looked up
      std::uint16_t fresh;  // the phases whose stamp was found since the entry was copied
      const Stamp* phase[16];
    };
    static constexpr int kFamilies = 16;
    int count = 0, last = 0, next = 0;
    bool fresh = false;  // whether an entry has fresh phases
    Entry f[kFamilies];  // the first `count` are used

    // A copy of `from` (only the entries used), with nothing fresh unless `as_fresh`.
    void copy(const FoundStamps& from, bool as_fresh = false) {
      count = from.count, last = from.last, next = from.next, fresh = as_fresh && from.fresh;
      for (int i = 0; i < count; ++i) {
        f[i] = from.f[i];
        if (!fresh) f[i].fresh = 0;
      }
    }
    // The entry of the family of kind, style and geometry after the anchor g (an empty one made
    // in place of the oldest when there is no room); with `add` false, -1 when there is none.
    int family(NodeKind kind, std::uint32_t style, const double* g, bool add) {
      auto same = [&](const Entry& e) {
        return e.style == style && e.kind == kind && std::memcmp(e.g, g, sizeof e.g) == 0;
      };
      if (last < count && same(f[last])) return last;
      int i = 0;
      while (i < count && !same(f[i])) ++i;
      if (i == count) {
        if (!add) return -1;
        if (count < kFamilies) {
          ++count;
        } else {
          i = next;
          next = (next + 1) % kFamilies;
        }
        f[i].kind = kind;
        f[i].style = style;
        std::memcpy(f[i].g, g, sizeof f[i].g);
        f[i].known = f[i].fresh = 0;
      }
      return last = i;
    }
    // Takes the stamps of phases `made` of a family, as far as there is room for the family.
    void keep(NodeKind kind, std::uint32_t style, const double* g, std::uint16_t made, const Stamp* const* phase) {
      if (!made) return;
      const int i = family(kind, style, g, count < kFamilies);
      if (i < 0) return;
      for (int ph = 0; ph < 16; ++ph)
        if (made >> ph & 1) f[i].phase[ph] = phase[ph];
      f[i].known = static_cast<std::uint16_t>(f[i].known | made);
    }
    // Takes the stamps `from` found since it was copied (not the phases it found none for:
    // their stamps may be made later).
    void keep(const FoundStamps& from) {
      if (!from.fresh) return;
      for (int a = 0; a < from.count; ++a) {
        const Entry& e = from.f[a];
        keep(e.kind, e.style, e.g, e.fresh, e.phase);
      }
    }
  };

  // The stamps found so far for shapes under the scale found_xx_, found_yy_ (each stamp is
  // made once and stays where it is), and those each chunk of a batch found.
  FoundStamps found_;
  double found_xx_ = 0, found_yy_ = 0;
  std::vector<FoundStamps> chunk_found_;

  // Stamps found by key (shapes that are not markers: lines and paths): an open table by a
  // quick hash of the key, each slot holding the map's own key and stamp (which stay where they
  // are), so a key met again is compared once instead of looked up in the map.
  struct KeyCache {
    struct Slot {
      std::uint64_t hash = 0;
      const std::string* key = nullptr;
      const Stamp* stamp = nullptr;
    };
    static constexpr std::size_t kSlots = 1024;  // a power of two
    static constexpr std::size_t kProbes = 8;
    Slot slot[kSlots];
    std::size_t count = 0;
    static std::uint64_t hash_of(const std::string& key);
    // The stamp kept under the key of hash h, or null.
    const Stamp* find(const std::string& key, std::uint64_t h) const;
    // Keeps the entry unless it is kept already, or its probes are all taken.
    void keep(const Slot& s);
    bool full() const { return count >= kSlots / 2; }
  };

  // What the chunks of stamp_run's batches found by key in the map: the chunks of a batch only
  // read it; what each found in the map (chunk_learned_) is kept after the batch.
  KeyCache keys_;
  std::vector<std::vector<KeyCache::Slot>> chunk_learned_;

  // The stamp already made for shape n at place p (null if none): what try_stamp finds for it.
  // A stamp found in the map by key, not in keys_, is added to `learned`.
  const Stamp* made_stamp(const Node& n, const StampPlace& p, std::uint8_t flags, const cairo_matrix_t& m,
                          FoundStamps& found, std::vector<KeyCache::Slot>& learned, std::string& key) const;

  // What run_step keeps from one shape to the next: the stamps found, what the last style it
  // looked at gives a stamp (for lines, or for shapes of other kinds), and the key's buffer.
  struct RunLooks {
    FoundStamps found;
    std::vector<KeyCache::Slot> learned;
    std::uint32_t style = std::numeric_limits<std::uint32_t>::max();
    bool line = false, fill = false, stroke = false, colours = false;
    double pad = 0;
    std::string key;
    // Set by a Stop of run_step only for a shape that would be a stamp's but whose stamp is not
    // made yet: the shape's place.
    bool unmade = false;
    StampPlace place;
  };
  // A shape of a batch of stamp_run whose stamp was not made yet (once many keys are met): its
  // slot in its chunk's blits, kept in shape order, is filled once the batch is looked at.
  struct UnmadeStamp {
    std::uint32_t shape, slot;
    StampPlace place;
    std::uint8_t a255;
  };
  static constexpr std::uint32_t kUnmadeStamp = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::vector<UnmadeStamp>> chunk_unmade_;
  // The stamp draw_shape would blit for shape n (a MarkRun's without a dashed stroke, which
  // run_step found a stamp's at place p under the matrix m), made when it is not yet: null when
  // draw_shape would leave it to cairo, or narrows its stroke first.
  const Stamp* unmade_stamp(const Node& n, const StampPlace& p, const cairo_matrix_t& m);
  // try_stamp's stamp for shape n at place p with style s: the one made, or one made now; null
  // when the shape is left to cairo.
  const Stamp* stamp_for(const Node& n, const PaintStyle& s, bool fill, bool stroke, const cairo_matrix_t& m,
                         const StampPlace& p, std::uint8_t flags);

  // How shape n of a MarkRun is drawn under the drawing state `run`, with exactly the checks
  // draw_mark_run, draw_shape and try_stamp make: a blit of a stamp already made, nothing,
  // or not here (a stamp to make, a shape seen for the first time, anything cairo draws).
  // Reads only the document and the stamps.
  AlikeStep run_step(const AlikeRun& run, const Node& n, RunLooks& looks, AlikeBlit& out) const;

  // The shapes of a MarkRun from shape k on, as draw_mark_run draws them one by one, while
  // each is a blit of a stamp already made (run_step): the shapes are looked at in batches,
  // each cut into fixed chunks on the worker pool, and the blits of the shapes before the
  // first that stops the run are queued in order. A batch grows while no shape stops the run
  // (the first shapes of a scatter stop it often, until the stamps of every sub-pixel phase
  // and paint are made). Once the queue takes blits for the run's target, a batch (no larger
  // than the room left in the queue) writes its blits straight into the queue, each chunk
  // from its first slot on, and the gaps left by shapes that queue nothing are closed
  // afterwards: the queue's fresh pages are first written on the pool. k then is the first
  // shape not taken (the run's end, or a shape for the per-shape road).
  void stamp_run(const MarkRun& r, std::uint32_t& k, double inherited_alpha);

  // What a chunk of a batch of stamp_run did.
  struct Chunk {
    std::uint32_t stop;   // the shape that stops the run, or the chunk's end
    std::uint32_t blits;  // blits queued from the chunk's first slot on
    bool called;          // whether a shape before `stop` reaches the blit with a stamp of some size
  };
  std::vector<Chunk> run_chunks_;

  // Shapes per chunk of the worker pool when a MarkRun is stamped, and at most per batch.
  static constexpr std::size_t kAlikeGrain = 1024;
  static constexpr std::size_t kAlikeFirstBatch = 64;
  static constexpr std::size_t kAlikeBatch = std::size_t(1) << 16;
  std::vector<Blit, DefaultInitAllocator<Blit>> alike_blits_;

  // Geometry reaching further than this from the origin, in device pixels, is not drawn (cairo
  // works in 24.8 fixed point and its cost grows with the size); rectangles are cut to it.
  static constexpr double kGuard = 4194304;

  Box device_box(const Box& user) { return device_box(cr_, user); }
  static Box device_box(cairo_t* c, const Box& user) {
    cairo_matrix_t m;
    cairo_get_matrix(c, &m);
    Box d;
    d.add(user, Transform{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    return d;
  }
  static bool within_guard(const Box& d) {
    return !d.empty() && std::isfinite(d.x0) && std::isfinite(d.x1) && std::isfinite(d.y0) &&
           std::isfinite(d.y1) && d.x0 > -kGuard && d.x1 < kGuard && d.y0 > -kGuard && d.y1 < kGuard;
  }
  // The scale of the current transform (largest stretch), for widths in device pixels.
  double device_scale();

  static bool usable(const Transform& t) {
    double det = t.a * t.d - t.b * t.c;
    return std::isfinite(det) && det != 0 && std::isfinite(t.e) && std::isfinite(t.f) &&
           std::abs(t.e) < 1e12 && std::abs(t.f) < 1e12;
  }

  void draw_leaf(const Node& n, double alpha);

  // -------------------------------------------------------------- geometry

  void add_path(cairo_t* c, NodeKind kind, const double* g, std::uint32_t path);

  // Whether the arcs of a path are drawn as cairo draws them (elliptical_arc): it has some,
  // at most limits::kFineArcs, and none has a radius of more than limits::kFineArcPixels
  // device pixels under c's matrix (a finer tolerance costs segments by the radius).
  static bool fine_arcs(cairo_t* c, const PathView& p);

  // An elliptical arc from the current point as cairo draws it when it is given the way the
  // SVG reader of its own gives it: the centre found with the end point turned back by the
  // ellipse's rotation and squeezed to a circle, cairo's arc of that circle drawn under the
  // rotation and the squeeze, and the tolerance made fine (kArcTolerance) for the rest of the
  // path's drawing, which the caller restores (see KeptTolerance). False, with nothing added,
  // when there is no current point or the numbers give no arc.
  static bool elliptical_arc(cairo_t* c, const PathArc& a);
  static constexpr double kArcTolerance = 1e-5;

  // A context's tolerance put back as it was when this goes (a path with an arc is drawn with
  // a finer one, see elliptical_arc).
  struct KeptTolerance {
    explicit KeptTolerance(cairo_t* context) : c(context), was(cairo_get_tolerance(context)) {}
    ~KeptTolerance() { cairo_set_tolerance(c, was); }
    KeptTolerance(const KeptTolerance&) = delete;
    KeptTolerance& operator=(const KeptTolerance&) = delete;
    cairo_t* c;
    double was;
  };

  static Box geometry_box(const Document& doc, NodeKind kind, const double* g, std::uint32_t path);

  // Bounding box of a node in its own user space (after its transform), for
  // objectBoundingBox units. Text boxes come from the advances.
  Box node_box(std::uint32_t i, int depth);

  // -------------------------------------------------------------- clipping

  // Intersects the clip with a clipPath; false when nothing can show. `node` is the clipped
  // element (for objectBoundingBox units).
  bool apply_clip(std::uint32_t index, std::uint32_t node, int depth);

  // The path of a clipPath's shapes placed by `t`, on `c` under its current matrix (which it
  // leaves as it found it).
  void clip_path(cairo_t* c, const ClipPath& cp, const Transform& t);

  // -------------------------------------------------------------- paint

  // Sets the source for a paint of the path in place (a fill, or a `stroke` whose width, ends,
  // joins and dashes are set); false when it paints nothing. `box` is the object's bounding box.
  bool set_paint(const Paint& p, double opacity, const Box& box, bool stroke);
  // The same for a gradient (renderer_gradients.cpp): cairo's pattern, or when that would cost
  // too many stop lookups (limits::kGradientLookupsPerPixel), the gradient evaluated over the
  // pixels the paint may reach (evaluate_gradient, false when it does not take the paint).
  bool set_gradient(const Gradient& g, double opacity, const Box& box, bool stroke);
  bool evaluate_gradient(const Gradient& g, double opacity, const Transform& to_user, bool stroke);
  // The colours of the gradient last evaluated over many pixels, at its opacity, at every
  // position its spread keeps (the paints of one gradient often follow each other).
  std::vector<std::uint32_t> gradient_table_;
  const Gradient* gradient_table_of_ = nullptr;
  double gradient_table_opacity_ = 0;

  void set_stroke(cairo_t* c, const PaintStyle& s);

  // What a shape of kind `kind` and style s paints (a line has no fill).
  static void shape_paints(const PaintStyle& s, NodeKind kind, bool& fill, bool& stroke);

  bool paints(const PaintStyle& s) const;

  // -------------------------------------------------------------- shapes

  void draw_shape(const Node& n, double alpha);

  // A large rectangle in an opaque colour whose edges fall on whole device pixels (a
  // background): cairo gives each of its pixels the colour, and so do fixed ranges of rows on
  // the worker pool. False when the rectangle does not qualify.
  bool fill_opaque_rect(const Node& n, const PaintStyle& s, double alpha);
  // Pixels of a rectangle worth filling on the pool, and rows per chunk.
  static constexpr std::uint64_t kParallelFillPixels = std::uint64_t(1) << 16;
  static constexpr std::size_t kFillRows = 64;

  // Long strokes in an opaque colour are queued and drawn on the worker pool. Polylines without
  // dashes are drawn band by band (draw_banded), on one thread as on many. Other long strokes
  // are drawn side by side when there are threads for it, each on a zeroed alpha-only layer
  // the size of the target with the same device offset, clips and matrix: cairo covers every
  // pixel of a layer exactly as it covers the target, and the layer's byte is that coverage.
  // (A layer of fewer rows is not the same: its device offset differs, and cairo's arithmetic
  // with it now and then rounds a pixel the other way.) Under no clip or rectangular clips
  // cairo draws an opaque colour at coverage c onto a pixel d as lerp_coverage_span does (its
  // own rounding), so the layers, applied in queue order in fixed bands of rows, give the bytes
  // of drawing the strokes one after the other, whatever the number of threads. A translucent
  // or dashed polyline, or a short one, joins the bands when one of its bands is tangled
  // (tangled_band), or those of its dashes are (a fine pattern under wide ends), where cairo
  // would take minutes: then its dashes are made here and it is applied at its opacity. Any
  // other such polyline is queued deferred: drawn by cairo in its turn unless the strokes
  // queued with it are tangled together (a layer of many short series, see draw_banded).
  // The stroke of any other shape (a line, a rectangle, a circle, an ellipse, a closed or curved
  // path) dashed in a fine pattern (dashes_cover) is judged as the polyline cairo flattens its
  // outline to, and joins the bands when its dashes are tangled; else it takes the road it took. With `tangled_only` (a stroke
  // drawn over its shape's fill), a stroke is queued only to join the bands so.
  // False when the stroke does not qualify.
  bool queue_stroke(const Node& n, const PaintStyle& s, double alpha, const Box& dev, const PaintStyle* ours_style,
                    bool tangled_only = false);
  // `outline`: the shape's outline that `path` views (else the path is the node's own).
  bool queue_path(const Node& n, const PathView& path, bool polyline, const PaintStyle& s, double alpha,
                  const Box& dev, const PaintStyle* ours_style, bool tangled_only, const PathData* outline);
  // Whether a dash pattern is fine for its stroke: its gaps no wider than the stroke under round
  // or square ends (which cover them), or its dashes less than kBandDashSpacing device pixels
  // apart on the whole. (Cairo's cost grows with the dashes, and the ends each adds.)
  bool dashes_cover(const PaintStyle& s);
  // The polyline cairo strokes a shape along (a closed subpath ending on a line back to its
  // start) under cr_'s matrix and tolerance; none for a shape of no outline.
  std::optional<PathData> stroke_outline(const Node& n);

  // Whether a node is a path of moves and lines, beginning with a move, of two verbs or more.
  bool is_polyline(const Node& n) const;

  static std::uint64_t dash_bytes(const DashedPath& d);

  // A queued stroke's path drawn by cairo (with none of its dashes when they are made here).
  void stroke_queued(cairo_t* c, const QueuedStroke& q);

  // A deferred stroke drawn as draw_shape draws a stroke that is not queued.
  void stroke_in_turn(const QueuedStroke& q);

  void stroke_path(cairo_t* c, const Node& n, const PaintStyle& s, double opacity = 1);

  // Draws the queued strokes, and the text fills queued before them.
  void flush_strokes();

  // Polylines band by band: each band of kLayerBandRows target rows is a chunk on the worker
  // pool that draws the queued strokes in order, each on a zeroed alpha-only surface of the
  // band's rows given only the segments whose paint can reach the band (a run of them starts
  // and ends at a point beyond reach, so the cap drawn there in place of a join stays off the
  // band), and applies it to the band's rows as cairo draws an opaque colour at that coverage
  // (a translucent one as pixman does). The coverage is our own stroker's (stroke_band) where
  // it applies, else cairo's under the same clips and matrix; in a tangled band always ours
  // when the matrix lets it (cut to a rectangular clip its paint passes), so that no band costs
  // cairo more than a bounded number of crossings a segment. A band is tangled for a stroke
  // when its own segments are, or when those of all the queued strokes together are (a layer
  // of many series, each drawn by cairo on its own through every row). Dashes made here are
  // ours in every band (cairo would take each piece's direction from its ends, not from the
  // segment it lies on). The segments are sorted into the bands once, and the bands taken up
  // most work first. The bytes depend on the bands alone, never on the number of threads nor
  // on the order the bands are drawn in. Against one stroke of each whole path by cairo on the
  // target, a band cairo draws has a rare pixel a level or two off (cairo culls and offsets its
  // geometry by the surface's rows); one our stroker draws has edge pixels a few levels off
  // (see band_stroke.hpp), and nothing else.
  // A queue holding deferred strokes is drawn so only when some band is tangled for the queue
  // as a whole; else nothing is drawn and the result is false.
  // Memory: the band surfaces (a byte a pixel of the target) and the work on one band.
  bool draw_banded(const std::vector<QueuedStroke>& queue);

  // Our own stroker's style for a stroke under the matrix m on a target of device offset
  // (ox, oy): none unless m scales both axes alike and the width and miter are a drawing's
  // sizes. `anywhere` says it takes the stroke in every band (butt ends and miter or bevel
  // joins); round joins and round or square ends it takes only in a tangled band.
  static std::optional<BandStrokeStyle> band_style(const PaintStyle& st, const cairo_matrix_t& m, double ox,
                                                   double oy, bool& anywhere);

  // Whether a band's share of a stroke (st placed on the band) is a tangle: its segments cross
  // there, or their strokes meet, more than limits::kBandCrossingsPerSegment times their number
  // and limits::kBandCrossingsFloor. Cairo's scan conversion sorts its edges past every
  // crossing, and a tangle of n segments crosses some n * n / 4 times (a dense series of n
  // points, n times the width of its stroke over the width of the plot): it would take minutes.
  static bool tangled_band(const BandShare* shares, std::size_t n, int rows);
  static bool tangled_band(const double* pts, const std::vector<BandRun>& mine, const BandStrokeStyle& st,
                           int rows);

  // Whether some band of a stroke not yet queued is tangled (a translucent stroke is drawn
  // band by band only then; cairo draws it whole otherwise).
  bool tangled(const QueuedStroke& q, const cairo_matrix_t& m, double ox, double oy, int h);

  // The clips in force on the target, set again on a context of a layer or band of it.
  void apply_clips(cairo_t* c);

  // Text fills in an opaque colour are drawn ahead on the worker pool, as long strokes are
  // (see queue_stroke). When draw_node or draw_text meets a text node not yet looked at, the
  // text nodes among it and its following siblings up to the first group are planned run by
  // run: they are drawn under the same clip and target, each under its parent's matrix and its
  // own transform (a text with a clip or blend of its own is left to be drawn as it comes).
  // The coverage of every fill without stroke in an opaque colour under no clip or rectangular
  // clips is rendered by cairo on a zeroed alpha-only layer the size of the target with the
  // same device offset, clips and matrix: the layer's byte is the coverage cairo gives the
  // target's pixel. A layer serves many fills: only the pixels a fill can reach are zeroed
  // before it is drawn, and they are kept, cut out. When draw_text comes to a planned node,
  // its fills' coverage is queued, and the queue is applied in order (in fixed bands of rows
  // when it is long) before anything else is drawn, with lerp_coverage_span: as cairo draws an
  // opaque colour at that coverage. The bytes are those of filling the texts on the target
  // one after the other, whatever the number of threads. Texts with other fills, and windows
  // of fewer than kMinPlannedTextFills fills, are drawn as they come.
  void plan_texts(std::uint32_t first);

  // Queues the coverage of the runs of text node `node` drawn with opacity alpha, when they
  // are planned and the drawing state is that of the plans; false when the node is drawn as
  // it comes.
  bool take_plans(std::uint32_t node, double alpha);

  bool same_applied_clips(const std::vector<AppliedClip>& clips) const;

  // Applies the queued coverage of text fills to their target, in order.
  void flush_text_fills();

  // A band's share of a stroke drawn by cairo into `band` (zeroed; the surface's device
  // offset ox, oy).
  void cairo_band(const QueuedStroke& q, const std::vector<BandRun>& mine, unsigned char* band, int w, int rows,
              int band_stride, double ox, double oy);

  // Whether the paint of a band's share of a stroke stays within the whole pixels of the clip
  // (or the band's rows and columns), where cairo's clip changes no coverage. The clip is in
  // device space; ox, oy is the band's device offset.
  static bool within_clip(const double* pts, const std::vector<BandRun>& mine, const BandStrokeStyle& st,
                          const DeviceClip& clip, double ox, double oy, int w, int rows);

  // The pattern cairo dashes the stroke of style s with under the matrix m (cairo_set_dash,
  // then its stroke): a zero entry inside the pattern joins the entry after it to the one
  // before it; a pattern whose gaps come to less than kDashEnd is none (false: the stroke is
  // solid); the offset is taken within the pattern's length (twice its entries' for an odd
  // count); and a pattern shorter on the device than cairo's tolerance (a tenth of a pixel) is
  // replaced by two entries that long covering the same share of the stroke, the ends cairo
  // adds to each dash counted.
  static bool cairo_dashes(const PaintStyle& s, const cairo_matrix_t& m, std::vector<double>& dash,
                           double& offset);
  // cairo_dashes' reading of the pattern, before the tolerance is looked at: false when the
  // stroke is solid. `total` is the pattern's length (twice its entries' for an odd count).
  static bool cairo_pattern(const PaintStyle& s, std::vector<double>& dash, double& total);
  // The share of the stroke's area such a pattern of that period covers: its dashes, and of each
  // gap what the ends on either side of it cover (at most 1).
  static double dash_coverage(const PaintStyle& s, const std::vector<double>& dash, double period);
  // cairo_dashes' two entries `length` long (the path's units) covering the share of the stroke
  // `dash` (of that period) covers, its ends counted as cairo counts them, and the offset that
  // starts them in a gap where the offset `offset` (within the period) starts `dash` in one.
  static void covering_pattern(const PaintStyle& s, std::vector<double>& dash, double period, double length,
                               double& offset);
  // The style to stroke a node with whose dashes lie less than kFineDashSpacing device pixels
  // apart on the whole (a pattern finer than a pixel), where no two of its dashes can lie on
  // each other (a stroke of one straight piece, or a pattern whose ends cover its gaps): solid,
  // its stroke at the pattern's dash_coverage (what the pattern shows, the same everywhere along
  // the path, at the cost of the solid stroke). Any other stroke is drawn with its dashes, where
  // it crosses itself as they cover each other; those less than kBandDashSpacing device pixels
  // apart as the two entries of covering_pattern that long (at most two dashes a device pixel
  // of the path, a share of each pixel as even as the pattern's). Null for a coarser pattern.
  // Kept until the end of the drawing.
  const PaintStyle* fine_dash_style(const Node& n, const PaintStyle& s);
  // Whether a node's stroke is one straight piece: no two of its dashes can lie on each other.
  bool one_straight_piece(const Node& n) const;
  static constexpr double kFineDashSpacing = 1;
  std::map<std::pair<const PaintStyle*, double>, PaintStyle> fine_dash_styles_, coarse_dash_styles_;
  // The dashes cairo_dashes cuts a node's stroke into (every entry of the pattern counted), under
  // cr_'s matrix; NaN when its pattern or its length has none.
  double dash_count(const Node& n, const PaintStyle& s);
  // cairo's tolerance, and the share of a square's area it counts for a round end.
  static constexpr double kTolerance = 0.1;
  static constexpr double kRoundCapShare = 9 * M_PI / 32;

  // The dashes of a polyline of moves and lines (style s, under the matrix m that scales both
  // axes alike) as cairo makes them: the pattern cairo_dashes gives starts afresh, at the
  // offset, on each move; along each segment, its points on the grid of 1/256 of a device pixel
  // and its length measured between them in the path's own units, the pieces end at the
  // segment's start plus its direction times the length gone, each put on the grid; a dash
  // that runs past a point goes on as one polyline (joined there), and one that begins where a
  // segment ends (the pattern turning on within kDashEnd of it) begins as a piece of no length in
  // that segment's direction, joined to the next; a dash of no length is such a piece (a dot
  // under round ends, a square under square ones); a subpath whose segments all have no
  // length is a dot under round ends when the pattern starts on. Each piece is stroked along
  // the direction of its segment (DashedPath::dirs), not that of its own ends, so that the
  // dashes of a long tangle keep in step with cairo's and turn as its do. A stroke cairo draws
  // solid is the path itself, without directions.
  static DashedPath dashed(const PathView& path, const PaintStyle& s, const cairo_matrix_t& m);
  // The dashes of `dashed`, made a turn at a time: each run gives the next pieces of the path,
  // ending in a gap once it has begun `most` of them (the pieces of all its turns are those
  // `dashed` gives). With a device box to `see`, the pattern is moved on over the stretch of
  // each segment beyond the box instead of cutting it into dashes, and a dash met there ends
  // (the paint of a piece outside the box, its box widened by the stroke's reach, shows nothing).
  class Dasher {
   public:
    Dasher(const PathView& path, const PaintStyle& s, const cairo_matrix_t& m);
    void see(const Box& device) { seen_ = true, box_ = device; }
    // The next turn's pieces into `out` (empty); true once the path is done.
    bool run(DashedPath& out, std::size_t most);

   private:
    void start();
    void turn();
    void skip(double length);
    void point(DashedPath& out, double x, double y, bool move, double dx, double dy);
    void end_subpath(DashedPath& out);
    std::pair<double, double> seen_stretch() const;

    PathView path_;
    cairo_matrix_t m_;
    bool round_, solid_ = false;
    std::vector<double> dash_;
    double offset_ = 0, cycle_ = 0;
    // The pattern under way: its entry, whether it is on, what is left of the entry.
    std::size_t index_ = 0;
    bool on_ = true, starts_on_ = true;
    double remain_ = 0;
    // The subpath: its first and current points (device), whether a line has been met, a
    // piece drawn from its start, and the last piece's polyline is open (to be joined).
    double fx_ = 0, fy_ = 0, px_ = 0, py_ = 0;
    bool lined_ = false, first_face_ = false, open_ = false;
    // Where a turn stopped: the verb, and within its segment (its end, direction, length, the
    // length left and the last point).
    std::size_t v_ = 0;
    bool within_ = false;
    double x_ = 0, y_ = 0, ux_ = 0, uy_ = 0, mag_ = 0, left_ = 0, ax_ = 0, ay_ = 0;
    bool seen_ = false;
    Box box_;
    double cut_ = 0;  // the length of the segment up to where it leaves the box
    std::size_t made_ = 0;  // pieces begun in this turn
  };
  // A dash or gap with less than this left ends (cairo's own margin: half a step of its fixed
  // point, 1/512 of a unit).
  static constexpr double kDashEnd = 1.0 / 512;

  // Bytes of the masks of pixels hidden by later strokes that one band of a queue holds (see
  // draw_banded); a queue whose masks would take more is drawn without them.
  static constexpr std::size_t kMaxHiddenBytes = std::size_t(8) << 20;
  // Bytes of the coverage of every stroke of a queue that one band keeps until all are drawn,
  // to find the pixels each stroke's later ones paint at full coverage; a band that would keep
  // more takes the pixels their segments cover whole instead (see draw_banded).
  static constexpr std::size_t kMaxHiddenCoverageBytes = std::size_t(8) << 20;
  // (6: the bands of 100 series of 500 values jumping up and down hold some 7 to 14 segments a
  // column, and their masks save about half of the drawing.)
  static constexpr std::size_t kHiddenSegmentsPerColumn = 6;
  // ... and whose segments' paint over the band (each segment's rows there times the stroke's
  // width) comes to this many times its pixels or more: the jumping series paint 15 to 58
  // times theirs; the middle bands of 20 random walks of 5,000 points hold 6 to 11 segments a
  // column, but each a pixel or two high they paint 1.3 to 3.4 times the band, which their
  // masks hide too little of to pay for keeping every stroke's coverage.
  static constexpr double kHiddenDepth = 8;
  // Verbs of a stroke whose bands are judged tangled side by side on the pool (fewer: one after
  // the other, which costs less than waking the pool).
  static constexpr std::size_t kParallelTangleVerbs = 256;

  // What a run costs a band beside its segments (in segments): cairo set up and torn down.
  static constexpr std::size_t kBandRunWork = 8;

  // The runs of the stroke's segments whose paint can reach each band of kLayerBandRows target
  // rows within the stroke's rows [row0, row1): a segment from device row a to b reaches the
  // band [y0, y1) when max(a, b) >= y0 - reach and min(a, b) < y1 + reach. A run ends where the
  // next segment does not reach the band (or a move starts a new polyline), so the cap cairo
  // draws at its ends stays beyond reach. `out` holds a list per band.
  static void band_runs(const PathView& path, const QueuedStroke& q, const cairo_matrix_t& m, double oy, int h,
                        std::vector<BandRun>* out);

  // The style cairo strokes a node with: its own, or, when the pattern cairo dashes it with
  // (cairo_dashes) would cut its path into more than kMaxDashes dashes, a copy whose pattern is
  // that one with it and its offset stretched until the path holds that many (our stroker draws
  // such a stroke with its own style where it can); kept until the end of the drawing, as queued
  // strokes point to it. A pattern cairo draws solid is left to it. Null when the pattern has no
  // length or the path no finite one: nothing of the stroke can be drawn.
  const PaintStyle* within_dash_bound(const Node& n, const PaintStyle& s);

  // The style to stroke a node with: its own, or, when its stroke is wider than twice the
  // farthest any pixel of the target lies from the shape (and a pixel more), a copy of that
  // width: within the target, a stroke so wide covers what any wider one covers (the side of
  // each segment, the miter's side and the ends lie beyond every pixel, and the limit of a
  // miter does not depend on the width), and a width cairo's fixed point cannot hold is drawn
  // as the drawing says, not left out. Copies are kept until the end of the drawing, one per
  // style and power of two of that width.
  const PaintStyle* within_width_bound(const Node& n, const PaintStyle& s);
  // Strokes at most this many device pixels wide are drawn as they are.
  static constexpr double kWideStroke = 65536;

  // A filled rectangle beyond the guard, cut to it in device space (axis-aligned transforms).
  void fill_guarded_rect(const Node& n, const PaintStyle& s, double alpha);

  // Markers: a small shape with plain colours, drawn on an image target under an
  // axis-aligned transform, is rendered once per sub-pixel phase (quarter pixels) and then
  // composited. Shapes seen once are drawn directly, unless the render has met many keys
  // (kMaxStamps).
  bool try_stamp(const Node& n, const PaintStyle& s, bool fill, bool stroke, double alpha);

  // Once many keys are met: a dashed line with round ends whose dashes lie apart, stamped
  // dash by dash (each dash as cairo cuts it, drawn as a solid line with its ends), when every
  // dash fits a stamp. False: nothing drawn.
  bool stamp_dashes(const Node& n, const PaintStyle& s, double alpha);
  // The paints' bit of the key of a dash's stamp.
  static constexpr std::uint8_t kDashPiece = 8;

  // Whether the paints of style s that draw a shape (`fill`, `stroke`, as draw_shape decides
  // them) are plain colours, as a stamp's are.
  static bool stamp_colours(const PaintStyle& s, bool fill, bool stroke);
  // Whether shape n is a path of too many verbs for a stamp.
  bool long_path(const Node& n) const;

  // How far a stamp's paint may reach beyond its geometry.
  static double stamp_pad(const PaintStyle& s, bool stroke);

  // The kinds whose stamps are found by marker family (kind, style, geometry after the anchor).
  static bool marker_kind(NodeKind k) { return k == NodeKind::Circle || k == NodeKind::Ellipse || k == NodeKind::Rect; }

  // The place of shape n under the axis-aligned matrix m, its paint reaching `pad` beyond its
  // geometry; false when the shape is no stamp's (empty, too large, or too far).
  static bool stamp_place(const Document& doc, const Node& n, double pad, const cairo_matrix_t& m, StampPlace& p);

  // The key of a shape's stamp: kind, phase, paints, style, scale and the geometry relative to
  // the anchor (once many keys are met: the style's class and its stroke width on the device,
  // and the geometry, on their grids). False for a kind no stamp is made of.
  bool stamp_key(const Node& n, const StampPlace& p, std::uint8_t flags, const cairo_matrix_t& m,
                 std::string& key) const;
  // A stroke width under the matrix m as a count of steps of the device grid, rounded.
  static std::int64_t stamp_width_step(double width, const cairo_matrix_t& m);

  Stamp make_stamp(const Node& n, const PaintStyle& s, bool fill, bool stroke, double sx, double sy, double ax,
                   double ay, int qx, int qy);

  void blit(const Stamp& st, cairo_surface_t* target, int ix, int iy, double alpha, const DeviceClip& dc);

  // The index of clip `dc` for the next queued blit: the last clip queued if it is the same,
  // else a new one (the queue composited first when it holds as many clips as it can name).
  std::uint16_t queue_clip(const DeviceClip& dc);

  // Where the queued blits land: the target's pixels and the device offset.
  struct Target {
    unsigned char* data = nullptr;
    int w = 0, h = 0, ox = 0, oy = 0;
    std::size_t stride = 0;
  };

  // Composites the queued blits in order. Many blits are cut into fixed bands of surface
  // rows, each band compositing the blits that reach it in their order: every pixel sees the
  // same operations in the same order whatever the number of threads.
  static bool same_clip(const DeviceClip& a, const DeviceClip& b);

  void composite_blits();

  void composite_all(const Target& t);

  // Compositing bands between the last one a PNG band reads and the encoding of that band.
  static constexpr std::size_t kEncodeAfter = 8;

  // Blits per chunk of the worker pool when they are sorted into bands.
  static constexpr std::size_t kBinBlits = 4096;
  std::vector<Blit, DefaultInitAllocator<Blit>> binned_;
  // Rows of surface pixels per band of the compositing.
  static constexpr int kBandRows = 16;

  // Where one blit lands within the surface rows [row0, row1): device pixels [x0, x1) x [y0, y1)
  // of the stamp at device pixel (dx0, dy0), and whether it is composited as it is (an opaque
  // blit inside the clip's whole pixels: its opaque pixels then become exactly the stamp's).
  struct BlitArea {
    int dx0, dy0, x0, y0, x1, y1;
    bool clip, plain;
  };

  // A clip of the queued blits with its bounds rounded out to whole pixels (a rectangle's
  // bounds are numbers within the guard, so they fit integers).
  struct ClipPixels {
    DeviceClip dc;
    int x0, y0, x1, y1;
  };
  std::vector<ClipPixels> clip_pixels() const;

  static inline __attribute__((always_inline)) bool blit_area(const Blit& b, const Stamp& st, const ClipPixels& cp,
                                                              const Target& t, int row0, int row1, BlitArea& a) {
    const DeviceClip& dc = cp.dc;
    // Device pixel of the stamp's top-left, then surface pixel.
    a.dx0 = b.x, a.dy0 = b.y;
    a.x0 = std::max(a.dx0, -t.ox), a.y0 = std::max(a.dy0, row0 - t.oy);
    a.x1 = std::min(a.dx0 + st.w, t.w - t.ox), a.y1 = std::min(a.dy0 + st.h, row1 - t.oy);
    a.clip = dc.kind == DeviceClip::Kind::Rect;
    if (a.clip) {
      // The clip's pixel bounds, cut to the span already found.
      if (a.x0 >= a.x1 || a.y0 >= a.y1) return false;
      a.x0 = std::clamp(cp.x0, a.x0, a.x1);
      a.y0 = std::clamp(cp.y0, a.y0, a.y1);
      a.x1 = std::clamp(cp.x1, a.x0, a.x1);
      a.y1 = std::clamp(cp.y1, a.y0, a.y1);
    }
    if (a.x0 >= a.x1 || a.y0 >= a.y1) return false;
    a.plain = b.a255 == 255 && (!a.clip || (a.dx0 >= dc.x0 + 1 && a.dx0 + st.w <= dc.x1 - 1 && a.dy0 >= dc.y0 &&
                                            a.dy0 + st.h <= dc.y1));
    return true;
  }

  // The painted part of the stamp's row at device row y, cut to the area; false if none.
  static bool row_span(const Stamp& st, const BlitArea& a, int y, int& rx0, int& rx1);

  // One band of surface rows [y0, y1): its blits `list` (in queue order) composited in order,
  // each row of a blit left out when later blits of the band cover all its painted pixels with
  // opaque ones. Such a pixel ends up as the last opaque pixel put on it whatever lay below, so
  // the rows left out change nothing. The blits are looked at from the last one back, with a
  // bit per pixel of the band for "an opaque pixel of a later blit lands here".
  void composite_band(const Target& t, const std::vector<ClipPixels>& clips, int y0, int y1, const Blit* list,
                      std::size_t count) const;

  // Whether every one of n columns has the bits of `need` set.
  static bool all_columns(const std::uint16_t* col, int n, std::uint16_t need);

  // Whether bits [x0, x1) of a row of bits are all set; sets them.
  static bool all_bits(const std::uint8_t* bits, int x0, int x1);
  static void set_bits(std::uint8_t* bits, int x0, int x1);

  // One blit within its area; with `row0` a band's first surface row, only the rows whose bit
  // (surface row - row0) is set in `rows` (~0u: every row of the area).
  static void composite(const Blit& b, const Stamp& st, const DeviceClip& dc, const BlitArea& a, const Target& t,
                        std::uint32_t rows, int row0 = 0);

  // -------------------------------------------------------------- text

  struct Placed {
    double x, y;  // pen position of the run's first glyph
    double width;
  };

  double run_width(const TextRun& r);

  double baseline_shift(const TextRun& r, const Font& f);

  // Pen positions of every run: chunks start at runs with an absolute position, and each
  // chunk is shifted by its anchor.
  std::vector<Placed> place(const Text& t);

  Box text_box(const Text& t, const std::vector<Placed>& placed);

  // What draw_text does with run i of t placed at `placed`: false when it draws nothing, else
  // whether it fills and strokes, its baseline and the scale of its outlines, and its glyphs
  // (those that can meet the visible region) in run_glyphs_.
  struct RunSetup {
    bool fill, stroke;
    double y, k;
  };
  bool setup_run(const Text& t, const std::vector<Placed>& placed, std::size_t i, Font& f, RunSetup& out);

  // Text node `node` (t) drawn with opacity alpha.
  void draw_text(std::uint32_t node, const Text& t, double alpha);

  // The outlines of a run's glyphs added to the path of `c`, whose matrix is `base` (the user
  // space of the text), each scaled by (k, -k) from its pen position on the baseline y.
  static void append_glyphs(cairo_t* c, const cairo_matrix_t& base, const PlacedGlyph* glyphs, std::size_t n,
                            double y, double k);

  // -------------------------------------------------------------- images

  void draw_image(const Node& n, double alpha);
};

}  // namespace tvx::raster::detail
