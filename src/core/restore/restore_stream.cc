#include "core/restore/restore_stream.h"

#include <algorithm>

#include "core/restore/grammar.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// Characters of input kept before the unrestored text: enough for the
// boundary test, an e-mail's local part and a country code with its spacing.
constexpr size_t kContextChars = 12;
// The longest verb repair ("I doesn't") and the character after it.
constexpr size_t kVerbWindow = 13;

size_t back_chars(std::string_view s, size_t end, size_t chars) {
  size_t i = end;
  while (i > 0 && chars > 0) {
    --i;
    while (i > 0 && utf8::is_continuation(static_cast<unsigned char>(s[i]))) --i;
    --chars;
  }
  return i;
}

}  // namespace

std::string RestoreStream::strip_marks(std::string_view chunk, bool final) {
  const std::string& mark = r_.marker();
  if (mark.empty()) return std::string(chunk);
  marks_.append(chunk);
  std::string out;
  size_t copied = 0;
  for (size_t at = marks_.find(mark); at != std::string::npos; at = marks_.find(mark, copied)) {
    out.append(marks_, copied, at - copied);
    copied = at + mark.size();
  }
  size_t keep = marks_.size();
  if (!final) {
    // The longest tail that could still grow into a marker.
    for (size_t k = std::min(mark.size() - 1, marks_.size() - copied); k > 0; --k) {
      if (marks_.compare(marks_.size() - k, k, mark, 0, k) == 0) {
        keep = marks_.size() - k;
        break;
      }
    }
  }
  out.append(marks_, copied, keep - copied);
  marks_.erase(0, keep);
  return out;
}

Result<std::string> RestoreStream::restore_settled(std::string_view text, bool final) {
  if (!final && pending_.size() == context_ && !r_.may_begin_form(text)) {
    // Nothing is held and nothing here can begin a replacement: hand it on.
    pending_.append(text);
    size_t keep_from = back_chars(pending_, pending_.size(), kContextChars);
    pending_.erase(0, keep_from);
    context_ = pending_.size();
    return std::string(text);
  }
  pending_.append(text);
  auto sc = r_.scan(pending_, context_, !final, false);
  if (!sc.ok()) return sc.error();
  size_t settled = final ? pending_.size() : sc->settled;
  std::string out = r_.splice(pending_, context_, settled, sc->found);
  size_t keep_from = back_chars(pending_, settled, kContextChars);
  pending_.erase(0, keep_from);
  context_ = settled - keep_from;
  if (final) {
    pending_.clear();
    context_ = 0;
  }
  return out;
}

Result<std::string> RestoreStream::repair_verbs(std::string_view text, bool final) {
  if (!r_.repairs_grammar()) return std::string(text);
  verbs_.append(text);
  size_t hold = verbs_.size();
  if (!final) {
    // A repair starts at an "I"; one that starts earlier is wholly here.
    size_t from = verbs_.size() > kVerbWindow ? verbs_.size() - kVerbWindow : 0;
    size_t i = verbs_.find('I', from);
    if (i != std::string::npos) hold = i;
  }
  if (hold == 0) return std::string();
  // The repair's word boundaries look one character either side; neither
  // character can be part of a repair (a repair holds a single "I", and
  // the one at `hold` starts no repair in one character).
  std::string part = verb_prev_;
  part.append(verbs_, 0, hold);
  size_t after = hold < verbs_.size() ? utf8::seq_len(static_cast<unsigned char>(verbs_[hold])) : 0;
  part.append(verbs_, hold, after);
  auto repaired = restore_grammar_en(part);
  if (!repaired.ok()) return repaired.error();
  std::string out = repaired->substr(verb_prev_.size(), repaired->size() - verb_prev_.size() - after);
  size_t last = back_chars(verbs_, hold, 1);
  verb_prev_.assign(verbs_, last, hold - last);
  verbs_.erase(0, hold);
  if (final) verb_prev_.clear();
  return out;
}

Result<std::string> RestoreStream::feed(std::string_view chunk) {
  std::string a = strip_marks(chunk, false);
  auto b = restore_settled(a, false);
  if (!b.ok()) return b.error();
  return repair_verbs(*b, false);
}

Result<std::string> RestoreStream::finish() {
  std::string a = strip_marks({}, true);
  auto b = restore_settled(a, true);
  if (!b.ok()) return b.error();
  return repair_verbs(*b, true);
}

}  // namespace quelt
