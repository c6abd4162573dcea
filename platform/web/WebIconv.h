#pragma once
// The browser build's iconv. Emscripten's C library decodes GB18030 (the ANSI code page) but
// cannot encode it, so these take the place of iconv_open, iconv and iconv_close in CodePage.cpp:
// GB18030 both ways from tables made from the native C library's own (web/MakeGb18030Tables.cpp),
// the Unicode forms by hand, and every other encoding decoded by the C library's iconv. Same
// calls, same results and errno values as the native iconv for the conversions CodePage makes.

#include <iconv.h>

#include <cstddef>

namespace leafloom {

/// As ::iconv_open; `to` must be GB18030 or a Unicode form (UTF-8, UTF-16LE/BE, UTF-32LE/BE).
iconv_t iconv_open(const char* to, const char* from);
/// As ::iconv: stops at the first character that does not decode (EILSEQ), is cut at the end
/// (EINVAL) or does not fit (E2BIG), with the pointers after the last whole character.
std::size_t iconv(iconv_t cd, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft);
int iconv_close(iconv_t cd);

}  // namespace leafloom
