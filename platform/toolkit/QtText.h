// String <-> QString at the toolkit's edge.
#pragma once

#include <QString>

#include "platform/rtl/SysUtils.h"

// Copies the UTF-16 units one for one, with no re-encoding.
inline QString ToQString(const String& Text) {
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Copies exactly size() units out of the QString's UTF-16 buffer.
inline String FromQString(const QString& Text) {
  return String(reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::size_t>(Text.size()));
}
