// The engine's private state, shared by its compile/detect and redact files.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/detect/detection.h"
#include "core/detect/literal_scan.h"
#include "core/detect/start_sieve.h"
#include "core/redact/engine.h"

namespace quelt {

struct Engine::Table {
  std::string source;  // a table key, or "pattern"
  std::vector<CompiledEntry> entries;
  std::unordered_map<std::string, std::string> labels;  // type -> its category label
};

struct Engine::Selection {
  std::vector<const CompiledEntry*> entries;
  std::vector<uint32_t> entry_source;
  std::shared_ptr<const LiteralSet> literals;
  std::shared_ptr<const StartClasses> starts;
  std::shared_ptr<const EntryPlan> plan;
};

struct Engine::Detected {
  // Beside Found::kDetector: the source of a denied term.
  static constexpr uint32_t kDenied = Found::kDetector - 1;
  std::vector<Entity> entities;
  std::vector<uint32_t> source;  // table number per entity, or Found::kDetector, or kDenied
  std::vector<uint32_t> limited_patterns;  // indices into the config's patterns that gave up somewhere
};

}  // namespace quelt
