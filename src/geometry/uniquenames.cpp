/*
 * Hands out names that differ even when case is ignored, by trying numbered candidates against one
 * set of lowercased names.
 */
#include "geometry/uniquenames.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "base/paths.h"

namespace korbi {
namespace {}  // namespace

std::vector<std::string> uniqueNames(
    const std::vector<std::string>& bases, const std::vector<std::string>& taken,
    const std::function<std::string(const std::string& base, int n)>& candidate) {
  std::unordered_set<std::string> used;
  used.reserve(taken.size() + bases.size());
  for (const std::string& name : taken) used.insert(lowerCase(name));
  // Per base (ignoring case), the n to try first: every candidate below it is taken already.
  std::unordered_map<std::string, int> firstFree;
  std::vector<std::string> names;
  names.reserve(bases.size());
  for (const std::string& base : bases) {
    // A reference into the map, so each step of n is remembered for the next equal base.
    int& n = firstFree.try_emplace(lowerCase(base), 1).first->second;
    std::string name = candidate(base, n);
    while (!used.insert(lowerCase(name)).second) name = candidate(base, ++n);
    // Passes the number just used: after "A" takes 1, a later "a" starts at 2.
    ++n;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace korbi
