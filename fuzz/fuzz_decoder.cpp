#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "survey/transferdecoder.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Any byte string is a possible transfer: decoding must end normally, report truthfully how
// it ended, and every section it yields must hold the invariants the views rely on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using End = korbi::DecodeReport::End;
  const std::span<const std::uint8_t> bytes(data, size);
  korbi::SectionList list;
  std::size_t callbacks = 0;
  std::size_t blockEnd = 0;
  const korbi::DecodeReport report =
      korbi::decodeTransfer(bytes, list, [&](std::span<const std::uint8_t> block) {
        ++callbacks;
        check(list.sections.size() == callbacks);
        // Blocks follow each other inside the transfer, each from its start byte on.
        const auto offset = static_cast<std::size_t>(block.data() - data);
        check(offset >= blockEnd && offset + block.size() <= size && block[0] == 2);
        blockEnd = offset + block.size();
      });
  const std::size_t appended = report.sections;
  check(appended == list.sections.size() && callbacks == appended);

  // A clean end leaves nothing undecoded; any other end names a byte inside the undecoded
  // part, which begins with the start byte of the section it stopped in.
  check(report.offset <= size && report.undecoded <= size);
  check((report.end == End::Clean) == (report.undecoded == 0));
  const std::size_t sectionStart = size - report.undecoded;
  if (report.end == End::Clean) {
    check(report.offset == 0 && report.byte == 0);
  } else {
    check(data[sectionStart] == 2 && report.offset >= sectionStart && report.offset < size);
    check(report.undecoded >= 2);  // a start byte and a year byte at least
  }
  if (report.end == End::CutInSection) check(report.offset == sectionStart);
  if (report.end == End::NameByte) check(report.byte >= 128 && data[report.offset] == report.byte);
  if (report.end == End::DirectionByte) {
    check(report.byte > 1 && data[report.offset] == report.byte);
  }
  check(!korbi::describeDecodeStop(report).empty() == (report.end != End::Clean));

  // The bytes before the undecoded part decode alone, cleanly, to the same sections.
  if (report.end != End::Clean) {
    korbi::SectionList prefix;
    const korbi::DecodeReport again = korbi::decodeTransfer(bytes.first(sectionStart), prefix);
    check(again.end == End::Clean && again.sections == appended);
    for (std::size_t i = 0; i < appended; ++i) {
      check(prefix.sections[i]->name == list.sections[i]->name);
      check(prefix.sections[i]->shots.size() == list.sections[i]->shots.size());
    }
  }

  // Each section costs at least its start, year, date, name, direction and closing byte.
  check(appended * 11 <= size);
  for (const auto& section : list.sections) {
    check(section != nullptr);
    check(section->name.size() == 3);
    for (const char c : section->name) check(static_cast<unsigned char>(c) < 128);
    check(section->date.year >= 2015 && section->date.year <= 2125);
    for (std::size_t i = 0; i < section->shots.size(); ++i) {
      const korbi::Shot& shot = section->shots[i];
      const bool last = i + 1 == section->shots.size();
      check(shot.typeShot != korbi::TypeShot::EOC || last);
      check(shot.marker >= 0 && shot.marker <= 255);
      check(shot.headingIn >= -32768 && shot.headingIn <= 32767);
      check(shot.length >= -327.68 && shot.length <= 327.67);
    }
  }
  return 0;
}
