/*
 * Arranges a header strip with two captions and a close button above two image controls, and fills
 * the images from raw buffers. ShowAlarmPic decides for each side on its own between the given
 * picture and the default one, and records the choice in the two flags. Layout derives the
 * positions from the current size and runs at construction, on resize and on show.
 */
#include "ShowAlarmPic.h"
#include <algorithm>
#include "BtnST.h"
#include "CtrlId.h"
#include "ImageArea.h"
#include "LiveSkin.h"
#include "UIMessages.h"
#include "xStatic.h"
#include <vplat/msgwindow.h>

CShowAlarmPic::CShowAlarmPic(QWidget* parent)
    : QWidget(parent)
{
    vlive::RegisterLiveSkin();
    setProperty("templateId", int(IDD));
    // A child widget does not paint its own background unless told to, so the colour set below
    // needs this.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xCB, 0xC7, 0xC6));
    setPalette(pal);
    m_pHeader = new CxStatic(this);
    SetCtrlId(m_pHeader, IDC_HEADER);
    m_pHeader->SetBkBitmap(vlive::IDB_HEADER);
    m_pLblCap = new CxStatic(this);
    SetCtrlId(m_pLblCap, IDC_LBL_CAP);
    m_pLblBlist = new CxStatic(this);
    SetCtrlId(m_pLblBlist, IDC_LBL_BLIST);
    for (CxStatic* l : {m_pLblCap, m_pLblBlist}) {
        l->SetBkBitmap(vlive::IDB_HEADER);
        l->SetTextColor(QColor(255, 255, 255));
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QFont f = l->font();
        f.setPixelSize(11);
        l->setFont(f);
    }
    m_pLblCap->setText(QStringLiteral("抓拍图像"));
    m_pLblBlist->setText(QStringLiteral("黑名单图像"));
    m_CapPic = new CImageArea(this);
    SetCtrlId(m_CapPic, IDC_CAP_PIC);
    m_BlistPic = new CImageArea(this);
    SetCtrlId(m_BlistPic, IDC_BLIST_PIC);
    // Matches the initial true of both default flags.
    m_CapPic->SetImageRes(IDB_DEFAULT_CAP);
    m_BlistPic->SetImageRes(IDB_DEFAULT_BLIST);
    m_pClose = new CButtonST(this);
    SetCtrlId(m_pClose, IDC_CLOSE);
    m_pClose->setFocusPolicy(Qt::NoFocus);
    m_pClose->SetBitmaps(vlive::IDB_CLOSE_HOT, 0xFF00FF, vlive::IDB_CLOSE, 0xFF00FF);
    m_pClose->SetTooltipText(QStringLiteral("关闭"));
    // The pane does not hide itself; it posts a command to the main window, which is handled after
    // the click has returned.
    connect(m_pClose, &QPushButton::clicked, this, [] {
        PostMessage(vmsg::GetMainWindow(), WM_COMMAND, ID_SHOW_ALARM_PIC, 0);
    });
    Layout();
}

CShowAlarmPic::~CShowAlarmPic() = default;

void CShowAlarmPic::ShowAlarmPic(const void* pCapPic, std::size_t nCapLen, const void* pBlistPic, std::size_t nBlistLen)
{
    // Pointer and length must both be non-zero; a valid pointer with length 0 counts as missing.
    m_bCapDefault = !(pCapPic && nCapLen);
    if (m_bCapDefault)
        m_CapPic->SetImageRes(IDB_DEFAULT_CAP);
    else
        m_CapPic->SetImage(pCapPic, nCapLen, 2);
    m_bBlistDefault = !(pBlistPic && nBlistLen);
    if (m_bBlistDefault)
        m_BlistPic->SetImageRes(IDB_DEFAULT_BLIST);
    else
        m_BlistPic->SetImage(pBlistPic, nBlistLen, 2);
}

void CShowAlarmPic::Layout()
{
    const int L = 0, T = 0, R = width(), B = height();
    // With a width of 308, A is 300: the left picture spans x 5 to 153 and the right one 159 to
    // 307, each 148 wide.
    const int A = R - L - 8;
    m_pHeader->setGeometry(L, T, R - L, 29);
    m_pClose->setGeometry(R - 24, T + 7, 20, 15);
    // A quarter of the width each, but never narrower than its text.
    const auto labelWidth = [A](const CxStatic* l) {
        return std::max(A / 4, l->fontMetrics().horizontalAdvance(l->text()) + 8);
    };
    m_pLblCap->setGeometry(L + 4, T, labelWidth(m_pLblCap), 29);
    m_pLblBlist->setGeometry(L + A / 2 + 8, T, labelWidth(m_pLblBlist), 29);
    m_CapPic->setGeometry(L + 5, T + 30, std::max(1, A / 2 - 2), std::max(1, B - T - 31));
    // The lower bound of 1 keeps the size positive in a tiny pane, where the differences turn
    // negative.
    m_BlistPic->setGeometry(L + A / 2 + 9, T + 30, std::max(1, (L + 2 * (A / 2) + 7) - (L + A / 2 + 9)),
                            std::max(1, B - 1 - (T + 30)));
    // The header covers the same strip, so the button has to stay on top to be seen and clicked.
    m_pClose->raise();
}

void CShowAlarmPic::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Layout();
}

void CShowAlarmPic::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    Layout();
}
