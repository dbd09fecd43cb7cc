// Streaming restore: a model's answer restored chunk by chunk as it arrives.
//
// Text is handed on as soon as no later chunk can change it: a stretch that
// could still begin a replacement (at most the longest written form), a
// display marker split between chunks, or an "I" whose verb has not arrived
// is held back. The concatenated output equals Restorer::restore of the
// concatenated input for every split. A RestoreStream belongs to one answer
// and one caller at a time; its Restorer must outlive it.
#pragma once

#include <string>
#include <string_view>

#include "core/restore/restorer.h"
#include "core/util/result.h"

namespace quelt {

class RestoreStream {
 public:
  explicit RestoreStream(const Restorer& restorer) : r_(restorer) {}
  RestoreStream(const RestoreStream&) = delete;
  RestoreStream& operator=(const RestoreStream&) = delete;

  // Takes the next chunk (valid UTF-8); returns the restored text that is
  // now settled, possibly empty. Fails as Restorer::scan does.
  Result<std::string> feed(std::string_view chunk);

  // Ends the answer: returns everything still held back, restored. The
  // stream is then empty and may start a new answer.
  Result<std::string> finish();

  // Bytes of input received but not yet handed on.
  size_t held() const { return marks_.size() + (pending_.size() - context_) + verbs_.size(); }

 private:
  std::string strip_marks(std::string_view chunk, bool final);
  Result<std::string> restore_settled(std::string_view text, bool final);
  Result<std::string> repair_verbs(std::string_view text, bool final);

  const Restorer& r_;
  std::string marks_;    // input that may begin a display marker
  std::string pending_;  // context_ bytes already handed on, then text not yet restored
  size_t context_ = 0;
  std::string verbs_;      // restored text that may begin "I is" and the like
  std::string verb_prev_;  // the last character handed on from verbs_
};

}  // namespace quelt
