// EntityStore: many entities held compactly, for results that may hold
// millions of them (24 bytes each; each distinct text and each distinct
// type/confidence/layer held once), read back one Entity at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/entity.h"
#include "core/util/result.h"

namespace quelt {

class EntityStore {
 public:
  struct Kind {
    std::string type;
    double confidence = 1.0;
    uint8_t layer = 0;
  };

  EntityStore() = default;
  // Takes the entities, and frees them once they are held here.
  explicit EntityStore(std::vector<Entity>&& entities);

  size_t size() const { return records_.size(); }
  Entity at(size_t i) const;
  // Equal as PatternMatch compares: text, type and offsets.
  bool same_as(size_t i, const EntityStore& other, size_t j) const;

  // A portable form for pickling: kinds, distinct texts, and 24-byte
  // little-endian records (start, end, text index, kind index).
  const std::vector<Kind>& kinds() const { return kinds_; }
  size_t text_count() const { return text_starts_.size() - 1; }
  std::string_view text(size_t k) const {
    return std::string_view(texts_).substr(text_starts_[k], text_starts_[k + 1] - text_starts_[k]);
  }
  std::string records_bytes() const;
  // Fails (kValue) on records that do not fit the kinds and texts.
  static Result<EntityStore> from_parts(std::vector<Kind> kinds, const std::vector<std::string_view>& texts,
                                        std::string_view records);

 private:
  struct Record {
    uint64_t start, end;
    uint32_t text, kind;
  };
  std::vector<Record> records_;
  std::string texts_;                   // the distinct texts, end to end
  std::vector<uint64_t> text_starts_{0};  // text k is texts_[text_starts_[k], text_starts_[k+1])
  std::vector<Kind> kinds_;
};

}  // namespace quelt
