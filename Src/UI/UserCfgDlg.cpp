#include "UserCfgDlg.h"

CUserCfgDlg::CUserCfgDlg()
    : CChildPageDlg(IDD)
{
    SetKeyFilter(TRUE);
}

CUserCfgDlg::~CUserCfgDlg()
{
    DetachMessages();
}

void CUserCfgDlg::UpdateUserList()
{
    ++m_nListUpdates;
}
