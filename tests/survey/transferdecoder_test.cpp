/*
 * Feeds hand-built byte sequences to the transfer decoder and compares the sections, the
 * callback's blocks, the block hashes and the stop report with known results. Small builders
 * assemble a transfer from headers, shot records and filler, so a test can bend one byte and leave
 * the rest valid. Most layouts are rows of one table: each is decoded, reduced to a line of text
 * and checked together with where and why decoding ended. Separate tests cover exact field values,
 * which that text leaves out, and the wording of the stop message.
 */
#include "survey/transferdecoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace korbi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The left operand is a copy, so a chain such as kWorkedExample + Bytes{2, 0x17} extends the copy
// and leaves the shared constant as it was.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The fields are plain ints so that a test can also give values no real date has, such as month 0
// or hour 24. The name must be three characters long, since nothing here pads or checks it and the
// decoder finds the direction by its position. Designated initializers have to follow the order of
// these fields.
struct Header {
  int year = 23;  // 2023
  int month = 5;
  int day = 14;
  int hour = 10;
  int minute = 30;
  std::string name = "AB1";
  int direction = 0;
};

// Start byte, then year..minute, name and direction, as the instrument sends a section header.
Bytes header(const Header& h = {}) {
  // The casts are required: an int variable does not convert to a byte inside braces without one.
  // With a three-character name the header is 1 + 5 + 3 + 1 = 10 bytes, the figure behind the
  // offsets expected further down.
  Bytes b{2,
          std::uint8_t(h.year),
          std::uint8_t(h.month),
          std::uint8_t(h.day),
          std::uint8_t(h.hour),
          std::uint8_t(h.minute)};
  return b + text(h.name) + Bytes{std::uint8_t(h.direction)};
}

// Lets a test put its own start byte and filler in front of the year. The block must not be empty.
Bytes withoutStartByte(const Bytes& block) { return Bytes(block.begin() + 1, block.end()); }

Bytes named(const std::string& name, int direction = 0) {
  return header({.name = name, .direction = direction});
}

// Raw values as they stand in the record: lengths and depths in hundredths of a metre, headings in
// tenths of a degree. They are ints so that 0x8000 can be written as such, although it decodes to
// -32768.
struct Fields {
  int headingIn = 0, headingOut = 0, length = 0, depthIn = 0, depthOut = 0, pitchIn = 0,
      pitchOut = 0, marker = 0;
};

// One 16-byte shot record in the transfer's field order.
Bytes shot(int kind, const Fields& f = {}) {
  Bytes b{std::uint8_t(kind)};
  // The order of this list is the order in the record, and each value goes high byte first: a
  // pitch of -30 is 0xFFE2 in 16 bits and is sent as 0xFF, 0xE2. Kind, seven values and marker
  // make 1 + 14 + 1 = 16 bytes.
  for (int v :
       {f.headingIn, f.headingOut, f.length, f.depthIn, f.depthOut, f.pitchIn, f.pitchOut}) {
    b.push_back(std::uint8_t((v >> 8) & 0xff));
    b.push_back(std::uint8_t(v & 0xff));
  }
  b.push_back(std::uint8_t(f.marker));
  return b;
}

// Heading and length grow with the index, so the shots of one section differ: the third has
// heading 2 and raw length 200, which is 2 m. No EOC is added, so the caller decides how the
// section ends.
Bytes stdShots(int count) {
  Bytes b;
  for (int i = 0; i < count; ++i) b = b + shot(2, {.headingIn = i, .length = 100 * i});
  return b;
}

const Bytes kEoc = shot(3);

// The 42-byte transfer of one section with an STD shot and its EOC, byte for byte.
const Bytes kWorkedExample{
    0x02, 0x17, 0x05, 0x0E, 0x0A, 0x1E, 0x41, 0x42, 0x31, 0x01,  // header
    0x02, 0x03, 0x84, 0x03, 0x86, 0x04, 0xD2, 0x00, 0xC8,        // STD: headings, length, depthIn
    0x01, 0xF4, 0xFF, 0xE2, 0xFF, 0xE0, 0x00,                    // depthOut, pitches, marker
    0x03, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0,  // EOC
};

std::string escapedName(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c >= 0x20 && c < 0x7f) {
      out += c;
    } else {
      // An escape takes four characters and the terminating NUL, so eight bytes are enough. The
      // cast to unsigned char matters where char is signed: 0x80 would otherwise be passed as a
      // negative int and print as FFFFFF80.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(c));
      out += buffer;
    }
  }
  return out;
}

// "name direction date kinds" per section, joined by " | ".
std::string summary(const SectionList& list) {
  std::string out;
  for (const auto& section : list.sections) {
    if (!out.empty()) out += " | ";
    // Sixteen characters keep the date down to the minute, as in "2023-05-14 10:30"; a header
    // carries no seconds.
    out += escapedName(section->name) + " " + std::string(nameOf(section->direction)) + " " +
           section->date.isoDateTime().substr(0, 16) + " [";
    for (std::size_t i = 0; i < section->shots.size(); ++i) {
      if (i > 0) out += ",";
      out += std::string(nameOf(section->shots[i].typeShot));
    }
    out += "]";
  }
  return out;
}

std::string decodedSummary(const Bytes& bytes, DecodeReport* report = nullptr) {
  SectionList list;
  const DecodeReport decoded = decodeTransfer(bytes, list);
  // The list starts empty here, so the reported count must equal its size. With a list that
  // already held sections the two would differ.
  EXPECT_EQ(decoded.sections, list.sections.size());
  if (report) *report = decoded;
  return summary(list);
}

TEST(TransferDecoder, WorkedExampleDecodesEveryField) {
  // One header of 10 bytes and two records of 16.
  ASSERT_EQ(kWorkedExample.size(), 42u);
  SectionList list;
  EXPECT_EQ(decodeTransfer(kWorkedExample, list).sections, 1u);
  ASSERT_EQ(list.sections.size(), 1u);
  const Section& section = *list.sections[0];
  EXPECT_EQ(section.direction, SurveyDirection::SURVEY_OUT);
  EXPECT_EQ(section.name, "AB1");
  EXPECT_EQ(section.date, (LocalDateTime{2023, 5, 14, 10, 30, 0}));
  ASSERT_EQ(section.shots.size(), 2u);

  const Shot& first = section.shots[0];
  EXPECT_EQ(first.typeShot, TypeShot::STD);
  EXPECT_EQ(first.headingIn, 900);
  EXPECT_EQ(first.headingOut, 902);
  // The expected value is written as the division 1234 / 100.0 because the comparison is exact.
  // The raw bytes 0x04, 0xD2 are 4 * 256 + 210 = 1234.
  EXPECT_EQ(first.length, 1234 / 100.0);
  EXPECT_EQ(first.depthIn, 2.0);
  EXPECT_EQ(first.depthOut, 5.0);
  EXPECT_EQ(first.pitchIn, -30);
  EXPECT_EQ(first.pitchOut, -32);
  EXPECT_EQ(first.marker, 0);

  const Shot& closing = section.shots[1];
  EXPECT_EQ(closing.typeShot, TypeShot::EOC);
  EXPECT_EQ(closing.headingIn, 0);
  EXPECT_EQ(closing.length, 0.0);
  EXPECT_EQ(closing.pitchOut, 0);
}

TEST(TransferDecoder, SignedBigEndianExtremesAndUnsignedMarker) {
  // Each value catches a different mistake. 0x0100 would read as 1 with its bytes swapped, 0x00ff
  // would read as -1 if the low byte were sign-extended, and 0xffff must become -1, thus -0.01 m.
  // The marker is a single unsigned byte, so 0xff stays 255.
  const Bytes bytes = header() +
                      shot(0, {.headingIn = 0x8000,
                               .headingOut = 0x7fff,
                               .length = 0x8000,
                               .depthIn = 0x7fff,
                               .depthOut = 0xffff,
                               .pitchIn = 0x0100,
                               .pitchOut = 0x00ff,
                               .marker = 0xff}) +
                      kEoc;
  SectionList list;
  decodeTransfer(bytes, list);
  ASSERT_EQ(list.sections.size(), 1u);
  const Shot& s = list.sections[0]->shots.at(0);
  EXPECT_EQ(s.typeShot, TypeShot::CSA);
  EXPECT_EQ(s.headingIn, -32768);
  EXPECT_EQ(s.headingOut, 32767);
  EXPECT_EQ(s.length, -327.68);
  EXPECT_EQ(s.depthIn, 327.67);
  EXPECT_EQ(s.depthOut, -0.01);
  EXPECT_EQ(s.pitchIn, 256);
  EXPECT_EQ(s.pitchOut, 255);
  EXPECT_EQ(s.marker, 255);
}

TEST(TransferDecoder, NameKeepsControlCharactersAndNul) {
  SectionList list;
  // The length is given explicitly because a string built from the literal alone would end at the
  // NUL after "A".
  decodeTransfer(header({.name = std::string("A\0\x7f", 3)}) + kEoc, list);
  ASSERT_EQ(list.sections.size(), 1u);
  EXPECT_EQ(list.sections[0]->name, std::string("A\0\x7f", 3));
  EXPECT_EQ(list.sections[0]->name.size(), 3u);
}

TEST(TransferDecoder, CallbackRunsAfterEachAppendWithTheSectionsBlockAndListIsNotEmptied) {
  SectionList list;
  // A section already in the list shows that decoding appends: the callback then sees sizes 2 and
  // 3, not 1 and 2.
  list.sections.push_back(std::make_shared<const Section>());
  std::vector<std::size_t> sizesSeen;
  std::vector<Bytes> blocks;
  // Filler before a start byte is not part of the block; a kind byte that closes one is.
  const Bytes first = named("ONE") + kEoc;
  const Bytes second = named("TWO") + Bytes{9};
  const Bytes bytes = first + Bytes{0, 1} + second;
  EXPECT_EQ(decodeTransfer(bytes, list,
                           [&](std::span<const std::uint8_t> block) {
                             sizesSeen.push_back(list.sections.size());
                             // The span only views the bytes, so the block is copied to be
                             // compared after decoding.
                             blocks.emplace_back(block.begin(), block.end());
                           })
                .sections,
            2u);
  EXPECT_EQ(sizesSeen, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(blocks, (std::vector<Bytes>{first, second}));
  ASSERT_EQ(list.sections.size(), 3u);
  EXPECT_EQ(list.sections[2]->name, "TWO");
}

// A section is known by the SHA-256 of its block, wherever in a transfer the block stands and
// whatever surrounds it; a section cut short has none.
TEST(TransferDecoder, SectionsAreKnownByTheirBlocksHash) {
  EXPECT_EQ(sectionBlockHash(kWorkedExample),
            "b045588f3e4d45af2c16441bbdc9f0f27d97783af16babf9d0cc13f565b66871");
  const Bytes one = named("ONE") + kEoc;
  const Bytes two = named("TWO") + stdShots(2) + kEoc;
  const Bytes cut = named("CUT") + stdShots(1);
  const std::vector<std::string> first = sectionBlockHashes(one + two);
  // The same section stands here behind two filler bytes and before a cut one. Filler must not
  // enter its hash, and the cut section, which has no closing kind byte, must add no entry, so one
  // hash is left.
  const std::vector<std::string> second = sectionBlockHashes(Bytes{0, 7} + two + Bytes{1} + cut);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[1], second[0]);
  EXPECT_EQ(first[1], sectionBlockHash(two));
  EXPECT_NE(first[0], first[1]);
}

using End = DecodeReport::End;

// Where the decoding stopped: the end, the offset and the value of the offending byte, and the
// bytes left undecoded.
struct Stop {
  // The defaults describe a decoding that ended normally. Rows with trailing bytes that start no
  // section expect them too, so those bytes are not counted as undecoded.
  End end = End::Clean;
  std::size_t offset = 0;
  int byte = 0;
  std::size_t undecoded = 0;
};

// One row of the table. The label also becomes the test's name, so two labels must still differ
// once their punctuation and spaces are replaced.
struct DecodeCase {
  const char* label;
  Bytes bytes;
  std::string expected;
  Stop stop = {};
};

// GoogleTest prints a failing parameter through this operator; without it the raw bytes of the
// object would be shown.
std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.label; }

class TransferDecoderCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TransferDecoderCases, Summary) {
  DecodeReport report;
  EXPECT_EQ(decodedSummary(GetParam().bytes, &report), GetParam().expected);
  const Stop& stop = GetParam().stop;
  EXPECT_EQ(report.end, stop.end);
  EXPECT_EQ(report.offset, stop.offset);
  EXPECT_EQ(report.byte, stop.byte);
  EXPECT_EQ(report.undecoded, stop.undecoded);
}

const std::string kAb1 = "AB1 SURVEY_IN 2023-05-14 10:30";

// Offsets follow from the 26 bytes of a header with its EOC. In the row with direction 2, the
// second section starts at byte 26 and its direction is byte 26 + 9 = 35, while the undecoded
// count runs from the section's start: 78 - 26 = 52. A cut has no offending byte, so its offset is
// the section's start and its byte is 0. In the last row month 0 of 2016 is December 2015, day 0
// of it is 30 November, and hour 24 with minute 60 gives 1 December, 01:00.
INSTANTIATE_TEST_SUITE_P(
    Table, TransferDecoderCases,
    ::testing::Values(
        DecodeCase{"empty", {}, ""}, DecodeCase{"one byte", {2}, ""},
        DecodeCase{"two bytes", {2, 0x17}, ""},
        DecodeCase{"worked example", kWorkedExample, "AB1 SURVEY_OUT 2023-05-14 10:30 [STD,EOC]"},
        // The limit is fixed at n - 2, so one or two trailing bytes never start a section.
        DecodeCase{"two trailing bytes", kWorkedExample + Bytes{2, 0x17},
                   "AB1 SURVEY_OUT 2023-05-14 10:30 [STD,EOC]"},
        DecodeCase{"trailing bytes without a start byte", kWorkedExample + text("xyz"),
                   "AB1 SURVEY_OUT 2023-05-14 10:30 [STD,EOC]"},
        DecodeCase{"text before the start byte", text("getdata\r\n") + header() + kEoc,
                   kAb1 + " [EOC]"},
        DecodeCase{"year 24", header({.year = 24}) + kEoc, "AB1 SURVEY_IN 2024-05-14 10:30 [EOC]"},
        DecodeCase{"year 26", header({.year = 26}) + kEoc, "AB1 SURVEY_IN 2026-05-14 10:30 [EOC]"},
        DecodeCase{"year 99", header({.year = 99}) + kEoc, "AB1 SURVEY_IN 2099-05-14 10:30 [EOC]"},
        DecodeCase{"bytes above 99 between start and year are filler",
                   Bytes{2, 100, 200, 255} + withoutStartByte(header()) + kEoc, kAb1 + " [EOC]"},
        DecodeCase{"a 2 and low bytes between start and year are filler",
                   Bytes{2, 2, 0, 15, 255} + withoutStartByte(header()) + kEoc, kAb1 + " [EOC]"},
        DecodeCase{"kind 4 right after the direction closes an empty section",
                   named("E00") + Bytes{4} + named("NXT") + kEoc,
                   "E00 SURVEY_IN 2023-05-14 10:30 [] | NXT SURVEY_IN 2023-05-14 10:30 [EOC]"},
        DecodeCase{"kind 255 closes after the shots so far, without an EOC",
                   header() + stdShots(2) + shot(1) + Bytes{255}, kAb1 + " [STD,STD,CSB]"},
        DecodeCase{"two sections back to back",
                   named("S01") + stdShots(3) + kEoc + named("S02", 1) + kEoc,
                   "S01 SURVEY_IN 2023-05-14 10:30 [STD,STD,STD,EOC] | "
                   "S02 SURVEY_OUT 2023-05-14 10:30 [EOC]"},
        DecodeCase{"direction 2 ends everything, even valid sections after it",
                   named("S01") + kEoc + named("BAD", 2) + kEoc + named("S03") + kEoc,
                   "S01 SURVEY_IN 2023-05-14 10:30 [EOC]",
                   {End::DirectionByte, 35, 2, 52}},
        DecodeCase{"name byte 128 ends everything",
                   named("S01") + kEoc + header({.name = "X\x80Y"}) + kEoc + named("S03") + kEoc,
                   "S01 SURVEY_IN 2023-05-14 10:30 [EOC]",
                   {End::NameByte, 33, 128, 52}},
        DecodeCase{"cut inside a shot record drops the open section",
                   named("S01") + kEoc + named("CUT") + stdShots(2) +
                       Bytes(kEoc.begin(), kEoc.begin() + 15),
                   "S01 SURVEY_IN 2023-05-14 10:30 [EOC]",
                   {End::CutInSection, 26, 0, 57}},
        DecodeCase{"cut before a kind byte drops the open section",
                   named("S01") + kEoc + named("CUT") + stdShots(1),
                   "S01 SURVEY_IN 2023-05-14 10:30 [EOC]",
                   {End::CutInSection, 26, 0, 26}},
        DecodeCase{"cut inside the header drops the open section",
                   named("S01") + kEoc + Bytes{2, 0x17, 5, 14, 10, 30, 'A'},
                   "S01 SURVEY_IN 2023-05-14 10:30 [EOC]",
                   {End::CutInSection, 26, 0, 7}},
        DecodeCase{"cut right after the year byte",
                   named("S01") + kEoc + Bytes{2, 0x17, 5},
                   "S01 SURVEY_IN 2023-05-14 10:30 [EOC]",
                   {End::CutInSection, 26, 0, 3}},
        // A start byte found while scanning past the last place a section may begin still
        // begins one.
        DecodeCase{"start and year bytes as the last two bytes",
                   named("S01") + kEoc + Bytes{0, 0, 0, 2, 0x17},
                   "S01 SURVEY_IN 2023-05-14 10:30 [EOC]",
                   {End::CutInSection, 29, 0, 2}},
        // The cut section begins at its start byte: filler before it is not counted.
        DecodeCase{"cut after filler",
                   text("xx") + Bytes{2, 100, 0x17, 5, 14},
                   "",
                   {End::CutInSection, 2, 0, 5}},
        DecodeCase{"direction 255 in the first section",
                   named("S01", 255) + kEoc,
                   "",
                   {End::DirectionByte, 9, 255, 26}},
        DecodeCase{"name byte 255 after filler between start and year",
                   Bytes{2, 200} + withoutStartByte(header({.name = "AB\xFF"})) + kEoc,
                   "",
                   {End::NameByte, 9, 255, 27}},
        DecodeCase{"no year byte after the start byte", kEoc + Bytes{2, 1, 2, 3, 15, 200}, ""},
        DecodeCase{"out-of-range date fields carry",
                   header({.year = 16, .month = 0, .day = 0, .hour = 24, .minute = 60}) + kEoc,
                   "AB1 SURVEY_IN 2015-12-01 01:00 [EOC]"}),
    [](const auto& info) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores in the name of a parameterized
      // test, so "year 24" becomes "year_24".
      for (const char c : std::string(info.param.label)) name += std::isalnum(c) ? c : '_';
      return name;
    });

// A clean end gives an empty text, so a caller can tell from the text alone whether there is
// something to report. The number of sections decoded does not appear in the message, and a cut is
// described without a byte value, since no byte was at fault.
TEST(TransferDecoder, StopIsDescribedInOneLine) {
  EXPECT_EQ(describeDecodeStop({}), "");
  EXPECT_EQ(
      describeDecodeStop(
          {.end = End::DirectionByte, .sections = 3, .offset = 812, .byte = 7, .undecoded = 678}),
      "Decoding stopped at byte 812 (direction byte 7): 678 bytes not decoded. "
      "The transfer is kept whole in the .dmp.");
  EXPECT_EQ(describeDecodeStop({.end = End::NameByte, .offset = 33, .byte = 200, .undecoded = 52}),
            "Decoding stopped at byte 33 (name byte 200): 52 bytes not decoded. "
            "The transfer is kept whole in the .dmp.");
  EXPECT_EQ(describeDecodeStop({.end = End::CutInSection, .offset = 26, .undecoded = 7}),
            "Decoding stopped at byte 26 (transfer cut inside a section): 7 bytes not decoded. "
            "The transfer is kept whole in the .dmp.");
}

}  // namespace
}  // namespace korbi
