// The stream device chooser: what OK hands back to the opener's record, the checks and the field
// fixes, and the connection test on its thread (also when the chooser closes while it runs).
#include "RsSkin.h"
#include "SetSrcChan.h"
#include "StreamCfgPage.h"
#include "Tips.h"
#include "device_bounds.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <cstring>
#include <memory>
#include <vector>

using namespace rulestest;
using namespace streamsrc;

namespace {

// Drives the stream device chooser on a record owned by the fixture. The dialog gets a raw pointer
// to that record, loads its controls from it when shown, and writes back on an accepted OK,
// setting m_byChanged when something differs. Tests find controls by id, press the real buttons
// and compare the whole record, so a stray byte is noticed too. The emulated camera is needed only
// by the connection tests, which run on a thread of the dialog and report through a signal and the
// tips window.
class SrcChooser : public ::testing::Test {
protected:
    // Builds the record by hand: first the total size, low byte before high byte, then a pattern
    // over the server part, then the device fields. The dialog opens last, because it takes its
    // values from the finished record.
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
        auto cam = emutest::Device("camera", 31, {0x00, 0x40, 0x48, 0x7c, 0x02, 0x01}, "admin", "c-pw", 1);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {cam}));
        m_rec.assign(kSize, 0);
        m_rec[0] = kSize & 0xFF;
        m_rec[1] = kSize >> 8;
        for (int i = 8; i < 224; ++i) // the stream-server part, not shown while the server is off
            m_rec[std::size_t(i)] = std::uint8_t(i);
        // Set after the pattern loop, so the server is off whatever the loop wrote.
        m_rec[kServerUse] = 0;
        // Copies the 8 characters without a terminator; the zero fill above ends the text.
        std::memcpy(m_rec.data() + kDevIp, "10.3.3.3", 8);
        SetWord(m_rec.data(), kDevPort, 8000);
        m_rec[kDevChan] = 2;
        std::memcpy(m_rec.data() + kUser, "viewer", 6);
        std::memcpy(m_rec.data() + kPassword, "pw", 2);
        Open();
    }
    void TearDown() override
    {
        m_dlg.reset();
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Replaces any earlier dialog with a fresh one on the same record, so changes accepted before
    // are its starting values. The pointer must be set before the dialog is shown. Do not resize
    // m_rec while a dialog is open, as that could leave the pointer dangling.
    void Open()
    {
        m_dlg = std::make_unique<CSetSrcChan>();
        m_dlg->m_pStreamSrcCfg = m_rec.data();
        m_dlg->show(); // starts the dialog as DoModal would
    }
    QLineEdit* Edit(int id) { return RsFindCtrl<QLineEdit>(m_dlg.get(), id); }
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }
    void Ok() { RsFindCtrl<QPushButton>(m_dlg.get(), 1)->click(); }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::vector<std::uint8_t> m_rec;
    std::unique_ptr<CSetSrcChan> m_dlg;
};

TEST_F(SrcChooser, OkHandsBackOnlyWhatChanged)
{
    EXPECT_EQ(Edit(1406)->text(), QStringLiteral("10.3.3.3"));
    EXPECT_EQ(Edit(1353)->text(), QStringLiteral("2"));
    EXPECT_FALSE(Edit(1408)->isVisibleTo(m_dlg.get()));
    const auto before = m_rec;
    Ok();
    EXPECT_EQ(m_dlg->result(), QDialog::Accepted);
    // An accepted dialog is not necessarily a changed one: callers tell the two apart by this
    // flag.
    EXPECT_EQ(m_dlg->m_byChanged, 0);
    EXPECT_EQ(m_rec, before);

    // Hidden server controls holding other values do not reach the record while the server is off.
    Open();
    Edit(1408)->setText(QStringLiteral("9.9.9.9"));
    Edit(1352)->setText(QStringLiteral("9000"));
    RsFindCtrl<QComboBox>(m_dlg.get(), 1562)->setCurrentIndex(1);
    Ok();
    EXPECT_EQ(m_dlg->m_byChanged, 1);
    auto want = before;
    SetWord(want.data(), kDevPort, 9000);
    want[kDevProto] = 1;
    EXPECT_EQ(m_rec, want);

    // With the server on its fields travel too.
    Open();
    RsFindCtrl<QCheckBox>(m_dlg.get(), CSetSrcChan::IDC_SERVER)->click();
    EXPECT_TRUE(Edit(1408)->isVisibleTo(m_dlg.get()));
    Edit(1408)->setText(QStringLiteral("10.8.8.8"));
    Edit(1354)->setText(QStringLiteral("1554"));
    Ok();
    EXPECT_EQ(m_dlg->m_byChanged, 1);
    EXPECT_EQ(m_rec[kServerUse], 1);
    EXPECT_EQ(Text(m_rec.data(), kServerIp, 16), QStringLiteral("10.8.8.8"));
    EXPECT_EQ(Word(m_rec.data(), kServerPort), 1554);
}

TEST_F(SrcChooser, RefusalsKeepTheDialogOpen)
{
    // The channel rows show the accepted range: 0 and 65 are both refused, which leaves 1 to 64.
    // An empty port and one that is too large get different messages.
    const struct {
        int id;
        const char* text;
        int message;
    } cases[] = {
        {1406, "0.0.0.0", 2214}, {1406, "", 2214}, {1352, "", 1665},   {1353, "", 1811},
        {1352, "70000", 88},     {1350, "", 84},   {1353, "65", 1811}, {1353, "0", 1811},
    };
    const auto before = m_rec;
    for (const auto& c : cases) {
        // A new dialog for each row keeps the bad text of one case from causing the refusal of the
        // next.
        Open();
        m_boxes.Clear();
        Edit(c.id)->setText(QString::fromLatin1(c.text));
        Ok();
        EXPECT_EQ(LastBox(), RsText(std::uint32_t(c.message))) << c.id << " " << c.text;
        // Zero is also the result of a dialog that has not finished, so the visibility check below
        // is what proves that it stayed open.
        EXPECT_EQ(m_dlg->result(), 0) << c.id << " " << c.text;
        EXPECT_TRUE(m_dlg->isVisible());
    }
    // The server address is checked only while the server is used.
    Open();
    RsFindCtrl<QCheckBox>(m_dlg.get(), CSetSrcChan::IDC_SERVER)->click();
    Edit(1408)->setText(QString());
    m_boxes.Clear();
    Ok();
    EXPECT_EQ(LastBox(), RsText(1812));
    // Covers the whole test: none of the refused attempts may have touched the record.
    EXPECT_EQ(m_rec, before);
}

TEST_F(SrcChooser, ServerPortIsFixedWhileTyping)
{
    // Too large falls back to 554, while text without a number, zero and empty become 1. The fix
    // happens on every text change, also one made from code, and even while the server controls
    // are hidden.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"70000", "554"}, {"abc", "1"}, {"0", "1"}, {"", "1"}, {"8554", "8554"}};
    for (const auto& c : cases) {
        Edit(1354)->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(Edit(1354)->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    EXPECT_EQ(Edit(1351)->maxLength(), 16);
    EXPECT_EQ(Edit(1350)->maxLength(), 16);
}

TEST_F(SrcChooser, ConnectionTestReportsInItsTips)
{
    const QString addr = QString::fromStdString(m_emu.Address(0));
    Edit(1406)->setText(addr);
    Edit(1352)->setText(QString::number(m_emu.Port(0)));
    Edit(1350)->setText(QStringLiteral("admin"));
    Edit(1351)->setText(QStringLiteral("c-pw"));
    QSignalSpy spy(m_dlg.get(), &CSetSrcChan::SrcTestResult);
    auto* test = RsFindCtrl<QPushButton>(m_dlg.get(), CSetSrcChan::IDC_TEST);
    test->click();
    // Cleared between the two clicks, so the message checked next can come only from the second
    // one. That click is refused while the first test runs, and the signal count of 1 confirms
    // that no second test was started.
    m_boxes.Clear();
    test->click();
    EXPECT_EQ(LastBox(), RsText(1669));
    ASSERT_TRUE(WaitFor([&] { return spy.count() == 1 && !m_dlg->IsTesting(); }));
    // The first argument of the signal is 2 for a successful connection; the wrong password below
    // gives 0.
    EXPECT_EQ(spy[0][0].toInt(), 2);
    EXPECT_EQ(spy[0][1].toString(), QStringLiteral("设备%1连接成功!").arg(addr));
    ASSERT_EQ(m_dlg->Tips()->RowCount(), 1);
    EXPECT_EQ(m_dlg->Tips()->RowImage(0), 2);

    Edit(1351)->setText(QStringLiteral("wrong"));
    test->click();
    ASSERT_TRUE(WaitFor([&] { return spy.count() == 2 && !m_dlg->IsTesting(); }));
    EXPECT_EQ(spy[1][0].toInt(), 0);

    // An unset address is tested without a report.
    Edit(1406)->setText(QStringLiteral("0.0.0.0"));
    test->click();
    ASSERT_TRUE(WaitFor([&] { return !m_dlg->IsTesting(); }));
    // A late result would still sit in the event queue once the test has ended. Running the queue
    // first makes the unchanged count of 2 meaningful.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(m_dlg->Tips()->RowCount(), 2);
}

TEST_F(SrcChooser, ClosingDuringATestCancelsAndJoinsIt)
{
    Edit(1406)->setText(QString::fromStdString(m_emu.Address(0)));
    Edit(1352)->setText(QString::number(m_emu.Port(0)));
    // The login hangs until its time-out: the close waits for it, however soon it comes.
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.connectMs = 500; });
    m_emu.SetMute(0, true);
    RsFindCtrl<QPushButton>(m_dlg.get(), CSetSrcChan::IDC_TEST)->click();
    ASSERT_TRUE(m_dlg->IsTesting());
    // Destroying the dialog has to wait for its test thread. The shortened connect time-out keeps
    // that wait to about half a second, and the emulator stays mute until afterwards so that the
    // login cannot finish early.
    m_dlg.reset();
    m_emu.SetMute(0, false);
    QCoreApplication::processEvents(); // a result queued to the gone dialog is dropped
    SUCCEED();
}

} // namespace
