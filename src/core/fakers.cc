#include "core/fakers.h"

namespace quelt {

const std::array<std::string_view, 22>& builtin_faker_names() {
  static constexpr std::array<std::string_view, 22> kNames = {
      "fake_phone_reserved",          "fake_phone_landline_reserved", "fake_id_number_reserved",
      "fake_hkid_reserved",           "fake_twid_reserved",           "fake_macau_id_reserved",
      "fake_taiwan_arc_reserved",     "fake_bank_card_reserved",      "fake_passport_reserved",
      "fake_license_plate_reserved",  "fake_address_reserved",        "fake_date_of_birth_noise",
      "fake_person_reserved",         "fake_age_noise",               "fake_phone_en_reserved",
      "fake_ssn_en_reserved",         "fake_credit_card_en_reserved", "fake_address_en_reserved",
      "fake_person_en_reserved",      "fake_email_reserved",          "fake_ip_reserved",
      "fake_mac_reserved"};
  return kNames;
}

FakerFn resolve_faker(std::string_view) { return nullptr; }

std::optional<std::string_view> builtin_faker_name(std::string_view, std::string_view) {
  return std::nullopt;
}

Result<Fake> generate_unique_fake(FakerFn faker, std::string_view value, std::string_view type,
                                  std::string_view salt, const IsUsed& is_used) {
  return unique_fake_loop(value, type, salt, is_used, [&](const Seed& seed) {
    ShakeRng rng(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
    return faker(value, rng);
  });
}

Error unique_fake_failure(std::string_view type, std::string_view last) {
  return Error::value("Could not generate unique fake for " + std::string(type) + " after " +
                      std::to_string(kUniqueFakeAttempts) + " attempts (last: Some(" +
                      debug_quote(last) + "))");
}

std::string debug_quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

Result<Fake> fake_age_noise(std::string_view value, ShakeRng&) { return Fake{std::string(value), {}}; }
Result<Fake> fake_date_of_birth_noise(std::string_view value, ShakeRng&) {
  return Fake{std::string(value), {}};
}

bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int64_t, uint32_t) { return 0; }
int64_t day_number(int64_t, uint32_t, uint32_t) { return 0; }
void civil_from_day_number(int64_t, int64_t& y, uint32_t& m, uint32_t& d) { y = 1; m = 1; d = 1; }

}  // namespace quelt
