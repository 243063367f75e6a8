/*
 * Drives the simulated instrument directly in the test process: command bytes go in through
 * receive(), and what has arrived by then comes out through take(). The tests decode the sample
 * survey back, play a dialogue of commands, send a clock record, shape and delay answers with
 * faults, and configure the instrument from KORBI_SIM_ variables. They build fresh instruments, so
 * state and faults do not leak between tests, but within one test earlier commands change later
 * answers. The timing checks sleep in real time, so their margins depend on the machine keeping
 * up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sim/instrument.h"
#include "sim/samplesurvey.h"
#include "survey/dmpformat.h"
#include "survey/transferdecoder.h"

namespace korbi::sim {
namespace {

using namespace std::chrono_literals;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Built from the byte range, not from a C string, so zero bytes in an answer survive.
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Sends one line and returns what has arrived for it after `wait`.
std::string ask(Instrument& instrument, std::string_view line,
                std::chrono::milliseconds wait = 0ms) {
  instrument.receive(bytesOf(std::string(line) + "\n"));
  std::this_thread::sleep_for(wait);
  // The count is asked for after the sleep, so bytes released during the wait are included and
  // later ones stay behind.
  return textOf(instrument.take(instrument.bytesWaiting()));
}

TEST(SampleSurvey, DecodesIntoFiveClosedSectionsOfAPlausibleDive) {
  Instrument instrument;
  const std::string answer = ask(instrument, "getdata");
  ASSERT_TRUE(answer.ends_with("KO2Over"));
  // The 7 is the length of "KO2Over", which ends the answer but is no part of the transfer; the
  // assertion above guarantees that many characters.
  const Bytes transfer(answer.begin(), answer.end() - 7);

  SectionList decoded;
  const DecodeReport report = decodeTransfer(transfer, decoded);
  EXPECT_EQ(report.sections, 5u);
  EXPECT_EQ(report.end, DecodeReport::End::Clean);
  const std::vector<Section> expected = sampleSurvey();
  // Fatal on a mismatch, because the loop indexes both lists by the expected count.
  ASSERT_EQ(decoded.sections.size(), expected.size());
  bool in = false, out = false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Section& got = *decoded.sections[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(got.name, expected[i].name);
    EXPECT_EQ(got.date, expected[i].date);
    EXPECT_EQ(got.direction, expected[i].direction);
    ASSERT_EQ(got.shots.size(), expected[i].shots.size());
    EXPECT_GE(got.shots.size(), 5u);
    EXPECT_LE(got.shots.size(), 40u);
    // The closing EOC shot is the last element, so it counts towards the 5 to 40 shots allowed
    // above.
    EXPECT_EQ(got.shots.back().typeShot, TypeShot::EOC);
    for (std::size_t k = 0; k < got.shots.size(); ++k) {
      const Shot& a = got.shots[k];
      const Shot& b = expected[i].shots[k];
      EXPECT_EQ(a.typeShot, b.typeShot);
      EXPECT_EQ(a.headingIn, b.headingIn);
      EXPECT_EQ(a.headingOut, b.headingOut);
      EXPECT_DOUBLE_EQ(a.length, b.length);
      EXPECT_DOUBLE_EQ(a.depthIn, b.depthIn);
      EXPECT_DOUBLE_EQ(a.depthOut, b.depthOut);
      EXPECT_EQ(a.pitchIn, b.pitchIn);
      EXPECT_EQ(a.pitchOut, b.pitchOut);
      EXPECT_EQ(a.marker, b.marker);
    }
    in = in || got.direction == SurveyDirection::SURVEY_IN;
    out = out || got.direction == SurveyDirection::SURVEY_OUT;
  }
  EXPECT_TRUE(in && out);
}

TEST(SimulatedInstrument, AnswersEveryCommandWithTheMarker) {
  Instrument instrument;
  // One session in this order, hence a vector: cell 32 reads 1, is written, then reads 255.
  // Written -1 also comes back as 255, and colour 4282661449 (0xFF443A49) comes back as 4471369
  // (0x443A49).
  const std::vector<std::pair<std::string, std::string>> dialogue{
      {"getname", "KORBI-SIM\r\n"},
      {"eepromread 32", "1\r\n"},
      {"eepromwrite 32 255", "OK\r\n"},
      {"eepromread 32", "255\r\n"},
      {"eepromwrite 34 -1", "OK\r\n"},  // a cell holds one byte
      {"eepromread 34", "255\r\n"},
      {"eepromread 36", "0\r\n"},
      {"eepromread 600", "255\r\n"},  // never written: erased EEPROM
      {"eepromread 5000", "ERROR: bad cell 5000\r\n"},
      {"getclickthreshold", "40\r\n"},
      {"setclickthreshold 25", "OK\r\n"},
      {"getclickthreshold", "25\r\n"},
      {"getstabilizationfactor", "10\r\n"},
      {"getBMclickfactor", "100\r\n"},
      {"setcolor readinga 4282661449", "OK\r\n"},  // the alpha byte is dropped
      {"getcolor readinga", "4471369\r\n"},
      {"defaultcolorscheme", "OK\r\n"},
      {"getcolor readinga", "65280\r\n"},
      {"getcolor purple", "ERROR: unknown state purple\r\n"},
      {"listwifinet", "CaveBase\r\nDive Shop Guest\r\n"},
      {"addwifinet Sump2 deep secret", "Network Sump2 saved\r\n"},
      {"removewifinet Dive Shop Guest", "Network Dive Shop Guest removed\r\n"},
      {"listwifinet", "CaveBase\r\nSump2\r\n"},
      {"removewifinet Nowhere", "ERROR: unknown network Nowhere\r\n"},
      {"GETDATA", "Unknown command: GETDATA\r\n"},
  };
  for (const auto& [line, body] : dialogue)
    EXPECT_EQ(ask(instrument, line), body + "KO2Over") << line;
  // The network's name ends at the first space when adding, and the rest is the password, inner
  // space included; when removing, the whole rest of the line is the name.
  EXPECT_EQ(instrument.state().wifiPasswords.at("Sump2"), "deep secret");
  // Refused and unknown commands are recorded too. The check stands before "readfile", which would
  // add one more line.
  EXPECT_EQ(instrument.commandLines().size(), dialogue.size());

  const std::string readfile = ask(instrument, "readfile");
  EXPECT_NE(readfile.find('\0'), std::string::npos);
  EXPECT_NE(readfile.find('\xFF'), std::string::npos);
}

TEST(SimulatedInstrument, ClockRecordIsTakenByCountAndAnsweredByNothing) {
  Instrument instrument;
  // A record may hold the line feed byte 10: it must not end a command line.
  Bytes wire = bytesOf("syncdatetime\n");
  wire.insert(wire.end(), {23, 10, 10, 10, 10});
  instrument.receive(wire);
  EXPECT_EQ(instrument.bytesWaiting(), 0u);
  ASSERT_EQ(instrument.clockRecords().size(), 1u);
  EXPECT_EQ(instrument.clockRecords()[0], (std::array<std::uint8_t, 5>{23, 10, 10, 10, 10}));
  // A following command answers normally only if exactly five record bytes were consumed: a
  // leftover byte would join this line or end one early.
  EXPECT_EQ(ask(instrument, "getname"), "KORBI-SIM\r\nKO2Over");
  // The transcript holds what the host sent, record bytes included: 13 for the command line, 5 for
  // the record and 8 for "getname\n", 26 in all.
  EXPECT_EQ(instrument.transcript().size(), wire.size() + 8);
}

TEST(SimulatedInstrument, ContentFaultsShapeTheAnswer) {
  struct Case {
    const char* what;
    std::function<void(Faults&)> set;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"silent", [](Faults& f) { f.silent = true; }, ""},
      {"no marker", [](Faults& f) { f.omitMarker = true; }, "KORBI-SIM\r\n"},
      {"after marker", [](Faults& f) { f.afterMarker = bytesOf("xy"); }, "KORBI-SIM\r\nKO2Overxy"},
      {"garbage",
       [](Faults& f) {
         f.garbage = {0xFF, 0xC3};
       },
       "\xFF\xC3KORBI-SIM\r\nKO2Over"},
      {"override by word", [](Faults& f) { f.answerOverrides["getname"] = bytesOf(" X "); }, " X "},
      {"override by line",
       [](Faults& f) {
         // The line arrives as "getname  " and is trimmed before the lookup, so the key with
         // trailing spaces cannot match. An override replaces the whole answer, marker included.
         f.answerOverrides["getname"] = bytesOf("word");
         f.answerOverrides["getname  "] = bytesOf("never: lines are trimmed");
       },
       "word"},
  };
  for (const Case& c : cases) {
    // A new instrument for each case, so no fault carries over to the next.
    Instrument instrument;
    c.set(instrument.faults());
    EXPECT_EQ(ask(instrument, "getname  ", 20ms), c.expected) << c.what;
  }
}

TEST(SimulatedInstrument, TimingFaultsReleaseBytesOnSchedule) {
  Instrument instrument;
  instrument.faults().chunkSize = 4;
  instrument.faults().chunkDelay = 150ms;
  EXPECT_EQ(ask(instrument, "getname"), "KORB");  // the first chunk is there at once
  ASSERT_TRUE(instrument.nextArrival().has_value());
  // The 18 bytes go out as 4, 4, 4, 4 and 2, the last chunk 600 ms after the first, so 650 ms
  // covers them all.
  std::this_thread::sleep_for(650ms);
  EXPECT_EQ(textOf(instrument.take(100)), "I-SIM\r\nKO2Over");

  Instrument split;
  split.faults().splitMarker = true;
  EXPECT_EQ(ask(split, "getname"), "KORBI-SIM\r\nKO2");
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(textOf(split.take(100)), "Over");

  Instrument paused;
  paused.faults().answerDelay = 100ms;
  paused.faults().pauseAfter = 2;
  paused.faults().pauseLength = 300ms;
  EXPECT_EQ(ask(paused, "getname"), "");
  // "KO" is due at 100 ms and the rest at about 400 ms, so a look at 150 ms falls inside the
  // pause.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(textOf(paused.take(100)), "KO");
  paused.discardAll();  // the host closed the port: the rest never comes
  // Waits until about 500 ms, past the time the rest was due, to show that it was dropped and not
  // merely late.
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(paused.bytesWaiting(), 0u);
}

// Sets variables in the process's own environment and removes them after the test, even when an
// assertion ended it early. Only the name pointers are kept, so names must outlive the test, as
// string literals do.
class EnvironmentVariables : public ::testing::Test {
 protected:
  void set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    names_.push_back(name);
  }
  void TearDown() override {
    for (const char* name : names_) unsetenv(name);
  }
  std::vector<const char*> names_;
};

TEST_F(EnvironmentVariables, ConfigureFaultsAndTheSurvey) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto dmp = dir / "korbi-sim-env-test.dmp";
  const Bytes transfer{2, 23, 5, 14, 10, 30, 'A', 'B', '1', 1, 4, 0x11, 0x13};
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // instrument reads it.
  std::ofstream(dmp) << toDmpText(transfer);
  set("KORBI_SIM_DMP", dmp.string());
  set("KORBI_SIM_NAME", "Korbi 7");
  set("KORBI_SIM_CHUNK", "16");
  set("KORBI_SIM_CHUNK_DELAY_MS", "25");
  set("KORBI_SIM_SPLIT_MARKER", "1");
  set("KORBI_SIM_AFTER_MARKER", "\\x00\\xff\\r\\n");
  set("KORBI_SIM_SHORT_WRITE", "3");
  set("KORBI_SIM_DISCONNECT_AFTER", "100");

  Instrument instrument;
  instrument.configureFromEnvironment();
  EXPECT_EQ(instrument.state().surveyTransfer, transfer);
  EXPECT_EQ(instrument.state().name, "Korbi 7");
  EXPECT_EQ(instrument.faults().chunkSize, 16u);
  EXPECT_EQ(instrument.faults().chunkDelay, 25ms);
  EXPECT_TRUE(instrument.faults().splitMarker);
  // The variable holds the escapes as plain text, 12 characters that become 4 bytes; an
  // environment value could not carry the zero byte itself.
  EXPECT_EQ(instrument.faults().afterMarker, (Bytes{0x00, 0xFF, '\r', '\n'}));
  EXPECT_EQ(instrument.faults().shortWrite, 3u);
  EXPECT_EQ(instrument.faults().disconnectAfter, 100u);
  std::filesystem::remove(dmp);
}

TEST_F(EnvironmentVariables, UnusableValuesNameTheirVariable) {
  const std::vector<std::pair<const char*, std::string>> cases{
      {"KORBI_SIM_CHUNK", "lots"},
      {"KORBI_SIM_SILENT", "maybe"},
      {"KORBI_SIM_GARBAGE", "\\xZZ"},
      {"KORBI_SIM_DMP", "/nonexistent/survey.dmp"},
  };
  for (const auto& [name, value] : cases) {
    set(name, value);
    Instrument instrument;
    try {
      instrument.configureFromEnvironment();
      ADD_FAILURE() << name << " accepted " << value;
    } catch (const std::runtime_error& error) {
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // message begins with the variable's name.
      EXPECT_EQ(std::string(error.what()).rfind(name, 0), 0u) << error.what();
    }
    // Removed before the next case, or this bad value would still be set and could be the one
    // reported; the second removal in TearDown does no harm.
    unsetenv(name);
  }
}

}  // namespace
}  // namespace korbi::sim
