// The udev rule installed for the instrument: every line has udev's shape, and the rule matches
// the instrument's serial port and gives it to the user at the seat, away from ModemManager.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/fileio.h"

namespace {

struct Pair {
  std::string key;  // with its {attribute}, if any
  std::string op;
  std::string value;
};

// The rules of a rules file, continuation lines joined; an error names the first bad line.
std::vector<std::vector<Pair>> parseRules(const std::string& text, std::string& error) {
  static const std::set<std::string> matchKeys{
      "ACTION",     "DEVPATH", "KERNEL",  "KERNELS", "NAME",   "SUBSYSTEM",
      "SUBSYSTEMS", "DRIVER",  "DRIVERS", "ATTR",    "ATTRS",  "ENV",
      "TAG",        "TAGS",    "TEST",    "PROGRAM", "RESULT", "SYMLINK"};
  static const std::set<std::string> assignKeys{"NAME", "SYMLINK", "OWNER",  "GROUP", "MODE",
                                                "ATTR", "ENV",     "TAG",    "RUN",   "LABEL",
                                                "GOTO", "IMPORT",  "OPTIONS"};
  // KEY{attribute} OP "value", spaces around.
  static const std::regex pairShape(
      R"re(\s*([A-Z]+)(\{[A-Za-z0-9_]+\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*)re");
  std::vector<std::vector<Pair>> rules;
  std::istringstream in(text);
  std::string line;
  std::string rule;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\\') {
      rule += line.substr(0, line.size() - 1);
      continue;
    }
    rule += line;
    const std::size_t start = rule.find_first_not_of(" \t");
    if (start == std::string::npos || rule[start] == '#') {
      rule.clear();
      continue;
    }
    std::vector<Pair> pairs;
    std::stringstream fields(rule);
    std::string field;
    while (std::getline(fields, field, ',')) {
      std::smatch m;
      if (!std::regex_match(field, m, pairShape)) {
        error = "line " + std::to_string(number) + ": '" + field + "'";
        return {};
      }
      const std::string key = m[1];
      const bool match = m[3] == "==" || m[3] == "!=";
      if (!(match ? matchKeys : assignKeys).count(key)) {
        error = "line " + std::to_string(number) + ": " + key + " " + std::string(m[3]);
        return {};
      }
      pairs.push_back({key + std::string(m[2]), m[3], m[4]});
    }
    rules.push_back(pairs);
    rule.clear();
  }
  return rules;
}

TEST(UdevRule, MatchesTheInstrumentAndGivesItToTheSeat) {
  std::string error;
  const auto rules =
      parseRules(korbi::readWholeFile(KORBI_SOURCE_DIR "/packaging/60-korbi-link.rules"), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(rules.size(), 1u);
  const std::vector<std::tuple<std::string, std::string, std::string>> expected{
      {"SUBSYSTEM", "==", "tty"},
      {"ATTRS{product}", "==", "Nano RP2040 Connect"},
      {"TAG", "+=", "uaccess"},
      {"ENV{ID_MM_DEVICE_IGNORE}", "=", "1"}};
  ASSERT_EQ(rules[0].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rules[0][i].key, std::get<0>(expected[i]));
    EXPECT_EQ(rules[0][i].op, std::get<1>(expected[i]));
    EXPECT_EQ(rules[0][i].value, std::get<2>(expected[i]));
  }
}

TEST(UdevRule, TheCheckRefusesWhatUdevWouldMisread) {
  for (const char* text : {
           "SUBSYSTEM=\"tty\", TAG+=\"uaccess\"\n",       // an assignment where a match was meant
           "SUBSYSTEM==\"tty\", TAG+=\"uaccess\n",        // an unterminated value
           "SUBSYSTEM==\"tty\", RUN==\"x\"\n",            // a match on an assign-only key
           "SUBSYSTEM==\"tty\" TAG+=\"uaccess\"\n",       // no comma
           "SUBSYSTEM==\"tty\", ATTRS{product}==Nano\n",  // value not quoted
           "SUBSYSTEM==\"tty\", \\\n  PRODUCT==\"Nano\"\n",  // no such key
       }) {
    std::string error;
    parseRules(text, error);
    EXPECT_NE(error, "") << text;
  }
}

}  // namespace
