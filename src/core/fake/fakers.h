// Built-in fakers (reserved-range and noise), their registry, and the
// unique-fake loop that re-rolls a faker with a fresh seed per attempt until
// its fake is new. Output is bit-identical for the same value, type and salt.
#pragma once

#include <span>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.h"
#include "core/fake/seed.h"
#include "core/fake/shake_rng.h"

namespace quelt {

// A fake and its other written forms (most fakers give none).
struct Fake {
  std::string fake;
  std::vector<std::string> aliases;
};

// A faker turns the value being replaced and a generator used by it alone
// into a fake. The built-in ones fail only on broken pool data.
using FakerFn = Result<Fake> (*)(std::string_view value, ShakeRng& rng);

// The registry names in registry order.
std::span<const std::string_view> builtin_faker_names();

// The faker registered under exactly `name` (never nullptr); fails with
// "unknown faker: {name}" for every other name. The one lookup by name.
Result<FakerFn> resolve_faker(std::string_view name);

// Registry name for (type, lang), exact and case-sensitive, or nullopt.
std::optional<std::string_view> builtin_faker_name(std::string_view type, std::string_view lang);

// Tells whether a candidate fake is already taken.
using IsUsed = std::function<bool(std::string_view)>;

inline constexpr int kUniqueFakeAttempts = 10;

// The ten-attempt loop: attempt k seeds a fresh ShakeRng with
// seed_from_value(seed_text, type, salt), where seed_text runs value,
// value#0, value#0#1, ...; the faker always sees `value` itself. Returns the
// first fake that differs from value and is not used; a faker failure is
// returned unchanged; after ten rejections fails with
// unique_fake_failure(type, last). Never adds to the used set.
Result<Fake> generate_unique_fake(FakerFn faker, std::string_view value, std::string_view type,
                                  std::string_view salt, const IsUsed& is_used);

// The same loop over any source of fakes: draw(const Seed&) -> Result<Fake>
// is called once per attempt (replace uses it for custom fakers).
template <class Draw>
Result<Fake> unique_fake_loop(std::string_view value, std::string_view type,
                              std::string_view salt, const IsUsed& is_used, Draw&& draw);

// Error::Kind::kNoUniqueFake with the message
// "Could not generate unique fake for {type} after 10 attempts (last: Some(\"...\"))"
// with the last fake in double quotes, '"', '\\' and control characters
// escaped (\n, \r, \t, \0 short forms, other controls as \u{hex}).
Error unique_fake_failure(std::string_view type, std::string_view last);

// The noise fakers: shift the first number / the first date of the value by
// a small draw; a value they cannot use comes back unchanged.
Result<Fake> fake_age_noise(std::string_view value, ShakeRng& rng);
Result<Fake> fake_date_of_birth_noise(std::string_view value, ShakeRng& rng);

// ---- template definition ----

template <class Draw>
Result<Fake> unique_fake_loop(std::string_view value, std::string_view type,
                              std::string_view salt, const IsUsed& is_used, Draw&& draw) {
  std::string seed_text;  // written at the first retry: most values need one attempt
  std::string last;
  for (int attempt = 0; attempt < kUniqueFakeAttempts; ++attempt) {
    Seed seed = seed_from_value(attempt == 0 ? value : std::string_view(seed_text), type, salt);
    Result<Fake> r = draw(static_cast<const Seed&>(seed));
    if (!r) return r;
    if (r->fake != value && !is_used(r->fake)) return r;
    last = std::move(r->fake);
    if (attempt == 0) seed_text.assign(value);
    seed_text += '#';
    seed_text += std::to_string(attempt);
  }
  return unique_fake_failure(type, last);
}

}  // namespace quelt
