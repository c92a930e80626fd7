// The record engine: a record's object and array forms, read from the text or from a buffered
// value through the record's table of fields.
#include "json/record.hpp"

#include <algorithm>
#include <cstdint>

#include "base/limits.hpp"

namespace tvx::json {

// ---------------------------------------------------------------- keys no field reads

struct KeyWatch::State {
  std::vector<std::string> path;  // "mark_style", "[0]", ...
  // Grows until take() moves it out; the path above is separate and follows the KeySteps alive at
  // the moment.
  UnreadKeys found;
  bool keep_stray_words = false;
};

namespace {
// Null while no KeyWatch is alive on this thread, so steps and notes test it first and do nothing
// without one. Being per thread, a watch sees only the reads made on the thread that created it.
thread_local KeyWatch::State* t_watch = nullptr;

// "layers[0].mark_style" from its steps.
std::string path_text(const std::vector<std::string>& path) {
  std::string s;
  for (const auto& p : path) {
    // A dot goes between steps but not at the start and not before an index, which attaches
    // directly to the key it belongs to.
    if (!s.empty() && !p.empty() && p.front() != '[') s += '.';
    s += p;
  }
  return s;
}
}  // namespace

// count goes up even when the list is full, so count can exceed keys.size(); the difference is the
// number of keys noted but not kept.
void UnreadKeys::add(UnreadKey k, std::string_view prefix) {
  ++count;
  if (keys.size() >= limits::kWarningKeys) return;
  if (!prefix.empty()) k.where = k.where.empty() ? std::string(prefix) : std::string(prefix) + "." + k.where;
  keys.push_back(std::move(k));
}

void UnreadKeys::add_all(const UnreadKeys& other, std::string_view prefix) {
  for (const auto& k : other.keys) add(k, prefix);
  // add() has already counted the keys that `other` kept, so only those it counted without keeping
  // are added here. With other.count 50 and 20 kept, the loop adds 20 and this adds 30.
  const std::uint64_t left_out = other.count - other.keys.size();
  count += left_out;
}

// Watches nest: the one active before is remembered in outer_ and becomes active again in the
// destructor. They must therefore be destroyed in reverse order of creation, on the same thread,
// or t_watch would be left pointing at a deleted state.
KeyWatch::KeyWatch(bool keep_stray_words) : state_(new State), outer_(t_watch) {
  state_->keep_stray_words = keep_stray_words;
  t_watch = state_;
}
KeyWatch::~KeyWatch() {
  t_watch = outer_;
  delete state_;
}
// Leaves an empty list and a zero count behind, so a second call returns only what was noted since
// the first. The current path and keep_stray_words stay as they are.
UnreadKeys KeyWatch::take() { return std::exchange(state_->found, UnreadKeys{}); }

// The step lasts as long as the object, so it has to live in the scope that reads the value; a
// temporary would be popped before the read began.
KeyStep::KeyStep(std::string_view name) {
  if (!t_watch) return;
  t_watch->path.emplace_back(name);
  pushed_ = true;
}
KeyStep::KeyStep(std::size_t index) {
  if (!t_watch) return;
  std::string s = "[";
  append_u64(s, index);
  s += ']';
  t_watch->path.push_back(std::move(s));
  pushed_ = true;
}
// Pops only what this object pushed. A step made without a watch must not remove an entry
// belonging to someone else.
KeyStep::~KeyStep() {
  if (pushed_ && t_watch && !t_watch->path.empty()) t_watch->path.pop_back();
}

// Gives the nearest name however far away it is, and an empty view only when there are no names or
// the best one is itself empty. close_name is the variant that refuses distant matches.
std::string_view closest_name(std::string_view text, const std::vector<std::string_view>& names, bool ignore_case) {
  // The work grows with the product of both lengths, so a very long input is cut before it is
  // compared.
  text = text.substr(0, std::min(text.size(), kMessageEcho));
  auto fold = [ignore_case](char c) {
    return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::string_view best;
  std::size_t best_d = SIZE_MAX;
  std::vector<std::size_t> row;
  for (std::string_view n : names) {
    // Levenshtein distance, one row at a time (both texts are short).
    row.resize(n.size() + 1);
    // Row zero: making the first j letters of the name out of nothing takes j insertions.
    for (std::size_t j = 0; j <= n.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= text.size(); ++i) {
      // A single row is overwritten in place, so diag keeps the value of the previous row one
      // column to the left, which row[j - 1] no longer holds.
      std::size_t diag = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= n.size(); ++j) {
        const std::size_t up = row[j];
        // Before the assignment row[j] still belongs to the previous row (drop a letter of the
        // text), while row[j - 1] is already of this row (add a letter of the name); diag is the
        // cost of keeping or replacing the letter.
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (fold(text[i - 1]) == fold(n[j - 1]) ? 0 : 1)});
        diag = up;
      }
    }
    // Strictly less, so of equally distant names the earliest in the list wins.
    if (row[n.size()] < best_d) {
      best_d = row[n.size()];
      best = n;
    }
  }
  return best;
}

namespace {

// The edit distance of two short texts, a swap of two neighbouring letters counting one.
std::size_t swap_distance(std::string_view a, std::string_view b, bool ignore_case) {
  auto fold = [ignore_case](char c) {
    return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::size_t> d((n + 1) * (m + 1));
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * (m + 1) + j]; };
  for (std::size_t i = 0; i <= n; ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const bool same = fold(a[i - 1]) == fold(b[j - 1]);
      std::size_t v = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (same ? 0 : 1)});
      // The last two letters of both prefixes are the same pair in opposite order: one edit on top
      // of what came before the pair.
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1]))
        v = std::min(v, at(i - 2, j - 2) + 1);
      at(i, j) = v;
    }
  return at(n, m);
}

}  // namespace

// Returns an empty view when nothing is near enough to be worth suggesting. ignore_case affects
// only the distance pass; the first pass ignores ASCII case in any event.
std::string_view close_name(std::string_view text, const std::vector<std::string_view>& names, bool ignore_case) {
  // A name that differs from the text only in letter case is what was meant, however long
  // (of several, the one with the fewest letters changed).
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string_view best;
  std::size_t best_d = SIZE_MAX;
  for (std::string_view n : names) {
    if (n.size() != text.size()) continue;
    std::size_t changed = 0;
    bool same = true;
    for (std::size_t i = 0; i < n.size() && same; ++i) {
      same = lower(n[i]) == lower(text[i]);
      // Counts bytes that differ before folding. For "Text", "text" has 1 and "TEXT" has 3, so
      // "text" is chosen; an exact match has 0. The loop stops at the first real mismatch, after
      // which the count is not used.
      changed += n[i] != text[i];
    }
    if (same && changed < best_d) {
      best_d = changed;
      best = n;
    }
  }
  if (!best.empty()) return best;
  text = text.substr(0, std::min(text.size(), kMessageEcho));
  for (std::string_view n : names) {
    const std::size_t d = swap_distance(text, n.substr(0, std::min(n.size(), kMessageEcho)), ignore_case);
    if (d < best_d) {
      best_d = d;
      best = n;
    }
  }
  if (best.empty()) return best;
  const std::size_t longer = std::max(text.size(), best.size());
  // The allowance is a third of the longer length, at least 1: "colr" for "color" has distance 1
  // with 1 allowed, and nine letters allow 3. The second test rejects a match sharing nothing,
  // such as "x" for "y", where the distance 1 equals the length.
  if (best_d > std::max<std::size_t>(1, longer / 3) || best_d >= longer) return {};
  return best;
}

namespace {

// Words other tools and habits use for words of our sets: each a word and what it stands for
// here, in the order to try (only a word of the set at hand is named).
struct Synonym {
  // Compared with lowered input, so it must be written in lower case to be found at all.
  std::string_view word;
  // Compared exactly with the words of the set, so it must be spelled as the set spells it.
  std::string_view meant;
};
constexpr Synonym kSynonyms[] = {
    {"scatter", "point"},      {"circle", "point"},         {"dot", "point"},        {"column", "bar"},
    {"histogram", "bar"},      {"hist", "bar"},             {"heatmap", "rect"},     {"tile", "rect"},
    {"pie", "arc"},            {"donut", "arc"},            {"hline", "rule"},       {"vline", "rule"},
    {"time", "temporal"},      {"date", "temporal"},        {"datetime", "temporal"}, {"timestamp", "temporal"},
    {"number", "quantitative"}, {"numeric", "quantitative"}, {"continuous", "quantitative"},
    {"category", "nominal"},   {"categorical", "nominal"},  {"discrete", "nominal"}, {"percent", "normalize"},
    {"fill", "normalize"},     {"expand", "normalize"},     {"group", "dodge"},      {"grouped", "dodge"},
    {"stacked", "stack"},      {"centre", "center"},        {"centered", "center"},  {"dodged", "dodge"},
    {"anticlockwise", "counter_clockwise"}, {"anti-clockwise", "counter_clockwise"},
    {"anti_clockwise", "counter_clockwise"}, {"counter-clockwise", "counter_clockwise"},
    {"ccw", "counter_clockwise"}, {"cw", "clockwise"},
    {"avg", "mean"},           {"average", "mean"},         {"std", "stdev"},        {"stddev", "stdev"},
    {"var", "variance"},       {"category10", "tableau10"}, {"tab10", "tableau10"},  {"redblue", "rdbu"},
    {"red_blue", "rdbu"},      {"rd_bu", "rdbu"},           {"q", "quantitative"},   {"n", "nominal"},
    {"o", "ordinal"},          {"t", "temporal"},           {"xy", "both"},
};

// Prefixes that make a word the opposite of the rest ("anticlockwise", "unstacked"): a word of
// the set that the given word is with such a prefix is its opposite, never its closest.
constexpr std::string_view kOpposite[] = {"anti-", "anti_", "anti", "counter-", "counter_", "counter",
                                          "non-", "non_", "non", "un", "not_", "not-"};

// Whether `word` is `other` with a prefix that turns it to its opposite (letter case aside).
bool opposite_of(std::string_view word, std::string_view other) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::string_view p : kOpposite) {
    // The lengths must add up exactly, which keeps the indexing below in range: "anticlockwise"
    // has 13 letters, 4 for "anti" and 9 for "clockwise".
    if (word.size() != p.size() + other.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i)
      same = lower(word[i]) == (i < p.size() ? p[i] : lower(other[i - p.size()]));
    if (same) return true;
  }
  return false;
}

// Changes only A to Z; bytes of multi-byte UTF-8 characters pass through unaltered.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Tries the surest reading first: letter case, surrounding white space, synonyms, near spelling,
// and last a unique beginning. Returns an empty view when none applies or the near spelling is an
// opposite.
std::string_view closest_word(std::string_view word, const std::vector<std::string_view>& words) {
  // (close_name gives a word equal but for letter case before any other)
  std::string_view close = close_name(word, words);
  if (!close.empty() && lower_ascii(close) == lower_ascii(word)) return close;
  // A word equal but for the white space around it and letter case ("n ", " start").
  const std::size_t first = word.find_first_not_of(" \t\n\r");
  const std::string_view trimmed =
      first == std::string_view::npos ? std::string_view() : word.substr(first, word.find_last_not_of(" \t\n\r") + 1 - first);
  const std::string lower = lower_ascii(trimmed);
  for (std::string_view w : words)
    if (!lower.empty() && lower_ascii(w) == lower) return w;
  // Comes before the near spelling because a short synonym can be one letter away from an
  // unrelated word: in a set with both "bar" and "variance", "var" is closest to "bar" but means
  // "variance". If the set lacks the meaning, the search goes on.
  for (const Synonym& s : kSynonyms) {
    if (s.word != lower) continue;
    for (std::string_view w : words)
      if (w == s.meant) return w;
  }
  // With "clockwise" but not "counter_clockwise" in the set, "anticlockwise" gets past the
  // synonyms, and its distance 4 is just within the 4 allowed for 13 letters. Suggesting it would
  // reverse the meaning, so nothing is suggested.
  if (!close.empty() && opposite_of(trimmed, close)) return {};
  if (!close.empty()) return close;
  // (else the one word the text begins, in any case, of three letters at least: "dens", "indep")
  std::string_view begun;
  for (std::string_view w : words) {
    if (lower.size() < 3 || w.size() <= lower.size() || lower_ascii(w.substr(0, lower.size())) != lower) continue;
    // Two words begin this way, so neither is named. A word listed twice counts as two.
    if (!begun.empty()) return {};
    begun = w;
  }
  return begun;
}

// Starts with a space and is empty without a match, so it can be appended to a message
// unconditionally.
std::string closest_word_note(std::string_view word, const std::vector<std::string_view>& words) {
  const std::string_view c = closest_word(word, words);
  return c.empty() ? std::string() : " (closest: '" + std::string(c) + "')";
}

// Recovers the words from a readable description: "one of 'bar', 'point' or float" yields bar and
// point. The words are views into set_text, used only during this call.
std::string closest_word_note_in(std::string_view word, std::string_view set_text) {
  std::vector<std::string_view> words;
  auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  for (std::size_t i = 0; i < set_text.size();) {
    if (!is_word(set_text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < set_text.size() && is_word(set_text[j])) ++j;
    const std::string_view w = set_text.substr(i, j - i);
    // Connecting words and type names are part of the description, not choices, and must not come
    // back as suggestions.
    if (w != "or" && w != "one" && w != "of" && w != "float" && w != "int") words.push_back(w);
    i = j;
  }
  return closest_word_note(word, words);
}

std::string names_list(const std::vector<std::string_view>& names, std::size_t most) {
  std::string s;
  for (std::size_t i = 0; i < names.size() && i < most; ++i) {
    if (i) s += ", ";
    s += "'" + echo_cut(names[i]) + "'";
  }
  // The total counts the names shown as well: five names with `most` 2 end in "(5 in all)".
  if (names.size() > most) s += ", \u2026 (" + std::to_string(names.size()) + " in all)";
  return s;
}

UnreadKey unread_key(std::string where, std::string_view key, const std::vector<std::string_view>& accepted) {
  UnreadKey k{std::move(where), echo_cut(key), std::string(close_name(key, accepted)), {}, {}, {}};
  // The full list is given only when no single key is close enough, so a note carries one or the
  // other.
  if (k.closest.empty()) k.accepted = names_list(accepted);
  return k;
}

// An error that already has a place keeps it, so the innermost call wins and outer records can
// call this again freely. It has to run while the failing field's KeyStep is alive, or the path
// would lack that field.
Error placed(Error e) {
  if (e.where.empty() && t_watch) e.where = path_text(t_watch->path);
  return e;
}

void note_unread_key(std::string_view key, const std::vector<std::string_view>& accepted) {
  if (!t_watch) return;
  t_watch->found.add(unread_key(path_text(t_watch->path), key, accepted));
}

// True means the word was recorded; false means nothing was, either because no watch is active or
// because it was not asked to keep such words.
bool keep_stray_word(std::string_view word, const std::vector<std::string_view>& names, std::string_view fallback) {
  if (!t_watch || !t_watch->keep_stray_words) return false;
  UnreadKey k{path_text(t_watch->path), echo_cut(word), {}, {}, {}, std::string(word)};
  // For "bars" among bar and point the text becomes "not one of [bar, point], closest 'bar': "
  // followed by the fallback.
  k.word = "not one of [";
  for (std::size_t i = 0; i < names.size(); ++i) k.word += (i ? ", " : "") + std::string(names[i]);
  k.word += "]";
  if (const std::string_view close = closest_word(word, names); !close.empty())
    k.word += ", closest '" + std::string(close) + "'";
  k.word += ": " + std::string(fallback);
  t_watch->found.add(std::move(k));
  return true;
}

std::string RecordTable::array_text() const {
  std::string s = description + " with ";
  append_u64(s, fields.size());
  s += fields.size() == 1 ? " element" : " elements";
  return s;
}

// In table order and without aliases, so suggestions and key lists name only the main spelling.
std::vector<std::string_view> RecordTable::keys() const {
  std::vector<std::string_view> k;
  k.reserve(fields.size());
  for (const auto& f : fields) k.push_back(f.key);
  return k;
}

// fields.size() stands for "not found" and must be checked before indexing. An alias gives the
// same index as its key, so an object holding both is refused as a duplicate.
std::size_t RecordTable::find(std::string_view key) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (same_name(fields[i].key, key)) return i;
    for (auto a : fields[i].aliases)
      if (same_name(a, key)) return i;
  }
  return fields.size();
}

namespace {

// Which fields of a record were read: bits in place for up to 128 fields, a vector past.
class SeenSet {
 public:
  explicit SeenSet(std::size_t n) {
    // big_ stays empty up to 128 fields, and that emptiness is what the two methods below use to
    // choose the storage.
    if (n > kInline) big_.assign(n, false);
  }
  bool operator[](std::size_t i) const {
    if (!big_.empty()) return big_[i];
    // Field 70 is bit 6 of the second word. The index must be below the n given to the
    // constructor.
    return (bits_[i / 64] >> (i % 64)) & 1U;
  }
  void set(std::size_t i) {
    if (!big_.empty()) {
      big_[i] = true;
    } else {
      bits_[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }

 private:
  static constexpr std::size_t kInline = 128;
  std::uint64_t bits_[2] = {0, 0};
  std::vector<bool> big_;
};

// A required key left out; `stray` is the first key of the object no field reads (or empty):
// it is most likely the one meant, and is named with the closest key ("Text" for "text").
JStatus settle_missing(const RecordTable& d, const SeenSet& seen, std::string_view stray = {}) {
  // Runs once the object is finished, since keys may come in any order. Only the first missing
  // required field, in table order, is reported.
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    if (seen[i] || d.fields[i].absent != Absent::Required) continue;
    std::string m = missing_field(d.fields[i].key);
    if (!stray.empty()) {
      const std::vector<std::string_view> keys = d.keys();
      const std::string_view close = close_name(stray, keys);
      m += "; '" + echo_cut(stray) + "' was given, which is not a key read here (" +
           (close.empty() ? "the keys are " + names_list(keys) : "closest accepted key: '" + std::string(close) + "'") +
           ")";
    }
    return fail(std::move(m));
  }
  return tvx::ok();
}

// The buffered counterpart of the two text functions below; there are no brackets or nesting
// budget to handle here.
JStatus record_from_node(const Value& v, const RecordTable& d, void* rec) {
  if (v.kind == Value::Kind::Object) {
    SeenSet seen(d.fields.size());
    std::string_view stray;
    for (const auto& [key, val] : v.members) {
      const std::size_t i = d.find(key);
      if (i == d.fields.size()) {
        if (d.unknown == UnknownKeys::Refuse) return fail(unknown_field(key, d.keys()));
        note_unread_key(key, d.keys());
        if (stray.empty()) stray = key;
        continue;
      }
      // Checked before the read, so a repeated key cannot overwrite the first value. The message
      // names the main key even when an alias was written.
      if (seen[i]) return fail(duplicate_field(d.fields[i].key));
      KeyStep step(d.fields[i].key);
      TVX_TRY(placed(d.fields[i].read(Src(val), rec)));
      seen.set(i);
    }
    TVX_TRY(settle_missing(d, seen, stray));
    return tvx::ok();
  }
  if (v.kind == Value::Kind::Array && d.array_form == ArrayForm::Accepted) {
    // (too few or too many items of the rest of an array whose tag a reader took: the items the
    // caller wrote, the tag included, and the record's form)
    const std::size_t given = v.items.size() + v.taken;
    std::string whole;  // (the form of the caller's whole array: the record's fields after the tag)
    if (v.taken) {
      whole = d.description + " with ";
      append_u64(whole, d.fields.size() + v.taken);
      whole += " elements";
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      if (k >= v.items.size()) {
        // A missing tail is accepted if its fields have defaults: three fields, the last with a
        // default, take two items. This is stricter than the object form, where only Required
        // fields fail when absent.
        if (d.fields[i].absent == Absent::Default) continue;
        return fail(v.taken ? invalid_length(given, whole) : invalid_length(i, d.array_text()));
      }
      KeyStep step(d.fields[i].key);
      TVX_TRY(placed(d.fields[i].read(Src(v.items[k++]), rec)));
    }
    if (k < v.items.size())
      return fail(v.taken ? invalid_length(given, whole) : invalid_length(v.items.size(), elements_in_sequence(k)));
    return tvx::ok();
  }
  return fail(invalid_type(describe(v), d.description));
}

JStatus record_object_text(Reader& r, const RecordTable& d, void* rec) {
  SeenSet seen(d.fields.size());
  // A key with escapes is a view into this buffer and lasts only until the next key is read.
  std::string scratch;
  // A copy, unlike the view in record_from_node, because it has to outlive later changes to
  // scratch.
  std::string stray;
  bool first = true;
  for (;;) {
    TVX_TRY_ASSIGN(std::optional<std::string_view> key, r.map_next_key_view(first, scratch));
    if (!key) break;
    const std::size_t i = d.find(*key);
    if (i == d.fields.size()) {
      if (d.unknown == UnknownKeys::Refuse) return fail(unknown_field(*key, d.keys()));
      note_unread_key(*key, d.keys());
      if (stray.empty()) stray = *key;
      TVX_TRY(r.map_colon());
      // The value is not stored, but the reader must still move past it to reach the next key, and
      // bad syntax inside it fails the record.
      TVX_TRY(r.skip_value());
      continue;
    }
    if (seen[i]) return fail(duplicate_field(d.fields[i].key));
    TVX_TRY(r.map_colon());
    KeyStep step(d.fields[i].key);
    TVX_TRY(placed(d.fields[i].read(Src(r), rec)));
    seen.set(i);
  }
  return settle_missing(d, seen, stray);
}

// Reads at most one element for each field; extra ones are left for seq_end() in the caller, which
// rejects them.
JStatus record_array_text(Reader& r, const RecordTable& d, void* rec) {
  bool first = true;
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    TVX_TRY_ASSIGN(bool more, r.seq_next(first));
    if (!more) {
      // The loop goes on to the remaining fields, so seq_next() is asked again at the same ']' and
      // a later field without a default still fails.
      if (d.fields[i].absent == Absent::Default) continue;
      return fail(invalid_length(i, d.array_text()));
    }
    KeyStep step(d.fields[i].key);
    TVX_TRY(placed(d.fields[i].read(Src(r), rec)));
  }
  return tvx::ok();
}

}  // namespace

// `rec` has lost its type: it must point to the kind of record the table's read functions expect,
// as nothing here can check it.
JStatus read_record_erased(Src s, const RecordTable& d, void* rec) {
  if (!s.is_text()) return placed(record_from_node(*s.node, d, rec));
  Reader& r = *s.text;
  const int c = r.peek_ws();
  if (c < 0) return tvx::err(r.error_peek("EOF while parsing a value"));
  const bool object = c == '{';
  if (!object && !(c == '[' && d.array_form == ArrayForm::Accepted)) {
    return tvx::err(r.invalid_type_here(d.description));
  }
  // Before the bracket is consumed, so that exceeding the nesting limit is reported at the bracket
  // itself.
  TVX_TRY(r.enter());
  r.bump();
  auto st = placed(object ? record_object_text(r, d, rec) : record_array_text(r, d, rec));
  // An error raised without a text position gets one here, while the reader still stands inside
  // the record.
  if (!st.ok()) return tvx::err(r.close_after_error(std::move(st).error(), object ? '}' : ']'));
  // The field functions stop in front of the closing bracket; it is consumed here, and for an
  // array this is also where surplus elements fail.
  TVX_TRY(object ? r.map_end() : r.seq_end());
  r.leave();
  return tvx::ok();
}

}  // namespace tvx::json
