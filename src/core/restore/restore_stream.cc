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
// Handed-on text allowed to pile up before it is cut back to the context.
constexpr size_t kContextSlack = 4096;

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

void RestoreStream::strip_marks(std::string_view chunk, bool final, std::string& out) {
  const std::string& mark = r_.marker();
  marks_.append(chunk);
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
}

void RestoreStream::trim_context() {
  size_t keep_from = back_chars(pending_, pending_.size(), kContextChars);
  pending_.erase(0, keep_from);
  context_ = pending_.size();
}

Status RestoreStream::restore_settled(std::string_view text, bool final, std::string& out) {
  if (!final && pending_.size() == context_ && !r_.may_begin_form(text)) {
    // Nothing is held and nothing here can begin a replacement: hand it on.
    pending_.append(text);
    if (pending_.size() > kContextSlack) trim_context();
    context_ = pending_.size();
    out.append(text);
    return ok_status();
  }
  if (pending_.size() == context_) {
    // The scan sees the same few characters of context however the text came.
    trim_context();
    size_t open = final ? 0 : r_.open_tail(text);
    std::string_view before = text.substr(0, text.size() - open);
    if (open > 0 && !r_.may_begin_form(before)) {
      // Only the end may begin a replacement, and nothing can end it yet:
      // the scan would hand on the rest as it is and hold that end.
      out.append(before);
      pending_.append(text);
      size_t settled = pending_.size() - open;
      size_t keep_from = back_chars(pending_, settled, kContextChars);
      pending_.erase(0, keep_from);
      context_ = settled - keep_from;
      open_ = {};
      return ok_status();
    }
  } else if (!final) {
    Restorer::OpenRun run = open_;
    if (r_.still_open(run, std::string_view(pending_).substr(context_), text)) {
      // All that is held may still become a replacement: a scan would hand on nothing.
      pending_.append(text);
      open_ = run;
      return ok_status();
    }
  }
  open_ = {};
  pending_.append(text);
  auto sc = r_.scan(pending_, context_, !final, false);
  if (!sc.ok()) return sc.error();
  size_t settled = final ? pending_.size() : sc->settled;
  size_t copied = context_;
  for (const Restorer::Found& f : sc->found) {
    out.append(pending_, copied, f.start - copied);
    out.append(r_.entries()[f.entry].original);
    copied = f.end;
  }
  out.append(pending_, copied, settled - copied);
  size_t keep_from = back_chars(pending_, settled, kContextChars);
  pending_.erase(0, keep_from);
  context_ = settled - keep_from;
  if (final) {
    pending_.clear();
    context_ = 0;
  }
  return ok_status();
}

Status RestoreStream::repair_verbs(std::string_view text, bool final, std::string& out) {
  verbs_.append(text);
  size_t hold = verbs_.size();
  if (!final) {
    // A repair starts at an "I"; one that starts earlier is wholly here.
    size_t from = verbs_.size() > kVerbWindow ? verbs_.size() - kVerbWindow : 0;
    size_t i = verbs_.find('I', from);
    if (i != std::string::npos) hold = i;
  }
  if (hold == 0) {
    // An answer that ends here must not lend its last character to the next one.
    if (final) verb_prev_.clear();
    return ok_status();
  }
  // The repair's word boundaries look one character either side; neither
  // character can be part of a repair (a repair holds a single "I", and
  // the one at `hold` starts no repair in one character).
  std::string part = verb_prev_;
  part.append(verbs_, 0, hold);
  size_t after = hold < verbs_.size() ? utf8::seq_len(static_cast<unsigned char>(verbs_[hold])) : 0;
  part.append(verbs_, hold, after);
  auto repaired = restore_grammar_en(part);
  if (!repaired.ok()) return repaired.error();
  out.append(*repaired, verb_prev_.size(), repaired->size() - verb_prev_.size() - after);
  size_t last = back_chars(verbs_, hold, 1);
  verb_prev_.assign(verbs_, last, hold - last);
  verbs_.erase(0, hold);
  if (final) verb_prev_.clear();
  return ok_status();
}

Status RestoreStream::step(std::string_view chunk, bool final, std::string& out) {
  const size_t out_size = out.size();
  std::string_view text = chunk;
  if (!r_.marker().empty()) {
    stage_.clear();
    strip_marks(chunk, final, stage_);
    text = stage_;
  }
  Status st = ok_status();
  if (!r_.repairs_grammar()) {
    st = restore_settled(text, final, out);
  } else {
    std::string restored;
    st = restore_settled(text, final, restored);
    if (st.ok()) st = repair_verbs(restored, final, out);
  }
  if (!st.ok()) out.resize(out_size);
  return st;
}

Status RestoreStream::feed(std::string_view chunk, std::string& out) { return step(chunk, false, out); }

Status RestoreStream::finish(std::string& out) { return step({}, true, out); }

Result<std::string> RestoreStream::feed(std::string_view chunk) {
  std::string out;
  Status st = step(chunk, false, out);
  if (!st.ok()) return st.error();
  return out;
}

Result<std::string> RestoreStream::finish() {
  std::string out;
  Status st = step({}, true, out);
  if (!st.ok()) return st.error();
  return out;
}

}  // namespace quelt
