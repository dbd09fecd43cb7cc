// The Restorer: a redaction key compiled once for restoring many answers,
// tolerant of the forms models rewrite replacements into.
//
// A replacement is found in every form its class allows (replacement_forms.h)
// and its original is put back exactly as the user wrote it. A replacement
// whose edge is a letter or digit is only restored where that edge does not
// run on into another word character ("919999557271" keeps its digits),
// unless the texts that were sent held it run on the same way. Digit
// replacements may follow a "+86", "0086", "+1" or "001" country code.
// Where several forms start at one place the longest wins; an earlier start
// wins over a later one; restored text is not scanned again.
//
// A Restorer is immutable after build and safe to share between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/restore/replacement_forms.h"
#include "core/restore/sent_record.h"
#include "core/util/multi_match.h"
#include "core/util/result.h"

namespace quelt {

class Restorer {
 public:
  struct Entry {
    std::string replacement;
    std::string original;
    uint32_t group;  // index of the key entry (aliases share their fake's)
    FormClass cls;
    std::string key;  // form_key of the replacement; empty when that is the replacement itself
    bool glued_left = false;   // sent with a word character right before it
    bool glued_right = false;  // sent with a word character right after it
    bool alias = false;        // another written form of its key entry's fake
  };

  // A replacement found in a text, in source bytes.
  struct Found {
    size_t start;
    size_t end;
    uint32_t entry;
  };

  enum class Refusal { kRunsOn, kWrittenDifferently };
  struct Refused {
    size_t start;
    size_t end;
    uint32_t entry;
    Refusal why;
  };

  struct Scan {
    std::vector<Found> found;      // in text order, never overlapping
    std::vector<Refused> refused;  // where a form occurs but may not be restored
    size_t settled = 0;            // source bytes [from, settled) are decided
  };

  // key: replacement -> original (empty replacements are ignored); aliases:
  // fake -> other written forms, each restored to its fake's original;
  // sent: the texts the replacements were placed in; display_marker as for
  // strip_display_markers (nullopt: markers are left in the text).
  // Fails (internal) only when the reserved-range scanner cannot be built.
  static Result<std::unique_ptr<Restorer>> build(
      const std::vector<std::pair<std::string, std::string>>& key,
      const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
      const std::vector<std::string_view>& sent, std::optional<std::string_view> display_marker);

  // The same without the sent texts: what they held comes from record_sent.
  // Without `with_forms` it only summarises texts (it restores nothing), and is
  // cheaper to build.
  static Result<std::unique_ptr<Restorer>> build(
      const std::vector<std::pair<std::string, std::string>>& key,
      const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
      std::optional<std::string_view> display_marker, bool with_forms = true);

  // Adds what texts sent to the model held to `into`. Text i counts the
  // first known[i] key entries only (all when known is shorter). Fails
  // (internal) only when the reserved-range scanner cannot be built.
  Status summarize(const std::vector<std::string_view>& texts, const std::vector<size_t>& known,
                   SentRecord& into) const;

  // Takes in what the sent texts held; called before the Restorer is shared.
  void record_sent(const SentRecord& record);

  // What the sent texts held, per key entry (aliases counted with their fake).
  struct Tally {
    std::vector<uint64_t> counts;
    std::vector<bool> known;  // the count covers every text the entry was placed in
    std::vector<std::string> addresses;
  };
  Tally tally(const SentRecord& record) const;
  // The use of entry i that `record` holds (nullptr: none).
  const SentUse* use_in(const SentRecord& record, size_t i) const;
  const Tally& sent() const { return sent_; }

  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;

  // Finds the replacements in text that start at or after byte `from` (the
  // bytes before it are context: they decide boundaries only). With
  // open_end, text may still grow: only what no later text can change is
  // reported, and `settled` says how far that reaches. Texts of 4 GiB or
  // more fail (value error).
  Result<Scan> scan(std::string_view text, size_t from, bool open_end, bool want_refused) const;

  // text[from, to) with the found replacements put back (found must lie in
  // that stretch).
  std::string splice(std::string_view text, size_t from, size_t to,
                     const std::vector<Found>& found) const;

  // The whole restore: markers stripped, replacements put back, English
  // verbs repaired after a restored "I" when the key replaced a pronoun.
  Result<std::string> restore(std::string_view text) const;

  const std::vector<Entry>& entries() const { return entries_; }
  size_t groups() const { return groups_; }
  // The resolved display marker ("" when markers are left alone).
  const std::string& marker() const { return marker_; }
  bool repairs_grammar() const { return grammar_; }
  // False when no replacement can begin at any byte of s, in any form.
  bool may_begin_form(std::string_view s) const;
  // What a stream has read of its held text on the way to a folded form.
  struct OpenRun {
    MultiMatcher::Prefix at;
    size_t len = 0;  // bytes of the held text read
    char last = 0;   // the last of them, folded
  };
  // True when held + more (text that follows a stream's context) folds to
  // itself but for case and all of it may still begin a form: a scan with an
  // open end from its start decides nothing yet. run stands for the first
  // run.len bytes of held (a new OpenRun for none) and reads on; after true
  // it stands for held + more. False when unsure.
  bool still_open(OpenRun& run, std::string_view held, std::string_view more) const;
  // Length of the longest end of text that folds to itself but for case and
  // may still begin a form; 0 when there is none or it is unsure.
  size_t open_tail(std::string_view text) const;
  // Length in bytes of the longest folded form and of the longest replacement.
  size_t longest_form() const { return longest_; }
  // Reserved-range values that the sent texts hold (sorted): an answer that
  // repeats them invents nothing.
  const std::vector<std::string>& sent_reserved() const { return sent_reserved_; }

 private:
  Restorer() = default;

  enum class Edge { kOk, kRunsOn, kUnknown };
  // kUnknown: with an open end, the text after `end` is too short to tell.
  Edge edges(std::string_view text, std::string_view folded_before, size_t start, size_t end,
             const Entry& e, bool open_end) const;
  Edge left_edge(std::string_view text, std::string_view folded_before, size_t start, const Entry& e) const;
  Edge right_edge(std::string_view text, size_t end, const Entry& e, bool open_end) const;

  std::vector<Entry> entries_;
  size_t groups_ = 0;
  // Folded forms: the matcher's pattern i is form i, restoring to any of
  // form_ids_[form_first_id_[i] .. form_first_id_[i + 1]) (first accepted
  // wins). The forms themselves live in the matcher only.
  std::vector<uint32_t> form_first_id_;
  std::vector<uint32_t> form_ids_;
  std::optional<MultiMatcher> folded_matcher_;
  // Replacements that cannot be folded, looked for as written: raw pattern
  // i restores to entry raw_entry_[i].
  std::vector<uint32_t> raw_entry_;
  std::optional<MultiMatcher> raw_matcher_;
  std::array<bool, 256> form_first_{};
  std::vector<bool> form_pairs_ = std::vector<bool>(1 << 16);  // first two bytes of some form
  std::array<bool, 256> raw_first_{};
  size_t longest_ = 0;
  std::vector<std::string> sent_reserved_;
  Tally sent_;
  std::string marker_;
  bool grammar_ = false;
};

}  // namespace quelt
