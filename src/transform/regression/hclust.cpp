// Agglomerative hierarchical clustering over a condensed distance vector: Prim's minimum
// spanning tree for single linkage, the nearest-neighbour chain for the reducible criteria
// (complete, average, weighted, Ward) and the generic algorithm with a heap of nearest-
// neighbour candidates for centroid and median, all with Lance-Williams updates.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/panic.hpp"
#include "numeric/linalg.hpp"
#include "transform/regression/regression.hpp"

namespace tvx::transform {

using spec::LinkageMethod;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Whether the criterion works on squared distances (its update is linear in them).
bool squared_method(LinkageMethod m) {
  return m == LinkageMethod::Ward || m == LinkageMethod::Centroid || m == LinkageMethod::Median;
}

// Lance-Williams update: the dissimilarity between cluster i and the union of x and y, from
// d(i, x), d(i, y), d(x, y) and the sizes (squared distances for Ward, centroid, median).
inline double lance_williams(LinkageMethod m, double dxi, double dyi, double dxy, double nx, double ny, double ni) {
  switch (m) {
    case LinkageMethod::Single: return std::min(dxi, dyi);
    case LinkageMethod::Complete: return std::max(dxi, dyi);
    case LinkageMethod::Average: return (nx * dxi + ny * dyi) / (nx + ny);
    case LinkageMethod::Weighted: return 0.5 * (dxi + dyi);
    case LinkageMethod::Centroid: return (nx * dxi + ny * dyi - nx * ny * dxy / (nx + ny)) / (nx + ny);
    case LinkageMethod::Median: return 0.5 * (dxi + dyi) - 0.25 * dxy;
    case LinkageMethod::Ward: return ((ni + nx) * dxi + (ni + ny) * dyi - ni * dxy) / (nx + ny + ni);
  }
  return kInf;
}

// Union-find over cluster labels 0 .. 2n-2, handing out n, n+1, ... to successive merges.
class LabelUnion {
 public:
  explicit LabelUnion(size_t n) : parent_(2 * n - 1), size_(2 * n - 1, 1), next_(n) {
    std::iota(parent_.begin(), parent_.end(), size_t{0});
  }
  size_t find(size_t x) {
    size_t root = x;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[x] != root) {
      const size_t up = parent_[x];
      parent_[x] = root;
      x = up;
    }
    return root;
  }
  size_t merge(size_t x, size_t y) {
    parent_[x] = next_;
    parent_[y] = next_;
    size_[next_] = size_[x] + size_[y];
    return size_[next_++];
  }

 private:
  std::vector<size_t> parent_, size_;
  size_t next_;
};

// Merges recorded with the indices of the surviving clusters: sorted by height (stable) and
// relabelled so that merge k creates label n + k.
std::vector<Merge> sort_and_label(std::vector<Merge> steps, size_t n) {
  std::stable_sort(steps.begin(), steps.end(), [](const Merge& a, const Merge& b) { return a.height < b.height; });
  LabelUnion uf(n);
  for (Merge& m : steps) {
    const size_t x = uf.find(m.a), y = uf.find(m.b);
    m.a = std::min(x, y);
    m.b = std::max(x, y);
    m.size = uf.merge(x, y);
  }
  return steps;
}

// Row x of the condensed matrix, visited for every live i != x: f(i, index of (x, i)).
template <class F>
void for_each_live(size_t n, size_t x, const std::vector<size_t>& size, F f) {
  // Pairs (i, x) with i < x: index i*n - i(i+1)/2 + (x - i - 1), stepping by n - i - 2.
  size_t idx = x - 1;  // i = 0
  for (size_t i = 0; i < x; ++i) {
    if (size[i] != 0) f(i, idx);
    idx += n - i - 2;
  }
  // Pairs (x, i) with i > x are contiguous.
  size_t base = numeric::condensed_index(n, x, x + 1);
  for (size_t i = x + 1; i < n; ++i, ++base)
    if (size[i] != 0) f(i, base);
}

std::vector<Merge> mst_single(const std::vector<double>& d, size_t n) {
  std::vector<Merge> steps;
  steps.reserve(n - 1);
  std::vector<double> best(n, kInf);
  std::vector<size_t> alive(n, 1);  // 1 until the vertex joins the tree
  size_t x = 0;
  for (size_t k = 0; k + 1 < n; ++k) {
    alive[x] = 0;
    double current = kInf;
    size_t y = x;
    for_each_live(n, x, alive, [&](size_t i, size_t idx) {
      if (best[i] > d[idx]) best[i] = d[idx];
      if (best[i] < current) {
        current = best[i];
        y = i;
      }
    });
    if (y == x) {  // only infinite distances remain: take the first vertex left
      for (size_t i = 0; i < n; ++i)
        if (alive[i]) {
          y = i;
          break;
        }
    }
    steps.push_back({x, y, current, 0});
    x = y;
  }
  return sort_and_label(std::move(steps), n);
}

// Position of the pair {i, j} (i != j) in the condensed vector.
inline size_t pair_index(size_t n, size_t i, size_t j) {
  return i < j ? numeric::condensed_index(n, i, j) : numeric::condensed_index(n, j, i);
}

// The nearest-neighbour chain, one instantiation per criterion so that the update is inlined.
// The live clusters are kept in an ascending list, so the scans skip the merged ones and meet
// ties in ascending order (the first minimum wins).
template <LinkageMethod M>
std::vector<Merge> nn_chain(std::vector<double>& d, size_t n) {
  std::vector<Merge> steps;
  steps.reserve(n - 1);
  std::vector<size_t> size(n, 1), chain, live(n);
  std::iota(live.begin(), live.end(), size_t{0});
  chain.reserve(n);
  for (size_t k = 0; k + 1 < n; ++k) {
    if (chain.empty()) chain.push_back(live.front());
    size_t x = 0, y = 0;
    double current = kInf;
    for (;;) {
      x = chain.back();
      // Prefer the previous element of the chain among equal minima, so the chain cannot cycle.
      if (chain.size() > 1) {
        y = chain[chain.size() - 2];
        current = d[pair_index(n, x, y)];
      } else {
        current = kInf;
        y = x;
      }
      const size_t row_x = x + 1 < n ? numeric::condensed_index(n, x, x + 1) : 0;
      for (size_t i : live) {
        if (i == x) continue;
        const double v = d[i < x ? numeric::condensed_index(n, i, x) : row_x + (i - x - 1)];
        if (v < current) {
          current = v;
          y = i;
        }
      }
      if (y == x) y = live.front() != x ? live.front() : live[1];  // only infinite distances left
      if (chain.size() > 1 && y == chain[chain.size() - 2]) break;
      chain.push_back(y);
    }
    chain.pop_back();
    chain.pop_back();
    if (x > y) std::swap(x, y);
    const double nx = static_cast<double>(size[x]), ny = static_cast<double>(size[y]);
    steps.push_back({x, y, current, 0});
    size[x] = 0;
    size[y] += size_t(nx);
    live.erase(std::lower_bound(live.begin(), live.end(), x));
    // The merged cluster takes row y.
    const double dxy = current;
    for (size_t i : live) {
      if (i == y) continue;
      double& dy = d[pair_index(n, i, y)];
      dy = lance_williams(M, d[pair_index(n, i, x)], dy, dxy, nx, ny, static_cast<double>(size[i]));
    }
  }
  return sort_and_label(std::move(steps), n);
}

// Binary min-heap over the keys 0 .. m-1 with values that can change in place.
class KeyHeap {
 public:
  explicit KeyHeap(std::vector<double> values)
      : values_(std::move(values)), size_(values_.size()), index_of_(size_), key_at_(size_) {
    std::iota(index_of_.begin(), index_of_.end(), size_t{0});
    std::iota(key_at_.begin(), key_at_.end(), size_t{0});
    for (size_t i = size_ / 2; i-- > 0;) sift_down(i);
  }
  size_t min_key() const { return key_at_[0]; }
  double min_value() const { return values_[0]; }
  void remove_min() {
    swap(0, size_ - 1);
    --size_;
    sift_down(0);
  }
  void change(size_t key, double value) {
    const size_t i = index_of_[key];
    const double old = values_[i];
    values_[i] = value;
    if (value < old) sift_up(i);
    else sift_down(i);
  }

 private:
  void swap(size_t i, size_t j) {
    std::swap(values_[i], values_[j]);
    std::swap(key_at_[i], key_at_[j]);
    index_of_[key_at_[i]] = i;
    index_of_[key_at_[j]] = j;
  }
  void sift_up(size_t i) {
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!(values_[parent] > values_[i])) break;
      swap(i, parent);
      i = parent;
    }
  }
  void sift_down(size_t i) {
    for (size_t child = 2 * i + 1; child < size_; child = 2 * i + 1) {
      if (child + 1 < size_ && values_[child + 1] < values_[child]) ++child;
      if (!(values_[i] > values_[child])) break;
      swap(i, child);
      i = child;
    }
  }
  std::vector<double> values_;
  size_t size_;
  std::vector<size_t> index_of_, key_at_;
};

// Nearest live cluster above x, or none.
std::pair<size_t, double> nearest_above(const std::vector<double>& d, size_t n, const std::vector<size_t>& size,
                                        size_t x) {
  size_t y = n;
  double best = kInf;
  size_t idx = numeric::condensed_index(n, x, x + 1);
  for (size_t i = x + 1; i < n; ++i, ++idx)
    if (size[i] != 0 && d[idx] < best) {
      best = d[idx];
      y = i;
    }
  if (y == n)  // only infinite distances: the first live cluster above
    for (size_t i = x + 1; i < n; ++i)
      if (size[i] != 0) return {i, kInf};
  return {y, best};
}

std::vector<Merge> generic(std::vector<double>& d, size_t n, LinkageMethod method) {
  std::vector<Merge> steps;
  steps.reserve(n - 1);
  std::vector<size_t> size(n, 1), id(n), neighbour(n - 1);
  std::iota(id.begin(), id.end(), size_t{0});
  std::vector<double> min_dist(n - 1);
  for (size_t x = 0; x + 1 < n; ++x) std::tie(neighbour[x], min_dist[x]) = nearest_above(d, n, size, x);
  KeyHeap heap(min_dist);
  for (size_t k = 0; k + 1 < n; ++k) {
    size_t x = 0, y = 0;
    double dist = 0.0;
    // The heap holds lower bounds of each cluster's nearest distance; the minimum is exact
    // once it equals the current distance to its candidate.
    for (size_t i = 0; i < n - k; ++i) {
      x = heap.min_key();
      dist = heap.min_value();
      y = neighbour[x];
      if (y >= n) panic("hierarchical_clustering: a live cluster without a candidate neighbour");
      if (dist == d[numeric::condensed_index(n, x, y)]) break;
      std::tie(y, dist) = nearest_above(d, n, size, x);
      neighbour[x] = y;
      min_dist[x] = dist;
      heap.change(x, dist);
    }
    heap.remove_min();
    const size_t nx = size[x], ny = size[y];
    steps.push_back({std::min(id[x], id[y]), std::max(id[x], id[y]), dist, nx + ny});
    size[x] = 0;
    size[y] = nx + ny;
    id[y] = n + k;
    for_each_live(n, y, size, [&](size_t z, size_t idx_zy) {
      const size_t idx_zx = z < x ? numeric::condensed_index(n, z, x) : numeric::condensed_index(n, x, z);
      d[idx_zy] = lance_williams(method, d[idx_zx], d[idx_zy], dist, static_cast<double>(nx),
                                 static_cast<double>(ny), static_cast<double>(size[z]));
    });
    for (size_t z = 0; z < x; ++z)
      if (size[z] != 0 && neighbour[z] == x) neighbour[z] = y;
    for (size_t z = 0; z < y; ++z) {
      if (size[z] == 0) continue;
      const double dz = d[numeric::condensed_index(n, z, y)];
      if (dz < min_dist[z]) {
        neighbour[z] = y;
        min_dist[z] = dz;
        heap.change(z, dz);
      }
    }
    if (y + 1 < n) {
      const auto [z, dz] = nearest_above(d, n, size, y);
      if (z < n) {
        neighbour[y] = z;
        min_dist[y] = dz;
        heap.change(y, dz);
      }
    }
  }
  return steps;
}

}  // namespace

std::vector<Merge> hierarchical_clustering(std::vector<double>& distances, size_t n, LinkageMethod method) {
  if (n < 2) return {};
  if (distances.size() != n * (n - 1) / 2) panic("hierarchical_clustering: condensed vector of the wrong length");
  const bool squared = squared_method(method);
  if (squared)
    for (double& v : distances) v *= v;
  std::vector<Merge> merges;
  switch (method) {
    case LinkageMethod::Single: merges = mst_single(distances, n); break;
    case LinkageMethod::Complete: merges = nn_chain<LinkageMethod::Complete>(distances, n); break;
    case LinkageMethod::Average: merges = nn_chain<LinkageMethod::Average>(distances, n); break;
    case LinkageMethod::Weighted: merges = nn_chain<LinkageMethod::Weighted>(distances, n); break;
    case LinkageMethod::Ward: merges = nn_chain<LinkageMethod::Ward>(distances, n); break;
    case LinkageMethod::Centroid:
    case LinkageMethod::Median: merges = generic(distances, n, method); break;
  }
  if (squared)  // rounding can leave a tiny negative square (centroid, median)
    for (Merge& m : merges) m.height = std::sqrt(std::max(m.height, 0.0));
  return merges;
}

}  // namespace tvx::transform
