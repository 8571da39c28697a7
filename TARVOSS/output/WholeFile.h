// A small output written whole: bytes that are all in memory (a report, a trace, a picture) go
// to a file under a temporary name first, so that a file of that name is replaced only by the
// whole of them.
#pragma once

#include <string>
#include <string_view>

namespace tarvoss {

// Empty when written, otherwise why not, in words for the user:
//   "cannot write '/x/run.json': Permission denied"
std::string writeWholeFile(const std::string& path, std::string_view bytes);

} // namespace tarvoss
