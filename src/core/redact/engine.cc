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
#include "core/util/utf8.h"

namespace quelt {

Result<std::shared_ptr<const Engine>> Engine::create(EngineConfig config) {
  std::shared_ptr<Engine> engine(new Engine(std::move(config)));
  for (std::string_view key : kTableKeys) {
    auto table = std::make_shared<Table>();
    table->source = std::string(key);
    bool product = engine->config_.product_tables;
    Result<std::span<const BuiltinPattern>> records = product ? product_table(key) : builtin_table(key);
    if (!records) return records.error();
    for (const BuiltinPattern& p : *records) {
      table->labels.emplace(p.type, p.label);
      CallerPattern spec{p.type, p.pattern, p.group, p.validator, p.check_context};
      Result<CompiledEntry> c = compile_entry(std::move(spec));
      if (!c) return c.error();
      c->lookup = product ? find_any_validator : find_validator;
      table->entries.push_back(std::move(*c));
    }
    engine->tables_.push_back(std::move(table));
  }
  if (!engine->config_.patterns.empty()) {
    auto table = std::make_shared<Table>();
    table->source = "pattern";
    table->labels = engine->config_.pattern_labels;
    for (const CallerPattern& p : engine->config_.patterns) {
      Result<CompiledEntry> c = compile_entry(p);
      if (!c) return c.error();
      table->entries.push_back(std::move(*c));
    }
    engine->tables_.push_back(std::move(table));
  }
  const EngineConfig& c = engine->config_;
  for (const std::vector<CallerPattern>* list : {&c.allow_patterns, &c.deny_patterns}) {
    for (const CallerPattern& p : *list) {
      // Compiled now, so that a bad pattern fails here rather than in a redaction.
      Result<CompiledEntry> compiled = compile_entry(p);
      if (!compiled) return compiled.error();
    }
  }
  if (!c.allow_values.empty()) {
    std::vector<std::string_view> terms(c.allow_values.begin(), c.allow_values.end());
    std::vector<std::string_view> types(terms.size(), "allow");
    engine->allow_terms_ = std::make_unique<const TermList>(terms, types);
    engine->allow_values_.insert(c.allow_values.begin(), c.allow_values.end());
  }
  if (!c.deny_terms.empty()) {
    std::vector<std::string_view> terms(c.deny_terms.begin(), c.deny_terms.end());
    std::vector<std::string_view> types(c.deny_types.begin(), c.deny_types.end());
    engine->deny_terms_ = std::make_unique<const TermList>(terms, types);
  }
  return std::shared_ptr<const Engine>(std::move(engine));
}

Status Engine::apply_lists(std::string_view text, Detected& found) const {
  if (allow_terms_ != nullptr || !config_.allow_patterns.empty()) {
    std::vector<Span> allowed;
    if (allow_terms_ != nullptr) {
      for (const Entity& e : allow_terms_->find(text)) allowed.emplace_back(e.start, e.end);
    }
    if (!config_.allow_patterns.empty()) {
      Result<std::vector<Entity>> m = match_patterns(text, config_.allow_patterns);
      if (!m) return m.error();
      for (const Entity& e : *m) allowed.emplace_back(e.start, e.end);
    }
    std::vector<size_t> kept = kept_after_allow(found.entities, std::move(allowed), allow_values_);
    if (kept.size() != found.entities.size()) {
      Detected out;
      for (size_t i : kept) {
        out.entities.push_back(std::move(found.entities[i]));
        out.source.push_back(found.source[i]);
      }
      found = std::move(out);
    }
  }
  if (deny_terms_ != nullptr || !config_.deny_patterns.empty()) {
    std::vector<Entity> denied;
    if (deny_terms_ != nullptr) denied = deny_terms_->find(text);
    if (!config_.deny_patterns.empty()) {
      Result<std::vector<Entity>> m = match_patterns(text, config_.deny_patterns);
      if (!m) return m.error();
      for (Entity& e : *m) {
        if (e.start < e.end) denied.push_back(std::move(e));
      }
      denied = merge_entities(std::move(denied));
    }
    if (denied.empty()) return ok_status();
    std::vector<uint32_t> source = std::move(found.source);
    std::vector<MergedEntity> merged = merge_denied_from(std::move(found.entities), std::move(denied), text);
    found.entities.clear();
    found.source.clear();
    for (MergedEntity& m : merged) {
      found.entities.push_back(std::move(m.entity));
      found.source.push_back(m.from == kFromDenied ? Detected::kDenied : source[m.from]);
    }
  }
  return ok_status();
}

std::vector<std::string> Engine::languages_of(std::string_view text) const {
  if (config_.languages) return *config_.languages;
  return config_.product_tables ? choose_tables(text) : detect_languages(text);
}

std::string Engine::upper(std::string_view type, const EngineRequest* request) const {
  std::string key(type);
  if (request != nullptr && request->upper_names != nullptr) {
    if (auto it = request->upper_names->find(key); it != request->upper_names->end()) return it->second;
  }
  if (auto it = config_.upper_names.find(key); it != config_.upper_names.end()) return it->second;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

namespace {

// langs as the table numbers of its language tables, four bits each with the
// first lowest, or 0 when a name is no language table or there are too many.
uint64_t packed_languages(const std::vector<std::string>& langs) {
  static_assert(std::size(kTableKeys) <= 16);
  if (langs.size() > 15) return 0;
  uint64_t packed = 0;
  for (size_t i = langs.size(); i-- > 0;) {
    size_t t = 1;
    while (t < std::size(kTableKeys) && kTableKeys[t] != langs[i]) ++t;
    if (t == std::size(kTableKeys)) return 0;
    packed = (packed << 4) | t;
  }
  return packed;
}

}  // namespace

std::shared_ptr<const Engine::Selection> Engine::selection(const std::vector<std::string>& langs) const {
  const uint64_t packed = packed_languages(langs);
  std::lock_guard<std::mutex> lock(selections_mu_);
  if (packed != 0) {
    if (auto p = packed_selections_.find(packed); p != packed_selections_.end()) return p->second;
  } else if (auto it = selections_.find(langs); it != selections_.end()) {
    return it->second;
  }
  auto sel = std::make_shared<Selection>();
  auto add = [&](size_t t) {
    bool caller = t >= std::size(kTableKeys);
    for (const CompiledEntry& e : tables_[t]->entries) {
      // Matches of a type the engine drops are not searched for: each entry's matches are its own.
      if (!caller && !config_.self_reference && e.spec.type == "self_reference") continue;
      sel->entries.push_back(&e);
      sel->entry_source.push_back(static_cast<uint32_t>(t));
    }
  };
  add(0);
  for (const std::string& lang : langs) {
    for (size_t t = 1; t < std::size(kTableKeys); ++t) {
      if (tables_[t]->source == lang) add(t);
    }
  }
  if (tables_.size() > std::size(kTableKeys)) add(tables_.size() - 1);
  sel->literals = prepare_literals(sel->entries);
  sel->starts = prepare_starts(sel->entries);
  sel->plan = prepare_plan(sel->entries);
  if (packed != 0) return packed_selections_.emplace(packed, std::move(sel)).first->second;
  return selections_.emplace(langs, std::move(sel)).first->second;
}

Result<Engine::Detected> Engine::run_detection(std::string_view text, const std::vector<std::string>& langs,
                                               const std::vector<Entity>* detected) const {
  std::shared_ptr<const Selection> sel = selection(langs);
  DetectInput in;
  in.text = text;
  in.min_confidence = config_.min_confidence;
  in.detected = detected;
  in.entries = sel->entries;
  in.entry_source = sel->entry_source;
  in.literals = sel->literals.get();
  in.starts = sel->starts.get();
  in.plan = sel->plan.get();
  in.self_reference = config_.self_reference;
  in.product = config_.product_tables;
  in.product_sources_end = static_cast<uint32_t>(std::size(kTableKeys));
  if (!utf8::valid(text)) return Error::value("text is not valid UTF-8");
  std::vector<size_t> limited;
  Result<FoundEntities> found = detect_entities(in, &limited);
  if (!found) return found.error();
  Detected out;
  // The caller's patterns come last in every selection.
  size_t first_pattern = sel->entries.size() - config_.patterns.size();
  for (size_t i : limited) {
    if (i >= first_pattern) out.limited_patterns.push_back(static_cast<uint32_t>(i - first_pattern));
  }
  out.entities = std::move(found->entities);
  out.source = std::move(found->source);
  Status lists = apply_lists(text, out);
  if (!lists) return lists.error();
  return out;
}

Result<std::vector<Entity>> Engine::detect(std::string_view text, const std::vector<Entity>* detected) const {
  Result<Detected> d = run_detection(text, languages_of(text), detected);
  if (!d) return d.error();
  return std::move(d->entities);
}

}  // namespace quelt
