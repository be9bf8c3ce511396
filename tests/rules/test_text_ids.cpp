// Every text the rule library asks for has its Chinese wording. Two sources of ids: the ids the
// library's sources name where they ask for a text (literals, the ids of a choice, the arrays of
// ids they index), and the ids asked for at run time while the windows of several kinds of device
// are gone through page by page, saved, resumed and refused, so that ids kept in tables and
// computed from a base are reached too.
#include "ErrorText.h"
#include "IChanCfgDlg.h"
#include "KeyParamCfgDlg.h"
#include "QmrStrSrc.h"
#include "RsSkin.h"
#include "RulesmithDlg.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <mutex>
#include <set>
#include <string>
#include "target_paths.h" // paths of this build (visagio_target_paths)

using namespace rulestest;

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "text-pw";

bool HasChinese(std::uint32_t id)
{
    CQmrStrSrc src;
    src.fSetLangue(2052);
    return std::string(src.fGetString(id)) != "???";
}

std::string Missing(const std::set<std::uint32_t>& ids)
{
    std::string out;
    for (std::uint32_t id : ids)
        if (!HasChinese(id))
            out += std::to_string(id) + " ";
    return out;
}

// The argument of the call that starts at `open` (the opening parenthesis), without the parentheses.
QString Argument(const QString& text, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('('))
            ++depth;
        else if (text[i] == QLatin1Char(')') && --depth == 0)
            return text.mid(open + 1, i - open - 1);
    }
    return QString();
}

// The initialiser that starts at `open` (an opening brace), without its braces.
QString Braced(const QString& text, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('{'))
            ++depth;
        else if (text[i] == QLatin1Char('}') && --depth == 0)
            return text.mid(open + 1, i - open - 1);
    }
    return QString();
}

// The ids in the initialiser of every array `name` declares in `text`: all its integers, or with a
// column, the column-th integer of each of its rows. 0 stands for a text that is not looked up.
void ArrayIds(const QString& text, const QString& name, int column, std::set<std::uint32_t>& ids)
{
    const QRegularExpression decl(QStringLiteral("\\b%1\\s*\\[[^\\]]*\\](\\s*\\[[^\\]]*\\])?\\s*=\\s*\\{").arg(name));
    static const QRegularExpression number(QStringLiteral("\\b(\\d+)\\b"));
    static const QRegularExpression row(QStringLiteral("\\{([^{}]*)\\}"));
    auto add = [&](const QString& s, int k) {
        int n = 0;
        for (auto m = number.globalMatch(s); m.hasNext(); ++n) {
            const std::uint32_t v = m.next().captured(1).toUInt();
            if ((k < 0 || n == k) && v != 0)
                ids.insert(v);
        }
    };
    for (auto m = decl.globalMatch(text); m.hasNext();) {
        const QString init = Braced(text, m.next().capturedEnd() - 1);
        if (column < 0) {
            add(init, -1);
            continue;
        }
        for (auto r = row.globalMatch(init); r.hasNext();)
            add(r.next().captured(1), column);
    }
}

// The ids the library's sources name where they ask for a text: a literal argument, the literals
// of a choice (?:), and the arrays of ids an argument indexes (a column of an array of rows). Ids
// computed from a base and ids in records are reached at run time (below).
std::set<std::uint32_t> IdsNamedInSources()
{
    std::set<std::uint32_t> ids;
    const QDir dir(QStringLiteral(RULES_SOURCE_DIR));
    const QStringList files = dir.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files);
    EXPECT_GT(files.size(), 40);
    static const QRegularExpression cast(QStringLiteral("std::uint32_t\\s*\\("));
    static const QRegularExpression literal(QStringLiteral("(?:^|\\?|(?<!:):(?!:))\\s*\\(?\\s*(\\d+)\\s*(?=$|:|\\))"));
    static const QRegularExpression indexed(QStringLiteral("\\b(\\w+)\\s*\\[[^\\]]*\\]\\s*(?:\\[\\s*(\\d+)\\s*\\])?(?!\\s*\\.)"));
    for (const QString& f : files) {
        QFile file(dir.filePath(f));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << f.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (qsizetype at = text.indexOf(QLatin1String("RsText(")); at >= 0;
             at = text.indexOf(QLatin1String("RsText("), at + 1)) {
            if (at > 0 && (text[at - 1].isLetterOrNumber() || text[at - 1] == QLatin1Char('_')))
                continue;
            QString arg = Argument(text, at + 6);
            arg.replace(cast, QString());
            for (auto m = literal.globalMatch(arg); m.hasNext();)
                ids.insert(m.next().captured(1).toUInt());
            for (auto a = indexed.globalMatch(arg); a.hasNext();) {
                const auto m = a.next();
                ArrayIds(text, m.captured(1), m.captured(2).isEmpty() ? -1 : m.captured(2).toInt(), ids);
            }
        }
    }
    return ids;
}

TEST(TextIds, EveryIdTheSourcesNameHasItsChineseText)
{
    const std::set<std::uint32_t> ids = IdsNamedInSources();
    // The scan finds the literal calls, the choices and the arrays of ids; it takes no control id.
    for (std::uint32_t id : {1684u, 1872u, 1550u, 1549u, 2360u, 2355u, 1880u, 2273u, 2272u})
        EXPECT_TRUE(ids.count(id)) << id;
    for (std::uint32_t control : {1326u, 1566u, 1350u})
        EXPECT_FALSE(ids.count(control)) << control;
    EXPECT_EQ(Missing(ids), "");
}

// Ids asked for at run time.
std::mutex g_askedLock;
std::set<std::uint32_t> g_asked;
void NoteAsked(std::uint32_t id)
{
    std::lock_guard<std::mutex> lock(g_askedLock);
    g_asked.insert(id);
}

vemu::CDeviceSpec Spec(const std::string& name, int type, int analog, int ip, std::uint8_t macTail)
{
    vemu::CDeviceSpec s = emutest::Device(name, type, {0x00, 0x40, 0x48, 0x6e, 0x00, macTail}, kUser, kPassword, analog);
    s.ipChannels = ip;
    return s;
}

class AskedTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        {
            std::lock_guard<std::mutex> lock(g_askedLock);
            g_asked.clear();
        }
        RsSetTextObserver(&NoteAsked);
        m_host.resize(728, 690);
        m_host.show();
    }
    void TearDown() override
    {
        RsSetTextObserver(nullptr);
        ZOLT_DestroyDlg(1);
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    std::set<std::uint32_t> Asked()
    {
        std::lock_guard<std::mutex> lock(g_askedLock);
        return g_asked;
    }
    CDeviceLoginInfo Login(int dev, int channel)
    {
        return LoginRecord(m_emu.Address(dev).c_str(), m_emu.Port(dev), kUser, kPassword, channel);
    }
    static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }
    // Every page the channel window offers: shown, saved and resumed.
    void GoThroughPages()
    {
        CIChanCfgDlg* dlg = g_pChanCfgDlg;
        for (int id : dlg->VisiblePageButtonIds()) {
            Click(RsFindCtrl<QWidget>(dlg, id));
            Click(RsFindCtrl<QWidget>(dlg, CIChanCfgDlg::IDC_SAVE));
            Click(RsFindCtrl<QWidget>(dlg, CIChanCfgDlg::IDC_RESUME));
        }
        QWidget* restart = RsFindCtrl<QWidget>(dlg, CIChanCfgDlg::IDC_RESTART);
        if (restart->isVisible())
            Click(restart);
    }
    // Each shown row of the key parameter page is changed alone and its write refused: the row's
    // message is asked for.
    void RefuseEveryKeyWrite(int dev)
    {
        CKeyParamCfgDlg& page = g_pChanCfgDlg->m_keyPage;
        for (int r = 0; r < CKeyParamCfgDlg::kRows; ++r) {
            if (!page.IsRowShown(r))
                continue;
            page.ResumeKeyParamCfg();
            if (!ChangeRow(page, r))
                continue;
            m_emu.FailNextCall(dev, 23);
            page.SaveKeyParamCfg();
        }
        page.ResumeKeyParamCfg();
    }
    static bool ChangeRow(CKeyParamCfgDlg& page, int row)
    {
        const KeyParamItem& it = page.Item(row);
        for (QWidget* w : page.ValueControls(row)) {
            if (auto* s = qobject_cast<QSlider*>(w)) {
                s->setSliderPosition(s->value() == s->minimum() ? s->maximum() : s->minimum());
                s->triggerAction(QAbstractSlider::SliderMove);
                return true;
            }
            if (auto* c = qobject_cast<QCheckBox*>(w)) {
                Click(c);
                return true;
            }
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                e->setText(QString::number(it.nDevValue == 7 ? 8 : 7));
                emit e->textEdited(e->text());
                return true;
            }
            if (auto* b = qobject_cast<QRadioButton*>(w); b && !b->isChecked()) {
                Click(b);
                return true;
            }
        }
        return false;
    }

    QWidget m_host;
    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
};

TEST_F(AskedTexts, EveryIdTheWindowsAskForHasItsChineseText)
{
    // A behaviour analyser, a lead/follow device, a dome, a people counter, an ATM device, a face
    // camera, the face analysis server and a stream analysis server.
    // Versions before and from 3.0.0 take different key parameter profiles.
    const struct {
        int type, analog, ip;
        const char* version;
    } devices[] = {{64, 2, 0, "2.5.0"}, {63, 1, 0, "2.7.0"}, {62, 2, 0, "3.0.0"}, {42, 1, 0, "2.5.0"},
                   {110, 1, 0, "2.0.0"}, {61, 2, 0, "2.5.0"}, {115, 1, 0, "2.5.0"}, {70, 1, 0, "3.0.0"},
                   {177, 0, 2, "3.0.0"}, {124, 0, 2, "3.0.0"}};
    std::uint8_t mac = 1;
    std::string err;
    for (const auto& d : devices) {
        vemu::CDeviceSpec s = Spec("dev" + std::to_string(d.type), d.type, d.analog, d.ip, mac++);
        s.analyticsVersion = d.version;
        ASSERT_EQ(m_emu.AddDevice(s, &err), mac - 2) << err;
    }
    ASSERT_TRUE(m_emu.Start(&err)) << err;
    CCreateWndInfo rec = HostRecord(&m_host);
    ASSERT_EQ(ZOLT_CreateWnd(&rec), 1);
    for (int dev = 0; dev < int(std::size(devices)); ++dev) {
        SCOPED_TRACE(devices[dev].type);
        const int channel = devices[dev].analog ? 1 : 33;
        CDeviceLoginInfo login = Login(dev, channel);
        ZOLT_SetChanRulesmith(&login);
        if (g_pChanCfgDlg->isVisible()) {
            GoThroughPages();
            g_pChanCfgDlg->m_keyPage.GetKeyParamCfg();
            g_pChanCfgDlg->m_keyPage.ShowCtrlsByVcaType();
            RefuseEveryKeyWrite(dev);
        }
        login = Login(dev, 0);
        ZOLT_SetRulesmith(&login);
        Click(RsFindCtrl<QWidget>(g_pRulesmithDlg, CRulesmithDlg::IDC_SAVE));
        Click(RsFindCtrl<QWidget>(g_pRulesmithDlg, CRulesmithDlg::IDC_RESUME));
    }
    // Every device error and configuration result the library can name.
    QString text;
    for (std::uint32_t e = 0; e < 400; ++e) {
        GetSdkErrorText(text, e);
        GetCfgResultText(text, int(e));
    }
    FillErrorTextArray();
    const std::set<std::uint32_t> asked = Asked();
    EXPECT_GT(asked.size(), 300u);
    EXPECT_EQ(Missing(asked), "");
}

} // namespace
