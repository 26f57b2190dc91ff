// The DOS country information of function 38h, built from a table of the
// countries the layer knows, and the mapping from a host locale name to a
// DOS country code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/country_record.h"

namespace frx::platform {

// The record for a DOS country code; nullopt for a code not in the table.
std::optional<CountryRecord> CountryInfo(uint16_t country_code);

// The country codes of the table, ascending.
std::vector<uint16_t> KnownCountries();

// The DOS country code of a host locale name such as "de_DE.UTF-8" (by its
// territory); nullopt when it does not map (including "C" and "POSIX").
std::optional<uint16_t> CountryFromLocale(const std::string& locale);

}  // namespace frx::platform
