/*
 * Feeds byte chunks and empty polls to an AnswerCollector and checks its state and the bytes it
 * leaves. The collector works on a buffer owned by the test, so the result is read from that
 * buffer after the last call. Three tests use set answers; the last runs random ones through both
 * the collector and Reference, a slow but simple model, and wants the same state after each chunk
 * and the same bytes at the end.
 */
#include "answercollector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "protocol.h"

namespace korbi {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The reference: decode the whole buffer after every chunk, look for the marker anywhere.
struct Reference {
  Bytes buffer;
  bool done = false;
  // Chunks that come after the marker was found are ignored, so the buffer keeps the bytes left by
  // the cut.
  void add(const Bytes& chunk) {
    if (done) return;
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    std::string text;
    decodeUtf8(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()), text,
               true);
    if (text.find(kEndMarker) != std::string::npos) {
      // The search runs on decoded text, but the cut counts raw bytes from the end, wherever the
      // marker sits: "KO2Overxy" has 9 bytes, so "KO" stays.
      buffer.resize(buffer.size() - kEndMarker.size());
      done = true;
    }
  }
};

TEST(AnswerCollector, MarkerEndsTheAnswerAndIsRemoved) {
  Bytes buffer{9, 9};
  AnswerCollector collector(buffer);
  EXPECT_TRUE(buffer.empty());  // a new answer starts empty
  EXPECT_EQ(collector.addChunk(bytesOf("30\r\n")), AnswerCollector::State::Collecting);
  // The marker is split over two chunks, so neither holds it alone; of the 11 bytes received, the
  // 4 before it remain.
  EXPECT_EQ(collector.addChunk(bytesOf("KO2")), AnswerCollector::State::Collecting);
  EXPECT_EQ(collector.addChunk(bytesOf("Over")), AnswerCollector::State::MarkerFound);
  EXPECT_EQ(buffer, bytesOf("30\r\n"));
}

TEST(AnswerCollector, LastSevenBytesGoWhateverTheyAre) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"KO2Over", ""},
      {"abcKO2Overxy", "abcKO"},        // bytes after the marker: part of it stays
      {"abcKO2Over1234567", "abcKO2Over"},
      {"KOKO2Over", "KO"},
  };
  for (const auto& [answer, kept] : cases) {
    Bytes buffer;
    AnswerCollector collector(buffer);
    // The whole answer goes in as one chunk, because bytes behind the marker count only when they
    // arrive together with it.
    EXPECT_EQ(collector.addChunk(bytesOf(answer)), AnswerCollector::State::MarkerFound) << answer;
    EXPECT_EQ(buffer, bytesOf(kept)) << answer;
  }
}

TEST(AnswerCollector, HundredEmptyPollsInARowEndTheWaitAndChunksRestartTheCount) {
  Bytes buffer;
  AnswerCollector collector(buffer);
  for (int i = 0; i < 99; ++i) EXPECT_EQ(collector.addEmptyPoll(), AnswerCollector::State::Collecting);
  collector.addChunk(bytesOf("12"));
  EXPECT_EQ(collector.emptyPolls(), 0);
  // The chunk set the count back to 0, so another 99 polls still do not end the wait; the
  // hundredth does.
  for (int i = 0; i < 99; ++i) collector.addEmptyPoll();
  EXPECT_EQ(collector.addEmptyPoll(), AnswerCollector::State::Silent);
  EXPECT_EQ(buffer, bytesOf("12"));  // no marker was removed
}

TEST(AnswerCollector, SameResultAsSearchingTheWholeDecodedBuffer) {
  std::mt19937 random(20261215);
  // The alphabet mixes the marker's letters with pieces of multi-byte UTF-8 sequences, so near
  // misses and malformed bytes land right beside the marker.
  const Bytes alphabet = bytesOf("KO2Over\xC3\xE2\x82\xF0\x90\r\nx");
  for (int round = 0; round < 3000; ++round) {
    Bytes answer(random() % 40);
    for (auto& byte : answer) byte = alphabet[random() % alphabet.size()];
    if (random() % 2) {
      const Bytes marker = bytesOf(kEndMarker);
      // The "+ 1" allows insertion at the very end and avoids a modulo by zero when the answer is
      // empty.
      answer.insert(answer.begin() + static_cast<long>(random() % (answer.size() + 1)),
                    marker.begin(), marker.end());
    }
    Bytes buffer;
    AnswerCollector collector(buffer);
    Reference reference;
    for (std::size_t at = 0; at < answer.size() && !reference.done;) {
      // Chunks hold 1 to 5 bytes, fewer than the marker's seven, so an inserted marker is spread
      // over at least two of them.
      const std::size_t size = 1 + random() % 5;
      const Bytes chunk(answer.begin() + static_cast<long>(at),
                        answer.begin() + static_cast<long>(std::min(answer.size(), at + size)));
      at += chunk.size();
      reference.add(chunk);
      collector.addChunk(chunk);
      ASSERT_EQ(collector.state() == AnswerCollector::State::MarkerFound, reference.done);
    }
    ASSERT_EQ(buffer, reference.buffer);
  }
}

}  // namespace
}  // namespace korbi
