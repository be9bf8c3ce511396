#include "RuleCfgDlg.h"
#include "AlarmLinkageDlg.h"
#include "Buttons.h"
#include "ErrorText.h"
#include "FaceDetectDlg.h"
#include "Predicates.h"
#include "RsSkin.h"
#include "RuleEvents.h"
#include "RuleParamDlg.h"
#include "StreamCfgPage.h"
#include "Tips.h"

#include <vplat/msgbox.h>
#include <vplat/text.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <cstring>

namespace {

void RuleDrawCallBack(std::int32_t, ZOLT_HDC dc, void* user)
{
    if (!user || !dc)
        return;
    static_cast<CIChanRuleCfgDlg*>(user)->DrawRules(*dc);
}

std::uint32_t EventOf(const std::uint8_t* r)
{
    std::uint32_t t = 0;
    std::memcpy(&t, r + 40, 4);
    return t;
}

// Address text of a fixed 16-byte field (not NUL-terminated when full).
QString AddressOf(const std::uint8_t* field)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(field), int(charlen_s(reinterpret_cast<const char*>(field), 16)));
}

bool NoSource(const QString& address) { return address.isEmpty() || address == QLatin1String("0.0.0.0"); }

// Offsets of the stream-source fields in the channel's stream-source block.
constexpr int kSrcAddress = 224, kSrcPort = 368, kSrcChannel = 370, kSrcUser = 444, kSrcPassword = 476;
// A period record of the weekly stream-source block holds them 8 bytes further.
constexpr int kPlanSrc = 8;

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
    // Also gives a dome its own overlay back when the window goes without leaving the page.
    StopRealPlay();
    StopPreview();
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
    m_pRuleList = new QTableWidget(kMaxRules, kRuleListCols, this);
    RsSetCtrlId(m_pRuleList, IDC_RULE_LIST);
    m_pRuleList->setGeometry(W / 30, 3, W - W / 15, 118);
    m_pRuleList->verticalHeader()->setDefaultSectionSize(14);
    m_pRuleList->verticalHeader()->hide();
    m_pRuleList->setHorizontalHeaderLabels({RsText(1612), RsText(1613), RsText(1614), RsText(1615), RsText(1616)});
    // Columns in thirtieths of the list: enable 2, number 4, name 6, rule type 6, event the rest.
    {
        const int u = (W - W / 15) / 28;
        m_pRuleList->setColumnWidth(kColEnable, 2 * u);
        m_pRuleList->setColumnWidth(kColNumber, 4 * u);
        m_pRuleList->setColumnWidth(kColName, 6 * u);
        m_pRuleList->setColumnWidth(kColType, 6 * u);
    }
    m_pRuleList->horizontalHeader()->setStretchLastSection(true);
    m_pRuleList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pRuleList->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_pRuleList, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!m_bFilling && row >= 0)
            OnRuleRowChanged(row);
    });
    connect(m_pRuleList, &QTableWidget::cellChanged, this, [this](int row, int col) { OnRuleListEdited(row, col); });
    m_pFace = new CDlgFaceDetect(this);
    m_pFace->setGeometry(W / 30, 3, W - W / 15, 118);
    m_pFace->hide();
    m_pFace->m_onPost = [this](unsigned msg, int w, int l) {
        if (msg == WM_RULE_ROW_CHANGED)
            OnRuleRowChanged(l);
        else
            OnRuleParamChanged(w, l);
    };
    // Weekday, period, stream source and period copy (behaviour analysers).
    auto label = [this](int id, const QString& text, QRect g) {
        auto* l = new QLabel(text, this);
        RsSetCtrlId(l, id);
        l->setGeometry(g);
        return l;
    };
    m_weekCtrls << label(1369, QStringLiteral("星期:"), QRect(W / 30, 128, 40, 20));
    m_pWeekday = new QComboBox(this);
    RsSetCtrlId(m_pWeekday, 1370);
    m_pWeekday->setGeometry(W / 30 + 40, 126, 80, 22);
    for (int d = 0; d < kDays; ++d)
        m_pWeekday->addItem(RsText(std::uint32_t(431 + d)));
    m_weekCtrls << m_pWeekday << label(1371, QStringLiteral("时间段:"), QRect(W / 30 + 126, 128, 50, 20));
    m_pPeriod = new QComboBox(this);
    RsSetCtrlId(m_pPeriod, 1372);
    m_pPeriod->setGeometry(W / 30 + 176, 126, 170, 22);
    m_weekCtrls << m_pPeriod << label(1373, QStringLiteral("取流设备:"), QRect(W / 30 + 352, 128, 60, 20));
    m_pSrcAddress = new QLineEdit(this);
    RsSetCtrlId(m_pSrcAddress, 1375);
    m_pSrcAddress->setReadOnly(true);
    m_pSrcAddress->setGeometry(W / 30 + 412, 126, 110, 22);
    m_weekCtrls << m_pSrcAddress << label(1376, QStringLiteral("通道:"), QRect(W / 30 + 526, 128, 36, 20));
    m_pSrcChannel = new QLineEdit(this);
    RsSetCtrlId(m_pSrcChannel, 1377);
    m_pSrcChannel->setReadOnly(true);
    m_pSrcChannel->setGeometry(W / 30 + 562, 126, 40, 22);
    m_weekCtrls << m_pSrcChannel << label(1383, RsText(787), QRect(W / 30 + 240, 156, 50, 20));
    m_pCopyDay = new QComboBox(this);
    RsSetCtrlId(m_pCopyDay, 1380);
    m_pCopyDay->setGeometry(W / 30 + 290, 154, 90, 22);
    m_pCopyDay->addItem(RsText(636));
    for (int d = 0; d < kDays; ++d)
        m_pCopyDay->addItem(RsText(std::uint32_t(431 + d)));
    m_pCopyPeriod = new QComboBox(this);
    RsSetCtrlId(m_pCopyPeriod, 1381);
    m_pCopyPeriod->setGeometry(W / 30 + 384, 154, 170, 22);
    m_pCopyPeriodBtn = new CXPButton(RsText(788), this);
    RsSetCtrlId(m_pCopyPeriodBtn, 1382);
    m_pCopyPeriodBtn->setGeometry(W / 30 + 560, 154, 60, 22);
    m_weekCtrls << m_pCopyDay << m_pCopyPeriod << m_pCopyPeriodBtn;
    connect(m_pWeekday, &QComboBox::activated, this, [this] { OnWeekPeriodChanged(true); });
    connect(m_pPeriod, &QComboBox::activated, this, [this] { OnWeekPeriodChanged(false); });
    connect(m_pCopyDay, &QComboBox::activated, this, [this] { OnCbnSelchangeCopyDay(); });
    connect(m_pCopyPeriodBtn, &QPushButton::clicked, this, [this] { OnBnClickedCopyPeriod(); });
    // Dome positions.
    m_domeCtrls << label(1675, RsText(2331), QRect(W / 30, 128, 110, 20));
    m_pPosition = new QComboBox(this);
    RsSetCtrlId(m_pPosition, 1562);
    m_pPosition->setGeometry(W / 30 + 112, 126, 160, 22);
    m_domeCtrls << m_pPosition;
    connect(m_pPosition, &QComboBox::activated, this, [this] { OnCbnSelchangePosition(); });
    for (QWidget* w : m_weekCtrls + m_domeCtrls)
        w->hide();

    const int top = 128; // the rows below the rule list; moved down on analysers and domes
    m_pArea = new CXPButton(RsText(753), this);
    RsSetCtrlId(m_pArea, IDC_AREA);
    m_pArea->setGeometry(W / 30, top, 110, 22);
    m_pLinkageBtn = new CXPButton(RsText(754), this);
    RsSetCtrlId(m_pLinkageBtn, IDC_LINKAGE);
    m_pLinkageBtn->setGeometry(W / 30 + 115, top, 110, 22);
    connect(m_pArea, &QPushButton::clicked, this, [this] { OnBnClickedArea(); });
    connect(m_pLinkageBtn, &QPushButton::clicked, this, [this] { OnBnClickedLinkage(); });
    m_pRuleName = new QLabel(RsText(1614), this);
    RsSetCtrlId(m_pRuleName, IDC_RULE_NAME);
    m_pRuleName->setGeometry(W / 30 + 240, top + 2, 180, 20);
    auto* copyLabel = new QLabel(RsText(787), this);
    RsSetCtrlId(copyLabel, IDC_COPY_LABEL);
    copyLabel->setGeometry(28 * W / 30 - 265, top + 2, 70, 20);
    m_pCopyTarget = new QComboBox(this);
    RsSetCtrlId(m_pCopyTarget, IDC_COPY_TARGET);
    for (int i = 0; i <= kMaxRules; ++i)
        m_pCopyTarget->addItem(RsText(1530 + i));
    m_pCopyTarget->setGeometry(28 * W / 30 - 185, top, 100, 22);
    m_pCopy = new CXPButton(RsText(788), this);
    RsSetCtrlId(m_pCopy, IDC_COPY);
    m_pCopy->setGeometry(28 * W / 30 - 75, top, 75, 22);
    connect(m_pCopy, &QPushButton::clicked, this, [this] { OnBnClickedCopyRule(); });
    m_pLinkage = new CAlarmLinkageDlg(this);
    m_pLinkage->setGeometry(W / 30, top + 32, W - W / 15, 400);
    m_pLinkage->hide();
    const int videoTop = top + 32;
    m_pVideo = new CRuleVideo(this, this);
    RsSetCtrlId(m_pVideo, IDC_VIDEO);
    m_pVideo->setGeometry(7 * W / 10 - 352, videoTop, 352, 288);
    m_pParam = new CShowRuleParamDlg(this);
    m_pParam->setGeometry(22 * W / 30, videoTop, W / 5, 333);
    m_pParam->m_onParamChanged = [this](int w, int l) { OnRuleParamChanged(w, l); };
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
    connect(m_pPlay, &QPushButton::clicked, this, [this] { OnBnClickedPlay(); });
    for (QWidget* w : {static_cast<QWidget*>(m_pArea), static_cast<QWidget*>(m_pLinkageBtn),
                       static_cast<QWidget*>(m_pRuleName), static_cast<QWidget*>(copyLabel),
                       static_cast<QWidget*>(m_pCopyTarget), static_cast<QWidget*>(m_pCopy),
                       static_cast<QWidget*>(m_pLinkage), static_cast<QWidget*>(m_pVideo),
                       static_cast<QWidget*>(m_pParam), static_cast<QWidget*>(m_pPlay)})
        m_baseGeometry.append({w, w->geometry()});
    for (int t = 1; t <= 11; ++t)
        m_baseGeometry.append({m_pTools[t], m_pTools[t]->geometry()});
    return TRUE;
}

// Room for the weekday row of an analyser (35) or the position row of a dome (21).
void CIChanRuleCfgDlg::LayoutForDevice()
{
    const int dy = m_dwDevType == 64 ? 56 : IsPtzDomeDevice(m_dwDevType) ? 28 : 0;
    for (const auto& g : m_baseGeometry)
        g.first->setGeometry(g.second.translated(0, dy));
    for (QWidget* w : m_weekCtrls)
        w->setVisible(m_dwDevType == 64);
    for (QWidget* w : m_domeCtrls)
        w->setVisible(IsPtzDomeDevice(m_dwDevType));
}

bool CIChanRuleCfgDlg::IsFaceMode() const
{
    const CBaseChanIntelCfg* m = m_model.get();
    const VcaCtrlInfo* c = m ? m->CtrlInfo() : nullptr;
    return c && c->VcaType == 5 && c->Mode == 2;
}

int CIChanRuleCfgDlg::GetDaySegmentId() const
{
    return m_dwDevType == 64 ? DaySegKey(m_nWeekday, m_nPeriod) : 0;
}

std::uint8_t* CIChanRuleCfgDlg::RuleBytes(int i) const
{
    if (!m_model || i < 0 || i >= kMaxRules)
        return nullptr;
    if (m_dwDevType == 64)
        return reinterpret_cast<std::uint8_t*>(static_cast<CArdvekChanIntelCfg*>(m_model.get())->DayRule(i, GetDaySegmentId()));
    return reinterpret_cast<std::uint8_t*>(static_cast<CDVRChanIntelCfg*>(m_model.get())->Rule(i));
}

VcaRule* CIChanRuleCfgDlg::FullRule(int i) const
{
    if (m_dwDevType == 64)
        return nullptr;
    return reinterpret_cast<VcaRule*>(RuleBytes(i));
}

BOOL CIChanRuleCfgDlg::InitRuleCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    if (!dev)
        return FALSE;
    StopRealPlay();
    StopPreview();
    BindPage(login, channel, dev);
    m_dwDevType = dev->byDVRType;
    m_nCurRule = 0;
    m_nCurTool = 0;
    m_nWeekday = m_nPeriod = 0;
    m_bAreaMode = true;
    m_bPositionRefused = false;
    m_nLastPosition = -1;
    LayoutForDevice();
    ShowAreaCtrls();
    m_model.reset(CBaseChanIntelCfg::CreateChanIntelCfg(dev->byDVRType));
    if (!m_model)
        return FALSE;
    m_model->SetDevInfo(login, channel, dev);
    m_pParam->SetLoginChannel(login, channel);
    if (m_model->LoadCfg() != 1) {
        AfxMessageBox(RsText(1947));
        m_model.reset();
        return FALSE;
    }
    const bool face = IsFaceMode();
    m_pFace->setVisible(face);
    m_pRuleList->setVisible(!face);
    for (int id : {IDC_COPY_LABEL, IDC_COPY_TARGET, IDC_COPY})
        RsFindCtrl<QWidget>(this, id)->setVisible(!face);
    if (m_dwDevType == 64) {
        FillPeriodCombo(0, true);
        m_pWeekday->setCurrentIndex(0);
        m_pPeriod->setCurrentIndex(0);
        m_pCopyDay->setCurrentIndex(0);
        OnCbnSelchangeCopyDay();
        m_pCopyPeriod->setCurrentIndex(0);
        ShowStreamSrcInfo(0, 0);
    }
    m_model->SetCurRuleIndex(0);
    m_nMaskSel = m_model->GetFirstMaskRegion(GetDaySegmentId()) + 1;
    m_pParam->SetMaskSel(m_nMaskSel);
    m_model->SelectMaskRegion(m_nMaskSel, GetDaySegmentId());
    if (face)
        m_pFace->InitFaceDetect(FullRule(0));
    FillRuleList();
    ShowCurRule();
    if (isVisible())
        OnBnClickedPlay();
    return TRUE;
}

void CIChanRuleCfgDlg::FillEventCombo(int row, QComboBox* combo)
{
    const CBaseChanIntelCfg* m = m_model.get();
    const VcaCtrlInfo* c = m ? m->CtrlInfo() : nullptr;
    const bool faceCapture = m_dwDevType == 177 || m_dwDevType == 36 || g_byVcaAbility[13];
    const EventChoices choices = EventChoicesForRow(row, m_dwDevType, m ? m->GetVcaAbility() : 0, c ? c->VcaType : 0,
                                                    c ? c->Mode : 0, faceCapture, g_strVcaVersion);
    combo->clear();
    for (int code : choices.codes) {
        const RuleEventInfo* e = FindEventByCode(code);
        combo->addItem(e ? RuleEventText(e->type) : RsText(1549), code);
    }
}

void CIChanRuleCfgDlg::FillRuleTypeCombo(QComboBox* combo)
{
    const CBaseChanIntelCfg* m = m_model.get();
    const VcaCtrlInfo* c = m ? m->CtrlInfo() : nullptr;
    const bool faceCapture = m_dwDevType == 177 || m_dwDevType == 36 || g_byVcaAbility[13];
    combo->clear();
    for (int type : RuleTypeChoices(m_dwDevType, m ? m->GetVcaAbility() : 0, c ? c->VcaType : 0, c ? c->Mode : 0,
                                    faceCapture, g_byVcaAbility[13] != 0))
        combo->addItem(RsText(type == 1 ? 1550 : type == 2 ? 1551 : 1549), type);
}

void CIChanRuleCfgDlg::FillRuleList()
{
    m_bFilling = true;
    for (int i = 0; i < kMaxRules; ++i) {
        std::uint8_t* r = RuleBytes(i);
        auto* enable = new QTableWidgetItem;
        enable->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        enable->setCheckState(r && r[0] ? Qt::Checked : Qt::Unchecked);
        m_pRuleList->setItem(i, kColEnable, enable);
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        number->setTextAlignment(Qt::AlignCenter);
        m_pRuleList->setItem(i, kColNumber, number);
        QString name;
        if (r)
            chartostr_s(name, reinterpret_cast<const char*>(r + 8), kRuleNameLen);
        m_pRuleList->setItem(i, kColName, new QTableWidgetItem(name));
        // The labels under the combos show the same texts (their face when a combo is hidden).
        for (int col : {kColType, kColEvent}) {
            auto* label = new QTableWidgetItem(RsText(1549));
            label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_pRuleList->setItem(i, col, label);
        }
        // The row's combos are made once and refilled: replacing cell widgets while the page is
        // shown leaves the new one unplaced until the table lays itself out again.
        auto* type = qobject_cast<QComboBox*>(m_pRuleList->cellWidget(i, kColType));
        if (!type) {
            type = new QComboBox;
            type->setPlaceholderText(RsText(1549));
            connect(type, &QComboBox::activated, this, [this, i, type](int) {
                if (!m_bFilling)
                    OnRuleTypeChosen(i, type->currentData().toInt());
            });
            m_pRuleList->setCellWidget(i, kColType, type);
        }
        FillRuleTypeCombo(type);
        type->setEnabled(r && type->count() > 0);
        auto* combo = qobject_cast<QComboBox*>(m_pRuleList->cellWidget(i, kColEvent));
        if (!combo) {
            combo = new QComboBox;
            combo->setPlaceholderText(RsText(1549));
            connect(combo, &QComboBox::activated, this, [this, i, combo](int) {
                if (!m_bFilling)
                    OnEventChosen(i, combo->currentData().toInt());
            });
            m_pRuleList->setCellWidget(i, kColEvent, combo);
        }
        FillEventCombo(i, combo);
        combo->setEnabled(r && combo->count() > 1);
        ShowRowEvent(i);
    }
    const bool faceCapture = m_dwDevType == 177 || m_dwDevType == 36 || g_byVcaAbility[13];
    m_pRuleList->setEnabled(!faceCapture && !(IsFaceMode() && (m_dwDevType == 67 || m_dwDevType == 93 || m_dwDevType == 94 ||
                                                               m_dwDevType == 171 || m_dwDevType == 172 || m_dwDevType == 178)));
    m_pRuleList->setCurrentCell(m_nCurRule, kColName);
    m_bFilling = false;
}

void CIChanRuleCfgDlg::ClearRule(int row)
{
    std::uint8_t* r = RuleBytes(row);
    if (!r)
        return;
    const std::size_t size = m_dwDevType == 64 ? sizeof(VcaDayRule) : sizeof(VcaRule);
    std::memset(r, 0, size);
    if (VcaRule* full = FullRule(row)) {
        for (auto& day : full->Sched)
            day[0] = VcaSchedTime{0, 0, 24, 0};
        if (m_dwDevType != 124)
            full->Linkage.Flags = 4;
    }
}

void CIChanRuleCfgDlg::OnEventChosen(int row, int code)
{
    std::uint8_t* r = RuleBytes(row);
    if (!r || !StoreLinkage())
        return;
    if (code == 25) {
        for (int i = 0; i < kMaxRules; ++i) {
            if (i != row && RuleBytes(i) && EventOf(RuleBytes(i)) == 0x100000u) {
                ShowRowEvent(row);
                vmsgbox::Show(this, QStringLiteral("其它规则中已经设置了声强突变事件!"));
                return;
            }
        }
    }
    if (code == 0)
        ClearRule(row); // no event: the rule starts again, armed all day
    else
        ApplyEventCode(r, code, m_dwDevType);
    ShowRowEvent(row);
    OnRuleRowChanged(row);
}

void CIChanRuleCfgDlg::OnRuleTypeChosen(int row, int type)
{
    std::uint8_t* r = RuleBytes(row);
    if (!r || !StoreLinkage())
        return;
    if (type == 0) {
        // No rule type: the rule is cleared whole and its enable box follows.
        ClearRule(row);
        m_bFilling = true;
        m_pRuleList->item(row, kColEnable)->setCheckState(Qt::Unchecked);
        m_bFilling = false;
    } else {
        ApplyRuleType(r, type, m_model ? m_model->GetVcaAbility() : 0, m_dwDevType);
    }
    ShowRowEvent(row);
    if (type == 2 && RuleTypeOfEvent(EventOf(r)) != 2) {
        // No region event offered: the region type stays chosen with no event entry.
        m_bFilling = true;
        auto* t = qobject_cast<QComboBox*>(m_pRuleList->cellWidget(row, kColType));
        t->setCurrentIndex(t->findData(2));
        m_pRuleList->item(row, kColType)->setText(RsText(1551));
        qobject_cast<QComboBox*>(m_pRuleList->cellWidget(row, kColEvent))->setCurrentIndex(-1);
        m_bFilling = false;
    }
    PostRuleRowChanged(2, row);
}

void CIChanRuleCfgDlg::PostRuleRowChanged(int what, int row)
{
    QMetaObject::invokeMethod(
        this,
        [this, what, row] {
            OnRuleRowChanged(row);
            emit RuleRowMessage(what, row);
        },
        Qt::QueuedConnection);
}

// The combos and labels of a row show the rule's type and event again (the combos themselves
// stay: this runs inside their own signals).
void CIChanRuleCfgDlg::ShowRowEvent(int row)
{
    auto* combo = qobject_cast<QComboBox*>(m_pRuleList->cellWidget(row, kColEvent));
    auto* type = qobject_cast<QComboBox*>(m_pRuleList->cellWidget(row, kColType));
    const std::uint8_t* r = RuleBytes(row);
    if (!combo || !type || !r)
        return;
    const bool filling = m_bFilling;
    m_bFilling = true;
    const RuleEventInfo* e = FindEventByType(EventOf(r));
    int at = combo->findData(e ? e->code : 0);
    if (at < 0 && e) { // a stored event the ability no longer offers is still shown
        combo->addItem(RuleEventText(e->type), e->code);
        at = combo->count() - 1;
    }
    combo->setCurrentIndex(at >= 0 ? at : 0);
    const int t = e ? RuleTypeOfEvent(e->type) : 0;
    type->setCurrentIndex(type->findData(t)); // -1 shows "无" when the combo has no such entry
    m_pRuleList->item(row, kColType)->setText(RsText(t == 1 ? 1550 : t == 2 ? 1551 : 1549));
    m_pRuleList->item(row, kColEvent)->setText(e ? RuleEventText(e->type) : RsText(1549));
    m_bFilling = filling;
}

void CIChanRuleCfgDlg::OnRuleListEdited(int row, int column)
{
    std::uint8_t* r = RuleBytes(row);
    if (m_bFilling || !r)
        return;
    if (column == kColEnable) {
        r[0] = m_pRuleList->item(row, kColEnable)->checkState() == Qt::Checked ? 1 : 0;
    } else if (column == kColName) {
        // Characters a rule name may not hold are dropped; the name is cut to its field.
        QString name = m_pRuleList->item(row, kColName)->text();
        for (QChar c : QStringLiteral("%'％\\/:*?#<>&|\""))
            name.remove(c);
        char* field = reinterpret_cast<char*>(r + 8);
        std::memset(field, 0, kRuleNameLen);
        vtext::CopyToGbkField(field, kRuleNameLen, name);
        if (name != m_pRuleList->item(row, kColName)->text()) {
            m_bFilling = true;
            m_pRuleList->item(row, kColName)->setText(name);
            m_bFilling = false;
        }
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
        m_pRuleList->setCurrentCell(m_nCurRule, kColName);
        m_bFilling = false;
        return;
    }
    m_nCurRule = rule;
    ShowCurRule();
}

void CIChanRuleCfgDlg::OnBnClickedCopyRule()
{
    if (!m_model || !StoreLinkage())
        return;
    const int target = m_pCopyTarget->currentIndex();
    if (target < 0 || target > kMaxRules)
        return;
    const std::uint8_t* src = RuleBytes(m_nCurRule);
    if (!src)
        return;
    if (EventOf(src) == 0x100000u) {
        vmsgbox::Show(this, QStringLiteral("不能复制事件类型为声强突变的规则!"));
        return;
    }
    for (int i = 0; i < kMaxRules; ++i) {
        if (i == m_nCurRule || (target != 0 && i != target - 1))
            continue;
        std::uint8_t* dst = RuleBytes(i);
        // Enable, event, parameters and size filter on every device; the schedule except on a
        // behaviour analyser, whose rules end there; linkage and record channels except on an
        // analysis server.
        dst[0] = src[0];
        std::memcpy(dst + 40, src + 40, 4 + 92 + 36);
        if (m_dwDevType != 64)
            std::memcpy(dst + 172, src + 172, 56);
        if (m_dwDevType != 64 && m_dwDevType != 124)
            std::memcpy(dst + 228, src + 228, 100 + 64);
    }
    FillRuleList();
    ShowCurRule();
}

bool CIChanRuleCfgDlg::StoreLinkage()
{
    VcaRule* r = FullRule(m_nCurRule);
    if (!m_pLinkage->isVisible() || !r || !r->Enable)
        return true;
    return m_pLinkage->SaveRuleLinkage() != 0;
}

void CIChanRuleCfgDlg::ShowAreaCtrls()
{
    m_pVideo->setVisible(m_bAreaMode);
    m_pPlay->setVisible(m_bAreaMode);
    m_pParam->setVisible(m_bAreaMode);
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
    if (!IsRealPlaying())
        OnBnClickedPlay();
}

void CIChanRuleCfgDlg::OnBnClickedLinkage()
{
    if (!m_bAreaMode)
        return;
    m_bAreaMode = false;
    StopRealPlay();
    StopPreview();
    m_pLinkage->SetRule(FullRule(m_nCurRule), m_devInfo.byAlarmOutPortNum, m_devInfo.byChanNum);
    m_pLinkage->ShowRuleLinkage();
    ShowAreaCtrls();
    ShowCurRuleParam();
}

void CIChanRuleCfgDlg::ShowCurRule()
{
    const std::uint8_t* r = RuleBytes(m_nCurRule);
    QString name;
    if (r)
        chartostr_s(name, reinterpret_cast<const char*>(r + 8), kRuleNameLen);
    m_pRuleName->setText(name.isEmpty() ? RsText(1614) : name);
    m_pLinkageBtn->setVisible(!(m_dwDevType == 177 || g_byVcaAbility[13]));
    const bool noCopy = m_dwDevType == 177 || g_byVcaAbility[13] ||
                        (IsFaceMode() && (m_dwDevType == 67 || m_dwDevType == 171 || m_dwDevType == 93 ||
                                          m_dwDevType == 94 || m_dwDevType == 178));
    m_pCopyTarget->setEnabled(!noCopy);
    m_pCopy->setEnabled(!noCopy);
    if (m_pLinkage->isVisible()) {
        m_pLinkage->SetRule(FullRule(m_nCurRule), m_devInfo.byAlarmOutPortNum, m_devInfo.byChanNum);
        m_pLinkage->ShowRuleLinkage();
    }
    ShowCurRuleParam();
    if (m_model) {
        m_model->SetCurRuleIndex(m_nCurRule);
        if (m_dwDevType != 115)
            m_model->EndDrawing();
    }
}

void CIChanRuleCfgDlg::ShowCurRuleParam()
{
    std::uint8_t* r = RuleBytes(m_nCurRule);
    for (int t = 1; t <= 11; ++t)
        m_pTools[t]->setChecked(false);
    m_nCurTool = 0;
    if (!r || !m_model)
        return;
    const std::uint32_t type = EventOf(r);
    const bool playing = IsRealPlaying();
    auto setTools = [this](const std::vector<int>& on) {
        for (int t = 1; t <= 11; ++t)
            m_pTools[t]->setEnabled(std::find(on.begin(), on.end(), t) != on.end());
    };
    if (!playing || !r[0] || type == 0) {
        m_pParam->EnableParamCtrls(false);
        setTools({});
    } else if (type == 0x100000u) {
        m_pParam->EnableParamCtrls(true);
        setTools({});
    } else {
        m_pParam->EnableParamCtrls(true);
        std::vector<int> on;
        if (type == 1 || type == 1024)
            on = {1, 2, 3, 4};
        else if (type == 2 || type == 4)
            on = {1, 2, 3, 5, 6};
        else if (type == 21)
            on = {1, 2, 3, 5, 7};
        else if (type == 0x10000000u)
            on = {1, 2, 3, 10};
        else if (type == 0x20000000u || type == 0x40000000u || type == 0x80000000u)
            on = {1, 2, 3, 5, 6, 7, 10};
        else
            on = {1, 2, 3, 5, 6, 7};
        const bool sizes = r[136] && r[137] == 0;
        const bool masks = m_nMaskSel > 0 && (m_model->IsAtmVcaType() || IsSupportCalibration() || g_byVcaAbility[13]);
        if (sizes) {
            on.push_back(8);
            on.push_back(9);
        }
        if (masks)
            on.push_back(11);
        setTools(on);
    }
    m_pParam->ShowRuleParam(r, m_model->IsAtmVcaType() != 0, playing, IsFaceMode());
}

void CIChanRuleCfgDlg::OnRuleParamChanged(int what, int value)
{
    if (what == 1) {
        const bool on = value == 1;
        m_pTools[8]->setEnabled(on);
        m_pTools[9]->setEnabled(on);
    } else if (what == 2 && m_model) {
        m_nMaskSel = value;
        m_model->SelectMaskRegion(value, GetDaySegmentId());
        m_pTools[m_nCurTool > 0 ? m_nCurTool : 11]->setChecked(false);
        const bool masks = value > 0 && (m_model->IsAtmVcaType() || IsSupportCalibration() || m_dwDevType == 177 ||
                                         g_byVcaAbility[13]);
        m_pTools[11]->setEnabled(masks);
        m_model->EndDrawing();
        m_pVideo->update();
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
    const int key = GetDaySegmentId();
    switch (tool) {
    case 1:
    case 2: m_model->EndDrawing(); break;
    case 3:
        m_model->DeleteCurFigure(rule, key);
        m_nCurTool = 0;
        break;
    case 4: m_model->OnBnClickedBtnDrawline(rule, 0, key); break;
    case 5: m_model->OnBnClickedBtnDrawrectangle(rule, 0, key); break;
    case 6: m_model->OnBnClickedBtnDrawunrule(rule, 0, key); break;
    case 7:
        m_model->ResetDrawState(0, 0);
        m_nFullStep = 0;
        m_fullTimer.start();
        m_nCurTool = 0;
        break;
    case 8: m_model->OnBnClickedBtnDrawMaxsize(rule, 0, key); break;
    case 9: m_model->OnBnClickedBtnDrawMinsize(rule, 0, key); break;
    case 10: m_model->OnBnClickedBtnDrawEnterReg(0, key); break;
    case 11: m_model->OnBnClickedBtnDrawMaskReg(0, key); break;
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
    m_model->OnDrawFullWndTimer(m_nFullStep++, m_nCurRule, GetDaySegmentId());
    if (m_nFullStep > 3)
        m_fullTimer.stop();
    m_pVideo->update();
}

void CIChanRuleCfgDlg::OnVideoMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pt)
{
    if (!m_model || m_nCurTool == 0)
        return;
    const int key = GetDaySegmentId();
    if (type == QEvent::MouseButtonPress && button == Qt::LeftButton)
        m_model->OnLButtonDown(pt.x(), pt.y(), m_nCurRule, m_nCurTool, key);
    else if (type == QEvent::MouseButtonPress && button == Qt::RightButton)
        m_model->OnRButtonDown(m_nCurRule, m_nCurTool, key);
    else if (type == QEvent::MouseMove)
        m_model->OnMouseMove(pt.x(), pt.y(), m_nCurRule, m_nCurTool, key, (buttons & Qt::LeftButton) != 0);
    if (m_nCurTool == 8 || m_nCurTool == 9)
        m_pParam->FillSizeFilterValues(RuleBytes(m_nCurRule));
    m_pVideo->update();
}

void CIChanRuleCfgDlg::DrawRules(QPainter& p)
{
    if (!m_model)
        return;
    p.save();
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(Qt::white);
    m_model->DrawRules(p, GetDaySegmentId());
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
    if (!ZOLT_RigisterDrawFun(m_lRealHandle, RuleDrawCallBack, this))
        AfxMessageBox(RsText(1576));
    m_pPlay->setText(RsText(1579));
    ShowCurRule();
    return true;
}

bool CIChanRuleCfgDlg::StartSourcePreview()
{
    const std::uint8_t* src = nullptr;
    int off = 0;
    if (m_dwDevType == 64) {
        src = m_model ? m_model->m_streamPlan + 4 + 1984 * m_nWeekday + 496 * m_nPeriod : nullptr;
        off = kPlanSrc;
    } else {
        src = m_model ? m_model->m_streamSrc : nullptr;
    }
    if (!src)
        return false;
    const QString address = AddressOf(src + off + kSrcAddress);
    if (NoSource(address)) {
        AfxMessageBox(RsText(2222));
        return false;
    }
    std::uint16_t port = 0;
    std::memcpy(&port, src + off + kSrcPort, 2);
    char user[33]{}, password[17]{};
    std::memcpy(user, src + off + kSrcUser, 32);
    std::memcpy(password, src + off + kSrcPassword, 16);
    CDeviceInfo info{};
    m_lSrcLogin = ZOLT_Login_V30(address.toLatin1().constData(), port, user, password, &info);
    if (m_lSrcLogin < 0) {
        AfxMessageBox(RsText(1905));
        return false;
    }
    int channel = src[off + kSrcChannel];
    int linkMode = 0;
    std::int32_t playLogin = m_lSrcLogin;
    // An analysis server fed by a decoder output plays the device behind that output.
    const auto kind = g_mapSrcKind.find(QStringLiteral("%1_%2").arg(address).arg(port));
    if (m_dwDevType == 124 && kind != g_mapSrcKind.end() && kind->second == 1) {
        std::uint8_t dec[ZOLT_MATRIX_DECCHAN_SIZE]{};
        const std::uint8_t* feed = nullptr; // laid out as bytes 224.. of a stream-source block
        if (g_struStreamSrcTable.byDecoderData) {
            feed = g_struDecChanSrc;
        } else if (ZOLT_MatrixGetDecChanInfo_V30(m_lSrcLogin, std::uint32_t(channel), dec)) {
            feed = dec + kSrcAddress;
        } else {
            AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
            StopPreview();
            return false;
        }
        std::uint16_t feedPort = 0;
        std::memcpy(&feedPort, feed + kSrcPort - kSrcAddress, 2);
        char feedUser[33]{}, feedPassword[17]{};
        std::memcpy(feedUser, feed + kSrcUser - kSrcAddress, 32);
        std::memcpy(feedPassword, feed + kSrcPassword - kSrcAddress, 16);
        CDeviceInfo feedInfo{};
        m_lSrcLogin2 = ZOLT_Login_V30(AddressOf(feed).toLatin1().constData(), feedPort, feedUser, feedPassword, &feedInfo);
        if (m_lSrcLogin2 < 0) {
            AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
            StopPreview();
            return false;
        }
        channel = feed[kSrcChannel - kSrcAddress];
        linkMode = feed[kSrcChannel + 2 - kSrcAddress];
        playLogin = m_lSrcLogin2;
    }
    ZOLT_CLIENTINFO client{};
    client.lChannel = channel;
    client.lLinkMode = linkMode;
    client.hPlayWnd = m_pVideo->GetHwnd();
    client.sMultiCastIP = "";
    m_lRealHandle = ZOLT_RealPlay_V30(playLogin, &client, nullptr, nullptr, 1);
    ZOLT_MakeKeyFrame(playLogin, channel);
    if (m_lRealHandle < 0) {
        AfxMessageBox(RsText(1575));
        StopPreview();
        return false;
    }
    if (!ZOLT_RigisterDrawFun(m_lRealHandle, RuleDrawCallBack, this))
        AfxMessageBox(RsText(1576));
    m_pPlay->setText(RsText(1579));
    ShowCurRuleParam();
    return true;
}

bool CIChanRuleCfgDlg::StartStreamDevPreview()
{
    if (g_lStreamDevLoginID < 0) {
        AfxMessageBox(RsText(1905));
        return false;
    }
    ZOLT_CLIENTINFO client{};
    client.lChannel = g_nStreamDevChan;
    client.lLinkMode = 0;
    client.hPlayWnd = m_pVideo->GetHwnd();
    client.sMultiCastIP = "";
    m_lRealHandle = ZOLT_RealPlay_V30(g_lStreamDevLoginID, &client, nullptr, nullptr, 1);
    if (m_lRealHandle < 0) {
        AfxMessageBox(RsText(1575));
        return false;
    }
    if (!ZOLT_RigisterDrawFun(m_lRealHandle, RuleDrawCallBack, this))
        AfxMessageBox(RsText(1576));
    m_pPlay->setText(RsText(1579));
    return true;
}

void CIChanRuleCfgDlg::OnBnClickedPlay()
{
    if (g_bStreamDevSet) {
        if (IsRealPlaying())
            StopPreview();
        else
            StartStreamDevPreview();
    } else if (IsServer()) {
        if (IsRealPlaying())
            StopPreview();
        else
            StartSourcePreview();
    } else if (IsRealPlaying()) {
        StopRealPlay();
    } else {
        StartRealPlay();
    }
    ShowCurRuleParam();
}

void CIChanRuleCfgDlg::StopRealPlay()
{
    // A dome gets its own overlay back on every way out of the page.
    if (IsPtzDomeDevice(m_dwDevType) && m_bOverlayRead) {
        if (OverlayChanged())
            RestoreVcaDrawModeCfg();
        m_drawModeRead = m_drawModeCur = ZOLT_VCA_DRAW_MODE{};
        std::memset(m_domeCtrlRead, 0, sizeof m_domeCtrlRead);
        std::memset(m_domeCtrlCur, 0, sizeof m_domeCtrlCur);
        m_bOverlayRead = false;
    }
    if (m_lRealHandle < 0)
        return;
    ZOLT_RigisterDrawFun(m_lRealHandle, nullptr, nullptr);
    if (!ZOLT_StopRealPlay(m_lRealHandle)) {
        AfxMessageBox(RsText(1875) + SdkErrorText(ZOLT_GetLastError()));
        return;
    }
    m_lRealHandle = -1;
    if (m_pPlay)
        m_pPlay->setText(RsText(96));
    if (m_pVideo)
        m_pVideo->update();
}

void CIChanRuleCfgDlg::StopPreview()
{
    if (m_lRealHandle < 0 && m_lSrcLogin < 0 && m_lSrcLogin2 < 0)
        return;
    if (m_lRealHandle >= 0) {
        ZOLT_RigisterDrawFun(m_lRealHandle, nullptr, nullptr);
        if (!ZOLT_StopRealPlay(m_lRealHandle)) {
            AfxMessageBox(RsText(1875));
            return;
        }
        m_lRealHandle = -1;
    }
    for (std::int32_t* login : {&m_lSrcLogin, &m_lSrcLogin2}) {
        if (*login >= 0)
            ZOLT_Logout_V30(*login);
        *login = -1;
    }
    if (m_pPlay)
        m_pPlay->setText(RsText(96));
    if (m_pVideo)
        m_pVideo->update();
}

void CIChanRuleCfgDlg::ShowRulePage(bool show)
{
    if (show) {
        ShowPage(true);
        if (m_bAreaMode && !IsRealPlaying())
            OnBnClickedPlay();
    } else {
        StopRealPlay();
        StopPreview();
        ShowPage(false);
        ShowCurRuleParam();
    }
}

BOOL CIChanRuleCfgDlg::SaveRuleCfg()
{
    if (!m_model || !StoreLinkage())
        return FALSE;
    if (!m_model->SaveRuleCfg())
        return FALSE;
    m_bPositionRefused = false;
    ShowCurRule();
    return TRUE;
}

BOOL CIChanRuleCfgDlg::ResumeRuleCfg(int refresh)
{
    if (!m_model)
        return FALSE;
    const BOOL r = m_model->RestoreCfg();
    m_nCurTool = 0;
    if (refresh) {
        if (IsFaceMode())
            m_pFace->RefreshFaceDetect();
        FillRuleList();
        m_nMaskSel = m_model->GetFirstMaskRegion(GetDaySegmentId()) + 1;
        m_pParam->SetMaskSel(m_nMaskSel);
        m_model->SelectMaskRegion(m_nMaskSel, GetDaySegmentId());
        ShowCurRule();
    }
    m_pVideo->update();
    return r;
}

// ---- Weekly rule sets (behaviour analysers) --------------------------------------------------------

void CIChanRuleCfgDlg::FillPeriodCombo(int day, bool withCopyTargets)
{
    m_pPeriod->clear();
    const std::uint8_t* plan = m_model ? m_model->m_streamPlan : nullptr;
    for (int p = 0; p < kDaySegments; ++p) {
        const std::uint8_t* rec = plan ? plan + 4 + 1984 * day + 496 * p : nullptr;
        m_pPeriod->addItem(QString::asprintf(RsText(1816).toUtf8().constData(), p + 1, rec ? rec[0] : 0,
                                             rec ? rec[1] : 0, rec ? rec[2] : 0, rec ? rec[3] : 0));
    }
    m_pPeriod->setCurrentIndex(m_nPeriod);
    if (withCopyTargets) {
        const int keep = m_pCopyPeriod->currentIndex();
        OnCbnSelchangeCopyDay();
        m_pCopyPeriod->setCurrentIndex(std::max(0, keep));
    }
}

void CIChanRuleCfgDlg::OnCbnSelchangeCopyDay()
{
    const int keep = m_pCopyPeriod->currentIndex();
    m_pCopyPeriod->clear();
    m_pCopyPeriod->addItem(RsText(1642));
    const int n = m_pCopyDay->currentIndex();
    const std::uint8_t* plan = m_model ? m_model->m_streamPlan : nullptr;
    for (int p = 0; p < kDaySegments; ++p) {
        if (n > 0 && plan) {
            const std::uint8_t* rec = plan + 4 + 1984 * (n - 1) + 496 * p;
            m_pCopyPeriod->addItem(
                QString::asprintf(RsText(1816).toUtf8().constData(), p + 1, rec[0], rec[1], rec[2], rec[3]));
        } else {
            m_pCopyPeriod->addItem(QString::asprintf(RsText(1822).toUtf8().constData(), p + 1));
        }
    }
    m_pCopyPeriod->setCurrentIndex(std::max(0, keep));
}

void CIChanRuleCfgDlg::ShowStreamSrcInfo(int day, int period)
{
    if (!m_model)
        return;
    const std::uint8_t* rec = m_model->m_streamPlan + 4 + 1984 * day + 496 * period + kPlanSrc;
    m_pSrcAddress->setText(AddressOf(rec + kSrcAddress));
    m_pSrcChannel->setText(QString::number(rec[kSrcChannel]));
}

void CIChanRuleCfgDlg::OnWeekPeriodChanged(bool dayChanged)
{
    m_nWeekday = std::max(0, m_pWeekday->currentIndex());
    m_nPeriod = std::max(0, m_pPeriod->currentIndex());
    m_nCurRule = 0;
    m_nCurTool = 0;
    if (dayChanged)
        FillPeriodCombo(m_nWeekday, false);
    FillRuleList();
    ShowStreamSrcInfo(m_nWeekday, m_nPeriod);
    if (IsRealPlaying()) {
        StopPreview();
        if (!NoSource(m_pSrcAddress->text()))
            StartSourcePreview();
    }
    ShowCurRule();
    (dayChanged ? m_pWeekday : m_pPeriod)->setFocus();
}

void CIChanRuleCfgDlg::OnBnClickedCopyPeriod()
{
    if (!m_model)
        return;
    m_model->CopyDayCfg(m_pCopyDay->currentIndex(), m_pCopyPeriod->currentIndex(), m_nWeekday, m_nPeriod);
    FillRuleList();
    ShowCurRule();
    m_pVideo->update();
}

// ---- Dome positions and overlay -----------------------------------------------------------------

bool CIChanRuleCfgDlg::FillPositionCombo()
{
    m_pPosition->clear();
    for (int id = 1; id <= 10; ++id) {
        VcaPositionRule rule{};
        if (!ZOLT_GetPositionRule(m_lLoginID, m_nChannel, id, &rule)) {
            AfxMessageBox(RsText(2227));
            return false;
        }
        if (!rule.Enable)
            continue;
        QString name;
        chartostr_s(name, rule.SceneName, sizeof rule.SceneName);
        m_pPosition->addItem(QStringLiteral("%1:%2").arg(id).arg(name), id);
    }
    if (m_pPosition->count() == 0) {
        AfxMessageBox(RsText(2228));
        return false;
    }
    m_pPosition->setCurrentIndex(0);
    m_nLastPosition = 0;
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(m_model.get());
    // The page starts on the first enabled position.
    if (model && m_pPosition->itemData(0).toInt() != model->m_nPositionScene)
        LoadPositionRule(m_pPosition->itemData(0).toInt());
    return true;
}

bool CIChanRuleCfgDlg::OnCbnSelchangePosition()
{
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(m_model.get());
    if (!model || !StoreLinkage())
        return true;
    const bool changed = std::memcmp(&model->m_positionRule, &model->m_positionRuleBak, sizeof(VcaPositionRule)) != 0 ||
                         std::memcmp(&model->m_maskList, &model->m_maskListBak, sizeof(MaskRegionList)) != 0 ||
                         std::memcmp(&model->m_ruleCfg, &model->m_ruleCfgBak, sizeof(VcaRuleCfg)) != 0;
    if (changed && AfxMessageBox(RsText(2229) + QStringLiteral("\"确定\"继续！"), RS_MB_SKINNED | MB_OKCANCEL) == 2) {
        m_pPosition->setCurrentIndex(m_nLastPosition);
        m_bPositionRefused = true;
        return false;
    }
    m_bPositionRefused = false;
    m_nLastPosition = m_pPosition->currentIndex();
    const int id = m_pPosition->currentData().toInt();
    if (id > 0 && LoadPositionRule(id)) {
        FillRuleList();
        ShowCurRule();
    }
    return true;
}

bool CIChanRuleCfgDlg::LoadPositionRule(int positionId)
{
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(m_model.get());
    if (!model)
        return false;
    if (m_drawModeCur.byDspAddRule)
        SetVcaDrawModeCfg();
    VcaPositionRule rule{};
    if (!ZOLT_GetPositionRule(m_lLoginID, m_nChannel, positionId, &rule)) {
        AfxMessageBox(RsText(2180));
        return false;
    }
    std::uint8_t ptz[84]{};
    if (!ZOLT_GetPtzPosition(m_lLoginID, m_nChannel, positionId, ptz)) {
        AfxMessageBox(RsText(2230));
        return false;
    }
    std::uint8_t scene[8];
    std::memcpy(scene, rule.ScenePart, sizeof scene);
    scene[0] = 1;
    scene[1] = 0;
    if (!ZOLT_SetDVRConfig(m_lLoginID, 292, m_nChannel, scene, sizeof scene)) {
        AfxMessageBox(RsText(2033));
        return false;
    }
    model->m_positionRule = model->m_positionRuleBak = rule;
    model->m_ruleCfg = model->m_ruleCfgBak = rule.RuleCfg;
    model->m_nPositionScene = positionId;
    return true;
}

bool CIChanRuleCfgDlg::GetVcaDrawModeCfg()
{
    m_drawModeRead = m_drawModeCur = ZOLT_VCA_DRAW_MODE{};
    std::memset(m_domeCtrlRead, 0, sizeof m_domeCtrlRead);
    std::memset(m_domeCtrlCur, 0, sizeof m_domeCtrlCur);
    m_bOverlayRead = false;
    if (!ZOLT_GetVCADrawMode(m_lLoginID, m_nChannel, &m_drawModeRead)) {
        AfxMessageBox(RsText(2231));
        return false;
    }
    std::uint32_t returned = 0;
    if (!ZOLT_GetDVRConfig(m_lLoginID, 165, 0, m_domeCtrlRead, sizeof m_domeCtrlRead, &returned)) {
        AfxMessageBox(RsText(2232));
        return false;
    }
    m_drawModeCur = m_drawModeRead;
    std::memcpy(m_domeCtrlCur, m_domeCtrlRead, sizeof m_domeCtrlCur);
    m_bOverlayRead = true;
    return true;
}

bool CIChanRuleCfgDlg::SetVcaDrawModeCfg()
{
    // Nothing is written to a dome whose switches are already off.
    if (!m_bOverlayRead || (!m_drawModeCur.byDspAddRule && !m_domeCtrlCur[6]))
        return true;
    m_drawModeCur.byDspAddRule = 0;
    if (!ZOLT_SetVCADrawMode(m_lLoginID, m_nChannel, &m_drawModeCur)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return false;
    }
    m_domeCtrlCur[6] = 0;
    if (!ZOLT_SetDVRConfig(m_lLoginID, 164, 0, m_domeCtrlCur, sizeof m_domeCtrlCur)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return false;
    }
    return true;
}

bool CIChanRuleCfgDlg::OverlayChanged() const
{
    return std::memcmp(&m_drawModeCur, &m_drawModeRead, sizeof m_drawModeCur) != 0 ||
           std::memcmp(m_domeCtrlCur, m_domeCtrlRead, sizeof m_domeCtrlCur) != 0;
}

bool CIChanRuleCfgDlg::RestoreVcaDrawModeCfg()
{
    if (!ZOLT_SetVCADrawMode(m_lLoginID, m_nChannel, &m_drawModeRead)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return false;
    }
    if (!ZOLT_SetDVRConfig(m_lLoginID, 164, 0, m_domeCtrlRead, sizeof m_domeCtrlRead)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return false;
    }
    m_drawModeCur = m_drawModeRead;
    std::memcpy(m_domeCtrlCur, m_domeCtrlRead, sizeof m_domeCtrlCur);
    return true;
}

// ---- Calibration switched off, analytics mode changed ---------------------------------------------

int CIChanRuleCfgDlg::CheckActualSizeRules()
{
    static const std::uint32_t kTypes[] = {61, 63, 65, 67, 68, 69, 93, 94, 171, 172, 175, 178, 111, 115, 124};
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(m_model.get());
    if (!model || std::find(std::begin(kTypes), std::end(kTypes), m_dwDevType) == std::end(kTypes))
        return 2;
    // The block the model edits (the analysis server's own on type 124).
    VcaRuleCfg* cur = model->RuleBlock();
    VcaRuleCfg* bak = model->RuleBlockBak();
    bool asked = false, changed = false;
    auto ask = [&](int text, int rule) {
        if (asked)
            return true;
        asked = true;
        const QString q = RsText(std::uint32_t(text)).replace(QLatin1String("%d"), QString::number(rule + 1));
        return AfxMessageBox(q, RS_MB_SKINNED | MB_OKCANCEL) == 1;
    };
    for (int i = 0; i < kMaxRules; ++i) {
        VcaRule& c = cur->Rules[i];
        const VcaRule& b = bak->Rules[i];
        if (!c.Enable && !b.Enable)
            continue;
        if ((c.SizeFilter.Active && c.SizeFilter.Mode == 1) || (b.SizeFilter.Active && b.SizeFilter.Mode == 1)) {
            if (!ask(2226, i))
                return 0;
            c.SizeFilter.Active = 0;
            changed = true;
        }
        if (c.EventType == 0x80 && (c.At(VCA_RULE_FASTMOVE_MODE)[0] == 1 ||
                                    const_cast<VcaRule&>(b).At(VCA_RULE_FASTMOVE_MODE)[0] == 1)) {
            if (!ask(2364, i))
                return 0;
            const float speed = 1.0f / 10;
            std::memcpy(c.At(VCA_RULE_DURATION), &speed, 4);
            c.At(VCA_RULE_FASTMOVE_MODE)[0] = 0;
            changed = true;
        }
    }
    if (!changed)
        return 2;
    return model->SaveRuleCfg() ? 1 : 0;
}

void CIChanRuleCfgDlg::ResetRulesForMode(std::uint8_t mode)
{
    CBaseChanIntelCfg* m = m_model.get();
    if (!m)
        return;
    std::memset(&m->m_srvRuleCfg.Rules[0], 0, sizeof(VcaRule));
    std::memset(&m->m_dayRuleCfg.Rules, 0, sizeof m->m_dayRuleCfg.Rules);
    std::memset(&m->m_ruleCfg.Rules, 0, sizeof m->m_ruleCfg.Rules);
    if (VcaCtrlInfo* c = m->CtrlInfo())
        c->Mode = mode;
    for (VcaRule& r : m->m_ruleCfg.Rules) {
        for (auto& day : r.Sched)
            day[0] = VcaSchedTime{0, 0, 24, 0};
        r.Linkage.Flags = 4;
    }
    m->ClearRegionCfg();
    m_nCurRule = 0;
    m_nCurTool = 0;
    FillRuleList();
    ShowCurRule();
}
