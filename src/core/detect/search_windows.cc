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
  size_t cursor = 0;
  auto add = [&](size_t first, size_t last) {
    size_t from = first > lead ? first - lead : 0;
    while (from > 0 && utf8::is_continuation(static_cast<unsigned char>(text[from]))) --from;
    if (count) {
      size_t reach = last > text.size() - std::min(text.size(), pf.max_bytes) ? text.size() : last + pf.max_bytes;
      if (counted->at_most(from, reach, cursor) < pf.min_digits) return;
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

std::vector<SearchWindow> run_windows(std::string_view text, const Prefilter& pf, const std::vector<uint32_t>& hits) {
  std::vector<SearchWindow> out;
  for (uint32_t h : hits) {
    size_t from = h;
    while (from > 0) {
      size_t prev = from - 1;
      while (prev > 0 && utf8::is_continuation(static_cast<unsigned char>(text[prev]))) --prev;
      if (!pf.run_bytes.test(static_cast<unsigned char>(text[prev]))) break;
      from = prev;
    }
    if (!out.empty() && from <= out.back().limit + kMergeGap) {
      out.back().limit = h;
    } else {
      out.push_back(SearchWindow{from, h});
    }
  }
  return out;
}

WindowedSearch::WindowedSearch(const Regex& re, const Prefilter& pf, std::vector<SearchWindow> windows)
    : re_(re), pf_(pf), windows_(std::move(windows)) {
  sifted_ = !pf.first_bytes.all() || pf.no_digit_before || (pf.digit_counted && pf.max_chars != Prefilter::kUnbounded);
}

bool WindowedSearch::may_start(std::string_view text, size_t q) const {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (q >= n) return true;  // an empty match at the end is the engine's to judge
  if (!pf_.first_bytes.test(s[q])) return false;
  if (pf_.no_digit_before && q > 0 && s[q - 1] >= '0' && s[q - 1] <= '9') return false;
  if (!pf_.digit_counted || pf_.max_chars == Prefilter::kUnbounded) return true;
  size_t seen = 0;
  for (size_t k = 0, i = q; k < pf_.max_chars && i < n; ++k, i += utf8::seq_len(s[i])) {
    if (maybe_digit(s, i, n) && ++seen >= pf_.min_digits) return true;
  }
  return false;
}

Regex::Outcome WindowedSearch::search(std::string_view text, size_t p, MatchData& md) {
  // Allowed starts closer than this are tried in one engine call.
  constexpr size_t kJoinGap = 8;
  auto step = [&](size_t q) { return q + (q < text.size() ? utf8::seq_len(static_cast<unsigned char>(text[q])) : 1); };
  while (next_ < windows_.size()) {
    const SearchWindow& w = windows_[next_];
    if (w.limit < p) {
      ++next_;
      continue;
    }
    size_t q = std::max(w.from, p);
    if (!sifted_) {
      Regex::Outcome st = re_.search_until(text, q, w.limit, md);
      // After a match the caller's next position decides which windows remain.
      if (st != Regex::Outcome::kNoMatch) return st;
      ++next_;
      continue;
    }
    while (q <= w.limit) {
      while (q <= w.limit && !may_start(text, q)) q = step(q);
      if (q > w.limit) break;
      size_t last = q;
      size_t r = step(q);
      while (r <= w.limit && r <= last + kJoinGap) {
        if (may_start(text, r)) last = r;
        r = step(r);
      }
      Regex::Outcome st = re_.search_until(text, q, last, md);
      if (st != Regex::Outcome::kNoMatch) return st;
      q = r;
    }
    ++next_;
  }
  return Regex::Outcome::kNoMatch;
}

}  // namespace quelt
