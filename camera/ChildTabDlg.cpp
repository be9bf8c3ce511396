/*
 * Gives the tab pages their background colour and a one-time creation step that attaches the
 * parent and then runs the page's own start-up.
 */
#include "ChildTabDlg.h"

CChildTabDlg::CChildTabDlg(UINT nIDTemplate)
    : QWidget(nullptr)
    , m_nIDTemplate(nIDTemplate)
{
    setProperty("templateId", nIDTemplate);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PageColor());
    setPalette(pal);
    setAutoFillBackground(true);
}

CChildTabDlg::~CChildTabDlg() = default;

BOOL CChildTabDlg::Create(UINT nIDTemplate, QWidget* parent)
{
    if (m_bCreated || nIDTemplate != m_nIDTemplate || !parent)
        return FALSE;
    setParent(parent);
    // Set before OnInitDialog, so IsCreated already holds during the page's start-up.
    m_bCreated = true;
    OnInitDialog();
    return TRUE;
}
