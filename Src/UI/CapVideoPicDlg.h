// Takes one frame, as a JPEG picture, from a local record file or a device channel's live stream:
// the embedded player plays the source, its capture button sends the frame here, and "选择图片"
// hands the last frame to the caller with its size.
#pragma once
#include "ColorTitleDlg.h"
#include <vplat/msgwindow.h>
#include <QString>
#include <functional>
#include <memory>

class CImageArea;
class CStreamCfgDlg;
class CVideoPlayerDlg;
class QLineEdit;
class QPushButton;

class CCapVideoPicDlg : public CColorTitleDlg, public CMsgReceiver {
    Q_OBJECT
public:
    enum {
        IDD = 331,
        IDC_PLAYER_FRAME = 1247,
        IDC_WIDTH = 1126,
        IDC_HEIGHT = 1330,
        IDC_SOURCE = 1329,
        IDC_EXPORT = 1040,
        IDC_VIEW = 1250,
        IDC_PICTURE = 1331,
    };

    explicit CCapVideoPicDlg(QWidget* parent = nullptr);
    ~CCapVideoPicDlg() override;

    // Set by the caller before the dialog runs: 0 a local record file, 1 a live stream.
    int m_nSource = 0;

    // The captured picture, valid until the dialog object goes; 0 until a frame was taken.
    const BYTE* GetPicture() const { return m_pPicBuf.get(); }
    DWORD m_dwPicLen = 0;
    DWORD m_dwBufSize = 0;
    int m_nPicWidth = 0;
    int m_nPicHeight = 0;

    // 1 when a source was chosen and playing started, 0 when the operator cancelled.
    int SelectVideoSource();
    // A frame of the player; 0, or -1 when no buffer could be had for it.
    LRESULT OnVideoPicCaptured(const BYTE* data, DWORD len);
    void OnViewPicture();
    void OnExportPicture();

    // How the sources are asked for (tests replace them): the record file (empty: cancelled) and
    // the stream source dialog (IDOK or IDCANCEL).
    std::function<QString()> m_fnChooseFile;
    std::function<int(CStreamCfgDlg&)> m_fnRunStreamCfg;

    CVideoPlayerDlg* m_pPlayer = nullptr;
    CImageArea* m_pPicture = nullptr;
    QLineEdit* m_editWidth = nullptr;
    QLineEdit* m_editHeight = nullptr;
    QPushButton* m_btnSource = nullptr;
    QPushButton* m_btnExport = nullptr;
    QPushButton* m_btnView = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnInitDialog() override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    std::unique_ptr<BYTE[]> m_pPicBuf;
};
