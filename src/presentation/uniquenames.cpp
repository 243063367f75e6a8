/*
 * Gives each base a name that differs from the taken ones and from those given before it, ignoring
 * case. Earlier bases get first choice, so the order of the input matters.
 */
#include "uniquenames.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace korbi {
namespace {

// tolower needs an unsigned char value; a negative char would be undefined behaviour.
std::string caseKey(std::string_view name) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

}  // namespace

std::vector<std::string> uniqueNames(
    const std::vector<std::string>& bases, const std::vector<std::string>& taken,
    const std::function<std::string(const std::string& base, int n)>& candidate) {
  std::set<std::string> used;
  for (const std::string& name : taken) used.insert(caseKey(name));
  std::vector<std::string> names;
  names.reserve(bases.size());
  for (const std::string& base : bases) {
    std::string name = candidate(base, 1);
    // Ends only if the candidate function eventually returns an unused name as n grows.
    for (int n = 2; used.count(caseKey(name)) != 0; ++n) name = candidate(base, n);
    used.insert(caseKey(name));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace korbi
