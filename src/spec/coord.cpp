/*
 * Reads, writes and inspects the coordinate system of a chart, held as a variant whose index is
 * also the index of its "kind" tag. Reading takes the tag off first and hands the remaining
 * members to the record description of that kind; writing visits the variant and emits the same
 * member names. The word lists serve both directions, so each enumerator's value must equal its
 * word's position. The functions at the end look into a finished value for its domains or for a
 * number that is not finite.
 */
#include "spec/coord.hpp"

#include <cmath>

#include "base/panic.hpp"
#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;

// The order must follow ThetaAxis: the writer indexes this list with the enumerator, and
// word_reader casts a found index back to it.
const std::vector<std::string_view>& theta_axis_names() {
  static const std::vector<std::string_view> n{"x", "y"};
  return n;
}
const std::vector<std::string_view>& polar_direction_names() {
  static const std::vector<std::string_view> n{"clockwise", "counter_clockwise"};
  return n;
}
// In the order of GeoProjection: "equal_earth" stands at index 2, the value of
// GeoProjection::EqualEarth. A new projection goes at the same position in both.
const std::vector<std::string_view>& geo_projection_names() {
  static const std::vector<std::string_view> n{"mercator",      "albers_usa",   "equal_earth",
                                               "natural_earth", "orthographic", "equirectangular"};
  return n;
}
// The order is shared by three places: the alternatives of CoordKind, the cases in read_coord_kind
// and this list. Index 3 must mean polar in all of them, or a chart would be written under another
// kind's tag.
const std::vector<std::string_view>& coord_kind_tags() {
  static const std::vector<std::string_view> n{"cartesian", "flip", "fixed", "polar", "geo"};
  return n;
}

namespace {

using detail::word_reader;


const auto domain = opt(json::pair_of(read_place));

// (each end as it was given: a number, or a date's text)
void put_domain(json::ObjectWriter& w, std::string_view key, const CoordDomain& v) {
  // An absent domain leaves no key behind, unlike the list writers that put null.
  if (!v) return;
  w.key(key);
  json::ArrayWriter a(w.out);
  for (const coord_value::Data* end : {&v->first, &v->second}) {
    // The text is preferred to the number because a date's value holds milliseconds; writing those
    // would lose the date as it was given.
    if (end->text) {
      a.element();
      json::append_json_string(w.out, *end->text);
    } else {
      json::serialize_element_f64(a, end->value);
    }
  }
  a.end();
}

// Both ends are tested by their numeric value, also when an end was given as text. No domain
// counts as finite.
bool non_finite_domain(const CoordDomain& d) {
  return d && (!std::isfinite(d->first.value) || !std::isfinite(d->second.value));
}

}  // namespace

json::JResult<CoordKind> read_coord_kind(json::Src s) {
  using namespace coord;
  // The result carries the index of the tag and the members left without it, so the descriptions
  // below need no "kind" field.
  auto tagged = json::read_tagged(s, "kind", coord_kind_tags(), "internally tagged enum CoordKind");
  if (!tagged.ok()) return tvx::err(std::move(tagged).error());
  const json::Value& rest = tagged.value().rest;
  switch (tagged.value().variant) {
    case 0: {
      // Each description is a function-local static, built the first time its kind is read and
      // shared by later reads.
      static const RecordDesc<Cartesian> d{"struct variant CoordKind::Cartesian",
                                           {field("x_domain", &Cartesian::x_domain, domain, Absent::Default),
                                            field("y_domain", &Cartesian::y_domain, domain, Absent::Default),
                                            field("expand", &Cartesian::expand, json::read_bool, Absent::Default),
                                            field("clip", &Cartesian::clip, json::read_bool, Absent::Default)}};
      return json::read_alternative<CoordKind>(json::Src(rest), d);
    }
    // Flip has no members to fill, so the remainder is only checked and its status passed on.
    case 1: {
      auto st = json::read_unit_variant(rest, "internally tagged enum CoordKind");
      if (!st.ok()) return tvx::err(std::move(st).error());
      return CoordKind(Flip{});
    }
    case 2: {
      static const RecordDesc<Fixed> d{"struct variant CoordKind::Fixed",
                                       {field("ratio", &Fixed::ratio, json::read_f64, Absent::Default),
                                        field("x_domain", &Fixed::x_domain, domain, Absent::Default),
                                        field("y_domain", &Fixed::y_domain, domain, Absent::Default),
                                        field("expand", &Fixed::expand, json::read_bool, Absent::Default),
                                        field("clip", &Fixed::clip, json::read_bool, Absent::Default)}};
      return json::read_alternative<CoordKind>(json::Src(rest), d);
    }
    case 3: {
      static const RecordDesc<Polar> d{
          "struct variant CoordKind::Polar",
          {field("theta", &Polar::theta,
                 word_reader<ThetaAxis>(theta_axis_names, ThetaAxis::X, "x is the angle"), Absent::Default),
           field("start_angle", &Polar::start_angle, json::read_f64, Absent::Default),
           field("direction", &Polar::direction,
                 word_reader<PolarDirection>(polar_direction_names, PolarDirection::Clockwise, "drawn clockwise"),
                 Absent::Default),
           field("inner_radius", &Polar::inner_radius, json::read_f64, Absent::Default),
           field("outer_radius", &Polar::outer_radius, opt(json::read_f64), Absent::Default),
           field("pad_angle", &Polar::pad_angle, json::read_f64, Absent::Default)}};
      return json::read_alternative<CoordKind>(json::Src(rest), d);
    }
    case 4: {
      static const RecordDesc<Geo> d{
          "struct variant CoordKind::Geo",
          {field("projection", &Geo::projection,
                 word_reader<GeoProjection>(geo_projection_names, GeoProjection::Mercator, "drawn in mercator"),
                 Absent::Default)}};
      return json::read_alternative<CoordKind>(json::Src(rest), d);
    }
  }
  // The cases cover the five tags, so this is reached only if coord_kind_tags gains an entry
  // without a case here.
  tvx::panic("read_coord_kind: tag index out of range");
}

json::JResult<CoordKind> coord_kind_from_json_str(std::string_view text) {
  return json::read_whole(text, read_coord_kind);
}

void serialize_field_projection(json::ObjectWriter& w, GeoProjection p) {
  json::serialize_field_str(w, "projection", geo_projection_names()[static_cast<std::size_t>(p)]);
}
void serialize_field_direction(json::ObjectWriter& w, PolarDirection d) {
  json::serialize_field_str(w, "direction", polar_direction_names()[static_cast<std::size_t>(d)]);
}

// The tag goes first, then the members of the kind. Flip matches no branch of the visitor and
// comes out as {"kind":"flip"}.
void write_coord_kind(std::string& out, const CoordKind& c) {
  using namespace coord;
  json::ObjectWriter w(out);
  json::serialize_field_str(w, "kind", coord_kind_tags()[c.index()]);
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Cartesian> || std::is_same_v<K, Fixed>) {
          // The one member that fixed has and cartesian lacks; the rest of the branch is common to
          // both, which is why their members must keep the same names.
          if constexpr (std::is_same_v<K, Fixed>) json::serialize_field_f64(w, "ratio", k.ratio);
          put_domain(w, "x_domain", k.x_domain);
          put_domain(w, "y_domain", k.y_domain);
          json::serialize_field_bool(w, "expand", k.expand);
          json::serialize_field_bool(w, "clip", k.clip);
        } else if constexpr (std::is_same_v<K, Polar>) {
          json::serialize_field_str(w, "theta", theta_axis_names()[static_cast<std::size_t>(k.theta)]);
          json::serialize_field_f64(w, "start_angle", k.start_angle);
          serialize_field_direction(w, k.direction);
          json::serialize_field_f64(w, "inner_radius", k.inner_radius);
          // The only polar member that can be left out; the others are written even when they hold
          // their defaults.
          detail::put_opt_f64(w, "outer_radius", k.outer_radius);
          json::serialize_field_f64(w, "pad_angle", k.pad_angle);
        } else if constexpr (std::is_same_v<K, Geo>) {
          serialize_field_projection(w, k.projection);
        }
      },
      c);
  w.end();
}

std::string coord_kind_to_json(const CoordKind& c) {
  std::string out;
  write_coord_kind(out, c);
  return out;
}

// Members are tested in the order they are written, so the name returned is the earliest one in
// the JSON. Flip and geo hold no numbers and give none.
std::optional<std::string> first_non_finite_member(const CoordKind& c) {
  using namespace coord;
  return std::visit(
      [](const auto& k) -> std::optional<std::string> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Cartesian> || std::is_same_v<K, Fixed>) {
          if constexpr (std::is_same_v<K, Fixed>) {
            if (detail::non_finite(k.ratio)) return "ratio";
          }
          if (non_finite_domain(k.x_domain)) return "x_domain";
          if (non_finite_domain(k.y_domain)) return "y_domain";
        } else if constexpr (std::is_same_v<K, Polar>) {
          if (detail::non_finite(k.start_angle)) return "start_angle";
          if (detail::non_finite(k.inner_radius)) return "inner_radius";
          if (detail::non_finite(k.outer_radius)) return "outer_radius";
          if (detail::non_finite(k.pad_angle)) return "pad_angle";
        }
        return std::nullopt;
      },
      c);
}

std::optional<std::pair<double, double>> domain_numbers(const CoordDomain& d) {
  if (!d) return std::nullopt;
  return std::pair(d->first.value, d->second.value);
}

// The pointers lead into `c`, so they are good only while it lives and keeps its kind. A returned
// pair does not mean that a domain is set: each pointed-to CoordDomain may itself be empty.
std::optional<std::pair<const CoordDomain*, const CoordDomain*>> coord_domains(const CoordKind& c) {
  if (const auto* k = std::get_if<coord::Cartesian>(&c)) return std::pair(&k->x_domain, &k->y_domain);
  if (const auto* k = std::get_if<coord::Fixed>(&c)) return std::pair(&k->x_domain, &k->y_domain);
  return std::nullopt;
}

}  // namespace tvx::spec
