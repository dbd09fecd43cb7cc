#include "core/detect/languages.h"

#include <cstdint>

#include "core/util/utf8.h"

namespace quelt {
namespace {

bool is_ascii_letter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

}  // namespace

std::vector<std::string> detect_languages(std::string_view text, bool known_ascii) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  if (known_ascii) {
    size_t letters = 0;
    for (size_t i = 0; i < n; ++i) {
      if (is_ascii_letter(p[i]) && ++letters == 3) return {"en"};
    }
    return {"zh"};
  }

  bool kana = false, hangul = false, ideographs = false;
  size_t letters = 0;
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      // Once three letters were seen, ASCII says nothing more: eight bytes of it are passed at once.
      if (letters >= 3 && n - i >= 8 && utf8::ascii_word(p + i)) {
        i += 8;
        continue;
      }
      letters += is_ascii_letter(p[i]);
      ++i;
      continue;
    }
    uint32_t cp = utf8::decode(text, i);
    if (cp >= 0x3040 && cp <= 0x30FF) {
      kana = true;
    } else if (cp >= 0xAC00 && cp <= 0xD7A3) {
      hangul = true;
    } else if (cp >= 0x4E00 && cp <= 0x9FFF) {
      ideographs = true;
    }
    // Nothing left to learn once both scripts that outrank Chinese and three
    // letters were seen.
    if (kana && hangul && letters >= 3) break;
  }

  std::vector<std::string> out;
  if (kana) out.emplace_back("ja");
  if (hangul) out.emplace_back("ko");
  if (ideographs && !kana && !hangul) out.emplace_back("zh");
  if (letters >= 3) out.emplace_back("en");
  if (out.empty()) out.emplace_back("zh");
  return out;
}

}  // namespace quelt
