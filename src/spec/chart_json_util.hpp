// Small helpers shared by the chart record readers and writers.
#pragma once
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/read.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace tvx::spec::detail {

// A record's result whose key `key` was missing, said with what the key is (`advice`: "a
// jitter spreads the marks along one of [x, y, both]"); another result as it is.
template <class T>
json::JResult<T> explain_missing(json::JResult<T> r, std::string_view key, std::string_view advice) {
  if (r.ok() || r.error().message != json::missing_field(key)) return r;
  json::Error e = std::move(r).error();
  e.message += ": ";
  e.message += advice;
  return tvx::err(std::move(e));
}

// A reader of a name enumeration E whose variants are listed, in order, by `names`. A stored
// chart may hold a stray word there: a word of none of `names` is kept and read as `fallback`,
// which `drawn` says ("the panels share the axis"), as json::read_name_or_stray keeps it; it is
// refused elsewhere.
template <class E>
auto word_reader(const std::vector<std::string_view>& (*names)(), E fallback, const char* drawn) {
  return [names, fallback, drawn](json::Src s) -> json::JResult<E> {
    TVX_TRY_ASSIGN(std::optional<std::size_t> i, json::read_name_or_stray(s, names(), drawn));
    return i ? static_cast<E>(*i) : fallback;
  };
}
// The same for an optional member, whose stray word reads as none.
template <class E>
auto optional_word_reader(const std::vector<std::string_view>& (*names)(), const char* drawn) {
  return [names, drawn](json::Src s) -> json::JResult<std::optional<E>> {
    auto word = [&](json::Src v) { return json::read_name_or_stray(v, names(), drawn); };
    TVX_TRY_ASSIGN(std::optional<std::optional<std::size_t>> i, json::read_optional(s, word));
    if (!i || !*i) return std::optional<E>();
    return std::optional<E>(static_cast<E>(**i));
  };
}

// Optional members written only when present.
inline void put_opt_str(json::ObjectWriter& w, std::string_view key, const std::optional<std::string>& v) {
  if (v) json::serialize_field_str(w, key, *v);
}
inline void put_opt_f64(json::ObjectWriter& w, std::string_view key, const std::optional<double>& v) {
  if (v) json::serialize_field_f64(w, key, *v);
}
inline void put_opt_bool(json::ObjectWriter& w, std::string_view key, const std::optional<bool>& v) {
  if (v) json::serialize_field_bool(w, key, *v);
}
inline void put_opt_f64_list(json::ObjectWriter& w, std::string_view key,
                             const std::optional<std::vector<double>>& v) {
  if (v) json::serialize_field_f64_list(w, key, *v);
}
inline void put_opt_str_list(json::ObjectWriter& w, std::string_view key,
                             const std::optional<std::vector<std::string>>& v) {
  if (v) json::serialize_field_str_list(w, key, *v);
}

// Non-finite checks: the first member that holds NaN or an infinity.
inline bool non_finite(double v) { return !std::isfinite(v); }
inline bool non_finite(const std::optional<double>& v) { return v && !std::isfinite(*v); }
inline bool non_finite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return true;
  return false;
}
inline bool non_finite(const std::optional<std::vector<double>>& v) { return v && non_finite(*v); }
inline bool non_finite(const std::optional<std::pair<double, double>>& v) {
  return v && (!std::isfinite(v->first) || !std::isfinite(v->second));
}

// "{where} must be one of [zero, normalize, center], got 'up'" when a word that names one of a
// fixed set names none of it; none for another word, or none given.
inline std::optional<std::string> unknown_word(std::string_view where, const std::optional<std::string>& text,
                                               std::initializer_list<std::string_view> words) {
  if (!text) return std::nullopt;
  std::string list;
  for (std::string_view w : words) {
    if (w == *text) return std::nullopt;
    list += (list.empty() ? "" : ", ") + std::string(w);
  }
  return std::string(where) + " must be one of [" + list + "], got '" + json::echo_cut(*text) + "'" +
         json::closest_word_note(*text, std::vector<std::string_view>(words));
}

// "{where}.{key}", or `key` alone at the top.
inline std::string at_key(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

// Notes `text` at `where` in `out` when it names none of `words`: refused as unknown_word
// refuses it; warned of as what the chart draws in its place (`fallback`, "drawn unstacked").
template <class Out>
void note_stray_word(Out& out, const std::string& where, const std::optional<std::string>& text,
                     std::initializer_list<std::string_view> words, std::string_view fallback) {
  auto refusal = unknown_word(where, text, words);
  if (!refusal) return;
  std::string list;
  for (std::string_view w : words) list += (list.empty() ? "" : ", ") + std::string(w);
  const std::string_view close = json::closest_word(*text, std::vector<std::string_view>(words));
  out.push_back({std::move(*refusal), "'" + json::echo_cut(*text) + "' in " + where + " (not one of [" + list + "]" +
                                          (close.empty() ? "" : ", closest '" + std::string(close) + "'") + ": " +
                                          std::string(fallback) + ")"});
}

// A font weight: a CSS weight word or a whole number from 1 to 1000; the message refusing
// another text, or none.
inline std::optional<std::string> unknown_font_weight(std::string_view where, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  for (std::string_view w : {"normal", "bold", "bolder", "lighter"})
    if (*text == w) return std::nullopt;
  const bool digits = !text->empty() && text->size() <= 4 &&
                      text->find_first_not_of("0123456789") == std::string::npos && (*text)[0] != '0';
  if (digits && std::stoi(*text) <= 1000) return std::nullopt;
  return std::string(where) + " must be one of [normal, bold, bolder, lighter] or a whole number from 1 to 1000, got '" +
         json::echo_cut(*text) + "'" + json::closest_word_note(*text, {"normal", "bold", "bolder", "lighter"});
}

// Notes a font weight that is none, as note_stray_word does (it is written as given).
template <class Out>
void note_stray_font_weight(Out& out, const std::string& where, const std::optional<std::string>& text) {
  if (auto refusal = unknown_font_weight(where, text))
    out.push_back({std::move(*refusal), "'" + json::echo_cut(*text) + "' in " + where +
                                            " (not a weight word nor a whole number from 1 to 1000: written as given)"});
}

// "outer.inner" for nested member names.
inline std::optional<std::string> nested(std::string_view outer, const std::optional<std::string>& inner) {
  if (!inner) return std::nullopt;
  std::string s(outer);
  s += '.';
  s += *inner;
  return s;
}

}  // namespace tvx::spec::detail
