// Byte-value counting: the 256 counts of a block of memory or of a range of
// a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvane/analysis.h"

namespace morvane {

class ByteSource;

// Adds the byte values of data[0..size) to `counts`. The straightforward
// one-table loop; the reference every faster kernel must match.
void CountBytesReference(const std::uint8_t* data, std::size_t size, ByteCounts& counts);

// Adds the byte values of data[0..size) to `counts`, with the fastest kernel
// this CPU runs. Same result as CountBytesReference for every input.
void CountBytes(const std::uint8_t* data, std::size_t size, ByteCounts& counts);

// Adds the byte values of the range [offset, offset + size) of `file` (an
// open file or memory) whose length is `file_length`. Bytes of the range
// that lie outside the input (before 0 or at or past the end) count as zeros
// without being read or allocated. A file is read in bounded chunks, so
// memory stays constant whatever the size. False when a read inside the
// file fails.
bool CountFileRange(const ByteSource& file, std::int64_t file_length, std::int64_t offset, std::int64_t size, ByteCounts& counts);

}  // namespace morvane
