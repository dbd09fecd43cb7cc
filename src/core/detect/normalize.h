// Text normalization against disguised personal data, and the offset map
// that carries spans found in the normalized text back to the original.
//
// The normalized text is what the patterns see; the original is never
// modified. Offsets count code points in both texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelt {

// Offset map: one entry per code point of the normalized text, the offset in
// the original text of the character that produced it. Never decreasing.
using OffsetMap = std::vector<uint64_t>;

// The same map held compactly, for long texts: only the entries where it does
// not go on from the previous entry by one (expansions and removals), so that
// a text with few changes costs a few entries rather than one per code point.
class OffsetRuns {
 public:
  uint64_t size() const { return size_; }
  uint64_t at(uint64_t i) const;  // map[i]; i < size()
  void push(uint64_t original);   // appends map[size()] = original
  void push_run(uint64_t original, uint64_t n);  // push(original), ..., push(original + n - 1)
  void push_identity(uint64_t n); // appends 0, 1, ..., n-1 to an empty map
  OffsetMap expand() const;

 private:
  std::vector<std::pair<uint64_t, uint64_t>> anchors_;  // (index, map[index]), increasing index
  uint64_t size_ = 0;
  uint64_t last_ = 0;  // map[size_ - 1]
};

struct NormalizedText {
  // The normalized text (UTF-8), absent when it equals the input: unchanged
  // text is not copied.
  std::optional<std::string> text;
  std::optional<OffsetMap> offset_map;  // present exactly when text is
};

// Normalizes valid UTF-8 `text`, in this order: drops the 16 invisible format
// characters (soft hyphen, zero-width and bidirectional controls, BOM),
// replaces Greek and Cyrillic look-alikes by their ASCII letters, replaces each
// character by its own NFKC form (never composing across characters), and
// turns the Chinese numerals of digit runs holding at least 7 digits and at
// least one Chinese numeral into ASCII digits. Pure ASCII input and input
// that comes out unchanged give neither text nor map. Never fails.
NormalizedText normalize_text(std::string_view text);

struct NormalizedRuns {
  std::optional<std::string> text;       // as NormalizedText::text
  std::optional<OffsetRuns> offset_map;  // present exactly when text is
};

// normalize_text with the map held as runs.
NormalizedRuns normalize_text_runs(std::string_view text);

// A span of code-point offsets, start inclusive, end exclusive.
using Span = std::pair<uint64_t, uint64_t>;

// Maps spans of a normalized text back onto its original text of
// `original_len` code points. Without a map the spans come back unchanged.
// With one, start s becomes map[s] and end e becomes map[e-1] + 1; an offset
// that cannot be looked up (s or e-1 past the map, or e == 0) becomes
// original_len. The caller guarantees that no map entry is UINT64_MAX, so
// that map[e-1] + 1 cannot wrap. Never fails.
std::vector<Span> map_spans_to_original(const std::vector<Span>& spans,
                                        const std::optional<OffsetMap>& offset_map,
                                        uint64_t original_len);
std::vector<Span> map_spans_to_original(const std::vector<Span>& spans,
                                        const std::optional<OffsetRuns>& offset_map,
                                        uint64_t original_len);

}  // namespace quelt
