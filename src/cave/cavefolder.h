#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/filelock.h"
#include "cave/cave.h"
#include "survey/section.h"
#include "survey/transferdecoder.h"

// A cave is a folder: cave.json and, in transfers/, every transfer its sections come from as the
// .dmp text the program writes, named by the SHA-256 of its bytes and never changed once written.
// The folder alone rebuilds every export.
namespace korbi {

// Decoded sections by the SHA-256 of their block.
using SectionsByBlock = std::map<std::string, std::shared_ptr<const Section>>;

// A transfer read for a cave: its bytes and hash, its sections with their blocks' hashes, and how
// its decoding ended.
struct CaveTransfer {
  struct Block {
    std::string hash;
    std::shared_ptr<const Section> section;
  };
  std::string hash;
  std::vector<std::uint8_t> bytes;
  std::vector<Block> sections;  // in the transfer's order
  DecodeReport report;
  // Its read ended before the instrument's end marker, so sections after those decoded may never
  // have arrived.
  bool cut = false;
};

CaveTransfer decodeCaveTransfer(std::vector<std::uint8_t> bytes);
// A .dmp file: one the program saved, or a transfer of the archive, which is cut when the archive
// named it incomplete. Throws CaveError (File) naming the file.
CaveTransfer readCaveTransfer(const std::filesystem::path& dmp);

// How the transfer falls short of whole: cut, or decoded only up to a stop; nothing when it
// arrived and decoded whole.
std::optional<IncompleteTransfer> incompletenessOf(const CaveTransfer& transfer);

// An add refused because the transfer read from `source` is incomplete (`gap` says how); a
// caller may ask the user and add the sections that decoded all the same.
class IncompleteRefusal : public CaveRefusal {
 public:
  IncompleteRefusal(const std::string& reason, std::string source, IncompleteTransfer gap)
      : CaveRefusal(reason), source_(std::move(source)), gap_(std::move(gap)) {}
  const std::string& source() const { return source_; }
  const IncompleteTransfer& gap() const { return gap_; }

 private:
  std::string source_;
  IncompleteTransfer gap_;
};

// What adding a transfer did to each of its sections, in the transfer's order.
struct AddedSection {
  std::string survey;        // the cave's survey for it
  std::size_t position = 0;  // its place in the transfer, from 1
  bool added = false;        // false: the cave had it already and keeps its details
};
struct AddChange {
  std::string transfer;  // its hash
  std::vector<AddedSection> sections;
  std::string source = {};  // what it was read from, as the request named it
  // How the transfer fell short of whole, when it did; the cave keeps the mark while a section
  // comes from it.
  std::optional<IncompleteTransfer> incomplete = {};
  // The same bytes came whole, so the cave no longer marks them incomplete.
  bool completed = false;
  std::size_t addedCount() const;
};

// Adds the sections of the transfer that the cave lacks, with `details`; a section is known by
// its block's bytes, so one the cave has is left as it is. A new section's survey name is made
// from its name as the exports make it, "_2", "_3", ... when another section has it (ignoring
// letter case); new sections are named in the cave's order. `known` gets the new sections. An
// incomplete transfer that gives the cave a section is marked so in Cave::incomplete (the edit
// path refuses one unless told to take it). Throws CaveRefusal for details out of their ranges.
AddChange addTransfer(Cave& cave, SectionsByBlock& known, const CaveTransfer& transfer,
                      const SectionDetails& details);

// A cave and its folder, as last read or written.
struct CaveFolder {
  std::filesystem::path folder;
  Cave cave;
  // Every section read or added while the folder was open, removed ones too, so that a change
  // taken back finds its sections again.
  SectionsByBlock sections;
  std::string savedText;  // cave.json as last read or written
};

std::filesystem::path caveJsonPath(const std::filesystem::path& folder);
std::filesystem::path transferPath(const std::filesystem::path& folder, const std::string& hash);

// Makes a new cave named `name` in the folder (made when missing). Throws CaveError: Refused for
// an empty name or a folder that holds a cave already, File when it cannot be written.
CaveFolder createCaveFolder(const std::filesystem::path& folder, const std::string& name);

// Reads the cave of the folder and the transfers its sections come from, each of which must be a
// regular file (a named pipe or a device is never waited on). Throws CaveError naming what is
// wrong: no cave.json, or one that may not be read (File), a damaged or newer cave.json, a file
// that is no regular file, a transfer missing or not matching its name, a section's block not
// in its transfer or not the section cave.json describes, an incomplete mark that does not fit
// its transfer (Damaged).
CaveFolder openCaveFolder(const std::filesystem::path& folder);

// Makes `changed` the folder's cave: first stores each transfer its sections come from that the
// folder lacks (from `transfers`), then replaces cave.json atomically and flushes the folder, so
// the change survives a power cut once it returns. Removes the temporary files a writer killed
// before its rename left (the caller holds the folder's lock). Refuses (File) when cave.json is
// no longer the text last read or written, since another program changed it. Throws CaveError;
// on any failure cave.json is as it was.
void saveCave(CaveFolder& folder, const Cave& changed,
              std::span<const CaveTransfer> transfers = {});

// Holds the folder's lock while it lives, so that two programs changing one cave take turns.
// Throws CaveError (File) when the folder cannot be opened, and, when told not to wait, when
// another program holds the lock.
class CaveLock {
 public:
  using Wait = FileLock::Wait;
  explicit CaveLock(const std::filesystem::path& folder, Wait wait = Wait::Yes);
  // Waits for the lock; when another program holds it, calls `beforeWaiting` first (once), so the
  // caller can say what it is waiting for.
  CaveLock(const std::filesystem::path& folder, const std::function<void()>& beforeWaiting);
  ~CaveLock();
  CaveLock(const CaveLock&) = delete;
  CaveLock& operator=(const CaveLock&) = delete;

 private:
  FileLock lock_;
};

}  // namespace korbi
