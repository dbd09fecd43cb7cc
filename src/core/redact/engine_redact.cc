// Engine::redact: one redaction from detection through replace and the clash check.
#include "core/redact/engine.h"
#include "core/redact/engine_state.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/detect/builtin_patterns.h"
#include "core/detect/detection.h"
#include "core/detect/languages.h"
#include "core/detect/product_tables.h"
#include "core/detect/strict_validators.h"
#include "core/detect/table_choice.h"
#include "core/detect/validators.h"
#include "core/detect/literal_scan.h"
#include "core/detect/merger.h"
#include "core/detect/term_rules.h"
#include "core/fake/fakers.h"
#include "core/fake/mersenne.h"
#include "core/redact/clash.h"
#include "core/redact/consistent_key.h"
#include "core/restore/restore.h"
#include "core/util/free_memory.h"
#include "core/util/utf8.h"

namespace quelt {

// Strings are compared with literals as views: their lengths first, no strlen.
using namespace std::string_view_literals;

namespace {

constexpr int kMaxRedraws = 8;

bool is_language_key(std::string_view key) {
  return key != "shared" && std::find(std::begin(kTableKeys), std::end(kTableKeys), key) != std::end(kTableKeys);
}

// The value quoted as the interpreter's repr of a str shows it, for messages naming a type.
std::string quoted(std::string_view s) {
  char q = (s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos) ? '"' : '\'';
  std::string out(1, q);
  for (char c : s) {
    if (c == '\\' || c == q) out += '\\';
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  out += q;
  return out;
}

std::string placeholder_original() {
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<uint64_t> counter{0};
    uint64_t c = ++counter;
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(c >> (8 * i));
  }
  std::string out("\x00quelt-taken:", 13);
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

}  // namespace

namespace {

// Beside a type's treatment (its TypeInfo in the replace request): when
// that default is our own realistic faker, a note that it may fall back to
// the category label.
struct TypeDecision {
  const std::string* type;     // the key of its TypeInfo
  bool may_fall_back = false;
  bool from_detector = false;  // its first entity came from a caller's detector
  bool label_given = false;    // the caller's strategy names a label
};

constexpr const char* kLabelFallback = "label_fallback";
constexpr const char* kRealisticFallback = "realistic_fallback";
constexpr const char* kReplacementInText = "replacement_in_text";
constexpr const char* kLabelsContinued = "label_numbering_continued";
constexpr const char* kFakesRanOut = "fakes_ran_out";
constexpr const char* kKeepRefused = "keep_refused";

// The text without the spans of `cut`, and the other entities moved onto it.
void cut_spans(std::string_view text, const std::vector<Entity>& entities,
               const std::unordered_set<std::string>& cut, std::string& out_text,
               std::vector<Entity>& out_entities) {
  utf8::ByteCursor cursor(text);
  size_t copied = 0;
  uint64_t removed = 0;
  for (const Entity& e : entities) {
    if (cut.contains(e.type)) {
      size_t b = cursor.at(e.start);
      size_t end = cursor.at(e.end);
      out_text.append(text.substr(copied, b - copied));
      copied = end;
      removed += e.end - e.start;
    } else {
      Entity moved = e;
      moved.start -= removed;
      moved.end -= removed;
      out_entities.push_back(std::move(moved));
    }
  }
  out_text.append(text.substr(copied));
}

}  // namespace

Result<EngineResult> Engine::redact(const EngineRequest& req) const {
  EngineResult out;
  out.languages = languages_of(req.text);
  Result<Detected> found = run_detection(req.text, out.languages, req.detected);
  if (!found) return found.error();
  release_freed_memory(req.text.size());  // the detection's temporaries
  std::vector<Entity>& entities = found->entities;
  out.limited_patterns = std::move(found->limited_patterns);

  // ---- default strategies, per type from its first entity ----
  // Each type's TypeInfo is made in place in the replace request.
  ReplaceRequest rr;
  std::vector<TypeDecision> decisions;
  auto decision_of = [&](const std::string& type) {
    return std::find_if(decisions.begin(), decisions.end(), [&](const TypeDecision& d) { return *d.type == type; });
  };
  std::vector<std::string_view> candidates;  // languages whose fakers may serve a type, in order
  std::vector<std::string> script;           // the languages of a value itself, when asked
  // Room for a value's own languages, the text's and "shared": grown no more.
  candidates.reserve(out.languages.size() + 5);
  decisions.reserve(std::min<size_t>(entities.size(), 8));
  for (size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    auto [slot, fresh] = rr.type_info.try_emplace(e.type);
    if (!fresh) continue;
    uint32_t source = found->source[i];
    const std::string upper_type = upper(e.type, &req);
    std::string label;
    bool from_table = source < tables_.size();
    if (source == Detected::kDenied) {
      auto it = config_.deny_labels.find(e.type);
      label = it != config_.deny_labels.end() ? it->second : "[" + upper_type + "]";
    } else if (!from_table) {
      label = "[" + upper_type + "]";
    } else {
      const Table& t = *tables_[source];
      auto it = t.labels.find(e.type);
      label = it != t.labels.end() ? it->second : "[" + upper_type + "]";
    }
    candidates.clear();
    if (from_table && is_language_key(tables_[source]->source)) {
      candidates.push_back(tables_[source]->source);
    } else if (from_table && tables_[source]->source == "shared"sv) {
      candidates.assign(out.languages.begin(), out.languages.end());
    } else {
      script = detect_languages(e.text);
      candidates.assign(script.begin(), script.end());
      candidates.insert(candidates.end(), out.languages.begin(), out.languages.end());
    }
    candidates.emplace_back("shared");

    TypeDecision d{&slot->first};
    d.from_detector = source == Found::kDetector;
    TypeInfo& info = slot->second;
    info.default_category_label = std::move(label);
    info.prefix = upper_type;
    bool custom = !config_.custom_faker_types.empty() && config_.custom_faker_types.contains(e.type);
    if (custom) {
      info.strategy = "realistic";
      info.faker = FakerChoice::kCustom;
    } else {
      info.strategy = "category";
      for (std::string_view lang : candidates) {
        if (auto name = builtin_faker_name(e.type, lang)) {
          info.strategy = "realistic";
          info.faker = FakerChoice::kBuiltin;
          info.faker_name = std::string(*name);
          break;
        }
      }
    }
    std::string default_strategy = info.strategy;
    auto chosen = config_.strategies.end();
    if (!config_.strategies.empty()) {
      chosen = config_.strategies.find(e.type);
      if (chosen == config_.strategies.end()) chosen = config_.strategies.find("*");  // every type not named
    }
    if (auto it = chosen; it != config_.strategies.end()) {
      const StrategyChoice& s = it->second;
      info.strategy = s.strategy;
      if (s.label) info.label = s.label;
      d.label_given = s.label.has_value();
      if (s.replacement) info.replacement = s.replacement;
      if (s.prefix) {
        info.prefix = *s.prefix;
        info.prefix_overridden = true;
      }
      if (s.visible_prefix) info.visible_prefix = *s.visible_prefix;
      if (s.visible_suffix) info.visible_suffix = *s.visible_suffix;
      if (s.faker_name) {
        info.faker = FakerChoice::kBuiltin;
        info.faker_name = *s.faker_name;
      } else if (custom && s.strategy == "realistic"sv) {
        info.faker = FakerChoice::kCustom;
      }
    } else if (default_strategy == "realistic"sv && !custom) {
      d.may_fall_back = true;
    }
    // A refused "keep" falls back to what the type would get by default.
    info.default_strategy = std::move(default_strategy);
    decisions.push_back(d);
  }

  // Values of earlier turns keep their replacement; notes count the others.
  std::unordered_set<std::string_view> earlier_originals;
  if (req.session == nullptr && req.earlier_key != nullptr) {
    for (const auto& entry : *req.earlier_key) earlier_originals.insert(entry.second);
  }
  auto is_earlier = [&](const std::string& original) {
    return req.session != nullptr ? req.session->reverse.contains(original)
                                  : earlier_originals.contains(original);
  };
  auto distinct = [&](const std::vector<Entity>& list, const std::string& type) {
    std::unordered_set<std::string_view> seen;
    for (const Entity& e : list) {
      if (e.type == type && !is_earlier(e.text)) seen.insert(e.text);
    }
    return static_cast<uint64_t>(seen.size());
  };
  std::vector<EngineWarning> notes;
  {
    std::vector<std::string> types;
    for (const TypeDecision& d : decisions) {
      const std::string& type = *d.type;
      const TypeInfo& info = rr.type_info.at(type);
      if (info.strategy == "category"sv && !d.label_given && d.from_detector &&
          info.default_category_label == "[" + upper(type, &req) + "]") {
        types.push_back(type);
      }
    }
    std::sort(types.begin(), types.end());
    for (const std::string& t : types) notes.push_back({kLabelFallback, t, distinct(entities, t)});
  }

  // Values removed outright are cut before replace: it would make a second one "①".
  std::unordered_set<std::string> deleted;
  for (const auto& [type, info] : rr.type_info) {
    if (info.strategy == "remove"sv && info.replacement && info.replacement->empty()) deleted.insert(type);
  }
  std::string kept_text;
  std::vector<Entity> all_entities;
  rr.text = req.text;
  if (!deleted.empty()) {
    cut_spans(req.text, entities, deleted, kept_text, rr.entities);
    rr.text = kept_text;
    all_entities = std::move(entities);
  } else {
    rr.entities = std::move(entities);
  }
  // ---- replace, redrawing replacements the text already holds ----
  rr.keep_whitelist = config_.keep_whitelist;
  rr.salt = config_.salt;
  rr.faker_factory = req.faker_factory;
  rr.unbounded_labels = true;
  rr.codes_when_fakes_run_out = true;
  KeyIndex* session = req.session;
  size_t earlier = session == nullptr && req.earlier_key != nullptr ? req.earlier_key->size() : 0;
  Result<KeyEntries> drawn = consistent_key(rr.entities, rr.type_info, is_earlier, config_.salt);
  if (!drawn) return drawn.error();
  const KeyEntries codes = std::move(*drawn);
  KeyEntries taken;
  // Replacements the text already holds stay in a session's used set for this call only.
  // So do the codes, which a session learns as its own entries only when the call succeeds.
  struct TakenBack {
    KeyIndex* session;
    const KeyEntries& taken;
    const KeyEntries& codes;
    std::vector<bool> fresh_codes;
    ~TakenBack() {
      if (session == nullptr) return;
      for (const auto& t : taken) session->used.erase(t.first);
      for (size_t i = 0; i < codes.size(); ++i) {
        if (fresh_codes[i]) {
          session->used.erase(codes[i].first);
          session->reverse.erase(codes[i].second);
        }
      }
    }
  } taken_back{session, taken, codes, {}};
  if (session != nullptr) {
    for (const auto& [code, value] : codes) {
      bool fresh = session->used.insert(code).second;
      session->reverse.emplace(value, code);
      taken_back.fresh_codes.push_back(fresh);
    }
  }
  rr.earlier_index = session;
  std::map<uint64_t, Mt19937> pending_states;  // of the last successful replace

  auto run_replace = [&]() -> Result<ReplaceResult> {
    for (;;) {
      if (session == nullptr) {
        KeyEntries key;
        key.reserve(earlier + codes.size() + taken.size());
        if (req.earlier_key != nullptr) key = *req.earlier_key;
        key.insert(key.end(), codes.begin(), codes.end());
        key.insert(key.end(), taken.begin(), taken.end());
        rr.key = std::move(key);
      }
      Result<ReplaceResult> r = Error::internal("");
      if (session != nullptr) {
        // The session's generators go on from where the last turn left them.
        ResumingSources sources(session->generator_states);
        r = replace(rr, sources);
        if (r) {
          pending_states.clear();
          sources.commit(pending_states);
        }
      } else {
        r = replace(rr, native_number_sources());
      }
      if (r) return r;
      // A noise faker cannot shift a value it cannot read (a date in words, full-width
      // digits); where the fake was only our default, the category label serves instead.
      if (r.error().kind != Error::Kind::kNoUniqueFake) return r.error();
      std::optional<std::string> type = r.error().entity_type;
      auto it = decision_of(*type);
      if (it == decisions.end() || !it->may_fall_back) {
        return Error::value("no realistic fake could be made for a value of type " + *type +
                            " (every attempt gave the value itself or a replacement already in use); "
                            "choose another strategy for " + quoted(*type));
      }
      it->may_fall_back = false;
      TypeInfo& info = rr.type_info[*type];
      info.strategy = info.default_strategy = "category";
      info.faker = FakerChoice::kNone;
      info.faker_name.clear();
      notes.push_back({kRealisticFallback, *type, distinct(rr.entities, *type)});
    }
  };

  // Byte spans of the entities in the text replace works on, for the clash search.
  std::vector<ByteSpan> spans;
  spans.reserve(rr.entities.size());
  {
    utf8::ByteCursor cursor(rr.text);
    for (const Entity& e : rr.entities) {
      size_t s = cursor.at(e.start);
      spans.push_back({s, cursor.at(e.end)});
    }
  }
  // How many entities hold each value: a message's few are counted when asked, not hashed.
  constexpr size_t kCountedFew = 32;
  const bool hashed_counts = rr.entities.size() > kCountedFew;
  std::unordered_map<std::string_view, uint64_t> placed;
  if (hashed_counts) {
    for (const Entity& e : rr.entities) ++placed[e.text];
  }
  auto placed_count = [&](std::string_view value) -> uint64_t {
    if (hashed_counts) {
      auto it = placed.find(value);
      return it != placed.end() ? it->second : 0;
    }
    uint64_t n = 0;
    for (const Entity& e : rr.entities) n += e.text == value;
    return n;
  };

  ReplaceResult result;
  bool settled = false;
  std::vector<std::string> last_clashes;  // originals of the clashing replacements
  for (int round = 0; round < kMaxRedraws; ++round) {
    Result<ReplaceResult> r = run_replace();
    if (!r) return r.error();
    result = std::move(*r);
    size_t first_new = session != nullptr ? 0 : earlier + codes.size() + taken.size();
    std::vector<std::pair<std::string_view, std::string_view>> fresh;
    std::vector<uint64_t> fresh_placed;
    for (size_t i = first_new; i < result.key.size(); ++i) {
      const auto& [rep, orig] = result.key[i];
      if (rep.empty() || rep == orig) continue;
      fresh.emplace_back(rep, orig);
      fresh_placed.push_back(placed_count(orig));
    }
    std::vector<size_t> clashes = find_clashes(rr.text, spans, result.redacted, fresh, fresh_placed);
    if (!clashes.empty()) {
      release_freed_memory(rr.text.size());  // the round trip holds a copy of the text
      // Only a failed round trip makes the candidates real clashes.
      KeyEntries live;
      live.reserve(result.key.size());
      if (session != nullptr) {
        for (const auto& entry : session->entries) {
          if (!entry.first.empty()) live.push_back(entry);
        }
        live.insert(live.end(), codes.begin(), codes.end());
      }
      for (size_t i = 0; i < result.key.size(); ++i) {
        if (i >= earlier + (session != nullptr ? 0 : codes.size()) && i < first_new) continue;
        if (!result.key[i].first.empty()) live.push_back(result.key[i]);
      }
      Result<bool> back = restores_to(result.redacted, live, &result.aliases, std::nullopt, rr.text);
      if (!back) return back.error();
      if (*back) clashes.clear();
    }
    last_clashes.clear();
    for (size_t i : clashes) last_clashes.emplace_back(fresh[i].second);
    if (clashes.empty()) {
      settled = true;
      break;
    }
    for (size_t i : clashes) {
      taken.emplace_back(std::string(fresh[i].first), placeholder_original());
      if (session != nullptr) session->used.insert(taken.back().first);
    }
  }
  const std::vector<Entity>& every = deleted.empty() ? rr.entities : all_entities;
  if (!settled) {
    std::unordered_map<std::string_view, std::string_view> type_of;
    for (const Entity& e : every) type_of.insert_or_assign(e.text, e.type);
    std::map<std::string, uint64_t> by_type;
    for (const std::string& original : last_clashes) {
      auto it = type_of.find(original);
      ++by_type[it != type_of.end() ? std::string(it->second) : std::string()];
    }
    for (const auto& [type, n] : by_type) {
      notes.push_back({kReplacementInText, type.empty() ? std::nullopt : std::optional<std::string>(type), n});
    }
  }
  size_t first_new = session != nullptr ? 0 : earlier + codes.size() + taken.size();
  out.key = codes;
  out.key.insert(out.key.end(), std::make_move_iterator(result.key.begin() + static_cast<std::ptrdiff_t>(std::min(first_new, result.key.size()))),
                 std::make_move_iterator(result.key.end()));
  out.aliases = std::move(result.aliases);
  if (!taken.empty()) {
    std::unordered_set<std::string_view> gone;
    for (const auto& t : taken) gone.insert(t.first);
    std::erase_if(out.aliases, [&](const auto& a) { return gone.contains(a.first); });
  }
  out.text = std::move(result.redacted);

  if (result.labels_past_limit > 0) notes.push_back({kLabelsContinued, std::nullopt, result.labels_past_limit});
  for (const auto& [type, count] : result.coded_types) notes.push_back({kFakesRanOut, type, count});

  // ---- "keep" refused for values outside the whitelist ----
  bool any_keep = false;
  for (const auto& [type, info] : rr.type_info) any_keep = any_keep || info.strategy == "keep"sv;
  uint64_t refused = 0;
  if (any_keep) {
    std::unordered_set<std::string_view> counted;
    for (const Entity& e : every) {
      if (rr.type_info[e.type].strategy != "keep"sv || is_earlier(e.text)) continue;
      if (e.type == "self_reference"sv && config_.keep_whitelist.contains(e.text)) continue;
      if (counted.insert(e.text).second) ++refused;
    }
  }
  if (result.keep_downgraded || refused > 0) {
    notes.push_back({kKeepRefused, "self_reference", std::max<uint64_t>(refused, 1)});
    out.keep_refused = true;
  }
  out.warnings = std::move(notes);
  out.entities = deleted.empty() ? std::move(rr.entities) : std::move(all_entities);
  if (session != nullptr) {
    session->append(out.key);
    taken_back.fresh_codes.assign(codes.size(), false);  // the codes are the session's now
    if (!result.label_hints.empty()) session->label_hints = std::move(result.label_hints);
    for (auto& [seed, state] : pending_states) session->generator_states.insert_or_assign(seed, state);
  }
  return out;
}


}  // namespace quelt
