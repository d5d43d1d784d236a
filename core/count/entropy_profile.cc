#include "core/count/entropy_profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/count/count_kernels.h"
#include "core/count/entropy.h"
#include "platform/files.h"

namespace morvane {
namespace {

using Nibbles = std::array<std::uint64_t, 16>;

// A table of entropy terms is kept up to this window length.
constexpr std::int64_t kMaxTermTable = 65536;
// Windows shorter than this are counted with the sub-tables even where
// the kernels run: the binned AVX-512 kernel would hand them to the
// portable loop.
constexpr auto kKernelMinWindow = static_cast<std::int64_t>(kAvx512BinsMinSize);
// Whether this CPU runs EntropyProfiler::CountWithTablesAvx512 (AVX-512 F
// and BW; every CPU of the binned kernel has them).
bool WideTables() {
  static const bool wide = CpuHasAvx512BinCounting();
  return wide;
}
// Marks a term not computed yet: every term is 0 or negative.
constexpr double kNoTerm = 1.0;

// The entropy terms of nibble counts 0 ... 2048 of one byte-entropy window.
const std::array<double, kByteEntropyWindow + 1>& NibbleTerms() {
  static const auto terms = [] {
    std::array<double, kByteEntropyWindow + 1> t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = EntropyTerm(c, kByteEntropyWindow);
    return t;
  }();
  return terms;
}

}  // namespace

std::int64_t ProfileWindow(std::int64_t size) {
  if (size <= 0) return kMinProfileWindow;
  const std::int64_t w = size / kProfilePoints + (size % kProfilePoints != 0 ? 1 : 0);
  return std::max(kMinProfileWindow, w);
}

int ByteEntropyLevel(const Nibbles& nibbles) {
  const auto& terms = NibbleTerms();
  double h = 0.0;
  for (const std::uint64_t c : nibbles) {
    if (c == 0) continue;
    // Counts past a window's length only come from a caller's mistake; the
    // term is computed rather than read past the table.
    h -= c < terms.size() ? terms[c] : EntropyTerm(c, kByteEntropyWindow);
  }
  const double level = std::floor(2.0 * (2.0 * h));
  if (!(level > 0.0)) return 0;
  return level >= 15.0 ? 15 : static_cast<int>(level);
}

ProfileKernels FastestProfileKernels(std::int64_t file_size) {
  static const bool fast = CpuHasAvx512BinCounting() && CpuHasAvx512NibbleCounting();
  if (!fast || ProfileWindow(file_size) < kKernelMinWindow) return {};
  return ProfileKernels{&CountBytesAvx512Bins, &AddHighNibbleCountsAvx512};
}

EntropyProfiler::EntropyProfiler(std::int64_t file_size)
    : EntropyProfiler(file_size, FastestProfileKernels(file_size)) {}

EntropyProfiler::EntropyProfiler(std::int64_t file_size, ProfileKernels kernels)
    : size_(file_size < 0 ? 0 : file_size),
      window_(ProfileWindow(size_)),
      points_(size_ / window_ + (size_ % window_ != 0 ? 1 : 0)),
      full_blocks_(size_ / kByteEntropyStep),
      kernels_(kernels.window != nullptr && kernels.nibbles != nullptr ? kernels : ProfileKernels{}),
      entropy_(static_cast<std::size_t>(points_), 0.0),
      marks_{0, size_},
      between_(1) {
  if (window_ <= kMaxTermTable) {
    const auto entries = static_cast<std::size_t>(window_) + 1;
    terms_ = std::make_unique<std::atomic<double>[]>(entries);
    for (std::size_t c = 0; c < entries; ++c) terms_[c].store(kNoTerm, std::memory_order_relaxed);
  }
}

double EntropyProfiler::NewTerm(std::uint64_t count) {
  // Two threads may both compute it; they store the same value.
  const double term = EntropyTerm(count, static_cast<std::uint64_t>(window_));
  terms_[static_cast<std::size_t>(count)].store(term, std::memory_order_relaxed);
  return term;
}

inline double EntropyProfiler::Term(std::uint64_t count) {
  const double term = terms_[static_cast<std::size_t>(count)].load(std::memory_order_relaxed);
  return term != kNoTerm ? term : NewTerm(count);
}

double EntropyProfiler::WindowEntropy(const ByteCounts& counts, std::int64_t length) {
  if (length != window_ || !terms_) return ByteEntropy(counts);
  // The same terms in the same order as ByteEntropy takes them; the term
  // of a count of 0 is 0, and subtracting it changes nothing.
  double entropy = 0.0;
  for (const std::uint64_t c : counts) entropy -= Term(c);
  return entropy;
}

void EntropyProfiler::FlushBatch(Batch& batch) {
  // Each window's sum takes its terms in the order WindowEntropy does, so
  // each gives the same double; summing eight side by side keeps the adder
  // busy instead of waiting for one sum's previous step. Unused lanes sum
  // the terms of stale counts and are dropped.
  double sums[kBatch] = {};
  for (std::size_t v = 0; v < 256; ++v) {
    for (int j = 0; j < kBatch; ++j) sums[j] -= Term(batch.counts[j][v]);
  }
  for (int j = 0; j < batch.size; ++j) entropy_[static_cast<std::size_t>(batch.window[j])] = sums[j];
  batch.size = 0;
}

void EntropyProfiler::EndWindow(std::int64_t w, bool whole, const ByteCounts& window_counts) {
  const std::int64_t length = std::min((w + 1) * window_, size_) - w * window_;
  if (whole) {
    entropy_[static_cast<std::size_t>(w)] = WindowEntropy(window_counts, length);
    return;
  }
  const std::lock_guard lock(mutex_);
  PartialWindow& partial = partial_windows_[w];
  std::int64_t seen = 0;
  for (std::size_t v = 0; v < 256; ++v) {
    partial.counts[v] += window_counts[v];
    seen += static_cast<std::int64_t>(window_counts[v]);
  }
  partial.seen += seen;
  if (partial.seen >= length) {
    entropy_[static_cast<std::size_t>(w)] = WindowEntropy(partial.counts, length);
    partial_windows_.erase(w);
  }
}

std::size_t EntropyProfiler::StretchAt(std::int64_t offset) const {
  return static_cast<std::size_t>(std::upper_bound(marks_.begin(), marks_.end(), offset) - marks_.begin()) - 1;
}

void EntropyProfiler::HandOver(std::size_t stretch, const ByteCounts& counted, ByteCounts& counts) {
  const std::lock_guard lock(mutex_);
  ByteCounts& shared = between_[stretch];
  for (std::size_t v = 0; v < 256; ++v) {
    shared[v] += counted[v];
    counts[v] += counted[v];
  }
}

bool EntropyProfiler::Batches(std::int64_t pos, std::int64_t end, std::int64_t w, std::int64_t window_end) const {
  return terms_ && pos == w * window_ && window_end <= end && window_end - pos == window_;
}

void EntropyProfiler::CloseWindow(std::int64_t w, bool batched, bool whole, Batch& batch,
                                  const ByteCounts& window_counts) {
  if (batched) {
    batch.window[batch.size] = w;
    if (++batch.size == kBatch) FlushBatch(batch);
  } else {
    EndWindow(w, whole, window_counts);
  }
}

// What one piece learns of the 1 KiB blocks it covers: the byte-entropy
// windows of two blocks both wholly inside it, and the blocks whose windows
// it shares with neighbouring pieces.
struct EntropyProfiler::PieceBlocks {
  struct Edge {
    std::int64_t block;
    Nibbles nibbles;
    std::int64_t seen;
    bool left;
    bool right;
  };
  // At most one cut block at each end of the piece, and its first and last
  // whole blocks.
  Edge edges[4];
  int edge_count = 0;
  Rows rows{};
  bool any_rows = false;
  Nibbles previous{};
  std::int64_t previous_block = -2;  // the last whole block so far
  std::int64_t first_whole = -1;
  Nibbles first_nibbles{};

  // Block b lies wholly in the piece; blocks come in file order.
  void Whole(const EntropyProfiler& profiler, std::int64_t b, const Nibbles& nibbles) {
    if (previous_block == b - 1) {
      profiler.AddWindow(previous, nibbles, rows);
      any_rows = true;
    }
    if (first_whole < 0) {
      first_whole = b;
      first_nibbles = nibbles;
    }
    previous = nibbles;
    previous_block = b;
  }
  // The piece holds `seen` bytes of block b, cut by one of its ends.
  void Part(const EntropyProfiler& profiler, std::int64_t b, const Nibbles& nibbles, std::int64_t seen) {
    edges[edge_count++] = Edge{b, nibbles, seen, b > 0, b + 1 < profiler.full_blocks_};
  }
};

void EntropyProfiler::SettlePiece(PieceBlocks& piece) {
  if (piece.first_whole >= 0) {
    const bool first_left = piece.first_whole > 0;
    const bool last_right = piece.previous_block + 1 < full_blocks_;
    if (piece.first_whole == piece.previous_block) {
      if (first_left || last_right) {
        piece.edges[piece.edge_count++] =
            PieceBlocks::Edge{piece.first_whole, piece.first_nibbles, kByteEntropyStep, first_left, last_right};
      }
    } else {
      if (first_left) {
        piece.edges[piece.edge_count++] =
            PieceBlocks::Edge{piece.first_whole, piece.first_nibbles, kByteEntropyStep, true, false};
      }
      if (last_right) {
        piece.edges[piece.edge_count++] =
            PieceBlocks::Edge{piece.previous_block, piece.previous, kByteEntropyStep, false, true};
      }
    }
  }
  if (piece.edge_count == 0 && !piece.any_rows) return;
  const std::lock_guard lock(mutex_);
  if (piece.any_rows) {
    for (std::size_t i = 0; i < piece.rows.size(); ++i) rows_[i] += piece.rows[i];
  }
  for (int i = 0; i < piece.edge_count; ++i) {
    Block& entry = blocks_[piece.edges[i].block];
    for (std::size_t k = 0; k < 16; ++k) entry.nibbles[k] += piece.edges[i].nibbles[k];
    entry.seen += piece.edges[i].seen;
    entry.left = entry.left || piece.edges[i].left;
    entry.right = entry.right || piece.edges[i].right;
  }
  for (int i = 0; i < piece.edge_count; ++i) SettleBlock(piece.edges[i].block);
}

void EntropyProfiler::Count(std::int64_t offset, const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  if (size == 0) return;
  const std::int64_t end = offset + static_cast<std::int64_t>(size);
  if (offset < 0 || end > size_) {
    // Bytes outside the size the profile was made for are counted, not
    // profiled.
    CountBytesScalar(data, size, counts);
    return;
  }
  if (kernels_.window != nullptr) {
    CountWithKernels(offset, data, size, counts);
  } else if (WideTables()) {
    CountWithTablesAvx512(offset, data, size, counts);
  } else {
    CountWithTables(offset, data, size, counts);
  }
}

void EntropyProfiler::CountWithKernels(std::int64_t offset, const std::uint8_t* data, std::size_t size,
                                       ByteCounts& counts) {
  const std::int64_t end = offset + static_cast<std::int64_t>(size);
  // Each stretch between a window's end and a mark is counted by the
  // kernel in one call; its counts go to the window and to the kept
  // stretch.
  Batch batch;
  ByteCounts other_counts;
  ByteCounts part;
  std::size_t between = StretchAt(offset);
  ByteCounts between_counts{};
  ByteCounts* window_counts = nullptr;
  bool batched = false;
  bool window_fresh = false;
  std::int64_t window_start = offset;
  std::int64_t pos = offset;
  while (pos < end) {
    const std::int64_t w = pos / window_;
    const std::int64_t window_end = std::min((w + 1) * window_, size_);
    if (window_counts == nullptr) {
      batched = Batches(pos, end, w, window_end);
      window_counts = batched ? &batch.counts[batch.size] : &other_counts;
      window_fresh = true;
    }
    const std::int64_t next_mark = marks_[between + 1];
    const std::int64_t cut = std::min({window_end, end, next_mark});
    const std::uint8_t* from = data + (pos - offset);
    const auto length = static_cast<std::size_t>(cut - pos);
    if (window_fresh) {
      *window_counts = ByteCounts{};
      kernels_.window(from, length, *window_counts);
      for (std::size_t v = 0; v < 256; ++v) between_counts[v] += (*window_counts)[v];
      window_fresh = false;
    } else {
      part = ByteCounts{};
      kernels_.window(from, length, part);
      for (std::size_t v = 0; v < 256; ++v) {
        (*window_counts)[v] += part[v];
        between_counts[v] += part[v];
      }
    }
    pos = cut;
    if (cut == next_mark && cut < end) {
      HandOver(between, between_counts, counts);
      between_counts = ByteCounts{};
      ++between;
    }
    if (cut == window_end || cut == end) {
      CloseWindow(w, batched, window_start == w * window_ && cut == window_end, batch, *window_counts);
      window_counts = nullptr;
      window_start = cut;
    }
  }
  if (batch.size > 0) FlushBatch(batch);
  HandOver(between, between_counts, counts);

  // The nibbles of each 1 KiB block, read a second time while the piece is
  // still in the cache.
  const std::int64_t region = full_blocks_ >= 2 ? full_blocks_ * kByteEntropyStep : 0;
  const std::int64_t stop = std::min(end, region);
  PieceBlocks piece;
  for (std::int64_t at = offset; at < stop;) {
    const std::int64_t b = at / kByteEntropyStep;
    const std::int64_t block_start = b * kByteEntropyStep;
    const std::int64_t block_end = std::min(block_start + kByteEntropyStep, stop);
    Nibbles nibbles{};
    kernels_.nibbles(data + (at - offset), static_cast<std::size_t>(block_end - at), nibbles);
    if (at == block_start && block_end == block_start + kByteEntropyStep) {
      piece.Whole(*this, b, nibbles);
    } else {
      piece.Part(*this, b, nibbles, block_end - at);
    }
    at = block_end;
  }
  SettlePiece(piece);
}

void EntropyProfiler::CountWithTables(std::int64_t offset, const std::uint8_t* data, std::size_t size,
                                      ByteCounts& counts) {
  CountWithTablesBody(offset, data, size, counts);
}

// The same, with the loops that gather the sub-tables 512 bits wide.
__attribute__((target("avx512f,avx512bw"))) void EntropyProfiler::CountWithTablesAvx512(
    std::int64_t offset, const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  CountWithTablesBody(offset, data, size, counts);
}

[[gnu::always_inline]] inline void EntropyProfiler::CountWithTablesBody(std::int64_t offset, const std::uint8_t* data,
                                                                        std::size_t size, ByteCounts& counts) {
  const std::int64_t end = offset + static_cast<std::int64_t>(size);
  // Windows of 2048 bytes need two whole blocks; a file shorter than that
  // has one window, made from its counts at the end.
  const std::int64_t region = full_blocks_ >= 2 ? full_blocks_ * kByteEntropyStep : 0;

  // The sub-tables gather the current window's part in this piece; at
  // each cut the nibble sums of the tables tell what the block since the
  // last cut added.
  SubTables tables{};
  Nibbles mark{};
  Nibbles block{};
  std::int64_t window_start = offset;  // where the window's part in this piece began
  std::int64_t block_start = offset;   // where the block's part in this piece began

  // Blocks wholly inside this piece make their windows here; the blocks at
  // the piece's ends go to blocks_ for the windows they share with
  // neighbouring pieces.
  PieceBlocks piece;
  Batch batch;
  ByteCounts other_counts;
  // The stretch between two marks that `pos` lies in, and what this piece
  // counted of it so far.
  std::size_t between = StretchAt(offset);
  ByteCounts between_counts{};
  // Where the window's counts in this piece go; they are gathered from the
  // sub-tables at each mark and at the window's end.
  ByteCounts* window_counts = nullptr;
  bool batched = false;
  bool window_fresh = false;  // nothing of the window gathered yet
  std::int64_t pos = offset;
  while (pos < end) {
    const std::int64_t w = pos / window_;
    const std::int64_t window_end = std::min((w + 1) * window_, size_);
    if (window_counts == nullptr) {
      batched = Batches(pos, end, w, window_end);
      window_counts = batched ? &batch.counts[batch.size] : &other_counts;
      window_fresh = true;
    }
    const std::int64_t b = pos / kByteEntropyStep;
    const bool in_region = pos < region;
    const std::int64_t block_end = in_region ? (b + 1) * kByteEntropyStep : end;
    const std::int64_t next_mark = marks_[between + 1];
    const std::int64_t cut = std::min({window_end, block_end, end, next_mark});
    CountIntoSubTables(data + (pos - offset), static_cast<std::size_t>(cut - pos), tables);
    pos = cut;
    const bool window_ends = cut == window_end || cut == end;
    const bool at_mark = cut == next_mark;
    // At a window's end or a mark the sub-tables are emptied into the
    // window's and the stretch's counts; the nibble sums of what they held
    // are taken on the way.
    const bool empty_tables = window_ends || at_mark;
    Nibbles now;
    if (empty_tables) {
      ByteCounts& into = *window_counts;
      for (std::size_t k = 0; k < 16; ++k) {
        std::uint64_t sum = 0;
        for (std::size_t v = k * 16; v < k * 16 + 16; ++v) {
          const std::uint64_t c = std::uint64_t{tables[0][v]} + tables[1][v];
          tables[0][v] = 0;
          tables[1][v] = 0;
          into[v] = window_fresh ? c : into[v] + c;
          between_counts[v] += c;
          sum += c;
        }
        now[k] = sum;
      }
      window_fresh = false;
    } else if (in_region) {
      for (std::size_t k = 0; k < 16; ++k) {
        std::uint32_t sum = 0;
        for (std::size_t j = 0; j < 16; ++j) sum += tables[0][k * 16 + j] + tables[1][k * 16 + j];
        now[k] = sum;
      }
    }
    if (in_region) {
      for (std::size_t k = 0; k < 16; ++k) {
        block[k] += now[k] - mark[k];
        mark[k] = empty_tables ? 0 : now[k];
      }
      if (cut == block_end || cut == end) {
        const std::int64_t start = b * kByteEntropyStep;
        if (block_start == start && cut == block_end) {
          piece.Whole(*this, b, block);
        } else {
          piece.Part(*this, b, block, cut - block_start);
        }
        block = Nibbles{};
        block_start = cut;
      }
    }
    if (at_mark && cut < end) {
      HandOver(between, between_counts, counts);
      between_counts = ByteCounts{};
      ++between;
    }
    if (window_ends) {
      CloseWindow(w, batched, window_start == w * window_ && cut == window_end, batch, *window_counts);
      window_counts = nullptr;
      window_start = cut;
    }
  }
  if (batch.size > 0) FlushBatch(batch);
  HandOver(between, between_counts, counts);
  SettlePiece(piece);
}

void EntropyProfiler::KeepRanges(const std::vector<DataRange>& ranges) {
  for (const DataRange& range : ranges) {
    if (range.size <= 0) continue;
    const RangeInFile part = PartInsideFile(range.offset, static_cast<std::uint64_t>(range.size), size_);
    if (part.count == 0) continue;
    marks_.push_back(part.from);
    marks_.push_back(part.from + static_cast<std::int64_t>(part.count));
  }
  std::sort(marks_.begin(), marks_.end());
  marks_.erase(std::unique(marks_.begin(), marks_.end()), marks_.end());
  between_.assign(marks_.size() - 1, ByteCounts{});
}

bool EntropyProfiler::RangeCounts(std::int64_t offset, std::int64_t size, ByteCounts& out) const {
  if (size <= 0) return true;
  const RangeInFile part = PartInsideFile(offset, static_cast<std::uint64_t>(size), size_);
  ByteCounts sum{};
  if (part.count > 0) {
    const std::int64_t last = part.from + static_cast<std::int64_t>(part.count);
    const auto first = std::lower_bound(marks_.begin(), marks_.end(), part.from);
    const auto stop = std::lower_bound(marks_.begin(), marks_.end(), last);
    if (first == marks_.end() || *first != part.from || stop == marks_.end() || *stop != last) return false;
    const std::lock_guard lock(mutex_);
    const auto from = static_cast<std::size_t>(first - marks_.begin());
    const auto to = static_cast<std::size_t>(stop - marks_.begin());
    for (std::size_t i = from; i < to; ++i) {
      for (std::size_t v = 0; v < 256; ++v) sum[v] += between_[i][v];
    }
  }
  sum[0] += static_cast<std::uint64_t>(size) - part.count;
  for (std::size_t v = 0; v < 256; ++v) out[v] += sum[v];
  return true;
}

void EntropyProfiler::AddWindow(const Nibbles& first, const Nibbles& second, Rows& rows) const {
  Nibbles sum;
  for (std::size_t k = 0; k < 16; ++k) sum[k] = first[k] + second[k];
  const std::size_t row = static_cast<std::size_t>(ByteEntropyLevel(sum));
  for (std::size_t k = 0; k < 16; ++k) rows[row * 16 + k] += sum[k];
}

void EntropyProfiler::SettleBlock(std::int64_t b) {
  const auto complete = [this](std::int64_t k) {
    const auto it = blocks_.find(k);
    return it != blocks_.end() && it->second.seen >= kByteEntropyStep ? &it->second : nullptr;
  };
  Block* self = complete(b);
  if (self == nullptr) return;
  if (self->left) {
    if (Block* before = complete(b - 1); before != nullptr && before->right) {
      AddWindow(before->nibbles, self->nibbles, rows_);
      before->right = false;
      self->left = false;
      if (!before->left) blocks_.erase(b - 1);
    }
  }
  if (self->right) {
    if (Block* after = complete(b + 1); after != nullptr && after->left) {
      AddWindow(self->nibbles, after->nibbles, rows_);
      after->left = false;
      self->right = false;
      if (!after->right) blocks_.erase(b + 1);
    }
  }
  if (!self->left && !self->right) blocks_.erase(b);
}

EntropyProfile EntropyProfiler::Finish(const ByteCounts& file_counts) {
  EntropyProfile profile;
  profile.window = window_;
  profile.entropy = entropy_;
  const std::lock_guard lock(mutex_);
  // A window a piece never completed (the file changed while it was read)
  // keeps the entropy of what arrived of it.
  for (const auto& [w, partial] : partial_windows_) {
    profile.entropy[static_cast<std::size_t>(w)] = ByteEntropy(partial.counts);
  }
  if (full_blocks_ < 2) {
    // The one window of a short file: its nibbles still count per 2048.
    Nibbles nibbles{};
    for (std::size_t v = 0; v < 256; ++v) nibbles[v >> 4] += file_counts[v];
    if (size_ > 0) {
      const std::size_t row = static_cast<std::size_t>(ByteEntropyLevel(nibbles));
      for (std::size_t k = 0; k < 16; ++k) profile.byte_entropy[row * 16 + k] += nibbles[k];
    }
  } else {
    profile.byte_entropy = rows_;
  }
  return profile;
}

}  // namespace morvane
