// Facetting: panels per value of a field, in a wrap or grid arrangement, with shared or
// independent axes; with its JSON form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/writer.hpp"

namespace tvx::spec {

namespace facet_mode {
struct Wrap {
  std::uint32_t ncols = 0;
  bool operator==(const Wrap&) const = default;
};
struct Grid {
  std::uint32_t nrows = 0;
  std::uint32_t ncols = 0;
  bool operator==(const Grid&) const = default;
};
}  // namespace facet_mode
// Tag "kind": wrap, grid.
using FacetMode = std::variant<facet_mode::Wrap, facet_mode::Grid>;

enum class FacetResolveMode : std::uint8_t { Shared, Independent };
const std::vector<std::string_view>& facet_resolve_mode_names();

struct FacetResolve {
  FacetResolveMode x = FacetResolveMode::Shared;
  FacetResolveMode y = FacetResolveMode::Shared;
  bool operator==(const FacetResolve&) const = default;
};

struct FacetSpec {
  std::string field;
  std::optional<std::string> row;
  FacetMode mode;
  std::optional<double> spacing;
  FacetResolve resolve;
  bool operator==(const FacetSpec&) const = default;
};

json::JResult<FacetMode> read_facet_mode(json::Src s);
json::JResult<FacetResolve> read_facet_resolve(json::Src s);
json::JResult<FacetSpec> read_facet_spec(json::Src s);
json::JResult<FacetSpec> facet_spec_from_json_str(std::string_view text);
void write_facet_spec(std::string& out, const FacetSpec& f);

std::optional<std::string> first_non_finite_member(const FacetSpec& f);

}  // namespace tvx::spec
