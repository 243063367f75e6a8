#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "survey/sectionlist.h"

namespace korbi {

// How a decoding ended. Running out of bytes while looking for a start byte or a year byte
// (only filler left) is a clean end; running out inside a header or a shot record is a cut.
struct DecodeReport {
  enum class End { Clean, CutInSection, NameByte, DirectionByte };
  End end = End::Clean;
  std::size_t sections = 0;   // sections appended
  std::size_t offset = 0;     // the bad name or direction byte, or where the cut section began
  std::uint8_t byte = 0;      // the bad name or direction byte's value
  std::size_t undecoded = 0;  // bytes from the start of the undecoded section to the end

  // Sections whose start was found: those appended, and the one the decoding stopped in.
  std::size_t found() const { return sections + (end == End::Clean ? 0 : 1); }
};

// Runs after each section is appended, with the section's block in the transfer: from its
// start byte to the end of its closing record (or the kind byte that closed it).
using SectionAppended = std::function<void(std::span<const std::uint8_t> block)>;

// Decodes the instrument's binary survey transfer (the "getdata" answer, end marker removed)
// and appends one Section per closed section block to `list`, in transfer order. It never
// empties the list and never fails: an anomaly ends the decoding, keeping the sections already
// closed, and the report tells where.
DecodeReport decodeTransfer(std::span<const std::uint8_t> bytes, SectionList& list,
                            const SectionAppended& onSectionAppended = {});

// The blocks of the sections decodeTransfer would append, found without building them.
std::vector<std::span<const std::uint8_t>> sectionBlocks(std::span<const std::uint8_t> bytes);

// What a section is known by wherever it is kept (the archive's index, the page's New marks, a
// cave): the SHA-256 of its block, as 64 lower-case hexadecimal digits. The same bytes are the
// same section, whichever transfer they came in.
std::string sectionBlockHash(std::span<const std::uint8_t> block);
// The sectionBlockHash of each block sectionBlocks finds, in order.
std::vector<std::string> sectionBlockHashes(std::span<const std::uint8_t> bytes);

// One line for the user, empty for a clean end: "Decoding stopped at byte 812 (direction byte
// 7): 678 bytes not decoded. The transfer is kept whole in the .dmp."
std::string describeDecodeStop(const DecodeReport& report);

}  // namespace korbi
