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

namespace tvx::raster {

using namespace svg;

std::uint32_t pixel_size(double length, double scale) {
  double v = std::round(length * scale);  // halves away from zero
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

Result<Document, RasterizeError> read_svg(std::string_view text) {
  auto doc = parse_svg(text);
  if (!doc.ok()) return err(RasterizeError{"svg parse: " + doc.error()});
  return std::move(doc).value();
}

namespace {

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
Font* shared_font() {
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
void over_span_sse2(std::uint32_t* dst, const std::uint32_t* src, int n) {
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
__attribute__((target("avx2"))) void over_span_avx2(std::uint32_t* dst, const std::uint32_t* src, int n) {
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

OverSpan pick_over_span() {
#ifdef TVX_HAVE_AVX2_PATH
  if (native_vector_width() == VectorWidth::Avx2) return &over_span_avx2;
#endif
  return &over_span_sse2;
}

const OverSpan over_span = pick_over_span();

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

cairo_operator_t blend_operator(Blend b) {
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

cairo_matrix_t to_cairo(const Transform& t) {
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
constexpr std::size_t kMaxStamps = 1024;
constexpr std::size_t kMaxSeenKeys = 1u << 17;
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

  void draw_root() {
    if (!doc_.nodes.empty()) draw_node(0, 1.0);
    end_direct_after(static_cast<std::uint32_t>(doc_.nodes.size()));
  }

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
    // A polyline drawn by cairo as it comes unless the strokes queued with it are tangled
    // (see flush_strokes): the alpha it is drawn with then.
    bool deferred = false;
    double alpha = 1;
  };
  const PathData& path_of(const QueuedStroke& q) const {
    return q.dashes ? q.dashes->path : doc_.paths[q.node->data];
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
  std::unordered_set<std::string> seen_;
  std::string key_;

  cairo_t* scratch() {
    if (!scratch_) {
      scratch_surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
      scratch_ = cairo_create(scratch_surface_);
    }
    return scratch_;
  }

  Font* font() {
    if (!font_ && !font_failed_) {
      font_ = shared_font();
      font_failed_ = !font_;
    }
    return font_;
  }

  // Before cairo draws again on a target whose pixels were written directly, or the state a
  // queued stroke was drawn under changes.
  void end_direct() {
    end_blits();
    flush_strokes();
  }

  // end_direct once the nodes before index `end` are drawn: with no node after them and no
  // stroke queued, a composite of the queued blits is the last drawing of the render.
  void end_direct_after(std::uint32_t end) {
    encode_in_last_composite_ = png_ && end == doc_.nodes.size() && strokes_.empty();
    end_direct();
    encode_in_last_composite_ = false;
  }

  void end_blits() {
    if (direct_) {
      composite_blits();
      cairo_surface_mark_dirty(direct_target_);
      direct_ = false;
      direct_target_ = nullptr;
    }
  }

  // -------------------------------------------------------------- nodes

  void draw_node(std::uint32_t i, double inherited_alpha) {
    const Node& n = doc_.nodes[i];
    double alpha = n.opacity;
    if (!(alpha > 0)) return;
    bool leaf = n.kind != NodeKind::Group;
    bool blend = n.blend != Blend::Normal;
    bool simple = !n.has_transform && n.clip == 0 && !blend;
    // A transform that collapses the element (scale(0)) draws nothing; cairo would refuse it.
    if (n.has_transform && !usable(doc_.transforms[n.transform])) return;
    // Leaves paint with their opacity folded into the paint where that is exact (one paint
    // operation); shapes with fill and stroke need a layer.
    if (simple && leaf) {
      draw_leaf(n, alpha * inherited_alpha);
      return;
    }
    end_direct();
    // A text leaf drawn under its own transform or clip: the texts among it and its siblings
    // are planned under their parent's state (see plan_texts).
    if (leaf && n.kind == NodeKind::Text && i >= planned_to_ && i < siblings_end_) plan_texts(i);
    cairo_save(cr_);
    clip_stack_.push_back(clip_stack_.back());
    const std::size_t clips_before = clips_applied_.size();
    if (n.has_transform) {
      cairo_matrix_t m = to_cairo(doc_.transforms[n.transform]);
      cairo_transform(cr_, &m);
    }
    bool visible = true;
    if (n.clip) visible = apply_clip(n.clip - 1, i, 0);
    if (visible) {
      bool layer = (alpha < 1 || blend) && !(leaf && !blend) && layers_ < kMaxLayers;
      double pass_alpha = inherited_alpha;
      if (layer) {
        cairo_push_group(cr_);
        ++layers_;
      } else {
        pass_alpha *= alpha;
      }
      if (leaf) {
        draw_leaf(n, pass_alpha);
      } else {
        draw_children(i, pass_alpha);
      }
      if (layer) {
        end_direct();
        --layers_;
        cairo_pop_group_to_source(cr_);
        cairo_set_operator(cr_, blend_operator(n.blend));
        cairo_paint_with_alpha(cr_, alpha);
      }
    }
    end_direct_after(n.end);
    clip_stack_.pop_back();
    clips_applied_.resize(clips_before);
    cairo_restore(cr_);
  }

  void draw_children(std::uint32_t i, double alpha) {
    const std::uint32_t end = doc_.nodes[i].end;
    const std::uint32_t outer_end = siblings_end_;
    const double outer_alpha = siblings_alpha_;
    siblings_end_ = end, siblings_alpha_ = alpha;
    for (std::uint32_t j = i + 1; j < end;) {
      if (stamp_alike_leaves(j, end, alpha)) continue;
      draw_node(j, alpha);
      j = doc_.nodes[j].end;
    }
    siblings_end_ = outer_end, siblings_alpha_ = outer_alpha;
  }

  // Sibling leaves of the last marker family (a scatter's marks), from node j on: each whose
  // stamp for its phase is made is queued here with exactly the checks draw_node, draw_shape
  // and try_stamp make on the way to that blit; the first that needs anything else stops the
  // run and goes the usual way. Whether any node was taken (j then follows the last taken).
  bool stamp_alike_leaves(std::uint32_t& j, std::uint32_t end, double inherited_alpha) {
    return stamp_alike(j, end, inherited_alpha, [&](std::uint32_t k) -> const Node& { return doc_.nodes[k]; });
  }

  // The leaves a MarkRun node stands for, drawn one by one as draw_node draws a bare leaf;
  // stamp_run takes the shapes whose stamps are made, many at a time.
  void draw_mark_run(const MarkRun& r, double alpha) {
    Node shape;
    auto at = [&](std::uint32_t k) -> const Node& {
      r.node(k, shape);
      return shape;
    };
    const auto count = static_cast<std::uint32_t>(r.size());
    for (std::uint32_t k = 0; k < count; ++k) {
      stamp_run(r, k, alpha);
      if (k == count) break;
      const Node n = at(k);
      // draw_node of a leaf without transform, clip or blend.
      const double own = n.opacity;
      if (own > 0) draw_leaf(n, own * alpha);
    }
  }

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
  bool begin_alike(const Node& first, std::uint32_t j, AlikeRun& run) {
    const Family& f = family_;
    if (!f.valid || !marker_kind(f.kind)) return false;
    if (!alike(first, j)) return false;
    // What the family's style and the drawing state give every node of the run.
    const PaintStyle& s = doc_.styles[f.style];
    bool fill, stroke;
    shape_paints(s, f.kind, fill, stroke);
    if (!fill && !stroke) return false;
    if (static_cast<std::uint8_t>(fill | (stroke << 1)) != f.flags) return false;
    if (!stamp_colours(s, fill, stroke)) return false;
    if (!stamp_state(run) || run.m.xx != f.xx || run.m.yy != f.yy) return false;
    run.pad = stamp_pad(s, stroke);
    return true;
  }

  // What the drawing state gives every stamp drawn now: the device clip (not a complex one),
  // the matrix (axis-aligned, scaling both axes up) and the target (an ARGB32 image); false
  // when no shape can be stamped under it.
  bool stamp_state(AlikeRun& run) {
    run.dc = clip_stack_.back();
    if (run.dc.kind == DeviceClip::Kind::Complex) return false;
    const cairo_matrix_t& m = run.m;
    cairo_get_matrix(cr_, &run.m);
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
    run.target = cairo_get_group_target(cr_);
    return cairo_surface_get_type(run.target) == CAIRO_SURFACE_TYPE_IMAGE &&
           cairo_image_surface_get_format(run.target) == CAIRO_FORMAT_ARGB32;
  }

  // A node of the last marker family at index `at`: the kind, style and geometry after the
  // anchor of the family, as a leaf without transform, clip or blend.
  bool alike(const Node& n, std::uint32_t at) const {
    const Family& f = family_;
    return n.end == at + 1 && n.kind == f.kind && !n.has_transform && n.clip == 0 && n.blend == Blend::Normal &&
           n.style == f.style && std::memcmp(f.g, n.g + 2, sizeof f.g) == 0;
  }

  // How node n (at index `at`) of a run is drawn; reads only.
  AlikeStep alike_step(const AlikeRun& run, const Node& n, std::uint32_t at, AlikeBlit& out) const {
    if (!alike(n, at)) return AlikeStep::Stop;
    const double alpha = n.opacity;
    if (!(alpha > 0)) return AlikeStep::Skip;  // draws nothing
    StampPlace p;
    if (!stamp_place(doc_, n, run.pad, run.m, p)) return AlikeStep::Stop;
    const Stamp* st = family_.phase[p.phase()];
    if (!st) return AlikeStep::Stop;
    out = AlikeBlit{st, p.ix, p.iy, alpha};
    return AlikeStep::Blit;
  }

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

  // The stamp already made for shape n at place p (null if none): what try_stamp finds for it.
  const Stamp* made_stamp(const Node& n, const StampPlace& p, std::uint8_t flags, const cairo_matrix_t& m,
                          FoundStamps& found, std::string& key) const {
    auto lookup = [&]() -> const Stamp* {
      if (!stamp_key(n, p, flags, m, key)) return nullptr;
      const auto it = stamps_.find(key);
      return it == stamps_.end() ? nullptr : &it->second;
    };
    if (!marker_kind(n.kind)) return lookup();
    FoundStamps::Entry& e = found.f[found.family(n.kind, n.style, n.g + 2, true)];
    const int ph = p.phase();
    if (!(e.known >> ph & 1)) {
      e.phase[ph] = lookup();
      e.known = static_cast<std::uint16_t>(e.known | 1u << ph);
      if (e.phase[ph]) {
        e.fresh = static_cast<std::uint16_t>(e.fresh | 1u << ph);
        found.fresh = true;
      }
    }
    return e.phase[ph];
  }

  // What run_step keeps from one shape to the next: the stamps found, what the last style it
  // looked at gives a stamp (for lines, or for shapes of other kinds), and the key's buffer.
  struct RunLooks {
    FoundStamps found;
    std::uint32_t style = std::numeric_limits<std::uint32_t>::max();
    bool line = false, fill = false, stroke = false, colours = false;
    double pad = 0;
    std::string key;
  };

  // How shape n of a MarkRun is drawn under the drawing state `run`, with exactly the checks
  // draw_mark_run, draw_shape and try_stamp make: a blit of a stamp already made, nothing,
  // or not here (a stamp to make, a shape seen for the first time, anything cairo draws).
  // Reads only the document and the stamps.
  AlikeStep run_step(const AlikeRun& run, const Node& n, RunLooks& looks, AlikeBlit& out) const {
    const double alpha = n.opacity;
    if (!(alpha > 0)) return AlikeStep::Skip;  // draws nothing
    if (!marker_kind(n.kind) && n.kind != NodeKind::Line && n.kind != NodeKind::Path) return AlikeStep::Stop;
    const bool line = n.kind == NodeKind::Line;
    if (n.style != looks.style || line != looks.line) {
      const PaintStyle& s = doc_.styles[n.style];
      looks.style = n.style, looks.line = line;
      shape_paints(s, n.kind, looks.fill, looks.stroke);
      looks.colours = stamp_colours(s, looks.fill, looks.stroke);
      looks.pad = stamp_pad(s, looks.stroke);
    }
    if (!looks.fill && !looks.stroke) return AlikeStep::Skip;  // draws nothing
    if (!looks.colours || long_path(n)) return AlikeStep::Stop;
    StampPlace p;
    if (!stamp_place(doc_, n, looks.pad, run.m, p)) return AlikeStep::Stop;
    const auto flags = static_cast<std::uint8_t>(looks.fill | (looks.stroke << 1));
    const Stamp* st = made_stamp(n, p, flags, run.m, looks.found, looks.key);
    if (!st) return AlikeStep::Stop;
    out = AlikeBlit{st, p.ix, p.iy, alpha};
    return AlikeStep::Blit;
  }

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
  void stamp_run(const MarkRun& r, std::uint32_t& k, double inherited_alpha) {
    const auto count = static_cast<std::uint32_t>(r.size());
    AlikeRun run;
    if (!stamp_state(run)) return;
    if (found_xx_ != run.m.xx || found_yy_ != run.m.yy) {
      found_ = FoundStamps{};
      found_xx_ = run.m.xx, found_yy_ = run.m.yy;
    }
    if (family_.valid && family_.xx == run.m.xx && family_.yy == run.m.yy) {
      std::uint16_t made = 0;
      for (int ph = 0; ph < 16; ++ph)
        if (family_.phase[ph]) made = static_cast<std::uint16_t>(made | 1u << ph);
      found_.keep(family_.kind, family_.style, family_.g, made, family_.phase);
    }
    std::size_t batch = kAlikeFirstBatch;
    std::vector<Chunk>& chunks = run_chunks_;
    while (k < count) {
      const bool in_queue = direct_ && direct_target_ == run.target;
      std::uint16_t clip = 0;
      std::size_t first_slot = 0;  // of the batch in the queue
      bool new_clip = false;       // whether the batch's clip is queued for it
      if (in_queue) {
        new_clip = blit_clips_.empty() || !same_clip(blit_clips_.back(), run.dc);
        clip = queue_clip(run.dc);  // before the batch's slots: it may composite the queue
        first_slot = blits_.size();
      }
      const std::size_t shapes = in_queue ? std::min(batch, kMaxQueuedBlits - first_slot) : batch;
      const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::size_t>(count, k + shapes));
      const std::uint32_t base = k;
      const std::size_t n = end - base;
      chunks.assign((n + kAlikeGrain - 1) / kAlikeGrain, Chunk{});
      chunk_found_.resize(chunks.size());
      Blit* slots;
      if (in_queue) {
        if (blits_.capacity() < kMaxQueuedBlits) blits_.reserve(kMaxQueuedBlits);
        blits_.resize(first_slot + n);
        slots = blits_.data() + first_slot;
      } else {
        alike_blits_.resize(n);
        slots = alike_blits_.data();
      }
      parallel_for(n, kAlikeGrain, [&](std::size_t b0, std::size_t b1) {
        Chunk c{static_cast<std::uint32_t>(base + b1), 0, false};
        Blit* out = slots + b0;
        Node node;
        RunLooks looks;  // on the stack while in use: chunks write apart
        looks.found.copy(found_);
        for (std::size_t i = b0; i < b1; ++i) {
          const auto j = static_cast<std::uint32_t>(base + i);
          r.node(j, node);
          AlikeBlit b;
          const AlikeStep step = run_step(run, node, looks, b);
          if (step == AlikeStep::Stop) {
            c.stop = j;
            break;
          }
          if (step == AlikeStep::Skip || b.stamp->w == 0) continue;
          c.called = true;
          // As blit() queues it (out of the queue, the clip is set below).
          const auto a255 = static_cast<std::uint32_t>(std::clamp(b.alpha * inherited_alpha, 0.0, 1.0) * 255 + 0.5);
          if (a255 == 0) continue;
          out[c.blits++] = Blit{b.stamp->id, b.ix + b.stamp->ox, b.iy + b.stamp->oy, clip, static_cast<std::uint8_t>(a255)};
        }
        chunks[b0 / kAlikeGrain] = c;
        chunk_found_[b0 / kAlikeGrain].copy(looks.found, true);
      });
      for (std::size_t c = 0; c < chunks.size(); ++c) found_.keep(chunk_found_[c]);
      bool stopped = false;
      if (in_queue) {
        std::size_t queued = first_slot;
        for (std::size_t c = 0; c < chunks.size() && !stopped; ++c) {
          const Chunk& ch = chunks[c];
          const std::size_t from = first_slot + c * kAlikeGrain;
          if (ch.blits && queued != from) std::memmove(blits_.data() + queued, blits_.data() + from, ch.blits * sizeof(Blit));
          queued += ch.blits;
          k = ch.stop;
          stopped = ch.stop < std::min<std::size_t>(end, base + (c + 1) * kAlikeGrain);
        }
        blits_.resize(queued);
        // blit() queues a clip with the first blit under it.
        if (new_clip && queued == first_slot) blit_clips_.pop_back();
        if (blits_.size() >= kMaxQueuedBlits) composite_blits();
      }
      for (std::size_t c = 0; c < chunks.size() && !stopped && !in_queue; ++c) {
        const Chunk& ch = chunks[c];
        if (ch.called && (!direct_ || direct_target_ != run.target)) {
          end_direct();
          cairo_surface_flush(run.target);
          direct_ = true;
          direct_target_ = run.target;
        }
        // Queued as blit() queues them one by one, as many at a time as the queue takes.
        const Blit* from = alike_blits_.data() + c * kAlikeGrain;
        for (std::uint32_t i = 0; i < ch.blits;) {
          const std::uint16_t clip = queue_clip(run.dc);
          if (blits_.empty()) blits_.reserve(kMaxQueuedBlits);
          const std::size_t take = std::min<std::size_t>(ch.blits - i, kMaxQueuedBlits - blits_.size());
          const std::size_t at = blits_.size();
          blits_.insert(blits_.end(), from + i, from + i + take);
          for (std::size_t q = at; q < blits_.size(); ++q) blits_[q].clip = clip;
          i += static_cast<std::uint32_t>(take);
          if (blits_.size() >= kMaxQueuedBlits) composite_blits();
        }
        k = ch.stop;
        stopped = ch.stop < std::min<std::size_t>(end, base + (c + 1) * kAlikeGrain);
      }
      if (stopped) break;
      batch = std::min(batch * 4, kAlikeBatch);
    }
  }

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
  double device_scale() {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
  }

  static bool usable(const Transform& t) {
    double det = t.a * t.d - t.b * t.c;
    return std::isfinite(det) && det != 0 && std::isfinite(t.e) && std::isfinite(t.f) &&
           std::abs(t.e) < 1e12 && std::abs(t.f) < 1e12;
  }

  void draw_leaf(const Node& n, double alpha) {
    switch (n.kind) {
      case NodeKind::Text: {
        // Its index (a text in no list of nodes has none that plans could hold).
        const bool listed = &n >= doc_.nodes.data() && &n < doc_.nodes.data() + doc_.nodes.size();
        const auto index = listed ? static_cast<std::uint32_t>(&n - doc_.nodes.data()) : ~std::uint32_t{0};
        draw_text(index, doc_.texts[n.data], alpha);
        return;
      }
      case NodeKind::Image: draw_image(n, alpha); return;
      case NodeKind::Group: return;
      case NodeKind::MarkRun: draw_mark_run(doc_.mark_runs[n.data], alpha); return;
      default: draw_shape(n, alpha); return;
    }
  }

  // -------------------------------------------------------------- geometry

  void add_path(cairo_t* c, NodeKind kind, const double* g, std::uint32_t path) {
    switch (kind) {
      case NodeKind::Circle:
      case NodeKind::Ellipse: {
        // Four cubic quarters (never cairo_arc, whose segment count grows without bound with
        // the radius).
        double cx = g[0], cy = g[1], rx = g[2], ry = kind == NodeKind::Circle ? g[2] : g[3];
        constexpr double k = 0.5522847498307936;
        cairo_move_to(c, cx + rx, cy);
        cairo_curve_to(c, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
        cairo_curve_to(c, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
        cairo_curve_to(c, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
        cairo_curve_to(c, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
        cairo_close_path(c);
        break;
      }
      case NodeKind::Rect: {
        double x = g[0], y = g[1], w = g[2], h = g[3], rx = g[4], ry = g[5];
        if (rx > 0 && ry > 0) {
          constexpr double k = 0.5522847498307936;
          cairo_move_to(c, x + rx, y);
          cairo_line_to(c, x + w - rx, y);
          cairo_curve_to(c, x + w - rx + k * rx, y, x + w, y + ry - k * ry, x + w, y + ry);
          cairo_line_to(c, x + w, y + h - ry);
          cairo_curve_to(c, x + w, y + h - ry + k * ry, x + w - rx + k * rx, y + h, x + w - rx, y + h);
          cairo_line_to(c, x + rx, y + h);
          cairo_curve_to(c, x + rx - k * rx, y + h, x, y + h - ry + k * ry, x, y + h - ry);
          cairo_line_to(c, x, y + ry);
          cairo_curve_to(c, x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
          cairo_close_path(c);
        } else {
          cairo_rectangle(c, x, y, w, h);
        }
        break;
      }
      case NodeKind::Line:
        cairo_move_to(c, g[0], g[1]);
        cairo_line_to(c, g[2], g[3]);
        break;
      case NodeKind::Path: {
        const PathData& p = doc_.paths[path];
        const double* pt = p.pts.data();
        std::size_t arc = 0;
        const bool fine = fine_arcs(c, p);
        for (std::size_t i = 0; i < p.verbs.size(); ++i) {
          if (arc < p.arcs.size() && p.arcs[arc].verb == i) {
            const PathArc& a = p.arcs[arc++];
            if (fine && elliptical_arc(c, a)) {
              pt += 6 * std::size_t{a.count};
              i += a.count - 1;
              continue;
            }
          }
          switch (p.verbs[i]) {
            case PathData::Move: cairo_move_to(c, pt[0], pt[1]), pt += 2; break;
            case PathData::Line: cairo_line_to(c, pt[0], pt[1]), pt += 2; break;
            case PathData::Cubic: cairo_curve_to(c, pt[0], pt[1], pt[2], pt[3], pt[4], pt[5]), pt += 6; break;
            case PathData::Close: cairo_close_path(c); break;
          }
        }
        break;
      }
      default: break;
    }
  }

  // Whether the arcs of a path are drawn as cairo draws them (elliptical_arc): it has some,
  // at most limits::kFineArcs, and none has a radius of more than limits::kFineArcPixels
  // device pixels under c's matrix (a finer tolerance costs segments by the radius).
  static bool fine_arcs(cairo_t* c, const PathData& p) {
    if (p.arcs.empty() || p.arcs.size() > limits::kFineArcs) return false;
    cairo_matrix_t m;
    cairo_get_matrix(c, &m);
    const double stretch = std::abs(m.xx) + std::abs(m.xy) + std::abs(m.yx) + std::abs(m.yy);
    for (const PathArc& a : p.arcs)
      if (!(a.reach * stretch <= limits::kFineArcPixels)) return false;
    return true;
  }

  // An elliptical arc from the current point as cairo draws it when it is given the way the
  // SVG reader of its own gives it: the centre found with the end point turned back by the
  // ellipse's rotation and squeezed to a circle, cairo's arc of that circle drawn under the
  // rotation and the squeeze, and the tolerance made fine (kArcTolerance) for the rest of the
  // path's drawing, which the caller restores (see KeptTolerance). False, with nothing added,
  // when there is no current point or the numbers give no arc.
  static bool elliptical_arc(cairo_t* c, const PathArc& a) {
    if (!cairo_has_current_point(c)) return false;
    double x1 = 0, y1 = 0;
    cairo_get_current_point(c, &x1, &y1);
    auto turn = [](double x, double y, double angle, double& ox, double& oy) {
      ox = x * std::cos(angle) - y * std::sin(angle), oy = y * std::cos(angle) + x * std::sin(angle);
    };
    const double rotation = a.rotation * (M_PI / 180.0), ratio = a.ry / a.rx;
    double xe = 0, ye = 0;
    turn(a.x - x1, a.y - y1, -rotation, xe, ye);
    ye /= ratio;
    const double angle = std::atan2(ye, xe);
    xe = std::pow(xe * xe + ye * ye, 0.5);
    const double rx = std::max(a.rx, xe / 2), xc0 = xe / 2;
    double yc0 = std::pow(rx * rx - xc0 * xc0, 0.5);
    if (a.large == a.sweep) yc0 = -yc0;
    double xc = 0, yc = 0;
    turn(xe, 0, angle, xe, ye);
    turn(xc0, yc0, angle, xc, yc);
    const double a1 = std::atan2(-yc, -xc), a2 = std::atan2(ye - yc, xe - xc);
    if (!std::isfinite(rotation + ratio + xc + yc + rx + a1 + a2) || !(ratio > 0) || !(rx > 0)) return false;
    // (cairo refuses a matrix it cannot invert, and the context stops drawing)
    cairo_matrix_t m;
    cairo_get_matrix(c, &m);
    cairo_matrix_translate(&m, x1, y1);
    cairo_matrix_rotate(&m, rotation);
    cairo_matrix_scale(&m, 1, ratio);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
    cairo_set_tolerance(c, kArcTolerance);
    cairo_save(c);
    cairo_translate(c, x1, y1);
    cairo_rotate(c, rotation);
    cairo_scale(c, 1, ratio);
    (a.sweep ? cairo_arc : cairo_arc_negative)(c, xc, yc, rx, a1, a2);
    cairo_restore(c);
    return true;
  }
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

  static Box geometry_box(const Document& doc, NodeKind kind, const double* g, std::uint32_t path) {
    Box b;
    switch (kind) {
      case NodeKind::Circle: b.add(g[0] - g[2], g[1] - g[2]), b.add(g[0] + g[2], g[1] + g[2]); break;
      case NodeKind::Ellipse: b.add(g[0] - g[2], g[1] - g[3]), b.add(g[0] + g[2], g[1] + g[3]); break;
      case NodeKind::Rect:
      case NodeKind::Image: b.add(g[0], g[1]), b.add(g[0] + g[2], g[1] + g[3]); break;
      case NodeKind::Line: b.add(g[0], g[1]), b.add(g[2], g[3]); break;
      case NodeKind::Path: {
        const auto& pts = doc.paths[path].pts;
        for (std::size_t k = 0; k + 1 < pts.size(); k += 2) b.add(pts[k], pts[k + 1]);
        break;
      }
      default: break;
    }
    return b;
  }

  // Bounding box of a node in its own user space (after its transform), for
  // objectBoundingBox units. Text boxes come from the advances.
  Box node_box(std::uint32_t i, int depth) {
    const Node& n = doc_.nodes[i];
    Box b;
    if (n.kind == NodeKind::Group) {
      if (depth > kMaxNesting) return b;
      for (std::uint32_t j = i + 1; j < n.end; j = doc_.nodes[j].end) {
        const Node& c = doc_.nodes[j];
        if (c.kind == NodeKind::MarkRun) {
          const MarkRun& r = doc_.mark_runs[c.data];
          Node shape;
          for (std::size_t k = 0; k < r.size(); ++k) {
            r.node(k, shape);
            b.add(geometry_box(doc_, shape.kind, shape.g, shape.data), Transform{});
          }
          continue;
        }
        Box cb = node_box(j, depth + 1);
        b.add(cb, c.has_transform ? doc_.transforms[c.transform] : Transform{});
      }
      return b;
    }
    if (n.kind == NodeKind::Text) {
      const Text& t = doc_.texts[n.data];
      return text_box(t, place(t));
    }
    return geometry_box(doc_, n.kind, n.g, n.data);
  }

  // -------------------------------------------------------------- clipping

  // Intersects the clip with a clipPath; false when nothing can show. `node` is the clipped
  // element (for objectBoundingBox units).
  bool apply_clip(std::uint32_t index, std::uint32_t node, int depth) {
    const ClipPath& cp = doc_.clips[index];
    if (cp.clip && depth < 8)
      if (!apply_clip(cp.clip - 1, node, depth + 1)) return false;
    Transform t = cp.transform;
    if (cp.object_bbox) {
      Box b = node_box(node, 0);
      if (b.empty() || b.x1 == b.x0 || b.y1 == b.y0) return false;
      t = Transform{b.x1 - b.x0, 0, 0, b.y1 - b.y0, b.x0, b.y0}.then(t);
    }
    if (!usable(t)) return false;
    cairo_matrix_t saved;
    cairo_get_matrix(cr_, &saved);
    clip_path(cr_, cp, t);
    FillRule rule = cp.shapes.empty() ? FillRule::NonZero : cp.shapes[0].rule;
    // Our own record of the device clip: one axis-aligned rectangle, or anything else.
    DeviceClip& dc = clip_stack_.back();
    bool rect = cp.shapes.size() == 1 && cp.shapes[0].kind == NodeKind::Rect && cp.shapes[0].g[4] == 0;
    if (rect && dc.kind != DeviceClip::Kind::Complex) {
      cairo_matrix_t m = to_cairo(cp.shapes[0].transform.then(t));
      cairo_matrix_t full;
      cairo_matrix_multiply(&full, &m, &saved);
      if (full.xy == 0 && full.yx == 0) {
        const double* g = cp.shapes[0].g;
        double ax = g[0], ay = g[1], bx = g[0] + g[2], by = g[1] + g[3];
        cairo_matrix_transform_point(&full, &ax, &ay);
        cairo_matrix_transform_point(&full, &bx, &by);
        if (std::isnan(ax + ay + bx + by)) {
          dc.kind = DeviceClip::Kind::Complex;
        } else {
          // Cut to the guard: nothing beyond it is ever on the surface, and the bounds stay
          // convertible to pixel integers.
          auto cut = [](double v) { return std::clamp(v, -kGuard, kGuard); };
          DeviceClip r{DeviceClip::Kind::Rect, cut(std::min(ax, bx)), cut(std::min(ay, by)), cut(std::max(ax, bx)),
                       cut(std::max(ay, by))};
          if (dc.kind == DeviceClip::Kind::Rect) {
            r.x0 = std::max(r.x0, dc.x0), r.y0 = std::max(r.y0, dc.y0);
            r.x1 = std::min(r.x1, dc.x1), r.y1 = std::min(r.y1, dc.y1);
          }
          dc = r;
        }
      } else {
        dc.kind = DeviceClip::Kind::Complex;
      }
    } else {
      dc.kind = DeviceClip::Kind::Complex;
    }
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    clips_applied_.push_back(AppliedClip{index, t, saved});
    return true;
  }

  // The path of a clipPath's shapes placed by `t`, on `c` under its current matrix (which it
  // leaves as it found it).
  void clip_path(cairo_t* c, const ClipPath& cp, const Transform& t) {
    const KeptTolerance kept(c);
    cairo_matrix_t saved;
    cairo_get_matrix(c, &saved);
    cairo_new_path(c);
    for (const ClipShape& s : cp.shapes) {
      if (!usable(s.transform.then(t))) continue;
      cairo_matrix_t m = to_cairo(s.transform.then(t));
      cairo_transform(c, &m);
      Box d = device_box(c, geometry_box(doc_, s.kind, s.g, s.path));
      if (within_guard(d)) {
        add_path(c, s.kind, s.g, s.path);
      } else if (s.kind == NodeKind::Rect && !d.empty() && !std::isnan(d.x0 + d.x1 + d.y0 + d.y1)) {
        cairo_matrix_t cm;
        cairo_get_matrix(c, &cm);
        if (cm.xy == 0 && cm.yx == 0) {
          double x0 = std::clamp(d.x0, -kGuard, kGuard), x1 = std::clamp(d.x1, -kGuard, kGuard);
          double y0 = std::clamp(d.y0, -kGuard, kGuard), y1 = std::clamp(d.y1, -kGuard, kGuard);
          cairo_identity_matrix(c);
          cairo_rectangle(c, x0, y0, x1 - x0, y1 - y0);
        }
      }
      cairo_set_matrix(c, &saved);
    }
  }

  // -------------------------------------------------------------- paint

  // Sets the source for a paint; false when it paints nothing.
  bool set_paint(const Paint& p, double opacity, const Box& box) {
    if (p.kind == Paint::Kind::None || !(opacity > 0)) return false;
    if (p.kind == Paint::Kind::Color) {
      double a = p.color.a / 255.0 * opacity;
      if (!(a > 0)) return false;
      cairo_set_source_rgba(cr_, p.color.r / 255.0, p.color.g / 255.0, p.color.b / 255.0, a);
      return true;
    }
    const Gradient& g = doc_.gradients[p.gradient];
    Transform to_user = g.transform;
    if (!g.user_space) {
      if (box.empty() || box.x1 == box.x0 || box.y1 == box.y0) return false;
      to_user = g.transform.then(Transform{box.x1 - box.x0, 0, 0, box.y1 - box.y0, box.x0, box.y0});
    }
    cairo_pattern_t* pat = g.radial ? cairo_pattern_create_radial(g.fx, g.fy, 0, g.cx, g.cy, g.r)
                                    : cairo_pattern_create_linear(g.x1, g.y1, g.x2, g.y2);
    for (const auto& s : g.stops)
      cairo_pattern_add_color_stop_rgba(pat, s.offset, s.color.r / 255.0, s.color.g / 255.0, s.color.b / 255.0,
                                        s.color.a / 255.0 * opacity);
    cairo_pattern_set_extend(pat, g.spread == Gradient::Spread::Reflect  ? CAIRO_EXTEND_REFLECT
                                  : g.spread == Gradient::Spread::Repeat ? CAIRO_EXTEND_REPEAT
                                                                         : CAIRO_EXTEND_PAD);
    cairo_matrix_t m = to_cairo(to_user);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
      cairo_pattern_destroy(pat);
      return false;
    }
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(cr_, pat);
    cairo_pattern_destroy(pat);
    return true;
  }

  void set_stroke(cairo_t* c, const PaintStyle& s) {
    cairo_set_line_width(c, s.stroke_width);
    cairo_set_line_cap(c, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                          : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(c, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                           : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(c, s.miter_limit);
    if (s.dash.empty()) cairo_set_dash(c, nullptr, 0, 0);
    else cairo_set_dash(c, s.dash.data(), static_cast<int>(s.dash.size()), s.dash_offset);
  }

  // What a shape of kind `kind` and style s paints (a line has no fill).
  static void shape_paints(const PaintStyle& s, NodeKind kind, bool& fill, bool& stroke) {
    fill = s.fill.kind != Paint::Kind::None && s.fill_opacity > 0 && kind != NodeKind::Line;
    stroke = s.stroke.kind != Paint::Kind::None && s.stroke_opacity > 0;
  }

  bool paints(const PaintStyle& s) const {
    return (s.fill.kind != Paint::Kind::None && s.fill_opacity > 0) ||
           (s.stroke.kind != Paint::Kind::None && s.stroke_opacity > 0);
  }

  // -------------------------------------------------------------- shapes

  void draw_shape(const Node& n, double alpha) {
    const PaintStyle& given = doc_.styles[n.style];
    if (!paints(given)) return;
    bool fill, stroke;
    shape_paints(given, n.kind, fill, stroke);
    if (!fill && !stroke) return;
    const PaintStyle* bounded = stroke && !given.dash.empty() ? within_dash_bound(n, given) : &given;
    if (!bounded) stroke = false;
    // A polyline our stroker draws holds more of its dashes (its work goes by the pixels it
    // paints): the style for that road, when its pattern had to be stretched more for cairo's.
    const PaintStyle* ours = nullptr;
    if (stroke && bounded != &given && is_polyline(n)) {
      ours = within_dash_bound(n, given, kMaxBandDashes);
      if (ours) ours = within_width_bound(n, *ours);
    }
    if (stroke) bounded = within_width_bound(n, *bounded);
    const PaintStyle& s = bounded ? *bounded : given;
    if (try_stamp(n, s, fill, stroke, alpha)) return;
    end_blits();
    Box box = geometry_box(doc_, n.kind, n.g, n.data);
    double sw = stroke ? s.stroke_width * device_scale() : 0;
    if (stroke && !(sw < 1e6)) stroke = false;  // a stroke a million pixels wide
    Box dev = device_box(box);
    dev.x0 -= sw, dev.y0 -= sw, dev.x1 += sw, dev.y1 += sw;
    if (!within_guard(dev)) {
      if (n.kind == NodeKind::Rect && fill && n.g[4] == 0) {
        flush_strokes();
        fill_guarded_rect(n, s, alpha);
      }
      return;
    }
    if (!fill && !stroke) return;
    if (!stroke && fill_opaque_rect(n, s, alpha)) return;
    // Fill and stroke of a translucent element are one layer: its opacity applies once.
    bool layer = alpha < 1 && fill && stroke && layers_ < kMaxLayers;
    double paint_alpha = layer ? 1.0 : alpha;
    if (!layer && !fill && stroke && queue_stroke(n, s, alpha, dev, ours)) return;
    flush_strokes();
    if (layer) cairo_push_group(cr_);
    const KeptTolerance kept(cr_);
    cairo_new_path(cr_);
    add_path(cr_, n.kind, n.g, n.data);
    if (fill && set_paint(s.fill, s.fill_opacity * paint_alpha, box)) {
      cairo_set_fill_rule(cr_, s.fill_rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      stroke ? cairo_fill_preserve(cr_) : cairo_fill(cr_);
    }
    if (stroke && set_paint(s.stroke, s.stroke_opacity * paint_alpha, box)) {
      set_stroke(cr_, s);
      cairo_stroke(cr_);
    }
    cairo_new_path(cr_);
    if (layer) {
      cairo_pop_group_to_source(cr_);
      cairo_paint_with_alpha(cr_, alpha);
    }
  }

  // A large rectangle in an opaque colour whose edges fall on whole device pixels (a
  // background): cairo gives each of its pixels the colour, and so do fixed ranges of rows on
  // the worker pool. False when the rectangle does not qualify.
  bool fill_opaque_rect(const Node& n, const PaintStyle& s, double alpha) {
    if (n.kind != NodeKind::Rect || (n.g[4] > 0 && n.g[5] > 0) || !(n.g[2] > 0) || !(n.g[3] > 0)) return false;
    if (s.fill.kind != Paint::Kind::Color || !(s.fill.color.a / 255.0 * (s.fill_opacity * alpha) == 1.0)) return false;
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER) return false;
    cairo_surface_t* target = cairo_get_target(cr_);
    if (cairo_get_group_target(cr_) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
      return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    // The corner and the sides in device space as cairo finds them (cairo_rectangle adds the
    // sides to the corner): all whole numbers, so nothing is rounded.
    const double x = m.xx * n.g[0] + m.x0, y = m.yy * n.g[1] + m.y0, w = m.xx * n.g[2], h = m.yy * n.g[3];
    auto whole = [](double v) { return std::abs(v) < kGuard && std::floor(v) == v; };
    if (!whole(x) || !whole(y) || !whole(w) || !whole(h) || !whole(x + w) || !whole(y + h)) return false;
    double dx0 = std::min(x, x + w), dx1 = std::max(x, x + w), dy0 = std::min(y, y + h), dy1 = std::max(y, y + h);
    const DeviceClip& clip = clip_stack_.back();
    if (clip.kind == DeviceClip::Kind::Complex ||
        (clip.kind == DeviceClip::Kind::Rect && !(clip.x0 <= dx0 && clip.y0 <= dy0 && dx1 <= clip.x1 && dy1 <= clip.y1)))
      return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (!whole(ox) || !whole(oy)) return false;
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    const auto cut = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, double(hi))); };
    const int x0 = cut(dx0 + ox, tw), x1 = cut(dx1 + ox, tw), y0 = cut(dy0 + oy, th), y1 = cut(dy1 + oy, th);
    if (std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0) < kParallelFillPixels) return false;
    end_blits();
    flush_strokes();
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(target));
    const color::Color& c = s.fill.color;
    const std::uint32_t pixel = 0xff000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    parallel_for(static_cast<std::size_t>(y1 - y0), kFillRows, [&](std::size_t r0, std::size_t r1) {
      for (std::size_t r = r0; r < r1; ++r) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + (static_cast<std::size_t>(y0) + r) * stride);
        std::fill(row + x0, row + x1, pixel);
      }
    });
    cairo_surface_mark_dirty(target);
    return true;
  }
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
  // False when the stroke does not qualify.
  bool queue_stroke(const Node& n, const PaintStyle& s, double alpha, const Box& dev, const PaintStyle* ours_style) {
    if (n.kind != NodeKind::Path || s.stroke.kind != Paint::Kind::Color || !(s.stroke_width > 0)) return false;
    const PathData& path = doc_.paths[n.data];
    const bool is_long = path.verbs.size() >= kLayerStrokeVerbs;
    const bool polyline = is_polyline(n);
    if (!polyline && (!is_long || worker_count() < 2)) return false;
    const double paint_alpha = s.stroke.color.a / 255.0 * (s.stroke_opacity * alpha);
    const bool opaque = paint_alpha == 1.0;
    if (!opaque && !(polyline && paint_alpha > 0 && paint_alpha < 1)) return false;
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER) return false;
    if (clip_stack_.back().kind == DeviceClip::Kind::Complex) return false;
    cairo_surface_t* target = cairo_get_group_target(cr_);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
      return false;
    const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    const int layer_stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    const std::uint64_t bytes = std::uint64_t(std::max(0, layer_stride)) * std::uint64_t(std::max(0, h));
    if (bytes == 0 || kMaxLayerBytes / bytes < 2) return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (ox != std::floor(ox) || oy != std::floor(oy) || std::abs(ox) > kGuard || std::abs(oy) > kGuard) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Rows within reach of the stroke (dev holds its width): miter tips and caps and a margin,
    // beyond the rows of cairo's own estimate of where a stroke can reach.
    const double reach = s.stroke_width * device_scale() * (1.5 * std::max(1.0, s.miter_limit) + 1) + 4;
    auto row = [&](double y) { return static_cast<int>(std::clamp(y + oy, 0.0, double(h))); };
    // How far a miter tip, a square cap or a round join reaches from its segment, in device
    // pixels (the matrix stretches no length by more than sqrt(2) times device_scale), and a
    // pixel of anti-aliasing with a pixel to spare.
    const double segment_reach =
        s.stroke_width / 2 * std::max({1.0, s.miter_limit, M_SQRT2}) * device_scale() * M_SQRT2 + 2;
    QueuedStroke q{&n, &s, row(std::floor(dev.y0 - reach)), row(std::ceil(dev.y1 + reach)), segment_reach};
    q.opacity = paint_alpha, q.alpha = alpha;
    bool banded = polyline && opaque && is_long && s.dash.empty();
    std::optional<DashedPath> dashes;  // made to be judged, kept when the stroke is banded
    if (polyline && !banded) {
      bool anywhere = false;
      const bool ours = band_style(s, m, ox, oy, anywhere).has_value();
      // (a pattern stretched less for our stroker: its dashes when ours draws them)
      const PaintStyle& finer = ours_style ? *ours_style : s;
      if (ours && tangled(q, m, ox, oy, h)) {
        banded = true;
        q.style = &finer;
      } else if (ours && !s.dash.empty()) {
        q.style = &finer;
        dashes = dashed(path, finer, m);
        q.dashes = &*dashes;
        banded = tangled(q, m, ox, oy, h);
        q.dashes = nullptr;
        if (!banded && q.style != &s) {
          // drawn by cairo, or deferred to be (the pattern stretched for cairo)
          q.style = &s;
          dashes.reset();
        }
      }
      // (A long opaque one not tangled goes to the layers, or to cairo on the target when
      // there is one thread: the same bytes. Whether a stroke joins the bands never depends
      // on the number of threads: a stroke deferred there may be drawn by our stroker.)
      if (!banded && !(opaque && is_long)) {
        if (!ours) return false;
        banded = q.deferred = true;
      }
    }
    if (!banded && worker_count() < 2) return false;
    if (!strokes_.empty() && (banded != strokes_banded_ || std::memcmp(&m, &strokes_matrix_, sizeof m) != 0))
      flush_strokes();
    if (strokes_.empty()) {
      // A layer's matrix is set whole: its inverse (which the stroker works with) must be the
      // one cr_ holds.
      cairo_t* sc = scratch();
      cairo_set_matrix(sc, &m);
      bool same = true;
      for (int axis = 0; axis < 2; ++axis) {
        double ax = axis == 0, ay = axis == 1, bx = ax, by = ay;
        cairo_device_to_user_distance(cr_, &ax, &ay);
        cairo_device_to_user_distance(sc, &bx, &by);
        same = same && ax == bx && ay == by;
      }
      cairo_identity_matrix(sc);
      if (!same) return false;
      strokes_matrix_ = m;
    }
    // (after any flush above, which frees the dashes it drew; a deferred dashed polyline keeps
    // the dashes it was judged by)
    if (banded && !s.dash.empty()) {
      dash_paths_.push_back(dashes ? std::move(*dashes) : dashed(path, *q.style, m));
      q.dashes = &dash_paths_.back();
      dash_bytes_ += dash_bytes(*q.dashes);
    }
    strokes_banded_ = banded;
    strokes_.push_back(q);
    const std::uint64_t most =
        banded ? kMaxBandStrokes : std::min<std::uint64_t>(kMaxLayerStrokes, kMaxLayerBytes / bytes);
    if (strokes_.size() >= most || dash_bytes_ >= kMaxQueuedDashBytes) flush_strokes();
    return true;
  }

  // Whether a node is a path of moves and lines, beginning with a move, of two verbs or more.
  bool is_polyline(const Node& n) const {
    if (n.kind != NodeKind::Path) return false;
    const PathData& path = doc_.paths[n.data];
    return path.verbs.size() >= 2 && path.verbs[0] == PathData::Move &&
           std::all_of(path.verbs.begin(), path.verbs.end(),
                       [](PathData::Verb v) { return v == PathData::Move || v == PathData::Line; });
  }

  static std::uint64_t dash_bytes(const DashedPath& d) {
    return (d.path.pts.size() + d.dirs.size()) * sizeof(double) + d.path.verbs.size();
  }

  // A queued stroke's path drawn by cairo (with none of its dashes when they are made here).
  void stroke_queued(cairo_t* c, const QueuedStroke& q) {
    const auto& col = q.style->stroke.color;
    const PathData& path = path_of(q);
    cairo_new_path(c);
    for (std::size_t v = 0; v < path.verbs.size(); ++v)
      (path.verbs[v] == PathData::Move ? cairo_move_to : cairo_line_to)(c, path.pts[2 * v], path.pts[2 * v + 1]);
    cairo_set_source_rgba(c, col.r / 255.0, col.g / 255.0, col.b / 255.0, q.opacity);
    set_stroke(c, *q.style);
    if (q.dashes) cairo_set_dash(c, nullptr, 0, 0);
    cairo_stroke(c);
    cairo_new_path(c);
  }

  // A deferred stroke drawn as draw_shape draws a stroke that is not queued.
  void stroke_in_turn(const QueuedStroke& q) {
    const Node& n = *q.node;
    const PaintStyle& s = *q.style;
    const Box box = geometry_box(doc_, n.kind, n.g, n.data);
    const KeptTolerance kept(cr_);
    cairo_new_path(cr_);
    add_path(cr_, n.kind, n.g, n.data);
    if (set_paint(s.stroke, s.stroke_opacity * q.alpha, box)) {
      set_stroke(cr_, s);
      cairo_stroke(cr_);
    }
    cairo_new_path(cr_);
  }

  void stroke_path(cairo_t* c, const Node& n, const PaintStyle& s, double opacity = 1) {
    const auto& col = s.stroke.color;
    const KeptTolerance kept(c);
    cairo_new_path(c);
    add_path(c, n.kind, n.g, n.data);
    cairo_set_source_rgba(c, col.r / 255.0, col.g / 255.0, col.b / 255.0, opacity);
    set_stroke(c, s);
    cairo_stroke(c);
    cairo_new_path(c);
  }

  // Draws the queued strokes, and the text fills queued before them.
  void flush_strokes() {
    flush_text_fills();
    if (strokes_.empty()) return;
    std::vector<QueuedStroke> queue;
    queue.swap(strokes_);
    std::deque<DashedPath> dash_paths;  // what the queue's dashed polylines point to, freed after
    dash_paths.swap(dash_paths_);
    dash_bytes_ = 0;
    if (strokes_banded_) {
      if (draw_banded(queue)) return;
      // The deferred strokes are not tangled together: each drawn by cairo in its turn, the
      // others between them band by band.
      for (std::size_t i = 0; i < queue.size();) {
        if (queue[i].deferred) {
          stroke_in_turn(queue[i++]);
          continue;
        }
        std::size_t j = i;
        while (j < queue.size() && !queue[j].deferred) ++j;
        std::vector<QueuedStroke> part(queue.begin() + static_cast<std::ptrdiff_t>(i),
                                       queue.begin() + static_cast<std::ptrdiff_t>(j));
        draw_banded(part);
        i = j;
      }
      return;
    }
    cairo_surface_t* target = cairo_get_group_target(cr_);
    const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    const int stride = cairo_image_surface_get_stride(target);
    const int layer_stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    const std::size_t bytes = static_cast<std::size_t>(layer_stride) * static_cast<std::size_t>(h);
    // Layers, freed again below: only the rows each stroke reaches are zeroed and drawn, so
    // that is all the memory they take (calloc would zero the whole of a block the heap hands
    // out again); the other rows are neither drawn nor read.
    std::vector<std::unique_ptr<unsigned char, FreeDeleter>> owned;
    std::vector<unsigned char*> layers;
    while (queue.size() > 1 && layers.size() < queue.size()) {
      auto* p = static_cast<unsigned char*>(std::malloc(bytes));
      if (!p) break;
      owned.emplace_back(p);
      layers.push_back(p);
    }
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    if (queue.size() == 1 || layers.size() < queue.size() || !data) {
      // One stroke (or no memory for the layers): drawn on the target as they come.
      for (const QueuedStroke& q : queue) stroke_path(cr_, *q.node, *q.style);
      return;
    }
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    parallel_chunks(queue.size(), [&](std::size_t i) {
      // The rows the stroke can reach, zeroed first (a fresh page read before it is written
      // would be copied on the write, which costs every thread of the process a TLB flush).
      const int r0 = queue[i].row0, r1 = queue[i].row1;
      if (r0 >= r1) return;
      std::memset(layers[i] + static_cast<std::size_t>(r0) * layer_stride, 0,
                  static_cast<std::size_t>(r1 - r0) * layer_stride);
      cairo_surface_t* surf = cairo_image_surface_create_for_data(layers[i], CAIRO_FORMAT_A8, w, h, layer_stride);
      cairo_surface_set_device_offset(surf, ox, oy);
      cairo_t* c = cairo_create(surf);
      apply_clips(c);
      cairo_set_matrix(c, &strokes_matrix_);
      stroke_path(c, *queue[i].node, *queue[i].style);
      cairo_destroy(c);
      cairo_surface_flush(surf);
      cairo_surface_destroy(surf);
    });
    const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
    parallel_chunks(static_cast<std::size_t>(n_bands), [&](std::size_t k) {
      const int y0 = static_cast<int>(k) * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
      for (std::size_t i = 0; i < queue.size(); ++i) {
        const auto& col = queue[i].style->stroke.color;
        const std::uint32_t pixel = 0xff000000u | (std::uint32_t(col.r) << 16) | (std::uint32_t(col.g) << 8) | col.b;
        for (int y = std::max(y0, queue[i].row0); y < std::min(y1, queue[i].row1); ++y)
          lerp_coverage_span(reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride),
                             layers[i] + static_cast<std::size_t>(y) * layer_stride, w, pixel);
      }
    });
    cairo_surface_mark_dirty(target);
  }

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
  bool draw_banded(const std::vector<QueuedStroke>& queue) {
    cairo_surface_t* target = cairo_get_group_target(cr_);
    const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    const int stride = cairo_image_surface_get_stride(target);
    const int band_stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    const bool deferred = std::any_of(queue.begin(), queue.end(), [](const QueuedStroke& q) { return q.deferred; });
    std::unique_ptr<unsigned char, FreeDeleter> block(
        static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(band_stride) * static_cast<std::size_t>(h))));
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    if (!block || !data) {
      if (deferred) return false;
      for (const QueuedStroke& q : queue) stroke_queued(cr_, q);
      return true;
    }
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    const cairo_matrix_t m = strokes_matrix_;
    const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
    const std::size_t bands = static_cast<std::size_t>(n_bands);
    // The segments of each stroke sorted into the bands they reach, once: per stroke and band,
    // the runs of consecutive segments the band strokes (a stroke's own chunk of the pool).
    std::vector<std::vector<BandRun>> runs(queue.size() * bands);
    parallel_chunks(queue.size(), [&](std::size_t i) {
      band_runs(path_of(queue[i]), queue[i], m, oy, h, runs.data() + i * bands);
    });
    // Our own stroker takes a band's share of a stroke as band_style says, when its paint
    // stays within the whole pixels of the clip; cairo draws the rest.
    std::vector<std::optional<BandStrokeStyle>> own(queue.size());
    std::vector<char> anywhere(queue.size(), 0);
    for (std::size_t i = 0; i < queue.size(); ++i) {
      bool every_band = false;
      own[i] = band_style(*queue[i].style, m, ox, oy, every_band);
      anywhere[i] = every_band;
    }
    // The bands where the queued strokes together are tangled.
    // (found when a band first asks, unless the deferred strokes ask for every band first)
    auto tangled_layer = [&](std::size_t k) {
      if (queue.size() < 2) return false;
      const int y0 = static_cast<int>(k) * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
      std::vector<BandShare> shares;
      for (std::size_t i = 0; i < queue.size(); ++i) {
        const std::vector<BandRun>& mine = runs[i * bands + k];
        if (mine.empty() || !own[i]) continue;
        BandStrokeStyle st = *own[i];
        st.dy -= y0;
        shares.push_back(BandShare{path_of(queue[i]).pts.data(), mine.data(), mine.size(), st});
      }
      return shares.size() > 1 && tangled_band(shares.data(), shares.size(), y1 - y0);
    };
    enum Layer : char { kUnknown, kCalm, kTangled };
    std::vector<char> layer(bands, kUnknown);
    if (deferred) {
      parallel_chunks(bands, [&](std::size_t k) { layer[k] = tangled_layer(k) ? kTangled : kCalm; });
      if (std::none_of(layer.begin(), layer.end(), [](char t) { return t == kTangled; })) return false;
    }
    // The bands by their work, most first (ties by band): a crowded band starts before the
    // sparse ones instead of holding up the end. The order decides no byte.
    std::vector<std::size_t> work(bands, 0), order(bands);
    for (std::size_t i = 0; i < queue.size(); ++i)
      for (std::size_t k = 0; k < bands; ++k)
        for (const BandRun& r : runs[i * bands + k]) work[k] += kBandRunWork + (r.end - r.begin);
    for (std::size_t k = 0; k < bands; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return work[a] > work[b]; });
    const DeviceClip clip = clip_stack_.back();
    const std::size_t words = static_cast<std::size_t>(w + 63) / 64;
    parallel_chunks(bands, [&](std::size_t chunk) {
      const std::size_t k = order[chunk];
      const int y0 = static_cast<int>(k) * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
      unsigned char* band = block.get() + static_cast<std::size_t>(y0) * band_stride;
      // Whose the band's share of each stroke is: our stroker's (cut to the clip unless its
      // paint stays within) or cairo's. (A tangled band is ours even where its paint passes
      // the clip.)
      enum Way : char { kNone, kCairo, kOurs, kOursCut };
      std::vector<char> way(queue.size(), kNone);
      auto layer_tangled = [&] {
        if (layer[k] == kUnknown) layer[k] = tangled_layer(k) ? kTangled : kCalm;
        return layer[k] == kTangled;
      };
      for (std::size_t i = 0; i < queue.size(); ++i) {
        const std::vector<BandRun>& mine = runs[i * bands + k];
        if (mine.empty()) continue;
        way[i] = kCairo;
        if (!own[i]) continue;
        const PathData& path = path_of(queue[i]);
        BandStrokeStyle st = *own[i];
        st.dy -= y0;
        const bool within = within_clip(path.pts.data(), mine, st, clip, ox, oy - y0, w, y1 - y0);
        if ((anywhere[i] && within) || dirs_of(queue[i]) || layer_tangled() ||
            tangled_band(path.pts.data(), mine, st, y1 - y0))
          way[i] = within ? kOurs : kOursCut;
      }
      // The pixels whose paint does not matter for each stroke: those an opaque polyline
      // drawn after it by our stroker, uncut and undashed, covers whole (its segments' sides:
      // band_inner), where that colour replaces whatever lies below. A stroke is left out of
      // the rows where it paints only such pixels (the last strokes of a dense layer cover
      // most of the band), which changes no byte of the result.
      // (Only where the strokes that can hide others are dense: more segments in the band than
      // kHiddenSegmentsPerColumn a column of it, as in a layer of many series jumping up and down;
      // else the masks cost more than the rows they leave out. No byte depends on it.)
      std::vector<std::uint64_t> hidden;
      const std::size_t size = words * static_cast<std::size_t>(y1 - y0);
      auto hides = [&](std::size_t i) { return way[i] == kOurs && !dirs_of(queue[i]) && queue[i].opacity == 1.0; };
      std::size_t hiding = 0;  // segments of the strokes that can hide others
      for (std::size_t i = 1; i < queue.size(); ++i)
        if (hides(i))
          for (const BandRun& r : runs[i * bands + k]) hiding += r.end - r.begin;
      if (queue.size() > 1 && hiding >= kHiddenSegmentsPerColumn * static_cast<std::size_t>(w) &&
          size * queue.size() * sizeof(std::uint64_t) <= kMaxHiddenBytes) {
        hidden.assign(size * queue.size(), 0);
        for (std::size_t i = queue.size() - 1; i > 0; --i) {
          std::uint64_t* after = hidden.data() + (i - 1) * size;
          std::memcpy(after, hidden.data() + i * size, size * sizeof(std::uint64_t));
          const QueuedStroke& q = queue[i];
          if (!hides(i)) continue;
          BandStrokeStyle st = *own[i];
          st.dy -= y0;
          const std::vector<BandRun>& mine = runs[i * bands + k];
          band_inner(path_of(q).pts.data(), mine.data(), mine.size(), st, nullptr, w, y1 - y0, after);
        }
      }
      for (std::size_t i = 0; i < queue.size(); ++i) {
        const QueuedStroke& q = queue[i];
        const std::vector<BandRun>& mine = runs[i * bands + k];
        if (mine.empty()) continue;
        const PathData& path = path_of(q);
        const auto& col = q.style->stroke.color;
        std::memset(band, 0, static_cast<std::size_t>(y1 - y0) * band_stride);
        bool drawn = false;
        if (way[i] == kOurs || way[i] == kOursCut) {
          BandStrokeStyle st = *own[i];
          st.dy -= y0;
          const BandClip cut{clip.x0 + ox, clip.y0 + oy - y0, clip.x1 + ox, clip.y1 + oy - y0};
          drawn = stroke_band(path.pts.data(), mine.data(), mine.size(), st, band, w, y1 - y0, band_stride, dirs_of(q),
                              way[i] == kOursCut ? &cut : nullptr, hidden.empty() ? nullptr : hidden.data() + i * size);
        }
        if (!drawn) cairo_band(q, mine, band, w, y1 - y0, band_stride, ox, oy - y0);
        const CoverageColour colour = coverage_colour(col.r, col.g, col.b, q.opacity);
        for (int y = std::max(y0, q.row0); y < std::min(y1, q.row1); ++y)
          apply_coverage_span(reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride),
                              band + static_cast<std::size_t>(y - y0) * band_stride, w, colour);
      }
    });
    cairo_surface_mark_dirty(target);
    return true;
  }

  // Our own stroker's style for a stroke under the matrix m on a target of device offset
  // (ox, oy): none unless m scales both axes alike and the width and miter are a drawing's
  // sizes. `anywhere` says it takes the stroke in every band (butt ends and miter or bevel
  // joins); round joins and round or square ends it takes only in a tangled band.
  static std::optional<BandStrokeStyle> band_style(const PaintStyle& st, const cairo_matrix_t& m, double ox,
                                                   double oy, bool& anywhere) {
    anywhere = false;
    const double half_width = st.stroke_width * m.xx / 2;
    if (!(m.xy == 0 && m.yx == 0 && m.xx == m.yy && m.xx > 0) || !(half_width <= kOwnStrokeHalfWidth) ||
        (st.join == LineJoin::Miter && !(st.miter_limit <= kOwnStrokeMiterLimit)))
      return std::nullopt;
    BandStrokeStyle bs{m.xx, m.x0 + ox, m.y0 + oy, half_width, st.join == LineJoin::Miter, st.miter_limit};
    bs.round_join = st.join == LineJoin::Round;
    bs.cap = st.cap == LineCap::Round ? BandCap::Round : st.cap == LineCap::Square ? BandCap::Square : BandCap::Butt;
    anywhere = bs.cap == BandCap::Butt && !bs.round_join;
    return bs;
  }

  // Whether a band's share of a stroke (st placed on the band) is a tangle: its segments cross
  // there, or their strokes meet, more than limits::kBandCrossingsPerSegment times their number
  // and limits::kBandCrossingsFloor. Cairo's scan conversion sorts its edges past every
  // crossing, and a tangle of n segments crosses some n * n / 4 times (a dense series of n
  // points, n times the width of its stroke over the width of the plot): it would take minutes.
  static bool tangled_band(const BandShare* shares, std::size_t n, int rows) {
    std::uint64_t segments = 0;
    for (std::size_t s = 0; s < n; ++s)
      for (std::size_t r = 0; r < shares[s].n_runs; ++r) segments += shares[s].runs[r].end - shares[s].runs[r].begin;
    const std::uint64_t allowed = limits::kBandCrossingsFloor + limits::kBandCrossingsPerSegment * segments;
    return band_crossings(shares, n, rows, allowed + 1) > allowed || band_overlaps(shares, n, rows, allowed + 1) > allowed;
  }
  static bool tangled_band(const double* pts, const std::vector<BandRun>& mine, const BandStrokeStyle& st,
                           int rows) {
    const BandShare share{pts, mine.data(), mine.size(), st};
    return tangled_band(&share, 1, rows);
  }

  // Whether some band of a stroke not yet queued is tangled (a translucent stroke is drawn
  // band by band only then; cairo draws it whole otherwise).
  bool tangled(const QueuedStroke& q, const cairo_matrix_t& m, double ox, double oy, int h) {
    bool anywhere = false;
    const std::optional<BandStrokeStyle> st = band_style(*q.style, m, ox, oy, anywhere);
    if (!st) return false;
    const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
    std::vector<std::vector<BandRun>> runs(static_cast<std::size_t>(n_bands));
    const PathData& path = path_of(q);
    band_runs(path, q, m, oy, h, runs.data());
    for (int k = 0; k < n_bands; ++k) {
      if (runs[k].empty()) continue;
      BandStrokeStyle b = *st;
      b.dy -= k * kLayerBandRows;
      if (tangled_band(path.pts.data(), runs[k], b, std::min(h, (k + 1) * kLayerBandRows) - k * kLayerBandRows))
        return true;
    }
    return false;
  }

  // The clips in force on the target, set again on a context of a layer or band of it.
  void apply_clips(cairo_t* c) {
    for (const AppliedClip& ac : clips_applied_) {
      const ClipPath& cp = doc_.clips[ac.index];
      cairo_set_matrix(c, &ac.matrix);
      clip_path(c, cp, ac.t);
      FillRule rule = cp.shapes.empty() ? FillRule::NonZero : cp.shapes[0].rule;
      cairo_set_fill_rule(c, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_clip(c);
    }
  }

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
  void plan_texts(std::uint32_t first) {
    flush_text_fills();
    plans_.clear();
    plan_next_ = 0;
    planned_to_ = first + 1;
    if (worker_count() < 2) return;
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER) return;
    if (clip_stack_.back().kind == DeviceClip::Kind::Complex) return;
    cairo_surface_t* target = cairo_get_group_target(cr_);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
      return;
    const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    const int layer_stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    const std::uint64_t bytes = std::uint64_t(std::max(0, layer_stride)) * std::uint64_t(std::max(0, h));
    if (bytes == 0 || kMaxLayerBytes / bytes < 2) return;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (ox != std::floor(ox) || oy != std::floor(oy) || std::abs(ox) > kGuard || std::abs(oy) > kGuard) return;
    Font* f = font();
    auto cut = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, double(hi))); };
    std::vector<PlacedGlyph> glyphs;
    std::size_t coverage_bytes = 0, fills = 0;
    std::uint32_t j = first;
    for (; j < siblings_end_; j = doc_.nodes[j].end) {
      const Node& n = doc_.nodes[j];
      if (n.kind == NodeKind::Group) break;
      if (n.kind != NodeKind::Text || !(n.opacity > 0) || n.clip != 0 || n.blend != Blend::Normal) continue;
      if (n.has_transform && !usable(doc_.transforms[n.transform])) continue;  // draws nothing
      // The matrix and alpha draw_node gives it to draw_text with.
      const double alpha = n.opacity * siblings_alpha_;
      const Text& t = doc_.texts[n.data];
      if (plans_.size() + t.runs.size() > kMaxTextPlans) break;
      cairo_matrix_t m;
      if (n.has_transform) {
        cairo_save(cr_);
        cairo_matrix_t tm = to_cairo(doc_.transforms[n.transform]);
        cairo_transform(cr_, &tm);
      }
      cairo_get_matrix(cr_, &m);
      const Transform to_device{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
      const std::size_t plans_before = plans_.size(), glyphs_before = glyphs.size();
      const std::size_t bytes_before = coverage_bytes, fills_before = fills;
      const auto placed = place(t);
      bool planned = true;
      for (std::size_t i = 0; i < t.runs.size() && planned; ++i) {
        RunPlan p{j, static_cast<std::uint32_t>(i), false, alpha, m, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        RunSetup run;
        if (!setup_run(t, placed, i, *f, run) || run_glyphs_.empty()) {
          plans_.push_back(p);  // draws nothing (cairo fills and strokes no pixel of an empty path)
          continue;
        }
        const PaintStyle& s = doc_.styles[t.runs[i].style];
        if (run.stroke || !run.fill || s.fill.kind != Paint::Kind::Color ||
            !(s.fill.color.a / 255.0 * (s.fill_opacity * alpha) == 1.0)) {
          planned = false;
          break;
        }
        // The target pixels the glyphs can reach: their outlines' bounds (which hold the
        // curves) placed as append_glyphs places them, with a margin.
        Box d;
        for (const PlacedGlyph& g : run_glyphs_) {
          Box u;
          u.add(g.pen + run.k * g.outline->x0, run.y - run.k * g.outline->y1);
          u.add(g.pen + run.k * g.outline->x1, run.y - run.k * g.outline->y0);
          d.add(u, to_device);
        }
        if (!within_guard(d)) {
          planned = false;
          break;
        }
        p.x0 = cut(std::floor(d.x0 + ox) - kTextFillMargin, w), p.x1 = cut(std::ceil(d.x1 + ox) + kTextFillMargin, w);
        p.y0 = cut(std::floor(d.y0 + oy) - kTextFillMargin, h), p.y1 = cut(std::ceil(d.y1 + oy) + kTextFillMargin, h);
        if (p.x0 < p.x1 && p.y0 < p.y1) {  // else off the surface: cairo draws nothing
          const auto& c = s.fill.color;
          p.fill = true;
          p.pixel = 0xff000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
          p.block = coverage_bytes;
          p.glyph0 = glyphs.size();
          glyphs.insert(glyphs.end(), run_glyphs_.begin(), run_glyphs_.end());
          p.glyph1 = glyphs.size();
          p.y = run.y, p.k = run.k;
          coverage_bytes += static_cast<std::size_t>(p.x1 - p.x0) * static_cast<std::size_t>(p.y1 - p.y0);
          ++fills;
        }
        plans_.push_back(p);
      }
      if (n.has_transform) cairo_restore(cr_);
      if (planned && coverage_bytes > kMaxTextCoverageBytes) {
        // The window ends before this node (the next starts with it).
        plans_.resize(plans_before), glyphs.resize(glyphs_before);
        coverage_bytes = bytes_before, fills = fills_before;
        break;
      }
      if (!planned) {
        plans_.resize(plans_before), glyphs.resize(glyphs_before);
        coverage_bytes = bytes_before, fills = fills_before;
      }
    }
    planned_to_ = std::max(planned_to_, j);
    if (fills < kMinPlannedTextFills) {
      plans_.clear();
      return;
    }
    coverage_.reset(static_cast<unsigned char*>(std::malloc(coverage_bytes)));
    // The layers, kept for the next window on a target of the same size.
    const std::size_t n_layers =
        std::min<std::size_t>({worker_count(), fills, static_cast<std::size_t>(kMaxLayerBytes / bytes)});
    if (text_layer_bytes_ != bytes) text_layers_.clear();
    text_layer_bytes_ = bytes;
    while (coverage_ && text_layers_.size() < n_layers) {
      auto* p = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bytes)));
      if (!p) break;
      text_layers_.emplace_back(p);
    }
    const std::size_t layers = std::min(n_layers, text_layers_.size());
    if (!coverage_ || layers < 2) {  // no memory for them: the texts are drawn as they come
      plans_.clear();
      coverage_.reset();
      return;
    }
    plan_target_ = target;
    plan_clips_ = clips_applied_;
    std::vector<std::size_t> to_draw;
    to_draw.reserve(fills);
    for (std::size_t i = 0; i < plans_.size(); ++i)
      if (plans_[i].fill) to_draw.push_back(i);
    std::atomic<std::size_t> next{0};
    parallel_chunks(layers, [&](std::size_t l) {
      unsigned char* layer = text_layers_[l].get();
      cairo_surface_t* surf = cairo_image_surface_create_for_data(layer, CAIRO_FORMAT_A8, w, h, layer_stride);
      cairo_surface_set_device_offset(surf, ox, oy);
      cairo_t* c = cairo_create(surf);
      apply_clips(c);
      cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
      for (std::size_t i = next.fetch_add(1); i < to_draw.size(); i = next.fetch_add(1)) {
        const RunPlan& p = plans_[to_draw[i]];
        const auto cols = static_cast<std::size_t>(p.x1 - p.x0);
        for (int y = p.y0; y < p.y1; ++y)
          std::memset(layer + static_cast<std::size_t>(y) * layer_stride + p.x0, 0, cols);
        cairo_surface_mark_dirty_rectangle(surf, p.x0 - static_cast<int>(ox), p.y0 - static_cast<int>(oy),
                                           p.x1 - p.x0, p.y1 - p.y0);
        cairo_set_matrix(c, &p.matrix);
        cairo_new_path(c);
        append_glyphs(c, p.matrix, glyphs.data() + p.glyph0, p.glyph1 - p.glyph0, p.y, p.k);
        cairo_set_source_rgba(c, ((p.pixel >> 16) & 0xff) / 255.0, ((p.pixel >> 8) & 0xff) / 255.0,
                              (p.pixel & 0xff) / 255.0, 1.0);
        cairo_fill(c);
        cairo_surface_flush(surf);
        unsigned char* out = coverage_.get() + p.block;
        for (int y = p.y0; y < p.y1; ++y, out += cols)
          std::memcpy(out, layer + static_cast<std::size_t>(y) * layer_stride + p.x0, cols);
      }
      cairo_destroy(c);
      cairo_surface_destroy(surf);
    });
  }

  // Queues the coverage of the runs of text node `node` drawn with opacity alpha, when they
  // are planned and the drawing state is that of the plans; false when the node is drawn as
  // it comes.
  bool take_plans(std::uint32_t node, double alpha) {
    while (plan_next_ < plans_.size() && plans_[plan_next_].node < node) ++plan_next_;
    if (plan_next_ >= plans_.size() || plans_[plan_next_].node != node) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (plans_[plan_next_].alpha != alpha || std::memcmp(&m, &plans_[plan_next_].matrix, sizeof m) != 0 ||
        cairo_get_group_target(cr_) != plan_target_ || !same_applied_clips(plan_clips_) ||
        cairo_status(cr_) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER) {
      // Not the state the plans were made in (no such case is known): drawn as it comes.
      flush_text_fills();
      plans_.clear();
      plan_next_ = 0;
      return false;
    }
    for (; plan_next_ < plans_.size() && plans_[plan_next_].node == node; ++plan_next_)
      if (plans_[plan_next_].fill) text_fills_.push_back(plan_next_);
    return true;
  }

  bool same_applied_clips(const std::vector<AppliedClip>& clips) const {
    if (clips.size() != clips_applied_.size()) return false;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      const AppliedClip &a = clips[i], &b = clips_applied_[i];
      if (a.index != b.index || std::memcmp(&a.t, &b.t, sizeof a.t) != 0 ||
          std::memcmp(&a.matrix, &b.matrix, sizeof a.matrix) != 0)
        return false;
    }
    return true;
  }

  // Applies the queued coverage of text fills to their target, in order.
  void flush_text_fills() {
    if (text_fills_.empty()) return;
    cairo_surface_t* target = plan_target_;
    const int h = cairo_image_surface_get_height(target);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(target));
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    auto apply = [&](const RunPlan& p, int y0, int y1) {
      const int r0 = std::max(y0, p.y0), r1 = std::min(y1, p.y1), cols = p.x1 - p.x0;
      const unsigned char* in = coverage_.get() + p.block + static_cast<std::size_t>(std::max(0, r0 - p.y0)) * cols;
      for (int y = r0; y < r1; ++y, in += cols)
        lerp_coverage_span(reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride) + p.x0, in,
                           cols, p.pixel);
    };
    if (text_fills_.size() < kParallelTextFills) {
      for (std::size_t i : text_fills_) apply(plans_[i], 0, h);
    } else {
      const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
      parallel_chunks(static_cast<std::size_t>(n_bands), [&](std::size_t k) {
        const int y0 = static_cast<int>(k) * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
        for (std::size_t i : text_fills_) apply(plans_[i], y0, y1);
      });
    }
    text_fills_.clear();
    cairo_surface_mark_dirty(target);
  }

  // A band's share of a stroke drawn by cairo into `band` (zeroed; the surface's device
  // offset ox, oy).
  void cairo_band(const QueuedStroke& q, const std::vector<BandRun>& mine, unsigned char* band, int w, int rows,
              int band_stride, double ox, double oy) {
    const PathData& path = path_of(q);
    const cairo_matrix_t m = strokes_matrix_;
    cairo_surface_t* surf = cairo_image_surface_create_for_data(band, CAIRO_FORMAT_A8, w, rows, band_stride);
    cairo_surface_set_device_offset(surf, ox, oy);
    cairo_t* c = cairo_create(surf);
    apply_clips(c);
    cairo_set_matrix(c, &m);
    cairo_new_path(c);
    const double* pts = path.pts.data();
    for (const BandRun& r : mine) {
      cairo_move_to(c, pts[2 * (r.begin - 1)], pts[2 * (r.begin - 1) + 1]);
      for (std::size_t v = r.begin; v < r.end; ++v) cairo_line_to(c, pts[2 * v], pts[2 * v + 1]);
    }
    const auto& col = q.style->stroke.color;
    cairo_set_source_rgba(c, col.r / 255.0, col.g / 255.0, col.b / 255.0, 1.0);
    set_stroke(c, *q.style);
    if (q.dashes) cairo_set_dash(c, nullptr, 0, 0);
    cairo_stroke(c);
    cairo_destroy(c);
    cairo_surface_flush(surf);
    cairo_surface_destroy(surf);
  }

  // Whether the paint of a band's share of a stroke stays within the whole pixels of the clip
  // (or the band's rows and columns), where cairo's clip changes no coverage. The clip is in
  // device space; ox, oy is the band's device offset.
  static bool within_clip(const double* pts, const std::vector<BandRun>& mine, const BandStrokeStyle& st,
                          const DeviceClip& clip, double ox, double oy, int w, int rows) {
    if (clip.kind == DeviceClip::Kind::None) return true;
    if (clip.kind != DeviceClip::Kind::Rect) return false;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const BandRun& r : mine)
      for (std::size_t i = r.begin - 1; i < r.end; ++i) {
        const double x = st.scale * pts[2 * i] + st.dx, y = st.scale * pts[2 * i + 1] + st.dy;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    const double reach = band_stroke_reach(st);
    x0 = std::max(std::floor(x0 - reach), 0.0), x1 = std::min(std::ceil(x1 + reach), double(w));
    y0 = std::max(std::floor(y0 - reach), 0.0), y1 = std::min(std::ceil(y1 + reach), double(rows));
    if (!(x0 < x1 && y0 < y1)) return std::isfinite(x0 + x1 + y0 + y1);
    return x0 >= clip.x0 + ox && x1 <= clip.x1 + ox && y0 >= clip.y0 + oy && y1 <= clip.y1 + oy;
  }

  // The pattern cairo dashes the stroke of style s with under the matrix m (cairo_set_dash,
  // then its stroke): a zero entry inside the pattern joins the entry after it to the one
  // before it; a pattern whose gaps come to less than kDashEnd is none (false: the stroke is
  // solid); the offset is taken within the pattern's length (twice its entries' for an odd
  // count); and a pattern shorter on the device than cairo's tolerance (a tenth of a pixel) is
  // replaced by two entries that long covering the same share of the stroke, the ends cairo
  // adds to each dash counted.
  static bool cairo_dashes(const PaintStyle& s, const cairo_matrix_t& m, std::vector<double>& dash,
                           double& offset) {
    const std::vector<double>& given = s.dash;
    const std::size_t n = given.size();
    dash.clear();
    double total = 0, on_total = 0, off_total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (given[i] == 0 && i > 0 && i + 1 < n) {
        ++i;
        dash.back() += given[i];
      } else {
        dash.push_back(given[i]);
      }
      if (given[i] != 0) {
        total += given[i];
        (i % 2 == 0 ? on_total : off_total) += given[i];
      }
    }
    if (dash.size() % 2) total *= 2, on_total += off_total;
    if (!(total > 0) || total - on_total < kDashEnd) return false;
    offset = std::fmod(s.dash_offset, total);
    if (offset < 0) offset += total;
    if (!(offset > 0)) offset = 0;
    // The stretch of a circle of radius 1 under m, as cairo measures it.
    const double det = m.xx * m.yy - m.yx * m.xy, eps = 1.0 / 256;
    double major = 1;
    if (!(std::abs(det * det - 1) < eps &&
          ((std::abs(m.xy) < eps && std::abs(m.yx) < eps) || (std::abs(m.xx) < eps && std::abs(m.yy) < eps)))) {
      const double i = m.xx * m.xx + m.yx * m.yx, j = m.xy * m.xy + m.yy * m.yy;
      major = std::sqrt(0.5 * (i + j) + std::hypot(0.5 * (i - j), m.xx * m.xy + m.yx * m.yy));
    }
    double period = 0;
    for (double d : dash) period += d;
    if (dash.size() % 2) period *= 2;
    if (!(period * major < kTolerance)) return true;
    const double width = s.stroke_width;
    const double cap_scale = s.cap == LineCap::Round ? kRoundCapShare : s.cap == LineCap::Square ? 1.0 : 0.0;
    double stroked = 0;
    if (dash.size() % 2) {
      for (double d : dash) stroked += d + cap_scale * std::min(d, width);
    } else {
      for (std::size_t i = 0; i + 1 < dash.size(); i += 2) stroked += dash[i] + cap_scale * std::min(dash[i + 1], width);
    }
    const double coverage = std::min(stroked / period, 1.0), scale = kTolerance / major;
    double o = offset;
    bool on = true;
    for (std::size_t i = 0; o > 0 && o >= dash[i];) {
      o -= dash[i];
      on = !on;
      if (++i == dash.size()) i = 0;
    }
    double first = scale * coverage;
    if (s.cap == LineCap::Round)
      first = std::max(scale * (coverage - kRoundCapShare) / (1.0 - kRoundCapShare),
                       scale * coverage - kRoundCapShare * width);
    else if (s.cap == LineCap::Square)
      first = std::max(0.0, scale * coverage - width);
    dash = {first, scale - first};
    offset = on ? 0.0 : first;
    return true;
  }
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
  static DashedPath dashed(const PathData& path, const PaintStyle& s, const cairo_matrix_t& m) {
    DashedPath out;
    std::vector<double> dash;
    double offset = 0;
    if (!cairo_dashes(s, m, dash, offset)) {
      out.path = path;
      return out;
    }
    auto grid = [](double v) { return std::nearbyint(v * 256) / 256; };
    auto point = [&](double x, double y, bool move, double dx, double dy) {
      x = (x - m.x0) / m.xx, y = (y - m.y0) / m.yy;
      move ? out.path.move(x, y) : out.path.line(x, y);
      out.dirs.push_back(dx);
      out.dirs.push_back(dy);
    };
    std::size_t index = 0;
    bool on = true, starts_on = true;
    double remain = 0;  // of the dash or gap under way
    auto start = [&] {
      double o = offset;
      index = 0, on = true;
      while (o > 0 && o >= dash[index]) {
        o -= dash[index];
        on = !on;
        if (++index == dash.size()) index = 0;
      }
      remain = dash[index] - o;
      starts_on = on;
    };
    // The subpath: its first and current points (device), whether a line has been met, a
    // piece drawn from its start, and the last piece's polyline is open (to be joined).
    double fx = 0, fy = 0, px = 0, py = 0;
    bool lined = false, first_face = false, open = false;
    auto end_subpath = [&] {
      if (lined && starts_on && !first_face && !open && s.cap == LineCap::Round) {
        point(fx, fy, true, 0, 0);
        point(fx, fy, false, 1, 0);
      }
      open = false;
    };
    const double* p = path.pts.data();
    for (std::size_t v = 0; v < path.verbs.size(); ++v) {
      const double x = grid(m.xx * p[2 * v] + m.x0), y = grid(m.yy * p[2 * v + 1] + m.y0);
      if (path.verbs[v] == PathData::Move) {
        end_subpath();
        start();
        fx = px = x, fy = py = y;
        lined = first_face = false;
        continue;
      }
      lined = true;
      if (x == px && y == py) continue;
      // The segment's direction and length in the path's units, as cairo normalises them
      // (through the inverse of m).
      const double dx0 = (x - px) * (1.0 / m.xx), dy0 = (y - py) * (1.0 / m.yy);
      double mag, ux, uy;
      if (dx0 == 0) {
        ux = 0, uy = dy0 > 0 ? 1 : -1, mag = std::abs(dy0);
      } else if (dy0 == 0) {
        uy = 0, ux = dx0 > 0 ? 1 : -1, mag = std::abs(dx0);
      } else {
        mag = std::hypot(dx0, dy0), ux = dx0 / mag, uy = dy0 / mag;
      }
      double left = mag, ax = px, ay = py;
      while (left != 0) {
        const double step = std::min(remain, left);
        left -= step;
        const double bx = px + grid(ux * (mag - left) * m.xx), by = py + grid(uy * (mag - left) * m.yy);
        if (on) {
          if (!open) {
            point(ax, ay, true, 0, 0);
            first_face = first_face || starts_on;
          }
          point(bx, by, false, ux, uy);
          open = left == 0;  // a dash ending within the segment is capped there
        } else {
          open = false;
        }
        remain -= step;
        if (remain < kDashEnd) {
          if (++index == dash.size()) index = 0;
          on = !on;
          remain += dash[index];
        }
        ax = bx, ay = by;
      }
      if (on && !open) {
        point(x, y, true, 0, 0);
        point(x, y, false, ux, uy);
        open = true;
      }
      px = x, py = y;
    }
    end_subpath();
    return out;
  }
  // A dash or gap with less than this left ends (cairo's own margin: half a step of its fixed
  // point, 1/512 of a unit).
  static constexpr double kDashEnd = 1.0 / 512;

  // Bytes of the masks of pixels hidden by later strokes that one band of a queue holds (see
  // draw_banded); a queue whose masks would take more is drawn without them.
  static constexpr std::size_t kMaxHiddenBytes = std::size_t(8) << 20;
  static constexpr std::size_t kHiddenSegmentsPerColumn = 12;

  // What a run costs a band beside its segments (in segments): cairo set up and torn down.
  static constexpr std::size_t kBandRunWork = 8;

  // The runs of the stroke's segments whose paint can reach each band of kLayerBandRows target
  // rows within the stroke's rows [row0, row1): a segment from device row a to b reaches the
  // band [y0, y1) when max(a, b) >= y0 - reach and min(a, b) < y1 + reach. A run ends where the
  // next segment does not reach the band (or a move starts a new polyline), so the cap cairo
  // draws at its ends stays beyond reach. `out` holds a list per band.
  static void band_runs(const PathData& path, const QueuedStroke& q, const cairo_matrix_t& m, double oy, int h,
                        std::vector<BandRun>* out) {
    const int n_bands = (h + kLayerBandRows - 1) / kLayerBandRows;
    // The bands within the stroke's rows: [k_lo, k_hi].
    int k_lo = n_bands, k_hi = -1;
    for (int k = 0; k < n_bands; ++k) {
      const int y0 = k * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
      if (q.row1 <= y0 || q.row0 >= y1) continue;
      k_lo = std::min(k_lo, k), k_hi = k;
    }
    if (k_lo > k_hi) return;
    auto reaches = [&](int k, double a, double b) {
      const int y0 = k * kLayerBandRows, y1 = std::min(h, y0 + kLayerBandRows);
      return std::max(a, b) >= y0 - q.reach && std::min(a, b) < y1 + q.reach;
    };
    auto add = [&](int k, std::size_t v) {
      std::vector<BandRun>& list = out[k];
      if (!list.empty() && list.back().end == v) ++list.back().end;
      else list.push_back(BandRun{v, v + 1});
    };
    const double* pt = path.pts.data();
    double pdy = 0;
    const std::size_t n = path.verbs.size();
    for (std::size_t i = 0; i < n; ++i, pt += 2) {
      const double dy = m.yx * pt[0] + m.yy * pt[1] + m.y0 + oy;
      if (path.verbs[i] == PathData::Line) {
        // The bands near the segment's rows (all of them for a point beyond the numbers), each
        // tested as the rule says.
        const double lo = std::min(pdy, dy), hi = std::max(pdy, dy);
        const double first = std::floor((lo - q.reach) / kLayerBandRows) - 1;
        const double last = std::floor((hi + q.reach) / kLayerBandRows) + 1;
        int k0 = k_lo, k1 = k_hi;
        if (std::isfinite(first) && std::isfinite(last)) {
          k0 = static_cast<int>(std::clamp(first, double(k_lo), double(k_hi) + 1));
          k1 = static_cast<int>(std::clamp(last, double(k_lo) - 1, double(k_hi)));
        }
        for (int k = k0; k <= k1; ++k)
          if (reaches(k, pdy, dy)) add(k, i);
      }
      pdy = dy;
    }
  }

  // The style to stroke a node with: its own, or, when the pattern cairo dashes it with
  // (cairo_dashes) would cut its path into more than `most` dashes, a copy whose pattern is
  // that one with it and its offset stretched until the path holds that many (what such a
  // fine pattern shows is its share of ink, and that stays); kept until the end of the drawing,
  // as queued strokes point to it. A pattern cairo draws solid is left to it. Null when the
  // pattern has no length or the path no finite one: nothing of the stroke can be drawn.
  const PaintStyle* within_dash_bound(const Node& n, const PaintStyle& s, double most = kMaxDashes) {
    double sum = 0;
    for (double d : s.dash) sum += d;
    double length = 0;
    const double* g = n.g;
    switch (n.kind) {
      case NodeKind::Circle: length = 2 * M_PI * g[2]; break;
      case NodeKind::Ellipse: length = 2 * M_PI * std::max(g[2], g[3]); break;
      case NodeKind::Rect: length = 2 * (g[2] + g[3]); break;
      case NodeKind::Line: length = std::hypot(g[2] - g[0], g[3] - g[1]); break;
      case NodeKind::Path: {
        const auto& pts = doc_.paths[n.data].pts;
        for (std::size_t k = 2; k + 1 < pts.size(); k += 2) length += std::hypot(pts[k] - pts[k - 2], pts[k + 1] - pts[k - 1]);
        break;
      }
      default: break;
    }
    if (!(sum > 0)) return nullptr;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    std::vector<double> dash;
    double offset = 0;
    if (!cairo_dashes(s, m, dash, offset)) return std::isfinite(length) ? &s : nullptr;
    // Every entry taken as a dash begins one: half the entries of a period, whatever their
    // number (an odd count is taken twice, on and off in turn).
    double period = 0;
    for (double d : dash) period += d;
    const bool odd = dash.size() % 2;
    const double dashes = length / (odd ? 2 * period : period) * static_cast<double>(odd ? dash.size() : dash.size() / 2);
    if (!std::isfinite(dashes)) return nullptr;
    if (dashes <= most) return &s;
    PaintStyle& stretched = stretched_dash_styles_.emplace_back(s);
    const double by = dashes / most;
    for (double& d : dash) d *= by;
    stretched.dash = std::move(dash);
    stretched.dash_offset = offset * by;
    return &stretched;
  }

  // The style to stroke a node with: its own, or, when its stroke is wider than twice the
  // farthest any pixel of the target lies from the shape (and a pixel more), a copy of that
  // width: within the target, a stroke so wide covers what any wider one covers (the side of
  // each segment, the miter's side and the ends lie beyond every pixel, and the limit of a
  // miter does not depend on the width), and a width cairo's fixed point cannot hold is drawn
  // as the drawing says, not left out. Copies are kept until the end of the drawing, one per
  // style and power of two of that width.
  const PaintStyle* within_width_bound(const Node& n, const PaintStyle& s) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // The least stretch of a length under m.
    const double i = m.xx * m.xx + m.yx * m.yx, j = m.xy * m.xy + m.yy * m.yy;
    const double most = std::sqrt(0.5 * (i + j) + std::hypot(0.5 * (i - j), m.xx * m.xy + m.yx * m.yy));
    const double least = std::abs(m.xx * m.yy - m.yx * m.xy) / most;
    if (!(s.stroke_width * least > kWideStroke)) return &s;
    cairo_surface_t* target = cairo_get_group_target(cr_);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    const double tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    const Box dev = device_box(geometry_box(doc_, n.kind, n.g, n.data));
    const double far = std::hypot(std::max(dev.x1, tw - ox) - std::min(dev.x0, -ox),
                                  std::max(dev.y1, th - oy) - std::min(dev.y0, -oy));
    if (!std::isfinite(far) || !(least > 0)) return &s;
    // The width in device pixels, a power of two at least 2 * far + 2.
    const int power = std::max(0, std::ilogb(2 * far + 2) + 1);
    if (!(s.stroke_width * least > std::ldexp(1.0, power))) return &s;
    auto [it, fresh] = wide_styles_.try_emplace(std::make_pair(&s, power), s);
    if (fresh) it->second.stroke_width = std::ldexp(1.0, power) / least;
    return &it->second;
  }
  // Strokes at most this many device pixels wide are drawn as they are.
  static constexpr double kWideStroke = 65536;

  // A filled rectangle beyond the guard, cut to it in device space (axis-aligned transforms).
  void fill_guarded_rect(const Node& n, const PaintStyle& s, double alpha) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0 || s.fill.kind != Paint::Kind::Color) return;
    Box d = device_box(geometry_box(doc_, n.kind, n.g, n.data));
    if (d.empty() || std::isnan(d.x0) || std::isnan(d.x1) || std::isnan(d.y0) || std::isnan(d.y1)) return;
    double x0 = std::clamp(d.x0, -kGuard, kGuard), x1 = std::clamp(d.x1, -kGuard, kGuard);
    double y0 = std::clamp(d.y0, -kGuard, kGuard), y1 = std::clamp(d.y1, -kGuard, kGuard);
    if (!(x1 > x0) || !(y1 > y0) || !set_paint(s.fill, s.fill_opacity * alpha, Box{})) return;
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr_);
    cairo_set_matrix(cr_, &m);
  }

  // Markers: a small shape with plain colours, drawn on an image target under an
  // axis-aligned transform, is rendered once per sub-pixel phase (quarter pixels) and then
  // composited. Shapes seen once are drawn directly.
  bool try_stamp(const Node& n, const PaintStyle& s, bool fill, bool stroke, double alpha) {
    if (long_path(n) || !stamp_colours(s, fill, stroke)) return false;
    AlikeRun state;
    if (!stamp_state(state)) return false;
    const cairo_matrix_t& m = state.m;
    StampPlace p;
    if (!stamp_place(doc_, n, stamp_pad(s, stroke), m, p)) return false;
    // Runs of alike markers (the usual scatter) find their stamp without building a key.
    std::uint8_t flags = static_cast<std::uint8_t>(fill | (stroke << 1));
    bool family = marker_kind(n.kind);
    int phase = p.phase();
    if (family) {
      bool same = family_.valid && family_.kind == n.kind && family_.style == n.style && family_.flags == flags &&
                  family_.xx == m.xx && family_.yy == m.yy && std::memcmp(family_.g, n.g + 2, sizeof family_.g) == 0;
      if (same && family_.phase[phase]) {
        blit(*family_.phase[phase], state.target, p.ix, p.iy, alpha, state.dc);
        return true;
      }
      if (!same) {
        family_ = Family{};
        family_.valid = true;
        family_.kind = n.kind;
        family_.style = n.style;
        family_.flags = flags;
        family_.xx = m.xx;
        family_.yy = m.yy;
        std::memcpy(family_.g, n.g + 2, sizeof family_.g);
      }
    }
    if (!stamp_key(n, p, flags, m, key_)) return false;
    auto it = stamps_.find(key_);
    if (it == stamps_.end()) {
      if (stamps_.size() >= kMaxStamps) return false;
      if (seen_.find(key_) == seen_.end()) {
        if (seen_.size() < kMaxSeenKeys) seen_.insert(key_);
        return false;
      }
      it = stamps_.emplace(key_, make_stamp(n, s, fill, stroke, m.xx, m.yy, p.ax, p.ay, p.qx, p.qy)).first;
      it->second.id = static_cast<std::uint32_t>(stamp_list_.size());
      stamp_list_.push_back(&it->second);
    }
    if (family) family_.phase[phase] = &it->second;  // map nodes stay where they are
    blit(it->second, state.target, p.ix, p.iy, alpha, state.dc);
    return true;
  }

  // Whether the paints of style s that draw a shape (`fill`, `stroke`, as draw_shape decides
  // them) are plain colours, as a stamp's are.
  static bool stamp_colours(const PaintStyle& s, bool fill, bool stroke) {
    return !(fill && s.fill.kind != Paint::Kind::Color) && !(stroke && s.stroke.kind != Paint::Kind::Color);
  }
  // Whether shape n is a path of too many verbs for a stamp.
  bool long_path(const Node& n) const {
    return n.kind == NodeKind::Path && doc_.paths[n.data].verbs.size() > 64;
  }

  // How far a stamp's paint may reach beyond its geometry.
  static double stamp_pad(const PaintStyle& s, bool stroke) {
    return stroke ? s.stroke_width * (s.join == LineJoin::Miter ? std::max(1.0, s.miter_limit) : 1.0) : 0;
  }

  // The kinds whose stamps are found by marker family (kind, style, geometry after the anchor).
  static bool marker_kind(NodeKind k) { return k == NodeKind::Circle || k == NodeKind::Ellipse || k == NodeKind::Rect; }

  // The place of shape n under the axis-aligned matrix m, its paint reaching `pad` beyond its
  // geometry; false when the shape is no stamp's (empty, too large, or too far).
  static bool stamp_place(const Document& doc, const Node& n, double pad, const cairo_matrix_t& m, StampPlace& p) {
    const Box b = geometry_box(doc, n.kind, n.g, n.data);
    if (b.empty()) return false;
    if (!((b.x1 - b.x0 + 2 * pad) * m.xx <= kMaxStampSide) || !((b.y1 - b.y0 + 2 * pad) * m.yy <= kMaxStampSide))
      return false;
    p.ax = b.x0, p.ay = b.y0;
    if (n.kind == NodeKind::Circle || n.kind == NodeKind::Ellipse) p.ax = n.g[0], p.ay = n.g[1];
    const double dx = m.xx * p.ax + m.x0, dy = m.yy * p.ay + m.y0;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) > 1e6 || std::abs(dy) > 1e6) return false;
    const double fx = std::floor(dx), fy = std::floor(dy);
    p.qx = static_cast<int>((dx - fx) * 4 + 0.5), p.qy = static_cast<int>((dy - fy) * 4 + 0.5);
    p.ix = static_cast<int>(fx), p.iy = static_cast<int>(fy);
    if (p.qx == 4) p.qx = 0, ++p.ix;
    if (p.qy == 4) p.qy = 0, ++p.iy;
    return true;
  }

  // The key of a shape's stamp: kind, phase, paints, style, scale and the geometry relative to
  // the anchor. False for a kind no stamp is made of.
  bool stamp_key(const Node& n, const StampPlace& p, std::uint8_t flags, const cairo_matrix_t& m,
                 std::string& key) const {
    key.clear();
    auto put = [&](const void* v, std::size_t len) { key.append(static_cast<const char*>(v), len); };
    std::uint8_t head[4] = {static_cast<std::uint8_t>(n.kind), static_cast<std::uint8_t>(p.qx),
                            static_cast<std::uint8_t>(p.qy), flags};
    put(head, 4);
    put(&n.style, 4);
    put(&m.xx, 8);
    put(&m.yy, 8);
    const double ax = p.ax, ay = p.ay;
    double rel[6];
    int nrel = 0;
    switch (n.kind) {
      case NodeKind::Circle: rel[0] = n.g[2], nrel = 1; break;
      case NodeKind::Ellipse: rel[0] = n.g[2], rel[1] = n.g[3], nrel = 2; break;
      case NodeKind::Rect:
        rel[0] = n.g[2], rel[1] = n.g[3], rel[2] = n.g[4], rel[3] = n.g[5], nrel = 4;
        break;
      case NodeKind::Line: rel[0] = n.g[2] - ax, rel[1] = n.g[3] - ay, rel[2] = n.g[0] - ax, rel[3] = n.g[1] - ay, nrel = 4; break;
      case NodeKind::Path: {
        const PathData& path = doc_.paths[n.data];
        put(path.verbs.data(), path.verbs.size());
        for (std::size_t k = 0; k + 1 < path.pts.size(); k += 2) {
          double r2[2] = {path.pts[k] - ax, path.pts[k + 1] - ay};
          put(r2, 16);
        }
        break;
      }
      default: return false;
    }
    put(rel, sizeof(double) * static_cast<std::size_t>(nrel));
    return true;
  }

  Stamp make_stamp(const Node& n, const PaintStyle& s, bool fill, bool stroke, double sx, double sy, double ax,
                   double ay, int qx, int qy) {
    Stamp st;
    cairo_t* c = scratch();
    cairo_matrix_t m;
    cairo_matrix_init(&m, sx, 0, 0, sy, qx / 4.0 - sx * ax, qy / 4.0 - sy * ay);
    cairo_set_matrix(c, &m);
    const KeptTolerance kept(c);
    cairo_new_path(c);
    add_path(c, n.kind, n.g, n.data);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Box e;
    if (fill) {
      cairo_fill_extents(c, &x0, &y0, &x1, &y1);
      Box u;
      u.add(x0, y0), u.add(x1, y1);
      e.add(u, Transform{sx, 0, 0, sy, qx / 4.0 - sx * ax, qy / 4.0 - sy * ay});
    }
    if (stroke) {
      set_stroke(c, s);
      cairo_stroke_extents(c, &x0, &y0, &x1, &y1);
      Box u;
      u.add(x0, y0), u.add(x1, y1);
      e.add(u, Transform{sx, 0, 0, sy, qx / 4.0 - sx * ax, qy / 4.0 - sy * ay});
    }
    cairo_new_path(c);
    cairo_identity_matrix(c);
    if (!within_guard(e)) return st;  // empty, or not a size a stamp can have
    int ex0 = static_cast<int>(std::floor(e.x0)) - 1, ey0 = static_cast<int>(std::floor(e.y0)) - 1;
    int ex1 = static_cast<int>(std::ceil(e.x1)) + 1, ey1 = static_cast<int>(std::ceil(e.y1)) + 1;
    st.w = ex1 - ex0;
    st.h = ey1 - ey0;
    st.ox = ex0;
    st.oy = ey0;
    st.px.assign(static_cast<std::size_t>(st.w) * st.h, 0);
    cairo_surface_t* surf = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(st.px.data()),
                                                                CAIRO_FORMAT_ARGB32, st.w, st.h, st.w * 4);
    cairo_t* sc = cairo_create(surf);
    cairo_matrix_init(&m, sx, 0, 0, sy, qx / 4.0 - sx * ax - ex0, qy / 4.0 - sy * ay - ey0);
    cairo_set_matrix(sc, &m);
    add_path(sc, n.kind, n.g, n.data);
    if (fill) {
      const auto& col = s.fill.color;
      cairo_set_source_rgba(sc, col.r / 255.0, col.g / 255.0, col.b / 255.0, col.a / 255.0 * s.fill_opacity);
      cairo_set_fill_rule(sc, s.fill_rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      stroke ? cairo_fill_preserve(sc) : cairo_fill(sc);
    }
    if (stroke) {
      const auto& col = s.stroke.color;
      cairo_set_source_rgba(sc, col.r / 255.0, col.g / 255.0, col.b / 255.0, col.a / 255.0 * s.stroke_opacity);
      set_stroke(sc, s);
      cairo_stroke(sc);
    }
    cairo_destroy(sc);
    cairo_surface_flush(surf);
    cairo_surface_destroy(surf);
    st.span.assign(2 * static_cast<std::size_t>(st.h), 0);
    for (int y = 0; y < st.h; ++y) {
      const std::uint32_t* row = st.px.data() + static_cast<std::size_t>(y) * st.w;
      int a = 0, b = st.w;
      while (a < b && row[a] == 0) ++a;
      while (b > a && row[b - 1] == 0) --b;
      st.span[2 * y] = static_cast<std::uint16_t>(a);
      st.span[2 * y + 1] = static_cast<std::uint16_t>(b);
    }
    st.left = st.w, st.right = 0;
    for (int y = 0; y < st.h; ++y)
      if (st.span[2 * y] < st.span[2 * y + 1])
        st.left = std::min<int>(st.left, st.span[2 * y]), st.right = std::max<int>(st.right, st.span[2 * y + 1]);
    // The longest run of opaque pixels of each row.
    st.solid.assign(2 * static_cast<std::size_t>(st.h), 0);
    for (int y = 0; y < st.h; ++y) {
      const std::uint32_t* row = st.px.data() + static_cast<std::size_t>(y) * st.w;
      for (int x = 0; x < st.w;) {
        if (row[x] >> 24 != 255) {
          ++x;
          continue;
        }
        int e = x;
        while (e < st.w && row[e] >> 24 == 255) ++e;
        if (e - x > st.solid[2 * y + 1] - st.solid[2 * y]) {
          st.solid[2 * y] = static_cast<std::uint16_t>(x);
          st.solid[2 * y + 1] = static_cast<std::uint16_t>(e);
        }
        x = e;
      }
    }
    return st;
  }

  void blit(const Stamp& st, cairo_surface_t* target, int ix, int iy, double alpha, const DeviceClip& dc) {
    if (st.w == 0) return;
    if (!direct_ || direct_target_ != target) {
      end_direct();
      cairo_surface_flush(target);
      direct_ = true;
      direct_target_ = target;
    }
    std::uint32_t a255 = static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5);
    if (a255 == 0) return;
    const std::uint16_t clip = queue_clip(dc);
    if (blits_.empty()) blits_.reserve(kMaxQueuedBlits);
    blits_.push_back(Blit{st.id, ix + st.ox, iy + st.oy, clip, static_cast<std::uint8_t>(a255)});
    if (blits_.size() >= kMaxQueuedBlits) composite_blits();
  }

  // The index of clip `dc` for the next queued blit: the last clip queued if it is the same,
  // else a new one (the queue composited first when it holds as many clips as it can name).
  std::uint16_t queue_clip(const DeviceClip& dc) {
    if (blit_clips_.empty() || !same_clip(blit_clips_.back(), dc)) {
      if (blit_clips_.size() >= kMaxQueuedClips) composite_blits();
      blit_clips_.push_back(dc);
    }
    return static_cast<std::uint16_t>(blit_clips_.size() - 1);
  }

  // Where the queued blits land: the target's pixels and the device offset.
  struct Target {
    unsigned char* data = nullptr;
    int w = 0, h = 0, ox = 0, oy = 0;
    std::size_t stride = 0;
  };

  // Composites the queued blits in order. Many blits are cut into fixed bands of surface
  // rows, each band compositing the blits that reach it in their order: every pixel sees the
  // same operations in the same order whatever the number of threads.
  static bool same_clip(const DeviceClip& a, const DeviceClip& b) {
    return a.kind == b.kind && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
  }

  void composite_blits() {
    if (blits_.empty()) return;
    Target t;
    t.data = cairo_image_surface_get_data(direct_target_);
    if (t.data) {
      double offx = 0, offy = 0;
      cairo_surface_get_device_offset(direct_target_, &offx, &offy);
      t.w = cairo_image_surface_get_width(direct_target_);
      t.h = cairo_image_surface_get_height(direct_target_);
      t.stride = static_cast<std::size_t>(cairo_image_surface_get_stride(direct_target_));
      t.ox = static_cast<int>(std::lround(offx));
      t.oy = static_cast<int>(std::lround(offy));
      composite_all(t);
    }
    blits_.clear();
    blit_clips_.clear();
  }

  void composite_all(const Target& t) {
    constexpr std::size_t kParallelBlits = 2048;
    const int n_bands = (t.h + kBandRows - 1) / kBandRows;
    const std::vector<ClipPixels> clips = clip_pixels();
    if (blits_.size() < kParallelBlits || n_bands < 2) {
      for (const Blit& b : blits_) {
        BlitArea a;
        const Stamp& st = *stamp_list_[b.stamp];
        if (blit_area(b, st, clips[b.clip], t, 0, t.h, a)) composite(b, st, blit_clips_[b.clip], a, t, ~0u);
      }
      return;
    }
    // The blits copied out band by band (a blit reaching several bands into each), in queue
    // order: a band reads its own blits one after the other. Counted and copied in fixed
    // chunks of the queue on the worker pool.
    const std::size_t n = blits_.size(), bands = static_cast<std::size_t>(n_bands);
    const std::size_t n_chunks = (n + kBinBlits - 1) / kBinBlits;
    auto band_range = [&](const Blit& b, int& k0, int& k1) {
      const int r0 = std::clamp(b.y + t.oy, 0, t.h), r1 = std::clamp(b.y + stamp_list_[b.stamp]->h + t.oy, 0, t.h);
      k0 = r0 / kBandRows, k1 = r0 < r1 ? (r1 - 1) / kBandRows : k0 - 1;
    };
    std::vector<std::size_t> at(n_chunks * bands, 0);  // per chunk and band: its blits, then where they go
    parallel_for(n, kBinBlits, [&](std::size_t begin, std::size_t end) {
      std::size_t* count = at.data() + begin / kBinBlits * bands;
      for (std::size_t i = begin; i < end; ++i) {
        int k0, k1;
        band_range(blits_[i], k0, k1);
        for (int k = k0; k <= k1; ++k) ++count[k];
      }
    });
    std::vector<std::size_t> start(bands + 1, 0);
    for (std::size_t k = 0, total = 0; k < bands; ++k) {
      start[k] = total;
      for (std::size_t c = 0; c < n_chunks; ++c) {
        const std::size_t count = at[c * bands + k];
        at[c * bands + k] = total;
        total += count;
      }
      start[k + 1] = total;
    }
    // Kept across the composites of one render: its pages are written on the pool, once.
    binned_.resize(start[bands]);
    Blit* binned = binned_.data();
    parallel_for(n, kBinBlits, [&](std::size_t begin, std::size_t end) {
      std::size_t* next = at.data() + begin / kBinBlits * bands;
      for (std::size_t i = begin; i < end; ++i) {
        int k0, k1;
        band_range(blits_[i], k0, k1);
        for (int k = k0; k <= k1; ++k) binned[next[k]++] = blits_[i];
      }
    });
    // The last drawing of a render onto its pixmap: the PNG bands are encoded in the same job.
    PixmapPngBands* png = encode_in_last_composite_ && png_ && png_->pixels() == t.data && t.ox == 0 &&
                                  t.oy == 0 && t.stride == std::size_t(t.w) * 4
                              ? png_
                              : nullptr;
    auto composite_rows = [&](std::size_t k) {
      const int y0 = static_cast<int>(k) * kBandRows, y1 = std::min(t.h, y0 + kBandRows);
      composite_band(t, clips, y0, y1, binned + start[k], start[k + 1] - start[k]);
    };
    if (!png) {
      parallel_chunks(bands, composite_rows);
      return;
    }
    // The job's chunks: the compositing bands in order, each PNG band's encoding placed
    // kEncodeAfter compositing bands after the last one it reads (its rows and the row above),
    // so the threads take both kinds of work as they go and a PNG band's rows are mostly done
    // when its chunk is taken. An encoding waits for the rows still being composited (chunks
    // are taken in order, so those are under way on other threads; on one thread they are done).
    const std::size_t n_png = png->size();
    std::vector<std::atomic<std::uint32_t>> pending(n_png);  // compositing bands a PNG band waits for
    std::vector<std::pair<int, int>> reads(n_png);
    std::vector<std::ptrdiff_t> order;  // a compositing band k, or ~b for PNG band b
    order.reserve(bands + n_png);
    for (std::size_t b = 0, k = 0; b < n_png; ++b) {
      const int r0 = static_cast<int>(png->first_row(b)), r1 = static_cast<int>(png->end_row(b));
      reads[b] = {r0 > 0 ? r0 - 1 : 0, r1};
      const std::size_t first = static_cast<std::size_t>(reads[b].first / kBandRows);
      const std::size_t last = static_cast<std::size_t>((r1 - 1) / kBandRows);
      pending[b].store(static_cast<std::uint32_t>(last - first + 1));
      for (const std::size_t upto = std::min(bands, last + 1 + kEncodeAfter); k < upto; ++k)
        order.push_back(static_cast<std::ptrdiff_t>(k));
      if (b + 1 == n_png)
        for (; k < bands; ++k) order.push_back(static_cast<std::ptrdiff_t>(k));
      order.push_back(~static_cast<std::ptrdiff_t>(b));
    }
    parallel_chunks(order.size(), [&](std::size_t i) {
      if (order[i] >= 0) {
        const auto k = static_cast<std::size_t>(order[i]);
        const int y0 = static_cast<int>(k) * kBandRows, y1 = std::min(t.h, y0 + kBandRows);
        // Counted off even when compositing fails, so no encoding waits for ever (the job
        // then fails with the compositing's error).
        struct CountOff {
          std::vector<std::atomic<std::uint32_t>>& pending;
          const std::vector<std::pair<int, int>>& reads;
          int y0, y1;
          ~CountOff() {
            for (std::size_t b = 0; b < pending.size(); ++b)
              if (reads[b].first < y1 && y0 < reads[b].second) pending[b].fetch_sub(1, std::memory_order_release);
          }
        } count_off{pending, reads, y0, y1};
        composite_rows(k);
        return;
      }
      const auto b = static_cast<std::size_t>(~order[i]);
      for (int spins = 0; pending[b].load(std::memory_order_acquire) != 0; ++spins) {
        if (spins < 256) {
#if defined(__SSE2__)
          _mm_pause();
#endif
        } else {
          std::this_thread::yield();
        }
      }
      png->encode(b);
    });
  }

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
  std::vector<ClipPixels> clip_pixels() const {
    std::vector<ClipPixels> out;
    out.reserve(blit_clips_.size());
    for (const DeviceClip& dc : blit_clips_) {
      ClipPixels cp{dc, 0, 0, 0, 0};
      if (dc.kind == DeviceClip::Kind::Rect) {
        cp.x0 = static_cast<int>(std::floor(dc.x0)), cp.y0 = static_cast<int>(std::floor(dc.y0));
        cp.x1 = static_cast<int>(std::ceil(dc.x1)), cp.y1 = static_cast<int>(std::ceil(dc.y1));
      }
      out.push_back(cp);
    }
    return out;
  }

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
  static bool row_span(const Stamp& st, const BlitArea& a, int y, int& rx0, int& rx1) {
    rx0 = std::max(a.x0, a.dx0 + st.span[2 * (y - a.dy0)]);
    rx1 = std::min(a.x1, a.dx0 + st.span[2 * (y - a.dy0) + 1]);
    return rx0 < rx1;
  }

  // One band of surface rows [y0, y1): its blits `list` (in queue order) composited in order,
  // each row of a blit left out when later blits of the band cover all its painted pixels with
  // opaque ones. Such a pixel ends up as the last opaque pixel put on it whatever lay below, so
  // the rows left out change nothing. The blits are looked at from the last one back, with a
  // bit per pixel of the band for "an opaque pixel of a later blit lands here".
  void composite_band(const Target& t, const std::vector<ClipPixels>& clips, int y0, int y1, const Blit* list,
                      std::size_t count) const {
    // A row of bits, bit x at byte x / 8, read and written eight bytes at a time (hence the
    // padding).
    const std::size_t row_bytes = (static_cast<std::size_t>(t.w) + 7) / 8 + 8;
    std::vector<std::uint8_t> covered(row_bytes * static_cast<std::size_t>(y1 - y0), 0);
    // The same, a column at a time: bit r of column x for band row y0 + r. A blit whose rows
    // are covered in every column it paints is left out without looking at its rows.
    static_assert(kBandRows <= 16);
    std::vector<std::uint16_t> columns(static_cast<std::size_t>(t.w), 0);
    std::vector<std::uint32_t> rows(count, 0);  // per blit: bit r set when band row y0 + r is drawn
    for (std::size_t j = count; j-- > 0;) {
      const Blit& b = list[j];
      const Stamp& st = *stamp_list_[b.stamp];
      BlitArea a;
      if (!blit_area(b, st, clips[b.clip], t, y0, y1, a)) continue;
      std::uint32_t drawn = 0;
      // Surface columns: the painted span of a row and its opaque run, cut to the area.
      const int ox = a.dx0 + t.ox, lo = a.x0 + t.ox, hi = a.x1 + t.ox;
      int r = a.y0 + t.oy - y0;
      const int c0 = std::max(lo, ox + st.left), c1 = std::min(hi, ox + st.right);
      const auto need = static_cast<std::uint16_t>(((std::uint32_t{1} << (a.y1 - a.y0)) - 1) << r);
      if (c0 >= c1 || all_columns(columns.data() + c0, c1 - c0, need)) continue;
      const std::uint16_t* span = st.span.data() + 2 * (a.y0 - a.dy0);
      const std::uint16_t* solid = st.solid.data() + 2 * (a.y0 - a.dy0);
      std::uint8_t* bits = covered.data() + row_bytes * static_cast<std::size_t>(r);
      for (int y = a.y0; y < a.y1; ++y, ++r, span += 2, solid += 2, bits += row_bytes) {
        const int s0 = std::max(lo, ox + span[0]), s1 = std::min(hi, ox + span[1]);
        if (s0 >= s1 || all_bits(bits, s0, s1)) continue;
        drawn |= std::uint32_t{1} << r;
        if (!a.plain) continue;
        const int o0 = std::max(s0, ox + solid[0]), o1 = std::min(s1, ox + solid[1]);
        if (o0 < o1) {
          set_bits(bits, o0, o1);
          const auto bit = static_cast<std::uint16_t>(1u << r);
          for (int x = o0; x < o1; ++x) columns[static_cast<std::size_t>(x)] |= bit;
        }
      }
      rows[j] = drawn;
    }
    for (std::size_t j = 0; j < count; ++j) {
      if (!rows[j]) continue;
      const Blit& b = list[j];
      const Stamp& st = *stamp_list_[b.stamp];
      BlitArea a;
      blit_area(b, st, clips[b.clip], t, y0, y1, a);
      composite(b, st, blit_clips_[b.clip], a, t, rows[j], y0);
    }
  }

  // Whether every one of n columns has the bits of `need` set.
  static bool all_columns(const std::uint16_t* col, int n, std::uint16_t need) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i nv = _mm_set1_epi16(static_cast<short>(need));
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nv), nv)) != 0xFFFF) return false;
    }
#endif
    for (; i < n; ++i)
      if ((col[i] & need) != need) return false;
    return true;
  }

  // Whether bits [x0, x1) of a row of bits are all set; sets them.
  static bool all_bits(const std::uint8_t* bits, int x0, int x1) {
    for (; x0 < x1; x0 += 56) {
      const int n = std::min(56, x1 - x0);
      std::uint64_t v;
      std::memcpy(&v, bits + (x0 >> 3), 8);
      const std::uint64_t m = ((std::uint64_t{1} << n) - 1) << (x0 & 7);
      if ((v & m) != m) return false;
    }
    return true;
  }
  static void set_bits(std::uint8_t* bits, int x0, int x1) {
    for (; x0 < x1; x0 += 56) {
      const int n = std::min(56, x1 - x0);
      std::uint64_t v;
      std::memcpy(&v, bits + (x0 >> 3), 8);
      v |= ((std::uint64_t{1} << n) - 1) << (x0 & 7);
      std::memcpy(bits + (x0 >> 3), &v, 8);
    }
  }

  // One blit within its area; with `row0` a band's first surface row, only the rows whose bit
  // (surface row - row0) is set in `rows` (~0u: every row of the area).
  static void composite(const Blit& b, const Stamp& st, const DeviceClip& dc, const BlitArea& a, const Target& t,
                        std::uint32_t rows, int row0 = 0) {
    const int dx0 = a.dx0, dy0 = a.dy0, y0 = a.y0, y1 = a.y1;
    const bool clip = a.clip;
    const std::uint32_t a255 = b.a255;
    auto skip = [&](int y) { return rows != ~0u && !(rows >> (y + t.oy - row0) & 1u); };
    auto src_at = [&](int y, int rx0) {
      return st.px.data() + static_cast<std::size_t>(y - dy0) * st.w + (rx0 - dx0);
    };
    auto dst_at = [&](int y, int rx0) {
      return reinterpret_cast<std::uint32_t*>(t.data + static_cast<std::size_t>(y + t.oy) * t.stride) + (rx0 + t.ox);
    };
    // An opaque blit inside the clip's whole pixels: its rows composited as they are (what the
    // general loop below computes for it, without the coverage arithmetic).
    if (a.plain) {
      for (int y = y0; y < y1; ++y) {
        int rx0, rx1;
        if (!skip(y) && row_span(st, a, y, rx0, rx1)) over_span(dst_at(y, rx0), src_at(y, rx0), rx1 - rx0);
      }
      return;
    }
    auto cover = [](int p, double lo, double hi) -> std::uint32_t {
      if (p >= lo && p + 1.0 <= hi) return 255;
      double c = std::min(p + 1.0, hi) - std::max(double(p), lo);
      return static_cast<std::uint32_t>(std::clamp(c, 0.0, 1.0) * 255 + 0.5);
    };
    for (int y = y0; y < y1; ++y) {
      if (skip(y)) continue;
      std::uint32_t cy = clip ? cover(y, dc.y0, dc.y1) : 255;
      std::uint32_t row_mul = (cy * a255 + 127) / 255;
      if (row_mul == 0) continue;
      int rx0, rx1;
      if (!row_span(st, a, y, rx0, rx1)) continue;
      const std::uint32_t* src = src_at(y, rx0);
      std::uint32_t* dst = dst_at(y, rx0);
      bool edge_x = clip && (rx0 < dc.x0 + 1 || rx1 > dc.x1 - 1);
      if (row_mul == 255 && !edge_x) {
        over_span(dst, src, rx1 - rx0);
      } else {
        for (int x = 0; x < rx1 - rx0; ++x) {
          std::uint32_t s = src[x];
          if (!s) continue;
          std::uint32_t mul = row_mul;
          if (edge_x) mul = (mul * cover(rx0 + x, dc.x0, dc.x1) + 127) / 255;
          if (mul != 255) s = mul_un8x4(s, mul);
          if (s) dst[x] = over(s, dst[x]);
        }
      }
    }
  }

  // -------------------------------------------------------------- text

  struct Placed {
    double x, y;  // pen position of the run's first glyph
    double width;
  };

  double run_width(const TextRun& r) {
    Font* f = font();
    if (!f) return 0;
    layout::FontMetrics fm{&f->metrics()};
    return layout::FontMetrics::text_width(&fm, r.text.data(), r.text.size(), r.font_size);
  }

  double baseline_shift(const TextRun& r, const Font& f) {
    double k = r.font_size / f.upem();
    switch (r.baseline) {
      case Baseline::Auto:
      case Baseline::Alphabetic: return 0;
      case Baseline::Hanging: return 0.8 * f.ascent() * k;
      case Baseline::TextBeforeEdge: return f.ascent() * k;
      case Baseline::Central: return (f.ascent() - f.descent()) / 2 * k;
      case Baseline::Middle: return f.x_height() / 2 * k;
      case Baseline::TextAfterEdge:
      case Baseline::Ideographic: return -f.descent() * k;
      case Baseline::Mathematical: return 0.5 * f.ascent() * k;
    }
    return 0;
  }

  // Pen positions of every run: chunks start at runs with an absolute position, and each
  // chunk is shifted by its anchor.
  std::vector<Placed> place(const Text& t) {
    std::vector<Placed> out(t.runs.size());
    double px = 0, py = 0;
    std::size_t chunk_start = 0;
    auto finish = [&](std::size_t end) {
      if (chunk_start >= end) return;
      Anchor a = t.runs[chunk_start].anchor;
      if (a == Anchor::Start) return;
      double x_begin = out[chunk_start].x, x_end = out[end - 1].x + out[end - 1].width;
      double shift = a == Anchor::Middle ? (x_end - x_begin) / 2 : (x_end - x_begin);
      for (std::size_t k = chunk_start; k < end; ++k) out[k].x -= shift;
    };
    for (std::size_t i = 0; i < t.runs.size(); ++i) {
      const TextRun& r = t.runs[i];
      if (i > 0 && (r.x || r.y)) {
        finish(i);
        chunk_start = i;
      }
      if (r.x) px = *r.x;
      if (r.y) py = *r.y;
      px += r.dx;
      py += r.dy;
      double w = run_width(r);
      out[i] = Placed{px, py, w};
      px += w;
    }
    finish(t.runs.size());
    return out;
  }

  Box text_box(const Text& t, const std::vector<Placed>& placed) {
    Box b;
    Font* f = font();
    if (!f) return b;
    for (std::size_t i = 0; i < t.runs.size(); ++i) {
      const TextRun& r = t.runs[i];
      double k = r.font_size / f->upem();
      double y = placed[i].y + baseline_shift(r, *f);
      b.add(placed[i].x, y - f->ascent() * k);
      b.add(placed[i].x + placed[i].width, y + f->descent() * k);
    }
    return b;
  }

  // What draw_text does with run i of t placed at `placed`: false when it draws nothing, else
  // whether it fills and strokes, its baseline and the scale of its outlines, and its glyphs
  // (those that can meet the visible region) in run_glyphs_.
  struct RunSetup {
    bool fill, stroke;
    double y, k;
  };
  bool setup_run(const Text& t, const std::vector<Placed>& placed, std::size_t i, Font& f, RunSetup& out) {
    const TextRun& r = t.runs[i];
    const PaintStyle& s = doc_.styles[r.style];
    if (!paints(s) || !(r.font_size > 0) || !(r.font_size < 1e6)) return false;
    float scale = static_cast<float>(r.font_size) / static_cast<float>(f.upem());
    double k = r.font_size / f.upem();
    {
      Box run;
      run.add(placed[i].x, placed[i].y - 2 * r.font_size);
      run.add(placed[i].x + placed[i].width, placed[i].y + 2 * r.font_size);
      if (!within_guard(device_box(run)) || r.font_size * device_scale() > 1e5) return false;
    }
    bool fill = s.fill.kind != Paint::Kind::None && s.fill_opacity > 0;
    bool stroke = s.stroke.kind != Paint::Kind::None && s.stroke_opacity > 0;
    // Only glyphs whose box (grown by the stroke's reach) meets the visible region are added
    // to the path: what lies outside the pixmap or the clip costs nothing to draw.
    double vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;
    cairo_clip_extents(cr_, &vx0, &vy0, &vx1, &vy1);
    double reach = stroke ? s.stroke_width * std::max(1.0, s.miter_limit) + 1 : 1;
    if (!(reach < HUGE_VAL)) reach = HUGE_VAL;  // (a NaN width too: then nothing is left out)
    vx0 -= reach, vy0 -= reach, vx1 += reach, vy1 += reach;
    double pen = placed[i].x;
    double y = placed[i].y + baseline_shift(r, f);
    const auto& fm = f.metrics();
    run_glyphs_.clear();
    for (std::size_t pos = 0; pos < r.text.size();) {
      std::uint32_t cp = layout::utf8_next(r.text.data(), r.text.size(), pos);
      std::uint16_t glyph = fm.glyph_for(cp);
      const Font::Outline* o = f.outline(scratch(), glyph, r.bold);
      // The outline is drawn scaled by (k, -k) from the pen.
      if (o && o->path->num_data > 0 && pen + k * o->x1 >= vx0 && pen + k * o->x0 <= vx1 &&
          y - k * o->y0 >= vy0 && y - k * o->y1 <= vy1)
        run_glyphs_.push_back(PlacedGlyph{o, pen});
      pen += static_cast<double>(static_cast<float>(fm.advance(glyph)) * scale);
    }
    out = RunSetup{fill, stroke, y, k};
    return true;
  }

  // Text node `node` (t) drawn with opacity alpha.
  void draw_text(std::uint32_t node, const Text& t, double alpha) {
    Font* f = font();
    if (!f) return;
    // The coverage of text fills taken before stays queued: this text's may join it.
    end_blits();
    if (!strokes_.empty()) flush_strokes();
    if (node >= planned_to_ && node < siblings_end_) plan_texts(node);
    if (take_plans(node, alpha)) return;
    flush_text_fills();
    auto placed = place(t);
    cairo_matrix_t base;
    cairo_get_matrix(cr_, &base);
    Box box = text_box(t, placed);
    for (std::size_t i = 0; i < t.runs.size(); ++i) {
      const PaintStyle& s = doc_.styles[t.runs[i].style];
      RunSetup run;
      if (!setup_run(t, placed, i, *f, run)) continue;
      cairo_new_path(cr_);
      append_glyphs(cr_, base, run_glyphs_.data(), run_glyphs_.size(), run.y, run.k);
      if (run.fill && set_paint(s.fill, s.fill_opacity * alpha, box)) {
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        run.stroke ? cairo_fill_preserve(cr_) : cairo_fill(cr_);
      }
      if (run.stroke && set_paint(s.stroke, s.stroke_opacity * alpha, box)) {
        set_stroke(cr_, s);
        cairo_stroke(cr_);
      }
      cairo_new_path(cr_);
    }
  }

  // The outlines of a run's glyphs added to the path of `c`, whose matrix is `base` (the user
  // space of the text), each scaled by (k, -k) from its pen position on the baseline y.
  static void append_glyphs(cairo_t* c, const cairo_matrix_t& base, const PlacedGlyph* glyphs, std::size_t n,
                            double y, double k) {
    for (std::size_t g = 0; g < n; ++g) {
      cairo_translate(c, glyphs[g].pen, y);
      cairo_scale(c, k, -k);
      cairo_append_path(c, glyphs[g].outline->path);
      cairo_set_matrix(c, &base);
    }
  }

  // -------------------------------------------------------------- images

  void draw_image(const Node& n, double alpha) {
    const Image& img = doc_.images[n.data];
    const DecodedImage& d = *img.pixels;
    end_direct();
    if (!within_guard(device_box(geometry_box(doc_, n.kind, n.g, n.data)))) return;
    int w = static_cast<int>(d.width), h = static_cast<int>(d.height);
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surf);
      return;
    }
    cairo_surface_flush(surf);
    unsigned char* data = cairo_image_surface_get_data(surf);
    int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      const std::uint8_t* src = d.rgba.data() + static_cast<std::size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x) {
        std::uint32_t r = src[4 * x], g = src[4 * x + 1], b = src[4 * x + 2], a = src[4 * x + 3];
        std::uint32_t p = (a << 24) | (r << 16) | (g << 8) | b;
        row[x] = a == 255 ? p : (mul_un8x4(p | 0xff000000u, a) & 0x00ffffffu) | (a << 24);
      }
    }
    cairo_surface_mark_dirty(surf);
    double vb[4] = {0, 0, double(w), double(h)};
    double x = n.g[0], y = n.g[1], vw = n.g[2], vh = n.g[3];
    // The image placed by its preserveAspectRatio, clipped to its viewport.
    double sx = vw / vb[2], sy = vh / vb[3], tx = x, ty = y;
    if (img.aspect.align != 0) {
      double s = img.aspect.slice ? std::max(sx, sy) : std::min(sx, sy);
      int ax = (img.aspect.align - 1) % 3, ay = (img.aspect.align - 1) / 3;
      double ew = vw - vb[2] * s, eh = vh - vb[3] * s;
      tx += ax == 1 ? ew / 2 : ax == 2 ? ew : 0;
      ty += ay == 1 ? eh / 2 : ay == 2 ? eh : 0;
      sx = sy = s;
    }
    cairo_save(cr_);
    cairo_rectangle(cr_, x, y, vw, vh);
    cairo_clip(cr_);
    cairo_translate(cr_, tx, ty);
    cairo_scale(cr_, sx, sy);
    cairo_set_source_surface(cr_, surf, 0, 0);
    cairo_pattern_t* pat = cairo_get_source(cr_);
    cairo_pattern_set_filter(pat, img.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr_, 0, 0, w, h);
    cairo_clip(cr_);
    cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
    cairo_surface_destroy(surf);
  }
};

// Renders into a zeroed buffer owned by the caller.
Result<Unit, RasterizeError> render_into(const Document& doc, unsigned char* data, std::uint32_t width,
                                         std::uint32_t height, int stride, double scale,
                                         PixmapPngBands* png = nullptr) {
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                          static_cast<int>(height), stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return err(RasterizeError{"pixmap allocation"});
  }
  cairo_t* cr = cairo_create(surface);
  double s = static_cast<double>(static_cast<float>(scale));
  cairo_scale(cr, s, s);
  {
    Renderer r(doc, cr, png);
    r.draw_root();
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return Unit{};
}

struct Buffer {
  std::unique_ptr<unsigned char, FreeDeleter> data;
  int stride = 0;
};

// Bytes of a pixmap cleared per chunk of the worker pool.
constexpr std::size_t kClearBytes = std::size_t(1) << 19;

Result<Buffer, RasterizeError> allocate_pixmap(std::uint32_t width, std::uint32_t height, double scale) {
  if (!std::isfinite(scale) || !(scale > 0))
    return err(RasterizeError{"scale must be finite and above 0, got " + number_text(scale)});
  if (width == 0 || height == 0 || width >= (1u << 29) || width > kMaxPixmapSide || height > kMaxPixmapSide ||
      std::uint64_t(width) * height > kMaxPixmapPixels)
    return err(RasterizeError{"pixmap allocation"});
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  if (stride <= 0 || static_cast<std::uint64_t>(stride) != 4ull * width) return err(RasterizeError{"pixmap allocation"});
  Buffer b;
  b.stride = stride;
  std::size_t bytes = static_cast<std::size_t>(stride) * height;
  b.data.reset(static_cast<unsigned char*>(std::malloc(bytes)));
  if (!b.data) return err(RasterizeError{"pixmap allocation"});
  // Cleared in bands on the worker pool: the first touch of a large pixmap's pages is spread
  // over the threads instead of falling on whoever draws first.
  unsigned char* data = b.data.get();
  parallel_for(bytes, kClearBytes, [&](std::size_t begin, std::size_t end) { std::memset(data + begin, 0, end - begin); });
  return b;
}

}  // namespace

Result<Pixmap, RasterizeError> render_document_pixmap(const Document& doc, std::uint32_t width, std::uint32_t height,
                                                      double scale) {
  auto buf = allocate_pixmap(width, height, scale);
  if (!buf.ok()) return err(std::move(buf).error());
  auto r = render_into(doc, buf->data.get(), width, height, buf->stride, scale);
  if (!r.ok()) return err(std::move(r).error());
  Pixmap p;
  p.width = width;
  p.height = height;
  p.stride = static_cast<std::size_t>(buf->stride);
  p.data.assign(buf->data.get(), buf->data.get() + p.stride * height);
  return p;
}

Result<std::vector<std::uint8_t>, RasterizeError> render_document_png(const Document& doc, std::uint32_t width,
                                                                     std::uint32_t height, double scale) {
  auto buf = allocate_pixmap(width, height, scale);
  if (!buf.ok()) return err(std::move(buf).error());
  // Bands whose rows the last composite finishes are encoded by it; the rest after the drawing.
  PixmapPngBands bands(buf->data.get(), width, height, kRasterPngLevel);
  auto r = render_into(doc, buf->data.get(), width, height, buf->stride, scale, &bands);
  if (!r.ok()) return err(std::move(r).error());
  auto png = bands.finish();
  if (!png.ok()) return err(RasterizeError{"encode_png: " + png.error()});
  return std::move(png).value();
}

Result<std::vector<std::uint8_t>, RasterizeError> svg_to_png(std::string_view svg, std::uint32_t width,
                                                            std::uint32_t height, double scale) {
  auto doc = read_svg(svg);
  if (!doc.ok()) return err(std::move(doc).error());
  return render_document_png(doc.value(), width, height, scale);
}

Result<std::vector<std::uint8_t>, RasterizeError> svg_to_png(std::string&& svg, std::uint32_t width,
                                                            std::uint32_t height, double scale) {
  std::string text = std::move(svg);
  auto doc = parse_svg_in_place(text);
  if (!doc.ok()) return err(RasterizeError{"svg parse: " + doc.error()});
  return render_document_png(doc.value(), width, height, scale);
}

Result<std::vector<std::uint8_t>, RasterizeError> rasterize_svg_png(std::string&& svg, double scale) {
  std::string text = std::move(svg);
  auto parsed = parse_svg_in_place(text);
  if (!parsed.ok()) return err(RasterizeError{"svg parse: " + parsed.error()});
  auto& doc = parsed;
  // The intrinsic size as single-precision values, widened again.
  double w = static_cast<double>(static_cast<float>(doc->width));
  double h = static_cast<double>(static_cast<float>(doc->height));
  return render_document_png(doc.value(), pixel_size(w, scale), pixel_size(h, scale), scale);
}

}  // namespace tvx::raster
