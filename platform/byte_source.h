// Where the bytes of an analysed input come from: an open file or a block of
// memory the caller holds. The PE probe and the counting read through this
// one face, so a file and the same bytes in memory give the same analysis.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Length in bytes (for a file: at the time it was opened; 0 when not open).
  virtual std::int64_t Length() const = 0;
  // Reads up to `size` bytes at the absolute `offset` (0 or more). Returns
  // the number of bytes read, 0 at the end, -1 on a read error. Safe to call
  // from several threads at once.
  virtual std::int64_t ReadSome(std::int64_t offset, void* out, std::size_t size) const = 0;
  // The whole input when it is in memory already, so it can be counted
  // where it lies; nullptr when it has to be read.
  virtual const std::uint8_t* Contents() const { return nullptr; }

  // Little-endian reads at an absolute offset; missing bytes are zero and
  // the bytes that exist keep their place as the low-order bytes.
  std::uint8_t ReadU8(std::int64_t offset) const;
  std::uint16_t ReadU16(std::int64_t offset) const;
  std::int16_t ReadI16(std::int64_t offset) const { return static_cast<std::int16_t>(ReadU16(offset)); }
  std::uint32_t ReadU32(std::int64_t offset) const;
  std::int32_t ReadI32(std::int64_t offset) const { return static_cast<std::int32_t>(ReadU32(offset)); }

  // Fills `out[0..size)` with the bytes at [offset, offset + size); bytes
  // outside the input are zero. Returns the number of bytes that came from
  // the input.
  std::size_t ReadAt(std::int64_t offset, void* out, std::size_t size) const;
};

// A block of memory the caller owns and keeps alive while it is read.
class MemoryBytes final : public ByteSource {
 public:
  MemoryBytes(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(data == nullptr ? 0 : size) {}

  std::int64_t Length() const override { return static_cast<std::int64_t>(size_); }
  std::int64_t ReadSome(std::int64_t offset, void* out, std::size_t size) const override;
  const std::uint8_t* Contents() const override { return data_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace morvane
