/*
 * Splits the filter at each "|", alternating between description and pattern, and builds Qt's
 * ";;"-joined filter string.
 */
#include "app/Dialogs.h"

#include <cstddef>

namespace leafloom {

std::string QtFileFilter(const std::string& filter) {
  std::string out;
  std::size_t start = 0;
  bool isPattern = false;
  // Using <= lets a trailing empty field still be visited; "txt|*.txt" becomes "txt (*.txt)" and
  // "a|*.a;*.b" becomes "a (*.a *.b)".
  while (start <= filter.size()) {
    std::size_t end = filter.find('|', start);
    if (end == std::string::npos) end = filter.size();
    std::string part = filter.substr(start, end - start);
    if (isPattern) {
      for (char& c : part) {
        if (c == ';') c = ' ';
      }
      out += " (" + part + ")";
    } else {
      if (!out.empty()) out += ";;";
      out += part;
    }
    isPattern = !isPattern;
    start = end + 1;
  }
  return out;
}

}  // namespace leafloom
