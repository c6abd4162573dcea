#pragma once
// The dialogs of IDialogs as Qt shows them.

#include "app/Dialogs.h"

class QFont;
class QWidget;

namespace leafloom {

class TQtDialogs : public IDialogs {
 public:
  /// parent (borrowed) owns the file and font dialogs; boxes are centred on the screen.
  explicit TQtDialogs(QWidget* parent) : parent_(parent) {}

  std::vector<std::string> OpenFiles(const TOpenDialog& dialog) override;
  bool ChooseFont(TFont& font) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText) override;
  void ShowMessage(const std::string& title, const std::string& text) override;
  void ShowError(const std::string& title, const std::string& text) override;

 private:
  QWidget* parent_;
};

/// The Qt font for a font description, and a description updated from a Qt font (colour,
/// character set and font file are kept from `base`, since Qt's dialog does not choose them).
QFont QFontFrom(const TFont& font);
TFont TFontFrom(const QFont& font, const TFont& base);

}  // namespace leafloom
