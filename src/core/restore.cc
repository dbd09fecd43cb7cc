#include "core/restore.h"

#include <unordered_map>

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
std::string marker_run_pass(std::string_view text, const MultiMatcher& matcher,
                            const ExpandedKey& ek) {
  std::string out;
  out.reserve(text.size());
  std::vector<uint32_t> ids;
  size_t copied = 0, pos = 0;
  while (auto start = matcher.leftmost_start(text, pos)) {
    size_t s = *start;
    matcher.patterns_at(text, s, ids);
    bool matched = false;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      size_t e = s + ek.replacements[*it].size();
      size_t run_end = marker_run_end(text, e);
      if (run_end == e) continue;
      out.append(text.substr(copied, s - copied));
      out.append(ek.originals[*it]);
      out.append(text.substr(e, run_end - e));
      copied = pos = run_end;
      matched = true;
      break;
    }
    if (!matched) pos = s + utf8::seq_len(static_cast<unsigned char>(text[s]));
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string general_pass(std::string_view text, const MultiMatcher& matcher,
                         const ExpandedKey& ek) {
  std::string out;
  out.reserve(text.size());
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
  std::string current = display_marker ? strip_display_markers(text, display_marker)
                                       : std::string(text);
  if (key.empty()) return current;

  ExpandedKey ek = expand_key(key, aliases);
  MultiMatcher matcher(ek.replacements);
  if (!display_marker) current = marker_run_pass(current, matcher, ek);
  current = general_pass(current, matcher, ek);

  bool pronoun = false;
  for (const auto& entry : key) pronoun = pronoun || is_self_ref_pronoun(entry.second);
  if (pronoun) return restore_grammar_en(current);
  return current;
}

}  // namespace quelt
