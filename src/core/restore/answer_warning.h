// Warnings about a model's answer: what restore leaves behind, and signs
// that the answer misuses the replacements. Each names the replacement (or
// the reserved-range value) concerned and where it stands in the answer;
// none ever holds an original.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/restore/restorer.h"
#include "core/util/result.h"

namespace quelt {

struct AnswerWarning {
  enum class Kind { kInjection, kExfiltration, kFabrication, kUnrestored };
  Kind kind;
  std::string replacement;  // the replacement or value concerned
  size_t start;             // code points of the answer, inclusive
  size_t end;               // exclusive
  std::string message;
};

// "injection", "exfiltration", "fabrication", "unrestored".
std::string_view kind_name(AnswerWarning::Kind kind);

// A warning still in bytes, before its span is counted in code points.
struct PendingWarning {
  AnswerWarning::Kind kind;
  std::string replacement;
  size_t start;
  size_t end;
  std::string message;
};

// Counts the spans of warnings about text in code points, in text order.
std::vector<AnswerWarning> to_answer_warnings(std::string_view text,
                                              std::vector<PendingWarning> pending);

// The replacements that a scan of text found but may not restore, and the
// reserved-range values outside the restored stretches that the sent texts
// did not hold. `for_check` words the messages of the latter as a check does.
// When given, *restored_reserved counts the reserved-range values that the
// scan restores.
Result<std::vector<PendingWarning>> leftovers(const Restorer& r, std::string_view text,
                                              const Restorer::Scan& scan, bool for_check,
                                              size_t* restored_reserved = nullptr);

struct RestoreReport {
  std::string text;  // restored as Restorer::restore does
  size_t restored = 0;
  std::vector<AnswerWarning> leftovers;  // spans in the answer, markers removed
  size_t reserved_values = 0;            // leftovers that are reserved-range values
  size_t reserved_restored = 0;          // reserved-range values that were restored
};

// Restores answer and says what it left behind.
Result<RestoreReport> restore_report(const Restorer& r, std::string_view answer);

}  // namespace quelt
