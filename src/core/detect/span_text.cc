#include "core/detect/span_text.h"

#include <algorithm>
#include <utility>

#include "core/util/utf8.h"

namespace quelt {

SpanText::SpanText(std::string_view text, std::vector<uint64_t> offsets) : text_(text) {
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  map_.reserve(offsets.size());
  uint64_t cp = 0;
  size_t b = 0;
  for (uint64_t want : offsets) {
    while (cp < want && b < text.size()) {
      b += utf8::seq_len(static_cast<unsigned char>(text[b]));
      ++cp;
    }
    map_.emplace_back(want, std::min(b, text.size()));
  }
}

size_t SpanText::byte_of(uint64_t offset) const {
  auto it = std::lower_bound(map_.begin(), map_.end(), std::make_pair(offset, size_t{0}));
  return it != map_.end() && it->first == offset ? it->second : text_.size();
}

uint32_t SpanText::decoded_at(size_t b) const {
  if (b >= text_.size()) return 0;
  size_t i = b;
  return utf8::decode(text_, i);
}

uint32_t SpanText::decoded_before(size_t b, size_t* back) const {
  if (b == 0 || b > text_.size()) {
    if (back != nullptr) *back = 0;
    return 0;
  }
  size_t i = b - 1;
  while (i > 0 && utf8::is_continuation(static_cast<unsigned char>(text_[i]))) --i;
  if (back != nullptr) *back = i;
  size_t j = i;
  return utf8::decode(text_, j);
}

}  // namespace quelt
