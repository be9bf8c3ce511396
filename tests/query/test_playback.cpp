// The playback of the recordings linked to an alarm's monitoring point, around its time.
#include "BtnST.h"
#include "CtrlId.h"
#include "PlayBackRecordDlg.h"
#include "live_fixture.h"
#include "video.h"
#include <QAbstractButton>
#include <QTimer>

using namespace livetest;

namespace {

// Counts whole seconds from midnight on 30 December 1899 and divides by 86400, so the integer part
// is days and the fraction the time of day: noon on the 31st gives 129600 / 86400 = 1.5.
double Ole(const QDateTime& t)
{
    return double(QDateTime(QDate(1899, 12, 30), QTime(0, 0)).secsTo(t)) / 86400.0;
}

TEST_F(LiveTest, PlaysTheLinkedRecordingsAroundTheAlarmAndIsControlled)
{
    vemu::CDeviceSpec cam = Camera("cam", 0x51, 1);
    vemu::CDeviceSpec rec = Camera("recorder", 0x52, 2, 1);
    // Both recordings run a minute either side of the alarm, wider than the 30 seconds expected
    // below, so their own limits cannot be what sets the playback window.
    rec.recordings = {{1, vemu::ParseLocalTime("2026-03-14 11:59:00"), vemu::ParseLocalTime("2026-03-14 12:01:00")},
                      {2, vemu::ParseLocalTime("2026-03-14 11:59:00"), vemu::ParseLocalTime("2026-03-14 12:01:00")}};
    StartDevices({cam, rec});
    CDevicePtr pCam = DeviceAt(0);
    CDevicePtr pRec = DeviceAt(1);
    ASSERT_TRUE(pCam && pRec);
    const int nChanID = pCam->GetChanIDByIndex(pCam->GetDevID(), 1);
    ASSERT_GE(nChanID, 0);
    // This link is what fills panes 0 and 1; with two channels linked, pane 2 has nothing to play.
    ASSERT_TRUE(theApp.m_ResStore.UpdateChanRecord(nChanID, {{pRec->GetDevID(), 1}, {pRec->GetDevID(), 2}}));

    const QDateTime alarm(QDate(2026, 3, 14), QTime(12, 0, 0));
    CPlayBackRecordDlg dlg;
    dlg.SetAlarmSource(pCam->GetDevID(), 1, Ole(alarm));
    auto speed = [&] { return FindCtrl<CButtonST>(&dlg, CPlayBackRecordDlg::IDC_BTN_NORMAL)->GetCaptionText(); };
    auto click = [&](int id) { FindCtrl<QAbstractButton>(&dlg, id)->click(); };
    // DoModal blocks, so the checks are queued first and run inside its event loop. Capturing
    // locals by reference works because they outlive that loop.
    QTimer::singleShot(0, &dlg, [&] {
        // Two linked channels play, over 11:59:30 .. 12:00:30; the other panes stay dark.
        CRecordOutput* first = dlg.Pane(0);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->m_Player.IsPlaying());
        EXPECT_TRUE(dlg.Pane(1)->m_Player.IsPlaying());
        EXPECT_FALSE(dlg.Pane(2)->m_Player.IsPlaying());
        // The tolerance is in days: 1e-6 is about 0.09 seconds, enough for rounding but not for an
        // error of one second.
        EXPECT_NEAR(first->m_Player.GetStartTime(), Ole(alarm.addSecs(-30)), 1e-6);
        EXPECT_NEAR(first->m_Player.GetStopTime(), Ole(alarm.addSecs(30)), 1e-6);
        EXPECT_TRUE(WaitFor([&] { return first->LastPaintedSequence() >= 0; }));
        EXPECT_EQ(speed(), QStringLiteral("×1"));

        // Two steps up from ×1 give level 2, shown as ×4. Pane 1 is checked as well because the
        // buttons drive the playing panes together.
        click(CPlayBackRecordDlg::IDC_BTN_FAST);
        click(CPlayBackRecordDlg::IDC_BTN_FAST);
        EXPECT_EQ(speed(), QStringLiteral("×4"));
        EXPECT_EQ(dlg.Pane(1)->m_Player.GetSpeedLevel(), 2);
        // Going through normal first matters: one step down from ×4 would not reach ×1/2.
        click(CPlayBackRecordDlg::IDC_BTN_NORMAL);
        click(CPlayBackRecordDlg::IDC_BTN_SLOW);
        EXPECT_EQ(speed(), QStringLiteral("×1/2"));
        // One button both pauses and resumes, and its tooltip names what the next click does, not
        // the current state.
        click(CPlayBackRecordDlg::IDC_BTN_PLAY);   // pause
        EXPECT_TRUE(first->m_Player.IsPaused());
        EXPECT_EQ(FindCtrl<QAbstractButton>(&dlg, CPlayBackRecordDlg::IDC_BTN_PLAY)->toolTip(), QStringLiteral("播放"));
        click(CPlayBackRecordDlg::IDC_BTN_PLAY);   // resume
        EXPECT_FALSE(first->m_Player.IsPaused());
        EXPECT_EQ(FindCtrl<QAbstractButton>(&dlg, CPlayBackRecordDlg::IDC_BTN_PLAY)->toolTip(), QStringLiteral("暂停"));
        click(CPlayBackRecordDlg::IDC_BTN_FRAME);
        EXPECT_TRUE(first->m_Player.IsStepping());
        // Stopping gives up the play handle (-1) and also puts the speed back from ×1/2 to ×1.
        click(CPlayBackRecordDlg::IDC_BTN_STOP);
        EXPECT_FALSE(first->m_Player.IsPlaying());
        EXPECT_EQ(first->m_Player.GetPlayHandle(), -1);
        EXPECT_EQ(speed(), QStringLiteral("×1"));
        dlg.reject();
    });
    dlg.DoModal();
}

TEST_F(LiveTest, APointWithoutLinkedRecordingsSaysSoAndOpensNoPanes)
{
    StartDevices({Camera("cam", 0x53, 1)});
    CDevicePtr pCam = DeviceAt(0);
    ASSERT_TRUE(pCam);
    CPlayBackRecordDlg dlg;
    dlg.SetAlarmSource(pCam->GetDevID(), 1, Ole(QDateTime::currentDateTime()));
    bool shown = false;
    // If the dialog did open, this would note it and close it so the test could not hang.
    // Otherwise shown keeps its initial false.
    QTimer::singleShot(0, &dlg, [&] {
        shown = dlg.isVisible();
        dlg.reject();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(shown);
    EXPECT_EQ(Texts(m_boxes), QStringList{CPlayBackRecordDlg::NoLinkText()});
}

} // namespace
