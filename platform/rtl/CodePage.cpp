/*
 * Converts between the 8-bit code page and the UTF-16 String type. Input that passes a strict
 * UTF-8 check is decoded as UTF-8. Otherwise each byte becomes one code unit: bytes 0x80..0x9F
 * come from the Windows-1252 table, and every other byte keeps its own value. Output is always
 * UTF-8.
 */
#include "platform/rtl/CodePage.h"

namespace {

// Windows-1252's 0x80..0x9F; the undefined slots map to the C1 controls.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The lead byte gives the number of continuation bytes, and each of those must have the form
// 10xxxxxx. Overlong three- and four-byte forms, surrogates and values past U+10FFFF fail. Lead
// bytes C0, C1 and F5..FF fail at once.
bool IsValidUtf8(std::string_view Bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  const auto* end = p + Bytes.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xC2 && c <= 0xDF ? 1 : -1;
    // end - p <= extra means the sequence is cut off by the end of the input.
    if (extra < 0 || end - p <= extra) return false;
    char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace

String AnsiToString(std::string_view Bytes) {
  if (IsValidUtf8(Bytes)) return Utf8ToString(Bytes);
  String Result;
  Result.reserve(Bytes.size());
  // Only 0x80..0x9F need the table: c - 0x80 indexes its 32 slots, so 0x93 reads slot 0x13. Any
  // other byte is widened as is, so 0xE9 becomes U+00E9.
  for (unsigned char c : Bytes)
    Result.push_back(c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : static_cast<char16_t>(c));
  return Result;
}

std::string StringToAnsi(std::u16string_view Text) {
  return StringToUtf8(Text);
}
