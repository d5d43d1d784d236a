// Writing the histograms of one analysis to image files named after a save
// path, or as one JSON document to the save path. The export reports what
// happened and never ends the process; the caller decides what a failure
// means for the run.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/encode/encode.h"
#include "core/render/image.h"
#include "core/render/render.h"
#include "morvane/export.h"

namespace morvane {

// How a save path is read: what it asks for and what the section and rest
// files are named after.
struct SavePathParts {
  // The text after the last dot of the path, without the dot; "" when the
  // path has none: when that dot is the first character, comes right after
  // a folder separator ("out/.png" is a name without an extension, like
  // ".png"), or is followed by a folder separator or a blank. It ends at a
  // double quote, should one follow. Its letters keep their case.
  std::string extension;
  // The path without the dot and the text after it (the path itself when
  // it has no extension).
  std::string base;
  // The image format the extension names (bmp, png, jpg, jpeg, in any
  // case); none for any other extension or none at all.
  std::optional<ImageFormat> format;
  // True when the extension is "json" in any case: the data export.
  bool data = false;
};

// The one reading of a save path that the format, the extension and the
// base of the further files all come from.
SavePathParts SplitSavePath(const std::string& save_path);

// The extension of a save path ("" when it has none), without the dot.
std::string SaveExtension(const std::string& save_path);
// The file name that histogram `number` (1 = first section, then the rest)
// is saved under.
std::string SectionFileName(const std::string& base, int number, const std::string& section_name,
                            const std::string& extension);

// True when `save_path` asks for the data export: its extension is "json",
// in any case.
bool WantsDataExport(const std::string& save_path);

// One file of an export made in memory and not yet written.
struct PreparedFile {
  std::string path;
  OutputTarget target = OutputTarget::kNamedByUser;
  bool made = false;  // false: the image could not be encoded
  std::string bytes;
};

// Every file an export of one analysis writes, made but not written, so
// that the files can be made on one thread and written on another.
struct PreparedExport {
  ExportFailure failure = ExportFailure::kNone;  // kUnsupportedFormat: no files
  std::string extension;                         // of the save path
  // The save path first, then the section and rest files in image-number
  // order; nothing after a save path whose image could not be made.
  std::vector<PreparedFile> files;
};

// Encoded images kept for the exports of a run over many inputs: an image
// drawn exactly like one encoded before has the same bytes, so it is not
// encoded again. In a corpus of executables many are alike: sections with
// the same bytes or without data, and small sections whose bars come out
// the same height. An image is known by its size, the format and the
// SHA-256 of its pixels. Holds at most `budget` bytes of encoded images
// and keys; the least recently used go first. Safe to use from several
// threads at once.
class EncodedImageCache {
 public:
  explicit EncodedImageCache(std::size_t budget) : budget_(budget) {}
  EncodedImageCache(const EncodedImageCache&) = delete;
  EncodedImageCache& operator=(const EncodedImageCache&) = delete;

  // The key `image` is kept under in `format`.
  static std::string Key(const Image& image, ImageFormat format);
  // The bytes kept under `key`, when there are any.
  std::optional<std::string> Find(const std::string& key);
  // Keeps `bytes` under `key`.
  void Add(std::string key, const std::string& bytes);

  std::size_t hits() const;
  std::size_t misses() const;

 private:
  struct Entry {
    const std::string* key;  // the index's own key
    std::string bytes;
  };
  const std::size_t budget_;
  mutable std::mutex mutex_;
  std::list<Entry> recent_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t size_ = 0;
  std::size_t hits_ = 0;
  std::size_t misses_ = 0;
};

// Makes what ExportHistograms would write for `analysis` and `save_path`,
// byte for byte, drawing and encoding one image after another on the
// calling thread in `scratch`; with `cache`, an image kept there is taken
// from it and every image encoded is added to it. Holds every encoded file
// at once: the memory of the encoded images of one input. BMP images, a
// plain copy of the pixels, are never taken from or added to the cache.
// With `sheet`, the one file is the page of the analysis, never taken from
// or added to the cache. `save_target` says how the save path itself is
// written: kNamedByUser for a path the user typed; kDerived for one the
// program made from a pattern (a link found there is then replaced, never
// followed, like the section files' names).
PreparedExport PrepareExport(const FileAnalysis& analysis, const std::string& save_path, BarScale scale,
                             ExportScratch& scratch, EncodedImageCache* cache = nullptr, bool sheet = false,
                             OutputTarget save_target = OutputTarget::kNamedByUser);

// At least the bytes that PrepareExport's result for `analysis` and
// `save_path` holds (its file names and contents), found before it is
// made.
std::size_t PreparedExportBound(const FileAnalysis& analysis, const std::string& save_path);

// Writes the files of `prepared` in order, as ExportHistograms writes
// them: never over the file `input`; when the save path itself cannot be
// written nothing after it is (kCantWrite); a section or rest file that
// cannot be written goes to `not_written` (and options.not_written) and
// the next one is written. Only options.not_written is used.
ExportResult WritePreparedExport(const PreparedExport& prepared, const FileIdentity& input,
                                 const ExportOptions& options);

}  // namespace morvane
