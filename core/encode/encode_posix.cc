// PNG through libpng and JPEG through the libjpeg API of libjpeg-turbo.
//
// libpng and libjpeg report errors by jumping out of the library with
// longjmp. The functions that call setjmp hold no C++ objects with
// destructors, and the callbacks that append to C++ strings catch every
// exception before handing the failure back to the library, so no jump ever
// crosses a destructor or an exception.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "core/encode/encode_internal.h"

namespace morvane {
namespace {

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

}  // namespace

bool EncodePng(const Image& image, std::string* out) {
  // png_write_image wants mutable row pointers; it does not change the rows.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(ImageRow(image, y));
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

namespace {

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
    JSAMPROW row = const_cast<JSAMPROW>(ImageRow(image, static_cast<int>(info->next_scanline)));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return true;
}

}  // namespace

bool EncodeJpeg(const Image& image, int quality, std::string* out) {
  out->clear();
  jpeg_compress_struct info{};
  JpegError error{};
  JpegSink sink{};
  sink.out = out;
  return WriteJpeg(&info, &error, &sink, image, quality);
}


}  // namespace morvane
