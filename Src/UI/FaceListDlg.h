// The live face list: every face capture from a chosen monitoring point adds a thumbnail with its
// capture time at the front of an icon list of at most 200 faces (the oldest drops out). From a
// face the operator opens the picture viewer or deletes faces; the chooser picks the points.
#pragma once
#include <optional>
#include <vplat/msgwindow.h>
#include <QListWidget>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <set>
#include <vector>

class CButtonST;
class CFaceSnapAlarmInfo;
class CxStatic;
namespace vdb {
struct CWrittenLate;
}
class QMenu;
struct CViewerPicInfo;

// What a face of the list keeps of its capture.
struct CFaceListItem {
    QString strDevID;
    int nChannel = -1;
    DWORD dwServerPicID = 0;   // analysis server captures
    double dtCapTime = 0.0;    // OLE date
    qint64 nTick = 0;          // insertion order, newest first
    int nSnapRowID = 0;        // capture store row (0: not stored)
    QString strFacePicFile;    // stored face picture (empty: none)
    quint64 nWaitToken = 0;    // while the store keeps the capture for a later write (no row yet)
};

class CFaceListCtrl : public QListWidget {
    Q_OBJECT
public:
    explicit CFaceListCtrl(QWidget* parent = nullptr);
    ~CFaceListCtrl() override;

    // The tooltip text of the item at a viewport point (empty: none).
    std::function<QString(QListWidgetItem*)> m_fnTipText;

    // Puts a face at the front as the current one. At the top of the list it shows at the top
    // left. Scrolled away from the top, the view stays where it is: each new face moves the faces
    // in view one place on along the grid, and the scroll position follows the grid rows they
    // fill above the view (a face in view is kept in its row), so the view does not creep down.
    void InsertAtFront(QListWidgetItem* item);

protected:
    bool viewportEvent(QEvent* e) override;

private:
    QPersistentModelIndex m_Anchor;   // the face kept in its row of the view while faces arrive
};

class CFaceListDlg : public QWidget, public CMsgReceiver {
    Q_OBJECT
public:
    enum {
        IDD = 132,
        IDC_TITLE = 1008,
        IDC_SETTINGS = 1018,
        IDC_CLEAR = 1019,
        IDC_CLOSE = 1079,
        IDC_LIST = 1020,
        IDR_MENU = 164,
        ID_DELETE = 32871,
        ID_VIEW_PICTURE = 32872,
        ID_VIEW_RECORD = 32902,
        ID_SHOW_FACE_LIST = 32835,
    };
    static constexpr int CAPACITY = 200;
    static constexpr int THUMB_WIDTH = 100;
    static constexpr int THUMB_HEIGHT = 95;

    explicit CFaceListDlg(QWidget* parent = nullptr);
    ~CFaceListDlg() override;

    void LayoutControls();
    void AddFaceSnapAlarm(const CFaceSnapAlarmInfo* pNode);
    // Captures the store wrote late (WM_ALARMS_STORED): their faces take their rows and files.
    void SetStoredCaptures(const std::vector<vdb::CWrittenLate>& stored);
    // FALSE when the face picture cannot be made into a thumbnail (nothing added).
    BOOL InsertFaceItem(const CFaceSnapAlarmInfo* pNode);
    void OpenViewer(int nItem);
    void ChooseChannels();
    void ClearList();
    void DeleteSelected();
    // The context menu for an item (null beside the items), prepared as a right click shows it.
    QMenu* PrepareMenu(QListWidgetItem* pItem);
    void OnCommand(UINT nID);
    QString TipText(QListWidgetItem* pItem) const;

    int GetItemCount() const { return m_FaceList->count(); }
    const CFaceListItem* GetItem(int nItem) const;
    int GetItemSlot(int nItem) const;
    CFaceListCtrl* GetList() const { return m_FaceList; }
    const std::set<int>& GetChosenChans() const { return m_setChosenChans; }
    void SetChosenChans(const std::set<int>& chans) { m_setChosenChans = chans; }
    int UsedSlotCount() const;
    // Whether the playback window exists here (its command stays disabled until it does).
    static bool HasPlaybackWindow();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnResChanged();
    LRESULT OnGetAdjacentPic(WPARAM wParam, CViewerPicInfo* pInfo);

    CxStatic* m_pTitle = nullptr;
    CButtonST* m_pSettings = nullptr;
    CButtonST* m_pClear = nullptr;
    CButtonST* m_pClose = nullptr;
    CFaceListCtrl* m_FaceList = nullptr;
    QMenu* m_pMenu = nullptr;
    // The face the context menu was opened on: new captures move the list's rows meanwhile.
    std::optional<CFaceListItem> m_MenuFace;
    std::array<QPixmap, CAPACITY> m_ImageList;
    std::array<BYTE, CAPACITY> m_pSlotUsed{};
    std::set<int> m_setChosenChans;
    std::vector<int> m_vecKnownChans;
    qint64 m_nTickCounter = 0;
};
