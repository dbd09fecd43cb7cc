// What the model was sent, summarised so that answers can be checked and
// restored without keeping the texts themselves: per key entry (and per
// alias, as written) how often the texts held it and how they placed it; the
// other reserved-range values they held; and the stretches of text in which
// any e-mail or web address of theirs lies, which an answer that echoes an
// address is compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quelt {

struct SentUse {
  uint64_t count = 0;
  bool glued_left = false;   // placed with a word character right before it
  bool glued_right = false;  // placed with a word character right after it
  bool reserved = false;     // held as a reserved-range value
  bool address = false;      // held as a whole address stretch

  bool operator==(const SentUse&) const = default;
};

struct SentRecord {
  std::vector<SentUse> entries;                      // per key entry, by position (may be shorter)
  std::unordered_map<std::string, SentUse> aliases;  // other written forms the texts held
  std::vector<std::string> reserved;                 // reserved-range values that are no replacement
  std::vector<std::string> addresses;                // stretches holding every e-mail or web address,
                                                     // but those that are a replacement
  // Key entries [covered_from, covered_to) were counted in every text they
  // were placed in: for those, no use means never sent.
  size_t covered_from = 0;
  size_t covered_to = 0;

  SentUse& entry(size_t i);  // grows the list as needed
  // Sorts and deduplicates the value and stretch lists.
  void tidy();
};

// Appends the stretches of text within which every e-mail address and every
// web address of it lies: a string of either kind occurs in text exactly
// when it occurs in one of them.
void address_stretches(std::string_view text, std::vector<std::string>& out);

// Whether s occurs within one of the stretches.
bool in_stretches(const std::vector<std::string>& stretches, std::string_view s);

}  // namespace quelt
