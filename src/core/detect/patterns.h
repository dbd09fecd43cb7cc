// The pattern matcher: runs an ordered list of pattern entries over one text
// and returns every match, sorted by start, with offsets in code points.
//
// Compiled expressions are kept for the life of the process in one cache
// keyed by the exact pattern text and guarded by a mutex; repeated calls with
// the same patterns compile nothing. match_patterns is safe to call from
// several threads at once.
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
// not valid UTF-8. A search that runs out of its step budget silently ends
// that entry's scan, keeping the matches found before it.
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

// The literals of the entries' prefilters, prepared for match_compiled.
std::shared_ptr<const LiteralSet> prepare_literals(std::span<const CompiledEntry* const> entries);

// match_patterns over compiled entries: one literal pass and one offset
// index serve them all. When entry_of is given it receives, per returned
// match, the index of the entry that found it. `literals`, when given, must
// come from prepare_literals over these very entries; `lookup` finds the
// validators by name.
Result<std::vector<Entity>> match_compiled(std::string_view text,
                                           std::span<const CompiledEntry* const> entries,
                                           std::vector<uint32_t>* entry_of,
                                           const LiteralSet* literals = nullptr,
                                           Validator (*lookup)(std::string_view name) = find_validator);

// Number of compiled expressions in the cache (for tests and benchmarks).
size_t pattern_cache_size();

}  // namespace quelt
