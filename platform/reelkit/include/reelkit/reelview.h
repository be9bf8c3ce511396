// The view of Reelkit: a widget that shows the newest frame of the port playing into its handle
// and runs that port's draw callback over it. Only the UI thread touches it; the ports reach it
// through its window handle (posted repaint messages) and a locked frame snapshot.
#pragma once
#include "spoolr.h"
#include <vplat/msgwindow.h>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

namespace reelkit { struct ViewLink; }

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

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Size of the widget in device pixels.
    QSize PaintSize() const;

    std::shared_ptr<reelkit::ViewLink> m_link;
    quint64 m_painted = 0;
    qint64 m_lastSequence = -1;
    // A frame decoded again for a view that grew past the size it was decoded at (a paused
    // picture shown larger): kept while the frame and the size stay.
    std::shared_ptr<const std::vector<std::uint8_t>> m_regrownFrom;
    QImage m_regrown;
};

// Message posted to a view when its port has a new frame (wParam port).
constexpr UINT WM_REELKIT_NEWFRAME = WM_USER + 0x3A0;
