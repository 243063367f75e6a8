#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korbi {

// Collects one answer from chunks and empty polls. The end marker is looked for only where it
// can newly complete (the new chunk and the six bytes before it), so collecting costs time
// linear in the answer's size, with the same result as searching the whole decoded buffer.
class AnswerCollector {
 public:
  enum class State { Collecting, MarkerFound, Silent };

  explicit AnswerCollector(std::vector<std::uint8_t>& buffer);

  // Appends a chunk. When the marker is complete, the last seven bytes are removed (whatever
  // they are) and the answer is done.
  State addChunk(std::span<const std::uint8_t> chunk);
  // Counts one poll that found nothing; after 100 in a row the answer is done as it stands.
  State addEmptyPoll();

  State state() const { return state_; }
  int emptyPolls() const { return emptyPolls_; }

 private:
  std::vector<std::uint8_t>& buffer_;
  State state_ = State::Collecting;
  int emptyPolls_ = 0;
};

}  // namespace korbi
