/*
 * Keeps one source picture and shows a scaled copy of it, made again from the source on each
 * resize. Encoded bytes, a ready image, a resource and a background decode share one path:
 * ReleaseImage drops what was there, m_pImage is set, and UpdateImage scales it and hands it to
 * the label. A background decode carries a serial number, compared on the pool's thread before
 * decoding and on the window's thread before showing. Only the link object is shared between the
 * threads; the area's own members are for the window's thread.
 */
#include "ImageArea.h"
#include "SkinRes.h"
#include "xLog.h"
#include <vplat/picture.h>
#include <QResizeEvent>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <utility>

// What the area and the decodes of its pictures share: the area while it lives (cut under the
// lock as it goes, so that no decode hands it a picture after), and the decode it waits for (a
// decode that has not begun when a later picture came is left out).
struct CImageArea::CDecodeLink {
    // Guards area only; wanted is atomic and is read without the lock.
    std::mutex lock;
    CImageArea* area = nullptr;
    std::atomic<unsigned> wanted{0};
};

CImageArea::CImageArea(QWidget* parent)
    : QLabel(parent), m_pDecodeLink(std::make_shared<CDecodeLink>())
{
    m_pDecodeLink->area = this;
    setAlignment(Qt::AlignCenter);
    // Ignored keeps the pixmap's own size out of the layout, so a new picture does not push the
    // area to another size.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(1, 1);
}

CImageArea::~CImageArea()
{
    {
        // Waits for a decode that is just posting its picture; one that takes the lock later finds
        // area null. A call already posted is discarded by Qt along with the object.
        std::lock_guard<std::mutex> lock(m_pDecodeLink->lock);
        m_pDecodeLink->area = nullptr;
    }
    ReleaseImage();
}

QSize CImageArea::FitTarget(QSize area, QSize image, int nFitMode)
{
    const int W = area.width(), H = area.height();
    if (nFitMode == 2)
        return QSize(W, H);
    const int iw = image.width(), ih = image.height();
    if (iw <= W && ih <= H)
        return QSize(iw, ih);
    // A picture without height would make the ratio below divide by zero; the empty size makes
    // ScaleImage show nothing.
    if (ih <= 0)
        return QSize(std::min(iw, W), 0);
    const float a = float(iw) / float(ih);
    // hp is the height at which width plus height equals W + H at the picture's ratio. An 800x400
    // picture in a 400x200 area has a = 2, so hp = 600 / 3 = 200 and wp = 400. Each side is then
    // capped to the area.
    const int hp = int((double(W) + double(H)) / (double(a) + 1.0));
    const int wp = int(double(a) * double(hp));
    return QSize(std::min(wp, W), std::min(hp, H));
}

void CImageArea::SetImage(const void* data, std::size_t len, int nFitMode)
{
    m_nFitMode = nFitMode;
    ReleaseImage();
    if (!data || len == 0)
        return;
    try {
        try {
            m_hMem = QByteArray(static_cast<const char*>(data), qsizetype(len));
        } catch (const std::bad_alloc&) {
            XLOGF(LOG_ERROR, "Alloc Image Buff Fail,ErrID = %d,ImageSize = %d", ENOMEM, int(len));
            return;
        }
        // JPEG (what devices send) through TurboJPEG, other formats through Qt's readers.
        m_pImage = vpic::Decode(m_hMem.constData(), std::size_t(m_hMem.size()));
    } catch (...) {
        XLOGF(LOG_MESSAGE, "SetImage exception happened");
        m_pImage = QImage();
    }
    UpdateImage();
}

void CImageArea::ShowDecoded(std::function<QImage()> decode, int nFitMode, std::function<void(const QImage&)> shown)
{
    // Has to come before the new serial is stored, because it resets m_nDecoding and wanted to 0.
    ReleaseImage();
    m_nFitMode = nFitMode;
    static unsigned s_nSerial = 0;
    // Skips 0 when the counter wraps, since 0 means that no decode is under way.
    if (++s_nSerial == 0)
        ++s_nSerial;
    const unsigned serial = s_nSerial;
    m_nDecoding = serial;
    m_pDecodeLink->wanted = serial;
    std::shared_ptr<CDecodeLink> link = m_pDecodeLink;
    QThreadPool::globalInstance()->start(
        [link, serial, before = m_fnBeforeDecode, decode = std::move(decode), shown = std::move(shown)] {
            if (link->wanted != serial)
                return;
            if (before)
                before();
            const QImage picture = decode();
            // Held until the call is posted, so the area cannot go away between the test and
            // invokeMethod.
            std::lock_guard<std::mutex> lock(link->lock);
            CImageArea* area = link->area;
            if (!area)
                return;
            QMetaObject::invokeMethod(
                area,
                [area, serial, picture, shown] {
                    if (area->m_nDecoding != serial)
                        return;
                    auto deliver = [area, serial, picture, shown] {
                        // Tested again because a delivery can run long after the test above, once
                        // a hold has ended. After CHold has moved it out of m_fnHeld, DropDecode
                        // can stop it only through the serial.
                        if (area->m_nDecoding != serial)
                            return;
                        // Reset before shown is called, so the callback sees IsDecoding as false
                        // and may start another decode.
                        area->m_nDecoding = 0;
                        area->m_pImage = picture;
                        area->UpdateImage();
                        if (shown)
                            shown(picture);
                    };
                    if (area->m_nHolds > 0)
                        area->m_fnHeld = std::move(deliver);
                    else
                        deliver();
                },
                Qt::QueuedConnection);
        });
}

void CImageArea::DropDecode()
{
    m_nDecoding = 0;
    // No serial is 0, so a queued decode that has not begun returns at its first test.
    m_pDecodeLink->wanted = 0;
    m_fnHeld = nullptr;
}

CImageArea::CHold::CHold(CImageArea* area) : m_pArea(area)
{
    ++area->m_nHolds;
}

CImageArea::CHold::~CHold()
{
    CImageArea* area = m_pArea;
    // The count goes down even when nothing is kept back. With two holds alive the first to end
    // leaves 1 and returns; the last one delivers.
    if (!area || --area->m_nHolds > 0 || !area->m_fnHeld)
        return;
    // Posted: it comes after what ended the hold (a cancelled dialog's handler) has returned, or
    // waits again for a hold begun meanwhile.
    QMetaObject::invokeMethod(
        area,
        [area, deliver = std::exchange(area->m_fnHeld, nullptr)] {
            if (area->m_nHolds > 0)
                area->m_fnHeld = deliver;
            else
                deliver();
        },
        Qt::QueuedConnection);
}

void CImageArea::SetDecodedImage(const QImage& image, int nFitMode)
{
    m_nFitMode = nFitMode;
    ReleaseImage();
    m_pImage = image;
    UpdateImage();
}

void CImageArea::SetImageRes(UINT resId)
{
    m_nFitMode = 2;
    ReleaseImage();
    m_pImage = vskin::GetBitmapImage(resId);
    UpdateImage();
}

void CImageArea::ReleaseImage()
{
    DropDecode();
    m_pImage = QImage();
    m_pScaled = QImage();
    m_hShown = QPixmap();
    m_hMem.clear();
    QLabel::clear();
}

QImage CImageArea::CloneImage() const
{
    return m_pImage.isNull() ? QImage() : m_pImage.copy();
}

void CImageArea::ScaleImage()
{
    m_pScaled = QImage();
    if (m_pImage.isNull())
        return;
    const QSize target = FitTarget(contentsRect().size(), m_pImage.size(), m_nFitMode);
    if (target.isEmpty())
        return;
    // Always from the original picture, never from an earlier scaled copy.
    m_pScaled = m_pImage.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CImageArea::UpdateImage()
{
    if (m_pImage.isNull())
        return;
    ScaleImage();
    // The area has no room for the picture. Only the shown copy goes; m_pImage stays, so a later
    // resize brings the picture back.
    if (m_pScaled.isNull()) {
        m_hShown = QPixmap();
        QLabel::clear();
        return;
    }
    QPixmap shown = QPixmap::fromImage(m_pScaled);
    if (shown.isNull()) {
        XLOGF(LOG_ERROR, "fn UpdateImage convert to hBitmap failed,ErrID = %d", 0);
        return;
    }
    m_hShown = shown;
    setPixmap(m_hShown);
}

void CImageArea::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    UpdateImage();
}
