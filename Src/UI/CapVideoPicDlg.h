// Takes one frame, as a JPEG picture, from a local record file (source 0) or a device channel's live
// stream (source 1): the embedded player plays it, "抓图" takes the frame shown, and "选择图片" returns
// the last frame taken with its size.
#pragma once
#include "ColorTitleDlg.h"
#include <QByteArray>
#include <QString>
#include <functional>

class CImageArea;
class CVideoPlayerDlg;
class QLineEdit;
class QPushButton;

class CCapVideoPicDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum {
        IDD = 331,
        IDC_PLAYER_PLACE = 1247,
        IDC_PICTURE = 1331,
        IDC_WIDTH = 1126,
        IDC_HEIGHT = 1330,
        IDC_BTN_SOURCE = 1329,
        IDC_BTN_EXPORT = 1040,
        IDC_BTN_VIEW = 1250,
    };
    // The name under which a frame is handed to the desktop's picture viewer (no quoting needed).
    static constexpr const char* kViewFileName = "CaptureImage.jpg";

    explicit CCapVideoPicDlg(QWidget* parent = nullptr);
    ~CCapVideoPicDlg() override;

    int m_nSource = 0;   // 0 record file, 1 live stream
    // IDCANCEL at once when no source was chosen at the start.
    int DoModal();
    // Read by the caller after OK: the picture and its size (0 until a frame was decoded).
    const QByteArray& GetPicture() const { return m_Picture; }
    int GetPicWidth() const { return m_nWidth; }
    int GetPicHeight() const { return m_nHeight; }

    // Asks for the source (a file, or the stream settings) and starts playing; FALSE when cancelled.
    BOOL SelectVideoSource();
    // A frame from the player: 0 taken, 0 ignored (no bytes), -1 no memory.
    int OnVideoPicCaptured(const BYTE* pData, DWORD nLen);
    void OnShowPicture();
    void OnExport();

    // Chooses the record file (the file dialog by default; tests answer it).
    using FileChooser = std::function<QString(QWidget* parent)>;
    static void SetFileChooser(FileChooser fn);

    CVideoPlayerDlg* m_pPlayer = nullptr;
    CImageArea* m_pPicture = nullptr;
    QLineEdit* m_pWidth = nullptr;
    QLineEdit* m_pHeight = nullptr;
    QPushButton* m_pBtnSource = nullptr;
    QPushButton* m_pBtnExport = nullptr;
    QPushButton* m_pBtnView = nullptr;
    QPushButton* m_pBtnOK = nullptr;

protected:
    BOOL OnInitDialog() override;
    void OnSize() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QByteArray m_Picture;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bCancelled = false;
};
