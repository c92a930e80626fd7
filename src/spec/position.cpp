/*
 * Reads and writes the position adjustment of a layer, a variant told apart in JSON by its "type"
 * tag. The reader resolves the tag to an index, switches on it and parses the remaining members
 * with a table for that alternative. The writer goes from the variant's own index to the tag and
 * then visits the value for its members. Both directions rest on the tag list having the order of
 * the variant's alternatives.
 */
#include "spec/position.hpp"

#include "base/panic.hpp"
#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;

// write_position_adjust indexes this list and the two after it with cast enum values, so the words
// must follow their enumerators.
const std::vector<std::string_view>& jitter_axis_names() {
  static const std::vector<std::string_view> n{"x", "y", "both"};
  return n;
}
const std::vector<std::string_view>& stack_offset_names() {
  static const std::vector<std::string_view> n{"zero", "normalize", "center"};
  return n;
}
const std::vector<std::string_view>& stack_anchor_names() {
  static const std::vector<std::string_view> n{"top", "mid"};
  return n;
}
// The index of a tag is used twice, as the case number in read_position_adjust and as p.index()
// when writing. A tag inserted in the middle shifts both, so the variant and the switch have to
// move with it.
const std::vector<std::string_view>& position_adjust_tags() {
  static const std::vector<std::string_view> n{"identity", "dodge", "jitter", "stack"};
  return n;
}

namespace {

using detail::word_reader;


}  // namespace

json::JResult<PositionAdjust> read_position_adjust(json::Src s) {
  using namespace position;
  auto tagged = json::read_tagged(s, "type", position_adjust_tags(), "internally tagged enum PositionAdjust");
  if (!tagged.ok()) return tvx::err(std::move(tagged).error());
  const json::Value& rest = tagged.value().rest;
  switch (tagged.value().variant) {
    case 0: {
      // Identity has no members to read, so the remainder goes to the unit reader instead of a
      // record table; a failure there is passed on.
      auto st = json::read_unit_variant(rest, "internally tagged enum PositionAdjust");
      if (!st.ok()) return tvx::err(std::move(st).error());
      return PositionAdjust(Identity{});
    }
    case 1: {
      // Built on the first dodge and kept for later calls. Neither key is required, so {"type":
      // "dodge"} alone is enough and leaves both members at their initial values.
      static const RecordDesc<Dodge> d{"struct variant PositionAdjust::Dodge",
                                       {field("by", &Dodge::by, opt(json::read_string), Absent::Default),
                                        field("padding", &Dodge::padding, json::read_f64, Absent::Default)}};
      return json::read_alternative<PositionAdjust>(json::Src(rest), d);
    }
    case 2: {
      // "axis" is required even though the word reader is given X: that X does not stand in for a
      // missing key. Width and seed may be left out.
      static const RecordDesc<Jitter> d{
          "struct variant PositionAdjust::Jitter",
          {field("axis", &Jitter::axis,
                 word_reader<JitterAxis>(jitter_axis_names, JitterAxis::X, "the marks are spread along x"),
                 Absent::Required),
           field("width", &Jitter::width, json::read_f64, Absent::Default),
           field("seed", &Jitter::seed, opt(json::read_u64), Absent::Default)}};
      return detail::explain_missing(json::read_alternative<PositionAdjust>(json::Src(rest), d), "axis",
                                     "a jitter names the axis it spreads the marks along, one of [x, y, both], as "
                                     "{\"type\": \"jitter\", \"axis\": \"x\"}");
    }
    case 3: {
      // Each of the three keys may be absent, so {"type": "stack"} is a complete stack.
      static const RecordDesc<Stack> d{
          "struct variant PositionAdjust::Stack",
          {field("by", &Stack::by, opt(json::read_string), Absent::Default),
           field("offset", &Stack::offset,
                 word_reader<StackOffset>(stack_offset_names, StackOffset::Zero, "stacked from zero"),
                 Absent::Default),
           field("anchor", &Stack::anchor,
                 word_reader<StackAnchor>(stack_anchor_names, StackAnchor::Top, "anchored at the top"),
                 Absent::Default)}};
      return json::read_alternative<PositionAdjust>(json::Src(rest), d);
    }
  }
  // The four cases all return, so this is reached only if the tag list has grown without a
  // matching case.
  tvx::panic("read_position_adjust: tag index out of range");
}

json::JResult<PositionAdjust> position_adjust_from_json_str(std::string_view text) {
  return json::read_whole(text, read_position_adjust);
}

void write_position_adjust(std::string& out, const PositionAdjust& p) {
  using namespace position;
  json::ObjectWriter w(out);
  // The tag goes in before the members. For Identity it is the whole object, {"type":"identity"},
  // because no branch below matches that type.
  json::serialize_field_str(w, "type", position_adjust_tags()[p.index()]);
  // The branch is chosen at compile time for each alternative, so k.padding or k.axis is compiled
  // only for the type that has it. A new alternative without a branch would compile and write just
  // its tag.
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Dodge>) {
          detail::put_opt_str(w, "by", k.by);
          json::serialize_field_f64(w, "padding", k.padding);
        } else if constexpr (std::is_same_v<K, Jitter>) {
          json::serialize_field_str(w, "axis", jitter_axis_names()[static_cast<std::size_t>(k.axis)]);
          json::serialize_field_f64(w, "width", k.width);
          // An unset seed is left out and reads back as unset, while width above is written even
          // at its default.
          if (k.seed) json::serialize_field_opt_u64(w, "seed", k.seed);
        } else if constexpr (std::is_same_v<K, Stack>) {
          detail::put_opt_str(w, "by", k.by);
          json::serialize_field_str(w, "offset", stack_offset_names()[static_cast<std::size_t>(k.offset)]);
          json::serialize_field_str(w, "anchor", stack_anchor_names()[static_cast<std::size_t>(k.anchor)]);
        }
      },
      p);
  w.end();
}

std::string position_adjust_to_json(const PositionAdjust& p) {
  std::string out;
  write_position_adjust(out, p);
  return out;
}

// Here an absent position becomes an explicit null. write_layer calls this only when a position is
// set, so its output does not contain that null.
void serialize_field_position(json::ObjectWriter& w, const std::optional<PositionAdjust>& p) {
  w.key("position");
  if (p) {
    write_position_adjust(w.out, *p);
  } else {
    w.out += "null";
  }
}

// The pointer test in each condition guards the access, as get_if gives null for another
// alternative. Dodge padding and jitter width are the members read as floating-point numbers;
// identity and stack fall through to nullopt.
std::optional<std::string> first_non_finite_member(const PositionAdjust& p) {
  if (const auto* d = std::get_if<position::Dodge>(&p); d && detail::non_finite(d->padding)) return "padding";
  if (const auto* j = std::get_if<position::Jitter>(&p); j && detail::non_finite(j->width)) return "width";
  return std::nullopt;
}

}  // namespace tvx::spec
