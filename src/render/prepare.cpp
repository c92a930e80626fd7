// prepare_render_inputs and its stages: text normalisation, transform outputs (per facet
// panel when faceted), layer preparation, axis inputs and legend inputs.
#include "render/prepare.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <unordered_map>

#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "arrow/types.hpp"
#include "color/color.hpp"
#include "base/clamped.hpp"
#include "base/limits.hpp"
#include "base/panic.hpp"
#include "layout/format.hpp"
#include "render/config_overlay.hpp"
#include "render/facet.hpp"
#include "render/impute.hpp"
#include "render/interaction.hpp"
#include "render/layout_facts.hpp"
#include "render/marks/marks.hpp"
#include "render/options.hpp"
#include "render/scale_resolve/measure.hpp"
#include "scale/nice_ticks.hpp"
#include "scale/time.hpp"

namespace tvx::render {

using arrow::RecordBatch;
using transform::FINAL_OUTPUT_KEY;
using transform::NamedOutputs;

const RecordBatch& final_output_batch(const RenderInputs& inputs) {
  auto it = inputs.outputs.find(FINAL_OUTPUT_KEY);
  if (it == inputs.outputs.end()) panic("apply_transforms_named publishes FINAL_OUTPUT_KEY unconditionally");
  return it->second;
}

bool flipped(const spec::ChartSpec& chart) {
  return chart.coord && std::holds_alternative<spec::coord::Flip>(*chart.coord);
}

bool independent_axis(const spec::ChartSpec& chart, bool y) {
  if (!chart.facet) return false;
  // (under a flip the y axis shows the chart's x channel)
  if (flipped(chart)) y = !y;
  return (y ? chart.facet->resolve.y : chart.facet->resolve.x) == spec::FacetResolveMode::Independent;
}

// ---------------------------------------------------------------- normalisation

RecordBatch normalise_columns(const RecordBatch& batch) {
  bool change = !batch.schema->metadata.empty();
  for (const auto& c : batch.columns)
    change = change || c->type.id == arrow::TypeId::LargeUtf8 || c->type.id == arrow::TypeId::Utf8View ||
             c->type.id == arrow::TypeId::Float16;
  if (!change) return batch;
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> cols;
  for (std::size_t i = 0; i < batch.columns.size(); ++i) {
    const auto& c = batch.columns[i];
    arrow::Field f = batch.schema->fields[i];
    if (c->type.id == arrow::TypeId::LargeUtf8 || c->type.id == arrow::TypeId::Utf8View) {
      arrow::StringBuilder b;
      bool fits = true;
      for (int64_t r = 0; r < c->length && fits; ++r) {
        if (c->is_null(r)) b.append_null();
        else fits = b.append(c->string_at(r)).ok();
      }
      if (fits) {  // a text column beyond 2 GiB keeps its wide offsets
        cols.push_back(b.finish());
        f = arrow::field(f.name, arrow::make_type(arrow::TypeId::Utf8), f.nullable);
      } else {
        cols.push_back(c);
      }
    } else if (c->type.id == arrow::TypeId::Float16) {
      // half floats are read as the floats they are, exactly
      const arrow::DataType f32 = arrow::make_type(arrow::TypeId::Float32);
      auto widened = arrow::cast(c, f32);
      if (!widened.ok()) panic("normalise_columns: a half float column widens: " + widened.error());
      cols.push_back(std::move(widened).value());
      f = arrow::field(f.name, f32, f.nullable);
    } else {
      cols.push_back(c);
    }
    schema->fields.push_back(std::move(f));
  }
  auto made = arrow::make_batch(std::move(schema), std::move(cols), batch.num_rows);
  if (!made.ok()) panic("normalized batch must construct: same row count + matched dtypes");
  return std::move(made.value());
}

// ---------------------------------------------------------------- transform outputs

namespace {

}  // namespace

namespace {

bool closest_column_is_close(const RecordBatch& batch, const std::string& field) {
  if (!batch.schema) return false;
  std::vector<std::string_view> names;
  for (const auto& f : batch.schema->fields) names.push_back(f.name);
  return !json::close_name(field, names).empty();
}

}  // namespace

std::string closest_column(const RecordBatch& batch, const std::string& field) {
  if (!batch.schema || batch.schema->fields.empty()) return {};
  std::vector<std::string_view> names;
  for (const auto& f : batch.schema->fields) names.push_back(f.name);
  const std::string_view c = json::close_name(field, names);
  if (c.empty()) return "; the columns are " + json::names_list(names);
  return "; closest column: '" + std::string(c) + "'";
}

namespace {

RenderError transform_error(const transform::TransformError& e) { return transform_failed("ValueError: " + e); }

// Steps [first, last) of a chain on `state`. A column a failed step names (in an argument or an
// expression) that its input lacks is refused as a channel's is.
Status<RenderError> run_steps(const std::vector<spec::TransformSpec>& transforms, std::size_t first, std::size_t last,
                              transform::ChainState& state, const transform::TransformContext& context) {
  std::optional<transform::StepColumn> unknown;
  transform::TransformContext own = context;
  own.unknown_field = &unknown;
  auto r = transform::run_chain_steps(transforms, first, last, state, own);
  if (!r.ok() && unknown)
    return err(RenderError{error_kind::UnknownColumn{
        unknown->field,
        "transforms[" + std::to_string(unknown->step) + "]." + unknown->argument +
            (unknown->position ? " at position " + std::to_string(*unknown->position) : std::string()) +
            unknown->closest,
        unknown->position ? "an expression" : "a transform"}});
  if (!r.ok()) return err(transform_error(r.error()));
  return ok();
}

// The chain's outputs from `state`, where its steps before `first` have run.
RenderResult<NamedOutputs> run_chain(const std::vector<spec::TransformSpec>& transforms, transform::ChainState state,
                                     std::size_t first, const spec::Encoding& encoding,
                                     const transform::TransformContext& context) {
  TVX_TRY(run_steps(transforms, first, transforms.size(), state, context));
  NamedOutputs out = std::move(state.outputs);
  RecordBatch imputed = impute_missing_combinations(state.current, encoding);
  if (imputed.num_rows != state.current.num_rows) state.current = std::move(imputed);
  out.insert_or_assign(FINAL_OUTPUT_KEY, std::move(state.current));
  return out;
}

RenderResult<NamedOutputs> run_chain(const std::vector<spec::TransformSpec>& transforms, const RecordBatch& batch,
                                     const spec::Encoding& encoding, const transform::TransformContext& context) {
  return run_chain(transforms, transform::ChainState{{}, batch}, 0, encoding, context);
}

// Kde transforms without extent and groupby get the extent of the whole batch, so that every
// panel's density lies on one grid.
std::vector<spec::TransformSpec> shared_density_extents(const std::vector<spec::TransformSpec>& list,
                                                        const RecordBatch& batch) {
  std::vector<spec::TransformSpec> out = list;
  for (auto& t : out) {
    auto* kde = std::get_if<spec::KdeSpec>(&t.v);
    if (!kde || kde->extent || kde->groupby) continue;
    auto col = batch.column_by_name(kde->field);
    if (!col || col->type.id != arrow::TypeId::Float64) continue;
    double lo = INFINITY, hi = -INFINITY;
    for (int64_t i = 0; i < col->length; ++i) {
      if (col->is_null(i)) continue;
      double v = col->value<double>(i);
      if (std::isnan(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (std::isfinite(lo) && std::isfinite(hi) && hi > lo) kde->extent = spec::F64Pair{lo, hi};
  }
  return out;
}

// About the bytes the columns of a batch hold: their fixed-width values, the offsets and bytes of
// their texts, the offsets and items of their lists, their dictionaries.
std::uint64_t held_bytes(const arrow::ArrayData& a) {
  using arrow::TypeId;
  std::uint64_t bytes = static_cast<std::uint64_t>(a.length) * static_cast<std::uint64_t>(arrow::fixed_bit_width(a.type)) / 8;
  const bool large = a.type.id == TypeId::LargeUtf8 || a.type.id == TypeId::LargeBinary || a.type.id == TypeId::LargeList;
  if (a.type.id == TypeId::Utf8 || a.type.id == TypeId::Binary || a.type.id == TypeId::List || large)
    bytes += static_cast<std::uint64_t>(a.length + 1) * (large ? 8 : 4);
  if ((a.type.id == TypeId::Utf8 || a.type.id == TypeId::Binary) && a.buffers.size() > 1 && a.buffers[1].data) {
    const auto* offsets = reinterpret_cast<const std::int32_t*>(a.buffers[1].data) + a.offset;
    bytes += static_cast<std::uint64_t>(std::max(0, offsets[a.length] - offsets[0]));
  }
  for (const auto& child : a.children) bytes += held_bytes(*child);
  if (a.dictionary) bytes += held_bytes(*a.dictionary);
  return bytes;
}

std::uint64_t held_bytes(const RecordBatch& batch) {
  std::uint64_t bytes = 0;
  for (const arrow::ArrayRef& c : batch.columns) bytes += held_bytes(*c);
  return bytes;
}

struct Panel {
  std::string key;
  std::optional<std::string> row_key;
  RecordBatch batch;
};

// Whether every step keeps the rows it is given in their order (leaving some out, adding columns).
bool keeps_row_order(const std::vector<spec::TransformSpec>& list) {
  return std::all_of(list.begin(), list.end(), [](const spec::TransformSpec& t) {
    return t.get_if<spec::IdentitySpec>() || t.get_if<spec::FilterSpec>() || t.get_if<spec::CalculateSpec>();
  });
}

// Whether every step is one of the table steps (grouping, binning, reshaping, windows: a pass or
// a sort over the rows), not a density, a fit or another statistical kernel.
bool table_steps(const std::vector<spec::TransformSpec>& list) {
  return std::all_of(list.begin(), list.end(), [](const spec::TransformSpec& t) {
    return std::visit(
        [](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          return std::is_same_v<R, spec::BinSpec> || std::is_same_v<R, spec::AggregateSpec> ||
                 std::is_same_v<R, spec::UnpivotSpec> || std::is_same_v<R, spec::ReorderSpec> ||
                 std::is_same_v<R, spec::IdentitySpec> || std::is_same_v<R, spec::FilterSpec> ||
                 std::is_same_v<R, spec::CalculateSpec> || std::is_same_v<R, spec::FoldSpec> ||
                 std::is_same_v<R, spec::PivotSpec> || std::is_same_v<R, spec::JoinAggregateSpec> ||
                 std::is_same_v<R, spec::DataWindowSpec> || std::is_same_v<R, spec::ImputeSpec> ||
                 std::is_same_v<R, spec::FlattenSpec> || std::is_same_v<R, spec::SampleSpec> ||
                 std::is_same_v<R, spec::TopKSpec> || std::is_same_v<R, spec::DataStackSpec> ||
                 std::is_same_v<R, spec::TimeUnitSpec> || std::is_same_v<R, spec::DataBinSpec> ||
                 std::is_same_v<R, spec::DataAggregateSpec>;
        },
        t.v);
  });
}

// Whether a position, colour, shape or dash channel of the chart or of a layer reads a column of
// `batch` as categories (declared nominal or ordinal, or a column of no continuous type).
bool reads_categories(const spec::ChartSpec& chart, const RecordBatch& batch) {
  auto discrete = [&](const spec::EncodingSlot& ch) {
    if (!ch) return false;
    const auto col = batch.column_by_name(ch->field);
    return col && !is_continuous_type(ch->type ? *ch->type : measurement_type(col->type));
  };
  auto any = [&](const spec::Encoding& e) {
    return discrete(e.x) || discrete(e.y) || discrete(e.color) || e.shape || discrete(e.stroke_dash);
  };
  if (any(chart.encoding)) return true;
  if (chart.layers)
    for (const spec::Layer& l : *chart.layers)
      if (any(l.encoding)) return true;
  return false;
}

}  // namespace

RenderResult<NamedOutputs> transform_outputs(const spec::ChartSpec& chart, const RecordBatch& batch,
                                             const transform::TransformContext& context, RecordBatch* cut_from) {
  if (!chart.facet) return run_chain(chart.transforms, batch, chart.encoding, context);
  const spec::FacetSpec& facet = *chart.facet;
  // A facet of a column the chart's transforms make: the steps up to the first after which the
  // rows hold every facet column run over all rows, the panels are cut from what they leave,
  // and the steps after run per panel.
  auto holds_facet = [&](const RecordBatch& b) {
    return b.column_by_name(facet.field) && (!facet.row || b.column_by_name(*facet.row));
  };
  RecordBatch rows = batch;
  NamedOutputs before;  // published by the steps over all rows
  std::size_t first_per_panel = 0;
  for (; first_per_panel < chart.transforms.size() && !holds_facet(rows); ++first_per_panel) {
    auto r = transform::apply_transforms_named(
        std::span<const spec::TransformSpec>(&chart.transforms[first_per_panel], 1), rows, context);
    if (!r.ok()) return err(transform_error(r.error()));
    for (auto& [name, b] : r.value())
      if (name == FINAL_OUTPUT_KEY) rows = std::move(b);
      else before.insert_or_assign(name, std::move(b));
  }
  auto codes_of = [&](const std::string& name, const char* key) -> RenderResult<arrow::CategoryCodes> {
    if (!rows.column_by_name(name))
      return err(RenderError{error_kind::UnknownColumn{name, std::string("facet.") + key + closest_column(rows, name)}});
    return facet_codes(rows, name);
  };
  TVX_TRY_ASSIGN(arrow::CategoryCodes fcodes, codes_of(facet.field, "field"));
  std::optional<arrow::CategoryCodes> rcodes;
  if (facet.row) {
    TVX_TRY_ASSIGN(rcodes, codes_of(*facet.row, "row"));
  }
  // One pass assigns every row to its panel; each panel then takes its rows in order. Panels
  // come in the category order of their values (row values outer in a grid; rows without a
  // value one value of their own), a value's text is its panel's key.
  std::vector<Panel> panels;
  auto cut = [&](const std::vector<std::int64_t>& list, std::string key,
                 std::optional<std::string> row_key) -> Status<RenderError> {
    auto made = arrow::take_batch_rows(rows, list);
    if (!made.ok()) return err(scale_resolution_failed("partition filter: " + made.error()));
    panels.push_back(Panel{std::move(key), std::move(row_key), std::move(made.value())});
    return ok();
  };
  if (!rcodes) {
    std::vector<std::vector<std::int64_t>> of_value(fcodes.labels.size());
    for (std::size_t i = 0; i < fcodes.size(); ++i)
      of_value[static_cast<std::size_t>(fcodes.codes[i])].push_back(static_cast<std::int64_t>(i));
    for (std::size_t g = 0; g < of_value.size(); ++g) TVX_TRY(cut(of_value[g], fcodes.labels[g], std::nullopt));
  } else {
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::int64_t>> cells;  // (row value, field value)
    for (std::size_t i = 0; i < fcodes.size(); ++i)
      cells[{rcodes->codes[i], fcodes.codes[i]}].push_back(static_cast<std::int64_t>(i));
    for (const auto& [cell, list] : cells)  // row values outer, field values inner
      TVX_TRY(cut(list, fcodes.labels[static_cast<std::size_t>(cell.second)],
                  rcodes->labels[static_cast<std::size_t>(cell.first)]));
  }
  // No row at all (the steps over all rows kept none): the steps after run over none, as the
  // chart without the facet runs them, and no panel is drawn.
  if (panels.empty()) panels.push_back(Panel{std::string(), std::nullopt, rows});
  const std::vector<spec::TransformSpec> after(chart.transforms.begin() + static_cast<std::ptrdiff_t>(first_per_panel),
                                               chart.transforms.end());
  std::vector<spec::TransformSpec> list = shared_density_extents(after, rows);
  // A step whose work counts over the render (Violin, Contour) is weighed in every panel before
  // it runs in any: the panels' steps before it run first, and the step's work over them all is
  // refused before any is done.
  // (What the panels' steps before it make, and what weighing it made that its run takes again,
  // is held until then, up to limits::kWeighedPanelBytes; the panels past that are weighed on
  // what their steps before it make, which is then let go, and run their steps again in turn.)
  std::vector<transform::ChainState> states;
  for (const Panel& p : panels) states.push_back(transform::ChainState{{}, p.batch});
  // (each panel's warnings apart, joined after its run: the rows a step leaves out of every panel
  // are counted together)
  std::vector<std::vector<transform::StepWarning>> panel_warnings(panels.size());
  const auto panel_context = [&](std::size_t k) {
    transform::TransformContext own = context;
    if (context.warnings) own.warnings = &panel_warnings[k];
    return own;
  };
  const std::size_t weighed = transform::first_allowance_step(list);
  std::vector<transform::WeighedStep> weights;  // of every panel
  std::size_t held_panels = 0;                  // the first panels, whose chains have run the steps before it
  if (weighed < list.size() && panels.size() > 1 && context.allowance) {
    std::uint64_t held = 0;
    while (held_panels < states.size() && held <= limits::kWeighedPanelBytes) {
      transform::ChainState& state = states[held_panels++];
      TVX_TRY(run_steps(list, 0, weighed, state, panel_context(held_panels - 1)));
      if (weighed > 0) {
        held += held_bytes(state.current);
        for (const auto& [name, b] : state.outputs) held += held_bytes(b);
      }
      const std::uint64_t left = limits::kWeighedPanelBytes - std::min(held, limits::kWeighedPanelBytes);
      weights.push_back(transform::weigh_step(list[weighed], state.current, *context.allowance, left));
      held += weights.back().bytes;
    }
    transform::TransformContext quiet = context;  // (their warnings are said when they run again)
    quiet.warnings = nullptr;
    for (std::size_t k = held_panels; k < states.size(); ++k) {
      transform::ChainState scratch = states[k];
      TVX_TRY(run_steps(list, 0, weighed, scratch, quiet));
      weights.push_back(transform::weigh_step(list[weighed], scratch.current, *context.allowance, 0));
    }
    if (auto refused = transform::allowance_refusal(list[weighed], weights, *context.allowance))
      return err(transform_error(*refused));
  }
  std::map<std::string, std::vector<RecordBatch>, std::less<>> parts;
  for (std::size_t k = 0; k < panels.size(); ++k) {
    const Panel& p = panels[k];
    transform::TransformContext own = panel_context(k);
    if (k < held_panels) own.contour_plan = std::move(weights[k].contour_plan);
    TVX_TRY_ASSIGN(NamedOutputs outs, run_chain(list, std::move(states[k]), k < held_panels ? weighed : 0,
                                                chart.encoding, own));
    for (auto& [name, b] : outs) {
      RecordBatch with = inject_facet_column(b, facet.field, p.key);
      if (facet.row && p.row_key) with = inject_facet_column(with, *facet.row, *p.row_key);
      parts[name].push_back(std::move(with));
    }
  }
  if (context.warnings)
    for (transform::StepWarning& w : transform::join_panel_warnings(panel_warnings))
      context.warnings->push_back(std::move(w));
  NamedOutputs joined;
  for (auto& [name, list_of] : parts) {
    if (list_of.size() == 1) {
      joined.emplace(name, std::move(list_of.front()));
      continue;
    }
    auto c = arrow::concat_batches(list_of);
    if (!c.ok()) return err(transform_failed("concat facet partitions for key '" + name + "': " + c.error()));
    joined.emplace(name, std::move(c.value()));
  }
  // (a step per panel publishing a name again takes its place)
  for (auto& [name, b] : before) joined.emplace(name, std::move(b));
  if (cut_from) {
    // The rows in the order the chart without the facet reads them: those the panels were cut
    // from when the steps per panel keep their order, else what those steps make of all of them
    // at once (a grouping step orders its groups by their keys over all rows as over a panel's),
    // run again only when categories are read and the steps are table steps (the statistical
    // kernels, whose cost a second run would double, leave the order of the rows cut).
    if (!keeps_row_order(list) && table_steps(list) && reads_categories(chart, joined.at(FINAL_OUTPUT_KEY))) {
      transform::TransformContext quiet;
      quiet.plot_size = context.plot_size;
      auto whole = run_chain(list, rows, chart.encoding, quiet);
      if (whole.ok()) rows = std::move(whole.value().at(FINAL_OUTPUT_KEY));
    }
    *cut_from = std::move(rows);
  }
  return joined;
}

// ---------------------------------------------------------------- layers

void exchange_positions(spec::Encoding& e) {
  std::swap(e.x, e.y);
  std::swap(e.x2, e.y2);
}

namespace {
// Whether a mark draws nothing without x or y: with one of them missing (`one_missing`), or with
// both. Arcs and map shapes need neither; rules, ticks and the area marks draw along one.
bool needs_position(spec::MarkType mark, bool one_missing) {
  switch (mark) {
    case spec::MarkType::Arc:
    case spec::MarkType::Geoshape:
      return false;
    case spec::MarkType::Point:
    case spec::MarkType::Line:
    case spec::MarkType::Text:
    case spec::MarkType::Label:
    case spec::MarkType::Segment:
      return true;
    default:
      return !one_missing;
  }
}
}  // namespace

bool rect_span(spec::MarkType mark, const spec::Encoding& e) {
  return mark == spec::MarkType::Rect && ((e.x && e.x2 && !e.y && !e.y2) || (e.y && e.y2 && !e.x && !e.x2));
}

bool mark_draws(spec::MarkType m, std::string_view channel) {
  using spec::MarkType;
  static constexpr std::string_view kStrokes[] = {"stroke_dash", "stroke_opacity", "stroke_width"};
  auto among = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), channel) != names.end();
  };
  const bool stroke = std::find(std::begin(kStrokes), std::end(kStrokes), channel) != std::end(kStrokes);
  if (channel == "url") return m == MarkType::Image;
  switch (m) {
    case MarkType::Point: return channel != "text";
    case MarkType::Line: return !among({"angle", "fill_opacity", "shape", "size", "text"});
    case MarkType::Bar: return !among({"shape", "size", "text"});
    case MarkType::Area:
    case MarkType::Polygon:
    case MarkType::Arc:
      return !stroke && !among({"angle", "shape", "size", "text"}) && (m == MarkType::Area || channel != "fill_opacity");
    case MarkType::Rule: return !among({"angle", "fill_opacity", "shape", "size", "text"});
    case MarkType::Segment: return !among({"angle", "fill_opacity", "shape", "size", "text", "stroke_dash", "stroke_opacity"});
    case MarkType::Tick: return !among({"angle", "fill_opacity", "shape", "size", "text", "stroke_dash", "stroke_opacity"});
    case MarkType::Text: return !stroke && !among({"fill_opacity", "shape"});
    case MarkType::Rect: return !among({"angle", "shape", "size", "stroke_dash", "stroke_opacity"});
    case MarkType::Ribbon: return !stroke && !among({"angle", "fill_opacity", "opacity", "shape", "size", "text"});
    case MarkType::Image:
    case MarkType::Label:
      return !stroke && !among({"angle", "color", "description", "fill_opacity", "href", "opacity", "shape", "size",
                                "tooltip"}) &&
             (m == MarkType::Label || channel != "text");
    // (a map's shapes are painted by the mark style alone)
    case MarkType::Geoshape: return !among({"color", "shape", "size"});
  }
  return true;
}

std::string_view channel_key(spec::EncodingSlot spec::Encoding::*member) {
  for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
    if (slot.member == member) return slot.key;
  return {};
}

bool layer_draws(const PreparedLayer& layer, std::string_view channel) {
  const spec::EncodingSlot* ch = nullptr;
  for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
    if (slot.key == channel) ch = &(layer.encoding.*slot.member);
  if (!ch || !*ch || !mark_draws(layer.mark, channel)) return false;
  // (a text layer that inherits the chart's colour prints in the font colour)
  return channel != "color" || layer.own_colour || layer.mark != spec::MarkType::Text;
}

RenderResult<std::vector<PreparedLayer>> prepare_layers(const spec::ChartSpec& chart, const NamedOutputs& outputs) {
  std::vector<PreparedLayer> out;
  if (!chart.layers || chart.layers->empty()) {
    out.push_back(PreparedLayer{chart.mark, chart.encoding, chart.transforms, std::nullopt, chart.mark_style,
                                chart.position, std::nullopt});
  } else {
    for (const spec::Layer& l : *chart.layers) {
      PreparedLayer p;
      p.mark = l.mark;
      p.encoding = l.encoding;
      p.own_colour = l.encoding.color.has_value() || l.mark == chart.mark;
      spec::merge_encoding(p.encoding, chart.encoding, l.data_source.has_value());
      // A rule with x alone (or y alone) is whole: a line across the plot at its value. It takes
      // none of the chart's other positions, which would lay it along the other axis.
      const spec::Encoding& own = l.encoding;
      const bool reference_rule = l.mark == spec::MarkType::Rule && !own.x2 && !own.y2 && !own.x != !own.y;
      if (reference_rule) {
        p.encoding.x2.reset();
        p.encoding.y2.reset();
        if (own.x) p.encoding.y.reset();
        else p.encoding.x.reset();
      }
      // A layer of a named output without a position along an axis takes the chart's (x and x2,
      // or y and y2) whose fields the output holds.
      if (l.data_source && !reference_rule)
        if (const auto it = outputs.find(*l.data_source); it != outputs.end())
          for (const auto& [m, m2] : {std::pair{&spec::Encoding::x, &spec::Encoding::x2},
                                     std::pair{&spec::Encoding::y, &spec::Encoding::y2}}) {
            if (p.encoding.*m || p.encoding.*m2) continue;
            for (spec::EncodingSlot spec::Encoding::*c : {m, m2})
              if (const spec::EncodingSlot& from = chart.encoding.*c; from && it->second.column_by_name(from->field))
                p.encoding.*c = from;
          }
      // The first layer gives the chart its scales: one of a named output that has no x (or
      // y) because the output lacks the chart's column for it is refused naming that column, as
      // a layer naming the column itself is. (The scales of a rule or tick chart may lie along
      // one axis alone.)
      if (out.empty() && l.data_source && !reference_rule && l.mark != spec::MarkType::Geoshape &&
          l.mark != spec::MarkType::Arc)
        if (const auto it = outputs.find(*l.data_source); it != outputs.end()) {
          const RecordBatch& data = it->second;
          const bool one_will_do = chart.mark == spec::MarkType::Rule || chart.mark == spec::MarkType::Tick ||
                                   rect_span(l.mark, p.encoding);
          if (!one_will_do || (!p.encoding.x && !p.encoding.y))
            for (const auto& [name, m] : {std::pair{"x", &spec::Encoding::x}, std::pair{"y", &spec::Encoding::y}})
              if (const spec::EncodingSlot& from = chart.encoding.*m;
                  !(p.encoding.*m) && from && !data.column_by_name(from->field))
                return err(RenderError{error_kind::UnknownColumn{
                    from->field, std::string("channel ") + name + " of the chart, which layers[0] takes for its data_source '" +
                                     *l.data_source + "'" + closest_column(data, from->field)}});
        }
      // The chart's size sizes marks, not texts: a text or label layer sets its font sizes by
      // its own size channel alone.
      if ((l.mark == spec::MarkType::Text || l.mark == spec::MarkType::Label) && !l.encoding.size)
        p.encoding.size.reset();
      if (!p.encoding.tooltip_fields && chart.encoding.tooltip_fields)
        p.encoding.tooltip_fields = chart.encoding.tooltip_fields;
      p.transforms = l.transforms;
      p.mark_style = l.mark_style ? l.mark_style : chart.mark_style;
      p.data_source = l.data_source;
      p.position = l.position ? l.position : chart.position;
      p.blend = l.blend;
      out.push_back(std::move(p));
    }
  }
  if (flipped(chart))
    for (auto& p : out) exchange_positions(p.encoding);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& ds = out[i].data_source;
    if (!ds || outputs.count(*ds)) continue;
    std::string keys;
    for (const auto& [name, b] : outputs) {  // ascending byte order
      if (!keys.empty()) keys += ", ";
      keys += name;
    }
    return err(transform_failed("layer " + std::to_string(i) + " data_source '" + *ds +
                                "' not found in transform outputs; available keys: [" + keys + "]"));
  }
  return out;
}

std::size_t scale_layer(const std::vector<PreparedLayer>& layers, spec::EncodingSlot spec::Encoding::*member) {
  // (a second end is resolved with its position, from the same layer)
  spec::EncodingSlot spec::Encoding::*position = member == &spec::Encoding::x2   ? &spec::Encoding::x
                                                 : member == &spec::Encoding::y2 ? &spec::Encoding::y
                                                                                 : member;
  if (std::find(std::begin(kValueChannels), std::end(kValueChannels), member) != std::end(kValueChannels)) {
    // (a layer whose mark draws it first: a text layer first leaves the chart's colour to the
    // layers that paint with it)
    const std::string_view key = channel_key(member);
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (layer_draws(layers[i], key)) return i;
  } else if (position != &spec::Encoding::x && position != &spec::Encoding::y) {
    return 0;
  }
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i].encoding.*position) return i;
  return 0;
}

spec::Encoding scale_encoding(const std::vector<PreparedLayer>& layers) {
  if (layers.empty()) return {};
  spec::Encoding e = layers.front().encoding;
  for (spec::EncodingSlot spec::Encoding::*m : {&spec::Encoding::x, &spec::Encoding::x2, &spec::Encoding::y,
                                                 &spec::Encoding::y2})
    e.*m = layers[scale_layer(layers, m)].encoding.*m;
  for (spec::EncodingSlot spec::Encoding::*m : kValueChannels) e.*m = layers[scale_layer(layers, m)].encoding.*m;
  return e;
}

ResolvedScales layer_scales(const ResolvedScales& shared, const std::vector<FieldScale>& fields, std::size_t layer) {
  ResolvedScales out = shared;
  for (const FieldScale& f : fields) {
    if (std::find(f.layers.begin(), f.layers.end(), layer) == f.layers.end()) continue;
    const ResolvedScales& s = f.scales;
    if (f.member == &spec::Encoding::color) {
      out.color = s.color;
      out.color_times = s.color_times;
      out.color_whole = s.color_whole;
    } else if (f.member == &spec::Encoding::size) {
      out.size = s.size;
      out.size_times = s.size_times;
      out.size_whole = s.size_whole;
      out.size_extent = s.size_extent;
    } else if (f.member == &spec::Encoding::shape) {
      out.shape = s.shape;
    } else if (f.member == &spec::Encoding::stroke_dash) {
      out.dash = s.dash;
    } else if (f.member == &spec::Encoding::opacity) {
      out.opacity = s.opacity;
    } else if (f.member == &spec::Encoding::stroke_width) {
      out.widths = s.widths;
    }
  }
  return out;
}

bool reads_field_scales(const std::vector<FieldScale>& fields, std::size_t layer) {
  return std::any_of(fields.begin(), fields.end(), [&](const FieldScale& f) {
    return std::find(f.layers.begin(), f.layers.end(), layer) != f.layers.end();
  });
}

namespace {

// The channel `scaled` with the guide options of every channel its guide stands for (the chart's
// and the layers' channel `written`): an axis is every layer's along it, a legend only those of
// the field it shows.
spec::EncodingSlot with_guide_options(const spec::ChartSpec& chart, spec::EncodingSlot spec::Encoding::*written,
                                      const spec::EncodingSlot& scaled, bool axis) {
  if (!scaled || !chart.layers || chart.layers->empty()) return scaled;
  std::vector<const spec::EncodingSpec*> givers;
  auto give = [&](const spec::EncodingSlot& ch) {
    if (ch && (axis || ch->field == scaled->field)) givers.push_back(&*ch);
  };
  give(chart.encoding.*written);
  for (const spec::Layer& l : *chart.layers) give(l.encoding.*written);
  spec::EncodingSpec shown = *scaled;
  shown.title.reset();
  shown.format.reset();
  shown.format_type.reset();
  shown.axis.reset();
  shown.legend.reset();
  for (const spec::EncodingSpec* g : givers) {
    if (!shown.title) shown.title = g->title;
    if (!shown.format && g->format) {
      shown.format = g->format;
      shown.format_type = g->format_type;
    }
    auto lay = [](auto& into, const auto& from) {
      if (!from) return;
      if (!into) into.emplace();
      for (const auto& [key, value] : from->entries) into->entries.emplace(key, value);  // (the first given holds)
    };
    lay(shown.axis, g->axis);
    lay(shown.legend, g->legend);
  }
  return shown;
}

}  // namespace

spec::EncodingSlot guide_channel(const spec::ChartSpec& chart, const std::vector<PreparedLayer>& layers,
                                 spec::EncodingSlot spec::Encoding::*member) {
  const bool axis = member == &spec::Encoding::x || member == &spec::Encoding::y;
  // (a chart's own channel along the axis it shows: under a flip, its y along x)
  spec::EncodingSlot spec::Encoding::*written = member;
  if (axis && flipped(chart)) written = member == &spec::Encoding::x ? &spec::Encoding::y : &spec::Encoding::x;
  const spec::EncodingSlot& first =
      layers.empty() ? chart.encoding.*written : layers[scale_layer(layers, member)].encoding.*member;
  return with_guide_options(chart, written, first ? first : chart.encoding.*written, axis);
}

spec::ChartSpec chart_with_encoding(const spec::ChartSpec& chart, const spec::Encoding& encoding) {
  spec::ChartSpec c = chart;
  c.encoding = encoding;
  return c;
}

void use_prepared_layers(spec::ChartSpec& chart, const std::vector<PreparedLayer>& layers) {
  if (!chart.layers || chart.layers->empty()) return;
  std::vector<spec::Layer> out;
  out.reserve(layers.size());
  for (std::size_t i = 0; i < layers.size() && i < chart.layers->size(); ++i) {
    spec::Layer l = (*chart.layers)[i];
    l.encoding = layers[i].encoding;
    l.position = layers[i].position;
    out.push_back(std::move(l));
  }
  chart.layers = std::move(out);
}

// ---------------------------------------------------------------- axis inputs

namespace {

// An axis is titled by the chart's own channel when the chart has one (its title, else its
// field), over the layer's channel `ch` of the same field; a layer's own title of the chart's
// field holds. Of another field, by `ch` alone.
std::optional<std::string> encoding_title(const spec::EncodingSlot& ch, const spec::EncodingSlot& chart_ch) {
  if (!ch) return std::nullopt;
  if (!chart_ch || !chart_ch->title) {
    const spec::EncodingSpec& own = chart_ch && chart_ch->field != ch->field ? *chart_ch : *ch;
    if (!own.title) return own.field;
    if (blank(*own.title)) return std::nullopt;
    return own.title;
  }
  if (blank(*chart_ch->title)) return std::nullopt;
  return chart_ch->title;
}

// The chart's own position channels as the axes show them: exchanged under a flip.
spec::Encoding shown_chart_channels(const spec::ChartSpec& chart) {
  spec::Encoding e;
  e.x = chart.encoding.x;
  e.y = chart.encoding.y;
  if (flipped(chart)) exchange_positions(e);
  return e;
}

// The title of the axis along y (`y`), else along x: by a field a drawn layer shows there. The
// chart's own field where a layer shows it (a layer of rules from "lo" to "hi" under points of
// the chart's "v" is titled "v"), else the one its scale was resolved from (scale_encoding: the
// first layer's that carries that axis): a layered chart draws its layers alone, and its own
// channel may name a field none of them shows.
std::optional<std::string> axis_title(const spec::ChartSpec& chart, const std::vector<PreparedLayer>& layers, bool y) {
  // (a title the chart or a layer gives along it, the chart's first)
  if (const spec::EncodingSlot g = guide_channel(chart, layers, y ? &spec::Encoding::y : &spec::Encoding::x);
      g && g->title)
    return blank(*g->title) ? std::nullopt : g->title;
  auto along = [y](const spec::Encoding& e) -> const spec::EncodingSlot& { return y ? e.y : e.x; };
  const spec::Encoding shown = shown_chart_channels(chart);
  const spec::EncodingSlot& own = along(shown);
  if (layers.empty()) return std::nullopt;
  if (!chart.layers || chart.layers->empty()) return encoding_title(along(layers.front().encoding), own);
  if (own)
    for (const PreparedLayer& l : layers)
      if (const spec::EncodingSlot& ch = along(l.encoding); ch && ch->field == own->field) return encoding_title(ch, own);
  const spec::Encoding scaled = scale_encoding(layers);
  if (const spec::EncodingSlot& ch = along(scaled)) return encoding_title(ch, std::nullopt);
  return std::nullopt;
}

double range_inset(const ResolvedScale& s) {
  if (s.is_ordinal()) return 0;
  auto [r0, r1] = s.range_ends();
  return std::max(0.0, std::fmin(std::fmin(r0, r1), 1 - std::fmax(r0, r1)));
}

// The tick count the chart configuration gives the axis along x (`y` false) or y: of the
// "axis" section, else of the section of the channel the axis shows ("axis_x" for the chart's
// x, which a flip shows along y), as the configuration's other axis settings are taken.
std::optional<std::uint64_t> configured_tick_count(const spec::ChartSpec& chart, const spec::ChartConfig& config,
                                                   bool y) {
  const bool shows_x = y == flipped(chart);
  for (const std::optional<spec::AxisConfigSpec>* s : {&config.axis, shows_x ? &config.axis_x : &config.axis_y})
    if (*s && (*s)->tick_count) return *(*s)->tick_count;
  return std::nullopt;
}

// The label format the chart configuration gives the axis along x (`y` false) or y, taken as its
// tick count is (a section's raw format before its other).
std::optional<std::string> configured_label_format(const spec::ChartSpec& chart, const spec::ChartConfig& config,
                                                   bool y) {
  const bool shows_x = y == flipped(chart);
  for (const std::optional<spec::AxisConfigSpec>* s : {&config.axis, shows_x ? &config.axis_x : &config.axis_y})
    if (*s && ((*s)->label_format_raw || (*s)->label_format))
      return (*s)->label_format_raw ? (*s)->label_format_raw : (*s)->label_format;
  return std::nullopt;
}

layout::AxisLayoutInput axis_input(bool y, const spec::EncodingSlot& ch, std::optional<std::string> title,
                                   const ResolvedScale& shown_scale, const layout::ThemeInputs& theme,
                                   std::optional<std::uint64_t> configured_count,
                                   const std::optional<std::string>& configured_format) {
  layout::AxisLayoutInput in;
  in.orient = y ? layout::AxisOrient::Left : layout::AxisOrient::Bottom;
  in.title = std::move(title);
  const spec::JsonObject* opts = axis_options(ch);
  std::uint64_t count = read_tick_count(opts).value_or(configured_count.value_or(10));
  auto [fmt, fmt_type] = read_label_format_keys(ch ? &*ch : nullptr, opts);
  // A format the configuration gives, where the channel gives none, labels the axis as the
  // channel's would: a time format ('%' pattern) an axis of times, a number format another. (One
  // that cannot apply to the axis is left to its labels, and named.)
  if (!fmt && configured_format && configured_format_applies(*configured_format, shown_scale)) fmt = configured_format;
  // Times labelled in a format coarser than their step (months over weekly ticks) are ticked
  // in the format's unit, so that each label names one tick.
  std::optional<ResolvedScale> unit_scale;
  if (std::holds_alternative<scale::TimeScale>(shown_scale.v) && fmt && fmt->find('%') != std::string::npos &&
      (!fmt_type || *fmt_type == "time")) {
    unit_scale = shown_scale;
    unit_scale->time_unit = std::max(time_format_unit(*fmt), shown_scale.time_unit);
  }
  const ResolvedScale& scale = unit_scale ? *unit_scale : shown_scale;
  std::vector<std::string> labels = scale.tick_labels(count, !y);
  std::vector<double> fractions = scale.tick_fractions(count);
  // A band or point scale's categories stand where its bands put them: their places on the
  // unit extent the scale was resolved on (a y axis counts up from its foot; categories run down).
  const bool banded = scale.is_ordinal() && scale.bands;
  if (banded)
    for (const std::string& c : scale.ordinal()->domain)
      if (auto v = scale.map_category(c)) fractions.push_back(y ? 1 - *v : *v);
  std::vector<std::int64_t> steps = scale.tick_steps_from_anchor(count);
  const bool continuous = !scale.is_ordinal();
  if (y && continuous) {
    std::reverse(labels.begin(), labels.end());
    std::reverse(fractions.begin(), fractions.end());
    std::reverse(steps.begin(), steps.end());
  }
  if (opts) {
    auto flag = [&](const char* key) {
      const spec::JsonValue* v = lookup(opts, key);
      const bool* b = v ? std::get_if<bool>(&v->v) : nullptr;
      return b ? *b : true;
    };
    in.show_labels = flag("labels");
    in.show_ticks = flag("ticks");
    in.show_domain = flag("domain");
    in.show_grid = flag("grid");
    in.label_angle = json_number(lookup_either(opts, "labelAngle", "label_angle"));
    if (const spec::JsonValue* t = lookup(opts, "title"))
      if (const auto* s = std::get_if<std::string>(&t->v)) in.title = blank(*s) ? std::nullopt : std::optional(*s);
  }
  if (unit_scale) in.time_format = fmt;
  auto [texts, remaining] = format_axis_tick_labels(std::move(labels), std::move(fmt), fmt_type, scale, count,
                                                    y && continuous);
  in.tick_labels = std::move(texts);
  in.label_format = std::move(remaining);
  if (!fractions.empty()) {
    layout::TickFractions tf;
    tf.major = std::move(fractions);
    if (theme.minor) tf.minor = scale.minor_tick_fractions();
    tf.inset = range_inset(scale);
    if (steps.size() == tf.major.size()) tf.steps_from_anchor = std::move(steps);
    tf.categories = banded;
    // (labels of a format of the chart's are the format's own, at the count's ticks)
    if (!in.label_format && !unit_scale)
      for (ResolvedScale::TickRun& run : scale.coarser_tick_runs(count, !y, theme.minor)) {
        if (y) {
          std::reverse(run.labels.begin(), run.labels.end());
          std::reverse(run.fractions.begin(), run.fractions.end());
          std::reverse(run.steps.begin(), run.steps.end());
        }
        layout::TickLevel level{std::move(run.labels), layout::TickFractions{}};
        level.fractions.major = std::move(run.fractions);
        level.fractions.minor = std::move(run.minor);
        level.fractions.inset = tf.inset;
        if (run.steps.size() == level.fractions.major.size()) level.fractions.steps_from_anchor = std::move(run.steps);
        in.coarser.push_back(std::move(level));
      }
    in.tick_fractions = std::move(tf);
  }
  return in;
}

// Whether the chart gives the domain of the axis along y (`y`), else along x: the scale of the
// channel the axis shows, or the cartesian coordinates.
bool axis_domain_given(const spec::ChartSpec& chart, const std::vector<PreparedLayer>& layers, bool y) {
  const spec::EncodingSlot ch = guide_channel(chart, layers, y ? &spec::Encoding::y : &spec::Encoding::x);
  if (ch && ch->scale && std::visit([](const auto& s) {
        if constexpr (requires { s.common.domain; }) return s.common.domain && s.common.domain->size() >= 2;
        else return false;
      }, *ch->scale))
    return true;
  if (!chart.coord) return false;
  return std::visit([y](const auto& c) {
    if constexpr (requires { c.x_domain; }) return (y ? c.y_domain : c.x_domain).has_value();
    else return false;
  }, *chart.coord);
}

}  // namespace

layout::AxesLayoutInput prepare_axis_inputs(const spec::ChartSpec& chart, const std::vector<PreparedLayer>& layers,
                                            const ResolvedScales& scales, const layout::ThemeInputs& theme,
                                            const spec::ChartConfig& config) {
  layout::AxesLayoutInput a;
  // A chart in polar coordinates draws its own circular axis around the plot, none along its
  // sides: the layout keeps no band for them (no labels, no titles).
  if (chart.coord && std::holds_alternative<spec::coord::Polar>(*chart.coord)) {
    a.show_x = a.show_y = false;
    return a;
  }
  // Each axis takes the titles of the channel it shows: under a flip, the chart's y channel's on x.
  a.x = axis_input(false, guide_channel(chart, layers, &spec::Encoding::x), axis_title(chart, layers, false), scales.x,
                   theme, configured_tick_count(chart, config, false), configured_label_format(chart, config, false));
  a.y = axis_input(true, guide_channel(chart, layers, &spec::Encoding::y), axis_title(chart, layers, true), scales.y,
                   theme, configured_tick_count(chart, config, true), configured_label_format(chart, config, true));
  a.show_x = (flipped(chart) ? chart.axis_y : chart.axis_x).value_or(true);
  a.show_y = (flipped(chart) ? chart.axis_x : chart.axis_y).value_or(true);
  return a;
}

// ---------------------------------------------------------------- legend inputs

namespace {

bool legend_disabled(const spec::EncodingSlot& ch) { return json_true(lookup(legend_options(ch), "disabled")); }

constexpr double kOffsetSlack = 5e-5;

// "-0" and the like read as a value below zero: a label of zero carries no sign.
std::string unsigned_zero(std::string text) {
  if (!text.empty() && text[0] == '-' && text.find_first_of("123456789") == std::string::npos &&
      text.find('0') != std::string::npos)
    text.erase(0, 1);
  return text;
}

// Between two stops the bar blends their colours evenly, while the marks take the colour
// function's: where that bends away from the blend by more than kStopSlack levels of a channel
// (a diverging midpoint far off the bar's centre), a stop is added halfway, and halfway again
// within each half (kStopHalvings times at most), so that the bar shows the marks' colours.
// Stops closer than two written places of the offset are not split. `values` holds the value
// of each stop (the midpoint's for its own stop).
constexpr int kStopSlack = 16, kStopHalvings = 5;

void refine_stops(std::vector<std::pair<double, std::string>>& stops, const std::vector<double>& values,
                  const ResolvedColorScale& scale) {
  auto [lo, hi] = scale.bounds();
  if (!(lo < hi) || stops.size() < 2 || values.size() != stops.size()) return;
  auto colour = [&](double v) { return scale.color_for_value(v).value_or(Color{0, 0, 0, 255}); };
  // (the value a share u of the way from one stop to the next: along the bar for a curve)
  const bool curved = scale.curved();
  auto between = [&](double a, double va, double b, double vb, double u) {
    return curved ? scale.bar_value(a + u * (b - a)) : va + u * (vb - va);
  };
  // The blend of two stops' colours strays from the colour function inside them.
  auto bends = [&](double a, double va, const Color& ca, double b, double vb, const Color& cb) {
    for (double u : {0.25, 0.5, 0.75}) {
      const Color c = colour(between(a, va, b, vb, u));
      auto off = [&](std::uint8_t x, std::uint8_t y, std::uint8_t got) {
        return std::fabs(static_cast<double>(x) + u * (static_cast<double>(y) - static_cast<double>(x)) -
                         static_cast<double>(got)) > kStopSlack;
      };
      if (off(ca.r, cb.r, c.r) || off(ca.g, cb.g, c.g) || off(ca.b, cb.b, c.b) || off(ca.a, cb.a, c.a)) return true;
    }
    return false;
  };
  std::vector<std::pair<double, std::string>> out;
  auto split = [&](auto&& self, double a, double va, const Color& ca, double b, double vb, const Color& cb,
                   int depth) -> void {
    if (depth >= kStopHalvings || !(b - a >= 2e-4) || !bends(a, va, ca, b, vb, cb)) return;
    const double m = 0.5 * (a + b), vm = between(a, va, b, vb, 0.5);
    const Color cm = colour(vm);
    self(self, a, va, ca, m, vm, cm, depth + 1);
    out.emplace_back(m, color::css_text(cm));
    self(self, m, vm, cm, b, vb, cb, depth + 1);
  };
  out.push_back(stops.front());
  for (std::size_t i = 1; i < stops.size(); ++i) {
    split(split, stops[i - 1].first, values[i - 1], colour(values[i - 1]), stops[i].first, values[i],
          colour(values[i]), 0);
    out.push_back(stops[i]);
  }
  if (out.size() != stops.size()) stops = std::move(out);
}

// A time format of a channel whose values are instants: a '%' pattern of its legend's "format",
// else of its own format; none.
std::optional<std::string> legend_time_format(const spec::EncodingSpec& ch) {
  auto pattern = [](const std::string* s) { return s && s->find('%') != std::string::npos; };
  if (ch.legend)
    if (const auto* v = lookup(&ch.legend->entries, "format"))
      if (const auto* s = std::get_if<std::string>(&v->v)) return pattern(s) ? std::optional(*s) : std::nullopt;
  return pattern(ch.format ? &*ch.format : nullptr) ? ch.format : std::nullopt;
}

// The labels of instants (epoch milliseconds, ascending) a legend spaces `step` apart: in the
// time format, else as the time axis labels ticks at that spacing.
std::vector<std::string> time_labels(const std::vector<double>& at, double step, const std::optional<std::string>& format) {
  // (beyond the 64-bit range an instant is beyond the calendar too, and is written so)
  auto whole = [](double v) {
    return clamped<std::int64_t>(std::floor(v), -9'200'000'000'000'000'000, 9'200'000'000'000'000'000);
  };
  std::vector<std::int64_t> ms;
  for (double v : at) ms.push_back(std::isnan(v) ? 0 : whole(v));
  if (!format) return layout::format_time_tick_labels(ms, step >= 1 ? whole(step) : 1);
  std::vector<std::string> out;
  for (std::int64_t t : ms) out.push_back(layout::format_time_strftime(t, *format));
  return out;
}

// The values a colour bar or a size legend labels between lo and hi, ascending: about five
// round values as an axis ticks them (whole numbers only when every value is whole), or, for
// instants, calendar instants no finer than their unit, the first step that gives at most
// twice as many; the one value of constant data.
constexpr std::uint64_t kLegendTicks = 5;
// The unit a legend of instants ticks in: the column's, or the coarser one its time format names
// (months over weekly ticks), so that each label names one tick, as on an axis.
std::optional<scale::TimeUnit> legend_tick_unit(std::optional<scale::TimeUnit> times,
                                                const std::optional<std::string>& time_format) {
  if (!times || !time_format) return times;
  return std::max(time_format_unit(*time_format), *times);
}

// Each value's place in steps from 0 where the values run one step apart, each a whole number of
// steps (the round values of a colour bar); empty otherwise.
std::vector<std::int64_t> steps_from_zero(const std::vector<double>& values) {
  if (values.size() < 2) return {};
  const double step = values[1] - values[0];
  if (!(step > 0)) return {};
  std::vector<std::int64_t> out;
  out.reserve(values.size());
  for (double v : values) {
    const double q = v / step;
    if (!(std::fabs(q) < 0x1p52) || std::fabs(q - std::round(q)) > 1e-6) return {};
    const auto s = static_cast<std::int64_t>(std::round(q));
    if (!out.empty() && s - out.back() != 1) return {};
    out.push_back(s);
  }
  return out;
}

std::vector<double> legend_ticks(double lo, double hi, std::optional<scale::TimeUnit> times, bool whole) {
  const double a = std::fmin(lo, hi), b = std::fmax(lo, hi);
  if (!std::isfinite(a) || !std::isfinite(b)) return {};
  if (a == b) return {a};
  if (times) {
    std::vector<std::vector<double>> levels = scale::time_tick_levels(kLegendTicks, a, b, *times, kFewestTimeTicks);
    for (auto& level : levels)
      if (level.size() <= 2 * kLegendTicks) return std::move(level);
    return levels.empty() ? std::vector<double>{} : std::move(levels.back());
  }
  ResolvedScale values{scale::make_linear_scale({a, b}, {0.0, 1.0}, false, false)};
  values.whole_numbers = whole;
  return values.tick_values(kLegendTicks);
}

// Powers too many for a colour bar's few labels: those a multiple of the smallest stride of
// steps that leaves a few of them (the exponents of a log's, the places from 0 of a symlog's: 0
// stays), as a thinned axis keeps them. As they are where they are not powers one after another.
std::vector<double> thinned_powers(std::vector<double> powers, const ColourCurve& curve) {
  std::vector<std::int64_t> steps;
  if (curve.kind == ColourCurve::Kind::Symlog) {
    steps = scale::symlog_power_steps(powers);
  } else {
    for (double t : powers) {
      const double e = std::round(std::log(std::fabs(t)) / std::log(curve.param));
      if (!(std::fabs(e) < 0x1p52)) return powers;
      steps.push_back(static_cast<std::int64_t>(e));
    }
  }
  if (steps.size() != powers.size()) return powers;
  for (std::int64_t k = 2; k <= static_cast<std::int64_t>(powers.size()); ++k) {
    std::vector<double> kept;
    for (std::size_t i = 0; i < powers.size(); ++i)
      if (steps[i] % k == 0) kept.push_back(powers[i]);
    if (kept.size() >= 2 && kept.size() <= kLegendTicks + 1) return kept;
  }
  return powers;
}

// The labels of a colour bar whose colours run along a curve: over a log or a symlog, its round
// values (the finest level of such an axis's that keeps to a few labels: 1, 2 and 5 times the
// powers, else the powers, with 0 on a symlog that holds it); over a power, the round values of
// the span, each placed on the curve.
std::vector<double> curve_ticks(const ResolvedColorScale& colour, double lo, double hi, bool whole) {
  const auto& curve = *std::get<SequentialColor>(colour.v).curve;
  if (curve.kind != ColourCurve::Kind::Pow && lo != hi) {
    std::vector<std::vector<double>> levels =
        curve.kind == ColourCurve::Kind::Log
            ? scale::log_tick_levels(scale::LogView{lo, hi, 0.0, 1.0, curve.param, true}, kLegendTicks)
            : scale::symlog_tick_levels(scale::SymlogView{lo, hi, 0.0, 1.0, curve.param, true}, kLegendTicks);
    for (auto& level : levels)
      if (level.size() <= kLegendTicks + 1) return std::move(level);
    if (!levels.empty()) return thinned_powers(std::move(levels.back()), curve);
  }
  return legend_ticks(lo, hi, std::nullopt, whole);
}

// Eleven stops sampled through the colour function of the marks (a diverging midpoint
// included, with a stop of its own where it falls between two), and the bar's labels at their
// values (legend_ticks; the midpoint's among them when the labels are computed; times as times
// when the values are instants).
layout::ColorbarInput colorbar_of(const ResolvedColorScale& scale, const spec::JsonObject* legend,
                                  const std::optional<std::string>& format, std::optional<scale::TimeUnit> times,
                                  bool whole, const std::optional<std::string>& time_format) {
  layout::ColorbarInput cb;
  auto [lo, hi] = scale.bounds();
  auto colour_text = [&](double v) { return color::css_text(scale.color_for_value(v).value_or(Color{0, 0, 0, 255})); };
  const auto* div = std::get_if<DivergingColor>(&scale.v);
  std::optional<double> mid_at;  // where the midpoint lies along the bar
  if (div && lo < div->mid && div->mid < hi) mid_at = (div->mid - lo) / (hi - lo);
  std::vector<double> values;  // of the stops
  // (the value at a share of the bar: evenly from lo to hi, or along the scale's curve)
  auto at_share = [&](double t) { return scale.curved() ? scale.bar_value(t) : lo + t * (hi - lo); };
  // The edges of the bins the bar shows, which label it (none: round values do).
  std::optional<std::vector<double>> binned_edges;
  if (const auto* bins = std::get_if<BinnedColor>(&scale.v)) {
    // Bins: each bin's colour from where it begins to where it ends along the bar.
    cb.stops.emplace_back(0.0, colour_text(lo));
    std::vector<double> edges;
    if (const auto* b = std::get_if<scale::BinOrdinalScale>(&bins->bins)) {
      edges = b->bins;
    } else {
      // (a quantize scale's bins run from one end of its domain to the other, cut at its thresholds)
      const auto& q = std::get<scale::QuantizeScale>(bins->bins);
      edges = scale::thresholds(q);
      edges.push_back(q.domain[0]);
      edges.push_back(q.domain[1]);
    }
    std::sort(edges.begin(), edges.end());
    scale::drop_repeats(edges);
    for (double e : edges)
      if (lo < e && e < hi) {
        const double at = (e - lo) / (hi - lo);
        cb.stops.emplace_back(at, cb.stops.back().second);
        cb.stops.emplace_back(at, colour_text(e));
      }
    cb.stops.emplace_back(1.0, colour_text(hi));
    const double slack = 1e-9 * std::fmax(std::fabs(lo), std::fabs(hi));
    std::erase_if(edges, [&](double e) { return !(e >= lo - slack && e <= hi + slack); });
    if (!edges.empty()) binned_edges = std::move(edges);
  }
  for (int i = 0; i <= 10 && !std::holds_alternative<BinnedColor>(scale.v); ++i) {
    double t = i / 10.0;
    // (offsets are written to four decimals: a midpoint that would be written as a stop's
    // offset is that stop, except at an end, where the stop has the end's colour: there the
    // midpoint's neutral colour follows it, or comes before it, at the same written offset)
    auto stop = [&](double at, double v) {
      cb.stops.emplace_back(at, colour_text(v));
      values.push_back(v);
    };
    if (mid_at && *mid_at < t - kOffsetSlack && (*mid_at > (i - 1) / 10.0 + kOffsetSlack || i == 1))
      stop(*mid_at, div->mid);
    if (mid_at && i == 10 && !(*mid_at < t - kOffsetSlack)) stop(*mid_at, div->mid);
    stop(t, at_share(t));
  }
  refine_stops(cb.stops, values, scale);
  const spec::JsonValue* tl = lookup_either(legend, "tickLabels", "tick_labels");
  if (tl && std::holds_alternative<spec::JsonArray>(tl->v)) {
    cb.tick_labels = string_entries(std::get<spec::JsonArray>(tl->v));
    return cb;
  }
  const std::string* fmt_text = format ? &*format : nullptr;
  // (along a curve, round values of its own kind at their places on it; bins at their edges)
  const std::vector<double> labelled = binned_edges   ? *binned_edges
                                       : scale.curved() ? curve_ticks(scale, lo, hi, whole)
                                                        : legend_ticks(lo, hi, legend_tick_unit(times, time_format), whole);
  for (double v : labelled)
    cb.tick_at.push_back(lo == hi ? 0.0 : scale.curved() ? scale.position_of(v) : (v - lo) / (hi - lo));
  // (evenly stepped round values: their steps from 0, of which thinning keeps one stride)
  if (!binned_edges && !scale.curved() && !times) cb.tick_steps = steps_from_zero(labelled);
  if (times) {
    const double step = labelled.size() > 1 ? labelled[1] - labelled[0] : 86400000.0;
    cb.tick_labels = time_labels(labelled, step, time_format);
    if (mid_at) cb.mid_tick = layout::ColorbarTickInput{*mid_at, time_labels({div->mid}, step, time_format)[0]};
    return cb;
  }
  if (fmt_text) {
    auto label_of = [&](double v) {
      return unsigned_zero(fmt_text->empty() ? layout::format_number_default(v)
                                             : layout::format_number(layout::NumberFormatSpec::parse(*fmt_text), v));
    };
    for (double v : labelled) cb.tick_labels.push_back(label_of(v));
    if (mid_at) cb.mid_tick = layout::ColorbarTickInput{*mid_at, label_of(div->mid)};
    return cb;
  }
  // Without a format of the chart's, the labels take the one form of their run, as an axis's
  // do (the same decimals, or one exponent; zero as "0"), the midpoint's with them; and, when
  // that is shorter, the same values with one SI prefix ("6.8M") in fewer characters.
  cb.tick_labels = layout::format_number_ticks(labelled);
  if (mid_at) cb.mid_tick = layout::ColorbarTickInput{*mid_at, layout::number_tick_form(labelled).text(div->mid)};
  if (labelled.size() > 1) {
    std::vector<double> with_mid = labelled;
    if (mid_at) with_mid.push_back(div->mid);
    std::vector<std::string> si = layout::format_number_ticks_si(with_mid);
    auto longest = [](const std::vector<std::string>& texts) {
      std::size_t n = 0;
      for (const auto& t : texts) n = std::max(n, t.size());
      return n;
    };
    if (si.size() == with_mid.size()) {
      std::optional<std::string> mid_text;
      if (mid_at) {
        mid_text = std::move(si.back());
        si.pop_back();
      }
      if (longest(si) < longest(cb.tick_labels)) {
        cb.short_labels = std::move(si);
        cb.short_mid_label = std::move(mid_text);
      }
    }
  }
  return cb;
}

LegendOptions read_legend_options(const spec::JsonObject* o) {
  LegendOptions opt;
  if (!o) return opt;
  opt.title_font_size = json_number(lookup_either(o, "titleFontSize", "title_font_size"));
  if (const auto* v = lookup_either(o, "tickCount", "tick_count"))
    if (const auto* u = std::get_if<std::uint64_t>(&v->v)) opt.tick_count = *u;
  opt.label_font_size = json_number(lookup_either(o, "labelFontSize", "label_font_size"));
  opt.gradient_length = json_number(lookup_either(o, "gradientLength", "gradient_length"));
  opt.gradient_thickness = json_number(lookup_either(o, "gradientThickness", "gradient_thickness"));
  if (const auto* v = lookup(o, "title"))
    if (const auto* s = std::get_if<std::string>(&v->v)) opt.title = *s;
  if (const auto* v = lookup(o, "values"))
    if (const auto* a = std::get_if<spec::JsonArray>(&v->v)) opt.values = value_texts(*a);
  if (const auto* v = lookup(o, "type"))
    if (const auto* s = std::get_if<std::string>(&v->v)) opt.type = *s;
  if (const auto* v = lookup(o, "columns"))
    if (const auto* u = std::get_if<std::uint64_t>(&v->v)) opt.columns = static_cast<std::uint32_t>(*u);
  if (const auto* v = lookup(o, "direction"))
    if (const auto* s = std::get_if<std::string>(&v->v)) {
      int d = parse_legend_direction(*s);
      if (d < 2) opt.direction = static_cast<layout::LegendDirection>(d);
    }
  if (const auto* v = lookup(o, "orient"))
    if (const auto* s = std::get_if<std::string>(&v->v)) {
      int d = parse_legend_orient(*s);
      if (d < 4) opt.orient = static_cast<layout::LegendOrient>(d);
    }
  return opt;
}

}  // namespace

LegendInputs prepare_legend_inputs(const spec::ChartSpec& chart, const ResolvedScales& scales,
                                   const std::vector<PreparedLayer>& layers, const std::vector<FieldScale>& fields) {
  LegendInputs out;
  // Each legend reads the channel it shows as the drawn layers carry it: its field, title and
  // options.
  for (auto member : kValueChannels) out.shown.*member = guide_channel(chart, layers, member);
  const spec::Encoding& e = out.shown;
  // A guide of a channel only where some layer's marks vary with it: with the field its scale
  // was resolved from (the first layer's, else the chart's), drawn by its mark.
  // (arcs off a polar chart draw nothing)
  const bool polar = chart.coord && std::holds_alternative<spec::coord::Polar>(*chart.coord);
  auto drawn = [&](std::string_view channel, spec::EncodingSlot spec::Encoding::*member) {
    const spec::EncodingSlot& scaled = e.*member;
    if (!scaled) return false;
    for (const PreparedLayer& l : layers)
      if (layer_draws(l, channel) && (l.encoding.*member)->field == scaled->field &&
          (polar || l.mark != spec::MarkType::Arc))
        return true;
    return false;
  };
  const ResolvedColorScale* colour = scales.color && drawn("color", &spec::Encoding::color) ? &*scales.color : nullptr;
  const bool size_drawn = drawn("size", &spec::Encoding::size);
  const bool shape_drawn = drawn("shape", &spec::Encoding::shape);
  const bool dash_drawn = scales.dash && drawn("stroke_dash", &spec::Encoding::stroke_dash);
  const spec::JsonObject* colour_legend = legend_options(e.color);
  if (!legend_disabled(e.color) && colour) {
    if (const auto* cat = std::get_if<CategoricalColor>(&colour->v)) {
      // A field that names the colours and the shapes both has one legend, each entry's shape in
      // its colour.
      const ResolvedShapeScale* shapes = scales.shape && shape_drawn && e.shape && !legend_disabled(e.shape) &&
                                                 e.color && e.shape->field == e.color->field
                                             ? &*scales.shape
                                             : nullptr;
      // A field that names the dash patterns too: each entry a line of its pattern, in its colour.
      const ResolvedDashScale* dashes =
          dash_drawn && e.color && e.stroke_dash->field == e.color->field ? &*scales.dash : nullptr;
      for (const auto& c : cat->domain) {
        layout::LegendEntryInput entry{c, layout::SymbolKind::Circle, std::nullopt, std::nullopt, std::nullopt};
        if (shapes)
          for (std::size_t i = 0; i < shapes->domain.size() && i < shapes->shapes.size(); ++i)
            if (shapes->domain[i] == c) entry.shape_name = std::string(point_shape_name(shapes->shapes[i]));
        if (dashes)
          if (const std::vector<double>* p = dashes->pattern_for_str(c)) {
            entry.kind = layout::SymbolKind::Line;
            entry.dash = *p;
          }
        out.entries.push_back(std::move(entry));
      }
    } else {
      // (the scale may come from the first layer's colour alone: the chart's own may be unset)
      out.colorbar = colorbar_of(*colour, colour_legend, e.color ? legend_format(*e.color) : std::nullopt,
                                 scales.color_times, scales.color_whole,
                                 e.color ? legend_time_format(*e.color) : std::nullopt);
    }
  }
  out.options = read_legend_options(colour_legend);
  // (a colour that no mark draws leaves the size legend its own)
  const bool colour_categorical_or_none = !scales.color || (colour && colour->is_categorical());
  if (scales.size && size_drawn && e.size && !legend_disabled(e.size) && scales.size->is_ordinal() &&
      !(e.color && e.size->field == e.color->field && colour_categorical_or_none)) {
    // Sizes of categories: an entry each, in their order.
    layout::AuxLegendInput aux;
    aux.kind = layout::AuxLegendInput::Kind::Size;
    for (const std::string& label : scales.size->ordinal()->domain)
      if (auto px = scales.size->map_category(label); px && *px / M_PI > 0)
        aux.size_entries.push_back(layout::AuxSizeEntry{label, std::nullopt, std::sqrt(*px / M_PI), std::nullopt});
    if (!aux.size_entries.empty()) {
      aux.title = legend_title(*e.size);
      out.aux_legends.push_back(std::move(aux));
    }
  } else if (scales.size && size_drawn && e.size && !legend_disabled(e.size) &&
             !(e.color && e.size->field == e.color->field && colour_categorical_or_none)) {
    const std::optional<std::string> format = legend_format(*e.size);
    const std::string* fmt_text = format ? &*format : nullptr;
    const bool coloured = e.color && e.size->field == e.color->field && colour && colour->is_continuous();
    layout::AuxLegendInput aux;
    aux.kind = layout::AuxLegendInput::Kind::Size;
    // (within the values drawn, which the scale's round ends may pass; instants at calendar
    // ticks, labelled as a time axis labels them; a log size at its own scale's ticks)
    auto dom = scales.size_extent.value_or(scales.size->domain().value_or(std::pair{0.0, 1.0}));
    const std::optional<std::string> time_format = legend_time_format(*e.size);
    std::vector<double> at;
    if (std::holds_alternative<scale::LogScale>(scales.size->v) && !scales.size_times) {
      at = scales.size->tick_values(kLegendTicks);
      const double a = std::fmin(dom.first, dom.second), b = std::fmax(dom.first, dom.second);
      std::erase_if(at, [&](double v) { return !(v >= a - 1e-10 * std::fabs(a) && v <= b + 1e-10 * std::fabs(b)); });
    } else {
      at = legend_ticks(dom.first, dom.second, legend_tick_unit(scales.size_times, time_format), scales.size_whole);
    }
    // (numbers in the one form of their run, as an axis writes its ticks)
    std::vector<std::string> texts;
    if (scales.size_times) texts = time_labels(at, at.size() > 1 ? at[1] - at[0] : 86400000.0, time_format);
    else if (!fmt_text) texts = layout::format_number_ticks(at);
    else if (fmt_text->empty())
      for (double v : at) texts.push_back(layout::format_number_default(v));
    for (std::size_t k = 0; k < at.size(); ++k) {
      const double m = at[k];
      auto px = scales.size->map_value(m);
      if (!px || !(*px / M_PI > 0)) continue;
      double radius = std::sqrt(*px / M_PI);
      if (!std::isfinite(radius)) continue;
      layout::AuxSizeEntry entry;
      entry.radius = radius;
      entry.label = fmt_text && !fmt_text->empty() && !scales.size_times
                        ? layout::format_number(layout::NumberFormatSpec::parse(*fmt_text), m)
                        : texts[k];
      if (coloured)
        if (auto c = colour->color_for_value(m)) entry.color = color::css_text(*c);
      aux.size_entries.push_back(std::move(entry));
    }
    if (!aux.size_entries.empty()) {
      aux.title = legend_title(*e.size);
      out.aux_legends.push_back(std::move(aux));
    }
  }
  if (scales.shape && shape_drawn && e.shape && !legend_disabled(e.shape) &&
      (!colour || !e.color || e.color->field != e.shape->field)) {
    layout::AuxLegendInput aux;
    aux.kind = layout::AuxLegendInput::Kind::Shape;
    const auto& sh = *scales.shape;
    for (std::size_t i = 0; i < sh.domain.size() && i < sh.shapes.size(); ++i)
      aux.shape_entries.push_back(
          layout::AuxShapeEntry{sh.domain[i], std::string(point_shape_name(sh.shapes[i])), std::nullopt, std::nullopt});
    if (!aux.shape_entries.empty()) {
      aux.title = legend_title(*e.shape);
      out.aux_legends.push_back(std::move(aux));
    }
  }
  // Dash patterns of categories of another field than the colour's: a legend of their own, a
  // line of each category's pattern.
  const bool on_colour_legend = e.color && e.stroke_dash && colour && colour->is_categorical() &&
                                e.color->field == e.stroke_dash->field && !legend_disabled(e.color);
  if (dash_drawn && !legend_disabled(e.stroke_dash) && !on_colour_legend) {
    layout::AuxLegendInput aux;
    aux.kind = layout::AuxLegendInput::Kind::Shape;
    const ResolvedDashScale& d = *scales.dash;
    for (std::size_t i = 0; i < d.domain.size() && i < d.patterns.size(); ++i)
      aux.shape_entries.push_back(layout::AuxShapeEntry{d.domain[i], std::string(), d.patterns[i], std::nullopt});
    if (!aux.shape_entries.empty()) {
      aux.title = legend_title(*e.stroke_dash);
      out.aux_legends.push_back(std::move(aux));
    }
  }
  // Stroke widths: a line of each width the rows hold (or of round values across many).
  if (scales.widths && drawn("stroke_width", &spec::Encoding::stroke_width) && !legend_disabled(e.stroke_width)) {
    layout::AuxLegendInput aux;
    aux.kind = layout::AuxLegendInput::Kind::Shape;
    const std::vector<double>& w = *scales.widths;
    const std::vector<std::string> texts = layout::format_number_ticks(w);
    for (std::size_t k = 0; k < w.size() && k < texts.size(); ++k)
      aux.shape_entries.push_back(layout::AuxShapeEntry{texts[k], std::string(), std::vector<double>{}, w[k]});
    aux.title = legend_title(*e.stroke_width);
    out.aux_legends.push_back(std::move(aux));
  }
  // Opacities: on the entries of the colour legend of their field (categories of both), else a
  // legend of their own, a key at each category's or round value's opacity.
  if (scales.opacity && drawn("opacity", &spec::Encoding::opacity) && !legend_disabled(e.opacity)) {
    const ResolvedScale& o = *scales.opacity;
    if (o.is_ordinal() && colour && colour->is_categorical() && e.color->field == e.opacity->field &&
        !out.entries.empty()) {
      for (layout::LegendEntryInput& entry : out.entries) entry.opacity = o.map_category(entry.label);
    } else {
      layout::AuxLegendInput aux;
      aux.kind = layout::AuxLegendInput::Kind::Size;
      std::vector<std::pair<std::string, std::optional<double>>> keys;
      if (o.is_ordinal()) {
        for (const std::string& label : o.ordinal()->domain) keys.emplace_back(label, o.map_category(label));
      } else {
        const auto dom = o.domain().value_or(std::pair{0.0, 1.0});
        const std::vector<double> at = legend_ticks(dom.first, dom.second, std::nullopt, false);
        const std::vector<std::string> texts = layout::format_number_ticks(at);
        for (std::size_t k = 0; k < at.size() && k < texts.size(); ++k) keys.emplace_back(texts[k], o.map_value(at[k]));
      }
      for (auto& [label, opacity] : keys)
        if (opacity && std::isfinite(*opacity))
          aux.size_entries.push_back(layout::AuxSizeEntry{std::move(label), std::nullopt, 4, std::clamp(*opacity, 0.0, 1.0)});
      if (!aux.size_entries.empty()) {
        aux.title = legend_title(*e.opacity);
        out.aux_legends.push_back(std::move(aux));
      }
    }
  }
  for (const auto& a : out.aux_legends)
    for (const auto& s : a.size_entries)
      if (s.color) out.colorbar.reset();
  // The marks' colours tell another field's values: a size or shape symbol in one of them would
  // read as that value.
  out.neutral_symbols = colour != nullptr;
  if (e.color && (!out.entries.empty() || out.colorbar)) out.color_legend_title = legend_title(*e.color);
  // A further field of a channel (field_scales) has a legend of its own after these, made as the
  // chart's of that channel alone would be: a colour's as keys in its colours (of its categories,
  // or at the round values a colour bar would label).
  for (const FieldScale& f : fields) {
    if (f.layers.empty()) continue;
    PreparedLayer layer = layers[f.layers.front()];
    const spec::EncodingSlot shown = with_guide_options(chart, f.member, layer.encoding.*f.member, false);
    layer.encoding = spec::Encoding{};
    layer.encoding.*f.member = shown;
    spec::ChartSpec alone;
    alone.mark = layer.mark;
    alone.encoding = layer.encoding;
    LegendInputs own = prepare_legend_inputs(alone, f.scales, {layer});
    if (f.member == &spec::Encoding::color && f.scales.color) {
      const ResolvedColorScale& c = *f.scales.color;
      layout::AuxLegendInput aux;
      aux.kind = layout::AuxLegendInput::Kind::Size;
      aux.title = own.color_legend_title;
      auto key = [&](std::string label, std::optional<Color> at) {
        if (at) aux.size_entries.push_back(layout::AuxSizeEntry{std::move(label), color::css_text(*at), 4, std::nullopt});
      };
      for (const layout::LegendEntryInput& entry : own.entries) key(entry.label, c.color_for_str(entry.label));
      if (own.colorbar) {
        const auto [lo, hi] = c.bounds();
        const layout::ColorbarInput& bar = *own.colorbar;
        for (std::size_t k = 0; k < bar.tick_labels.size() && k < bar.tick_at.size(); ++k) {
          const double at = bar.tick_at[k];
          key(bar.tick_labels[k], c.color_for_value(c.curved() ? c.bar_value(at) : lo + at * (hi - lo)));
        }
      }
      if (!aux.size_entries.empty()) out.aux_legends.push_back(std::move(aux));
    }
    for (layout::AuxLegendInput& aux : own.aux_legends) out.aux_legends.push_back(std::move(aux));
  }
  return out;
}

// ---------------------------------------------------------------- fields named

namespace {

// What follows where a field stood when the data drawn lacks it: the closest column, or why no
// column is near.
using MissingAdvice = std::function<std::string(const std::string& field)>;

// A channel that places numbers or times by its declared type (a quantitative or temporal x,
// y, color or size) over a column of texts: what the type reads, and the fix (categories take
// N or O; texts of times are parsed first).
std::optional<RenderError> texts_by_a_continuous_type(std::string_view channel, const spec::EncodingSpec& ch,
                                                      const RecordBatch& batch, const std::string& of) {
  if (!ch.type || (*ch.type != spec::FieldType::Quantitative && *ch.type != spec::FieldType::Temporal)) return {};
  if (channel != "x" && channel != "y" && channel != "color" && channel != "size") return {};
  const auto column = batch.column_by_name(ch.field);
  if (!column || !arrow::is_text(column->type)) return {};
  const std::string name = json::echo_cut(ch.field);
  std::string m = "column '" + name + "' holds texts (" + arrow::type_text(column->type) + "), and ";
  if (*ch.type == spec::FieldType::Quantitative)
    m += "a quantitative type places numbers: to show the texts as categories give the type 'N' (nominal) or 'O' "
         "(ordinal), as EncodingSpec('" + name + "', 'N'); for numbers written as texts, convert the column first "
         "(pandas: pd.to_numeric(df['" + name + "']))";
  else
    m += "a temporal type places dates and times: parse the texts first (pandas: df['" + name +
         "'] = pd.to_datetime(df['" + name + "']); Polars: pl.col('" + name +
         "').str.to_datetime()), or give the type 'N' or 'O' to show them as categories";
  return context_error("channel " + std::string(channel) + of, std::move(m));
}

// A channel that prints its column's values (a text, a tooltip, a description) over a column that
// holds none a text can write (lists, structs, bytes, ...): refused, as the other channels refuse
// it, never written as another column's. Texts, numbers, Booleans, dates, timestamps, times of
// day and durations are written.
std::optional<RenderError> no_text_to_print(std::string_view channel, const spec::EncodingSpec& ch,
                                            const RecordBatch& batch, const std::string& of) {
  const auto column = batch.column_by_name(ch.field);
  if (!column) return {};
  const arrow::DataType& t = column->type;
  using arrow::TypeId;
  if (arrow::has_value_text(t) || t.id == TypeId::Time32 || t.id == TypeId::Time64 || t.id == TypeId::Duration ||
      t.id == TypeId::Null)
    return {};
  const bool bytes = t.id == TypeId::Binary || t.id == TypeId::LargeBinary || t.id == TypeId::BinaryView ||
                     t.id == TypeId::FixedSizeBinary;
  return context_error("channel " + std::string(channel) + of,
                       "column '" + json::echo_cut(ch.field) + "' has unsupported dtype: " + arrow::type_text(t) +
                           "; a " + std::string(channel) +
                           " writes texts, numbers, Booleans, dates, times and durations" +
                           (bytes ? ": bytes read as texts once decoded, pc.cast(col, pa.string()) in pyarrow" : ""));
}

std::optional<RenderError> unknown_in(const spec::Encoding& e, const RecordBatch& batch, const std::string& of,
                                      const MissingAdvice& advice) {
  auto refuse = [&](std::string_view channel, const std::string& field) {
    // (a colour named where a colour channel names a column: the colour every mark takes is the style's)
    std::string constant;
    if (channel == "color" && color::parse_color(field).ok())
      constant = "; '" + json::echo_cut(field) + "' is a colour: one colour for every mark is the mark style's fill, "
                 "as mark_style={\"fill\": \"" + json::echo_cut(field) + "\"}";
    return RenderError{error_kind::UnknownColumn{field, "channel " + std::string(channel) + of + advice(field) + constant}};
  };
  for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
    if (const spec::EncodingSlot& ch = e.*slot.member; ch && !batch.column_by_name(ch->field))
      return refuse(slot.key, ch->field);
  for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
    if (const spec::EncodingSlot& ch = e.*slot.member)
      if (auto refused = texts_by_a_continuous_type(slot.key, *ch, batch, of)) return refused;  // (its type)
  for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
    if (const spec::EncodingSlot& ch = e.*slot.member;
        ch && (slot.key == "text" || slot.key == "tooltip" || slot.key == "description"))
      if (auto refused = no_text_to_print(slot.key, *ch, batch, of)) return refused;
  if (e.tooltip_fields)
    for (const spec::EncodingSpec& ch : *e.tooltip_fields)
      if (auto refused = no_text_to_print("tooltip", ch, batch, of)) return refused;
  // A sort by the values of a field ({"field": ..., "op": ...}) reads it from the channel's rows.
  for (const spec::ChannelSlot& slot : spec::encoding_channel_slots())
    if (const spec::EncodingSlot& ch = e.*slot.member; ch && ch->sort)
      if (const auto* o = std::get_if<spec::JsonObject>(&ch->sort->v))
        if (const auto f = o->find("field"); f != o->end())
          if (const auto* name = std::get_if<std::string>(&f->second.v); name && !batch.column_by_name(*name))
            return RenderError{error_kind::UnknownColumn{
                *name, "sort.field of channel " + std::string(slot.key) + of + closest_column(batch, *name)}};
  if (e.tooltip_fields)
    for (std::size_t i = 0; i < e.tooltip_fields->size(); ++i)
      if (const auto& ch = (*e.tooltip_fields)[i]; !batch.column_by_name(ch.field))
        return refuse("tooltip_fields[" + std::to_string(i) + "]", ch.field);
  return std::nullopt;
}

// The fields a mark style and a position name: the style's detail (the column whose values part
// the lines and polygons) and a dodge's or stack's `by`.
std::optional<RenderError> unknown_in(const std::optional<spec::MarkKwargsSpec>& style,
                                      const std::optional<spec::PositionAdjust>& position, const RecordBatch& batch,
                                      const std::string& of, const MissingAdvice& advice) {
  auto refuse = [&](const char* key, const std::string& field) {
    return RenderError{error_kind::UnknownColumn{field, key + of + advice(field), "the chart"}};
  };
  if (style && style->detail && !batch.column_by_name(*style->detail)) return refuse("mark_style.detail", *style->detail);
  const std::optional<std::string>* by = nullptr;
  if (position) {
    if (const auto* d = std::get_if<spec::position::Dodge>(&*position)) by = &d->by;
    if (const auto* st = std::get_if<spec::position::Stack>(&*position)) by = &st->by;
  }
  if (by && *by && !batch.column_by_name(**by)) return refuse("position.by", **by);
  return std::nullopt;
}

// A column of the chart's data that its transforms leave out: what they give instead, and the
// name an aggregation gives it ("; 'b' is a column of the data, not of the transforms' output
// ('c', 'mb'): transforms[0] gives an aggregate of it as 'mb'"); empty for another field.
std::string left_by_transforms(const spec::ChartSpec& chart, const RecordBatch& input, const RecordBatch& output,
                               const std::string& field) {
  if (chart.transforms.empty() || !input.column_by_name(field) || output.column_by_name(field)) return {};
  std::vector<std::string_view> names;
  if (output.schema)
    for (const auto& f : output.schema->fields) names.push_back(f.name);
  std::string s = "; '" + json::echo_cut(field) + "' is a column of the data, not of the transforms' output (" +
                  json::names_list(names) + ")";
  std::vector<std::string> as;
  for (std::size_t k = 0; k < chart.transforms.size(); ++k) {
    const spec::TransformSpec& t = chart.transforms[k];
    auto take = [&](const auto& ops) {
      for (const auto& op : ops)
        if (op.field == field && output.column_by_name(op.as))
          as.push_back("transforms[" + std::to_string(k) + "] gives an aggregate of it as '" + json::echo_cut(op.as) + "'");
    };
    if (const auto* a = std::get_if<spec::AggregateSpec>(&t.v)) take(a->ops);
    if (const auto* a = std::get_if<spec::DataAggregateSpec>(&t.v)) take(a->aggregates);
  }
  for (std::size_t i = 0; i < as.size(); ++i) s += (i ? ", " : ": ") + as[i];
  return s;
}

}  // namespace

std::optional<RenderError> unknown_referenced_column(const spec::ChartSpec& chart, const spec::ChartConfig& config,
                                                     const NamedOutputs& outputs, const RecordBatch& input) {
  const auto final_it = outputs.find(FINAL_OUTPUT_KEY);
  if (final_it == outputs.end()) panic("apply_transforms_named publishes FINAL_OUTPUT_KEY unconditionally");
  const RecordBatch& primary = final_it->second;
  const bool layered = chart.layers && !chart.layers->empty();
  auto advice_for = [&](const RecordBatch& data, bool drawn_from_output) -> MissingAdvice {
    return [c = &chart, in = &input, d = &data, o = &outputs, drawn_from_output](const std::string& field) {
      if (drawn_from_output)
        if (std::string left = left_by_transforms(*c, *in, *d, field); !left.empty()) return left;
      // (a column of a named output is drawn by a layer of that output)
      for (const auto& [name, batch] : *o)
        if (name != FINAL_OUTPUT_KEY && &batch != d && batch.column_by_name(field) && !closest_column_is_close(*d, field))
          return "; '" + json::echo_cut(field) + "' is a column of the transform output '" + json::echo_cut(name) +
                 "': draw it with a layer whose data_source is '" + json::echo_cut(name) + "'";
      return closest_column(*d, field);
    };
  };
  // The chart's channels reach every layer; they are read from its data when a layer draws it.
  bool chart_drawn = !layered;
  if (layered)
    for (const spec::Layer& l : *chart.layers) chart_drawn = chart_drawn || !l.data_source;
  if (chart_drawn) {
    const MissingAdvice advice = advice_for(primary, true);
    if (auto e = unknown_in(chart.encoding, primary, "", advice)) return e;
    if (auto e = unknown_in(chart.mark_style, chart.position, primary, "", advice)) return e;
  }
  if (layered)
    for (std::size_t i = 0; i < chart.layers->size(); ++i) {
      const spec::Layer& l = (*chart.layers)[i];
      const auto it = l.data_source ? outputs.find(*l.data_source) : outputs.end();
      if (l.data_source && it == outputs.end()) continue;  // refused for its data_source
      const RecordBatch& data = it != outputs.end() ? it->second : primary;
      const std::string of = " of layers[" + std::to_string(i) + "]";
      // (a layer's own transforms are not run: a field they would make is not there)
      MissingAdvice advice = advice_for(data, !l.data_source);
      if (!l.transforms.empty())
        advice = [mark = l.mark](const std::string&) {
          return "; a layer runs no transforms of its own: give them to the chart, and draw their named output with "
                 "the layer's data_source" + spec::layer_output_form(mark);
        };
      if (auto e = unknown_in(l.encoding, data, of, advice)) return e;
      if (auto e = unknown_in(l.mark_style, l.position, data, of, advice)) return e;
    }
  for (std::size_t i = 0; i < config.structural.size(); ++i) {
    const auto* s = std::get_if<spec::SecondaryYSpec>(&config.structural[i]);
    if (!s || primary.column_by_name(s->field)) continue;
    const std::string at = "structural[" + std::to_string(i) + "]";
    if (s->field.empty()) {
      // (the columns, listed as closest_column lists them for a name close to none)
      std::string columns = closest_column(primary, "");
      return context_error("chart_config", at + ".field: a secondary_y entry names the column its axis shows, as "
                                                "{\"type\": \"secondary_y\", \"field\": \"<column>\", "
                                                "\"mark\": \"line\"}" + columns);
    }
    return RenderError{error_kind::UnknownColumn{s->field, at + ".field" + advice_for(primary, true)(s->field),
                                                 "chart_config"}};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the stage

namespace {

// The colour legend of a chart whose marks are all sectors (pie slices, polar bars and arcs in
// the slots of categories) names the sectors drawn: a category none of whose rows has a sector (a
// slice's value no share of the positive total, a bar's or an arc's length negative or missing)
// has no colour to show.
void keep_legend_to_drawn_sectors(const spec::ChartSpec& chart, RenderInputs& in, const RecordBatch& primary) {
  if (in.legend.entries.empty() || in.layers.empty()) return;
  const spec::coord::Polar* polar =
      chart.coord ? std::get_if<spec::coord::Polar>(&*chart.coord) : nullptr;
  std::vector<std::string> drawn;
  for (const PreparedLayer& l : in.layers) {
    const spec::EncodingSlot* value = nullptr;
    bool slice = false;
    if (l.mark == spec::MarkType::Arc && polar && arcs_in_category_slots(l.encoding, *polar, in.scales)) {
      // (sectors in the slots of categories reach out by their values, as polar bars do)
      value = polar->theta == spec::ThetaAxis::X ? &l.encoding.y : &l.encoding.x;
    } else if (l.mark == spec::MarkType::Arc) {
      value = pie_share_channel(l.encoding, chart.coord, in.scales);
      slice = true;
    } else if (l.mark == spec::MarkType::Bar && polar) {
      value = polar->theta == spec::ThetaAxis::X ? &l.encoding.y : &l.encoding.x;
    }
    if (!value || !*value || !l.encoding.color) return;  // (another mark shows the colours)
    const RecordBatch& rows = l.data_source ? in.outputs.at(*l.data_source) : primary;
    auto values = arrow::column_as_f64(rows, (*value)->field);
    auto colours = arrow::column_as_category_codes(rows, l.encoding.color->field);
    if (!values.ok() || !colours.ok()) return;
    for (std::size_t i = 0; i < values.value().size() && i < colours.value().size(); ++i) {
      const auto& v = values.value()[i];
      if (!v || !std::isfinite(*v) || (slice ? !(*v > 0) : *v < 0)) continue;
      const std::int32_t c = colours.value().codes[i];
      const std::string label =
          c == arrow::CategoryCodes::kNull ? std::string(arrow::kNullCategory) : colours.value().labels[c];
      if (std::find(drawn.begin(), drawn.end(), label) == drawn.end()) drawn.push_back(label);
    }
  }
  std::erase_if(in.legend.entries, [&](const layout::LegendEntryInput& e) {
    return std::find(drawn.begin(), drawn.end(), e.label) == drawn.end();
  });
}

}  // namespace

namespace {

// The columns of `rows` of these names (each once, those it has), sharing their values.
RecordBatch narrowed(const RecordBatch& rows, const std::vector<std::string>& names) {
  if (!rows.schema) return rows;
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> cols;
  for (const std::string& name : names) {
    const auto at = rows.schema->find(name);
    if (!at || schema->find(name)) continue;
    schema->fields.push_back(rows.schema->fields[*at]);
    cols.push_back(rows.columns[*at]);
  }
  auto made = arrow::make_batch(std::move(schema), std::move(cols), rows.num_rows);
  if (!made.ok()) panic("narrowed: a batch's own columns make a batch");
  return std::move(made.value());
}

// Which rows of a layer its marks can stand on: a row without a value to place along a
// continuous position the layer carries (null, NaN or infinite) draws no mark. None when every
// row has one (or the mark is placed otherwise: a sector, a map shape).
std::optional<std::vector<std::uint8_t>> placeable_rows(const PreparedLayer& l, const RecordBatch& rows,
                                                        const ResolvedScales& scales) {
  if (l.mark == spec::MarkType::Arc || l.mark == spec::MarkType::Geoshape) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> keep;
  for (const auto& [m, on_y] : {std::pair{&spec::Encoding::x, false}, std::pair{&spec::Encoding::x2, false},
                                std::pair{&spec::Encoding::y, true}, std::pair{&spec::Encoding::y2, true}}) {
    const spec::EncodingSlot& ch = l.encoding.*m;
    if (!ch || (on_y ? scales.y : scales.x).is_ordinal()) continue;
    const auto col = rows.column_by_name(ch->field);
    if (!col || (col->null_count == 0 && !arrow::is_floating(col->type.id))) continue;
    // (a column of doubles without nulls, every one finite, read where it lies)
    if (col->type.id == arrow::TypeId::Float64 && col->null_count == 0) {
      bool finite = true;
      for (std::int64_t i = 0; i < col->length && finite; ++i) finite = std::isfinite(col->value<double>(i));
      if (finite) continue;
    }
    auto values = arrow::array_as_f64(*col);
    if (!values) continue;
    for (std::size_t i = 0; i < values->size(); ++i)
      if (!(*values)[i] || !std::isfinite(*(*values)[i])) {
        if (!keep) keep.emplace(values->size(), 1);
        (*keep)[i] = 0;
      }
  }
  return keep;
}

// The rows a value channel's scale of one field is resolved over: those the layers that draw it
// (`layers`) can draw a mark of, layer after layer: a legend lists what the marks show. A
// layer's rows as they are where every one can be drawn and the layers read one table.
// (`placeable` holds each layer's placeable_rows once read)
using Placeable = std::vector<std::optional<std::optional<std::vector<std::uint8_t>>>>;
RenderResult<RecordBatch> field_rows(const RenderInputs& in, const std::vector<std::size_t>& layers,
                                     const spec::EncodingSpec& ch, const RecordBatch& primary, Placeable& placeable) {
  std::vector<const RecordBatch*> tables;
  std::vector<std::optional<std::vector<std::uint8_t>>> keeps;
  for (std::size_t i : layers) {
    const PreparedLayer& l = in.layers[i];
    tables.push_back(l.data_source ? &in.outputs.at(*l.data_source) : &primary);
    if (!placeable[i]) placeable[i] = placeable_rows(l, *tables.back(), in.scales);
    keeps.push_back(*placeable[i]);
  }
  if (tables.empty()) return primary;
  const bool one_table = std::all_of(tables.begin(), tables.end(), [&](const RecordBatch* t) { return t == tables[0]; });
  if (one_table && std::all_of(keeps.begin(), keeps.end(), [](const auto& k) { return !k; })) return *tables[0];
  // (the channel's field, and those a sort of its categories reads)
  std::vector<std::string> names{ch.field};
  for (std::size_t i : layers)
    for (const spec::EncodingSlot* pos : {&in.layers[i].encoding.x, &in.layers[i].encoding.y})
      if (*pos) names.push_back((*pos)->field);
  if (ch.sort)
    if (const auto* o = std::get_if<spec::JsonObject>(&ch.sort->v))
      if (const auto f = o->find("field"); f != o->end())
        if (const auto* name = std::get_if<std::string>(&f->second.v)) names.push_back(*name);
  std::vector<RecordBatch> parts;
  for (std::size_t k = 0; k < tables.size(); ++k) {
    // (a layer of the same table as one before adds its rows once, when all of them are drawn)
    if (one_table && k > 0 && !keeps[k] && !keeps[0]) continue;
    RecordBatch part = narrowed(*tables[k], names);
    if (keeps[k]) {
      auto kept = arrow::filter_batch_rows(part, *keeps[k]);
      if (!kept.ok()) return err(scale_resolution_failed("rows of a layer: " + kept.error()));
      part = std::move(kept.value());
    }
    parts.push_back(std::move(part));
  }
  if (parts.size() == 1) return std::move(parts.front());
  // Columns the tables share, of one type each: end to end (a column of another type in one of
  // them leaves the first layer's rows alone).
  std::vector<std::string> shared;
  for (const std::string& name : names) {
    const auto first = parts[0].column_by_name(name);
    if (!first || std::find(shared.begin(), shared.end(), name) != shared.end()) continue;
    bool alike = true;
    for (const RecordBatch& part : parts) {
      const auto col = part.column_by_name(name);
      alike = alike && col && arrow::type_equals(col->type, first->type);
    }
    if (alike) shared.push_back(name);
  }
  if (std::find(shared.begin(), shared.end(), ch.field) == shared.end()) return std::move(parts.front());
  for (RecordBatch& part : parts) part = narrowed(part, shared);
  auto joined = arrow::concat_batches(parts);
  if (!joined.ok()) return std::move(parts.front());
  return std::move(joined.value());
}

// Whether a colour's categories take the colours the chart gives (an ordinal scale's range).
bool given_colours(const spec::EncodingSpec& ch) {
  const auto* ord = ch.scale ? std::get_if<spec::scale::Ordinal>(&*ch.scale) : nullptr;
  return ord && ord->range && !ord->range->empty();
}

// The scales of the value channels over the rows that draw them: for each channel, the field of
// its scale layer into `in.scales`, and every other field a layer draws it with into
// `in.field_scales`, each over the rows of the layers that draw it. The categories of a further
// field take the palette's colours, the shapes and the dash patterns after those of the fields
// before it (of the same channel), so that no two fields' categories look alike.
Status<RenderError> resolve_value_scales(RenderInputs& in, const spec::ChartSpec& scale_chart,
                                         const RecordBatch& primary, const layout::ThemeInputs& theme,
                                         const RecordBatch* category_order,
                                         const std::optional<spec::ColorConfigSpec>& colour_section) {
  Placeable placeable(in.layers.size());
  for (spec::EncodingSlot spec::Encoding::*member : kValueChannels) {
    const std::string_view key = channel_key(member);
    const spec::EncodingSlot& scaled = scale_chart.encoding.*member;
    if (!scaled) continue;
    // The fields the layers draw the channel with, in layer order, the scale's first.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> fields{{scaled->field, {}}};
    for (std::size_t i = 0; i < in.layers.size(); ++i) {
      const spec::EncodingSlot& ch = in.layers[i].encoding.*member;
      if (!ch || !layer_draws(in.layers[i], key)) continue;
      auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == ch->field; });
      if (it == fields.end()) it = fields.insert(fields.end(), {ch->field, {}});
      it->second.push_back(i);
    }
    // (a field no layer draws: the layers that carry it, else the chart's rows)
    if (fields.front().second.empty())
      for (std::size_t i = 0; i < in.layers.size(); ++i)
        if (const spec::EncodingSlot& ch = in.layers[i].encoding.*member; ch && ch->field == scaled->field)
          fields.front().second.push_back(i);
    std::size_t taken = 0;  // the categories of the fields before
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const std::vector<std::size_t>& layers = fields[k].second;
      spec::ChartSpec c = k == 0 ? scale_chart : chart_with_encoding(scale_chart, in.layers[layers.front()].encoding);
      if (k > 0) resolve_domain_params(c);
      const spec::EncodingSpec& ch = *(c.encoding.*member);
      TVX_TRY_ASSIGN(RecordBatch rows, field_rows(in, layers, ch, primary, placeable));
      // The configuration's colour domain of categories is drawn as the colour channel's own
      // request of them draws it, where the channel gives none (colour_section_request).
      if (k == 0 && member == &spec::Encoding::color)
        if (auto request = colour_section_request(colour_section, c.encoding.color)) {
          ResolvedScales probe;
          TVX_TRY(resolve_value_channel(probe, member, c, rows, in.outputs, theme, category_order));
          if (probe.color && probe.color->is_categorical()) c.encoding.color->scale = std::move(*request);
        }
      ResolvedScales own;
      ResolvedScales& into = k == 0 ? in.scales : own;
      TVX_TRY(resolve_value_channel(into, member, c, rows, in.outputs, theme, category_order));
      if (k > 0) {
        for (auto& w : own.warnings) in.scales.warnings.push_back(std::move(w));
        own.warnings.clear();
      }
      // (the categories after those of the fields before)
      std::size_t count = 0;
      if (auto* cat = into.color ? std::get_if<CategoricalColor>(&into.color->v) : nullptr;
          cat && member == &spec::Encoding::color) {
        count = cat->domain.size() - (cat->null_last ? 1 : 0);
        if (taken > 0 && !given_colours(ch) && !cat->palette.empty())
          std::rotate(cat->palette.begin(),
                      cat->palette.begin() + static_cast<std::ptrdiff_t>(taken % cat->palette.size()),
                      cat->palette.end());
      } else if (member == &spec::Encoding::shape && into.shape) {
        count = into.shape->domain.size();
        for (std::size_t i = 0; i < into.shape->shapes.size(); ++i)
          into.shape->shapes[i] = nth_shape(i + taken);
      } else if (member == &spec::Encoding::stroke_dash && into.dash) {
        count = into.dash->domain.size();
        const std::vector<std::vector<double>>& patterns = dash_palette();
        for (std::size_t i = 0; i < into.dash->patterns.size() && taken > 0 && !into.dash->codes; ++i)
          into.dash->patterns[i] = patterns[(i + taken) % patterns.size()];
      }
      taken += count;
      if (k > 0) in.field_scales.push_back(FieldScale{member, std::move(own), layers});
    }
  }
  return ok();
}

}  // namespace

RenderResult<RenderInputs> prepare_render_inputs(const spec::ChartSpec& chart, const RecordBatch& batch,
                                                 const layout::ThemeInputs& theme,
                                                 std::optional<transform::PlotSize> plot_size,
                                                 const spec::ChartConfig& config) {
  // (a table without rows draws the empty chart, and says so, as one whose transforms keep none)
  RecordBatch normal = normalise_columns(batch);
  transform::TransformContext context;
  context.plot_size = plot_size;
  // (what Violin and Contour make counts over the whole render: every step and facet panel)
  transform::RenderAllowance allowance;
  context.allowance = &allowance;
  std::vector<transform::StepWarning> caveats;
  context.warnings = &caveats;
  RenderInputs in;
  // (the rows a facet cut its panels from: the order of the categories of a shared axis)
  RecordBatch facet_rows;
  TVX_TRY_ASSIGN(in.outputs, transform_outputs(chart, normal, context, chart.facet ? &facet_rows : nullptr));
  if (!in.outputs.count(FINAL_OUTPUT_KEY)) panic("apply_transforms_named must publish FINAL_OUTPUT_KEY");
  const RecordBatch& primary = in.outputs.at(FINAL_OUTPUT_KEY);
  if (auto unknown = unknown_referenced_column(chart, config, in.outputs, normal)) return err(std::move(*unknown));
  TVX_TRY_ASSIGN(in.layers, prepare_layers(chart, in.outputs));
  // The layers' scales (scale_encoding: the first layer's, each position of the first layer that
  // carries it), with the chart's domain parameters applied as the panels apply them, so that
  // the axes laid out here show the domains the marks use.
  spec::ChartSpec scale_chart = chart_with_encoding(chart, scale_encoding(in.layers));
  // A text layer first leaves the chart's size to the layers after it.
  if (!scale_chart.encoding.size) scale_chart.encoding.size = chart.encoding.size;
  use_prepared_layers(scale_chart, in.layers);
  resolve_domain_params(scale_chart);
  TVX_TRY_ASSIGN(in.scales, resolve_scales(scale_chart, primary, in.outputs, theme, 0, 1, 0, 1,
                                           chart.facet ? &facet_rows : nullptr, false));
  TVX_TRY(resolve_value_scales(in, scale_chart, primary, theme, chart.facet ? &facet_rows : nullptr, config.color));
  // The transforms' caveats (each text once, facet panels often repeat one), then the
  // warnings of scale resolution.
  for (std::size_t i = 0; i < caveats.size(); ++i)
    if (std::find_if(caveats.begin(), caveats.begin() + static_cast<std::ptrdiff_t>(i), [&](const auto& w) {
          return w.text == caveats[i].text;
        }) == caveats.begin() + static_cast<std::ptrdiff_t>(i))
      in.warnings.push_back(RenderWarning{warning_kind::Transform{caveats[i].text}});
  for (const auto& w : in.scales.warnings) in.warnings.push_back(w);
  // A layer of a named output that still lacks the position its mark needs draws nothing.
  for (std::size_t i = 0; i < in.layers.size(); ++i) {
    const PreparedLayer& l = in.layers[i];
    if (!l.data_source) continue;
    std::string missing;
    for (const auto& [name, slot] : {std::pair{"x", &l.encoding.x}, std::pair{"y", &l.encoding.y}})
      if (!*slot) missing += missing.empty() ? name : std::string(", ") + name;
    if (missing.empty() || !needs_position(l.mark, missing != "x, y") || rect_span(l.mark, l.encoding)) continue;
    in.said_empty.resize(in.layers.size());
    in.said_empty[i].push_back("*");
    in.warnings.push_back(RenderWarning{warning_kind::LayerPositionMissing{
        i, missing, "add them to the layer's encoding with fields of its data_source '" + *l.data_source + "'"}});
  }
  // A temporal channel over whole numbers all within 0 to 9999 reads them as milliseconds since
  // 1970 (every one a moment of its first ten seconds): years, most likely, drawn as such moments
  // without a word would mislead. Said once a channel and field.
  {
    std::vector<std::string> said;
    for (const PreparedLayer& l : in.layers) {
      const arrow::RecordBatch& rows = l.data_source ? in.outputs.at(*l.data_source) : primary;
      for (const spec::ChannelSlot& slot : spec::encoding_channel_slots()) {
        const spec::EncodingSlot& ch = l.encoding.*slot.member;
        if (!ch || !ch->type || *ch->type != spec::FieldType::Temporal) continue;
        const std::string key = std::string(slot.key) + "\n" + ch->field;
        if (std::find(said.begin(), said.end(), key) != said.end()) continue;
        if (!rows.schema) continue;
        const auto pos = rows.schema->find(ch->field);
        if (!pos || !arrow::is_integer(rows.schema->fields[*pos].type.id)) continue;
        auto values = arrow::column_as_f64(rows, ch->field);
        if (!values.ok()) continue;
        bool any = false, small = true;
        for (const auto& v : values.value()) {
          if (!v) continue;
          any = true;
          small = small && *v >= 0 && *v <= 9999;
        }
        if (!any || !small) continue;
        said.push_back(key);
        in.warnings.push_back(RenderWarning{warning_kind::NumbersReadAsTimes{
            std::string(slot.key), ch->field,
            "a temporal type reads whole numbers as milliseconds since 1970, so these are moments of its first "
            "ten seconds; for years, give a date column (as pd.to_datetime(df['" + ch->field +
                "'].astype(str), format='%Y')) or the type 'O' to draw them as categories"}});
      }
    }
  }
  // Rows that the transforms all took away leave marks without a row: say whose.
  bool chart_said = false;
  for (std::size_t i = 0; i < in.layers.size(); ++i) {
    const auto& ds = in.layers[i].data_source;
    if ((ds ? in.outputs.at(*ds) : primary).num_rows != 0 || (!ds && chart_said)) continue;
    chart_said = chart_said || !ds;
    in.warnings.push_back(RenderWarning{warning_kind::EmptyResult{
        ds ? "layer " + std::to_string(i) + " (data_source '" + *ds + "')" : std::string("chart"),
        batch.num_rows == 0 ? "its data holds no rows" : "no rows remain after its transforms"}});
  }
  // Rows none of which has a value to place along a continuous axis (every one null or NaN)
  // leave marks without a place: say whose and which column, once a layer's rows and column.
  std::vector<std::pair<std::string, std::string>> unplaced;
  for (std::size_t i = 0; i < in.layers.size(); ++i) {
    const PreparedLayer& l = in.layers[i];
    const RecordBatch& rows = l.data_source ? in.outputs.at(*l.data_source) : primary;
    if (rows.num_rows == 0 || l.mark == spec::MarkType::Arc || l.mark == spec::MarkType::Geoshape) continue;
    for (const bool on_y : {false, true}) {
      const spec::EncodingSlot& slot = on_y ? l.encoding.y : l.encoding.x;
      if (!slot || (on_y ? in.scales.y : in.scales.x).is_ordinal()) continue;
      auto values = arrow::column_as_f64(rows, slot->field);
      if (!values.ok() || std::any_of(values.value().begin(), values.value().end(),
                                      [](const auto& v) { return v && std::isfinite(*v); }))
        continue;
      std::string context = l.data_source
                                ? "layer " + std::to_string(i) + " (data_source '" + *l.data_source + "')"
                                : std::string("chart");
      in.said_empty.resize(in.layers.size());
      in.said_empty[i].push_back(slot->field);
      if (std::find(unplaced.begin(), unplaced.end(), std::pair(context, slot->field)) != unplaced.end()) continue;
      unplaced.emplace_back(context, slot->field);
      // (named as the chart wrote it: under a flip the layer's y is the chart's x)
      const char* channel = on_y != flipped(chart) ? "y" : "x";
      in.warnings.push_back(RenderWarning{warning_kind::EmptyResult{
          std::move(context), "column '" + slot->field + "' of channel " + channel +
                                  " holds no value to place: every row is null or NaN"}});
    }
  }
  in.axes = prepare_axis_inputs(chart, in.layers, in.scales, theme, config);
  // A chart without a row to draw has no value to state: its continuous axes are drawn without
  // ticks or labels, but where the chart gives their domain (those of the domain a scale takes
  // from no value would state values the data do not have: 0 to 1, the first instant of 1970).
  if (!in.layers.empty() && std::all_of(in.layers.begin(), in.layers.end(), [&](const PreparedLayer& l) {
        return (l.data_source ? in.outputs.at(*l.data_source) : primary).num_rows == 0;
      }))
    for (const bool y : {false, true})
      if (!(y ? in.scales.y : in.scales.x).is_ordinal() && !axis_domain_given(chart, in.layers, y)) {
        layout::AxisLayoutInput& axis = y ? in.axes.y : in.axes.x;
        axis.tick_labels.clear();
        axis.tick_fractions.reset();
        axis.coarser.clear();
      }
  if (chart.facet) {
    if (chart.facet->row) {
      // Groups past the cells of a grid are never laid out, and a warning names the first few
      // of them only: those after are counted, not made.
      std::uint64_t nrows = UINT64_MAX, ncols = UINT64_MAX;
      if (const auto* g = std::get_if<spec::facet_mode::Grid>(&chart.facet->mode)) nrows = g->nrows, ncols = g->ncols;
      TVX_TRY_ASSIGN(in.facet_groups,
                     collect_facet_grid_groups(primary, chart.facet->field, *chart.facet->row, nrows, ncols));
    } else {
      TVX_TRY_ASSIGN(in.facet_groups, collect_facet_groups(primary, chart.facet->field));
    }
  }
  if (independent_axis(chart, false) || independent_axis(chart, true)) {
    FacetPanelRows panel_rows;
    // Only the panels layout lays out get scales and axes of their own (a grid keeps its first
    // nrows x ncols groups of every row and column value met).
    const std::size_t laid_out = layout::facet_panels_laid_out(layout_chart_facts(chart), in.facet_groups);
    in.panel_scales.reserve(laid_out);
    for (std::size_t i = 0; i < laid_out; ++i) {
      const layout::FacetGroup& g = in.facet_groups.leading[i];
      const layout::FacetKey key{g.field, g.value};
      std::optional<layout::FacetKey> row_key;
      if (g.row_field) row_key = layout::FacetKey{*g.row_field, g.row_value.value_or("")};
      TVX_TRY_ASSIGN(RecordBatch rows, panel_rows.rows_of(primary, key, row_key ? &*row_key : nullptr));
      if (rows.num_rows == 0 || rows.num_rows == primary.num_rows) {
        in.panel_scales.emplace_back();
        continue;
      }
      TVX_TRY_ASSIGN(ResolvedScales own, resolve_scales(scale_chart, rows, in.outputs, theme, 0, 1, 0, 1));
      in.panel_scales.emplace_back(
          PanelPositionScales{std::move(own.x), std::move(own.y), own.x_placement, own.y_placement});
    }
    // Each panel's own axis, made as the shared one is, from the panel's scale; a panel
    // without a scale of its own shows the shared axis.
    const spec::EncodingSlot x = guide_channel(chart, in.layers, &spec::Encoding::x);
    const spec::EncodingSlot y = guide_channel(chart, in.layers, &spec::Encoding::y);
    for (const auto& own : in.panel_scales) {
      if (independent_axis(chart, false) && in.axes.show_x)
        in.axes.panel_x.push_back(own ? axis_input(false, x, axis_title(chart, in.layers, false), own->x, theme,
                                                   configured_tick_count(chart, config, false),
                                                   configured_label_format(chart, config, false))
                                      : in.axes.x);
      if (independent_axis(chart, true) && in.axes.show_y)
        in.axes.panel_y.push_back(own ? axis_input(true, y, axis_title(chart, in.layers, true), own->y, theme,
                                                   configured_tick_count(chart, config, true),
                                                   configured_label_format(chart, config, true))
                                      : in.axes.y);
    }
  }
  in.legend = prepare_legend_inputs(chart, in.scales, in.layers, in.field_scales);
  keep_legend_to_drawn_sectors(chart, in, primary);
  in.flipped = flipped(chart);
  return in;
}

}  // namespace tvx::render
