#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korbi {

// What one exchange with the instrument gave: the answer's bytes before the end marker, and how
// the answer ended.
struct Answer {
  enum class End {
    Marker,       // the end marker arrived: the answer is complete
    Silence,      // the instrument fell silent before its marker
    Cancelled,    // Cancel or a signal ended the read
    PortFailure,  // the port failed while the line was written or the answer read
    NotSent,      // the line never reached the instrument: another command ran, or the port
                  // would not open
  };

  std::vector<std::uint8_t> bytes;
  End end = End::NotSent;
  // Bytes that followed the marker in its chunk, which are not part of the answer.
  std::size_t droppedAfterMarker = 0;

  bool complete() const { return end == End::Marker; }
};

}  // namespace korbi
