#include "core/detect/literal_scan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "core/detect/digit_runs.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// The bit 0x20 of each byte of w that is an ASCII capital (which fold_byte
// sets), and no other bit.
uint64_t capitals(uint64_t w) { return utf8::ascii_in_range(w, 'A', 'Z') >> 2; }

// Positions looked up before any is verified: a block's candidates fit on the stack.
constexpr size_t kBlock = 1024;

// Per entry during a scan: the offset of its last hit (kNoHit before the
// first) and its hits so far (kOverflowed once past the limit). Between
// scans every entry is back at {kNoHit, 0}: a scan resets only those it saw.
struct EntryState {
  uint64_t last;
  size_t count;
};
constexpr uint64_t kNoHit = UINT64_MAX;
constexpr size_t kOverflowed = SIZE_MAX;

std::vector<EntryState>& entry_states() {
  thread_local std::vector<EntryState> states;
  return states;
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

// The overflow flags of the last scan on this thread, all clear, for the next.
std::vector<char>& spare_overflowed() {
  thread_local std::vector<char> overflowed;
  return overflowed;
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

  // Rows for the first bytes of literals, columns for the second bytes of
  // the longer ones, folded; a capital takes its small letter's row and column.
  // Each is one of the 230 folded byte values or none, so a cell's index
  // and its group fit in 16 bits.
  uint16_t row[256] = {}, col[256] = {};
  uint32_t rows = 1, cols = 1;
  for (const Lit& l : lits_) {
    auto b0 = fold_byte(static_cast<unsigned char>(bytes_[l.at]));
    if (row[b0] == 0) row[b0] = static_cast<uint16_t>(rows++);
    if (l.len > 1) {
      auto b1 = fold_byte(static_cast<unsigned char>(bytes_[l.at + 1]));
      if (col[b1] == 0) col[b1] = static_cast<uint16_t>(cols++);
    }
  }
  // A cell's group: the one-byte literals of its row, then the longer ones
  // of its two bytes. The cells of a row without longer literals share one.
  std::vector<std::vector<uint32_t>> ones(rows);
  std::vector<uint64_t> longer;  // cell << 32 | id
  longer.reserve(lits_.size());
  for (uint32_t id = 0; id < lits_.size(); ++id) {
    const Lit& l = lits_[id];
    size_t r = row[fold_byte(static_cast<unsigned char>(bytes_[l.at]))];
    if (l.len == 1) {
      ones[r].push_back(id);
    } else {
      uint64_t c = r * cols + col[fold_byte(static_cast<unsigned char>(bytes_[l.at + 1]))];
      longer.push_back(c << 32 | id);
    }
  }
  std::sort(longer.begin(), longer.end());
  cell_.assign(size_t{rows} * cols, 0);
  group_start_.assign(2, 0);  // group 0: none
  thirds_.assign(1, 0);
  probes_.reserve(lits_.size());
  auto add = [&](uint32_t id, uint64_t& thirds) {
    const Lit& l = lits_[id];
    Probe p{};
    size_t head = std::min<size_t>(l.len, 8);
    std::memcpy(&p.word, bytes_.data() + l.at, head);
    std::memset(&p.mask, 0xFF, head);
    if (l.ci) p.fold = p.mask & 0x2020202020202020ull;
    p.len = l.len;
    p.lit = id;
    probes_.push_back(p);
    thirds |= l.len < 3 ? ~uint64_t{0} : uint64_t{1} << (fold_byte(static_cast<unsigned char>(bytes_[l.at + 2])) & 63);
  };
  auto close = [&](uint64_t thirds) {
    group_start_.push_back(static_cast<uint32_t>(probes_.size()));
    thirds_.push_back(thirds);
    return static_cast<uint16_t>(thirds_.size() - 1);
  };
  for (uint32_t r = 1; r < rows; ++r) {
    if (ones[r].empty()) continue;
    uint64_t thirds = 0;
    for (uint32_t id : ones[r]) add(id, thirds);
    std::fill_n(cell_.begin() + r * cols, cols, close(thirds));
  }
  for (size_t k = 0; k < longer.size();) {
    const size_t c = longer[k] >> 32;
    uint64_t thirds = 0;
    for (uint32_t id : ones[c / cols]) add(id, thirds);
    for (; k < longer.size() && (longer[k] >> 32) == c; ++k) add(static_cast<uint32_t>(longer[k]), thirds);
    cell_[c] = close(thirds);
  }
  for (int b = 0; b < 256; ++b) {
    auto f = fold_byte(static_cast<unsigned char>(b));
    row_[b] = static_cast<uint16_t>(row[f] * cols);
    col_[b] = col[f];
  }

  // Lead bytes of every character \d can take. A superset is safe: a candidate is only a window.
  any_digit_ = any_digit;
  if (any_digit) {
    for (int c = '0'; c <= '9'; ++c) digit_first_[c] = true;
    for (unsigned char c : kDigitLeadBytes) digit_first_[c] = true;
  }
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
  // Only the touched lists hold hits, and only their flags may be set: the
  // others are as they were lent.
  for (uint32_t e : touched_) {
    std::vector<uint32_t>& h = hits_[e];
    if (h.capacity() > kKeptHitList) std::vector<uint32_t>().swap(h);
    h.clear();
    overflowed_[e] = 0;
  }
  touched_.clear();
  spare_hit_lists() = std::move(hits_);
  spare_touched() = std::move(touched_);
  spare_overflowed() = std::move(overflowed_);
}

void LiteralScan::scan(std::string_view text, const LiteralSet& set, size_t max_hits_per_entry) {
  hits_ = std::move(spare_hit_lists());
  // Never shrunk: the lists past this set's entries stay empty, and a text of
  // another selection next finds its lists (and their room) still there.
  if (hits_.size() < set.entries_) hits_.resize(set.entries_);
  touched_ = std::move(spare_touched());
  touched_.clear();
  overflowed_ = std::move(spare_overflowed());
  if (overflowed_.size() < set.entries_) overflowed_.resize(set.entries_, 0);
  digit_only_ = &set.digit_only_;
  if (!set.any_) return;
  if (set.any_digit_) {
    scan_positions<true>(text, set, max_hits_per_entry);
  } else {
    scan_positions<false>(text, set, max_hits_per_entry);
  }
}

template <bool kDigits>
void LiteralScan::scan_positions(std::string_view text, const LiteralSet& set, size_t max_hits_per_entry) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (n == 0) return;
  std::vector<EntryState>& states = entry_states();
  if (states.size() < set.entries_) states.resize(set.entries_, EntryState{kNoHit, 0});
  EntryState* state = states.data();
  // The entries seen are reset however the scan ends.
  struct Reset {
    EntryState* state;
    const std::vector<uint32_t>& seen;
    ~Reset() {
      for (uint32_t e : seen) state[e] = EntryState{kNoHit, 0};
    }
  } reset{state, touched_};
  auto record = [&](uint32_t entry, size_t i) {
    EntryState& st = state[entry];
    if (st.last == i) return;
    if (st.last == kNoHit) touched_.push_back(entry);
    st.last = i;
    if (st.count >= max_hits_per_entry) {
      if (st.count != kOverflowed) {
        st.count = kOverflowed;
        overflowed_[entry] = 1;
        std::vector<uint32_t>().swap(hits_[entry]);
      }
      return;
    }
    ++st.count;
    hits_[entry].push_back(static_cast<uint32_t>(i));
  };
  // Of the U+F000 block only the fullwidth digits; its punctuation is common in Chinese.
  auto digit_at = [&](size_t i) {
    if (!set.digit_first_[s[i]]) return false;
    if (s[i] != 0xEF) return true;
    return i + 2 < n && s[i + 1] == 0xBC && s[i + 2] >= 0x90 && s[i + 2] <= 0x99;
  };
  auto digit = [&](size_t i) {
    for (uint32_t e : set.digit_entries_) record(e, i);
    if (digit_overflowed_) return;
    if (digit_hits_.size() >= max_hits_per_entry) {
      digit_overflowed_ = true;
      std::vector<uint32_t>().swap(digit_hits_);
    } else {
      digit_hits_.push_back(static_cast<uint32_t>(i));
    }
  };

  const uint16_t* cell = set.cell_.data();
  const LiteralSet::Probe* probes = set.probes_.data();
  // A block's positions with a group (by their byte and the next, column 0
  // for the last byte) are gathered without a branch, then verified in order,
  // after the digits up to them.
  uint16_t found[kBlock];
  uint16_t digits[kDigits ? kBlock : 1];
  for (size_t from = 0; from < n; from += kBlock) {
    const size_t to = std::min(n, from + kBlock);
    const size_t inner = to == n ? n - 1 : to;  // positions with a next byte
    size_t m = 0;
    uint32_t row = set.row_[s[from]];
    // Unrolled: the loop control is a third of the work per byte otherwise.
    #pragma GCC unroll 4
    for (size_t i = from; i < inner; ++i) {
      const unsigned char next = s[i + 1];
      const uint32_t g = cell[row + set.col_[next]];
      row = set.row_[next];
      found[m] = static_cast<uint16_t>(i - from);
      m += g != 0;
    }
    if (inner != to) {
      found[m] = static_cast<uint16_t>(inner - from);
      m += cell[row] != 0;
    }
    size_t md = 0, d = 0;
    if constexpr (kDigits) {
      for (size_t i = from; i < to; ++i) {
        digits[md] = static_cast<uint16_t>(i - from);
        md += digit_at(i);
      }
    }
    for (size_t k = 0; k < m; ++k) {
      const size_t i = from + found[k];
      if constexpr (kDigits) {
        while (d < md && from + digits[d] <= i) digit(from + digits[d++]);
      }
      // The literals of the group that start at byte i.
      const size_t left = n - i;
      const uint32_t g = cell[set.row_[s[i]] + (left > 1 ? set.col_[s[i + 1]] : 0)];
      const unsigned char third = left > 2 ? fold_byte(s[i + 2]) : 0;
      if (((set.thirds_[g] >> (third & 63)) & 1) == 0) continue;
      uint64_t exact = 0;
      if (left >= 8) {
        std::memcpy(&exact, s + i, 8);
      } else {
        std::memcpy(&exact, s + i, left);
      }
      const uint64_t caps = capitals(exact);
      const LiteralSet::Probe* end = probes + set.group_start_[g + 1];
      for (const LiteralSet::Probe* p = probes + set.group_start_[g]; p != end; ++p) {
        if (((exact | (caps & p->fold)) & p->mask) != p->word || p->len > left) continue;
        const LiteralSet::Lit& l = set.lits_[p->lit];
        if (l.len > 8) {
          const auto* want = reinterpret_cast<const unsigned char*>(set.bytes_.data()) + l.at;
          if (l.ci) {
            size_t j = 8;
            while (j < l.len && fold_byte(s[i + j]) == want[j]) ++j;
            if (j < l.len) continue;
          } else if (std::memcmp(s + i + 8, want + 8, l.len - 8) != 0) {
            continue;
          }
        }
        for (uint32_t e = l.first_entry; e < l.first_entry + l.n_entries; ++e) record(set.lit_entries_[e], i);
      }
    }
    while (d < md) digit(from + digits[d++]);
  }
}

}  // namespace quelt
