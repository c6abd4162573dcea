#pragma once
// The window's fixed texts and the error-box text rule; free of Qt.

#include <cstdint>
#include <string>
#include <string_view>

namespace leafloom {

/// The text of the error box for an error message: "." is appended when the last byte sorts
/// after "." (so "Disk full" gains one, "Disk full." and "(5)" do not).
std::string ErrorBoxText(std::string_view message);

/// The instructions, 18 lines, each ended by CR LF.
const std::string& InstructionsText();

/// The maker's credit: name with postal address in brackets, CR LF, a space and an e-mail address.
const std::string& AboutText();

/// "宽" + n + "象素", the caption of the width command after a width was entered.
std::string WidthCaption(std::int32_t n);
/// "高" + n + "象素".
std::string HeightCaption(std::int32_t n);
/// "自动分卷（" + n + "页/卷）".
std::string VolumeCaption(std::int32_t n);

}  // namespace leafloom
