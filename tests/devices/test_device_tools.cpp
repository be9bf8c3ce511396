// The device page's tools against emulated devices: discovery filling the editor, the discovery
// list's own rules, the firmware upgrade through its states, the configuration file round trip
// and the remote configuration window.
#include "AddDeviceDlg.h"
#include "IPAddressCtrl.h"
#include "MaskEdit.h"
#include "ScanorDlg.h"
#include "UpgradeDevDlg.h"
#include "address_keys.h"
#include "dev_fixture.h"
#include "panelora_dlg.h"
#include <vplat/paths.h>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace devtest;

namespace {

// Adds to the page fixture what these tools need besides a device list: the discovery library's
// settings file and a temporary folder. QTemporaryDir removes the folder with the fixture, so the
// tests leave their firmware and configuration files there.
class DeviceTools : public DevPageTest {
protected:
    // The emulator's discovery port is read at the moment of the call, so callers set up discovery
    // and start the emulator first. An ASSERT in here leaves this helper alone, which is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void WriteScanorSetting()
    {
        QDir().mkpath(vpaths::ConfigDir());
        QFile ini(vpaths::Join(vpaths::ConfigDir(), QStringLiteral("Scanor.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Scanor]\nTargets=127.0.0.1:%1\nIntervalMs=100\n").arg(m_emu.DiscoveryPort()).toUtf8());
    }
    // Returns a value, so a failed open can only be an EXPECT and the path comes back regardless.
    // The QFile closes on return, which flushes the bytes before a caller reads the file. Empty
    // bytes give an existing file of length zero.
    QString TempFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

// Builds a report on the heap, as the dialog's OnDeviceDiscovered takes a raw pointer; the tests
// do not delete a report or use it again after handing it in. Address and type have defaults
// because a row's identity rests on MAC and port.
CScanorDevInfo* Report(const char* mac, int port, int kind, const char* ip = "127.0.0.9")
{
    auto* info = new CScanorDevInfo;
    info->strMAC = QString::fromLatin1(mac);
    info->nPort = port;
    info->nKind = kind;
    info->strIP = QString::fromLatin1(ip);
    info->nDevType = 70;
    return info;
}

} // namespace

// Two modal windows are nested here: AddDevice opens the editor, the editor's handler opens
// discovery, and the discovery handler picks a row. Control then unwinds in reverse, so the
// editor's fields are checked after the discovery window has closed.
TEST_F(DeviceTools, DiscoveryListsTheScenarioDevicesAndFillsTheEditor)
{
    m_emu.SetDiscovery("127.0.0.1", 0);
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.71", 0x11, 3), FaceServer("127.0.0.72", 0x12, 2)}));
    ASSERT_NO_FATAL_FAILURE(WriteScanorSetting());
    Page();
    // The expectations inside the handler run only if the window opens. Without this flag a
    // discovery dialog that never appeared would go unnoticed.
    bool sawDiscovery = false;
    OnWindow<CAddDeviceDlg>([&](CAddDeviceDlg* editor) {
        // Name and password are typed before discovery so that the later check on the name can
        // prove that choosing a device leaves it alone.
        editor->m_edtDevName->setText(QStringLiteral("发现的摄像机"));
        editor->m_edtPassword->setText(QString::fromLatin1(kPassword));
        OnWindow<CScanorDlg>([&](CScanorDlg* dlg) {
            sawDiscovery = true;
            EXPECT_EQ(CScanorDlg::ScanorWnd(), dlg->GetSafeHwnd());
            EXPECT_FALSE(dlg->m_btnSelect->isEnabled());
            // Answers arrive over the network after the dialog is up, so the rows are waited for
            // rather than expected at once.
            EXPECT_TRUE(WaitFor([&] { return dlg->m_listDevice->rowCount() == 2; }));
            // The two devices may answer in either order. The camera's row is therefore found by
            // address, while the running numbers must be 0000 and 0001 whichever device came
            // first.
            int cam = -1;
            for (int r = 0; r < 2; ++r) {
                EXPECT_EQ(dlg->m_listDevice->item(r, 0)->text(), QString::asprintf("%04d", r));
                if (dlg->RowInfo(r)->strIP == QStringLiteral("127.0.0.71"))
                    cam = r;
            }
            // Stops the handler before -1 could be used as a row index. An ASSERT in a lambda
            // returns from the lambda, not from the test.
            ASSERT_GE(cam, 0);
            EXPECT_EQ(dlg->m_listDevice->item(cam, 1)->text(), QStringLiteral("智能人脸IP摄像机"));
            EXPECT_EQ(dlg->m_listDevice->item(cam, 3)->text(), QString::number(m_emu.Port(0)));
            EXPECT_EQ(dlg->m_listDevice->item(cam, 4)->text(), QStringLiteral(" ZEV-TEST-CAM"));
            EXPECT_EQ(dlg->m_listDevice->item(cam, 7)->text(), QStringLiteral("3"));
            dlg->OnClickDevList(cam);
            // The last byte is the 0x11 given to Camera above. Lower-casing keeps the check
            // independent of the case in which the address is displayed.
            EXPECT_EQ(dlg->m_edtMAC->text().toLower(), QStringLiteral("00:40:48:5a:00:11"));
            EXPECT_TRUE(dlg->m_btnSelect->isEnabled());
            EXPECT_FALSE(dlg->m_ipDev->isEnabled());
            dlg->OnBnClickedBtnSelect();
        });
        editor->OnBnClickedBtnShowOnlineDev();
        // Only address and port came over.
        QString ip;
        EXPECT_EQ(editor->m_ipDev->GetAddress(ip), 4);
        EXPECT_EQ(ip, QStringLiteral("127.0.0.71"));
        EXPECT_EQ(editor->m_edtDevPort->text(), QString::number(m_emu.Port(0)));
        EXPECT_EQ(editor->m_edtDevName->text(), QStringLiteral("发现的摄像机"));
        editor->OnOK();
        // If OnOK refused the input the editor would still be open, and the modal AddDevice call
        // below would not return. Cancelling lets the test go on and fail at the row count, where
        // the collected message boxes are printed.
        if (editor->isVisible())
            editor->EndDialog(IDCANCEL);
    });
    m_page->AddDevice();
    EXPECT_TRUE(sawDiscovery);
    ASSERT_EQ(m_page->m_listDevice->rowCount(), 1) << BoxTexts(m_boxes).join('|').toStdString();
    EXPECT_EQ(Cell(0, 2), QStringLiteral("127.0.0.71"));
    EXPECT_EQ(Cell(0, 4), QStringLiteral("3"));
    // The static handle must be back at zero once the dialog is gone, or it would refer to a
    // destroyed window.
    EXPECT_EQ(CScanorDlg::ScanorWnd(), HWND(0));
}

// The discovery dialog's address and subnet mask are one stop each, side by side between the MAC
// and the port: typed over the found values after Tabs from the MAC, and again after Shift+Tabs
// from the port.
TEST_F(DeviceTools, DiscoveryAddressAndMaskAreOneStopEach)
{
    m_emu.SetDiscovery("127.0.0.1", 0);
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.73", 0x13, 1)}));
    ASSERT_NO_FATAL_FAILURE(WriteScanorSetting());
    CScanorDlg dlg;
    dlg.show();
    dlg.activateWindow();
    // Tab and typed keys need the window to be active, and the click below needs a row to exist,
    // so both are waited for together.
    ASSERT_TRUE(WaitFor([&dlg] { return dlg.isActiveWindow() && dlg.m_listDevice->rowCount() == 1; }));
    // An item view takes its mouse events on the viewport, and visualItemRect gives coordinates
    // relative to it. Sending the click to the table itself would miss the row.
    QTest::mouseClick(dlg.m_listDevice->viewport(), Qt::LeftButton, {},
                      dlg.m_listDevice->visualItemRect(dlg.m_listDevice->item(0, 0)).center());
    // The address fields accept input only after Modify, as the two assertions below confirm.
    QTest::mouseClick(dlg.m_btnModify, Qt::LeftButton);
    ASSERT_TRUE(dlg.m_ipDev->isEnabled());
    ASSERT_TRUE(dlg.m_ipMask->isEnabled());
    // The arguments name the stop's neighbours: the MAC before it and the mask's first field after
    // it. The direction decides from which of the two the address is entered.
    const auto typeIp = [&dlg](bool backwards, const char* typed) {
        vtest::TypeThroughAddressStop(dlg.m_edtMAC, dlg.m_ipDev, dlg.m_ipMask->Field(0), backwards,
                                      QString::fromLatin1(typed));
    };
    // Mirrors the lambda above one stop further on: the address's first field lies before the mask
    // and the port after it.
    const auto typeMask = [&dlg](bool backwards, const char* typed) {
        vtest::TypeThroughAddressStop(dlg.m_ipDev->Field(0), dlg.m_ipMask, dlg.m_edtPort, backwards,
                                      QString::fromLatin1(typed));
    };
    QString ip, mask;
    // The forward pass fills address then mask, and the backward pass mask then address, each in
    // walking order. The second pair differs from the first, so a pass that typed nothing would
    // leave the old text and fail.
    typeIp(false, "10.1.2.3");
    typeMask(false, "255.255.0.0");
    EXPECT_EQ(dlg.m_ipDev->GetAddress(ip), 4);
    EXPECT_EQ(dlg.m_ipMask->GetAddress(mask), 4);
    EXPECT_EQ((ip + QLatin1Char('/') + mask).toStdString(), "10.1.2.3/255.255.0.0");
    typeMask(true, "255.255.255.0");
    typeIp(true, "127.0.0.74");
    EXPECT_EQ(dlg.m_ipDev->GetAddress(ip), 4);
    EXPECT_EQ(dlg.m_ipMask->GetAddress(mask), 4);
    EXPECT_EQ((ip + QLatin1Char('/') + mask).toStdString(), "127.0.0.74/255.255.255.0");
}

TEST_F(DeviceTools, DiscoveryRowsAreKeyedByMacInAnyCaseAndPort)
{
    CScanorDlg dlg;   // no library: the list's own rules
    struct Step {
        CScanorDevInfo* report;
        int rows;
    };
    // Kind 1 adds a row, 4 refreshes a known one and 3 removes one. MAC case is varied on purpose,
    // and the port is part of the key. The reports are all built before the first is handed in.
    const Step steps[] = {
        {Report("00:40:48:aa:00:01", 8000, 1), 1},
        {Report("00:40:48:AA:00:01", 8000, 4, "127.0.0.10"), 1},   // same device: updated in place
        {Report("00:40:48:aa:00:01", 8001, 1), 2},                 // another port: another row
        {Report("00:40:48:bb:00:02", 8000, 3), 2},                 // gone, never listed: nothing
        {Report("00:40:48:aa:00:01", 8000, 3), 1},                 // gone
        {Report("00:40:48:cc:00:03", 8000, 1), 2},
        {Report("00:40:48:cc:00:03", 8000, 7), 2},                 // unknown kind: dropped
    };
    for (const Step& s : steps)
        dlg.OnDeviceDiscovered(s.report);
    // Traced: port 8000 takes number 0000, port 8001 takes 0001, the removal drops 0000, and the
    // third MAC takes 0002. The two rows left therefore read 0001 and 0002, not 0000 and 0001.
    ASSERT_EQ(dlg.m_listDevice->rowCount(), 2);
    // Numbers are given once: the row of the removed device is not renumbered or reused.
    EXPECT_EQ(dlg.m_listDevice->item(0, 0)->text(), QStringLiteral("0001"));
    EXPECT_EQ(dlg.m_listDevice->item(1, 0)->text(), QStringLiteral("0002"));
    EXPECT_EQ(dlg.m_listDevice->item(1, 1)->text(), QStringLiteral("智能人脸IP摄像机"));
    // A null report has to be tolerated. The row checks came before this call, so it would show up
    // here as a crash.
    dlg.OnDeviceDiscovered(nullptr);

    // A click on empty space resets the fields; saving with an incomplete mask sends nothing.
    dlg.OnClickDevList(0);
    dlg.OnBnClickedBtnModify();
    EXPECT_TRUE(dlg.m_ipMask->isEnabled());
    // Three of the four parts are filled, which is what the save has to refuse with the message
    // about an incomplete mask.
    dlg.m_ipMask->SetAddress(QStringLiteral("255.255.0"));
    dlg.OnBnClickedBtnSave();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("修改设备参数失败(失败原因:子网掩码不完整)")});
    // Row -1 stands for a click that hit no row. The row selected before it has port 8001, so
    // reading 8000 afterwards shows a real reset and not a leftover value.
    dlg.OnClickDevList(-1);
    EXPECT_EQ(dlg.m_edtPort->text(), QStringLiteral("8000"));
    EXPECT_FALSE(dlg.m_ipDev->isEnabled());
    EXPECT_FALSE(dlg.m_btnSelect->isEnabled());
}

// The device list and the discovery list name each type alike (one table): the analysis server
// (124), an IP camera (40), the tracking dome (43), and "未知" for a code without a name.
TEST_F(DeviceTools, DiscoveryAndTheDeviceListNameEachTypeAlike)
{
    // The index in this table ties everything together: it is the device's index in the emulator,
    // the last byte of its MAC and its row in the discovery list.
    const struct {
        int type;
        const char* name;
    } types[] = {{124, "行为分析服务器"}, {40, "IP摄像机"}, {43, "智能跟踪球机"}, {99, "未知"}};
    std::vector<vemu::CDeviceSpec> specs;
    // The counter is a std::uint8_t because it goes into the braced MAC bytes, where a plain int
    // would be a narrowing conversion.
    for (std::uint8_t i = 0; i < std::size(types); ++i)
        specs.push_back(emutest::Device("dev", types[i].type, {0x00, 0x40, 0x48, 0x5c, 0x00, i}, kUser, kPassword, 1));
    // The devices are passed as a braced list, so the four entries are written out. A longer or
    // shorter type table needs a change here too.
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {specs[0], specs[1], specs[2], specs[3]}));
    for (int i = 0; i < int(std::size(types)); ++i)
        Listed(i, QStringLiteral("设备%1").arg(i));
    Page();
    ASSERT_EQ(m_page->m_listDevice->rowCount(), int(std::size(types)));
    CScanorDlg discovery; // no library: reports handed in as the library's thread posts them
    for (int i = 0; i < int(std::size(types)); ++i) {
        SCOPED_TRACE(types[i].type);
        // The page's row order is not assumed. Each emulated device has its own port, so the port
        // identifies the row.
        int row = -1;
        for (int r = 0; r < m_page->m_listDevice->rowCount(); ++r)
            if (Cell(r, 3) == QString::number(m_emu.Port(i)))
                row = r;
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(row, 6), QString::fromUtf8(types[i].name));

        // The index is padded to two digits, so 2 gives 00:40:48:5c:00:02. A distinct MAC for each
        // report makes each one a new row, which is why row i can be read below.
        CScanorDevInfo* report = Report(qPrintable(QStringLiteral("00:40:48:5c:00:%1").arg(i, 2, 10, QLatin1Char('0'))), 8000, 1);
        report->nDevType = types[i].type;
        discovery.OnDeviceDiscovered(report);
        ASSERT_EQ(discovery.m_listDevice->rowCount(), i + 1);
        EXPECT_EQ(discovery.m_listDevice->item(i, 1)->text(), QString::fromUtf8(types[i].name));
    }
}

TEST_F(DeviceTools, MissingDiscoveryLibraryClosesTheDialogWithItsText)
{
    // The library path is static and outlives this dialog, so it is set back to empty right after
    // DoModal; otherwise later tests would look for the absent library too.
    CScanorDlg::SetLibraryPath(m_dir.filePath(QStringLiteral("libnothere.so")));
    CScanorDlg dlg;
    // No handler is registered for the window: DoModal has to come back with IDCANCEL by itself,
    // or the test would hang here.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    CScanorDlg::SetLibraryPath(QString());
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("在线设备侦测例程初始化失败(失败原因:加载Scanor.dll失败)")});
}

// Device and test move in lockstep: the device stays in one state until the dialog has shown it,
// then one step is released. Fast transitions thus cannot be missed, and the complete sequence of
// texts can be compared.
TEST_F(DeviceTools, UpgradeRunsThroughItsStatesWithProgress)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.73", 0x13)}));
    CDevicePtr dev = Listed(0, QStringLiteral("甲"));
    const QString firmware = TempFile(QStringLiteral("fw.bin"), QByteArray(200000, 'F'));
    struct Case {
        const char* mode;
        int lastProgress; // the last percentage the device reports before it ends (-1: none)
        const char* finalText;
        bool reboot;
    };
    const Case cases[] = {
        {"success", 90, "升级成功,重启设备后生效", true},
        {"fail", 50, "升级失败", false},
        {"netbroken", 40, "网络断开，状态未知", false},
        {"language", -1, "升级文件语言版本不匹配", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The device holds each state until the test has seen it in the dialog.
        ASSERT_EQ(m_emu.ExecuteControl(std::string("upgrade 0 ") + c.mode + " held"), "ok");
        // A fresh dialog for each case starts with the upgrade button disabled and the reboot
        // button hidden, so no result carries over from the previous case.
        CUpgradeDevDlg dlg;
        dlg.m_lLoginID = dev->GetLoginID();
        // Prepares the controls without entering a modal loop, which leaves the test in charge of
        // stepping the device.
        dlg.EnsureInitDialog();
        EXPECT_FALSE(dlg.m_btnUpgrade->isEnabled());
        EXPECT_TRUE(dlg.m_btnReboot->isHidden());
        dlg.m_edtFile->setText(firmware);
        EXPECT_TRUE(dlg.m_btnUpgrade->isEnabled());
        dlg.OnBnClickedBtnUpgrade();
        QStringList seen;
        while (dlg.IsPolling()) {
            // Waits for a text different from the last one recorded, or for the end of polling.
            // Without the comparison the same percentage could be recorded twice while the dialog
            // has yet to poll again.
            ASSERT_TRUE(WaitFor([&] {
                return !dlg.IsPolling() || (!dlg.StateText().isEmpty() && (seen.isEmpty() || seen.last() != dlg.StateText()));
            })) << seen.join('|').toStdString();
            seen << dlg.StateText();
            // Once polling has ended no state is left to release; the text just recorded is then
            // the final one.
            if (dlg.IsPolling())
                ASSERT_EQ(m_emu.ExecuteControl("upgradestep 0"), "ok");
        }
        // Until the device's first report the library tells of a running upgrade at 0 %.
        if (c.lastProgress < 0)
            seen.removeOne(QStringLiteral("正在升级,已完成 0%"));
        // For "success" this builds 0, 10 and so on up to 90 plus the final text, eleven entries.
        // For "language" the limit of -1 skips the loop and leaves the final text alone.
        QStringList expected;
        for (int pct = 0; pct <= c.lastProgress; pct += 10)
            expected << QStringLiteral("正在升级,已完成 %1%").arg(pct);
        expected << QString::fromUtf8(c.finalText);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(!dlg.m_btnReboot->isHidden(), c.reboot);
    }
    // Outcomes, including failures, appear as state text in the dialog and not as message boxes.
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}

TEST_F(DeviceTools, UpgradeRefusesFilesTheDeviceLibraryCannotSend)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.74", 0x14)}));
    CDevicePtr dev = Listed(0, QStringLiteral("甲"));
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    // Opening a pipe for reading blocks until a writer turns up, and there is none here. The
    // upgrade must therefore recognise the file type before it tries to read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        const char* reason;
    };
    const Case cases[] = {
        {m_dir.path(), "不是普通文件"},
        {fifo, "不是普通文件"},
        {TempFile(QStringLiteral("empty.bin"), QByteArray()), "文件为空"},
        {m_dir.filePath(QStringLiteral("missing.bin")), "文件不存在"},
    };
    for (const Case& c : cases) {
        m_boxes.Clear();
        CUpgradeDevDlg dlg;
        dlg.m_lLoginID = dev->GetLoginID();
        dlg.EnsureInitDialog();
        dlg.m_edtFile->setText(c.path);
        dlg.OnBnClickedBtnUpgrade();
        // The refusal comes before the transfer: no polling starts and the reason arrives in one
        // message box.
        EXPECT_FALSE(dlg.IsPolling());
        EXPECT_EQ(BoxTexts(m_boxes),
                  QStringList{QStringLiteral("远程升级失败(失败原因: %1)").arg(QString::fromUtf8(c.reason))});
    }
    // The limit is a parameter, so 101 bytes against a limit of 100 exercise the size rule without
    // a huge file.
    EXPECT_EQ(CUpgradeDevDlg::CheckInputFile(TempFile(QStringLiteral("big.bin"), QByteArray(101, 'x')), 100),
              QStringLiteral("文件超过100字节"));
}

TEST_F(DeviceTools, ConfigurationFileRoundTripsThroughThePage)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.75", 0x15)}));
    CDevicePtr dev = Listed(0, QStringLiteral("甲/乙"));
    // The device's raw block is kept as the reference; the import at the end has to bring back
    // exactly these bytes.
    std::vector<std::uint8_t> before;
    ASSERT_TRUE(m_emu.GetBlock(0, 1040, 1, before));
    Page();
    Select(0);
    // A Chinese folder and the Chinese name the page proposes: the file lands under that name.
    const QString folder = m_dir.filePath(QStringLiteral("设备配置"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QString file;
    {
        vfilechooser::CScript files;
        files.Queue(QString());   // cancelled: only the proposal is read
        m_page->ExportIntelRuleCfg();
        ASSERT_EQ(files.Requests().size(), 1);
        EXPECT_TRUE(files.Requests()[0].save);
        // A '/' in the name cannot make a path of its own.
        EXPECT_TRUE(files.Requests()[0].initialPath.startsWith(QStringLiteral("DevCfg_甲_乙_")));
        EXPECT_TRUE(files.Requests()[0].initialPath.endsWith(QStringLiteral(".bin")));
        // The proposed name is joined to the folder unchanged. Had a '/' survived in it, the file
        // would land in a subfolder and the listing below would not match.
        file = QDir(folder).filePath(files.Requests()[0].initialPath);
    }
    {
        vfilechooser::CScript files;
        files.Queue(file);
        m_page->ExportIntelRuleCfg();
    }
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("导出配置文件成功")});
    ASSERT_TRUE(QFile::exists(file));
    // The folder holds the exported file and nothing else, so a temporary file left behind by the
    // export would fail here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});

    std::vector<std::uint8_t> changed = before;
    // XOR with a non-zero value is certain to alter the byte. Without the change, an import that
    // wrote nothing would still pass the comparison.
    changed[8] ^= 0x5a;
    ASSERT_TRUE(m_emu.PutBlock(0, 1040, 1, changed));
    m_boxes.Clear();
    // The answer is queued beforehand because the question appears inside the ImportIntelRuleCfg
    // call.
    m_boxes.QueueAnswer(IDNO);   // no reboot now
    {
        vfilechooser::CScript files;
        files.Queue(file);
        m_page->ImportIntelRuleCfg();
    }
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("导入配置文件成功，设备需重启后才能生效，是否立即重启？")});
    std::vector<std::uint8_t> after;
    ASSERT_TRUE(m_emu.GetBlock(0, 1040, 1, after));
    EXPECT_EQ(after, before);

    // An empty file never reaches the device.
    m_boxes.Clear();
    {
        vfilechooser::CScript files;
        files.Queue(TempFile(QStringLiteral("empty.bin"), QByteArray()));
        m_page->ImportIntelRuleCfg();
    }
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("导入配置文件失败(失败原因:文件为空)")});
}

TEST_F(DeviceTools, RemoteConfigurationOpensTheWindowOverTheDeviceLogin)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.76", 0x16)}));
    CDevicePtr dev = Listed(0, QStringLiteral("甲"));
    Page();
    Select(0);
    bool shown = false;
    OnWindow<CPaneloraDlg>([&](CPaneloraDlg* w) {
        // The window runs inside RemoteCfgSelDevice. Rejecting it here lets that call return, and
        // the flag proves that it opened at all.
        shown = true;
        w->reject();
    });
    m_page->RemoteCfgSelDevice();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}
