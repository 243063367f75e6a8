/*
 * Checks how AnswerCollector gathers an answer chunk by chunk until the end marker arrives or too
 * many polls in a row bring nothing. The collector writes into a buffer owned by the caller: it
 * empties it at the start, appends each chunk and cuts the marker off again. Fixed cases cover
 * split markers, trailing bytes and silence. Random answers are then fed in step to the collector
 * and to Reference, which searches its whole buffer after each chunk.
 */
#include "link/answercollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "link/protocol.h"

namespace korbi {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The reference: decode the whole buffer after every chunk and look for the marker anywhere;
// the answer is what precedes it, and what follows it in the chunk is dropped.
struct Reference {
  Bytes buffer;
  bool done = false;
  std::size_t dropped = 0;
  void add(const Bytes& chunk) {
    if (done) return;
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    std::string text;
    decodeUtf8(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()), text,
               true);
    if (text.find(kEndMarker) != std::string::npos) {
      // The decoded text tells whether the marker is there; its place is looked up in the raw
      // bytes, since decoding may shift positions.
      const auto marker =
          std::search(buffer.begin(), buffer.end(), kEndMarker.begin(), kEndMarker.end());
      // Counted before the erase, while the tail is still there: for abcKO2Over and a line end, 9
      // bytes from the marker on less its 7 leave 2.
      dropped = static_cast<std::size_t>(buffer.end() - marker) - kEndMarker.size();
      buffer.erase(marker, buffer.end());
      done = true;
    }
  }
};

TEST(AnswerCollector, MarkerEndsTheAnswerAndIsRemoved) {
  Bytes buffer{9, 9};
  AnswerCollector collector(buffer);
  EXPECT_TRUE(buffer.empty());  // a new answer starts empty
  EXPECT_EQ(collector.addChunk(bytesOf("30\r\n")), AnswerCollector::State::Collecting);
  // Part of a marker decides nothing, since these bytes could still be data.
  EXPECT_EQ(collector.addChunk(bytesOf("KO2")), AnswerCollector::State::Collecting);
  EXPECT_EQ(collector.addChunk(bytesOf("Over")), AnswerCollector::State::MarkerFound);
  EXPECT_EQ(buffer, bytesOf("30\r\n"));
}

TEST(AnswerCollector, AnswerIsExactlyTheBytesBeforeTheMarker) {
  using State = AnswerCollector::State;
  // The dropped count covers the rest of the chunk that completes the marker, not later chunks:
  // er, line end, xyz gives 5, while a separate chunk with more gives 0.
  struct Case {
    const char* label;
    std::vector<std::string> chunks;
    int emptyPolls;  // after the chunks
    State state;
    std::string answer;
    std::size_t dropped;
  };
  const std::vector<Case> cases{
      {"marker at the end", {"30\r\nKO2Over"}, 0, State::MarkerFound, "30\r\n", 0},
      {"marker alone", {"KO2Over"}, 0, State::MarkerFound, "", 0},
      {"line end after the marker", {"abcKO2Over\r\n"}, 0, State::MarkerFound, "abc", 2},
      {"split marker, then trailing bytes",
       {"abcK", "O2Ov", "er\r\nxyz"},
       0,
       State::MarkerFound,
       "abc",
       5},
      {"chunks after the marker are not taken",
       {"aKO2Over", "more"},
       0,
       State::MarkerFound,
       "a",
       0},
      {"a marker after the marker is dropped too",
       {"aKO2OverKO2Over"},
       0,
       State::MarkerFound,
       "a",
       7},
      {"marker-like bytes inside the data",
       {"KO2Ove KOKO2 O2Over KO", "2Ove", "rX"},
       0,
       State::MarkerFound,
       "KO2Ove KOKO2 O2Over ",
       1},
      {"silence without a marker", {"12", "KO2Ove"}, kEmptyPollLimit, State::Silent, "12KO2Ove", 0},
      {"still waiting", {"12"}, kEmptyPollLimit - 1, State::Collecting, "12", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes buffer;
    AnswerCollector collector(buffer);
    for (const std::string& chunk : c.chunks) collector.addChunk(bytesOf(chunk));
    for (int i = 0; i < c.emptyPolls; ++i) collector.addEmptyPoll();
    EXPECT_EQ(collector.state(), c.state);
    // Silence ends the wait too, but it does not count as a complete answer.
    EXPECT_EQ(collector.complete(), c.state == State::MarkerFound);
    EXPECT_EQ(buffer, bytesOf(c.answer));
    EXPECT_EQ(collector.droppedAfterMarker(), c.dropped);
  }
}

TEST(AnswerCollector, HundredEmptyPollsInARowEndTheWaitAndChunksRestartTheCount) {
  Bytes buffer;
  AnswerCollector collector(buffer);
  for (int i = 0; i < 99; ++i) {
    EXPECT_EQ(collector.addEmptyPoll(), AnswerCollector::State::Collecting);
  }
  collector.addChunk(bytesOf("12"));
  EXPECT_EQ(collector.emptyPolls(), 0);
  // Another 99 polls make 198 in total, yet the wait goes on, because the chunk in between set the
  // count back to 0.
  for (int i = 0; i < 99; ++i) collector.addEmptyPoll();
  EXPECT_EQ(collector.addEmptyPoll(), AnswerCollector::State::Silent);
  EXPECT_EQ(buffer, bytesOf("12"));  // no marker was removed
  EXPECT_FALSE(collector.complete());
  // Silent is final: a chunk that comes afterwards is neither stored nor searched.
  EXPECT_EQ(collector.addChunk(bytesOf("KO2Over")), AnswerCollector::State::Silent);
  EXPECT_EQ(buffer, bytesOf("12"));  // a late marker does not complete it
}

TEST(AnswerCollector, SameResultAsSearchingTheWholeDecodedBuffer) {
  std::mt19937 random(20261215);
  // Beside the marker's own letters there are UTF-8 lead and continuation bytes, so broken
  // sequences can stand right before or after a marker.
  const Bytes alphabet = bytesOf("KO2Over\xC3\xE2\x82\xF0\x90\r\nx");
  for (int round = 0; round < 3000; ++round) {
    Bytes answer(random() % 40);
    for (auto& byte : answer) byte = alphabet[random() % alphabet.size()];
    // About half the rounds get a whole marker, at any position including both ends; the others
    // test mostly answers without one.
    if (random() % 2) {
      const Bytes marker = bytesOf(kEndMarker);
      answer.insert(answer.begin() + static_cast<long>(random() % (answer.size() + 1)),
                    marker.begin(), marker.end());
    }
    Bytes buffer;
    AnswerCollector collector(buffer);
    Reference reference;
    for (std::size_t at = 0; at < answer.size() && !reference.done;) {
      // Chunks have at most 5 bytes and the marker has 7, so it is split over at least two chunks
      // each time.
      const std::size_t size = 1 + random() % 5;
      const Bytes chunk(answer.begin() + static_cast<long>(at),
                        answer.begin() + static_cast<long>(std::min(answer.size(), at + size)));
      at += chunk.size();
      reference.add(chunk);
      collector.addChunk(chunk);
      // Compared after each chunk, so both must finish on the same one, not merely agree at the
      // end.
      ASSERT_EQ(collector.complete(), reference.done);
    }
    ASSERT_EQ(buffer, reference.buffer);
    ASSERT_EQ(collector.droppedAfterMarker(), reference.dropped);
  }
}

}  // namespace
}  // namespace korbi
