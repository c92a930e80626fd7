/*
 * Turns a facet specification into JSON and back. Reading is table-driven: facet_desc binds each
 * key to a member and a reader, while the arrangement is chosen by its "kind" tag and then parsed
 * from what remains beside the tag. Writing goes by hand through nested object writers that append
 * to one string, so an inner writer must be ended before the outer one takes its next key. The
 * word lists are looked up by position, which ties their order to the enum and to the tag test in
 * read_facet_mode.
 */
#include "spec/facet.hpp"

#include "base/panic.hpp"
#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;

// Entry i is the word for enum value i (Shared 0, Independent 1). write_facet_spec indexes the
// list with the cast enum, so a new mode needs its word at the matching place.
const std::vector<std::string_view>& facet_resolve_mode_names() {
  static const std::vector<std::string_view> n{"shared", "independent"};
  return n;
}

namespace {

// "wrap" must stay at position 0: read_facet_mode compares the tag's index with 0 and takes the
// other index for a grid.
const std::vector<std::string_view>& mode_tags() {
  static const std::vector<std::string_view> n{"wrap", "grid"};
  return n;
}

json::JResult<FacetResolveMode> read_resolve_mode(json::Src s) {
  return detail::word_reader<FacetResolveMode>(facet_resolve_mode_names, FacetResolveMode::Shared,
                                                "the panels share the axis")(s);
}

// A record without "row", "spacing" or "resolve" is accepted and keeps the member's initial value:
// no row, no spacing, both axes shared.
const RecordDesc<FacetSpec>& facet_desc() {
  static const RecordDesc<FacetSpec> d{
      "struct FacetSpec",
      {
          field("field", &FacetSpec::field, json::read_string, Absent::Required),
          field("row", &FacetSpec::row, opt(json::read_string), Absent::Default),
          field("mode", &FacetSpec::mode, read_facet_mode, Absent::Required),
          field("spacing", &FacetSpec::spacing, opt(json::read_f64), Absent::Default),
          field("resolve", &FacetSpec::resolve, read_facet_resolve, Absent::Default),
      }};
  return d;
}

}  // namespace

json::JResult<FacetMode> read_facet_mode(json::Src s) {
  using namespace facet_mode;
  auto tagged = json::read_tagged(s, "kind", mode_tags(), "internally tagged enum FacetMode");
  if (!tagged.ok()) return tvx::err(std::move(tagged).error());
  const json::Value& rest = tagged.value().rest;
  if (tagged.value().variant == 0) {
    static const RecordDesc<Wrap> d{"struct variant FacetMode::Wrap",
                                    {field("ncols", &Wrap::ncols, json::read_u32, Absent::Required)}};
    auto r = json::read_record(json::Src(rest), d);
    if (!r.ok()) return tvx::err(std::move(r).error());
    return FacetMode(r.value());
  }
  static const RecordDesc<Grid> d{"struct variant FacetMode::Grid",
                                  {field("nrows", &Grid::nrows, json::read_u32, Absent::Required),
                                   field("ncols", &Grid::ncols, json::read_u32, Absent::Required)}};
  auto r = json::read_record(json::Src(rest), d);
  if (!r.ok()) return tvx::err(std::move(r).error());
  return FacetMode(r.value());
}

json::JResult<FacetResolve> read_facet_resolve(json::Src s) {
  static const RecordDesc<FacetResolve> d{"struct FacetResolve",
                                          {field("x", &FacetResolve::x, read_resolve_mode, Absent::Default),
                                           field("y", &FacetResolve::y, read_resolve_mode, Absent::Default)}};
  return json::read_record(s, d);
}

json::JResult<FacetSpec> read_facet_spec(json::Src s) {
  // The long text belongs to the "mode" key, the part of a facet with a nested form, so it shows a
  // complete record to copy.
  return detail::explain_missing(json::read_record(s, facet_desc()), "mode",
                                 "a facet's mode lays out its panels: {\"kind\": \"wrap\", \"ncols\": 3} in rows of "
                                 "three, or {\"kind\": \"grid\", \"nrows\": 2, \"ncols\": 3} with a row field, as "
                                 "{\"field\": \"day\", \"mode\": {\"kind\": \"wrap\", \"ncols\": 3}}");
}

json::JResult<FacetSpec> facet_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, read_facet_spec);
}

void write_facet_spec(std::string& out, const FacetSpec& f) {
  json::ObjectWriter w(out);
  json::serialize_field_str(w, "field", f.field);
  detail::put_opt_str(w, "row", f.row);
  w.key("mode");
  {
    // Appends to the same string as `w`, right after the "mode" key. m.end() has to run before `w`
    // writes "spacing", or that key would land inside the mode object.
    json::ObjectWriter m(out);
    if (const auto* wrap = std::get_if<facet_mode::Wrap>(&f.mode)) {
      json::serialize_field_str(m, "kind", "wrap");
      json::serialize_field_u32(m, "ncols", wrap->ncols);
    } else {
      const auto& grid = std::get<facet_mode::Grid>(f.mode);
      json::serialize_field_str(m, "kind", "grid");
      json::serialize_field_u32(m, "nrows", grid.nrows);
      json::serialize_field_u32(m, "ncols", grid.ncols);
    }
    m.end();
  }
  detail::put_opt_f64(w, "spacing", f.spacing);
  // Two shared axes are the default on reading, so the key is left out then. If just one axis is
  // independent both are still written, as {"x":"independent","y":"shared"}.
  if (f.resolve.x == FacetResolveMode::Independent || f.resolve.y == FacetResolveMode::Independent) {
    w.key("resolve");
    json::ObjectWriter r(out);
    json::serialize_field_str(r, "x", facet_resolve_mode_names()[static_cast<std::size_t>(f.resolve.x)]);
    json::serialize_field_str(r, "y", facet_resolve_mode_names()[static_cast<std::size_t>(f.resolve.y)]);
    r.end();
  }
  w.end();
}

std::optional<std::string> first_non_finite_member(const FacetSpec& f) {
  // Spacing is the one floating-point member; the row and column counts are integers and cannot be
  // NaN or infinite.
  if (detail::non_finite(f.spacing)) return "spacing";
  return std::nullopt;
}

}  // namespace tvx::spec
