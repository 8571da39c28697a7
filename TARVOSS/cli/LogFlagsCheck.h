// Flag strings that the log's flag reading would skip or stop at, or that do nothing, found
// before the log is made with the log's own reading (FlagString.h), so that a mistyped
// --log-flags is reported instead of silently logging something else.
#pragma once

#include <string>
#include <string_view>

namespace tarvoss::cli {

// What the parser cannot use in flags, first from the left; empty when it can use every token.
//   "*:* !4:0x10", "100-199,!150", "!Q F", "'net' !'net'"  -> ""
//   "#5"    -> "'#5' is no flag"
//   "4:"    -> "category 4 has no mask after its ':'"
//   "x"     -> "'x' is no option letter (Q, F, D or B)"
//   "300:1" -> "category 300 is past 255"
std::string logFlagsProblem(std::string_view flags);

} // namespace tarvoss::cli
