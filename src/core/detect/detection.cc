#include "core/detect/detection.h"

#include <algorithm>
#include <utility>

#include "core/detect/merger.h"
#include "core/detect/normalize.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// Byte offsets of increasing code-point offsets of one text, in one scan.
class ByteOffsets {
 public:
  explicit ByteOffsets(std::string_view s) : s_(s) {}
  size_t at(uint64_t cp) {
    if (cp < cp_) {
      cp_ = 0;
      byte_ = 0;
    }
    while (cp_ < cp && byte_ < s_.size()) {
      byte_ += utf8::seq_len(static_cast<unsigned char>(s_[byte_]));
      ++cp_;
    }
    return std::min(byte_, s_.size());
  }

 private:
  std::string_view s_;
  uint64_t cp_ = 0;
  size_t byte_ = 0;
};

}  // namespace

Result<std::vector<Found>> detect_entities(const DetectInput& in) {
  NormalizedText norm = normalize_text(in.text);
  std::string_view seen = norm.text ? std::string_view(*norm.text) : in.text;
  std::vector<uint32_t> entry_of;
  Result<std::vector<Entity>> matched = match_compiled(seen, in.entries, &entry_of, in.literals);
  if (!matched) return matched.error();

  std::vector<Entity> found;
  std::vector<uint32_t> found_source;
  found.reserve(matched->size());
  for (size_t i = 0; i < matched->size(); ++i) {
    Entity& m = (*matched)[i];
    if (!(m.confidence >= in.min_confidence)) continue;
    found.push_back(std::move(m));
    found_source.push_back(in.entry_source[entry_of[i]]);
  }
  std::vector<size_t> kept = merge_kept(found);

  std::vector<Span> spans;
  spans.reserve(kept.size());
  for (size_t i : kept) spans.emplace_back(found[i].start, found[i].end);
  uint64_t length = utf8::count(in.text);
  if (norm.offset_map) spans = map_spans_to_original(spans, norm.offset_map, length);

  std::vector<Entity> all;
  std::vector<uint32_t> all_source;
  all.reserve(kept.size() + (in.detected ? in.detected->size() : 0));
  ByteOffsets bytes(in.text);
  for (size_t k = 0; k < kept.size(); ++k) {
    auto [start, end] = spans[k];
    if (start >= end) continue;
    Entity& m = found[kept[k]];
    // The original characters, not the normalized ones, are what restore must give back.
    if (norm.text) {
      size_t b = bytes.at(start);
      size_t e = bytes.at(end);
      m.text.assign(in.text.substr(b, e - b));
    }
    m.start = start;
    m.end = end;
    all.push_back(std::move(m));
    all_source.push_back(found_source[kept[k]]);
  }
  if (in.detected != nullptr) {
    for (const Entity& d : *in.detected) {
      if (!(d.confidence >= in.min_confidence)) continue;
      all.push_back(d);
      all_source.push_back(Found::kDetector);
    }
  }
  // Merged again: detector spans, and spans that mapping made touch, must not overlap.
  std::vector<Found> out;
  std::vector<size_t> final_kept = merge_kept(all);
  out.reserve(final_kept.size());
  for (size_t i : final_kept) out.push_back(Found{std::move(all[i]), all_source[i]});
  return out;
}

}  // namespace quelt
