// The mark style of a chart or layer: 28 optional settings, with their JSON form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/writer.hpp"

namespace tvx::spec {

enum class MarkType : std::uint8_t;

struct MarkKwargsSpec {
  std::optional<double> size;
  std::optional<std::string> stroke;
  std::optional<std::string> fill;
  std::optional<double> opacity;
  std::optional<double> corner_radius;
  std::optional<double> stroke_width;
  std::optional<std::vector<double>> stroke_dash;
  std::optional<double> font_size;
  std::optional<std::string> font_weight;
  std::optional<std::string> align;
  std::optional<std::string> baseline;
  std::optional<double> dx;
  std::optional<double> dy;
  std::optional<double> angle;
  std::optional<std::string> detail;
  std::optional<std::string> cmap;
  std::optional<std::string> interpolate;
  std::optional<std::string> stroke_cap;
  std::optional<std::string> stroke_join;
  std::optional<bool> filled;
  std::optional<std::string> shape;
  std::optional<std::uint64_t> limit;
  std::optional<double> band_size;
  std::optional<bool> line;
  std::optional<bool> borders;
  std::optional<bool> leader_line;
  std::optional<double> width;
  std::optional<double> height;
  bool operator==(const MarkKwargsSpec&) const = default;
};

json::JResult<MarkKwargsSpec> read_mark_kwargs_spec(json::Src s);
json::JResult<MarkKwargsSpec> mark_kwargs_spec_from_json_str(std::string_view text);
// null gives absent; an unsigned 64-bit integer otherwise ("usize").
json::JResult<std::optional<std::uint64_t>> option_size_from_json(json::Src s);
void write_mark_kwargs_spec(std::string& out, const MarkKwargsSpec& m);
// "mark_style":{...}
void serialize_field_mark_style(json::ObjectWriter& w, const MarkKwargsSpec& m);

std::optional<std::string> first_non_finite_member(const MarkKwargsSpec& m);

// The keys `m` sets, in the order of the record.
std::vector<std::string_view> mark_style_keys_given(const MarkKwargsSpec& m);
// Whether a mark of kind `mark` draws with the mark-style key `key` (of the 28; another key is
// read by none). One table, beside the keys, says which marks read each.
bool mark_reads_style_key(MarkType mark, std::string_view key);
// The marks that read `key`, in mark order: "text and label", "line, bar, rule and rect".
std::string marks_reading_style_key(std::string_view key);

}  // namespace tvx::spec
