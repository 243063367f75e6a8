/*
 * Computes SHA-256 digests from input that arrives in pieces, and prints bytes as hexadecimal. add
 * tops up the partial block in pending_, passes whole blocks to compress straight from the
 * caller's buffer and keeps the remainder for the next call. compress runs the portable rounds or
 * the SHA-extension ones, as the constructor settled, on the same eight state words. finish sends
 * the padding through add, which alters the state, so one object yields one digest.
 */
#include "base/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace korbi {
namespace {

constexpr std::array<std::uint32_t, 64> kRound{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must be 1 to 31, because a shift by 32 is undefined.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compressPortable(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w;
  for (int i = 0; i < 16; ++i) {
    // Message words are big-endian: bytes 01 02 03 04 become 0x01020304 whatever the host's byte
    // order. Widening to 32 unsigned bits first keeps the shift by 24 out of an int's sign bit.
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 =
        h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const std::uint32_t t2 =
        (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: going from h down to a, a variable is copied before it is overwritten. t1
    // and t2 are computed beforehand because they need the old values.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#if defined(__x86_64__) || defined(__i386__)
#define KORBI_SHA256_PROCESSOR 1

bool processorHasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The SSSE3 and SSE4.1 bits are taken out of `c` before the second query overwrites it. Those
  // two are required as well because compressWithShaExtensions is compiled to use them.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

// The instructions keep the state as two words of four: ABEF and CDGH (A in the highest lane);
// each sha256rnds2 runs two rounds with the two lowest lanes of its message-plus-constant word.
__attribute__((target("sha,sse4.1,ssse3"))) void compressWithShaExtensions(
    std::array<std::uint32_t, 8>& state, const std::uint8_t* blocks, std::size_t count) {
  // Reverses the bytes inside each 32-bit lane, which turns the big-endian message into native
  // words.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // From the highest lane down, this shuffle gives C D A B and the next one E F G H. The align and
  // the blend then pick out A B E F and C D G H.
  const __m128i dcba =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0xB1);
  const __m128i efgh =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data() + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    // w[g % 4] holds the message words 4g..4g+3 once group g has begun.
    __m128i w[4];
    for (int g = 0; g < 16; ++g) {
      if (g < 4) {
        w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)),
                                byteSwap);
      } else {
        // Slot g % 4 still holds the oldest four words, 4g-16 to 4g-13, and is overwritten with
        // the new ones. For g = 4 the align picks words 9 to 12, the terms seven places back, and
        // msg2 finishes words 16 to 19.
        const __m128i sigma0 = _mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]);
        const __m128i plus =
            _mm_add_epi32(sigma0, _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4));
        w[g % 4] = _mm_sha256msg2_epu32(plus, w[(g + 3) % 4]);
      }
      __m128i words = _mm_add_epi32(
          w[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound.data() + 4 * g)));
      // Two rounds turn the old ABEF into the new CDGH, so the result goes into `cdgh` and the two
      // variables swap roles. The second call, fed the upper two words moved down by the shuffle,
      // swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
      words = _mm_shuffle_epi32(words, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // Undoes the shuffles made on entry, so that the state is stored as a to d and e to h, the order
  // compressPortable uses.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data() + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

}  // namespace

Sha256::Engine Sha256::fastest() {
#ifdef KORBI_SHA256_PROCESSOR
  // The processor is queried on the first call only; later calls reuse the answer.
  static const Engine engine = processorHasShaExtensions() ? Engine::Processor : Engine::Portable;
  return engine;
#else
  return Engine::Portable;
#endif
}

Sha256::Sha256(Engine engine)
    : engine_(engine == Engine::Processor ? fastest() : Engine::Portable),
      state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count) {
#ifdef KORBI_SHA256_PROCESSOR
  if (engine_ == Engine::Processor) {
    compressWithShaExtensions(state_, blocks, count);
    return;
  }
#endif
  for (std::size_t n = 0; n < count; ++n) compressPortable(state_, blocks + 64 * n);
}

void Sha256::add(std::span<const std::uint8_t> bytes) {
  // No bytes may come with no buffer either, which memcpy must not be given.
  if (bytes.empty()) return;
  length_ += bytes.size();
  std::size_t at = 0;
  if (pendingSize_ > 0) {
    // With 60 bytes pending and 10 added, 4 complete the block, which is compressed, and the other
    // 6 become the new pending bytes.
    const std::size_t take = std::min(bytes.size(), pending_.size() - pendingSize_);
    std::memcpy(pending_.data() + pendingSize_, bytes.data(), take);
    pendingSize_ += take;
    at = take;
    if (pendingSize_ < pending_.size()) return;
    compress(pending_.data(), 1);
    pendingSize_ = 0;
  }
  const std::size_t whole = (bytes.size() - at) / 64;
  // `whole` may be 0, in which case neither engine runs a round.
  compress(bytes.data() + at, whole);
  at += whole * 64;
  std::memcpy(pending_.data(), bytes.data() + at, bytes.size() - at);
  pendingSize_ = bytes.size() - at;
}

void Sha256::add(std::string_view text) {
  add(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::array<std::uint8_t, 32> Sha256::finish() {
  // Taken before the padding is added, since add raises length_.
  const std::uint64_t bits = length_ * 8;
  // The padding: one bit, zeros up to 56 bytes into a block, then the length in bits.
  std::array<std::uint8_t, 72> tail{};
  tail[0] = 0x80;
  // Counts the 0x80 byte too. With 3 bytes pending it is 53, and 3 + 53 + 8 fills one block; with
  // 56 pending the length no longer fits, so it is 64 and the padding runs to a second block.
  const std::size_t zeros = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  for (int i = 0; i < 8; ++i) tail[zeros + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // The tail ends on a block boundary, so nothing is left pending when the state is read.
  add(std::span(tail.data(), zeros + 8));
  std::array<std::uint8_t, 32> digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return digest;
}

std::string hexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // High half first: 0xA5 becomes "a5".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.add(bytes);
  return hexText(hash.finish());
}

std::string sha256Hex(std::string_view text) {
  Sha256 hash;
  hash.add(text);
  return hexText(hash.finish());
}

}  // namespace korbi
