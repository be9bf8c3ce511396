// Shared state between a port's worker and the view it plays into.
#pragma once
#include "reelkit/spoolr.h"
#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace reelkit {

// The newest frame of a port, and its draw callback. Written by the port, read by the view.
struct FrameSlot {
    std::mutex mu;
    QImage image;      // decoded at the size the view paints (see ViewLink::paintSize); null when
                       // the frame went straight into the view's surface
    QSize fullSize;    // the frame's own size
    // The frame's JPEG while image is a reduced decode of it or none (null when image has the
    // full size): grabs, snapshots and a view grown since decode it again.
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg;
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
    // The view's size in device pixels (width << 16 | height; 0 unknown), set by the view on the
    // UI thread: the port decodes frames no larger than needed to cover it.
    std::atomic<std::uint32_t> paintSize{0};

    // The view's surface: the pixels of its own on-screen window, which the port decodes frames
    // straight into, saving a copy of every frame on the UI thread. The port writes them, and the
    // view paints the overlay over them, resizes or flushes them, only with surfaceMu held; bits
    // is null while the view has no surface (the port then hands it decoded pictures).
    std::mutex surfaceMu;
    uchar* surfaceBits = nullptr;
    QSize surfaceSize;            // device pixels
    qsizetype surfaceBytesPerLine = 0;
    QImage::Format surfaceFormat = QImage::Format_RGB32;
    qint64 surfaceSequence = -1;  // the frame in the surface (-1: none yet, or no longer valid)
    // The surface holds the slot's frame put there by the view, not one the port decoded there:
    // a port that wrote a frame and has not yet published it may see it replaced by the older
    // frame of the slot (the view resized or refreshed meanwhile); the view then puts the slot's
    // frame there again once the slot holds another.
    bool surfaceFromSlot = false;

    // The surface's pixels as a picture that paints into them (surfaceMu held, surfaceBits set).
    QImage SurfaceImage() const
    {
        return QImage(surfaceBits, surfaceSize.width(), surfaceSize.height(), surfaceBytesPerLine, surfaceFormat);
    }
};

inline std::uint32_t PackSize(const QSize& s)
{
    if (s.isEmpty() || s.width() > 0xFFFF || s.height() > 0xFFFF)
        return 0;
    return std::uint32_t(s.width()) << 16 | std::uint32_t(s.height());
}
inline QSize UnpackSize(std::uint32_t v) { return QSize(int(v >> 16), int(v & 0xFFFF)); }

void RegisterView(HWND hWnd, const std::shared_ptr<ViewLink>& link);
void UnregisterView(HWND hWnd);
std::shared_ptr<ViewLink> FindView(HWND hWnd);

} // namespace reelkit
