#include "IntelDetectDlg.h"

CIntelDetectDlg::CIntelDetectDlg()
    : CChildPageDlg(IDD)
{
}

CIntelDetectDlg::~CIntelDetectDlg() = default;
