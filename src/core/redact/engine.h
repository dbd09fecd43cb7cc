// The redaction engine: a Redactor's configuration compiled once (pattern
// tables for every language, strategies, salt, confidence floor, extra
// patterns, keep whitelist), and one redaction as a single call: language
// detection, detection, default strategies, replace and the clash search.
//
// An Engine is immutable after creation and safe to share between threads;
// a call touches no global state beyond the shared pattern cache. Numbers of
// pseudonym codes are drawn natively, as the interpreter's seeded
// generator draws them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/detect/entity.h"
#include "core/detect/term_list.h"
#include "core/detect/patterns.h"
#include "core/redact/replace.h"
#include "core/util/result.h"

namespace quelt {

// A caller's strategy for one type; fields left out keep the type's default.
struct StrategyChoice {
  std::string strategy;
  std::optional<std::string> label, replacement, prefix, faker_name;
  std::optional<uint64_t> visible_prefix, visible_suffix;
};

struct EngineConfig {
  // Tables run besides "shared"; nullopt: chosen per text.
  std::optional<std::vector<std::string>> languages;
  // The package's detection tables (product_tables.h, with their validators
  // and precision rules, chosen by evidence, values found once repeated), or
  // exactly the built-in ones.
  bool product_tables = true;
  bool self_reference = false;  // report first-person words
  std::unordered_map<std::string, StrategyChoice> strategies;
  SaltInput salt;
  double min_confidence = 0.5;
  std::unordered_set<std::string> keep_whitelist;
  std::vector<CallerPattern> patterns;                            // the caller's extra patterns
  std::unordered_map<std::string, std::string> pattern_labels;  // their type -> label
  std::unordered_set<std::string> custom_faker_types;
  // Upper-case forms of types that are not ASCII (ASCII ones are folded here).
  std::unordered_map<std::string, std::string> upper_names;
  // Allow list: an entity whose text is one of allow_values, or that lies
  // inside an occurrence of one or a match of allow_patterns, is not replaced.
  std::vector<std::string> allow_values;
  std::vector<CallerPattern> allow_patterns;
  // Deny list: deny_terms[i] is always replaced, as type deny_types[i]; the
  // matches of deny_patterns too, as their type. deny_labels: category labels.
  std::vector<std::string> deny_terms, deny_types;
  std::vector<CallerPattern> deny_patterns;
  std::unordered_map<std::string, std::string> deny_labels;
};

struct EngineRequest {
  std::string_view text;                    // valid UTF-8
  const KeyEntries* earlier_key = nullptr;  // replacement -> original of earlier turns
  // Or the earlier turns' key held indexed (a conversation's): a call then
  // costs time for its own text only, and on success its entries are appended.
  KeyIndex* session = nullptr;
  const std::vector<Entity>* detected = nullptr;  // spans of the caller's detectors
  const std::unordered_map<std::string, std::string>* upper_names = nullptr;  // of their types
  FakerFactory* faker_factory = nullptr;    // for the custom faker types
};

// One note about a redaction: what happened, to which type, how many
// distinct values; never a value.
struct EngineWarning {
  std::string kind;  // "label_fallback", "realistic_fallback", "replacement_in_text",
                     // "label_numbering_continued", "fakes_ran_out", "keep_refused"
  std::optional<std::string> type;
  uint64_t count = 0;
};

struct EngineResult {
  std::string text;
  KeyEntries key;  // this call's entries only, in decision order
  std::vector<std::pair<std::string, std::vector<std::string>>> aliases;  // this call's
  std::vector<Entity> entities;
  std::vector<EngineWarning> warnings;
  std::vector<std::string> languages;
  bool keep_refused = false;  // the last warning says so; callers raise it as a security warning
  // Ascending indices into the config's patterns of those that ran out of
  // steps at some start position and so may have missed a value there.
  std::vector<uint32_t> limited_patterns;
};

class Engine {
 public:
  // Compiles the tables and patterns; fails as match_patterns does on a
  // pattern that does not compile, or internally on a broken table.
  static Result<std::shared_ptr<const Engine>> create(EngineConfig config);

  // The language tables that run over text (besides "shared").
  std::vector<std::string> languages_of(std::string_view text) const;

  // The entities redact would replace.
  Result<std::vector<Entity>> detect(std::string_view text, const std::vector<Entity>* detected) const;

  // One redaction. Fails (kValue) where a chosen strategy cannot be
  // applied, or with the custom faker's failure.
  Result<EngineResult> redact(const EngineRequest& request) const;

  struct Table;      // one compiled table
  struct Selection;  // the entries that run for one choice of languages

 private:
  explicit Engine(EngineConfig config) : config_(std::move(config)) {}
  struct Detected;
  Result<Detected> run_detection(std::string_view text, const std::vector<std::string>& langs,
                                 const std::vector<Entity>* detected) const;
  std::string upper(std::string_view type, const EngineRequest* request) const;
  std::shared_ptr<const Selection> selection(const std::vector<std::string>& langs) const;

  // Applies the allow and deny lists to what the tables and detectors found.
  Status apply_lists(std::string_view text, Detected& found) const;

  EngineConfig config_;
  std::unique_ptr<const TermList> allow_terms_, deny_terms_;  // built once from the config's strings
  std::unordered_set<std::string> allow_values_;
  std::vector<std::shared_ptr<const Table>> tables_;  // "shared" first, then each language, then the patterns
  // Built on first use for each choice of languages (not packed below); entries are never removed.
  mutable std::mutex selections_mu_;
  mutable std::map<std::vector<std::string>, std::shared_ptr<const Selection>> selections_;
  // Those whose languages are all language tables, by their table numbers, four bits each
  // in order: a redaction finds its own without comparing strings.
  mutable std::unordered_map<uint64_t, std::shared_ptr<const Selection>> packed_selections_;
};

}  // namespace quelt
