#include "PreviewDlg.h"
#include "AlarmProcessor.h"
#include "UIMessages.h"
#include "UserManager.h"
#include "VisagioDlg.h"
#include "xLog.h"

CPreviewDlg::CPreviewDlg()
    : CChildPageDlg(IDD)
{
}

CPreviewDlg::~CPreviewDlg()
{
    DetachMessages();
}

void CPreviewDlg::OnNewAlarm(LPARAM lParam, WPARAM wParam)
{
    if (!lParam)
        return;
    if (wParam == ALARM_FACE_SNAP)
        ++m_nFaceSnapAlarms;
    else if (wParam == ALARM_SNAP_MATCH)
        ++m_nSnapMatchAlarms;
}

void CPreviewDlg::AddLogRecord(CxLogRecord* pRecord)
{
    if (!pRecord)
        return;
    ++m_nLogRecords;
    m_strLastLog = pRecord->text;
    pRecord->Clear();
    delete pRecord;
}

void CPreviewDlg::SetFullScreen(BOOL bOn)
{
    if (auto* pMain = qobject_cast<CVisagioDlg*>(parentWidget()))
        pMain->SetFullScreen(bOn);
}

void CPreviewDlg::ApplyFaceListRight()
{
    m_bFaceListVisible = (CUserManager::m_CurUser.m_nPriviledge & USER_RIGHT_FACE_SNAP_LIST) ? TRUE : FALSE;
}

LRESULT CPreviewDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SHOW_FACE_LIST:
        m_bFaceListVisible = lParam ? TRUE : FALSE;
        break;
    case WM_SHOW_ALARM_PIC:
        m_bAlarmPicVisible = lParam ? TRUE : FALSE;
        break;
    case WM_RESET_LAYOUT:
        ApplyFaceListRight();
        m_bAlarmPicVisible = TRUE;
        break;
    case WM_RES_CHANGED:
        ++m_nResChanged;
        break;
    default:
        break;
    }
    return 0;
}
