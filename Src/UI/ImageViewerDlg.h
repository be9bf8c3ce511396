// The picture viewer ("大图预览"): the full background picture of one face capture beside its face
// picture, with capture time and place. It does not know the list it was opened from: it asks its
// owner window with WM_GET_ADJACENT_PIC (wParam 0 previous, 1 current, 2 next; lParam a
// CViewerPicInfo to fill; the owner answers non-zero when it filled the record) and fetches the
// background picture itself, from the analysis server or from the local capture store.
//
// Opening: construct with the parent, SetOwner(the list page's handle) when another window answers,
// SetNavigate(false) when the owner offers no stepping, then DoModal().
#pragma once
#include "ColorTitleDlg.h"
#include "ImageArea.h"
#include <vplat/msgwindow.h>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class CSxGroupBox;
class CDevice;

// The record of WM_GET_ADJACENT_PIC, filled by the owner.
struct CViewerPicInfo {
    int nPicID = 0;             // the capture's row id in the local capture store (0: none)
    bool bWaitingStore = false; // the capture store keeps the capture for a later write (no row yet)
    QString strDevID;           // the capturing device
    int nChannel = 0;           // channel number on the device
    double dtCapTime = 0.0;     // capture time, OLE date
    DWORD dwServerPicID = 0;    // the capture's picture id on the analysis server
    QImage faceIcon;            // the face picture (null when none); the viewer drops it after use
    int nPosition = 0;          // 0-based index in the owner's list
    int nCount = 0;             // captures in the owner's list
};

class CImageViewerDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum {
        IDD = 378,
        IDC_BIG_PICTURE = 1391,
        IDC_FACE_PICTURE = 1392,
        IDC_POSITION = 1393,
        IDC_CAP_TIME = 1126,
        IDC_CAP_PLACE = 1127,
        IDC_EXPORT = 1325,
        IDC_PREV = 1266,
        IDC_NEXT = 1328,
        IDC_REG_BLIST = 1326,
        IDC_UPDATE_BLIST = 1407,
    };
    // Capacity of the background buffer: a 1920 x 1080 picture and 20 bytes.
    static constexpr DWORD PIC_BUF_SIZE = 1920 * 1080 + 20;

    explicit CImageViewerDlg(QWidget* parent = nullptr);
    ~CImageViewerDlg() override;

    // The window that answers WM_GET_ADJACENT_PIC (default: the parent, when it takes messages).
    void SetOwner(HWND hOwner) { m_hOwner = hOwner; }
    void SetNavigate(bool bNavigate) { m_bNavigate = bNavigate; }
    // Runs the viewer modally; IDCANCEL at once when the first capture cannot be shown.
    int DoModal();

    BOOL ShowCurrent();
    // Steps: 0 previous, 1 current, 2 next.
    BOOL ShowAdjacent(int nWhich);

    const CViewerPicInfo& GetPicInfo() const { return m_PicInfo; }
    const QByteArray& GetPicture() const { return m_PicData; }
    DWORD GetPicBufSize() const { return m_nPicBufSize; }
    DWORD GetPicLen() const { return m_nPicLen; }

    // Fetches a server capture's background picture into a buffer of the given capacity and sets
    // the picture's length; returns 0 or the device library's error code. A picture larger than
    // the capacity is refused. The default is the device library's call; tests may replace it.
    using RemoteFetchFn = std::function<DWORD(LONG lLoginID, DWORD dwPicID, BYTE* pBuf, DWORD nBufSize, DWORD* pLen)>;
    static void SetRemoteFetch(RemoteFetchFn fn);

protected:
    BOOL OnInitDialog() override;
    void OnSize() override;

private:
    void InitControls();
    BOOL GetBackgoundImageData();
    BOOL GetBackgroundPicFromRemote(CDevice* pDevice, DWORD dwServerPicID);
    BOOL GetBackgroundPicFromLocal(int nPicID);
    void ShowPicInfo();
    BOOL AllocPicBuf(DWORD nSize);
    void Fail(const QString& text, bool bLog);
    void OnExport();
    // Buttons 1326 and 1407: the register and the update dialog with the picture shown.
    void OnRegister();
    void OnUpdate();

    CImageArea* m_BigPicture = nullptr;
    CImageArea* m_FacePicture = nullptr;
    QLabel* m_Position = nullptr;
    QLineEdit* m_pTime = nullptr;
    QLineEdit* m_pPlace = nullptr;
    QPushButton* m_pExport = nullptr;
    QPushButton* m_pPrev = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pRegister = nullptr;
    QPushButton* m_pUpdate = nullptr;
    CSxGroupBox* m_pGrpBig = nullptr;
    CSxGroupBox* m_pGrpFace = nullptr;
    CSxGroupBox* m_pGrpInfo = nullptr;
    QLabel* m_pLblTime = nullptr;
    QLabel* m_pLblPlace = nullptr;

    QByteArray m_PicData;       // the buffer; its size is the capacity once allocated
    DWORD m_nPicBufSize = 0;
    DWORD m_nPicLen = 0;
    bool m_bNavigate = true;
    bool m_bInitFailed = false;
    bool m_bServerCapture = false;
    bool m_bPicNotKept = false;   // the capture's row was stored without its background picture
    HWND m_hOwner = 0;
    CViewerPicInfo m_PicInfo;
};
