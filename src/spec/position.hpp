// Position adjustments of a chart or layer (identity, dodge, jitter, stack), tagged by
// "type", with their JSON form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/writer.hpp"

namespace tvx::spec {

enum class JitterAxis : std::uint8_t { X, Y, Both };
enum class StackOffset : std::uint8_t { Zero, Normalize, Center };
enum class StackAnchor : std::uint8_t { Top, Mid };
const std::vector<std::string_view>& jitter_axis_names();
const std::vector<std::string_view>& stack_offset_names();
const std::vector<std::string_view>& stack_anchor_names();

namespace position {
struct Identity {
  bool operator==(const Identity&) const = default;
};
struct Dodge {
  std::optional<std::string> by;
  double padding = 0.05;
  bool operator==(const Dodge&) const = default;
};
struct Jitter {
  JitterAxis axis = JitterAxis::X;
  double width = 0.4;
  std::optional<std::uint64_t> seed;
  bool operator==(const Jitter&) const = default;
};
struct Stack {
  std::optional<std::string> by;
  StackOffset offset = StackOffset::Zero;
  StackAnchor anchor = StackAnchor::Top;
  bool operator==(const Stack&) const = default;
};
}  // namespace position

// Variant order: identity, dodge, jitter, stack.
using PositionAdjust = std::variant<position::Identity, position::Dodge, position::Jitter, position::Stack>;
const std::vector<std::string_view>& position_adjust_tags();

json::JResult<PositionAdjust> read_position_adjust(json::Src s);
json::JResult<PositionAdjust> position_adjust_from_json_str(std::string_view text);
void write_position_adjust(std::string& out, const PositionAdjust& p);
std::string position_adjust_to_json(const PositionAdjust& p);
// "position": the object, or null when none is given.
void serialize_field_position(json::ObjectWriter& w, const std::optional<PositionAdjust>& p);

std::optional<std::string> first_non_finite_member(const PositionAdjust& p);

}  // namespace tvx::spec
