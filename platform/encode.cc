// Image encoders (BMP written here, PNG through libpng, JPEG through the
// libjpeg API of libjpeg-turbo) and saving an image to a file.
//
// libpng and libjpeg report errors by jumping out of the library with
// longjmp. The functions that call setjmp hold no C++ objects with
// destructors, and the callbacks that append to C++ strings catch every
// exception before handing the failure back to the library, so no jump ever
// crosses a destructor or an exception.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/raster.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/raster_internal.h"

namespace morvane {
namespace {

// Width, height and pixel buffer agree and the image is not empty.
bool Encodable(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  const std::uint64_t expected = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * 3;
  return image.pixels.size() == expected;
}

const std::uint8_t* Row(const Image& image, int y) {
  return image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3;
}

// --- BMP -------------------------------------------------------------------

void PutLe16(std::string* out, std::uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(std::string* out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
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
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  for (int y = image.height - 1; y >= 0; --y, dst += stride) {
    // Byte pointers that cannot alias each other, so the swap of R and B
    // compiles to a vector loop.
    const std::uint8_t* __restrict src = Row(image, y);
    std::uint8_t* __restrict row = dst;
    for (std::size_t i = 0; i < row_bytes; i += 3) {
      row[i] = src[i + 2];
      row[i + 1] = src[i + 1];
      row[i + 2] = src[i];
    }
  }
  return true;
}

// --- PNG -------------------------------------------------------------------

struct PngSink {
  std::string* out;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    sink->out->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The setjmp frame: plain C data only.
bool WritePng(png_structp png, png_infop info, const Image& image, png_bytepp rows, PngSink* sink) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, sink, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

bool EncodePng(const Image& image, std::string* out) {
  // png_write_image wants mutable row pointers; it does not change the rows.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(Row(image, y));
  out->clear();
  PngSink sink{out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  const bool ok = info && WritePng(png, info, image, rows.data(), &sink);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok;
}

// --- JPEG ------------------------------------------------------------------

// libjpeg's default error_exit prints and calls exit(); this one jumps back
// to the encoder, which reports the failure.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegOutputMessage(j_common_ptr) {}

// Collects the compressed bytes in a std::string through a fixed buffer.
struct JpegSink {
  jpeg_destination_mgr manager;
  std::string* out;
  JOCTET buffer[16384];
};

void JpegInitDestination(j_compress_ptr info) {
  auto* sink = reinterpret_cast<JpegSink*>(info->dest);
  sink->manager.next_output_byte = sink->buffer;
  sink->manager.free_in_buffer = sizeof sink->buffer;
}

void JpegAppend(j_compress_ptr info, std::size_t length) {
  auto* sink = reinterpret_cast<JpegSink*>(info->dest);
  bool failed = false;
  try {
    sink->out->append(reinterpret_cast<const char*>(sink->buffer), length);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    info->err->msg_code = JERR_OUT_OF_MEMORY;
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  }
}

boolean JpegEmptyOutputBuffer(j_compress_ptr info) {
  auto* sink = reinterpret_cast<JpegSink*>(info->dest);
  JpegAppend(info, sizeof sink->buffer);
  sink->manager.next_output_byte = sink->buffer;
  sink->manager.free_in_buffer = sizeof sink->buffer;
  return TRUE;
}

void JpegTermDestination(j_compress_ptr info) {
  auto* sink = reinterpret_cast<JpegSink*>(info->dest);
  JpegAppend(info, sizeof sink->buffer - sink->manager.free_in_buffer);
}

// The setjmp frame: plain C data only. `info` and `error` live in the
// caller, so nothing here changes between setjmp and a jump back.
bool WriteJpeg(jpeg_compress_struct* info, JpegError* error, JpegSink* sink, const Image& image, int quality) {
  info->err = jpeg_std_error(&error->manager);
  error->manager.error_exit = JpegErrorExit;
  error->manager.output_message = JpegOutputMessage;
  if (setjmp(error->jump)) {
    jpeg_destroy_compress(info);
    return false;
  }
  jpeg_create_compress(info);
  sink->manager.init_destination = JpegInitDestination;
  sink->manager.empty_output_buffer = JpegEmptyOutputBuffer;
  sink->manager.term_destination = JpegTermDestination;
  info->dest = &sink->manager;
  info->image_width = static_cast<JDIMENSION>(image.width);
  info->image_height = static_cast<JDIMENSION>(image.height);
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(Row(image, static_cast<int>(info->next_scanline)));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return true;
}

bool EncodeJpeg(const Image& image, int setting, std::string* out) {
  out->clear();
  jpeg_compress_struct info{};
  JpegError error{};
  JpegSink sink{};
  sink.out = out;
  return WriteJpeg(&info, &error, &sink, image, std::clamp(setting, 0, 10) * 10);
}

// --- Files -----------------------------------------------------------------


}  // namespace

bool EncodeImage(const Image& image, ImageFormat format, int setting, std::string* out) {
  out->clear();
  if (!Encodable(image)) return false;
  bool ok = false;
  switch (format) {
    case ImageFormat::kBmp:
      ok = EncodeBmp(image, out);
      break;
    case ImageFormat::kPng:
      ok = EncodePng(image, out);
      break;
    case ImageFormat::kJpeg:
      ok = EncodeJpeg(image, setting, out);
      break;
  }
  if (!ok) out->clear();
  return ok;
}

namespace {

// The images of one EncodeImagesInOrder call and how far each has come.
class EncodeQueue {
 public:
  EncodeQueue(const std::vector<const Image*>& images, ImageFormat format, int setting)
      : images_(images), format_(format), setting_(setting), bytes_(images.size()), state_(images.size(), kWaiting) {}

  // Worker threads: encode images until none is left or the queue stops.
  void Work() {
    std::size_t k;
    while (Take(&k)) Encode(k);
  }

  // The calling thread: waits for image i, encoding others meanwhile.
  bool Wait(std::size_t i, std::string* bytes) {
    std::unique_lock lock(mutex_);
    while (state_[i] == kWaiting) {
      if (!stop_ && next_ < images_.size()) {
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
  }

 private:
  enum State : char { kWaiting, kEncoded, kFailed };

  bool Take(std::size_t* k) {
    const std::lock_guard lock(mutex_);
    if (stop_ || next_ >= images_.size()) return false;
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

  const std::vector<const Image*>& images_;
  const ImageFormat format_;
  const int setting_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> bytes_;
  std::vector<State> state_;
  std::size_t next_ = 0;
  bool stop_ = false;
};

}  // namespace

void EncodeImagesInOrder(const std::vector<const Image*>& images, ImageFormat format, int setting, unsigned workers,
                         const DeliverEncoded& deliver) {
  const std::size_t n = images.size();
  if (format == ImageFormat::kBmp || n < 2) workers = 0;
  if (workers > n - 1) workers = static_cast<unsigned>(n - 1);
  if (workers == 0) {
    // One buffer for every image.
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
      const bool ok = images[i] != nullptr && EncodeImage(*images[i], format, setting, &bytes);
      if (!deliver(i, ok, bytes)) return;
    }
    return;
  }

  EncodeQueue queue(images, format, setting);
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
      threads.emplace_back(&EncodeQueue::Work, &queue);
    } catch (const std::system_error&) {
      break;  // no more threads: the calling thread encodes what is left
    }
  }
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) {
    const bool ok = queue.Wait(i, &bytes);
    if (!deliver(i, ok, bytes)) return;
  }
}

WriteOutcome SaveImage(int number, const std::string& path, ImageFormat format, int setting, OutputTarget target,
                       const FileIdentity& input) {
  const Image* image = FindImage(number);
  if (!image || path.empty()) return WriteOutcome::kFailed;
  std::string bytes;
  if (!EncodeImage(*image, format, setting, &bytes)) return WriteOutcome::kFailed;
  return WriteOutputFile(path, bytes, target, input);
}

bool SaveImage(int number, const std::string& path, ImageFormat format, int setting) {
  return SaveImage(number, path, format, setting, OutputTarget::kNamedByUser, FileIdentity{}) == WriteOutcome::kWritten;
}

}  // namespace morvane
