// The interpreter-backed number sources of pseudonym generators, shared by
// the PseudonymGenerator class and the replace binding.
#pragma once

#include "core/fake/pseudonym.h"

namespace quelt::ext {

// Seeded sources wrap random.Random(seed).randint, unseeded ones call
// secrets.randbelow at each draw. Stateless; each call into the interpreter
// holds the interpreter lock.
NumberSourceFactory& python_number_sources();

}  // namespace quelt::ext
