// The remote configuration window against the in-process emulator.
#include "emulator_devices.h"
#include "panelora.h"
#include "panelora_dlg.h"
#include "telvane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <cstring>

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "pan-pass-1";

// Each test gets a fresh emulator with one two-channel camera and a login to it, so blocks changed
// in one test do not reach the next.
class PaneloraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        // The wrapper is needed because a fatal assertion inside the helper returns only from the
        // helper; without it the login would be tried against an emulator that did not start.
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {emutest::TwoChannelCamera(kUser, kPassword)}));
        login = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), kUser, kPassword, nullptr);
        ASSERT_GE(login, 0);
    }
    void TearDown() override
    {
        // Cleanup is repeated until it returns false, so no successful initialisation is left over
        // for the next test, and the emulator stops only after that.
        while (ZOLT_Cleanup()) {
        }
        emu.Stop();
    }
    // Gives null when the window has no child of that type and name; the read-only test relies on
    // this to see that a field is absent.
    template <class T>
    T* Child(QWidget& w, const char* name)
    {
        return w.findChild<T*>(QString::fromLatin1(name));
    }

    vemu::CEmulator emu;
    std::int32_t login = -1;
};

TEST_F(PaneloraTest, ShowsAndSavesTheBlocksKeepingWhatItDoesNotShow)
{
    std::vector<std::uint8_t> dev;
    ASSERT_TRUE(emu.GetBlock(0, ZOLT_GET_DEVICECFG, -1, dev));
    // Planted before Load, so the byte must survive the whole trip: read by the window, written
    // back by Save, compared at the end.
    dev[120] = 0x5C; // a byte the window does not know
    ASSERT_TRUE(emu.PutBlock(0, ZOLT_GET_DEVICECFG, -1, dev));

    CPaneloraDlg dlg(login, QStringLiteral("admin"), 0xFF, true);
    ASSERT_TRUE(dlg.Load()) << dlg.StatusText().toStdString();
    EXPECT_EQ(Child<QLineEdit>(dlg, "name")->text(), QStringLiteral("cam"));
    EXPECT_EQ(Child<QLineEdit>(dlg, "ip")->text(), QString::fromStdString(emu.Address(0)));
    EXPECT_EQ(Child<QSpinBox>(dlg, "port")->value(), emu.Port(0));
    if (qEnvironmentVariableIsSet("VISAGIO_SHOT_DIR")) { // pictures of the window for a look by eye
        dlg.show();
        for (int page = 0; page < 3; ++page) {
            dlg.findChild<QTabWidget*>()->setCurrentIndex(page);
            // Lets the page switch be handled before the window is grabbed.
            QApplication::processEvents();
            dlg.grab().save(qEnvironmentVariable("VISAGIO_SHOT_DIR") + QStringLiteral("/panelora-%1.png").arg(page));
        }
    }

    Child<QLineEdit>(dlg, "name")->setText(QStringLiteral("东门摄像机"));
    // 300 is above 255, so Save must refuse and name the bad value in the status text.
    Child<QLineEdit>(dlg, "mask")->setText(QStringLiteral("255.255.300.0"));
    EXPECT_FALSE(dlg.Save());
    EXPECT_TRUE(dlg.StatusText().contains(QStringLiteral("255.255.300.0")));
    Child<QLineEdit>(dlg, "mask")->setText(QStringLiteral("255.255.255.0"));
    Child<QDateTimeEdit>(dlg, "time")->setDateTime(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9)));
    ASSERT_TRUE(dlg.Save()) << dlg.StatusText().toStdString();

    ASSERT_TRUE(emu.GetBlock(0, ZOLT_GET_DEVICECFG, -1, dev));
    const auto* rec = reinterpret_cast<const ZOLT_DEVICECFG*>(dev.data());
    // The device holds the name in GBK, two bytes a character: the five characters become these
    // ten bytes.
    EXPECT_STREQ(rec->sDVRName, "\xB6\xAB\xC3\xC5\xC9\xE3\xCF\xF1\xBB\xFA");
    EXPECT_EQ(dev[120], 0x5C);
    std::vector<std::uint8_t> net;
    ASSERT_TRUE(emu.GetBlock(0, ZOLT_GET_NETCFG, -1, net));
    EXPECT_STREQ(reinterpret_cast<const char*>(net.data() + 20), "255.255.255.0");
    ZOLT_TIME t{};
    std::uint32_t n = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_TIMECFG, -1, &t, sizeof t, &n));
    // Only the year is compared, so a clock that has moved on by seconds does not matter.
    EXPECT_EQ(t.dwYear, 2031);
}

TEST_F(PaneloraTest, ReadOnlyNodesAndTheModalCall)
{
    ASSERT_TRUE(ZOLT_SetRemConfigNode(PANELORA_NODE_DEVICE, 0, 1));
    REMOTE_CFG_WND_INFO info{};
    info.lUserID = login + 100; // not a login
    EXPECT_FALSE(ZOLT_PaneloraWnd(&info));
    EXPECT_FALSE(ZOLT_PaneloraWnd(nullptr));

    info.lUserID = login;
    std::strcpy(info.sUserName, kUser);
    bool sawReadOnly = false;
    // The modal call blocks, so the checks are queued first and run from its event loop; reject()
    // then lets the call return.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CPaneloraDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        sawReadOnly = !Child<QLineEdit>(*dlg, "name")->isEnabled() && !Child<QPushButton>(*dlg, "save")->isEnabled() &&
                      !Child<QLineEdit>(*dlg, "ip");
        dlg->reject();
    });
    EXPECT_TRUE(ZOLT_PaneloraWnd(&info));
    EXPECT_TRUE(sawReadOnly);
    ZOLT_SetRemConfigNode(255, 255, 1);
}

} // namespace
