// Internal: runs a job on the thread of a QObject and waits for its result, with the same
// release rules as a cross-thread SendMessage (pending sends, shutdown).
#pragma once
#include "vplat/wintypes.h"
#include <functional>

class QObject;

namespace vmsg_detail {
// Direct call when target lives on the calling thread; 0 when the program stops or the target's
// thread drops the job.
LRESULT CallOnThread(QObject* target, std::function<LRESULT()> job);
} // namespace vmsg_detail
