#include "survey/transferdecoder.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/localdatetime.h"
#include "base/sha256.h"
#include "survey/section.h"
#include "survey/shot.h"
#include "survey/surveytypes.h"

namespace korbi {
namespace {

constexpr std::uint8_t kStartByte = 2;
// The instrument writes its year modulo 100; 16..99 are 2016..2099, every other byte is filler.
constexpr std::uint8_t kFirstYear = 16;
constexpr std::uint8_t kLastYear = 99;
constexpr std::size_t kShotRecordSize = 16;
constexpr std::size_t kNameLength = 3;

// A read position that only moves forward over the transfer; every read is bounds-checked.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

  std::size_t position() const { return position_; }
  std::size_t size() const { return size_; }
  bool has(std::size_t count) const { return size_ - position_ >= count; }
  const std::uint8_t* at() const { return data_ + position_; }
  void skip(std::size_t count) { position_ += count; }

  std::optional<std::uint8_t> next() {
    if (position_ >= size_) return std::nullopt;
    return data_[position_++];
  }

  // Moves past bytes until one matching `accept` has been read, returning it.
  template <typename Accept>
  std::optional<std::uint8_t> nextMatching(Accept accept) {
    while (position_ < size_) {
      const std::uint8_t value = data_[position_++];
      if (accept(value)) return value;
    }
    return std::nullopt;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

std::int64_t signed16(const std::uint8_t* at) {
  const std::int64_t value = at[0] * 256 + at[1];
  return value >= 32768 ? value - 65536 : value;
}

double hundredths(const std::uint8_t* at) { return static_cast<double>(signed16(at)) / 100.0; }

Shot decodeShot(TypeShot kind, const std::uint8_t* record) {
  Shot shot;
  shot.typeShot = kind;
  shot.headingIn = signed16(record + 1);
  shot.headingOut = signed16(record + 3);
  shot.length = hundredths(record + 5);
  shot.depthIn = hundredths(record + 7);
  shot.depthOut = hundredths(record + 9);
  shot.pitchIn = signed16(record + 11);
  shot.pitchOut = signed16(record + 13);
  shot.marker = record[15];
  return shot;
}

// Decodes one section block from the cursor. Returns nothing when the decoding must end: no
// section begins before the buffer runs out, the buffer ran out before the block closed, a
// name byte is not ASCII, or the direction is unknown; `stop` then tells which. Shots gather in
// `scratch`, reused from section to section, so each section's list is allocated once at its
// final size. With `build` false the block is only found and checked; the section stays empty.
// `sectionStart` is set to the offset of the section's start byte.
std::optional<Section> decodeSection(Cursor& cursor, std::vector<Shot>& scratch, DecodeReport& stop,
                                     std::size_t& sectionStart, bool build) {
  Section section;

  if (!cursor.nextMatching([](std::uint8_t b) { return b == kStartByte; })) return std::nullopt;
  sectionStart = cursor.position() - 1;
  const auto year =
      cursor.nextMatching([](std::uint8_t b) { return b >= kFirstYear && b <= kLastYear; });
  if (!year) return std::nullopt;

  const auto endAt = [&](DecodeReport::End end, std::size_t offset, std::uint8_t byte = 0) {
    stop.end = end;
    stop.offset = offset;
    stop.byte = byte;
    stop.undecoded = cursor.size() - sectionStart;
    return std::nullopt;
  };
  const auto cut = [&] { return endAt(DecodeReport::End::CutInSection, sectionStart); };

  // The instrument's clock fields are not range-checked; they carry as a calendar does.
  if (!cursor.has(4)) return cut();
  const std::uint8_t* date = cursor.at();
  if (build) {
    section.date = LocalDateTime::fromFields(2000 + *year, date[0], date[1], date[2], date[3]);
  }
  cursor.skip(4);

  if (!cursor.has(kNameLength)) return cut();
  const std::uint8_t* name = cursor.at();
  for (std::size_t i = 0; i < kNameLength; ++i) {
    if (name[i] >= 128) return endAt(DecodeReport::End::NameByte, cursor.position() + i, name[i]);
  }
  if (build) section.name.assign(reinterpret_cast<const char*>(name), kNameLength);
  cursor.skip(kNameLength);

  const auto directionByte = cursor.next();
  if (!directionByte) return cut();
  const auto direction = surveyDirectionFromIndex(*directionByte);
  if (!direction) {
    return endAt(DecodeReport::End::DirectionByte, cursor.position() - 1, *directionByte);
  }
  section.direction = *direction;

  // Shot records follow until an EOC record, which belongs to the section, or a kind byte
  // above 3, which only closes it.
  scratch.clear();
  while (true) {
    if (!cursor.has(1)) return cut();
    const auto kind = typeShotFromIndex(*cursor.at());
    if (!kind) {
      cursor.skip(1);
      break;
    }
    if (!cursor.has(kShotRecordSize)) return cut();
    if (build) scratch.push_back(decodeShot(*kind, cursor.at()));
    cursor.skip(kShotRecordSize);
    if (*kind == TypeShot::EOC) break;
  }
  section.shots.assign(scratch.begin(), scratch.end());
  return section;
}

// Walks the transfer section by section; `list` null: the blocks only.
DecodeReport walkTransfer(std::span<const std::uint8_t> bytes, SectionList* list,
                          const SectionAppended& onSection) {
  // A section needs at least three unread bytes to begin; the bound is fixed for the whole pass.
  const std::ptrdiff_t limit = static_cast<std::ptrdiff_t>(bytes.size()) - 2;
  Cursor cursor(bytes);
  std::vector<Shot> scratch;
  DecodeReport report;
  while (static_cast<std::ptrdiff_t>(cursor.position()) < limit) {
    std::size_t start = 0;
    std::optional<Section> section = decodeSection(cursor, scratch, report, start, list != nullptr);
    if (!section) break;
    if (list != nullptr) {
      list->sections.push_back(std::make_shared<const Section>(std::move(*section)));
    }
    ++report.sections;
    if (onSection) onSection(bytes.subspan(start, cursor.position() - start));
  }
  return report;
}

}  // namespace

DecodeReport decodeTransfer(std::span<const std::uint8_t> bytes, SectionList& list,
                            const SectionAppended& onSectionAppended) {
  return walkTransfer(bytes, &list, onSectionAppended);
}

std::vector<std::span<const std::uint8_t>> sectionBlocks(std::span<const std::uint8_t> bytes) {
  std::vector<std::span<const std::uint8_t>> blocks;
  walkTransfer(bytes, nullptr,
               [&](std::span<const std::uint8_t> block) { blocks.push_back(block); });
  return blocks;
}

std::string sectionBlockHash(std::span<const std::uint8_t> block) { return sha256Hex(block); }

std::vector<std::string> sectionBlockHashes(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> hashes;
  walkTransfer(bytes, nullptr, [&](std::span<const std::uint8_t> block) {
    hashes.push_back(sectionBlockHash(block));
  });
  return hashes;
}

std::string describeDecodeStop(const DecodeReport& report) {
  std::string reason;
  switch (report.end) {
    case DecodeReport::End::Clean:
      return {};
    case DecodeReport::End::CutInSection:
      reason = "transfer cut inside a section";
      break;
    case DecodeReport::End::NameByte:
      reason = "name byte " + std::to_string(report.byte);
      break;
    case DecodeReport::End::DirectionByte:
      reason = "direction byte " + std::to_string(report.byte);
      break;
  }
  return "Decoding stopped at byte " + std::to_string(report.offset) + " (" + reason +
         "): " + std::to_string(report.undecoded) +
         " bytes not decoded. The transfer is kept whole in " + "the .dmp.";
}

}  // namespace korbi
