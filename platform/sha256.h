// SHA-256 of a stream of bytes, and MD5 of a block, computed by the system's maintained
// implementation: Nettle on POSIX, CNG (BCrypt) on Windows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace morvane {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds data[0..size) to the bytes digested so far.
  void Update(const void* data, std::size_t size);
  // The digest of every byte added, as 64 lower-case hex digits; "" when the
  // system could not compute it. Ends the stream: call it once.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The MD5 digest of data[0..size) as 32 lower-case hex digits (the import
// hash of a PE file is one), by the same implementation; "" when the
// system could not compute it.
std::string Md5Hex(const void* data, std::size_t size);

// `size` bytes as lower-case hex, two digits per byte.
std::string LowerHex(const unsigned char* bytes, std::size_t size);

}  // namespace morvane
