#include "BlackListMgmtDlg.h"

CBlackListMgmtDlg::CBlackListMgmtDlg()
    : CChildPageDlg(IDD)
{
}

CBlackListMgmtDlg::~CBlackListMgmtDlg() = default;
