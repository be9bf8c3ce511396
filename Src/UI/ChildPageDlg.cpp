/*
 * Tracks the page's own visibility in m_bShown and reports each change once through OnShowWindow.
 * Create attaches the page to its holder and leaves it hidden; key presses go to the optional
 * filter first and reach QWidget only when it does not take them.
 */
#include "ChildPageDlg.h"
#include "CtrlId.h"
#include "RgnUnitCfgDlg.h"
#include <QKeyEvent>

CChildPageDlg::CChildPageDlg(UINT nIDTemplate)
    : QWidget(nullptr)
    , CMsgReceiver(this)
    , m_nIDTemplate(nIDTemplate)
{
    setProperty("templateId", nIDTemplate);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(230, 230, 230));
    setPalette(pal);
}

CChildPageDlg::~CChildPageDlg()
{
    DetachMessages();
}

BOOL CChildPageDlg::Create(QWidget* pParent)
{
    setParent(pParent);
    // An explicit hide keeps the page from appearing together with its parent; it waits for its
    // own show().
    hide();
    m_bCreated = TRUE;
    return TRUE;
}

void CChildPageDlg::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_bShown)
        return;   // the holder came back, the page never left
    m_bShown = TRUE;
    OnShowWindow(TRUE);
}

void CChildPageDlg::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Only a page hidden itself counts; when its holder hides, the page stays "shown".
    if (!m_bShown || !isHidden())
        return;
    m_bShown = FALSE;
    OnShowWindow(FALSE);
}

void CChildPageDlg::keyPressEvent(QKeyEvent* e)
{
    if (m_bKeyFilter && CRgnUnitCfgDlg::PreTranslateMessage(e)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
