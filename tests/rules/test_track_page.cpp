// The dome tracking page against an emulated tracking dome: scenes, a cruise and limits set up and
// read back, the preset-scene set with values the page does not offer, failed writes, the
// tracking held off while the page is in use and given back when it is left, and the editors.
#include "Buttons.h"
#include "ErrorText.h"
#include "IChanCfgDlg.h"
#include "PtzRecords.h"
#include "PtzSkin.h"
#include "RsSkin.h"
#include "VcaTrackDlg.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rule_page_util.h"
#include "rules_test_util.h"
#include "telvane_wire.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vplat/msgbox.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSlider>
#include <cstring>
#include <memory>
#include <vector>

using namespace rulestest;

namespace {

constexpr int kChan = 1;

class TrackPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
        vemu::CDeviceSpec s = emutest::Device("dome", 40, {0x00, 0x40, 0x48, 0x40, 0x00, 0x01}, "admin", "dome-pw", 1);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s}));
        CDeviceInfo info{};
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "dome-pw", &info);
        ASSERT_GE(m_login, 0);
        m_info = info;
        g_dwDevType = info.byDVRType;
        g_struDeviceInfo = info;
        g_lLoginID = m_login;
        g_struLoginInfo = LoginRecord(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "dome-pw", kChan);
        m_host = std::make_unique<QWidget>();
        m_host->resize(728, 690);
        CCreateWndInfo rec = HostRecord(m_host.get());
        rec.rcArea = RS_RECT{4, 35, 724, 655};
        m_page = std::make_unique<CVcaTrackDlg>();
        ASSERT_TRUE(m_page->CreateTrackWnd(&rec));
    }
    void TearDown() override
    {
        m_page.reset();
        ZOLT_Logout_V30(m_login);
        g_dwDevType = 0;
        g_struLoginInfo = DefaultLoginInfo();
        g_struDeviceInfo = CDeviceInfo{};
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // The dome's tracking switch (lead/follow block byte 4) and its scene tracking flag.
    void PutDome(bool trackingOn, bool sceneTracking, int trackType = 0)
    {
        VcaLFCalib lf{};
        lf.dwSize = kLFCalibSize;
        lf.byEnable = trackingOn ? 1 : 0;
        lf.byZoomCalib = 1; // never sent back set
        ASSERT_TRUE(ZOLT_SetDVRConfig(m_login, ZOLT_SET_VCA_LF_CALIB, kChan, &lf, kLFCalibSize));
        VcaTrackMode tm{};
        tm.bySceneTrack = sceneTracking ? 1 : 0;
        ASSERT_TRUE(ZOLT_SetTrackMode(m_login, kChan, &tm));
        VcaDomeLocalParam local{};
        local.byTrackType = std::uint8_t(trackType);
        local.wAlarmDelay = 10;
        ASSERT_TRUE(ZOLT_SetDVRConfig(m_login, ZOLT_SET_VCA_DOMELOCAL, kChan, &local, sizeof local));
    }
    int DomeTracking()
    {
        VcaLFCalib lf{};
        std::uint32_t got = 0;
        EXPECT_TRUE(ZOLT_GetDVRConfig(m_login, ZOLT_GET_VCA_LF_CALIB, kChan, &lf, kLFCalibSize, &got));
        EXPECT_EQ(lf.byZoomCalib, 0);
        return lf.byEnable;
    }
    void PutPosition(std::uint16_t pan, std::uint16_t tilt, std::uint16_t zoom)
    {
        const VcaPtzPos pos{1, pan, tilt, zoom};
        ASSERT_TRUE(ZOLT_SetDVRConfig(m_login, ZOLT_SET_PTZPOS, kChan, &pos, sizeof pos));
    }
    VcaPtzPos Position()
    {
        VcaPtzPos pos{};
        std::uint32_t got = 0;
        EXPECT_TRUE(ZOLT_GetDVRConfig(m_login, ZOLT_GET_PTZPOS, kChan, &pos, sizeof pos, &got));
        return pos;
    }
    VcaLimitAngle PositionLimit(int scene)
    {
        VcaLimitAngle lim{};
        EXPECT_TRUE(ZOLT_GetPositionLimitAngle(m_login, kChan, scene, &lim));
        return lim;
    }
    void FailNext(std::uint32_t wireCommand, int status = ZOLT_ERR_NOSUPPORT)
    {
        vemu::CRawReply fail;
        fail.onlyCommand = wireCommand;
        fail.status = status;
        m_emu.SetRawReply(0, fail);
    }
    void Choose(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }
    bool Shown(const QString& text) const
    {
        for (const auto& b : m_boxes.Boxes())
            if (b.text == text)
                return true;
        return false;
    }
    QLineEdit* Edit(int id) const { return RsFindCtrl<QLineEdit>(m_page.get(), id); }
    void SaveGrab(const char* name)
    {
        m_page->show();
        m_page->grab().save(QDir(GrabDir()).filePath(QString::fromLatin1(name)));
    }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::int32_t m_login = -1;
    CDeviceInfo m_info{};
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<CVcaTrackDlg> m_page;
};

TEST_F(TrackPage, ScenesCruiseAndLimitsAreSavedAndReadBack)
{
    ASSERT_NO_FATAL_FAILURE(PutDome(true, true));
    // A right limit stored on the dome for scene 3 that this page never read.
    VcaLimitAngle stored{};
    stored.Limits[3] = VcaPtzPos{0, 2000, 50, 3};
    ASSERT_TRUE(ZOLT_SetPositionLimitAngle(m_login, kChan, 3, &stored));
    ASSERT_TRUE(m_page->InitTrackCfg(m_login, kChan, &m_info));
    EXPECT_TRUE(Shown(RsText(2328)));
    EXPECT_EQ(DomeTracking(), 0);
    EXPECT_TRUE(m_page->IsPending());
    EXPECT_TRUE(m_page->IsSceneTracking());
    EXPECT_EQ(m_page->NameLabel(0)->text(), RsText(2259)); // an empty scene name reads as "undefined"

    // Scene 3 at the dome's current position, written into its position rule at once.
    ASSERT_NO_FATAL_FAILURE(PutPosition(1000, 300, 4));
    m_page->OnCellClicked(2, CVcaTrackDlg::COL_NAME);
    EXPECT_TRUE(m_page->NameEdit(2)->isVisibleTo(m_page.get()));
    m_page->NameEdit(2)->setText(QStringLiteral("门口"));
    m_page->OnBnClickedSetScene();
    EXPECT_EQ(LastBox(), RsText(1907));
    VcaPositionRule rule{};
    ASSERT_TRUE(ZOLT_GetPositionRule(m_login, kChan, 3, &rule));
    EXPECT_EQ(rule.Enable, 1);
    EXPECT_EQ(SceneName(rule.SceneName), QStringLiteral("门口"));
    VcaPtzPos scenePos{};
    std::memcpy(&scenePos, rule.ScenePart, sizeof scenePos);
    EXPECT_EQ(scenePos.wPan, 1000);

    // Its up limit: only that limit changes on the dome.
    m_page->OnCellClicked(2, CVcaTrackDlg::COL_LIMIT);
    EXPECT_EQ(m_page->LimitFlag(2), 1);
    EXPECT_TRUE(RsFindCtrl<QWidget>(m_page.get(), 1666)->isEnabled());
    ASSERT_NO_FATAL_FAILURE(PutPosition(1200, 100, 2));
    m_page->OnBnClickedSetLimit(0);
    EXPECT_EQ(LastBox(), RsText(2273));
    VcaLimitAngle lim = PositionLimit(3);
    EXPECT_EQ(lim.byEnable, 1);
    EXPECT_EQ(lim.Limits[0].wPan, 1200);
    EXPECT_EQ(lim.Limits[3].wPan, 2000);
    // Getting it moves the dome there.
    ASSERT_NO_FATAL_FAILURE(PutPosition(0, 0, 1));
    m_page->OnBnClickedGetLimit(0);
    EXPECT_EQ(Position().wPan, 1200);

    // A cruise over scenes 3, 1 and 2 on rows 1, 2 and 5.
    m_page->OnTabCruise();
    EXPECT_FALSE(m_page->IsScenesTab());
    EXPECT_FALSE(RsFindCtrl<QWidget>(m_page.get(), CVcaTrackDlg::IDC_SET_SCENE)->isEnabled());
    EXPECT_FALSE(RsFindCtrl<QWidget>(m_page.get(), 1666)->isEnabled());
    EXPECT_EQ(RsFindCtrl<QLabel>(m_page.get(), CVcaTrackDlg::IDC_LIMIT_CAPTION)->text(),
              QStringLiteral("场景1 限位跟踪设置及获取"));
    Choose(m_page->CruiseCombo(0), 3);
    Choose(m_page->CruiseCombo(1), 1);
    Choose(m_page->CruiseCombo(4), 2);
    EXPECT_EQ(m_page->CruiseLabel(0)->text(), QStringLiteral("3"));
    m_page->DwellEdit(0)->setText(QStringLiteral("45"));
    SaveGrab("track-page-cruise.png");
    RsFindCtrl<QCheckBox>(m_page.get(), CVcaTrackDlg::IDC_ENABLE)->setChecked(true);
    m_boxes.Clear();
    ASSERT_TRUE(m_page->SaveTrackCfg()) << LastBox().toStdString();

    VcaSceneCruise cruise{};
    std::uint32_t got = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(m_login, ZOLT_GET_VCA_SCENECRUISE, kChan, &cruise, sizeof cruise, &got));
    EXPECT_EQ(cruise.byPointNum, 5);
    EXPECT_EQ(cruise.Points[0].byScene, 3);
    EXPECT_EQ(cruise.Points[0].wDwell, 45);
    EXPECT_EQ(cruise.Points[1].wDwell, 60); // a dwell time of 0 reads as 60
    EXPECT_EQ(cruise.Points[4].byScene, 2);
    EXPECT_EQ(cruise.Points[2].byScene, 0);
    VcaDomeLocalParam local{};
    ASSERT_TRUE(ZOLT_GetDVRConfig(m_login, ZOLT_GET_VCA_DOMELOCAL, kChan, &local, sizeof local, &got));
    EXPECT_EQ(local.wAlarmDelay, 10);
    EXPECT_EQ(DomeTracking(), 0); // held off until the page is left
    EXPECT_TRUE(m_page->IsPending());

    // A new binding gives the dome its tracking back first, then reads everything back.
    m_boxes.Clear();
    ASSERT_TRUE(m_page->InitTrackCfg(m_login, kChan, &m_info));
    EXPECT_TRUE(Shown(RsText(2328))); // it was on again, so it is held off again
    EXPECT_EQ(m_page->NameLabel(2)->text(), QStringLiteral("门口"));
    EXPECT_EQ(m_page->CruiseCombo(0)->currentIndex(), 3);
    EXPECT_EQ(m_page->DwellEdit(0)->text(), QStringLiteral("45"));
    EXPECT_EQ(m_page->LimitFlag(2), 1);
    SaveGrab("track-page-scenes.png");
    m_page->SavePendingTrackCalib();
    EXPECT_EQ(DomeTracking(), 1);
    EXPECT_FALSE(m_page->IsPending());
}

TEST_F(TrackPage, PresetCruiseKeepsSceneValuesTheListDoesNotOffer)
{
    ASSERT_NO_FATAL_FAILURE(PutDome(false, false, 2));
    VcaPatrolTrack patrol{};
    for (VcaPatrolPoint& pt : patrol.Points)
        pt.wDwell = 30;
    patrol.Points[0] = VcaPatrolPoint{100, 12, {}};
    patrol.Points[1] = VcaPatrolPoint{200, 3, {}};
    patrol.byRes2[5] = 0x77;
    ASSERT_TRUE(ZOLT_SetPatrolTrack(m_login, kChan, 0, &patrol));
    VcaPtzPosition preset{};
    preset.byDefined = 1;
    SetSceneName(preset.szName, QStringLiteral("store"));
    preset.Pos = VcaPtzPos{0, 700, 70, 7};
    ASSERT_TRUE(ZOLT_SetPtzPosition(m_login, kChan, 4, &preset));
    ASSERT_TRUE(m_page->InitTrackCfg(m_login, kChan, &m_info));
    EXPECT_FALSE(Shown(RsText(2328)));
    EXPECT_EQ(RsFindCtrl<QComboBox>(m_page.get(), CVcaTrackDlg::IDC_TRACK_TYPE)->currentIndex(), -1);
    EXPECT_EQ(m_page->CruiseCombo(0)->currentIndex(), -1);
    EXPECT_EQ(m_page->CruiseLabel(0)->text(), QStringLiteral("12"));
    EXPECT_EQ(m_page->NameLabel(3)->text(), QStringLiteral("store"));
    m_page->NameEdit(3)->setText(QStringLiteral("storage"));
    ASSERT_TRUE(m_page->SaveTrackCfg()) << LastBox().toStdString();
    VcaPatrolTrack back{};
    ASSERT_TRUE(ZOLT_GetPatrolTrack(m_login, kChan, 0, &back));
    EXPECT_EQ(back.Points[0].byScene, 12);
    EXPECT_EQ(back.Points[1].byScene, 3);
    EXPECT_EQ(back.Points[1].wDwell, 200);
    EXPECT_EQ(back.byRes2[5], 0x77);
    VcaPtzPosition scene{};
    ASSERT_TRUE(ZOLT_GetPtzPosition(m_login, kChan, 4, &scene));
    EXPECT_EQ(SceneName(scene.szName), QStringLiteral("storage"));
    EXPECT_EQ(scene.Pos.wPan, 700);
    // Getting a defined preset scene moves the dome there; an undefined one does nothing.
    m_page->OnCellClicked(3, CVcaTrackDlg::COL_NUMBER);
    m_page->OnBnClickedGetScene();
    EXPECT_EQ(Position().wPan, 700);
    m_boxes.Clear();
    m_page->OnCellClicked(5, CVcaTrackDlg::COL_NUMBER);
    m_page->OnBnClickedGetScene();
    EXPECT_EQ(Position().wPan, 700);
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
    // Tracking was off and the save keeps it so: nothing to give back.
    EXPECT_TRUE(m_page->IsPending());
    m_page->SavePendingTrackCalib();
    EXPECT_EQ(DomeTracking(), 0);
}

TEST_F(TrackPage, FailedWritesFailTheSave)
{
    ASSERT_NO_FATAL_FAILURE(PutDome(false, true));
    ASSERT_TRUE(m_page->InitTrackCfg(m_login, kChan, &m_info));
    VcaDomeLocalParam before{};
    std::uint32_t got = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(m_login, ZOLT_GET_VCA_DOMELOCAL, kChan, &before, sizeof before, &got));

    // A renamed position rule the dome refuses: the save fails and writes nothing after it.
    m_page->NameEdit(0)->setText(QStringLiteral("gate"));
    RsFindCtrl<QCheckBox>(m_page.get(), CVcaTrackDlg::IDC_DIR_PREDICT)->setChecked(true);
    FailNext(tvwire::kSetPtzRecord);
    EXPECT_FALSE(m_page->SaveTrackCfg());
    EXPECT_EQ(LastBox(), RsText(2178));
    VcaDomeLocalParam after{};
    ASSERT_TRUE(ZOLT_GetDVRConfig(m_login, ZOLT_GET_VCA_DOMELOCAL, kChan, &after, sizeof after, &got));
    EXPECT_EQ(after.byDirPredict, before.byDirPredict);
    ASSERT_TRUE(m_page->SaveTrackCfg()) << LastBox().toStdString();
    ASSERT_TRUE(ZOLT_GetDVRConfig(m_login, ZOLT_GET_VCA_DOMELOCAL, kChan, &after, sizeof after, &got));
    EXPECT_EQ(after.byDirPredict, 1);

    // A limit switch the dome refuses.
    m_page->OnCellClicked(1, CVcaTrackDlg::COL_LIMIT);
    FailNext(tvwire::kSetPtzRecord);
    EXPECT_FALSE(m_page->SaveTrackCfg());
    EXPECT_EQ(LastBox(), RsText(2288));
    EXPECT_EQ(PositionLimit(2).byEnable, 0);
    ASSERT_TRUE(m_page->SaveTrackCfg());
    EXPECT_EQ(PositionLimit(2).byEnable, 1);
    m_page->OnCellClicked(1, CVcaTrackDlg::COL_LIMIT); // unticked: written with the switch off
    ASSERT_TRUE(m_page->SaveTrackCfg());
    EXPECT_EQ(PositionLimit(2).byEnable, 0);

    // Setting a limit the dome refuses.
    m_page->OnCellClicked(1, CVcaTrackDlg::COL_LIMIT);
    FailNext(tvwire::kSetPtzRecord);
    m_page->OnBnClickedSetLimit(3);
    EXPECT_EQ(LastBox(), RsText(2284));
}

TEST_F(TrackPage, TrackingHeldOffOnlyWhileThePageIsInUse)
{
    ASSERT_NO_FATAL_FAILURE(PutDome(true, false, 1));
    ASSERT_TRUE(m_page->InitTrackCfg(m_login, kChan, &m_info));
    m_page->ShowPage(true);
    EXPECT_EQ(DomeTracking(), 0);
    m_page->ShowPage(false); // the channel window shows another page
    EXPECT_EQ(DomeTracking(), 1);
    EXPECT_FALSE(m_page->IsPending());
    m_page->ShowPage(true);
    EXPECT_EQ(DomeTracking(), 0);
    EXPECT_TRUE(m_page->IsPending());

    // The dome does not take the tracking back: reported, and still held for the next try.
    m_boxes.Clear();
    FailNext(tvwire::kSetConfig, ZOLT_ERR_NETWORK_FAIL_CONNECT);
    m_page->ShowPage(false);
    EXPECT_EQ(LastBox(), QStringLiteral("恢复球机智能跟踪失败(%1)").arg(ErrorTextAt(ZOLT_ERR_NETWORK_FAIL_CONNECT)));
    EXPECT_TRUE(m_page->IsPending());
    EXPECT_EQ(DomeTracking(), 0);
    m_page->SavePendingTrackCalib(); // the tear-down
    EXPECT_EQ(DomeTracking(), 1);

    // Saving with the switch cleared leaves it off for good.
    m_page->ShowPage(true);
    RsFindCtrl<QCheckBox>(m_page.get(), CVcaTrackDlg::IDC_ENABLE)->setChecked(false);
    ASSERT_TRUE(m_page->SaveTrackCfg()) << LastBox().toStdString();
    m_page->ShowPage(false);
    EXPECT_EQ(DomeTracking(), 0);
}

// At the font the program draws with on a Chinese desktop, the unit "秒(s)" after the alarm delay
// and the duration boxes stands on the box's row, a few pixels clear of the box, its text whole.
TEST_F(TrackPage, SecondUnitsKeepAGapFromTheirBoxes)
{
    CDesktopCjkFont font;
    ASSERT_TRUE(CDesktopCjkFont::InUse());
    ASSERT_NO_FATAL_FAILURE(PutDome(false, false, 1));
    ASSERT_TRUE(m_page->InitTrackCfg(m_login, kChan, &m_info));
    for (auto [box, unit] : {std::pair{int(CVcaTrackDlg::IDC_ALARM_DELAY), 1550}, std::pair{int(CVcaTrackDlg::IDC_DURATION), 1551}}) {
        SCOPED_TRACE(unit);
        const QWidget* b = Edit(box);
        auto* u = RsFindCtrl<QLabel>(m_page.get(), unit);
        ASSERT_TRUE(b && u);
        EXPECT_TRUE(u->isVisibleTo(m_page.get()));
        EXPECT_EQ(u->text(), QStringLiteral("秒(s)"));
        EXPECT_EQ(u->y(), b->y());
        EXPECT_GE(u->x() - (b->geometry().right() + 1), 3);
        EXPECT_GE(u->width(), u->fontMetrics().horizontalAdvance(u->text()));
        EXPECT_TRUE(m_page->rect().contains(u->geometry()));
    }
    SaveGrab("rules-track-page-desktop-font.png");
}

TEST_F(TrackPage, EditorsAndChecks)
{
    ASSERT_NO_FATAL_FAILURE(PutDome(false, false, 1));
    ASSERT_TRUE(m_page->InitTrackCfg(m_login, kChan, &m_info));
    EXPECT_EQ(m_page->MaxZoom(), 32);
    struct Typed {
        int id;
        const char* text;
        const char* result;
        int caret; // -1: not checked
    };
    const Typed typed[] = {
        {CVcaTrackDlg::IDC_ALARM_DELAY, "", "1", -1},   {CVcaTrackDlg::IDC_DURATION, "", "0", -1},
        {CVcaTrackDlg::IDC_DURATION, "12a", "12", 2},   {CVcaTrackDlg::IDC_DURATION, "1x2", "12", 1},
        {CVcaTrackDlg::IDC_DURATION, "400", "300", -1}, {CVcaTrackDlg::IDC_MAX_ZOOM, "99", "32", -1},
        {CVcaTrackDlg::IDC_ALARM_DELAY, "0", "1", -1},  {CVcaTrackDlg::IDC_ALARM_DELAY, ".5", "5", 1},
    };
    for (const Typed& t : typed) {
        Edit(t.id)->setText(QString::fromLatin1(t.text));
        EXPECT_EQ(Edit(t.id)->text(), QString::fromLatin1(t.result)) << t.id << " " << t.text;
        if (t.caret >= 0) {
            EXPECT_EQ(Edit(t.id)->cursorPosition(), t.caret) << t.text;
        }
    }
    // Empty or non-digit fields at save, in the order maximum zoom, alarm delay, duration.
    Edit(CVcaTrackDlg::IDC_DURATION)->setText(QStringLiteral("1.5"));
    EXPECT_FALSE(m_page->SaveTrackCfg());
    EXPECT_EQ(LastBox(), RsText(2295));
    Edit(CVcaTrackDlg::IDC_DURATION)->setText(QStringLiteral("30"));

    // Names lose forbidden characters at once; dwell times are bounded while typing and at save.
    m_page->NameEdit(0)->setText(QStringLiteral("a%b"));
    EXPECT_EQ(m_page->NameEdit(0)->text(), QStringLiteral("ab"));
    EXPECT_EQ(m_page->NameEdit(0)->cursorPosition(), 1);
    m_page->NameEdit(0)->setText(QString());
    EXPECT_EQ(m_page->NameLabel(0)->text(), QStringLiteral("1"));
    Choose(RsFindCtrl<QComboBox>(m_page.get(), CVcaTrackDlg::IDC_TRACK_TYPE), 0);
    EXPECT_EQ(m_page->DwellEdit(2)->text(), QStringLiteral("60")); // the scene cruise's rows
    const std::pair<const char*, const char*> dwell[] = {{"abc", "30"}, {"999", "720"}, {"12", "12"}};
    for (const auto& [in, out] : dwell) {
        m_page->DwellEdit(2)->setText(QString::fromLatin1(in));
        EXPECT_EQ(m_page->DwellEdit(2)->text(), QString::fromLatin1(out)) << in;
    }
    EXPECT_FALSE(m_page->SaveTrackCfg());
    EXPECT_EQ(LastBox(), RsText(2030));
    // The scene tracking flag changed but was not saved: the rule page is refused.
    EXPECT_FALSE(m_page->CheckTrackTypeSaved());
    EXPECT_EQ(LastBox(), RsText(2296));

    // Zoom coefficient: slider positions and codes.
    const std::pair<int, int> coef[] = {{-3, 1}, {-1, 3}, {0, 0}, {1, 4}, {3, 6}};
    for (const auto& [pos, code] : coef) {
        EXPECT_EQ(CVcaTrackDlg::CoefOfSlider(pos), code);
        EXPECT_EQ(CVcaTrackDlg::SliderOfCoef(code), pos);
    }
    EXPECT_EQ(CVcaTrackDlg::SliderOfCoef(7), 4); // shown at the slider's right end
}

// Pressing a PTZ button of the page turns the dome it was opened on (channel 1, the dome's only
// channel) while the button is held.
TEST_F(TrackPage, PtzButtonsMoveTheBoundChannel)
{
    ASSERT_NO_FATAL_FAILURE(PutDome(false, false, 1));
    ASSERT_TRUE(m_page->InitTrackCfg(m_login, kChan, &m_info));
    m_host->show();
    m_page->show();
    auto* right = RsFindCtrl<CPtzButton>(m_page.get(), 1402);
    ASSERT_NE(right, nullptr);
    ASSERT_TRUE(right->isVisible());
    const VcaPtzPos before = Position();
    QTest::mousePress(right, Qt::LeftButton);
    EXPECT_EQ(ZOLT_GetLastError(), 0u); // the call went to channel 1
    EXPECT_EQ(m_emu.ExecuteControl("ptzadvance 1000"), "ok");
    QTest::mouseRelease(right, Qt::LeftButton);
    EXPECT_EQ(ZOLT_GetLastError(), 0u);
    EXPECT_NE(Position().wPan, before.wPan);
}

// The faces of every PTZ button as it paints them under the mouse: plain, highlighted under the
// mouse, pressed while held down and greyed when disabled all differ; the release gives back the
// highlighted face.
TEST(PtzButtons, TheFourFacesOfEveryButtonDiffer)
{
    ASSERT_TRUE(ZOLT_Init()); // a press sends its command (no login here: the call fails quietly)
    const auto cleanup = qScopeGuard([] { ZOLT_Cleanup(); });
    QWidget host;
    host.resize(300, 80);
    MakePtzButtons(&host);
    for (int id = 1400; id <= 1405; ++id) {
        auto* b = RsFindCtrl<CPtzButton>(&host, id);
        ASSERT_NE(b, nullptr);
        b->move(10 + 40 * (id - 1400), 10);
        b->show();
    }
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QPoint away(host.width() - 2, host.height() - 2); // off every button
    for (int id = 1400; id <= 1405; ++id) {
        SCOPED_TRACE(id);
        auto* b = RsFindCtrl<CPtzButton>(&host, id);
        ButtonFaces faces;
        ASSERT_TRUE(GrabButtonFaces(host, b, away, faces));
        ExpectFourFacesDiffer(faces);
        EXPECT_EQ(faces.released, faces.hover);
        if (id == 1400)
            host.grab().save(GrabDir() + QStringLiteral("/rules-ptz-buttons.png"));
    }
}

// Through the library's exports as the host opens it: the channel window of a dome opens on its
// tracking page, whose PTZ buttons turn the channel the window was opened on while they are held:
// the only channel of a one-channel dome, either channel of a two-channel one (the other stays).
TEST(PtzButtons, TurnTheChannelTheWindowWasOpenedOn)
{
    ASSERT_TRUE(ZOLT_Init());
    vemu::CEmulator emu;
    const vemu::CDeviceSpec one = emutest::Device("dome1", 40, {0x00, 0x40, 0x48, 0x40, 0x01, 0x01}, "admin", "dome-pw", 1);
    const vemu::CDeviceSpec two = emutest::Device("dome2", 40, {0x00, 0x40, 0x48, 0x40, 0x01, 0x02}, "admin", "dome-pw", 2);
    QWidget host;
    // The library's windows go before their host, also when an assertion ends the test early.
    const auto cleanup = qScopeGuard([&] {
        ZOLT_DestroyDlg(1);
        emu.Stop();
        ZOLT_Cleanup();
    });
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {one, two}));
    host.resize(728, 690);
    host.show();
    CCreateWndInfo rec = HostRecord(&host);
    ASSERT_EQ(ZOLT_CreateWnd(&rec), 1);
    vmsgbox::CRecorder boxes;
    auto pan = [&](int dev, int channel) {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(emu.GetBlock(dev, ZOLT_GET_PTZPOS, channel, b));
        VcaPtzPos pos{};
        std::memcpy(&pos, b.data(), std::min(b.size(), sizeof pos));
        return int(pos.wPan);
    };
    struct Case {
        int dev, channels, channel;
    };
    const Case cases[] = {{0, 1, 1}, {1, 2, 2}, {1, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channel(s), opened on " << c.channel);
        CDeviceLoginInfo login = LoginRecord(emu.Address(c.dev).c_str(), emu.Port(c.dev), "admin", "dome-pw", c.channel);
        ASSERT_EQ(ZOLT_SetChanRulesmith(&login), 1);
        ASSERT_EQ(g_pChanCfgDlg->GetCurPage(), 7);
        auto* right = RsFindCtrl<CPtzButton>(&g_pChanCfgDlg->m_trackPage, 1402);
        ASSERT_NE(right, nullptr);
        ASSERT_TRUE(right->isVisible());
        int before[3] = {};
        for (int ch = 1; ch <= c.channels; ++ch)
            before[ch] = pan(c.dev, ch);
        QTest::mousePress(right, Qt::LeftButton);
        EXPECT_EQ(ZOLT_GetLastError(), 0u);
        EXPECT_EQ(emu.ExecuteControl("ptzadvance 1000"), "ok");
        QTest::mouseRelease(right, Qt::LeftButton);
        EXPECT_EQ(ZOLT_GetLastError(), 0u);
        for (int ch = 1; ch <= c.channels; ++ch) {
            if (ch == c.channel)
                EXPECT_NE(pan(c.dev, ch), before[ch]) << "channel " << ch << " did not turn";
            else
                EXPECT_EQ(pan(c.dev, ch), before[ch]) << "channel " << ch << " turned";
        }
    }
}

} // namespace
