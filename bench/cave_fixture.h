#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "cave/cavefolder.h"
#include "support/survey_fixture.h"
#include "survey/dmpformat.h"

namespace korbi::bench {

// The cave's folder, the same sections as one .dmp, and the cave's exported .svx: 200 sections of
// 150 shots from 20 transfers of 10, each section tied at its first station to the last one of
// the section before it and every fourth one's last station back into the section three before,
// which closes 49 loops.
struct CaveFixture {
  using path = std::filesystem::path;
  path folder;
  path dump;
  path svx;
  explicit CaveFixture(const char* name = "korbi-cave-bench") {
    const path root = benchFolder(name);
    folder = root / "cave";
    dump = root / "all.dmp";
    svx = root / "cave.svx";
    std::filesystem::create_directories(root / "cavern");
    const std::vector<std::uint8_t> bytes = surveyTransfer(200, 150);
    korbi::writeFileAtomically(dump, korbi::toDmpText(bytes));
    korbi::CaveFolder cave = korbi::createCaveFolder(folder, "Bench Cave");
    korbi::Cave changed = cave.cave;
    std::vector<korbi::CaveTransfer> transfers;
    const auto blocks = korbi::sectionBlocks(bytes);
    for (std::size_t first = 0; first < blocks.size(); first += 10) {
      std::vector<std::uint8_t> part;
      for (std::size_t i = first; i < first + 10 && i < blocks.size(); ++i) {
        part.insert(part.end(), blocks[i].begin(), blocks[i].end());
      }
      transfers.push_back(korbi::decodeCaveTransfer(part));
      korbi::addTransfer(changed, cave.sections, transfers.back(), {});
    }
    const auto station = [&](std::size_t section, std::size_t number) {
      return korbi::CaveStation{changed.sections[section].survey, number};
    };
    for (std::size_t i = 1; i < changed.sections.size(); ++i) {
      korbi::tieStations(changed, station(i, 0), station(i - 1, changed.sections[i - 1].legs));
      if (i % 4 == 0)
        korbi::tieStations(changed, station(i, changed.sections[i].legs), station(i - 3, 75));
    }
    korbi::saveCave(cave, changed, transfers);
  }
  ~CaveFixture() { std::filesystem::remove_all(folder.parent_path()); }
};

}  // namespace korbi::bench
