// Video page: the camera's live picture and six sliders (brightness, contrast, saturation, hue,
// sharpness, gain). A slider let go writes the record at once so that the picture shows the
// change; closing the window without applying puts the camera back.
#pragma once
#include "CameraParam.h"
#include "ChildTabDlg.h"
#include <QSlider>

class CReelView;

class CIPCVideoCfgDlg : public CChildTabDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5001;
    CIPCVideoCfgDlg();
    ~CIPCVideoCfgDlg() override;

    void SaveParam() override;
    void OnDestroy() override;

    // What the window does after its save round.
    void SetRevertCopy(const CAMERA_VIDEO_PARAM& param) { m_struRevert = param; }
    void ClearLiveFlag() { m_bLiveChanged = FALSE; }
    void EnableGainSlider(bool enable);

    const CAMERA_VIDEO_PARAM& RevertCopy() const { return m_struRevert; }
    BOOL IsLiveChanged() const { return m_bLiveChanged; }
    LONG PreviewHandle() const { return m_lPreviewHandle; }
    QSlider* Slider(int id) const;
    CReelView* VideoView() const { return m_pView; }
    // Tool-tip text of a slider: its position.
    QString ToolTipText(int id) const;
    // The slider was let go: save and write live.
    void OnSliderReleased();

protected:
    BOOL OnInitDialog() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void InitControls();
    void LoadParam();
    void UpdateData(bool save);

    struct SliderDef {
        int id;
        std::size_t offset; // record byte
    };
    static const SliderDef kSliders[6];
    QSlider* m_pSliders[6] = {};
    int m_nPos[6] = {};
    CReelView* m_pView = nullptr;
    CAMERA_VIDEO_PARAM m_struRevert{};
    BOOL m_bLiveChanged = FALSE;
    LONG m_lPreviewHandle = -1;
};
