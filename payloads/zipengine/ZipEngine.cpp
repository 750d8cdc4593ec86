#include "payloads/zipengine/ZipEngineApi.h"

int32_t ZipEngineVersion(void) {
  return ZIPENGINE_VERSION;
}
