#pragma once
// The platform dialogs the window uses, behind one interface so that tests can answer them.
// Texts are UTF-8; file names are the file system's own bytes.

#include <optional>
#include <string>
#include <vector>

#include "platform/Font.h"

namespace leafloom {

/// The file-open dialog's settings and its list of chosen files.
struct TOpenDialog {
  std::string Filter = "txt|*.txt";  ///< description|pattern pairs, "|"-separated
  bool AllowMultiSelect = true;
  bool FileMustExist = true;
  bool HideReadOnly = true;
  bool EnableSizing = true;
  std::vector<std::string> Files;  ///< emptied whenever the dialog opens
};

/// The font dialog keeps the font chosen in it for the next time it opens.
struct TFontDialog {
  TFont Font;
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  /// The chosen files in order; empty when the dialog was cancelled.
  virtual std::vector<std::string> OpenFiles(const TOpenDialog& dialog) = 0;
  /// Shows the font dialog opened on font; a confirmed choice is written back into font.
  virtual bool ChooseFont(TFont& font) = 0;
  /// The edited text on "OK" (at most 255 characters); none when the box was cancelled, so
  /// that a cancelled question changes nothing.
  virtual std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& defaultText) = 0;
  /// A message box with one "OK" button and no icon.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  /// The standard error box: error icon, one "OK" button.
  virtual void ShowError(const std::string& title, const std::string& text) = 0;
};

/// Turns "desc|pattern|desc|pattern" into Qt's "desc (pattern);;desc (pattern)"; patterns
/// separated by ";" become space-separated.
std::string QtFileFilter(const std::string& filter);

}  // namespace leafloom
