// The detection stage of a redaction: normalizes the text, runs every
// chosen pattern entry in one matcher call (one literal pass, one offset
// index), drops matches below the confidence floor, merges them, carries
// them back onto the original text and merges them with the spans of the
// caller's own detectors.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "core/detect/entity.h"
#include "core/detect/patterns.h"
#include "core/util/result.h"

namespace quelt {

struct DetectInput {
  std::string_view text;                       // the original text, valid UTF-8
  std::span<const CompiledEntry* const> entries;  // in table order
  std::span<const uint32_t> entry_source;         // per entry, the caller's number of its table
  const LiteralSet* literals = nullptr;        // from prepare_literals(entries), when prepared
  const StartClasses* starts = nullptr;        // from prepare_starts(entries), when prepared
  const EntryPlan* plan = nullptr;             // from prepare_plan(entries), when prepared
  double min_confidence = 0.5;
  bool self_reference = true;  // keep matches of type "self_reference"
  // Product tables: their matches (source below `product_sources_end`) pass
  // the token and precision rules, and every other occurrence of a found
  // value is added.
  bool product = false;
  uint32_t product_sources_end = 0;
  // Spans of the caller's detectors: offsets and text of the original, in
  // detector order. Those below the confidence floor are dropped.
  const std::vector<Entity>* detected = nullptr;
};

struct Found {
  static constexpr uint32_t kDetector = std::numeric_limits<uint32_t>::max();
  Entity entity;    // offsets and text of the original
  uint32_t source;  // entry_source of the entry that found it, or kDetector
};

// What detect_entities found, as two arrays: source[i] is the Found::source of entities[i].
struct FoundEntities {
  std::vector<Entity> entities;
  std::vector<uint32_t> source;
};

// Non-overlapping entities sorted by start. Where equal matches came from
// several tables, the first table's is kept. Fails only as match_compiled does.
// `limited`, when given, receives the ascending indices into `entries` of
// those that skipped a start position for running out of steps.
Result<FoundEntities> detect_entities(const DetectInput& in, std::vector<size_t>* limited = nullptr);

}  // namespace quelt
