#include "core/detect/languages.h"

#include <algorithm>
#include <cstdint>

#include "core/util/utf8.h"

namespace quelt {
namespace {

bool is_ascii_letter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

}  // namespace

ScriptEvidence script_evidence(std::string_view text, bool known_ascii) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  ScriptEvidence out;
  if (known_ascii) {
    size_t letters = 0;
    for (size_t i = 0; i < n; ++i) {
      if (is_ascii_letter(p[i]) && ++letters == 3) {
        out.letters = true;
        break;
      }
    }
    return out;
  }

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
    // Every script asked about is written in three-byte sequences: others are stepped over undecoded.
    if (p[i] < 0xE0 || p[i] >= 0xF0 || n - i < 3) {
      i += std::min(utf8::seq_len(p[i]), n - i);
      continue;
    }
    uint32_t cp = ((p[i] & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
    i += 3;
    if (cp >= 0x3040 && cp <= 0x30FF) {
      out.kana = true;
    } else if (cp >= 0xAC00 && cp <= 0xD7A3) {
      out.hangul = true;
    } else if (cp >= 0x4E00 && cp <= 0x9FFF) {
      out.ideographs = true;
    }
    // Nothing left to learn once both scripts that outrank Chinese and three
    // letters were seen.
    if (out.kana && out.hangul && letters >= 3) break;
  }
  out.letters = letters >= 3;
  return out;
}

std::vector<std::string> detect_languages(std::string_view text, bool known_ascii) {
  const ScriptEvidence s = script_evidence(text, known_ascii);
  std::vector<std::string> out;
  if (s.kana) out.emplace_back("ja");
  if (s.hangul) out.emplace_back("ko");
  if (s.ideographs && !s.kana && !s.hangul) out.emplace_back("zh");
  if (s.letters) out.emplace_back("en");
  if (out.empty()) out.emplace_back("zh");
  return out;
}

}  // namespace quelt
