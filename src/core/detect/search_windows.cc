#include "core/detect/search_windows.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/util/utf8.h"

namespace quelt {
namespace {

// Windows closer than this are searched as one, saving engine calls; where
// start positions are sifted, the calls are per allowed start instead, and
// joining would only add positions to sift.
constexpr size_t kMergeGap = 64;

const std::vector<uint32_t> kNoHits;
const std::vector<DigitRuns::Run> kNoRuns;

}  // namespace

bool sifts(const Prefilter& pf) {
  return !pf.first_bytes.all() || pf.no_digit_before || (pf.digit_counted && pf.max_chars != Prefilter::kUnbounded);
}

WindowFeed::WindowFeed(std::string_view text, const Prefilter& pf, const std::vector<uint32_t>* hits,
                       const DigitRuns* digit_hits, const DigitRuns* counted)
    : text_(text),
      pf_(pf),
      hits_(hits != nullptr ? *hits : kNoHits),
      runs_(digit_hits != nullptr ? digit_hits->runs() : kNoRuns),
      counted_(counted != nullptr && pf.digit_counted ? counted : nullptr),
      gap_(sifts(pf) ? 0 : kMergeGap) {}

WindowFeed WindowFeed::runs(std::string_view text, const Prefilter& pf, const std::vector<uint32_t>& hits) {
  WindowFeed feed(text, pf, &hits, nullptr, nullptr);
  feed.run_before_ = true;
  feed.counted_ = nullptr;
  feed.gap_ = kMergeGap;
  return feed;
}

void WindowFeed::add_run(size_t h, std::vector<SearchWindow>& out) {
  size_t from = h;
  while (from > 0) {
    size_t prev = from - 1;
    while (prev > 0 && utf8::is_continuation(static_cast<unsigned char>(text_[prev]))) --prev;
    if (!pf_.run_bytes.test(static_cast<unsigned char>(text_[prev]))) break;
    from = prev;
  }
  if (!out.empty() && from <= out.back().limit + gap_) {
    out.back().limit = h;
  } else {
    out.push_back(SearchWindow{from, h});
  }
}

void WindowFeed::next(size_t bound, std::vector<SearchWindow>& out) {
  out.clear();
  if (run_before_) {
    for (; i_ < hits_.size() && hits_[i_] < bound; ++i_) add_run(hits_[i_], out);
    return;
  }
  // Locals, not members, in the loop: it runs once per hit and digit run.
  const std::string_view text = text_;
  const size_t lead = pf_.max_lead;
  const size_t max_bytes = pf_.max_bytes;
  const size_t min_digits = pf_.min_digits;
  const size_t gap = gap_;
  const DigitRuns* counted = counted_;
  size_t cursor = cursor_;
  auto add = [&](size_t first, size_t last) {
    size_t from = first > lead ? first - lead : 0;
    while (from > 0 && utf8::is_continuation(static_cast<unsigned char>(text[from]))) --from;
    if (counted != nullptr) {
      size_t reach = last > text.size() - std::min(text.size(), max_bytes) ? text.size() : last + max_bytes;
      if (counted->at_most(from, reach, cursor) < min_digits) return;
    }
    if (!out.empty() && from <= out.back().limit + gap) {
      out.back().limit = std::max(out.back().limit, last);
    } else {
      out.push_back(SearchWindow{from, last});
    }
  };
  // The two ascending lists, merged by their first position.
  const std::vector<uint32_t>& h = hits_;
  const std::vector<DigitRuns::Run>& r = runs_;
  size_t i = i_, k = k_;
  while (i < h.size() || k < r.size()) {
    if (k == r.size() || (i < h.size() && h[i] <= r[k].first)) {
      if (h[i] >= bound) break;
      add(h[i], h[i]);
      ++i;
    } else {
      if (r[k].first >= bound) break;
      add(r[k].first, r[k].last);
      ++k;
    }
  }
  i_ = i;
  k_ = k;
  cursor_ = cursor;
}

std::vector<SearchWindow> search_windows(std::string_view text, const Prefilter& pf,
                                         const std::vector<uint32_t>* hits, const DigitRuns* digit_hits,
                                         const DigitRuns* counted) {
  std::vector<SearchWindow> out;
  WindowFeed(text, pf, hits, digit_hits, counted).next(SIZE_MAX, out);
  return out;
}

std::vector<SearchWindow> run_windows(std::string_view text, const Prefilter& pf, const std::vector<uint32_t>& hits) {
  std::vector<SearchWindow> out;
  WindowFeed::runs(text, pf, hits).next(SIZE_MAX, out);
  return out;
}

WindowedSearch::WindowedSearch(const Regex& re, const Prefilter& pf, std::vector<SearchWindow> windows)
    : re_(re), windows_(std::move(windows)) {
  sifted_ = sifts(pf);
  first_ = pf.first_bytes;
  not_before_ = pf.not_before;
  counted_ = pf.digit_counted && pf.max_chars != Prefilter::kUnbounded;
  min_digits_ = pf.min_digits;
  max_chars_ = pf.max_chars;
}

bool WindowedSearch::enough_digits(const unsigned char* s, size_t n, size_t q) {
  // The span of max_chars_ characters from q slides along with q, so that a
  // forward sweep costs a step per character rather than max_chars_ steps.
  if (q < span_from_ || q >= span_end_) {
    span_from_ = span_end_ = q;
    span_chars_ = span_digits_ = 0;
  }
  while (span_from_ < q) {
    if (maybe_digit(s, span_from_, n)) --span_digits_;
    span_from_ += utf8::seq_len(s[span_from_]);
    --span_chars_;
  }
  while (span_chars_ < max_chars_ && span_end_ < n) {
    if (maybe_digit(s, span_end_, n)) ++span_digits_;
    span_end_ += utf8::seq_len(s[span_end_]);
    ++span_chars_;
  }
  return span_digits_ >= min_digits_;
}

inline bool WindowedSearch::may_start(const unsigned char* s, size_t n, size_t q) {
  if (q >= n) return true;  // an empty match at the end is the engine's to judge
  if (!first_.test(s[q])) return false;
  if (q > 0 && s[q - 1] < 0x80 && not_before_.test(s[q - 1])) return false;
  return !counted_ || enough_digits(s, n, q);
}

Regex::Outcome WindowedSearch::search(std::string_view text, size_t p, MatchData& md) {
  // Allowed starts closer than this are tried in one engine call.
  constexpr size_t kJoinGap = 8;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto step = [&](size_t q) { return q + (q < n ? utf8::seq_len(s[q]) : 1); };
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
      while (q <= w.limit && !may_start(s, n, q)) q = step(q);
      if (q > w.limit) break;
      size_t last = q;
      size_t r = step(q);
      while (r <= w.limit && r <= last + kJoinGap) {
        if (may_start(s, n, r)) last = r;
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
