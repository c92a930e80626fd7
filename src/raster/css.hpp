// The small part of CSS an SVG <style> element or style attribute needs: rules with simple
// selectors (type, class, id, *, compounds of them, comma lists) and declaration lists.
// At-rules (@font-face, @media, ...) and selectors with combinators, attributes or pseudo
// classes are skipped.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvx::raster::svg {

using Declaration = std::pair<std::string_view, std::string_view>;

// Splits "a:b; c:d" (parentheses and quotes respected, !important dropped).
void parse_declarations(std::string_view text, std::vector<Declaration>& out);

struct CssRule {
  std::string_view tag;  // empty: any
  std::string_view id;
  std::vector<std::string_view> classes;
  std::uint32_t specificity = 0;
  std::uint32_t order = 0;
  std::vector<Declaration> declarations;
};

// Appends the rules of one style sheet; views point into `text`.
void parse_stylesheet(std::string_view text, std::vector<CssRule>& rules);

bool css_matches(const CssRule& r, std::string_view tag, std::string_view id, std::string_view classes);

}  // namespace tvx::raster::svg
