// Composition of finished chart SVG documents into one figure: a grid with ratio-weighted
// rows and columns and optional empty cells, a vertical strip and a horizontal strip, with
// optional title, subtitle and caption bands. The root width and height of each cell are read
// from its text; its body goes through the chart sanitiser (a chart the engine wrote passes
// unchanged but for its ids); every id of each cell, and every reference to one, is prefixed
// by the cell's place, so that no two cells share an id at any depth of nesting.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tvx::output {

struct ComposeError {
  enum class Kind {
    NoSvgOpen,
    MalformedOpenTag,
    NoSvgClose,
    MissingAttr,
    MalformedAttr,
    NonNumericAttr,
    InvalidSize,      // finite and non-negative sizes only
    NotWellFormed,    // not one well-formed XML document with an <svg> root (value: why)
    NoSvgs,
    LengthMismatch,
    NonPositiveRatios,
    InvalidRatio,     // a negative or non-finite ratio or spacing
    BadAlign,
  };
  Kind kind;
  std::string name;  // attribute, list or align text
  std::string value; // offending text (InvalidSize, InvalidRatio)
  std::size_t expected = 0, got = 0;

  std::string message() const;
};

struct ParsedSvg {
  std::string_view body;
  double width = 0, height = 0;
};

struct FigureText {
  std::optional<std::string> title, subtitle, caption;
  bool any() const { return title || subtitle || caption; }
};

Result<ParsedSvg, ComposeError> parse_svg_document(std::string_view text);
Result<double, ComposeError> svg_attr_number(std::string_view open_tag, std::string_view name);
std::string strip_font_block(std::string_view body);

Result<std::string, ComposeError> compose_svg_vertical(const std::vector<std::string>& svgs, double spacing,
                                                       std::string_view align, const FigureText& text);
Result<std::string, ComposeError> compose_svg_horizontal(const std::vector<std::string>& svgs, double spacing,
                                                         std::string_view align, const FigureText& text);
Result<std::string, ComposeError> compose_svg_grid(const std::vector<std::optional<std::string>>& cells,
                                                   std::size_t rows, std::size_t cols,
                                                   const std::vector<double>& row_ratios,
                                                   const std::vector<double>& col_ratios, double spacing,
                                                   const FigureText& text);

}  // namespace tvx::output
