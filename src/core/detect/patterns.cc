#include "core/detect/patterns.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/detect/digit_runs.h"
#include "core/detect/entry_scan.h"
#include "core/detect/literal_scan.h"
#include "core/detect/prefilter.h"
#include "core/detect/search_windows.h"
#include "core/detect/start_sieve.h"
#include "core/util/regex.h"
#include "core/util/utf8.h"
#include "core/detect/validators.h"

namespace quelt {

// A compiled caller pattern with the literal prefilter derived from its text.
struct CompiledPattern {
  std::shared_ptr<const Regex> re;
  Prefilter prefilter;
  // The prefilter's literals other than a digit, for the literal scan; the
  // digit, when required, is looked for by the runs of digits instead.
  Prefilter scanned;
  bool digit = false;
  // The prefilter's rarer literals (Prefilter::confirm), for the literal scan.
  Prefilter confirmed;
};

namespace {

constexpr double kRefusedConfidence = 0.3;
// Bytes of text over which every windowed entry runs before the next stretch:
// the stretch, its digit runs and its hits stay in the core's own cache.
constexpr size_t kScanBlock = size_t{128} << 10;
// A text up to about the size of that cache stays in it anyway: one stretch.
constexpr size_t kBlockedFrom = size_t{1} << 20;

size_t prefilter_bytes(const Prefilter& pf) {
  size_t bytes = pf.literals.capacity() * sizeof(RequiredLiteral);
  for (const RequiredLiteral& lit : pf.literals) bytes += lit.bytes.capacity();
  return bytes;
}

// Process-wide cache of compiled caller patterns, least recently used first
// out once the entries hold more than kPatternCacheBytes. A scan holds its
// own shared_ptr, so evicting an entry never frees it under a running scan.
class PatternCache {
 public:
  Result<std::shared_ptr<const CompiledPattern>> get(const std::string& pattern) {
    std::lock_guard<std::mutex> lock(mu_);
    if (poisoned_) return Error::internal("the pattern cache was left broken by an earlier failure");
    try {
      auto it = map_.find(pattern);
      if (it != map_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->compiled;
      }
      Prefilter pf = analyse_pattern(Regex::rewrite_unicode_escapes(pattern));
      auto compiled = Regex::compile(pattern, pf.windowed || pf.run_before);
      if (!compiled.ok()) return Error::value("Invalid regex: " + compiled.error().message);
      size_t bytes = (*compiled)->memory_bytes() + prefilter_bytes(pf) + 2 * pattern.size() +
                     kEntryOverhead;
      Prefilter scanned = pf;
      std::erase_if(scanned.literals, [](const RequiredLiteral& l) { return l.digit; });
      bool digit = scanned.literals.size() != pf.literals.size();
      Prefilter confirmed;
      confirmed.literals = pf.confirm;
      bytes += prefilter_bytes(scanned) + 2 * prefilter_bytes(confirmed);
      auto entry = std::make_shared<const CompiledPattern>(
          CompiledPattern{std::move(compiled).value(), std::move(pf), std::move(scanned), digit, std::move(confirmed)});
      lru_.push_front(Slot{pattern, entry, bytes});
      map_.emplace(pattern, lru_.begin());
      bytes_ += bytes;
      // The newest entry stays even when it alone is over the bound.
      while (bytes_ > kPatternCacheBytes && lru_.size() > 1) {
        bytes_ -= lru_.back().bytes;
        map_.erase(lru_.back().pattern);
        lru_.pop_back();
      }
      return entry;
    } catch (const std::bad_alloc&) {
      throw;  // out of memory aborts at the module boundary
    } catch (...) {
      // A half-done insertion may have left the map inconsistent: refuse to use it again.
      poisoned_ = true;
      return Error::internal("pattern cache insertion failed");
    }
  }

  PatternCacheStats stats() {
    std::lock_guard<std::mutex> lock(mu_);
    return PatternCacheStats{lru_.size(), bytes_};
  }

 private:
  // Map node, list node and control block of one entry, roughly.
  static constexpr size_t kEntryOverhead = 160;
  struct Slot {
    std::string pattern;
    std::shared_ptr<const CompiledPattern> compiled;
    size_t bytes;
  };
  std::mutex mu_;
  bool poisoned_ = false;
  std::list<Slot> lru_;  // most recently used first
  std::unordered_map<std::string, std::list<Slot>::iterator> map_;
  size_t bytes_ = 0;
};

PatternCache& cache() {
  static PatternCache* c = new PatternCache();  // never destroyed: no exit-order hazards
  return *c;
}

// Byte-to-code-point conversion for one text, shared by all entries of a
// call. Lookups that move forward count from the last one, which suits
// matches in text order; one that goes back counts at most one block, from
// the code points before every block (counted on first such use).
class CodePointIndex {
 public:
  explicit CodePointIndex(std::string_view s) : s_(s), ahead_(s) {}

  uint64_t at(size_t pos) {
    if (pos > s_.size()) pos = s_.size();
    if (pos >= ahead_.byte()) return ahead_.chars_before(pos);
    if (before_.empty()) build();
    size_t block = pos / kBlock;
    size_t into = pos - block * kBlock;
    return before_[block] + (single_[block] ? into : utf8::count(s_.substr(block * kBlock, into)));
  }

 private:
  static constexpr size_t kBlock = 256;
  void build() {
    before_.reserve(s_.size() / kBlock + 1);
    single_.reserve(s_.size() / kBlock + 1);
    uint64_t chars = 0;
    for (size_t b = 0; b <= s_.size() / kBlock; ++b) {
      before_.push_back(chars);
      std::string_view block = s_.substr(b * kBlock, kBlock);
      size_t n = utf8::count(block);
      single_.push_back(n == block.size());
      chars += n;
    }
  }
  std::string_view s_;
  utf8::CharCounter ahead_;  // at the furthest lookup so far
  std::vector<uint64_t> before_;
  // Per block: one byte a character (no continuation bytes), so that its offsets need no count.
  std::vector<uint8_t> single_;
};

}  // namespace

Result<CompiledEntry> compile_entry(CallerPattern spec) {
  auto c = cache().get(spec.pattern);
  if (!c.ok()) return c.error();
  return CompiledEntry{std::move(spec), std::move(c).value()};
}

namespace {
// The entries whose windowed search sifts start positions: those the sieve serves.
bool sieved(const Prefilter& pf) { return pf.usable() && pf.windowed && sifts(pf); }
}  // namespace

uint8_t EntryPlan::of(const CompiledEntry& entry) {
  const CompiledPattern& cp = *entry.compiled;
  return static_cast<uint8_t>((cp.scanned.usable() ? kScanned : 0) | (cp.confirmed.usable() ? kConfirmed : 0) |
                              (cp.digit ? kDigit : 0) | (cp.prefilter.usable() ? kPrefilter : 0) |
                              (sieved(cp.prefilter) ? kSieved : 0));
}

EntryPlan::EntryPlan(std::span<const CompiledEntry* const> entries) {
  flags_.reserve(entries.size());
  for (const CompiledEntry* e : entries) flags_.push_back(of(*e));
}

std::shared_ptr<const EntryPlan> prepare_plan(std::span<const CompiledEntry* const> entries) {
  return std::make_shared<const EntryPlan>(entries);
}

std::shared_ptr<const StartClasses> prepare_starts(std::span<const CompiledEntry* const> entries) {
  std::vector<const Prefilter*> filters;
  filters.reserve(entries.size());
  for (const CompiledEntry* e : entries) {
    const Prefilter& pf = e->compiled->prefilter;
    filters.push_back(sieved(pf) ? &pf : nullptr);
  }
  return std::make_shared<const StartClasses>(filters);
}

std::shared_ptr<const LiteralSet> prepare_literals(std::span<const CompiledEntry* const> entries) {
  std::vector<const Prefilter*> filters;
  filters.reserve(entries.size());
  // Entry i's literals are filter i, its rarer ones filter entries.size() + i.
  for (const CompiledEntry* e : entries) filters.push_back(&e->compiled->scanned);
  for (const CompiledEntry* e : entries) filters.push_back(&e->compiled->confirmed);
  return std::make_shared<const LiteralSet>(filters);
}

Result<std::vector<Entity>> match_compiled(std::string_view text,
                                           std::span<const CompiledEntry* const> entries,
                                           std::vector<uint32_t>* entry_of,
                                           const LiteralSet* literals,
                                           Validator (*lookup)(std::string_view name),
                                           std::vector<size_t>* limited,
                                           std::vector<std::pair<size_t, size_t>>* bytes,
                                           bool text_checked,
                                           const StartClasses* starts,
                                           const EntryPlan* plan) {
  std::vector<Entity> out;
  if (bytes != nullptr) bytes->clear();
  if (entry_of != nullptr) entry_of->clear();
  if (limited != nullptr) limited->clear();
  if (text.empty() || entries.empty()) return out;
  // Searches skip the engine's own UTF-8 check, so the text is checked once here.
  if (!text_checked && !utf8::valid(text)) return Error::value("text is not valid UTF-8");

  // One pass finds the literal hits of every prefiltered entry, another the
  // runs of digits. Offsets are kept in 32 bits, so longer texts (and
  // QUELT_PREFILTER=off) run plainly.
  const char* env = std::getenv("QUELT_PREFILTER");
  bool use_prefilter = text.size() < (size_t{1} << 31) && !(env != nullptr && std::strcmp(env, "off") == 0);
  // Short texts sift the start positions of every entry at once;
  // QUELT_PREFILTER=windows keeps each entry's own windowed search.
  bool use_sieve = use_prefilter && starts != nullptr && starts->usable() && text.size() <= StartSieve::kMaxText &&
                   !(env != nullptr && std::strcmp(env, "windows") == 0);
  std::optional<LiteralScan> scan;
  std::optional<DigitRuns> digits;
  // Dense hits gain little over a plain search and would cost memory.
  size_t max_hits = text.size() / 32 + 256;
  if (use_prefilter && literals != nullptr) {
    scan.emplace(text, *literals, max_hits);
  } else if (use_prefilter) {
    std::vector<const Prefilter*> filters(2 * entries.size(), nullptr);
    for (size_t i = 0; i < entries.size(); ++i) {
      filters[i] = &entries[i]->compiled->scanned;
      filters[entries.size() + i] = &entries[i]->compiled->confirmed;
    }
    scan.emplace(text, filters, max_hits);
  }
  if (use_prefilter && std::any_of(entries.begin(), entries.end(), [](const CompiledEntry* e) {
        return e->compiled->digit || e->compiled->prefilter.digit_counted;
      })) {
    digits.emplace(text, text.size() / 16 + 256);
  }
  const DigitRuns* counted = digits && !digits->overflowed() ? &*digits : nullptr;
  std::optional<StartSieve> sieve;
  if (use_sieve) sieve.emplace(text, *starts);
  std::vector<uint64_t> allowed;

  // Entries whose windows come from the prefilter run a stretch of text at a
  // time, all of them over one stretch before the next: each pass over the
  // text and its digit runs then reads from cache.
  std::vector<RawMatch> raw;
  // Made only for a long text: even empty, a deque allocates.
  std::optional<std::deque<EntryScan>> scans;
  const bool blocked = text.size() > kBlockedFrom;
  if (blocked) scans.emplace();
  for (size_t i = 0; i < entries.size(); ++i) {
    // Most entries are ruled out by their flags and the scans alone, before the entry is read.
    const uint8_t flags = plan != nullptr ? (*plan)[i] : EntryPlan::of(*entries[i]);
    const bool digit = (flags & EntryPlan::kDigit) != 0;
    const std::vector<uint32_t>* hits =
        use_prefilter && (flags & EntryPlan::kScanned) != 0 ? &scan->hits(i) : nullptr;
    const DigitRuns* runs = digit ? counted : nullptr;
    if (use_prefilter && (flags & EntryPlan::kConfirmed) != 0 && !scan->overflowed(entries.size() + i) &&
        scan->hits(entries.size() + i).empty()) {
      continue;  // none of its rarer literals occurs
    }
    const bool everywhere = !use_prefilter || (flags & EntryPlan::kPrefilter) == 0 ||
                            (hits != nullptr && scan->overflowed(i)) || (digit && runs == nullptr);
    if (!everywhere && (hits == nullptr || hits->empty()) && (runs == nullptr || runs->runs().empty())) {
      continue;  // a required literal never occurs: the entry cannot match
    }
    const auto index = static_cast<uint32_t>(i);
    const CallerPattern& spec = entries[i]->spec;
    Validator (*find)(std::string_view) = entries[i]->lookup != nullptr ? entries[i]->lookup : lookup;
    const CompiledPattern& cp = *entries[i]->compiled;
    const Regex& re = *cp.re;
    const Prefilter& pf = cp.prefilter;
    std::optional<WindowFeed> feed;
    const std::vector<uint64_t>* sifted = nullptr;
    if (everywhere) {
      // searched at every position
    } else if (sieve && (flags & EntryPlan::kSieved) != 0) {
      if (!sieve->allowed(i, pf, hits, runs, allowed)) continue;  // no start position can begin a match
      sifted = &allowed;
    } else if (pf.windowed) {
      feed.emplace(text, pf, hits, runs, counted);
    } else if (pf.run_before && hits != nullptr) {
      feed.emplace(WindowFeed::runs(text, pf, *hits));
    }
    if (blocked) {
      scans->emplace_back(text, spec, index, re, pf, std::move(feed), sifted, find, use_prefilter);
      continue;
    }
    EntryScan one(text, spec, index, re, pf, std::move(feed), sifted, find, use_prefilter);
    one.run(SIZE_MAX, raw);
    if (one.gave_up() && limited != nullptr) limited->push_back(i);
  }
  for (size_t bound = kScanBlock; scans && !scans->empty(); bound += kScanBlock) {
    const bool last = bound >= text.size();
    for (EntryScan& one : *scans) one.run(last ? SIZE_MAX : bound, raw);
    if (!last) continue;
    for (const EntryScan& one : *scans) {
      if (one.gave_up() && limited != nullptr) limited->push_back(one.index());
    }
    break;
  }
  // The hits, digit runs and windows are done with: freed before the
  // entities are built, where a long text peaks.
  scans.reset();
  sieve.reset();
  scan.reset();
  digits.reset();
  std::vector<uint64_t>().swap(allowed);
  // Grown by doubling; the entities built from it come next, beside it.
  raw.shrink_to_fit();
  // Each entry's matches start at increasing positions, so (start, entry)
  // orders them as scanning the entries one after another would, equal
  // starts in entry order; byte order is code-point order.
  std::stable_sort(raw.begin(), raw.end(), [](const RawMatch& a, const RawMatch& b) {
    return a.start != b.start ? a.start < b.start : a.entry < b.entry;
  });
  CodePointIndex chars(text);
  out.reserve(raw.size());
  std::vector<uint32_t> owner;
  if (entry_of != nullptr) owner.reserve(raw.size());
  if (bytes != nullptr) bytes->reserve(raw.size());
  for (const RawMatch& m : raw) {
    Entity& ent = out.emplace_back();
    ent.text.assign(text.substr(m.start, m.end - m.start));
    ent.type = entries[m.entry]->spec.type;
    ent.start = chars.at(m.start);
    ent.end = chars.at(m.end);
    ent.confidence = m.refused ? kRefusedConfidence : 1.0;
    ent.layer = 0;
    if (entry_of != nullptr) owner.push_back(m.entry);
    if (bytes != nullptr) bytes->emplace_back(m.start, m.end);
  }
  if (entry_of != nullptr) *entry_of = std::move(owner);
  return out;
}

Result<std::vector<Entity>> match_patterns(std::string_view text,
                                           const std::vector<CallerPattern>& entries) {
  return match_patterns(text, entries, find_validator);
}

Result<std::vector<Entity>> match_patterns(std::string_view text,
                                           const std::vector<CallerPattern>& entries,
                                           Validator (*lookup)(std::string_view name)) {
  Result<MatchReport> report = match_patterns_reporting(text, entries, lookup);
  if (!report) return report.error();
  return std::move(report->matches);
}

Result<MatchReport> match_patterns_reporting(std::string_view text,
                                             const std::vector<CallerPattern>& entries,
                                             Validator (*lookup)(std::string_view name)) {
  MatchReport report;
  if (text.empty() || entries.empty()) return report;
  std::vector<CompiledEntry> compiled;
  compiled.reserve(entries.size());
  for (const CallerPattern& entry : entries) {
    auto c = compile_entry(entry);
    if (!c.ok()) return c.error();
    compiled.push_back(std::move(c).value());
  }
  std::vector<const CompiledEntry*> ptrs;
  ptrs.reserve(compiled.size());
  for (const CompiledEntry& c : compiled) ptrs.push_back(&c);
  auto matches = match_compiled(text, ptrs, nullptr, nullptr, lookup, &report.limited);
  if (!matches) return matches.error();
  report.matches = std::move(*matches);
  return report;
}

PatternCacheStats pattern_cache_stats() { return cache().stats(); }

size_t pattern_cache_size() { return cache().stats().entries; }

}  // namespace quelt
