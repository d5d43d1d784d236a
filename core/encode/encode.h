// Encoding images as BMP, PNG or JPEG, one at a time or side by side on
// several threads, and saving one image as a file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/render/image.h"
#include "morvane/encode.h"
#include "platform/output_file.h"

namespace morvane {

// Encodes images 0..count) side by side: the calling thread and up to
// `workers` threads each take the next image not yet taken. `image_at(i)`
// gives image i (null fails it); it is called on the calling thread, in
// order: just before image i is encoded when one thread encodes (BMP, which
// is a plain copy, always is encoded by the calling thread alone), else for
// every image before any is encoded. `deliver` is called on the calling
// thread for image 0, 1, 2, ... in that order, as soon as that image is
// encoded, with whether encoding succeeded and the bytes (empty on failure;
// deliver may take them); from then on image i is not read again. When
// `deliver` returns false no further image is delivered or started.
using ImageAt = std::function<const Image*(std::size_t index)>;
using DeliverEncoded = std::function<bool(std::size_t index, bool ok, std::string& bytes)>;
void EncodeImagesInOrder(std::size_t count, const ImageAt& image_at, ImageFormat format, int setting,
                         unsigned workers, const DeliverEncoded& deliver);

// Saves `image` to `path` as an export file (see output_file.h): written
// whole or not at all, never over the file `input`.
WriteOutcome SaveImage(const Image& image, const std::string& path, ImageFormat format, int setting,
                       OutputTarget target, const FileIdentity& input);
// The same for a path the user named, with no input to protect; false when
// the image is empty or the file cannot be written completely.
bool SaveImage(const Image& image, const std::string& path, ImageFormat format, int setting);

}  // namespace morvane
