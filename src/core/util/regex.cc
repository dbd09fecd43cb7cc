#include "core/util/regex.h"

#include <pcre2.h>

#include <cstdlib>
#include <cstdio>
#include <vector>

namespace quelt {
namespace {

// \C matches one byte and could end a match inside a character.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
constexpr uint32_t kParensNestLimit = 250;
// The fuzz build lowers it so that searches which hit the limit stay cheap enough to explore.
#ifndef QUELT_MATCH_LIMIT
#define QUELT_MATCH_LIMIT 1000000
#endif
constexpr uint32_t kMatchLimit = QUELT_MATCH_LIMIT;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Per-thread match context and JIT stack: the default 32 KB JIT stack is too
// small for some table patterns, and a failed JIT search would look like "no match".
struct ThreadMatchState {
  pcre2_match_context* mctx = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  ThreadMatchState() {
    mctx = pcre2_match_context_create(nullptr);
    if (mctx == nullptr) std::abort();
    pcre2_set_match_limit(mctx, kMatchLimit);
    jit_stack = pcre2_jit_stack_create(64 * 1024, 8 * 1024 * 1024, nullptr);
    if (jit_stack != nullptr) pcre2_jit_stack_assign(mctx, nullptr, jit_stack);
    // A second context for searches with a start limit, so the first never carries one.
    limited = pcre2_match_context_copy(mctx);
    if (limited == nullptr) std::abort();
  }
  ~ThreadMatchState() {
    pcre2_match_context_free(limited);
    if (jit_stack != nullptr) pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(mctx);
  }
  pcre2_match_context* limited = nullptr;
};

ThreadMatchState& owned_match_state() {
  thread_local ThreadMatchState state;
  return state;
}

// Through a pointer that needs no guard, a search reads the thread's storage once.
ThreadMatchState& match_state() {
  constinit thread_local ThreadMatchState* state = nullptr;
  if (state == nullptr) [[unlikely]] state = &owned_match_state();
  return *state;
}

// Capture storage outlives the searches it served: each thread keeps a few
// blocks of one size for the next MatchData, instead of an allocation per scan.
constexpr uint32_t kPooledPairs = 32;
constexpr size_t kPoolMax = 16;
struct MatchDataPool {
  std::vector<pcre2_match_data*> free;
  MatchDataPool() { free.reserve(kPoolMax); }  // returning a block never allocates
  ~MatchDataPool() {
    for (pcre2_match_data* md : free) pcre2_match_data_free(md);
  }
};

MatchDataPool& match_data_pool() {
  thread_local MatchDataPool pool;
  return pool;
}

}  // namespace

std::string Regex::rewrite_unicode_escapes(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  size_t i = 0, n = p.size();
  while (i < n) {
    char c = p[i];
    if (c != '\\' || i + 1 >= n) {
      out.push_back(c);
      ++i;
      continue;
    }
    char next = p[i + 1];
    if (next == 'Q') {
      // Quoted run: copied verbatim up to and including \E.
      size_t end = p.find("\\E", i + 2);
      size_t stop = end == std::string_view::npos ? n : end + 2;
      out.append(p.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (next == 'u') {
      if (i + 6 <= n && is_hex(p[i + 2]) && is_hex(p[i + 3]) && is_hex(p[i + 4]) &&
          is_hex(p[i + 5])) {
        out.append("\\x{");
        out.append(p.substr(i + 2, 4));
        out.push_back('}');
        i += 6;
        continue;
      }
      if (i + 2 < n && p[i + 2] == '{') {
        size_t close = p.find('}', i + 3);
        if (close != std::string_view::npos && close > i + 3) {
          bool all_hex = true;
          for (size_t k = i + 3; k < close; ++k) all_hex = all_hex && is_hex(p[k]);
          if (all_hex) {
            out.append("\\x{");
            out.append(p.substr(i + 3, close - i - 3));
            out.push_back('}');
            i = close + 1;
            continue;
          }
        }
      }
    }
    // Any other escape (including an escaped backslash) is copied as a pair.
    out.push_back(c);
    out.push_back(next);
    i += 2;
  }
  return out;
}

Result<std::shared_ptr<const Regex>> Regex::compile(std::string_view pattern) {
  return compile(pattern, false);
}

Result<std::shared_ptr<const Regex>> Regex::compile(std::string_view pattern, bool offset_limit) {
  std::string rewritten = rewrite_unicode_escapes(pattern);
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (cctx == nullptr) std::abort();
  pcre2_set_parens_nest_limit(cctx, kParensNestLimit);
  int errcode = 0;
  PCRE2_SIZE erroffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.data()), rewritten.size(),
                                   kCompileOptions | (offset_limit ? PCRE2_USE_OFFSET_LIMIT : 0u), &errcode, &erroffset, cctx);
  pcre2_compile_context_free(cctx);
  if (code == nullptr) {
    PCRE2_UCHAR buf[256];
    int len = pcre2_get_error_message(errcode, buf, sizeof buf);
    std::string msg = len > 0 ? std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len))
                              : std::string("unknown error");
    msg += " at offset " + std::to_string(erroffset);
    return Error::value(std::move(msg));
  }
  // Without JIT (unsupported platform, out of executable memory) the interpreter still works.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return std::shared_ptr<const Regex>(new Regex(code));
}

std::shared_ptr<const Regex> Regex::compile_fixed(std::string_view pattern) {
  auto r = compile(pattern);
  if (!r.ok()) {
    std::fprintf(stderr, "quelt_redact: built-in pattern failed to compile: %s\n", r.error().message.c_str());
    std::abort();
  }
  return std::move(r).value();
}

Regex::Regex(pcre2_real_code_8* code) : code_(code) {
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures_);
  size_t jit = 0;
  jitted_ = pcre2_pattern_info(code_, PCRE2_INFO_JITSIZE, &jit) == 0 && jit > 0;
  uint32_t args = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_ARGOPTIONS, &args);
  offset_limited_ = (args & PCRE2_USE_OFFSET_LIMIT) != 0;
}

Regex::~Regex() { pcre2_code_free(code_); }

Regex::Outcome Regex::run(std::string_view subject, size_t from, MatchData& md, uint32_t options,
                         size_t limit) const {
  if (from > subject.size()) return Outcome::kNoMatch;
  ThreadMatchState& st = match_state();
  pcre2_match_context* ctx = st.mctx;
  if (limit != PCRE2_UNSET) {
    ctx = st.limited;
    pcre2_set_offset_limit(ctx, limit);
  }
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // pcre2_match would hand an unanchored search to the JIT code as it is; called directly, the JIT
  // skips its argument checks. Those that could fail here keep the checked call: an offset limit
  // the pattern was not compiled for, and a null subject.
  int rc = jitted_ && options == 0 && text != nullptr && (limit == PCRE2_UNSET || offset_limited_)
               ? pcre2_jit_match(code_, text, subject.size(), from, PCRE2_NO_UTF_CHECK, md.md_, ctx)
               : pcre2_match(code_, text, subject.size(), from, options | PCRE2_NO_UTF_CHECK, md.md_, ctx);
  if (rc >= 0) return Outcome::kMatch;
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return Outcome::kNoMatch;
  return Outcome::kError;
}

Regex::Outcome Regex::search(std::string_view subject, size_t from, MatchData& md) const {
  return run(subject, from, md, 0, PCRE2_UNSET);
}

Regex::Outcome Regex::search_until(std::string_view subject, size_t from, size_t limit,
                                  MatchData& md) const {
  if (from > limit) return Outcome::kNoMatch;
  return run(subject, from, md, 0, limit);
}

Regex::Outcome Regex::match_at(std::string_view subject, size_t from, MatchData& md) const {
  md.pooled_ = false;  // an anchored search runs in the interpreter, whose frames stay in the block
  return run(subject, from, md, PCRE2_ANCHORED, PCRE2_UNSET);
}

bool Regex::contains(std::string_view subject) const {
  MatchData md(*this);
  return search(subject, 0, md) == Outcome::kMatch;
}

int Regex::group_number(std::string_view name) const {
  std::string n(name);
  int rc = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return rc < 0 ? -1 : rc;
}

int Regex::capture_count() const { return static_cast<int>(captures_); }

size_t Regex::memory_bytes() const {
  size_t size = 0, jit = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_SIZE, &size);
  if (pcre2_pattern_info(code_, PCRE2_INFO_JITSIZE, &jit) != 0) jit = 0;
  return size + jit;
}

MatchData::MatchData(const Regex& re) : groups_(static_cast<uint32_t>(re.capture_count()) + 1) {
  // Only blocks of compiled (JIT) searches are pooled: the interpreter keeps
  // its backtracking frames in the block, which may have grown large.
  // (match_at takes its block out of the pool's round for that reason.)
  pooled_ = groups_ <= kPooledPairs && re.jitted_;
  std::vector<pcre2_match_data*>& pool = match_data_pool().free;
  if (!pooled_) {
    md_ = pcre2_match_data_create_from_pattern(re.code_, nullptr);
  } else if (!pool.empty()) {
    md_ = pool.back();
    pool.pop_back();
  } else {
    md_ = pcre2_match_data_create(kPooledPairs, nullptr);
  }
  if (md_ == nullptr) std::abort();
}

MatchData::~MatchData() {
  std::vector<pcre2_match_data*>& pool = match_data_pool().free;
  if (pooled_ && pool.size() < kPoolMax) {
    pool.push_back(md_);
  } else {
    pcre2_match_data_free(md_);
  }
}

std::optional<std::pair<size_t, size_t>> MatchData::group(int i) const {
  if (i < 0 || static_cast<uint32_t>(i) >= groups_ || static_cast<uint32_t>(i) >= pcre2_get_ovector_count(md_)) {
    return std::nullopt;
  }
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md_);
  if (ov[2 * i] == PCRE2_UNSET) return std::nullopt;
  return std::make_pair(static_cast<size_t>(ov[2 * i]), static_cast<size_t>(ov[2 * i + 1]));
}

std::string escape_pattern(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '#': case '$': case '(': case ')': case '*': case '+': case '.': case '?':
      case '[': case '\\': case ']': case '^': case '{': case '|': case '}':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace quelt
