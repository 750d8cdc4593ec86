// The C interface of the ZIP engine library. The setup loads the library at
// run time and looks these symbols up by name.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The engine version the ZIP component expects.
#define ZIPENGINE_VERSION 190

#define ZIPENGINE_EXPORT __attribute__((visibility("default")))

// The engine's version number.
ZIPENGINE_EXPORT int32_t ZipEngineVersion(void);
typedef int32_t (*TZipEngineVersion)(void);

#ifdef __cplusplus
}
#endif
