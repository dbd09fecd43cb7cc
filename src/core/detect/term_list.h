// Term list: a deny list of literal terms, found in one pass over a text
// whatever the number of terms, each occurrence reported as an entity of the
// term's type.
//
// Matching is exact (byte for byte). Where a term begins or ends with an
// ASCII letter or digit, it matches only when the text has no ASCII letter
// or digit on that side, so "Ada" is not found inside "Adams"; other edges
// (CJK characters, punctuation) need no boundary, since CJK text has no
// spaces between words. Occurrences do not overlap: the leftmost wins, and
// among terms starting there the longest that meets the edge rule.
//
// A TermList is immutable after construction and safe to share between
// threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/entity.h"
#include "core/util/multi_match.h"

namespace quelt {

class TermList {
 public:
  // terms[i] is reported with type types[i]; the two lists have equal length
  // (the shorter decides otherwise). Empty terms never match; of equal terms
  // the first one's type counts.
  TermList(const std::vector<std::string_view>& terms, const std::vector<std::string_view>& types);

  TermList(const TermList&) = delete;
  TermList& operator=(const TermList&) = delete;

  // The occurrences in valid UTF-8 text, in text order, as entities with
  // code-point offsets, confidence 1.0 and layer 0. Never fails.
  std::vector<Entity> find(std::string_view text) const;

  // Number of terms given, empty and repeated ones included.
  size_t size() const { return type_of_.size(); }

 private:
  MultiMatcher matcher_;
  std::vector<uint32_t> type_of_;      // per term, an index into type_names_
  std::vector<std::string> type_names_;
  std::vector<uint8_t> edges_;         // per term: kWordStart | kWordEnd
  std::vector<uint32_t> length_;       // per term, in bytes
};

}  // namespace quelt
