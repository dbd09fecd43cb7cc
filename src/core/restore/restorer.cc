#include "core/restore/restorer.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <span>
#include <unordered_map>

#include "core/redact/display_marker.h"
#include "core/restore/grammar.h"
#include "core/restore/reserved_range.h"
#include "core/restore/written_form.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

struct Candidate {
  size_t start;
  size_t end;
  size_t folded_start;  // kRaw for a replacement looked for as written
  uint32_t id;          // form index, or raw index
};
constexpr size_t kRaw = std::numeric_limits<size_t>::max();

// Bytes that begin a grouping separator (ASCII ones, and the leads of the
// Unicode ones): after a digit they may fold away.
constexpr std::array<bool, 256> kSeparatorByte = [] {
  std::array<bool, 256> t{};
  for (unsigned c : {0x20u, 0x09u, 0x2Du, 0x2Eu, 0xC2u, 0xE2u, 0xE3u}) t[c] = true;
  return t;
}();

bool is_ascii_digit(uint32_t cp) { return cp >= '0' && cp <= '9'; }

bool is_email(std::string_view s) { return s.find('@') != std::string_view::npos; }

// A country code written right before a number: "+86", "0086", "+1", "001",
// itself not run on from a word.
bool country_code_before(std::string_view folded, size_t at) {
  for (std::string_view code : {"+86", "0086", "+1", "001"}) {
    if (at < code.size() || folded.substr(at - code.size(), code.size()) != code) continue;
    size_t before = at - code.size();
    if (before == 0 || !is_word_char(folded_char_before(folded, before))) return true;
  }
  return false;
}

}  // namespace

Result<std::unique_ptr<Restorer>> Restorer::build(
    const std::vector<std::pair<std::string, std::string>>& key,
    const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
    std::optional<std::string_view> display_marker, bool with_forms) {
  std::unique_ptr<Restorer> r(new Restorer());
  // Build-only lookups point into the key and the form list below, which
  // outlive them, rather than copying every string.
  std::unordered_map<std::string_view, uint32_t> group_of;
  std::unordered_map<std::string_view, uint32_t> seen;  // replacement -> entry
  std::unordered_map<std::string_view, uint32_t> form_index;  // folded form -> index in forms
  std::deque<std::string> forms;  // stable addresses for form_index's keys
  std::vector<std::pair<uint32_t, uint32_t>> form_entry;  // (form, entry), in the order added
  std::vector<std::string_view> raw;
  group_of.reserve(key.size());
  seen.reserve(key.size());
  r->entries_.reserve(key.size());
  auto add = [&](const std::string& rep, const std::string& orig, uint32_t group) {
    if (rep.empty() || seen.count(rep)) return;
    seen.emplace(rep, static_cast<uint32_t>(r->entries_.size()));
    ReplacementForms shapes = replacement_forms(rep);
    std::string fk = with_forms ? form_key(shapes.cls, rep) : std::string();
    if (fk == rep) fk.clear();  // the usual case: not held twice
    r->entries_.push_back(Entry{rep, orig, group, shapes.cls, std::move(fk)});
    r->entries_.back().alias = r->groups_ > 0;  // the key's own entries come first
    if (!with_forms) return;
    auto id = static_cast<uint32_t>(r->entries_.size() - 1);
    if (!shapes.fold_safe) {
      raw.push_back(rep);
      r->raw_entry_.push_back(id);
      return;
    }
    for (std::string& f : shapes.folded) {
      auto it = form_index.find(f);
      if (it == form_index.end()) {
        forms.push_back(std::move(f));
        it = form_index.emplace(forms.back(), static_cast<uint32_t>(forms.size() - 1)).first;
      }
      form_entry.emplace_back(it->second, id);
    }
  };
  for (size_t i = 0; i < key.size(); ++i) {
    group_of.emplace(key[i].first, static_cast<uint32_t>(i));
    add(key[i].first, key[i].second, static_cast<uint32_t>(i));
    r->grammar_ = r->grammar_ || is_self_ref_pronoun(key[i].second);
  }
  r->groups_ = key.size();
  if (aliases != nullptr) {
    for (const auto& [fake, list] : *aliases) {
      auto g = group_of.find(fake);
      if (g == group_of.end()) continue;
      for (const auto& alias : list) add(alias, key[g->second].second, g->second);
    }
  }
  std::unordered_map<std::string_view, uint32_t>().swap(seen);
  std::unordered_map<std::string_view, uint32_t>().swap(group_of);
  std::unordered_map<std::string_view, uint32_t>().swap(form_index);

  // Each form's entries side by side, in the order they were added.
  r->form_first_id_.assign(forms.size() + 1, 0);
  for (const auto& [form, id] : form_entry) ++r->form_first_id_[form + 1];
  for (size_t i = 1; i < r->form_first_id_.size(); ++i) r->form_first_id_[i] += r->form_first_id_[i - 1];
  r->form_ids_.resize(form_entry.size());
  {
    std::vector<uint32_t> next(r->form_first_id_.begin(), r->form_first_id_.end() - 1);
    for (const auto& [form, id] : form_entry) r->form_ids_[next[form]++] = id;
  }
  std::vector<std::pair<uint32_t, uint32_t>>().swap(form_entry);

  std::vector<std::string_view> views(forms.begin(), forms.end());
  if (!views.empty()) r->folded_matcher_.emplace(views);
  if (!raw.empty()) r->raw_matcher_.emplace(raw);
  for (const auto& f : forms) {
    r->longest_ = std::max(r->longest_, f.size());
    auto f0 = static_cast<unsigned char>(f[0]);
    r->form_first_[f0] = true;
    if (f.size() == 1) {
      for (size_t b = 0; b < 256; ++b) r->form_pairs_[(size_t{f0} << 8) | b] = true;
    } else {
      r->form_pairs_[(size_t{f0} << 8) | static_cast<unsigned char>(f[1])] = true;
    }
  }
  for (std::string_view f : raw) {
    r->raw_first_[static_cast<unsigned char>(f[0])] = true;
  }

  if (display_marker) r->marker_ = resolve_marker(display_marker);
  r->sent_ = r->tally(SentRecord{});
  return r;
}

Result<std::unique_ptr<Restorer>> Restorer::build(
    const std::vector<std::pair<std::string, std::string>>& key,
    const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
    const std::vector<std::string_view>& sent, std::optional<std::string_view> display_marker) {
  auto r = build(key, aliases, display_marker);
  if (!r.ok()) return r.error();
  SentRecord all;
  if (auto st = (*r)->summarize(sent, {}, all); !st.ok()) return st.error();
  (*r)->record_sent(all);
  return r;
}

Status Restorer::summarize(const std::vector<std::string_view>& texts, const std::vector<size_t>& known,
                           SentRecord& into) const {
  if (texts.empty()) return ok_status();
  std::vector<std::string_view> exact;
  std::unordered_map<std::string_view, uint32_t> entry_of;
  exact.reserve(entries_.size());
  entry_of.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    exact.push_back(entries_[i].replacement);
    entry_of.emplace(entries_[i].replacement, static_cast<uint32_t>(i));
  }
  std::optional<MultiMatcher> placed;
  if (!exact.empty()) placed.emplace(exact);
  auto use_of = [&](uint32_t i) -> SentUse& {
    const Entry& e = entries_[i];
    return e.alias ? into.aliases[e.replacement] : into.entry(e.group);
  };
  for (size_t t = 0; t < texts.size(); ++t) {
    std::string_view text = texts[t];
    size_t groups = t < known.size() ? known[t] : groups_;
    if (placed) {
      // Where the redaction itself placed a replacement against a word, answers
      // may echo it that way too.
      std::optional<FoldedText> fold;  // as long as the text: made only when an edge needs it
      for (auto m = placed->find_longest(text, 0); m; m = placed->find_longest(text, m->end)) {
        Entry e = entries_[m->id];
        if (e.group >= groups) continue;
        e.glued_left = e.glued_right = false;  // this text's own placing decides
        SentUse& use = use_of(m->id);
        ++use.count;
        // An edge the answer may not run on is one the redaction itself ran on.
        // The folded text before the start can only clear a left edge (a
        // country code), so an edge that is clear without it is clear.
        Edge left = left_edge(text, std::string_view(), m->start, e);
        if (left != Edge::kOk) {
          if (!fold) fold = fold_written_form(text);
          left = left_edge(text, std::string_view(fold->text).substr(0, fold->folded_of(m->start)), m->start, e);
        }
        if (left != Edge::kOk) use.glued_left = true;
        if (right_edge(text, m->end, e, false) != Edge::kOk) use.glued_right = true;
      }
    }
    // A value or stretch that is a replacement is marked on its use rather than kept twice.
    auto entry_for = [&](std::string_view s) -> std::optional<uint32_t> {
      auto it = entry_of.find(s);
      if (it == entry_of.end() || entries_[it->second].group >= groups) return std::nullopt;
      return it->second;
    };
    size_t byte = 0, chars = 0;
    // One finding at a time: in a text of fakes they are nearly as many as the replacements.
    Status scanned = for_each_pollution(text, nullptr, [&](const PollutionFinding& f) {
      // Findings come in text order: walk forward from the previous one, not from the start.
      while (chars < f.start && byte < text.size()) {
        byte += utf8::seq_len(static_cast<unsigned char>(text[byte]));
        ++chars;
      }
      size_t s = byte;
      size_t e = s + utf8::byte_offset(text.substr(s), f.end - f.start);
      std::string_view value = text.substr(s, e - s);
      if (auto id = entry_for(value)) {
        use_of(*id).reserved = true;
      } else {
        into.reserved.emplace_back(value);
      }
    });
    if (!scanned.ok()) return scanned;
    std::vector<std::string> stretches;
    address_stretches(text, stretches);
    for (std::string& st : stretches) {
      if (auto id = entry_for(st)) {
        use_of(*id).address = true;
      } else {
        into.addresses.push_back(std::move(st));
      }
    }
  }
  into.tidy();
  return ok_status();
}

const SentUse* Restorer::use_in(const SentRecord& record, size_t i) const {
  const Entry& e = entries_[i];
  if (!e.alias) return e.group < record.entries.size() ? &record.entries[e.group] : nullptr;
  auto it = record.aliases.find(e.replacement);
  return it == record.aliases.end() ? nullptr : &it->second;
}

Restorer::Tally Restorer::tally(const SentRecord& record) const {
  Tally t;
  t.counts.assign(groups_, 0);
  t.known.assign(groups_, false);
  for (size_t g = record.covered_from; g < std::min(record.covered_to, groups_); ++g) t.known[g] = true;
  t.addresses = record.addresses;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const SentUse* use = use_in(record, i);
    if (use == nullptr) continue;
    t.counts[entries_[i].group] += use->count;
    if (use->address) t.addresses.push_back(entries_[i].replacement);
  }
  std::sort(t.addresses.begin(), t.addresses.end());
  t.addresses.erase(std::unique(t.addresses.begin(), t.addresses.end()), t.addresses.end());
  return t;
}

void Restorer::record_sent(const SentRecord& record) {
  sent_reserved_ = record.reserved;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const SentUse* use = use_in(record, i);
    if (use == nullptr) continue;
    Entry& e = entries_[i];
    e.glued_left = use->glued_left;
    e.glued_right = use->glued_right;
    if (use->reserved) sent_reserved_.push_back(e.replacement);
  }
  std::sort(sent_reserved_.begin(), sent_reserved_.end());
  sent_reserved_.erase(std::unique(sent_reserved_.begin(), sent_reserved_.end()), sent_reserved_.end());
  sent_ = tally(record);
}

bool Restorer::may_begin_form(std::string_view s) const {
  // Capitals fold to the lower case that forms are written in; a full-width
  // character (lead 0xEF) may fold to anything ASCII, and the ideographic
  // space (E3 80 80) folds to ' '.
  const size_t n = s.size();
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // The folded byte at i, and where the character after it starts.
  auto fold_at = [&](size_t i, size_t& next) {
    unsigned char b = byte(i);
    next = i + 1;
    if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b + 32);
    if (b == 0xE3 && i + 2 < n && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) {
      next = i + 3;
      return static_cast<unsigned char>(' ');
    }
    return b;
  };
  for (size_t i = 0; i < n; ++i) {
    auto b = byte(i);
    if (raw_first_[b] || b == 0xEF) return true;
    size_t next;
    unsigned char f = fold_at(i, next);
    if (!form_first_[f]) continue;
    if (next >= n) return true;  // the next chunk may go on with it
    auto b2 = byte(next);
    // After a digit a separator may fold away; otherwise the next character
    // must go on with some form.
    if (b2 == 0xEF || (f >= '0' && f <= '9' && kSeparatorByte[b2])) return true;
    size_t after;
    if (form_pairs_[(size_t{f} << 8) | fold_at(next, after)]) return true;
  }
  return false;
}

bool Restorer::still_open(OpenRun& run, std::string_view held, std::string_view more) const {
  if (!folded_matcher_ || run.len > held.size()) return false;
  auto read = [&](std::string_view s) {
    for (char ch : s) {
      auto b = static_cast<unsigned char>(ch);
      // Wide forms and separators that may group digits fold otherwise.
      if (b >= 0x80) return false;
      if (b == ' ' || b == '\t' || b == '-' || b == '.') {
        if (run.len == 0 || (run.last >= '0' && run.last <= '9')) return false;
      }
      char f = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      if (!folded_matcher_->extend_prefix(run.at, std::string_view(&f, 1))) return false;
      run.last = f;
      ++run.len;
    }
    return true;
  };
  return read(held.substr(run.len)) && read(more);
}

size_t Restorer::open_tail(std::string_view text) const {
  char folded[64];
  const size_t w = std::min({text.size(), longest_, sizeof folded});
  if (!folded_matcher_ || w == 0) return 0;
  const size_t at = text.size() - w;
  for (size_t i = 0; i < w; ++i) {
    auto b = static_cast<unsigned char>(text[at + i]);
    folded[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  const size_t k = folded_matcher_->open_suffix(std::string_view(folded, w));
  for (size_t i = w - k; i < w; ++i) {
    auto b = static_cast<unsigned char>(folded[i]);
    if (b >= 0x80) return 0;
    if (b == ' ' || b == '\t' || b == '-' || b == '.') {
      if (i == w - k || (folded[i - 1] >= '0' && folded[i - 1] <= '9')) return 0;
    }
  }
  return k;
}

Restorer::Edge Restorer::left_edge(std::string_view text, std::string_view folded_before, size_t start,
                                   const Entry& e) const {
  size_t len = 0;
  if (e.glued_left || start == 0 || !is_word_char(folded_char_at(text, start, len))) return Edge::kOk;
  uint32_t prev = folded_char_before(text, start);
  if (is_word_char(prev)) {
    bool code = e.cls == FormClass::kDigits && is_ascii_digit(prev) &&
                country_code_before(folded_before, folded_before.size());
    return code ? Edge::kOk : Edge::kRunsOn;
  }
  bool email = e.cls == FormClass::kCaseless && is_email(e.replacement);
  if (email && prev < 0x80 && std::string_view("._%+-").find(static_cast<char>(prev)) != std::string_view::npos) {
    // A longer local part: "x.user1@example.com".
    size_t at = start - 1;
    while (at > 0 && utf8::is_continuation(static_cast<unsigned char>(text[at]))) --at;
    if (is_word_char(folded_char_before(text, at))) return Edge::kRunsOn;
  }
  return Edge::kOk;
}

Restorer::Edge Restorer::right_edge(std::string_view text, size_t end, const Entry& e, bool open_end) const {
  if (e.glued_right || !is_word_char(folded_char_before(text, end))) return Edge::kOk;
  if (end >= text.size()) return open_end ? Edge::kUnknown : Edge::kOk;
  size_t len = 0;
  uint32_t next = folded_char_at(text, end, len);
  if (is_word_char(next)) return Edge::kRunsOn;
  // A longer domain: "user1@example.com.cn".
  if (e.cls == FormClass::kCaseless && is_email(e.replacement) && (next == '.' || next == '-')) {
    if (end + len >= text.size()) return open_end ? Edge::kUnknown : Edge::kOk;
    size_t l2 = 0;
    if (is_word_char(folded_char_at(text, end + len, l2))) return Edge::kRunsOn;
  }
  return Edge::kOk;
}

Restorer::Edge Restorer::edges(std::string_view text, std::string_view folded_before, size_t start,
                               size_t end, const Entry& e, bool open_end) const {
  Edge left = left_edge(text, folded_before, start, e);
  if (left != Edge::kOk) return left;
  return right_edge(text, end, e, open_end);
}

Result<Restorer::Scan> Restorer::scan(std::string_view text, size_t from, bool open_end,
                                      bool want_refused) const {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    return Error::value("text too long to restore (4 GiB or more)");
  }
  Scan out;
  std::vector<Candidate> cands;
  size_t cut = open_end ? text.size() : std::numeric_limits<size_t>::max();
  FoldedText fold;
  if (folded_matcher_) {
    fold = fold_written_form(text, open_end);
    size_t ffrom = fold.folded_of(from);
    size_t fcut = fold.text.size();
    if (open_end) {
      fcut -= folded_matcher_->open_suffix(std::string_view(fold.text).substr(ffrom));
      cut = std::min(cut, fcut < fold.text.size() ? fold.source_of(fcut) : fold.stable_end);
    }
    if (open_end && cut <= from) {
      // All that came after `from` may still begin a replacement: nothing
      // is decided, and the later stages would only confirm it.
      out.settled = from;
      return out;
    }
    size_t hint = 0;
    // The context before `from` only decides edges: the automaton starts after it.
    folded_matcher_->for_each_occurrence(std::string_view(fold.text).substr(ffrom), [&](const MultiMatcher::Match& at) {
      size_t start = at.start + ffrom, end = at.end + ffrom;
      if (start >= fcut) return;
      size_t s = fold.source_of(start, hint);
      size_t last = fold.source_of(end - 1, hint);
      size_t e = last + utf8::seq_len(static_cast<unsigned char>(text[last]));
      cands.push_back(Candidate{s, e, start, at.id});
    });
  }
  if (raw_matcher_) {
    if (open_end) {
      cut = std::min(cut, text.size() - raw_matcher_->open_suffix(text.substr(from)));
    }
    // Every occurrence, as for the folded forms: one that is refused must not hide those inside it.
    raw_matcher_->for_each_occurrence(text.substr(from), [&](const MultiMatcher::Match& at) {
      cands.push_back(Candidate{at.start + from, at.end + from, kRaw, at.id});
    });
  }
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });

  size_t copied = from;
  for (size_t i = 0; i < cands.size();) {
    size_t s = cands[i].start, j = i;
    while (j < cands.size() && cands[j].start == s) ++j;
    if (s >= cut) break;
    if (s < copied) {
      i = j;
      continue;
    }
    bool accepted = false, undecided = false;
    std::optional<Refused> refusal;
    for (size_t k = i; k < j && !accepted && !undecided; ++k) {
      const Candidate& c = cands[k];
      std::string_view written = text.substr(c.start, c.end - c.start);
      std::string_view before =
          c.folded_start == kRaw ? std::string_view() : std::string_view(fold.text).substr(0, c.folded_start);
      auto try_entry = [&](uint32_t id) {
        const Entry& e = entries_[id];
        std::string_view fk = e.key.empty() ? std::string_view(e.replacement) : std::string_view(e.key);
        if (c.folded_start != kRaw && !form_accepted(e.cls, fk, written)) {
          if (!refusal) refusal = Refused{c.start, c.end, id, Refusal::kWrittenDifferently};
          return false;
        }
        Edge edge = edges(text, before, c.start, c.end, e, open_end);
        if (edge == Edge::kUnknown) {
          undecided = true;
          return false;
        }
        if (edge == Edge::kRunsOn) {
          if (!refusal || refusal->why != Refusal::kRunsOn) {
            refusal = Refused{c.start, c.end, id, Refusal::kRunsOn};
          }
          return false;
        }
        out.found.push_back(Found{c.start, c.end, id});
        return true;
      };
      if (c.folded_start == kRaw) {
        accepted = try_entry(raw_entry_[c.id]);
      } else {
        // Replacements that fold to one form: the one written exactly as here is its own.
        std::span<const uint32_t> ids(form_ids_.data() + form_first_id_[c.id],
                                      form_first_id_[c.id + 1] - form_first_id_[c.id]);
        auto exact = ids.end();
        if (ids.size() > 1) {
          exact = std::find_if(ids.begin(), ids.end(), [&](uint32_t id) { return entries_[id].replacement == written; });
          if (exact != ids.end()) accepted = try_entry(*exact);
        }
        for (auto it = ids.begin(); it != ids.end() && !accepted && !undecided; ++it) {
          if (it != exact) accepted = try_entry(*it);
        }
      }
    }
    if (undecided) {
      // What the text after this start turns out to be decides it.
      cut = s;
      break;
    }
    if (accepted) {
      copied = out.found.back().end;
    } else if (want_refused && refusal &&
               (out.refused.empty() || out.refused.back().end <= refusal->start)) {
      out.refused.push_back(*refusal);
    }
    i = j;
  }
  if (open_end) {
    out.settled = std::max(cut, copied);
  } else {
    out.settled = text.size();
  }
  if (want_refused) {
    // A refused form that a later restored one overlaps is not left over.
    std::vector<Refused> kept;
    size_t f = 0;
    for (const Refused& r : out.refused) {
      while (f < out.found.size() && out.found[f].end <= r.start) ++f;
      if (f < out.found.size() && out.found[f].start < r.end) continue;
      kept.push_back(r);
    }
    out.refused = std::move(kept);
  }
  return out;
}

std::string Restorer::splice(std::string_view text, size_t from, size_t to,
                             const std::vector<Found>& found) const {
  std::string out;
  out.reserve(to - from + to / 8);
  size_t copied = from;
  for (const Found& f : found) {
    out.append(text.substr(copied, f.start - copied));
    out.append(entries_[f.entry].original);
    copied = f.end;
  }
  out.append(text.substr(copied, to - copied));
  return out;
}

Result<std::string> Restorer::restore(std::string_view text) const {
  std::string stripped;
  if (!marker_.empty() && text.find(marker_) != std::string_view::npos) {
    stripped = strip_display_markers(text, marker_);
    text = stripped;
  }
  auto sc = scan(text, 0, false, false);
  if (!sc.ok()) return sc.error();
  std::string out = splice(text, 0, text.size(), sc->found);
  if (!grammar_) return out;
  return restore_grammar_en(out);
}

}  // namespace quelt
