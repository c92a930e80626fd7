/*
 * Turns the parameters of a chart into what scales and viewers use: literal domains, tick lists
 * per zoom range and binding records. One channel table and one lookup of a scale's common
 * settings serve both the resolving of domains and the listing of domain bindings, so the two
 * agree on which channels count. Resolving edits the chart in place and clears the parameter name
 * it has used, so bindings built from an encoding taken afterwards hold no domain entry for that
 * channel.
 */
#include "render/interaction.hpp"

#include <map>

namespace tvx::render {

namespace {

// The common members of a continuous scale request; none for the other kinds.
spec::ScaleCommon* continuous_common(std::optional<spec::ScaleSpec>& s) {
  if (!s) return nullptr;
  // The pointer leads into `s` itself, so it holds only while that optional lives and keeps the
  // same kind of scale. A kind not listed here gives null, and both callers then skip the channel.
  return std::visit(
      [](auto& v) -> spec::ScaleCommon* {
        using T = std::decay_t<decltype(v)>;
        using namespace spec::scale;
        if constexpr (std::is_same_v<T, Linear> || std::is_same_v<T, Log> || std::is_same_v<T, Time> ||
                      std::is_same_v<T, Symlog> || std::is_same_v<T, Pow> || std::is_same_v<T, Sqrt> ||
                      std::is_same_v<T, Utc>) {
          return &v.common;
        } else {
          return nullptr;
        }
      },
      *s);
}

struct BoundChannel {
  const char* name;
  // A member pointer lets one table serve the chart's own encoding, which is written, and a
  // separate const one, which is read.
  spec::EncodingSlot spec::Encoding::*member;
};
constexpr BoundChannel kBoundChannels[] = {{"x", &spec::Encoding::x},
                                           {"y", &spec::Encoding::y},
                                           {"color", &spec::Encoding::color},
                                           {"size", &spec::Encoding::size},
                                           {"opacity", &spec::Encoding::opacity}};

}  // namespace

void resolve_domain_params(spec::ChartSpec& chart) {
  if (chart.params.empty()) return;
  std::map<std::string, const spec::ParameterSpec*> index;
  // With two parameters of one name the later one wins. The pointers stay valid because
  // chart.params is not changed below.
  for (const auto& p : chart.params) index[p.name] = &p;
  for (const auto& bc : kBoundChannels) {
    spec::EncodingSlot& slot = chart.encoding.*bc.member;
    if (!slot) continue;
    spec::ScaleCommon* c = continuous_common(slot->scale);
    if (!c || !c->domain_param) continue;
    auto it = index.find(*c->domain_param);
    if (it == index.end() || it->second->kind != spec::ParameterKind::Variable) continue;
    if (!it->second->value) continue;
    const auto* list = std::get_if<spec::JsonArray>(&it->second->value->v);
    if (!list || list->size() < 2) continue;
    std::vector<double> nums;
    for (const auto& v : *list) {
      if (const auto* u = std::get_if<std::uint64_t>(&v.v)) nums.push_back(static_cast<double>(*u));
      else if (const auto* i = std::get_if<std::int64_t>(&v.v)) nums.push_back(static_cast<double>(*i));
      else if (const auto* d = std::get_if<double>(&v.v)) nums.push_back(*d);
      else break;
    }
    // The loop above stops at the first entry that is no number, so the list is taken whole or not
    // at all: [0, "a", 10] yields one number against three entries and leaves the scale as it was.
    if (nums.size() != list->size()) continue;
    c->domain = std::move(nums);
    c->domain_param.reset();
  }
}

PanelTickLevels build_panel_tick_levels(std::uint64_t panel_index, const ResolvedScale& x, const ResolvedScale& y) {
  struct Row {
    std::uint64_t count;
    double min_zoom, max_zoom;
  };
  // Tick count, then the zoom range it serves. Each range starts where the one before ends, so a
  // zoom of 0.5 to 2 gets 8 ticks.
  static constexpr Row kLevels[] = {{4, 0, 0.5}, {8, 0.5, 2}, {16, 2, 4}, {32, 4, 1000000000}};
  PanelTickLevels out;
  out.panel_id = panel_index;
  for (const ResolvedScale* s : {&x, &y}) {
    // The axes are told apart by address, so x and y must be two objects; one object passed twice
    // would fill x_levels twice.
    auto& levels = s == &x ? out.x_levels : out.y_levels;
    for (const auto& row : kLevels) {
      TickLevel level{row.min_zoom, row.max_zoom, {}};
      for (auto& t : s->labeled_ticks(row.count))
        level.ticks.push_back(TickLevelTick{t.value, std::move(t.label), t.position});
      levels.push_back(std::move(level));
    }
  }
  return out;
}

std::vector<ParamBinding> build_param_bindings(const spec::Encoding& encoding, const spec::ChartSpec& chart,
                                               std::size_t panel_count) {
  // A count of 0 is taken as one panel, so the bindings still come out, for panel 0.
  const std::size_t n = panel_count == 0 ? 1 : panel_count;
  std::vector<ParamBinding> out;
  for (const auto& bc : kBoundChannels) {
    const spec::EncodingSlot& slot = encoding.*bc.member;
    if (!slot) continue;
    // The lookup needs a mutable scale and the encoding is const, hence the copy; `c` points into
    // it and must not outlive this pass.
    std::optional<spec::ScaleSpec> copy = slot->scale;
    const spec::ScaleCommon* c = continuous_common(copy);
    if (!c || !c->domain_param) continue;
    for (std::size_t p = 0; p < n; ++p)
      out.push_back(ParamBinding{*c->domain_param, ParamBindingRole::Domain, p, std::string(bc.name)});
  }
  for (const auto& t : chart.transforms) {
    const auto* f = std::get_if<spec::FilterSpec>(&t.v);
    if (!f || !f->param) continue;
    for (std::size_t p = 0; p < n; ++p)
      out.push_back(ParamBinding{*f->param, ParamBindingRole::Filter, p, std::nullopt});
  }
  for (const auto& p : chart.params) {
    if (!p.bind) continue;
    const auto* s = std::get_if<std::string>(&p.bind->v);
    if (s && *s == "legend") out.push_back(ParamBinding{p.name, ParamBindingRole::Legend, std::nullopt, std::nullopt});
  }
  return out;
}

}  // namespace tvx::render
