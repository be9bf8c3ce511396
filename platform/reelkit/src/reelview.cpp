// The Reelkit view: paints the newest frame of its port and the port's overlay on the UI thread.
#include "reelkit/reelview.h"
#include "internal.h"
#include <QBackingStore>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <vplat/picture.h>
#include <algorithm>
#include <functional>

using reelkit::FrameSlot;
using reelkit::ViewLink;

// The surface's window: raster, without input (clicks reach the view under it); an expose shows
// the surface's pixels again.
class CReelView::CSurfaceWindow : public QWindow {
public:
    explicit CSurfaceWindow(std::function<void()> onExpose) : m_onExpose(std::move(onExpose))
    {
        setSurfaceType(QSurface::RasterSurface);
        setFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        if (isExposed())
            m_onExpose();
    }

private:
    std::function<void()> m_onExpose;
};

namespace {

// What a view shows of its port's slot, taken under the locks (painting runs without them).
struct ShownFrame {
    bool playing = false; // a port plays into the view
    QImage image;
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg;
    QSize fullSize;
    qint64 sequence = -1;
    SpoolrDrawFun draw = nullptr;
    void* user = nullptr;
    LONG port = -1;
};

ShownFrame TakeShownFrame(ViewLink& link)
{
    ShownFrame f;
    std::lock_guard<std::mutex> lk(link.mu);
    if (!link.slot)
        return f;
    std::lock_guard<std::mutex> g(link.slot->mu);
    f.playing = true;
    f.image = link.slot->image;
    f.jpeg = link.slot->jpeg;
    f.fullSize = link.slot->fullSize;
    f.sequence = link.slot->sequence;
    f.draw = link.slot->draw;
    f.user = link.slot->user;
    f.port = link.slot->port;
    return f;
}

// How long a repaint waits for the next frame to draw the overlay before the view draws it.
constexpr int kFrameDueMs = 200;

// Platforms whose raster windows nest in a widget's window and whose backing stores paint into
// plain images.
bool SurfacePlatform()
{
    static const bool ok = [] {
        const QString name = QGuiApplication::platformName();
        return name == QLatin1String("xcb") || name == QLatin1String("offscreen");
    }();
    return ok;
}

} // namespace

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
    // Nothing is on screen at the new size until a flush of the surface or a paint of the view
    // puts a frame there.
    m_lastShownSize = QSize();
    if (m_surface) {
        m_surfaceBox->setGeometry(rect());
        bool ok = false;
        {
            std::lock_guard<std::mutex> lk(m_link->surfaceMu);
            m_surfaceStore->endPaint();
            m_surfaceStore->resize(size());
            ok = AttachSurfacePixels();
        }
        if (!ok)
            DropSurface();
        else if (m_surfaceBox->isVisible() && !PresentSurface())
            HideSurface();
    }
    QWidget::resizeEvent(e);
}

CReelView::~CReelView()
{
    DropSurface();
    DetachMessages();
    reelkit::UnregisterView(GetSafeHwnd());
    std::lock_guard<std::mutex> lk(m_link->mu);
    m_link->slot.reset();
}

void CReelView::SetSurfaceEnabled(bool on)
{
    m_surfaceEnabled = on;
    if (!on && m_surface) {
        DropSurface();
        update();
    }
}

bool CReelView::MakeSurface()
{
    if (m_surface)
        return true;
    if (!m_surfaceEnabled || m_surfaceFailed || !SurfacePlatform() || !isVisible() || size().isEmpty())
        return false;
    m_surface = new CSurfaceWindow([this] { FlushSurface(); });
    m_surfaceBox = QWidget::createWindowContainer(m_surface, this);
    m_surfaceBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_surfaceBox->setFocusPolicy(Qt::NoFocus);
    m_surfaceBox->setGeometry(rect());
    m_surfaceBox->hide(); // shown with its first frame
    if (!m_surfaceRefresh) {
        m_surfaceRefresh = new QTimer(this);
        m_surfaceRefresh->setSingleShot(true);
        connect(m_surfaceRefresh, &QTimer::timeout, this, [this] { RefreshSurface(); });
    }
    m_surfaceStore = std::make_unique<QBackingStore>(m_surface);
    m_surfaceStore->resize(size());
    bool ok = false;
    {
        std::lock_guard<std::mutex> lk(m_link->surfaceMu);
        ok = AttachSurfacePixels();
    }
    if (!ok) {
        DropSurface();
        m_surfaceFailed = true; // no image to paint into here: the view paints frames itself
    }
    return ok;
}

bool CReelView::AttachSurfacePixels()
{
    m_surfaceStore->beginPaint(QRect(QPoint(0, 0), size()));
    auto* device = m_surfaceStore->paintDevice();
    auto* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const bool ok = image && !image->isNull()
        && (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32
            || image->format() == QImage::Format_ARGB32_Premultiplied);
    uchar* bits = ok ? image->bits() : nullptr;
    const QSize pixels = ok ? image->size() : QSize();
    if (bits != m_link->surfaceBits || pixels != m_link->surfaceSize)
        m_link->surfaceSequence = -1; // new pixels: no frame in them yet
    m_link->surfaceBits = bits;
    m_link->surfaceSize = pixels;
    m_link->surfaceBytesPerLine = ok ? image->bytesPerLine() : 0;
    m_link->surfaceFormat = ok ? image->format() : QImage::Format_RGB32;
    return ok;
}

void CReelView::DropSurface()
{
    if (!m_surface)
        return;
    {
        std::lock_guard<std::mutex> lk(m_link->surfaceMu);
        m_link->surfaceBits = nullptr;
        m_link->surfaceSequence = -1;
        m_surfaceStore->endPaint();
    }
    m_surfaceStore.reset();
    delete m_surfaceBox; // and its window
    m_surfaceBox = nullptr;
    m_surface = nullptr;
    m_surfaceShown = -1;
}

void CReelView::RefreshSurface()
{
    if (!m_surfaceBox || !m_surfaceBox->isVisible())
        return;
    {
        std::lock_guard<std::mutex> lk(m_link->surfaceMu);
        m_link->surfaceSequence = -1;
    }
    if (!PresentSurface())
        HideSurface();
}

void CReelView::HideSurface()
{
    m_surfaceBox->hide();
    // Shown again only with a flush: what the view paints meanwhile is what is on screen.
    m_surfaceShown = -1;
}

void CReelView::FlushSurface()
{
    if (!m_surface || !m_surface->handle())
        return;
    std::lock_guard<std::mutex> lk(m_link->surfaceMu);
    if (m_link->surfaceBits)
        FlushSurfaceLocked();
}

void CReelView::FlushSurfaceLocked()
{
    m_surfaceStore->endPaint();
    m_surfaceStore->flush(QRect(QPoint(0, 0), size()));
    if (m_link->surfaceSequence >= 0)
        m_lastShownSize = m_link->surfaceSize;
    // Painting begins again at once: the pixels go back to the port only once the window system
    // is done reading them.
    if (!AttachSurfacePixels())
        m_link->surfaceBits = nullptr;
}

bool CReelView::PresentSurface(bool wait)
{
    const ShownFrame frame = TakeShownFrame(*m_link);
    if (!frame.playing)
        return false;
    qint64 shown = -1;
    bool refilled = false;
    {
        std::unique_lock<std::mutex> lk(m_link->surfaceMu, std::defer_lock);
        if (!wait && !lk.try_lock()) {
            // The port is writing the next frame, whose notice follows; should it fail to decode,
            // the timer shows what is there.
            m_surfaceRefresh->start(kFrameDueMs);
            return true;
        }
        if (wait)
            lk.lock();
        if (!m_link->surfaceBits)
            return false;
        QImage target = m_link->SurfaceImage();
        const bool stale = m_link->surfaceFromSlot && frame.sequence != m_link->surfaceSequence;
        if ((m_link->surfaceSequence < 0 || stale) && frame.sequence >= 0) {
            // Nothing of the port's in the pixels yet (the first frame, a new size), or the frame
            // the view put there is no longer the slot's (the port's own write of the newer one
            // was replaced by it before the port published): the slot's frame is put there.
            QImage scratch;
            if (frame.jpeg && vpic::DecodeJpegToFill(frame.jpeg->data(), frame.jpeg->size(), target, scratch)) {
                refilled = true;
            } else if (!frame.image.isNull()) {
                QPainter painter(&target);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                painter.drawImage(target.rect(), frame.image);
                refilled = true;
            }
            if (refilled) {
                m_link->surfaceSequence = frame.sequence;
                m_link->surfaceFromSlot = true;
            }
        }
        shown = m_link->surfaceSequence;
        if (shown < 0)
            return false;
        if (refilled || shown != m_surfaceShown) {
            if (frame.draw && frame.port >= 0) {
                target.setDevicePixelRatio(devicePixelRatio());
                QPainter painter(&target);
                frame.draw(frame.port, &painter, frame.user);
            }
            // A window not made yet is flushed by its first expose: nothing of it is on screen
            // before.
            if (m_surface->handle())
                FlushSurfaceLocked();
            else
                m_lastShownSize = QSize();
        }
    }
    if (m_surfaceRefresh)
        m_surfaceRefresh->stop();
    m_sinceFrame.start();
    if (shown != m_surfaceShown) {
        m_surfaceShown = shown;
        if (shown != m_lastSequence) {
            ++m_painted;
            m_lastSequence = shown;
        }
    }
    return true;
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
        // The first frame waits for the lock: the surface is shown with it.
        if (slot && MakeSurface() && PresentSurface(!m_surfaceBox->isVisible())) {
            if (!m_surfaceBox->isVisible())
                m_surfaceBox->show(); // its expose shows the pixels
            return 0;
        }
        if (m_surfaceBox && m_surfaceBox->isVisible())
            HideSurface(); // no port plays here any more: the view paints what it shows without one
        update();
        return 0;
    }
    return CMsgReceiver::OnMessage(msg, wParam, lParam);
}

void CReelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // On screen the surface covers the view and shows the frames; a grab or a render into some
    // other picture paints the frame here.
    const bool onScreen = backingStore() && painter.paintEngine()->paintDevice() == backingStore()->paintDevice();
    if (m_surfaceBox && m_surfaceBox->isVisible() && onScreen) {
        // The view itself was repainted, perhaps for a changed overlay: the next frame draws it,
        // or, when frames have stopped coming, the surface is drawn again.
        if (!m_surfaceRefresh->isActive())
            m_surfaceRefresh->start(m_sinceFrame.isValid() && m_sinceFrame.elapsed() < kFrameDueMs ? kFrameDueMs : 0);
        return;
    }
    const ShownFrame frame = TakeShownFrame(*m_link);
    QImage image = frame.image;
    const auto& jpeg = frame.jpeg;
    const QSize& fullSize = frame.fullSize;
    if (image.isNull() && !jpeg) {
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
        if (frame.sequence != m_lastSequence) {
            ++m_painted;
            m_lastSequence = frame.sequence;
        }
        if (onScreen)
            m_lastShownSize = PaintSize();
    }
    if (frame.draw && frame.port >= 0) {
        painter.save();
        frame.draw(frame.port, &painter, frame.user);
        painter.restore();
    }
}
