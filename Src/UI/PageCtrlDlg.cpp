/*
 * Pager widget that keeps a 1-based current page against a page count its owner writes into the
 * public fields. The first, previous, next and last buttons move the page within its bounds and go
 * through PageChanged, which tells m_pNotify and then redraws the text. A choice in the list is
 * only stored until a button reports it. After setting m_nPageCount the owner has to call
 * ResetPageList and UpdatePageText, since nothing here watches the fields.
 */
#include "PageCtrlDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "QuerySkin.h"
#include "xStatic.h"
#include <vplat/msgwindow.h>
#include <QApplication>
#include <QComboBox>

namespace {

QString PageText(int nCur, int nCount)
{
    return QStringLiteral("第%1/%2页").arg(nCur).arg(nCount);
}

} // namespace

CPageCtrlDlg::CPageCtrlDlg(QWidget* parent)
    : QWidget(parent)
{
    vquery::RegisterQuerySkin();
    // Created first so that the siblings made after it stack above the background.
    m_Background = new CxStatic(this);
    SetCtrlId(m_Background, IDC_BACKGROUND);
    m_Background->SetBkBitmap(241);
    m_PageText = new CxStatic(this);
    SetCtrlId(m_PageText, IDC_PAGE_TEXT);
    m_PageText->SetBkBitmap(241);
    m_PageText->setAlignment(Qt::AlignCenter);
    const struct {
        CButtonST** button;
        int id;
        UINT bitmapIn, bitmapOut;
        const char* tip;
    } buttons[] = {
        {&m_BtnFirst, IDC_BTN_FIRST, 179, 180, "第一页"},
        {&m_BtnPrev, IDC_BTN_PREV, 175, 176, "上一页"},
        {&m_BtnNext, IDC_BTN_NEXT, 177, 178, "下一页"},
        {&m_BtnLast, IDC_BTN_LAST, 181, 182, "最后一页"},
        {&m_BtnJump, IDC_BTN_JUMP, 183, 184, "跳转至"},
    };
    // Fills the button members through their pointers, so it must run before the connects and
    // before AdjustLayout, which measures m_BtnFirst.
    for (const auto& b : buttons) {
        auto* button = new CButtonST(this);
        SetCtrlId(button, b.id);
        button->SetBitmaps(b.bitmapIn, 0xFF00FF, b.bitmapOut, 0xFF00FF);
        button->SetTooltipText(QString::fromUtf8(b.tip));
        button->SizeToContent();
        *b.button = button;
    }
    m_PageCombo = new QComboBox(this);
    SetCtrlId(m_PageCombo, IDC_PAGE_COMBO);
    m_PageCombo->resize(60, 21);
    connect(m_BtnFirst, &QPushButton::clicked, this, &CPageCtrlDlg::OnFirst);
    connect(m_BtnPrev, &QPushButton::clicked, this, &CPageCtrlDlg::OnPrev);
    connect(m_BtnNext, &QPushButton::clicked, this, &CPageCtrlDlg::OnNext);
    connect(m_BtnLast, &QPushButton::clicked, this, &CPageCtrlDlg::OnLast);
    connect(m_BtnJump, &QPushButton::clicked, this, &CPageCtrlDlg::OnJump);
    connect(m_PageCombo, &QComboBox::activated, this, &CPageCtrlDlg::OnComboChanged);
    UpdatePageText();
    AdjustLayout();
}

CPageCtrlDlg::~CPageCtrlDlg() = default;

void CPageCtrlDlg::ResetPageList()
{
    m_PageCombo->clear();
    for (int i = 1; i <= m_nPageCount; ++i)
        m_PageCombo->addItem(QString::number(i), i);
    // Selecting from code does not emit activated, so m_nCurPage stays as the owner set it.
    if (m_PageCombo->count() > 0)
        m_PageCombo->setCurrentIndex(0);
}

void CPageCtrlDlg::UpdatePageText()
{
    m_PageText->setText(PageText(m_nCurPage, m_nPageCount));
}

// Places everything in steps of the first button's width. With w = 20 and L = 0: previous at 24,
// text from 48 to 128, next at 132, last at 156, list at 192. The jump button hangs on the right
// edge instead.
void CPageCtrlDlg::AdjustLayout()
{
    const QRect rc = rect();
    const int w = m_BtnFirst->width();
    const int h = m_BtnFirst->height();
    const int L = rc.left();
    const int y = rc.top() + (rc.height() - h) / 2;
    m_Background->setGeometry(rc);
    m_BtnFirst->move(L, y);
    m_BtnPrev->move(L + w + 4, y);
    m_PageText->setGeometry(L + 2 * w + 8, 0, 4 * w, rc.height());
    m_BtnNext->move(L + 6 * w + 12, y);
    m_BtnLast->move(L + 7 * w + 16, y);
    m_PageCombo->move(L + 8 * w + 32, y);
    m_BtnJump->move(rc.right() + 1 - w - 8, y);
}

void CPageCtrlDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    AdjustLayout();
}

// The owner is told before the text is rebuilt, so a page or count it changes in the callback is
// already shown.
void CPageCtrlDlg::PageChanged()
{
    if (m_pNotify)
        m_pNotify->OnPageChanged(m_nCurPage);
    UpdatePageText();
}

void CPageCtrlDlg::FocusMainWindow()
{
    if (QWidget* w = QApplication::activeWindow())
        w->setFocus();
}

void CPageCtrlDlg::OnFirst()
{
    if (m_nCurPage > 1) {
        m_nCurPage = 1;
        PageChanged();
    }
    FocusMainWindow();
}

void CPageCtrlDlg::OnPrev()
{
    if (m_nCurPage > 1) {
        --m_nCurPage;
        PageChanged();
    }
    FocusMainWindow();
}

// With no pages (0 of 0) the test fails and nobody is told.
void CPageCtrlDlg::OnNext()
{
    if (m_nCurPage < m_nPageCount) {
        ++m_nCurPage;
        PageChanged();
    }
    FocusMainWindow();
}

void CPageCtrlDlg::OnLast()
{
    if (m_nCurPage < m_nPageCount) {
        m_nCurPage = m_nPageCount;
        PageChanged();
    }
    FocusMainWindow();
}

// There is no test for a changed page: pressing jump again reports the same page again.
void CPageCtrlDlg::OnJump()
{
    PageChanged();
    FocusMainWindow();
}

void CPageCtrlDlg::OnComboChanged(int index)
{
    // Taken at once, told to nobody: the next button starts from it, jump shows it.
    if (index >= 0)
        m_nCurPage = m_PageCombo->itemData(index).toInt();
}
