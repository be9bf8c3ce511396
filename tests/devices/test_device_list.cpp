// The device list page and the device editor against emulated devices: adding by address,
// the refusals of the editor, editing name and remark, deleting with the device's monitoring
// points, arming, the status column, the context menu and the rights of the rule entries.
#include "AddDeviceDlg.h"
#include "BtnST.h"
#include "IPAddressCtrl.h"
#include "IntelCfgDlg.h"
#include "IntelRuleDlg.h"
#include "MaskEdit.h"
#include "SQLiteResStore.h"
#include "UIMessages.h"
#include "address_keys.h"
#include "dev_fixture.h"
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace devtest;

namespace {

// Stands in for the resource view: counts WM_RES_CHANGED.
class ViewStub : public QWidget, public CMsgReceiver {
public:
    // The stub registers itself as a message receiver, so when it is the parent of the page, the
    // notices the page sends to its parent arrive in OnMessage.
    ViewStub() : CMsgReceiver(this) {}
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == WM_RES_CHANGED)
            ++m_nResChanged;
        return 0;
    }
    int m_nResChanged = 0;
};

// Address and port are kept as text so that a test can enter what a number could not hold, such as
// an empty port or an address with three fields. The name and user start out acceptable.
struct EditorInput {
    QString name = QStringLiteral("大门");
    QString ip;
    QString port;
    QString user = QStringLiteral("admin");
    QString password;
    QString remark;
};

// Only sets the controls. The dialog checks the values later, in OnOK, or after UpdateData(TRUE)
// when a test calls ValidateParams itself.
void Fill(CAddDeviceDlg& dlg, const EditorInput& in)
{
    dlg.m_edtDevName->setText(in.name);
    dlg.m_ipDev->SetAddress(in.ip);
    dlg.m_edtDevPort->setText(in.port);
    dlg.m_edtUserName->setText(in.user);
    dlg.m_edtPassword->setText(in.password);
    dlg.m_edtRemark->setPlainText(in.remark);
}

class DeviceList : public DevPageTest {
protected:
    // Gives input the editor should accept for device dev. The address and port come from the
    // emulator, so Start() has to run first; a test then changes just the field it is about.
    EditorInput Input(int dev)
    {
        EditorInput in;
        in.ip = QString::fromStdString(m_emu.Address(dev));
        in.port = QString::number(m_emu.Port(dev));
        in.password = QString::fromLatin1(kPassword);
        return in;
    }
    // The editor in add mode run as the page runs it, filled with in and confirmed.
    void AddThroughPage(const EditorInput& in)
    {
        // Registered before AddDevice is called, because that call does not return until the
        // dialog closes. The input is captured by value, so the handler has its own copy when the
        // window appears.
        OnWindow<CAddDeviceDlg>([in](CAddDeviceDlg* dlg) {
            Fill(*dlg, in);
            dlg->OnOK();
            // A refused input leaves the editor open. Cancelling it lets AddDevice return, so the
            // test fails on its own expectations instead of hanging.
            if (dlg->isVisible())
                dlg->EndDialog(IDCANCEL);
        });
        Page()->AddDevice();
    }
};

} // namespace

TEST_F(DeviceList, AddByAddressLogsInBuildsTheKeyAndListsTheChannels)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.61", 0x01, 4)}));
    // The page exists before the device is added, so the row has to come from the add itself and
    // not from the first filling of the list.
    Page();
    EditorInput in = Input(0);
    // The blanks around the name are kept: a name of blanks alone is refused, but this one is
    // listed and stored exactly as typed.
    in.name = QStringLiteral(" 大门 ");
    in.remark = QStringLiteral("东侧");
    AddThroughPage(in);
    // On failure the message shows the texts of the boxes, which tell why the editor refused.
    ASSERT_EQ(m_page->m_listDevice->rowCount(), 1) << BoxTexts(m_boxes).join('|').toStdString();
    // The key is the hardware address as twelve lower-case hex digits followed by the port in
    // decimal, so port 8000 would give 0040485a00018000.
    const QString key = QStringLiteral("0040485a0001%1").arg(m_emu.Port(0));
    EXPECT_EQ(m_page->GetRowDevID(0), key);
    // One entry for each column, in column order. The loop below runs to COLUMN_COUNT, so a new
    // column needs an entry here too.
    const QStringList expected = {QStringLiteral("1"), QStringLiteral(" 大门 "), QStringLiteral("127.0.0.61"),
                                  QString::number(m_emu.Port(0)), QStringLiteral("4"), QStringLiteral("0"),
                                  QStringLiteral("智能人脸IP摄像机"), QStringLiteral("在线")};
    for (int c = 0; c < CDeviceCfgDlg::COLUMN_COUNT; ++c)
        EXPECT_EQ(Cell(0, c), expected[c]) << c;
    // Stored as typed, with its remark.
    std::vector<CDeviceRecord> rows;
    theApp.m_ResStore.GetAllDevices(rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].m_strDevName, QStringLiteral(" 大门 "));
    EXPECT_EQ(rows[0].m_strRemark, QStringLiteral("东侧"));
    EXPECT_EQ(rows[0].m_nAnalogChanNum, 4);
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}

// The address is one stop of the editor between 名称 and 端口: typed over an old one after a Tab
// from 名称, and again after a Shift+Tab from 端口, the typed address is the device added.
TEST_F(DeviceList, AddressTypedOverAnOldOneByTabAndShiftTabAddsThatDevice)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.60.13", 0x04)}));
    EditorInput in = Input(0);
    in.ip = QStringLiteral("127.0.60.12"); // a first try that found nothing
    OnWindow<CAddDeviceDlg>([in](CAddDeviceDlg* dlg) {
        Fill(*dlg, in);
        dlg->activateWindow();
        // Key presses and Tab reach the intended controls only in the active window, so the typing
        // waits for activation.
        if (vtest::WaitFor([dlg] { return dlg->isActiveWindow(); })) {
            // The flag picks the direction. The first pass enters by Tab and replaces .12 with
            // .99; the second enters by Shift+Tab and replaces .99 with .13. Only .13 has a device
            // behind it, so digits left over from an earlier address would make the add fail.
            vtest::TypeThroughAddressStop(dlg->m_edtDevName, dlg->m_ipDev, dlg->m_edtDevPort, false,
                                          QStringLiteral("127.0.60.99"));
            vtest::TypeThroughAddressStop(dlg->m_edtDevName, dlg->m_ipDev, dlg->m_edtDevPort, true,
                                          QStringLiteral("127.0.60.13"));
            // A real click on the OK button, so the typed address has to survive the focus leaving
            // the field as it does for a user.
            QTest::mouseClick(FindCtrl<QPushButton>(dlg, IDOK), Qt::LeftButton);
        } else {
            // Not fatal, so the lines below still close the dialog and AddDevice can return.
            ADD_FAILURE() << "the editor never became the active window";
        }
        if (dlg->isVisible())
            dlg->EndDialog(IDCANCEL);
    });
    Page()->AddDevice();
    ASSERT_EQ(m_page->m_listDevice->rowCount(), 1) << BoxTexts(m_boxes).join('|').toStdString();
    EXPECT_EQ(Cell(0, 2), QStringLiteral("127.0.60.13"));
}

TEST_F(DeviceList, EditorRefusesBadInputAndDuplicatesWithItsTexts)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.62", 0x02), Camera("127.0.0.63", 0x03)}));
    // Device 0 is already listed and serves as the one to collide with. The cases start from
    // device 1, which is free, so its input would be accepted unchanged.
    Listed(0, QStringLiteral("已有"));
    struct Case {
        const char* what;
        // Changes a valid input in place, so that one fault decides which text appears.
        std::function<void(EditorInput&)> change;
        const char* text;
    };
    const Case cases[] = {
        {"blank name", [](EditorInput& i) { i.name = QStringLiteral("   "); }, "添加设备失败(失败原因:设备名不能为空)"},
        {"blank user", [](EditorInput& i) { i.user = QStringLiteral(" "); }, "添加设备失败(失败原因:设备用户名不能为空)"},
        {"port 0", [](EditorInput& i) { i.port = QStringLiteral("0"); }, "添加设备失败(失败原因:设备端口号应在1 - 65535之间)"},
        {"port 65536", [](EditorInput& i) { i.port = QStringLiteral("65536"); },
         "添加设备失败(失败原因:设备端口号应在1 - 65535之间)"},
        {"empty port", [](EditorInput& i) { i.port.clear(); }, "添加设备失败(失败原因:设备端口号应在1 - 65535之间)"},
        {"three fields", [](EditorInput& i) { i.ip = QStringLiteral("127.0.0."); }, "添加设备失败(失败原因:设备IP不完整)"},
        {"zero address", [](EditorInput& i) { i.ip = QStringLiteral("0.0.0.0"); }, "添加设备失败(失败原因:设备IP不合法)"},
        {"name taken", [](EditorInput& i) { i.name = QStringLiteral("已有"); }, "添加设备失败(失败原因:设备名称已存在)"},
        {"same device and port", [](EditorInput& i) { i.ip = QStringLiteral("127.0.0.62"); },
         "添加设备失败(失败原因:该设备已存在)"},
        {"wrong password", [](EditorInput& i) { i.password = QStringLiteral("nope"); },
         "添加设备失败(失败原因:设备不在线或参数不正确)"},
        {"nobody listening", [](EditorInput& i) { i.port = QString::number(emutest::DeadPort()); },
         "添加设备失败(失败原因:设备不在线或参数不正确)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.Clear();
        EditorInput in = Input(1);
        // The address of device 0 alone would not be a duplicate; its port has to match too. It is
        // set here because the change functions capture nothing and cannot ask the emulator.
        if (std::string(c.what) == "same device and port")
            in.port = QString::number(m_emu.Port(0));
        c.change(in);
        // The dialog runs without a modal loop: EnsureInitDialog creates its controls, after which
        // they can be filled and OnOK called directly.
        CAddDeviceDlg dlg;
        dlg.EnsureInitDialog();
        Fill(dlg, in);
        dlg.OnOK();
        EXPECT_EQ(BoxTexts(m_boxes), QStringList{QString::fromUtf8(c.text)});
        // A refusal must leave nothing behind: no device in the dialog, and still one device both
        // in the manager and in the store.
        EXPECT_FALSE(dlg.GetDevice());
        EXPECT_EQ(CDeviceManager::GetInstance()->GetAllDevices().size(), 1u);
        std::vector<CDeviceRecord> rows;
        theApp.m_ResStore.GetAllDevices(rows);
        EXPECT_EQ(rows.size(), 1u);
    }
    // A name differing only in case is another name; port 65535 and 1 pass the check.
    for (const char* port : {"1", "65535"}) {
        CAddDeviceDlg dlg;
        dlg.EnsureInitDialog();
        EditorInput in = Input(1);
        in.port = QString::fromLatin1(port);
        Fill(dlg, in);
        // Moves the contents of the controls into the dialog's variables, which OnOK is not here
        // to do. Calling only ValidateParams keeps the login out of it, so nothing has to listen
        // on ports 1 and 65535.
        dlg.UpdateData(TRUE);
        m_boxes.Clear();
        EXPECT_TRUE(dlg.ValidateParams()) << port;
    }
    m_boxes.Clear();
    CAddDeviceDlg dlg;
    dlg.EnsureInitDialog();
    EditorInput in = Input(1);
    in.name = QStringLiteral("已有").toUpper() + QStringLiteral("X");
    Fill(dlg, in);
    // The name 已有X merely begins with the taken name, so the add goes through and the device count
    // rises to 2.
    dlg.OnOK();
    EXPECT_TRUE(dlg.GetDevice());
    EXPECT_EQ(CDeviceManager::GetInstance()->GetAllDevices().size(), 2u);
}

TEST_F(DeviceList, ModifyChangesNameAndRemarkOnlyAndAFailedStoreKeepsTheOldValues)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.64", 0x04), Camera("127.0.0.65", 0x05)}));
    // Kept so that the live device can be compared as well as the row and the stored record; all
    // three have to agree after an edit.
    CDevicePtr dev = Listed(0, QStringLiteral("一号"));
    // Supplies the taken name for the first attempt in the editor.
    Listed(1, QStringLiteral("二号"));
    Page();
    Select(0);
    OnWindow<CAddDeviceDlg>([](CAddDeviceDlg* dlg) {
        // Address and account are fixed; the password shows masked.
        EXPECT_FALSE(dlg->m_ipDev->isEnabled());
        EXPECT_FALSE(dlg->m_edtPassword->isEnabled());
        EXPECT_EQ(dlg->m_edtPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dlg->m_edtPassword->text(), QString::fromLatin1(kPassword));
        EXPECT_TRUE(dlg->m_btnShowOnlineDev->isHidden());
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("编辑设备"));
        dlg->m_edtDevName->setText(QStringLiteral("二号"));
        dlg->OnOK();   // taken by the other device
        // The refused OnOK left the dialog open, so the same run corrects the name and confirms
        // again. That is why just one box is expected afterwards.
        dlg->m_edtDevName->setText(QStringLiteral("正门"));
        dlg->m_edtRemark->setPlainText(QStringLiteral("新备注"));
        dlg->OnOK();
    });
    m_page->ModifyDevice();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("修改设备失败(失败原因:设备名称已存在)")});
    EXPECT_EQ(Cell(0, 1), QStringLiteral("正门"));
    EXPECT_EQ(dev->GetRemark(), QStringLiteral("新备注"));
    std::vector<CDeviceRecord> rows;
    theApp.m_ResStore.GetAllDevices(rows);
    EXPECT_EQ(rows[0].m_strDevName, QStringLiteral("正门"));

    // The store refuses: the box tells, the listed device and its row keep their values.
    ExecOnStore("CREATE TRIGGER fail_update_device BEFORE UPDATE ON Device BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    m_boxes.Clear();
    OnWindow<CAddDeviceDlg>([](CAddDeviceDlg* dlg) {
        dlg->m_edtDevName->setText(QStringLiteral("侧门"));
        dlg->OnOK();
        // After a failed write the editor stays open, so it has to be cancelled here for
        // ModifyDevice to return.
        EXPECT_TRUE(dlg->isVisible());
        dlg->EndDialog(IDCANCEL);
    });
    m_page->ModifyDevice();
    // Dropped before the checks, so a failing expectation cannot leave the store refusing updates.
    ExecOnStore("DROP TRIGGER fail_update_device;");
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("修改设备失败(失败原因:数据操作出错)")});
    // The new name must not reach the device before the store has accepted it, or the list and the
    // store would disagree.
    EXPECT_EQ(dev->GetDevName(), QStringLiteral("正门"));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("正门"));
}

TEST_F(DeviceList, DeleteRemovesEveryPointOfTheDeviceAndRenumbers)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.66", 0x06), Camera("127.0.0.67", 0x07)}));
    CDevicePtr a = Listed(0, QStringLiteral("甲"));
    CDevicePtr b = Listed(1, QStringLiteral("乙"));
    CRgnUnitManager* tree = CRgnUnitManager::GetInstance();
    // The tree has region 1 at the top with points 2 and 3 of the first device and point 4 of the
    // second below it, so deleting the first device must take exactly 2 and 3.
    ASSERT_TRUE(tree->AddRgnUnit(MakeRegion(1, -1, QStringLiteral("大楼"))));
    // Channel 9 is past what the device reports now: its point goes all the same.
    ASSERT_TRUE(tree->AddRgnUnit(MakeChannel(2, 1, a->GetDevID(), 1, QStringLiteral("甲1"))));
    ASSERT_TRUE(tree->AddRgnUnit(MakeChannel(3, 1, a->GetDevID(), 9, QStringLiteral("甲9"))));
    ASSERT_TRUE(tree->AddRgnUnit(MakeChannel(4, 1, b->GetDevID(), 1, QStringLiteral("乙1"))));
    // Drops the test's own reference, so the deletion is not tried with an outside holder keeping
    // the device alive. The other device is kept because its ID is needed later.
    a = nullptr;
    ViewStub view;
    view.resize(1100, 600);
    // Made by hand instead of through Page(), since the parent has to be the stub for the change
    // notices to be counted.
    m_page = std::make_unique<CDeviceCfgDlg>();
    ASSERT_TRUE(m_page->Create(&view));
    m_page->setGeometry(0, 0, 1100, 600);
    view.show();
    m_page->show();

    // Cancel keeps everything.
    Select(0);
    // Answers the next question box with Cancel. The later deletions queue nothing and are
    // expected to go through on the recorder's default answer.
    m_boxes.QueueAnswer(IDCANCEL);
    m_page->DelDevice();
    EXPECT_EQ(m_page->m_listDevice->rowCount(), 2);
    ASSERT_EQ(m_boxes.Boxes().size(), 1);
    EXPECT_EQ(m_boxes.Boxes()[0].text,
              QStringLiteral("确定要删除设备'甲 (127.0.0.66:%1)'吗?").arg(m_emu.Port(0)));
    EXPECT_EQ(m_boxes.Boxes()[0].type, UINT(0x21));

    m_page->DelDevice();
    EXPECT_EQ(m_page->m_listDevice->rowCount(), 1);
    // Renumbering writes the number with a leading blank, whereas a newly added row shows plain
    // "1".
    EXPECT_EQ(Cell(0, 0), QStringLiteral(" 1"));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("乙"));
    EXPECT_FALSE(tree->GetRgnUnitByID(2));
    EXPECT_FALSE(tree->GetRgnUnitByID(3));
    EXPECT_TRUE(tree->GetRgnUnitByID(4));
    // The point has to be gone from the store as well as from the tree, or it would come back when
    // the tree is next loaded.
    EXPECT_FALSE(theApp.m_ResStore.IsRgnUnitExists(3));
    // The notice may arrive after DelDevice has returned, so the count is awaited and not read at
    // once.
    EXPECT_TRUE(WaitFor([&] { return view.m_nResChanged == 1; }));

    // A device the store will not let go: shown, and the row stays.
    ExecOnStore("CREATE TRIGGER fail_del_device BEFORE DELETE ON Device BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    m_boxes.Clear();
    // The selected row was deleted above, so the remaining one has to be selected before the next
    // operation.
    Select(0);
    m_page->DelDevice();
    ExecOnStore("DROP TRIGGER fail_del_device;");
    // The confirmation question is recorded too and comes first, so only the last box is compared.
    EXPECT_EQ(BoxTexts(m_boxes).last(), QStringLiteral("删除设备失败(失败原因:数据操作出错)"));
    EXPECT_EQ(m_page->m_listDevice->rowCount(), 1);
    // A device the store still holds must stay in the manager, or it would vanish from the list
    // only until the next start.
    EXPECT_TRUE(CDeviceManager::GetInstance()->GetDeviceByID(b->GetDevID()));

    // A device without points tells nobody; a row added later counts on.
    m_boxes.Clear();
    m_page->DelDevice();
    EXPECT_EQ(m_page->m_listDevice->rowCount(), 0);
    // Waits for the second notice and then empties the message queue, so a surplus notice would
    // show as 3 instead of going unseen. The failed and the successful deletion of this device
    // together add one.
    WaitFor([&] { return view.m_nResChanged >= 2; });
    vtest::DeliverQueued();
    EXPECT_EQ(view.m_nResChanged, 2);   // b had point 4
    // The view is a local variable and dies when the test returns, before TearDown runs. The page
    // must go first, or m_page would outlive its parent.
    m_page.reset();
}

TEST_F(DeviceList, OperationsWithoutSelectionAskForOneAndTheMenuGreysAllButAdd)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.68", 0x08)}));
    Listed(0, QStringLiteral("甲"));
    Page();
    // One device is listed but not selected, so the operations are refused for the missing
    // selection and not for an empty list.
    m_page->m_listDevice->clearSelection();
    // Every operation that needs a device is here, and each must show the same single box and do
    // nothing further.
    const std::function<void()> ops[] = {
        [&] { m_page->ModifyDevice(); },      [&] { m_page->DelDevice(); },
        [&] { m_page->RefreshSelDevice(); },  [&] { m_page->FortifyDevice(); },
        [&] { m_page->RemoteCfgSelDevice(); }, [&] { m_page->IntelCfgSelDevice(); },
        [&] { m_page->ImportIntelRuleCfg(); }, [&] { m_page->ExportIntelRuleCfg(); },
        [&] { m_page->UpGradeDevice(); },
    };
    for (const auto& op : ops) {
        m_boxes.Clear();
        op();
        EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("请先选择要进行操作的设备")});
    }
    // Right click below the last row.
    m_page->OnRClickDeviceList(QPoint(10, m_page->m_listDevice->viewport()->height() - 5));
    for (QAction* a : m_page->GetPopup()->actions()) {
        if (a->isSeparator())
            continue;
        // Adding needs no row, so it alone stays enabled.
        EXPECT_EQ(a->isEnabled(), GetCtrlId(a) == CDeviceCfgDlg::ID_ADD_DEVICE) << a->text().toStdString();
    }
    m_page->GetPopup()->hide();
    // On a row every item is there, and the arm item says what it will do.
    const QRect row0 = m_page->m_listDevice->visualItemRect(m_page->m_listDevice->item(0, 1));
    // The centre of the row's name cell, so this time the click falls on a device.
    m_page->OnRClickDeviceList(row0.center());
    for (QAction* a : m_page->GetPopup()->actions())
        EXPECT_TRUE(a->isSeparator() || a->isEnabled());
    // The device was listed without being armed, so the item offers arming.
    EXPECT_EQ(m_page->GetMenuAction(CDeviceCfgDlg::ID_FORTIFY)->text(), QStringLiteral("设备布防"));
    m_page->GetPopup()->hide();
}

// The toolbar lies in the 29-pixel strip above the list: nothing covers a button, and each caption
// stands in the middle of its button, clear of the lower edge (also after the arm button changes).
TEST_F(DeviceList, ToolbarButtonsLieUncoveredInTheStripWithTheirCaptionsCentred)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.69", 0x09)}));
    Listed(0, QStringLiteral("甲"));
    Page();
    m_host->resize(1300, 600);   // wide enough for the whole toolbar
    m_page->setGeometry(0, 0, 1300, 600);
    const int listTop = m_page->m_listDevice->geometry().top();
    EXPECT_EQ(listTop, 29);
    const int ids[] = {CDeviceCfgDlg::IDC_BTN_ADD_DEVICE, CDeviceCfgDlg::IDC_BTN_MODIFY_DEVICE,
                       CDeviceCfgDlg::IDC_BTN_DEL_DEVICE, CDeviceCfgDlg::IDC_BTN_REFRESH,
                       CDeviceCfgDlg::IDC_BTN_FORTIFY,    CDeviceCfgDlg::IDC_BTN_REMOTE_CFG,
                       CDeviceCfgDlg::IDC_BTN_INTEL_CFG,  CDeviceCfgDlg::IDC_BTN_IMPORT_CFG,
                       CDeviceCfgDlg::IDC_BTN_EXPORT_CFG, CDeviceCfgDlg::IDC_BTN_UPGRADE};
    // Run twice because arming changes the caption of one button, which could shift or resize what
    // was in place before.
    auto check = [&](const char* when) {
        for (int id : ids) {
            CButtonST* b = m_page->GetButton(id);
            const std::string what = b->GetCaptionText().toStdString() + " " + when;
            const QRect g = b->geometry();
            EXPECT_GE(g.top(), 0) << what;
            EXPECT_LE(g.top() + g.height(), listTop) << what;
            // Probes three points along the lower edge, where the list would overlap first. For a
            // button 80 wide and 27 high they are (1,25), (40,26) and (78,25). childAt returns the
            // topmost child, so a widget lying over the button would be returned in its place.
            for (const QPoint at : {QPoint(1, g.height() - 2), QPoint(g.width() / 2, g.height() - 1),
                                    QPoint(g.width() - 2, g.height() - 2)})
                EXPECT_EQ(m_page->childAt(g.topLeft() + at), b) << what << " at " << at.x() << "," << at.y();
            const QRect caption = b->GetCaptionRect();
            EXPECT_TRUE(b->rect().contains(caption)) << what;
            // Top plus bottom is twice the middle, so a difference of 2 allows the caption to be
            // one pixel off centre. A caption from 6 to 20 in a button from 0 to 26 gives 26
            // against 26, exactly centred.
            EXPECT_LE(std::abs((caption.top() + caption.bottom()) - (b->rect().top() + b->rect().bottom())), 2) << what;
        }
    };
    check("at start");
    Select(0);
    // Arms the device, which turns the button's caption into the one for disarming.
    m_page->FortifyDevice();
    EXPECT_EQ(m_page->GetButton(CDeviceCfgDlg::IDC_BTN_FORTIFY)->GetCaptionText(), QStringLiteral("设备撤防"));
    check("armed");
}

TEST_F(DeviceList, ArmAndDisarmSetTheOperatorFlagAndTheStatusColumnFollowsTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.69", 0x09)}));
    // A shorter reconnect interval than the 1000 put back at the end, so the return of the device
    // is seen sooner.
    ZOLT_SetReconnect(100, TRUE);
    // The device library's reports reach the device as the main window passes them on.
    ZOLT_SetExceptionCallBack_V30(
        [](uint32_t type, int32_t, int32_t, void*) {
            for (const CDevicePtr& d : CDeviceManager::GetInstance()->GetAllDevices()) {
                if (type == ZOLT_EXCEPTION_ALARM_RECONNECT)
                    d->SetReconnecting(TRUE);
                else if (type == ZOLT_EXCEPTION_ALARM_RECONNECT_OK)
                    d->SetReconnecting(FALSE);
            }
        },
        nullptr);
    CDevicePtr dev = Listed(0, QStringLiteral("甲"));
    Page();
    Select(0);
    // The same call arms and disarms, depending on the present state. Here it arms, and near the
    // end of the test it disarms.
    m_page->FortifyDevice();
    // An alarm handle of -1 means not armed.
    EXPECT_NE(dev->GetAlarmHandle(), -1);
    EXPECT_FALSE(dev->IsOperatorDisarmed());
    EXPECT_EQ(Cell(0, 7), QStringLiteral("布防"));
    EXPECT_EQ(m_page->GetButton(CDeviceCfgDlg::IDC_BTN_FORTIFY)->toolTip(), QStringLiteral("设备撤防"));

    // Posts the page's own status timer message, so the column is refreshed on demand and the test
    // does not depend on the timer's interval.
    auto tick = [&] { PostMessage(m_page->GetSafeHwnd(), WM_TIMER, CDeviceCfgDlg::TIMER_DEV_STATUS, 0); };
    m_emu.SetOnline(0, false);
    EXPECT_TRUE(WaitFor([&] {
        // Posted again on each try, because an earlier refresh may have run before the library
        // reported the lost connection.
        tick();
        return Cell(0, 7) == QStringLiteral("重连中...");
    }));
    // Only the status column moves.
    EXPECT_EQ(Cell(0, 1), QStringLiteral("甲"));
    // The status must go back to armed by itself: nothing arms the device again after the
    // reconnect.
    m_emu.SetOnline(0, true);
    EXPECT_TRUE(WaitFor([&] {
        tick();
        return Cell(0, 7) == QStringLiteral("布防");
    }));

    m_page->FortifyDevice();
    EXPECT_EQ(dev->GetAlarmHandle(), -1);
    // Set only by the operator's own disarming; it was false while armed, even though the handle
    // alone would tell the two states apart.
    EXPECT_TRUE(dev->IsOperatorDisarmed());
    EXPECT_EQ(Cell(0, 7), QStringLiteral("在线"));
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
    // The callback and the interval belong to the library and not to this fixture, so both are put
    // back before the next test.
    ZOLT_SetExceptionCallBack_V30(nullptr, nullptr);
    ZOLT_SetReconnect(1000, TRUE);
}

TEST_F(DeviceList, RuleEntriesAskForTheAnalyticsRightAndRemoteConfigurationForItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(Start({FaceServer("127.0.0.70", 0x0a, 1)}));
    Listed(0, QStringLiteral("服务器"));
    Page();
    Select(0);
    struct Case {
        const char* what;
        // The refused cases hold every right except the one concerned, so no other right can stand
        // in for it. The allowed ones hold only USER_RIGHT_INTEL_CFG, which shows that it is
        // enough by itself.
        int rightsHeld;
        std::function<void()> op;
        const char* refusal;   // null: the right is there and the entry goes on
    };
    vfilechooser::CScript files;   // every file dialog is cancelled
    const Case cases[] = {
        {"analytics resources", USER_RIGHT_ALL & ~USER_RIGHT_INTEL_CFG, [&] { m_page->IntelCfgSelDevice(); },
         "智能配置失败(失败原因:当前用户无此权限)"},
        {"rule import", USER_RIGHT_ALL & ~USER_RIGHT_INTEL_CFG, [&] { m_page->ImportIntelRuleCfg(); },
         "智能配置失败(失败原因:当前用户无此权限)"},
        {"rule export", USER_RIGHT_ALL & ~USER_RIGHT_INTEL_CFG, [&] { m_page->ExportIntelRuleCfg(); },
         "智能配置失败(失败原因:当前用户无此权限)"},
        {"remote configuration", USER_RIGHT_ALL & ~USER_RIGHT_REMOTE_CFG, [&] { m_page->RemoteCfgSelDevice(); },
         "远程配置失败(失败原因:当前用户无此权限)"},
        {"rule export allowed", USER_RIGHT_INTEL_CFG, [&] { m_page->ExportIntelRuleCfg(); }, nullptr},
        {"rule import allowed", USER_RIGHT_INTEL_CFG, [&] { m_page->ImportIntelRuleCfg(); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUser user;
        user.SetUserName(QStringLiteral("op"));
        user.m_nPriviledge = c.rightsHeld;
        CUserManager::SetCurUser(user);
        m_boxes.Clear();
        // The script lives through the whole loop and its requests add up, so each case compares
        // against the count before its own call.
        const int asked = files.Requests().size();
        c.op();
        if (c.refusal) {
            EXPECT_EQ(BoxTexts(m_boxes), QStringList{QString::fromUtf8(c.refusal)});
            // No file dialog may open on a refusal: the right is checked before the user is asked
            // for a file.
            EXPECT_EQ(files.Requests().size(), asked);
        } else {
            // The rule file dialog asked for its file (and was cancelled).
            EXPECT_TRUE(m_boxes.Boxes().isEmpty());
            EXPECT_EQ(files.Requests().size(), asked + 1);
        }
    }
}

TEST_F(DeviceList, AnalyticsResourcesOpenTheRuleLibraryWindowForTheRowsDevice)
{
    ASSERT_NO_FATAL_FAILURE(Start({Camera("127.0.0.77", 0x17)}));
    CDevicePtr dev = Listed(0, QStringLiteral("甲"));
    Page();
    Select(0);
    // The expectations in the handler run only if the window appears; without this flag the test
    // would pass when nothing opened.
    bool opened = false;
    OnWindow<CIntelCfgDlg>([&](CIntelCfgDlg* dlg) {
        opened = true;
        // The window has to open for the device as a whole, not for one of its channels, and carry
        // the ID of the selected row's device.
        EXPECT_FALSE(dlg->m_bChanMode);
        EXPECT_EQ(dlg->m_strDevID, dev->GetDevID());
        EXPECT_EQ(dlg->LastBindResult(), 1);
        // Closes the dialog so that IntelCfgSelDevice, which waits for it, can return.
        dlg->EndDialog(IDOK);
    });
    m_page->IntelCfgSelDevice();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(m_boxes.Boxes().isEmpty()) << BoxTexts(m_boxes).join('|').toStdString();
}
