// The rule parameter panel, the face-detection options and the ATM scene page: which rows show,
// ranges, defaults and field corrections written into the rule, the size filter choices (the
// actual size against the device's calibration), the face combinations by analytics version, and
// the scene keys on an emulated ATM analyser (a failed write is tried again by the next save).
#include "FaceDetectDlg.h"
#include "RsSkin.h"
#include "RuleCfgDlg.h"
#include "RuleParamDlg.h"
#include "SceneCfgDlg.h"
#include "blockstore.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>
#include <functional>

using namespace rulestest;

namespace {

// The panel gets the rule as raw bytes and goes on writing into m_rule after ShowRuleParam
// returns, so the tests type into controls and then read the rule back by byte offset.
class ParamPanel : public ::testing::Test {
public:
    void SetUp() override
    {
        g_QmrStrSrc.fSetLangue(2052);
        // Type and version are globals that several tests change; setting them here gives each
        // test of this fixture the same start.
        g_dwDevType = 63;
        g_strVcaVersion = QStringLiteral("3.0.0");
        m_panel = std::make_unique<CShowRuleParamDlg>(nullptr);
        m_panel->m_onParamChanged = [this](int w, int l) { m_posted.push_back({w, l}); };
    }
    void TearDown() override
    {
        // m_rule is declared after m_panel and would be destroyed before it, so the panel, which
        // works on that rule, is dropped here first.
        m_panel.reset();
    }
    // Clears the whole rule before showing it, so a value found afterwards was put there by the
    // panel as a default or correction. A test that prepares fields itself has to do so after this
    // call and then use Reshow.
    std::uint8_t* Show(std::uint32_t type, bool atm = false, bool atmFace = false)
    {
        std::memset(&m_rule, 0, sizeof m_rule);
        m_rule.Enable = 1;
        m_rule.EventType = type;
        return Reshow(atm, atmFace);
    }
    // Shows the rule as it stands, so bytes a test wrote straight into m_rule reach the controls.
    std::uint8_t* Reshow(bool atm = false, bool atmFace = false)
    {
        auto* r = reinterpret_cast<std::uint8_t*>(&m_rule);
        m_panel->ShowRuleParam(r, atm, true, atmFace);
        return r;
    }
    QLineEdit* Field(int id) const { return RsFindCtrl<QLineEdit>(m_panel.get(), id); }
    QComboBox* Combo(int id) const { return RsFindCtrl<QComboBox>(m_panel.get(), id); }
    // isHidden tells whether the control itself was hidden. isVisible would be false for all of
    // them, because the panel is never shown on screen.
    bool Shown(int id) const { return !RsFindCtrl<QWidget>(m_panel.get(), id)->isHidden(); }
    void Type(int id, const QString& text)
    {
        Field(id)->setText(text);
        // setText does not emit textEdited, which Qt keeps for typing by the user, so the signal
        // is sent by hand to run the panel's correction.
        emit Field(id)->textEdited(text);
    }
    void Choose(int id, int index)
    {
        Combo(id)->setCurrentIndex(index);
        // In the same way activated comes only from a user's choice, not from setCurrentIndex.
        // Sending it by hand also works when the index was already the current one.
        emit Combo(id)->activated(index);
    }
    // Copies the bytes out because the offset into the rule need not suit the alignment of the
    // type; Float does the same with four bytes.
    std::uint16_t Word(int off) const
    {
        std::uint16_t v;
        std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&m_rule) + off, 2);
        return v;
    }
    float Float(int off) const
    {
        float v;
        std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&m_rule) + off, 4);
        return v;
    }

    vmsgbox::CRecorder m_boxes;
    std::unique_ptr<CShowRuleParamDlg> m_panel;
    VcaRule m_rule{};
    std::vector<std::pair<int, int>> m_posted;
};

} // namespace

TEST_F(ParamPanel, RowsByEventType)
{
    using P = CShowRuleParamDlg;
    // A control in neither list is not checked for that type.
    struct Case {
        std::uint32_t type;
        std::vector<int> shown, hidden;
    };
    const std::vector<Case> cases = {
        {1, {P::IDC_DIRECTION, P::IDC_SIZE_FILTER, P::IDC_MAX_W}, {P::IDC_DURATION, P::IDC_SENSITIVITY, P::IDC_MASK}},
        {0x100000, {P::IDC_SENSITIVITY}, {P::IDC_SIZE_FILTER, P::IDC_MAX_W, P::IDC_DIRECTION, P::IDC_DURATION}},
        {128, {P::IDC_FAST_MODE, P::IDC_DISTANCE, P::IDC_SIZE_FILTER}, {P::IDC_DURATION, P::IDC_DENSITY}},
        {0x4000, {P::IDC_DURATION, P::IDC_DELAY}, {P::IDC_DENSITY, P::IDC_SENSITIVITY}},
        {512, {P::IDC_DURATION, P::IDC_SENSITIVITY}, {P::IDC_DELAY}},
        {256, {P::IDC_DENSITY}, {P::IDC_DURATION, P::IDC_DELAY}},
    };
    for (const Case& c : cases) {
        // The same panel goes from type to type, so rows must come back as well as go: the size
        // filter is shown for 1, hidden for 0x100000 and shown again for 128.
        Show(c.type);
        for (int id : c.shown)
            EXPECT_TRUE(Shown(id)) << c.type << " " << id;
        for (int id : c.hidden)
            EXPECT_FALSE(Shown(id)) << c.type << " " << id;
    }
    // Leaving the post: the two rows are called by their own names.
    Show(0x4000);
    EXPECT_EQ(RsFindCtrl<QLabel>(m_panel.get(), P::IDC_LBL_DURATION)->text(), QStringLiteral("无人报警时间:"));
    EXPECT_EQ(RsFindCtrl<QLabel>(m_panel.get(), P::IDC_LBL_DELAY)->text(), QStringLiteral("睡觉报警时间:"));
}

// Face capture shows its rows within the panel's 333 pixels, the rule page's height for it: the
// sensitivity list beside its caption, the mask-area list last (on a capture camera, with its
// brightness row, and on the analysis server, without it).
TEST_F(ParamPanel, FaceCaptureRowsFitThePanel)
{
    using P = CShowRuleParamDlg;
    // The ability bytes are global and SetUp does not reset them, so the old value is kept and put
    // back at the end.
    const std::uint8_t faceByte = g_byVcaAbility[13];
    const struct {
        int devType;
        std::uint8_t byte13;
        // The expected top of the mask list: the brightness row of type 70 puts it 26 pixels
        // lower, at 310 instead of 284.
        int maskTop;
    } cases[] = {{70, 1, 310}, {177, 0, 284}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devType);
        g_dwDevType = c.devType;
        g_byVcaAbility[13] = c.byte13;
        // Type and ability byte have to be in place before this call, which lays out the rows.
        Show(23);
        ASSERT_TRUE(Shown(P::IDC_SENSITIVITY));
        ASSERT_TRUE(Shown(P::IDC_MASK));
        const QRect sensitivity = RsFindCtrl<QWidget>(m_panel.get(), P::IDC_SENSITIVITY)->geometry();
        const QRect caption = RsFindCtrl<QWidget>(m_panel.get(), P::IDC_LBL_SENSITIVITY)->geometry();
        EXPECT_EQ(caption.top(), sensitivity.top() + 5);
        EXPECT_LT(caption.right(), sensitivity.left());
        const QRect mask = RsFindCtrl<QWidget>(m_panel.get(), P::IDC_MASK)->geometry();
        EXPECT_EQ(mask.top(), c.maskTop);
        // Top plus height is used because QRect::bottom() is one less than that sum. With the top
        // at 310 the list may be at most 23 pixels high.
        EXPECT_LE(mask.top() + mask.height(), 333);
        // The search goes through all levels, and a nested widget's geometry counts from its own
        // parent, not from the panel.
        for (QWidget* w : m_panel->findChildren<QWidget*>())
            if (!w->isHidden()) {
                EXPECT_LE(w->geometry().top() + w->geometry().height(), 333) << RsGetCtrlId(w);
            }
    }
    g_byVcaAbility[13] = faceByte;
}

TEST_F(ParamPanel, FieldsCorrectAndStoreIntoTheRule)
{
    using P = CShowRuleParamDlg;
    // Line crossing: "由右至左" stores 2.
    Show(1);
    Choose(P::IDC_DIRECTION, 2);
    EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(m_rule.At(60)), 2u);
    // A new sound-change rule gets sensitivity 3 at byte 46.
    Show(0x100000);
    EXPECT_EQ(m_rule.At(46)[0], 3);
    EXPECT_EQ(Combo(P::IDC_SENSITIVITY)->currentText(), QStringLiteral("3"));
    // `shown` is the field's text after the correction, and `stored` looks into the rule. It takes
    // the fixture as an argument, so the lambdas in the table need no capture.
    struct Case {
        const char* what;
        std::uint32_t type;
        bool atm;
        int field;
        QString typed, shown;
        std::function<bool(const ParamPanel&)> stored;
    };
    // Density and the pixel distance are shown in tenths of the stored float: 7 is stored as 0.7,
    // and 30 is first cut to 10 and then stored as 1.0. The delay's place depends on the event:
    // offset 128 for event 8, but 60 for event 1024.
    const std::vector<Case> cases = {
        {"ATM loitering 0", 16, true, P::IDC_DURATION, QStringLiteral("0"), QStringLiteral("1"),
         [](const ParamPanel& t) { return t.Word(128) == 1; }},
        {"ATM loitering empty", 16, true, P::IDC_DURATION, QString(), QStringLiteral("1"),
         [](const ParamPanel& t) { return t.Word(128) == 1; }},
        {"ATM loitering 500", 16, true, P::IDC_DURATION, QStringLiteral("500"), QStringLiteral("120"),
         [](const ParamPanel& t) { return t.Word(128) == 120; }},
        {"density at its minimum", 256, false, P::IDC_DENSITY, QStringLiteral("1"), QStringLiteral("1"),
         [](const ParamPanel& t) { return std::fabs(t.Float(128) - 0.1f) < 1e-6f; }},
        {"density 7", 256, false, P::IDC_DENSITY, QStringLiteral("7"), QStringLiteral("7"),
         [](const ParamPanel& t) { return std::fabs(t.Float(128) - 0.7f) < 1e-6f; }},
        {"delay above its range", 8, false, P::IDC_DELAY, QStringLiteral("1000"), QStringLiteral("100"),
         [](const ParamPanel& t) { return t.Word(128) == 100; }},
        {"climbing delay at 60", 1024, false, P::IDC_DELAY, QStringLiteral("9"), QStringLiteral("9"),
         [](const ParamPanel& t) { return t.Word(60) == 9; }},
        {"fast move distance in pixels", 128, false, P::IDC_DISTANCE, QStringLiteral("30"), QStringLiteral("10"),
         [](const ParamPanel& t) { return std::fabs(t.Float(128) - 1.0f) < 1e-6f; }},
    };
    for (const Case& c : cases) {
        Show(c.type, c.atm);
        Type(c.field, c.typed);
        EXPECT_EQ(Field(c.field)->text(), c.shown) << c.what;
        EXPECT_TRUE(c.stored(*this)) << c.what;
    }
    // A crowd rule stored with 0.3 shows 3.
    Show(256);
    const float crowd = 0.3f;
    std::memcpy(m_rule.At(128), &crowd, 4);
    // Show would clear the 0.3 just written, so the rule is shown again as it is.
    Reshow();
    EXPECT_EQ(Field(P::IDC_DENSITY)->text(), QStringLiteral("3"));
}

TEST_F(ParamPanel, DefaultsAndRangesByDevice)
{
    using P = CShowRuleParamDlg;
    // Leaving the post stored with zeros: 180 and 600 on type 115; corrected to 100 where the
    // range is 1-100.
    g_dwDevType = 115;
    Show(0x4000);
    // The word at 128 is the duration and the one at 130 the delay.
    EXPECT_EQ(Word(128), 180);
    EXPECT_EQ(Word(130), 600);
    g_dwDevType = 63;
    Show(0x4000);
    EXPECT_EQ(Word(128), 100);
    EXPECT_EQ(Word(130), 100);
    EXPECT_EQ(Field(P::IDC_DURATION)->text(), QStringLiteral("100"));
    // Parking on an analysis server from version 2.8.0: 7-50.
    g_dwDevType = 124;
    g_strVcaVersion = QStringLiteral("2.8.0");
    Show(64);
    EXPECT_EQ(m_panel->DurationRange().min, 7);
    EXPECT_EQ(m_panel->DurationRange().max, 50);
    EXPECT_EQ(Word(128), 7) << "a zero duration is brought into the range";
    // The version is read when the rule is shown, so the minimum only falls back from 7 to 5 with
    // the Show below.
    g_strVcaVersion = QStringLiteral("2.7.9");
    Show(64);
    EXPECT_EQ(m_panel->DurationRange().min, 5);
    // Face capture: the snap values in the duration, delay, density and distance fields.
    g_dwDevType = 177;
    Show(23);
    EXPECT_EQ(m_panel->DurationRange().max, 10);
    EXPECT_EQ(m_panel->DensityRange().min, 0);
    Type(P::IDC_DENSITY, QStringLiteral("0"));
    // The minimum here is 0, so a typed 0 stays, unlike the ATM loitering duration, which is
    // raised to 1.
    EXPECT_EQ(m_rule.At(130)[0], 0);
    Type(P::IDC_DELAY, QStringLiteral("300"));
    // Each capture value has a single byte, so the field stops at 255; 300 put into a byte
    // uncorrected would wrap to 44.
    EXPECT_EQ(m_rule.At(129)[0], 255);
}

TEST_F(ParamPanel, SizeTextsAndBoxes)
{
    using P = CShowRuleParamDlg;
    struct Case {
        const char* in;
        const char* out;
    };
    // The text is cleaned, not parsed: the first point stays and later ones go, other characters
    // are dropped, a leading point is removed and an empty text becomes 0. That is why "4.0" keeps
    // its zero.
    for (const Case& c : {Case{"1.2.3", "1.23"}, Case{"a12", "12"}, Case{"", "0"}, Case{".5", "5"}, Case{"4.0", "4.0"}})
        EXPECT_EQ(P::CheckSizeText(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    // Actual mode: typed sizes are stored, at most 50.
    Show(2);
    m_rule.SizeFilter.Active = 1;
    m_rule.SizeFilter.Mode = 1;
    Reshow();
    EXPECT_TRUE(Field(P::IDC_MAX_W)->isEnabled());
    Type(P::IDC_MAX_W, QStringLiteral("60"));
    EXPECT_EQ(Field(P::IDC_MAX_W)->text(), QStringLiteral("50"));
    EXPECT_FLOAT_EQ(m_rule.SizeFilter.MaxRect.fWidth, 50.f);
    // Pixel mode: the fields show the boxes in main-stream pixels and are not typed into.
    m_rule.SizeFilter.Mode = 0;
    m_rule.SizeFilter.MaxRect = VcaRect{0, 0, 0.5f, 0.25f};
    g_nStreamWidth = 704;
    g_nStreamHeight = 576;
    Reshow();
    // The stored box is a fraction of the main stream: 0.5 of 704 is 352 and 0.25 of 576 is 144.
    EXPECT_EQ(Field(P::IDC_MAX_W)->text(), QStringLiteral("352.00"));
    EXPECT_EQ(Field(P::IDC_MAX_H)->text(), QStringLiteral("144.00"));
    EXPECT_FALSE(Field(P::IDC_MAX_W)->isEnabled());
    // ATM face mode: "默认尺寸" stores 192 x 192 and 48 x 48 of a 352 x 288 picture.
    g_dwDevType = 67;
    Show(17, true, true);
    RsFindCtrl<QPushButton>(m_panel.get(), P::IDC_DEFAULT_SIZE)->click();
    EXPECT_EQ(m_rule.SizeFilter.Active, 1);
    EXPECT_EQ(m_rule.SizeFilter.Mode, 0);
    // The stored values are fractions, 192 / 352 or about 0.545 wide and 192 / 288 or about 0.667
    // high, so they are multiplied back before comparing.
    EXPECT_NEAR(m_rule.SizeFilter.MaxRect.fWidth * 352, 192, 0.01);
    EXPECT_NEAR(m_rule.SizeFilter.MaxRect.fHeight * 288, 192, 0.01);
    EXPECT_NEAR(m_rule.SizeFilter.MinRect.fWidth * 352, 48, 0.01);
    // This field counts in the 352 x 288 picture. Measured against the stream height of 576 set
    // above, the same box would read 96.00.
    EXPECT_EQ(Field(P::IDC_MIN_H)->text(), QStringLiteral("48.00"));
    EXPECT_EQ(RsFindCtrl<QLabel>(m_panel.get(), P::IDC_LBL_SENSITIVITY)->text(), QStringLiteral("人脸检测灵敏度："));
}

// The size filter and fast-move choices that need the camera calibration of the channel.
TEST_F(ParamPanel, ActualSizeNeedsTheCalibration)
{
    using P = CShowRuleParamDlg;
    // The fixture does not start the device library, so this test starts it, and keeps the
    // emulator in an inner block so that it is gone before ZOLT_Cleanup.
    ASSERT_TRUE(ZOLT_Init());
    {
        vemu::CEmulator emu;
        vemu::CDeviceSpec s = emutest::Device("cam", 63, {0x00, 0x40, 0x48, 0x7c, 0x02, 0x01}, "admin", "c-pw", 1);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {s}));
        CDeviceInfo info{};
        const std::int32_t login = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), "admin", "c-pw", &info);
        ASSERT_GE(login, 0);
        // The panel needs a session and channel to ask the device for its calibration.
        m_panel->SetLoginChannel(login, 1);
        g_byChanVcaAbility[10] = 1; // calibration supported
        Show(2);
        // The three choices are no filter, pixel size and actual size, at indexes 0, 1 and 2; the
        // ability byte has to be set before the rule is shown.
        ASSERT_EQ(Combo(P::IDC_SIZE_FILTER)->count(), 3);
        m_posted.clear();
        // The emulated channel starts with its calibration off, so the choice is refused with a
        // message and the list goes back to index 0.
        Choose(P::IDC_SIZE_FILTER, 2);
        EXPECT_EQ(m_boxes.Boxes().last().text, QStringLiteral("启用实际大小过滤前请先进行摄像机标定！"));
        EXPECT_EQ(m_rule.SizeFilter.Active, 0);
        EXPECT_EQ(Combo(P::IDC_SIZE_FILTER)->currentIndex(), 0);
        // Pixel size: boxes cleared on a change of choice, tools 8 and 9 told.
        m_rule.SizeFilter.MaxRect.fWidth = 0.4f;
        // The width of 0.4 was put in beforehand so that its clearing can be seen.
        Choose(P::IDC_SIZE_FILTER, 1);
        EXPECT_EQ(m_rule.SizeFilter.Active, 1);
        EXPECT_EQ(m_rule.SizeFilter.Mode, 0);
        EXPECT_EQ(m_rule.SizeFilter.MaxRect.fWidth, 0.f);
        ASSERT_FALSE(m_posted.empty());
        EXPECT_EQ(m_posted.back(), std::make_pair(1, 1));
        // With the calibration on, the actual size is taken.
        std::vector<std::uint8_t> calib;
        // The block is read first and only byte 4 changed, so the rest of the calibration stays as
        // the device had it.
        ASSERT_TRUE(emu.GetBlock(0, 183, 1, calib));
        calib[4] = 1;
        ASSERT_TRUE(emu.PutBlock(0, 183, 1, calib));
        // The block was changed behind the panel's back and the rule was not shown again, so this
        // succeeds only if the panel asks the device at the moment of the choice.
        Choose(P::IDC_SIZE_FILTER, 2);
        EXPECT_EQ(m_rule.SizeFilter.Mode, 1);
        EXPECT_TRUE(Field(P::IDC_MAX_W)->isEnabled());
        // Fast move: switching the mode resets the distance to 1.
        g_strVcaVersion = QStringLiteral("2.7.0");
        Show(128);
        const float d = 0.6f;
        std::memcpy(m_rule.At(128), &d, 4);
        Reshow();
        EXPECT_EQ(Field(P::IDC_DISTANCE)->text(), QStringLiteral("6"));
        // In mode 1 the field shows the stored number itself: 1 stands for 1.0, where the pixel
        // mode showed 0.6 as 6. The old distance would change its meaning, hence the reset.
        Choose(P::IDC_FAST_MODE, 1);
        EXPECT_EQ(m_rule.At(133)[0], 1);
        EXPECT_EQ(Field(P::IDC_DISTANCE)->text(), QStringLiteral("1"));
        EXPECT_FLOAT_EQ(Float(128), 1.f);
        EXPECT_EQ(m_panel->DistanceRange().max, 20);
        calib[4] = 0;
        ASSERT_TRUE(emu.PutBlock(0, 183, 1, calib));
        // Index 1 is already current, but the choice is handled anew: with the calibration off
        // again the mode byte falls back to 0.
        Choose(P::IDC_FAST_MODE, 1);
        EXPECT_EQ(m_boxes.Boxes().last().text, QStringLiteral("选择快速移动真实尺寸模式时须启用摄像机标定！"));
        EXPECT_EQ(m_rule.At(133)[0], 0);
        ZOLT_Logout_V30(login);
        emu.Stop();
    }
    ZOLT_Cleanup();
}

TEST(FaceOptions, VersionGatesAndCombinations)
{
    CDlgFaceDetect panel(nullptr);
    std::vector<std::pair<unsigned, int>> posted;
    panel.m_onPost = [&](unsigned m, int w, int) { posted.push_back({m, w}); };
    auto* normal = RsFindCtrl<QCheckBox>(&panel, CDlgFaceDetect::IDC_NORMAL);
    auto* abnormal = RsFindCtrl<QCheckBox>(&panel, CDlgFaceDetect::IDC_ABNORMAL);
    auto* multi = RsFindCtrl<QCheckBox>(&panel, CDlgFaceDetect::IDC_MULTI);
    VcaRule rule{};
    struct Gate {
        const char* version;
        bool normal, abnormal, multi;
    };
    // The results follow the text order of the versions: "1.10.0" sorts after "1.1.0", so normal
    // is on, but before "1.2.0", so multi is off.
    for (const Gate& g : {Gate{"1.0.9", false, true, false}, Gate{"1.1.0", true, true, false},
                          Gate{"1.2.0", true, true, true}, Gate{"1.10.0", true, true, false}}) {
        g_strVcaVersion = QString::fromLatin1(g.version);
        panel.InitFaceDetect(&rule);
        EXPECT_EQ(normal->isEnabled(), g.normal) << g.version;
        EXPECT_EQ(abnormal->isEnabled(), g.abnormal) << g.version;
        EXPECT_EQ(multi->isEnabled(), g.multi) << g.version;
    }
    struct Combo {
        bool n, a, m;
        std::uint32_t event;
    };
    for (const Combo& c : {Combo{false, true, false, 17}, Combo{true, false, false, 18}, Combo{true, true, false, 19},
                           Combo{false, true, true, 20}, Combo{true, false, true, 22}, Combo{false, false, true, 24},
                           Combo{true, true, true, 35}}) {
        // The last gate left version 1.10.0 and the multi box disabled, where click() would do
        // nothing. setChecked works on a disabled box and does not emit clicked, so the panel sees
        // nothing until all three boxes are set.
        normal->setChecked(c.n);
        abnormal->setChecked(c.a);
        multi->setChecked(c.m);
        posted.clear();
        // One signal is enough, because the event comes from the state of all three boxes and not
        // from the one clicked. It gives exactly two posts.
        emit multi->clicked(c.m);
        EXPECT_EQ(rule.Enable, 1);
        EXPECT_EQ(rule.EventType, c.event);
        EXPECT_EQ(rule.SizeFilter.Active, 1);
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[1], std::make_pair(WM_RULE_PARAM_CHANGED, 1));
        // Shown again from the rule, the same boxes are checked.
        panel.InitFaceDetect(&rule);
        EXPECT_EQ(normal->isChecked(), c.n);
        EXPECT_EQ(abnormal->isChecked(), c.a);
        EXPECT_EQ(multi->isChecked(), c.m);
    }
    // Clearing the last box switches the rule off and keeps its event.
    normal->setChecked(false);
    abnormal->setChecked(false);
    multi->setChecked(false);
    emit multi->clicked(false);
    EXPECT_EQ(rule.Enable, 0);
    // 35 is the event of the last combination above; a disabled rule keeps it, yet the next
    // InitFaceDetect checks no box.
    EXPECT_EQ(rule.EventType, 35u);
    panel.InitFaceDetect(&rule);
    EXPECT_FALSE(normal->isChecked() || abnormal->isChecked() || multi->isChecked());
    // Enabled with an event outside the table: nothing checked.
    rule.Enable = 1;
    rule.EventType = 23;
    panel.InitFaceDetect(&rule);
    EXPECT_FALSE(normal->isChecked() || abnormal->isChecked() || multi->isChecked());
    // This test has no fixture to reset the version, so it clears the global itself.
    g_strVcaVersion.clear();
}

TEST(ScenePage, KeysAreMarkedSavedOnlyAfterTheDeviceTookThem)
{
    ASSERT_TRUE(ZOLT_Init());
    {
        g_QmrStrSrc.fSetLangue(2052);
        vmsgbox::CRecorder boxes;
        vemu::CEmulator emu;
        vemu::CDeviceSpec s = emutest::Device("atm", 61, {0x00, 0x40, 0x48, 0x7c, 0x03, 0x01}, "admin", "a-pw", 1);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {s}));
        // The keys are set in the device before the page reads them. Key 19 is left alone and
        // reads as 0.
        emu.Blocks(0).SetBehaviorKey(1, 17, 1);
        emu.Blocks(0).SetBehaviorKey(1, 18, 2); // neither answer
        CDeviceInfo info{};
        const std::int32_t login = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), "admin", "a-pw", &info);
        ASSERT_GE(login, 0);
        QWidget host;
        CCreateWndInfo rec = HostRecord(&host);
        // A Qt parent deletes its children, so a page on the stack has to go before its host, as
        // it does when declared after it.
        CSceneCfgDlg page;
        ASSERT_TRUE(page.CreateSceneWnd(&rec));
        // Without a valid handle or device info the page refuses to start.
        EXPECT_FALSE(page.InitSceneCfg(-1, 1, &info));
        EXPECT_FALSE(page.InitSceneCfg(login, 1, nullptr));
        ASSERT_TRUE(page.InitSceneCfg(login, 1, &info));
        EXPECT_TRUE(page.Radio(17, 1)->isChecked());
        EXPECT_FALSE(page.Radio(18, 0)->isChecked() || page.Radio(18, 1)->isChecked());
        EXPECT_TRUE(page.Radio(19, 0)->isChecked());
        auto click = [&](int key, int value) { page.Radio(key, value)->click(); };
        // Only key 19 changed: only key 19 is written (and key 18, unanswered, saves as 1).
        click(19, 1);
        ASSERT_TRUE(page.SaveSceneCfg());
        EXPECT_EQ(emu.Blocks(0).BehaviorKey(1, 19), 1);
        EXPECT_EQ(emu.Blocks(0).BehaviorKey(1, 18), 1);
        EXPECT_EQ(emu.Blocks(0).BehaviorKey(1, 17), 1);
        // A failed write of key 17 stops the save: keys 18 and 19 are not written...
        click(17, 0);
        click(18, 0);
        // Set right before the save because it fails only the next such call; the save after this
        // one gets through.
        emu.FailNextCall(0, 23);
        EXPECT_FALSE(page.SaveSceneCfg());
        EXPECT_EQ(boxes.Boxes().last().text, QStringLiteral("保存ATM安装位置参数失败!"));
        EXPECT_EQ(emu.Blocks(0).BehaviorKey(1, 17), 1);
        EXPECT_EQ(emu.Blocks(0).BehaviorKey(1, 18), 1);
        // Index 0 is key 17. The page still holds the 1 that the device last accepted, so the 0 on
        // screen counts as a change in the next save too.
        EXPECT_EQ(page.StoredValue(0), 1);
        // ...and the next save tries key 17 again.
        ASSERT_TRUE(page.SaveSceneCfg());
        // No radio button was clicked in between: the choices made before the failure were still
        // pending.
        EXPECT_EQ(emu.Blocks(0).BehaviorKey(1, 17), 0);
        EXPECT_EQ(emu.Blocks(0).BehaviorKey(1, 18), 0);
        // Resume shows what was last read or saved.
        click(19, 0);
        // Key 19 goes back to 1, the value written by the first save, not to the 0 the page read
        // at the start.
        page.ResumeSceneCfg();
        EXPECT_TRUE(page.Radio(19, 1)->isChecked());
        EXPECT_FALSE(page.Radio(19, 0)->isChecked());
        ZOLT_Logout_V30(login);
        emu.Stop();
    }
    ZOLT_Cleanup();
}
