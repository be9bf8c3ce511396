// Page 1 of the system settings: how a blacklist-match alarm is announced (not at all, by a sound
// file or by a speech voice), a test of the chosen voice, and the time spans around an alarm that
// alarm-linked playback covers.
#pragma once
#include "ChildPageDlg.h"
#include <QList>
#include <QPair>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CIntegerEdit;

class CAlarmCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 159 };
    enum {
        IDC_CHK_ENABLE = 1098, IDC_RAD_TTS = 1099, IDC_RAD_SOUND = 1100, IDC_CMB_VOICE = 1078, IDC_EDT_TEST = 1403,
        IDC_EDT_SOUND_FILE = 1101, IDC_BTN_BROWSE = 1103, IDC_EDT_BEFORE = 1126, IDC_EDT_AFTER = 1263,
        IDC_BTN_SPEAK = 1325,
    };
    enum { MODE_NONE = 0, MODE_SOUND = 1, MODE_TTS = 2 };

    explicit CAlarmCfgDlg(QWidget* parent = nullptr);
    ~CAlarmCfgDlg() override;

    void FillVoiceList();
    void LoadParams();
    BOOL SaveParams();
    void ApplyEnable();
    void ApplyMode(int nMode);
    void OnBnClickedEnable();
    void OnBnClickedMode(int nMode);
    void OnBnClickedBrowse();
    // Speaks the test text with the chosen voice, without waiting; TRUE when a synthesis started.
    BOOL OnBnClickedSpeak();
    // Ends when every test asked for so far has been synthesized (tests).
    BOOL WaitForSpeakTest(int nTimeoutMs);
    int GetSpokenSampleCount() const { return m_nSpokenSamples; }
    // Tests whose synthesis has ended.
    int GetSpeakTestCount() const { return m_nSpeakTestsDone; }

    BOOL m_bSoundEnable = FALSE;
    int m_nSoundMode = MODE_NONE;
    QString m_strSoundFile;
    int m_nTimeAlarmBefore = 0;
    int m_nTimeAlarmAfter = 0;

    QCheckBox* m_chkEnable = nullptr;
    QRadioButton* m_radTts = nullptr;
    QRadioButton* m_radSound = nullptr;
    QComboBox* m_cmbVoice = nullptr;
    QLineEdit* m_edtTest = nullptr;
    QPushButton* m_btnSpeak = nullptr;
    QLineEdit* m_edtSoundFile = nullptr;
    QPushButton* m_btnBrowse = nullptr;
    CIntegerEdit* m_edtBefore = nullptr;
    CIntegerEdit* m_edtAfter = nullptr;

private:
    QString m_strStoredVoice;   // the voice name as loaded
    // Starts the synthesis of the first waiting test.
    void StartNextSpeakTest();
    // The running synthesis has ended (UI thread): the next waiting test follows.
    void OnSpeakTestEnded();

    class QThread* m_pSpeakThread = nullptr;
    // Tests asked for while one is synthesized: voice and text, in order.
    QList<QPair<QString, QString>> m_PendingTests;
    int m_nSpokenSamples = 0;
    int m_nSpeakTestsDone = 0;
};
