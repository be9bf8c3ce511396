#include "RuleCfgDlg.h"
#include "AlarmLinkageDlg.h"
#include "Buttons.h"
#include "ErrorText.h"
#include "Predicates.h"
#include "RsSkin.h"
#include "Tips.h"

#include <vplat/msgbox.h>
#include <vplat/text.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <cstring>

namespace {

// Event types offered in the rule list, with their names.
struct EventName {
    std::uint32_t type;
    int text;
};
const EventName kEvents[] = {{1, 1552}, {2, 1553}, {4, 1554}, {8, 1555}, {16, 1556},
                             {32, 1557}, {64, 1558}, {128, 1559}, {256, 1560}};

void RuleDrawCallBack(std::int32_t, ZOLT_HDC dc, void* user)
{
    if (!user || !dc)
        return;
    static_cast<CIChanRuleCfgDlg*>(user)->DrawRules(*dc);
}

} // namespace

CRuleVideo::CRuleVideo(CIChanRuleCfgDlg* page, QWidget* parent)
    : CReelView(parent)
    , m_pPage(page)
{
    setMouseTracking(true);
}

void CRuleVideo::mousePressEvent(QMouseEvent* e)
{
    m_pPage->OnVideoMouse(QEvent::MouseButtonPress, e->button(), e->buttons(), e->position().toPoint());
}

void CRuleVideo::mouseMoveEvent(QMouseEvent* e)
{
    m_pPage->OnVideoMouse(QEvent::MouseMove, Qt::NoButton, e->buttons(), e->position().toPoint());
}

void CRuleVideo::mouseReleaseEvent(QMouseEvent* e)
{
    m_pPage->OnVideoMouse(QEvent::MouseButtonRelease, e->button(), e->buttons(), e->position().toPoint());
}

CIChanRuleCfgDlg::CIChanRuleCfgDlg()
    : CChanPage(IDD, 0)
{
    m_fullTimer.setInterval(200);
    connect(&m_fullTimer, &QTimer::timeout, this, [this] { OnFullWindowTimer(); });
}

CIChanRuleCfgDlg* g_pRuleCfgDlg = nullptr;

CIChanRuleCfgDlg::~CIChanRuleCfgDlg()
{
    StopRealPlay();
    if (g_pRuleCfgDlg == this)
        g_pRuleCfgDlg = nullptr;
}

CTips* CIChanRuleCfgDlg::GetTips()
{
    if (!m_pTips)
        m_pTips = new CTips(this);
    return m_pTips;
}

BOOL CIChanRuleCfgDlg::CreateRuleWnd(const CCreateWndInfo* info)
{
    if (!CreatePage(info))
        return FALSE;
    g_pRuleCfgDlg = this;
    FillErrorTextArray();
    const int W = width();
    m_pRuleList = new QTableWidget(kMaxRules, 3, this);
    RsSetCtrlId(m_pRuleList, IDC_RULE_LIST);
    m_pRuleList->setGeometry(W / 30, 3, W - W / 15, 118);
    m_pRuleList->verticalHeader()->setDefaultSectionSize(14);
    m_pRuleList->verticalHeader()->hide();
    m_pRuleList->setHorizontalHeaderLabels({QStringLiteral("启用"), RsText(1614), QStringLiteral("事件")});
    m_pRuleList->setColumnWidth(0, 60);
    m_pRuleList->setColumnWidth(1, 260);
    m_pRuleList->horizontalHeader()->setStretchLastSection(true);
    m_pRuleList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pRuleList->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_pRuleList, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!m_bFilling && row >= 0)
            OnRuleRowChanged(row);
    });
    connect(m_pRuleList, &QTableWidget::cellChanged, this, [this](int row, int col) { OnRuleListEdited(row, col); });
    m_pArea = new CXPButton(RsText(753), this);
    RsSetCtrlId(m_pArea, IDC_AREA);
    m_pArea->setGeometry(W / 30, 128, 110, 22);
    m_pLinkageBtn = new CXPButton(RsText(754), this);
    RsSetCtrlId(m_pLinkageBtn, IDC_LINKAGE);
    m_pLinkageBtn->setGeometry(W / 30 + 115, 128, 110, 22);
    connect(m_pArea, &QPushButton::clicked, this, [this] { OnBnClickedArea(); });
    connect(m_pLinkageBtn, &QPushButton::clicked, this, [this] { OnBnClickedLinkage(); });
    m_pRuleName = new QLabel(RsText(1614), this);
    RsSetCtrlId(m_pRuleName, IDC_RULE_NAME);
    m_pRuleName->setGeometry(W / 30 + 240, 130, 180, 20);
    auto* copyLabel = new QLabel(RsText(787), this);
    RsSetCtrlId(copyLabel, IDC_COPY_LABEL);
    copyLabel->setGeometry(28 * W / 30 - 265, 130, 70, 20);
    m_pCopyTarget = new QComboBox(this);
    RsSetCtrlId(m_pCopyTarget, IDC_COPY_TARGET);
    for (int i = 0; i <= kMaxRules; ++i)
        m_pCopyTarget->addItem(RsText(1530 + i));
    m_pCopyTarget->setGeometry(28 * W / 30 - 185, 128, 100, 22);
    m_pCopy = new CXPButton(RsText(788), this);
    RsSetCtrlId(m_pCopy, IDC_COPY);
    m_pCopy->setGeometry(28 * W / 30 - 75, 128, 75, 22);
    connect(m_pCopy, &QPushButton::clicked, this, [this] { OnBnClickedCopyRule(); });
    m_pLinkage = new CAlarmLinkageDlg(this);
    m_pLinkage->setGeometry(W / 30, 160, W - W / 15, 400);
    m_pLinkage->hide();
    const int videoTop = 160;
    m_pVideo = new CRuleVideo(this, this);
    RsSetCtrlId(m_pVideo, IDC_VIDEO);
    m_pVideo->setGeometry(7 * W / 10 - 352, videoTop, 352, 288);
    static const int toolText[12] = {0, 769, 797, 828, 1005, 1014, 1032, 1033, 1519, 1520, 1894, 1895};
    for (int t = 1; t <= 11; ++t) {
        auto* b = new CXPButton(RsText(toolText[t]), this);
        RsSetCtrlId(b, kToolIds[t]);
        b->setCheckable(t != 3 && t != 7);
        b->setGeometry(W / 30 + ((t - 1) % 2) * 62, videoTop + ((t - 1) / 2) * 26, 60, 22);
        connect(b, &QPushButton::clicked, this, [this, t] { OnDrawTypeChosen(t); });
        m_pTools[t] = b;
    }
    m_pPlay = new CXPButton(RsText(96), this);
    RsSetCtrlId(m_pPlay, IDC_PLAY);
    m_pPlay->setGeometry(W / 30, videoTop + 160, 122, 24);
    connect(m_pPlay, &QPushButton::clicked, this, [this] {
        if (IsRealPlaying())
            StopRealPlay();
        else
            StartRealPlay();
    });
    return TRUE;
}

BOOL CIChanRuleCfgDlg::InitRuleCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    if (!dev)
        return FALSE;
    StopRealPlay();
    BindPage(login, channel, dev);
    m_nCurRule = 0;
    m_nCurTool = 0;
    m_bAreaMode = true;
    ShowAreaCtrls();
    m_model.reset(CBaseChanIntelCfg::CreateChanIntelCfg(dev->byDVRType));
    if (!m_model)
        return FALSE;
    m_model->SetDevInfo(login, channel, dev);
    if (m_model->LoadCfg() != 1) {
        AfxMessageBox(RsText(1947));
        m_model.reset();
        return FALSE;
    }
    m_model->SetCurRuleIndex(0);
    const int mask = m_model->GetFirstMaskRegion(0);
    m_model->SelectMaskRegion(mask + 1, 0);
    FillRuleList();
    ShowCurRule();
    if (isVisible())
        StartRealPlay();
    return TRUE;
}

void CIChanRuleCfgDlg::FillRuleList()
{
    m_bFilling = true;
    auto* model = static_cast<CDVRChanIntelCfg*>(m_model.get());
    const bool face = model && (g_dwDevType == 177 || g_dwDevType == 36 || g_byVcaAbility[13]);
    for (int i = 0; i < kMaxRules; ++i) {
        VcaRule* r = model ? model->Rule(i) : nullptr;
        auto* enable = new QTableWidgetItem(QString::number(i + 1));
        enable->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        enable->setCheckState(r && r->Enable ? Qt::Checked : Qt::Unchecked);
        m_pRuleList->setItem(i, 0, enable);
        QString name;
        if (r)
            chartostr_s(name, r->RuleName, kRuleNameLen);
        m_pRuleList->setItem(i, 1, new QTableWidgetItem(name));
        auto* combo = new QComboBox;
        if (face && i == 0) {
            combo->addItem(QStringLiteral("人脸抓拍"), 23u);
        } else if (!face) {
            combo->addItem(QString(), 0u);
            for (const EventName& e : kEvents)
                combo->addItem(RsText(e.text), e.type);
        }
        combo->setEnabled(!face && r);
        if (r) {
            const int at = combo->findData(r->EventType);
            combo->setCurrentIndex(at >= 0 ? at : 0);
        }
        connect(combo, &QComboBox::currentIndexChanged, this, [this, i, combo](int) {
            auto* m = static_cast<CDVRChanIntelCfg*>(m_model.get());
            if (m_bFilling || !m)
                return;
            VcaRule* rule = m->Rule(i);
            const std::uint32_t type = combo->currentData().toUInt();
            if (rule->EventType != type) {
                rule->EventType = type;
                std::memset(rule->Param, 0, sizeof rule->Param);
            }
            OnRuleRowChanged(i);
        });
        m_pRuleList->setCellWidget(i, 2, combo);
        m_pRuleList->setRowHidden(i, face && i > 0);
    }
    m_pRuleList->setCurrentCell(m_nCurRule, 1);
    m_bFilling = false;
}

void CIChanRuleCfgDlg::OnRuleListEdited(int row, int column)
{
    auto* model = static_cast<CDVRChanIntelCfg*>(m_model.get());
    if (m_bFilling || !model)
        return;
    VcaRule* r = model->Rule(row);
    if (!r)
        return;
    if (column == 0) {
        r->Enable = m_pRuleList->item(row, 0)->checkState() == Qt::Checked ? 1 : 0;
    } else if (column == 1) {
        std::memset(r->RuleName, 0, sizeof r->RuleName);
        vtext::CopyToGbkField(r->RuleName, sizeof r->RuleName, m_pRuleList->item(row, 1)->text());
    }
    if (row == m_nCurRule)
        ShowCurRule();
}

void CIChanRuleCfgDlg::OnRuleRowChanged(int rule)
{
    if (rule < 0 || rule >= kMaxRules)
        return;
    if (rule != m_nCurRule && !StoreLinkage()) {
        m_bFilling = true;
        m_pRuleList->setCurrentCell(m_nCurRule, 1);
        m_bFilling = false;
        return;
    }
    m_nCurRule = rule;
    ShowCurRule();
}

void CIChanRuleCfgDlg::OnBnClickedCopyRule()
{
    auto* model = static_cast<CDVRChanIntelCfg*>(m_model.get());
    if (!model || !StoreLinkage())
        return;
    const int target = m_pCopyTarget->currentIndex();
    if (target < 0 || target > kMaxRules)
        return;
    const VcaRule* src = model->Rule(m_nCurRule);
    if (!src)
        return;
    if (src->EventType == 0x100000u) {
        vmsgbox::Show(this, QStringLiteral("不能复制事件类型为声强突变的规则!"));
        return;
    }
    for (int i = 0; i < kMaxRules; ++i) {
        if (i == m_nCurRule || (target != 0 && i != target - 1))
            continue;
        VcaRule* dst = model->Rule(i);
        char keep[kRuleNameLen];
        std::memcpy(keep, dst->RuleName, sizeof keep);
        *dst = *src;
        std::memcpy(dst->RuleName, keep, sizeof keep);
    }
    FillRuleList();
    ShowCurRule();
}

bool CIChanRuleCfgDlg::StoreLinkage()
{
    auto* model = static_cast<CDVRChanIntelCfg*>(m_model.get());
    VcaRule* r = model ? model->Rule(m_nCurRule) : nullptr;
    if (!m_pLinkage->isVisible() || !r || !r->Enable)
        return true;
    return m_pLinkage->SaveRuleLinkage() != 0;
}

void CIChanRuleCfgDlg::ShowAreaCtrls()
{
    m_pVideo->setVisible(m_bAreaMode);
    m_pPlay->setVisible(m_bAreaMode);
    for (int t = 1; t <= 11; ++t)
        m_pTools[t]->setVisible(m_bAreaMode);
    m_pLinkage->setVisible(!m_bAreaMode);
    m_pArea->setDown(m_bAreaMode);
    m_pLinkageBtn->setDown(!m_bAreaMode);
}

void CIChanRuleCfgDlg::OnBnClickedArea()
{
    if (m_bAreaMode)
        return;
    if (!StoreLinkage())
        return;
    m_bAreaMode = true;
    ShowAreaCtrls();
    StartRealPlay();
}

void CIChanRuleCfgDlg::OnBnClickedLinkage()
{
    if (!m_bAreaMode)
        return;
    auto* model = static_cast<CDVRChanIntelCfg*>(m_model.get());
    m_bAreaMode = false;
    StopRealPlay();
    m_pLinkage->SetRule(model ? model->Rule(m_nCurRule) : nullptr, m_devInfo.byAlarmOutPortNum, m_devInfo.byChanNum);
    m_pLinkage->ShowRuleLinkage();
    ShowAreaCtrls();
}

void CIChanRuleCfgDlg::ShowCurRule()
{
    auto* model = static_cast<CDVRChanIntelCfg*>(m_model.get());
    VcaRule* r = model ? model->Rule(m_nCurRule) : nullptr;
    QString name;
    if (r)
        chartostr_s(name, r->RuleName, kRuleNameLen);
    m_pRuleName->setText(name.isEmpty() ? RsText(1614) : name);
    const std::uint32_t type = r ? r->EventType : 0;
    const bool usable = r && r->Enable && type != 0;
    const bool line = CDrawFigure::IsLineType(type), region = CDrawFigure::IsRegionType(type);
    const bool sizes = r && r->SizeFilter.Active && r->SizeFilter.Mode == 0;
    const bool masks = model && (model->IsAtmVcaType() || IsSupportCalibration() || g_byVcaAbility[13]);
    const bool enable[12] = {false, usable, usable, usable, usable && line, usable && region, usable && region,
                             usable && region, usable && sizes, usable && sizes, usable && model && model->IsAtmVcaType(),
                             usable && masks};
    for (int t = 1; t <= 11; ++t) {
        m_pTools[t]->setEnabled(enable[t]);
        m_pTools[t]->setChecked(false);
    }
    m_nCurTool = 0;
    m_pLinkageBtn->setVisible(!(g_dwDevType == 177 || g_byVcaAbility[13]));
    const bool noCopy = g_dwDevType == 177 || g_byVcaAbility[13] ||
                        (IsAtmFaceMode() && (g_dwDevType == 67 || g_dwDevType == 171 || g_dwDevType == 93 ||
                                             g_dwDevType == 94 || g_dwDevType == 178));
    m_pCopyTarget->setEnabled(!noCopy);
    m_pCopy->setEnabled(!noCopy);
    if (m_pLinkage->isVisible()) {
        m_pLinkage->SetRule(r, m_devInfo.byAlarmOutPortNum, m_devInfo.byChanNum);
        m_pLinkage->ShowRuleLinkage();
    }
    if (model) {
        model->SetCurRuleIndex(m_nCurRule);
        if (g_dwDevType != 115)
            model->EndDrawing();
    }
}

void CIChanRuleCfgDlg::OnDrawTypeChosen(int tool)
{
    if (!m_model)
        return;
    m_nCurTool = tool;
    for (int t = 1; t <= 11; ++t)
        m_pTools[t]->setChecked(t == tool && m_pTools[t]->isCheckable());
    const int rule = m_nCurRule;
    switch (tool) {
    case 1:
    case 2: m_model->EndDrawing(); break;
    case 3:
        m_model->DeleteCurFigure(rule, 0);
        m_nCurTool = 0;
        break;
    case 4: m_model->OnBnClickedBtnDrawline(rule, 0, 0); break;
    case 5: m_model->OnBnClickedBtnDrawrectangle(rule, 0, 0); break;
    case 6: m_model->OnBnClickedBtnDrawunrule(rule, 0, 0); break;
    case 7:
        m_model->ResetDrawState(0, 0);
        m_nFullStep = 0;
        m_fullTimer.start();
        m_nCurTool = 0;
        break;
    case 8: m_model->OnBnClickedBtnDrawMaxsize(rule, 0, 0); break;
    case 9: m_model->OnBnClickedBtnDrawMinsize(rule, 0, 0); break;
    case 10: m_model->OnBnClickedBtnDrawEnterReg(0, 0); break;
    case 11: m_model->OnBnClickedBtnDrawMaskReg(0, 0); break;
    default: break;
    }
    m_pVideo->update();
}

void CIChanRuleCfgDlg::OnFullWindowTimer()
{
    if (!m_model || m_nFullStep > 3) {
        m_fullTimer.stop();
        return;
    }
    m_model->OnDrawFullWndTimer(m_nFullStep++, m_nCurRule, 0);
    if (m_nFullStep > 3)
        m_fullTimer.stop();
    m_pVideo->update();
}

void CIChanRuleCfgDlg::OnVideoMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pt)
{
    if (!m_model || m_nCurTool == 0)
        return;
    if (type == QEvent::MouseButtonPress && button == Qt::LeftButton)
        m_model->OnLButtonDown(pt.x(), pt.y(), m_nCurRule, m_nCurTool, 0);
    else if (type == QEvent::MouseButtonPress && button == Qt::RightButton)
        m_model->OnRButtonDown(m_nCurRule, m_nCurTool, 0);
    else if (type == QEvent::MouseMove)
        m_model->OnMouseMove(pt.x(), pt.y(), m_nCurRule, m_nCurTool, 0, (buttons & Qt::LeftButton) != 0);
    m_pVideo->update();
}

void CIChanRuleCfgDlg::DrawRules(QPainter& p)
{
    if (!m_model)
        return;
    p.save();
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(Qt::white);
    m_model->DrawRules(p, 0);
    p.restore();
}

bool CIChanRuleCfgDlg::StartRealPlay()
{
    if (m_lRealHandle >= 0 || m_lLoginID < 0)
        return m_lRealHandle >= 0;
    ZOLT_CLIENTINFO client{};
    client.lChannel = m_nChannel;
    client.lLinkMode = 0;
    client.hPlayWnd = m_pVideo->GetHwnd();
    client.sMultiCastIP = "";
    m_lRealHandle = ZOLT_RealPlay_V30(m_lLoginID, &client, nullptr, nullptr, 1);
    if (m_lRealHandle < 0) {
        AfxMessageBox(RsText(5));
        return false;
    }
    ZOLT_RigisterDrawFun(m_lRealHandle, RuleDrawCallBack, this);
    m_pPlay->setText(QStringLiteral("停止"));
    ShowCurRule();
    return true;
}

void CIChanRuleCfgDlg::StopRealPlay()
{
    if (m_lRealHandle < 0)
        return;
    ZOLT_RigisterDrawFun(m_lRealHandle, nullptr, nullptr);
    ZOLT_StopRealPlay(m_lRealHandle);
    m_lRealHandle = -1;
    if (m_pPlay)
        m_pPlay->setText(RsText(96));
}

void CIChanRuleCfgDlg::ShowRulePage(bool show)
{
    if (show) {
        ShowPage(true);
        if (m_bAreaMode)
            StartRealPlay();
    } else {
        StopRealPlay();
        StopPreview();
        ShowPage(false);
    }
}

BOOL CIChanRuleCfgDlg::SaveRuleCfg()
{
    if (!m_model || !StoreLinkage())
        return FALSE;
    if (!m_model->SaveRuleCfg())
        return FALSE;
    ShowCurRule();
    return TRUE;
}

BOOL CIChanRuleCfgDlg::ResumeRuleCfg(int)
{
    if (!m_model)
        return FALSE;
    const BOOL r = m_model->RestoreCfg();
    FillRuleList();
    ShowCurRule();
    m_pVideo->update();
    return r;
}
