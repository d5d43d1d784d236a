// What every viewer backend shows the same way: the window's geometry and
// the texts of the closing save prompt. Nothing here includes a toolkit
// header.
#pragma once

namespace morvane {

inline constexpr int kMainImageWidth = 256;
inline constexpr int kWindowHeight = 200;
inline constexpr int kThumbnailStripWidth = 80;
inline constexpr int kThumbnailPitch = 40;
inline constexpr int kThumbnailInnerWidth = 55;
inline constexpr int kThumbnailButtonWidth = 54;
inline constexpr int kThumbnailButtonHeight = 39;

inline constexpr const char* kSavePromptTitle = "morvane";
inline constexpr const char* kSavePromptText = "Do you want to save this histogram(s) to a file?";
inline constexpr const char* kSaveDialogTitle = "Enter a filename for saving (+ .bmp, .png or .jpg) ...";

}  // namespace morvane
