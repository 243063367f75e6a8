#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korbi {

// Gives each base, in order, a name that no earlier one took: `candidate(base, 1)` when that is
// free, else `candidate(base, n)` for the first free n = 2, 3, ... Names are told apart ignoring
// ASCII letter case, and the names in `taken` count as taken from the start. `candidate` must
// give names equal ignoring case for bases equal ignoring case: the search for each such base
// resumes where the previous one stopped, so the time taken is expected linear.
std::vector<std::string> uniqueNames(
    const std::vector<std::string>& bases, const std::vector<std::string>& taken,
    const std::function<std::string(const std::string& base, int n)>& candidate);

}  // namespace korbi
