// cave.json: the text it is written as, read back to the same cave, and every way a file can be
// refused with the reason naming what is wrong.
#include "cave/cavejson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace korbi {
namespace {

// Sixty-four hexadecimal digits each, which is all the reader can check about a hash, as no
// transfer is at hand here.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');
const std::string kHashT(64, '7');

// Holds what is easily lost in writing: a letter outside ASCII, quotation marks, a survey name
// unlike the section's own name, a negative number. The ties are added out of order, A01.3 before
// A01.1, to show that the text puts them in order.
Cave smallCave() {
  Cave cave;
  cave.name = "Cueva Zo\xC3\xAB \"Bo\"";
  cave.sections.push_back(
      {"A01", kHashA, kHashT, "A01", {2019, 8, 24, 10, 42, 0}, 3, {0.3, -2.5, "Ana; Bo"}});
  cave.sections.push_back(
      {"A01_2", kHashB, kHashT, std::string("A01", 3), {2020, 1, 2, 3, 4, 0}, 12, {100, 0, ""}});
  cave.ties.push_back({{"A01", 3}, {"A01_2", 0}});
  cave.ties.push_back({{"A01", 1}, {"A01_2", 12}});
  cave.fix = CaveFix{{"A01_2", 5}, Position{2500000.25, 1200000, -3}};
  return cave;
}

TEST(CaveJson, WrittenInAStableReadableForm) {
  // The quotation marks are escaped but the UTF-8 letter is written as it is. A station is one
  // text, survey, dot and number, and the date ends at the minutes.
  const std::string expected =
      "{\n"
      "  \"format\": \"korbi-link cave\",\n"
      "  \"version\": 1,\n"
      "  \"name\": \"Cueva Zo\xC3\xAB \\\"Bo\\\"\",\n"
      "  \"fix\": {\"station\": \"A01_2.5\", \"east\": 2500000.25, \"north\": 1200000, "
      "\"altitude\": -3},\n"
      "  \"sections\": [\n"
      "    {\n"
      "      \"survey\": \"A01\",\n"
      "      \"name\": \"A01\",\n"
      "      \"date\": \"2019-08-24 10:42\",\n"
      "      \"legs\": 3,\n"
      "      \"waterLevel\": 0.3,\n"
      "      \"declination\": -2.5,\n"
      "      \"team\": \"Ana; Bo\",\n"
      "      \"block\": \"" +
      kHashA +
      "\",\n"
      "      \"transfer\": \"" +
      kHashT +
      "\"\n"
      "    },\n"
      "    {\n"
      "      \"survey\": \"A01_2\",\n"
      "      \"name\": \"A01\",\n"
      "      \"date\": \"2020-01-02 03:04\",\n"
      "      \"legs\": 12,\n"
      "      \"waterLevel\": 100,\n"
      "      \"declination\": 0,\n"
      "      \"team\": \"\",\n"
      "      \"block\": \"" +
      kHashB +
      "\",\n"
      "      \"transfer\": \"" +
      kHashT +
      "\"\n"
      "    }\n"
      "  ],\n"
      "  \"ties\": [\n"
      "    [\"A01.1\", \"A01_2.12\"],\n"
      "    [\"A01.3\", \"A01_2.0\"]\n"
      "  ]\n"
      "}\n";
  Cave cave = smallCave();
  // The ties come in the cave's order however they were made.
  Cave read = parseCaveJson(caveJsonText(cave));
  EXPECT_EQ(caveJsonText(read), expected);
  // Reading gives the ties sorted, while smallCave has them the other way round; swapped, the two
  // caves can be compared as equal.
  std::swap(cave.ties[0], cave.ties[1]);
  EXPECT_EQ(read, cave);

  // Without a fix its key is left out, but the sections and ties are written even when empty.
  const Cave empty{"x", {}, {}, std::nullopt};
  EXPECT_EQ(caveJsonText(empty),
            "{\n  \"format\": \"korbi-link cave\",\n  \"version\": 1,\n"
            "  \"name\": \"x\",\n  \"sections\": [],\n  \"ties\": []\n}\n");
  EXPECT_EQ(parseCaveJson(caveJsonText(empty)), empty);
}

// Whatever order a hand-edited file gives its keys, sections and ties, it reads as the same cave
// and is written back in the one order.
TEST(CaveJson, ReadInAnyOrderWrittenInOne) {
  const std::string canonical = caveJsonText(parseCaveJson(caveJsonText(smallCave())));
  // Differs in more than order: the first tie has its ends exchanged, 1e2 stands for 100 and 0.30
  // for 0.3, and the letter is given as an escape. A01_2 has neither declination nor team, which
  // must read as 0 and an empty text, as in smallCave.
  const std::string shuffled =
      "{\"ties\": [[\"A01_2.0\", \"A01.3\"], [\"A01.1\", \"A01_2.12\"]], \"sections\": "
      "[{\"transfer\":"
      " \"" +
      kHashT + "\", \"block\": \"" + kHashB +
      "\", \"legs\": 12, \"date\": "
      "\"2020-01-02 03:04\", \"name\": \"A01\", \"survey\": \"A01_2\", \"waterLevel\": 1e2}, "
      "{\"survey\": \"A01\", \"name\": \"A01\", \"date\": \"2019-08-24 10:42\", \"legs\": 3, "
      "\"block\": \"" +
      kHashA + "\", \"transfer\": \"" + kHashT +
      "\", \"waterLevel\": 0.30, "
      "\"declination\": -2.5, \"team\": \"Ana; Bo\"}], \"fix\": {\"altitude\": -3.0, \"north\": "
      "1200000, \"east\": 2500000.25, \"station\": \"A01_2.5\"}, \"name\": \"Cueva Zo\\u00eb "
      "\\\"Bo\\\"\", \"version\": 1, \"format\": \"korbi-link cave\"}";
  EXPECT_EQ(caveJsonText(parseCaveJson(shuffled)), canonical);
}

// Numbers come back exactly as given, in their shortest form.
TEST(CaveJson, NumbersAsGiven) {
  // 0.1 + 0.2 is not the double 0.3 and takes seventeen digits to come back exactly. The last
  // values lie just within the limits of a water level, -1000 and 10000.
  for (const double value : {0.3, 0.1 + 0.2, -0.0, 1e-7, 123.456, -999.99, 9999.5}) {
    Cave cave = smallCave();
    cave.sections[0].details.waterLevel = value;
    const Cave read = parseCaveJson(caveJsonText(cave));
    EXPECT_EQ(read.sections[0].details.waterLevel, value) << caveJsonText(cave);
  }
  Cave cave = smallCave();
  cave.sections[0].details.waterLevel = 0.3;
  // The shortest text that reads back as the same double, not a longer run of digits.
  EXPECT_NE(caveJsonText(cave).find("\"waterLevel\": 0.3,"), std::string::npos);
}

// Version 3 keeps the marks of transfers that arrived incomplete, each naming a transfer a
// section comes from; a cave without any stays in the version earlier programs read.
TEST(CaveJson, TheMarksOfIncompleteTransfers) {
  Cave cave = smallCave();
  // parseCaveJson gives the ties in order, so they are sorted here for the comparison with what is
  // read back.
  std::sort(cave.ties.begin(), cave.ties.end());
  // Cut, with 2 sections decoded, a stop at 812 and 678 undecoded, so that every key of a mark is
  // written, the two optional ones included.
  cave.incomplete.push_back({kHashT, true, 2, 812, 678});
  const std::string text = caveJsonText(cave);
  EXPECT_NE(text.find("\"version\": 3,"), std::string::npos);
  EXPECT_NE(text.find("  ],\n  \"incomplete\": [\n    {\"transfer\": \"" + kHashT +
                      "\", \"cut\": true, \"decoded\": 2, \"stoppedAt\": 812, \"undecoded\": "
                      "678}\n  ],\n  \"ties\": ["),
            std::string::npos)
      << text;
  EXPECT_EQ(parseCaveJson(text), cave);
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  // The keys allowed depend on the version the file states: the same mark is unknown in version 2.
  // kHashA is a sound hash and is even in the file, but as a block, so no section comes from it as
  // a transfer.
  const struct {
    const char* label;
    std::string text;
    std::string reason;
  } cases[] = {
      {"in version 2", replaced("\"version\": 3", "\"version\": 2"),
       "has the unknown key \"incomplete\""},
      {"no section's transfer",
       replaced("{\"transfer\": \"" + kHashT, "{\"transfer\": \"" + kHashA),
       "incomplete[0] marks a transfer no section comes from"},
      {"neither cut nor stopped",
       replaced("\"cut\": true, \"decoded\": 2, \"stoppedAt\": 812, \"undecoded\": 678",
                "\"cut\": false, \"decoded\": 2"),
       "marks a transfer that is neither cut nor stopped"},
      {"a stop without its bytes", replaced(", \"undecoded\": 678", ""), "needs both or neither"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      parseCaveJson(c.text);
      ADD_FAILURE() << "read without complaint";
    } catch (const CaveError& error) {
      EXPECT_EQ(error.kind(), CaveError::Kind::Damaged);
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(CaveJson, RefusedWithTheReason) {
  const std::string good = caveJsonText(smallCave());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    // Names the text that was not found; the replace below then throws, so a case never runs on an
    // unchanged file.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Each case spoils one thing in a good file. A01 has 3 legs, so stations 0 to 3, and A01.4 is
  // refused; A01_2 has 12, so 13 is. For the leg made a point, A01.1 is tied to A01_2.12 already,
  // and tying A01.2 there too joins both ends of one leg. "Tie twice" gives that first tie again
  // with its ends exchanged. The deep nesting must end in a reason, not in a stack used up.
  const struct {
    const char* label;
    std::string text;
    std::string reason;
  } cases[] = {
      {"no JSON", "{\n  \"format\": \"korbi-link cave\",\n  oops", "line 3, column 3"},
      {"cut short", good.substr(0, good.size() / 2), "not JSON text"},
      {"empty", "", "not JSON text"},
      {"no object", "[1, 2]", "no JSON object"},
      {"another format", replaced("korbi-link cave", "other cave"), "is not a KOrbi Link cave"},
      {"newer version", replaced("\"version\": 1", "\"version\": 4"),
       "newer KOrbi Link (cave format version 4; this one reads version 3)"},
      {"no version", replaced("\"version\": 1,", ""), "\"version\" is not a version number"},
      {"unknown key", replaced("\"legs\": 3,", "\"legs\": 3, \"corrections\": [],"),
       "sections[0] has the unknown key \"corrections\""},
      {"missing key", replaced("\"legs\": 3,", ""), "sections[0] has no \"legs\""},
      {"key twice", replaced("\"legs\": 3,", "\"legs\": 3, \"legs\": 4,"),
       "\"legs\" is given twice"},
      {"bad hash", replaced(kHashA, "xyz"), "sections[0].block is not a SHA-256"},
      {"bad survey name", replaced("\"survey\": \"A01\"", "\"survey\": \"A 01\""),
       "is not a survey name"},
      {"bad date", replaced("2019-08-24 10:42", "2019-02-30 10:42"), "is not yyyy-MM-dd HH:mm"},
      {"legs not a count", replaced("\"legs\": 3", "\"legs\": -3"), "is not a number of legs"},
      {"water level out of range", replaced("\"waterLevel\": 0.3", "\"waterLevel\": 20000"),
       "the water level 20000 is not from -1000 to 10000 metres"},
      {"number beyond any reader", replaced("\"waterLevel\": 0.3", "\"waterLevel\": 1e999"),
       "not JSON text"},
      {"one survey twice", replaced("\"survey\": \"A01_2\"", "\"survey\": \"a01\""),
       "the survey name a01 is taken by another section"},
      {"one block twice", replaced(kHashB, kHashA), "is the same section as another one"},
      {"tie to no survey", replaced("[\"A01.3\", \"A01_2.0\"]", "[\"A01.3\", \"B01.0\"]"),
       "the station B01.0 names no survey of the cave"},
      {"tie beyond the last station", replaced("[\"A01.3\",", "[\"A01.4\","),
       "the station A01.4 is not one of A01's stations 0 to 3"},
      {"tie to itself", replaced("[\"A01.3\", \"A01_2.0\"]", "[\"A01.3\", \"A01.3\"]"),
       "A01.3 is tied to itself"},
      {"tie twice", replaced("[\"A01.3\", \"A01_2.0\"]", "[\"A01_2.12\", \"A01.1\"]"),
       "is there twice"},
      {"tie making one leg a point",
       replaced("[\"A01.3\", \"A01_2.0\"]", "[\"A01.2\", \"A01_2.12\"]"),
       "A01.1 and A01.2, the two ends of one leg, one point"},
      {"fix on no station", replaced("\"station\": \"A01_2.5\"", "\"station\": \"A01_2.13\""),
       "the fix: the station A01_2.13 is not one of"},
      {"fix with part of a position", replaced(", \"north\": 1200000", ""),
       "needs all three or none"},
      {"nested too deep", std::string(100000, '[') + std::string(100000, ']'), "nests deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only CaveError is caught, so any other exception, such as one from a number or date
    // conversion, fails the test.
    try {
      parseCaveJson(c.text);
      ADD_FAILURE() << "read without complaint";
    } catch (const CaveError& error) {
      // Always Damaged, whether the text is no JSON at all or sound JSON that describes an
      // impossible cave.
      EXPECT_EQ(error.kind(), CaveError::Kind::Damaged);
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace korbi
