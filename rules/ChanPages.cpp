/*
 * Base behaviour of the channel window's pages: a page starts hidden, takes its place and
 * background from the creation record, remembers login, channel and device at each binding, and
 * paints its caption if it has one.
 */
#include "ChanPages.h"
#include "ErrorText.h"
#include "RsSkin.h"

#include <QPainter>

CChanPage::CChanPage(int templateId, int captionId, QWidget* parent)
    : QWidget(parent)
    , m_nTemplateId(templateId)
    , m_nCaptionId(captionId)
{
    hide();
}

CChanPage::~CChanPage() = default;

BOOL CChanPage::CreatePage(const CCreateWndInfo* info)
{
    if (!info || !info->hParent)
        return FALSE;
    m_wndInfo = *info;
    setParent(info->hParent);
    // The record holds edges, so the size is right minus left and bottom minus top.
    setGeometry(info->rcArea.left, info->rcArea.top, info->rcArea.right - info->rcArea.left,
                info->rcArea.bottom - info->rcArea.top);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, RsColor(info->lbBrush[0].lbColor));
    setPalette(pal);
    hide();
    return TRUE;
}

BOOL CChanPage::BindPage(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    m_lLoginID = login;
    m_nChannel = channel;
    // A null device keeps the copy from the previous binding.
    if (dev)
        m_devInfo = *dev;
    ++m_nBindCount;
    return TRUE;
}

BOOL CChanPage::SavePage()
{
    AfxMessageBox(RsText(2200));
    return FALSE;
}

BOOL CChanPage::ResumePage()
{
    return TRUE;
}

void CChanPage::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    if (!m_nCaptionId)
        return;
    QPainter p(this);
    p.setPen(RsColor(0x6B6B6B));
    p.drawText(rect(), Qt::AlignCenter, RsText(m_nCaptionId));
}
