#include "core/detect/entity_store.h"

#include <bit>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace quelt {
namespace {

constexpr size_t kRecordBytes = 24;

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t get_le(const char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

struct KindKey {
  std::string_view type;
  uint64_t confidence_bits;
  uint8_t layer;
  bool operator==(const KindKey&) const = default;
};

struct KindHash {
  size_t operator()(const KindKey& k) const {
    return std::hash<std::string_view>()(k.type) ^ (k.confidence_bits * 0x9E3779B97F4A7C15ULL) ^ k.layer;
  }
};

}  // namespace

EntityStore::EntityStore(std::vector<Entity>&& entities) {
  // A message's few entities find their kind and text by comparison, in the
  // same order of first occurrence as the maps below give, and each array is
  // then made at its final size.
  constexpr size_t kFew = 32;
  const size_t n = entities.size();
  if (n <= kFew) {
    uint32_t kind[kFew], text[kFew];
    size_t kind_first[kFew], text_first[kFew];  // the first entity with each kind, each text
    uint32_t kinds = 0, texts = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
      const Entity& e = entities[i];
      const uint64_t bits = std::bit_cast<uint64_t>(e.confidence);
      uint32_t k = 0;
      for (; k < kinds; ++k) {
        const Entity& f = entities[kind_first[k]];
        if (f.type == e.type && std::bit_cast<uint64_t>(f.confidence) == bits && f.layer == e.layer) break;
      }
      if (k == kinds) kind_first[kinds++] = i;
      kind[i] = k;
      uint32_t t = 0;
      while (t < texts && entities[text_first[t]].text != e.text) ++t;
      if (t == texts) {
        text_first[texts++] = i;
        bytes += e.text.size();
      }
      text[i] = t;
    }
    kinds_.reserve(kinds);
    for (uint32_t k = 0; k < kinds; ++k) {
      const Entity& f = entities[kind_first[k]];
      kinds_.push_back(Kind{f.type, f.confidence, f.layer});
    }
    texts_.reserve(bytes);
    text_starts_.reserve(size_t{texts} + 1);
    for (uint32_t t = 0; t < texts; ++t) {
      texts_.append(entities[text_first[t]].text);
      text_starts_.push_back(texts_.size());
    }
    records_.reserve(n);
    for (size_t i = 0; i < n; ++i) records_.push_back(Record{entities[i].start, entities[i].end, text[i], kind[i]});
    std::vector<Entity>().swap(entities);
    return;
  }
  records_.reserve(entities.size());
  // Keys view the kinds' own strings, which never move once the kinds are reserved below.
  std::unordered_map<KindKey, uint32_t, KindHash> kind_of;
  // Views into the entities' own texts, which stay in place until the end.
  std::unordered_map<std::string_view, uint32_t> text_of;
  kinds_.reserve(16);
  for (size_t i = 0; i < entities.size(); ++i) {
    Entity& e = entities[i];
    KindKey kk{e.type, std::bit_cast<uint64_t>(e.confidence), e.layer};
    auto k = kind_of.find(kk);
    if (k == kind_of.end()) {
      if (kinds_.size() == kinds_.capacity()) {
        // Growing would move the strings the keys view: rebuild the keys after.
        kinds_.reserve(kinds_.capacity() * 2);
        kind_of.clear();
        for (size_t n = 0; n < kinds_.size(); ++n) {
          const Kind& kd = kinds_[n];
          kind_of.emplace(KindKey{kd.type, std::bit_cast<uint64_t>(kd.confidence), kd.layer},
                          static_cast<uint32_t>(n));
        }
      }
      kinds_.push_back(Kind{e.type, e.confidence, e.layer});
      const Kind& kd = kinds_.back();
      k = kind_of.emplace(KindKey{kd.type, kk.confidence_bits, kd.layer}, static_cast<uint32_t>(kinds_.size() - 1))
              .first;
    }
    auto [t, fresh] = text_of.try_emplace(std::string_view(e.text), static_cast<uint32_t>(text_starts_.size() - 1));
    if (fresh) {
      texts_.append(t->first);
      text_starts_.push_back(texts_.size());
    }
    records_.push_back(Record{e.start, e.end, t->second, k->second});
  }
  text_of.clear();
  std::vector<Entity>().swap(entities);
  texts_.shrink_to_fit();
  text_starts_.shrink_to_fit();
}

Entity EntityStore::at(size_t i) const {
  const Record& r = records_[i];
  const Kind& k = kinds_[r.kind];
  Entity e;
  e.text.assign(text(r.text));
  e.type = k.type;
  e.start = r.start;
  e.end = r.end;
  e.confidence = k.confidence;
  e.layer = k.layer;
  return e;
}

bool EntityStore::same_as(size_t i, const EntityStore& other, size_t j) const {
  const Record& a = records_[i];
  const Record& b = other.records_[j];
  return a.start == b.start && a.end == b.end && text(a.text) == other.text(b.text) &&
         kinds_[a.kind].type == other.kinds_[b.kind].type;
}

std::string EntityStore::records_bytes() const {
  std::string out;
  out.reserve(records_.size() * kRecordBytes);
  for (const Record& r : records_) {
    put_le(out, r.start, 8);
    put_le(out, r.end, 8);
    put_le(out, r.text, 4);
    put_le(out, r.kind, 4);
  }
  return out;
}

Result<EntityStore> EntityStore::from_parts(std::vector<Kind> kinds, const std::vector<std::string_view>& texts,
                                            std::string_view records) {
  if (records.size() % kRecordBytes != 0) return Error::value("entity records are not a whole number of records");
  if (kinds.size() > UINT32_MAX || texts.size() > UINT32_MAX) return Error::value("too many entity kinds or texts");
  EntityStore s;
  s.kinds_ = std::move(kinds);
  for (std::string_view t : texts) {
    s.texts_.append(t);
    s.text_starts_.push_back(s.texts_.size());
  }
  s.records_.reserve(records.size() / kRecordBytes);
  for (size_t p = 0; p < records.size(); p += kRecordBytes) {
    Record r{get_le(records.data() + p, 8), get_le(records.data() + p + 8, 8),
             static_cast<uint32_t>(get_le(records.data() + p + 16, 4)),
             static_cast<uint32_t>(get_le(records.data() + p + 20, 4))};
    if (r.text >= texts.size() || r.kind >= s.kinds_.size()) {
      return Error::value("an entity record names a text or kind that is not there");
    }
    if (r.start > r.end) return Error::value("an entity record ends before it starts");
    s.records_.push_back(r);
  }
  return s;
}

}  // namespace quelt
