// Image encoders and saving an image to a file. BMP is written here; PNG
// and JPEG come from the platform's encoders (encode_internal.h).
#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/encode/encode.h"
#include "core/encode/encode_internal.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/worker_thread.h"

namespace morvane {
namespace {

// --- BMP -------------------------------------------------------------------

void PutLe16(std::string* out, std::uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(std::string* out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

// The bytes whose numbers are listed, as a mask over a little-endian word.
constexpr std::uint64_t Bytes(std::initializer_list<int> numbers) {
  std::uint64_t mask = 0;
  for (const int k : numbers) mask |= std::uint64_t{0xFF} << (8 * k);
  return mask;
}

// Copies `pixels` R G B triples from `src` to `dst` as B G R. Eight pixels
// (three words) at a time with shifts and masks, since a compiler for
// plain x86-64 turns the byte-by-byte loop into three loads and three
// stores per pixel: output byte i is input byte i + 2, i or i - 2 as i
// is the first, middle or last byte of its pixel.
void CopyRgbAsBgr(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  static_assert(std::endian::native == std::endian::little, "the word masks assume a little-endian host");
  std::size_t x = 0;
  for (; x + 8 <= pixels; x += 8, src += 24, dst += 24) {
    std::uint64_t a, b, c;  // input bytes 0-7, 8-15, 16-23
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + 8, 8);
    std::memcpy(&c, src + 16, 8);
    const std::uint64_t out_a = ((a >> 16) & Bytes({0, 3})) | (a & Bytes({1, 4, 7})) | ((a << 16) & Bytes({2, 5})) |
                                ((b << 48) & Bytes({6}));
    const std::uint64_t out_b = ((a >> 48) & Bytes({0})) | ((b >> 16) & Bytes({1, 4})) | (b & Bytes({2, 5})) |
                                ((b << 16) & Bytes({3, 6})) | ((c << 48) & Bytes({7}));
    const std::uint64_t out_c = (c & Bytes({0, 3, 6})) | ((b >> 48) & Bytes({1})) | ((c >> 16) & Bytes({2, 5})) |
                                ((c << 16) & Bytes({4, 7}));
    std::memcpy(dst, &out_a, 8);
    std::memcpy(dst + 8, &out_b, 8);
    std::memcpy(dst + 16, &out_c, 8);
  }
  for (; x < pixels; ++x, src += 3, dst += 3) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
  }
}

// BITMAPFILEHEADER + BITMAPINFOHEADER, 24 bits per pixel, BI_RGB, rows
// bottom-up in B G R order, each padded to a multiple of 4 bytes.
bool EncodeBmp(const Image& image, std::string* out) {
  constexpr std::uint32_t kHeaders = 14 + 40;
  constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch
  const std::uint64_t stride = (static_cast<std::uint64_t>(image.width) * 3 + 3) & ~std::uint64_t{3};
  const std::uint64_t data_size = stride * static_cast<std::uint64_t>(image.height);
  if (data_size > std::numeric_limits<std::int32_t>::max() - kHeaders) return false;
  const auto file_size = static_cast<std::uint32_t>(kHeaders + data_size);

  out->clear();
  out->reserve(file_size);
  out->append("BM");
  PutLe32(out, file_size);
  PutLe32(out, 0);         // reserved
  PutLe32(out, kHeaders);  // offset of the pixel data
  PutLe32(out, 40);        // BITMAPINFOHEADER size
  PutLe32(out, static_cast<std::uint32_t>(image.width));
  PutLe32(out, static_cast<std::uint32_t>(image.height));  // positive: bottom-up
  PutLe16(out, 1);                                         // planes
  PutLe16(out, 24);                                        // bits per pixel
  PutLe32(out, 0);                                         // BI_RGB
  PutLe32(out, static_cast<std::uint32_t>(data_size));
  PutLe32(out, kPixelsPerMetre);
  PutLe32(out, kPixelsPerMetre);
  PutLe32(out, 0);  // colours used
  PutLe32(out, 0);  // important colours

  const std::size_t header_end = out->size();
  out->resize(file_size);  // the padding bytes stay zero
  auto* dst = reinterpret_cast<std::uint8_t*>(out->data() + header_end);
  const auto width = static_cast<std::size_t>(image.width);
  for (int y = image.height - 1; y >= 0; --y, dst += stride) CopyRgbAsBgr(ImageRow(image, y), dst, width);
  return true;
}

}  // namespace

bool EncodeImage(const Image& image, ImageFormat format, int setting, std::string* out) {
  out->clear();
  if (!HasPixels(image)) return false;
  bool ok = false;
  switch (format) {
    case ImageFormat::kBmp:
      ok = EncodeBmp(image, out);
      break;
    case ImageFormat::kPng:
      ok = EncodePng(image, out);
      break;
    case ImageFormat::kJpeg:
      ok = EncodeJpeg(image, std::clamp(setting, 0, 10) * 10, out);
      break;
  }
  if (!ok) out->clear();
  return ok;
}

namespace {

// The images of one EncodeImagesInOrder call and how far each has come.
// The calling thread hands the images in one by one (Add); a worker takes
// only an image already handed in, so encoding starts with the first image
// while the calling thread is still making the others.
class EncodeQueue {
 public:
  EncodeQueue(std::size_t count, ImageFormat format, int setting)
      : images_(count, nullptr), format_(format), setting_(setting), bytes_(count), state_(count, kWaiting) {}

  // Worker threads: encode images until none is left or the queue stops.
  void Work() {
    std::size_t k;
    while (Take(&k)) Encode(k);
  }

  // The calling thread: hands in the next image.
  void Add(const Image* image) {
    const std::lock_guard lock(mutex_);
    images_[added_++] = image;
    available_.notify_one();
  }

  // The calling thread, once every image is handed in: waits for image i,
  // encoding others meanwhile.
  bool Wait(std::size_t i, std::string* bytes) {
    std::unique_lock lock(mutex_);
    while (state_[i] == kWaiting) {
      if (!stop_ && next_ < added_) {
        const std::size_t k = next_++;
        lock.unlock();
        Encode(k);
        lock.lock();
      } else {
        ready_.wait(lock);
      }
    }
    *bytes = std::move(bytes_[i]);
    return state_[i] == kEncoded;
  }

  void Stop() {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    available_.notify_all();
  }

 private:
  enum State : char { kWaiting, kEncoded, kFailed };

  // Waits until an image not yet taken has been handed in; false when every
  // image is taken or the queue stops.
  bool Take(std::size_t* k) {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return stop_ || next_ < added_ || next_ >= images_.size(); });
    if (stop_ || next_ >= added_) return false;
    *k = next_++;
    return true;
  }

  void Encode(std::size_t k) {
    std::string out;
    bool ok = false;
    try {
      ok = images_[k] != nullptr && EncodeImage(*images_[k], format_, setting_, &out);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    const std::lock_guard lock(mutex_);
    bytes_[k] = std::move(out);
    state_[k] = ok ? kEncoded : kFailed;
    ready_.notify_all();
  }

  std::vector<const Image*> images_;  // an entry is written before it is counted in added_
  const ImageFormat format_;
  const int setting_;
  std::mutex mutex_;
  std::condition_variable ready_;      // an image is encoded
  std::condition_variable available_;  // an image is handed in, or the queue stops
  std::vector<std::string> bytes_;
  std::vector<State> state_;
  std::size_t added_ = 0;
  std::size_t next_ = 0;
  bool stop_ = false;
};

}  // namespace

void EncodeImagesInOrder(std::size_t count, const ImageAt& image_at, ImageFormat format, int setting,
                         unsigned workers, const DeliverEncoded& deliver) {
  const std::size_t n = count;
  if (format == ImageFormat::kBmp || n < 2) workers = 0;
  if (workers > n - 1) workers = static_cast<unsigned>(n - 1);
  if (workers == 0) {
    // One image at a time and one buffer for every image, so a caller that
    // makes each image when asked and drops it when it is delivered keeps
    // reusing the same memory.
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
      const Image* image = image_at(i);
      const bool ok = image != nullptr && EncodeImage(*image, format, setting, &bytes);
      if (!deliver(i, ok, bytes)) return;
    }
    return;
  }

  EncodeQueue queue(n, format, setting);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  // Whatever way this ends, no worker outlives the queue.
  struct Join {
    EncodeQueue& queue;
    std::vector<std::thread>& threads;
    ~Join() {
      queue.Stop();
      for (auto& t : threads) t.join();
    }
  } join{queue, threads};
  for (unsigned t = 0; t < workers; ++t) {
    try {
      threads.push_back(StartWorkerThread([&queue] { queue.Work(); }));
    } catch (const std::system_error&) {
      break;  // no more threads: the calling thread encodes what is left
    }
  }
  for (std::size_t i = 0; i < n; ++i) queue.Add(image_at(i));
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) {
    const bool ok = queue.Wait(i, &bytes);
    if (!deliver(i, ok, bytes)) return;
  }
}

WriteOutcome SaveImage(const Image& image, const std::string& path, ImageFormat format, int setting,
                       OutputTarget target, const FileIdentity& input) {
  if (path.empty()) return WriteOutcome::kFailed;
  std::string bytes;
  if (!EncodeImage(image, format, setting, &bytes)) return WriteOutcome::kFailed;
  return WriteOutputFile(path, bytes, target, input);
}

bool SaveImage(const Image& image, const std::string& path, ImageFormat format, int setting) {
  return SaveImage(image, path, format, setting, OutputTarget::kNamedByUser, FileIdentity{}) == WriteOutcome::kWritten;
}

}  // namespace morvane
