/*
 * Translates between three check boxes and the enable byte and event type of one bound rule.
 * InitFaceDetect takes the rule and sets the boxes from it; from then on each click runs OnCheck,
 * which writes the combination straight into that rule. The rule is held by pointer, so it must
 * outlive the binding. Both directions use the same table and report through m_onPost, if one is
 * set.
 */
#include "FaceDetectDlg.h"
#include "Predicates.h"
#include "RsGlobals.h"
#include "RsSkin.h"
#include "RuleCfgDlg.h"

#include <QCheckBox>
#include <QLabel>

namespace {

struct Combination {
    bool normal, abnormal, multiple;
    std::uint32_t event;
};
// Holds every combination except all three clear, and each event number once, so it can be
// searched from either side.
const Combination kTable[] = {
    {false, true, false, 17}, {true, false, false, 18}, {true, true, false, 19}, {false, true, true, 20},
    {true, false, true, 22},  {false, false, true, 24}, {true, true, true, 35},
};

} // namespace

CDlgFaceDetect::CDlgFaceDetect(QWidget* parent)
    : QWidget(parent)
{
    RsSetCtrlId(this, IDD);
    m_pNormal = new QCheckBox(QStringLiteral("正常人脸抓拍"), this);
    m_pAbnormal = new QCheckBox(QStringLiteral("异常人脸检测"), this);
    m_pMulti = new QCheckBox(QStringLiteral("多张人脸检测"), this);
    m_pText = new QLabel(QStringLiteral("视频画面中出现多个人脸时进行报警上传"), this);
    m_pPicture = new QLabel(this);
    RsSetCtrlId(m_pNormal, IDC_NORMAL);
    RsSetCtrlId(m_pAbnormal, IDC_ABNORMAL);
    RsSetCtrlId(m_pMulti, IDC_MULTI);
    RsSetCtrlId(m_pText, IDC_MULTI_TEXT);
    RsSetCtrlId(m_pPicture, IDC_PICTURE);
    // Dialog units to pixels (about 1.5 across, 1.6 down).
    m_pNormal->setGeometry(0, 19, 120, 18);
    m_pAbnormal->setGeometry(0, 53, 120, 18);
    m_pMulti->setGeometry(0, 88, 120, 18);
    m_pText->setGeometry(172, 90, 260, 14);
    m_pPicture->setGeometry(114, 75, 40, 40);
    m_pPicture->setPixmap(RsBitmap(1179));
    // The clicked signal is not emitted by setChecked, so filling the boxes in InitFaceDetect does
    // not write back into the rule.
    for (QCheckBox* b : {m_pNormal, m_pAbnormal, m_pMulti})
        connect(b, &QCheckBox::clicked, this, [this] { OnCheck(); });
}

std::uint32_t CDlgFaceDetect::EventOf(bool normal, bool abnormal, bool multiple)
{
    for (const Combination& c : kTable)
        if (c.normal == normal && c.abnormal == abnormal && c.multiple == multiple)
            return c.event;
    return 0;
}

void CDlgFaceDetect::InitFaceDetect(VcaRule* rule)
{
    m_pRule = rule;
    // Everything is disabled first because a rebind may meet an older version than before; the
    // checks below only ever enable.
    for (QWidget* w : {static_cast<QWidget*>(m_pNormal), static_cast<QWidget*>(m_pAbnormal),
                       static_cast<QWidget*>(m_pMulti), static_cast<QWidget*>(m_pPicture),
                       static_cast<QWidget*>(m_pText)})
        w->setEnabled(false);
    // Compared as text, as the device reports it.
    if (VersionAtLeast(g_strVcaVersion, "1.0.0"))
        m_pAbnormal->setEnabled(true);
    if (VersionAtLeast(g_strVcaVersion, "1.1.0"))
        m_pNormal->setEnabled(true);
    if (VersionAtLeast(g_strVcaVersion, "1.2.0")) {
        m_pMulti->setEnabled(true);
        m_pPicture->setEnabled(true);
        m_pText->setEnabled(true);
    }
    // A null or disabled rule, or an event type missing from the table, shows as three clear
    // boxes.
    bool n = false, a = false, m = false;
    if (rule && rule->Enable) {
        for (const Combination& c : kTable)
            if (c.event == rule->EventType) {
                n = c.normal;
                a = c.abnormal;
                m = c.multiple;
            }
    }
    m_pNormal->setChecked(n);
    m_pAbnormal->setChecked(a);
    m_pMulti->setChecked(m);
    if (m_onPost)
        m_onPost(WM_RULE_ROW_CHANGED, 2, 0);
}

void CDlgFaceDetect::OnCheck()
{
    if (!m_pRule)
        return;
    m_pRule->Enable = 1;
    // Normal and multiple checked without abnormal, for example, give event 22.
    const std::uint32_t event = EventOf(m_pNormal->isChecked(), m_pAbnormal->isChecked(), m_pMulti->isChecked());
    if (event)
        m_pRule->EventType = event;
    else
        m_pRule->Enable = 0; // none checked: off, the event type stays
    if (m_pRule->Enable) {
        m_pRule->SizeFilter.Active = 1;
        m_pRule->SizeFilter.Mode = 0;
    }
    if (m_onPost) {
        m_onPost(WM_RULE_ROW_CHANGED, 2, 0);
        // Sent only while the rule is on; clearing the last box posts just the row change.
        if (m_pRule->Enable)
            m_onPost(WM_RULE_PARAM_CHANGED, 1, 1);
    }
}
