// Label wrapping (underscores, spaces, case changes) and shortening with an ellipsis.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout_engine.hpp"

namespace tvx::layout {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Letter case for the scripts most labels use (ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic); other characters count as neither.
bool is_upper(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 0xC0 && c <= 0xDE) return c != 0xD7;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return true;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return false;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1;
    return c % 2 == 0;
  }
  if (c >= 0x391 && c <= 0x3AB) return c != 0x3A2;
  if (c >= 0x400 && c <= 0x42F) return true;
  return false;
}

bool is_lower(std::uint32_t c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c == 0xB5 || c == 0xAA || c == 0xBA) return true;
  if (c >= 0xDF && c <= 0xFF) return c != 0xF7;
  if (c >= 0x100 && c <= 0x17F) return c != 0x130 && !is_upper(c);
  if (c >= 0x3AC && c <= 0x3CE) return true;
  if (c >= 0x430 && c <= 0x45F) return true;
  return false;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string join_lines(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\n';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> wrap_label(std::string_view label, const TextMetrics& m,
                                      double max_width, double font_size) {
  auto too_wide = [&](std::string_view s) { return m.width(s, font_size) > max_width; };
  if (label.find('_') != std::string_view::npos) {
    auto pieces = split(label, '_');
    for (auto p : pieces)
      if (too_wide(p)) return std::nullopt;
    return join_lines(pieces);
  }
  if (label.find(' ') != std::string_view::npos) {
    auto words = split(label, ' ');
    for (auto w : words)
      if (too_wide(w)) return std::nullopt;
    // Every line is a stretch of the label (words with the spaces between them), so lines are
    // views and each candidate is measured by extending the current line's measurement.
    std::vector<std::string_view> lines;
    std::size_t begin = 0, end = 0;  // the current line, empty when end == begin
    double run = 0;                  // its measurement
    for (auto w : words) {
      const std::size_t w_begin = static_cast<std::size_t>(w.data() - label.data());
      const std::size_t w_end = w_begin + w.size();
      if (end == begin) {
        begin = w_begin;
        end = w_end;
        run = 0;
        m.extend(run, w, font_size);
        continue;
      }
      double candidate = run;  // current line + " " + word: the label from `end` to the word's end
      if (m.extend(candidate, label.substr(end, w_end - end), font_size) > max_width) {
        lines.push_back(label.substr(begin, end - begin));
        begin = w_begin;
        end = w_end;
        run = 0;
        m.extend(run, w, font_size);
      } else {
        end = w_end;
        run = candidate;
      }
    }
    if (end != begin) lines.push_back(label.substr(begin, end - begin));
    return join_lines(lines);
  }
  // Case changes: cut after every lowercase letter that is followed by an uppercase one.
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0, i = 0;
  std::uint32_t prev = 0;
  std::size_t prev_end = 0;
  bool have_prev = false;
  while (i < label.size()) {
    std::size_t at = i;
    std::uint32_t cp = utf8_next(label.data(), label.size(), i);
    if (have_prev && is_lower(prev) && is_upper(cp)) {
      pieces.push_back(label.substr(piece_start, prev_end - piece_start));
      piece_start = at;
    }
    prev = cp;
    prev_end = i;
    have_prev = true;
  }
  if (pieces.empty()) return std::nullopt;
  pieces.push_back(label.substr(piece_start));
  for (auto p : pieces)
    if (too_wide(p)) return std::nullopt;
  return join_lines(pieces);
}

std::string truncate_label(std::string_view label, const TextMetrics& m, double max_width,
                           double font_size) {
  double e = m.width(kEllipsis, font_size);
  if (!(max_width > e)) return std::string(kEllipsis);
  double room = max_width - e;
  std::size_t i = 0, keep = 0;
  double run = 0;  // the measurement of the prefix, one character longer each step
  while (i < label.size()) {
    std::size_t next = i;
    utf8_next(label.data(), label.size(), next);
    if (m.extend(run, label.substr(i, next - i), font_size) > room) break;
    keep = i = next;
  }
  std::string out(label.substr(0, keep));
  out += kEllipsis;
  return out;
}

std::vector<std::size_t> keep_cut_labels_apart(std::vector<std::string>& shown, const std::vector<std::string>& labels,
                                               const std::vector<double>& rooms, const TextMetrics& m, double fs,
                                               bool whole) {
  const std::size_t n = std::min({shown.size(), labels.size(), rooms.size()});
  // The labels each shown text stands for: a text of two labels reads as neither.
  std::map<std::string_view, std::vector<std::size_t>> reading;
  for (std::size_t i = 0; i < n; ++i) reading[shown[i]].push_back(i);
  auto alike = [&](std::size_t i) {
    for (std::size_t j : reading[shown[i]])
      if (j != i && labels[j] != labels[i]) return true;
    return false;
  };
  // Where each label parts from the others of the guide: the longest start it shares with one
  // of them (the longest is shared with a neighbour in their sorted order).
  std::vector<std::size_t> parts(n, 0);
  {
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return labels[a] < labels[b]; });
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const std::string& a = labels[order[k]];
      const std::string& b = labels[order[k + 1]];
      if (a == b) continue;
      std::size_t c = 0;
      while (c < a.size() && c < b.size() && a[c] == b[c]) ++c;
      parts[order[k]] = std::max(parts[order[k]], c);
      parts[order[k + 1]] = std::max(parts[order[k + 1]], c);
    }
  }
  // A cut label reads as its own where its start (before "…") runs past the character where it
  // parts from the others, or where its text is its own and not a start.
  auto keeps_its_part = [&](std::size_t i) {
    if (shown[i] == labels[i] || labels[i].find('\n') != std::string::npos || shown[i].find('\n') != std::string::npos)
      return true;
    if (alike(i)) return false;
    const std::size_t dots = shown[i].find(kEllipsis);
    if (dots == std::string::npos || dots + kEllipsis.size() != shown[i].size()) return true;
    return dots > parts[i];
  };
  // (the word where label i parts from the others, back to its start)
  auto parting_word = [&](std::size_t i) {
    const std::string_view label = labels[i];
    const std::size_t space = label.rfind(' ', parts[i] == 0 ? 0 : parts[i] - 1);
    std::size_t from = space == std::string::npos ? 0 : space + 1;
    while (from > 0 && (static_cast<unsigned char>(label[from]) & 0xC0) == 0x80) --from;  // (whole characters)
    return from;
  };
  std::vector<bool> kept_part(n);
  for (std::size_t i = 0; i < n; ++i) kept_part[i] = keeps_its_part(i);
  if (std::all_of(kept_part.begin(), kept_part.end(), [](bool k) { return k; })) return {};
  // One rule for the whole guide: where a cut label loses the part where it parts from the
  // others, every label that parts from the others after its first word is written from that
  // word on ("…0", "…1", … for "panel 0", "panel 1", …, the whole ones too), each with the
  // same number of the words its start shares with the others.
  std::vector<std::size_t> cut;
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i].find('\n') == std::string::npos && shown[i].find('\n') == std::string::npos &&
        (parting_word(i) > 0 || shown[i] != labels[i]))
      cut.push_back(i);
  const double e = m.width(kEllipsis, fs);
  // The longest start of `text` (whole characters) at most `room` wide, its blanks at the end dropped.
  auto start_within = [&](std::string_view text, double room) {
    std::size_t keep = 0, at = 0;
    double run = 0;
    while (at < text.size()) {
      std::size_t next = at;
      utf8_next(text.data(), text.size(), next);
      if (m.extend(run, text.substr(at, next - at), fs) > room) break;
      keep = at = next;
    }
    while (keep > 0 && text[keep - 1] == ' ') --keep;
    return text.substr(0, keep);
  };
  // The longest start of `text` that ends with one of its words (its blanks at the end dropped)
  // and is at most `room` wide; empty where its first word is wider.
  auto whole_words_within = [&](std::string_view text, double room) {
    std::string_view kept;
    for (std::size_t end = text.find_first_not_of(' '); end != std::string_view::npos && end < text.size();) {
      end = std::min(text.find(' ', end), text.size());
      if (m.width(text.substr(0, end), fs) > room) break;
      kept = text.substr(0, end);
      end = text.find_first_not_of(' ', end);
    }
    return kept;
  };
  // The first `words` words of `text` (its blanks at the end dropped).
  auto first_words = [](std::string_view text, std::size_t words) {
    std::size_t end = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::size_t begin = text.find_first_not_of(' ', end);
      if (begin == std::string_view::npos) break;
      end = std::min(text.find(' ', begin), text.size());
    }
    return text.substr(0, end);
  };
  auto word_count = [](std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find_first_not_of(' '); at != std::string_view::npos;
         at = text.find_first_not_of(' ', std::min(text.find(' ', at), text.size()))) {
      ++count;
      if (text.find(' ', at) == std::string_view::npos) break;
    }
    return count;
  };
  std::vector<std::string> again(n), tails(n);
  std::vector<std::size_t> froms(n, 0);
  std::vector<bool> recut(n, false);
  std::size_t start_words = std::numeric_limits<std::size_t>::max();
  for (std::size_t i : cut) {
    const std::string_view label = labels[i];
    const std::size_t from = parting_word(i);
    again[i] = whole && alike(i) ? labels[i] : shown[i];
    if (from == 0) continue;  // (parting in its first word: its start is cut already)
    // The words from that one on take the room first: all of them where they fit, else the most
    // whole words that fit with "…" after them, else that word cut (at least to the character
    // where the label parts) and "…". The start the labels share keeps in what is left the most
    // of its whole words that fit, or none ("…" stands for it): a stub of its first word reads as
    // nothing.
    const std::string_view rest = label.substr(from);
    const double tail_room = rooms[i] - e;
    std::string tail_text;
    if (!(m.width(rest, fs) > tail_room)) {
      tail_text = std::string(rest);
    } else {
      const std::string_view words = whole_words_within(rest, tail_room - e);
      if (!words.empty()) {
        tail_text = std::string(words) + std::string(kEllipsis);
      } else {
        const std::size_t word_end = std::min(label.find(' ', parts[i]), label.size());
        std::string_view word = start_within(label.substr(from, word_end - from), tail_room - e);
        if (from + word.size() < std::min(parts[i] + 1, label.size())) continue;  // (not the character where it parts)
        tail_text = std::string(word) + std::string(kEllipsis);
      }
    }
    const double room = tail_room - m.width(tail_text, fs);
    if (!(room >= 0)) continue;
    start_words = std::min(start_words, word_count(whole_words_within(label.substr(0, from), room)));
    tails[i] = std::move(tail_text);
    froms[i] = from;
    recut[i] = true;
  }
  for (std::size_t i : cut) {
    if (!recut[i]) continue;
    const std::string_view start = std::string_view(labels[i]).substr(0, froms[i]);
    const std::string_view kept = first_words(start, start_words);
    // (a label kept whole is written whole)
    if (shown[i] == labels[i] && kept.size() + 1 >= start.size() && start.substr(0, kept.size()) == kept &&
        tails[i] == std::string_view(labels[i]).substr(froms[i]))
      continue;
    again[i] = std::string(kept) + std::string(kEllipsis) + tails[i];
  }
  const std::vector<std::string> before = shown;
  for (std::size_t i : cut) shown[i] = again[i];
  reading.clear();
  for (std::size_t i = 0; i < n; ++i) reading[shown[i]].push_back(i);
  // (a label cut again that now reads as another, whose own cut kept its part, keeps that cut:
  // "Strongly ag…" beside "…agree that…" rather than two "…agree that…")
  std::vector<std::size_t> back;
  for (std::size_t i : cut)
    if (kept_part[i] && shown[i] != before[i] && !keeps_its_part(i)) back.push_back(i);
  if (!back.empty()) {
    reading.clear();
    for (std::size_t i : back) shown[i] = before[i];
    for (std::size_t i = 0; i < n; ++i) reading[shown[i]].push_back(i);
  }
  // (a cut that still reads as another label, or still lost its part, is undone)
  std::vector<std::size_t> still;
  for (std::size_t i : cut)
    if (!keeps_its_part(i)) still.push_back(i);
  std::vector<bool> read_as_another(n, false);
  for (std::size_t i : still) read_as_another[i] = alike(i);
  reading.clear();
  for (std::size_t i : still) shown[i] = whole && read_as_another[i] ? labels[i] : before[i];
  return still;
}

std::string fit_label(std::string_view label, const TextMetrics& m, double max_width, double font_size) {
  if (!(m.width(label, font_size) > max_width)) return std::string(label);
  return truncate_label(label, m, max_width, font_size);
}

std::string fit_lines(std::string_view label, const TextMetrics& m, double max_width, double font_size) {
  if (label.find('\n') == std::string_view::npos) return fit_label(label, m, max_width, font_size);
  std::string out;
  bool first = true;
  for (std::string_view line : split(label, '\n')) {
    if (!first) out += '\n';
    first = false;
    out += fit_label(line, m, max_width, font_size);
  }
  return out;
}

bool reads_nothing(std::string_view text) {
  for (std::string_view line : split(text, '\n'))
    if (!line.empty() && line != kEllipsis) return false;
  return true;
}

std::optional<std::string> fit_axis_title(std::string_view title, const TextMetrics& m, double side,
                                          double font_size) {
  std::string fitted = fit_lines(title, m, side, font_size);
  // (a title of which no line keeps a character is left out)
  if (reads_nothing(fitted) && fitted != title) return std::nullopt;
  return fitted;
}

namespace {

// The last line of a title cut short: it ends with "…" after its last whole word that leaves
// room for it; a first word without that room is cut itself.
std::string end_with_ellipsis(std::string_view line, const TextMetrics& m, double max_width, double font_size) {
  const double e = m.width(kEllipsis, font_size);
  std::size_t kept = 0;  // the length of the line kept
  double measured = 0;   // the measurement of line[0, at)
  for (std::size_t at = 0; at < line.size();) {
    std::size_t next = line.find(' ', at + 1);
    if (next == std::string_view::npos) next = line.size();
    if (m.extend(measured, line.substr(at, next - at), font_size) + e > max_width) break;
    if (line[next - 1] != ' ') kept = next;
    at = next;
  }
  if (kept == 0) return truncate_label(line, m, max_width, font_size);
  std::string out(line.substr(0, kept));
  out += kEllipsis;
  return out;
}

// One line of a title (no "\n") broken between words, as wrap_title does it.
std::string wrap_title_line(std::string_view text, const TextMetrics& m, double max_width, double font_size,
                            double max_lines) {
  if (!(m.width(text, font_size) > max_width)) return std::string(text);
  // Lines are stretches of the text from a word's start to a word's end, filled greedily (each
  // candidate measured by extending the current line's measurement); a line of one word wider
  // than max_width is the last one.
  std::vector<std::string_view> lines;
  std::size_t begin = 0, end = 0;  // the current line, empty when end == begin
  double run = 0;                  // its measurement
  bool overlong = false;
  for (std::size_t i = 0; i <= text.size() && !overlong;) {
    std::size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    if (j > i) {
      double candidate = run;
      if (end != begin && m.extend(candidate, text.substr(end, j - end), font_size) > max_width) {
        lines.push_back(text.substr(begin, end - begin));
        end = begin;
      }
      if (end == begin) {
        begin = i;
        candidate = 0;
        overlong = m.extend(candidate, text.substr(i, j - i), font_size) > max_width;
      }
      end = j;
      run = candidate;
    }
    i = j + 1;
  }
  if (end != begin) lines.push_back(text.substr(begin, end - begin));
  const bool more = lines.size() > max_lines;
  if (more) lines.resize(static_cast<std::size_t>(std::max(max_lines, 1.0)));
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k) out += '\n';
    if (k + 1 < lines.size() || (!more && !overlong)) {
      out += lines[k];
      continue;
    }
    out += end_with_ellipsis(lines[k], m, max_width, font_size);
  }
  return out;
}

}  // namespace

std::string wrap_title(std::string_view text, const TextMetrics& m, double max_width, double font_size,
                       double max_lines) {
  if (text.find('\n') == std::string_view::npos) return wrap_title_line(text, m, max_width, font_size, max_lines);
  // Lines the text breaks itself: each is broken between words as a title of one line, and
  // together they keep the limit of lines, the last one kept ending with "…" when lines remain.
  const auto limit = static_cast<std::size_t>(!(max_lines >= 1) ? 1.0 : std::min(max_lines, 1e9));
  std::vector<std::string> lines;
  bool more = false;
  for (std::string_view part : split(text, '\n')) {
    if (lines.size() >= limit) {
      more = true;
      break;
    }
    const std::string wrapped = wrap_title_line(part, m, max_width, font_size, kUnboundedLabels);
    for (std::string_view line : split(wrapped, '\n')) {
      if (lines.size() >= limit) {
        more = true;
        break;
      }
      lines.emplace_back(line);
    }
  }
  if (more && !std::string_view(lines.back()).ends_with(kEllipsis))
    lines.back() = end_with_ellipsis(lines.back(), m, max_width, font_size);
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k) out += '\n';
    out += lines[k];
  }
  return out;
}

}  // namespace tvx::layout
