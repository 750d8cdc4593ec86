// Writing the embedded payloads beside the executable.
#pragma once

#include "platform/rtl/SysUtils.h"

// The directory of the running executable, ending in "/".
String ExeDir();

// Writes the embedded resource ResourceName as FileName beside the
// executable, unless a regular file with exactly its bytes is already there.
// Anything else at that name (other bytes, a link, a FIFO) is replaced, and
// the name never holds a partly written file. Raises EResNotFound for a
// missing resource and EFCreateError or EWriteError when writing fails.
void ExtractPayload(const String& ResourceName, const String& FileName, unsigned Mode);
