// The advanced parameters page against emulated devices: which keys land in which rows for each
// analytics profile, saving only changed keys, a key that could not be read, the checks of the typed
// numbers and the raw key row.
#include "IChanCfgDlg.h"
#include "KeyParamCfgDlg.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "RsSkin.h"
#include "blockstore.h"
#include "rule_page_util.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>

using namespace rulestest;

namespace {

// Runs the advanced key parameter page against an emulated device over a real login and compares
// three places: the page's row items, its controls, and the key values held in the emulator. A
// test starts a device, makes a page for one analytics type, mode and version, sets the device's
// keys, binds the page, then moves controls or saves. Type, mode, version and ability bytes reach
// the page through globals as well as the device's control block, so they must be set before
// binding. Message boxes are recorded, which lets refusals be checked by their text. Several tests
// tear down and set up again midway to begin with a fresh device.
class KeyParams : public ::testing::Test {
protected:
    // The message texts expected by these tests are Chinese, so the language is set before a page
    // is made.
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
    }
    // Also called by hand in the middle of tests, so it must leave a state from which SetUp can
    // run again, and must bear being run a second time by gtest. The page goes before the host
    // widget it was created on, and the logout comes while the device is still running.
    void TearDown() override
    {
        m_page.reset();
        m_host.reset();
        if (m_login >= 0)
            ZOLT_Logout_V30(m_login);
        // Marks the session as closed, so that a later TearDown without a new login does not log
        // out twice.
        m_login = -1;
        g_pKeyParamCfgDlg = nullptr;
        m_emu->Stop();
        // A new emulator has no devices, so the next one started is again index 0, the index the
        // helpers use throughout.
        m_emu = std::make_unique<vemu::CEmulator>();
        ZOLT_Cleanup();
    }
    // Starts a device of `devType` whose channel runs analytics `vcaType` in `mode` and binds a page.
    void Start(int devType, int vcaType, int mode, const char* version, bool atmAbility = false)
    {
        // An ASSERT inside a helper only leaves that helper. The wrapper makes this function stop
        // too, so no page is made for a device that failed to start.
        ASSERT_NO_FATAL_FAILURE(StartDevice(devType));
        ASSERT_NO_FATAL_FAILURE(NewPage(vcaType, mode, version, atmAbility));
    }
    // Starts one device as index 0 and logs in over its address and port. The login answer in
    // m_info supplies the channel number and the device type, which also goes into the global
    // g_dwDevType, so this must run before NewPage.
    void StartDevice(int devType)
    {
        vemu::CDeviceSpec s = emutest::Device("dev", devType, {0x00, 0x40, 0x48, 0x7c, 0x00, 0x02}, "admin", "k-pw", 1);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(*m_emu, {s}));
        m_login = ZOLT_Login_V30(m_emu->Address(0).c_str(), m_emu->Port(0), "admin", "k-pw", &m_info);
        ASSERT_GE(m_login, 0);
        m_channel = m_info.byStartChan;
        g_dwDevType = m_info.byDVRType;
    }
    // A new page (not yet bound) for a channel of the started device running analytics `vcaType`.
    void NewPage(int vcaType, int mode, const char* version, bool atmAbility = false)
    {
        // The old page is destroyed before the globals change and before its host is replaced
        // below.
        m_page.reset();
        g_strVcaVersion = QString::fromLatin1(version);
        g_byVcaAbility[9] = atmAbility ? 1 : 0;
        // Byte 13 is set to 1 for each new page. A test that needs it off must clear it after
        // NewPage and before Bind.
        g_byVcaAbility[13] = 1;
        g_nVcaType = vcaType;
        g_nVcaMode = mode;
        // The control block carries its own length, 148, in its first byte, the analytics type in
        // byte 5 and the mode in byte 7. They match the globals set above, so the device and the
        // program agree on what the channel runs.
        std::vector<std::uint8_t> ctrl(148, 0);
        ctrl[0] = 148;
        ctrl[4] = 1;
        ctrl[5] = std::uint8_t(vcaType);
        ctrl[7] = std::uint8_t(mode);
        ASSERT_TRUE(m_emu->PutBlock(0, 165, m_channel, ctrl));
        m_host = std::make_unique<QWidget>();
        m_host->resize(728, 690);
        m_page = std::make_unique<CKeyParamCfgDlg>();
        CCreateWndInfo info = HostRecord(m_host.get(), 720, 620);
        ASSERT_TRUE(m_page->CreateKeyParamWnd(&info));
        // The page keeps its own copy of the mode, and it is this member that a test changes to
        // imitate a switch after binding.
        m_page->m_nVcaMode = mode;
    }
    // Reads the device's keys into the rows, so a value that a row should show must be set with
    // SetKey beforehand.
    BOOL Bind() { return m_page->InitKeyParamCfg(m_login, m_channel, &m_info); }
    // Writes straight into the emulator's store, not through the login, so the page does not learn
    // of the change until it reads again.
    void SetKey(std::uint32_t key, int value) { m_emu->Blocks(0).SetBehaviorKey(m_channel, key, value); }
    int Key(std::uint32_t key) { return m_emu->Blocks(0).BehaviorKey(m_channel, key); }
    QSlider* Slider(int id) { return RsFindCtrl<QSlider>(m_page.get(), id); }
    QLineEdit* Edit(int id) { return RsFindCtrl<QLineEdit>(m_page.get(), id); }
    QPushButton* Button(int id) { return RsFindCtrl<QPushButton>(m_page.get(), id); }
    // The operator moves a slider to `value`.
    void Drag(int id, int value)
    {
        // In Qt, setSliderPosition does nothing when the slider already stands at that position.
        // The explicit SliderMove action makes actionTriggered go out even then, as a handler of
        // operator input would expect.
        QSlider* s = Slider(id);
        s->setSliderPosition(value);
        s->triggerAction(QAbstractSlider::SliderMove);
    }
    // Gives the newest recorded text, or a null string if there is none. Old boxes stay until
    // Clear, so a test that must prove a new box appeared clears the recorder first.
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }

    vmsgbox::CRecorder m_boxes;
    std::unique_ptr<vemu::CEmulator> m_emu = std::make_unique<vemu::CEmulator>();
    std::int32_t m_login = -1;
    int m_channel = 1;
    CDeviceInfo m_info{};
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<CKeyParamCfgDlg> m_page;
};

// Every key gets a value of its own (kept inside every row's range), so a row shows which key it read.
int KeyValue(std::uint32_t key) { return key == 12 ? 2 : int(key % 2); }

// Each case binds a page for one device type, analytics type, mode and version, then checks which
// key each listed row read and which rows are shown. It guards the mapping itself: a key number
// has no fixed row.
TEST_F(KeyParams, ProfilesReadTheirKeysIntoTheirRows)
{
    struct Case {
        const char* what;
        int devType, vcaType, mode;
        const char* version;
        bool atm;
        std::map<int, std::uint32_t> rowKeys; // row -> key it must show
        // Compared as a whole set, so a row that is shown but not listed fails the case just as a
        // missing one does. rowKeys may name fewer rows than this.
        std::set<int> shown;
    };
    const int K20 = CKeyParamCfgDlg::K20, K21 = CKeyParamCfgDlg::K21, K16 = CKeyParamCfgDlg::K16;
    // Key 5 shows the spread: row 3 for type 1 at 2.5.0, row 12 for type 8, and row 19 for type 5
    // in mode 2.
    const Case cases[] = {
        {"behaviour before 3.0.0: key 5 is the minimum size", 64, 1, 0, "2.5.0", false,
         {{0, 1}, {1, 2}, {2, 3}, {11, 4}, {3, 5}, {4, 6}, {8, 10}, {12, 11}, {13, 12}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14}},
        {"type 8: key 5 is the illumination suppression", 64, 8, 0, "2.5.0", false,
         {{0, 1}, {3, 4}, {12, 5}, {22, 6}, {31, 7}},
         {0, 1, 2, 3, 12, 22, 31}},
        {"ATM face: key 5 is the capture interval", 67, 5, 2, "2.5.0", true,
         {{15, 1}, {16, 2}, {17, 3}, {18, 4}, {19, 5}, {20, 6}},
         {15, 16, 17, 18, 19, 20}},
        {"from 3.0.0: key 13 is the shadow check box", 64, 1, 0, "3.0.0", false,
         {{0, 1}, {3, 5}, {2, 3}, {21, 10}, {17, 13}, {13, 12}, {22, 15}},
         {0, 1, 2, 3, 4, 12, 13, 17, 21, 22}},
        {"ATM panel from 2.3.1 with the ability: keys 20, 21, 13, 14", 61, 5, 0, "2.5.0", true,
         {{K20, 20}, {K21, 21}, {9, 13}, {10, 14}, {14, 15}},
         {0, 1, 3, 9, 10, 12, K20, K21, 14}},
        {"ATM surround: key 16", 61, 5, 1, "2.5.0", true,
         {{K16, 16}, {9, 13}, {10, 14}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, K16, 14}},
        {"people counting below 2.0.0: keys 50..55", 110, 6, 0, "1.9.9", false,
         {{25, 50}, {26, 51}, {29, 54}, {30, 55}},
         {25, 26, 27, 28, 29, 30}},
        {"people counting from 2.0.0: keys 1..6", 110, 6, 0, "2.0.0", false,
         {{25, 1}, {26, 2}, {29, 5}, {30, 6}},
         {25, 26, 27, 28, 29, 30}},
        {"2.10.0 is below 2.7.0 as text: no keys 14 and 15", 65, 1, 0, "2.10.0", false,
         {{0, 1}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13}},
        {"from 2.7.0 on device type 65: keys 14 and 15", 65, 1, 0, "2.7.0", false,
         {{21, 14}, {22, 15}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 21, 22}},
        {"face analysis server: thresholds for type 9", 177, 9, 0, "2.5.0", false,
         {{23, 101}, {24, 102}},
         {23, 24}},
        {"no analytics profile", 64, 4, 0, "2.5.0", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new emulator and login, so no key value or page state carries
        // over from the case before.
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(Start(c.devType, c.vcaType, c.mode, c.version, c.atm));
        // The values follow the key's parity, except that key 12 gets 2. Keys 4, 5 and 6 hold 0, 1
        // and 0, so a row that reads its neighbour's key shows the wrong number.
        for (std::uint32_t k : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 20u, 21u, 50u, 51u, 54u, 55u})
            SetKey(k, KeyValue(k));
        // The two thresholds get values outside the parity pattern and unlike each other, so
        // swapping them is noticed.
        SetKey(101, 55);
        SetKey(102, 66);
        ASSERT_TRUE(Bind());
        for (auto [row, key] : c.rowKeys) {
            const int want = key == 101 ? 55 : key == 102 ? 66 : KeyValue(key);
            EXPECT_EQ(m_page->Item(row).nCurValue, want) << "row " << row << " key " << key;
            // Right after binding nothing has been edited, so the current value and the remembered
            // device value must be the same.
            EXPECT_EQ(m_page->Item(row).nDevValue, want) << "row " << row;
        }
        std::set<int> shown;
        for (int r = 0; r < CKeyParamCfgDlg::kRows; ++r)
            if (m_page->IsRowShown(r))
                shown.insert(r);
        EXPECT_EQ(shown, c.shown);
    }
}

// The version is compared as text: "2.10.0" sorts below "2.7.0" because '1' comes before '7'. The
// slider therefore runs to 5 for the first and to 1 for the second.
TEST_F(KeyParams, VersionGatesTheShadowRange)
{
    ASSERT_NO_FATAL_FAILURE(Start(64, 5, 0, "2.10.0"));
    ASSERT_TRUE(Bind());
    EXPECT_EQ(Slider(1482)->maximum(), 5);
    g_strVcaVersion = QStringLiteral("2.7.0");
    // Reading the keys again is enough to apply the changed global version; the page need not be
    // made anew.
    m_page->GetKeyParamCfg();
    EXPECT_EQ(Slider(1482)->maximum(), 1);
}

// Zero is the telling value here. On a slider that starts at 1 it would be shown as 1, and a save
// could then take that shift for an edit and write it to the device.
TEST_F(KeyParams, From300TheFirstFiveSlidersCountFromZeroAndAnUnchangedSaveWritesNothing)
{
    // Keys of R0..R4 in profile B: 1, 2, 5, 6, 3.
    const std::pair<int, std::uint32_t> rows[] = {{1416, 1}, {1419, 2}, {1423, 5}, {1425, 6}, {1421, 3}};
    ASSERT_NO_FATAL_FAILURE(Start(64, 1, 0, "3.0.0"));
    for (auto [slider, key] : rows)
        SetKey(key, 0);
    ASSERT_TRUE(Bind());
    for (int r = 0; r <= 4; ++r)
        EXPECT_EQ(m_page->Item(r).nCurValue, 0) << r;
    for (auto [slider, key] : rows) {
        EXPECT_EQ(Slider(slider)->minimum(), 0) << slider;
        EXPECT_EQ(Slider(slider)->maximum(), 4) << slider;
        EXPECT_EQ(Slider(slider)->value(), 0) << slider;
    }
    // The counter covers requests of every kind, so equality after the save means the device was
    // not contacted at all.
    const auto before = m_emu->Counters(0).requests;
    ASSERT_TRUE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(m_emu->Counters(0).requests, before);
    for (auto [slider, key] : rows)
        EXPECT_EQ(Key(key), 0) << key;
    // The top of the range reaches the device as it is.
    Drag(1416, 4);
    ASSERT_TRUE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(Key(1), 4);

    // Before 3.0.0 the same sliders run 1..5.
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(Start(64, 1, 0, "2.9.9"));
    ASSERT_TRUE(Bind());
    for (auto [slider, key] : rows) {
        // No keys are set on this second device, as only the slider ranges are compared.
        EXPECT_EQ(Slider(slider)->minimum(), 1) << slider;
        EXPECT_EQ(Slider(slider)->maximum(), 5) << slider;
    }
}

// Every device family with the analytics it runs, under each analytics version that changes the
// rows or their places, at the font the program draws with on a Chinese desktop: no two shown
// controls cover each other, and no text is cut. The raw key row stands below the last row shown
// (also where the device reports face capture on a channel of other analytics, and below the
// radio buttons of a judicial device's ATM surround channel with the ATM additions). A mode
// changed after binding (by the common page) is shown in the places of its own rows.
TEST_F(KeyParams, ShownRowsNeverCoverEachOther)
{
    // Must exist before any page is laid out, since text widths depend on the font. The next line
    // stops the test if the font is not in use, because fits measured with another one would prove
    // nothing.
    CDesktopCjkFont font;
    ASSERT_TRUE(CDesktopCjkFont::InUse());
    struct Family {
        const char* what;
        int devType;
        std::vector<std::pair<int, int>> analytics; // type, mode
        bool atm;                                     // ATM additions (ability byte 9)
        bool face;                                    // face capture (ability byte 13)
    };
    const Family families[] = {
        {"behaviour analyser", 64, {{1, 0}, {2, 0}, {3, 0}, {8, 0}}, false, false},
        {"consistency and single alarm rows", 65, {{1, 0}, {2, 0}, {3, 0}}, false, false},
        {"dome, no shadow row", 40, {{1, 0}, {2, 0}, {3, 0}}, false, false},
        {"judicial device", 115, {{1, 0}, {2, 0}, {3, 0}, {8, 0}}, false, false},
        {"judicial device, ATM channels with the additions", 115, {{5, 0}, {5, 1}}, true, false},
        {"ATM device", 61, {{5, 0}, {5, 1}, {5, 2}}, true, false},
        {"ATM device without the additions", 61, {{5, 0}, {5, 1}}, false, false},
        {"people counting", 110, {{6, 0}}, false, false},
        {"face analysis server", 177, {{9, 0}, {10, 0}, {11, 0}}, false, true},
        {"face analysis server, raw row below", 177, {{9, 0}}, false, false},
        {"face camera", 70, {{9, 0}}, false, true},
        {"face capture reported, other analytics", 64, {{1, 0}, {3, 0}, {5, 0}, {5, 1}, {6, 0}, {8, 0}}, true, true},
    };
    // Below the ATM additions, the shadow row of 65 and 68, the keys 14 and 15; and from 3.0.0.
    const char* const versions[] = {"2.2.0", "2.5.7", "2.7.0", "3.0.0"};
    // Counts the pages really bound, for comparison at the end with the number of combinations in
    // the tables.
    int bound = 0;
    for (const Family& f : families) {
        TearDown();
        SetUp();
        // One device and login serve the whole family; only the page and the channel's analytics
        // are replaced inside the loops.
        ASSERT_NO_FATAL_FAILURE(StartDevice(f.devType));
        for (const auto& [type, mode] : f.analytics)
            for (const char* version : versions) {
                SCOPED_TRACE(testing::Message() << f.what << ", analytics type " << type << " mode " << mode
                                                << ", version " << version);
                ASSERT_NO_FATAL_FAILURE(NewPage(type, mode, version, f.atm));
                // Has to come after NewPage, which sets this byte to 1, and before Bind, so that
                // binding sees the family's own value.
                g_byVcaAbility[13] = f.face ? 1 : 0;
                ASSERT_TRUE(Bind());
                ++bound;
                // The raw key row and the version label at least.
                ASSERT_NO_FATAL_FAILURE(ExpectShownControlsFit(m_page.get(), 7));
                // Modes 0 and 1 of type 5 are swapped by 1 - mode. Mode 2 has no such partner and
                // is left out.
                if (type == 5 && mode != 2) {
                    SCOPED_TRACE("the other ATM mode chosen after binding");
                    m_page->m_nVcaMode = 1 - mode;
                    // The new mode takes effect in two steps: the keys are read for the new
                    // profile, then the controls are shown and placed for it.
                    m_page->GetKeyParamCfg();
                    m_page->ShowCtrlsByVcaType();
                    ASSERT_NO_FATAL_FAILURE(ExpectShownControlsFit(m_page.get(), 7));
                }
            }
    }
    std::size_t pairs = 0;
    for (const Family& f : families)
        pairs += f.analytics.size();
    // The families hold 33 type and mode pairs, so with 4 versions 132 pages must have been bound.
    // The 4 is the length of the versions table and has to change with it.
    EXPECT_EQ(bound, int(4 * pairs));
}

// A row's restore and default buttons and its slider stand level with the row's caption or check box.
TEST_F(KeyParams, RowButtonsStandLevelWithTheirRow)
{
    ASSERT_NO_FATAL_FAILURE(Start(115, 1, 0, "2.5.0"));
    // Cleared between creating and binding the page, because NewPage has just set it.
    g_byVcaAbility[13] = 0;
    ASSERT_TRUE(Bind());
    struct Row {
        const char* what;
        // These are control ids. A slider id of 0 means the row has none, and the loop below skips
        // it.
        int head, slider, restore, def;
    };
    const Row rows[] = {
        {"sensitivity slider", 1417, 1416, 3000, 3050},
        {"displacement slider", 1424, 1425, 3004, 3054},
        {"shadow slider", 1510, 1482, 3020, 3070},
        {"illumination check box", 1438, 0, 3012, 3062},
        {"single alarm check box", 1740, 0, 1742, 1744},
        {"violent motion radio caption", 1781, 0, 1786, 1787},
        {"trigger position radio caption", 1439, 0, 3013, 3063},
    };
    // Gives a control's vertical centre within its parent, so results compare only between
    // controls of the same parent. For a missing control it records a failure and returns -1000,
    // which also fails the level check instead of dereferencing null.
    auto middle = [this](int id) {
        QWidget* w = RsFindCtrl<QWidget>(m_page.get(), id);
        EXPECT_TRUE(w && w->isVisibleTo(m_page.get())) << id;
        return w ? w->geometry().top() + w->height() / 2 : -1000;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int line = middle(r.head);
        for (int id : {r.slider, r.restore, r.def})
            if (id) {
                // One pixel of difference is allowed because halving an odd height rounds down:
                // heights 20 and 21 both give 10.
                EXPECT_LE(std::abs(middle(id) - line), 1) << id;
            }
    }
}

// The global pointer is set once the page is created, even without binding, and the page's
// destruction must clear it. This is checked inside the test because TearDown sets the pointer to
// null anyway.
TEST_F(KeyParams, AClosedPageIsNoLongerReachable)
{
    ASSERT_NO_FATAL_FAILURE(Start(64, 5, 0, "2.10.0"));
    EXPECT_EQ(g_pKeyParamCfgDlg, m_page.get());
    // The channel window goes and comes again; the common page must not reach the old one.
    m_page.reset();
    EXPECT_EQ(g_pKeyParamCfgDlg, nullptr);
}

TEST_F(KeyParams, DeviceType36ShowsOnlyTheRawRowAndSavesAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start(36, 1, 0, "2.5.0"));
    ASSERT_TRUE(Bind());
    // The channel was started with analytics type 1, yet the page reports type 0 for this device,
    // which leaves it without profile rows. Saving then has nothing to check or send and succeeds.
    EXPECT_EQ(m_page->GetVcaType(), 0);
    for (int r = 0; r < CKeyParamCfgDlg::kRows; ++r)
        EXPECT_FALSE(m_page->IsRowShown(r)) << r;
    EXPECT_TRUE(Button(1680)->isVisibleTo(m_page.get()));
    EXPECT_TRUE(m_page->SaveKeyParamCfg());
}

TEST_F(KeyParams, SaveSendsChangedKeysRestoreAndResumeBringBackTheDeviceValues)
{
    ASSERT_NO_FATAL_FAILURE(Start(64, 1, 0, "2.5.0"));
    // Key 12 gets 1, which is shown by radio button 1441, so the later click on 1442 is a real
    // change that Resume has to undo.
    for (std::uint32_t k = 1; k <= 12; ++k)
        SetKey(k, k == 12 ? 1 : 2);
    ASSERT_TRUE(Bind());
    Drag(1416, 4); // R0, key 1
    Drag(1423, 5); // R3, key 5
    ASSERT_TRUE(m_page->SaveKeyParamCfg()) << LastBox().toStdString();
    EXPECT_EQ(Key(1), 4);
    EXPECT_EQ(Key(5), 5);
    EXPECT_EQ(Key(2), 2);
    // A successful save makes the written value the new device value. This is why the restore
    // button below returns to 4 and not to the 2 read at binding.
    EXPECT_EQ(m_page->Item(0).nDevValue, 4);

    // Restore shows the saved value, Resume every device value; neither writes.
    Drag(1416, 1);
    Button(3000)->click();
    EXPECT_EQ(Slider(1416)->value(), 4);
    Drag(1423, 1);
    RsFindCtrl<QRadioButton>(m_page.get(), 1442)->click();
    ASSERT_TRUE(m_page->ResumeKeyParamCfg());
    EXPECT_EQ(Slider(1423)->value(), 5);
    EXPECT_TRUE(RsFindCtrl<QRadioButton>(m_page.get(), 1441)->isChecked());
    // Still the saved value: the drag to 1 was never sent, and Resume only changed the page.
    EXPECT_EQ(Key(5), 5);

    // A default button puts the row's default; an unchanged page sends nothing.
    Button(3050)->click();
    EXPECT_EQ(Slider(1416)->value(), 3);
    // Takes back the default 3 just put into the row. Without this the row would differ from the
    // device's 4 and the save below would send it.
    ASSERT_TRUE(m_page->ResumeKeyParamCfg());
    const auto before = m_emu->Counters(0).requests;
    ASSERT_TRUE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(m_emu->Counters(0).requests, before);
}

TEST_F(KeyParams, AFailedWriteStopsTheSaveWithItsMessage)
{
    ASSERT_NO_FATAL_FAILURE(Start(64, 1, 0, "2.5.0"));
    for (std::uint32_t k = 1; k <= 12; ++k)
        SetKey(k, 2);
    ASSERT_TRUE(Bind());
    Drag(1416, 4); // key 1
    Drag(1423, 5); // key 5
    // Armed only after binding and dragging, since it hits the very next call to device 0 and a
    // read during Bind would have used it up.
    m_emu->FailNextCall(0, 23);
    EXPECT_FALSE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(LastBox(), QStringLiteral("保存目标检测灵敏度参数失败!"));
    EXPECT_EQ(Key(1), 2);
    // The save stops at the first failed key, so key 5 is not sent either although its slider was
    // moved.
    EXPECT_EQ(Key(5), 2);
    // The item falls back to the device's 2 while the slider still stands at 4. The next save
    // takes the value from the control again, so it sends 4 without a new drag.
    EXPECT_EQ(m_page->Item(0).nCurValue, 2);
    // The next save tries again.
    ASSERT_TRUE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(Key(1), 4);
    EXPECT_EQ(Key(5), 5);
}

TEST_F(KeyParams, AnUnreadKeyIsNotSentUntilTheOperatorSetsIt)
{
    ASSERT_NO_FATAL_FAILURE(Start(64, 8, 0, "2.5.0"));
    for (std::uint32_t k = 1; k <= 7; ++k)
        SetKey(k, 1);
    // Chosen unlike the preset default 3, so the check after the save can tell an untouched key
    // from one overwritten with what the slider happens to show.
    SetKey(1, 4);
    SetKey(5, 1);
    ASSERT_TRUE(Bind());
    // Key 1 (R0) cannot be read the next time the page is shown; key 5 (R12, check box) neither.
    m_emu->FailNextCall(0, 23);
    // The armed failure is used up by the first read, that of key 1, so row 0 becomes unread: its
    // current value is -1 and its device value falls back to the preset.
    m_page->GetKeyParamCfg();
    m_page->ShowCtrlsByVcaType();
    EXPECT_TRUE(m_page->IsUnread(0));
    EXPECT_EQ(m_page->Item(0).nCurValue, -1);
    EXPECT_EQ(m_page->Item(0).nDevValue, 3); // the profile's preset default
    Drag(1421, 4); // R2, key 3: a real change
    ASSERT_TRUE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(Key(1), 4) << "the slider's resting place reached the device";
    EXPECT_EQ(Key(3), 4);

    // Once the operator sets the row, it is sent.
    Drag(1416, 2);
    // Moving the slider clears the unread mark at once, before any save, and so makes the row
    // eligible for sending.
    EXPECT_FALSE(m_page->IsUnread(0));
    ASSERT_TRUE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(Key(1), 2);
}

// Rows 18 and 19 are typed numbers, sent as keys 4 and 5. A save checks them for empty text, then
// digits, then range, and refuses with a single message before anything is written.
TEST_F(KeyParams, AtmFaceChecksTheTypedNumbers)
{
    ASSERT_NO_FATAL_FAILURE(Start(61, 5, 2, "2.5.0", true));
    for (std::uint32_t k = 1; k <= 6; ++k)
        SetKey(k, k == 1 ? 0 : 1);
    ASSERT_TRUE(Bind());
    // Key 1 (R15, a check box) cannot be read when the page is shown again: the box shows neither state.
    m_emu->FailNextCall(0, 23);
    m_page->GetKeyParamCfg();
    m_page->ShowCtrlsByVcaType();
    auto* accelerate = RsFindCtrl<QCheckBox>(m_page.get(), 1715);
    // The third state keeps an unread key apart from both 0 and 1, so the save can tell that there
    // is nothing to send for it.
    EXPECT_EQ(accelerate->checkState(), Qt::PartiallyChecked);
    struct Case {
        const char* r18;
        const char* r19;
        const char* text;
    };
    const char* const interval = "抓拍间隔参数在1-1800!";
    const char* const track = "生成目标的最小轨迹参数需在0-100!\n";
    // The range cases sit just outside the limits: 101 and -1 for 0-100, 0 and 1801 for 1-1800.
    // "-1" is a proper integer, so it gets the range message and not the digits one.
    const Case cases[] = {
        {"", "100", "生成目标的最小轨迹参数不能为空!"}, {"5", "", "抓拍间隔参数不能为空!"},
        {"5a", "100", "生成目标的最小轨迹参数只能为数字!"}, {"5", "1x", "抓拍间隔参数只能为数字!"},
        {"101", "100", track}, {"5", "0", interval}, {"5", "1801", interval}, {"-1", "100", track},
    };
    for (const Case& c : cases) {
        Edit(1725)->setText(QString::fromLatin1(c.r18));
        Edit(1729)->setText(QString::fromLatin1(c.r19));
        m_boxes.Clear();
        EXPECT_FALSE(m_page->SaveKeyParamCfg()) << c.r18 << " / " << c.r19;
        // Exactly one box per refused save, so a second bad field may not add a message of its
        // own.
        ASSERT_EQ(m_boxes.Boxes().size(), 1);
        EXPECT_EQ(m_boxes.Boxes()[0].text, QString::fromUtf8(c.text)) << c.r18 << " / " << c.r19;
    }
    EXPECT_EQ(Key(4), 1);
    // The upper limits themselves, 100 and 1800, must be accepted.
    Edit(1725)->setText(QStringLiteral("100"));
    Edit(1729)->setText(QStringLiteral("1800"));
    ASSERT_TRUE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(Key(4), 100);
    EXPECT_EQ(Key(5), 1800);
    EXPECT_EQ(Key(1), 0) << "the unread check box was sent";
    // A click takes a partially checked Qt check box to Checked, so the operator's first click
    // already gives the row a definite value to send.
    accelerate->click();
    EXPECT_EQ(accelerate->checkState(), Qt::Checked);
    ASSERT_TRUE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(Key(1), 1);
    // An edit whose key could not be read shows -1 and blocks the save at its range check.
    m_emu->FailNextCall(0, 23);
    m_page->GetKeyParamCfg();
    // -1 parses as a number, so it passes the digit check and is stopped by the 1-1800 range.
    Edit(1729)->setText(QStringLiteral("-1"));
    m_boxes.Clear();
    EXPECT_FALSE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(LastBox(), QString::fromUtf8(interval));
}

// Keys 101 and 102 are typed numbers limited to 0-100. Refused pairs must leave the device's 10 in
// place, while the limits 0 and 100 are both accepted.
TEST_F(KeyParams, FaceThresholdRanges)
{
    ASSERT_NO_FATAL_FAILURE(Start(177, 9, 0, "2.5.0"));
    SetKey(101, 10);
    SetKey(102, 80);
    ASSERT_TRUE(Bind());
    const struct {
        const char* score;
        const char* similarity;
        const char* text;
    } refused[] = {{"101", "80", "人脸评分阈值需在0-100!"}, {"-1", "80", "人脸评分阈值需在0-100!"},
                   {"10", "101", "人脸相似度阈值在需在0-100!"}, {"", "80", "人脸评分阈值不能为空!"},
                   {"1a", "80", "人脸评分阈值只能为数字!"}};
    for (const auto& c : refused) {
        Edit(1820)->setText(QString::fromUtf8(c.score));
        Edit(1825)->setText(QString::fromUtf8(c.similarity));
        EXPECT_FALSE(m_page->SaveKeyParamCfg()) << c.score << " " << c.similarity;
        EXPECT_EQ(LastBox(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(Key(101), 10);
    Edit(1820)->setText(QStringLiteral("0"));
    Edit(1825)->setText(QStringLiteral("100"));
    ASSERT_TRUE(m_page->SaveKeyParamCfg());
    EXPECT_EQ(Key(101), 0);
    EXPECT_EQ(Key(102), 100);
}

// The parser needs no device, so this test runs without the fixture. It keeps four outcomes apart,
// which the page turns into different messages. A lone "-" counts as 0, and a leading blank is
// refused, not trimmed.
TEST(KeyParamText, IntegerTextsAreOverflowChecked)
{
    const struct {
        const char* text;
        IntText result;
        std::int32_t value;
    } cases[] = {
        {"0", IntText::Ok, 0},           {"-5", IntText::Ok, -5},
        {"-", IntText::Ok, 0},           {"2147483647", IntText::Ok, 2147483647},
        {"-2147483648", IntText::Ok, std::numeric_limits<std::int32_t>::min()},
        {"2147483648", IntText::OutOfRange, 0}, {"-2147483649", IntText::OutOfRange, 0},
        {"4294967297", IntText::OutOfRange, 0}, {"99999999999999999999999", IntText::OutOfRange, 0},
        {"", IntText::Empty, 0},         {"12a", IntText::NotInteger, 0},
        {"1-2", IntText::NotInteger, 0}, {" 1", IntText::NotInteger, 0},
    };
    for (const auto& c : cases) {
        std::int32_t v = 0;
        EXPECT_EQ(ParseIntText(QString::fromLatin1(c.text), v), c.result) << c.text;
        // The output value is compared only for Ok; after a refusal nothing is required of it.
        if (c.result == IntText::Ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Type 4 has no profile, so the raw row is the only way to reach a key here. Its buttons work on
// the device at the click, so key 30 can be set after binding.
TEST_F(KeyParams, RawKeyRow)
{
    ASSERT_NO_FATAL_FAILURE(Start(64, 4, 0, "2.5.0"));
    ASSERT_TRUE(Bind());
    SetKey(30, 7);
    struct Case {
        const char* key;
        const char* value;
        const char* text;
    };
    const char* const missing = "请输入索引或者索引值!";
    const char* const integer = "请输入整数!";
    // The large numbers test for wrapping at 32 bits: 4294967326 is 4294967296 + 30 and would land
    // on key 30, and 4294967297 would become the value 1. A negative key is refused, though a
    // negative value is allowed.
    const Case sets[] = {
        {"", "1", missing}, {"30", "", missing}, {"3a", "1", integer}, {"30", "1x", integer},
        {"30", "4294967297", integer}, {"-3", "1", integer}, {"4294967326", "1", integer},
    };
    for (const Case& c : sets) {
        Edit(1350)->setText(QString::fromLatin1(c.key));
        Edit(1676)->setText(QString::fromLatin1(c.value));
        Button(1680)->click();
        EXPECT_EQ(LastBox(), QString::fromUtf8(c.text)) << c.key << " = " << c.value;
    }
    EXPECT_EQ(Key(30), 7) << "a refused value reached the device";
    Edit(1350)->setText(QStringLiteral("30"));
    Edit(1676)->setText(QStringLiteral("-5"));
    Button(1680)->click();
    EXPECT_EQ(LastBox(), QStringLiteral("保存成功！"));
    EXPECT_EQ(Key(30), -5);
    // The key text "-" parses as 0, so the value 9 is written to key 0.
    Edit(1350)->setText(QStringLiteral("-"));
    Edit(1676)->setText(QStringLiteral("9"));
    Button(1680)->click();
    EXPECT_EQ(Key(0), 9);

    Edit(1350)->setText(QStringLiteral("30"));
    // Reading puts the device's value into the value box, replacing the 9 left there by the write
    // above.
    Button(1681)->click();
    EXPECT_EQ(Edit(1676)->text(), QStringLiteral("-5"));
    Edit(1350)->setText(QString());
    Button(1681)->click();
    EXPECT_EQ(LastBox(), QStringLiteral("请输入索引!"));
    Edit(1350)->setText(QStringLiteral("31"));
    m_emu->FailNextCall(0, 23);
    Button(1681)->click();
    EXPECT_EQ(LastBox(), QStringLiteral("读取失败!"));
    // The box held -5 from the earlier read. A failed read must replace it with 0, or the old
    // number would look like the value of key 31.
    EXPECT_EQ(Edit(1676)->text(), QStringLiteral("0"));
}

} // namespace
