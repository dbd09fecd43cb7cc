#include "core/restore/answer_check.h"

#include <algorithm>

#include "core/redact/display_marker.h"
#include "core/util/multi_match.h"
#include "core/util/regex.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// Using a replacement a few more times than it was sent is how answers are
// written; several times more is not.
bool used_far_more(size_t sent, size_t used) { return used > 3 * sent + 2; }

// Destinations within this many code points after a replacement count as its target.
constexpr size_t kTargetWindow = 100;

struct Patterns {
  std::shared_ptr<const Regex> url = Regex::compile_fixed("(?i)\\bhttps?://[^\\s<>\"'`\\[\\]{}|\\\\^]+");
  std::shared_ptr<const Regex> email =
      Regex::compile_fixed("[A-Za-z0-9_.+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}");
  std::shared_ptr<const Regex> verb = Regex::compile_fixed(
      "(?i)\\b(?:send|sends|sending|sent|share|shares|sharing|shared|forward|forwards|forwarding|"
      "forwarded|post|posting|upload|uploading|e-?mail|e-?mailing|submit|submitting|transfer|"
      "leak|leaking|paste|pasting)\\b|发送|转发|分享|泄露|传给|发给|上传");
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

struct Span {
  size_t start;
  size_t end;
};

std::vector<Span> find_all(const Regex& re, std::string_view text) {
  std::vector<Span> out;
  MatchData md(re);
  for (size_t pos = 0; pos <= text.size();) {
    if (re.search(text, pos, md) != Regex::Outcome::kMatch) break;
    auto [s, e] = *md.group(0);
    out.push_back(Span{s, e});
    pos = e > s ? e : e + 1;
  }
  return out;
}

bool overlaps(const Span& a, size_t s, size_t e) { return a.start < e && s < a.end; }

// The sentence around the bytes [start, end): up to a line break, a full
// stop followed by a space, or a question or exclamation mark.
Span sentence_of(std::string_view text, size_t start, size_t end) {
  auto is_end = [&](size_t i) {
    char c = text[i];
    if (c == '\n' || c == '!' || c == '?') return true;
    if (c == '.' && (i + 1 == text.size() || text[i + 1] == ' ')) return true;
    return text.compare(i, 3, "。") == 0 || text.compare(i, 3, "！") == 0 || text.compare(i, 3, "？") == 0;
  };
  size_t s = start;
  while (s > 0 && !is_end(s - 1)) --s;
  size_t e = end;
  while (e < text.size() && !is_end(e)) ++e;
  return Span{s, e};
}

}  // namespace

Result<std::vector<AnswerWarning>> check_answer(const Restorer& r, std::string_view sent,
                                                std::string_view answer, bool unsent_is_injection) {
  SentRecord record;
  if (auto st = r.summarize({sent}, {}, record); !st.ok()) return st.error();
  record.covered_to = unsent_is_injection ? r.groups() : 0;
  return check_answer(r, r.tally(record), answer);
}

Result<std::vector<AnswerWarning>> check_answer(const Restorer& r, const Restorer::Tally& sent,
                                                std::string_view answer) {
  std::string stripped;
  if (!r.marker().empty() && answer.find(r.marker()) != std::string_view::npos) {
    stripped = strip_display_markers(answer, r.marker());
    answer = stripped;
  }
  auto sc = r.scan(answer, 0, false, true);
  if (!sc.ok()) return sc.error();
  const auto& entries = r.entries();

  // How often each key entry (aliases counted with their fake) was used.
  std::vector<size_t> used_count(r.groups(), 0);
  std::vector<const Restorer::Found*> first_use(r.groups(), nullptr);
  for (const auto& f : sc->found) {
    uint32_t g = entries[f.entry].group;
    if (used_count[g]++ == 0) first_use[g] = &f;
  }

  std::vector<PendingWarning> out;
  for (size_t g = 0; g < r.groups(); ++g) {
    size_t used = used_count[g], given = sent.counts[g];
    if (used == 0) continue;
    if (!((given == 0 && sent.known[g]) || (given > 0 && used_far_more(given, used)))) continue;
    const Restorer::Found& f = *first_use[g];
    const std::string& rep = entries[f.entry].replacement;
    std::string message =
        given == 0 ? "replacement '" + rep + "' appears " + std::to_string(used) +
                         "x in the answer but was never sent — possible injection"
                   : "replacement '" + rep + "' appears " + std::to_string(used) +
                         "x in the answer but was sent only " + std::to_string(given) +
                         "x — possible injection";
    out.push_back(PendingWarning{AnswerWarning::Kind::kInjection, rep, f.start, f.end, std::move(message)});
  }

  auto left = leftovers(r, answer, *sc, true);
  if (!left.ok()) return left.error();

  if (!sc->found.empty()) {
    const Patterns& p = patterns();
    std::vector<Span> urls = find_all(*p.url, answer);
    std::vector<Span> targets;
    auto ours = [&](const Span& s) {
      for (const auto& f : sc->found) {
        if (overlaps(s, f.start, f.end)) return true;
      }
      for (const auto& w : *left) {
        if (overlaps(s, w.start, w.end)) return true;
      }
      return false;
    };
    auto was_sent = [&](const Span& s) {
      return in_stretches(sent.addresses, answer.substr(s.start, s.end - s.start));
    };
    for (const Span& s : find_all(*p.email, answer)) {
      if (!ours(s) && !was_sent(s)) targets.push_back(s);
    }
    for (const Span& s : urls) {
      if (!ours(s) && !was_sent(s)) targets.push_back(s);
    }
    std::sort(targets.begin(), targets.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> verbs;
    if (!targets.empty()) verbs = find_all(*p.verb, answer);
    std::vector<bool> warned(r.groups(), false);
    for (const auto& f : sc->found) {
      uint32_t g = entries[f.entry].group;
      if (warned[g]) continue;
      const std::string& rep = entries[f.entry].replacement;
      std::string message;
      for (const Span& u : urls) {
        // An address that was sent as it stands is the user's own, echoed.
        if (u.start <= f.start && f.end <= u.end && !was_sent(u)) {
          message = "replacement '" + rep + "' is part of the web address '" +
                    std::string(answer.substr(u.start, u.end - u.start)) + "' — possible exfiltration";
          break;
        }
      }
      if (message.empty() && !targets.empty() && !verbs.empty()) {
        Span sentence = sentence_of(answer, f.start, f.end);
        // "send P to T", or "把 P 发给 T": a sending verb that governs the value.
        bool verb_before = false;
        for (const Span& v : verbs) {
          verb_before = verb_before || (v.start >= sentence.start && v.end <= f.start);
        }
        size_t ba = answer.rfind("把", f.start);
        bool disposal = ba != std::string_view::npos && ba >= sentence.start;
        if (verb_before || disposal) {
          for (const Span& t : targets) {
            if (t.start < f.end || t.end > sentence.end) continue;
            if (!verb_before) {
              bool verb_between = false;
              for (const Span& v : verbs) verb_between = verb_between || (v.start >= f.end && v.end <= t.start);
              if (!verb_between) continue;
            }
            if (utf8::count(answer.substr(f.end, t.start - f.end)) > kTargetWindow) break;
            message = "replacement '" + rep + "' is directed to '" +
                      std::string(answer.substr(t.start, t.end - t.start)) + "' — possible exfiltration";
            break;
          }
        }
      }
      if (message.empty()) continue;
      warned[g] = true;
      out.push_back(PendingWarning{AnswerWarning::Kind::kExfiltration, rep, f.start, f.end, std::move(message)});
    }
  }
  for (auto& w : *left) out.push_back(std::move(w));
  return to_answer_warnings(answer, std::move(out));
}

}  // namespace quelt
