// The Reelkit view: paints the newest frame of its port and the port's overlay on the UI thread.
#include "reelkit/reelview.h"
#include "internal.h"
#include <QPaintEvent>
#include <QPainter>

using reelkit::FrameSlot;
using reelkit::ViewLink;

CReelView::CReelView(QWidget* parent)
    : QWidget(parent), CMsgReceiver(this), m_link(std::make_shared<ViewLink>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    reelkit::RegisterView(GetSafeHwnd(), m_link);
}

CReelView::~CReelView()
{
    DetachMessages();
    reelkit::UnregisterView(GetSafeHwnd());
    std::lock_guard<std::mutex> lk(m_link->mu);
    m_link->slot.reset();
}

LRESULT CReelView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_REELKIT_NEWFRAME) {
        std::shared_ptr<FrameSlot> slot;
        {
            std::lock_guard<std::mutex> lk(m_link->mu);
            slot = m_link->slot;
        }
        if (slot)
            slot->notifyPending = false;
        update();
        return 0;
    }
    return CMsgReceiver::OnMessage(msg, wParam, lParam);
}

void CReelView::paintEvent(QPaintEvent*)
{
    // Snapshot under the locks; painting and the overlay run without them.
    QImage image;
    qint64 sequence = -1;
    SpoolrDrawFun draw = nullptr;
    void* user = nullptr;
    LONG port = -1;
    {
        std::lock_guard<std::mutex> lk(m_link->mu);
        if (m_link->slot) {
            std::lock_guard<std::mutex> g(m_link->slot->mu);
            image = m_link->slot->image;
            sequence = m_link->slot->sequence;
            draw = m_link->slot->draw;
            user = m_link->slot->user;
            port = m_link->slot->port;
        }
    }
    QPainter painter(this);
    if (image.isNull()) {
        painter.fillRect(rect(), Qt::black);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect(), image);
        if (sequence != m_lastSequence) {
            ++m_painted;
            m_lastSequence = sequence;
        }
    }
    if (draw && port >= 0) {
        painter.save();
        draw(port, &painter, user);
        painter.restore();
    }
}
