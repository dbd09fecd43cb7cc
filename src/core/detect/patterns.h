// The pattern matcher: runs an ordered list of pattern entries over one text
// and returns every match, sorted by start, with offsets in code points.
//
// Compiled expressions are kept in one process-wide cache keyed by the exact
// pattern text and guarded by a mutex; repeated calls with the same patterns
// compile nothing. The cache holds at most about kPatternCacheBytes and drops
// the least recently used expressions beyond that. match_patterns is safe to
// call from several threads at once.
//
// Each cached pattern carries a literal prefilter (prefilter.h): one pass
// over the text finds the literals that every match of an entry must
// contain; an entry whose literals never occur is not searched, and where it
// is provably equivalent only start positions near a literal are tried. The
// results are exactly those of the plain search, which the environment
// variable QUELT_PREFILTER=off selects (read on every call).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/entity.h"
#include "core/detect/validators.h"
#include "core/util/result.h"

namespace quelt {

// One caller pattern entry (one pattern dictionary).
struct CallerPattern {
  std::string type;                      // entity type of every match
  std::string pattern;                   // regular expression (see regex.h for the dialect)
  std::optional<std::string> group;      // named group that holds the value
  std::optional<std::string> validator;  // validator name (validators.h); unknown names are ignored
  bool check_context = false;            // drop version/order numbers and arithmetic operands
};

// Runs every entry over text (valid UTF-8) in list order and returns the
// matches stably sorted by start: equal starts keep entry order, then
// position order. Each match has layer 0 and confidence 1.0, or 0.3 when the
// entry's validator refuses its text.
//
// An empty text or an empty list returns an empty list without compiling.
// Fails with "Invalid regex: <engine message>" when a pattern does not
// compile (nothing is returned then), and with a value failure when text is
// not valid UTF-8. A start position whose search runs out of its step
// budget is skipped and the scan resumes after it; after 64 such positions
// in one call the entry's scan ends, keeping the matches found before.
Result<std::vector<Entity>> match_patterns(std::string_view text,
                                           const std::vector<CallerPattern>& entries);

// The same, with validator names looked up by `lookup` instead of the
// module's registry (for tables that use more validators than it holds).
Result<std::vector<Entity>> match_patterns(std::string_view text,
                                           const std::vector<CallerPattern>& entries,
                                           Validator (*lookup)(std::string_view name));

struct CompiledPattern;

// An entry with its compiled expression, for callers that run the same
// entries over many texts: compiling once spares the cache lookups.
struct CompiledEntry {
  CallerPattern spec;
  std::shared_ptr<const CompiledPattern> compiled;
  // Finds this entry's validator by name; null: the caller's lookup.
  Validator (*lookup)(std::string_view name) = nullptr;
};

// Compiles one entry (through the shared cache); fails as match_patterns does.
Result<CompiledEntry> compile_entry(CallerPattern spec);

class LiteralSet;
class StartClasses;

// What match_compiled asks of each entry before it searches, packed one byte
// an entry: the entries that a text rules out early are then never read.
// Immutable after construction and safe to share between threads.
class EntryPlan {
 public:
  static constexpr uint8_t kScanned = 1;     // its literals are scanned for
  static constexpr uint8_t kConfirmed = 2;   // its rarer literals must occur
  static constexpr uint8_t kDigit = 4;       // its windows come from digit runs
  static constexpr uint8_t kPrefilter = 8;   // its prefilter is usable
  static constexpr uint8_t kSieved = 16;     // the start sieve serves it

  explicit EntryPlan(std::span<const CompiledEntry* const> entries);
  uint8_t operator[](size_t i) const { return flags_[i]; }
  static uint8_t of(const CompiledEntry& entry);

 private:
  std::vector<uint8_t> flags_;
};

std::shared_ptr<const EntryPlan> prepare_plan(std::span<const CompiledEntry* const> entries);

// The literals of the entries' prefilters, prepared for match_compiled.
std::shared_ptr<const LiteralSet> prepare_literals(std::span<const CompiledEntry* const> entries);

// The first bytes of the entries' windowed searches, prepared for
// match_compiled's sieve of start positions over short texts.
std::shared_ptr<const StartClasses> prepare_starts(std::span<const CompiledEntry* const> entries);

// match_patterns over compiled entries: one literal pass and one offset
// index serve them all. When entry_of is given it receives, per returned
// match, the index of the entry that found it. `literals`, when given, must
// come from prepare_literals over these very entries; `lookup` finds the
// validators by name; `limited`, when given, receives the indices of the
// entries that skipped a start position for running out of steps; `bytes`,
// when given, receives per returned match its byte span in text. With
// `text_checked`, the caller vouches that text is valid UTF-8. `starts`,
// when given, must come from prepare_starts over these very entries, and
// `plan` from prepare_plan.
Result<std::vector<Entity>> match_compiled(std::string_view text,
                                           std::span<const CompiledEntry* const> entries,
                                           std::vector<uint32_t>* entry_of,
                                           const LiteralSet* literals = nullptr,
                                           Validator (*lookup)(std::string_view name) = find_validator,
                                           std::vector<size_t>* limited = nullptr,
                                           std::vector<std::pair<size_t, size_t>>* bytes = nullptr,
                                           bool text_checked = false,
                                           const StartClasses* starts = nullptr,
                                           const EntryPlan* plan = nullptr);


struct MatchReport {
  std::vector<Entity> matches;  // as match_patterns returns them
  std::vector<size_t> limited;  // ascending indices of entries that skipped a start position
};

// As match_patterns, also naming the entries that ran out of steps somewhere,
// so that a caller can say which patterns may have missed a match.
Result<MatchReport> match_patterns_reporting(std::string_view text,
                                             const std::vector<CallerPattern>& entries,
                                             Validator (*lookup)(std::string_view name) = find_validator);

// Bound of the compiled-pattern cache: far above the built-in tables (about
// 1 MB), so only callers with many distinct patterns see evictions.
inline constexpr size_t kPatternCacheBytes = size_t{32} << 20;

struct PatternCacheStats {
  size_t entries = 0;
  size_t bytes = 0;  // estimated memory held by the entries
};
PatternCacheStats pattern_cache_stats();
// Number of compiled expressions in the cache (for tests and benchmarks).
size_t pattern_cache_size();

}  // namespace quelt
