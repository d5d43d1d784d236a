// The modal questions the GUI asks: open and save dialogs, a Yes/No box and
// a message box. They sit behind an interface so that tests answer them
// instead of a user, and any question a test did not expect fails it.
#pragma once

#include <string>

class QWidget;

namespace morvane {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // Open-file dialog with no preset name and no type filter; the chosen
  // full path, or "" when cancelled.
  virtual std::string AskOpenFile(QWidget* parent, const std::string& title) = 0;
  // Save-file dialog with no preset name, no type filter and no question
  // when the file exists; the chosen full path, or "" when cancelled.
  virtual std::string AskSaveFile(QWidget* parent, const std::string& title) = 0;
  // Message box with Yes and No; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const std::string& title, const std::string& text) = 0;
  // Message box with OK and no icon.
  virtual void ShowMessage(QWidget* parent, const std::string& title, const std::string& text) = 0;
};

// The real dialogs of the toolkit.
class QtPrompts final : public Prompts {
 public:
  std::string AskOpenFile(QWidget* parent, const std::string& title) override;
  std::string AskSaveFile(QWidget* parent, const std::string& title) override;
  bool AskYesNo(QWidget* parent, const std::string& title, const std::string& text) override;
  void ShowMessage(QWidget* parent, const std::string& title, const std::string& text) override;
};

}  // namespace morvane
