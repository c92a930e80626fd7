// The gradients of the renderer. A gradient paint is cairo's linear or radial pattern, unless
// drawing it would cost cairo's image back end more stop lookups than the paint has pixels many
// times over: that back end finds a pixel's pair of stops by walking the stops from the first
// each time a pixel's position leaves the pair before (along a row of a radial gradient, or of a
// linear one not parallel to the rows, about once a pixel when the stops are dense), so its work
// is the stops times the pixels. Such a paint is drawn from the gradient evaluated here instead,
// pixel by pixel on the worker pool with the back end's own reading of the stops and spread, and
// applied as an image: its colours are those of the pattern to a step of a colour channel or so,
// whatever the stops.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/clamped.hpp"
#include "raster/renderer.hpp"

namespace tvx::raster::detail {

namespace {

using limits::kGradientLookupsFloor;
using limits::kGradientLookupsPerPixel;
using limits::kGradientPixels;

// Rows of the evaluated image per chunk of the worker pool.
constexpr std::size_t kGradientRows = 16;
// An image of at least this many pixels reads its colours from a table of every position.
constexpr std::size_t kGradientTablePixels = std::size_t{1} << 16;

// Positions along a gradient are 16.16 fixed point, as the back end holds them: 0 the first end,
// kOne the other.
constexpr std::int64_t kOne = 65536;

// A gradient's stops as cairo hands them to pixman: each at its offset rounded to the fixed point,
// its colour in 16 bits a channel with the paint's opacity in the alpha, and a stop beyond each
// end (the end's own colour for a padded gradient, the other end's stop a period away for a
// repeated one, its own stop mirrored for a reflected one).
struct GradientStops {
  struct Stop {
    std::int64_t x;
    float a, r, g, b;  // 0 to 255
  };
  Gradient::Spread spread;
  std::vector<Stop> stops;  // the outer stops first and last

  GradientStops(const Gradient& g, double opacity) : spread(g.spread) {
    const std::size_t n = g.stops.size();
    stops.resize(n + 2);
    for (std::size_t i = 0; i < n; ++i) {
      const GradientStop& s = g.stops[i];
      Stop& d = stops[i + 1];
      d.x = static_cast<std::int64_t>(std::nearbyint(s.offset * kOne));
      // (cairo's colour channels: a double in [0, 1] times 65535, plus a half, cut)
      auto channel = [](double v) { return static_cast<float>(clamped<std::uint16_t>(v * 65535.0 + 0.5)); };
      d.a = channel(s.color.a / 255.0 * opacity) * (1.0f / 257.0f);
      d.r = channel(s.color.r / 255.0) * (1.0f / 257.0f);
      d.g = channel(s.color.g / 255.0) * (1.0f / 257.0f);
      d.b = channel(s.color.b / 255.0) * (1.0f / 257.0f);
    }
    Stop& before = stops.front();
    Stop& after = stops.back();
    const Stop first = stops[1], last = stops[n];
    switch (spread) {
      case Gradient::Spread::Pad:
        before = first, before.x = kUnbounded0;
        after = last, after.x = kUnbounded1;
        break;
      case Gradient::Spread::Repeat:
        before = last, before.x = last.x - kOne;
        after = first, after.x = first.x + kOne;
        break;
      case Gradient::Spread::Reflect:
        before = first, before.x = -first.x;
        after = last, after.x = 2 * kOne - last.x;
        break;
    }
  }

  // A position as the spread reads it: a padded gradient's kept to its ends (beyond them its
  // colours are the ends'), a repeated one's to its first period, a reflected one's to its first
  // two (one each way). Every kept position is a table index.
  std::int64_t kept(std::int64_t pos) const {
    switch (spread) {
      case Gradient::Spread::Pad: return std::clamp<std::int64_t>(pos, 0, kOne);
      case Gradient::Spread::Repeat: return pos & 0xffff;
      case Gradient::Spread::Reflect: return pos & 0x1ffff;
    }
    return pos;
  }
  std::size_t table_size() const {
    return spread == Gradient::Spread::Pad ? kOne + 1 : spread == Gradient::Spread::Repeat ? kOne : 2 * kOne;
  }

  static constexpr std::int64_t kUnbounded0 = std::numeric_limits<std::int32_t>::min();
  static constexpr std::int64_t kUnbounded1 = std::numeric_limits<std::int32_t>::max();
};

// The colour at a kept position as pixman's gradient walker finds it: the pair of stops around the
// position (kept while the positions stay between them), the colour interpolated between them in
// single precision and premultiplied.
class GradientWalker {
 public:
  explicit GradientWalker(const GradientStops& s) : s_(s) {}

  // The premultiplied ARGB32 pixel at a kept position.
  std::uint32_t pixel(std::int64_t pos) {
    if (!(pos >= left_ && pos < right_)) reload(pos);
    const float y = static_cast<float>(pos) * (1.0f / 65536.0f);
    const float a = as_ * y + ab_;
    const auto byte = [](float v) {
      v += 0.5f;
      return v >= 255.0f ? 255u : v >= 0.0f ? static_cast<std::uint32_t>(v) : 0u;
    };
    return byte(a) << 24 | byte(a * (rs_ * y + rb_)) << 16 | byte(a * (gs_ * y + gb_)) << 8 | byte(a * (bs_ * y + bb_));
  }

 private:
  void reload(std::int64_t pos) {
    const auto& stops = s_.stops;
    // The position within its period, a mirrored period read backwards.
    std::int64_t x = s_.spread == Gradient::Spread::Pad ? pos : pos & 0xffff;
    const bool mirrored = s_.spread == Gradient::Spread::Reflect && (pos & 0x10000) != 0;
    if (mirrored) x = kOne - x;
    // The first stop past x (the one beyond the far end when there is none).
    std::size_t lo = 1, hi = stops.size() - 1;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (x < stops[mid].x) hi = mid;
      else lo = mid + 1;
    }
    const GradientStops::Stop* l = &stops[lo - 1];
    const GradientStops::Stop* r = &stops[lo];
    std::int64_t lx = l->x, rx = r->x;
    const bool unbounded = lx == GradientStops::kUnbounded0 || rx == GradientStops::kUnbounded1;
    if (mirrored) {
      const std::int64_t t = kOne - rx;
      rx = kOne - lx;
      lx = t;
      std::swap(l, r);
      x = kOne - x;
    }
    // (the pair's positions where `pos` lies)
    if (s_.spread != Gradient::Spread::Pad) lx += pos - x, rx += pos - x;
    left_ = lx;
    right_ = rx;
    const float fl = static_cast<float>(lx) * (1.0f / 65536.0f), fr = static_cast<float>(rx) * (1.0f / 65536.0f);
    if ((-FLT_MIN < fr - fl && fr - fl < FLT_MIN) || unbounded) {
      as_ = rs_ = gs_ = bs_ = 0;
      ab_ = (l->a + r->a) / 2.0f;
      rb_ = (l->r + r->r) / 510.0f;
      gb_ = (l->g + r->g) / 510.0f;
      bb_ = (l->b + r->b) / 510.0f;
    } else {
      const float w = 1.0f / (fr - fl);
      ab_ = (l->a * fr - r->a * fl) * w;
      rb_ = (l->r * fr - r->r * fl) * w * (1.0f / 255.0f);
      gb_ = (l->g * fr - r->g * fl) * w * (1.0f / 255.0f);
      bb_ = (l->b * fr - r->b * fl) * w * (1.0f / 255.0f);
      as_ = (r->a - l->a) * w;
      rs_ = (r->r - l->r) * w * (1.0f / 255.0f);
      gs_ = (r->g - l->g) * w * (1.0f / 255.0f);
      bs_ = (r->b - l->b) * w * (1.0f / 255.0f);
    }
  }

  const GradientStops& s_;
  std::int64_t left_ = 1, right_ = 0;  // the positions of the pair held (none yet)
  float as_ = 0, ab_ = 0, rs_ = 0, rb_ = 0, gs_ = 0, gb_ = 0, bs_ = 0, bb_ = 0;
};

}  // namespace

bool Renderer::set_gradient(const Gradient& g, double opacity, const Box& box, bool stroke) {
  Transform to_user = g.transform;
  if (!g.user_space) {
    if (box.empty() || box.x1 == box.x0 || box.y1 == box.y0) return false;
    to_user = g.transform.then(Transform{box.x1 - box.x0, 0, 0, box.y1 - box.y0, box.x0, box.y0});
  }
  cairo_matrix_t m = to_cairo(to_user);
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
  if (evaluate_gradient(g, opacity, to_user, stroke)) return true;
  cairo_pattern_t* pat = g.radial ? cairo_pattern_create_radial(g.fx, g.fy, 0, g.cx, g.cy, g.r)
                                  : cairo_pattern_create_linear(g.x1, g.y1, g.x2, g.y2);
  for (const auto& s : g.stops)
    cairo_pattern_add_color_stop_rgba(pat, s.offset, s.color.r / 255.0, s.color.g / 255.0, s.color.b / 255.0,
                                      s.color.a / 255.0 * opacity);
  cairo_pattern_set_extend(pat, g.spread == Gradient::Spread::Reflect  ? CAIRO_EXTEND_REFLECT
                                : g.spread == Gradient::Spread::Repeat ? CAIRO_EXTEND_REPEAT
                                                                       : CAIRO_EXTEND_PAD);
  cairo_pattern_set_matrix(pat, &m);
  cairo_set_source(cr_, pat);
  cairo_pattern_destroy(pat);
  return true;
}

bool Renderer::evaluate_gradient(const Gradient& g, double opacity, const Transform& to_user, bool stroke) {
  const double n = static_cast<double>(g.stops.size());
  // A pixel costs the back end at most a lookup a stop.
  if (n <= double(kGradientLookupsPerPixel)) return false;
  // Degenerate gradients are cairo's alone.
  const double dx = g.x2 - g.x1, dy = g.y2 - g.y1, dd = dx * dx + dy * dy;
  if (g.radial ? !(g.r > 0) : !(dd > 0)) return false;
  // Device space to the gradient's.
  cairo_matrix_t ctm;
  cairo_get_matrix(cr_, &ctm);
  const Transform to_device = to_user.then(Transform{ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0});
  const double det = to_device.a * to_device.d - to_device.b * to_device.c;
  if (!std::isfinite(det) || det == 0) return false;
  const Transform& f = to_device;
  const Transform inv{f.d / det, -f.b / det, -f.c / det, f.a / det, (f.c * f.f - f.d * f.e) / det,
                      (f.b * f.e - f.a * f.f) / det};
  if (!usable(inv)) return false;
  // The device pixels the paint may reach: the operation's extents within the clip's.
  auto device = [&](double x0, double y0, double x1, double y1) { return device_box(Box{x0, y0, x1, y1}); };
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  const Box clip = device(x0, y0, x1, y1);
  // (a stroke's: its path's grown by the farthest its width, joins and ends reach)
  stroke ? cairo_path_extents(cr_, &x0, &y0, &x1, &y1) : cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
  Box op = device(x0, y0, x1, y1);
  if (stroke) {
    const double reach = cairo_get_line_width(cr_) / 2 * device_scale() *
                         std::max(std::sqrt(2.0), cairo_get_line_join(cr_) == CAIRO_LINE_JOIN_MITER
                                                      ? cairo_get_miter_limit(cr_) : 1.0) + 1;
    op.x0 -= reach, op.y0 -= reach, op.x1 += reach, op.y1 += reach;
  }
  const double left = std::floor(std::max({op.x0, clip.x0, -kGuard})),
               right = std::ceil(std::min({op.x1, clip.x1, kGuard})),
               top = std::floor(std::max({op.y0, clip.y0, -kGuard})),
               bottom = std::ceil(std::min({op.y1, clip.y1, kGuard}));
  if (!(right > left) || !(bottom > top)) return false;
  const double width = right - left, rows = bottom - top;
  // The back end's lookups: each row, the stops walked each time the position leaves its pair
  // (a linear gradient parallel to the rows is one row for all; one across them, a pair a row).
  const double along = inv.a * dx + inv.b * dy, across = inv.c * dx + inv.d * dy;  // (linear: t's steps times dd)
  double changes = width;
  if (g.spread == Gradient::Spread::Pad) changes = g.radial ? 2 * n + 2 : n + 1;
  else if (!g.radial) changes = n * (std::abs(along) / dd * width + 2);
  double lookups = std::min(width, changes) * rows * n;
  if (!g.radial && across == 0) lookups = std::min(width, changes) * n;
  if (!g.radial && along == 0) lookups = rows * n;
  if (!(lookups > std::max(double(kGradientLookupsFloor), double(kGradientLookupsPerPixel) * width * rows))) return false;

  // The image: a pixel a device pixel, or one every `step` each way when that is too many.
  int step = 1;
  while (width * rows / (double(step) * step) > double(kGradientPixels)) ++step;
  const int w = static_cast<int>(std::ceil(width / step)), h = static_cast<int>(std::ceil(rows / step));
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return false;
  }
  unsigned char* data = cairo_image_surface_get_data(image);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(image));
  // The colours: a table of every position the spread keeps, made once for the gradient and the
  // opacity of the paints that follow, for an image of many pixels; else each pixel's by itself.
  const GradientStops stops(g, opacity);
  const bool tabled = std::size_t(w) * std::size_t(h) >= kGradientTablePixels ||
                      (gradient_table_of_ == &g && gradient_table_opacity_ == opacity);
  if (tabled && !(gradient_table_of_ == &g && gradient_table_opacity_ == opacity)) {
    gradient_table_.resize(stops.table_size());
    GradientWalker walker(stops);
    for (std::size_t i = 0; i < gradient_table_.size(); ++i) gradient_table_[i] = walker.pixel(static_cast<std::int64_t>(i));
    gradient_table_of_ = &g;
    gradient_table_opacity_ = opacity;
  }
  // A position in the fixed point, kept to a period of the spread (a padded one to its ends)
  // before it is converted.
  const auto fixed = [&](double t) -> std::int64_t {
    // (a position that is not a number is the first stop's)
    if (g.spread == Gradient::Spread::Pad) return clamped<std::int64_t>(std::clamp(t, -1.0, 2.0) * kOne);
    if (!(std::abs(t) < 1e9)) t -= 2 * std::floor(t / 2);
    return clamped<std::int64_t>(t * kOne);
  };
  // The radial gradient between the focal circle (radius 0) and the outer one: the position of a
  // point is the largest t whose circle passes through it with a radius of 0 or more (none:
  // transparent).
  const double cdx = g.cx - g.fx, cdy = g.cy - g.fy, a = cdx * cdx + cdy * cdy - g.r * g.r, inv_a = 1 / a;
  const double inv_dd = 1 / dd;
  parallel_for(static_cast<std::size_t>(h), kGradientRows, [&](std::size_t r0, std::size_t r1) {
    GradientWalker walker(stops);
    const auto pixel = [&](std::int64_t pos) {
      pos = stops.kept(pos);
      return tabled ? gradient_table_[static_cast<std::size_t>(pos)] : walker.pixel(pos);
    };
    for (std::size_t r = r0; r < r1; ++r) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + r * stride);
      // The centre of the row's first pixel in the gradient's space, and the step to the next.
      const double px = left + 0.5 * step, py = top + (static_cast<double>(r) + 0.5) * step;
      double gx = inv.a * px + inv.c * py + inv.e, gy = inv.b * px + inv.d * py + inv.f;
      const double sx = inv.a * step, sy = inv.b * step;
      for (int c = 0; c < w; ++c, gx += sx, gy += sy) {
        double t;
        if (!g.radial) {
          t = ((gx - g.x1) * dx + (gy - g.y1) * dy) * inv_dd;
        } else {
          const double pdx = gx - g.fx, pdy = gy - g.fy;
          const double b = pdx * cdx + pdy * cdy, cc = pdx * pdx + pdy * pdy;
          if (a == 0) {
            t = b == 0 ? -1 : cc / (2 * b);
          } else {
            const double disc = b * b - a * cc;
            t = -1;
            if (disc >= 0) {
              const double s = std::sqrt(disc), t0 = (b + s) * inv_a, t1 = (b - s) * inv_a;
              t = t0 >= 0 ? t0 : t1;
            }
          }
          if (!(t >= 0)) {
            row[c] = 0;
            continue;
          }
        }
        row[c] = std::isfinite(t) ? pixel(fixed(t)) : 0;
      }
    }
  });
  cairo_surface_mark_dirty(image);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(image);
  cairo_surface_destroy(image);
  // User space to the image's pixels.
  cairo_matrix_t to_image = ctm;
  cairo_matrix_t place;
  cairo_matrix_init(&place, 1.0 / step, 0, 0, 1.0 / step, -left / step, -top / step);
  cairo_matrix_multiply(&to_image, &to_image, &place);
  cairo_pattern_set_matrix(pat, &to_image);
  cairo_pattern_set_filter(pat, step == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_set_source(cr_, pat);
  cairo_pattern_destroy(pat);
  return true;
}

}  // namespace tvx::raster::detail
