// The viewer window on Windows: one full-size histogram on the left and, for
// a PE file with sections, a scrollable column of bitmap buttons that switch
// it. Built from the system's own controls: a bitmap static control, a
// child window with a vertical scroll bar and bitmap push buttons. The wheel
// scrolls the column a thumbnail a notch; Up, Down, Page Up, Page Down, Home
// and End switch the histogram, Escape asks to close. L switches the scale,
// E the entropy profile; the mouse over the main image reads out the numbers
// under it in a tool tip, a popup that leaves the window's layout alone.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "viewer/gui.h"
#include "viewer/layout.h"
#include "viewer/navigation.h"
#include "viewer/numbers.h"

namespace morvane::win32 {

// The control identifiers: a thumbnail button's identifier is the number of
// its histogram.
inline constexpr int kMainImageId = 1000;
inline constexpr int kThumbnailAreaId = 1001;
inline constexpr int kFirstNonThumbnailId = 100;

// How the window and its controls are created; CreateWindowExW unless a
// test puts a failing one in.
using CreateWindowFunction = HWND(WINAPI*)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU,
                                           HINSTANCE, LPVOID);

// A GDI bitmap, deleted with the owner.
struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const;
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// A 24-bit device-independent bitmap with exactly the image's pixels;
// empty for an image without pixels or whose pixel buffer does not match
// its size.
Bitmap ToBitmap(const Image& image);

// True when a window can be created at all (a hidden one is made and
// destroyed); otherwise false with *error saying why.
bool CanCreateWindows(CreateWindowFunction create, std::string* error);

class ViewerWindow {
 public:
  // Builds the window and its controls from `model`, not shown yet, with a
  // thumbnail made from each histogram when the model asks for them. The
  // images are copied; `model` need not outlive the window. nullptr when a
  // window or control cannot be created, with *error saying why.
  static std::unique_ptr<ViewerWindow> Create(const ViewerModel& model, CreateWindowFunction create,
                                              std::string* error);
  ~ViewerWindow();
  ViewerWindow(const ViewerWindow&) = delete;
  ViewerWindow& operator=(const ViewerWindow&) = delete;

  // Centred on the screen's work area, then shown in the normal state.
  void ShowCentred();

  // The first close request (WM_CLOSE) sets this; the window stays open.
  bool CloseRequested() const { return close_requested_; }
  void RequestClose() { close_requested_ = true; }

  // The number of the histogram in the main image.
  int ShownHistogram() const { return shown_; }
  // Shows histogram `number`, moving the disabled state to its button.
  // Ignored once the window has been asked to close.
  void ShowHistogram(int number);

  // Scrolls the thumbnail column to `position` (clamped to its range).
  void ScrollThumbnailsTo(int position);
  int ThumbnailScrollPosition() const { return scroll_position_; }
  // The largest scroll position: inner height minus visible height, or 0.
  int ThumbnailScrollRange() const;

  HWND Handle() const { return window_; }
  HWND MainImage() const { return main_image_; }
  // The tool tip that shows the readout over the main image.
  HWND ReadoutTip() const { return tooltip_; }
  // What the scale and profile keys have chosen.
  const ViewerView& View() const { return view_; }
  // nullptr when the window has no thumbnails.
  HWND ThumbnailArea() const { return thumbnail_area_; }
  const std::vector<HWND>& ThumbnailButtons() const { return buttons_; }

 private:
  ViewerWindow() = default;
  bool Build(const ViewerModel& model, CreateWindowFunction create, std::string* error);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK ThumbnailAreaProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Sees a thumbnail button's messages before the button does.
  static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                     DWORD_PTR data);
  void OnVerticalScroll(int request);
  // Acts on a pressed key; false when it is none of the viewer's.
  bool OnKey(WPARAM key);
  void OnWheel(int delta);
  // The mouse at (x, y) in the window's client area, or (-1, -1) when it
  // left: the readout follows it.
  void OnMouseMove(int x, int y);
  // Puts the picture the view chooses into the main image (and, with
  // `thumbnails`, the histograms and thumbnails of the scale shown into the
  // window and its buttons).
  void Redraw(bool thumbnails);
  // Puts the picture the view chooses for the histogram shown into the
  // main image; a profile picture it showed before is deleted.
  void ShowMainImage();
  // Sets the readout's text for the mouse at mouse_.
  void UpdateReadout();

  ViewerModel model_;
  ViewerView view_{model_};
  std::vector<Bitmap> histograms_;
  Bitmap profile_;  // the profile picture in the main image, when shown
  std::vector<Bitmap> thumbnails_;
  HWND window_ = nullptr;
  HWND main_image_ = nullptr;
  HWND thumbnail_area_ = nullptr;
  HWND tooltip_ = nullptr;
  std::wstring readout_;  // the tool tip's text; the control points at it
  POINT mouse_{-1, -1};
  bool tracking_leave_ = false;
  std::vector<HWND> buttons_;
  int inner_height_ = 0;
  int scroll_position_ = 0;
  WheelScroller wheel_;
  int shown_ = 0;
  bool close_requested_ = false;
};

}  // namespace morvane::win32
