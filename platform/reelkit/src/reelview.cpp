// The Reelkit view: paints the newest frame of its port and the port's overlay on the UI thread.
#include "reelkit/reelview.h"
#include "internal.h"
#include <QPaintEvent>
#include <QPainter>
#include <vplat/picture.h>
#include <algorithm>

using reelkit::FrameSlot;
using reelkit::ViewLink;

CReelView::CReelView(QWidget* parent)
    : QWidget(parent), CMsgReceiver(this), m_link(std::make_shared<ViewLink>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_link->paintSize = reelkit::PackSize(PaintSize());
    reelkit::RegisterView(GetSafeHwnd(), m_link);
}

QSize CReelView::PaintSize() const
{
    return size() * devicePixelRatio();
}

void CReelView::resizeEvent(QResizeEvent* e)
{
    m_link->paintSize = reelkit::PackSize(PaintSize());
    QWidget::resizeEvent(e);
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
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg;
    QSize fullSize;
    qint64 sequence = -1;
    SpoolrDrawFun draw = nullptr;
    void* user = nullptr;
    LONG port = -1;
    {
        std::lock_guard<std::mutex> lk(m_link->mu);
        if (m_link->slot) {
            std::lock_guard<std::mutex> g(m_link->slot->mu);
            image = m_link->slot->image;
            jpeg = m_link->slot->jpeg;
            fullSize = m_link->slot->fullSize;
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
        // The port decodes frames at the size painted here, so they mostly go on unscaled. A view
        // grown past the decoded size (a paused frame, a pane made larger) decodes the frame
        // again rather than blowing up the small picture.
        const QSize target = PaintSize();
        if (jpeg && (image.width() < target.width() || image.height() < target.height())
            && (image.width() < fullSize.width() || image.height() < fullSize.height())) {
            if (m_regrownFrom != jpeg || m_regrown.width() < std::min(target.width(), fullSize.width())
                || m_regrown.height() < std::min(target.height(), fullSize.height())) {
                m_regrown = QImage();
                if (vpic::DecodeJpegScaledInto(jpeg->data(), jpeg->size(), target, m_regrown))
                    m_regrownFrom = jpeg;
                else
                    m_regrownFrom.reset();
            }
            if (m_regrownFrom == jpeg)
                image = m_regrown;
        } else if (m_regrownFrom) {
            m_regrownFrom.reset();
            m_regrown = QImage();
        }
        if (image.size() == target) {
            image.setDevicePixelRatio(devicePixelRatio());
            painter.drawImage(QPoint(0, 0), image);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(rect(), image);
        }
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
