// The chart title and its JSON form (unknown keys refused).
#pragma once
#include <optional>
#include <string>

#include "json/read.hpp"
#include "json/writer.hpp"

namespace tvx::spec {

// Text is the only member the object form must have. Empty optionals mean the setting was not
// given, so no default is recorded here.
struct TitleSpec {
  std::string text;
  std::optional<std::string> subtitle;
  std::optional<std::string> anchor;
  std::optional<double> offset;
  std::optional<double> font_size;
  std::optional<std::string> font_weight;
  std::optional<std::string> color;
  std::optional<double> subtitle_font_size;
  std::optional<std::string> subtitle_color;
  bool operator==(const TitleSpec&) const = default;
};

// Accepts a JSON string or an object.
json::JResult<TitleSpec> read_title_spec(json::Src s);
json::JResult<TitleSpec> title_spec_from_json_str(std::string_view text);
// Appends to out and writes an object in every case.
void write_title_spec(std::string& out, const TitleSpec& t);

std::optional<std::string> first_non_finite_member(const TitleSpec& t);

}  // namespace tvx::spec
