/*
 * Shows three two-way questions and keeps each answer in step with one parameter key on the
 * device. Buttons, control ids, keys and values share an index from 0 to 2, so a question sits at
 * the same position in all of those arrays. CreateSceneWnd must run first, because the other
 * methods use the button pointers without testing them. InitSceneCfg then binds the page and fills
 * m_values, which SaveSceneCfg compares against and ResumeSceneCfg shows again.
 */
#include "SceneCfgDlg.h"
#include "RsDevCalls.h"
#include "RsSkin.h"

#include <QLabel>
#include <QRadioButton>

namespace {

struct Question {
    const char* label;
    const char* label0;
    const char* label1;
    int labelId;
    const char* failure;
};
const Question kQuestions[3] = {
    {"安装位置:", "室内", "室外", 1832, "保存ATM安装位置参数失败!"},
    {"摄像机安装方式:", "针孔式", "吊顶式", 1833, "保存相机安装模式参数失败!"},
    {"场景中是否包含站立区域:", "是", "否", 1840, "保存操作人员站立区域参数失败!"},
};

} // namespace

CSceneCfgDlg::CSceneCfgDlg()
    : CChanPage(IDD, 0)
{
}

BOOL CSceneCfgDlg::CreateSceneWnd(const CCreateWndInfo* info)
{
    if (!info || !CreatePage(info))
        return FALSE;
    // Dialog units of the template to pixels (about 1.5 across, 1.6 down).
    const int rows[3] = {11, 29, 48};
    for (int i = 0; i < 3; ++i) {
        // Integer arithmetic rounds down: rows 11, 29 and 48 land at 17, 46 and 76 pixels.
        const int y = rows[i] * 16 / 10;
        auto* label = new QLabel(QString::fromUtf8(kQuestions[i].label), this);
        RsSetCtrlId(label, kQuestions[i].labelId);
        label->setGeometry(7 * 3 / 2, y, 150, 20);
        // Each button is a group of its own: the page pairs them itself.
        m_r0[std::size_t(i)] = new QRadioButton(QString::fromUtf8(kQuestions[i].label0), this);
        m_r1[std::size_t(i)] = new QRadioButton(QString::fromUtf8(kQuestions[i].label1), this);
        for (QRadioButton* b : {m_r0[std::size_t(i)], m_r1[std::size_t(i)]})
            b->setAutoExclusive(false);
        RsSetCtrlId(m_r0[std::size_t(i)], kValue0Ids[i]);
        RsSetCtrlId(m_r1[std::size_t(i)], kValue1Ids[i]);
        m_r0[std::size_t(i)]->setGeometry(110 * 3 / 2, y, 90, 20);
        m_r1[std::size_t(i)]->setGeometry(175 * 3 / 2, y, 90, 20);
        connect(m_r0[std::size_t(i)], &QRadioButton::clicked, this, [this, i] { OnRadio(i, 0); });
        connect(m_r1[std::size_t(i)], &QRadioButton::clicked, this, [this, i] { OnRadio(i, 1); });
    }
    return TRUE;
}

QRadioButton* CSceneCfgDlg::Radio(int key, int value) const
{
    for (int i = 0; i < 3; ++i)
        if (kKeys[i] == std::uint32_t(key))
            return value ? m_r1[std::size_t(i)] : m_r0[std::size_t(i)];
    return nullptr;
}

void CSceneCfgDlg::OnRadio(int i, int value)
{
    (value ? m_r1 : m_r0)[std::size_t(i)]->setChecked(true);
    (value ? m_r0 : m_r1)[std::size_t(i)]->setChecked(false);
}

void CSceneCfgDlg::ShowValue(int i, int value)
{
    // Any value other than 0 or 1 leaves the pair as it was.
    if (value == 0 || value == 1)
        OnRadio(i, value);
}

BOOL CSceneCfgDlg::InitSceneCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    if (login < 0 || !dev)
        return FALSE;
    BindPage(login, channel, dev);
    m_dwDevType = dev->byDVRType;
    // The block serves only as a test that the channel answers, and its contents are dropped.
    // Device type 36 skips the test.
    if (g_dwDevType != 36) {
        std::uint8_t block[148]{};
        std::uint32_t returned = 0;
        if (!ZOLT_GetDVRConfig(login, 165, channel, block, sizeof block, &returned))
            return FALSE;
    }
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        // A key that cannot be read counts as 0 and does not stop the load.
        if (!ZOLT_GetBehaviorParamKey(login, channel, kKeys[i], &v))
            v = 0;
        m_values[std::size_t(i)] = v;
        ShowValue(i, v);
    }
    return TRUE;
}

BOOL CSceneCfgDlg::SaveSceneCfg()
{
    for (int i = 0; i < 3; ++i) {
        // Only the first button decides: checked means 0, otherwise 1.
        const int value = m_r0[std::size_t(i)]->isChecked() ? 0 : 1;
        // Unchanged keys cause no device write. If key 18 fails after key 17 was written, key 17
        // stays stored here and on the device, and key 19 is not tried.
        if (value == m_values[std::size_t(i)])
            continue;
        // The stored value changes only after the device took it, so a failed write is tried
        // again by the next save.
        if (!ZOLT_SetBehaviorParamKey(m_lLoginID, m_nChannel, kKeys[i], value)) {
            AfxMessageBox(QString::fromUtf8(kQuestions[i].failure));
            return FALSE;
        }
        m_values[std::size_t(i)] = value;
    }
    return TRUE;
}

BOOL CSceneCfgDlg::ResumeSceneCfg()
{
    for (int i = 0; i < 3; ++i)
        ShowValue(i, m_values[std::size_t(i)]);
    return TRUE;
}
