// SHA-256 through CNG, the system's cryptography primitives.
#include <windows.h>

#include <bcrypt.h>

#include "platform/sha256.h"

namespace morvane {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.failed = !Succeeded(BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
             !Succeeded(BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::Update(const void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  // BCryptHashData takes at most a ULONG of bytes per call.
  constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
  while (!state_->failed && size > 0) {
    const std::size_t piece = size < kMaxPiece ? size : kMaxPiece;
    if (!Succeeded(BCryptHashData(state_->hash, bytes, static_cast<ULONG>(piece), 0))) state_->failed = true;
    bytes += piece;
    size -= piece;
  }
}

std::string Sha256::HexDigest() {
  unsigned char digest[32];
  if (state_->failed || !Succeeded(BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) return "";
  state_->failed = true;  // finished: nothing more can be added
  return LowerHex(digest, sizeof digest);
}

std::string Md5Hex(const void* data, std::size_t size) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char digest[16];
  bool ok = Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0)) &&
            Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  // BCryptHashData takes at most a ULONG of bytes per call.
  constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
  while (ok && size > 0) {
    const std::size_t piece = size < kMaxPiece ? size : kMaxPiece;
    ok = Succeeded(BCryptHashData(hash, bytes, static_cast<ULONG>(piece), 0));
    bytes += piece;
    size -= piece;
  }
  ok = ok && Succeeded(BCryptFinishHash(hash, digest, sizeof digest, 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok ? LowerHex(digest, sizeof digest) : "";
}

}  // namespace morvane
