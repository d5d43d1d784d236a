#include "viewer/qt/prompts.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace morvane {
namespace {

QString Text(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }

// Paths go back in the file system's own encoding.
std::string Path(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// The toolkit's own file dialogs: a desktop's native ones may need the glib
// event loop, which the viewer does not use.
std::string QtPrompts::AskOpenFile(QWidget* parent, const std::string& title) {
  return Path(QFileDialog::getOpenFileName(parent, Text(title), QString(), QString(), nullptr,
                                           QFileDialog::DontUseNativeDialog));
}

std::string QtPrompts::AskSaveFile(QWidget* parent, const std::string& title) {
  return Path(QFileDialog::getSaveFileName(parent, Text(title), QString(), QString(), nullptr,
                                           QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog));
}

bool QtPrompts::AskYesNo(QWidget* parent, const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, Text(title), Text(text), QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtPrompts::ShowMessage(QWidget* parent, const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, Text(title), Text(text), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace morvane
