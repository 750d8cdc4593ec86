// The work events of the download client.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rtl/SysUtils.h"

enum TWorkMode { wmRead, wmWrite };

// Before a body: the announced total, or 0 when the answer announces none.
using TWorkBeginEvent = std::function<void(TObject* ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
// Per block received: the count since the begin event.
using TWorkEvent = std::function<void(TObject* ASender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
// After the body, also when reading it failed.
using TWorkEndEvent = std::function<void(TObject* ASender, TWorkMode AWorkMode)>;
// While a transfer waits for data: how long nothing has arrived.
using TWorkIdleEvent = std::function<void(TObject* ASender, std::int64_t AQuietMilliseconds)>;
