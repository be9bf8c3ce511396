#include "ChildPageDlg.h"
#include "CtrlId.h"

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
    hide();
    m_bCreated = TRUE;
    return TRUE;
}
