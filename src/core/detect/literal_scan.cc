#include "core/detect/literal_scan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace quelt {
namespace {

// Bits of the head hash (its bitmap) and of the bucket index taken from it,
// and of the hash of two-byte literals: small tables, which a scan of a
// short text mostly finds in cache.
constexpr int kHashBits = 12;
constexpr int kBucketBits = 10;
constexpr int kTwoBits = 8;
uint32_t hash2(unsigned char a, unsigned char b) {
  return ((static_cast<uint32_t>(a) * 0x9E3779B1u) ^ (static_cast<uint32_t>(b) * 0x85EBCA77u)) >> (32 - kTwoBits);
}
uint32_t hash3(unsigned char a, unsigned char b, unsigned char c) {
  uint32_t h = (static_cast<uint32_t>(a) * 0x9E3779B1u) ^ (static_cast<uint32_t>(b) * 0x85EBCA77u) ^
               (static_cast<uint32_t>(c) * 0xC2B2AE3Du);
  return h >> (32 - kHashBits);
}

struct HitScratch {
  std::vector<uint64_t> found;  // entry << 32 | byte offset, in scan order
  std::vector<uint64_t> last;   // per entry: offset of its last hit
  std::vector<size_t> count;    // per entry: hits so far
};
constexpr size_t kKeptScratch = size_t{1} << 16;

HitScratch& hit_scratch() {
  thread_local HitScratch scratch;
  return scratch;
}

// The per-entry hit lists of the last scan on this thread, emptied, for the next.
std::vector<std::vector<uint32_t>>& spare_hit_lists() {
  thread_local std::vector<std::vector<uint32_t>> lists;
  return lists;
}
// A list longer than this is freed rather than kept for the next scan.
constexpr size_t kKeptHitList = 256;

// The touched-entry list of the last scan on this thread, for the next.
std::vector<uint32_t>& spare_touched() {
  thread_local std::vector<uint32_t> touched;
  return touched;
}

}  // namespace

LiteralSet::LiteralSet(const std::vector<const Prefilter*>& filters)
    : entries_(filters.size()), digit_only_(filters.size(), 0) {
  bool any_digit = false;
  std::map<std::pair<bool, std::string>, std::vector<uint32_t>> owners;  // literal -> its entries
  for (size_t e = 0; e < filters.size(); ++e) {
    if (filters[e] == nullptr || !filters[e]->usable()) continue;
    const auto& ls = filters[e]->literals;
    // Entries that need only a digit share one list of digit positions.
    if (std::all_of(ls.begin(), ls.end(), [](const RequiredLiteral& l) { return l.digit; })) {
      digit_only_[e] = 1;
      any_digit = true;
      continue;
    }
    for (const RequiredLiteral& l : ls) {
      if (l.digit) {
        digit_entries_.push_back(static_cast<uint32_t>(e));
        any_digit = true;
      } else {
        owners[{l.caseless, l.caseless ? fold(l.bytes) : l.bytes}].push_back(static_cast<uint32_t>(e));
      }
    }
  }
  // Each distinct literal is compared once per position, whichever entries need it.
  for (const auto& [lit, entries] : owners) {
    lits_.push_back(Lit{static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(lit_entries_.size()),
                        static_cast<uint32_t>(lit.second.size()), static_cast<uint32_t>(entries.size()),
                        lit.first});
    bytes_ += lit.second;
    lit_entries_.insert(lit_entries_.end(), entries.begin(), entries.end());
  }
  if (lits_.empty() && !any_digit) return;
  any_ = true;

  std::vector<std::vector<uint32_t>> ones(256), twos(size_t{1} << kTwoBits), buckets(size_t{1} << kBucketBits);
  auto second_mask = [&](unsigned char b0, bool two) -> uint64_t* {
    if (slot_[b0] == 0) {
      seconds_.resize(seconds_.size() + 8, 0);
      slot_[b0] = static_cast<uint16_t>(seconds_.size() / 8);
    }
    return &seconds_[(size_t{slot_[b0]} - 1) * 8 + (two ? 0 : 4)];
  };
  for (uint32_t id = 0; id < lits_.size(); ++id) {
    std::string f = fold(std::string_view(bytes_).substr(lits_[id].at, lits_[id].len));
    auto b0 = static_cast<unsigned char>(f[0]);
    first_ok_[b0] = true;
    if (f.size() == 1) {
      one_byte_[b0] = true;
      ones[b0].push_back(id);
      continue;
    }
    auto b1 = static_cast<unsigned char>(f[1]);
    set_bit(second_mask(b0, f.size() == 2), b1);
    if (f.size() == 2) {
      twos[hash2(b0, b1)].push_back(id);
    } else {
      uint32_t h = hash3(b0, static_cast<unsigned char>(f[1]), static_cast<unsigned char>(f[2]));
      set_bit(heads_, h);
      buckets[h >> (kHashBits - kBucketBits)].push_back(id);
    }
  }
  auto flatten = [](const std::vector<std::vector<uint32_t>>& lists, std::vector<uint32_t>& start,
                    std::vector<uint32_t>& ids) {
    start.assign(lists.size() + 1, 0);
    for (size_t k = 0; k < lists.size(); ++k) {
      start[k + 1] = start[k] + static_cast<uint32_t>(lists[k].size());
      ids.insert(ids.end(), lists[k].begin(), lists[k].end());
    }
  };
  flatten(ones, one_start_, one_ids_);
  flatten(twos, two_start_, two_ids_);
  flatten(buckets, bucket_start_, bucket_ids_);

  // Lead bytes of every character \d can take: ASCII digits and the blocks
  // that hold the other decimal digits (U+0660.., U+06F0.., U+07C0.., U+0800
  // to U+1FFF, U+A000 to U+AFFF, U+FF10 to U+FF19, and the supplementary
  // planes up to U+3FFFF). A superset is safe: a candidate is only a window.
  if (any_digit) {
    for (int c = '0'; c <= '9'; ++c) digit_first_[c] = true;
    for (int c : {0xD9, 0xDB, 0xDF, 0xE0, 0xE1, 0xEA, 0xEF, 0xF0}) digit_first_[c] = true;
  }
  for (int b = 0; b < 256; ++b) first_ok_[b] = first_ok_[b] || digit_first_[b];
}

LiteralScan::LiteralScan(std::string_view text, const std::vector<const Prefilter*>& filters,
                         size_t max_hits_per_entry)
    : own_(std::make_unique<const LiteralSet>(filters)) {
  scan(text, *own_, max_hits_per_entry);
}

LiteralScan::LiteralScan(std::string_view text, const LiteralSet& set, size_t max_hits_per_entry) {
  scan(text, set, max_hits_per_entry);
}

LiteralScan::~LiteralScan() {
  // Only the touched lists hold hits: the others are empty as they were lent.
  for (uint32_t e : touched_) {
    std::vector<uint32_t>& h = hits_[e];
    if (h.capacity() > kKeptHitList) std::vector<uint32_t>().swap(h);
    h.clear();
  }
  touched_.clear();
  spare_hit_lists() = std::move(hits_);
  spare_touched() = std::move(touched_);
}

void LiteralScan::scan(std::string_view text, const LiteralSet& set, size_t max_hits_per_entry) {
  hits_ = std::move(spare_hit_lists());
  hits_.resize(set.entries_);
  touched_ = std::move(spare_touched());
  touched_.clear();
  overflowed_.assign(set.entries_, 0);
  digit_only_ = &set.digit_only_;
  if (!set.any_) return;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Hits go to one list of this thread first, and each entry's list is then
  // allocated once at its final size.
  HitScratch& scratch = hit_scratch();
  scratch.found.clear();
  scratch.last.assign(set.entries_, UINT64_MAX);
  scratch.count.assign(set.entries_, 0);
  auto record = [&](uint32_t entry, size_t i) {
    if (overflowed_[entry] || scratch.last[entry] == i) return;
    scratch.last[entry] = i;
    if (scratch.count[entry] >= max_hits_per_entry) {
      overflowed_[entry] = 1;
      return;
    }
    if (scratch.count[entry]++ == 0) touched_.push_back(entry);
    scratch.found.push_back((uint64_t{entry} << 32) | static_cast<uint32_t>(i));
  };
  auto verify = [&](uint32_t id, size_t i) {
    const LiteralSet::Lit& l = set.lits_[id];
    size_t len = l.len;
    if (len > n - i) return;
    const auto* want = reinterpret_cast<const unsigned char*>(set.bytes_.data()) + l.at;
    if (l.ci) {
      for (size_t k = 0; k < len; ++k)
        if (fold_byte(s[i + k]) != want[k]) return;
    } else if (std::memcmp(s + i, want, len) != 0) {
      return;
    }
    for (uint32_t k = l.first_entry; k < l.first_entry + l.n_entries; ++k) record(set.lit_entries_[k], i);
  };
  // Of the U+F000 block only the fullwidth digits; its punctuation is common in Chinese.
  auto digit_at = [&](size_t i) {
    if (s[i] != 0xEF) return true;
    return i + 2 < n && s[i + 1] == 0xBC && s[i + 2] >= 0x90 && s[i + 2] <= 0x99;
  };

  for (size_t i = 0; i < n; ++i) {
    unsigned char b = fold_byte(s[i]);
    if (!set.first_ok_[b]) continue;
    if (set.digit_first_[s[i]] && digit_at(i)) {
      for (uint32_t e : set.digit_entries_) record(e, i);
      if (!digit_overflowed_) {
        if (digit_hits_.size() >= max_hits_per_entry) {
          digit_overflowed_ = true;
          std::vector<uint32_t>().swap(digit_hits_);
        } else {
          digit_hits_.push_back(static_cast<uint32_t>(i));
        }
      }
    }
    if (set.one_byte_[b]) {
      for (uint32_t k = set.one_start_[b]; k < set.one_start_[b + 1]; ++k) verify(set.one_ids_[k], i);
    }
    if (i + 1 == n || set.slot_[b] == 0) continue;
    unsigned char b1 = fold_byte(s[i + 1]);
    const uint64_t* second = &set.seconds_[(size_t{set.slot_[b]} - 1) * 8];
    if (LiteralSet::bit(second, b1)) {
      uint32_t h2 = hash2(b, b1);
      for (uint32_t k = set.two_start_[h2]; k < set.two_start_[h2 + 1]; ++k) verify(set.two_ids_[k], i);
    }
    if (i + 2 < n && LiteralSet::bit(second + 4, b1)) {
      uint32_t h = hash3(b, b1, fold_byte(s[i + 2]));
      if (!LiteralSet::bit(set.heads_, h)) continue;
      uint32_t bucket = h >> (kHashBits - kBucketBits);
      for (uint32_t k = set.bucket_start_[bucket]; k < set.bucket_start_[bucket + 1]; ++k) {
        verify(set.bucket_ids_[k], i);
      }
    }
  }
  for (uint32_t e : touched_) {
    if (!overflowed_[e]) hits_[e].reserve(scratch.count[e]);
  }
  for (uint64_t f : scratch.found) {
    auto entry = static_cast<uint32_t>(f >> 32);
    if (!overflowed_[entry]) hits_[entry].push_back(static_cast<uint32_t>(f));
  }
  // A long text's list is not kept for the short ones that follow.
  if (scratch.found.capacity() > kKeptScratch) std::vector<uint64_t>().swap(scratch.found);
}

}  // namespace quelt
