#include "UserCfgDlg.h"

CUserCfgDlg::CUserCfgDlg(QWidget* parent)
    : QWidget(parent)
{
}

CUserCfgDlg::~CUserCfgDlg() = default;

void CUserCfgDlg::UpdateUserList()
{
    ++m_nListUpdates;
}
