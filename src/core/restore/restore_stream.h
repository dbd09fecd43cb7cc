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

  // The same, appending the settled text to out (which keeps what it held).
  // On failure out is unchanged.
  Status feed(std::string_view chunk, std::string& out);

  // Ends the answer: returns everything still held back, restored. The
  // stream is then empty and may start a new answer.
  Result<std::string> finish();
  Status finish(std::string& out);

  // Bytes of input received but not yet handed on.
  size_t held() const { return marks_.size() + (pending_.size() - context_) + verbs_.size(); }

 private:
  Status step(std::string_view chunk, bool final, std::string& out);
  void trim_context();
  // The stages, each appending what it hands on to out.
  void strip_marks(std::string_view chunk, bool final, std::string& out);
  Status restore_settled(std::string_view text, bool final, std::string& out);
  Status repair_verbs(std::string_view text, bool final, std::string& out);

  const Restorer& r_;
  std::string marks_;    // input that may begin a display marker
  // context_ bytes already handed on, then text not yet restored. While
  // nothing is held the context grows and is cut back only now and then.
  std::string pending_;
  size_t context_ = 0;
  Restorer::OpenRun open_;  // how far the held text is known to begin a form
  std::string stage_;  // a scratch buffer between stages, reused
  std::string verbs_;      // restored text that may begin "I is" and the like
  std::string verb_prev_;  // the last character handed on from verbs_
};

}  // namespace quelt
