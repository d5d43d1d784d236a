/*
 * Builds a fixed-size window from a model, with the main image on the left and, when there are
 * thumbnails, a scrolling column of buttons on the right. Keys and wheel movement arrive either at
 * the window's own handlers or through the event filter on its children, and both ways lead to
 * HandleKey and HandleWheel. The histogram number, the view's scale and profile state and the last
 * mouse position together decide the picture and its readout, so a change of picture refreshes the
 * readout too. After the first close request the picture no longer changes, though the wheel still
 * scrolls.
 */
#include "viewer/qt/viewer_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

#include "core/render/render.h"

namespace morvane {
namespace {

// The viewer's meaning of a key; keys held with Shift, Ctrl, Alt or Meta
// keep their usual meaning.
ViewerKey KeyOf(const QKeyEvent& event) {
  // Keys of the number pad carry KeypadModifier, so it is masked out and they count as plain keys.
  if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return ViewerKey::kNone;
  switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
      return ViewerKey::kPrevious;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
      return ViewerKey::kNext;
    case Qt::Key_Home:
      return ViewerKey::kFirst;
    case Qt::Key_End:
      return ViewerKey::kLast;
    case Qt::Key_Escape:
      return ViewerKey::kClose;
    case Qt::Key_L:
      return ViewerKey::kScale;
    case Qt::Key_E:
      return ViewerKey::kProfile;
    default:
      return ViewerKey::kNone;
  }
}

}  // namespace

QPixmap ToPixmap(const Image& image) {
  if (!HasPixels(image)) return QPixmap();
  // The row length is given because QImage otherwise expects rows padded to 4 bytes: 5 pixels take
  // 15 bytes here, not 16. The view only borrows the image's pixels, hence the copy.
  const QImage view(image.pixels.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888);
  return QPixmap::fromImage(view.copy());
}

ViewerWindow::ViewerWindow(const ViewerModel& model)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      model_(model),
      view_(model) {
  setWindowTitle(QStringLiteral("morvane"));
  // The strip is there for every PE file, even one without thumbnails.
  const int width = kMainImageWidth + (model.is_pe ? kThumbnailStripWidth : 0);
  setFixedSize(width, kWindowHeight);

  histograms_.reserve(model.histograms.size());
  // The index in histograms_ is the histogram's number and also that of its button.
  for (const Image& image : model.histograms) histograms_.push_back(ToPixmap(image));

  main_image_ = new QLabel(this);
  main_image_->setFrameShape(QFrame::NoFrame);
  main_image_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  main_image_->setGeometry(0, 0, kMainImageWidth, kWindowHeight);
  if (!histograms_.empty()) main_image_->setPixmap(histograms_[0]);
  // Without tracking, moves are reported only while a mouse button is held down.
  main_image_->setMouseTracking(true);
  // The readout shows under the mouse whether or not the window is the
  // active one.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  main_image_->installEventFilter(this);

  if (model.thumbnails && !model.histograms.empty()) {
    const int count = static_cast<int>(model.histograms.size());
    thumbnail_area_ = new QScrollArea(this);
    thumbnail_area_->setFrameShape(QFrame::NoFrame);
    thumbnail_area_->setGeometry(kMainImageWidth, 0, kThumbnailStripWidth, kWindowHeight);
    thumbnail_area_->setWidgetResizable(false);
    // Has no parent until setWidget below gives it to the scroll area, which then owns it and the
    // buttons inside it.
    auto* inner = new QWidget;
    inner->setFixedSize(kThumbnailInnerWidth, kThumbnailPitch * count);
    for (int i = 0; i < count; ++i) {
      auto* button = new QPushButton(inner);
      button->setGeometry(1, kThumbnailPitch * i, kThumbnailButtonWidth, kThumbnailButtonHeight);
      const QPixmap thumbnail = ToPixmap(MakeThumbnail(model.histograms[static_cast<std::size_t>(i)]));
      if (!thumbnail.isNull()) {
        button->setIcon(QIcon(thumbnail));
        button->setIconSize(thumbnail.size());
      }
      // i is captured by value, so each button keeps its own number.
      connect(button, &QPushButton::clicked, this, [this, i] { ShowHistogram(i); });
      button->installEventFilter(this);
      buttons_.push_back(button);
    }
    thumbnail_area_->setWidget(inner);
    thumbnail_area_->verticalScrollBar()->setSingleStep(1);
    // The disabled button marks the histogram on show; ShowHistogram moves this mark along with
    // shown_.
    buttons_[0]->setEnabled(false);
    // Installed after the scroll area's own filter on its viewport, so
    // these run first.
    thumbnail_area_->installEventFilter(this);
    thumbnail_area_->viewport()->installEventFilter(this);
    thumbnail_area_->verticalScrollBar()->installEventFilter(this);
  }
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::ShowCentred() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  }
  showNormal();
}

void ViewerWindow::ShowHistogram(int number) {
  if (close_requested_ || number == shown_ || number < 0) return;
  const auto index = static_cast<std::size_t>(number);
  // The profile marks the range of the chosen histogram, so it is drawn anew for each number,
  // while histograms come ready from histograms_.
  if (view_.ShowsProfile()) {
    main_image_->setPixmap(ToPixmap(view_.MainImage(model_, number)));
  } else {
    main_image_->setPixmap(index < histograms_.size() ? histograms_[index] : QPixmap());
  }
  const auto shown = static_cast<std::size_t>(shown_);
  if (shown < buttons_.size()) buttons_[shown]->setEnabled(true);
  if (index < buttons_.size()) {
    // A disabled button cannot keep the keyboard focus. The window takes
    // it, so that its keys keep working; left to the toolkit, the focus
    // would move to the next button and the column would scroll to it.
    if (focusWidget() == buttons_[index]) setFocus(Qt::OtherFocusReason);
    buttons_[index]->setEnabled(false);
  }
  shown_ = number;
  UpdateReadout(mouse_);
}

void ViewerWindow::Redraw(bool thumbnails) {
  if (thumbnails) {
    const std::vector<Image>& images = view_.Histograms(model_);
    // Refilled even while the profile is on show, because ShowHistogram takes its pixmaps from
    // here once the profile is switched off.
    histograms_.clear();
    for (const Image& image : images) histograms_.push_back(ToPixmap(image));
    for (std::size_t i = 0; i < buttons_.size() && i < images.size(); ++i) {
      const QPixmap thumbnail = ToPixmap(MakeThumbnail(images[i]));
      buttons_[i]->setIcon(thumbnail.isNull() ? QIcon() : QIcon(thumbnail));
    }
  }
  main_image_->setPixmap(ToPixmap(view_.MainImage(model_, shown_)));
  UpdateReadout(mouse_);
}

// Keeps the position so that ShowHistogram and Redraw can renew the text for a new picture without
// a mouse move. A position outside the image gives an empty text, which removes the tip.
void ViewerWindow::UpdateReadout(const QPoint& position) {
  mouse_ = position;
  const QString text = QString::fromStdString(view_.Readout(model_, shown_, position.x(), position.y()));
  main_image_->setToolTip(text);
  // A tip on screen follows the mouse; otherwise the toolkit shows the new
  // text when the mouse rests.
  if (QToolTip::isVisible() && main_image_->underMouse()) {
    QToolTip::showText(main_image_->mapToGlobal(position), text, main_image_);
  }
}

// Returns true when the key is used up, and false to leave it to the toolkit. After a close
// request the viewer's keys are still used up but change nothing.
bool ViewerWindow::HandleKey(const QKeyEvent& event) {
  const ViewerKey key = KeyOf(event);
  if (key == ViewerKey::kClose) {
    // As the close box: the window asks, and stays.
    close();
    return true;
  }
  if (key == ViewerKey::kScale || key == ViewerKey::kProfile) {
    if (!close_requested_ && view_.Toggle(key, model_)) Redraw(key == ViewerKey::kScale);
    return true;
  }
  // Without buttons the count is 0 and the result -1, so thumbnail_area_ is never null below.
  const int target = HistogramAfterKey(key, shown_, static_cast<int>(buttons_.size()));
  if (target < 0) return false;
  if (close_requested_) return true;
  ShowHistogram(target);
  QScrollBar* bar = thumbnail_area_->verticalScrollBar();
  // Runs even when the target was already shown: Down on the last histogram still scrolls its
  // thumbnail back into view.
  bar->setValue(ScrollPositionShowing(target, bar->value()));  // clamped by the bar
  return true;
}

bool ViewerWindow::HandleWheel(const QWheelEvent& event) {
  if (thumbnail_area_ == nullptr) return false;
  const int delta = event.angleDelta().y();
  // A purely horizontal movement has no y part and is left to the toolkit.
  if (delta == 0) return false;
  QScrollBar* bar = thumbnail_area_->verticalScrollBar();
  // Bar values grow downwards, so pixels up are subtracted. A delta of 120 moves by one
  // kThumbnailPitch; a delta of 30 moves by a quarter of it, with any fraction of a pixel kept in
  // wheel_.
  bar->setValue(bar->value() - wheel_.PixelsUp(delta));  // clamped by the bar
  return true;
}

void ViewerWindow::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(*event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ViewerWindow::wheelEvent(QWheelEvent* event) {
  if (HandleWheel(*event)) {
    event->accept();
    return;
  }
  QWidget::wheelEvent(event);
}

// Returning true keeps the event from the watched child, so a focused button or the scroll area
// does not also act on a key or wheel movement handled here.
bool ViewerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == main_image_) {
    // The position is relative to the label, which sits at the window's origin, so it serves
    // directly as image coordinates. Mouse events are only observed and still reach the label.
    if (event->type() == QEvent::MouseMove) UpdateReadout(static_cast<QMouseEvent*>(event)->position().toPoint());
    // (-1, -1) lies outside the image and so clears the readout.
    if (event->type() == QEvent::Leave) UpdateReadout(QPoint(-1, -1));
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::KeyPress && HandleKey(*static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  if (event->type() == QEvent::Wheel && HandleWheel(*static_cast<QWheelEvent*>(event))) {
    event->accept();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
  // The window stays on screen, inert, until the program ends.
  event->ignore();
  RequestClose();
}

void ViewerWindow::RequestClose() {
  // Only the first request reaches the handler. The flag is set before the call, so CloseRequested
  // also tells of a request made before the event loop started.
  if (close_requested_) return;
  close_requested_ = true;
  if (on_close_request_) on_close_request_();
}

}  // namespace morvane
