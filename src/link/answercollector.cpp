/*
 * Gathers an answer in the caller's buffer, which must outlive the collector, until the end marker
 * or a run of empty polls ends it; after that, further calls change nothing.
 */
#include "link/answercollector.h"

#include <algorithm>

#include "link/protocol.h"

namespace korbi {

AnswerCollector::AnswerCollector(std::vector<std::uint8_t>& buffer) : buffer_(buffer) {
  buffer_.clear();
}

AnswerCollector::State AnswerCollector::addChunk(std::span<const std::uint8_t> chunk) {
  if (state_ != State::Collecting) return state_;
  // Any chunk, even an empty one, restarts the count.
  emptyPolls_ = 0;
  // Only a marker that ends inside the new chunk can be new: earlier bytes were searched already.
  const std::size_t overlap = kEndMarker.size() - 1;
  // With a marker of seven bytes and ten bytes held, the search starts at 4.
  const std::size_t searchFrom = buffer_.size() > overlap ? buffer_.size() - overlap : 0;
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
  const auto found = std::search(buffer_.begin() + static_cast<std::ptrdiff_t>(searchFrom),
                                 buffer_.end(), kEndMarker.begin(), kEndMarker.end());
  if (found != buffer_.end()) {
    const auto markerEnd = found + static_cast<std::ptrdiff_t>(kEndMarker.size());
    // Counted before the erase, which removes these bytes and invalidates both iterators.
    droppedAfterMarker_ = static_cast<std::size_t>(buffer_.end() - markerEnd);
    buffer_.erase(found, buffer_.end());
    state_ = State::MarkerFound;
  }
  return state_;
}

AnswerCollector::State AnswerCollector::addEmptyPoll() {
  if (state_ != State::Collecting) return state_;
  if (++emptyPolls_ >= kEmptyPollLimit) state_ = State::Silent;
  return state_;
}

}  // namespace korbi
