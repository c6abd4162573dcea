#pragma once
// Dialogs answered by the test: scripted inputs, file choices and fonts; every box shown is kept.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"

namespace leafloom::testsupport {

class FakeDialogs : public IDialogs {
 public:
  struct Box {
    std::string Title;
    std::string Text;
  };
  struct Input {
    std::string Caption;
    std::string Prompt;
    std::string Default;
  };

  /// Answers of the input boxes in order; nullopt cancels.
  std::deque<std::optional<std::string>> Inputs;
  /// What the file dialog returns (empty: cancelled).
  std::vector<std::string> Files;
  /// Runs while the file dialog is open, as events would.
  std::function<void()> WhileFileDialogOpen;
  /// The font the font dialog returns, or nullopt to cancel.
  std::optional<TFont> FontChoice;

  std::vector<Input> InputsShown;
  std::vector<Box> Messages;
  std::vector<Box> Errors;
  std::vector<TFont> FontsShown;
  std::vector<TOpenDialog> FileDialogsShown;

  std::vector<std::string> OpenFiles(const TOpenDialog& dialog) override {
    FileDialogsShown.push_back(dialog);
    if (WhileFileDialogOpen) WhileFileDialogOpen();
    return Files;
  }
  bool ChooseFont(TFont& font) override {
    FontsShown.push_back(font);
    if (!FontChoice) return false;
    font = *FontChoice;
    return true;
  }
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText) override {
    InputsShown.push_back({caption, prompt, defaultText});
    if (Inputs.empty()) {
      ADD_FAILURE() << "unexpected input box " << caption;
      return std::nullopt;
    }
    std::optional<std::string> answer = Inputs.front();
    Inputs.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& title, const std::string& text) override {
    Messages.push_back({title, text});
  }
  void ShowError(const std::string& title, const std::string& text) override {
    Errors.push_back({title, text});
  }
};

}  // namespace leafloom::testsupport
