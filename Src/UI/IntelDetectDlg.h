// Page 1 of the main window: face search by picture. The operator picks one monitoring point of a
// face analysis server, gives a face (found by the server in a picture file or a video frame, or a
// capture found by an earlier search) and searches the server's capture history of that point for
// similar faces in a time range above a similarity threshold. The search runs on a worker behind
// the progress box; hits arrive on the UI thread as queued calls and are sorted by similarity once
// the search ends.
#pragma once
#include "ChildPageDlg.h"
#include "FacePicDlg.h"
#include "ProgressDlg.h"
#include <telvane.h>
#include <vplat/sync.h>
#include <QImage>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class CButtonST;
class CCapVideoPicDlg;
class CImageArea;
class CSxGroupBox;
class CxStatic;
class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QMenu;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
struct CViewerPicInfo;

// One hit of a search (kept by its row).
struct CFaceSearchItem {
    QString strDevID;
    int nChanIndex = 0;
    DWORD dwFacePicID = 0;
    DWORD dwSimilarity = 0;   // percent
    double dtCapTime = 0.0;   // OLE date
};

// What a search looks for.
struct CFaceSearchCond {
    std::vector<std::pair<QString, int>> chans;   // (DevID, channel index)
    double dtStart = 0.0;
    double dtEnd = 0.0;
    int nSimilarity = 70;
    int nFaceSource = 0;          // 0 none, 1 a face cell, 2 a result row
    DWORD dwFacePicID = 0;        // source 2
    ZOLT_PICTURE_MODEL_COND face{};  // source 1
};

class CIntelDetectDlg : public CChildPageDlg, public CFacePicListNotify, public CStateNotifyManager {
    Q_OBJECT
public:
    enum {
        IDD = 135,
        IDC_TREE = 1000,
        IDC_TREE_TITLE = 1116,
        IDC_SRC_PICTURE = 1025,
        IDC_DST_PICTURE = 1030,
        IDC_PAGER = 201,
        IDC_BTN_SEL_IMAGE = 1154,
        IDC_BTN_CLEAR = 1155,
        IDC_SIMILARITY_LABEL = 1031,
        IDC_SIMILARITY = 1032,
        IDC_PERCENT = 1033,
        IDC_LIMIT_CHECK = 1219,
        IDC_LIMIT = 1126,
        IDC_LIMIT_SPIN = 1220,
        IDC_START_TIME = 1036,
        IDC_END_TIME = 1037,
        IDC_BTN_COMPARE = 1038,
        IDC_LIST_TITLE = 1039,
        IDC_LIST = 1204,
        IDC_RECORD_COUNT = 1186,
        IDC_GROUP_PICTURE = 1196,
        IDC_GROUP_FACES = 1197,
        IDC_GROUP_COND = 1326,
        ID_CAPTURE_RECORD = 32942,
        ID_CAPTURE_LIVE = 32943,
        ID_SHOW_PICTURE = 32872,
        ID_PLAY_RECORD = 32902,
        ID_REG_BLACKLIST = 32963,
        ID_UPDATE_BLACKLIST = 32967,
    };
    static constexpr int kThumbSize = 100;
    static constexpr int kFaceCells = 10;
    static constexpr int kMaxLimit = 2000;

    CIntelDetectDlg();
    ~CIntelDetectDlg() override;

    BOOL Create(QWidget* pParent) override;
    void AdjustLayout() override;

    // Choosing the face. With a path the file dialog is not asked.
    void OnBnClickedBtnSelImage(const QString& path = QString());
    // Frame from a record file (0) or a live stream (1).
    void CapturePicFromVideo(int nSource);
    // Called with the frame capture dialog before it runs (tests answer its source questions).
    std::function<void(CCapVideoPicDlg&)> m_fnPrepareCapture;
    void OnBnClickedBtnClear();
    // Faces the server finds in the picture go to the face strip; FALSE when none could be asked for.
    BOOL ResolveFaceImage(const BYTE* pData, LONG lLoginID, DWORD nLen, int nWidth, int nHeight);
    // The picture file shown in the input picture once it is read and decoded off the window's
    // thread, then its faces found as above (a file or picture of no use is refused there).
    void ResolveFaceImageFile(const QString& path, LONG lLoginID);
    void OnFacePicSelected(int nIndex) override;
    // A click on a result row: its thumbnail becomes the face searched for.
    void OnResultClicked(int nRow);
    // Login id of the device of the selected monitoring point (logs in when needed); -1 without one.
    LONG GetChanLoginID();

    // The search.
    void OnBnClickedBtnCompare();
    void BuildQueryCond();
    void UpdateQueryResult();
    BOOL CheckQueryCond();
    void ClearQueryResult();
    // The worker's body (run by FDProcThread with the page as its parameter).
    void DoProcessFDRequest();
    QString GetStateTitle() override;
    QString GetStateText() override;
    void OnProcessEnd() override;
    void StopProcess() override;
    // A worker of this page still runs (the progress box stopped waiting for it): the page waits
    // for its end before it finishes the list or starts another search.
    bool IsWorkerEnding() const { return m_pEndWait && m_pEndWait->IsEnding(); }

    // Result actions (row index).
    void ShowPicByFaceIndex(int nIndex);
    void PlayRecordByFaceIndex(int nIndex);
    void RegPicBlacklistByFaceIndex(int nIndex);
    void UpdatePicBlacklistByFaceIndex(int nIndex);
    // WM_GET_ADJACENT_PIC: nWhich 0 previous, 1 same, 2 next row; 1 when pInfo was filled.
    LRESULT OnGetAdjacentPic(int nWhich, CViewerPicInfo* pInfo);
    // The tooltip of a row: where, when and how similar; empty when the place is unknown.
    QString ItemTipText(int nRow) const;
    // The context menu for a click on row nRow (-1: empty space).
    QMenu* PrepareMenu(int nRow);

    // The hit of a row (null outside the rows).
    const CFaceSearchItem* ItemAt(int nRow) const;
    int GetRowCount() const;
    // The first selected row, -1 without one.
    int FirstSelectedRow() const;

    // Controls (open to the tests as they are to the operator).
    QTreeWidget* m_pTree = nullptr;
    CImageArea* m_pSrcPicture = nullptr;
    CImageArea* m_pDstPicture = nullptr;
    QScrollArea* m_pPager = nullptr;
    CFacePicListDlg* m_pFaceStrip = nullptr;
    QToolButton* m_pBtnSelImage = nullptr;
    QMenu* m_pSelImageMenu = nullptr;
    CButtonST* m_pBtnClear = nullptr;
    QLineEdit* m_pSimilarity = nullptr;
    QCheckBox* m_pLimitCheck = nullptr;
    QSpinBox* m_pLimit = nullptr;
    QDateTimeEdit* m_pStart = nullptr;
    QDateTimeEdit* m_pEnd = nullptr;
    CButtonST* m_pBtnCompare = nullptr;
    QListWidget* m_pList = nullptr;
    CxStatic* m_pRecordCount = nullptr;
    QMenu* m_pMenu = nullptr;

    CFaceSearchCond m_Cond;
    CFaceSearchCond m_RunCond;   // the running search's copy, set before its worker starts
    int m_nLimit = 100;
    BOOL m_bLimit = TRUE;
    std::atomic<int> m_nFoundCount{0};

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL bShow) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void InitCtrls();
    void LoadTree();
    void OnTreeSelChanged();
    int SelectedChanUnit() const;
    void SetStateText(const QString& text);
    // On the UI thread: one hit of the worker becomes a row.
    void AddSearchResult(const CFaceSearchItem& item, const QImage& thumb);
    void SortBySimilarity();
    void FinishList();
    void ShowSearchCount();
    void ShowCapturedPicture(const QByteArray& picture, int nWidth, int nHeight);

    CxStatic* m_pTreeTitle = nullptr;
    CxStatic* m_pListTitle = nullptr;
    CxStatic* m_pSimilarityLabel = nullptr;
    CxStatic* m_pPercent = nullptr;
    CxStatic* m_pStartLabel = nullptr;
    CxStatic* m_pEndLabel = nullptr;
    CSxGroupBox* m_pGrpPicture = nullptr;
    CSxGroupBox* m_pGrpFaces = nullptr;
    CSxGroupBox* m_pGrpCond = nullptr;
    QWidget* m_pPicBar = nullptr;

    int m_nTreeUnit = -1;
    CEvent m_hDoneEvent{true, true};
    std::mutex m_csState;
    QString m_strStateText;
    std::atomic<int> m_bCancel{0};
    CWorkerEndWait* m_pEndWait = nullptr;
};
