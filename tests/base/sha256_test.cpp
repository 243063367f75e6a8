// SHA-256 against the standard test vectors (FIPS 180-4 examples and the NIST long messages),
// fed whole and in pieces.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korbi {
namespace {

std::string digestOf(std::string_view message, Sha256::Engine engine) {
  Sha256 hash(engine);
  hash.add(message);
  return hexText(hash.finish());
}

TEST(Sha256, StandardVectors) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    EXPECT_EQ(sha256Hex(c.message), c.digest);
    EXPECT_EQ(digestOf(c.message, Sha256::Engine::Portable), c.digest);
  }
  // An empty transfer's bytes: no buffer at all.
  EXPECT_EQ(sha256Hex(std::span<const std::uint8_t>()), cases[0].digest);
}

// Where the processor has SHA extensions, they give the portable code's digest for messages of
// every length around the block sizes, whole and in pieces.
TEST(Sha256, EnginesAgree) {
  if (Sha256::fastest() != Sha256::Engine::Processor) GTEST_SKIP() << "no SHA extensions here";
  std::mt19937 random(7);
  std::string message;
  for (std::size_t length = 0; length <= 300; ++length) {
    message.resize(length);
    for (char& c : message) c = static_cast<char>(random());
    const std::string portable = digestOf(message, Sha256::Engine::Portable);
    ASSERT_EQ(digestOf(message, Sha256::Engine::Processor), portable) << length;
    Sha256 pieces(Sha256::Engine::Processor);
    pieces.add(std::string_view(message).substr(0, length / 3));
    pieces.add(std::string_view(message).substr(length / 3));
    ASSERT_EQ(hexText(pieces.finish()), portable) << length;
  }
}

// Every split of a message across the block boundaries gives the digest of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 150; ++i) message += static_cast<char>(i * 7);
  const std::string whole = sha256Hex(message);
  for (std::size_t first = 0; first <= message.size(); ++first) {
    for (std::size_t second : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
      if (first + second > message.size()) continue;
      Sha256 hash;
      hash.add(std::string_view(message).substr(0, first));
      hash.add(std::string_view(message).substr(first, second));
      hash.add(std::string_view(message).substr(first + second));
      ASSERT_EQ(hexText(hash.finish()), whole) << first << "+" << second;
    }
  }
}

}  // namespace
}  // namespace korbi
