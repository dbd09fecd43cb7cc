#include "core/restore/answer_warning.h"

#include <algorithm>

#include "core/redact/display_marker.h"
#include "core/restore/grammar.h"
#include "core/restore/reserved_range.h"
#include "core/restore/written_form.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

bool overlaps_any(size_t s, size_t e, const std::vector<Restorer::Found>& found) {
  auto it = std::lower_bound(found.begin(), found.end(), s,
                             [](const Restorer::Found& f, size_t at) { return f.end <= at; });
  return it != found.end() && it->start < e;
}

}  // namespace

std::string_view kind_name(AnswerWarning::Kind kind) {
  switch (kind) {
    case AnswerWarning::Kind::kInjection: return "injection";
    case AnswerWarning::Kind::kExfiltration: return "exfiltration";
    case AnswerWarning::Kind::kFabrication: return "fabrication";
    case AnswerWarning::Kind::kUnrestored: return "unrestored";
  }
  return "unrestored";
}

std::vector<AnswerWarning> to_answer_warnings(std::string_view text,
                                              std::vector<PendingWarning> pending) {
  std::stable_sort(pending.begin(), pending.end(), [](const PendingWarning& a, const PendingWarning& b) {
    return a.start < b.start;
  });
  std::vector<AnswerWarning> out;
  out.reserve(pending.size());
  utf8::CharCounter starts(text);
  for (PendingWarning& p : pending) {
    size_t s = starts.chars_before(p.start);
    size_t e = s + utf8::count(text.substr(p.start, p.end - p.start));
    out.push_back(AnswerWarning{p.kind, std::move(p.replacement), s, e, std::move(p.message)});
  }
  return out;
}

Result<std::vector<PendingWarning>> leftovers(const Restorer& r, std::string_view text,
                                              const Restorer::Scan& scan, bool for_check,
                                              size_t* restored_reserved) {
  std::vector<PendingWarning> out;
  for (const Restorer::Refused& f : scan.refused) {
    const std::string& rep = r.entries()[f.entry].replacement;
    std::string written(text.substr(f.start, f.end - f.start));
    std::string message =
        f.why == Restorer::Refusal::kRunsOn
            ? "replacement '" + rep + "' runs on into the word or number around it here, so restore leaves it in place"
            : "replacement '" + rep + "' is written '" + written + "' here, a form restore does not put back";
    out.push_back(PendingWarning{AnswerWarning::Kind::kUnrestored, rep, f.start, f.end, std::move(message)});
  }
  // Reserved-range values as written, and as a model regroups them
  // ("199 9970 4796", full-width digits): the scanner reads the folded text
  // too, case kept, and its findings are mapped back.
  struct Value {
    size_t start;
    size_t end;
    std::string type;
  };
  std::vector<Value> values;
  auto add_findings = [&](std::string_view scanned, const FoldedText* fold) -> Status {
    auto found = scan_for_pollution(scanned, nullptr);
    if (!found.ok()) return found.error();
    size_t byte = 0, chars = 0;
    for (const PollutionFinding& p : *found) {
      // Findings come in text order: walk the byte offsets forward.
      while (chars < p.start && byte < scanned.size()) {
        byte += utf8::seq_len(static_cast<unsigned char>(scanned[byte]));
        ++chars;
      }
      size_t s = byte;
      size_t e = s + utf8::byte_offset(scanned.substr(s), p.end - p.start);
      if (fold != nullptr) {
        size_t last = fold->source_of(e - 1);
        s = fold->source_of(s);
        e = last + utf8::seq_len(static_cast<unsigned char>(text[last]));
      }
      values.push_back(Value{s, e, p.type});
    }
    return ok_status();
  };
  if (auto st = add_findings(text, nullptr); !st.ok()) return st.error();
  FoldedText fold = fold_written_form(text, false, true);
  if (fold.text != text) {
    if (auto st = add_findings(fold.text, &fold); !st.ok()) return st.error();
    std::stable_sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return a.start < b.start; });
  }
  const auto& sent = r.sent_reserved();
  size_t last_end = 0;
  for (const Value& v : values) {
    size_t s = v.start, e = v.end;
    if (s < last_end) continue;  // the same value, found as written and folded
    last_end = e;
    if (overlaps_any(s, e, scan.found)) {
      if (restored_reserved != nullptr) ++*restored_reserved;
      continue;
    }
    bool refused = false;
    for (const auto& f : scan.refused) refused = refused || (f.start < e && s < f.end);
    if (refused) continue;
    std::string value(text.substr(s, e - s));
    if (std::binary_search(sent.begin(), sent.end(), value)) continue;
    std::string message =
        for_check ? "reserved-range value '" + value + "' (" + v.type +
                        ") is in the answer but was never sent — possible fabrication"
                  : "reserved-range value '" + value + "' (" + v.type +
                        ") is not in the key, so restore leaves it in place";
    out.push_back(PendingWarning{AnswerWarning::Kind::kFabrication, value, s, e, std::move(message)});
  }
  return out;
}

Result<RestoreReport> restore_report(const Restorer& r, std::string_view answer) {
  std::string stripped;
  if (!r.marker().empty() && answer.find(r.marker()) != std::string_view::npos) {
    stripped = strip_display_markers(answer, r.marker());
    answer = stripped;
  }
  auto sc = r.scan(answer, 0, false, true);
  if (!sc.ok()) return sc.error();
  RestoreReport report;
  report.text = r.splice(answer, 0, answer.size(), sc->found);
  if (r.repairs_grammar()) {
    auto repaired = restore_grammar_en(report.text);
    if (!repaired.ok()) return repaired.error();
    report.text = std::move(*repaired);
  }
  report.restored = sc->found.size();
  auto left = leftovers(r, answer, *sc, false, &report.reserved_restored);
  if (!left.ok()) return left.error();
  for (const auto& w : *left) report.reserved_values += w.kind == AnswerWarning::Kind::kFabrication;
  report.leftovers = to_answer_warnings(answer, std::move(*left));
  return report;
}

}  // namespace quelt
