// The system settings dialog: every page loads from and saves to the settings file, Cancel keeps
// everything, the voice change is announced only when the voice changed, and a grab of each page
// is saved in the build folder.
#include "AlarmCfgDlg.h"
#include "MaskEdit.h"
#include "SysSetting.h"
#include "SysSettingCfgDlg.h"
#include "UIMessages.h"
#include "UtilFunction.h"
#include "res_fixture.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "target_paths.h" // paths of this build (visagio_target_paths)

using namespace restest;

namespace {

// Stands in for the main window: counts the voice changes it is told of.
class MainWindowStub : public CMsgReceiver {
public:
    // Registers this object's handle as the main window, so the voice change message sent to the
    // main window arrives in OnMessage.
    MainWindowStub() : CMsgReceiver(&m_obj) { vmsg::SetMainWindow(GetSafeHwnd()); }
    // Clears the registration, so no later message is directed at a stub that is gone.
    ~MainWindowStub() override { vmsg::SetMainWindow(0); }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == WM_UPDATE_TTS_ENGINE)
            ++m_nVoiceChanges;
        return 0;
    }
    QObject m_obj;
    // Starts at 0 for each test, because gtest builds a new fixture object per test.
    int m_nVoiceChanges = 0;
};

class Settings : public ResTest {
protected:
    void SetUp() override
    {
        ResTest::SetUp();
        // Drops any settings object left by an earlier test, so s points to a newly created one.
        CSysSetting::DestroyInstance();
        s = CSysSetting::GetInstance();
    }
    void TearDown() override
    {
        CSysSetting::DestroyInstance();
        ResTest::TearDown();
    }
    // The settings as the file holds them now.
    CSysSetting* Reload()
    {
        // Values set in memory but not saved are lost here, and pointers taken earlier become
        // stale. s is reassigned, so go on through s or the returned pointer.
        CSysSetting::DestroyInstance();
        s = CSysSetting::GetInstance();
        return s;
    }
    CSysSetting* s = nullptr;
    // As a fixture member it is built before SetUp and destroyed after TearDown, so it stays
    // registered for the whole test.
    MainWindowStub m_main;
};

// Name of the first voice that lists a language; voices without one are passed over. Empty when
// there is none, and the speech tests then skip themselves.
QString FirstVoice()
{
    for (const auto& v : CUtilFunction::GetSpeechVoices()) {
        if (!v.languages.isEmpty())
            return v.name;
    }
    return QString();
}

} // namespace

TEST_F(Settings, EveryPageLoadsFromAndSavesToTheSettingsFile)
{
    // Gives the record path a folder that exists and can be written, since OK refuses a folder
    // that is missing or not writable. It is removed when the test ends.
    QTemporaryDir folder;
    s->m_nThrowBFrameNum = 2;
    s->m_nNetTransMode = 3;
    s->m_nCapPicType = 0;
    s->m_nCapPicResolution = 2;
    s->m_nCapPicQuality = 1;
    s->m_nReserveSize = 1500;   // no such item: "1 GB" is shown and stored
    s->m_nMaxRecFileSize = 800;
    s->m_bNotifyQuit = 0;
    s->m_nQuitMode = 1;
    s->m_bNotifyDelDev = 0;
    s->m_bSaveSnapFacePic = 0;
    s->m_nTimeAlarmBefore = 12;
    s->m_nAlarmSoundMode = 0;
    s->SaveSetting();
    // Makes the dialog start from what the file returned, not from the values just assigned in
    // memory.
    Reload();

    CSysSettingCfgDlg dlg;
    dlg.EnsureInitDialog();
    EXPECT_EQ(dlg.GetCurPage(), CSysSettingCfgDlg::PAGE_PLAY);
    EXPECT_EQ(dlg.GetCaptionText(), QStringLiteral(" 播放参数设置 "));
    CPlayCfgDlg* play = dlg.m_pPlayCfgDlg;
    EXPECT_EQ(play->m_cmbThrowBFrame->currentText(), QStringLiteral("丢两个B帧"));
    EXPECT_EQ(play->m_cmbNetTrans->currentText(), QStringLiteral("流畅性好"));
    EXPECT_TRUE(play->m_chkJpeg->isChecked());
    EXPECT_EQ(play->m_cmbResolution->currentText(), QStringLiteral("D1"));
    EXPECT_EQ(play->m_cmbQuality->currentText(), QStringLiteral("较好"));
    CLocalCfgDlg* local = dlg.m_pLocalCfgDlg;
    EXPECT_EQ(local->m_cmbReserve->currentText(), QStringLiteral("1 GB"));
    EXPECT_EQ(local->m_cmbMaxRecFile->currentText(), QStringLiteral("800 MB"));
    EXPECT_FALSE(local->m_chkNotifyQuit->isChecked());
    EXPECT_FALSE(local->m_chkNotifyDel[1]->isVisible());
    CCamtuneDlg* cam = dlg.m_pCamtuneDlg;
    EXPECT_FALSE(cam->m_chkSaveFace->isChecked());
    // The face folder button follows its check box, while the background folder button stays
    // usable.
    EXPECT_FALSE(cam->m_btnFacePath->isEnabled());
    EXPECT_TRUE(cam->m_btnBackgroundPath->isEnabled());
    CAlarmCfgDlg* alarm = dlg.m_pAlarmCfgDlg;
    EXPECT_EQ(alarm->m_edtBefore->text(), QStringLiteral("12"));

    // Edits on every page; the JPEG box greys its lists but their choices are stored.
    play->m_cmbThrowBFrame->setCurrentIndex(1);
    // click() also emits clicked, which setChecked() does not. The box starts checked for type 0,
    // so this unchecks it and type 1 is expected in the file.
    play->m_chkJpeg->click();
    EXPECT_FALSE(play->m_cmbResolution->isEnabled());
    EXPECT_FALSE(play->m_cmbQuality->isEnabled());
    local->m_cmbMaxRecFile->setCurrentIndex(0);
    local->m_chkNotifyQuit->setChecked(true);
    local->m_edtRecordPath->setText(folder.path());
    cam->m_chkSaveFace->click();
    EXPECT_TRUE(cam->m_btnFacePath->isEnabled());
    // This subfolder has not been created by the test, yet OK is expected to accept and store it.
    cam->m_edtFacePath->setText(folder.path() + QStringLiteral("/face"));
    alarm->m_edtAfter->setText(QStringLiteral("45"));
    FindCtrl<QPushButton>(&dlg, IDOK)->click();

    Reload();
    EXPECT_EQ(s->m_nThrowBFrameNum, 1);
    EXPECT_EQ(s->m_nNetTransMode, 3);
    EXPECT_EQ(s->m_nCapPicType, 1);
    EXPECT_EQ(s->m_nCapPicResolution, 2);
    EXPECT_EQ(s->m_nCapPicQuality, 1);
    // The stored 1500 matched no item, so the page showed "1 GB" and OK wrote that item's value,
    // 1024.
    EXPECT_EQ(s->m_nReserveSize, 1024);
    EXPECT_EQ(s->m_nMaxRecFileSize, 100);
    EXPECT_EQ(s->m_bNotifyQuit, 1);
    EXPECT_EQ(s->m_nQuitMode, 1);        // written back unchanged
    EXPECT_EQ(s->m_bNotifyDelDev, 0);    // the hidden prompts keep their values
    EXPECT_EQ(s->GetRecordPath(), folder.path());
    EXPECT_EQ(s->m_bSaveSnapFacePic, 1);
    EXPECT_EQ(s->GetSnapFacePicPath(), folder.path() + QStringLiteral("/face"));
    EXPECT_EQ(s->m_nTimeAlarmBefore, 12);
    EXPECT_EQ(s->m_nTimeAlarmAfter, 45);
}

TEST_F(Settings, CancelKeepsEverythingAndAFolderThatCannotBeWrittenIsRefused)
{
    // Both old values are copies, because Reload() destroys the object they were read from.
    const QString oldPath = s->GetCapPicPath();
    const int oldMode = s->m_nNetTransMode;
    {
        CSysSettingCfgDlg dlg;
        dlg.EnsureInitDialog();
        dlg.m_pLocalCfgDlg->m_edtCapPath->setText(QStringLiteral("/somewhere/else"));
        // Picks an index other than the mode number: mode 0 gives 1, every other mode gives 0.
        dlg.m_pPlayCfgDlg->m_cmbNetTrans->setCurrentIndex(oldMode == 0 ? 1 : 0);
        FindCtrl<QPushButton>(&dlg, IDCANCEL)->click();
    }
    Reload();
    EXPECT_EQ(s->GetCapPicPath(), oldPath);
    EXPECT_EQ(s->m_nNetTransMode, oldMode);

    CSysSettingCfgDlg dlg;
    dlg.EnsureInitDialog();
    dlg.m_pLocalCfgDlg->m_edtCapPath->setText(QStringLiteral("/no/such/folder"));
    dlg.OnOK();
    // Comparing the whole list also shows that the cancelled dialog above raised no box, although
    // its folder was changed too.
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("系统参数错误,文件夹'/no/such/folder'不存在或不可写")});
    EXPECT_EQ(Reload()->GetCapPicPath(), oldPath);
}

TEST_F(Settings, PagesFollowTheListAndItsKeys)
{
    CSysSettingCfgDlg dlg;
    dlg.EnsureInitDialog();
    dlg.show();
    // Stops the test here if the count is wrong, since item(3) would be null in a shorter list.
    ASSERT_EQ(dlg.m_listPages->count(), 4);
    EXPECT_EQ(dlg.m_listPages->item(3)->text(), QStringLiteral("抓拍机相关"));
    struct Step {
        int key;
        int page;
    };
    // Each step starts from the page the previous one reached, beginning at 0. Page Down goes from
    // 2 to the last page, 3, where Down stays; Page Up jumps from 2 to 0, where Up stays.
    const Step steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_PageDown, 3}, {Qt::Key_Down, 3},
                          {Qt::Key_Up, 2}, {Qt::Key_PageUp, 0}, {Qt::Key_Up, 0}};
    for (const Step& st : steps) {
        dlg.OnKeyDownPageList(st.key);
        // Moves the list's row to the page the key chose, so list and page agree before the next
        // key.
        dlg.m_listPages->setCurrentRow(dlg.GetCurPage());
        EXPECT_EQ(dlg.GetCurPage(), st.page) << st.key;
        EXPECT_EQ(dlg.GetCaptionText(), CSysSettingCfgDlg::GetPageCaption(st.page));
    }
    // A grab of each page for the record.
    for (int n = 0; n < CSysSettingCfgDlg::PAGE_COUNT; ++n) {
        dlg.m_listPages->setCurrentRow(n);
        // Called explicitly because setCurrentRow() signals nothing when the row is already
        // current, as with row 0 after the steps above.
        dlg.ShowPage(n);
        // Lets pending layout and paint events run before the page is grabbed.
        QCoreApplication::processEvents();
        const QString file = QStringLiteral(VISAGIO_RES_PNG_DIR "/settings_page%1.png").arg(n);
        EXPECT_TRUE(dlg.grab().save(file)) << file.toStdString();
    }
}

TEST_F(Settings, ASecondSpeechTestQueuesBehindTheFirstWithoutHoldingTheDialog)
{
    const QString voice = FirstVoice();
    if (voice.isEmpty())
        GTEST_SKIP() << "no speech voices";
    s->m_bAlarmSoundEnable = 1;
    s->m_nAlarmSoundMode = CAlarmCfgDlg::MODE_TTS;
    s->SetTTSSoundName(voice);
    CSysSettingCfgDlg dlg;
    dlg.EnsureInitDialog();
    CAlarmCfgDlg* alarm = dlg.m_pAlarmCfgDlg;
    // Another user holds the speech engine: the first test's synthesis cannot end meanwhile.
    std::mutex mu;
    std::condition_variable cv;
    bool held = false, release = false, released = false;
    // The engine mutex is recursive, so a lock held by the test's own thread would not block calls
    // made on that thread; a second thread has to hold it.
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> engine(CUtilFunction::SpeechEngineMutex());
        std::unique_lock<std::mutex> l(mu);
        held = true;
        cv.notify_all();
        // Bounded, so that a dialog that waits for the first test does not hang the run.
        cv.wait_for(l, std::chrono::milliseconds(vtest::kHangGuardMs), [&] { return release; });
        // Set on release and on timeout alike, so while it is false the engine lock is still held.
        released = true;
    });
    {
        std::unique_lock<std::mutex> l(mu);
        // Without this wait the first speech test could get the engine before the holder does.
        cv.wait(l, [&] { return held; });
    }
    ASSERT_TRUE(alarm->OnBnClickedSpeak());
    ASSERT_TRUE(alarm->OnBnClickedSpeak());   // back at once: the press is not held by the first
    {
        std::lock_guard<std::mutex> l(mu);
        // Still false after both presses returned, which shows that neither waited for the engine.
        // Check and release share one lock of mu, so the holder cannot time out between them.
        EXPECT_FALSE(released);
        release = true;
    }
    cv.notify_all();
    // The thread uses mu, cv and the flags by reference, so it must end before they go out of
    // scope. Its end also frees the engine for the queued tests.
    holder.join();
    ASSERT_TRUE(alarm->WaitForSpeakTest(60000));
    // A count of 2 shows that the second press was queued and not dropped.
    EXPECT_EQ(alarm->GetSpeakTestCount(), 2);
}

TEST_F(Settings, TheVoiceChangeIsAnnouncedOnlyWhenTheVoiceChanged)
{
    const QString voice = FirstVoice();
    if (voice.isEmpty())
        GTEST_SKIP() << "no speech voices";
    s->m_bAlarmSoundEnable = 1;
    s->m_nAlarmSoundMode = CAlarmCfgDlg::MODE_TTS;
    s->SetTTSSoundName(voice.toUpper());   // another letter case still selects it
    {
        CSysSettingCfgDlg dlg;
        dlg.EnsureInitDialog();
        CAlarmCfgDlg* alarm = dlg.m_pAlarmCfgDlg;
        EXPECT_EQ(alarm->m_cmbVoice->currentText(), voice);
        EXPECT_TRUE(alarm->m_radTts->isChecked());
        EXPECT_TRUE(alarm->m_cmbVoice->isEnabled());
        EXPECT_FALSE(alarm->m_btnBrowse->isEnabled());
        // The test sentence is synthesized without waiting for it.
        ASSERT_TRUE(alarm->OnBnClickedSpeak());
        ASSERT_TRUE(alarm->WaitForSpeakTest(30000));
        // Spoken samples are awaited separately, after the synthesis has ended.
        EXPECT_TRUE(WaitFor([alarm] { return alarm->GetSpokenSampleCount() > 0; }));
        dlg.OnOK();
    }
    // The list's spelling is stored and announced once.
    EXPECT_EQ(m_main.m_nVoiceChanges, 1);
    EXPECT_EQ(Reload()->GetTTSSoundName(), voice);
    {
        // Opened and confirmed with no edit: the stored name now equals the list's spelling, so
        // the count must stay at 1.
        CSysSettingCfgDlg dlg;
        dlg.EnsureInitDialog();
        dlg.OnOK();
    }
    EXPECT_EQ(m_main.m_nVoiceChanges, 1);

    // A stored voice that is gone keeps its name and is not announced.
    Reload()->SetTTSSoundName(QStringLiteral("no-such-voice"));
    {
        CSysSettingCfgDlg dlg;
        dlg.EnsureInitDialog();
        // Index -1 means no voice is selected. OK must then leave the stored name alone instead of
        // replacing it with an empty or different one.
        EXPECT_EQ(dlg.m_pAlarmCfgDlg->m_cmbVoice->currentIndex(), -1);
        dlg.OnOK();
    }
    EXPECT_EQ(Reload()->GetTTSSoundName(), QStringLiteral("no-such-voice"));
    EXPECT_EQ(m_main.m_nVoiceChanges, 1);
}

// Builds the alarm page alone for each pair of switch and mode, and compares which controls are
// enabled and which radio is checked.
TEST_F(Settings, TheAlarmPageGreysWhatTheSwitchAndTheModeRuleOut)
{
    struct Case {
        BOOL enable;
        int mode;
        bool radios, file, voice;
    };
    // With the switch off everything is grey whatever the mode. With it on, the radios are
    // enabled, mode 1 adds the sound file controls and mode 2 the voice controls; mode 0 adds
    // neither.
    const Case cases[] = {
        {0, 2, false, false, false},
        {0, 1, false, false, false},
        {1, 0, true, false, false},
        {1, 1, true, true, false},
        {1, 2, true, false, true},
    };
    for (const Case& c : cases) {
        s->m_bAlarmSoundEnable = c.enable;
        s->m_nAlarmSoundMode = c.mode;
        // Built after the settings are assigned and anew for each case, because the page takes its
        // state from them when it is constructed.
        CAlarmCfgDlg page;
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(page.m_radTts->isEnabled(), c.radios);
        // The checked radio follows the mode even when the switch greys it: {0, 2} shows the voice
        // radio checked but disabled.
        EXPECT_EQ(page.m_radTts->isChecked(), c.mode == 2);
        EXPECT_EQ(page.m_radSound->isChecked(), c.mode == 1);
        EXPECT_EQ(page.m_btnBrowse->isEnabled(), c.file);
        EXPECT_EQ(page.m_edtSoundFile->isEnabled(), c.file);
        EXPECT_EQ(page.m_cmbVoice->isEnabled(), c.voice);
        EXPECT_EQ(page.m_btnSpeak->isEnabled(), c.voice);
    }
    // Mode 0 stays 0 until a radio is clicked.
    s->m_bAlarmSoundEnable = 1;
    s->m_nAlarmSoundMode = 0;
    CAlarmCfgDlg page;
    // Saves with neither radio checked, which must not turn mode 0 into 1 or 2.
    page.SaveParams();
    EXPECT_EQ(s->m_nAlarmSoundMode, 0);
    page.m_radSound->click();
    page.SaveParams();
    // SaveParams() writes to the settings object itself, so s shows the new mode without a reload.
    EXPECT_EQ(s->m_nAlarmSoundMode, 1);
}
