#include "viewer/win32/viewer_window.h"

// After windows.h, which it needs.
#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/render/render.h"
#include "platform/wide_win.h"

namespace morvane::win32 {
namespace {

constexpr const wchar_t* kWindowClass = L"MorvaneViewer";
constexpr const wchar_t* kThumbnailAreaClass = L"MorvaneThumbnails";
// A caption with the system menu and the minimise button; no sizing frame
// and no maximise button, so the size stays fixed.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// Registers the two window classes once per process.
bool RegisterClasses(WNDPROC window_proc, WNDPROC area_proc) {
  static const bool registered = [&] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = Instance();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kWindowClass;
    WNDCLASSEXW area_class = window_class;
    area_class.lpfnWndProc = area_proc;
    area_class.lpszClassName = kThumbnailAreaClass;
    return RegisterClassExW(&window_class) != 0 && RegisterClassExW(&area_class) != 0;
  }();
  return registered;
}

// The viewer's meaning of a pressed key; keys held with Shift, Ctrl or Alt
// keep their usual meaning.
ViewerKey KeyOf(WPARAM key) {
  if (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return ViewerKey::kNone;
  switch (key) {
    case VK_UP:
    case VK_PRIOR:
      return ViewerKey::kPrevious;
    case VK_DOWN:
    case VK_NEXT:
      return ViewerKey::kNext;
    case VK_HOME:
      return ViewerKey::kFirst;
    case VK_END:
      return ViewerKey::kLast;
    case VK_ESCAPE:
      return ViewerKey::kClose;
    case 'L':
      return ViewerKey::kScale;
    case 'E':
      return ViewerKey::kProfile;
    default:
      return ViewerKey::kNone;
  }
}

// The identifier of the thumbnail buttons' subclass.
constexpr UINT_PTR kButtonSubclass = 1;
// The readout's one tool: the main image's rectangle of the window.
constexpr UINT_PTR kReadoutTool = 1;
// The tip stays up as long as the system lets it while the mouse rests.
constexpr int kReadoutShownMilliseconds = 32767;

// The readout's tool, in the size every version of the common controls
// takes (the program asks for none in particular).
TTTOOLINFOW ReadoutTool(HWND window) {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = window;
  tool.uId = kReadoutTool;
  return tool;
}

// "{what} failed: {the system's text} (error {code})".
std::string DescribeFailure(const char* what, DWORD code) {
  std::string text = std::string(what) + " failed";
  if (code == 0) return text;
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  if (length > 0 && message != nullptr) {
    std::wstring wide(message, length);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.' || wide.back() == L' ')) {
      wide.pop_back();
    }
    text += ": " + TextFromWide(wide);
  }
  if (message != nullptr) LocalFree(message);
  return text + " (error " + std::to_string(code) + ")";
}

// The viewer a window belongs to: stored with the window when it is
// created, forgotten when it goes.
template <typename T>
T* FromWindow(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return self;
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return nullptr;
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

void BitmapDeleter::operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }

Bitmap ToBitmap(const Image& image_ref) {
  if (!HasPixels(image_ref)) return Bitmap();
  const Image* image = &image_ref;
  const auto width = static_cast<std::size_t>(image->width);
  const auto height = static_cast<std::size_t>(image->height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image->width;
  info.bmiHeader.biHeight = -image->height;  // rows top to bottom, as stored
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Bitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return Bitmap();
  // DIB rows are B G R and padded to four bytes.
  const std::size_t stride = (width * 3 + 3) & ~std::size_t{3};
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* from = image->pixels.data() + y * width * 3;
    std::uint8_t* to = out + y * stride;
    for (std::size_t x = 0; x < width; ++x) {
      to[x * 3] = from[x * 3 + 2];
      to[x * 3 + 1] = from[x * 3 + 1];
      to[x * 3 + 2] = from[x * 3];
    }
  }
  GdiFlush();
  return bitmap;
}

bool CanCreateWindows(CreateWindowFunction create, std::string* error) {
  HWND probe = (create ? create : &CreateWindowExW)(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                                    Instance(), nullptr);
  if (probe == nullptr) {
    *error = DescribeFailure("CreateWindowExW", GetLastError());
    return false;
  }
  DestroyWindow(probe);
  return true;
}

std::unique_ptr<ViewerWindow> ViewerWindow::Create(const ViewerModel& model, CreateWindowFunction create,
                                                   std::string* error) {
  std::unique_ptr<ViewerWindow> window(new ViewerWindow);
  if (!window->Build(model, create ? create : &CreateWindowExW, error)) return nullptr;
  return window;
}

bool ViewerWindow::Build(const ViewerModel& model, CreateWindowFunction create, std::string* error) {
  if (!RegisterClasses(&WindowProc, &ThumbnailAreaProc)) {
    *error = DescribeFailure("RegisterClassExW", GetLastError());
    return false;
  }
  model_ = model;
  view_ = ViewerView(model_);
  for (const Image& image : model_.histograms) histograms_.push_back(ToBitmap(image));
  if (model_.thumbnails) {
    for (const Image& image : model_.histograms) thumbnails_.push_back(ToBitmap(MakeThumbnail(image)));
  }

  // The strip is there for every PE file, even one without thumbnails.
  const int width = kMainImageWidth + (model.is_pe ? kThumbnailStripWidth : 0);
  RECT frame{0, 0, width, kWindowHeight};
  AdjustWindowRect(&frame, kWindowStyle, FALSE);
  window_ = create(0, kWindowClass, L"morvane", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                   frame.bottom - frame.top, nullptr, nullptr, Instance(), this);
  if (window_ == nullptr) {
    *error = DescribeFailure("CreateWindowExW", GetLastError());
    return false;
  }

  main_image_ = create(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, 0, 0, kMainImageWidth,
                       kWindowHeight, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMainImageId)),
                       Instance(), nullptr);
  if (main_image_ == nullptr) {
    *error = DescribeFailure("CreateWindowExW", GetLastError());
    return false;
  }
  if (!histograms_.empty() && histograms_[0]) {
    SendMessageW(main_image_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(histograms_[0].get()));
  }

  // The readout: a tool tip over the main image, fed the mouse moves of
  // the window (the image control lets them through to it).
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  tooltip_ = create(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, Instance(), nullptr);
  if (tooltip_ == nullptr) {
    *error = DescribeFailure("CreateWindowExW", GetLastError());
    return false;
  }
  TTTOOLINFOW tool = ReadoutTool(window_);
  tool.uFlags = TTF_SUBCLASS;
  tool.rect = {0, 0, kMainImageWidth, kWindowHeight};
  tool.lpszText = readout_.data();
  if (SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) == FALSE) {
    *error = DescribeFailure("TTM_ADDTOOLW", GetLastError());
    return false;
  }
  SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kReadoutShownMilliseconds, 0));
  // Wide enough for the longest readout on one line.
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 1000);

  if (thumbnails_.empty()) return true;
  const int count = static_cast<int>(thumbnails_.size());
  inner_height_ = kThumbnailPitch * count;
  thumbnail_area_ = create(0, kThumbnailAreaClass, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPCHILDREN,
                           kMainImageWidth, 0, kThumbnailStripWidth, kWindowHeight, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kThumbnailAreaId)), Instance(), this);
  if (thumbnail_area_ == nullptr) {
    *error = DescribeFailure("CreateWindowExW", GetLastError());
    return false;
  }
  // The scroll bar shows only when the inner area is taller than the
  // visible height.
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  scroll.nMin = 0;
  scroll.nMax = inner_height_ - 1;
  scroll.nPage = kWindowHeight;
  scroll.nPos = 0;
  SetScrollInfo(thumbnail_area_, SB_VERT, &scroll, TRUE);

  for (int i = 0; i < count; ++i) {
    HWND button = create(0, L"BUTTON", nullptr, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_BITMAP, 1,
                         kThumbnailPitch * i, kThumbnailButtonWidth, kThumbnailButtonHeight, thumbnail_area_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(i)), Instance(), nullptr);
    if (button == nullptr) {
      *error = DescribeFailure("CreateWindowExW", GetLastError());
      return false;
    }
    const HBITMAP thumbnail = thumbnails_[static_cast<std::size_t>(i)].get();
    if (thumbnail != nullptr) SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(thumbnail));
    // A button that holds the keyboard focus gets the keys first.
    if (!SetWindowSubclass(button, &ButtonProc, kButtonSubclass, reinterpret_cast<DWORD_PTR>(this))) {
      *error = DescribeFailure("SetWindowSubclass", GetLastError());
      return false;
    }
    buttons_.push_back(button);
  }
  EnableWindow(buttons_[0], FALSE);
  return true;
}

ViewerWindow::~ViewerWindow() {
  // The controls and the tool tip the window owns go with it; the bitmaps
  // they show go after them.
  if (window_ != nullptr) DestroyWindow(window_);
}

void ViewerWindow::ShowCentred() {
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  RECT frame{};
  GetWindowRect(window_, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

void ViewerWindow::ShowHistogram(int number) {
  if (close_requested_ || number == shown_ || number < 0) return;
  const auto index = static_cast<std::size_t>(number);
  const auto shown = static_cast<std::size_t>(shown_);
  shown_ = number;
  ShowMainImage();
  if (shown < buttons_.size()) EnableWindow(buttons_[shown], TRUE);
  if (index < buttons_.size()) {
    // A disabled button cannot keep the keyboard focus: the window takes it,
    // so that its keys (Alt+F4) keep working.
    if (GetFocus() == buttons_[index]) SetFocus(window_);
    EnableWindow(buttons_[index], FALSE);
  }
  UpdateReadout();
}

void ViewerWindow::ShowMainImage() {
  Bitmap profile;
  HBITMAP shown = nullptr;
  if (view_.ShowsProfile()) {
    profile = ToBitmap(view_.MainImage(model_, shown_));
    shown = profile.get();
  } else if (const auto index = static_cast<std::size_t>(shown_); index < histograms_.size()) {
    shown = histograms_[index].get();
  }
  SendMessageW(main_image_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown));
  // The control no longer shows the old profile picture: it may go.
  std::swap(profile_, profile);
}

void ViewerWindow::Redraw(bool thumbnails) {
  // The bitmaps replaced go when the controls no longer show them.
  std::vector<Bitmap> old_histograms;
  std::vector<Bitmap> old_thumbnails;
  if (thumbnails) {
    const std::vector<Image>& images = view_.Histograms(model_);
    old_histograms = std::move(histograms_);
    old_thumbnails = std::move(thumbnails_);
    histograms_.clear();
    thumbnails_.clear();
    for (const Image& image : images) histograms_.push_back(ToBitmap(image));
    for (std::size_t i = 0; i < buttons_.size() && i < images.size(); ++i) {
      thumbnails_.push_back(ToBitmap(MakeThumbnail(images[i])));
      SendMessageW(buttons_[i], BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(thumbnails_.back().get()));
    }
  }
  ShowMainImage();
  UpdateReadout();
}

void ViewerWindow::OnMouseMove(int x, int y) {
  if (x >= 0 && !tracking_leave_) {
    // WM_MOUSELEAVE when the mouse leaves the client area or goes over a
    // child window that takes its own mouse messages (the column).
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
    tracking_leave_ = TrackMouseEvent(&track) != FALSE;
  }
  mouse_ = {x, y};
  UpdateReadout();
}

void ViewerWindow::UpdateReadout() {
  if (tooltip_ == nullptr) return;
  std::wstring text = WideFromText(view_.Readout(model_, shown_, mouse_.x, mouse_.y));
  if (text == readout_) return;
  readout_ = std::move(text);
  TTTOOLINFOW tool = ReadoutTool(window_);
  tool.lpszText = readout_.data();
  SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  // A tip with nothing to say goes.
  if (readout_.empty()) SendMessageW(tooltip_, TTM_POP, 0, 0);
}

int ViewerWindow::ThumbnailScrollRange() const { return std::max(0, inner_height_ - kWindowHeight); }

void ViewerWindow::ScrollThumbnailsTo(int position) {
  if (thumbnail_area_ == nullptr) return;
  position = std::clamp(position, 0, ThumbnailScrollRange());
  const int delta = scroll_position_ - position;
  if (delta == 0) return;
  scroll_position_ = position;
  SetScrollPos(thumbnail_area_, SB_VERT, position, TRUE);
  ScrollWindowEx(thumbnail_area_, 0, delta, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

void ViewerWindow::OnVerticalScroll(int request) {
  switch (request) {
    case SB_LINEUP:
      ScrollThumbnailsTo(scroll_position_ - 1);
      break;
    case SB_LINEDOWN:
      ScrollThumbnailsTo(scroll_position_ + 1);
      break;
    case SB_PAGEUP:
      ScrollThumbnailsTo(scroll_position_ - kWindowHeight);
      break;
    case SB_PAGEDOWN:
      ScrollThumbnailsTo(scroll_position_ + kWindowHeight);
      break;
    case SB_TOP:
      ScrollThumbnailsTo(0);
      break;
    case SB_BOTTOM:
      ScrollThumbnailsTo(ThumbnailScrollRange());
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO scroll{};
      scroll.cbSize = sizeof scroll;
      scroll.fMask = SIF_TRACKPOS;
      if (GetScrollInfo(thumbnail_area_, SB_VERT, &scroll)) ScrollThumbnailsTo(scroll.nTrackPos);
      break;
    }
    default:
      break;
  }
}

bool ViewerWindow::OnKey(WPARAM key) {
  const ViewerKey meaning = KeyOf(key);
  if (meaning == ViewerKey::kClose) {
    // As the close box: the window asks, and stays.
    SendMessageW(window_, WM_CLOSE, 0, 0);
    return true;
  }
  if (meaning == ViewerKey::kScale || meaning == ViewerKey::kProfile) {
    if (!close_requested_ && view_.Toggle(meaning, model_)) Redraw(meaning == ViewerKey::kScale);
    return true;
  }
  const int target = HistogramAfterKey(meaning, shown_, static_cast<int>(buttons_.size()));
  if (target < 0) return false;
  if (close_requested_) return true;
  ShowHistogram(target);
  ScrollThumbnailsTo(ScrollPositionShowing(target, scroll_position_));
  return true;
}

void ViewerWindow::OnWheel(int delta) { ScrollThumbnailsTo(scroll_position_ - wheel_.PixelsUp(delta)); }

LRESULT CALLBACK ViewerWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ViewerWindow* self = FromWindow<ViewerWindow>(window, message, lparam);
  if (self != nullptr) {
    switch (message) {
      case WM_CLOSE:
        // Asked to close (close box, Alt+F4, the window manager): the
        // window stays on screen, inert, until the end of the run.
        self->RequestClose();
        return 0;
      case WM_KEYDOWN:
        if (self->OnKey(wparam)) return 0;
        break;
      case WM_MOUSEMOVE:
        // Over the main image too: the image control lets the mouse
        // through to the window.
        self->OnMouseMove(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
      case WM_MOUSELEAVE:
        self->tracking_leave_ = false;
        self->OnMouseMove(-1, -1);
        return 0;
      case WM_MOUSEWHEEL:
        // The wheel over the window scrolls the thumbnail column.
        if (self->thumbnail_area_ != nullptr) return SendMessageW(self->thumbnail_area_, message, wparam, lparam);
        break;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK ViewerWindow::ThumbnailAreaProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ViewerWindow* self = FromWindow<ViewerWindow>(window, message, lparam);
  if (self != nullptr) {
    switch (message) {
      case WM_COMMAND:
        // A plain click on a thumbnail button; every other notification
        // and every other control is left alone.
        if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) < kFirstNonThumbnailId) {
          self->ShowHistogram(LOWORD(wparam));
        }
        return 0;
      case WM_VSCROLL:
        self->OnVerticalScroll(LOWORD(wparam));
        return 0;
      case WM_MOUSEWHEEL:
        // One thumbnail a notch, whatever the system's lines per notch:
        // the column is made of thumbnails, not lines.
        self->OnWheel(GET_WHEEL_DELTA_WPARAM(wparam));
        return 0;
      case WM_KEYDOWN:
        if (self->OnKey(wparam)) return 0;
        break;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK ViewerWindow::ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                          DWORD_PTR data) {
  auto* self = reinterpret_cast<ViewerWindow*>(data);
  switch (message) {
    case WM_KEYDOWN:
      if (self->OnKey(wparam)) return 0;
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(button, &ButtonProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(button, message, wparam, lparam);
}

}  // namespace morvane::win32
