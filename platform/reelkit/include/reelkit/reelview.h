// The view of Reelkit: a widget that shows the newest frame of the port playing into its handle
// and runs that port's draw callback over it. Only the UI thread touches it; the ports reach it
// through its window handle (posted repaint messages), a locked frame snapshot and, where the
// view allows it, its surface: a window of its own over the widget whose pixels the port decodes
// frames into while the view is on screen, so that a frame is not copied once more on the UI
// thread.
#pragma once
#include "spoolr.h"
#include <vplat/msgwindow.h>
#include <QImage>
#include <QWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <cstdint>
#include <memory>
#include <vector>

namespace reelkit { struct ViewLink; }

class QBackingStore;

class REELKIT_API CReelView : public QWidget, public CMsgReceiver {
    Q_OBJECT
public:
    explicit CReelView(QWidget* parent = nullptr);
    ~CReelView() override;

    HWND GetHwnd() const { return GetSafeHwnd(); }
    // Frames painted so far (tests, statistics).
    quint64 PaintedFrames() const { return m_painted; }
    // Sequence number of the frame painted last (-1 before any).
    qint64 LastPaintedSequence() const { return m_lastSequence; }
    // Size in device pixels at which a frame was last put on screen: flushed from the surface or
    // painted into the view's window (empty before any and from a resize until the new size is
    // flushed or painted; grabs and renders do not count). Set with LastPaintedSequence on the UI
    // thread, after the pixels are there.
    QSize LastShownSize() const { return m_lastShownSize; }

    // Lets frames be shown through a surface. Only for a view whose painting while a port plays
    // is the frame and the port's overlay: what a subclass paints itself then stays under the
    // surface. Off by default.
    void SetSurfaceEnabled(bool on);

    // The window that shows the frames while the view is on screen (null before the first frame
    // shown, or where the platform gives no such window); it takes no input.
    QWindow* SurfaceWindow() const { return m_surface; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Size of the widget in device pixels.
    QSize PaintSize() const;
    // The surface: made on the first frame shown on screen; false where it cannot be.
    bool MakeSurface();
    void DropSurface();
    // Sets the surface's pixels to its window's size (with the surface lock held).
    bool AttachSurfacePixels();
    // Shows the frame in the surface with the overlay over it: the frame the port decoded there,
    // or the slot's (decoded here) when the surface has none. False when there is nothing to show.
    // Without wait, a port busy writing the next frame is left to finish (its notice follows).
    bool PresentSurface(bool wait = true);
    void FlushSurface();
    // Hides the surface: the view paints the frames itself until a flush shows the surface again.
    void HideSurface();
    // Hands the pixels to the window system and begins painting again (surface lock held).
    void FlushSurfaceLocked();
    // Puts the frame in the surface again and the overlay over it (the overlay changed).
    void RefreshSurface();

    class CSurfaceWindow;
    QWindow* m_surface = nullptr; // a CSurfaceWindow, owned by m_surfaceBox
    QWidget* m_surfaceBox = nullptr;
    std::unique_ptr<QBackingStore> m_surfaceStore;
    bool m_surfaceEnabled = false;
    bool m_surfaceFailed = false;
    // A repaint asked for while frames come is left to the next frame; this timer does it when
    // none comes.
    QTimer* m_surfaceRefresh = nullptr;
    QElapsedTimer m_sinceFrame;
    qint64 m_surfaceShown = -1; // the frame flushed to the surface last (-1: none since shown)

    std::shared_ptr<reelkit::ViewLink> m_link;
    quint64 m_painted = 0;
    qint64 m_lastSequence = -1;
    QSize m_lastShownSize;
    // A frame decoded again for a view that grew past the size it was decoded at (a paused
    // picture shown larger): kept while the frame and the size stay.
    std::shared_ptr<const std::vector<std::uint8_t>> m_regrownFrom;
    QImage m_regrown;
};

// Message posted to a view when its port has a new frame (wParam port).
constexpr UINT WM_REELKIT_NEWFRAME = WM_USER + 0x3A0;
