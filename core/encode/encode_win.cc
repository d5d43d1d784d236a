// PNG through zlib with a minimal container (Windows has no libpng build in
// Debian) and JPEG through the Windows Imaging Component.
//
// The PNG is laid out as libpng lays out the same settings: signature, IHDR,
// the zlib stream (level 9, default strategy, 32 KiB window) cut into IDAT
// chunks of 8192 bytes, IEND; every row starts with filter byte 0.
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/encode/encode_internal.h"

namespace morvane {
namespace {

// --- PNG -------------------------------------------------------------------

constexpr std::size_t kIdatChunkBytes = 8192;

void PutBe32(std::string* out, std::uint32_t value) {
  out->push_back(static_cast<char>(value >> 24));
  out->push_back(static_cast<char>((value >> 16) & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
  out->push_back(static_cast<char>(value & 0xFF));
}

// Length, type, data and the CRC of type and data.
void PutChunk(std::string* out, const char (&type)[5], const void* data, std::size_t size) {
  PutBe32(out, static_cast<std::uint32_t>(size));
  const std::size_t type_at = out->size();
  out->append(type, 4);
  out->append(static_cast<const char*>(data), size);
  const auto* crc_data = reinterpret_cast<const Bytef*>(out->data() + type_at);
  PutBe32(out, static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), crc_data, static_cast<uInt>(4 + size))));
}

// Rows with their filter bytes (0: none), deflated in one go.
bool Deflate(const Image& image, std::string* out) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  std::string raw;
  raw.reserve((row_bytes + 1) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(ImageRow(image, y)), row_bytes);
  }
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->assign(deflateBound(&stream, static_cast<uLong>(raw.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = reinterpret_cast<Bytef*>(out->data());
  stream.avail_out = static_cast<uInt>(out->size());
  const int rc = deflate(&stream, Z_FINISH);
  out->resize(stream.total_out);
  deflateEnd(&stream);
  return rc == Z_STREAM_END;
}

// --- JPEG ------------------------------------------------------------------

// Releases a COM interface on every way out of a scope.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread, for as long as the object lives; a thread
// that already has COM in another mode keeps it.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

bool WriteJpeg(const Image& image, int quality, IStream* stream) {
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.out())))) {
    return false;
  }
  ComPtr<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.out())) ||
      FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache))) {
    return false;
  }
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  if (FAILED(encoder->CreateNewFrame(frame.out(), options.out()))) return false;
  PROPBAG2 name{};
  name.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R4;
  value.fltVal = static_cast<float>(quality) / 100.0f;
  if (FAILED(options->Write(1, &name, &value)) || FAILED(frame->Initialize(options.get())) ||
      FAILED(frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height)))) {
    return false;
  }
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  std::vector<BYTE> bgr(row_bytes * static_cast<std::size_t>(image.height));
  for (std::size_t i = 0; i < bgr.size(); i += 3) {
    bgr[i] = image.pixels[i + 2];
    bgr[i + 1] = image.pixels[i + 1];
    bgr[i + 2] = image.pixels[i];
  }
  return SUCCEEDED(frame->WritePixels(static_cast<UINT>(image.height), static_cast<UINT>(row_bytes),
                                      static_cast<UINT>(bgr.size()), bgr.data())) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

bool EncodePng(const Image& image, std::string* out) {
  std::string compressed;
  if (!Deflate(image, &compressed)) return false;
  out->assign("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBe32(&header, static_cast<std::uint32_t>(image.width));
  PutBe32(&header, static_cast<std::uint32_t>(image.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, filter set 0, no interlace
  PutChunk(out, "IHDR", header.data(), header.size());
  for (std::size_t at = 0; at < compressed.size(); at += kIdatChunkBytes) {
    const std::size_t size = compressed.size() - at < kIdatChunkBytes ? compressed.size() - at : kIdatChunkBytes;
    PutChunk(out, "IDAT", compressed.data() + at, size);
  }
  PutChunk(out, "IEND", "", 0);
  return true;
}

bool EncodeJpeg(const Image& image, int quality, std::string* out) {
  out->clear();
  ComScope com;
  if (!com.usable()) return false;
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out())) || !WriteJpeg(image, quality, stream.get())) {
    return false;
  }
  // The stream's position is the number of bytes written.
  ULARGE_INTEGER size{};
  if (FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &size))) return false;
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.get(), &memory))) return false;
  const void* bytes = GlobalLock(memory);
  if (!bytes) return false;
  out->assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size.QuadPart));
  GlobalUnlock(memory);
  return true;
}

}  // namespace morvane
