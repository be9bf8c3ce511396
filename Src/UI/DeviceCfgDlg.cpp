#include "DeviceCfgDlg.h"

CDeviceCfgDlg::CDeviceCfgDlg()
    : CChildPageDlg(IDD)
{
    SetKeyFilter(TRUE);
}

CDeviceCfgDlg::~CDeviceCfgDlg()
{
    DetachMessages();
}
