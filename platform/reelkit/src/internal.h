// Shared state between a port's worker and the view it plays into.
#pragma once
#include "reelkit/spoolr.h"
#include <QImage>
#include <atomic>
#include <memory>
#include <mutex>

namespace reelkit {

// The newest frame of a port, and its draw callback. Written by the port, read by the view.
struct FrameSlot {
    std::mutex mu;
    QImage image;
    qint64 sequence = -1;
    SpoolrDrawFun draw = nullptr;
    void* user = nullptr;
    LONG port = -1;
    std::atomic<bool> notifyPending{false};
};

// What a view shows: the slot of the port attached to it (none when no port plays there).
struct ViewLink {
    std::mutex mu;
    std::shared_ptr<FrameSlot> slot;
};

void RegisterView(HWND hWnd, const std::shared_ptr<ViewLink>& link);
void UnregisterView(HWND hWnd);
std::shared_ptr<ViewLink> FindView(HWND hWnd);

} // namespace reelkit
