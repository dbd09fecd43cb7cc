#include "core/detect/literal_scan.h"

#include <cstring>

namespace quelt {
namespace {

struct ScanLit {
  std::string folded;
  std::string exact;
  bool ci;
  uint32_t entry;
};

constexpr int kHashBits = 12;
uint32_t hash3(unsigned char a, unsigned char b, unsigned char c) {
  uint32_t h = (static_cast<uint32_t>(a) * 0x9E3779B1u) ^ (static_cast<uint32_t>(b) * 0x85EBCA77u) ^
               (static_cast<uint32_t>(c) * 0xC2B2AE3Du);
  return h >> (32 - kHashBits);
}

}  // namespace

LiteralScan::LiteralScan(std::string_view text, const std::vector<const Prefilter*>& filters,
                         size_t max_hits_per_entry)
    : hits_(filters.size()), overflowed_(filters.size(), 0) {
  std::vector<ScanLit> lits;
  std::vector<uint32_t> digit_entries;
  for (size_t e = 0; e < filters.size(); ++e) {
    if (filters[e] == nullptr || !filters[e]->usable()) continue;
    for (const RequiredLiteral& l : filters[e]->literals) {
      if (l.digit) {
        digit_entries.push_back(static_cast<uint32_t>(e));
      } else {
        lits.push_back(ScanLit{fold(l.bytes), l.bytes, l.caseless, static_cast<uint32_t>(e)});
      }
    }
  }
  if (lits.empty() && digit_entries.empty()) return;

  bool first_ok[256] = {};
  std::vector<uint32_t> short_lits[256];
  std::vector<std::vector<uint32_t>> buckets(size_t{1} << kHashBits);
  for (uint32_t id = 0; id < lits.size(); ++id) {
    const std::string& f = lits[id].folded;
    auto b0 = static_cast<unsigned char>(f[0]);
    first_ok[b0] = true;
    if (f.size() < 3) {
      short_lits[b0].push_back(id);
    } else {
      buckets[hash3(b0, static_cast<unsigned char>(f[1]), static_cast<unsigned char>(f[2]))].push_back(id);
    }
  }

  // Lead bytes of every character \d can take: ASCII digits and the blocks
  // that hold the other decimal digits (U+0660.., U+06F0.., U+07C0.., U+0800
  // to U+1FFF, U+A000 to U+AFFF, U+FF10 to U+FF19, and the supplementary
  // planes up to U+3FFFF). A superset is safe: a candidate is only a window.
  bool digit_first[256] = {};
  if (!digit_entries.empty()) {
    for (int c = '0'; c <= '9'; ++c) digit_first[c] = true;
    for (int c : {0xD9, 0xDB, 0xDF, 0xE0, 0xE1, 0xEA, 0xEF, 0xF0}) digit_first[c] = true;
  }
  for (int b = 0; b < 256; ++b) first_ok[b] = first_ok[b] || digit_first[b];

  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto record = [&](uint32_t entry, size_t i) {
    std::vector<uint32_t>& h = hits_[entry];
    if (overflowed_[entry]) return;
    if (!h.empty() && h.back() == i) return;
    if (h.size() >= max_hits_per_entry) {
      overflowed_[entry] = 1;
      std::vector<uint32_t>().swap(h);
      return;
    }
    h.push_back(static_cast<uint32_t>(i));
  };
  auto verify = [&](uint32_t id, size_t i) {
    const ScanLit& l = lits[id];
    size_t len = l.exact.size();
    if (len > n - i) return;
    if (l.ci) {
      for (size_t k = 0; k < len; ++k)
        if (fold_byte(s[i + k]) != static_cast<unsigned char>(l.folded[k])) return;
    } else if (std::memcmp(s + i, l.exact.data(), len) != 0) {
      return;
    }
    record(l.entry, i);
  };
  // Of the U+F000 block only the fullwidth digits; its punctuation is common in Chinese.
  auto digit_at = [&](size_t i) {
    if (s[i] != 0xEF) return true;
    return i + 2 < n && s[i + 1] == 0xBC && s[i + 2] >= 0x90 && s[i + 2] <= 0x99;
  };

  for (size_t i = 0; i < n; ++i) {
    unsigned char b = fold_byte(s[i]);
    if (!first_ok[b]) continue;
    if (digit_first[s[i]] && digit_at(i))
      for (uint32_t e : digit_entries) record(e, i);
    for (uint32_t id : short_lits[b]) verify(id, i);
    if (i + 2 < n) {
      for (uint32_t id : buckets[hash3(b, fold_byte(s[i + 1]), fold_byte(s[i + 2]))]) verify(id, i);
    }
  }
}

}  // namespace quelt
