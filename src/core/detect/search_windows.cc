#include "core/detect/search_windows.h"

#include <algorithm>
#include <utility>

#include "core/util/utf8.h"

namespace quelt {
namespace {

// Windows closer than this are searched as one, saving engine calls.
constexpr size_t kMergeGap = 64;

}  // namespace

std::vector<SearchWindow> search_windows(std::string_view text, const Prefilter& pf,
                                         const std::vector<uint32_t>* hits, const DigitRuns* digit_hits,
                                         const DigitRuns* counted) {
  std::vector<SearchWindow> out;
  const size_t lead = pf.max_lead;
  const bool count = counted != nullptr && pf.digit_counted;
  auto add = [&](size_t first, size_t last) {
    size_t from = first > lead ? first - lead : 0;
    while (from > 0 && utf8::is_continuation(static_cast<unsigned char>(text[from]))) --from;
    if (count) {
      size_t reach = last > text.size() - std::min(text.size(), pf.max_bytes) ? text.size() : last + pf.max_bytes;
      if (counted->at_most(from, reach) < pf.min_digits) return;
    }
    if (!out.empty() && from <= out.back().limit + kMergeGap) {
      out.back().limit = std::max(out.back().limit, last);
    } else {
      out.push_back(SearchWindow{from, last});
    }
  };
  // The two ascending lists, merged by their first position.
  static const std::vector<uint32_t> kNoHits;
  static const std::vector<DigitRuns::Run> kNoRuns;
  const std::vector<uint32_t>& h = hits != nullptr ? *hits : kNoHits;
  const std::vector<DigitRuns::Run>& r = digit_hits != nullptr ? digit_hits->runs() : kNoRuns;
  size_t i = 0, k = 0;
  while (i < h.size() || k < r.size()) {
    if (k == r.size() || (i < h.size() && h[i] <= r[k].first)) {
      add(h[i], h[i]);
      ++i;
    } else {
      add(r[k].first, r[k].last);
      ++k;
    }
  }
  return out;
}

Regex::Outcome WindowedSearch::search(std::string_view text, size_t p, MatchData& md) {
  while (next_ < windows_.size()) {
    const SearchWindow& w = windows_[next_];
    if (w.limit < p) {
      ++next_;
      continue;
    }
    Regex::Outcome st = re_.search_until(text, std::max(w.from, p), w.limit, md);
    // After a match the caller's next position decides which windows remain.
    if (st != Regex::Outcome::kNoMatch) return st;
    ++next_;
  }
  return Regex::Outcome::kNoMatch;
}

}  // namespace quelt
