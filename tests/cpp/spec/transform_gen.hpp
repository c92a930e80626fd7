// Seeded random transform records over all 42 variants, for round-trip tests.
#pragma once
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "spec/transform_fields.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::spec::testing {

// ---------------------------------------------------------------- random records

struct Gen {
  // The single source of randomness: each draw advances it, so a record depends on the seed and on
  // the exact sequence of draws before it. Adding or reordering draws changes the records that
  // existing seeds give.
  std::mt19937_64 rng;
  std::uint64_t u() { return rng(); }
  // Gives 0 to n - 1. n must not be 0, since the remainder would then be undefined.
  std::uint64_t below(std::uint64_t n) { return u() % n; }
  bool coin() { return (u() & 1) != 0; }

  double f64() {
    switch (below(4)) {
      // Whole numbers from -1000 to 1000: a draw of 0 gives -1000 and 2000 gives 1000. The cast to
      // signed comes before the subtraction, which would otherwise wrap around.
      case 0: return static_cast<double>(static_cast<std::int64_t>(below(2001)) - 1000);
      case 1: return static_cast<double>(below(1000000)) / 1000.0;
      // Negative zero has its own case because it equals 0.0, so a lost sign shows only in the
      // written text.
      case 2: return -0.0;
      default:
        for (;;) {  // any finite bit pattern
          const std::uint64_t bits = u();
          double d;
          std::memcpy(&d, &bits, sizeof d);
          if (std::isfinite(d)) return d;
        }
    }
  }
  std::string text() {
    // The pieces mix characters that JSON must escape, control characters, and punctuation that
    // must not be taken for structure inside a string. Each multi-byte piece is a complete UTF-8
    // sequence, so joining pieces in any order stays valid.
    static const char* pieces[] = {"a", "b", "value", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", "\x7f",
                                   "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", " ", "{", "]", ","};
    std::string s;
    const auto n = below(6);
    for (std::uint64_t i = 0; i < n; ++i) s += pieces[below(std::size(pieces))];
    return s;
  }

  // The fill overloads are chosen by the type of the member, and the containers call back into the
  // same set. A type without an overload fails to compile.
  void fill(std::string& v) { v = text(); }
  void fill(bool& v) { v = coin(); }
  void fill(double& v) { v = f64(); }
  void fill(std::uint8_t& v) { v = static_cast<std::uint8_t>(u()); }
  // Half of the draws span the full range and half stay within 0 to 9, so both long and short
  // numbers turn up.
  void fill(std::uint32_t& v) { v = coin() ? static_cast<std::uint32_t>(u()) : static_cast<std::uint32_t>(below(10)); }
  void fill(std::uint64_t& v) { v = coin() ? u() : below(10); }
  void fill(std::int64_t& v) { v = coin() ? static_cast<std::int64_t>(u()) : static_cast<std::int64_t>(below(7)) - 3; }
  template <class A, class B>
  void fill(std::pair<A, B>& p) {
    fill(p.first);
    fill(p.second);
  }
  // The four bounds are drawn independently, so xmin may exceed xmax; that is enough for records
  // that are only written and read.
  void fill(F64Quad& q) {
    fill(q.xmin);
    fill(q.xmax);
    fill(q.ymin);
    fill(q.ymax);
  }
  template <class T>
  void fill(std::optional<T>& o) {
    if (coin()) {
      o.reset();
      return;
    }
    T v{};
    fill(v);
    o = std::move(v);
  }
  template <class T>
  void fill(std::vector<T>& v) {
    v.assign(below(4), T{});
    // The reference needs real elements, so a std::vector<bool> member would not compile here.
    for (auto& x : v) fill(x);
  }
  // Casts a number from 0 to N - 1 to the enum, so the enumerators must run from 0 without gaps. N
  // is written by hand in each overload below: 11 draws the values 0 to 10, and an enumerator
  // added later is not drawn until N is raised.
  template <class E, std::size_t N>
  void pick(E& e, std::integral_constant<std::size_t, N>) {
    e = static_cast<E>(below(N));
  }
  void fill(AggregateFn& e) { pick(e, std::integral_constant<std::size_t, 11>{}); }
  void fill(SummaryErrorFn& e) { pick(e, std::integral_constant<std::size_t, 3>{}); }
  void fill(ErrorExtentMethod& e) { pick(e, std::integral_constant<std::size_t, 4>{}); }
  void fill(SwarmSide& e) { pick(e, std::integral_constant<std::size_t, 3>{}); }
  void fill(SwarmOrient& e) { pick(e, std::integral_constant<std::size_t, 2>{}); }
  void fill(LinkageMethod& e) { pick(e, std::integral_constant<std::size_t, 7>{}); }
  void fill(DistanceMetric& e) { pick(e, std::integral_constant<std::size_t, 5>{}); }
  void fill(LinkageAxis& e) { pick(e, std::integral_constant<std::size_t, 2>{}); }
  void fill(FitOutput& e) { pick(e, std::integral_constant<std::size_t, 2>{}); }
  void fill(GlmFamily& e) { pick(e, std::integral_constant<std::size_t, 5>{}); }
  void fill(GlmLink& e) { pick(e, std::integral_constant<std::size_t, 7>{}); }
  void fill(LetterValueSortOp& e) { pick(e, std::integral_constant<std::size_t, 6>{}); }
  void fill(LetterValueSortOrder& e) { pick(e, std::integral_constant<std::size_t, 2>{}); }
  void fill(SmoothMethod& m) {
    switch (below(5)) {
      case 0: m.v = SmoothMethod::Lm{}; break;
      case 1: m.v = SmoothMethod::Loess{}; break;
      case 2: m.v = SmoothMethod::Poly{static_cast<std::uint8_t>(u())}; break;
      case 3: m.v = SmoothMethod::LogX{}; break;
      default: m.v = SmoothMethod::SqrtX{};
    }
  }
  void fill(BandwidthSpec& b) {
    switch (below(3)) {
      case 0: b.v = BandwidthSpec::Scott{}; break;
      case 1: b.v = BandwidthSpec::Silverman{}; break;
      default: b.v = BandwidthSpec::Fixed{f64()};
    }
  }
  void fill(BinSpec2DAxis& a) {
    switch (below(4)) {
      case 0: a.v = BinSpec2DAxis::Sturges{}; break;
      case 1: a.v = BinSpec2DAxis::FreedmanDiaconis{}; break;
      case 2: a.v = BinSpec2DAxis::Fixed{u()}; break;
      default: a.v = BinSpec2DAxis::Width{f64()};
    }
  }
  void fill(KDepth& k) {
    switch (below(4)) {
      case 0: k.v = KDepth::Tukey{}; break;
      case 1: k.v = KDepth::Proportion{f64()}; break;
      case 2: k.v = KDepth::Trustworthy{}; break;
      default: k.v = KDepth::Full{};
    }
  }
  void fill(WhiskerExtent& w) {
    if (coin()) w.v = WhiskerExtent::MinMax{text()};
    else w.v = WhiskerExtent::IqrMultiplier{f64()};
  }
  void fill(ResolutionSpec& r) {
    switch (below(3)) {
      case 0: r.v = ResolutionSpec::Named{text()}; break;
      case 1: r.v = ResolutionSpec::Fixed{static_cast<std::uint32_t>(u())}; break;
      // Braces evaluate their arguments from left to right, so the two draws keep a fixed order
      // and a seed gives the same pair with any compiler.
      default: r.v = ResolutionSpec::Xy{static_cast<std::uint32_t>(u()), static_cast<std::uint32_t>(below(100))};
    }
  }
  template <class R>
  void fill_record(R& rec);
  // Nested records are filled through their own member lists, just like the transforms that hold
  // them.
  void fill(LetterValueSort& r) { fill_record(r); }
  void fill(AggregateOp& r) { fill_record(r); }
  void fill(AggSpec& r) { fill_record(r); }
  void fill(WindowOp& r) { fill_record(r); }
};

// The visitor that fill_record passes to fields_detail::fields; it receives the name of a member,
// a pointer to it and optional extra arguments such as a Hint.
template <class R>
struct FieldFiller {
  Gen& g;
  R& rec;
  static bool raster_word(fields_detail::Hint h) { return h == fields_detail::Hint::RasterAggregate; }
  // Takes extra arguments of other types; for a Hint the plain overload above is the better match.
  template <class O>
  static bool raster_word(O) {
    return false;
  }
  template <class T, class... Rest>
  void operator()(std::string_view, T R::*member, Rest... rest) {
    // (a word its reader reads from a set: one of the set)
    if constexpr (std::is_same_v<T, std::string>) {
      // Without extra arguments the fold is false and the string gets random text. With the raster
      // hint it must be a listed word, since its reader accepts no other.
      if ((raster_word(rest) || ...)) {
        const auto& words = raster_aggregate_names();
        rec.*member = std::string(words[g.below(words.size())]);
        return;
      }
    }
    g.fill(rec.*member);
  }
};

template <class R>
inline void Gen::fill_record(R& rec) {
  FieldFiller<R> f{*this, rec};
  // The null pointer only carries the type R, which selects the member list to walk.
  fields_detail::fields(f, static_cast<const R*>(nullptr));
}

template <std::size_t I>
inline TransformSpec random_alternative(Gen& g) {
  std::variant_alternative_t<I, TransformVariant> rec{};
  g.fill_record(rec);
  return TransformSpec(std::move(rec));
}

template <std::size_t... I>
inline TransformSpec random_transform(Gen& g, std::size_t tag, std::index_sequence<I...>) {
  using Maker = TransformSpec (*)(Gen&);
  // One function per alternative, stored in variant order, turns the run-time tag into the
  // compile-time index I. tag must be below the number of entries, as the lookup does not check
  // it.
  static constexpr Maker makers[] = {&random_alternative<I>...};
  return makers[tag](g);
}

inline TransformSpec random_transform(Gen& g, std::size_t tag) {
  return random_transform(g, tag, std::make_index_sequence<kTransformCount>{});
}


}  // namespace tvx::spec::testing
