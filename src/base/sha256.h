#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korbi {

// SHA-256 (FIPS 180-4), fed in pieces of any size.
class Sha256 {
 public:
  // How blocks are compressed: in plain C++, or with the processor's SHA extensions (x86), which
  // are several times faster. Both give the same digests.
  enum class Engine { Portable, Processor };
  // Processor when this processor has the extensions, else Portable.
  static Engine fastest();

  // Processor on a processor without the extensions is Portable.
  explicit Sha256(Engine engine = fastest());
  void add(std::span<const std::uint8_t> bytes);
  void add(std::string_view text);
  // The digest of everything added; the object is spent afterwards.
  std::array<std::uint8_t, 32> finish();

 private:
  // Compresses `count` blocks of 64 bytes into the state.
  void compress(const std::uint8_t* blocks, std::size_t count);

  Engine engine_;
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view text);
std::string hexText(std::span<const std::uint8_t> bytes);

}  // namespace korbi
