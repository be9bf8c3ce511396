#include "ResCfgDlg.h"
#include "UserCfgDlg.h"

CResCfgDlg::CResCfgDlg()
    : CChildPageDlg(IDD)
{
}

CResCfgDlg::~CResCfgDlg()
{
    DetachMessages();
}

BOOL CResCfgDlg::Create(QWidget* pParent)
{
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    m_pUserCfgDlg = new CUserCfgDlg(this);
    m_pUserCfgDlg->hide();
    return TRUE;
}
