/*
 * Turns style sheet text into a flat list of rules and tests a rule against an element's tag, id
 * and class list. One cursor moves through the sheet: space and comments are passed over, at-rules
 * are jumped, and a block is split into declarations before its selector list is split at commas.
 * A selector that parses then becomes a rule of its own, with its own copy of the declaration
 * list. Names and values stay views into the input, so that text must outlive the rules.
 */
#include "raster/css.hpp"

#include "raster/svg_values.hpp"

namespace tvx::raster::svg {

namespace {

// Index of the end of a balanced block starting after `{` at i; text.size() when unbalanced.
std::size_t skip_block(std::string_view t, std::size_t i) {
  int depth = 1;
  char quote = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (quote) {
      // The character after a backslash is stepped over, so an escaped quote does not end the
      // string. Braces inside strings are not counted.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return i + 1;
    }
  }
  return t.size();
}

std::size_t skip_comments_and_space(std::string_view t, std::size_t i) {
  for (;;) {
    while (i < t.size() && is_wsp(t[i])) ++i;
    if (i + 1 < t.size() && t[i] == '/' && t[i + 1] == '*') {
      std::size_t e = t.find("*/", i + 2);
      i = e == std::string_view::npos ? t.size() : e + 2;
      continue;
    }
    // Just the HTML comment marker is skipped, so rules between an opening and a closing marker
    // are still read.
    if (t.substr(i, 4) == "<!--") {
      i += 4;
      continue;
    }
    if (t.substr(i, 3) == "-->") {
      i += 3;
      continue;
    }
    return i;
  }
}

bool is_ident(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool parse_compound(std::string_view s, CssRule& r) {
  s = trim(s);
  if (s.empty()) return false;
  std::size_t i = 0;
  std::uint32_t ids = 0, cls = 0, tags = 0;
  if (s[0] == '*') {
    i = 1;
  } else if (is_ident(s[0])) {
    while (i < s.size() && is_ident(s[i])) ++i;
    r.tag = s.substr(0, i);
    tags = 1;
  }
  while (i < s.size()) {
    char k = s[i];
    if (k != '.' && k != '#') return false;  // combinators, attributes, pseudo classes
    std::size_t j = i + 1;
    while (j < s.size() && is_ident(s[j])) ++j;
    if (j == i + 1) return false;
    if (k == '.') {
      r.classes.push_back(s.substr(i + 1, j - i - 1));
      ++cls;
    } else {
      // A second id rejects the whole selector, since a rule has room for one.
      if (!r.id.empty()) return false;
      r.id = s.substr(i + 1, j - i - 1);
      ++ids;
    }
    i = j;
  }
  // Packs the counts so that one integer comparison ranks ids over classes over tags, as long as a
  // count stays below 256: g.a.b#c gives 65536 + 512 + 1 = 66049. A star adds nothing.
  r.specificity = ids * 65536 + cls * 256 + tags;
  return true;
}

}  // namespace

void parse_declarations(std::string_view t, std::vector<Declaration>& out) {
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t start = i;
    int paren = 0;
    char quote = 0;
    for (; i < t.size(); ++i) {
      char c = t[i];
      if (quote) {
        if (c == '\\') ++i;
        else if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(') {
        ++paren;
      } else if (c == ')') {
        // A stray closing parenthesis leaves the depth at 0, so later semicolons still split.
        if (paren) --paren;
      } else if (c == ';' && paren == 0) {
        break;
      }
    }
    // A backslash as the last character inside a string carries i one past the end, hence the min.
    std::string_view decl = t.substr(start, std::min(i, t.size()) - start);
    ++i;
    // The first colon splits, so the value may hold colons of its own, as a URL does.
    std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trim(decl.substr(0, colon));
    std::string_view value = trim(decl.substr(colon + 1));
    std::size_t bang = value.rfind('!');
    if (bang != std::string_view::npos && trim(value.substr(bang + 1)) == "important") value = trim(value.substr(0, bang));
    if (!name.empty()) out.emplace_back(name, value);
  }
}

void parse_stylesheet(std::string_view t, std::vector<CssRule>& rules) {
  std::size_t i = 0;
  for (;;) {
    i = skip_comments_and_space(t, i);
    if (i >= t.size()) return;
    if (t[i] == '@') {
      std::size_t j = i;
      while (j < t.size() && t[j] != ';' && t[j] != '{') ++j;
      if (j >= t.size()) return;
      i = t[j] == ';' ? j + 1 : skip_block(t, j + 1);
      continue;
    }
    std::size_t open = t.find('{', i);
    if (open == std::string_view::npos) return;
    std::size_t close = skip_block(t, open + 1);
    std::string_view selectors = t.substr(i, open - i);
    // For a{b:c}, open is 1 and close is 6, so the body is the three characters from 2. If the
    // opening brace ends the text, close equals open + 1 and the guard keeps the length at 0
    // instead of wrapping round.
    std::string_view body = t.substr(open + 1, (close > open + 1 ? close - 1 : open + 1) - (open + 1));
    i = close;
    std::vector<Declaration> decls;
    parse_declarations(body, decls);
    if (decls.empty()) continue;
    std::size_t s = 0;
    while (s <= selectors.size()) {
      std::size_t comma = selectors.find(',', s);
      if (comma == std::string_view::npos) comma = selectors.size();
      CssRule r;
      if (parse_compound(selectors.substr(s, comma - s), r)) {
        // The rule's index in the list, which keeps growing when several sheets are appended to
        // the same vector.
        r.order = static_cast<std::uint32_t>(rules.size());
        r.declarations = decls;
        rules.push_back(std::move(r));
      }
      s = comma + 1;
    }
  }
}

bool css_matches(const CssRule& r, std::string_view tag, std::string_view id, std::string_view classes) {
  if (!r.tag.empty() && r.tag != tag) return false;
  if (!r.id.empty() && r.id != id) return false;
  // Each class of the rule must equal a whole word of the list, in any order: "a b" has the class
  // a, "ab" does not.
  for (std::string_view c : r.classes) {
    bool found = false;
    std::size_t i = 0;
    while (i < classes.size() && !found) {
      while (i < classes.size() && is_wsp(classes[i])) ++i;
      std::size_t j = i;
      while (j < classes.size() && !is_wsp(classes[j])) ++j;
      if (classes.substr(i, j - i) == c) found = true;
      i = j;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace tvx::raster::svg
