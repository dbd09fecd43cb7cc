#include "core/restore/restore.h"

#include <algorithm>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUELT_MARKER_AVX2 1
#include <immintrin.h>
#endif

#include "core/redact/display_marker.h"
#include "core/restore/grammar.h"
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

// The marker character class: the preset marker characters, with their
// one-byte characters and the first two bytes of the others for a quick scan.
struct MarkerChars {
  std::vector<uint32_t> code_points;
  std::vector<unsigned char> singles;
  std::vector<std::pair<unsigned char, unsigned char>> pairs;
  bool lead[256] = {};
};

const MarkerChars& marker_chars() {
  static const MarkerChars chars = [] {
    MarkerChars m;
    for (const std::string& c : preset_marker_chars()) {
      size_t i = 0;
      m.code_points.push_back(utf8::decode(c, i));
      auto b0 = static_cast<unsigned char>(c[0]);
      if (c.size() == 1) {
        m.singles.push_back(b0);
      } else {
        m.pairs.emplace_back(b0, static_cast<unsigned char>(c[1]));
      }
      m.lead[b0] = true;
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

#ifdef QUELT_MARKER_AVX2
// The block scan of for_each_marker_char, 32 bytes at a time; chosen at run
// time when the processor has AVX2. Appends the offsets of marker-character
// heads and returns where the blocks stopped.
__attribute__((target("avx2"))) size_t marker_heads_avx2(const unsigned char* s, size_t n,
                                                         const MarkerChars& mc,
                                                         std::vector<size_t>& heads) {
  constexpr size_t kMax = 8;
  size_t n_single = mc.singles.size(), n_pair = mc.pairs.size();
  if (n_single > kMax || n_pair > kMax) return 0;
  __m256i single[kMax], lead[kMax], second[kMax];
  for (size_t h = 0; h < n_single; ++h) single[h] = _mm256_set1_epi8(static_cast<char>(mc.singles[h]));
  for (size_t h = 0; h < n_pair; ++h) {
    lead[h] = _mm256_set1_epi8(static_cast<char>(mc.pairs[h].first));
    second[h] = _mm256_set1_epi8(static_cast<char>(mc.pairs[h].second));
  }
  size_t i = 0;
  for (; i + 33 <= n; i += 32) {
    __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
    __m256i hits = _mm256_setzero_si256();
    for (size_t h = 0; h < n_single; ++h) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(b0, single[h]));
    for (size_t h = 0; h < n_pair; ++h) {
      hits = _mm256_or_si256(hits, _mm256_and_si256(_mm256_cmpeq_epi8(b0, lead[h]), _mm256_cmpeq_epi8(b1, second[h])));
    }
    for (auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      heads.push_back(i + static_cast<size_t>(__builtin_ctz(mask)));
    }
  }
  return i;
}

bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}
#endif

// Calls f(offset) for every marker character of text, in order.
template <class F>
void for_each_marker_char(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  const MarkerChars& mc = marker_chars();
  auto check = [&](size_t at) {
    size_t next = at;
    if (is_marker_char(utf8::decode(text, next))) f(at);
  };
#ifdef QUELT_MARKER_AVX2
  if (has_avx2()) {
    std::vector<size_t> heads;
    i = marker_heads_avx2(s, n, mc, heads);
    for (size_t at : heads) check(at);
  }
#endif
#if defined(__SSE2__)
  // Whole 16-byte blocks, comparing two bytes at a time: lead bytes such as
  // E2 and E5 are common in CJK text, the pairs that begin ⓕ or 假 are not.
  constexpr size_t kMax = 8;
  size_t n_single = mc.singles.size(), n_pair = mc.pairs.size();
  if (n_single <= kMax && n_pair <= kMax) {
    __m128i single[kMax], lead[kMax], second[kMax];
    for (size_t h = 0; h < n_single; ++h) single[h] = _mm_set1_epi8(static_cast<char>(mc.singles[h]));
    for (size_t h = 0; h < n_pair; ++h) {
      lead[h] = _mm_set1_epi8(static_cast<char>(mc.pairs[h].first));
      second[h] = _mm_set1_epi8(static_cast<char>(mc.pairs[h].second));
    }
    for (; i + 17 <= n; i += 16) {
      __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
      __m128i hits = _mm_setzero_si128();
      for (size_t h = 0; h < n_single; ++h) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(b0, single[h]));
      for (size_t h = 0; h < n_pair; ++h) {
        hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(b0, lead[h]), _mm_cmpeq_epi8(b1, second[h])));
      }
      for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
        check(i + static_cast<size_t>(__builtin_ctz(mask)));
      }
    }
  }
#endif
  for (; i < n; ++i) {
    if (mc.lead[s[i]]) check(i);
  }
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

// nullopt when nothing matches.
std::optional<std::string> general_pass(std::string_view text, const MultiMatcher& matcher,
                                        const ExpandedKey& ek) {
  auto first = matcher.find_longest(text, 0);
  if (!first) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t copied = 0;
  for (auto m = first; m; m = matcher.find_longest(text, copied)) {
    out.append(text.substr(copied, m->start - copied));
    out.append(ek.originals[m->id]);
    copied = m->end;
  }
  out.append(text.substr(copied));
  return out;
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

  bool pronoun = false;
  for (const auto& entry : key) pronoun = pronoun || is_self_ref_pronoun(entry.second);
  if (!pronoun) return restored;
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

}  // namespace quelt
