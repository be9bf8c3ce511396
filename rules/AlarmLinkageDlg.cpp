/*
 * Shows and edits the weekly schedule and alarm linkage of one bound rule. SetRule stores the rule
 * pointer and the list sizes, and ShowRuleLinkage then copies the rule into working members and
 * fills the controls from them, so the two are called in that order. The time fields hold one day
 * at a time: OnDayChanged, OnCopy and SaveRuleLinkage first run CheckSchedPeriods and then
 * StoreDay to move the typed times into m_sched. The bound rule changes only in SaveRuleLinkage,
 * so edits that are not saved stay in this widget's copy.
 */
#include "AlarmLinkageDlg.h"
#include "Buttons.h"
#include "RsGlobals.h"
#include "RsSkin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <cstring>

namespace {
// Puts the number in place of every %d in the resource text, so a text that repeats the
// placeholder shows the same number each time.
QString Fmt(int id, int a)
{
    return RsText(id).replace(QLatin1String("%d"), QString::number(a));
}
// Fills two placeholders from left to right. The first replacement removes its own %d, so the
// second search finds the next one; the text must therefore hold two of them. With 1 and 2, a text
// "%d and %d" becomes "1 and 2".
QString Fmt2(int id, int a, int b)
{
    QString s = RsText(id);
    s.replace(s.indexOf(QLatin1String("%d")), 2, QString::number(a));
    s.replace(s.indexOf(QLatin1String("%d")), 2, QString::number(b));
    return s;
}
} // namespace

// Builds the controls at fixed positions and gives them the numeric ids that EnableLinkageCtrls
// and LinkSwitch later use to find them. No rule is bound yet, so the fields stay unfilled until
// ShowRuleLinkage runs.
CAlarmLinkageDlg::CAlarmLinkageDlg(QWidget* parent)
    : QWidget(parent)
{
    RsSetCtrlId(this, IDD);
    auto* cap1 = new CGradualStatic(this);
    RsSetCtrlId(cap1, 1302);
    cap1->SetCaptionText(RsText(1617));
    cap1->setGeometry(0, 0, 660, 20);
    auto* dayLabel = new QLabel(RsText(1564), this);
    dayLabel->setGeometry(10, 30, 40, 22);
    m_pDay = new QComboBox(this);
    RsSetCtrlId(m_pDay, 1304);
    for (int d = 0; d < kDays; ++d)
        m_pDay->addItem(RsText(431 + d));
    m_pDay->setGeometry(50, 30, 100, 22);
    // Connected after the days are added, so the index change caused by the first addItem does not
    // reach OnDayChanged. m_bLoading lets the code move the selection itself without starting
    // another day change.
    connect(m_pDay, &QComboBox::currentIndexChanged, this, [this](int d) {
        if (!m_bLoading)
            OnDayChanged(d);
    });
    auto* validator = new QIntValidator(0, 99, this);
    for (int p = 0; p < 2; ++p) {
        m_pPeriod[p] = new QCheckBox(RsText(1618 + p), this);
        RsSetCtrlId(m_pPeriod[p], 1305 + p);
        m_pPeriod[p]->setGeometry(10, 60 + 30 * p, 80, 22);
        connect(m_pPeriod[p], &QCheckBox::toggled, this, [this] { UpdatePeriodEnabling(); });
        for (int f = 0; f < 4; ++f) {
            // A reference to the array slot, so the new field is stored in m_pTime. Index 4 * p +
            // f gives start hour, start minute, end hour and end minute of period p; the end
            // minute of the second period is 4 * 1 + 3 = 7.
            QLineEdit*& e = m_pTime[4 * p + f];
            e = new QLineEdit(this);
            RsSetCtrlId(e, kTimeIds[4 * p + f]);
            e->setMaxLength(2);
            e->setValidator(validator);
            // The end fields move 20 pixels further right to leave room for the dash: the four x
            // positions are 95, 140, 205 and 250, with the dash at 185.
            e->setGeometry(95 + f * 45 + (f >= 2 ? 20 : 0), 60 + 30 * p, 30, 22);
        }
        auto* dash = new QLabel(QStringLiteral("---"), this);
        dash->setGeometry(185, 60 + 30 * p, 30, 22);
    }
    auto* copyLabel = new QLabel(RsText(787), this);
    copyLabel->setGeometry(10, 125, 60, 22);
    m_pCopyTo = new QComboBox(this);
    RsSetCtrlId(m_pCopyTo, 1339);
    // This entry takes index 0 and stands for all days, which moves weekday d to index d + 1.
    // OnCopy relies on this order.
    m_pCopyTo->addItem(RsText(636));
    for (int d = 0; d < kDays; ++d)
        m_pCopyTo->addItem(RsText(431 + d));
    m_pCopyTo->setGeometry(70, 125, 100, 22);
    auto* copy = new CXPButton(RsText(788), this);
    RsSetCtrlId(copy, 1323);
    copy->setGeometry(180, 125, 75, 22);
    connect(copy, &QPushButton::clicked, this, [this] { OnCopy(); });

    auto* cap2 = new CGradualStatic(this);
    RsSetCtrlId(cap2, 1325);
    cap2->SetCaptionText(RsText(1620));
    cap2->setGeometry(0, 160, 660, 20);
    auto* how = new QLabel(RsText(1621), this);
    RsSetCtrlId(how, 1338);
    how->setGeometry(10, 185, 120, 22);
    // Holds the address of the member pointer, so the loop below can both create the check box and
    // store it in the right member.
    struct Sw {
        QCheckBox** box;
        int id, text;
    };
    const Sw sws[] = {{&m_pCenter, 1326, 1622}, {&m_pAudio, 1327, 1623}, {&m_pAlarmOut, 1328, 335},
                      {&m_pEmail, 1329, 1624},  {&m_pMonitor, 1330, 1625}};
    for (int i = 0; i < 5; ++i) {
        *sws[i].box = new QCheckBox(RsText(sws[i].text), this);
        RsSetCtrlId(*sws[i].box, sws[i].id);
        (*sws[i].box)->setGeometry(10, 210 + 24 * i, 110, 22);
    }
    // The lists are created further down. That works because the lambda reads the members when the
    // box is toggled, and nothing toggles it during construction.
    connect(m_pAlarmOut, &QCheckBox::toggled, this, [this](bool on) {
        m_pOutputs->setEnabled(on);
        m_pAllOutputs->setEnabled(on);
    });
    auto* outLabel = new QLabel(RsText(1626), this);
    RsSetCtrlId(outLabel, 1335);
    outLabel->setGeometry(140, 185, 200, 22);
    m_pOutputs = new QListWidget(this);
    RsSetCtrlId(m_pOutputs, 1331);
    m_pOutputs->setGeometry(140, 210, 200, 150);
    m_pAllOutputs = new QCheckBox(RsText(1628), this);
    RsSetCtrlId(m_pAllOutputs, 1333);
    m_pAllOutputs->setGeometry(140, 365, 80, 22);
    auto* chanLabel = new QLabel(RsText(1627), this);
    RsSetCtrlId(chanLabel, 1336);
    chanLabel->setGeometry(360, 185, 200, 22);
    m_pChannels = new QListWidget(this);
    RsSetCtrlId(m_pChannels, 1332);
    m_pChannels->setGeometry(360, 210, 200, 150);
    m_pAllChannels = new QCheckBox(RsText(1628), this);
    RsSetCtrlId(m_pAllChannels, 1334);
    m_pAllChannels->setGeometry(360, 365, 80, 22);
    auto selectAll = [](QListWidget* list, bool on) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    // Uses clicked and not toggled because ShowRuleLinkage sets this box from the list. With
    // toggled, clearing the box there because one output is off would uncheck all the others as
    // well.
    connect(m_pAllOutputs, &QCheckBox::clicked, this, [this, selectAll](bool on) { selectAll(m_pOutputs, on); });
    connect(m_pAllChannels, &QCheckBox::clicked, this, [this, selectAll](bool on) { selectAll(m_pChannels, on); });
}

QCheckBox* CAlarmLinkageDlg::LinkSwitch(int id) const
{
    return RsFindCtrl<QCheckBox>(this, id);
}

// Only remembers the rule and the bounded counts; the controls keep their old contents until
// ShowRuleLinkage is called. The pointer is not owned and is written through on save, so the rule
// must stay alive while it is bound. A null rule is accepted and shown as an empty panel, and a
// negative count becomes 0.
void CAlarmLinkageDlg::SetRule(VcaRule* rule, int alarmOutputs, int channels)
{
    m_pRule = rule;
    m_nOutputs = qBound(0, alarmOutputs, kAlarmOutputs);
    m_nChannels = qBound(0, channels, kRecordChannels);
}

// Switches the editing controls by id range. The captions and column labels (1302, 1325, 1335,
// 1336, 1338) lie outside the ranges and keep their enabled state.
void CAlarmLinkageDlg::EnableLinkageCtrls(bool enable)
{
    for (QWidget* w : findChildren<QWidget*>()) {
        const int id = RsGetCtrlId(w);
        if ((id >= 1304 && id <= 1323) || (id >= 1326 && id <= 1334) || id == 1339)
            w->setEnabled(enable);
    }
    // These device types hide the whole linkage half of the panel, its caption and labels
    // included, whatever the enable argument says. The schedule half stays visible.
    const bool noLinkage = g_dwDevType == 111 || g_dwDevType == 124 || g_dwDevType == 115 || g_dwDevType == 178;
    for (QWidget* w : findChildren<QWidget*>()) {
        const int id = RsGetCtrlId(w);
        if (id == 1325 || (id >= 1326 && id <= 1336) || id == 1338)
            w->setVisible(!noLinkage);
    }
    // Must come last: the first loop has just enabled all eight time fields together, and this
    // call disables those whose period is unchecked.
    UpdatePeriodEnabling();
}

// A time field can be edited only when a rule is bound, that rule is enabled and the period's own
// box is checked.
void CAlarmLinkageDlg::UpdatePeriodEnabling()
{
    const bool ruleOn = m_pRule && m_pRule->Enable;
    for (int p = 0; p < 2; ++p)
        for (int f = 0; f < 4; ++f)
            m_pTime[4 * p + f]->setEnabled(ruleOn && m_pPeriod[p]->isChecked());
}

// Loads one day of m_sched into the fields. It overwrites what was typed, so callers that want to
// keep the edits call StoreDay first.
void CAlarmLinkageDlg::ShowDay(int day)
{
    m_bLoading = true;
    for (int p = 0; p < 2; ++p) {
        const VcaSchedTime& t = m_sched[day][p];
        const int values[4] = {t.StartHour, t.StartMin, t.EndHour, t.EndMin};
        for (int f = 0; f < 4; ++f)
            m_pTime[4 * p + f]->setText(QString::number(values[f]));
        // The schedule has no on/off flag for a period; an end time other than 0:00 means it is in
        // use. A stored 0:00 to 24:00 shows as checked, while 0:00 to 0:00 shows as unchecked.
        m_pPeriod[p]->setChecked(t.EndHour != 0 || t.EndMin != 0);
    }
    m_bLoading = false;
    // Called directly because setChecked emits toggled only when the state changes, which it does
    // not when both days use the same periods.
    UpdatePeriodEnabling();
}

// Writes the eight fields into one day of the working copy. Callers run CheckSchedPeriods first,
// which limits hours to 24 and minutes to 59, so the casts to a byte lose nothing. An empty field
// is stored as 0.
void CAlarmLinkageDlg::StoreDay(int day)
{
    for (int p = 0; p < 2; ++p) {
        VcaSchedTime& t = m_sched[day][p];
        t.StartHour = std::uint8_t(m_pTime[4 * p]->text().toInt());
        t.StartMin = std::uint8_t(m_pTime[4 * p + 1]->text().toInt());
        t.EndHour = std::uint8_t(m_pTime[4 * p + 2]->text().toInt());
        t.EndMin = std::uint8_t(m_pTime[4 * p + 3]->text().toInt());
    }
}

// Refreshes the whole panel from the bound rule and drops any unsaved edits of the working copy.
// The day that was selected before stays selected.
void CAlarmLinkageDlg::ShowRuleLinkage()
{
    EnableLinkageCtrls(m_pRule && m_pRule->Enable);
    if (m_pRule) {
        std::memcpy(m_sched, m_pRule->Sched, sizeof m_sched);
        m_dwFlags = m_pRule->Linkage.Flags;
        std::memcpy(m_byOutputs, m_pRule->Linkage.AlarmOut, sizeof m_byOutputs);
        std::memcpy(m_byRecord, m_pRule->RecordChan, sizeof m_byRecord);
    } else {
        // Without a rule the working copy is cleared, so the values of the previously bound rule
        // do not stay on screen.
        std::memset(m_sched, 0, sizeof m_sched);
        m_dwFlags = 0;
        std::memset(m_byOutputs, 0, sizeof m_byOutputs);
        std::memset(m_byRecord, 0, sizeof m_byRecord);
    }
    m_pOutputs->clear();
    for (int i = 0; i < m_nOutputs; ++i) {
        // Passing the list as parent adds the item and gives the list ownership, so clear()
        // deletes it on the next refresh. Numbers start at 1: entry 0 is shown as 01.
        auto* item = new QListWidgetItem(RsText(1629) + QString::asprintf("%02d", i + 1), m_pOutputs);
        item->setCheckState(m_byOutputs[i] ? Qt::Checked : Qt::Unchecked);
    }
    m_pChannels->clear();
    for (int i = 0; i < m_nChannels; ++i) {
        auto* item = new QListWidgetItem(RsText(1592) + QString::asprintf("%02d", i + 1), m_pChannels);
        item->setCheckState(m_byRecord[i] ? Qt::Checked : Qt::Unchecked);
    }
    ShowDay(m_nDay);
    m_pMonitor->setChecked(m_dwFlags & VCA_LINK_MONITOR);
    m_pAudio->setChecked(m_dwFlags & VCA_LINK_AUDIO);
    m_pCenter->setChecked(m_dwFlags & VCA_LINK_CENTER);
    m_pAlarmOut->setChecked(m_dwFlags & VCA_LINK_ALARMOUT);
    m_pEmail->setChecked(m_dwFlags & VCA_LINK_EMAIL);
    // Set here as well as in the toggled handler, since EnableLinkageCtrls has just changed these
    // two controls and no signal comes when the alarm output box keeps its state.
    m_pOutputs->setEnabled(m_pAlarmOut->isChecked());
    m_pAllOutputs->setEnabled(m_pAlarmOut->isChecked());
    auto allChecked = [](QListWidget* list) {
        // An empty list would otherwise pass the loop and show the select-all box as checked.
        if (list->count() == 0)
            return false;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() != Qt::Checked)
                return false;
        return true;
    };
    m_pAllOutputs->setChecked(allChecked(m_pOutputs));
    m_pAllChannels->setChecked(allChecked(m_pChannels));
}

// Checks the typed times of the shown day, stops at the first problem with a message and changes
// no data. Empty fields matter only for checked periods, but the range and order checks below also
// cover unchecked ones, because StoreDay stores their fields too.
int CAlarmLinkageDlg::CheckSchedPeriods()
{
    for (int p = 0; p < 2; ++p)
        if (m_pPeriod[p]->isChecked() && (m_pTime[4 * p]->text().isEmpty() || m_pTime[4 * p + 1]->text().isEmpty())) {
            AfxMessageBox(Fmt(1677, p + 1));
            return 0;
        }
    for (int p = 0; p < 2; ++p)
        if (m_pPeriod[p]->isChecked() && (m_pTime[4 * p + 2]->text().isEmpty() || m_pTime[4 * p + 3]->text().isEmpty())) {
            AfxMessageBox(Fmt(1678, p + 1));
            return 0;
        }
    int start[2], end[2];
    for (int p = 0; p < 2; ++p) {
        const int sh = m_pTime[4 * p]->text().toInt(), sm = m_pTime[4 * p + 1]->text().toInt();
        const int eh = m_pTime[4 * p + 2]->text().toInt(), em = m_pTime[4 * p + 3]->text().toInt();
        if (sh < 0 || sh > 24 || eh < 0 || eh > 24 || sm < 0 || sm > 59 || em < 0 || em > 59) {
            AfxMessageBox(Fmt(1681, p + 1));
            return 0;
        }
        // Hours and minutes become one comparable number: 8:30 gives 830. The limit of 2400 then
        // accepts 24:00 but refuses 24:30, which passes the separate hour and minute checks.
        start[p] = sh * 100 + sm;
        end[p] = eh * 100 + em;
        if (start[p] > 2400 || end[p] > 2400) {
            AfxMessageBox(Fmt(1682, p + 1));
            return 0;
        }
        // A start and end of 0:00 mark an unused period, so that pair is refused only if the
        // period is checked. Otherwise the start must be before the end: 22:00 to 6:00 is refused,
        // as a period cannot run past midnight.
        if ((start[p] == 0 && end[p] == 0 && m_pPeriod[p]->isChecked()) ||
            (start[p] >= end[p] && !(start[p] == 0 && end[p] == 0))) {
            AfxMessageBox(Fmt(1351, p + 1));
            return 0;
        }
    }
    // Periods may touch but not overlap. With 8:00 to 12:00 first, a second period of 12:00 to
    // 18:00 passes because 1200 < 1200 is false, while one starting at 11:00 is refused. An end of
    // 0 means the period is unused and is left out.
    if (end[0] != 0 && end[1] != 0 && start[1] < end[0] && start[0] < end[1]) {
        AfxMessageBox(Fmt2(1683, 1, 2));
        return 0;
    }
    return 1;
}

// Only the shown day needs checking here, because OnDayChanged does not let the user leave a day
// with refused times. Returns 1 even without a bound rule; the working copy is then updated and
// nothing else.
int CAlarmLinkageDlg::SaveRuleLinkage()
{
    if (!CheckSchedPeriods())
        return 0;
    StoreDay(m_nDay);
    // Builds the flags afresh from the five boxes, so the result holds no bits other than these
    // five.
    m_dwFlags = (m_pMonitor->isChecked() ? VCA_LINK_MONITOR : 0) | (m_pAudio->isChecked() ? VCA_LINK_AUDIO : 0) |
                (m_pCenter->isChecked() ? VCA_LINK_CENTER : 0) | (m_pAlarmOut->isChecked() ? VCA_LINK_ALARMOUT : 0) |
                (m_pEmail->isChecked() ? VCA_LINK_EMAIL : 0);
    for (int i = 0; i < m_pOutputs->count() && i < kAlarmOutputs; ++i)
        m_byOutputs[i] = m_pOutputs->item(i)->checkState() == Qt::Checked ? 1 : 0;
    for (int i = 0; i < m_pChannels->count() && i < kRecordChannels; ++i)
        m_byRecord[i] = m_pChannels->item(i)->checkState() == Qt::Checked ? 1 : 0;
    if (m_pRule) {
        std::memcpy(m_pRule->Sched, m_sched, sizeof m_sched);
        m_pRule->Linkage.Flags = m_dwFlags;
        // Copies only as many entries as the device has outputs and channels, leaving the rule's
        // later entries as they were. The schedule above is copied for the whole week.
        std::memcpy(m_pRule->Linkage.AlarmOut, m_byOutputs, std::size_t(m_nOutputs));
        std::memcpy(m_pRule->RecordChan, m_byRecord, std::size_t(m_nChannels));
    }
    return 1;
}

// The combo box has already moved when this runs, but the fields still hold the times of
// m_nShownDay. They are checked and stored under that day before the new one is loaded.
void CAlarmLinkageDlg::OnDayChanged(int day)
{
    if (day == m_nShownDay)
        return;
    if (CheckSchedPeriods()) {
        StoreDay(m_nShownDay);
        m_nShownDay = m_nDay = day;
        ShowDay(day);
    } else {
        // Puts the selection back on the day whose times were refused. m_bLoading keeps this index
        // change from calling the handler again.
        m_bLoading = true;
        m_pDay->setCurrentIndex(m_nShownDay);
        m_bLoading = false;
        m_nDay = m_nShownDay;
    }
}

// Stores the typed times first, so the copy includes edits made since the day was shown. Only
// m_sched changes; the rule receives the copies when SaveRuleLinkage runs.
void CAlarmLinkageDlg::OnCopy()
{
    if (!CheckSchedPeriods())
        return;
    StoreDay(m_nDay);
    const int target = m_pCopyTo->currentIndex();
    // Target 0 copies to the whole week, and any other index means weekday target - 1, so index 3
    // fills day 2. Both periods of the day are copied together.
    for (int d = 0; d < kDays; ++d)
        if (target == 0 || d == target - 1)
            std::memcpy(m_sched[d], m_sched[m_nDay], sizeof m_sched[d]);
}
