// The Windows viewer in process, under Wine on an X server: the window and
// its controls, clicks, scrolling, the closing save prompt through scripted
// prompts, and a window that cannot be created.
#include "viewer/win32/viewer_window.h"

#include <windows.h>

// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/driver.h"
#include "core/render/profile_image.h"
#include "core/render/render.h"
#include "app/run_state.h"
#include "viewer/gui.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"
#include "tests/viewer/fake_viewer.h"
#include "viewer/win32/gui.h"

namespace morvane::test {
namespace {

using win32::Prompts;
using win32::ViewerWindow;
using win32::Win32Gui;

struct AskedPrompt {
  PromptKind kind;
  HWND owner;
  bool owner_visible;  // the owner window was on screen when asked
};

class ScriptedPrompts final : public Prompts {
 public:
  explicit ScriptedPrompts(std::vector<ExpectedPrompt> script) : script_(std::move(script)) {}

  std::string AskOpenFile(HWND owner, const std::string& title) override {
    const ExpectedPrompt* answer = Next(PromptKind::kOpenFile, owner, title, "");
    return answer ? answer->path : "";
  }
  std::string AskSaveFile(HWND owner, const std::string& title) override {
    const ExpectedPrompt* answer = Next(PromptKind::kSaveFile, owner, title, "");
    return answer ? answer->path : "";
  }
  bool AskYesNo(HWND owner, const std::string& title, const std::string& text) override {
    const ExpectedPrompt* answer = Next(PromptKind::kYesNo, owner, title, text);
    return answer != nullptr && answer->yes;
  }
  void ShowMessage(HWND owner, const std::string& title, const std::string& text) override {
    Next(PromptKind::kMessage, owner, title, text);
  }

  const std::vector<AskedPrompt>& asked() const { return asked_; }

 private:
  const ExpectedPrompt* Next(PromptKind kind, HWND owner, const std::string& title, const std::string& text) {
    asked_.push_back({kind, owner, owner != nullptr && IsWindowVisible(owner) != FALSE});
    return script_.Next(kind, title, text);
  }

  PromptScript script_;
  std::vector<AskedPrompt> asked_;
};

// The pixels of a bitmap as an RGB image (empty for no bitmap).
Image BitmapPixels(HBITMAP bitmap) {
  Image image;
  BITMAP info{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0) return image;
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = info.bmWidth;
  request.bmiHeader.biHeight = -info.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 24;
  request.bmiHeader.biCompression = BI_RGB;
  const auto width = static_cast<std::size_t>(info.bmWidth);
  const auto height = static_cast<std::size_t>(info.bmHeight);
  const std::size_t stride = (width * 3 + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> bits(stride * height);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), bits.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != info.bmHeight) return image;
  image.width = info.bmWidth;
  image.height = info.bmHeight;
  image.pixels.resize(width * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* from = bits.data() + y * stride + x * 3;
      std::uint8_t* to = image.pixels.data() + (y * width + x) * 3;
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return image;
}

bool SameImage(const Image& shown, const Image& expected) {
  return shown.width == expected.width && shown.height == expected.height && shown.pixels == expected.pixels;
}

Image MainImageShown(const ViewerWindow& window) {
  return BitmapPixels(reinterpret_cast<HBITMAP>(SendMessageW(window.MainImage(), STM_GETIMAGE, IMAGE_BITMAP, 0)));
}

std::vector<bool> EnabledStates(const ViewerWindow& window) {
  std::vector<bool> states;
  for (HWND button : window.ThumbnailButtons()) states.push_back(IsWindowEnabled(button) != FALSE);
  return states;
}

// The rectangle of `control` in the client coordinates of `parent`.
RECT RectIn(HWND control, HWND parent) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool SameRect(const RECT& rect, int x, int y, int width, int height) {
  return rect.left == x && rect.top == y && rect.right == x + width && rect.bottom == y + height;
}

std::unique_ptr<ViewerWindow> MakeWindow(const ViewerModel& model) {
  std::string error;
  std::unique_ptr<ViewerWindow> window = ViewerWindow::Create(model, nullptr, &error);
  EXPECT_TRUE(window) << error;
  return window;
}

// Handles what is pending, as the message loop would.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A real click as the system delivers it: the button sends BN_CLICKED to
// its parent, the thumbnail column.
void Click(HWND button) {
  SendMessageW(button, BM_CLICK, 0, 0);
  Pump();
}

// A wheel turn as the system delivers it to `target`: a child window's
// default handling passes it on to its parent.
void TurnWheel(HWND target, int delta) {
  SendMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<SHORT>(delta))), 0);
}

// A key pressed and released on `target`, which holds the keyboard focus.
void PressKey(HWND target, WPARAM key) {
  PostMessageW(target, WM_KEYDOWN, key, 1);
  PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
  Pump();
}

WPARAM VirtualKey(TestKey key) {
  switch (key) {
    case TestKey::kUp: return VK_UP;
    case TestKey::kDown: return VK_DOWN;
    case TestKey::kPageUp: return VK_PRIOR;
    case TestKey::kPageDown: return VK_NEXT;
    case TestKey::kHome: return VK_HOME;
    case TestKey::kEnd: return VK_END;
  }
  return 0;
}

// The first thumbnail button wholly inside the visible 200 pixels of the
// column; -1 for none.
int FirstVisibleThumbnail(const ViewerWindow& window) {
  const auto& buttons = window.ThumbnailButtons();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const RECT place = RectIn(buttons[i], window.ThumbnailArea());
    if (place.top >= 0 && place.bottom <= 200) return static_cast<int>(i);
  }
  return -1;
}

TEST(Win32ViewerWindowTest, FixedCentredWindowWithoutThumbnails) {
  // The strip of a PE file without thumbnails stays empty.
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.name);
    const FakeHistograms fake = MakeHistograms(c.is_pe, 1, false);
    const auto window = MakeWindow(fake.Model());
    ASSERT_TRUE(window);
    window->ShowCentred();
    HWND handle = window->Handle();

    wchar_t title[32] = {};
    GetWindowTextW(handle, title, 32);
    EXPECT_EQ(std::wstring(title), L"morvane");
    RECT client{};
    GetClientRect(handle, &client);
    EXPECT_TRUE(SameRect(client, 0, 0, c.width, 200)) << client.right << " x " << client.bottom;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), DWORD{WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX});
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), DWORD{0}) << "neither maximised nor resized";
    EXPECT_TRUE(IsWindowVisible(handle));
    EXPECT_FALSE(IsIconic(handle) || IsZoomed(handle));

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{};
    GetWindowRect(handle, &frame);
    EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 2);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 2);

    EXPECT_EQ(GetDlgCtrlID(window->MainImage()), 1000);
    EXPECT_TRUE(SameRect(RectIn(window->MainImage(), handle), 0, 0, 256, 200));
    EXPECT_TRUE(SameImage(MainImageShown(*window), fake.histograms[0]));
    EXPECT_EQ(window->ThumbnailArea(), nullptr);
    EXPECT_TRUE(window->ThumbnailButtons().empty());
    EXPECT_EQ(FindWindowExW(handle, nullptr, L"BUTTON", nullptr), nullptr);
  }
}

TEST(Win32ViewerWindowTest, ThumbnailColumnLayout) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    const FakeHistograms fake = MakeHistograms(true, c.thumbnails, true);
    const auto window = MakeWindow(fake.Model());
    ASSERT_TRUE(window);
    window->ShowCentred();

    RECT client{};
    GetClientRect(window->Handle(), &client);
    EXPECT_TRUE(SameRect(client, 0, 0, 336, 200));
    HWND area = window->ThumbnailArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(GetDlgCtrlID(area), 1001);
    EXPECT_TRUE(SameRect(RectIn(area, window->Handle()), 256, 0, 80, 200));
    EXPECT_EQ(GetWindowLongPtrW(area, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), 0) << "no border";

    const auto& buttons = window->ThumbnailButtons();
    ASSERT_EQ(static_cast<int>(buttons.size()), c.thumbnails);
    for (int i = 0; i < c.thumbnails; ++i) {
      SCOPED_TRACE(i);
      HWND button = buttons[static_cast<std::size_t>(i)];
      EXPECT_EQ(GetParent(button), area);
      EXPECT_EQ(GetDlgCtrlID(button), i);
      EXPECT_TRUE(SameRect(RectIn(button, area), 1, 40 * i, 54, 39));
      EXPECT_NE(GetWindowLongPtrW(button, GWL_STYLE) & BS_BITMAP, 0);
      const auto shown = reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0));
      EXPECT_TRUE(SameImage(BitmapPixels(shown), fake.thumbnails[static_cast<std::size_t>(i)]));
    }
    std::vector<bool> expected(static_cast<std::size_t>(c.thumbnails), true);
    expected[0] = false;
    EXPECT_EQ(EnabledStates(*window), expected);

    // The scroll range covers the inner height 40 * (n + 1); the page is
    // the visible height (the system trims it to a shorter range).
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(GetScrollInfo(area, SB_VERT, &scroll));
    EXPECT_EQ(scroll.nMax - scroll.nMin + 1, 40 * c.thumbnails);
    EXPECT_EQ(scroll.nPage, static_cast<UINT>(std::min(200, 40 * c.thumbnails)));
    EXPECT_EQ(window->ThumbnailScrollRange(), c.scroll_range);
    if (c.scroll_range > 0) {
      // One scroll-arrow step moves the column by one pixel.
      SendMessageW(area, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
      EXPECT_EQ(window->ThumbnailScrollPosition(), 1);
      EXPECT_EQ(GetScrollPos(area, SB_VERT), 1);
      EXPECT_TRUE(SameRect(RectIn(buttons[1], area), 1, 39, 54, 39));
      SendMessageW(area, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
      EXPECT_EQ(window->ThumbnailScrollPosition(), c.scroll_range);
      // The last button is then fully inside the visible 200 pixels.
      EXPECT_TRUE(SameRect(RectIn(buttons.back(), area), 1, 200 - 40, 54, 39));
      SendMessageW(area, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
      EXPECT_EQ(window->ThumbnailScrollPosition(), c.scroll_range) << "not past the end";
      SendMessageW(area, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
      EXPECT_TRUE(SameRect(RectIn(buttons[0], area), 1, 0, 54, 39));
      // One notch of the wheel scrolls by one thumbnail, or to the end.
      SendMessageW(window->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
      EXPECT_EQ(window->ThumbnailScrollPosition(), std::min(40, c.scroll_range));
      SendMessageW(area, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
      EXPECT_EQ(window->ThumbnailScrollPosition(), 0);
    } else {
      SendMessageW(area, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
      EXPECT_EQ(window->ThumbnailScrollPosition(), 0) << "nothing to scroll";
    }
  }
}

TEST(Win32ViewerWindowTest, ClicksMoveTheDisabledButton) {
  const FakeHistograms fake = MakeHistograms(true, 5, true);
  const auto window = MakeWindow(fake.Model());
  ASSERT_TRUE(window);
  window->ShowCentred();
  const auto& buttons = window->ThumbnailButtons();

  Click(buttons[2]);
  EXPECT_EQ(window->ShownHistogram(), 2);
  EXPECT_TRUE(SameImage(MainImageShown(*window), fake.histograms[2]));
  EXPECT_EQ(EnabledStates(*window), (std::vector<bool>{true, true, false, true, true}));

  // The disabled button does nothing.
  Click(buttons[2]);
  EXPECT_EQ(window->ShownHistogram(), 2);

  Click(buttons[4]);
  EXPECT_TRUE(SameImage(MainImageShown(*window), fake.histograms[4]));
  EXPECT_EQ(EnabledStates(*window), (std::vector<bool>{true, true, true, true, false}));

  Click(buttons[0]);
  EXPECT_EQ(window->ShownHistogram(), 0);
  EXPECT_TRUE(SameImage(MainImageShown(*window), fake.histograms[0]));
  EXPECT_EQ(EnabledStates(*window), (std::vector<bool>{false, true, true, true, true}));

  // Other notifications, and commands from controls that are no thumbnail,
  // change nothing.
  SendMessageW(window->ThumbnailArea(), WM_COMMAND, MAKEWPARAM(3, BN_SETFOCUS), reinterpret_cast<LPARAM>(buttons[3]));
  SendMessageW(window->ThumbnailArea(), WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
  SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), 0);
  EXPECT_EQ(window->ShownHistogram(), 0);
  EXPECT_EQ(EnabledStates(*window), (std::vector<bool>{false, true, true, true, true}));
}

TEST(Win32ViewerWindowTest, WheelScrollsOneThumbnailPerNotch) {
  const FakeHistograms fake = MakeHistograms(true, kManyThumbnails, true);
  // Turned over a thumbnail button, the column or the main image.
  for (const char* place : {"button", "column", "main image"}) {
    SCOPED_TRACE(place);
    const auto window = MakeWindow(fake.Model());
    ASSERT_TRUE(window);
    window->ShowCentred();
    ASSERT_EQ(window->ThumbnailScrollRange(), 680);
    HWND target = place == std::string("button")   ? window->ThumbnailButtons()[1]
                  : place == std::string("column") ? window->ThumbnailArea()
                                                   : window->MainImage();
    for (const WheelStep& step : kWheelSteps) {
      SCOPED_TRACE(step.name);
      for (int i = 0; i < step.turns; ++i) TurnWheel(target, step.delta);
      EXPECT_EQ(window->ThumbnailScrollPosition(), step.position);
      EXPECT_EQ(GetScrollPos(window->ThumbnailArea(), SB_VERT), step.position);
      EXPECT_EQ(FirstVisibleThumbnail(*window), step.first_visible);
    }
    // The wheel only scrolls; the scroll bar's arrows still step one pixel.
    EXPECT_EQ(window->ShownHistogram(), 0);
    SendMessageW(window->ThumbnailArea(), WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(window->ThumbnailScrollPosition(), 1);
  }
}

TEST(Win32ViewerWindowTest, KeysSwitchTheHistogramAndScrollItIntoView) {
  const FakeHistograms fake = MakeHistograms(true, kManyThumbnails, true);
  // Where the keys arrive: a thumbnail button holding the focus (one that
  // stays enabled throughout), or the window itself.
  for (const bool on_button : {true, false}) {
    SCOPED_TRACE(on_button ? "button" : "window");
    const auto window = MakeWindow(fake.Model());
    ASSERT_TRUE(window);
    window->ShowCentred();
    const auto& buttons = window->ThumbnailButtons();
    Click(buttons[3]);
    ASSERT_EQ(window->ShownHistogram(), 3);
    HWND target = on_button ? buttons[10] : window->Handle();
    for (const KeyStep& step : kKeySteps) {
      SCOPED_TRACE(step.name);
      for (int i = 0; i < step.notches; ++i) TurnWheel(window->ThumbnailArea(), -WHEEL_DELTA);
      PressKey(target, VirtualKey(step.key));
      EXPECT_EQ(window->ShownHistogram(), step.shown);
      EXPECT_TRUE(SameImage(MainImageShown(*window), fake.histograms[static_cast<std::size_t>(step.shown)]));
      std::vector<bool> expected(buttons.size(), true);
      expected[static_cast<std::size_t>(step.shown)] = false;
      EXPECT_EQ(EnabledStates(*window), expected);
      EXPECT_EQ(FirstVisibleThumbnail(*window), step.first_visible);
    }
  }
}

// Ends, with a failure, a loop that Escape did not end.
void CALLBACK EscapeNotTaken(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  ADD_FAILURE() << "Escape did not ask to close";
  if (HWND viewer = FindWindowW(L"MorvaneViewer", L"morvane")) PostMessageW(viewer, WM_CLOSE, 0, 0);
}

TEST(Win32ViewerWindowTest, EscapeAsksToClose) {
  // Pressed on the window of a plain file, and on a thumbnail button that
  // holds the focus.
  for (const bool thumbnails : {false, true}) {
    SCOPED_TRACE(thumbnails ? "on a thumbnail button" : "on the window");
    const FakeHistograms fake = MakeHistograms(thumbnails, thumbnails ? kManyThumbnails : 1, thumbnails);
    const auto window = MakeWindow(fake.Model());
    ASSERT_TRUE(window);
    HWND target = thumbnails ? window->ThumbnailButtons()[4] : window->Handle();
    // The keys wait in the queue; the loop takes them as it would take a
    // user's. Down does nothing without thumbnails.
    PostMessageW(target, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
    const UINT_PTR failsafe = SetTimer(nullptr, 0, 10000, &EscapeNotTaken);
    win32::RunViewerWindow(*window);
    KillTimer(nullptr, failsafe);
    EXPECT_TRUE(window->CloseRequested());
    EXPECT_TRUE(IsWindowVisible(window->Handle()));
    EXPECT_EQ(window->ShownHistogram(), thumbnails ? 1 : 0);
  }
}

TEST(Win32ViewerWindowTest, MissingImagesShowEmpty) {
  const DamagedHistograms damaged;
  const auto window = MakeWindow(damaged.model);
  ASSERT_TRUE(window);
  ASSERT_EQ(window->ThumbnailButtons().size(), 3u);
  EXPECT_EQ(SendMessageW(window->ThumbnailButtons()[1], BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  for (int k : {1, 2}) {
    window->ShowHistogram(k);
    EXPECT_EQ(SendMessageW(window->MainImage(), STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << k;
    EXPECT_EQ(window->ShownHistogram(), k);
  }
}

// The text the readout's tool tip holds.
std::string ReadoutShown(const ViewerWindow& window) {
  wchar_t text[1024] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = window.Handle();
  tool.uId = 1;
  tool.lpszText = text;
  SendMessageW(window.ReadoutTip(), TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
  std::string out;
  for (const wchar_t* c = text; *c != 0; ++c) out.push_back(static_cast<char>(*c));
  return out;
}

// Puts the pointer at (x, y) of the window's client area and delivers the
// move to the window (the tool tip sees it on its way) before the system's
// own message for it, which may take a moment to arrive; that one brings
// the same place.
void MoveMouse(const ViewerWindow& window, int x, int y) {
  POINT at{x, y};
  ClientToScreen(window.Handle(), &at);
  SetCursorPos(at.x, at.y);
  PostMessageW(window.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  for (int i = 0; i < 5; ++i) {
    Pump();
    Sleep(20);
  }
}

Image ThumbnailShown(HWND button) {
  return BitmapPixels(reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0)));
}

TEST(Win32ViewerWindowTest, HoverReadsOutTheNumbersUnderTheMouse) {
  const ViewerModel model = NumbersModel();
  const auto window = MakeWindow(model);
  ASSERT_TRUE(window);
  window->ShowCentred();
  // The image control lets the mouse through: the system gives the moves
  // over it to the window, whose tool tip reads them.
  POINT inside{10, 10};
  ClientToScreen(window->MainImage(), &inside);
  EXPECT_EQ(SendMessageW(window->MainImage(), WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTTRANSPARENT);

  const struct {
    const char* name;
    int click;  // the thumbnail clicked first; -1 for none
    int x, y;
    const char* text;
  } steps[] = {
      {"upper half", -1, 0x41, 10, "byte 0x41 (65): 48 of 2048 bytes, 2.34%"},
      {"lower half, by rank", -1, 1, 150, "rank 2: byte 0xFF (255): 1000 of 2048 bytes, 48.83%"},
      {"another histogram under a resting mouse", 1, -1, -1, "rank 2: byte 0x00 (0): 0 of 1024 bytes, 0.00%"},
      {"the section's own share", -1, 0x41, 10, "byte 0x41 (65): 1024 of 1024 bytes, 100.00%"},
      {"over the thumbnail strip", -1, 300, 10, ""},
      {"back over the image", -1, 0xFF, 199, "rank 256: byte 0xFF (255): 0 of 1024 bytes, 0.00%"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.click >= 0) Click(window->ThumbnailButtons()[static_cast<std::size_t>(step.click)]);
    if (step.x >= 0) MoveMouse(*window, step.x, step.y);
    EXPECT_EQ(ReadoutShown(*window), step.text);
  }
  // The mouse leaving the window takes the text away.
  SetCursorPos(0, 0);
  PostMessageW(window->Handle(), WM_MOUSELEAVE, 0, 0);
  Pump();
  EXPECT_EQ(ReadoutShown(*window), "");

  // The tip is a popup of its own: the window keeps its size and controls.
  EXPECT_EQ(GetAncestor(window->ReadoutTip(), GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(window->ReadoutTip(), GW_OWNER), window->Handle());
  EXPECT_NE(static_cast<DWORD>(GetWindowLongPtrW(window->ReadoutTip(), GWL_STYLE)) & WS_POPUP, DWORD{0});
  RECT client{};
  GetClientRect(window->Handle(), &client);
  EXPECT_TRUE(SameRect(client, 0, 0, 336, 200));
  EXPECT_TRUE(SameRect(RectIn(window->MainImage(), window->Handle()), 0, 0, 256, 200));
}

TEST(Win32ViewerWindowTest, LSwitchesTheScaleAndESwitchesToTheProfile) {
  const ViewerModel model = NumbersModel();
  // The keys reach the window itself, or a thumbnail button that holds the
  // focus (the one not shown).
  for (const bool on_button : {false, true}) {
    SCOPED_TRACE(on_button ? "button" : "window");
    const auto window = MakeWindow(model);
    ASSERT_TRUE(window);
    window->ShowCentred();
    const auto& buttons = window->ThumbnailButtons();
    ASSERT_EQ(buttons.size(), 2u);
    HWND target = on_button ? buttons[1] : window->Handle();
    ASSERT_TRUE(SameImage(ThumbnailShown(buttons[0]), MakeThumbnail(model.histograms[0])));

    PressKey(target, 'L');
    EXPECT_TRUE(SameImage(MainImageShown(*window), model.other_scale[0]));
    EXPECT_FALSE(SameImage(MainImageShown(*window), model.histograms[0]));
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(SameImage(ThumbnailShown(buttons[i]), MakeThumbnail(model.other_scale[i]))) << i;
    }
    // Switching the histogram keeps the scale.
    PressKey(target, VK_DOWN);
    EXPECT_TRUE(SameImage(MainImageShown(*window), model.other_scale[1]));
    target = on_button ? buttons[0] : window->Handle();

    // E: the profile with the shown range marked, following the histogram;
    // the readout reads the profile.
    PressKey(target, 'E');
    EXPECT_TRUE(SameImage(MainImageShown(*window), DrawProfileImage(model.profile, 256, 2048, 512, 1024)));
    MoveMouse(*window, 40, 100);
    EXPECT_EQ(ReadoutShown(*window), "bytes 0x140-0x147: entropy 1.00 bits per byte");
    PressKey(target, VK_UP);
    EXPECT_TRUE(SameImage(MainImageShown(*window), DrawProfileImage(model.profile, 256, 2048, 0, 2048)));
    // L while the profile is shown changes the thumbnails, and the
    // histogram that E brings back.
    PressKey(target, 'L');
    EXPECT_TRUE(SameImage(MainImageShown(*window), DrawProfileImage(model.profile, 256, 2048, 0, 2048)));
    EXPECT_TRUE(SameImage(ThumbnailShown(buttons[1]), MakeThumbnail(model.histograms[1])));
    PressKey(target, 'E');
    EXPECT_TRUE(SameImage(MainImageShown(*window), model.histograms[0]));
    EXPECT_EQ(ReadoutShown(*window), "rank 41: byte 0x26 (38): 0 of 2048 bytes, 0.00%");

    // After the close request nothing changes.
    window->RequestClose();
    PressKey(target, 'E');
    PressKey(target, 'L');
    EXPECT_TRUE(SameImage(MainImageShown(*window), model.histograms[0]));
    RECT client{};
    GetClientRect(window->Handle(), &client);
    EXPECT_TRUE(SameRect(client, 0, 0, 336, 200));
  }
}

TEST(Win32ViewerWindowTest, KeysWithoutTheirPicturesDoNothing) {
  // A model without the other scale or a profile (a window built by hand):
  // L and E leave the picture as it is.
  const FakeHistograms fake = MakeHistograms(true, 3, true);
  const auto window = MakeWindow(fake.Model());
  ASSERT_TRUE(window);
  PressKey(window->Handle(), 'L');
  PressKey(window->Handle(), 'E');
  EXPECT_TRUE(SameImage(MainImageShown(*window), fake.histograms[0]));
  EXPECT_FALSE(window->View().ShowsProfile());
}

std::vector<std::string> g_no_window_reasons;
void RecordNoWindow(const std::string& reason) { g_no_window_reasons.push_back(reason); }

// Asks the viewer window to close once the message loop runs.
void CALLBACK CloseViewerOnTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (HWND viewer = FindWindowW(L"MorvaneViewer", L"morvane")) PostMessageW(viewer, WM_CLOSE, 0, 0);
}

TEST(Win32GuiTest, ClosingRunsTheSavePromptOnTheWindow) {
  for (const SavePromptCase& c : SavePromptCases("C:\\data\\\xC3\xBC.jpg")) {
    SCOPED_TRACE(c.name);
    const FakeHistograms fake = MakeHistograms(true, 4, true);
    ScriptedPrompts prompts(c.script);
    g_no_window_reasons.clear();
    Win32Gui gui(&prompts, nullptr, &RecordNoWindow);
    std::string save_file = c.given;
    // The close request waits in the queue once the window is up: the loop
    // takes it, as it would take Alt+F4 or the close box.
    SetTimer(nullptr, 0, 1, &CloseViewerOnTimer);
    gui.ShowViewer(fake.Model(), &save_file);
    EXPECT_EQ(save_file, c.result);
    EXPECT_TRUE(g_no_window_reasons.empty());
    ASSERT_EQ(gui.Windows().size(), 1u);
    const ViewerWindow& window = *gui.Windows()[0];
    for (const AskedPrompt& asked : prompts.asked()) {
      EXPECT_EQ(asked.owner, window.Handle());
      EXPECT_TRUE(asked.owner_visible) << "the window stays on screen while asking";
    }
    // Closed but still shown, and inert: clicks and further close requests
    // do nothing.
    EXPECT_TRUE(window.CloseRequested());
    Click(window.ThumbnailButtons()[2]);
    PressKey(window.Handle(), VK_END);
    EXPECT_EQ(window.ShownHistogram(), 0);
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window.Handle()));
    EXPECT_TRUE(IsWindowVisible(window.Handle()));
  }
}

TEST(Win32GuiTest, DialogsGoThroughThePrompts) {
  ScriptedPrompts prompts(RunPromptScript("C:\\in\\prog.exe", "C:\\out\\x.gif"));
  Win32Gui gui(&prompts, nullptr, &RecordNoWindow);
  EXPECT_EQ(gui.AskOpenFile("Select a file to generate histogram(s) for"), "C:\\in\\prog.exe");

  const FakeHistograms fake = MakeHistograms(false, 1, false);
  std::string save_file;
  g_no_window_reasons.clear();
  SetTimer(nullptr, 0, 1, &CloseViewerOnTimer);
  gui.ShowViewer(fake.Model(), &save_file);
  EXPECT_EQ(save_file, "C:\\out\\x.gif");
  ASSERT_EQ(gui.Windows().size(), 1u);
  EXPECT_TRUE(IsWindowVisible(gui.Windows()[0]->Handle())) << "the window stays until the GUI goes";
  RECT client{};
  GetClientRect(gui.Windows()[0]->Handle(), &client);
  EXPECT_TRUE(SameRect(client, 0, 0, 256, 200));

  // The export's message box belongs to the window still on screen.
  gui.ShowMessage("morvane", "ERROR: Unsupported imageformat \"gif\"");
  ASSERT_EQ(prompts.asked().size(), 4u);
  EXPECT_EQ(prompts.asked()[0].owner, nullptr);
  EXPECT_EQ(prompts.asked()[3].owner, gui.Windows()[0]->Handle());
  EXPECT_TRUE(g_no_window_reasons.empty());
}

// Fails like CreateWindowExW does when the system is out of resources.
HWND WINAPI FailingCreateWindow(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

TEST(Win32GuiTest, WindowsThatCannotBeCreatedAreReportedWithoutAsking) {
  g_no_window_reasons.clear();
  ScriptedPrompts prompts({});
  Win32Gui gui(&prompts, &FailingCreateWindow, &RecordNoWindow);
  const FakeHistograms fake = MakeHistograms(true, 5, true);
  std::string save_file;
  gui.ShowViewer(fake.Model(), &save_file);
  // The open-file dialog first makes sure that windows can be shown.
  EXPECT_EQ(gui.AskOpenFile("Select a file to generate histogram(s) for"), "");
  ASSERT_EQ(g_no_window_reasons.size(), 2u);
  for (const std::string& reason : g_no_window_reasons) {
    EXPECT_EQ(reason.rfind("CreateWindowExW failed: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("(error 8)"), std::string::npos) << reason;
  }
  EXPECT_TRUE(gui.Windows().empty());
  EXPECT_EQ(save_file, "");
}

TEST(Win32GuiTest, RunEndsWithAMessageAndExitCode1WhenNoWindowCanBeCreated) {
  ResetProgramState();
  TempDir dir;
  const std::string input = dir.Write("prog.exe", SamplePe());
  ScriptedPrompts prompts({});
  Win32Gui gui(&prompts, &FailingCreateWindow, &ThrowWindowUnavailable);
  const char* argv[] = {"morvane", input.c_str()};
  testing::internal::CaptureStderr();
  const int code = RunProgram(2, argv, &gui);
  const std::string err = testing::internal::GetCapturedStderr();
  ResetProgramState();
  EXPECT_EQ(code, kExitFailed);
  EXPECT_EQ(err.rfind("ERROR: Can't open a window (CreateWindowExW failed: ", 0), 0u) << err;
  EXPECT_NE(err.find("(error 8)); use -n -s FILE to export without a window\n"), std::string::npos) << err;
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"prog.exe"});
}

}  // namespace
}  // namespace morvane::test
