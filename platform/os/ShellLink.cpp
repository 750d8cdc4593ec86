#include "platform/os/ShellLink.h"

#include <algorithm>

#include "platform/os/VerifiedFile.h"

namespace {

// Header flags.
constexpr std::uint32_t HasLinkInfo = 0x02;
constexpr std::uint32_t HasName = 0x04;
constexpr std::uint32_t HasWorkingDir = 0x10;
constexpr std::uint32_t HasArguments = 0x20;
constexpr std::uint32_t IsUnicode = 0x80;

constexpr std::uint32_t HeaderSize = 0x4C;
constexpr std::uint32_t LinkInfoHeaderSize = 0x24;  // with the UTF-16 path offsets
constexpr std::uint32_t VolumeIDAndLocalBasePath = 0x01;
constexpr std::uint32_t DriveFixed = 3;
constexpr std::uint32_t ShowNormal = 1;

void Put16(TBytes& Out, std::uint16_t Value) {
  Out.push_back(static_cast<std::uint8_t>(Value));
  Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

void Put32(TBytes& Out, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

void PutZeros(TBytes& Out, std::size_t Count) { Out.insert(Out.end(), Count, 0); }

void PutUtf16(TBytes& Out, std::u16string_view Text) {
  for (char16_t c : Text) Put16(Out, static_cast<std::uint16_t>(c));
}

void Patch32(TBytes& Out, std::size_t At, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Out[At + i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

// A StringData field: a count of UTF-16 units, then the units, no
// terminator. The count is 16 bits wide.
void PutStringData(TBytes& Out, const String& Text) {
  const std::size_t count = std::min<std::size_t>(Text.size(), 0xFFFF);
  Put16(Out, static_cast<std::uint16_t>(count));
  PutUtf16(Out, std::u16string_view(Text).substr(0, count));
}

void PutLinkInfo(TBytes& Out, const String& Path) {
  const std::size_t start = Out.size();
  Put32(Out, 0);  // size, patched below
  Put32(Out, LinkInfoHeaderSize);
  Put32(Out, VolumeIDAndLocalBasePath);
  Put32(Out, LinkInfoHeaderSize);  // the volume ID follows the header
  const std::size_t localBasePathOffset = Out.size();
  Put32(Out, 0);
  Put32(Out, 0);  // no network location
  const std::size_t commonPathSuffixOffset = Out.size();
  Put32(Out, 0);
  const std::size_t localBasePathUnicodeOffset = Out.size();
  Put32(Out, 0);
  const std::size_t commonPathSuffixUnicodeOffset = Out.size();
  Put32(Out, 0);

  // Volume ID of a fixed drive with an empty label.
  Put32(Out, 0x11);
  Put32(Out, DriveFixed);
  Put32(Out, 0);     // serial number
  Put32(Out, 0x10);  // label offset
  Out.push_back(0);

  // The ANSI copy of the path is in the system code page, UTF-8 here.
  Patch32(Out, localBasePathOffset, static_cast<std::uint32_t>(Out.size() - start));
  const std::string ansi = StringToUtf8(Path);
  Out.insert(Out.end(), ansi.begin(), ansi.end());
  Out.push_back(0);
  Patch32(Out, commonPathSuffixOffset, static_cast<std::uint32_t>(Out.size() - start));
  Out.push_back(0);
  Patch32(Out, localBasePathUnicodeOffset, static_cast<std::uint32_t>(Out.size() - start));
  PutUtf16(Out, Path);
  Put16(Out, 0);
  Patch32(Out, commonPathSuffixUnicodeOffset, static_cast<std::uint32_t>(Out.size() - start));
  Put16(Out, 0);
  Patch32(Out, start, static_cast<std::uint32_t>(Out.size() - start));
}

}  // namespace

TBytes TShellLink::Bytes() const {
  std::uint32_t flags = IsUnicode;
  if (!FPath.empty()) flags |= HasLinkInfo;
  if (!FDescription.empty()) flags |= HasName;
  if (!FWorkingDirectory.empty()) flags |= HasWorkingDir;
  if (!FArguments.empty()) flags |= HasArguments;

  TBytes out;
  Put32(out, HeaderSize);
  // The shell-link class identifier 00021401-0000-0000-C000-000000000046.
  const std::uint8_t clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  out.insert(out.end(), clsid, clsid + 16);
  Put32(out, flags);
  Put32(out, 0);      // file attributes
  PutZeros(out, 24);  // creation, access and write times
  Put32(out, 0);      // file size
  Put32(out, 0);      // icon index
  Put32(out, ShowNormal);
  Put16(out, 0);      // hot key
  PutZeros(out, 10);  // reserved

  if (flags & HasLinkInfo) PutLinkInfo(out, FPath);
  // String data in the format's fixed order.
  if (flags & HasName) PutStringData(out, FDescription);
  if (flags & HasWorkingDir) PutStringData(out, FWorkingDirectory);
  if (flags & HasArguments) PutStringData(out, FArguments);
  Put32(out, 0);  // terminal block of the extra data
  return out;
}

void TShellLink::Save(const String& FileName) const {
  const TBytes bytes = Bytes();
  WriteFileAtomically(FileName, bytes, 0644);
}
