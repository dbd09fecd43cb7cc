#include "core/restore.h"

#include <algorithm>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/display_marker.h"
#include "core/grammar.h"
#include "core/multi_match.h"
#include "core/utf8.h"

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

bool is_marker_char(uint32_t cp) {
  // The preset marker characters: ⓕ ˢ * ( 假 ).
  return cp == 0x24D5 || cp == 0x02E2 || cp == '*' || cp == '(' || cp == 0x5047 || cp == ')';
}

// Byte offset of the first marker character at or after i, or text.size().
size_t find_marker_char(std::string_view text, size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
#if defined(__SSE2__)
  // Two bytes at a time: lead bytes E2, CB and E5 are common in CJK text,
  // the pairs E2 93 (ⓕ), CB A2 (ˢ) and E5 81 (假) are not.
  auto eq = [](__m128i v, int b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))); };
  for (; i + 17 <= n; i += 16) {
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
    __m128i hits = _mm_or_si128(_mm_or_si128(eq(b0, '('), eq(b0, ')')), eq(b0, '*'));
    hits = _mm_or_si128(hits, _mm_and_si128(eq(b0, 0xE2), eq(b1, 0x93)));
    hits = _mm_or_si128(hits, _mm_and_si128(eq(b0, 0xCB), eq(b1, 0xA2)));
    hits = _mm_or_si128(hits, _mm_and_si128(eq(b0, 0xE5), eq(b1, 0x81)));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    for (; mask != 0; mask &= mask - 1) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      size_t next = at;
      if (is_marker_char(utf8::decode(text, next))) return at;
    }
  }
#endif
  for (; i < n; ++i) {
    unsigned char b = s[i];
    if (b != '(' && b != ')' && b != '*' && b != 0xE2 && b != 0xCB && b != 0xE5) continue;
    size_t next = i;
    if (is_marker_char(utf8::decode(text, next))) return i;
  }
  return n;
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
// run kept. Where the longest replacement at a position is not followed by a
// marker, a shorter one at the same position that is followed by one wins.
// Candidates end where a marker character begins, right after a byte that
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
  for (size_t i = find_marker_char(text, 1); i < text.size(); i = find_marker_char(text, i + 1)) {
    if (ends[s[i - 1]]) positions.push_back(i);
  }
  if (positions.empty()) return std::nullopt;

  std::vector<MultiMatcher::Match> good;
  matcher.occurrences_ending_at(text, positions,
                                [&](const MultiMatcher::Match& m) { good.push_back(m); });
  if (good.empty()) return std::nullopt;
  // Left to right; at one start the longest candidate first.
  std::sort(good.begin(), good.end(), [](const MultiMatcher::Match& a, const MultiMatcher::Match& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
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

std::string general_pass(std::string_view text, const MultiMatcher& matcher,
                         const ExpandedKey& ek) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t copied = 0;
  while (auto m = matcher.find_longest(text, copied)) {
    out.append(text.substr(copied, m->start - copied));
    out.append(ek.originals[m->id]);
    copied = m->end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

Result<std::string> restore(std::string_view text,
                            const std::vector<std::pair<std::string, std::string>>& key,
                            const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
                            std::optional<std::string_view> display_marker) {
  std::optional<std::string> stripped;
  if (display_marker) {
    std::string mark = resolve_marker(display_marker);
    if (!mark.empty() && text.find(mark) != std::string_view::npos) {
      stripped = strip_display_markers(text, display_marker);
    }
  }
  std::string_view current = stripped ? std::string_view(*stripped) : text;
  if (key.empty()) return std::string(current);

  ExpandedKey ek = expand_key(key, aliases);
  MultiMatcher matcher(ek.replacements);
  std::optional<std::string> marked;
  if (!display_marker) marked = marker_run_pass(current, matcher, ek);
  if (marked) current = *marked;
  std::string restored = general_pass(current, matcher, ek);

  bool pronoun = false;
  for (const auto& entry : key) pronoun = pronoun || is_self_ref_pronoun(entry.second);
  if (pronoun) return restore_grammar_en(restored);
  return restored;
}

}  // namespace quelt
