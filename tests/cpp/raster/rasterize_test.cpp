#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "raster/rasterize.hpp"

namespace {

using tvx::raster::rasterize_svg_png;

std::string text_svg(bool bold) {
  std::string weight = bold ? " font-weight=\"bold\"" : "";
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"60\">"
         "<text x=\"4\" y=\"24\" font-size=\"18\"" +
         weight + ">Glyphs ÅßΩ 0123456789</text><text x=\"4\" y=\"50\" font-size=\"14\"" + weight +
         ">abcdefghijklmnopqrstuvwxyz</text></svg>";
}

// The glyph outlines are shared by every render in the process: renders on several threads,
// starting with no outline cached, give the bytes of a render on its own.
TEST(Rasterize, ConcurrentTextRendersGiveTheSameBytes) {
  constexpr int kThreads = 4, kRounds = 3;
  std::vector<std::vector<std::uint8_t>> got(kThreads * kRounds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto r = rasterize_svg_png(text_svg((t + i) % 2 == 1), 2.0);
        if (r.ok()) got[t * kRounds + i] = std::move(r).value();
      }
    });
  for (auto& th : threads) th.join();
  const auto plain = rasterize_svg_png(text_svg(false), 2.0).value();
  const auto bold = rasterize_svg_png(text_svg(true), 2.0).value();
  ASSERT_NE(plain, bold);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(got[t * kRounds + i], (t + i) % 2 == 1 ? bold : plain);
}

}  // namespace
