#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "transferdecoder.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Any byte string is a possible transfer: decoding must end normally and every section it
// yields must hold the invariants the views rely on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korbi::SectionList list;
  std::size_t callbacks = 0;
  const std::size_t appended =
      korbi::decodeTransfer(std::span<const std::uint8_t>(data, size), list, [&] {
        ++callbacks;
        check(list.sections.size() == callbacks);
      });
  check(appended == list.sections.size() && callbacks == appended);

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
