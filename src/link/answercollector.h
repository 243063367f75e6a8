#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korbi {

// Collects one answer from chunks and empty polls. The end marker is looked for only where it
// can newly complete (the new chunk and the six bytes before it), so collecting costs time
// linear in the answer's size, with the same result as searching the whole buffer.
class AnswerCollector {
 public:
  enum class State { Collecting, MarkerFound, Silent };

  explicit AnswerCollector(std::vector<std::uint8_t>& buffer);

  // Appends a chunk. When the marker is complete, the answer is done and holds exactly the
  // bytes before the marker; the bytes after it in the same chunk are dropped and counted.
  State addChunk(std::span<const std::uint8_t> chunk);
  // Counts one poll that found nothing; after 100 in a row the answer is done as it stands,
  // incomplete.
  State addEmptyPoll();

  State state() const { return state_; }
  int emptyPolls() const { return emptyPolls_; }
  // True only when the answer ended with its marker; silence leaves it incomplete.
  bool complete() const { return state_ == State::MarkerFound; }
  // The bytes that followed the marker in its chunk and are not part of the answer.
  std::size_t droppedAfterMarker() const { return droppedAfterMarker_; }

 private:
  std::vector<std::uint8_t>& buffer_;
  State state_ = State::Collecting;
  int emptyPolls_ = 0;
  std::size_t droppedAfterMarker_ = 0;
};

}  // namespace korbi
