// The system's 8-bit ("ANSI") code page. On Linux that is UTF-8; bytes that
// are not valid UTF-8 are read as Windows-1252 so that no character is lost.
#pragma once

#include "platform/rtl/SysUtils.h"

String AnsiToString(std::string_view Bytes);
// Characters the code page cannot hold (lone surrogates) become "?".
std::string StringToAnsi(std::u16string_view Text);
