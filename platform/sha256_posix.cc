// SHA-256 through Nettle, whose Debian build picks the processor's SHA
// instructions at run time and whose static archive adds only the hash
// itself to the statically linked program.
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <cstdint>

#include "platform/sha256.h"

namespace morvane {

struct Sha256::State {
  sha256_ctx context;
  bool finished = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { sha256_init(&state_->context); }

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (state_->finished || size == 0) return;
  sha256_update(&state_->context, size, static_cast<const std::uint8_t*>(data));
}

std::string Sha256::HexDigest() {
  if (state_->finished) return "";
  state_->finished = true;  // nothing more can be added
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&state_->context, sizeof digest, digest);
  return LowerHex(digest, sizeof digest);
}

std::string Md5Hex(const void* data, std::size_t size) {
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, size, static_cast<const std::uint8_t*>(data));
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&context, sizeof digest, digest);
  return LowerHex(digest, sizeof digest);
}

}  // namespace morvane
