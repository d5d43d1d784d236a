// Where in a file its entropy lies: the entropy of consecutive windows
// along the file, and the byte-entropy histogram (how the high nibbles of
// 2048-byte windows spread over sixteen entropy levels), both computed in
// the same pass that counts the file's bytes.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/count/count.h"
#include "core/count/count_kernels.h"

namespace morvane {

// Entropy profiles have at most this many points, whatever the file's size.
inline constexpr std::int64_t kProfilePoints = 1024;
// A profile window is never shorter than this.
inline constexpr std::int64_t kMinProfileWindow = 256;
// The byte-entropy histogram's windows are this long and start every
// kByteEntropyStep bytes.
inline constexpr std::int64_t kByteEntropyWindow = 2048;
inline constexpr std::int64_t kByteEntropyStep = 1024;

;

// The window length of the profile of a file of `size` bytes:
// max(256, ceil(size / 1024)).
std::int64_t ProfileWindow(std::int64_t size);

// The level (row) of a byte-entropy window with the 16 high-nibble counts
// `nibbles`: H = 2 * -sum(p * log2(p)) with p = count / 2048, level
// min(floor(2 * H), 15).
int ByteEntropyLevel(const std::array<std::uint64_t, 16>& nibbles);

// Counts the bytes of a file handed over in pieces, in any order and from
// any number of threads at once, and keeps what the profile needs. Each
// byte is read once: one pass of the portable counting loop gives the
// counts of each profile window, which add up to the file's counts, and
// the high-nibble counts of each 1 KiB block are read off the same
// counters. Memory stays bounded: besides the 1024 points only the windows
// and blocks cut by a piece's ends are kept until their other part
// arrives.
// How the profile's pass counts. Without kernels, one pass of the portable
// counting loop's sub-tables gives each window's counts, and each 1 KiB
// block's high-nibble counts are read off the same counters. With them,
// the window kernel counts each window in one call, and the nibble kernel
// reads each block's nibbles a second time, from the cache.
struct ProfileKernels {
  CountKernel window = nullptr;
  NibbleKernel nibbles = nullptr;
};

// The kernels for the profile of a file of `file_size` bytes on this CPU:
// none unless it runs the AVX-512 counting and nibble kernels and the
// windows are long enough for a kernel call per window to pay.
ProfileKernels FastestProfileKernels(std::int64_t file_size);

class EntropyProfiler {
 public:
  // For a file of `file_size` bytes, with the kernels this CPU runs best.
  explicit EntropyProfiler(std::int64_t file_size);
  EntropyProfiler(std::int64_t file_size, ProfileKernels kernels);
  EntropyProfiler(const EntropyProfiler&) = delete;
  EntropyProfiler& operator=(const EntropyProfiler&) = delete;

  // Adds data[0..size), the file's bytes from `offset` on, to `counts` and
  // to the profile. Each byte of the file is to be handed over once, in
  // pieces shorter than 1 GiB.
  void Count(std::int64_t offset, const std::uint8_t* data, std::size_t size, ByteCounts& counts);

  // The profile, once every byte was handed over; `file_counts` are the
  // counts of the whole file.
  EntropyProfile Finish(const ByteCounts& file_counts);

  // Asks the pass to keep the counts of these ranges of the file as well,
  // so that they need not be read again; call once, before the first
  // Count. Only the part of a range inside the file is counted this way.
  void KeepRanges(const std::vector<DataRange>& ranges);
  // Once every byte was handed over: adds the counts of a range given to
  // KeepRanges to `out`, the bytes it claims outside the file as zeros (as
  // CountFileRange counts them). False, leaving `out` alone, for a range
  // that was not kept.
  bool RangeCounts(std::int64_t offset, std::int64_t size, ByteCounts& out) const;

 private:
  // A profile window or a 1 KiB block that pieces have cut: what arrived of
  // it so far.
  struct PartialWindow {
    ByteCounts counts{};
    std::int64_t seen = 0;
  };
  struct Block {
    std::array<std::uint64_t, 16> nibbles{};
    std::int64_t seen = 0;
    // The byte-entropy windows that start one block earlier (left) and at
    // this block (right) wait for this entry to be complete.
    bool left = false;
    bool right = false;
  };
  using Rows = std::array<std::uint64_t, 256>;
  struct PieceBlocks;

  // Windows whole in one piece wait in a batch of this many, so that their
  // entropies are summed side by side.
  static constexpr int kBatch = 8;
  struct Batch {
    // Lanes not in use keep earlier counts of whole windows, whose terms
    // are in the table too.
    ByteCounts counts[kBatch] = {};
    std::int64_t window[kBatch] = {};
    int size = 0;
  };

  // Count, inside the file, with and without kernels.
  void CountWithKernels(std::int64_t offset, const std::uint8_t* data, std::size_t size, ByteCounts& counts);
  void CountWithTables(std::int64_t offset, const std::uint8_t* data, std::size_t size, ByteCounts& counts);
  void CountWithTablesAvx512(std::int64_t offset, const std::uint8_t* data, std::size_t size, ByteCounts& counts);
  void CountWithTablesBody(std::int64_t offset, const std::uint8_t* data, std::size_t size, ByteCounts& counts);
  // The stretch between two marks that `offset` lies in.
  std::size_t StretchAt(std::int64_t offset) const;
  // Adds what a piece counted of a stretch to the stretch's counts and to
  // the piece's `counts`.
  void HandOver(std::size_t stretch, const ByteCounts& counted, ByteCounts& counts);
  // Whether window w, reached at `pos` in a piece ending at `end`, lies
  // whole in the piece with the full length: then it waits in the batch,
  // else it goes to EndWindow.
  bool Batches(std::int64_t pos, std::int64_t end, std::int64_t w, std::int64_t window_end) const;
  // The piece's part of window w is counted.
  void CloseWindow(std::int64_t w, bool batched, bool whole, Batch& batch, const ByteCounts& window_counts);
  // Hands what a piece learnt of its blocks to blocks_ and rows_.
  void SettlePiece(PieceBlocks& piece);
  // Takes the counts of a window, or of the part of it in one piece.
  void EndWindow(std::int64_t w, bool whole, const ByteCounts& window_counts);
  double WindowEntropy(const ByteCounts& counts, std::int64_t length);
  // The entropy term of a count in a whole window, from terms_.
  double Term(std::uint64_t count);
  // Computes and keeps the term of a count not in terms_ yet.
  [[gnu::noinline]] double NewTerm(std::uint64_t count);
  // Gives the windows of `batch` their entropies and empties it.
  void FlushBatch(Batch& batch);
  // Adds the window of blocks b and b + 1 to `rows`.
  void AddWindow(const std::array<std::uint64_t, 16>& first, const std::array<std::uint64_t, 16>& second,
                 Rows& rows) const;
  // With mutex_ held: adds the windows next to block `b` whose blocks are
  // both complete, and forgets entries nothing waits for any more.
  void SettleBlock(std::int64_t b);

  const std::int64_t size_;
  const std::int64_t window_;
  const std::int64_t points_;
  const std::int64_t full_blocks_;  // 1 KiB blocks wholly inside the file
  const ProfileKernels kernels_;
  // The entropy terms of a whole window's counts 0 ... window_, when the
  // windows are short enough for a table to pay, each computed when first
  // needed (a window of W bytes holds few of the W + 1 counts); kNoTerm
  // until then. Any counting thread may fill in a term.
  std::unique_ptr<std::atomic<double>[]> terms_;
  // Each point is written by exactly one thread.
  std::vector<double> entropy_;
  // The offsets where kept ranges begin or end, sorted, 0 and the size
  // among them, and the counts of the bytes between each two neighbours
  // (guarded by mutex_).
  std::vector<std::int64_t> marks_;
  std::vector<ByteCounts> between_;
  mutable std::mutex mutex_;
  std::map<std::int64_t, PartialWindow> partial_windows_;
  std::map<std::int64_t, Block> blocks_;
  Rows rows_{};
};

}  // namespace morvane
