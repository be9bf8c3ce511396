// The face-capture history page of the query view: the captures of the ticked monitoring points in
// a time range, from the face analysis server (a search on the server) or, for a capture camera,
// from the client's own capture store, gathered into the result cache on a worker behind the
// progress box and shown page by page as 100 x 100 thumbnails.
#pragma once
#include "QueryPageDlg.h"
#include <QString>

class CButtonST;
class CxStatic;
class QComboBox;
class QDateTimeEdit;
class QListWidget;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
struct CViewerPicInfo;

class CFaceSnapQueryDlg : public CQueryPageDlg, public CPageNotify {
    Q_OBJECT
public:
    enum {
        IDD = 171,
        IDC_TREE = 1000,
        IDC_LIST = 1160,
        IDC_TREE_TITLE = 1116,
        IDC_LIST_TITLE = 1039,
        IDC_TIME_PANEL = 1164,
        IDC_START_LABEL = 1034,
        IDC_END_LABEL = 1035,
        IDC_PAGE_STRIP = 1177,
        IDC_RECORD_COUNT = 1186,
        IDC_PAGE_SIZE_LABEL = 1187,
        IDC_BTN_QUERY = 1163,
        IDC_START_TIME = 1161,
        IDC_END_TIME = 1162,
        IDC_PAGE_SIZE = 1078,
        IDC_PAGER = 174,
        IDR_MENU = 299,
        ID_SHOW_PICTURE = 32872,
        ID_PLAY_RECORD = 32902,
        ID_REG_BLACKLIST = 32963,
        ID_UPDATE_BLACKLIST = 32967,
    };
    static constexpr int kThumbWidth = 100;
    static constexpr int kThumbHeight = 100;

    CFaceSnapQueryDlg();
    ~CFaceSnapQueryDlg() override;

    BOOL Create(QWidget* pParent) override;
    void AdjustLayout() override;

    void OnBnClickedBtnQuery();
    // Once the worker has ended: the records found, the first page and the pager.
    void ShowQueryEnd();
    void OnPageChanged(int nPage) override;
    void OnProcessEnd() override;

    // The worker's body (run by FaceSnapQueryProcThread with the page as its parameter).
    void DoProcessFaceSnapQuery();
    // WM_GET_ADJACENT_PIC: nWhich 0 previous, 1 same, 2 next item; 1 when pInfo was filled.
    LRESULT OnGetAdjacentPic(int nWhich, CViewerPicInfo* pInfo);
    void ShowPicByFaceIndex(int nIndex);
    // The recordings linked to the item's monitoring point around its capture time.
    void PlayRecordByFaceIndex(int nIndex);
    // The capture's scene picture into the register dialog, or into the update dialog.
    void RegPicBlacklistByFaceIndex(int nIndex);
    void UpdatePicBlacklistByFaceIndex(int nIndex);
    // The tooltip of an item: where and when it was captured; empty when the place is unknown.
    QString ItemTipText(int nIndex) const;
    // Fills the context menu for a click on item nIndex (-1: empty space) and returns it.
    QMenu* PrepareMenu(int nIndex);

    void UpdateQueryResult();

    QListWidget* m_pList = nullptr;
    CButtonST* m_pBtnQuery = nullptr;
    QMenu* m_pMenu = nullptr;

    // Thumbnails of the page shown.
    QList<QImage> m_ImageList;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL bShow) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void InitCtrls();
    void ClearItems();
    CFaceSnapItem* ItemAt(int nIndex) const;
    void SortItems();
};
