// Barnes-Hut t-SNE into two dimensions: exact neighbours, per-point perplexity calibration,
// symmetric sparse affinities, PCA initialisation, and gradient descent with momentum and
// gains whose repulsion is approximated over a quadtree.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/rng.hpp"
#include "diagnostics/embedding.hpp"
#include "diagnostics/knn.hpp"
#include "diagnostics/parallel.hpp"
#include "diagnostics/projection.hpp"
#include "numeric/stats.hpp"

namespace tvx::diag {
namespace {

constexpr size_t kPointGrain = 256;

// Conditional affinities p_{j|i} of every row's neighbours, calibrated to the perplexity.
std::vector<double> conditional_affinities(const NeighbourTable& nn, size_t n, double perplexity) {
  const size_t k = nn.k;
  std::vector<double> p(n * k, 0.0);
  const double target = std::log(perplexity);
  parallel_for(n, kPointGrain, [&](size_t lo, size_t hi) {
    std::vector<double> d2(k);
    for (size_t i = lo; i < hi; ++i) {
      for (size_t t = 0; t < k; ++t) d2[t] = nn.distance[i * k + t] * nn.distance[i * k + t];
      const double d_min = d2[0];
      double beta = 1.0, beta_lo = -HUGE_VAL, beta_hi = HUGE_VAL;
      double* row = &p[i * k];
      for (int step = 0; step < 200; ++step) {
        double sum = 0.0, weighted = 0.0;
        for (size_t t = 0; t < k; ++t) {
          row[t] = std::exp(-(d2[t] - d_min) * beta);
          sum += row[t];
          weighted += (d2[t] - d_min) * row[t];
        }
        // Entropy of the normalised row; distances are shifted by the smallest for range.
        const double entropy = std::log(sum) + beta * weighted / sum;
        const double diff = entropy - target;
        for (size_t t = 0; t < k; ++t) row[t] /= sum;
        if (std::fabs(diff) <= 1e-5) break;
        if (diff > 0.0) {
          beta_lo = beta;
          beta = beta_hi == HUGE_VAL ? beta * 2.0 : (beta + beta_hi) * 0.5;
        } else {
          beta_hi = beta;
          beta = beta_lo == -HUGE_VAL ? beta * 0.5 : (beta + beta_lo) * 0.5;
        }
      }
    }
  });
  return p;
}

// (p_{j|i} + p_{i|j}) / 2n over the union of both neighbour relations.
SparseRows symmetric_affinities(const NeighbourTable& nn, const std::vector<double>& cond, size_t n) {
  const double scale = 1.0 / (2.0 * static_cast<double>(n));
  return symmetric_union(nn, n, cond, [scale](double a, double b) { return (a + b) * scale; }, false);
}

// ---------------------------------------------------------------- quadtree

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

// The four children of one split cell, side by side so that the opening test and the far
// cells' contributions are computed for all four at once. Positions are held in single
// precision: the repulsion needs a few digits, and the cells then fit twice as densely.
struct alignas(16) Block {
  F4 com_x{}, com_y{};
  F4 open2{};  // squared side over theta^2: the cell acts as one point when this is below d^2
  F4 count{};
  int32_t child[4] = {-1, -1, -1, -1};  // block of the lane's children, or -1 for a leaf
  uint32_t begin[4] = {0, 0, 0, 0};     // a leaf's points in `perm`
  uint32_t end[4] = {0, 0, 0, 0};
};

constexpr uint32_t kLeafCapacity = 8;
constexpr int kMaxDepth = 48;

class QuadTree {
 public:
  void build(const std::vector<double>& y, size_t n, double theta2) {
    blocks_.clear();
    perm_.resize(n);
    std::iota(perm_.begin(), perm_.end(), uint32_t{0});
    scratch_.resize(n);
    double min_x = HUGE_VAL, min_y = HUGE_VAL, max_x = -HUGE_VAL, max_y = -HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      min_x = std::min(min_x, y[2 * i]);
      max_x = std::max(max_x, y[2 * i]);
      min_y = std::min(min_y, y[2 * i + 1]);
      max_y = std::max(max_y, y[2 * i + 1]);
    }
    const double side = std::max({max_x - min_x, max_y - min_y, 1e-12}) * (1.0 + 1e-9);
    inv_theta2_ = 1.0 / theta2;
    blocks_.emplace_back();  // block 0: lane 0 is the root cell, the other lanes stay empty
    fill_lane(0, 0, y, 0, static_cast<uint32_t>(n), min_x, min_y, side, 0);
    points_.resize(2 * n);
    for (size_t t = 0; t < n; ++t) {
      points_[2 * t] = static_cast<float>(y[2 * perm_[t]]);
      points_[2 * t + 1] = static_cast<float>(y[2 * perm_[t] + 1]);
    }
  }
  const std::vector<Block>& blocks() const { return blocks_; }
  const std::vector<uint32_t>& perm() const { return perm_; }
  const std::vector<float>& points() const { return points_; }

 private:
  // Fills lane `lane` of block `b` with the cell of perm_[begin, end); returns the sum of its
  // points' coordinates.
  std::pair<double, double> fill_lane(size_t b, int lane, const std::vector<double>& y, uint32_t begin,
                                      uint32_t end, double x0, double y0, double side, int depth) {
    blocks_[b].open2[lane] = static_cast<float>(side * side * inv_theta2_);
    blocks_[b].count[lane] = static_cast<float>(end - begin);
    double sx = 0.0, sy = 0.0;
    if (end - begin <= kLeafCapacity || depth >= kMaxDepth) {
      for (uint32_t t = begin; t < end; ++t) {
        sx += y[2 * perm_[t]];
        sy += y[2 * perm_[t] + 1];
      }
      blocks_[b].begin[lane] = begin;
      blocks_[b].end[lane] = end;
    } else {
      const double half = side * 0.5;
      const double mx = x0 + half, my = y0 + half;
      auto quadrant = [&](uint32_t p) { return (y[2 * p] >= mx ? 1 : 0) + (y[2 * p + 1] >= my ? 2 : 0); };
      std::array<uint32_t, 5> bounds{};
      for (uint32_t t = begin; t < end; ++t) ++bounds[quadrant(perm_[t]) + 1];
      bounds[0] = begin;
      for (int q = 0; q < 4; ++q) bounds[q + 1] += bounds[q];
      std::array<uint32_t, 4> fill{bounds[0], bounds[1], bounds[2], bounds[3]};
      for (uint32_t t = begin; t < end; ++t) scratch_[fill[quadrant(perm_[t])]++] = perm_[t];
      std::copy(scratch_.begin() + begin, scratch_.begin() + end, perm_.begin() + begin);
      const size_t child = blocks_.size();
      blocks_.emplace_back();
      blocks_[b].child[lane] = static_cast<int32_t>(child);
      for (int q = 0; q < 4; ++q) {
        const auto [cx, cy] =
            fill_lane(child, q, y, bounds[q], bounds[q + 1], (q & 1) ? mx : x0, (q & 2) ? my : y0, half, depth + 1);
        sx += cx;
        sy += cy;
      }
    }
    const double c = static_cast<double>(end - begin);
    blocks_[b].com_x[lane] = end > begin ? static_cast<float>(sx / c) : 0.0f;
    blocks_[b].com_y[lane] = end > begin ? static_cast<float>(sy / c) : 0.0f;
    return {sx, sy};
  }

  std::vector<Block> blocks_;
  std::vector<uint32_t> perm_;
  std::vector<uint32_t> scratch_;
  std::vector<float> points_;
  double inv_theta2_ = 4.0;
};

// Repulsion on point i: sum over the other points of w^2 (y_i - y_j) and of w, w = 1/(1+d^2),
// with far cells taken as one point at their centre of mass. A cell holding point i is never
// far (its centre of mass lies within the cell).
void repulsion(const QuadTree& tree, size_t i, float xi, float yi, double& fx, double& fy, double& z) {
  const auto& blocks = tree.blocks();
  const auto& perm = tree.perm();
  const float* pts = tree.points().data();
  uint32_t stack[4 * kMaxDepth + 8];
  int top = 0;
  stack[top++] = 0;
  F4 z4{}, rx4{}, ry4{};
  float zs = 0.0f, rx = 0.0f, ry = 0.0f;
  while (top > 0) {
    const Block& bl = blocks[stack[--top]];
    const F4 dx = xi - bl.com_x, dy = yi - bl.com_y;
    const F4 d2 = dx * dx + dy * dy;
    const I4 far = (bl.open2 < d2) & (bl.count > 0.0f);
    const F4 w = 1.0f / (1.0f + d2);
    const F4 cw = far ? bl.count * w : F4{};
    z4 += cw;
    rx4 += cw * w * dx;
    ry4 += cw * w * dy;
    for (int lane = 3; lane >= 0; --lane) {
      if (far[lane] || !(bl.count[lane] > 0.0f)) continue;
      if (bl.child[lane] >= 0) {
        stack[top++] = static_cast<uint32_t>(bl.child[lane]);
        continue;
      }
      for (uint32_t t = bl.begin[lane]; t < bl.end[lane]; ++t) {
        if (perm[t] == i) continue;
        const float ex = xi - pts[2 * t], ey = yi - pts[2 * t + 1];
        const float wj = 1.0f / (1.0f + ex * ex + ey * ey);
        zs += wj;
        rx += wj * wj * ex;
        ry += wj * wj * ey;
      }
    }
  }
  z = static_cast<double>(zs) + ((static_cast<double>(z4[0]) + z4[1]) + (static_cast<double>(z4[2]) + z4[3]));
  fx = static_cast<double>(rx) + ((static_cast<double>(rx4[0]) + rx4[1]) + (static_cast<double>(rx4[2]) + rx4[3]));
  fy = static_cast<double>(ry) + ((static_cast<double>(ry4[0]) + ry4[1]) + (static_cast<double>(ry4[2]) + ry4[3]));
}

// Two starting columns: the leading principal components, scaled so that the first has a
// standard deviation of 1e-4; seeded noise of that scale where the data gives none.
std::vector<double> initial_layout(std::span<const double> data, size_t n, size_t d, uint64_t seed) {
  std::vector<double> y(2 * n, 0.0);
  std::vector<std::vector<double>> cols;
  if (auto res = pca_of_rows(data, n, d, 2); res.ok()) cols = std::move(res.value().scores);
  auto sd = [n](const std::vector<double>& v) {
    double mean = 0.0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(n);
    double ss = 0.0;
    for (double x : v) ss += (x - mean) * (x - mean);
    return std::sqrt(ss / static_cast<double>(n));
  };
  const double s0 = cols.empty() ? 0.0 : sd(cols[0]);
  ChaCha8 rng(seed);
  auto noise = [&] {
    // A small normal draw (Box-Muller) for degenerate directions.
    const double u1 = std::max(rng.next_unit_f64(), 1e-300), u2 = rng.next_unit_f64();
    return 1e-4 * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  };
  for (size_t c = 0; c < 2; ++c) {
    const bool usable = s0 > 0.0 && std::isfinite(s0) && c < cols.size() && sd(cols[c]) > 0.0;
    for (size_t i = 0; i < n; ++i) y[2 * i + c] = usable ? cols[c][i] / s0 * 1e-4 : noise();
  }
  return y;
}

}  // namespace

Result<Coordinates> tsne(std::span<const double> data, size_t n, size_t d, const TsneParams& params, uint64_t seed) {
  for (double v : data)
    if (!std::isfinite(v)) return err("input contains NaN or infinite values");
  if (n < 2) return err("need at least 2 observations");
  // The calibration of each row's affinities starts from distances of about 1 and moves by
  // halving and doubling: features whose spread lies far from 1 (1e160, whose squared distances
  // pass the largest double; 1e-200, whose squared distances vanish) are brought near it by a
  // power of two (exact), and embed as the same features nearer 1 do.
  std::vector<double> rescaled = spread_to_unit(data, n, d);
  if (!rescaled.empty()) data = rescaled;
  const size_t k = std::min(n - 1, std::max<size_t>(1, static_cast<size_t>(params.neighbour_factor * params.perplexity)));
  const NeighbourTable nn = exact_knn(data, n, d, k);
  const SparseRows p = symmetric_affinities(nn, conditional_affinities(nn, n, params.perplexity), n);

  std::vector<double> y = initial_layout(data, n, d, seed);
  std::vector<double> update(2 * n, 0.0), gains(2 * n, 1.0), attract(2 * n, 0.0), repel(2 * n, 0.0);
  std::vector<double> z_part(n, 0.0);
  const double theta2 = params.theta * params.theta;
  QuadTree tree;
  for (uint64_t it = 0; it < params.n_iter; ++it) {
    const bool exaggerating = it < params.exaggeration_iters;
    const double exaggeration = exaggerating ? params.early_exaggeration : 1.0;
    const double momentum = exaggerating ? params.momentum : params.final_momentum;
    tree.build(y, n, theta2);
    // Unnormalised repulsion and attraction per point; the normaliser Z is summed in point
    // order afterwards, so the result does not depend on how points were spread over threads.
    // Points are visited in the tree's leaf order: neighbours walk the same nodes.
    const std::vector<uint32_t>& order = tree.perm();
    const float* pts = tree.points().data();
    parallel_for(n, kPointGrain, [&](size_t lo, size_t hi) {
      for (size_t t = lo; t < hi; ++t) {
        const size_t i = order[t];
        repulsion(tree, i, pts[2 * t], pts[2 * t + 1], repel[2 * i], repel[2 * i + 1], z_part[i]);
        double ax = 0.0, ay = 0.0;
        const double xi = y[2 * i], yi = y[2 * i + 1];
        for (size_t e = p.start[i]; e < p.start[i + 1]; ++e) {
          const uint32_t j = p.col[e];
          const double dx = xi - y[2 * j], dy = yi - y[2 * j + 1];
          const double w = p.val[e] / (1.0 + dx * dx + dy * dy);
          ax += w * dx;
          ay += w * dy;
        }
        attract[2 * i] = ax;
        attract[2 * i + 1] = ay;
      }
    });
    double z = 0.0;
    for (size_t i = 0; i < n; ++i) z += z_part[i];
    if (!(z > 0.0)) z = std::numeric_limits<double>::min();
    const double inv_z = 1.0 / z;
    const double lr = params.learning_rate;
    parallel_for(2 * n, 2 * kPointGrain, [&](size_t lo, size_t hi) {
      for (size_t c = lo; c < hi; ++c) {
        const double g = 4.0 * (exaggeration * attract[c] - repel[c] * inv_z);
        if (update[c] * g < 0.0)
          gains[c] += 0.2;
        else
          gains[c] *= 0.8;
        if (gains[c] < 0.01) gains[c] = 0.01;
        update[c] = momentum * update[c] - lr * gains[c] * g;
        y[c] += update[c];
      }
    });
  }
  Coordinates out(2, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i) {
    out[0][i] = y[2 * i];
    out[1][i] = y[2 * i + 1];
  }
  return out;
}

}  // namespace tvx::diag
