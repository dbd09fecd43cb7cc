// The replace orchestrator: decides one replacement per distinct original
// (pseudonym code, label, mask, fixed text, kept value or realistic fake),
// substitutes every entity span in one splice over the text, and returns the
// key from each replacement back to its original. Everything a call builds
// lives for that call only; no global state, no locks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/detect/entity.h"
#include "core/fake/fakers.h"
#include "core/fake/mersenne.h"
#include "core/fake/pseudonym.h"
#include "core/util/result.h"
#include "core/fake/seed.h"

namespace quelt {

// Source of fakes of the realistic strategy when no built-in faker is named.
enum class FakerChoice { kNone, kBuiltin, kCustom };

// Per-type treatment; the defaults are those of a type whose record leaves a field out.
struct TypeInfo {
  std::string strategy = "remove";
  std::string default_strategy = "remove";  // used when a "keep" request is refused
  std::string prefix;                       // of this type's pseudonym codes
  std::string default_category_label;
  std::optional<std::string> replacement;   // fixed text of "remove"
  std::optional<std::string> label;         // label of "category"
  FakerChoice faker = FakerChoice::kNone;
  std::string faker_name;                   // for FakerChoice::kBuiltin
  uint64_t visible_prefix = 0;              // passed to mask_value
  uint64_t visible_suffix = 0;
  bool prefix_overridden = false;           // "pseudonym" uses `prefix`, not the shared one
};

// Supplier of custom fakes: a fake for (type, original) drawn from a
// generator seeded with `seed`, or a failure message (kValue).
class FakerFactory {
 public:
  virtual ~FakerFactory() = default;
  virtual Result<Fake> fake(std::string_view type, std::string_view original,
                            const Seed& seed) = 0;
};

// A key kept indexed from call to call (a conversation's), so that a call
// costs time for its own entities, not for the whole key.
struct KeyIndex {
  KeyEntries entries;
  std::unordered_set<std::string> used;                  // every replacement of entries
  std::unordered_map<std::string, std::string> reverse;  // original -> its first replacement
  // Per label, the form where the next collision search may start (forms
  // before it are taken), so that numbered labels do not rescan every turn.
  std::unordered_map<std::string, uint32_t> label_hints;
  // Per seed, the state its pseudonym generator ended in (for ResumingSources).
  std::map<uint64_t, Mt19937> generator_states;
  // Appends entries in order and indexes them.
  void append(const KeyEntries& more);
};

struct ReplaceRequest {
  std::string_view text;
  std::vector<Entity> entities;  // code-point spans, in the caller's order
  std::unordered_map<std::string, TypeInfo> type_info;
  std::string person_prefix = "P";
  std::string org_prefix = "O";
  std::optional<std::string> unified_prefix;  // an empty one counts as given
  std::unordered_set<std::string> keep_whitelist;
  SaltInput salt;
  std::optional<KeyEntries> key;        // key of an earlier redaction to extend
  // Instead of key: an indexed earlier key. It is read in place (the call
  // adds to its used set and takes the additions back before returning), and
  // the result's key then holds this call's entries only.
  KeyIndex* earlier_index = nullptr;
  // Borrowed for the call alone: replace calls it while it runs and keeps no
  // pointer afterwards. Null: no factory.
  FakerFactory* faker_factory = nullptr;
  // Scale fallbacks, off for the plain orchestrator: labels numbered on past
  // "(9999)" instead of failing, and the type's pseudonym code for a value
  // whose realistic fakes were all taken already.
  bool unbounded_labels = false;
  bool codes_when_fakes_run_out = false;
};

struct ReplaceResult {
  std::string redacted;
  KeyEntries key;  // the incoming entries, then this call's, in decision order
  std::vector<std::pair<std::string, std::vector<std::string>>> aliases;  // fake -> other forms
  bool keep_downgraded = false;
  uint64_t labels_past_limit = 0;  // labels numbered past "(9999)"
  std::unordered_map<std::string, uint32_t> label_hints;  // for an indexed key's next call
  std::vector<std::pair<std::string, uint64_t>> coded_types;  // type -> values given codes
};

// Redacts request.text. Numbers of pseudonym codes come from `sources`.
// A failure ends the call with nothing returned: kValue for the strategy
// errors (unknown faker, missing factory, unique-fake exhaustion, salt
// resolution, factory failures), kInternal for collision exhaustion and
// generator failures. The request is only read.
Result<ReplaceResult> replace(const ReplaceRequest& request, NumberSourceFactory& sources);

// The substitution pass alone: applies each (start, end, replacement) in the
// given order, keeping the code points before min(start, n), then the
// replacement, then, when end < n, those from end on (n = current length).
// Callers pass spans by descending start; other orders apply the same steps in that order.
struct Splice {
  uint64_t start;
  uint64_t end;
  std::string_view replacement;
};
std::string splice_spans(std::string_view text, const std::vector<Splice>& spans);

}  // namespace quelt
