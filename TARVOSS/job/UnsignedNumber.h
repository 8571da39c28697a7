// Unsigned decimal numbers as the command line takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvoss::job {

// Unsigned 32-bit decimal: digits only, no sign, no blanks, at most 4294967295.
//   "2200" -> 2200;  "" / "+5" / " 5" / "0x10" / "4294967296" -> nullopt
std::optional<std::uint32_t> parseUnsigned(std::string_view text);

} // namespace tarvoss::job
