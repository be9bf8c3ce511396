// The rule library frame without devices: texts of errors, device-type predicates, the exports'
// records and checks, the skinned box, the tips window, buttons, lists and pictures.
#include "Buttons.h"
#include "CustomDrawDlg.h"
#include "ErrorText.h"
#include "IChanCfgDlg.h"
#include "IntelCustomDlg.h"
#include "ListCtrls.h"
#include "Picture.h"
#include "Predicates.h"
#include "RsSkin.h"
#include "RulesmithDlg.h"
#include "Tips.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <vector>

using namespace rulestest;

namespace {

// Restores the library-wide facts the predicates read.
struct FactsGuard {
    // Also on entry: a test may bind a device and change the facts halfway.
    FactsGuard() { Reset(); }
    ~FactsGuard() { Reset(); }
    // Language 2052 is selected again on entry and on exit because the export tests switch it by
    // the record's index, while other tests compare with Chinese texts.
    static void Reset()
    {
        rulestest::ResetLibraryState();
        g_QmrStrSrc.fSetLangue(2052);
    }
};

} // namespace

// Each code goes through three lookups that differ in what they do without a text of their own.
// ErrorTextAt answers an empty string, SdkErrorText falls back to the general save failure, and
// CfgResultText does the same but answers nothing for 0.
TEST(ErrorTexts, ThreeWaysToTurnAnErrorIntoText)
{
    g_QmrStrSrc.fSetLangue(2052);
    FillErrorTextArray();
    struct Case {
        std::int64_t error;
        QString array, sdk, cfg;
    };
    const QString saveFailed = QStringLiteral("保存失败！");
    // The gaps matter as much as the entries. Code 312 lies between codes with texts and still
    // gets the general failure from both functions, and 314 has a text in SdkErrorText but not in
    // CfgResultText.
    const std::vector<Case> cases = {
        {0, QStringLiteral("没有错误"), QStringLiteral("没有错误"), QString()},
        {1, QStringLiteral("（用户名密码错误）"), QStringLiteral("（用户名密码错误）"), saveFailed},
        {13, QStringLiteral("（无此权限）"), QStringLiteral("（无此权限）"), QStringLiteral("设备用户无此权限！")},
        {23, QStringLiteral("（服务器不支持）"), QStringLiteral("（服务器不支持）"), saveFailed},
        {82, QStringLiteral("（导入参数时软件版本不匹配）"), QStringLiteral("（导入参数时软件版本不匹配）"), saveFailed},
        {86, QStringLiteral("(超出最大的ip接入通道数)"), QStringLiteral("(超出最大的ip接入通道数)"), saveFailed},
        {90, QString(), saveFailed, saveFailed},
        {93, QStringLiteral("取消标定冲突"), QStringLiteral("取消标定冲突"), saveFailed},
        {200, QString(), saveFailed, saveFailed},
        {300, QString(), QStringLiteral("配置ID不合理！"), QStringLiteral("配置ID不合理！")},
        {310, QString(), QStringLiteral("没有设置进入区域！"), QStringLiteral("没有设置进入区域！")},
        {312, QString(), saveFailed, saveFailed},
        {314, QString(), QStringLiteral("车道和数据规则冲突！"), saveFailed},
        {315, QString(), QStringLiteral("不支持的事件类型"), saveFailed},
        {316, QString(), QStringLiteral("车道没有方向！"), saveFailed},
        {317, QString(), QStringLiteral("尺寸过滤器不符合要求 errorID"), saveFailed},
        {1000, QString(), saveFailed, saveFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorTextAt(c.error), c.array) << c.error;
        EXPECT_EQ(SdkErrorText(std::uint32_t(c.error)), c.sdk) << c.error;
        EXPECT_EQ(CfgResultText(int(c.error)), c.cfg) << c.error;
    }
    // A negative code is checked outside the table because the loop casts to unsigned for
    // SdkErrorText, where -1 would become 4294967295.
    EXPECT_EQ(ErrorTextAt(-1), QString());
}

TEST(Predicates, DeviceTypeSets)
{
    FactsGuard guard;
    // Type 66 is refused here although ExpectVcaType answers 5 for it just below, so one predicate
    // cannot stand in for the other.
    EXPECT_FALSE(IsAtmDevice(66));
    g_dwDevType = 66;
    EXPECT_EQ(ExpectVcaType(), 5);
    const std::pair<std::uint32_t, int> expect[] = {{61, 5}, {178, 5}, {110, 6}, {114, 7}, {115, 8}, {177, 9}, {70, 3}, {64, 3}};
    for (auto [type, vca] : expect) {
        g_dwDevType = type;
        EXPECT_EQ(ExpectVcaType(), vca) << type;
    }
    g_dwDevType = 70;
    // Type 70 gave 3 in the table above. With this ability byte set the same type gives 9, so the
    // ability overrides the answer by type.
    g_byVcaAbility[13] = 1;
    EXPECT_EQ(ExpectVcaType(), 9);
    EXPECT_TRUE(IsLFTrackDevice(62));
    EXPECT_FALSE(IsLFTrackDevice(65));
    // Type 62 passes without the flag, while 65 passes once 0x200 is set. The flag has to come
    // after the refusal above, or that check would fail.
    g_dwVcaAbilityFlags = 0x200;
    EXPECT_TRUE(IsLFTrackDevice(65));
    EXPECT_TRUE(IsStreamSourceDevice(177));
    EXPECT_FALSE(IsStreamSourceDevice(70));
}

TEST(Predicates, ChannelFacts)
{
    FactsGuard guard;
    // Nothing bound yet.
    EXPECT_FALSE(IsAtmPanelChannel());
    EXPECT_FALSE(IsAtmFaceChannel());
    // The type alone is set here and the mode is still the one the reset left, which is not enough
    // for face mode.
    g_dwDevType = 178;
    EXPECT_FALSE(IsAtmFaceMode());
    // Calibration: the ability bit, ATM devices in surround mode only, never on 110 or 177.
    g_byChanVcaAbility[10] = 1;
    struct Case {
        std::uint32_t type;
        int mode;
        bool calib;
    };
    const Case cases[] = {{61, 0, false}, {61, 1, true}, {61, 2, false}, {70, 0, true}, {110, 0, false}, {177, 0, false}};
    // The ability byte stays 1 through the whole loop, so type and mode alone decide each row.
    // Type 61 runs through modes 0, 1 and 2 and passes in mode 1.
    for (const Case& c : cases) {
        g_dwDevType = c.type;
        g_nVcaMode = c.mode;
        EXPECT_EQ(IsSupportCalibration(), c.calib) << c.type << " " << c.mode;
    }
    // Type 70 in mode 0 passed in the table with the byte at 1. The last row left the mode at 0,
    // so the refusal below comes from the cleared byte.
    g_byChanVcaAbility[10] = 0;
    g_dwDevType = 70;
    EXPECT_FALSE(IsSupportCalibration());
    // The device type is still 70 at this point, so the channel's own type 5 and mode 0 are enough
    // to make it a panel channel.
    g_nVcaType = 5;
    g_nVcaMode = 0;
    EXPECT_TRUE(IsAtmPanelChannel());
    g_dwDevType = 61;
    g_nVcaMode = 2;
    EXPECT_FALSE(IsAtmFaceMode()); // 61 is not among the face-mode types
    // The mode stays 2 from the check before, so the change of type alone turns the answer.
    g_dwDevType = 67;
    EXPECT_TRUE(IsAtmFaceMode());
}

TEST(Predicates, ResolutionCodesAndTextHelpers)
{
    struct Case {
        int code, w, h;
    };
    // Codes 15, 23, 26, 34 and 255 answer 352 x 288, the same as code 5. A caller therefore cannot
    // tell such a code from 5 by the size it gets.
    const Case cases[] = {{0, 528, 384},  {3, 704, 576},    {5, 352, 288},    {15, 352, 288}, {19, 1280, 720},
                          {23, 352, 288}, {26, 352, 288},   {27, 1920, 1080}, {33, 2448, 800}, {34, 352, 288},
                          {255, 352, 288}};
    for (const Case& c : cases) {
        // Both start at 0 so that a code for which the function wrote nothing would show up as a
        // mismatch.
        int w = 0, h = 0;
        ResolutionOfCode(c.code, w, h);
        EXPECT_EQ(w, c.w) << c.code;
        EXPECT_EQ(h, c.h) << c.code;
    }
    // The array is full and has no terminating zero, so the length must stop at the given size;
    // reading on for a zero would leave the array.
    const char full[16] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6'};
    EXPECT_EQ(CIChanCfgDlg::charlen_s(full, 16), 16u);
    // The zero inside the literal ends the text at 2, although 5 bytes may be looked at.
    EXPECT_EQ(CIChanCfgDlg::charlen_s("ab\0cd", 5), 2u);
    EXPECT_EQ(CIChanCfgDlg::charlen_s(nullptr, 5), 0u);
    QString s;
    CIChanCfgDlg::chartostr_s(s, full, 16);
    EXPECT_EQ(s, QStringLiteral("1234567890123456"));
    g_QmrStrSrc.fSetLangue(2052);
    EXPECT_EQ(GetWeekdayText(s, 0), QStringLiteral("星期一"));
    EXPECT_EQ(GetWeekdayText(s, 6), QStringLiteral("星期日"));
    // Days count from Monday as 0 to Sunday as 6. Index 7 gives an empty text, not the Sunday text
    // fetched just before.
    EXPECT_EQ(GetWeekdayText(s, 7), QString());
    EXPECT_TRUE(VersionAtLeast(QStringLiteral("2.3.1"), "2.3.1"));
    EXPECT_FALSE(VersionAtLeast(QStringLiteral("2.2.9"), "2.3.1"));
    EXPECT_FALSE(VersionAtLeast(QStringLiteral("2.10.0"), "2.3.1")); // compared as text
    EXPECT_FALSE(VersionAtLeast(QString(), "1.0.0"));
}

TEST(Exports, CreateChecksTheAreaAndKeepsTheFirstWindows)
{
    FactsGuard guard;
    QWidget host;
    host.resize(800, 800);
    vmsgbox::CRecorder boxes;
    // The area must be at least 728 x 690. Each refusal below misses it by one pixel in one
    // direction, and the same host then accepts the exact size.
    CCreateWndInfo small = HostRecord(&host, 727, 690);
    EXPECT_EQ(ZOLT_CreateWnd(&small), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("分辨率不支持"));
    small = HostRecord(&host, 728, 689);
    EXPECT_EQ(ZOLT_CreateWnd(&small), 0);
    EXPECT_EQ(ZOLT_CreateWnd(nullptr), 0);

    CCreateWndInfo ok = HostRecord(&host, 728, 690);
    ASSERT_EQ(ZOLT_CreateWnd(&ok), 1);
    ASSERT_NE(g_pChanCfgDlg, nullptr);
    ASSERT_NE(g_pRulesmithDlg, nullptr);
    EXPECT_FALSE(g_pChanCfgDlg->isVisible());
    EXPECT_EQ(g_pChanCfgDlg->parentWidget(), &host);
    // The pointer is kept to prove that the second call leaves the same dialog in place, not a new
    // one of the same kind.
    QWidget* chan = g_pChanCfgDlg;
    // A second call keeps windows and language.
    CCreateWndInfo english = HostRecord(&host, 728, 690, 1);
    EXPECT_EQ(ZOLT_CreateWnd(&english), 1);
    EXPECT_EQ(g_pChanCfgDlg, chan);
    EXPECT_EQ(g_QmrStrSrc.GetLangue(), 2052);
    // Without a device: binding is refused.
    EXPECT_EQ(ZOLT_SetChanRulesmith(nullptr), 0);
    // Destroying also clears the global dialog pointer and the created flag, and the binding call
    // below is then refused for want of windows.
    EXPECT_EQ(ZOLT_DestroyDlg(1), 1);
    EXPECT_EQ(g_pChanCfgDlg, nullptr);
    EXPECT_FALSE(g_bWndCreated);
    EXPECT_EQ(ZOLT_SetRulesmith(nullptr), 0); // no windows
}

TEST(Exports, LanguageIndex)
{
    FactsGuard guard;
    QWidget host;
    struct Case {
        int index;
        std::uint16_t lang;
        bool other;
    };
    // Index 3 falls back to 1033, which index 1 also selects. g_bOtherLang is what tells the
    // fallback from a real choice of 1033.
    const Case cases[] = {{0, 2052, false}, {1, 1033, false}, {2, 1028, false}, {10, 1046, false}, {3, 1033, true}};
    for (const Case& c : cases) {
        CCreateWndInfo rec = HostRecord(&host, 728, 690, c.index);
        ASSERT_EQ(ZOLT_CreateWnd(&rec), 1);
        EXPECT_EQ(g_QmrStrSrc.GetLangue(), c.lang) << c.index;
        EXPECT_EQ(g_bOtherLang, c.other) << c.index;
        // The windows must go before the next round, because a create call on existing windows
        // keeps their language and the next index would have no effect.
        ZOLT_DestroyDlg(1);
    }
}

TEST(Exports, InitAndCleanupStayBalanced)
{
    // The host holds its own reference; the library's teardown must leave it working.
    ASSERT_TRUE(ZOLT_Init());
    QWidget host;
    CCreateWndInfo rec = HostRecord(&host);
    // Three creates are followed by a single destroy. Repeated creates keep the first windows, so
    // they must not upset the count of initialisations the host relies on.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ZOLT_CreateWnd(&rec), 1);
    ZOLT_DestroyDlg(1);
    // Still initialised: a call fails for its own reason, not for a missing initialisation.
    EXPECT_FALSE(ZOLT_Logout_V30(12345));
    EXPECT_NE(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_NOINIT));
    ZOLT_Cleanup();
}

TEST(Exports, StreamInfoKeepsEncodersAndDecodersInOrder)
{
    // The block is a 12-byte head followed by entries of 760 bytes, so entry 2 starts at 12 + 2 *
    // 760 = 1532.
    std::vector<std::uint8_t> info(RS_STREAMSRCINFO_SIZE, 0);
    info[4] = 1;
    // Types 1 and 2 are kept, 0 and 3 are passed over. Entries 1 and 3 thus become rows 0 and 1 of
    // the table, in the order they came.
    const std::uint8_t types[] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        std::uint8_t* e = info.data() + 12 + 760 * i;
        e[0] = types[i];
        e[1] = std::uint8_t(4 + i);
        e[3] = std::uint8_t(10 + i);
        // The last address has 18 characters and the copy takes 16, which fills the field without
        // a terminating zero. The table must cut it to 15 and end it itself.
        const std::string address = i == 3 ? "192.168.100.200.55" : "10.0.0." + std::to_string(i);
        std::memcpy(e + 8, address.data(), std::min<std::size_t>(address.size(), 16));
        // The port is stored low byte first: 0x40 and 0x1F make 0x1F40, which is 8000.
        e[440] = 0x40;
        e[441] = 0x1F;
        e[737] = 1;
    }
    EXPECT_EQ(ZOLT_SetStreamInfo(info.data()), 1);
    const StreamSrcTable& t = g_struStreamSrcTable;
    ASSERT_EQ(t.nCount, 2);
    EXPECT_EQ(t.byDecoderData, 1);
    EXPECT_STREQ(t.sAddress[0], "10.0.0.1");
    EXPECT_EQ(t.byType[0], 1);
    EXPECT_EQ(t.byType[1], 2);
    EXPECT_STREQ(t.sAddress[1], "192.168.100.200"); // cut to 15 characters
    EXPECT_EQ(t.dwPort[1], 8000u);
    EXPECT_EQ(t.byChanNum[1], 7);
    // A null block is refused and also empties the table, so the sources of an earlier call do not
    // linger. The reference t still names the same global table.
    EXPECT_EQ(ZOLT_SetStreamInfo(nullptr), 0);
    EXPECT_EQ(g_struStreamSrcTable.nCount, 0);
    EXPECT_EQ(ZOLT_SetShowRuleTab(0x1234501), 1);
    EXPECT_EQ(g_bShowRuleTab, 1);
    // The flag is library-wide and this test has no guard to restore it, so it is put back by
    // hand.
    ZOLT_SetShowRuleTab(0);
}

TEST(MessageBoxEx, WidthPlacementAndButtons)
{
    // The flag alone widens the box from 165 to 210. Raising the second argument by 390 adds only
    // 328 to 165, so the small value rests on a minimum width.
    EXPECT_EQ(CMessageBoxEx::BoxWidth(false, 10, 33, 75), 165);
    EXPECT_EQ(CMessageBoxEx::BoxWidth(true, 10, 33, 75), 210);
    EXPECT_EQ(CMessageBoxEx::BoxWidth(false, 400, 33, 75), 493);
    const QList<QRect> six = {QRect(0, 0, 100, 100),   QRect(100, 0, 100, 100), QRect(200, 0, 100, 100),
                              QRect(300, 0, 100, 100), QRect(400, 0, 100, 100), QRect(500, 0, 100, 100)};
    const QList<QRect> monitors = CMessageBoxEx::RecordMonitors(six);
    EXPECT_EQ(monitors.size(), 4);
    // Cursor on the third monitor: centred on the second.
    EXPECT_EQ(CMessageBoxEx::PlaceBox(QSize(20, 10), monitors, QPoint(250, 50), QRect(0, 0, 50, 50)).center(),
              QPoint(149, 49));
    // With the cursor on the first monitor the last rectangle decides: its centre is 24, where the
    // monitor's own would be 49.
    EXPECT_EQ(CMessageBoxEx::PlaceBox(QSize(20, 10), monitors, QPoint(50, 50), QRect(0, 0, 50, 50)).center(),
              QPoint(24, 24));

    g_QmrStrSrc.fSetLangue(2052);
    struct Case {
        unsigned flags;
        bool two;
        QString caption;
    };
    const Case cases[] = {{0x10000004u, true, QStringLiteral("提示")}, {0x50000000u, false, QStringLiteral("警告")}};
    for (const Case& c : cases) {
        CMessageBoxEx box;
        box.m_strText = QStringLiteral("一段提示文字");
        box.m_nFlags = c.flags;
        // The button count has to be set before EnsureInitDialog. 0x10000004 contains bit 4 and
        // gets two buttons, 0x50000000 contains neither 1 nor 4 and gets one.
        box.m_bTwoButtons = (c.flags & 1) || (c.flags & 4);
        box.EnsureInitDialog();
        EXPECT_EQ(box.GetTitle(), c.caption);
        // The box is never shown in this loop, so isVisible would be false for both buttons.
        // isVisibleTo tells whether the button would appear together with the box.
        EXPECT_EQ(box.CancelButton()->isVisibleTo(&box), c.two);
        EXPECT_TRUE(box.OkButton()->isVisibleTo(&box));
        EXPECT_EQ(box.OkButton()->text(), QStringLiteral("确定"));
        box.grab().save(GrabDir() + (c.two ? QStringLiteral("/rules-msgbox-two.png") : QStringLiteral("/rules-msgbox-warning.png")));
    }
    // A yes/no box closed with its first button answers 1.
    CMessageBoxEx box;
    box.m_strText = QStringLiteral("是否继续?");
    box.m_nFlags = 0x10000004u;
    box.m_bTwoButtons = true;
    box.EnsureInitDialog();
    // exec blocks until the box closes, so the click is queued first and is delivered by the event
    // loop that exec runs.
    QTimer::singleShot(0, box.OkButton(), &QPushButton::click);
    EXPECT_EQ(box.exec(), 1);
    QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(box.exec(), 2);
}

TEST(Tips, NewestFirstBoundedAndEmptiedByOk)
{
    g_QmrStrSrc.fSetLangue(2052);
    QWidget owner;
    owner.show();
    CTips tips(&owner);
    EXPECT_FALSE(tips.isVisible());
    tips.AddTip(0, QStringLiteral("连接成功"));
    EXPECT_TRUE(tips.isVisible());
    EXPECT_EQ(tips.pos(), QPoint(300, 0));
    tips.AddTip(2, QStringLiteral("连接失败"));
    EXPECT_EQ(tips.RowText(0, 2), QStringLiteral("连接失败"));
    EXPECT_EQ(tips.RowImage(0), 2);
    EXPECT_TRUE(tips.RowText(0, 1).endsWith(QStringLiteral("  ")));
    EXPECT_EQ(tips.GetTitle(), QStringLiteral("连接测试"));
    tips.grab().save(GrabDir() + QStringLiteral("/rules-tips.png"));
    // Together with the two earlier messages this sends kMaxRows + 7. The list settles at kMaxRows
    // + 1 rows, so the bound is one above the constant.
    for (int i = 0; i < CTips::kMaxRows + 5; ++i)
        tips.AddTip(1, QString::number(i));
    EXPECT_EQ(tips.RowCount(), CTips::kMaxRows + 1);
    RsFindCtrl<QPushButton>(&tips, 1)->click();
    EXPECT_EQ(tips.RowCount(), 0);
    EXPECT_FALSE(tips.isVisible());
    // A message while the owner is minimised adds the row only.
    owner.showMinimized();
    tips.AddTip(0, QStringLiteral("x"));
    EXPECT_EQ(tips.RowCount(), 1);
}

TEST(Controls, ButtonsAndCaptions)
{
    EXPECT_EQ(CXPButton::GradientColor(0, false, false), QColor(255, 255, 255));
    EXPECT_EQ(CXPButton::GradientColor(63, false, false), QColor(234, 234, 243));
    EXPECT_EQ(CXPButton::GradientColor(63, true, true), QColor(240, 240, 234));
    // The commands do not follow the order of the ids: 1401 gives 23 and 1403 gives 22. An id
    // outside the set gives 255.
    const std::pair<int, int> ptz[] = {{1400, 21}, {1401, 23}, {1402, 24}, {1403, 22}, {1404, 11}, {1405, 12}, {1399, 255}};
    for (auto [id, cmd] : ptz)
        EXPECT_EQ(CPtzButton::CommandOfId(id), cmd);

    CGradualStatic direct;
    direct.resize(200, 20);
    // Text set through the widget's own setText does not count as caption text. GetCaptionText
    // reports what SetCaptionText stored.
    direct.setText(QStringLiteral("直接"));
    EXPECT_TRUE(direct.GetCaptionText().isEmpty());
    direct.SetCaptionText(QStringLiteral("智能资源配置"));
    EXPECT_EQ(direct.GetCaptionText(), QStringLiteral("智能资源配置"));
}

TEST(Controls, Lists)
{
    CListCtrlCl list;
    list.InsertColumn(0, QStringLiteral("时间"), CListCtrlCl::LVCFMT_LEFT, 80);
    list.InsertColumn(1, QStringLiteral("源"), CListCtrlCl::LVCFMT_CENTER, 80);
    list.InsertColumn(2, QStringLiteral("码流"), CListCtrlCl::LVCFMT_RIGHT, 80);
    // The header keeps one digit for each column in insertion order: 0 for left, 1 for centre, 2
    // for right.
    EXPECT_EQ(list.Header()->m_strAlign, QStringLiteral("012"));
    EXPECT_EQ(list.Header()->m_headings.size(), 3);
    // Flat header with gradient 0; darker rows with 8.
    list.SetHeaderBkColor(171, 199, 235, 8);
    // Each row takes 8 off every channel and stops at 0. At row 29 that is 232, so 171 and 199 end
    // at 0 and 235 leaves 3.
    EXPECT_EQ(list.Header()->RowColor(29), QColor(0, 0, 3));
    list.SetHeaderBkColor(171, 199, 235, 0);
    EXPECT_EQ(list.Header()->RowColor(29), QColor(171, 199, 235));
    list.SetRowHeight(10);
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    list.resize(300, 200);
    list.show();
    // The row is 24 high although 10 was asked for, so a layout must not count on the number given
    // to SetRowHeight.
    EXPECT_EQ(list.visualItemRect(list.topLevelItem(0)).height(), 24);
    EXPECT_EQ(list.header()->sectionResizeMode(0), QHeaderView::Fixed);

    CMyList my;
    EXPECT_EQ(CMyList::RowColor(1), QColor(Qt::white));
    EXPECT_EQ(CMyList::RowColor(2), QColor(221, 224, 225));
    my.FixColumnWidth(false);
    EXPECT_FALSE(my.Header()->m_bFixed);
    my.FixColumnWidth(true);
    EXPECT_TRUE(my.Header()->m_bFixed);
}

TEST(Controls, PictureFile)
{
    QTemporaryDir dir;
    CPicture pic;
    EXPECT_EQ(pic.Load(dir.filePath(QStringLiteral("missing.jpg"))), 0u);
    QImage canvas(40, 30, QImage::Format_RGB32);
    QPainter cp(&canvas);
    EXPECT_FALSE(pic.Render(cp, 0, 0, -1, -1));
    QFile junk(dir.filePath(QStringLiteral("junk.jpg")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    // Closing writes the buffered bytes out, so that Load meets a file with content that is no
    // picture, a different case from the missing one.
    junk.close();
    EXPECT_EQ(pic.Load(junk.fileName()), 0u);
    QImage a(32, 24, QImage::Format_RGB32), b(16, 12, QImage::Format_RGB32);
    a.fill(Qt::red);
    b.fill(Qt::blue);
    ASSERT_TRUE(a.save(dir.filePath(QStringLiteral("a.jpg"))));
    ASSERT_TRUE(b.save(dir.filePath(QStringLiteral("b.jpg"))));
    EXPECT_NE(pic.Load(dir.filePath(QStringLiteral("a.jpg"))), 0u);
    EXPECT_EQ(pic.GetWidth(), 32);
    EXPECT_NE(pic.Load(dir.filePath(QStringLiteral("b.jpg"))), 0u);
    EXPECT_EQ(pic.GetWidth(), 16);
    canvas.fill(Qt::white);
    // With -1 for both sizes the picture keeps its own 16 x 12 and covers x 2 to 17 and y 3 to 14.
    // Pixel (10, 8) lies inside and (30, 20) outside, though a 32 x 24 picture would have covered
    // both.
    EXPECT_TRUE(pic.Render(cp, 2, 3, -1, -1));
    cp.end();
    // JPEG is lossy, so the blue is checked against a threshold and not for an exact value.
    EXPECT_EQ(QColor(canvas.pixel(10, 8)).blue() > 200, true);
    EXPECT_EQ(canvas.pixel(30, 20), QColor(Qt::white).rgb());
}

// The window manager has put a skinned popup elsewhere than the toolkit last recorded: a drag by
// the caption moves it from where it really is (which the mouse events give), not from the
// recorded place; the popup base's close button still answers under the mouse.
TEST(SkinnedCaptions, ADragMovesTheWindowFromWhereItIsThoughItsRecordedPositionLags)
{
    CCustomDrawDlg box(1070, nullptr);
    box.resize(300, 160);
    CIntelCustomDlg popup(1300, nullptr);
    popup.resize(300, 160);
    for (QDialog* dlg : std::initializer_list<QDialog*>{&box, &popup}) {
        dlg->show();
        dlg->setGeometry(300, 120, 300, 160);
        QApplication::processEvents();
        const QPoint real(40, 30);
        // The test proves something only while the recorded place differs from the one the events
        // report.
        ASSERT_NE(dlg->pos(), real);
        // The global position is the local one plus the real place, which is how a window the
        // toolkit has lost track of would report its mouse events.
        auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(local + real), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(dlg, &e);
        };
        send(QEvent::MouseButtonPress, QPoint(100, 8), Qt::LeftButton, Qt::LeftButton);
        // A move carries no button of its own; the held left button appears in the set of pressed
        // buttons, as Qt delivers it.
        send(QEvent::MouseMove, QPoint(130, 28), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(130, 28), Qt::LeftButton, Qt::NoButton);
        // The mouse went from (100, 8) to (130, 28), so the window belongs at (40, 30) + (30, 20)
        // = (70, 50). Counting from the recorded (300, 120) would give (330, 140).
        EXPECT_EQ(dlg->pos(), real + QPoint(30, 20)) << dlg->metaObject()->className();
        dlg->hide();
    }
    // The loop hid the popup, and it must be visible again to receive the mouse move over its
    // close button.
    popup.show();
    QApplication::processEvents();
    QTest::mouseMove(&popup, popup.GetCloseRect().center());
    EXPECT_EQ(popup.GetCloseState(), 1);
}
