#include "core/detect/code_points.h"

#include <algorithm>

#include "core/util/utf8.h"

namespace quelt {

CodePoints::CodePoints(std::string_view text) {
  if (utf8::valid(text)) {
    cps_.reserve(text.size());
    bytes_.reserve(text.size() + 1);
    size_t i = 0;
    while (i < text.size()) {
      bytes_.push_back(i);
      cps_.push_back(utf8::decode(text, i));
    }
    bytes_.push_back(text.size());
  } else {
    bytes_.push_back(0);
  }
}

uint64_t CodePoints::index_of_byte(size_t byte) const {
  auto it = std::lower_bound(bytes_.begin(), bytes_.end(), byte);
  return static_cast<uint64_t>(it - bytes_.begin());
}

}  // namespace quelt
