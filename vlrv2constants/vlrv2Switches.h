// The product-wide command-line switches, the choice of deployment server
// and the diagnostic log.
#pragma once

#include <cstdint>

#include "platform/rtl/SysUtils.h"

enum TProductSwitch : std::uint8_t {
  swNoWebInterface,
  swLogLevel0,
  swLogLevel1,
  swDev,
  swStaging,
  swFixedMonitor,
  swNoUpdates,
  swGenHlpFiles,
};

// A set of switches, one bit per element.
class TProductSwitches {
public:
  bool Contains(TProductSwitch Switch) const { return (FBits >> Switch) & 1u; }
  void Include(TProductSwitch Switch) { FBits = static_cast<std::uint8_t>(FBits | (1u << Switch)); }
  std::uint8_t Bits() const { return FBits; }
  void Reset() { FBits = 0; }

private:
  std::uint8_t FBits = 0;
};
static_assert(sizeof(TProductSwitches) == 1);

// The switch texts in bit order.
extern const char16_t* const SwitchTexts[8];

// Filled once at start-up by ParseSwitches; only ParseSwitches adds to it.
extern TProductSwitches ProductSwitches;

// Adds every switch whose text occurs (case-sensitively) inside any
// command-line parameter after the program's own path.
void ParseSwitches();

// The base URL of the selected environment, without a trailing "/":
// staging wins over development, production otherwise.
String GetServerBaseURL();

// The log file of the second channel: "vlrv2setup.log" beside the executable.
String LogFileName();

// Writes Text as one line to the console channel (standard output) when
// swLogLevel0 is set and to the log file when swLogLevel1 is set. Raises
// EInOutError when a write fails.
void LogLine(const String& Text);
