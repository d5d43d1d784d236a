// The viewer window: one full-size histogram on the left and, for a PE file
// with sections, a scrollable column of thumbnail buttons that switch it.
// The wheel scrolls the column a thumbnail a notch; Up, Down, Page Up, Page
// Down, Home and End switch the histogram, Escape asks to close.
#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "viewer/gui.h"
#include "viewer/layout.h"
#include "viewer/navigation.h"

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QWheelEvent;

namespace morvane {

class ViewerWindow final : public QWidget {
 public:
  // Builds the window and its controls from `model` (not shown yet), with
  // a thumbnail made from each histogram when the model asks for them. The
  // images are copied; `model` need not outlive the window.
  explicit ViewerWindow(const ViewerModel& model);
  ~ViewerWindow() override;

  // Client area centred on the screen, then shown in the normal state.
  void ShowCentred();

  // Called once, on the first close request. The window itself stays open.
  void SetCloseRequestHandler(std::function<void()> handler) { on_close_request_ = std::move(handler); }
  bool CloseRequested() const { return close_requested_; }
  // What a close request does: the first one calls the handler, later ones
  // do nothing.
  void RequestClose();

  // The number of the histogram in the main image.
  int ShownHistogram() const { return shown_; }
  // Shows histogram `number`, moving the disabled state to its button.
  // Ignored once the window has been asked to close.
  void ShowHistogram(int number);

  QLabel* MainImage() const { return main_image_; }
  // nullptr when the window has no thumbnails.
  QScrollArea* ThumbnailArea() const { return thumbnail_area_; }
  const std::vector<QPushButton*>& ThumbnailButtons() const { return buttons_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Keys and wheel turns that reach the window itself (over the main
  // image, or with no child holding the focus).
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // The same for the column's buttons, its viewport and its scroll bar,
  // before their own handling: a button would move the focus on Down, the
  // scroll area and its bar would scroll a few pixels.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Acts on a key; false when the key is none of the viewer's.
  bool HandleKey(const QKeyEvent& event);
  // Scrolls the column for a wheel turn; false when there is nothing to
  // scroll or the turn is not vertical.
  bool HandleWheel(const QWheelEvent& event);

  std::vector<QPixmap> histograms_;
  QLabel* main_image_ = nullptr;
  QScrollArea* thumbnail_area_ = nullptr;
  std::vector<QPushButton*> buttons_;
  int shown_ = 0;
  bool close_requested_ = false;
  WheelScroller wheel_;
  std::function<void()> on_close_request_;
};

// Converts an RGB image to a pixmap; an empty pixmap for an image without
// pixels or whose pixel buffer does not match its size.
QPixmap ToPixmap(const Image& image);

}  // namespace morvane
