// The clash search of a redaction: new replacements that restore could not
// tell apart from the text around them. That is a replacement standing in
// the original text outside every entity, or one that the redacted text
// holds more often than it was placed (a fake next to other digits can
// spell another fake, which restore would then change). One multi-string
// pass over each text, whatever the number of replacements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelt {

struct ByteSpan {
  size_t start;
  size_t end;
};

// fresh: (replacement, original) pairs placed by this redaction, non-empty
// replacements that differ from their originals. spans: the entity spans
// of text in bytes, sorted and non-overlapping; placed[i]: how many entity
// spans hold fresh[i]'s original. Returns the indices of the clashing
// entries, ascending. Never fails.
std::vector<size_t> find_clashes(std::string_view text, const std::vector<ByteSpan>& spans,
                                 std::string_view redacted,
                                 const std::vector<std::pair<std::string_view, std::string_view>>& fresh,
                                 const std::vector<uint64_t>& placed);

}  // namespace quelt
