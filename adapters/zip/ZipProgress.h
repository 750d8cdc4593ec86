// The progress reports of the ZIP component.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rtl/SysUtils.h"

enum TZipProgressType : int {
  NewFile = 0,
  ProgressUpdate = 1,
  EndOfItem = 2,
  EndOfBatch = 3,
  TotalFiles2Process = 4,
  TotalSize2Process = 5,
  NewExtra = 6,
  ExtraUpdate = 7,
};

class TZMProgressDetails {
public:
  TZipProgressType Order = NewFile;
  String ItemName;
  std::int64_t ItemSize = 0;      // the entry's uncompressed size
  std::int64_t ItemPosition = 0;  // bytes of the entry done so far
  std::int64_t TotalCount = 0;
  std::int64_t TotalSize = 0;

  // 100 * ItemPosition div ItemSize, truncated; 0 unless both are above 0.
  int ItemPerCent() const {
    return ItemPosition > 0 && ItemSize > 0 ? static_cast<int>(100 * ItemPosition / ItemSize) : 0;
  }
};

using TZMProgressEvent = std::function<void(TObject* Sender, const TZMProgressDetails& Details)>;
