#include "QueryDlg.h"

CQueryDlg::CQueryDlg()
    : CChildPageDlg(IDD)
{
}

CQueryDlg::~CQueryDlg() = default;
