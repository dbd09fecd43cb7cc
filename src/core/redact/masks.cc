#include "core/redact/masks.h"

#include "core/util/utf8.h"

namespace quelt {
namespace {

// Byte offset just past the first n code points of s (s.size() when shorter).
size_t after_chars(std::string_view s, uint64_t n) {
  return utf8::byte_offset(s, n > s.size() ? s.size() : static_cast<size_t>(n));
}

std::string stars(uint64_t n) { return std::string(static_cast<size_t>(n), kMaskChar); }

std::string mask_email(std::string_view value) {
  size_t at = value.find('@');
  if (at == std::string_view::npos || at == 0) return std::string(value);
  std::string_view local = value.substr(0, at);
  size_t first = after_chars(local, 1);
  uint64_t len = utf8::count(local);
  std::string out(local.substr(0, first));
  out += stars(len - 1 > 3 ? len - 1 : 3);
  out += value.substr(at);
  return out;
}

uint64_t default_prefix(std::string_view type) {
  if (type == "credit_card" || type == "bank_card") return 6;
  if (type == "id_number") return 4;
  return 3;
}

}  // namespace

std::string mask_value(std::string_view value, std::string_view entity_type,
                       uint64_t visible_prefix, uint64_t visible_suffix) {
  if (entity_type == "email") return mask_email(value);
  uint64_t p = visible_prefix != 0 ? visible_prefix : default_prefix(entity_type);
  uint64_t s = visible_suffix != 0 ? visible_suffix : 4;
  uint64_t n = utf8::count(value);
  // Compared without forming p + s, which may not fit in 64 bits.
  if (p >= n || s >= n - p) return stars(n);
  size_t head = after_chars(value, p);
  size_t tail = after_chars(value, n - s);
  std::string out(value.substr(0, head));
  out += stars(n - p - s);
  out += value.substr(tail);
  return out;
}

std::string mask_landline(std::string_view value) {
  size_t split = 0;
  size_t dash = value.find('-');
  if (dash != std::string_view::npos) {
    split = dash + 1;
  } else if (!value.empty() && value[0] == '0') {
    bool short_area = value.size() > 1 && (value[1] == '1' || value[1] == '2');
    split = after_chars(value, short_area ? 3 : 4);
  }
  std::string_view area = value.substr(0, split);
  std::string_view number = value.substr(split);
  uint64_t n = utf8::count(number);
  if (n < 4) return std::string(value);
  std::string out(area);
  out += stars(n - 3);
  out += number.substr(after_chars(number, n - 3));
  return out;
}

std::string mask_name(std::string_view value) {
  uint64_t n = utf8::count(value);
  if (n == 0) return {};
  if (n == 1) return stars(1);
  uint64_t keep = n <= 3 ? 1 : 2;
  std::string out(value.substr(0, after_chars(value, keep)));
  out += stars(n - keep);
  return out;
}

Result<std::string> resolve_collision(std::string_view label,
                                      const std::unordered_set<std::string>& used) {
  uint32_t first = 0;
  return resolve_collision_from(label, used, first);
}

Result<std::string> resolve_collision_from(std::string_view label,
                                           const std::unordered_set<std::string>& used,
                                           uint32_t& first, uint32_t forms) {
  const uint32_t kForms = forms;  // by default the label, 20 circled, "(21)" .. "(9999)"
  std::string candidate;
  for (uint32_t form = first; form < kForms; ++form) {
    candidate.assign(label);
    if (form >= 1 && form <= 20) {
      utf8::append(candidate, 0x2460 + form - 1);  // ① .. ⑳
    } else if (form > 20) {
      candidate += '(';
      candidate += std::to_string(form);
      candidate += ')';
    }
    if (!used.contains(candidate)) {
      first = form;
      return candidate;
    }
  }
  first = kForms;
  return Error::internal("Too many collisions for label: " + std::string(label));
}

}  // namespace quelt
