// The one wrapper around the regular-expression engine (PCRE2 with JIT).
//
// Dialect: UTF and Unicode properties (\d, \w, \s, \b are Unicode-aware and
// caseless matching uses simple case folding), `$` only at the very end,
// `.` not matching a line feed, parentheses nested at most 250 deep, and a
// budget of 1,000,000 backtracking steps per search. `\uXXXX` and `\u{...}`
// are accepted and rewritten to PCRE2's `\x{...}` before compiling.
//
// Engine notes, where PCRE2 10.42 differs from other Unicode engines:
// - `\w` is letters, numbers and underscore; combining marks (Mn) and
//   connector punctuation other than `_` are not word characters, so `\b`
//   can fall between a base letter and its combining mark.
// - `{,n}` is read as literal text, not as `{0,n}`: write `{0,n}`.
// - `\Z` also matches before a final line feed; `\z` is the absolute end.
// - `\s` takes U+180E but not U+001C..U+001F, which Python's `re` counts as
//   space; caseless `[a-z]` does not take U+0130 or U+0131, which `re` lets in.
//   No built-in pattern depends on either.
// - The step budget does not count characters taken by one repeated class
//   (such as `\w+` before `\s`), so a pattern that rescans a long run from
//   every start position is quadratic without ever exhausting it.
//
// A compiled Regex is immutable and safe to share between threads; MatchData
// belongs to one search at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/util/result.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace quelt {

class Regex;

// Capture storage for searches with one Regex.
class MatchData {
 public:
  explicit MatchData(const Regex& re);
  ~MatchData();
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;

  // Byte span of capture group i (0 is the whole match) of the last
  // successful search, or nullopt when the group did not take part.
  std::optional<std::pair<size_t, size_t>> group(int i) const;

 private:
  friend class Regex;
  pcre2_real_match_data_8* md_;
  uint32_t groups_;  // of the expression it serves; a reused md_ may hold more
  bool pooled_;      // md_ came from, and goes back to, this thread's pool
};

class Regex {
 public:
  enum class Outcome { kMatch, kNoMatch, kError };

  // Compiles pattern in the dialect above. On failure the message is the
  // engine's description of the error and its offset.
  static Result<std::shared_ptr<const Regex>> compile(std::string_view pattern);
  // As compile; with offset_limit the expression also accepts search_until.
  static Result<std::shared_ptr<const Regex>> compile(std::string_view pattern, bool offset_limit);

  // Like compile, for short literal patterns of the program whose failure can
  // only be a programming error: it prints the engine's message to stderr and
  // aborts, which the first test run shows. Patterns built from data or
  // tables use compile and report an internal error instead.
  static std::shared_ptr<const Regex> compile_fixed(std::string_view pattern);

  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Leftmost match starting at or after byte `from` of subject, which must be
  // valid UTF-8 with `from` on a character boundary; look-behind sees the
  // whole subject. kError means the step budget ran out (or another engine
  // error): callers treat it as the end of the scan.
  Outcome search(std::string_view subject, size_t from, MatchData& md) const;

  // As search, but the match must start at or before byte `limit`; only for
  // expressions compiled with offset_limit.
  Outcome search_until(std::string_view subject, size_t from, size_t limit, MatchData& md) const;

  // As search, but the match must start exactly at `from`.
  Outcome match_at(std::string_view subject, size_t from, MatchData& md) const;

  // Convenience: true when there is a match anywhere in subject (errors count as none).
  bool contains(std::string_view subject) const;

  // Number of the named group, or -1 when the pattern has no such group.
  int group_number(std::string_view name) const;
  int capture_count() const;
  // Bytes held by the compiled expression, its JIT code included.
  size_t memory_bytes() const;

  // Rewrites \uXXXX and \u{...} to \x{...}, leaving escaped backslashes and
  // \Q...\E quoting alone. Exposed for tests.
  static std::string rewrite_unicode_escapes(std::string_view pattern);

 private:
  explicit Regex(pcre2_real_code_8* code);
  Outcome run(std::string_view subject, size_t from, MatchData& md, uint32_t options,
             size_t limit) const;
  friend class MatchData;
  pcre2_real_code_8* code_;
  // Asked of the engine once: every MatchData needs them.
  uint32_t captures_ = 0;
  bool jitted_ = false;
  bool offset_limited_ = false;  // compiled with PCRE2_USE_OFFSET_LIMIT
};

// Escapes s for use as a literal in a pattern: a backslash before each of
// # $ ( ) * + . ? [ \ ] ^ { | } and nothing else.
std::string escape_pattern(std::string_view s);

}  // namespace quelt
