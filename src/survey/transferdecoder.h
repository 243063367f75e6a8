#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "sectionlist.h"

namespace korbi {

// Decodes the instrument's binary survey transfer (the "getdata" answer, end marker removed)
// and appends one Section per closed section block to `list`, in transfer order. It never
// empties the list and never fails: an anomaly ends the decoding quietly, keeping the sections
// already closed. `onSectionAppended` runs after each append. Returns the number appended.
std::size_t decodeTransfer(std::span<const std::uint8_t> bytes, SectionList& list,
                           const std::function<void()>& onSectionAppended = {});

}  // namespace korbi
