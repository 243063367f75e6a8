/*
 * Checks uniqueNames, which gives each base a name that differs from the taken names and from
 * those given before it, letter case aside. Hand-written cases fix the expected numbering, and
 * random lists are compared with probedNames, a slow search that is easy to verify. Both number
 * their candidates through suffixed.
 */
#include "geometry/uniquenames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace korbi {
namespace {

using Names = std::vector<std::string>;

// Number 1 is the bare base, so the second A becomes A_2 and there is no A_1.
std::string suffixed(const std::string& base, int n) {
  return n == 1 ? base : base + "_" + std::to_string(n);
}

std::string lower(std::string name) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// The reference: try n = 1, 2, ... for each base against everything taken so far.
Names probedNames(const Names& bases, const Names& taken) {
  std::set<std::string> used;
  for (const std::string& name : taken) used.insert(lower(name));
  Names names;
  for (const std::string& base : bases) {
    int n = 1;
    while (used.count(lower(suffixed(base, n))) != 0) ++n;
    names.push_back(suffixed(base, n));
    used.insert(lower(names.back()));
  }
  return names;
}

TEST(UniqueNames, GeneratedNamesMeetLaterBasesAndTakenNames) {
  struct Case {
    const char* label;
    Names bases;
    Names taken;
    Names expected;
  };
  const std::vector<Case> cases{
      {"no base", {}, {"x"}, {}},
      {"same base three times", {"A", "A", "A"}, {}, {"A", "A_2", "A_3"}},
      {"a generated name is a later base's own", {"A", "A", "A_2"}, {}, {"A", "A_2", "A_2_2"}},
      {"a later base's own name is skipped",
       {"A_2", "A", "A", "A"},
       {},
       {"A_2", "A", "A_3", "A_4"}},
      {"the search resumes after a later base took a name",
       {"A", "A", "A_3", "A", "A"},
       {},
       {"A", "A_2", "A_3", "A_4", "A_5"}},
      {"taken names", {"x", "x", "x_3"}, {"X", "x_2"}, {"x_3", "x_4", "x_3_2"}},
      {"letter case is no difference",
       {"ab", "AB", "Ab", "aB_2"},
       {},
       {"ab", "AB_2", "Ab_3", "aB_2_2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(uniqueNames(c.bases, c.taken, suffixed), c.expected);
    // The reference must meet the same expectations, or the random comparison below would prove
    // little.
    EXPECT_EQ(probedNames(c.bases, c.taken), c.expected);
  }
}

TEST(UniqueNames, SameNamesAsProbingEveryCandidate) {
  std::mt19937 random(20261216);
  // The pool holds names that numbering its other names can produce, such as a_2 from a second a,
  // so collisions are frequent.
  const Names pool{"a", "A", "a_2", "A_3", "a_2_2", "b", "B_2", "a_4"};
  for (int round = 0; round < 2000; ++round) {
    Names bases(random() % 12), taken(random() % 3);
    for (auto& name : bases) name = pool[random() % pool.size()];
    for (auto& name : taken) name = pool[random() % pool.size()];
    ASSERT_EQ(uniqueNames(bases, taken, suffixed), probedNames(bases, taken)) << round;
  }
}

}  // namespace
}  // namespace korbi
