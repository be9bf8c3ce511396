/*
 * Shows the live picture beside six sliders for the video record. Releasing a slider sends the
 * record to the camera at once, so the effect can be seen in the preview. LoadParam keeps a copy
 * of the record as it was on opening, and OnDestroy sends that copy back if a live change reached
 * the camera. kSliders ties a slider to its byte in the record, and loading and saving run over
 * that table.
 */
#include "IPCVideoCfgDlg.h"
#include "CamCtrls.h"
#include "CamRes.h"
#include "CameraOper.h"
#include <reelkit/reelview.h>
#include <QGroupBox>
#include <QMouseEvent>

// LoadParam and SaveParam access the record as raw bytes at these offsets, so an entry must name a
// one-byte field. The order also matches kLabels, m_pSliders and m_nPos.
const CIPCVideoCfgDlg::SliderDef CIPCVideoCfgDlg::kSliders[6] = {
    {IDC_SLD_BRIGHTNESS, offsetof(CAMERA_VIDEO_PARAM, byBrightness)},
    {IDC_SLD_CONTRAST, offsetof(CAMERA_VIDEO_PARAM, byContrast)},
    {IDC_SLD_SATURATION, offsetof(CAMERA_VIDEO_PARAM, bySaturation)},
    {IDC_SLD_HUE, offsetof(CAMERA_VIDEO_PARAM, byHue)},
    {IDC_SLD_SHARPNESS, offsetof(CAMERA_VIDEO_PARAM, bySharpness)},
    {IDC_SLD_GAIN, offsetof(CAMERA_VIDEO_PARAM, byGain)},
};

CIPCVideoCfgDlg::CIPCVideoCfgDlg()
    : CChildTabDlg(IDD)
{
}

CIPCVideoCfgDlg::~CIPCVideoCfgDlg() = default;

BOOL CIPCVideoCfgDlg::OnInitDialog()
{
    CChildTabDlg::OnInitDialog();
    m_pView = new CReelView(this);
    SetCtrlId(m_pView, IDC_VIDEO_WND);
    m_pView->setGeometry(DluX(7), DluY(7), DluX(240), DluY(176));
    auto* group = new QGroupBox(QStringLiteral("显示调节"), this);
    group->setGeometry(DluX(250), DluY(7), DluX(133), DluY(177));
    static const char* const kLabels[6] = {"亮度:", "对比度:", "饱和度:", "色度:", "锐度:", "增益:"};
    for (int i = 0; i < 6; ++i) {
        const int y = DluY(26 + 23 * i);
        MakeLabel(this, QString::fromUtf8(kLabels[i]), QRect(DluX(252), y, 52, 20));
        m_pSliders[i] = MakeSlider(this, kSliders[i].id, QRect(DluX(252) + 54, y, DluX(128) - 58, 20));
        m_pSliders[i]->installEventFilter(this);
        // Connected before LoadParam, so m_nPos follows what the slider accepts: a record byte of
        // 120 is shown and kept as 100.
        connect(m_pSliders[i], &QSlider::valueChanged, this, [this, i](int v) {
            m_nPos[i] = v;
            m_pSliders[i]->setToolTip(QString::number(v));
        });
    }
    InitControls();
    LoadParam();
    return TRUE;
}

void CIPCVideoCfgDlg::InitControls()
{
    for (QSlider* s : m_pSliders)
        s->setRange(0, 100);
    m_lPreviewHandle = StartCameraPreview(m_pView->GetHwnd());
    if (g_nCameraFamily == CAMERA_FAMILY_520)
        EnableGainSlider(g_struVideoParam.byDayNightMode != 2);
}

void CIPCVideoCfgDlg::EnableGainSlider(bool enable)
{
    if (QSlider* gain = Slider(IDC_SLD_GAIN))
        gain->setEnabled(enable);
}

QSlider* CIPCVideoCfgDlg::Slider(int id) const
{
    for (int i = 0; i < 6; ++i)
        if (kSliders[i].id == id)
            return m_pSliders[i];
    return nullptr;
}

QString CIPCVideoCfgDlg::ToolTipText(int id) const
{
    const QSlider* s = Slider(id);
    return s ? QString::number(s->value()) : QString();
}

void CIPCVideoCfgDlg::LoadParam()
{
    const auto* rec = reinterpret_cast<const std::uint8_t*>(&g_struVideoParam);
    for (int i = 0; i < 6; ++i)
        m_nPos[i] = rec[kSliders[i].offset];
    // The copy must be taken before the user moves a slider, because OnSliderReleased overwrites
    // the global record.
    m_struRevert = g_struVideoParam;
    UpdateData(false);
}

void CIPCVideoCfgDlg::UpdateData(bool save)
{
    for (int i = 0; i < 6; ++i) {
        if (!m_pSliders[i])
            continue;
        if (save)
            m_nPos[i] = m_pSliders[i]->value();
        else
            m_pSliders[i]->setValue(m_nPos[i]);
    }
}

void CIPCVideoCfgDlg::SaveParam()
{
    UpdateData(true);
    auto* rec = reinterpret_cast<std::uint8_t*>(&g_struVideoParam);
    for (int i = 0; i < 6; ++i)
        rec[kSliders[i].offset] = std::uint8_t(m_nPos[i]);
}

void CIPCVideoCfgDlg::OnSliderReleased()
{
    SaveParam();
    // Without a login nothing is sent, and a failed call leaves m_bLiveChanged as it was, so it
    // adds nothing for OnDestroy to undo.
    if (g_lCameraLoginID >= 0 &&
        ZOLT_SetDVRConfig(g_lCameraLoginID, CAMERA_SET_VIDEOPARAM, -1, &g_struVideoParam, sizeof g_struVideoParam))
        m_bLiveChanged = TRUE;
}

bool CIPCVideoCfgDlg::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        for (QSlider* s : m_pSliders)
            if (o == s) {
                // The slider handles the release first, so its position is final here.
                const bool r = CChildTabDlg::eventFilter(o, e);
                // The filter sees the release before the slider does. The queued call runs after
                // the slider has handled the event, so SaveParam reads the final position.
                QMetaObject::invokeMethod(this, [this] { OnSliderReleased(); }, Qt::QueuedConnection);
                return r;
            }
    }
    return CChildTabDlg::eventFilter(o, e);
}

void CIPCVideoCfgDlg::OnDestroy()
{
    if (m_bLiveChanged && g_lCameraLoginID >= 0)
        ZOLT_SetDVRConfig(g_lCameraLoginID, CAMERA_SET_VIDEOPARAM, -1, &m_struRevert, sizeof m_struRevert);
    if (m_lPreviewHandle != -1)
        ZOLT_StopRealPlay(m_lPreviewHandle);
    // -1 stands for no preview; with the handle reset, a second call does not stop the same
    // preview again.
    m_lPreviewHandle = -1;
}
