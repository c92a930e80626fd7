// What hostile input may ask of the engine: every bound on nesting, text length, list length,
// row count, tick and bin count, grid size or pixel count that the engine enforces lives here,
// one named constant each, with what it bounds and how going past it ends. The code that
// enforces a bound uses its constant (directly or through a local alias). Each is far above any
// real chart and low enough that reaching it costs little time and memory.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tvx::limits {

// ---------------------------------------------------------------- nesting
// JSON arrays and objects open at once, plus one: the 128th level fails with "recursion limit
// exceeded" (every JSON reader: charts, transforms, theme, chart configuration).
inline constexpr int kJsonNesting = 128;
// Parentheses, prefix operators and conditionals open at once in an expression: "expression
// nested too deeply".
inline constexpr std::size_t kExprNesting = 256;
// Levels of an expression tree (long operator chains; the evaluator recurses once per level):
// "expression nested too deeply".
inline constexpr std::size_t kExprTreeHeight = 1024;
// Levels of an imported Arrow type or array (list items, struct fields, dictionaries, ...).
inline constexpr int kArrowNesting = 64;

// ---------------------------------------------------------------- text length
// Bytes of one expression text: "expression text too long".
inline constexpr std::size_t kExprTextBytes = std::size_t{1} << 20;
// Digits after the point, and the padded width, of a number format: larger ones given by a
// chart are clamped to these.
inline constexpr std::uint64_t kFormatPrecision = 65535;
inline constexpr std::uint64_t kFormatWidth = 65535;

// ---------------------------------------------------------------- list lengths
// Key/value pairs of the metadata of one imported Arrow schema.
inline constexpr std::int64_t kArrowMetadataPairs = std::int64_t{1} << 20;
// Children of one imported Arrow schema or array.
inline constexpr std::int64_t kArrowChildren = std::int64_t{1} << 20;
// Buffers of one imported Arrow array (view arrays have any number of data buffers).
inline constexpr std::int64_t kArrowBuffers = std::int64_t{1} << 20;

// ---------------------------------------------------------------- row counts
// Offset plus length of one imported Arrow array, so that byte positions cannot overflow.
inline constexpr std::int64_t kArrowExtent = std::int64_t{1} << 56;
// Rows of a batch that a filter reads: kept rows are numbered with 32 bits.
inline constexpr std::int64_t kFilterRows = std::int64_t{1} << 32;

// ---------------------------------------------------------------- tick and bin counts
// Ticks one scale hands out; a larger requested count is refused ("tick count must be <=
// 10000") or capped, as each scale documents.
inline constexpr std::uint64_t kTickCount = 10000;
// Whole powers a log scale walks for its ticks; past this, ticks are spaced in exponent space.
inline constexpr std::int64_t kLogTickPowers = 10000;

}  // namespace tvx::limits
