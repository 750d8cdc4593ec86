/*
 * Looks a resource up by scanning the embedded table in order up to its null-name row, comparing
 * upper-cased names; the first match wins.
 */
#include "platform/os/Resources.h"

std::span<const std::uint8_t> FindResourceData(const String& Name) {
  const String wanted = UpperCaseUnits(Name);
  if (vlrv2ResourceTable) {
    for (const TResourceEntry* entry = vlrv2ResourceTable; entry->Name; ++entry)
      if (UpperCaseUnits(Utf8ToString(entry->Name)) == wanted)
        return {entry->Begin, static_cast<std::size_t>(entry->End - entry->Begin)};
  }
  throw EResNotFound(u"Resource " + Name + u" not found");
}
