// The schedule and alarm linkage of the current rule: two arming periods per weekday, copying a
// day's periods, five linkage switches, the alarm outputs to trigger and the channels to record.
// It edits a copy and writes it into the bound rule when the rule page asks.
#pragma once
#include "VcaRecords.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class CGradualStatic;
class CXPButton;

class CAlarmLinkageDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 1009 };
    // Time fields: period 1 start hour, start minute, end hour, end minute, then period 2.
    static constexpr int kTimeIds[8] = {1307, 1309, 1315, 1317, 1311, 1313, 1319, 1321};

    explicit CAlarmLinkageDlg(QWidget* parent = nullptr);

    // Binds a rule and the device's output and channel counts (bounded to the rule's arrays).
    void SetRule(VcaRule* rule, int alarmOutputs, int channels);
    void ShowRuleLinkage();
    // Checks the periods and writes the panel into the bound rule; 0 when refused (message shown).
    int SaveRuleLinkage();
    void EnableLinkageCtrls(bool enable);
    // 0 when a period of the shown day is refused (message shown).
    int CheckSchedPeriods();
    void OnDayChanged(int day);
    void OnCopy();

    QComboBox* DayList() const { return m_pDay; }
    QComboBox* CopyList() const { return m_pCopyTo; }
    QLineEdit* TimeField(int i) const { return m_pTime[i]; }
    QCheckBox* PeriodSwitch(int i) const { return m_pPeriod[i]; }
    QListWidget* OutputList() const { return m_pOutputs; }
    QListWidget* ChannelList() const { return m_pChannels; }
    QCheckBox* LinkSwitch(int id) const;

private:
    void ShowDay(int day);
    void StoreDay(int day);
    void UpdatePeriodEnabling();

    QComboBox* m_pDay = nullptr;
    QComboBox* m_pCopyTo = nullptr;
    QCheckBox* m_pPeriod[2]{};
    QLineEdit* m_pTime[8]{};
    QCheckBox* m_pMonitor = nullptr;
    QCheckBox* m_pAudio = nullptr;
    QCheckBox* m_pCenter = nullptr;
    QCheckBox* m_pAlarmOut = nullptr;
    QCheckBox* m_pEmail = nullptr;
    QCheckBox* m_pAllOutputs = nullptr;
    QCheckBox* m_pAllChannels = nullptr;
    QListWidget* m_pOutputs = nullptr;
    QListWidget* m_pChannels = nullptr;
    VcaRule* m_pRule = nullptr;
    int m_nOutputs = 0;
    int m_nChannels = 0;
    VcaSchedTime m_sched[kDays][kPeriodsPerDay]{};
    std::uint32_t m_dwFlags = 0;
    std::uint8_t m_byOutputs[kAlarmOutputs]{};
    std::uint8_t m_byRecord[kRecordChannels]{};
    int m_nDay = 0;
    int m_nShownDay = 0;
    bool m_bLoading = false;
};
