// Page 0 of the main window: live monitoring. On the left the tree of regions and monitoring
// points; in the middle the grid of video panes with a strip of buttons below; on the right the
// live face list; at the bottom left the latest alarm pictures and at the bottom right the
// match-alarm and message lists. It starts and stops live view and recording from the tree, the
// panes and the buttons, switches the pane layout and full screen, and hands every new alarm to
// the face list, the alarm pictures and the alarm list.
#pragma once
#include "ChildPageDlg.h"
#include "Output.h"
#include <QString>
#include <map>
#include <vector>

namespace vdb {
struct CWrittenLate;
}

class CAlarmListDlg;
class CButtonST;
class CFaceListDlg;
class CShowAlarmPic;
class CxStatic;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
struct CxLogRecord;

// A thin bar the operator drags sideways; reports the drag distance.
class CSplitterBar : public QWidget {
    Q_OBJECT
public:
    explicit CSplitterBar(QWidget* parent = nullptr);
signals:
    void dragged(int nDelta);
protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
private:
    int m_nPressX = 0;
    bool m_bDragging = false;
};

class CPreviewDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum {
        IDD = 130,
        IDC_TREE = 1000,
        IDC_VIDEO = 1001,
        IDC_SPLIT_TREE = 1003,
        IDC_STRIP = 1006,
        IDC_STRIP_END = 1007,
        IDC_SPLIT_FACE = 1009,
        IDC_DIVISION = 1010,
        IDC_FULLSCREEN = 1011,
        IDC_STOP_ALL = 1014,
        IDC_RECORD = 1015,
        IDC_CAPTURE = 1016,
        IDC_TREE_HEADER = 1116,
        IDC_VIDEO_MODE = 1266,
        IDC_MIXED_MODE = 1267,
        IDR_TREE_MENU = 144,
        ID_RGN_START = 32852,
        ID_RGN_STOP = 32857,
        ID_CHAN_START = 32854,
        ID_CHAN_STOP = 32855,
        ID_CHAN_RECORD = 32867,
        ID_CHAN_INTEL_CFG = 32856,
        ID_CHAN_CAMERA_CFG = 32976,
        ID_SHOW_FACE_LIST = 32835,
    };
    static constexpr int PANE_COUNT = 16;
    static constexpr int FACE_LIST_WIDTH = 280;
    static constexpr int TREE_WIDTH = 250;
    static constexpr int ALARM_PIC_WIDTH = 250;
    static constexpr int ALARM_PIC_HEIGHT = 160;

    CPreviewDlg();
    ~CPreviewDlg() override;

    BOOL Create(QWidget* pParent) override;

    // A new alarm on the UI thread during WM_NEW_ALARM; the node belongs to the caller.
    void OnNewAlarm(LPARAM lParam, WPARAM wParam);
    // Alarms the stores wrote after they were shown (WM_ALARMS_STORED): the faces and alarm rows
    // that show them take their rows.
    void OnAlarmsStored(const std::vector<vdb::CWrittenLate>& stored);
    // Takes a log record posted to the main window and frees it.
    void AddLogRecord(CxLogRecord* pRecord);
    void DoStartChanRealPlay(int nChanID, BOOL bSilent);
    void StopChanRealPlay(int nChanID);
    void StartRegionRealPlay(int nRegionID);
    void StopRegionRealPlay(int nRegionID);
    void StopAllRealPlay();
    // Full screen on or off; the main window follows.
    void SetFullScreen(BOOL bOn);
    BOOL IsFullScreen() const { return m_bFullScreen; }
    // Shows the live face list only for a user with the face list right.
    void ApplyFaceListRight();
    void ApplyDivision(int nMode);
    void AdjustLayout() override;
    void RefreshChanImage(int nChanID);
    void RefreshRecordButton();
    // The tree's context menu for an item, prepared as a right click shows it.
    QMenu* PrepareTreeMenu(QTreeWidgetItem* pItem);
    void OnTreeCommand(UINT nID);
    void OnTreeDoubleClick(QTreeWidgetItem* pItem);
    void OnButton(int nID);

    BOOL IsFaceListVisible() const { return m_nFaceListWidth > 0; }
    BOOL IsAlarmPicVisible() const { return m_nAlarmPicWidth > 0; }
    int GetFaceListWidth() const { return m_nFaceListWidth; }

    COutputGroup& GetOutputGroup() { return m_OutputGroup; }
    QTreeWidget* GetTree() const { return m_pTree; }
    CFaceListDlg* GetFaceList() const { return m_pFaceList; }
    CAlarmListDlg* GetAlarmList() const { return m_pAlarmList; }
    CShowAlarmPic* GetAlarmPic() const { return m_pAlarmPic; }
    CDivisionDlg* GetDivisionDlg() const { return m_pDivision; }
    CSplitterBar* GetFaceSplitter() const { return m_pSplitFace; }
    QTreeWidgetItem* FindTreeItem(int nUnitID) const;
    const QRect& GetVideoRect() const { return m_VideoRect; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // What arrived so far.
    int m_nFaceSnapAlarms = 0;
    int m_nSnapMatchAlarms = 0;
    int m_nLogRecords = 0;
    int m_nResChanged = 0;
    QString m_strLastLog;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnInitDialog();
    void ReloadTree();
    void StartRegionChannels(QTreeWidgetItem* pItem);
    void StopRegionChannels(QTreeWidgetItem* pItem);
    void ShowAlarmPicFromRecord(LPARAM lParam);
    void SetFaceListShown(bool bShow);
    void SetAlarmPicShown(bool bShow);
    CButtonST* MakeButton(int nID, UINT hot, UINT normal, const QString& tip);

    COutputGroup m_OutputGroup;
    QTreeWidget* m_pTree = nullptr;
    CxStatic* m_pTreeHeader = nullptr;
    CxStatic* m_pStrip = nullptr;
    CxStatic* m_pStripEnd = nullptr;
    CSplitterBar* m_pSplitFace = nullptr;
    CSplitterBar* m_pSplitTree = nullptr;
    CFaceListDlg* m_pFaceList = nullptr;
    CAlarmListDlg* m_pAlarmList = nullptr;
    CShowAlarmPic* m_pAlarmPic = nullptr;
    CDivisionDlg* m_pDivision = nullptr;
    QMenu* m_pTreeMenus[2] = {nullptr, nullptr};
    std::map<int, CButtonST*> m_Buttons;
    int m_nTreeWidth = TREE_WIDTH;
    int m_nFaceListWidth = FACE_LIST_WIDTH;
    int m_nAlarmPicWidth = ALARM_PIC_WIDTH;
    int m_nAlarmPicHeight = ALARM_PIC_HEIGHT;
    QRect m_VideoRect;
    BOOL m_bFullScreen = FALSE;
    bool m_bInit = false;
};
