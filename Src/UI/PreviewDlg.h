// Page 0 of the main window: live monitoring. Until its panes, lists and tree exist it keeps what
// the main window hands it: the alarms and log records it received and its face list state.
#pragma once
#include "ChildPageDlg.h"
#include <QString>

struct CxLogRecord;

class CPreviewDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 130 };
    CPreviewDlg();
    ~CPreviewDlg() override;

    // A new alarm on the UI thread during WM_NEW_ALARM; the node belongs to the caller.
    void OnNewAlarm(LPARAM lParam, WPARAM wParam);
    // Takes a log record posted to the main window and frees it.
    void AddLogRecord(CxLogRecord* pRecord);
    // Full screen on or off; the main window follows.
    void SetFullScreen(BOOL bOn);
    // Shows the live face list only for a user with the face list right.
    void ApplyFaceListRight();
    BOOL IsFaceListVisible() const { return m_bFaceListVisible; }
    BOOL IsAlarmPicVisible() const { return m_bAlarmPicVisible; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // What arrived so far.
    int m_nFaceSnapAlarms = 0;
    int m_nSnapMatchAlarms = 0;
    int m_nLogRecords = 0;
    int m_nResChanged = 0;
    QString m_strLastLog;

private:
    BOOL m_bFaceListVisible = FALSE;
    BOOL m_bAlarmPicVisible = TRUE;
};
