// Every distribution kernel over hostile columns (nulls, NaN, infinities, ties, empty input,
// extreme magnitudes): each run either fails with its kernel's message or gives a batch whose
// columns all have the batch's row count. Run under the sanitizers this walks every path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "transform/distribution/distribution.hpp"

namespace tvx::transform {
namespace {

using arrow::ArrayRef;
using arrow::TypeId;
using OptD = std::optional<double>;
using OptS = std::optional<std::string>;
const double kNaN = std::nan("");
constexpr double kInf = std::numeric_limits<double>::infinity();

// The row count comes from the first column alone, so callers must pass columns of one length;
// with no columns it is 0. Each field takes its type from its own array, so schema and data cannot
// disagree.
arrow::RecordBatch make(std::vector<std::pair<std::string, ArrayRef>> cols) {
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<ArrayRef> arrays;
  const int64_t n = cols.empty() ? 0 : cols[0].second->length;
  for (auto& [name, a] : cols) {
    schema->fields.push_back(arrow::field(name, a->type));
    arrays.push_back(a);
  }
  return arrow::make_batch(schema, arrays, n).value();
}

// Columns x, y, v (Float64) and g, d (Utf8) of n rows drawn from one of several shapes.
arrow::RecordBatch sample(int shape, size_t n) {
  // The seed depends only on shape and n, so the "shape ... n ..." text in a failure is enough to
  // rebuild the same batch: shape 2 with n 37 seeds 2 * 7919 + 37 = 15875.
  std::mt19937_64 gen(static_cast<uint64_t>(shape) * 7919 + n);
  std::normal_distribution<double> nd;
  std::vector<OptD> x, y, v;
  std::vector<OptS> g, d;
  // The two values of magnitude 1e308 are finite, but their difference, 2e308, overflows to
  // infinity, so a column without infinities can still have an infinite range. 5e-324 is the
  // smallest positive subnormal.
  const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, 1e308, -1e308, 5e-324};
  for (size_t i = 0; i < n; ++i) {
    // Called three times a row, once each for x, y and v, so the random shapes give three
    // different columns.
    auto pick = [&]() -> OptD {
      switch (shape) {
        case 0: return nd(gen);
        // The null depends on the row only, so x, y and v are null together. Row 0 is one of these
        // rows, which makes the n = 1 batch of this shape a single null.
        case 1: return (i % 5 == 0) ? OptD{} : OptD{std::round(nd(gen))};  // nulls and ties
        // The modulus is the length of specials and must change with it.
        case 2: return specials[gen() % 8];
        case 3: return 42.0;  // all equal
        // Values are finite, but their squares, near 1e600, are not: a sum of squares overflows.
        default: return nd(gen) * 1e300;
      }
    };
    x.push_back(pick());
    y.push_back(pick());
    v.push_back(pick());
    // Null on rows 3, 10, 17 and so on, otherwise one of a, b, c.
    g.push_back(i % 7 == 3 ? OptS{} : OptS{std::string(1, static_cast<char>('a' + gen() % 3))});
    // Rows 1, 5, 9 are null, the other odd rows are "p" and even rows "q". Row 17 is null in both
    // g and d, so the batches of 37 and 300 rows hold a key that is null in both columns.
    d.push_back(i % 4 == 1 ? OptS{} : OptS{i % 2 ? "p" : "q"});
  }
  const auto f64 = arrow::make_type(TypeId::Float64);
  return make({{"x", arrow::make_primitive<double>(f64, x)},
               {"y", arrow::make_primitive<double>(f64, y)},
               {"v", arrow::make_primitive<double>(f64, v)},
               {"g", arrow::make_strings(g)},
               {"d", arrow::make_strings(d)}});
}

void check(const BatchResult& r, const std::string& what) {
  if (!r.ok()) {
    // Failures are messages that name their kernel (or its class, for unchecked records).
    EXPECT_NE(r.error().find(':'), std::string::npos) << what << ": " << r.error();
    return;
  }
  const auto& b = r.value();
  // An ASSERT leaves only this function, so after a mismatch the test goes on with its next
  // kernel.
  ASSERT_EQ(b.columns.size(), b.schema->fields.size()) << what;
  for (const auto& c : b.columns) EXPECT_EQ(c->length, b.num_rows) << what;
}

// Five shapes times six sizes give 30 batches. Specs are built anew for each batch, but within a
// batch some are changed and run again, so later runs keep the earlier settings.
TEST(DistributionKernels, HostileInputs) {
  TransformContext ctx;
  TransformContext sized;
  sized.plot_size = PlotSize{300, 200};
  for (int shape = 0; shape < 5; ++shape) {
    for (size_t n : {0u, 1u, 2u, 3u, 37u, 300u}) {
      const auto b = sample(shape, n);
      const std::string at = "shape " + std::to_string(shape) + " n " + std::to_string(n);

      spec::KdeSpec kde;
      kde.field = "v";
      kde.n = 16;
      check(stat_kde(kde, b), at + " kde");
      kde.groupby = "g";
      kde.shared_extent = true;
      kde.cumulative = true;
      kde.bandwidth = spec::BandwidthSpec{spec::BandwidthSpec::Silverman{}};
      check(stat_kde(kde, b), at + " kde grouped");
      // Grouping, shared extent, cumulation and the bandwidth rule stay set from the run above.
      // "other" may fail or run, since check takes either outcome.
      for (const char* k : {"epan", "tophat", "cosine", "other"}) {
        kde.kernel = k;
        check(stat_kde(kde, b), at + " kde " + k);
      }

      spec::DensityDataSpec dd;
      dd.field = "v";
      dd.groupby = spec::StrList{"g"};
      dd.steps = 9;
      check(data_density(dd, b), at + " density");

      spec::ViolinSpec vio;
      vio.field = "v";
      vio.groupby = {"g", "d"};
      vio.n = 12;
      check(stat_violin(vio, b, true, 600), at + " violin");

      spec::Kde2DSpec k2;
      k2.x = "x";
      k2.y = "y";
      k2.n = 6;
      // The result is kept, not just checked, because the contour runs below take its batch as
      // their input.
      auto surf = stat_kde_2d(k2, b);
      check(surf, at + " kde2d");
      k2.groupby = "g";
      auto gsurf = stat_kde_2d(k2, b);
      check(gsurf, at + " kde2d grouped");
      for (const auto* s : {&surf, &gsurf}) {
        // A failed surface has no batch to contour, and its message was already checked above.
        if (!s->ok()) continue;
        for (bool fill : {false, true}) {
          spec::ContourSpec c;
          c.thresholds = 5;
          c.fill = fill;
          check(stat_contour(c, s->value()), at + " contour");
        }
      }

      spec::Bin2DSpec b2;
      b2.x = "x";
      b2.y = "y";
      check(stat_bin_2d(b2, b), at + " bin2d");
      b2.bins_x = spec::BinSpec2DAxis{spec::BinSpec2DAxis::FreedmanDiaconis{}};
      // In shape 4 the values span about 1e300, so a width of 0.5 asks for some 1e300 bins, more
      // than an integer type can count; check accepts a refusal.
      b2.bins_y = spec::BinSpec2DAxis{spec::BinSpec2DAxis::Width{0.5}};
      b2.cumulative = true;
      check(stat_bin_2d(b2, b), at + " bin2d fd");

      for (const char* agg : {"count", "mean", "median", "var"}) {
        spec::HexSpec h;
        h.x = "x";
        h.y = "y";
        h.aggregate = agg;
        h.field = "v";
        check(stat_hex(h, b, sized), at + " hex " + agg);
      }

      for (const char* agg : {"count", "density", "mean", "any"}) {
        spec::RasterSpec r;
        r.x = "x";
        r.y = "y";
        r.aggregate = agg;
        r.field = "v";
        r.min_count = 2;
        r.log_scale = true;
        check(stat_raster(r, b, sized), at + " raster " + agg);
      }

      // Each side runs twice: without dodge at a plot size of 300 by 200, then with dodge and a
      // context whose plot size was left unset.
      for (auto side : {spec::SwarmSide::Both, spec::SwarmSide::Left, spec::SwarmSide::Right}) {
        spec::SwarmSpec sw;
        sw.category = "g";
        sw.value = "v";
        sw.side = side;
        check(stat_swarm(sw, b, sized), at + " swarm");
        sw.dodge = "d";
        check(stat_swarm(sw, b, ctx), at + " swarm dodge");
      }

      spec::LetterValueSpec lv;
      lv.value = "v";
      lv.group = "g";
      lv.k_depth = spec::KDepth{spec::KDepth::Full{}};
      lv.sort = spec::LetterValueSort{spec::LetterValueSortOp::Median, spec::LetterValueSortOrder::Desc};
      auto main = stat_letter_value(lv, b);
      check(main, at + " letter value");
      // The secondary outputs are derived from the main batch, so they are asked for only when
      // that exists. Then they must succeed and number nine whatever the data, even for no rows.
      if (main.ok()) {
        auto extra = stat_letter_value_secondary_outputs(lv, b, main.value());
        ASSERT_TRUE(extra.ok()) << at;
        EXPECT_EQ(extra.value().size(), 9u);
      }

      spec::QQSpec qq;
      qq.field = "v";
      qq.dequantize = true;
      check(stat_qq(qq, b), at + " qq");

      spec::ErrorExtentSpec ee;
      ee.field = "v";
      ee.groupby = {"g"};
      ee.method = spec::ErrorExtentMethod::Ci;
      ee.n_boot = 20;
      check(stat_error_extent(ee, b), at + " error extent");

      spec::SummarySpec su;
      su.field = "v";
      su.groupby = {"d", "g"};
      su.n_boot = 20;
      check(stat_summary(su, b), at + " summary");

      spec::OutliersSpec ou;
      ou.field = "v";
      // x is a Float64 key, so in shape 2 NaN, infinities and both zeros become group keys.
      ou.groupby = {"g", "x"};
      ou.extent = 0.0;
      check(stat_outliers(ou, b), at + " outliers");

      spec::BoxStatsSpec bs;
      bs.field = "v";
      bs.groupby = {"g"};
      check(stat_box_stats(bs, b), at + " box stats");
    }
  }
}

}  // namespace
}  // namespace tvx::transform

namespace tvx::transform {

// The four non-NaN values sort to 1, 2, 3, 4. The position is q * (4 - 1): 0.25 gives 0.75, hence
// 1.75, and 0.5 gives 1.5, hence 2.5.
TEST(Quantiles, ErrorExtentAndBoxStatsInterpolateOverTheNonNanValues) {
  const double nan = std::nan("");
  const std::vector<double> v{3.0, nan, 1.0, 2.0, 4.0};
  // The list deduces one pointer type, so both functions must keep the same signature.
  for (auto q : {&error_extent_quantile, &box_stats_quantile}) {
    EXPECT_DOUBLE_EQ(q(v, 0.25), 1.75);
    EXPECT_DOUBLE_EQ(q(v, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(q(v, 1.0), 4.0);
    // Dropping the NaN values leaves nothing here, which must read the same as an empty input.
    EXPECT_TRUE(std::isnan(q(std::vector<double>{nan, nan}, 0.5)));
    EXPECT_TRUE(std::isnan(q(std::vector<double>{}, 0.5)));
    EXPECT_EQ(q(std::vector<double>{7.0}, 0.3), 7.0);
  }
  const std::vector<double> sorted{1.0, 2.0, 3.0, 4.0};
  // Given the same values already sorted and without the NaN, the sorted variant must agree
  // exactly.
  EXPECT_EQ(error_extent_quantile_sorted(sorted, 0.25), error_extent_quantile(v, 0.25));
}

}  // namespace tvx::transform
