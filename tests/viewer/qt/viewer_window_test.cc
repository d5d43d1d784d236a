/*
 * Drives the Qt viewer window and the Qt front end around it with synthetic input, and checks
 * size, layout, pixels, enabled buttons, scroll position and tool tips. Most window tests build a
 * model, construct a window on it, show it, wait until it is exposed, then send events and read
 * the result back through the window's accessors. The shown histogram is the state that ties these
 * together: its button is the disabled one, and the main image and the tool tip follow it. Tests
 * that enter the event loop must queue their closing action first, because the call returns only
 * after the close.
 */
#include "viewer/qt/viewer_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "core/render/profile_image.h"
#include "core/render/render.h"
#include "tests/viewer/fake_viewer.h"
#include "tests/viewer/qt/qt_test_support.h"
#include "viewer/qt/qt_gui.h"

namespace morvane::test {
namespace {

// Goes through QImage because QPixmap has no comparison of its own.
QImage MainImageShown(const ViewerWindow& window) { return window.MainImage()->pixmap().toImage(); }

// One flag per thumbnail button, in button order. Comparing the whole vector also catches a second
// disabled button, or one that was not enabled again.
std::vector<bool> EnabledStates(const ViewerWindow& window) {
  std::vector<bool> states;
  for (const QPushButton* button : window.ThumbnailButtons()) states.push_back(button->isEnabled());
  return states;
}

// The first thumbnail button wholly inside the visible part of the column;
// -1 for none.
int FirstVisibleThumbnail(const ViewerWindow& window) {
  const QWidget* viewport = window.ThumbnailArea()->viewport();
  const auto& buttons = window.ThumbnailButtons();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // mapTo() includes the current scroll offset. With the column scrolled by 1 pixel, button 0
    // starts at y = -1 and no longer counts, so the answer is 1.
    const QRect place(buttons[i]->mapTo(viewport, QPoint(0, 0)), buttons[i]->size());
    if (viewport->rect().contains(place)) return static_cast<int>(i);
  }
  return -1;
}

int ScrollPosition(const ViewerWindow& window) { return window.ThumbnailArea()->verticalScrollBar()->value(); }

// A wheel turn over `target`, as the window system delivers it: to the
// widget under the pointer first, then up to the parents it leaves it to.
void TurnWheel(QWidget* target, int delta) {
  const QPointF at(3, 3);
  // The pixel delta stays null, so only the angle delta can scroll. Qt counts it in eighths of a
  // degree, 120 for a usual notch, and a negative value scrolls down.
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // notify() keeps the event spontaneous, which sendEvent() would not.
  QSpontaneKeyEvent::setSpontaneous(&event);
  QApplication::instance()->notify(target, &event);
}

Qt::Key QtKey(TestKey key) {
  // There is no default case, so a compiler that checks switches over enums can report an
  // enumerator without a Qt key. A value that matches no case ends as Qt::Key_unknown.
  switch (key) {
    case TestKey::kUp: return Qt::Key_Up;
    case TestKey::kDown: return Qt::Key_Down;
    case TestKey::kPageUp: return Qt::Key_PageUp;
    case TestKey::kPageDown: return Qt::Key_PageDown;
    case TestKey::kHome: return Qt::Key_Home;
    case TestKey::kEnd: return Qt::Key_End;
  }
  return Qt::Key_unknown;
}

TEST(ViewerWindowTest, FixedCentredWindowWithoutThumbnails) {
  // The strip of a PE file without thumbnails stays empty.
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.name);
    const FakeHistograms fake = MakeHistograms(c.is_pe, 1, false);
    ViewerWindow window(fake.Model());
    window.ShowCentred();
    // The geometry is checked only once the window system has put the window on screen. Failing
    // here ends the test, since the later checks would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(window.windowTitle(), "morvane");
    EXPECT_EQ(window.size(), QSize(c.width, 200));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the window must not be resizable";
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window.isMinimized() || window.isMaximized());

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = window.geometry().center() - screen.center();
    // QRect::center() rounds to whole pixels, so a correctly centred window may be off by one: a
    // width of 256 starting at 0 has its centre at 127.
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);

    EXPECT_EQ(window.MainImage()->geometry(), QRect(0, 0, 256, 200));
    EXPECT_TRUE(SameImage(MainImageShown(window), fake.histograms[0]));
    // Without thumbnails the scroll area does not exist at all, rather than being hidden, so
    // callers of ThumbnailArea() must expect null.
    EXPECT_EQ(window.ThumbnailArea(), nullptr);
    EXPECT_TRUE(window.ThumbnailButtons().empty());
    // Searches the real widget tree, which would also turn up a button that the window does not
    // list in ThumbnailButtons().
    EXPECT_TRUE(window.findChildren<QPushButton*>().isEmpty());
  }
}

TEST(ViewerWindowTest, ThumbnailColumnLayout) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    const FakeHistograms fake = MakeHistograms(true, c.thumbnails, true);
    ViewerWindow window(fake.Model());
    window.ShowCentred();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // 336 is the 256 pixels of the main image plus the 80 of the thumbnail column.
    EXPECT_EQ(window.size(), QSize(336, 200));
    QScrollArea* area = window.ThumbnailArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->geometry(), QRect(256, 0, 80, 200));
    EXPECT_EQ(area->frameShape(), QFrame::NoFrame);
    ASSERT_NE(area->widget(), nullptr);
    // Each thumbnail takes a row of 40 pixels, so five of them fill the 200 visible pixels exactly
    // and a sixth makes the column scroll.
    EXPECT_EQ(area->widget()->size(), QSize(55, 40 * c.thumbnails));

    const auto& buttons = window.ThumbnailButtons();
    ASSERT_EQ(static_cast<int>(buttons.size()), c.thumbnails);
    for (int i = 0; i < c.thumbnails; ++i) {
      EXPECT_EQ(buttons[static_cast<std::size_t>(i)]->parentWidget(), area->widget());
      // The button is one pixel lower than its row is high, which leaves a gap: button 2 covers y
      // = 80 to 118 and button 3 starts at 120. Across, 1 + 54 gives the column's width of 55.
      EXPECT_EQ(buttons[static_cast<std::size_t>(i)]->geometry(), QRect(1, 40 * i, 54, 39)) << "button " << i;
      EXPECT_FALSE(buttons[static_cast<std::size_t>(i)]->icon().isNull()) << "button " << i;
    }
    // Histogram 0 is shown from the start, so its button begins disabled.
    std::vector<bool> expected(static_cast<std::size_t>(c.thumbnails), true);
    expected[0] = false;
    EXPECT_EQ(EnabledStates(window), expected);

    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_EQ(bar->singleStep(), 1);
    // The range is the part of the column that does not fit, its height less that of the viewport.
    // Columns that fit have a range of 0 and skip the scrolling checks below.
    EXPECT_EQ(bar->maximum(), c.scroll_range);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    if (c.scroll_range > 0) {
      bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      EXPECT_EQ(bar->value(), 1);
      EXPECT_EQ(area->widget()->y(), -1) << "one scroll step moves the column by one pixel";
      bar->setValue(bar->maximum());
      // The last button is then fully inside the visible 200 pixels.
      const QPoint last = buttons.back()->mapTo(area->viewport(), QPoint(0, 38));
      // Row 38 is the last of a button 39 pixels high. With n thumbnails, the last one starts at
      // 40n - 40 and the column is scrolled by 40n - 200, so this row lands at 198, inside the
      // 200.
      EXPECT_LT(last.y(), area->viewport()->height());
    }
  }
}

TEST(ViewerWindowTest, ClicksMoveTheDisabledButton) {
  const FakeHistograms fake = MakeHistograms(true, 5, true);
  ViewerWindow window(fake.Model());
  window.ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto& buttons = window.ThumbnailButtons();

  // Button 0 was the disabled one. The click disables button 2 and has to enable button 0 again,
  // which the last click of this test relies on.
  QTest::mouseClick(buttons[2], Qt::LeftButton);
  EXPECT_EQ(window.ShownHistogram(), 2);
  EXPECT_TRUE(SameImage(MainImageShown(window), fake.histograms[2]));
  EXPECT_EQ(EnabledStates(window), (std::vector<bool>{true, true, false, true, true}));

  // The disabled button does nothing.
  QTest::mouseClick(buttons[2], Qt::LeftButton);
  EXPECT_EQ(window.ShownHistogram(), 2);

  QTest::mouseClick(buttons[4], Qt::LeftButton);
  EXPECT_TRUE(SameImage(MainImageShown(window), fake.histograms[4]));
  EXPECT_EQ(EnabledStates(window), (std::vector<bool>{true, true, true, true, false}));

  QTest::mouseClick(buttons[0], Qt::LeftButton);
  EXPECT_EQ(window.ShownHistogram(), 0);
  EXPECT_TRUE(SameImage(MainImageShown(window), fake.histograms[0]));
  EXPECT_EQ(EnabledStates(window), (std::vector<bool>{false, true, true, true, true}));

  // Right clicks and clicks on the main image change nothing.
  QTest::mouseClick(buttons[3], Qt::RightButton);
  QTest::mouseClick(window.MainImage(), Qt::LeftButton);
  EXPECT_EQ(window.ShownHistogram(), 0);
}

// Where the wheel is turned: over a thumbnail button (which leaves it to
// the column), over the column beside the buttons, on its scroll bar, and
// over the main image.
enum class WheelPlace { kButton, kViewport, kScrollBar, kMainImage };

TEST(ViewerWindowTest, WheelScrollsOneThumbnailPerNotch) {
  const FakeHistograms fake = MakeHistograms(true, kManyThumbnails, true);
  for (const WheelPlace place : {WheelPlace::kButton, WheelPlace::kViewport, WheelPlace::kScrollBar, WheelPlace::kMainImage}) {
    SCOPED_TRACE(static_cast<int>(place));
    // A new window for each place, so that each run starts scrolled to the top.
    ViewerWindow window(fake.Model());
    window.ShowCentred();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScrollArea* area = window.ThumbnailArea();
    ASSERT_NE(area, nullptr);
    // 680 corresponds to 22 rows of 40 pixels, 880 in all, less the 200 that are visible. The
    // positions in the wheel steps depend on this range.
    ASSERT_EQ(area->verticalScrollBar()->maximum(), 680);
    // The events are handed to the widget directly, so button 1 goes on receiving them after it
    // has scrolled out of sight. The cast gives the branches of the conditional a common pointer
    // type.
    QWidget* target = place == WheelPlace::kButton      ? window.ThumbnailButtons()[1]
                      : place == WheelPlace::kViewport  ? area->viewport()
                      : place == WheelPlace::kScrollBar ? static_cast<QWidget*>(area->verticalScrollBar())
                                                        : window.MainImage();
    for (const WheelStep& step : kWheelSteps) {
      SCOPED_TRACE(step.name);
      // The steps build on each other: the column is not reset between them, so each expected
      // position counts from where the previous step ended.
      for (int i = 0; i < step.turns; ++i) TurnWheel(target, step.delta);
      EXPECT_EQ(ScrollPosition(window), step.position);
      // The scroll bar's value and the real offset of the column are checked separately, since the
      // column moves up as the value grows.
      EXPECT_EQ(area->widget()->y(), -step.position);
      EXPECT_EQ(FirstVisibleThumbnail(window), step.first_visible);
    }
    // The wheel only scrolls.
    EXPECT_EQ(window.ShownHistogram(), 0);
    // The scroll bar's arrows still step one pixel.
    area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // One pixel from the top, so the last of the wheel steps has to leave the column at position
    // 0.
    EXPECT_EQ(ScrollPosition(window), 1);
  }
}

TEST(ViewerWindowTest, KeysSwitchTheHistogramAndScrollItIntoView) {
  const FakeHistograms fake = MakeHistograms(true, kManyThumbnails, true);
  // Where the keys arrive: the thumbnail button that holds the focus (one
  // that stays enabled throughout), the column, or the window itself.
  for (const char* receiver : {"button", "column", "window"}) {
    SCOPED_TRACE(receiver);
    ViewerWindow window(fake.Model());
    window.ShowCentred();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto& buttons = window.ThumbnailButtons();
    // The receiver is a C string, so it is compared through std::string; a plain == would compare
    // pointers. No key step may show histogram 10, because that would disable the button that
    // receives the keys.
    QWidget* target = receiver == std::string("button")   ? static_cast<QWidget*>(buttons[10])
                      : receiver == std::string("column") ? static_cast<QWidget*>(window.ThumbnailArea())
                                                          : &window;
    // The key steps start from histogram 3, not from the first, so that the first key has room to
    // move either way.
    QTest::mouseClick(buttons[3], Qt::LeftButton);
    ASSERT_EQ(window.ShownHistogram(), 3);
    for (const KeyStep& step : kKeySteps) {
      SCOPED_TRACE(step.name);
      // Moves the column without changing the shown histogram, so the key that follows has to
      // bring the right thumbnail back into view by itself.
      for (int i = 0; i < step.notches; ++i) TurnWheel(window.ThumbnailArea()->viewport(), -120);
      QTest::keyClick(target, QtKey(step.key));
      EXPECT_EQ(window.ShownHistogram(), step.shown);
      EXPECT_TRUE(SameImage(MainImageShown(window), fake.histograms[static_cast<std::size_t>(step.shown)]));
      std::vector<bool> expected(buttons.size(), true);
      expected[static_cast<std::size_t>(step.shown)] = false;
      EXPECT_EQ(EnabledStates(window), expected);
      EXPECT_EQ(FirstVisibleThumbnail(window), step.first_visible);
    }
    // With Shift, Ctrl or Alt held they are not the viewer's keys.
    QTest::keyClick(target, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_End, Qt::ControlModifier);
    // The key steps must end on histogram 0 for this to hold. From there, an accepted Down or End
    // would show another histogram.
    EXPECT_EQ(window.ShownHistogram(), 0);
  }
}

TEST(ViewerWindowTest, KeysWithoutThumbnailsChangeNothing) {
  const FakeHistograms fake = MakeHistograms(false, 1, false);
  ViewerWindow window(fake.Model());
  window.ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // These keys would all move forward, and with a single histogram there is nowhere to go. The
  // wheel turn after them has no column to scroll.
  for (const TestKey key : {TestKey::kDown, TestKey::kEnd, TestKey::kPageDown}) QTest::keyClick(&window, QtKey(key));
  TurnWheel(window.MainImage(), -120);
  EXPECT_EQ(window.ShownHistogram(), 0);
  EXPECT_TRUE(SameImage(MainImageShown(window), fake.histograms[0]));
  EXPECT_FALSE(window.CloseRequested());
}

TEST(ViewerWindowTest, EscapeAsksToClose) {
  // Pressed on the window of a plain file, and on a thumbnail button that
  // holds the focus.
  for (const bool thumbnails : {false, true}) {
    SCOPED_TRACE(thumbnails ? "on a thumbnail button" : "on the window");
    const FakeHistograms fake = MakeHistograms(thumbnails, thumbnails ? kManyThumbnails : 1, thumbnails);
    ViewerWindow window(fake.Model());
    // Button 4 is enabled, because histogram 0 is the one shown.
    QWidget* target = thumbnails ? static_cast<QWidget*>(window.ThumbnailButtons()[4]) : &window;
    // Queued before the loop starts and delivered once it runs. With the window as context object,
    // Qt drops a pending timer when the window is destroyed, so the ten-second one below cannot
    // fire on a window that is gone.
    QTimer::singleShot(0, &window, [target] { QTest::keyClick(target, Qt::Key_Escape); });
    // Ends a loop that Escape did not end, with a failure.
    QTimer::singleShot(10000, &window, [&window] {
      if (!window.CloseRequested()) ADD_FAILURE() << "Escape did not ask to close";
      // Ends the loop in any case, so that a broken Escape key gives a failed test and not one
      // that hangs.
      window.RequestClose();
    });
    RunViewerWindow(window);
    EXPECT_TRUE(window.CloseRequested());
    // Asking to close ends the loop but does not hide the window, which is still needed as the
    // parent of the save prompt.
    EXPECT_TRUE(window.isVisible());
  }
}

TEST(ViewerWindowTest, MissingImagesShowEmpty) {
  const DamagedHistograms damaged;
  ViewerWindow window(damaged.model);
  ASSERT_EQ(window.ThumbnailButtons().size(), 3u);
  // A thumbnail without an image still gets its button, only with an empty icon, so button numbers
  // and histogram numbers stay in step.
  EXPECT_TRUE(window.ThumbnailButtons()[1]->icon().isNull());
  for (int k : {1, 2}) {
    // The selection moves even when there is nothing to draw. The main image must come out empty
    // and not keep the picture shown before.
    window.ShowHistogram(k);
    EXPECT_TRUE(window.MainImage()->pixmap().isNull()) << k;
    EXPECT_EQ(window.ShownHistogram(), k);
  }
}

// Asks the viewer window on screen to close as soon as the event loop runs.
void CloseViewerSoon() {
  // A zero timer fires only from the event loop, so this has to be called before ShowViewer(),
  // which does not return until the window is asked to close.
  QTimer::singleShot(0, [] {
    // topLevelWidgets() also lists hidden windows and other kinds of widget, hence the cast and
    // the visibility test.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* window = dynamic_cast<ViewerWindow*>(widget); window && window->isVisible()) window->close();
    }
  });
}

TEST(QtGuiTest, ClosingRunsTheSavePromptOnTheWindow) {
  for (const SavePromptCase& c : SavePromptCases("/data/out.jpg")) {
    SCOPED_TRACE(c.name);
    const FakeHistograms fake = MakeHistograms(true, 4, true);
    ScriptedPrompts prompts(c.script);
    // The prompts are declared before the GUI that holds their address, so they are destroyed
    // after it.
    QtGui gui(nullptr, &prompts);
    // The name goes both ways: ShowViewer() receives the given one and leaves the outcome of the
    // prompts in the same string.
    std::string save_file = c.given;
    CloseViewerSoon();
    gui.ShowViewer(fake.Model(), &save_file);
    EXPECT_EQ(save_file, c.result);
    // The GUI still owns the window after ShowViewer() has returned, which is what makes the
    // checks below possible.
    ASSERT_EQ(gui.Windows().size(), 1u);
    ViewerWindow& window = *gui.Windows()[0];
    for (const AskedPrompt& asked : prompts.asked()) {
      EXPECT_EQ(asked.parent, &window);
      EXPECT_TRUE(asked.parent_visible) << "the window stays on screen while asking";
    }
    // Closed but still shown, and inert: clicks and further close requests
    // do nothing.
    EXPECT_TRUE(window.CloseRequested());
    EXPECT_TRUE(window.isVisible());
    QTest::mouseClick(window.ThumbnailButtons()[2], Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_End);
    // The click would have shown histogram 2 and End the last one, 3, so 0 means that neither was
    // taken.
    EXPECT_EQ(window.ShownHistogram(), 0);
    // QWidget::close() returns false when the widget turns the close event down.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
  }
}

TEST(QtGuiTest, DialogsGoThroughThePrompts) {
  ScriptedPrompts prompts(RunPromptScript("/in/prog.exe", "/out/x.gif"));
  QtGui gui(nullptr, &prompts);
  // No window exists yet, so this prompt has no parent, as checked at the end.
  EXPECT_EQ(gui.AskOpenFile("Select a file to generate histogram(s) for"), "/in/prog.exe");

  const FakeHistograms fake = MakeHistograms(false, 1, false);
  std::string save_file;
  CloseViewerSoon();
  gui.ShowViewer(fake.Model(), &save_file);
  EXPECT_EQ(save_file, "/out/x.gif");
  ASSERT_EQ(gui.Windows().size(), 1u);
  EXPECT_TRUE(gui.Windows()[0]->isVisible()) << "the window stays until the GUI goes";
  EXPECT_EQ(gui.Windows()[0]->size(), QSize(256, 200));

  // The export's message box belongs to the window still on screen.
  gui.ShowMessage("morvane", "ERROR: Unsupported imageformat \"gif\"");
  // Prompts are recorded in the order they were asked: the file selection is the first and the
  // message box the last of the four. The size is asserted because index 3 is read below.
  ASSERT_EQ(prompts.asked().size(), 4u);
  EXPECT_EQ(prompts.asked()[0].parent, nullptr);
  EXPECT_EQ(prompts.asked()[3].parent, gui.Windows()[0].get());
}

}  // namespace
}  // namespace morvane::test

namespace morvane::test {
namespace {

// Sends an expected image through the same pixmap conversion as the one on screen. QImage's
// comparison also looks at the pixel format, so an image converted another way could differ with
// the same pixels.
QImage ToQImage(const Image& image) { return ToPixmap(image).toImage(); }

void MoveMouseOver(QWidget* widget, QPoint at) {
  // No button is held, and Qt passes such a move on only to a widget with mouse tracking, so the
  // hover tests also depend on the main image having it turned on.
  QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

TEST(ViewerWindowTest, HoverReadsOutTheNumbersUnderTheMouse) {
  const ViewerModel model = NumbersModel();
  ViewerWindow window(model);
  window.ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLabel* image = window.MainImage();
  // In the upper part of the image the column is the byte value itself, so x = 0x41 reads byte
  // 0x41. Its share is 48 / 2048 = 2.34%.
  MoveMouseOver(image, QPoint(0x41, 10));
  EXPECT_EQ(image->toolTip().toStdString(), "byte 0x41 (65): 48 of 2048 bytes, 2.34%");
  // In the lower part the columns are ordered by count and ranks start at 1, so x = 1 is rank 2.
  // Its share is 1000 / 2048 = 48.83%.
  MoveMouseOver(image, QPoint(1, 150));
  EXPECT_EQ(image->toolTip().toStdString(), "rank 2: byte 0xFF (255): 1000 of 2048 bytes, 48.83%");
  // Another histogram under a resting mouse: the readout follows it.
  QTest::mouseClick(window.ThumbnailButtons()[1], Qt::LeftButton);
  // The mouse is still at (1, 150). In this histogram byte 0x41 holds all 1024 bytes, so the other
  // values tie at 0 and rank 2 goes to the lowest of them, 0x00.
  EXPECT_EQ(image->toolTip().toStdString(), "rank 2: byte 0x00 (0): 0 of 1024 bytes, 0.00%");
  MoveMouseOver(image, QPoint(0x41, 10));
  EXPECT_EQ(image->toolTip().toStdString(), "byte 0x41 (65): 1024 of 1024 bytes, 100.00%");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(image, &leave);
  EXPECT_TRUE(image->toolTip().isEmpty());
  // The window keeps its size and its controls.
  EXPECT_EQ(window.size(), QSize(336, 200));
  EXPECT_EQ(image->geometry(), QRect(0, 0, 256, 200));
}

TEST(ViewerWindowTest, LSwitchesTheScaleAndESwitchesToTheProfile) {
  const ViewerModel model = NumbersModel();
  ViewerWindow window(model);
  window.ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto& buttons = window.ThumbnailButtons();
  // Kept from before the first key, to show later that L changes the thumbnails and that a second
  // L restores them.
  const QImage linear_thumbnail = buttons[0]->icon().pixmap(QSize(50, 39)).toImage();

  QTest::keyClick(&window, Qt::Key_L);
  EXPECT_EQ(MainImageShown(window), ToQImage(model.other_scale[0]));
  // Makes sure that the two scales differ in this model; otherwise the check above would pass even
  // if L did nothing.
  EXPECT_NE(MainImageShown(window), ToQImage(model.histograms[0]));
  EXPECT_EQ(buttons[0]->icon().pixmap(QSize(50, 39)).toImage(), ToQImage(MakeThumbnail(model.other_scale[0])));
  EXPECT_NE(buttons[0]->icon().pixmap(QSize(50, 39)).toImage(), linear_thumbnail);
  // Switching the histogram keeps the scale.
  QTest::keyClick(&window, Qt::Key_Down);
  EXPECT_EQ(MainImageShown(window), ToQImage(model.other_scale[1]));

  // E: the profile with the shown range marked, following the histogram;
  // the readout reads the profile.
  QTest::keyClick(&window, Qt::Key_E);
  // The last two numbers give the marked range: 512 and 1024 for histogram 1, which counts 1024
  // bytes, and 0 and 2048 for histogram 0 further down, which covers the whole file.
  EXPECT_EQ(MainImageShown(window), ToQImage(DrawProfileImage(model.profile, 256, 2048, 512, 1024)));
  MoveMouseOver(window.MainImage(), QPoint(40, 100));
  // 2048 bytes over 256 columns make 8 bytes per column, so x = 40 starts at 320 = 0x140 and ends
  // at 0x147.
  EXPECT_EQ(window.MainImage()->toolTip().toStdString(), "bytes 0x140-0x147: entropy 1.00 bits per byte");
  QTest::keyClick(&window, Qt::Key_Up);
  EXPECT_EQ(MainImageShown(window), ToQImage(DrawProfileImage(model.profile, 256, 2048, 0, 2048)));
  QTest::keyClick(&window, Qt::Key_E);
  // Leaving the profile returns to the scale chosen before it: L and E are independent switches,
  // and only a second L brings back the first scale.
  EXPECT_EQ(MainImageShown(window), ToQImage(model.other_scale[0]));
  QTest::keyClick(&window, Qt::Key_L);
  EXPECT_EQ(MainImageShown(window), ToQImage(model.histograms[0]));
  EXPECT_EQ(buttons[0]->icon().pixmap(QSize(50, 39)).toImage(), linear_thumbnail);
  // With a modifier they are not the viewer's keys; after the close
  // request nothing changes.
  QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(MainImageShown(window), ToQImage(model.histograms[0]));
  // The window is inert from here on, without an event loop having run, so this has to stay the
  // last step of the test.
  window.RequestClose();
  QTest::keyClick(&window, Qt::Key_E);
  EXPECT_EQ(MainImageShown(window), ToQImage(model.histograms[0]));
}

}  // namespace
}  // namespace morvane::test
