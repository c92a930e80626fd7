// UMAP: exact neighbours, the fuzzy simplicial set of the neighbour graph (per-point
// bandwidths, fuzzy union), a spectral initialisation from the graph Laplacian, and an
// epoch-scheduled optimisation of attraction along edges and repulsion from negative samples
// in which every point's step of an epoch is computed from the positions at the epoch's start
// and applied by Adam, so the points can be updated in parallel without changing the result.
#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/rng.hpp"
#include "diagnostics/embedding.hpp"
#include "diagnostics/knn.hpp"
#include "diagnostics/parallel.hpp"
#include "diagnostics/projection.hpp"

namespace tvx::diag {
namespace {

constexpr size_t kPointGrain = 128;

// Symmetric weighted graph in compressed rows (columns ascending within a row).
using Graph = SparseRows;

// Stream numbers of the different uses of the seed.
constexpr uint64_t kStreamInit = 1;
constexpr uint64_t kStreamLanczos = 2;
constexpr uint64_t kStreamNegativeBase = 16;

// ---------------------------------------------------------------- fuzzy simplicial set

Graph fuzzy_graph(const NeighbourTable& nn, size_t n, const UmapParams& prm) {
  const size_t k = nn.k;  // neighbours besides the point itself
  const double target = std::log2(static_cast<double>(k + 1));
  double mean_all = 0.0;
  for (double v : nn.distance) mean_all += v;
  mean_all /= static_cast<double>(n * (k + 1));  // the point's own distance 0 counts
  std::vector<double> member(n * k, 0.0);
  parallel_for(n, kPointGrain, [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) {
      const double* d = &nn.distance[i * k];
      // rho: distance to the nearest neighbour at a positive distance (local connectivity 1).
      double rho = 0.0;
      size_t non_zero = 0;
      double max_nz = 0.0;
      for (size_t t = 0; t < k; ++t)
        if (d[t] > 0.0) {
          if (non_zero == 0) rho = d[t];
          ++non_zero;
          max_nz = std::max(max_nz, d[t]);
        }
      if (static_cast<double>(non_zero) < prm.local_connectivity) rho = max_nz;
      double lo_s = 0.0, hi_s = HUGE_VAL, mid = 1.0;
      for (int it = 0; it < 64; ++it) {
        double psum = 0.0;
        for (size_t t = 0; t < k; ++t) {
          const double r = d[t] - rho;
          psum += r > 0.0 ? std::exp(-(r / mid)) : 1.0;
        }
        if (std::fabs(psum - target) < prm.smooth_tolerance) break;
        if (psum > target) {
          hi_s = mid;
          mid = (lo_s + hi_s) / 2.0;
        } else {
          lo_s = mid;
          mid = hi_s == HUGE_VAL ? mid * 2.0 : (lo_s + hi_s) / 2.0;
        }
      }
      double sigma = mid;
      double mean_i = 0.0;
      for (size_t t = 0; t < k; ++t) mean_i += d[t];
      mean_i /= static_cast<double>(k + 1);
      const double floor_scale = 1e-3 * (rho > 0.0 ? mean_i : mean_all);
      if (sigma < floor_scale) sigma = floor_scale;
      for (size_t t = 0; t < k; ++t) {
        const double r = d[t] - rho;
        member[i * k + t] = (r <= 0.0 || sigma == 0.0) ? 1.0 : std::exp(-(r / sigma));
      }
    }
  });
  // Fuzzy union a + b - a b of the two directions of every pair.
  return symmetric_union(nn, n, member, [](double a, double b) { return a + b - a * b; }, true);
}

// Drops the edges too weak to be sampled even once in the given number of epochs.
Graph prune(const Graph& g, uint64_t n_epochs) {
  double max_w = 0.0;
  for (double w : g.val) max_w = std::max(max_w, w);
  const double cut = n_epochs > 0 ? max_w / static_cast<double>(n_epochs) : 0.0;
  Graph out;
  const size_t n = g.n();
  out.start.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t e = g.start[i]; e < g.start[i + 1]; ++e)
      if (!(g.val[e] < cut)) {
        out.col.push_back(g.col[e]);
        out.val.push_back(g.val[e]);
      }
    out.start[i + 1] = out.col.size();
  }
  return out;
}

// ---------------------------------------------------------------- spectral initialisation

// Connected components, numbered by their smallest vertex.
std::vector<uint32_t> components(const Graph& g, size_t& count) {
  const size_t n = g.n();
  std::vector<uint32_t> label(n, UINT32_MAX);
  std::vector<uint32_t> queue;
  count = 0;
  for (size_t s = 0; s < n; ++s) {
    if (label[s] != UINT32_MAX) continue;
    const uint32_t c = static_cast<uint32_t>(count++);
    label[s] = c;
    queue.assign(1, static_cast<uint32_t>(s));
    for (size_t q = 0; q < queue.size(); ++q)
      for (size_t e = g.start[queue[q]]; e < g.start[queue[q] + 1]; ++e)
        if (label[g.col[e]] == UINT32_MAX) {
          label[g.col[e]] = c;
          queue.push_back(g.col[e]);
        }
  }
  return label;
}

// Krylov dimension of the spectral start, and whether it is affordable: its basis holds
// steps * m values and its reorthogonalisation costs steps^2 * m. Beyond that budget, or when
// the space cannot resolve the wanted vectors, the start is random (as when a solver fails).
size_t lanczos_steps(size_t m, size_t dim) { return std::min(m - 1, std::max<size_t>(2 * dim + 40, 100)); }
bool spectral_affordable(size_t m, size_t dim) {
  const size_t steps = lanczos_steps(m, dim);
  constexpr size_t kBudget = size_t{1} << 27;
  return steps >= dim + 1 && steps <= kBudget / m && steps * steps <= (size_t{1} << 34) / m;
}

// The `dim` leading non-trivial eigenvectors of D^-1/2 W D^-1/2 of a connected graph on the
// vertices `verts` (the smallest eigenvectors of the normalised Laplacian), by Lanczos with
// full reorthogonalisation against the trivial eigenvector D^1/2 1. Row-major m x dim.
std::vector<double> spectral_component(const Graph& g, const std::vector<uint32_t>& verts,
                                       const std::vector<uint32_t>& local, size_t dim, ChaCha8Stream& draws) {
  const size_t m = verts.size();
  std::vector<double> inv_sqrt_deg(m), trivial(m);
  double tn = 0.0;
  for (size_t a = 0; a < m; ++a) {
    double deg = 0.0;
    const uint32_t v = verts[a];
    for (size_t e = g.start[v]; e < g.start[v + 1]; ++e) deg += g.val[e];
    inv_sqrt_deg[a] = deg > 0.0 ? 1.0 / std::sqrt(deg) : 0.0;
    trivial[a] = std::sqrt(deg);
    tn += deg;
  }
  tn = std::sqrt(tn);
  for (double& t : trivial) t /= tn;
  auto matvec = [&](const std::vector<double>& x, std::vector<double>& out) {
    parallel_for(m, 1024, [&](size_t lo, size_t hi) {
      for (size_t a = lo; a < hi; ++a) {
        const uint32_t v = verts[a];
        double acc = 0.0;
        for (size_t e = g.start[v]; e < g.start[v + 1]; ++e) {
          const uint32_t b = local[g.col[e]];
          acc += g.val[e] * inv_sqrt_deg[b] * x[b];
        }
        out[a] = inv_sqrt_deg[a] * acc;
      }
    });
  };
  auto dot = [m](const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t i = 0; i < m; ++i) s += a[i] * b[i];
    return s;
  };
  auto axpy = [m](double alpha, const std::vector<double>& x, std::vector<double>& y) {
    for (size_t i = 0; i < m; ++i) y[i] += alpha * x[i];
  };
  const size_t steps = lanczos_steps(m, dim);
  std::vector<std::vector<double>> q;
  std::vector<double> alpha, beta;
  std::vector<double> v(m);
  for (double& x : v) x = draws.normal();
  auto orthogonalise = [&](std::vector<double>& x) {
    for (int pass = 0; pass < 2; ++pass) {
      axpy(-dot(trivial, x), trivial, x);
      for (const auto& b : q) axpy(-dot(b, x), b, x);
    }
  };
  orthogonalise(v);
  double norm = std::sqrt(dot(v, v));
  std::vector<double> w(m);
  while (q.size() < steps && norm > 1e-12) {
    for (double& x : v) x /= norm;
    q.push_back(v);
    matvec(q.back(), w);
    alpha.push_back(dot(q.back(), w));
    orthogonalise(w);
    norm = std::sqrt(dot(w, w));
    beta.push_back(norm);
    v.swap(w);
  }
  const size_t s = q.size();
  if (s == 0) return std::vector<double>(m * dim, 0.0);
  const Eigen::VectorXd diag = Eigen::Map<const Eigen::VectorXd>(alpha.data(), static_cast<Eigen::Index>(s));
  const Eigen::VectorXd sub = Eigen::Map<const Eigen::VectorXd>(beta.data(), static_cast<Eigen::Index>(s - 1));
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> tri;
  tri.computeFromTridiagonal(diag, sub, Eigen::ComputeEigenvectors);
  std::vector<double> out(m * dim, 0.0);
  for (size_t c = 0; c < dim && c < s; ++c) {
    const Eigen::Index col = static_cast<Eigen::Index>(s - 1 - c);  // largest first
    for (size_t j = 0; j < s; ++j) {
      const double coef = tri.eigenvectors()(static_cast<Eigen::Index>(j), col);
      for (size_t a = 0; a < m; ++a) out[a * dim + c] += coef * q[j][a];
    }
  }
  return out;
}

// Initial layout (row-major n x dim): one spectral layout per connected component, the
// components spread around a meta layout as UMAP does.
std::vector<double> spectral_layout(const Graph& g, std::span<const double> data, size_t d, size_t dim,
                                    const std::array<uint32_t, 8>& key) {
  const size_t n = g.n();
  size_t n_comp = 0;
  const std::vector<uint32_t> label = components(g, n_comp);
  ChaCha8Stream draws(key, kStreamLanczos);
  std::vector<std::vector<uint32_t>> members(n_comp);
  for (size_t i = 0; i < n; ++i) members[label[i]].push_back(static_cast<uint32_t>(i));
  std::vector<uint32_t> local(n);
  for (const auto& mem : members)
    for (size_t a = 0; a < mem.size(); ++a) local[mem[a]] = static_cast<uint32_t>(a);
  std::vector<double> out(n * dim, 0.0);
  if (n_comp == 1) {
    if (n <= dim + 1 || !spectral_affordable(n, dim)) {
      for (double& x : out) x = draws.unit() * 20.0 - 10.0;
    } else {
      out = spectral_component(g, members[0], local, dim, draws);
    }
    return out;
  }
  // Meta layout of the components.
  std::vector<double> meta(n_comp * dim, 0.0);
  if (n_comp <= 2 * dim) {
    const size_t half = (n_comp + 1) / 2;
    for (size_t c = 0; c < n_comp; ++c) {
      const size_t axis = c % half;
      if (axis < dim) meta[c * dim + axis] = c < half ? 1.0 : -1.0;
    }
  } else {
    std::vector<double> centroids(n_comp * d, 0.0);
    for (size_t c = 0; c < n_comp; ++c) {
      for (uint32_t i : members[c])
        for (size_t f = 0; f < d; ++f) centroids[c * d + f] += data[i * d + f];
      for (size_t f = 0; f < d; ++f) centroids[c * d + f] /= static_cast<double>(members[c].size());
    }
    if (auto res = pca_of_rows(centroids, n_comp, d, dim); res.ok()) {
      double max_abs = 0.0;
      for (const auto& col : res.value().scores)
        for (double x : col) max_abs = std::max(max_abs, std::fabs(x));
      for (size_t c = 0; c < res.value().scores.size(); ++c)
        for (size_t i = 0; i < n_comp; ++i)
          meta[i * dim + c] = max_abs > 0.0 ? res.value().scores[c][i] / max_abs : 0.0;
    }
  }
  for (size_t c = 0; c < n_comp; ++c) {
    double range = HUGE_VAL;
    for (size_t o = 0; o < n_comp; ++o) {
      double dd = 0.0;
      for (size_t f = 0; f < dim; ++f) dd += (meta[c * dim + f] - meta[o * dim + f]) * (meta[c * dim + f] - meta[o * dim + f]);
      dd = std::sqrt(dd);
      if (dd > 0.0) range = std::min(range, dd);
    }
    range = range == HUGE_VAL ? 1.0 : range / 2.0;
    const auto& mem = members[c];
    const size_t m = mem.size();
    std::vector<double> lay;
    if (m < 2 * dim || m <= dim + 1 || !spectral_affordable(m, dim)) {
      lay.resize(m * dim);
      for (double& x : lay) x = (draws.unit() * 2.0 - 1.0) * range;
    } else {
      lay = spectral_component(g, mem, local, dim, draws);
      double max_abs = 0.0;
      for (double x : lay) max_abs = std::max(max_abs, std::fabs(x));
      const double scale = max_abs > 0.0 ? range / max_abs : 0.0;
      for (double& x : lay) x *= scale;
    }
    for (size_t a = 0; a < m; ++a)
      for (size_t f = 0; f < dim; ++f) out[mem[a] * dim + f] = lay[a * dim + f] + meta[c * dim + f];
  }
  return out;
}

// ---------------------------------------------------------------- optimisation

inline float clip4(float v) { return v > 4.0f ? 4.0f : (v < -4.0f ? -4.0f : v); }

// x^p for x > 0 as 2^(p log2 x), with polynomial log2 and exp2 (relative error about 1e-6):
// the optimiser's curve needs a few digits only, and this is several times cheaper than powf.
// Written on four lanes at once (GCC vector extensions); a single value uses one lane.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));

inline F4 fast_pow4(F4 x, float p) {
  const U4 bits = __builtin_bit_cast(U4, x);
  const I4 e = __builtin_convertvector((bits >> 23) & 255u, I4) - 127;
  const F4 m = __builtin_bit_cast(F4, (bits & 0x7FFFFFu) | 0x3F800000u);
  const F4 t = m - 1.0f;
  const F4 lg =
      __builtin_convertvector(e, F4) +
      t * (1.44269325700941f +
           t * (-0.7211627343794547f +
                t * (0.47770593228456004f +
                     t * (-0.3392477782092986f +
                          t * (0.2155885409951927f + t * (-0.09606625603394457f + t * 0.02049034812385898f))))));
  F4 y = p * lg;
  y = y < -126.0f ? F4{} - 126.0f : y;
  y = y > 126.0f ? F4{} + 126.0f : y;
  I4 yi = __builtin_convertvector(y, I4);  // toward zero; one less below zero makes the floor
  yi += __builtin_convertvector(yi, F4) > y;
  const F4 f = y - __builtin_convertvector(yi, F4);
  const F4 two_f =
      1.0000000025868891f +
      f * (0.6931469286930156f +
           f * (0.24023050204515808f +
                f * (0.05548042632518072f +
                     f * (0.009684580453165878f + f * (0.0012387821474991664f + f * 0.00021877504771450245f)))));
  return __builtin_bit_cast(F4, __builtin_bit_cast(U4, two_f) + (__builtin_convertvector(yi, U4) << 23));
}

inline float fast_pow(float x, float p) { return fast_pow4(F4{} + x, p)[0]; }

struct EdgeSchedule {
  std::vector<double> eps, next, eps_neg, next_neg;
};

struct Curve {
  float a, b, attr_scale, rep_scale;
};

// One epoch's step direction of the points [lo, hi): attraction along the edges sampled in
// this epoch (from both ends of each pair) and repulsion from their negative samples, all
// from the positions at the start of the epoch. D is the dimension (0: given at run time).
template <size_t D>
void epoch_gradients(const Graph& g, const std::vector<float>& y, size_t dim_rt, EdgeSchedule& sch,
                     const Curve& cv, const std::array<uint32_t, 8>& key, uint64_t epoch, size_t lo, size_t hi,
                     std::vector<float>& grad) {
  const size_t dim = D ? D : dim_rt;
  const size_t n = g.n();
  const double t = static_cast<double>(epoch);
  std::array<float, D ? D : 1> acc_fixed{};
  std::vector<float> acc_dyn(D ? 0 : dim);
  float* gi = D ? acc_fixed.data() : acc_dyn.data();
  std::vector<uint32_t> negatives;
  std::vector<float> dist, coef;
  for (size_t i = lo; i < hi; ++i) {
    for (size_t c = 0; c < dim; ++c) gi[c] = 0.0f;
    const float* yi = &y[i * dim];
    ChaCha8Stream draws(key, kStreamNegativeBase + epoch * n + i);
    for (size_t e = g.start[i]; e < g.start[i + 1]; ++e) {
      if (sch.next[e] > t) continue;
      const float* yj = &y[size_t{g.col[e]} * dim];
      float d2 = 0.0f;
      for (size_t c = 0; c < dim; ++c) d2 += (yi[c] - yj[c]) * (yi[c] - yj[c]);
      if (d2 > 0.0f) {
        const float pw = fast_pow(d2, cv.b - 1.0f);
        const float coeff = cv.attr_scale * pw / (cv.a * pw * d2 + 1.0f);
        // The pair is sampled in both directions, and each sampling moves both ends.
        for (size_t c = 0; c < dim; ++c) gi[c] += 2.0f * clip4(coeff * (yi[c] - yj[c]));
      }
      sch.next[e] += sch.eps[e];
      const double n_neg_f = std::floor((t - sch.next_neg[e]) / sch.eps_neg[e]);
      const size_t n_neg = n_neg_f > 0.0 ? static_cast<size_t>(n_neg_f) : 0;
      for (size_t s = 0; s < n_neg; ++s) negatives.push_back(draws.below(static_cast<uint32_t>(n)));
      sch.next_neg[e] += static_cast<double>(n_neg) * sch.eps_neg[e];
    }
    // Repulsion from this epoch's negative samples, in passes that the compiler can vectorise.
    const size_t m = negatives.size();
    dist.resize(m);
    coef.resize(m);
    for (size_t s = 0; s < m; ++s) {
      const float* yk = &y[size_t{negatives[s]} * dim];
      float dk = 0.0f;
      for (size_t c = 0; c < dim; ++c) dk += (yi[c] - yk[c]) * (yi[c] - yk[c]);
      dist[s] = dk;
    }
    dist.resize((m + 3) & ~size_t{3}, 1.0f);
    coef.resize(dist.size());
    for (size_t s = 0; s < dist.size(); s += 4) {
      F4 dk;
      std::memcpy(&dk, &dist[s], sizeof dk);
      dk = dk > 0.0f ? dk : F4{} + 1.0f;
      const F4 c = cv.rep_scale / ((0.001f + dk) * (cv.a * fast_pow4(dk, cv.b) + 1.0f));
      std::memcpy(&coef[s], &c, sizeof c);
    }
    for (size_t s = 0; s < m; ++s) {
      const float* yk = &y[size_t{negatives[s]} * dim];
      if (dist[s] > 0.0f) {
        for (size_t c = 0; c < dim; ++c) gi[c] += clip4(coef[s] * (yi[c] - yk[c]));
      } else if (negatives[s] != i) {
        for (size_t c = 0; c < dim; ++c) gi[c] += 4.0f;
      }
    }
    negatives.clear();
    for (size_t c = 0; c < dim; ++c) grad[i * dim + c] = gi[c];
  }
}

void optimise(const Graph& g, std::vector<float>& y, size_t dim, const UmapParams& prm,
              const std::array<uint32_t, 8>& key) {
  const size_t n = g.n();
  const size_t n_edges = g.col.size();
  if (n_edges == 0 || prm.n_epochs == 0) return;
  double max_w = 0.0;
  for (double w : g.val) max_w = std::max(max_w, w);
  EdgeSchedule sch;
  sch.eps.resize(n_edges);
  sch.next.resize(n_edges);
  sch.eps_neg.resize(n_edges);
  sch.next_neg.resize(n_edges);
  const double rate = static_cast<double>(prm.negative_sample_rate);
  for (size_t e = 0; e < n_edges; ++e) {
    sch.eps[e] = max_w / g.val[e];
    sch.next[e] = sch.eps[e];
    sch.eps_neg[e] = sch.eps[e] / rate;
    sch.next_neg[e] = sch.eps_neg[e];
  }
  Curve cv;
  cv.a = static_cast<float>(prm.a);
  cv.b = static_cast<float>(prm.b);
  cv.attr_scale = -2.0f * cv.a * cv.b;
  cv.rep_scale = 2.0f * static_cast<float>(prm.repulsion_strength) * cv.b;
  std::vector<float> grad(n * dim, 0.0f), m1(n * dim, 0.0f), m2(n * dim, 0.0f);
  const double beta1 = prm.beta1, beta2 = prm.beta2;
  double beta1_t = 1.0, beta2_t = 1.0;
  for (uint64_t epoch = 0; epoch < prm.n_epochs; ++epoch) {
    parallel_for(n, kPointGrain, [&](size_t lo, size_t hi) {
      switch (dim) {
        case 2: epoch_gradients<2>(g, y, dim, sch, cv, key, epoch, lo, hi, grad); break;
        case 3: epoch_gradients<3>(g, y, dim, sch, cv, key, epoch, lo, hi, grad); break;
        default: epoch_gradients<0>(g, y, dim, sch, cv, key, epoch, lo, hi, grad); break;
      }
    });
    beta1_t *= beta1;
    beta2_t *= beta2;
    const double t = static_cast<double>(epoch);
    const float lr = static_cast<float>(prm.learning_rate * (1.0 - t / static_cast<double>(prm.n_epochs)));
    const float c1 = static_cast<float>(1.0 / (1.0 - beta1_t)), c2 = static_cast<float>(1.0 / (1.0 - beta2_t));
    const float b1 = static_cast<float>(beta1), b2 = static_cast<float>(beta2), ep = static_cast<float>(prm.epsilon);
    parallel_for(n * dim, kPointGrain * 8, [&](size_t lo, size_t hi) {
      for (size_t c = lo; c < hi; ++c) {
        const float gc = grad[c];
        m1[c] = b1 * m1[c] + (1.0f - b1) * gc;
        m2[c] = b2 * m2[c] + (1.0f - b2) * gc * gc;
        y[c] += lr * (m1[c] * c1) / (std::sqrt(m2[c] * c2) + ep);
      }
    });
  }
}

}  // namespace

UmapCurve fit_umap_curve(double min_dist) {
  double a = 1.0, b = 1.0;
  for (int it = 0; it < 300; ++it) {
    double ga = 0.0, gb = 0.0;
    for (int j = 0; j < 300; ++j) {
      const double x = static_cast<double>(j) * 3.0 / 299.0;
      if (!(x > 0.0)) continue;
      const double target = x < min_dist ? 1.0 : std::exp(-(x - min_dist));
      const double w = std::pow(x, 2.0 * b);
      const double q = 1.0 + a * w;
      const double e = 1.0 / q - target;
      ga += e * (-w / (q * q));
      gb += e * (-2.0 * a * std::log(x) * w / (q * q));
    }
    a -= ga / 300.0;
    b -= gb / 300.0;
    a = std::clamp(a, 0.001, 10.0);
    b = std::clamp(b, 0.1, 2.0);
  }
  return {a, b};
}

Result<Coordinates> umap(std::span<const double> data, size_t n, size_t d, const UmapParams& prm, uint64_t seed) {
  for (double v : data)
    if (!std::isfinite(v)) return err("input contains NaN or infinite values");
  const size_t dim = prm.n_components;
  if (n < 2 || dim == 0 || dim >= n) return err("n_components must be between 1 and n - 1");
  if (prm.n_neighbors < 2) return err("n_neighbors must be at least 2");
  const size_t k = std::min(prm.n_neighbors, n) - 1;
  // Each point's bandwidth is found by halving and doubling from a distance of 1, and the
  // squared distances of features near 1e200 (or 1e-200) would leave the doubles: features whose
  // spread lies far from 1 are brought near it (as t-SNE's are), and embed as those nearer 1 do.
  std::vector<double> rescaled = spread_to_unit(data, n, d);
  if (!rescaled.empty()) data = rescaled;
  const NeighbourTable nn = exact_knn(data, n, d, k);
  const Graph g = prune(fuzzy_graph(nn, n, prm), prm.n_epochs);
  const std::array<uint32_t, 8> key = ChaCha8::key_from_seed(seed);
  std::vector<double> init = spectral_layout(g, data, d, dim, key);
  // Expand to a box of about 10, add a little noise, then scale each axis onto [0, 10].
  double max_abs = 0.0;
  for (double x : init) max_abs = std::max(max_abs, std::fabs(x));
  const double expansion = max_abs > 0.0 ? 10.0 / max_abs : 1.0;
  ChaCha8Stream noise(key, kStreamInit);
  for (double& x : init) x = x * expansion + 1e-4 * noise.normal();
  std::vector<float> y(n * dim);
  for (size_t c = 0; c < dim; ++c) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      lo = std::min(lo, init[i * dim + c]);
      hi = std::max(hi, init[i * dim + c]);
    }
    const double span = hi - lo;
    for (size_t i = 0; i < n; ++i)
      y[i * dim + c] = static_cast<float>(span > 0.0 ? 10.0 * (init[i * dim + c] - lo) / span : 5.0);
  }
  optimise(g, y, dim, prm, key);
  Coordinates out(dim, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < dim; ++c) out[c][i] = static_cast<double>(y[i * dim + c]);
  return out;
}

}  // namespace tvx::diag
