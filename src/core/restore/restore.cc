#include "core/restore/restore.h"

#include <algorithm>
#include <unordered_map>

#include "core/redact/display_marker.h"
#include "core/restore/grammar.h"
#include "core/util/byte_search.h"
#include "core/util/multi_match.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// Replacement strings and their originals, key entries first, then aliases.
struct ExpandedKey {
  std::vector<std::string_view> replacements;
  std::vector<std::string_view> originals;
};

ExpandedKey expand_key(const std::vector<std::pair<std::string, std::string>>& key,
                       const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases) {
  ExpandedKey ek;
  ek.replacements.reserve(key.size());
  ek.originals.reserve(key.size());
  for (const auto& [rep, orig] : key) {
    ek.replacements.push_back(rep);
    ek.originals.push_back(orig);
  }
  if (aliases == nullptr || aliases->empty()) return ek;
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(key.size() * 2);
  for (size_t i = 0; i < key.size(); ++i) index.emplace(key[i].first, i);
  for (const auto& [fake, list] : *aliases) {
    auto it = index.find(fake);
    // Only fakes of the key itself carry aliases; an alias is not a fake.
    if (it == index.end() || it->second >= key.size()) continue;
    std::string_view orig = key[it->second].second;
    for (const auto& alias : list) {
      if (index.emplace(alias, ek.replacements.size()).second) {
        ek.replacements.push_back(alias);
        ek.originals.push_back(orig);
      }
    }
  }
  return ek;
}

// The marker character class: the preset marker characters, and the heads
// of their UTF-8 forms (the byte, or the first two bytes) for a quick scan:
// lead bytes such as E2 and E5 are common in CJK text, the pairs that begin
// ⓕ or 假 are not.
struct MarkerChars {
  std::vector<uint32_t> code_points;
  HeadScanner heads;
};

const MarkerChars& marker_chars() {
  static const MarkerChars chars = [] {
    MarkerChars m;
    for (const std::string& c : preset_marker_chars()) {
      size_t i = 0;
      m.code_points.push_back(utf8::decode(c, i));
      auto b0 = static_cast<unsigned char>(c[0]);
      if (c.size() == 1) {
        m.heads.add_byte(b0);
      } else {
        m.heads.add_pair(b0, static_cast<unsigned char>(c[1]));
      }
    }
    return m;
  }();
  return chars;
}

bool is_marker_char(uint32_t cp) {
  for (uint32_t m : marker_chars().code_points) {
    if (cp == m) return true;
  }
  return false;
}

// Calls f(offset) for every marker character of text, in order.
template <class F>
void for_each_marker_char(std::string_view text, F&& f) {
  // One pass: the visitor takes every head and never stops the scan.
  marker_chars().heads.find_if(text, 0, [&](size_t at) {
    size_t next = at;
    if (is_marker_char(utf8::decode(text, next))) f(at);
    return false;
  });
}

// End of the run of marker characters that starts at byte i (i when none).
size_t marker_run_end(std::string_view text, size_t i) {
  while (i < text.size()) {
    size_t next = i;
    if (!is_marker_char(utf8::decode(text, next))) break;
    i = next;
  }
  return i;
}

// A replacement directly followed by marker characters is restored with its
// run kept. Only the longest replacement at a position counts: a shorter one
// followed by marker characters may be the head of the longer one, as
// "[IP]" is of "[IP](21)". Candidates end where a marker character begins, right after a byte that
// ends some replacement; usually there are none, and the text is not
// scanned for replacements at all. nullopt when nothing changes.
std::optional<std::string> marker_run_pass(std::string_view text, const MultiMatcher& matcher,
                                           const ExpandedKey& ek) {
  bool ends[256] = {};
  for (std::string_view r : ek.replacements) {
    if (!r.empty()) ends[static_cast<unsigned char>(r.back())] = true;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::vector<size_t> positions;
  for_each_marker_char(text, [&](size_t i) {
    if (i > 0 && ends[s[i - 1]]) positions.push_back(i);
  });
  if (positions.empty()) return std::nullopt;

  std::vector<MultiMatcher::Match> good;
  matcher.occurrences_ending_at(text, positions,
                                [&](const MultiMatcher::Match& m) { good.push_back(m); });
  if (good.empty()) return std::nullopt;
  // Left to right; at one start the longest candidate first.
  std::sort(good.begin(), good.end(), [](const MultiMatcher::Match& a, const MultiMatcher::Match& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<uint32_t> ids;
  std::erase_if(good, [&](const MultiMatcher::Match& m) {
    matcher.patterns_at(text, m.start, ids);
    return !ids.empty() && ek.replacements[ids.back()].size() > m.end - m.start;
  });
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t copied = 0;
  for (const auto& m : good) {
    if (m.start < copied) continue;  // overlaps the previous match, or a shorter one at its start
    size_t run_end = marker_run_end(text, m.end);
    out.append(text.substr(copied, m.start - copied));
    out.append(ek.originals[m.id]);
    out.append(text.substr(m.end, run_end - m.end));
    copied = run_end;
  }
  out.append(text.substr(copied));
  return out;
}

// Hands emit(piece) the restored text piece by piece; false when nothing matches.
template <class Emit>
bool general_pass_into(std::string_view text, const MultiMatcher& matcher, const ExpandedKey& ek,
                       Emit&& emit) {
  auto first = matcher.find_longest(text, 0);
  if (!first) return false;
  size_t copied = 0;
  for (auto m = first; m; m = matcher.find_longest(text, copied)) {
    emit(text.substr(copied, m->start - copied));
    emit(std::string_view(ek.originals[m->id]));
    copied = m->end;
  }
  emit(text.substr(copied));
  return true;
}

// nullopt when nothing matches.
std::optional<std::string> general_pass(std::string_view text, const MultiMatcher& matcher,
                                        const ExpandedKey& ek) {
  std::string out;
  bool any = general_pass_into(text, matcher, ek, [&](std::string_view piece) {
    if (out.empty()) out.reserve(text.size() + text.size() / 8);
    out.append(piece);
  });
  if (!any) return std::nullopt;
  return out;
}

bool has_pronoun(const std::vector<std::pair<std::string, std::string>>& key) {
  for (const auto& entry : key) {
    if (is_self_ref_pronoun(entry.second)) return true;
  }
  return false;
}

}  // namespace

Result<std::optional<std::string>> restore_if_changed(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& key,
    const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
    std::optional<std::string_view> display_marker) {
  std::optional<std::string> stripped;
  if (display_marker) {
    std::string mark = resolve_marker(display_marker);
    if (!mark.empty() && text.find(mark) != std::string_view::npos) {
      stripped = strip_display_markers(text, display_marker);
    }
  }
  if (key.empty()) return stripped;
  std::string_view current = stripped ? std::string_view(*stripped) : text;

  ExpandedKey ek = expand_key(key, aliases);
  MultiMatcher matcher(ek.replacements);
  std::optional<std::string> marked;
  if (!display_marker) marked = marker_run_pass(current, matcher, ek);
  if (marked) current = *marked;
  std::optional<std::string> restored = general_pass(current, matcher, ek);
  if (!restored && (stripped || marked)) restored = std::string(current);

  if (!has_pronoun(key)) return restored;
  auto repaired = restore_grammar_en(restored ? std::string_view(*restored) : current);
  if (!repaired.ok()) return repaired.error();
  return std::optional<std::string>(std::move(*repaired));
}

Result<std::string> restore(std::string_view text,
                            const std::vector<std::pair<std::string, std::string>>& key,
                            const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
                            std::optional<std::string_view> display_marker) {
  auto r = restore_if_changed(text, key, aliases, display_marker);
  if (!r.ok()) return r.error();
  if (!*r) return std::string(text);
  return std::move(**r);
}

Result<bool> restores_to(std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& key,
                         const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
                         std::optional<std::string_view> display_marker, std::string_view expected) {
  if (key.empty() || has_pronoun(key)) {
    // Verb repair reads the whole restored text.
    auto r = restore(text, key, aliases, display_marker);
    if (!r.ok()) return r.error();
    return *r == expected;
  }
  std::optional<std::string> stripped;
  if (display_marker) {
    std::string mark = resolve_marker(display_marker);
    if (!mark.empty() && text.find(mark) != std::string_view::npos) {
      stripped = strip_display_markers(text, display_marker);
    }
  }
  std::string_view current = stripped ? std::string_view(*stripped) : text;
  ExpandedKey ek = expand_key(key, aliases);
  MultiMatcher matcher(ek.replacements);
  std::optional<std::string> marked;
  if (!display_marker) marked = marker_run_pass(current, matcher, ek);
  if (marked) current = *marked;
  // Compared piece by piece: the restored text is never held whole.
  size_t at = 0;
  bool same = true;
  bool any = general_pass_into(current, matcher, ek, [&](std::string_view piece) {
    if (!same) return;
    same = expected.substr(at, piece.size()) == piece;
    at += piece.size();
  });
  if (!any) return current == expected;
  return same && at == expected.size();
}

}  // namespace quelt
