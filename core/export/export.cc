#include "core/export/export.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/export/data_export.h"
#include "core/export/sheet.h"
#include "core/render/text_codec.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/worker_thread.h"

namespace morvane {
namespace {

// A section name comes from the file, so it must not steer where a file is
// written: path separators, control characters and the characters that are
// not allowed in Windows file names become '_'.
std::string SafeFileNamePart(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || std::string_view("/\\<>:\"|?*").find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

constexpr int kSaveSetting = 10;

// Writes the histograms as one JSON document to the save path, and nothing
// else.
ExportResult ExportData(const FileAnalysis& analysis, const std::string& save_path) {
  ExportResult result;
  if (WriteOutputFile(save_path, HistogramsJson(analysis), OutputTarget::kNamedByUser, InputIdentity(analysis),
                      &result.error) == WriteOutcome::kWritten) {
    result.written.push_back(save_path);
  } else {
    result.failure = ExportFailure::kCantWrite;
  }
  return result;
}

// The files an image export writes: the save path, then one file per
// further histogram. The names and the number of files come from the
// analysis, the same reading of the input that the images are drawn from.
std::vector<std::string> ImagePaths(const FileAnalysis& analysis, const std::string& save_path,
                                    const SavePathParts& parts) {
  const std::string& base = parts.base;
  const std::string& extension = parts.extension;
  std::vector<std::string> paths{save_path};
  for (std::size_t i = 1; i < analysis.plans.size(); ++i) {
    const HistogramPlan& plan = analysis.plans[i];
    const int number = static_cast<int>(i);
    paths.push_back(plan.kind == HistogramKind::kRest ? base + ".Rest." + extension
                                                      : SectionFileName(base, number, plan.section_name, extension));
  }
  return paths;
}

// Writes file `i` of an image export (0: the save path itself) when its
// bytes could be made, and notes in `result` what happened. A section or
// rest file that fails is reported through `options` and the export goes
// on; false when the save path itself failed, after which nothing further
// is written.
bool WriteExportFile(std::size_t i, const std::string& path, bool made, std::string_view bytes, OutputTarget target,
                     const FileIdentity& input, const ExportOptions& options, ExportResult& result) {
  int error = 0;
  if (made && WriteOutputFile(path, bytes, target, input, &error) == WriteOutcome::kWritten) {
    result.written.push_back(path);
    return true;
  }
  if (i == 0) {
    result.failure = ExportFailure::kCantWrite;
    result.error = error;
    return false;
  }
  result.not_written.push_back(path);
  if (options.not_written) options.not_written(path, error);
  return true;
}

}  // namespace

SavePathParts SplitSavePath(const std::string& save_path) {
  SavePathParts parts;
  parts.base = save_path;
  const auto dot = save_path.rfind('.');
  if (dot == std::string::npos || dot == 0 || IsFolderSeparator(save_path[dot - 1])) return parts;
  const std::string after = save_path.substr(dot + 1);
  for (const char c : after) {
    if (c == ' ' || IsFolderSeparator(c)) return parts;
  }
  parts.extension = after.substr(0, after.find('"'));
  parts.base = save_path.substr(0, dot);
  // The format is named by the whole text after the dot: "out.png\"x" shows
  // the extension png but names no format.
  const std::string lower = AsciiLower(after);
  if (lower == "bmp") parts.format = ImageFormat::kBmp;
  if (lower == "png") parts.format = ImageFormat::kPng;
  if (lower == "jpg" || lower == "jpeg") parts.format = ImageFormat::kJpeg;
  parts.data = lower == "json";
  return parts;
}

std::string SaveExtension(const std::string& save_path) { return SplitSavePath(save_path).extension; }

std::string SectionFileName(const std::string& base, int number, const std::string& section_name,
                            const std::string& extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", number);
  // Where file names are Unicode text, the name's bytes become the
  // characters they are drawn as (Windows-1252) before they join the save
  // path's base, which is already UTF-8.
  const std::string safe = SafeFileNamePart(section_name);
  const std::string name = FileNamesAreUnicode() ? EncodeUtf8(DecodeWindows1252(safe)) : safe;
  return base + ".sec" + std::string(digits, 2) + "." + name + "." + extension;
}

bool WantsDataExport(const std::string& save_path) { return SplitSavePath(save_path).data; }

ExportResult ExportHistograms(const FileAnalysis& analysis, const std::string& save_path,
                              const ExportOptions& options, ExportScratch& scratch) {
  const SavePathParts parts = SplitSavePath(save_path);
  if (parts.data) return ExportData(analysis, save_path);
  ExportResult result;
  const auto format = parts.format;
  if (!format) {
    result.failure = ExportFailure::kUnsupportedFormat;
    result.extension = parts.extension;
    return result;
  }

  const std::vector<std::string> paths =
      options.sheet ? std::vector<std::string>{save_path} : ImagePaths(analysis, save_path, parts);

  // Each image is drawn when the encoder asks for it and freed once its
  // file is written. The buffer of a freed image goes back to the scratch
  // and is drawn into next, so an export that encodes one image at a time
  // keeps using the same memory.
  std::vector<Image> drawn(paths.size());
  const auto image_at = [&](std::size_t i) -> const Image* {
    Image& image = drawn[i];
    image = std::exchange(scratch.image, Image{});
    if (options.sheet) {
      DrawSheet(analysis, image, options.scale);
    } else {
      DrawPlan(analysis.plans[i], image, options.scale);
    }
    return &image;
  };
  const auto release = [&](std::size_t i) {
    if (drawn[i].pixels.capacity() > scratch.image.pixels.capacity()) scratch.image = std::move(drawn[i]);
    drawn[i] = Image{};
  };

  // The images are encoded side by side and written here one after
  // another, in image-number order.
  const unsigned workers = options.workers ? *options.workers : static_cast<unsigned>(UsableCpuCount() - 1);
  EncodeImagesInOrder(paths.size(), image_at, *format, kSaveSetting, workers,
                      [&](std::size_t i, bool encoded, std::string& bytes) {
                        const OutputTarget target = i == 0 ? OutputTarget::kNamedByUser : OutputTarget::kDerived;
                        const bool go_on = WriteExportFile(i, paths[i], encoded, bytes, target, InputIdentity(analysis),
                                                           options, result);
                        release(i);
                        if (go_on && options.progress) options.progress(i + 1, paths.size());
                        return go_on;
                      });
  return result;
}

std::string EncodedImageCache::Key(const Image& image, ImageFormat format) {
  Sha256 digest;
  digest.Update(image.pixels.data(), image.pixels.size());
  return std::to_string(static_cast<int>(format)) + ":" + std::to_string(image.width) + "x" +
         std::to_string(image.height) + ":" + digest.HexDigest();
}

std::optional<std::string> EncodedImageCache::Find(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto it = index_.find(key);
  if (it == index_.end()) {
    ++misses_;
    return std::nullopt;
  }
  ++hits_;
  recent_.splice(recent_.begin(), recent_, it->second);
  return it->second->bytes;
}

void EncodedImageCache::Add(std::string key, const std::string& bytes) {
  const std::size_t cost = key.size() + bytes.size();
  if (cost > budget_) return;
  const std::lock_guard lock(mutex_);
  const auto [it, added] = index_.try_emplace(std::move(key));
  if (!added) return;
  recent_.push_front(Entry{&it->first, bytes});
  it->second = recent_.begin();
  size_ += cost;
  while (size_ > budget_) {
    const Entry& oldest = recent_.back();
    size_ -= oldest.key->size() + oldest.bytes.size();
    index_.erase(*oldest.key);
    recent_.pop_back();
  }
}

std::size_t EncodedImageCache::hits() const {
  const std::lock_guard lock(mutex_);
  return hits_;
}

std::size_t EncodedImageCache::misses() const {
  const std::lock_guard lock(mutex_);
  return misses_;
}

PreparedExport PrepareExport(const FileAnalysis& analysis, const std::string& save_path, BarScale scale,
                             ExportScratch& scratch, EncodedImageCache* cache, bool sheet,
                             OutputTarget save_target) {
  PreparedExport prepared;
  const SavePathParts parts = SplitSavePath(save_path);
  if (parts.data) {
    prepared.files.push_back({save_path, save_target, true, HistogramsJson(analysis)});
    return prepared;
  }
  prepared.extension = parts.extension;
  const auto format = parts.format;
  if (!format) {
    prepared.failure = ExportFailure::kUnsupportedFormat;
    return prepared;
  }
  if (sheet) {
    PreparedFile& file = prepared.files.emplace_back();
    file.path = save_path;
    file.target = save_target;
    DrawSheet(analysis, scratch.image, scale);
    file.made = EncodeImage(scratch.image, *format, kSaveSetting, &file.bytes);
    return prepared;
  }
  const std::vector<std::string> paths = ImagePaths(analysis, save_path, parts);
  prepared.files.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    PreparedFile& file = prepared.files.emplace_back();
    file.path = paths[i];
    file.target = i == 0 ? save_target : OutputTarget::kDerived;
    DrawPlan(analysis.plans[i], scratch.image, scale);
    std::string key;
    // A BMP is a copy of the pixels: cheaper to make again than to look up.
    if (cache != nullptr && *format != ImageFormat::kBmp && !scratch.image.pixels.empty()) {
      key = EncodedImageCache::Key(scratch.image, *format);
      // A key of "" (no digest to be had) is never kept.
      if (key.back() == ':') key.clear();
      if (!key.empty()) {
        if (std::optional<std::string> kept = cache->Find(key)) {
          file.bytes = std::move(*kept);
          file.made = true;
          continue;
        }
      }
    }
    file.made = EncodeImage(scratch.image, *format, kSaveSetting, &file.bytes);
    if (!key.empty() && file.made) cache->Add(std::move(key), file.bytes);
    // An image that cannot be made leaves nothing to write after it.
    if (i == 0 && !file.made) break;
  }
  return prepared;
}

std::size_t PreparedExportBound(const FileAnalysis& analysis, const std::string& save_path) {
  const SavePathParts parts = SplitSavePath(save_path);
  // A file's name: the save path, or its base with ".secNN.", a section
  // name of at most 8 bytes (3 bytes each as UTF-8) and the extension.
  const std::size_t file = sizeof(PreparedFile) + save_path.size() + 64;
  if (parts.data) return file + HistogramsJsonBound(analysis);
  if (!parts.format) return 0;
  // An encoded histogram is at most its pixels as a BMP (54 + 3 bytes a
  // pixel), as a PNG (the pixels stored, not compressed: a few bytes more a
  // row and a block), or as a JPEG, which libjpeg-turbo bounds at 6 bytes a
  // pixel of the image padded to whole 16 x 16 blocks, plus 2 KiB.
  constexpr std::size_t kPadded = ((kHistogramWidth + 15) / 16 * 16) * ((kHistogramHeight + 15) / 16 * 16);
  constexpr std::size_t kEncoded = 6 * kPadded + 2048;
  return analysis.plans.size() * (file + kEncoded);
}

ExportResult WritePreparedExport(const PreparedExport& prepared, const FileIdentity& input,
                                 const ExportOptions& options) {
  ExportResult result;
  result.failure = prepared.failure;
  result.extension = prepared.extension;
  for (std::size_t i = 0; i < prepared.files.size(); ++i) {
    const PreparedFile& file = prepared.files[i];
    if (!WriteExportFile(i, file.path, file.made, file.bytes, file.target, input, options, result)) break;
  }
  return result;
}

}  // namespace morvane
