#include "core/redact/replace.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/redact/masks.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// Entries reserved up front at most; a call with more values grows its tables.
constexpr size_t kReserveEntries = size_t{1} << 14;

// Entities per call up to which substitution orders them by insertion.
constexpr size_t kInsertionSortMax = 32;

constexpr uint32_t kCodeLo = 1;
constexpr uint32_t kCodeHi = 99999;
constexpr std::string_view kRedacted = "[REDACTED]";

// ---- substitution ----

// Byte offsets of chosen code-point positions of one text, found in one scan;
// other positions are reached by scanning on from the nearest known one.
class OffsetIndex {
 public:
  OffsetIndex(std::string_view text, std::vector<uint64_t> cps) : text_(text) {
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    known_.reserve(cps.size());
    utf8::ByteCursor cursor(text);
    for (uint64_t want : cps) known_.emplace_back(want, cursor.at(want));
  }

  size_t byte_of(uint64_t cp) const {
    auto it = std::upper_bound(known_.begin(), known_.end(), cp,
                               [](uint64_t v, const auto& k) { return v < k.first; });
    if (it == known_.begin()) return utf8::byte_offset(text_, cp);
    --it;
    if (it->first == cp) return it->second;
    return it->second + utf8::byte_offset(text_.substr(it->second), cp - it->first);
  }

 private:
  std::string_view text_;
  std::vector<std::pair<uint64_t, size_t>> known_;  // (code point, byte), sorted
};

// The text under substitution as a stack of pieces (back = leftmost). The
// leftmost piece is always the base's code points [0, P). A span that ends
// at or before P (or at or past the end) is applied in O(1); any other one
// (overlaps, spans past the text) first flattens the pieces into a new base.
class Rope {
 public:
  Rope(std::string_view text, const std::vector<Splice>& spans) : base_(text), index_(text, {}) {
    uint64_t n = utf8::count(text);
    std::vector<uint64_t> cps{0, n};
    cps.reserve(2 * spans.size() + 2);
    for (const Splice& s : spans) {
      cps.push_back(std::min(s.start, n));
      cps.push_back(std::min(s.end, n));
    }
    index_ = OffsetIndex(text, std::move(cps));
    known_cps_ = n;
    n_ = n;
    pieces_.reserve(2 * spans.size() + 1);
    pieces_.push_back({text.data(), text.size(), n});
  }

  void apply(const Splice& s) {
    uint64_t start = std::min(s.start, n_);
    Piece front = pieces_.back();
    uint64_t p = front.cps;
    if (start > p || (s.end > p && s.end < n_)) {
      flatten();
      front = pieces_.back();
      p = front.cps;
    }
    uint64_t n_after = start + utf8::count(s.replacement) + (s.end < n_ ? n_ - s.end : 0);
    if (s.end >= n_) {
      pieces_.clear();
    } else {
      pieces_.pop_back();
      if (s.end < p) {
        size_t b = base_byte(s.end);
        pieces_.push_back({base_.data() + b, front.bytes - b, p - s.end});
      }
    }
    pieces_.push_back({s.replacement.data(), s.replacement.size(), 0});
    pieces_.push_back({base_.data(), base_byte(start), start});
    n_ = n_after;
  }

  std::string finish() const {
    std::string out;
    size_t total = 0;
    for (const Piece& pc : pieces_) total += pc.bytes;
    out.reserve(total);
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) out.append(it->data, it->bytes);
    return out;
  }

 private:
  struct Piece {
    const char* data;
    size_t bytes;
    uint64_t cps;  // code points of a base piece starting at 0; unused otherwise
  };

  // Byte offset of code point cp of the current base. Its first known_cps_
  // code points are the original text's, so the index serves for them.
  size_t base_byte(uint64_t cp) const {
    if (cp <= known_cps_) return index_.byte_of(cp);
    size_t kb = index_.byte_of(known_cps_);
    return kb + utf8::byte_offset(base_.substr(kb), cp - known_cps_);
  }

  void flatten() {
    known_cps_ = std::min(known_cps_, pieces_.back().cps);
    std::string flat = finish();
    owned_ = std::make_unique<std::string>(std::move(flat));
    base_ = *owned_;
    pieces_.clear();
    pieces_.push_back({base_.data(), base_.size(), n_});
  }

  std::string_view base_;
  std::unique_ptr<std::string> owned_;  // the flattened base, once there is one
  OffsetIndex index_;                   // of the original text
  uint64_t known_cps_ = 0;              // base[0, known_cps_) equals the original's prefix
  uint64_t n_ = 0;                      // code points of the whole current text
  std::vector<Piece> pieces_;
};

// Spans from right to left, each inside the text and ending at or before the
// start of the one before it (the usual redaction): spliced in one pass, with
// no index. nullopt for any other list, and for bytes the code-point count
// and the stepping disagree on, which the rope takes.
std::optional<std::string> splice_apart(std::string_view text, const std::vector<Splice>& spans) {
  size_t total = text.size();
  for (size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].start > spans[i].end || (i > 0 && spans[i].end > spans[i - 1].start)) return std::nullopt;
    total += spans[i].replacement.size();
  }
  const uint64_t n = utf8::count(text);
  if (!spans.empty() && spans.front().end > n) return std::nullopt;
  utf8::ByteCursor cursor(text);
  std::string out;
  out.reserve(total);
  size_t kept = 0;  // bytes of text before it are written
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    cursor.advance(it->start);
    if (cursor.byte() > text.size()) return std::nullopt;
    out.append(text, kept, cursor.byte() - kept);
    cursor.advance(it->end);
    if (cursor.byte() > text.size()) return std::nullopt;
    kept = cursor.byte();
    out.append(it->replacement);
  }
  cursor.advance(n);
  if (cursor.cp() != n || cursor.byte() != text.size()) return std::nullopt;
  out.append(text, kept, text.size() - kept);
  return out;
}

// ---- deciding replacements ----

// The pseudonym seed: never the resolved salt, never the environment.
std::optional<uint64_t> pseudonym_seed(const SaltInput& salt) {
  if (const auto* v = std::get_if<int64_t>(&salt)) return static_cast<uint64_t>(*v);
  if (const auto* b = std::get_if<std::string>(&salt)) {
    uint64_t seed = 0;
    for (size_t i = 0; i < 8; ++i) {
      uint64_t byte = i < b->size() ? static_cast<unsigned char>((*b)[i]) : 0;
      seed = (seed << 8) | byte;
    }
    return seed;
  }
  return std::nullopt;
}

std::optional<uint64_t> offset_seed(std::optional<uint64_t> seed, uint64_t offset) {
  if (!seed) return std::nullopt;
  return *seed + offset;  // 64-bit wrap-around
}

class Replacer {
 public:
  Replacer(const ReplaceRequest& in, NumberSourceFactory& sources)
      : in_(in), sources_(sources), seed_(pseudonym_seed(in.salt)),
        used_(in.earlier_index != nullptr ? in.earlier_index->used : own_used_),
        reverse_(in.earlier_index != nullptr ? in.earlier_index->reverse : own_reverse_) {}

  // An indexed earlier key gets back the used set it had.
  ~Replacer() {
    for (const std::string& r : added_) used_.erase(r);
  }
  Replacer(const Replacer&) = delete;
  Replacer& operator=(const Replacer&) = delete;

  Result<ReplaceResult> run() {
    ReplaceResult out;
    if (in_.key && in_.earlier_index == nullptr) out.key = *in_.key;
    if (in_.entities.empty()) {
      out.redacted.assign(in_.text);
      return out;
    }
    key_ = std::move(out.key);
    // Many entities often share a few values ("my" a million times): room for
    // one key entry per entity would dwarf the text, so the tables grow as needed.
    size_t expected = key_.size() + std::min<size_t>(in_.entities.size(), kReserveEntries);
    key_.reserve(expected);
    replacements_.reserve(std::min<size_t>(in_.entities.size(), kReserveEntries));
    if (in_.earlier_index != nullptr) collision_hint_ = in_.earlier_index->label_hints;
    if (in_.earlier_index == nullptr) {
      used_.reserve(expected);
      reverse_.reserve(key_.size());
      for (const auto& [replacement, original] : key_) {
        used_.insert(replacement);
        reverse_.emplace(original, replacement);
      }
    }
    // Most calls draw no pseudonym code: where making a generator has no
    // effect, the shared two are made when first asked for.
    if (!sources_.creates_freely()) {
      if (Status st = ensure_shared(false); !st) return st.error();
      if (Status st = ensure_shared(true); !st) return st.error();
    }

    for (const Entity& e : in_.entities) {
      Status st = decide(e);
      if (!st) return st.error();
    }
    out.redacted = substitute();
    out.key = std::move(key_);
    out.aliases = std::move(aliases_);
    out.keep_downgraded = keep_downgraded_;
    out.labels_past_limit = labels_past_limit_;
    if (in_.earlier_index != nullptr) out.label_hints = std::move(collision_hint_);
    out.coded_types.assign(coded_types_.begin(), coded_types_.end());
    return out;
  }

 private:
  std::string person_prefix() const {
    return in_.unified_prefix ? *in_.unified_prefix : in_.person_prefix;
  }
  std::string org_prefix() const { return in_.unified_prefix ? *in_.unified_prefix : in_.org_prefix; }

  // Generators of a call import no key: every code of the incoming key is in
  // used_, which each draw is checked against, and every original of that
  // key is answered from reverse_ before any generator is asked.
  Result<PseudonymGenerator> new_generator(std::string prefix, std::optional<uint64_t> seed) {
    return PseudonymGenerator::create(std::move(prefix), kCodeLo, kCodeHi, seed, nullptr,
                                      sources_);
  }

  // Codes are also checked against every replacement of this call, so that
  // generators sharing a prefix never hand out the same code twice.
  Result<std::string> code_from(PseudonymGenerator& gen, const std::string& original) {
    return gen.get(original, &used_);
  }

  // The shared generator of (seed, prefix), created on first use. A new
  // generator of the same seed and prefix would replay the same draws and
  // skip every code handed out so far, so continuing this one gives the same
  // codes without the replay (which would also widen the range after 1000 codes).
  Result<PseudonymGenerator*> shared_generator(std::optional<uint64_t> seed, const std::string& prefix) {
    auto id = std::make_pair(seed, prefix);
    auto it = shared_generators_.find(id);
    if (it != shared_generators_.end()) return &it->second;
    Result<PseudonymGenerator> gen = new_generator(prefix, seed);
    if (!gen) return gen.error();
    return &shared_generators_.emplace(std::move(id), std::move(*gen)).first->second;
  }

  // The shared person or organization generator, made when first asked for.
  Status ensure_shared(bool org) {
    PseudonymGenerator*& slot = org ? org_ : person_;
    if (slot != nullptr) return ok_status();
    Result<PseudonymGenerator*> gen =
        org ? shared_generator(offset_seed(seed_, 1), org_prefix()) : shared_generator(seed_, person_prefix());
    if (!gen) return gen.error();
    slot = *gen;
    return ok_status();
  }

  Result<PseudonymGenerator*> type_generator(const std::string& type, const TypeInfo* r) {
    auto it = per_type_.find(type);
    if (it != per_type_.end()) return &it->second;
    std::string prefix = in_.unified_prefix ? *in_.unified_prefix : r != nullptr ? r->prefix : "";
    Result<PseudonymGenerator> gen =
        new_generator(std::move(prefix), offset_seed(seed_, type_seed_offset(type)));
    if (!gen) return gen.error();
    return &per_type_.emplace(type, std::move(*gen)).first->second;
  }

  Result<std::string> from_type_generator(const Entity& e, const TypeInfo* r) {
    Result<PseudonymGenerator*> gen = type_generator(e.type, r);
    if (!gen) return gen.error();
    return code_from(**gen, e.text);
  }

  Status decide(const Entity& e) {
    // The entry is made first and filled below (a failure ends the call), so the text is hashed once.
    auto [entry, fresh] = replacements_.try_emplace(e.text);
    if (!fresh) return ok_status();
    std::string& chosen = entry->second;  // references outlive rehashing
    if (!reverse_.empty()) {
      if (auto it = reverse_.find(e.text); it != reverse_.end()) {
        chosen = it->second;
        return ok_status();
      }
    }
    auto info = in_.type_info.find(e.type);
    const TypeInfo* r = info != in_.type_info.end() ? &info->second : nullptr;
    std::string_view strategy = r != nullptr ? std::string_view(r->strategy) : "remove";
    if (strategy == "keep") {
      if (e.type == "self_reference" && in_.keep_whitelist.contains(e.text)) {
        chosen = e.text;  // kept: enters neither key nor used set
        return ok_status();
      }
      keep_downgraded_ = true;
      strategy = r->default_strategy;
    }
    Result<std::string> rep = compute(e, r, strategy);
    if (!rep) return rep.error();
    if (used_.insert(*rep).second && in_.earlier_index != nullptr) added_.push_back(*rep);
    key_.emplace_back(*rep, e.text);
    chosen = std::move(*rep);
    return ok_status();
  }

  // resolve_collision, resuming each label's search where it last ended:
  // the used set only grows, so the forms before it are still taken.
  Result<std::string> unique(std::string_view label) {
    uint32_t& first = collision_hint_[std::string(label)];
    if (!in_.unbounded_labels) return resolve_collision_from(label, used_, first);
    Result<std::string> r = resolve_collision_from(label, used_, first, UINT32_MAX);
    if (r && first >= kLabelForms) ++labels_past_limit_;
    return r;
  }

  Result<std::string> compute(const Entity& e, const TypeInfo* r, std::string_view strategy) {
    static const TypeInfo kNoRecord;
    const TypeInfo& info = r != nullptr ? *r : kNoRecord;
    if (strategy == "mask") {
      return unique(mask_value(e.text, e.type, info.visible_prefix, info.visible_suffix));
    }
    if (strategy == "remove") {
      if (r == nullptr || !r->replacement) return from_type_generator(e, r);
      return unique(*r->replacement);
    }
    if (strategy == "category") {
      return unique(info.label ? *info.label : info.default_category_label);
    }
    if (strategy == "landline_mask") return unique(mask_landline(e.text));
    if (strategy == "name_mask") return unique(mask_name(e.text));
    if (strategy == "pseudonym") return pseudonym(e, info);
    if (strategy == "realistic") return realistic(e, r, info);
    return unique(kRedacted);
  }

  Result<std::string> pseudonym(const Entity& e, const TypeInfo& info) {
    bool is_org = e.type == "organization";
    PseudonymGenerator*& slot = is_org ? org_ : person_;
    if (info.prefix_overridden) {
      // the override takes the shared generator's place for the rest of the call
      Result<PseudonymGenerator*> gen = shared_generator(is_org ? offset_seed(seed_, 1) : seed_, info.prefix);
      if (!gen) return gen.error();
      slot = *gen;
    } else if (Status st = ensure_shared(is_org); !st) {
      return st.error();
    }
    return code_from(*slot, e.text);
  }

  Status ensure_salt() {
    if (salt_) return ok_status();
    Result<std::string> s = resolve_salt(in_.salt);
    if (!s) return s.error();
    salt_ = std::move(*s);
    return ok_status();
  }

  Result<std::string> realistic(const Entity& e, const TypeInfo* r, const TypeInfo& info) {
    IsUsed is_used = [this](std::string_view s) {
      probe_.assign(s);  // one buffer for every candidate, not one string each
      return used_.contains(probe_);
    };
    Result<Fake> fake = Error::value("");
    switch (info.faker) {
      case FakerChoice::kNone:
        if (e.type == "organization") {
          if (Status st = ensure_shared(true); !st) return st.error();
          return code_from(*org_, e.text);
        }
        return from_type_generator(e, r);
      case FakerChoice::kBuiltin: {
        Result<FakerFn> faker = resolve_faker(info.faker_name);
        if (!faker) {
          return Error::value("realistic strategy: unknown faker '" + info.faker_name +
                              "' for type '" + e.type + "'");
        }
        if (Status st = ensure_salt(); !st) return st.error();
        bool hit_used = false;
        IsUsed watched = [&](std::string_view s) {
          bool used = is_used(s);
          hit_used = hit_used || used;
          return used;
        };
        fake = generate_unique_fake(*faker, e.text, e.type, *salt_,
                                    in_.codes_when_fakes_run_out ? watched : is_used);
        // Fakes that exist but are all taken: the pool ran out, the type's codes carry on.
        if (!fake && in_.codes_when_fakes_run_out && hit_used && fake.error().kind == Error::Kind::kNoUniqueFake) {
          ++coded_types_[e.type];
          return from_type_generator(e, r);
        }
        break;
      }
      case FakerChoice::kCustom: {
        if (in_.faker_factory == nullptr) {
          return Error::value("realistic strategy: custom faker for '" + e.type +
                              "' but no FakerFactory provided");
        }
        if (Status st = ensure_salt(); !st) return st.error();
        FakerFactory& factory = *in_.faker_factory;
        fake = unique_fake_loop(e.text, e.type, *salt_, is_used, [&](const Seed& seed) {
          return factory.fake(e.type, e.text, seed);
        });
        break;
      }
    }
    if (!fake) return fake.error();
    if (!fake->aliases.empty()) aliases_.emplace_back(fake->fake, std::move(fake->aliases));
    return std::move(fake->fake);
  }

  std::string substitute() const {
    std::vector<size_t> order(in_.entities.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto later = [&](size_t a, size_t b) { return in_.entities[a].start > in_.entities[b].start; };
    if (order.size() <= kInsertionSortMax) {
      // Stable too, and without the buffer stable_sort asks for.
      for (size_t i = 1; i < order.size(); ++i) {
        size_t v = order[i], j = i;
        for (; j > 0 && later(v, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = v;
      }
    } else {
      std::stable_sort(order.begin(), order.end(), later);
    }
    // Equal spans share a start, so duplicates are looked for within each run of equal starts.
    std::vector<Splice> spans;
    spans.reserve(order.size());
    std::unordered_set<uint64_t> ends_at_start;
    for (size_t k = 0; k < order.size(); ++k) {
      const Entity& e = in_.entities[order[k]];
      bool first_of_run = k == 0 || in_.entities[order[k - 1]].start != e.start;
      bool last_of_run = k + 1 == order.size() || in_.entities[order[k + 1]].start != e.start;
      if (first_of_run) ends_at_start.clear();
      if (!(first_of_run && last_of_run) && !ends_at_start.insert(e.end).second) continue;
      spans.push_back({e.start, e.end, replacements_.at(e.text)});
    }
    return splice_spans(in_.text, spans);
  }

  const ReplaceRequest& in_;
  NumberSourceFactory& sources_;
  std::optional<uint64_t> seed_;
  KeyEntries key_;
  std::unordered_set<std::string> own_used_;
  std::unordered_map<std::string, std::string> own_reverse_;
  std::unordered_set<std::string>& used_;                       // own_used_ or the indexed key's
  std::unordered_map<std::string, std::string>& reverse_;       // original -> replacement
  std::vector<std::string> added_;                              // to take back from an indexed key
  // original (a view of the request's entity text) -> this call's choice
  std::unordered_map<std::string_view, std::string> replacements_;
  std::map<std::pair<std::optional<uint64_t>, std::string>, PseudonymGenerator> shared_generators_;
  PseudonymGenerator* person_ = nullptr;  // the shared generators, in shared_generators_
  PseudonymGenerator* org_ = nullptr;
  std::unordered_map<std::string, PseudonymGenerator> per_type_;
  std::unordered_map<std::string, uint32_t> collision_hint_;  // label -> first form to try
  std::optional<std::string> salt_;  // resolved at the first realistic fake
  std::string probe_;                // a candidate fake, to look up in used_
  std::vector<std::pair<std::string, std::vector<std::string>>> aliases_;
  bool keep_downgraded_ = false;
  uint64_t labels_past_limit_ = 0;
  std::map<std::string, uint64_t> coded_types_;
};

}  // namespace

void KeyIndex::append(const KeyEntries& more) {
  // Grown by doubling: a reserve of the exact size each turn would copy the whole key every turn.
  if (entries.capacity() - entries.size() < more.size()) {
    entries.reserve(std::max(entries.size() + more.size(), 2 * entries.capacity()));
  }
  for (const auto& [replacement, original] : more) {
    entries.emplace_back(replacement, original);
    used.insert(replacement);
    reverse.emplace(original, replacement);
  }
}

std::string splice_spans(std::string_view text, const std::vector<Splice>& spans) {
  if (std::optional<std::string> out = splice_apart(text, spans)) return std::move(*out);
  Rope rope(text, spans);
  for (const Splice& s : spans) rope.apply(s);
  return rope.finish();
}

Result<ReplaceResult> replace(const ReplaceRequest& request, NumberSourceFactory& sources) {
  return Replacer(request, sources).run();
}

}  // namespace quelt
