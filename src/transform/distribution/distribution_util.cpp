#include "transform/distribution/distribution_util.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "base/parallel.hpp"
#include "json/number_text.hpp"
#include "numeric/sum.hpp"
#include "transform/buffer_pool.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {

// ---------------------------------------------------------------- numeric helpers

std::vector<double> scale_values(std::span<const double> values, double k) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(v * k);
  return out;
}

std::vector<double> linspace_segment(uint64_t n, double lo, double hi, uint64_t i0, uint64_t i1) {
  std::vector<double> out;
  if (i1 <= i0) return out;
  out.reserve(static_cast<size_t>(i1 - i0));
  for (uint64_t i = i0; i < i1; ++i) {
    if (n == 1) {
      out.push_back(lo);
      continue;
    }
    out.push_back(lo + ((hi - lo) * static_cast<double>(i)) / static_cast<double>(n - 1));
  }
  return out;
}

std::vector<double> normalize_by_max(std::span<const double> values, double max) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) {
    if (!std::isfinite(v)) {
      out.push_back(std::nan(""));
    } else if (max <= 0.0) {
      out.push_back(0.0);
    } else {
      const double r = v / max;
      out.push_back(r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r));
    }
  }
  return out;
}

std::vector<double> normalize_to_range(std::span<const double> values) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : values)
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  // A range wider than the largest double is taken in halves (each half of a value is exact
  // there).
  const double span = hi - lo;
  const bool halved = !std::isfinite(span);
  const double width = halved ? hi * 0.5 - lo * 0.5 : span;
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) {
    if (!std::isfinite(v)) {
      out.push_back(std::nan(""));
    } else if (!(width > 0.0)) {
      out.push_back(1.0);
    } else {
      const double r = (halved ? v * 0.5 - lo * 0.5 : v - lo) / width;
      out.push_back(r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r));
    }
  }
  return out;
}

Result<uint64_t> checked_grid_cells(uint64_t w, uint64_t h, std::string_view kernel) {
  uint64_t cells = 0;
  if (__builtin_mul_overflow(w, h, &cells) || cells > kMaxGridCells) {
    std::string m(kernel);
    m += ": grid of ";
    append_u64(m, w);
    m += " x ";
    append_u64(m, h);
    m += " cells exceeds the limit of ";
    append_u64(m, kMaxGridCells);
    m += " cells";
    return err(std::move(m));
  }
  return cells;
}

Status<> check_grid_points(uint64_t n, std::string_view kernel) {
  if (n <= kMaxGridCells) return ok();
  std::string m(kernel);
  m += ": grid of ";
  append_u64(m, n);
  m += " points exceeds the limit of ";
  append_u64(m, kMaxGridCells);
  m += " points";
  return err(std::move(m));
}

Status<> check_group_grids(uint64_t groups, uint64_t w, std::optional<uint64_t> h, std::string_view kernel,
                           uint64_t limit) {
  uint64_t cells = 0, total = 0;
  const bool past = __builtin_mul_overflow(w, h.value_or(1), &cells) || __builtin_mul_overflow(cells, groups, &total);
  if (groups < 2 || (!past && total <= limit)) return ok();
  std::string m(kernel);
  m += ": ";
  append_u64(m, groups);
  m += " groups' grids of ";
  append_u64(m, w);
  if (h) {
    m += " x ";
    append_u64(m, *h);
  }
  const char* unit = h ? " cells" : " points";
  m += unit;
  if (!past) {
    m += " are ";
    append_u64(m, total);
    m += unit;
    m += ",";
  }
  m += " more than the limit of ";
  append_u64(m, limit);
  m += unit;
  return err(std::move(m));
}

// ---------------------------------------------------------------- vectorised exp

std::string past_render_limit(size_t panels, uint64_t before, std::string_view unit, std::string_view others) {
  std::string m;
  if (panels > 1) {
    m += " over ";
    append_u64(m, panels);
    m += " facet panels";
  }
  if (before > 0) {
    m += ", beside ";
    append_u64(m, before);
    m += " ";
    m += unit;
    m += " of the chart's other ";
    m += others;
    m += ",";
  }
  m += " exceeds the limit of ";
  append_u64(m, kMaxGridCells);
  m += " ";
  m += unit;
  return m;
}

namespace {

// Four doubles at a time. GCC's generic vectors compile to whatever the target offers (two
// SSE2 halves, one AVX register); every lane sees the same IEEE operations, without fused
// multiply-adds (the build disables contraction), so the results are bit-identical.
// The vectors live only inside this file's inlined helpers, so the ABI note GCC gives for
// passing them without AVX does not concern any interface.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double V4d __attribute__((vector_size(32)));
typedef int64_t V4i __attribute__((vector_size(32)));

#if defined(__x86_64__) && defined(__GNUC__)
#define TVX_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TVX_SIMD_CLONES
#endif

__attribute__((always_inline)) inline V4d splat(double v) { return V4d{v, v, v, v}; }

// exp by reduction x = k ln2 + r (|r| <= ln2 / 2, k = nearest integer of x / ln2, Cody-Waite
// split of ln2) and the degree-13 Taylor polynomial of exp(r) (truncation below 1e-17): p =
// exp(r) and k, exp(x) being p * 2^k.
// Over N vectors at once, each step for all of them in turn: their chains are independent, so
// the processor works on N of them together (the arithmetic of each lane stays the same).
template <size_t N>
__attribute__((always_inline)) inline void exp4_parts(const V4d (&x)[N], V4d (&p)[N], V4i (&k)[N]) {
  const V4d magic = splat(6755399441055744.0);  // 1.5 * 2^52: adding it rounds to an integer
  V4d t[N], r[N], r2[N], r4[N], r8[N];
  for (size_t i = 0; i < N; ++i) t[i] = x[i] * splat(1.4426950408889634) + magic;
  for (size_t i = 0; i < N; ++i) {
    const V4d kd = t[i] - magic;
    r[i] = (x[i] - kd * splat(6.93147180369123816490e-01)) - kd * splat(1.90821492927058770002e-10);
  }
  // exp(r) = 1 + (r + r^2 Q(r)), Q(r) = 1/2! + r/3! + ... + r^11/13! by Estrin's scheme (the
  // terms pair up, so the dependency chain is short); the 1 is added last, in one rounding.
  for (size_t i = 0; i < N; ++i) r2[i] = r[i] * r[i];
  for (size_t i = 0; i < N; ++i) r4[i] = r2[i] * r2[i];
  for (size_t i = 0; i < N; ++i) r8[i] = r4[i] * r4[i];
  for (size_t i = 0; i < N; ++i) {
    const V4d q0 = splat(1.0 / 2.0) + r[i] * splat(1.0 / 6.0);
    const V4d q1 = splat(1.0 / 24.0) + r[i] * splat(1.0 / 120.0);
    const V4d q2 = splat(1.0 / 720.0) + r[i] * splat(1.0 / 5040.0);
    const V4d q3 = splat(1.0 / 40320.0) + r[i] * splat(1.0 / 362880.0);
    const V4d q4 = splat(1.0 / 3628800.0) + r[i] * splat(1.0 / 39916800.0);
    const V4d q5 = splat(1.0 / 479001600.0) + r[i] * splat(1.0 / 6227020800.0);
    const V4d s0 = q0 + r2[i] * q1, s1 = q2 + r2[i] * q3, s2 = q4 + r2[i] * q5;
    const V4d q = (s0 + r4[i] * s1) + r8[i] * s2;
    p[i] = splat(1.0) + (r[i] + r2[i] * q);
    k[i] = __builtin_bit_cast(V4i, t[i]) - __builtin_bit_cast(V4i, magic);
  }
}
struct ExpParts {
  V4d p;
  V4i k;
};
__attribute__((always_inline)) inline ExpParts exp4_parts(V4d x) {
  V4d p[1];
  V4i k[1];
  exp4_parts<1>({x}, p, k);
  return {p[0], k[0]};
}

// exp, the scale by 2^k applied in two halves so that results in the subnormal range round once.
__attribute__((always_inline)) inline V4d exp4(V4d x) {
  // Below -745.5 the result is 0: those lanes compute exp(0) and are zeroed at the end, so no
  // multiplication underflows (an underflowing product costs a microcode assist on some
  // processors, and far-away kernel terms are the common case).
  const auto zero = x < splat(-745.5);
  x = zero ? splat(0.0) : x;
  x = x > splat(709.7) ? splat(709.7) : x;
  const auto [p, k] = exp4_parts(x);
  const V4i k1 = k >> 1;
  const V4i k2 = k - k1;
  const V4i e1 = (k1 + 1023) << 52;
  const V4i e2 = (k2 + 1023) << 52;
  const V4d e = (p * __builtin_bit_cast(V4d, e1)) * __builtin_bit_cast(V4d, e2);
  return zero ? splat(0.0) : e;
}

// exp of arguments at most 0 as exp4 gives it wherever the result is a normal double (the scale
// by 2^k, k >= -1022, one exact multiplication), and 0 below -708 (where exp4 gives subnormal
// numbers): the kernel weights of a grid, whose products are summed into cells that such
// weights reach only where the cell holds nothing larger. In place, over N vectors at once.
template <size_t N>
__attribute__((always_inline)) inline void exp4_of_nonpositive(V4d (&x)[N]) {
  decltype(x[0] < x[0]) zero[N];
  for (size_t i = 0; i < N; ++i) {
    zero[i] = x[i] < splat(-708.0);
    x[i] = zero[i] ? splat(0.0) : x[i];
  }
  V4d p[N];
  V4i k[N];
  exp4_parts<N>(x, p, k);
  for (size_t i = 0; i < N; ++i) {
    const V4d e = p[i] * __builtin_bit_cast(V4d, (k[i] + 1023) << 52);
    x[i] = zero[i] ? splat(0.0) : e;
  }
}

TVX_SIMD_CLONES
void exp_block(const double* x, double* out, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    V4d v;
    std::memcpy(&v, x + i, sizeof v);
    const V4d e = exp4(v);
    std::memcpy(out + i, &e, sizeof e);
  }
  if (i < n) {
    double tmp[4] = {0.0, 0.0, 0.0, 0.0};
    std::memcpy(tmp, x + i, (n - i) * sizeof(double));
    V4d v;
    std::memcpy(&v, tmp, sizeof v);
    const V4d e = exp4(v);
    std::memcpy(tmp, &e, sizeof e);
    std::memcpy(out + i, tmp, (n - i) * sizeof(double));
  }
}

// Sums over the data for 16 grid points (g holds 16 values): four accumulators of four lanes.
// Scaled = false: sum from -0.0 of exp(u * (u * -0.5)); Scaled = true: sum from +0.0 of
// c * exp((u * u) * -0.5); u = (g - x) / h.
template <bool Scaled>
__attribute__((always_inline)) inline void gaussian_sums_16_body(const double* data, size_t m,
                                                                 const double* g, double h, double c,
                                                                 double* out) {
  V4d g0, g1, g2, g3;
  std::memcpy(&g0, g, sizeof g0);
  std::memcpy(&g1, g + 4, sizeof g1);
  std::memcpy(&g2, g + 8, sizeof g2);
  std::memcpy(&g3, g + 12, sizeof g3);
  const V4d hv = splat(h), half = splat(-0.5), cv = splat(c);
  V4d a0 = splat(Scaled ? 0.0 : -0.0), a1 = a0, a2 = a0, a3 = a0;
  for (size_t j = 0; j < m; ++j) {
    const V4d x = splat(data[j]);
    const V4d u0 = (g0 - x) / hv, u1 = (g1 - x) / hv, u2 = (g2 - x) / hv, u3 = (g3 - x) / hv;
    if constexpr (Scaled) {
      a0 += cv * exp4((u0 * u0) * half);
      a1 += cv * exp4((u1 * u1) * half);
      a2 += cv * exp4((u2 * u2) * half);
      a3 += cv * exp4((u3 * u3) * half);
    } else {
      a0 += exp4(u0 * (u0 * half));
      a1 += exp4(u1 * (u1 * half));
      a2 += exp4(u2 * (u2 * half));
      a3 += exp4(u3 * (u3 * half));
    }
  }
  std::memcpy(out, &a0, sizeof a0);
  std::memcpy(out + 4, &a1, sizeof a1);
  std::memcpy(out + 8, &a2, sizeof a2);
  std::memcpy(out + 12, &a3, sizeof a3);
}

TVX_SIMD_CLONES
void gaussian_sums_16(const double* data, size_t m, const double* g, double h, double* out) {
  gaussian_sums_16_body<false>(data, m, g, h, 0.0, out);
}

TVX_SIMD_CLONES
void scaled_gaussian_sums_16(const double* data, size_t m, const double* g, double h, double c,
                             double* out) {
  gaussian_sums_16_body<true>(data, m, g, h, c, out);
}

// The grid padded to whole blocks of 16 with its last point (padded lanes are computed and
// dropped), the blocks shared out over worker threads.
template <class Block>
std::vector<double> blocked_grid_sums(size_t m, std::span<const double> grid, Block block) {
  const size_t n = grid.size();
  std::vector<double> out(n);
  if (n == 0) return out;
  const size_t blocks = (n + 15) / 16;
  std::vector<double> padded(blocks * 16, grid.back());
  std::copy(grid.begin(), grid.end(), padded.begin());
  std::vector<double> sums(blocks * 16);
  parallel_chunks(blocks, static_cast<double>(m) * static_cast<double>(n) * 20.0, [&](size_t b0, size_t b1) {
    for (size_t b = b0; b < b1; ++b) block(padded.data() + b * 16, sums.data() + b * 16);
  });
  std::copy(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(n), out.begin());
  return out;
}

// The 2-D Gaussian kernel with one bandwidth per axis is the product of two 1-D kernels, so
// the sums over the points of a grid are one matrix product of 1-D weights: a panel of points
// gives the weights of each point at every grid x, laid out by blocks of 8 grid points
// ([block][point][8]), and then, for each block of 4 grid rows in turn, their weights there,
// each repeated in 4 lanes ([point][4][4]); each cell adds the products of its row's and its
// column's weights, in point order.
//
// A product underflows (and costs a microcode assist on some processors) only where a weight
// is below 2^-511. Such a product is below 2^-511 itself (the weights are at most 1), less than
// half an ulp of any sum of at least 2^-456, which it therefore leaves unchanged, and the sums
// only grow (their terms are at least 0): a tile whose cells all hold at least 2^-456 takes the
// same sums from weights below 2^-511 set to 0. Both forms of the weights are kept.
constexpr double kTinyWeight = 0x1p-511, kAbsorbingSum = 0x1p-456;

// Doubles whose first one starts a 64-byte cache line, so that no vector load of the panels
// and sums (rows of whole tiles) straddles two lines; zeros when `zeroed`, else left unset (a
// panel is written whole before it is read).
class LineAlignedDoubles {
 public:
  LineAlignedDoubles(size_t n, bool zeroed) : raw_(zeroed ? new double[n + 8]() : new double[n + 8]) {
    const auto at = reinterpret_cast<std::uintptr_t>(raw_.get());
    data_ = raw_.get() + ((64 - at % 64) % 64) / sizeof(double);
  }
  double* data() { return data_; }
  const double* data() const { return data_; }

 private:
  std::unique_ptr<double[]> raw_;
  double* data_;
};

__attribute__((always_inline)) inline V4d clipped_weights(V4d e) { return e < splat(kTinyWeight) ? splat(0.0) : e; }

// (The helpers that take or give a vector are inlined into each clone of its caller, `put`
// included: a call between the AVX2 clone and code built without AVX2 would pass the vector in a
// register one side does not read, as unoptimised builds showed.)
// put(k, e, c) for k < count: the weights e = exp((u * u) * -0.5), u = (g - data[k]) / h, at
// the 4 grid points g from grid[0] (the grid point j0 on; those at or past `n` have 0), and c,
// the same with those below kTinyWeight set to 0. Four points at a time.
template <class Put>
__attribute__((always_inline)) inline void weights_by_four(const double* data, size_t count, const double* grid,
                                                           size_t j0, size_t n, double h, Put put) {
  const V4d hv = splat(h), half = splat(-0.5);
  V4d g;
  std::memcpy(&g, grid, sizeof g);
  const V4i lane = {0, 1, 2, 3};
  const V4i inside = lane + static_cast<int64_t>(j0) < static_cast<int64_t>(n);  // the grid's own points
  for (size_t k = 0; k < count; k += 4) {
    V4d v[4];
    for (size_t i = 0; i < 4; ++i) {
      const V4d u = (g - splat(data[std::min(k + i, count - 1)])) / hv;
      v[i] = (u * u) * half;
    }
    exp4_of_nonpositive<4>(v);
    for (size_t i = 0; i < 4 && k + i < count; ++i) {
      const V4d e = inside ? v[i] : splat(0.0);
      put(k + i, e, clipped_weights(e));
    }
  }
}

// The weights at the grid points j < `stride` (a multiple of 8; grid holds `stride` points) by
// blocks of 8 grid points, into `out` and (those below kTinyWeight set to 0) `clipped`.
__attribute__((always_inline)) inline void x_weights(const double* data, size_t count, const double* grid, size_t n,
                                                     size_t stride, double h, double* out, double* clipped) {
  for (size_t j = 0; j < stride; j += 4) {
    const size_t at = (j / 8) * count * 8 + j % 8;
    weights_by_four(data, count, grid + j, j, n, h, [&](size_t k, V4d e, V4d c) __attribute__((always_inline)) {
      std::memcpy(out + at + k * 8, &e, sizeof e);
      std::memcpy(clipped + at + k * 8, &c, sizeof c);
    });
  }
}

// The same weights at the 4 grid rows from row i (rows at or past `n` left 0), each repeated
// in 4 lanes ([point][row][4]).
__attribute__((always_inline)) inline void y_weights(const double* data, size_t count, const double* grid, size_t i,
                                                     size_t n, double h, double* out, double* clipped) {
  weights_by_four(data, count, grid + i, i, n, h, [&](size_t k, V4d e, V4d c) __attribute__((always_inline)) {
    for (size_t l = 0; l < 4; ++l) {
      const V4d w = splat(e[l]), wc = splat(c[l]);
      std::memcpy(out + k * 16 + 4 * l, &w, sizeof w);
      std::memcpy(clipped + k * 16 + 4 * l, &wc, sizeof wc);
    }
  });
}

// acc[r * xs + j] += the sum over k < count of wy(k, r) * wx(k, j), in k order, for the rows
// r < 4, by tiles of 4 rows and 8 columns held in registers (xs a multiple of 8); a tile whose
// sums all hold at least kAbsorbingSum reads the clipped weights.
__attribute__((always_inline)) inline void add_row_block_products(const double* wy, const double* wy_clipped,
                                                                  const double* wx, const double* wx_clipped,
                                                                  size_t count, size_t xs, double* acc) {
  for (size_t j0 = 0; j0 < xs; j0 += 8) {
    V4d a[4][2];
    for (int r = 0; r < 4; ++r) {
      std::memcpy(&a[r][0], acc + r * xs + j0, sizeof(V4d));
      std::memcpy(&a[r][1], acc + r * xs + j0 + 4, sizeof(V4d));
    }
    V4d least = a[0][0];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c) least = a[r][c] < least ? a[r][c] : least;
    const bool absorbing = least[0] >= kAbsorbingSum && least[1] >= kAbsorbingSum && least[2] >= kAbsorbingSum &&
                           least[3] >= kAbsorbingSum;
    const double* yb = absorbing ? wy_clipped : wy;
    const double* xb = (absorbing ? wx_clipped : wx) + j0 * count;
    for (size_t k = 0; k < count; ++k) {
      V4d x0, x1;
      std::memcpy(&x0, xb + k * 8, sizeof x0);
      std::memcpy(&x1, xb + k * 8 + 4, sizeof x1);
      for (int r = 0; r < 4; ++r) {
        V4d y;
        std::memcpy(&y, yb + k * 16 + 4 * r, sizeof y);
        a[r][0] += y * x0;
        a[r][1] += y * x1;
      }
    }
    for (int r = 0; r < 4; ++r) {
      std::memcpy(acc + r * xs + j0, &a[r][0], sizeof(V4d));
      std::memcpy(acc + r * xs + j0 + 4, &a[r][1], sizeof(V4d));
    }
  }
}

// One panel of `count` points added into the sums (sy rows of sx, the grids padded to them):
// its x weights, then each block of rows' y weights and products. `wx` holds 2 count sx
// doubles, `wy` 32 count.
TVX_SIMD_CLONES
void add_panel(const double* x, const double* y, size_t count, const double* gx, size_t nx, size_t sx, double hx,
               const double* gy, size_t ny, size_t sy, double hy, double* wx, double* wy, double* acc) {
  double* wx_clipped = wx + count * sx;
  double* wy_clipped = wy + count * 16;
  x_weights(x, count, gx, nx, sx, hx, wx, wx_clipped);
  for (size_t i0 = 0; i0 < sy; i0 += 4) {
    y_weights(y, count, gy, i0, ny, hy, wy, wy_clipped);
    add_row_block_products(wy, wy_clipped, wx, wx_clipped, count, sx, acc + i0 * sx);
  }
}

}  // namespace

void exp_into(std::span<const double> x, std::span<double> out) {
  if (out.size() < x.size()) panic("exp_into: output shorter than input");
  exp_block(x.data(), out.data(), x.size());
}

void parallel_chunks(size_t n, double work, const std::function<void(size_t, size_t)>& body) {
  if (n == 0) return;
  constexpr double kWorkPerChunk = 4.0e6;
  // Less than two chunks' worth of work stays on the calling thread.
  if (n == 1 || !(work >= 2.0 * kWorkPerChunk)) {
    body(0, n);
    return;
  }
  // Ranges of about kWorkPerChunk steps each (at most half of n, rounded up), on the shared pool.
  const double per_index = work / static_cast<double>(n);
  tvx::parallel_for(n, static_cast<size_t>(std::max(1.0, std::ceil(kWorkPerChunk / per_index))), body);
}

std::vector<double> gaussian_kernel_sums(std::span<const double> data, std::span<const double> grid,
                                         double h) {
  return blocked_grid_sums(data.size(), grid, [&](const double* g, double* out) {
    gaussian_sums_16(data.data(), data.size(), g, h, out);
  });
}

std::vector<double> scaled_gaussian_kernel_sums(std::span<const double> data, std::span<const double> grid,
                                                double h, double c) {
  return blocked_grid_sums(data.size(), grid, [&](const double* g, double* out) {
    scaled_gaussian_sums_16(data.data(), data.size(), g, h, c, out);
  });
}

std::vector<double> gaussian_2d_sums(std::span<const double> xs, std::span<const double> ys,
                                     std::span<const double> gx, std::span<const double> gy, double hx,
                                     double hy) {
  if (xs.size() != ys.size()) panic("gaussian_2d_sums: x and y of unequal lengths");
  const size_t m = xs.size(), nx = gx.size(), ny = gy.size();
  std::vector<double> out(nx * ny, 0.0);
  if (m == 0 || nx == 0 || ny == 0) return out;
  // The grids padded to whole tiles with their last point (whose weights are set to 0).
  const size_t sx = (nx + 7) / 8 * 8, sy = (ny + 7) / 8 * 8;
  std::vector<double> px(sx, gx.back()), py(sy, gy.back());
  std::copy(gx.begin(), gx.end(), px.begin());
  std::copy(gy.begin(), gy.end(), py.begin());
  // Panels of points small enough that the weights a tile reads stay in a core's cache;
  // chunks of points (at most kMaxChunks, fewer when the grid is large), each summed into sums
  // of its own, added in chunk order: the cut depends on the sizes alone, never on the threads.
  constexpr size_t kPanelCells = size_t{1} << 14, kChunkPoints = 2048, kMaxChunks = 32,
                   kPartialCells = size_t{1} << 22;
  const size_t panel = std::max<size_t>(8, kPanelCells / std::max(sx, sy));
  const size_t cells = sx * sy;
  const size_t chunks = std::max<size_t>(
      1, std::min({(m + kChunkPoints - 1) / kChunkPoints, kMaxChunks, kPartialCells / cells}));
  const size_t per_chunk = (m + chunks - 1) / chunks;
  std::vector<std::optional<LineAlignedDoubles>> partial(chunks);
  tvx::parallel_chunks(chunks, [&](size_t c) {
    const size_t k0 = std::min(m, c * per_chunk), k1 = std::min(m, k0 + per_chunk);
    LineAlignedDoubles& acc = partial[c].emplace(cells, true);
    LineAlignedDoubles wx(2 * panel * sx, false), wy(32 * panel, false);
    for (size_t k = k0; k < k1; k += panel) {
      const size_t count = std::min(panel, k1 - k);
      add_panel(xs.data() + k, ys.data() + k, count, px.data(), nx, sx, hx, py.data(), ny, sy, hy, wx.data(),
                wy.data(), acc.data());
    }
  });
  for (size_t i = 0; i < ny; ++i)
    for (size_t j = 0; j < nx; ++j) {
      double s = partial[0]->data()[i * sx + j];
      for (size_t c = 1; c < chunks; ++c) s += partial[c]->data()[i * sx + j];
      out[i * nx + j] = s;
    }
  return out;
}

// ---------------------------------------------------------------- seeded draws

uint64_t draw_index_below(ChaCha8& rng, uint64_t n) {
  if (n == 0) panic("draw_index_below: bound must be at least 1");
  const uint64_t zone = (n << __builtin_clzll(n)) - 1;
  for (;;) {
    const unsigned __int128 m = static_cast<unsigned __int128>(rng.next_u64()) * n;
    if (static_cast<uint64_t>(m) <= zone) return static_cast<uint64_t>(m >> 64);
  }
}

std::optional<std::string> bootstrap_limit_error(std::string_view prefix, uint64_t n_boot) {
  if (n_boot <= limits::kBootstrapResamples) return std::nullopt;
  return std::string(prefix) + ": n_boot = " + std::to_string(n_boot) + " resamples is more than the limit of " +
         std::to_string(limits::kBootstrapResamples);
}

std::optional<std::string> bootstrap_draws_error(std::string_view prefix, uint64_t n_boot, uint64_t rows) {
  unsigned __int128 draws = static_cast<unsigned __int128>(n_boot) * rows;
  if (draws <= limits::kBootstrapDraws) return std::nullopt;
  std::string m = std::string(prefix) + ": n_boot = ";
  append_u64(m, n_boot);
  m += " resamples of ";
  append_u64(m, rows);
  m += " rows are ";
  // (the product of two 64-bit counts, in decimal)
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(draws % 10)));
    draws /= 10;
  } while (draws != 0);
  m.append(digits.rbegin(), digits.rend());
  m += " draws, more than the limit of ";
  append_u64(m, limits::kBootstrapDraws);
  return m;
}

BootstrapGroups bootstrap_groups(const arrow::ArrayData& col, const RowGroups& groups, RowsLeftOut& left) {
  BootstrapGroups out;
  out.values.resize(groups.rows.size());
  for (size_t g = 0; g < groups.rows.size(); ++g) {
    out.values[g] = float64_finite_values(col, &groups.rows[g], left);
    if (out.values[g].size() > 1) out.resampled += out.values[g].size();
  }
  return out;
}

std::pair<double, double> bootstrap_mean_interval(std::span<const double> values, uint64_t n_boot,
                                                  const std::array<uint32_t, 8>& key,
                                                  double lower_level, double upper_level) {
  const size_t m = values.size();
  if (m == 0 || n_boot == 0) panic("bootstrap_mean_interval: empty input");
  ChaCha8 rng(key);
  std::vector<double> means;
  means.reserve(static_cast<size_t>(n_boot));
  const double dm = static_cast<double>(m);
  // The resamples are summed as deviations from the values' mean, which is added back to the
  // interval's ends: values far from 0 against their spread keep the digits of that spread
  // (a resample's plain sum would round them away). Without a finite mean the values are
  // summed as they are.
  numeric::CompensatedSum total;
  for (double v : values) total.add(v);
  double centre = total.value() / dm;
  if (!std::isfinite(centre)) centre = 0.0;
  std::vector<double> deviations(values.begin(), values.end());
  if (centre != 0.0)
    for (double& d : deviations) d -= centre;
  for (uint64_t b = 0; b < n_boot; ++b) {
    double sum = -0.0;
    for (size_t i = 0; i < m; ++i) sum = sum + deviations[static_cast<size_t>(draw_index_below(rng, m))];
    means.push_back(sum / dm);
  }
  sort_f64_ascending(means);
  const double lower = interpolate_sorted(means, lower_level), upper = interpolate_sorted(means, upper_level);
  if (centre == 0.0) return {lower, upper};
  return {centre + lower, centre + upper};
}

// ---------------------------------------------------------------- normal quantile

double normal_quantile_ppnd16(double p) {
  if (p <= 0.0) return -std::numeric_limits<double>::infinity();
  if (p >= 1.0) return std::numeric_limits<double>::infinity();
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) {
    const double r = q * q;
    const double num = 2.506628277459 + r * (-18.61500062529 + r * (41.39119773534 + r * -25.44106049637));
    const double den =
        1.0 + r * (-8.473511541334 + r * (23.08336743743 + r * (-21.06224101826 + r * 3.130829354)));
    return q * num / den;
  }
  const double w = q < 0.0 ? p : 1.0 - p;
  double r = std::sqrt(-std::log(w));
  double t;
  if (r <= 5.0) {
    r = r - 1.6;
    const double c =
        ((((((7.74545014278341407640e-4 * r + 2.27238449892691845833e-2) * r + 2.41780725177450611770e-1) * r +
            1.27045825245236838258e0) * r + 3.64784832476320460504e0) * r + 5.76949722146069140550e0) * r +
         4.63033784615654529590e0) * r + 1.42343711074968357734e0;
    const double d =
        ((((((1.05075007164441684324e-9 * r + 5.47593808499534494600e-4) * r + 1.51986665636164571966e-2) * r +
            1.48103976427480074590e-1) * r + 6.89767334985100004550e-1) * r + 1.67638483018380384940e0) * r +
         2.05319162663775882187e0) * r + 1.0;
    t = c / d;
  } else {
    r = r - 5.0;
    const double e =
        ((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r + 1.24266094738807843860e-3) * r +
            2.65321895265761230930e-2) * r + 2.96560571828504891230e-1) * r + 1.78482653991729133580e0) * r +
         5.46378491116411436990e0) * r + 6.65790464350110377720e0;
    const double f =
        ((((((2.04426310338993978564e-15 * r + 1.42151175831644588870e-7) * r + 1.84631831751005468180e-5) * r +
            7.86869131145613259100e-4) * r + 1.48753612908506148525e-2) * r + 1.36929880922735805310e-1) * r +
         5.99832206555887937690e-1) * r + 1.0;
    t = e / f;
  }
  return q < 0.0 ? -t : t;
}

// ---------------------------------------------------------------- grouping columns

Result<std::vector<arrow::DataType>> check_groupby_columns(const arrow::Schema& schema,
                                                           std::span<const std::string> names,
                                                           std::string_view kernel) {
  std::vector<arrow::DataType> types;
  for (const std::string& name : names) {
    const auto idx = schema.find(name);
    if (!idx) return err(fill_message(groupby_not_found_message(kernel), {name}));
    const arrow::DataType& t = schema.fields[*idx].type;
    if (!is_groupby_column_type(t)) return err(unsupported_key_type_message(kernel, "groupby", name, t));
    types.push_back(t);
  }
  return types;
}

FirstAppearanceGroups groups_by_first_appearance(const arrow::ArrayData& column) {
  FirstAppearanceGroups groups;
  size_t null_group = SIZE_MAX;
  auto add_null = [&](int64_t r) {
    if (null_group == SIZE_MAX) {
      null_group = groups.keys.size();
      groups.keys.push_back(arrow::KeyValue::null());
      groups.rows.emplace_back();
    }
    groups.rows[null_group].push_back(r);
  };
  if (arrow::is_text(column.type)) {  // looked up by the text in place
    std::map<std::string, size_t, std::less<>> index;
    for (int64_t r = 0; r < column.length; ++r) {
      if (!arrow::text_valid(column, r)) {
        add_null(r);
        continue;
      }
      const std::string_view key = column.text_at(r);
      auto it = index.find(key);
      if (it == index.end()) {
        it = index.emplace(std::string(key), groups.keys.size()).first;
        groups.keys.push_back(arrow::KeyValue::from_str(std::string(key)));
        groups.rows.emplace_back();
      }
      groups.rows[it->second].push_back(r);
    }
    return groups;
  }
  std::map<arrow::KeyValue, size_t> index;
  for (int64_t r = 0; r < column.length; ++r) {
    std::optional<arrow::KeyValue> key = arrow::group_key_value_at(column, r);
    if (!key) panic("groups_by_first_appearance: group column type was not checked: " + arrow::type_text(column.type));
    if (key->is_null()) {
      add_null(r);
      continue;
    }
    auto [it, fresh] = index.emplace(std::move(*key), groups.keys.size());
    if (fresh) {
      groups.keys.push_back(it->first);
      groups.rows.emplace_back();
    }
    groups.rows[it->second].push_back(r);
  }
  return groups;
}

Result<arrow::ArrayRef> repeated_group_keys(const FirstAppearanceGroups& groups, std::span<const size_t> counts,
                                            const arrow::ArrayData& column) {
  if (counts.size() != groups.keys.size()) panic("repeated_group_keys: one count per group");
  std::vector<arrow::GroupKey> keys;
  for (size_t g = 0; g < counts.size(); ++g) keys.insert(keys.end(), counts[g], arrow::GroupKey{groups.keys[g]});
  const arrow::DataType type = group_key_output_type(column.type);
  return arrow::materialize_group_key_column(keys, 0, type,
                                             type.id == arrow::TypeId::Dictionary ? column.dictionary : nullptr);
}

Result<std::vector<arrow::ArrayRef>> group_key_columns(const std::vector<arrow::GroupKey>& keys,
                                                       std::span<const std::string> names,
                                                       std::span<const arrow::DataType> types,
                                                       std::span<const arrow::ArrayRef> dictionaries,
                                                       std::vector<arrow::Field>& fields) {
  std::vector<arrow::ArrayRef> cols;
  for (size_t i = 0; i < types.size(); ++i) {
    auto col = arrow::materialize_group_key_column(keys, i, types[i], i < dictionaries.size() ? dictionaries[i] : nullptr);
    if (!col.ok()) return err(std::move(col).error());
    fields.push_back(arrow::field(names[i], col.value()->type, true));
    cols.push_back(std::move(col).value());
  }
  return cols;
}

BatchResult columns_per_group(const arrow::RecordBatch& batch, std::span<const std::string> groupby,
                              const std::vector<std::string>& names, std::string_view kernel,
                              const ColumnsOfRows& columns_of, std::optional<uint64_t> grid_points) {
  auto grouped = group_rows(batch, groupby, kernel);
  if (!grouped.ok()) return err(std::move(grouped).error());
  const RowGroups& groups = grouped.value();
  if (grid_points) TVX_TRY(check_group_grids(groups.keys.size(), *grid_points, std::nullopt, kernel));
  std::vector<std::vector<double>> columns(names.size());
  std::vector<int64_t> group_of_row;  // each output row's group, whose key it repeats
  for (size_t g = 0; g < groups.keys.size(); ++g) {
    auto c = columns_of(groups.rows[g]);
    if (!c.ok()) return err(std::move(c).error());
    const std::vector<std::vector<double>>& part = c.value();
    if (part.size() != names.size()) panic("columns_per_group: not one column per name");
    for (size_t k = 0; k < names.size(); ++k) {
      if (part[k].size() != part[0].size()) panic("columns_per_group: columns of unequal lengths");
      columns[k].insert(columns[k].end(), part[k].begin(), part[k].end());
    }
    group_of_row.insert(group_of_row.end(), part.empty() ? 0 : part[0].size(), static_cast<int64_t>(g));
  }
  std::vector<arrow::Field> fields;
  std::vector<arrow::ArrayRef> arrays;
  for (size_t k = 0; k < names.size(); ++k) {
    fields.push_back(arrow::field(names[k], f64_type(), false));
    arrays.push_back(f64_column(columns[k]));
  }
  auto keys = materialize_group_columns(groups, kernel);
  if (!keys.ok()) return err(std::move(keys).error());
  for (size_t k = 0; k < groups.fields.size(); ++k) {
    auto repeated = arrow::take(keys.value()[k], group_of_row);
    if (!repeated.ok()) return err(std::string(kernel) + ": " + repeated.error());
    fields.push_back(groups.fields[k]);
    arrays.push_back(std::move(repeated).value());
  }
  return assemble_batch(std::move(fields), std::move(arrays), static_cast<int64_t>(group_of_row.size()), kernel);
}

}  // namespace tvx::transform
