// Files embedded in the executable at build time (see cmake/Vlrv2Embed.cmake).
#pragma once

#include <cstdint>
#include <span>

#include "platform/rtl/SysUtils.h"

struct TResourceEntry {
  const char* Name;
  const unsigned char* Begin;
  const unsigned char* End;
};

// The table is generated per executable and ends with a null row. It is weak
// so that programs without embedded files still link; they find nothing.
extern "C" __attribute__((weak)) const TResourceEntry vlrv2ResourceTable[];

// The bytes of the named resource, the name matched ignoring case. Raises
// EResNotFound ("Resource NAME not found") when there is none.
std::span<const std::uint8_t> FindResourceData(const String& Name);
