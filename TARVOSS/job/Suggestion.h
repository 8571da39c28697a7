// "Did you mean": the known name closest to a mistyped one.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvoss::job {

// Edits (insertions, deletions, substitutions, and swaps of two neighbours) that turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b);

// The candidate closest to typed, when it is close enough to be what was meant: at most a
// third of the candidate's length in edits (at least 1, at most 3), or typed is more than half
// of exactly one candidate, from its start. Empty when there is none, or when two are equally
// close.
//   ("--curv", {"--curve", "--count"})      -> "--curve"
//   ("--adjuster", {"--adjuster-window"})  -> "--adjuster-window"
//   ("--xyz", {"--curve"})                 -> ""
std::string closestName(std::string_view typed, std::span<const std::string_view> candidates);

} // namespace tarvoss::job
