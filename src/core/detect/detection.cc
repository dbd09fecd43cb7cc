#include "core/detect/detection.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/detect/merger.h"
#include "core/detect/precision_rules.h"
#include "core/detect/repeated_values.h"
#include "core/detect/token_boundaries.h"
#include "core/detect/normalize.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// Byte offsets of increasing code-point offsets of one text, in one scan.
class ByteOffsets {
 public:
  explicit ByteOffsets(std::string_view s) : s_(s) {}
  size_t at(uint64_t cp) {
    if (cp < cp_) {
      cp_ = 0;
      byte_ = 0;
    }
    while (cp_ < cp && byte_ < s_.size()) {
      byte_ += utf8::seq_len(static_cast<unsigned char>(s_[byte_]));
      ++cp_;
    }
    return std::min(byte_, s_.size());
  }

 private:
  std::string_view s_;
  uint64_t cp_ = 0;
  size_t byte_ = 0;
};

// Frees a vector whose elements were moved out: moving leaves the buffer allocated.
template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

Result<std::vector<Found>> detect_entities(const DetectInput& in, std::vector<size_t>* limited) {
  NormalizedRuns norm = normalize_text_runs(in.text);
  std::string_view seen = norm.text ? std::string_view(*norm.text) : in.text;
  std::vector<uint32_t> entry_of;
  Result<std::vector<Entity>> matched = match_compiled(seen, in.entries, &entry_of, in.literals, find_validator, limited);
  if (!matched) return matched.error();

  std::vector<Entity> found;
  std::vector<uint32_t> found_source;
  if (in.product) {
    // The rules judge each match alone and keep order, so they run once over
    // the product tables' matches; the caller's patterns pass untouched.
    // The product matches are thinned in the list that holds them; the
    // caller's (usually few or none) move out of it.
    size_t n_product = 0;
    for (uint32_t e : entry_of) n_product += in.entry_source[e] < in.product_sources_end;
    std::vector<Entity> rest;
    std::vector<uint32_t> product_source, rest_source;
    product_source.reserve(n_product);
    rest.reserve(matched->size() - n_product);
    rest_source.reserve(matched->size() - n_product);
    size_t n_kept = 0;
    for (size_t i = 0; i < matched->size(); ++i) {
      uint32_t src = in.entry_source[entry_of[i]];
      if (src < in.product_sources_end) {
        if (i != n_kept) (*matched)[n_kept] = std::move((*matched)[i]);
        ++n_kept;
        product_source.push_back(src);
      } else {
        rest.push_back(std::move((*matched)[i]));
        rest_source.push_back(src);
      }
    }
    matched->resize(n_kept);
    std::vector<Entity> product = std::move(*matched);
    release(entry_of);
    // The survivors come in ascending order, so each rule thins the list in place.
    auto keep_only = [&](const std::vector<size_t>& keep) {
      size_t w = 0;
      for (size_t k : keep) {
        if (k != w) {
          product[w] = std::move(product[k]);
          product_source[w] = product_source[k];
        }
        ++w;
      }
      product.resize(w);
      product_source.resize(w);
    };
    keep_only(token_rule_survivors(seen, product));
    keep_only(precision_rule_survivors(seen, product));
    // Back into one list sorted by start, tables in order at equal starts.
    std::vector<uint32_t> order(product.size() + rest.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<uint32_t>(k);
    auto entity = [&](uint32_t k) -> Entity& { return k < product.size() ? product[k] : rest[k - product.size()]; };
    auto source = [&](uint32_t k) { return k < product.size() ? product_source[k] : rest_source[k - product.size()]; };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      uint64_t sa = entity(a).start, sb = entity(b).start;
      return sa != sb ? sa < sb : source(a) < source(b);
    });
    size_t n = 0;
    for (uint32_t k : order) {
      const Entity& m = entity(k);
      n += !(m.type == "self_reference" && !in.self_reference) && m.confidence >= in.min_confidence;
    }
    found.reserve(n);
    found_source.reserve(n);
    for (uint32_t k : order) {
      Entity& m = entity(k);
      if (m.type == "self_reference" && !in.self_reference) continue;
      if (!(m.confidence >= in.min_confidence)) continue;
      found.push_back(std::move(m));
      found_source.push_back(source(k));
    }
  } else {
    found.reserve(matched->size());
    found_source.reserve(matched->size());
    for (size_t i = 0; i < matched->size(); ++i) entry_of[i] = in.entry_source[entry_of[i]];
  }
  for (size_t i = 0; i < matched->size(); ++i) {
    Entity& m = (*matched)[i];
    if (m.type == "self_reference" && !in.self_reference) continue;
    if (!(m.confidence >= in.min_confidence)) continue;
    found.push_back(std::move(m));
    found_source.push_back(entry_of[i]);
  }
  release(*matched);
  std::vector<size_t> kept = merge_kept(found);

  std::vector<Span> spans;
  spans.reserve(kept.size());
  for (size_t i : kept) spans.emplace_back(found[i].start, found[i].end);
  uint64_t length = utf8::count(in.text);
  if (norm.offset_map) spans = map_spans_to_original(spans, norm.offset_map, length);

  std::vector<Entity> all;
  std::vector<uint32_t> all_source;
  all.reserve(kept.size() + (in.detected ? in.detected->size() : 0));
  ByteOffsets bytes(in.text);
  for (size_t k = 0; k < kept.size(); ++k) {
    auto [start, end] = spans[k];
    if (start >= end) continue;
    Entity& m = found[kept[k]];
    // The original characters, not the normalized ones, are what restore must give back.
    if (norm.text) {
      size_t b = bytes.at(start);
      size_t e = bytes.at(end);
      m.text.assign(in.text.substr(b, e - b));
    }
    m.start = start;
    m.end = end;
    all.push_back(std::move(m));
    all_source.push_back(found_source[kept[k]]);
  }
  release(found);
  release(found_source);
  release(kept);
  release(spans);
  if (in.product && !all.empty()) {
    // A value found once (after its label, or by its checksum) is replaced wherever it stands;
    // a copy takes the table of the last entity with its text.
    // The table of the last entity with each text, for the copies.
    std::vector<uint32_t> last_with_text(all.size());
    {
      std::unordered_map<std::string_view, uint32_t> last;
      for (size_t i = 0; i < all.size(); ++i) last.insert_or_assign(all[i].text, all_source[i]);
      for (size_t i = 0; i < all.size(); ++i) last_with_text[i] = last[all[i].text];
    }
    size_t given = all.size();
    std::vector<size_t> origin;
    std::vector<Entity> repeated = add_repeated_values(in.text, std::move(all), &origin);
    std::vector<uint32_t> source;
    source.reserve(repeated.size());
    for (size_t o : origin) source.push_back(o < given ? all_source[o] : last_with_text[o - given]);
    all = std::move(repeated);
    all_source = std::move(source);
  }
  if (in.detected != nullptr) {
    for (const Entity& d : *in.detected) {
      if (!(d.confidence >= in.min_confidence)) continue;
      all.push_back(d);
      all_source.push_back(Found::kDetector);
    }
  }
  // Merged again: detector spans, and spans that mapping made touch, must not overlap.
  std::vector<Found> out;
  std::vector<size_t> final_kept = merge_kept(all);
  out.reserve(final_kept.size());
  for (size_t i : final_kept) out.push_back(Found{std::move(all[i]), all_source[i]});
  return out;
}

}  // namespace quelt
