// The channel's common settings page against an emulated analyser: what the device draws into its
// stream and snapshots, the alarm picture upload kept in the rule block's head, and the scene
// description keys, including a scene write the device refuses.
#include "ComCfgDlg.h"
#include "RsSkin.h"
#include "RuleCfgDlg.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <memory>
#include <vector>

using namespace rulestest;

namespace {

class ComCfg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
        auto s = emutest::Device("analyser", DevType(), {0x00, 0x40, 0x48, 0x7c, 0x06, 0x01}, "admin", "m-pw", 1);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s}));
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "m-pw", &m_info);
        ASSERT_GE(m_login, 0);
        m_channel = m_info.byStartChan;
        ASSERT_NO_FATAL_FAILURE(PrepareDevice());
        g_dwDevType = m_info.byDVRType;
        g_strVcaVersion = QStringLiteral("3.0.0");
        m_host = std::make_unique<QWidget>();
        m_host->resize(728, 690);
        CCreateWndInfo info = HostRecord(m_host.get());
        info.rcArea = RS_RECT{4, 35, 724, 655};
        ASSERT_TRUE(m_rule.CreateRuleWnd(&info));
        ASSERT_TRUE(m_rule.InitRuleCfg(m_login, m_channel, &m_info));
        m_page = std::make_unique<CIChanComCfgDlg>(&m_rule);
        ASSERT_TRUE(m_page->CreateComCfgWnd(&info));
        // The device's scene: cars at night yes, place 5.
        ASSERT_TRUE(ZOLT_SetBehaviorParamKey(m_login, m_channel, 17, 1));
        ASSERT_TRUE(ZOLT_SetBehaviorParamKey(m_login, m_channel, 19, 5));
    }
    void TearDown() override
    {
        m_page.reset();
        m_rule.StopRealPlay();
        if (m_login >= 0)
            ZOLT_Logout_V30(m_login);
        g_dwDevType = 0;
        g_strVcaVersion.clear();
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    int Key(std::uint32_t key)
    {
        int v = -1;
        EXPECT_TRUE(ZOLT_GetBehaviorParamKey(m_login, m_channel, key, &v));
        return v;
    }
    ZOLT_VCA_DRAW_MODE DrawMode()
    {
        ZOLT_VCA_DRAW_MODE m{};
        EXPECT_TRUE(ZOLT_GetVCADrawMode(m_login, m_channel, &m));
        return m;
    }
    virtual int DevType() const { return 63; }
    virtual void PrepareDevice() {}
    template <class T> T* Ctrl(int id) { return RsFindCtrl<T>(m_page.get(), id); }
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::int32_t m_login = -1;
    int m_channel = 1;
    CDeviceInfo m_info{};
    std::unique_ptr<QWidget> m_host;
    CIChanRuleCfgDlg m_rule;
    std::unique_ptr<CIChanComCfgDlg> m_page;
};

TEST_F(ComCfg, DrawModeUploadAndSceneAreSaved)
{
    ASSERT_TRUE(m_page->InitComCfg(m_login, m_channel, &m_info)) << LastBox().toStdString();
    EXPECT_EQ(m_page->SceneValue(1), 1);
    EXPECT_EQ(Ctrl<QComboBox>(CIChanComCfgDlg::IDC_PLACE)->currentIndex(), 5);
    EXPECT_TRUE(Ctrl<QRadioButton>(1815)->isChecked());

    // Nothing changed: nothing is written.
    const auto requests = m_emu.Counters(0).requests;
    ASSERT_TRUE(m_page->SaveVcaDrawMode());
    EXPECT_EQ(m_emu.Counters(0).requests, requests);

    Ctrl<QCheckBox>(CIChanComCfgDlg::IDC_PIC_RULE)->setChecked(true);
    Ctrl<QCheckBox>(CIChanComCfgDlg::IDC_UPLOAD)->click();
    Ctrl<QComboBox>(CIChanComCfgDlg::IDC_QUALITY)->setCurrentIndex(2);
    Ctrl<QCheckBox>(CIChanComCfgDlg::IDC_SCENE)->click();
    Ctrl<QRadioButton>(1809)->click(); // frequent activity: yes
    Ctrl<QComboBox>(CIChanComCfgDlg::IDC_PLACE)->setCurrentIndex(33);
    ASSERT_TRUE(m_page->SaveVcaDrawMode()) << LastBox().toStdString();
    EXPECT_EQ(DrawMode().byDspPicAddRule, 1);
    EXPECT_EQ(Key(16), 1);
    EXPECT_EQ(Key(21), 1);
    EXPECT_EQ(Key(19), 33);
    // The upload settings went into the rule block's head, for the rule page's save.
    const auto* head = reinterpret_cast<const std::uint8_t*>(&m_rule.GetChanIntelCfg()->m_ruleCfg);
    EXPECT_EQ(head[4], 1);
    EXPECT_EQ(head[10], 2);

    // Resume shows what was last written.
    Ctrl<QCheckBox>(CIChanComCfgDlg::IDC_PIC_RULE)->setChecked(false);
    Ctrl<QRadioButton>(1808)->click();
    ASSERT_TRUE(m_page->ResumeVcaDrawMode());
    EXPECT_TRUE(Ctrl<QCheckBox>(CIChanComCfgDlg::IDC_PIC_RULE)->isChecked());
    EXPECT_TRUE(Ctrl<QRadioButton>(1809)->isChecked());
}

TEST_F(ComCfg, RefusedSceneWriteFailsTheSave)
{
    ASSERT_TRUE(m_page->InitComCfg(m_login, m_channel, &m_info));
    Ctrl<QCheckBox>(CIChanComCfgDlg::IDC_SCENE)->click();
    Ctrl<QRadioButton>(1812)->click(); // leaves: yes
    Ctrl<QCheckBox>(CIChanComCfgDlg::IDC_STREAM_RULE)->setChecked(true);
    m_emu.FailNextCall(0, ZOLT_ERR_NOSUPPORT); // the enable key, first of the scene
    m_boxes.Clear();
    EXPECT_FALSE(m_page->SaveVcaDrawMode());
    ASSERT_FALSE(m_boxes.Boxes().isEmpty());
    EXPECT_EQ(m_boxes.Boxes().first().text, QStringLiteral("保存场景环境的描述失败!"));
    EXPECT_EQ(LastBox(), QStringLiteral("保存场景环境的描述失败!")); // and no success after it
    EXPECT_EQ(Key(16), 0);
    EXPECT_EQ(Key(14), 0); // the keys after the refused one are not written
    EXPECT_EQ(m_page->SceneBackup(0), 0);
    // The draw mode went out all the same; the next save writes the scene.
    EXPECT_EQ(DrawMode().byDspAddRule, 1);
    ASSERT_TRUE(m_page->SaveVcaDrawMode()) << LastBox().toStdString();
    EXPECT_EQ(Key(16), 1);
    EXPECT_EQ(Key(14), 1);
}

// A behaviour analyser whose channel runs ATM analytics in panel mode, with alarm pictures uploaded
// at normal quality in the head of its day rule block.
class ComCfgBehaviour : public ComCfg {
protected:
    int DevType() const override { return 64; }
    void PrepareDevice() override
    {
        std::vector<std::uint8_t> ctrl(148, 0);
        ctrl[0] = 148;
        const int e = 4 + 8 * (m_channel - 1);
        ctrl[e] = 1;
        ctrl[e + 1] = 5;
        ASSERT_TRUE(m_emu.PutBlock(0, 165, m_channel, ctrl));
        std::vector<std::uint8_t> rules(sizeof(VcaDayRuleCfg), 0);
        rules[0] = 0x0C;
        rules[1] = 0xD2;
        rules[4] = 1; // upload
        rules[10] = 2; // quality: normal
        ASSERT_TRUE(m_emu.PutBlock(0, 177, m_channel, rules));
    }
    CBaseChanIntelCfg* Model() { return m_rule.GetChanIntelCfg(); }
    std::uint8_t* DayRule() { return reinterpret_cast<std::uint8_t*>(&Model()->m_dayRuleCfg.Rules[2][1][0]); }
};

TEST_F(ComCfgBehaviour, UploadSettingsLiveInEveryRuleBlockHead)
{
    ASSERT_TRUE(m_page->InitComCfg(m_login, m_channel, &m_info)) << LastBox().toStdString();
    // Shown from the day rule block's head.
    EXPECT_TRUE(Ctrl<QCheckBox>(CIChanComCfgDlg::IDC_UPLOAD)->isChecked());
    EXPECT_EQ(Ctrl<QComboBox>(CIChanComCfgDlg::IDC_QUALITY)->currentIndex(), 2);

    Ctrl<QComboBox>(CIChanComCfgDlg::IDC_QUALITY)->setCurrentIndex(1);
    ASSERT_TRUE(m_page->SaveVcaDrawMode()) << LastBox().toStdString();
    const auto* day = reinterpret_cast<const std::uint8_t*>(&Model()->m_dayRuleCfg);
    const auto* srv = reinterpret_cast<const std::uint8_t*>(&Model()->m_srvRuleCfg);
    const auto* normal = reinterpret_cast<const std::uint8_t*>(&Model()->m_ruleCfg);
    for (const std::uint8_t* head : {day, srv, normal}) {
        EXPECT_EQ(head[4], 1);
        EXPECT_EQ(head[10], 1);
    }
    EXPECT_EQ(srv[8], 0); // the server's resolution is its own on other devices
}

TEST_F(ComCfgBehaviour, AtmModeChangeStartsTheRulesAgain)
{
    ASSERT_TRUE(m_page->InitComCfg(m_login, m_channel, &m_info)) << LastBox().toStdString();
    DayRule()[0] = 1;
    const std::uint8_t* entry = reinterpret_cast<const std::uint8_t*>(&Model()->m_ctrlCfg) + 4 + 8 * (m_channel - 1);

    // The mode the channel has: its rules stay.
    Ctrl<QRadioButton>(CIChanComCfgDlg::IDC_ATM_PANEL)->click();
    EXPECT_EQ(DayRule()[0], 1);
    EXPECT_EQ(entry[3], 0);

    // Surround: the panel rules are gone, the head is kept, the entry takes the mode.
    Ctrl<QRadioButton>(CIChanComCfgDlg::IDC_ATM_SURROUND)->click();
    EXPECT_EQ(DayRule()[0], 0);
    EXPECT_EQ(entry[3], 1);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&Model()->m_dayRuleCfg)[4], 1);

    DayRule()[0] = 1;
    Ctrl<QRadioButton>(CIChanComCfgDlg::IDC_ATM_SURROUND)->click();
    EXPECT_EQ(DayRule()[0], 1);
}

} // namespace
