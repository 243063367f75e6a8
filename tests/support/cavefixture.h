#pragma once

// Sections, transfers and folders for the cave tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "cave/cavefolder.h"
#include "sim/samplesurvey.h"
#include "survey/dmpformat.h"

namespace korbi::cavetest {

// A leg of `length` metres at `heading` degrees, from depth `in` to depth `out`.
inline Shot leg(double length, double heading, double in, double out) {
  Shot shot;
  shot.length = length;
  shot.headingIn = shot.headingOut = static_cast<std::int64_t>(heading * 10);
  shot.depthIn = in;
  shot.depthOut = out;
  return shot;
}

// A section closed by its EOC shot of length 0.
inline Section sectionOf(std::string name, LocalDateTime date, std::vector<Shot> legs) {
  Section section;
  section.name = std::move(name);
  section.date = date;
  section.shots = std::move(legs);
  Shot close;
  close.typeShot = TypeShot::EOC;
  section.shots.push_back(close);
  return section;
}

// A section of `count` legs going east, 5 m each, at 3 m depth.
inline Section line(std::string name, int day, int count, double heading = 90) {
  std::vector<Shot> legs;
  for (int i = 0; i < count; ++i) legs.push_back(leg(5, heading, 3, 3));
  return sectionOf(std::move(name), {2021, 6, day, 10, 0, 0}, std::move(legs));
}

inline CaveTransfer transferOf(const std::vector<Section>& sections) {
  return decodeCaveTransfer(sim::encodeTransfer(sections));
}

// A folder of the test's own, removed unless the test failed.
class TempFolder {
 public:
  TempFolder()
      : path_(std::filesystem::path(::testing::TempDir()) /
              ("cave_" + std::to_string(::getpid()) + "_" + std::to_string(++made_))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static inline int made_ = 0;
  std::filesystem::path path_;
};

inline void writeDump(const std::filesystem::path& file, const std::vector<Section>& sections) {
  writeFileAtomically(file, toDmpText(sim::encodeTransfer(sections)));
}

// Runs the change and gives the reason it was refused, checking that the cave stayed as it was.
template <typename Change>
std::string refusal(Cave& cave, Change change) {
  const Cave before = cave;
  try {
    change(cave);
  } catch (const CaveError& error) {
    EXPECT_EQ(error.kind(), CaveError::Kind::Refused);
    EXPECT_EQ(cave, before);
    return error.what();
  }
  ADD_FAILURE() << "not refused";
  return "";
}

// Whether the text holds the parts one after the other; says which part it lacks.
inline bool holdsInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no \"" << part << "\" in order in:\n" << text;
      return false;
    }
    at += part.size();
  }
  return true;
}

}  // namespace korbi::cavetest
