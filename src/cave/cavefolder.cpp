/*
 * Keeps a cave on disk as cave.json plus the transfers its sections come from, and checks the one
 * against the other. A transfer is decoded into hashed sections, addTransfer puts the lacking ones
 * into a cave in memory, and saveCave writes the transfers before the cave.json that names them.
 * openCaveFolder goes the other way and decodes every transfer a section names again. `savedText`
 * links reading and writing: saveCave goes ahead only while cave.json still holds that text. These
 * functions take no lock themselves, so a caller that changes a cave holds a CaveLock from the
 * read to the save.
 */
#include "cave/cavefolder.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "archive/transferarchive.h"
#include "base/fileio.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "cave/cavejson.h"
#include "geometry/exporttext.h"
#include "geometry/uniquenames.h"
#include "survey/dmpformat.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

CaveError fileError(const std::string& message) {
  return CaveError(CaveError::Kind::File, message);
}
CaveError damaged(const std::string& message) {
  return CaveError(CaveError::Kind::Damaged, message);
}

// A closing EOC shot ends the section and is no leg: five shots of which the last is one give 4
// legs. The test for zero shots comes first because `shots - 1` would wrap around.
std::size_t legsOf(const Section& section) {
  const std::size_t shots = section.shots.size();
  return shots > 0 && isClosingEoc(section, shots - 1) ? shots - 1 : shots;
}

// Enough of a hash to recognise it in a message; comparisons use the full hash.
std::string shortHash(const std::string& hash) { return hash.substr(0, 12); }

// The text of a file of the cave's folder, which must be a regular file. A file that is missing
// is named by `missing`; one that may not be read is a File error, anything but a regular file
// a Damaged one.
std::string folderFileText(const fs::path& file, const std::function<CaveError()>& missing) {
  // `missing` is called only for ENOENT, so a caller's lambda may build its message from things
  // that matter only in that case.
  try {
    return readRegularFile(file);
  } catch (const FileError& error) {
    switch (error.osError()) {
      case ENOENT:
        throw missing();
      case EACCES:
      case EPERM:
        throw fileError("permission denied: cannot read " + file.string());
      case EINVAL:
        throw damaged(std::string(error.what()) + "; a cave keeps its files as regular files");
      default:
        throw fileError(error.what());
    }
  }
}

// The caller picks the kind: unreadable text in a file the user named is a File error, while in
// the cave's own folder it means the cave is Damaged.
std::vector<std::uint8_t> dmpBytes(const fs::path& file, const std::string& text,
                                   CaveError::Kind kind) {
  try {
    return parseDmpText(text);
  } catch (const DmpParseError& error) {
    throw CaveError(kind, file.string() + ": " + error.what());
  }
}

// A transfer of the folder: its file's bytes when it is a .dmp text; the reason names the file.
std::vector<std::uint8_t> storedDmp(const fs::path& file,
                                    const std::function<CaveError()>& missing) {
  return dmpBytes(file, folderFileText(file, missing), CaveError::Kind::Damaged);
}

// Stores the transfer under its hash unless the folder has it; a file of that name must hold it.
void storeTransfer(const fs::path& folder, const CaveTransfer& transfer) {
  const fs::path file = transferPath(folder, transfer.hash);
  std::error_code ec;
  // The error_code form does not throw. If the check itself fails it yields false, and the write
  // below reports the trouble.
  if (!fs::exists(file, ec)) {
    const std::string text = toDmpText(transfer.bytes);
    try {
      writeNewFileAtomically(
          [&](int n) {
            // Another program stored it meanwhile: it is checked below like any kept file.
            if (n > 1) throw FileError("taken", file.string(), EEXIST);
            return file;
          },
          text);
      // A file just written from these bytes needs no check; only one that was already there goes
      // on to the comparison below.
      return;
    } catch (const FileError& error) {
      if (error.osError() != EEXIST) throw fileError(error.what());
    }
  }
  const auto vanished = [&] { return fileError(file.string() + " vanished as it was stored"); };
  // The hash is taken over the bytes parsed from the text, not over the text itself, just as
  // decodeCaveTransfer takes it.
  if (sha256Hex(storedDmp(file, vanished)) != transfer.hash) {
    throw damaged(file.string() +
                  " does not hold the transfer its name says: move it away and "
                  "add the transfer again");
  }
}

}  // namespace

// Hashes the bytes, then decodes them, and moves them into the result last because both steps read
// them. `cut` stays false: the bytes alone do not tell it, so readCaveTransfer sets it from the
// file's name.
CaveTransfer decodeCaveTransfer(std::vector<std::uint8_t> bytes) {
  CaveTransfer transfer;
  transfer.hash = sha256Hex(bytes);
  SectionList list;
  std::vector<std::string> hashes;
  transfer.report = decodeTransfer(bytes, list, [&](std::span<const std::uint8_t> block) {
    hashes.push_back(sectionBlockHash(block));
  });
  // Pairs by index: the callback must have been given one block for each decoded section, in the
  // same order.
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    transfer.sections.push_back({hashes[i], list.sections[i]});
  }
  transfer.bytes = std::move(bytes);
  return transfer;
}

CaveTransfer readCaveTransfer(const fs::path& dmp) {
  std::string text;
  try {
    text = readWholeFile(dmp);
  } catch (const FileError& error) {
    throw fileError(error.what());
  }
  CaveTransfer transfer = decodeCaveTransfer(dmpBytes(dmp, text, CaveError::Kind::File));
  transfer.cut = namesIncompleteTransfer(dmp);
  return transfer;
}

// Two separate shortfalls can apply, alone or together. A transfer that is only cut has no
// `stoppedAt` and 0 undecoded; one whose decoding stopped at offset 900 after 3 sections gives
// `stoppedAt` 900 and 3 decoded, whether cut or not.
std::optional<IncompleteTransfer> incompletenessOf(const CaveTransfer& transfer) {
  const DecodeReport& report = transfer.report;
  const bool stopped = report.end != DecodeReport::End::Clean;
  if (!transfer.cut && !stopped) return std::nullopt;
  IncompleteTransfer gap{transfer.hash, transfer.cut, transfer.sections.size(), std::nullopt, 0};
  if (stopped) {
    gap.stoppedAt = report.offset;
    gap.undecoded = report.undecoded;
  }
  return gap;
}

std::size_t AddChange::addedCount() const {
  return static_cast<std::size_t>(std::count_if(sections.begin(), sections.end(),
                                                [](const AddedSection& s) { return s.added; }));
}

AddChange addTransfer(Cave& cave, SectionsByBlock& known, const CaveTransfer& transfer,
                      const SectionDetails& details) {
  // Checked before anything is changed, so a refusal leaves both `cave` and `known` untouched.
  if (auto problem = detailsProblem(details)) throw CaveRefusal(*problem);
  AddChange change{transfer.hash, {}};
  std::set<std::string> had;
  for (const CaveSection& section : cave.sections) had.insert(section.block);
  // The new sections, each once, in the cave's order (by date, then block) before they are named.
  std::vector<std::size_t> fresh;
  for (std::size_t i = 0; i < transfer.sections.size(); ++i) {
    const CaveTransfer::Block& block = transfer.sections[i];
    // One entry for each section of the transfer, new or not, so `change.sections` shares its
    // indexes with `transfer.sections`; the entries of new sections are overwritten once they have
    // names.
    change.sections.push_back({"", i + 1, false});
    // insert reports whether the hash was new. As the set also grows here, a block that occurs
    // twice in the transfer is added only the first time.
    if (had.insert(block.hash).second) fresh.push_back(i);
  }
  // Sorts indexes rather than sections, so the transfer's own order survives for the report. Of
  // two new sections with the base A01 and no such survey in the cave, the earlier one becomes A01
  // and the later one A01_2.
  std::stable_sort(fresh.begin(), fresh.end(), [&](std::size_t a, std::size_t b) {
    const CaveTransfer::Block& x = transfer.sections[a];
    const CaveTransfer::Block& y = transfer.sections[b];
    if (x.section->date != y.section->date) return x.section->date < y.section->date;
    return x.hash < y.hash;
  });
  // `bases`, and so `names`, run parallel to `fresh`, not to the transfer's sections.
  std::vector<std::string> bases;
  std::vector<std::string> taken;
  for (const std::size_t i : fresh) bases.push_back(surveyBase(transfer.sections[i].section->name));
  // Split-off surveys keep their names too.
  for (const CavePart& part : caveParts(cave)) taken.push_back(part.survey);
  const std::vector<std::string> names =
      uniqueNames(bases, taken, [](const std::string& base, int n) {
        return n == 1 ? base : base + "_" + std::to_string(n);
      });
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    const CaveTransfer::Block& block = transfer.sections[fresh[k]];
    const Section& section = *block.section;
    // Name, date and number of legs are copied into the cave's own record; openCaveFolder later
    // compares them with the decoded block, so they must be derived the same way in both places.
    cave.sections.push_back({names[k],
                             block.hash,
                             transfer.hash,
                             section.name,
                             section.date,
                             legsOf(section),
                             details,
                             {},
                             {}});
    known[block.hash] = block.section;
    change.sections[fresh[k]] = {names[k], fresh[k] + 1, true};
  }
  // Sections were appended in the order of `fresh`; this merges them into the order of the whole
  // cave.
  std::sort(cave.sections.begin(), cave.sections.end(), comesBefore);
  change.incomplete = incompletenessOf(transfer);
  auto& marks = cave.incomplete;
  // The marks are kept sorted by transfer hash. The position found serves both to look up a mark
  // and to insert one without breaking the order.
  const auto at = std::lower_bound(
      marks.begin(), marks.end(), transfer.hash,
      [](const IncompleteTransfer& mark, const std::string& hash) { return mark.transfer < hash; });
  const bool marked = at != marks.end() && at->transfer == transfer.hash;
  if (!change.incomplete && marked) {
    // The same bytes arrived whole this time: they were the whole transfer.
    marks.erase(at);
    change.completed = true;
  } else if (change.incomplete && marked) {
    // Equal hashes mean equal bytes, so decoding stops at the same place and only `cut` can
    // differ. It stays set only while each read was cut: a mark with true that meets a read with
    // false becomes false.
    at->cut = at->cut && change.incomplete->cut;
  } else if (change.incomplete && change.addedCount() > 0) {
    // A transfer that gave the cave no section gets no new mark.
    marks.insert(at, *change.incomplete);
  }
  // A section the transfer repeats is named by the cave's survey for it.
  for (AddedSection& entry : change.sections) {
    // Runs after the new sections are in the cave, so a block repeated within this transfer finds
    // the name its first occurrence was just given. Positions count from 1, hence the subtraction.
    if (entry.added) continue;
    const std::string& hash = transfer.sections[entry.position - 1].hash;
    for (const CaveSection& section : cave.sections) {
      if (section.block == hash) entry.survey = section.survey;
    }
  }
  return change;
}

fs::path caveJsonPath(const fs::path& folder) { return folder / "cave.json"; }

// The hash is the whole identity of a stored transfer: openCaveFolder and storeTransfer compare
// the content with this name, and the clean-up in saveCave recognises its pattern.
fs::path transferPath(const fs::path& folder, const std::string& hash) {
  return folder / "transfers" / (hash + ".dmp");
}

CaveFolder createCaveFolder(const fs::path& folder, const std::string& name) {
  // Finds npos for an empty name as well as for one of only spaces and tabs.
  if (name.find_first_not_of(" \t") == std::string::npos) {
    throw CaveRefusal("a cave needs a name");
  }
  std::string checked;
  // Only the outcome counts; the cave keeps `name` as it was given and `checked` is dropped.
  if (!decodeUtf8(name, checked, false)) {
    throw CaveRefusal("the cave's name is not UTF-8 text");
  }
  // Answers the usual case before any write. A cave.json that appears after this test is caught by
  // the write itself, which accepts no second name.
  std::error_code ec;
  if (fs::exists(caveJsonPath(folder), ec)) {
    throw CaveRefusal(folder.string() + " holds a cave already (" + caveJsonPath(folder).string() +
                      ")");
  }
  CaveFolder made{folder, Cave{name, {}, {}, std::nullopt}, {}, ""};
  const std::string text = caveJsonText(made.cave);
  try {
    // A new name only: a cave made at the same moment by another program is not replaced.
    writeNewFileAtomically(
        [&](int n) {
          if (n > 1) {
            throw FileError(folder.string() + " holds a cave already", folder.string(), EEXIST);
          }
          return caveJsonPath(folder);
        },
        text);
  } catch (const FileError& error) {
    // Losing that race is a refusal like the one above, not a file error.
    if (error.osError() == EEXIST) throw CaveRefusal(error.what());
    throw CaveError(CaveError::Kind::File, error.what());
  }
  // Set once the file is written, so that a first saveCave finds the text it compares with.
  made.savedText = text;
  return made;
}

CaveFolder openCaveFolder(const fs::path& folder) {
  const fs::path json = caveJsonPath(folder);
  CaveFolder opened{folder, {}, {}, ""};
  // The text is kept exactly as read, not as it would be written again, because saveCave compares
  // it with the file character by character.
  opened.savedText = folderFileText(json, [&] {
    return fileError(folder.string() + " is no cave: it has no cave.json (cave new makes one)");
  });
  try {
    // The parser does not know the path, so it is put in front here; the error keeps its kind.
    opened.cave = parseCaveJson(opened.savedText);
  } catch (const CaveError& error) {
    throw CaveError(error.kind(), json.string() + ": " + error.what());
  }

  // Each transfer once, checked against its name; then each section against its block.
  std::map<std::string, std::vector<const CaveSection*>> byTransfer;
  // The pointers lead into `opened.cave.sections`, which must not grow or be reordered while the
  // map is in use. Each group has at least one section, so front() below is valid.
  for (const CaveSection& section : opened.cave.sections) {
    byTransfer[section.transfer].push_back(&section);
  }
  for (const auto& entry : byTransfer) {
    // Named, not bound: clang 14 (the fuzz build) cannot capture a structured binding.
    const std::string& hash = entry.first;
    const std::vector<const CaveSection*>& sections = entry.second;
    const fs::path file = transferPath(folder, hash);
    const CaveTransfer transfer = decodeCaveTransfer(storedDmp(file, [&] {
      return damaged("section " + sections.front()->survey + " comes from the transfer " +
                     file.string() + ", which is missing");
    }));
    // Compares the hash of the file's bytes with the one cave.json gives, which is also the file's
    // name.
    if (transfer.hash != hash) {
      throw damaged(file.string() +
                    " does not hold the transfer its name says (its bytes hash to " +
                    shortHash(transfer.hash) + "...)");
    }
    const auto mark = std::find_if(opened.cave.incomplete.begin(), opened.cave.incomplete.end(),
                                   [&](const IncompleteTransfer& m) { return m.transfer == hash; });
    if (mark != opened.cave.incomplete.end()) {
      // Rebuilds the mark from the file to compare it whole. `cut` is copied from the mark because
      // the stored bytes cannot show it. A transfer that was only cut decodes cleanly, so value_or
      // supplies an empty gap: a mark with `cut` and 3 decoded fits a file that gives 3 sections
      // and not one that gives 4.
      IncompleteTransfer decoded = incompletenessOf(transfer).value_or(IncompleteTransfer{});
      decoded.transfer = hash;
      decoded.cut = mark->cut;
      decoded.decoded = transfer.sections.size();
      if (!(decoded == *mark)) {
        throw damaged(json.string() + ": the mark of the incomplete transfer " + shortHash(hash) +
                      "... does not say how " + file.string() + " decodes");
      }
    }
    // Every section of the transfer is kept, also those the cave does not list. emplace leaves the
    // first entry when two transfers hold the same block.
    for (const CaveTransfer::Block& block : transfer.sections) {
      opened.sections.emplace(block.hash, block.section);
    }
    for (const CaveSection* section : sections) {
      const auto found = opened.sections.find(section->block);
      if (found == opened.sections.end()) {
        throw damaged("section " + section->survey + "'s block " + shortHash(section->block) +
                      "... is not in " + file.string());
      }
      const Section& decoded = *found->second;
      // Names the first difference only, in the order name, date, legs.
      std::string differs;
      if (decoded.name != section->name)
        differs = "its name";
      else if (decoded.date != section->date)
        differs = "its date";
      else if (legsOf(decoded) != section->legs)
        differs = "its number of legs";
      if (!differs.empty()) {
        throw damaged("section " + section->survey + ": cave.json gives " + differs +
                      " otherwise than its block in " + file.string());
      }
    }
  }
  return opened;
}

// The order carries the guarantee: compare cave.json, store the transfers, confirm that all are
// there, and only then replace cave.json. A failure on the way can leave an extra transfer file
// behind but never a cave.json naming a transfer that was not found.
void saveCave(CaveFolder& folder, const Cave& changed, std::span<const CaveTransfer> transfers) {
  const fs::path json = caveJsonPath(folder.folder);
  const std::string current = folderFileText(json, [&] {
    return fileError(json.string() +
                     " is gone: another program moved or removed it; nothing was "
                     "written");
  });
  // Any difference counts, even one of spacing, since writing would discard what the other program
  // saved.
  if (current != folder.savedText) {
    throw fileError(json.string() +
                    " was changed by another program since it was read; nothing "
                    "was written (read the cave again)");
  }
  // Taken from the changed cave, so a transfer whose sections were all there already, or were
  // removed again before the save, is not stored.
  std::set<std::string> needed;
  for (const CaveSection& section : changed.sections) needed.insert(section.transfer);
  for (const CaveTransfer& transfer : transfers) {
    if (needed.count(transfer.hash)) storeTransfer(folder.folder, transfer);
  }
  // Covers transfers stored by earlier saves too: a section may name one that the caller did not
  // pass in `transfers`.
  for (const std::string& hash : needed) {
    std::error_code ec;
    if (!fs::exists(transferPath(folder.folder, hash), ec)) {
      throw fileError("the transfer " + shortHash(hash) + "... is not in " +
                      folder.folder.string() + "; nothing was written");
    }
  }
  // Writers killed before their rename left these behind; the lock says none is writing now.
  removeLeftTemporaries(folder.folder, [](std::string_view name) { return name == "cave.json"; });
  removeLeftTemporaries(folder.folder / "transfers", [](std::string_view name) {
    // The names transferPath makes: 64 lowercase hex digits and the 4 characters of ".dmp" are 68.
    // Temporaries of other files are left alone.
    return name.size() == 68 && name.ends_with(".dmp") &&
           name.substr(0, 64).find_first_not_of("0123456789abcdef") == std::string_view::npos;
  });
  const std::string text = caveJsonText(changed);
  // An unchanged text is not written again, though the checks and the clean-up above have still
  // run.
  if (text != folder.savedText) {
    try {
      writeFileAtomically(json, text);
    } catch (const FileError& error) {
      throw fileError(error.what());
    }
  }
  // Updated only after the write succeeded, so after an exception `folder` still describes the
  // cave.json on disk. `folder.sections` is not touched here; addTransfer fills the map it is
  // given as `known`.
  folder.cave = changed;
  folder.savedText = text;
}

namespace {

// The folder's lock as asked for; a folder that will not open is an error.
FileLock lockFolder(const fs::path& folder, FileLock::Wait wait) {
  // Only a folder that cannot be opened is an error here. Busy is passed on, because the two
  // constructors below answer it differently.
  FileLock lock(folder, FileLock::Kind::Folder, wait);
  if (lock.outcome() == FileLock::Outcome::NotOpened) {
    throw fileError("cannot open the cave's folder " + folder.string() + ": " + lock.reason());
  }
  return lock;
}

}  // namespace

// A file system without locks (some network ones) leaves the turns to the user.
CaveLock::CaveLock(const fs::path& folder, Wait wait) : lock_(lockFolder(folder, wait)) {
  // With Wait::No a lock held elsewhere ends here as an error; the constructor that takes a
  // callback waits instead.
  if (lock_.outcome() == FileLock::Outcome::Busy) {
    throw fileError("the cave in " + folder.string() +
                    " is being changed by another program (a cave command, or a window that has "
                    "it open); close it there and try again");
  }
}

CaveLock::CaveLock(const fs::path& folder, const std::function<void()>& beforeWaiting)
    : lock_(lockFolder(folder, FileLock::Wait::No)) {
  // The first try does not wait, which is how it learns that another program holds the lock. Only
  // then is the callback run, before the call that blocks, so its message appears while the wait
  // lasts.
  if (lock_.outcome() == FileLock::Outcome::Busy) {
    if (beforeWaiting) beforeWaiting();
    lock_.wait();
  }
}

// Giving up the lock is left to the `lock_` member.
CaveLock::~CaveLock() = default;

}  // namespace korbi
