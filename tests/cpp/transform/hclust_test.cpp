// Hierarchical clustering on inputs Python cannot hand over (infinite distances, all ties) and
// the tree invariants of its merges. Agreement with scipy is checked from Python.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "transform/regression/regression.hpp"

namespace tvx::transform {
namespace {

using spec::LinkageMethod;
constexpr double kInf = std::numeric_limits<double>::infinity();
const LinkageMethod kMethods[] = {LinkageMethod::Single,   LinkageMethod::Complete, LinkageMethod::Average,
                                  LinkageMethod::Weighted, LinkageMethod::Centroid, LinkageMethod::Median,
                                  LinkageMethod::Ward};

// Every label is merged once, children are older than their parent, sizes add up.
void expect_tree(const std::vector<Merge>& merges, size_t n) {
  ASSERT_EQ(merges.size(), n - 1);
  std::vector<size_t> size(2 * n - 1, 1);
  std::vector<bool> used(2 * n - 1, false);
  for (size_t k = 0; k < merges.size(); ++k) {
    const Merge& m = merges[k];
    EXPECT_LT(m.a, m.b);
    EXPECT_LT(m.b, n + k);
    EXPECT_FALSE(used[m.a]);
    EXPECT_FALSE(used[m.b]);
    used[m.a] = used[m.b] = true;
    size[n + k] = size[m.a] + size[m.b];
    EXPECT_EQ(m.size, size[n + k]);
  }
  EXPECT_EQ(size[2 * n - 2], n);
}

TEST(HierarchicalClustering, TwoObservations) {
  for (auto method : kMethods) {
    std::vector<double> d{3.0};
    const auto merges = hierarchical_clustering(d, 2, method);
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_EQ(merges[0].a, 0u);
    EXPECT_EQ(merges[0].b, 1u);
    EXPECT_DOUBLE_EQ(merges[0].height, 3.0);
    EXPECT_EQ(merges[0].size, 2u);
  }
}

TEST(HierarchicalClustering, AllDistancesEqual) {
  const size_t n = 9;
  for (auto method : kMethods) {
    std::vector<double> d(n * (n - 1) / 2, 1.0);
    const auto merges = hierarchical_clustering(d, n, method);
    expect_tree(merges, n);
    for (const Merge& m : merges) EXPECT_TRUE(std::isfinite(m.height));
  }
}

TEST(HierarchicalClustering, InfiniteDistancesStillGiveATree) {
  // Two groups infinitely far apart: the within-group merges come first, the last joins them.
  const size_t n = 4;
  for (auto method : {LinkageMethod::Single, LinkageMethod::Complete, LinkageMethod::Average,
                      LinkageMethod::Weighted}) {
    std::vector<double> d{1.0, kInf, kInf, kInf, kInf, 2.0};  // (0,1)=1, (2,3)=2
    const auto merges = hierarchical_clustering(d, n, method);
    expect_tree(merges, n);
    EXPECT_EQ(merges[0].height, 1.0);
    EXPECT_EQ(merges[1].height, 2.0);
    EXPECT_EQ(merges[2].height, kInf);
  }
}

TEST(HierarchicalClustering, CentroidInversionKeepsMergeOrder) {
  // An equilateral-ish triangle: the centroid of the first pair is nearer to the third point
  // than the pair was to each other, so the second height is lower (an inversion), kept as is.
  const double s = 1.0, h = std::sqrt(3.0) / 2.0;
  std::vector<double> d{s, s + 1e-9, s + 2e-9};  // (0,1), (0,2), (1,2)
  const auto merges = hierarchical_clustering(d, 3, LinkageMethod::Centroid);
  expect_tree(merges, 3);
  EXPECT_NEAR(merges[1].height, h, 1e-8);
  EXPECT_LT(merges[1].height, merges[0].height);
}

}  // namespace
}  // namespace tvx::transform
