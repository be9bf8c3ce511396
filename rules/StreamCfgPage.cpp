/*
 * Edits the stream-source record of one channel, a raw byte block that the page points to but does
 * not own. InitStreamCfg binds the block and fills the controls, and must run before saving,
 * resuming or testing can do anything. Saving goes from controls to block, then through the checks
 * to the device, and after success into the rule page's saved copy, from which resuming restores.
 * The source is typed by hand, or on device type 124 with a filled g_struStreamSrcTable picked as
 * a table row. m_bFilling silences the text handlers while code fills the edits, and the
 * connection test logs in on its own thread.
 */
#include "StreamCfgPage.h"
#include "Buttons.h"
#include "ErrorText.h"
#include "Predicates.h"
#include "RsDevCalls.h"
#include "RsSkin.h"
#include "RuleCfgDlg.h"
#include "Tips.h"

#include <vplat/msgbox.h>
#include <vplat/text.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <tuple>

namespace streamsrc {

// The width goes along because a full field has no terminator to stop at.
QString Text(const std::uint8_t* cfg, int offset, int width)
{
    return vtext::FromGbkField(reinterpret_cast<const char*>(cfg + offset), std::size_t(width));
}

void SetText(std::uint8_t* cfg, int offset, int width, const QString& text)
{
    // The field may be filled to its width without a terminator.
    const std::string gbk = vtext::ToGbk(text);
    // The copy below relies on n being no larger than width, since nothing else bounds it. The
    // length is counted in GBK bytes, not in characters.
    const std::size_t n = vtext::GbkCutLength(gbk.data(), gbk.size(), std::size_t(width));
    // The whole field is cleared first, so a shorter text leaves no tail of the old one.
    // CheckEncodeJoint compares whole blocks and would take such a tail for a change.
    std::memset(cfg + offset, 0, std::size_t(width));
    std::memcpy(cfg + offset, gbk.data(), n);
}

// Low byte first: port 8000 is 0x1F40 and is stored as 0x40, 0x1F. Reading by bytes works at odd
// offsets too.
std::uint16_t Word(const std::uint8_t* cfg, int offset) { return std::uint16_t(cfg[offset] | (cfg[offset + 1] << 8)); }

void SetWord(std::uint8_t* cfg, int offset, std::uint16_t v)
{
    cfg[offset] = std::uint8_t(v & 0xFF);
    cfg[offset + 1] = std::uint8_t(v >> 8);
}

} // namespace streamsrc

using namespace streamsrc;

// Address to table row. An address listed with several ports keeps its first row, as emplace does
// not overwrite; InitStreamCfg uses the map to see whether the stored address is in the table.
std::map<QString, int> g_mapSrcIndex;
// Source type by "address_port", rebuilt together with g_mapSrcIndex whenever a table is shown.
std::map<QString, int> g_mapSrcKind;
// The device block of the decoder channel behind the chosen sub-screen, filled by
// OnCbnSelchangeSubScreen after a successful query.
std::uint8_t g_struDecChanSrc[kDevBlockSize];

namespace {

QLabel* Label(QWidget* parent, int id, int text)
{
    auto* l = new QLabel(RsText(std::uint32_t(text)), parent);
    RsSetCtrlId(l, id);
    return l;
}

QLineEdit* Edit(QWidget* parent, int id, int maxLength)
{
    auto* e = new QLineEdit(parent);
    RsSetCtrlId(e, id);
    // This limit counts characters, while the record's fields count GBK bytes; SetText applies the
    // byte limit when the text is stored.
    e->setMaxLength(maxLength);
    return e;
}

// Fills the %s / %d / %02d conversions of a text in order; an argument is never scanned again.
QString FormatArgs(const QString& text, const QStringList& args)
{
    static const QRegularExpression conv(QStringLiteral("%(s|d|02d)"));
    QString out;
    int from = 0, n = 0;
    for (auto it = conv.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        // A conversion without an argument left stays in the text as written. Arguments are
        // inserted as they are, so %02d with "5" gives "5", not "05"; the caller does the padding.
        out += n < args.size() ? args[n++] : m.captured();
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

// Accepts ASCII digits alone. An empty text passes, so callers have to refuse it themselves:
// OnPortChanged by its lower limit of 1, OnChannelChanged by a test of its own.
bool AllDigits(const QString& s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

CIChanStreamCfg::CIChanStreamCfg()
    : CChanPage(1185, 0)
{
    // Rows 30 pixels apart; the placeholders 1766 and 1771 mark where the table layout puts the
    // channel list and the test button.
    auto* group = new QGroupBox(this);
    RsSetCtrlId(group, 1749);
    group->setGeometry(20, 20, 620, 300);
    Label(this, 1750, 1638)->setGeometry(40, 45, 130, 24);
    m_pAddress = Edit(this, 1758, 15);
    m_pAddress->setGeometry(180, 45, 160, 24);
    // Shares its place with the address edit; LayoutStreamCtrls shows one of the two.
    m_pSource = new QComboBox(this);
    RsSetCtrlId(m_pSource, 1765);
    m_pSource->setGeometry(180, 45, 300, 24);
    Label(this, 1467, 756)->setGeometry(40, 75, 130, 24);
    m_pUser = Edit(this, 1350, 16);
    m_pUser->setGeometry(180, 75, 160, 24);
    auto* chanSlot = new QWidget(this);
    RsSetCtrlId(chanSlot, 1766);
    chanSlot->setGeometry(180, 75, 160, 24);
    Label(this, 1751, 1639)->setGeometry(40, 105, 130, 24);
    m_pPassword = Edit(this, 1676, 16);
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pPassword->setGeometry(180, 105, 160, 24);
    Label(this, 1466, 407)->setGeometry(40, 135, 130, 24);
    m_pPort = Edit(this, 1760, 5);
    m_pPort->setGeometry(180, 135, 160, 24);
    Label(this, 1753, 59)->setGeometry(40, 165, 130, 24);
    m_pChannel = Edit(this, 1767, 3);
    m_pChannel->setGeometry(180, 165, 160, 24);
    m_pChanList = new QComboBox(this);
    RsSetCtrlId(m_pChanList, 1562);
    m_pChanList->setGeometry(180, 165, 160, 24);
    // Gets no place here: LayoutStreamCtrls gives it the geometry of label 1751 when the
    // sub-screen row is in use.
    Label(this, 1793, 2538);
    m_pSubScreen = new QComboBox(this);
    RsSetCtrlId(m_pSubScreen, 1775);
    // Sixteen entries serve until OnCbnSelchangeChannel replaces them with the number the device
    // reports.
    for (int i = 1; i <= 16; ++i)
        m_pSubScreen->addItem(RsText(2533).replace(QLatin1String("%02d"), QString::asprintf("%02d", i)));
    m_pSubStream = new QCheckBox(RsText(56), this);
    RsSetCtrlId(m_pSubStream, 1407);
    m_pSubStream->setGeometry(40, 195, 130, 24);
    m_pServer = new QCheckBox(RsText(1008), this);
    RsSetCtrlId(m_pServer, 1761);
    m_pServer->setGeometry(180, 195, 160, 24);
    Label(this, 1756, 1640)->setGeometry(40, 225, 130, 24);
    m_pServerIp = Edit(this, 1759, 15);
    m_pServerIp->setGeometry(180, 225, 160, 24);
    Label(this, 1757, 1641)->setGeometry(360, 225, 100, 24);
    m_pServerPort = Edit(this, 1763, 5);
    m_pServerPort->setGeometry(470, 225, 150, 24);
    // A record file on the stream server as source is carried through unchanged; never shown.
    m_pRecord = new QCheckBox(QStringLiteral("使用流媒体录像文件"), this);
    RsSetCtrlId(m_pRecord, 1802);
    m_pRecordFile = Edit(this, 1804, 32);
    m_pTest = new CXPButton(RsText(1666), this);
    RsSetCtrlId(m_pTest, 1368);
    m_pTest->setGeometry(40, 270, 100, 28);
    auto* testSlot = new QWidget(this);
    RsSetCtrlId(testSlot, 1771);
    testSlot->setGeometry(180, 110, 100, 28);
    // Everything starts hidden and LayoutStreamCtrls shows what the layout needs. Only direct
    // children are touched, because the combo boxes have inner widgets that manage their own
    // visibility.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->hide();

    // clicked and activated fire on user action alone, so code that sets a box or a list must call
    // the handler itself, as InitStreamCfg does. textChanged also fires on setText, which is why
    // the text handlers test m_bFilling.
    connect(m_pSubStream, &QCheckBox::clicked, this, &CIChanStreamCfg::OnSubStream);
    connect(m_pRecord, &QCheckBox::clicked, this, &CIChanStreamCfg::OnRecordFile);
    connect(m_pServer, &QCheckBox::clicked, this, &CIChanStreamCfg::OnStreamServer);
    connect(m_pTest, &QPushButton::clicked, this, &CIChanStreamCfg::OnBnClickedStreamTest);
    connect(m_pPort, &QLineEdit::textChanged, this, [this] { OnPortChanged(m_pPort, kDevPort); });
    connect(m_pServerPort, &QLineEdit::textChanged, this, [this] { OnPortChanged(m_pServerPort, kServerPort); });
    connect(m_pChannel, &QLineEdit::textChanged, this, &CIChanStreamCfg::OnChannelChanged);
    connect(m_pUser, &QLineEdit::textChanged, this, &CIChanStreamCfg::OnUserChanged);
    connect(m_pSource, &QComboBox::activated, this, [this] { OnCbnSelchangeStreamSource(); });
    connect(m_pChanList, &QComboBox::activated, this, [this] { OnCbnSelchangeChannel(); });
    connect(m_pSubScreen, &QComboBox::activated, this, [this] { OnCbnSelchangeSubScreen(); });
}

CIChanStreamCfg::~CIChanStreamCfg()
{
    // The test thread reads m_bCancel through this, and destroying a std::thread that is still
    // joinable ends the program, so the thread must be joined before the members go.
    CancelTest();
}

BOOL CIChanStreamCfg::CreateStreamWnd(const CCreateWndInfo* info)
{
    return CreatePage(info);
}

bool CIChanStreamCfg::IsTableLayout() const
{
    // Laid out before the page is bound: the configured device's type decides.
    return g_dwDevType == 124 && g_struStreamSrcTable.nCount > 0;
}

// True when the chosen row is of type 1 in a table that carries decoder data. The channel list
// then holds display outputs instead of channels, and the sub-screen list comes into use.
bool CIChanStreamCfg::IsDisplayMode() const
{
    const int row = ChosenRow();
    return IsTableLayout() && g_struStreamSrcTable.byDecoderData && row >= 0 && g_struStreamSrcTable.byType[row] == 1;
}

// Returns the table row behind the selected source, or -1 in the plain layout, with nothing
// selected or with a number out of range. Callers index the table's arrays with the result, so the
// cap of 120 must match the one in InitStreamCfg.
int CIChanStreamCfg::ChosenRow() const
{
    if (!IsTableLayout() || m_pSource->currentIndex() < 0)
        return -1;
    const int row = m_pSource->currentData().toInt();
    return row >= 0 && row < std::min(g_struStreamSrcTable.nCount, 120) ? row : -1;
}

// Takes over the position alone; the control keeps its own size. A hidden placeholder still has
// its geometry, and a dy of 30 means one row further down.
void CIChanStreamCfg::PlaceAt(int id, int placeholder, int dy)
{
    QWidget* w = RsFindCtrl<QWidget>(this, id);
    QWidget* at = RsFindCtrl<QWidget>(this, placeholder);
    if (w && at)
        w->setGeometry(at->x(), at->y() + dy, w->width(), w->height());
}

void CIChanStreamCfg::LayoutStreamCtrls()
{
    auto show = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            if (auto* w = RsFindCtrl<QWidget>(this, id)) {
                // Showing or hiding also enables, which undoes earlier greying. OnSubStream,
                // OnRecordFile and OnStreamServer therefore have to run after the layout.
                w->setVisible(on);
                w->setEnabled(true);
            }
    };
    // The plain places first: a binding may follow one in the table layout.
    for (auto [id, x, y] : {std::tuple{1753, 40, 165}, std::tuple{1368, 40, 270}})
        if (auto* w = RsFindCtrl<QWidget>(this, id))
            w->move(x, y);
    m_pChanList->setGeometry(180, 165, 160, 24);
    show({1368, 1749, 1750}, true);
    show({1802, 1804, 1766, 1771}, false);
    // With an empty table an analysis server edits its source like the other types.
    if (!IsTableLayout()) {
        show({1758, 1467, 1350, 1751, 1676, 1466, 1760, 1753, 1767, 1407, 1761, 1756, 1759, 1757, 1763}, true);
        show({1765, 1562, 1793, 1775}, false);
        return;
    }
    show({1765, 1753, 1562}, true);
    show({1758, 1467, 1350, 1751, 1676, 1466, 1760, 1767, 1407, 1761, 1756, 1759, 1757, 1763, 1749}, false);
    // The channel row moves up to the user row at y 75, directly under the source list, and the
    // test button goes to (180, 110). The edits it replaces are hidden, but still hold the login
    // values.
    PlaceAt(1753, 1467);
    PlaceAt(1562, 1766);
    PlaceAt(1368, 1771);
    if (!g_struStreamSrcTable.byDecoderData) {
        show({1793, 1775}, false);
        return;
    }
    if (auto* l = RsFindCtrl<QWidget>(this, 1793))
        l->setGeometry(RsFindCtrl<QWidget>(this, 1751)->geometry());
    // The channel list's geometry supplies the size; the next call then sets the place. From the
    // placeholder at y 75 plus 30 the list lands at y 105, level with its label in the place of
    // 1751.
    m_pSubScreen->setGeometry(m_pChanList->geometry());
    PlaceAt(1775, 1766, 30);
    PlaceAt(1368, 1771, 30);
    show({1793, 1775}, true);
}

// Binds the page and fills the controls from cfg. The pointer is kept and later written through,
// so the block must outlive its use here. A null cfg binds the page without filling it, and
// saving, resuming and testing then do nothing.
void CIChanStreamCfg::InitStreamCfg(std::int32_t login, int channel, const CDeviceInfo* dev, std::uint8_t* cfg)
{
    BindPage(login, channel, dev);
    m_pStreamSrcCfg = cfg;
    if (!cfg)
        return;
    // Stays set to the end of the fill, so that the text handlers neither correct a half-filled
    // page nor show messages.
    m_bFilling = true;
    m_pAddress->setText(Text(cfg, kDevIp, 16));
    m_pSource->clear();
    const bool table = IsTableLayout();
    int selected = 0;
    if (table) {
        g_mapSrcIndex.clear();
        g_mapSrcKind.clear();
        const StreamSrcTable& t = g_struStreamSrcTable;
        const QString address = Text(cfg, kDevIp, 16);
        const int rows = std::min(t.nCount, 120);
        for (int i = 0; i < rows; ++i) {
            QString rowAddress;
            chartostr_s(rowAddress, t.sAddress[i], 16);
            // Cut to 16 bits, as the record holds the port in a word and the two are compared
            // below.
            const std::uint16_t port = std::uint16_t(t.dwPort[i]);
            const QString kind = RsText(t.byHD[i] == 1 ? 2534 : 2535) + RsText(t.byType[i] == 1 ? 2536 : 2537);
            m_pSource->addItem(QStringLiteral("%1_%2_%3").arg(kind, rowAddress).arg(port), i);
            g_mapSrcIndex.emplace(rowAddress, i);
            g_mapSrcKind.emplace(QStringLiteral("%1_%2").arg(rowAddress).arg(port), t.byType[i]);
            if (rowAddress == address && port == Word(cfg, kDevPort))
                selected = i;
        }
        // Adding the first item makes it current, so the choice is cleared again. An address
        // missing from the table then leaves no row chosen, and GetStreamCfgFromCtrls takes the
        // edits instead.
        m_pSource->setCurrentIndex(-1);
        if (g_mapSrcIndex.count(address)) {
            m_pSource->setCurrentIndex(selected);
            // setCurrentIndex does not trigger the handler. It has to run before the stored
            // channel is selected further down, because it is what fills the channel list.
            OnCbnSelchangeStreamSource();
        }
    }
    QString user = Text(cfg, kUser, 32);
    if (m_devInfo.byDVRType == 124 && table) {
        chartostr_s(user, g_struStreamSrcTable.sUser[selected], 32);
    }
    m_pUser->setText(user);
    m_pPassword->setText(Text(cfg, kPassword, 16));
    m_pPort->setText(QString::number(Word(cfg, kDevPort)));
    if (!table || g_bStreamDevSet) {
        m_pChannel->setText(QString::number(cfg[kDevChan]));
    } else {
        // Stored numbers count from 1 and list positions from 0: channel 5 selects index 4. A
        // stored 0, or a number beyond the list, clears the selection.
        m_pChanList->setCurrentIndex(cfg[kDevChan] - 1 < m_pChanList->count() ? cfg[kDevChan] - 1 : -1);
        m_pSubScreen->setCurrentIndex(cfg[kSubScreen] - 1 < m_pSubScreen->count() ? cfg[kSubScreen] - 1 : -1);
        // The selection was set by code, so the decoder behind the sub-screen is looked up here.
        // This logs in to that device and waits for its answer.
        if (IsDisplayMode())
            OnCbnSelchangeSubScreen();
    }
    m_pSubStream->setChecked(cfg[kStreamKind] == 1);
    m_pServer->setChecked(cfg[kServerUse] == 1);
    // With the stream server in use and stream kind 2, the user field of the record holds the
    // record file's name, not a login name.
    const bool record = cfg[kServerUse] == 1 && cfg[kStreamKind] == 2;
    m_pRecord->setChecked(record);
    m_pRecordFile->setText(record ? Text(cfg, kUser, 32) : QString());
    // Setting the boxes above did not run their handlers, so the dependent controls are greyed
    // here.
    OnSubStream();
    OnRecordFile();
    OnStreamServer();
    m_pServerIp->setText(Text(cfg, kServerIp, 16));
    m_pServerPort->setText(QString::number(Word(cfg, kServerPort)));
    m_bFilling = false;
}

// Refills the channel list for the chosen source and copies the row's login into the edits. In
// display mode it goes on to OnCbnSelchangeChannel, which logs in to the device, so choosing a
// source can block for a while.
void CIChanStreamCfg::OnCbnSelchangeStreamSource()
{
    m_pChanList->clear();
    const std::uint8_t* cfg = m_pStreamSrcCfg;
    const int storedChan = cfg ? cfg[kDevChan] - 1 : 0;
    const int row = ChosenRow();
    auto channels = [this](int count) {
        for (int i = 1; i <= count; ++i)
            m_pChanList->addItem(RsText(117).replace(QLatin1String("%02d"), QString::asprintf("%02d", i)), i);
    };
    if (row < 0) {
        // Without a chosen row the channel count is unknown, and 16 channels are offered.
        channels(16);
        m_pChanList->setCurrentIndex(storedChan < 16 ? storedChan : -1);
        return;
    }
    const StreamSrcTable& t = g_struStreamSrcTable;
    if (IsDisplayMode()) {
        const QString out = RsText(2540);
        // Each connector kind has its own range of output numbers: VGA from 1, BNC from 9, HDMI
        // from 25 and DVI from 29. The second BNC output is 8 + 2 = 10, kept as item data because
        // list positions do not match these numbers.
        const struct {
            const char* name;
            int count;
            int base;
        } outputs[] = {{"VGA", t.byVGA[row], 0}, {"BNC", t.byBNC[row], 8}, {"HDMI", t.byHDMI[row], 24}, {"DVI", t.byDVI[row], 28}};
        int select = 0;
        for (const auto& o : outputs)
            for (int n = 1; n <= o.count; ++n) {
                // The count before the item is added is the index it will get. With two VGA
                // outputs and a stored number 10, BNC 2 is found when three items are in the list,
                // so index 3 is selected.
                if (cfg && o.base + n == cfg[kDispOutput])
                    select = m_pChanList->count();
                m_pChanList->addItem(QString::asprintf("%s%s%02d", o.name, out.toUtf8().constData(), n), o.base + n);
            }
        m_pChanList->setCurrentIndex(m_pChanList->count() ? select : -1);
        RsFindCtrl<QWidget>(this, 1793)->show();
        m_pSubScreen->show();
        // The sub-screen row takes the button's place, so the button moves one row down; the other
        // branch moves it back.
        PlaceAt(1368, 1771, 30);
        OnCbnSelchangeChannel();
    } else {
        channels(t.byChanNum[row]);
        m_pChanList->setCurrentIndex(storedChan < m_pChanList->count() ? storedChan : -1);
        RsFindCtrl<QWidget>(this, 1793)->hide();
        m_pSubScreen->hide();
        PlaceAt(1368, 1771);
        update();
    }
    QString text;
    chartostr_s(text, t.sUser[row], 32);
    m_pUser->setText(text);
    chartostr_s(text, t.sPassword[row], 16);
    m_pPassword->setText(text);
    m_pPort->setText(QString::number(std::uint16_t(t.dwPort[row])));
}

namespace {

// The login texts of a table row, bounded by their fields.
struct RowLogin {
    std::string ip, user, password;
    std::uint16_t port;
};

// Copies the table's bytes as they stand, without a conversion through QString, into strings that
// end with a terminator as the login calls need.
RowLogin RowOf(int row)
{
    const StreamSrcTable& t = g_struStreamSrcTable;
    auto field = [](const char* p, std::size_t n) { return std::string(p, charlen_s(p, n)); };
    return {field(t.sAddress[row], 16), field(t.sUser[row], 32), field(t.sPassword[row], 16), std::uint16_t(t.dwPort[row])};
}

} // namespace

// Reads the layout of the chosen display output from the device and refills the sub-screen list
// from it. Outside display mode, or when g_bStreamDevSet is set, it does nothing. The login runs
// on the page's thread and holds it until the device answers.
void CIChanStreamCfg::OnCbnSelchangeChannel()
{
    const int row = ChosenRow();
    if (!IsDisplayMode() || row < 0 || g_bStreamDevSet || m_pChanList->currentIndex() < 0)
        return;
    const RowLogin r = RowOf(row);
    ZOLT_DEVICEINFO info{};
    const std::int32_t login = ZOLT_Login(r.ip.c_str(), r.port, r.user.c_str(), r.password.c_str(), &info);
    if (login < 0) {
        AfxMessageBox(SdkErrorText(rsdev::LastError()));
        return;
    }
    std::uint8_t disp[ZOLT_MATRIX_DISPLAYCFG_SIZE]{};
    const bool ok = ZOLT_MatrixGetDisplayCfg_V40(login, m_pChanList->currentData().toUInt(), disp);
    // Fetched before the logout, so that a later call cannot replace the error that belongs to
    // this query.
    const std::uint32_t err = ZOLT_GetLastError();
    ZOLT_Logout(login);
    if (!ok) {
        AfxMessageBox(SdkErrorText(err));
        return;
    }
    // Taken over after success alone, so a failed query leaves the previous layout for
    // OnCbnSelchangeSubScreen.
    std::memcpy(m_dispCfg, disp, sizeof m_dispCfg);
    // The answer's count is the device's word: at most 20 sub-screens have room in it.
    const std::uint32_t count = std::min<std::uint32_t>(Word(disp, 8) | std::uint32_t(Word(disp, 10)) << 16, 20);
    // The selected position survives the refill if the new list is long enough: index 5 is dropped
    // when the device reports four sub-screens.
    const int keep = m_pSubScreen->currentIndex();
    m_pSubScreen->clear();
    for (std::uint32_t i = 1; i <= count; ++i)
        m_pSubScreen->addItem(RsText(2533).replace(QLatin1String("%02d"), QString::asprintf("%02d", int(i))));
    m_pSubScreen->setCurrentIndex(keep < m_pSubScreen->count() ? keep : -1);
}

// Follows a sub-screen to its source: the display layout names a slot and a decoder channel, the
// slot leads to a table row, and that row's login is used to ask the decoder for the channel's
// device block.
void CIChanStreamCfg::OnCbnSelchangeSubScreen()
{
    const int s = m_pSubScreen->currentIndex();
    if (s < 0 || s >= 20)
        return;
    // Two arrays of 20 bytes lie one after the other: decoder channels at 12 to 31 and slots at 32
    // to 51. The test of s above keeps both reads inside them.
    const std::uint8_t decChan = m_dispCfg[12 + s], slot = m_dispCfg[32 + s];
    int row = -1;
    for (int i = 0; i < std::min(g_struStreamSrcTable.nCount, 120); ++i)
        if (g_struStreamSrcTable.bySlot[i] == slot) {
            row = i;
            break;
        }
    if (row < 0)
        return;
    // Remembered for CheckEncodeJoint, which asks the same decoder on saving. Set before the
    // login, so an unreachable decoder is remembered too.
    m_nDecRow = row;
    m_nDecChan = decChan;
    const RowLogin r = RowOf(row);
    CDeviceInfo info{};
    const std::int32_t login = ZOLT_Login_V30(r.ip.c_str(), r.port, r.user.c_str(), r.password.c_str(), &info);
    if (login < 0) {
        AfxMessageBox(SdkErrorText(rsdev::LastError()));
        return;
    }
    std::uint8_t answer[ZOLT_MATRIX_DECCHAN_SIZE]{};
    if (ZOLT_MatrixGetDecChanInfo_V30(login, decChan, answer))
        std::memcpy(g_struDecChanSrc, answer + kDevBlock, sizeof g_struDecChanSrc);
    else
        AfxMessageBox(SdkErrorText(rsdev::LastError()));
    ZOLT_Logout_V30(login);
}

// Sub-stream and record file are the values 1 and 2 of one byte in the record, so ticking one
// clears the other. The record file also needs the stream server to be ticked.
void CIChanStreamCfg::OnSubStream()
{
    const bool on = m_pSubStream->isChecked();
    if (on)
        m_pRecord->setChecked(false);
    m_pRecord->setEnabled(!on && m_pServer->isChecked());
}

void CIChanStreamCfg::OnRecordFile()
{
    const bool on = m_pRecord->isChecked();
    if (on)
        m_pSubStream->setChecked(false);
    m_pSubStream->setEnabled(!on);
    m_pRecordFile->setEnabled(on);
}

void CIChanStreamCfg::OnStreamServer()
{
    const bool on = m_pServer->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_pServerIp), static_cast<QWidget*>(m_pServerPort),
                       static_cast<QWidget*>(m_pRecord), static_cast<QWidget*>(m_pRecordFile)})
        w->setEnabled(on);
}

// Runs at each change of the text, not at the end of the input. Anything outside 1 to 65535, an
// emptied field included, is replaced by the port in the bound block: typing 70000 brings back the
// stored value, not 7000.
void CIChanStreamCfg::OnPortChanged(QLineEdit* edit, int offset)
{
    if (m_bFilling || !m_pStreamSrcCfg)
        return;
    const QString t = edit->text();
    const uint v = t.toUInt();
    if (t.size() <= 5 && AllDigits(t) && v >= 1 && v <= 65535)
        return;
    // Without the flag, setText would call this handler again for the stored value.
    m_bFilling = true;
    edit->setText(QString::number(Word(m_pStreamSrcCfg, offset)));
    m_bFilling = false;
    AfxMessageBox(RsText(2202));
}

// Corrects the number silently to 1 to 64: "70" becomes 64, while "0", a letter or an empty field
// becomes 1. The edit takes three characters at most, so toInt cannot overflow.
void CIChanStreamCfg::OnChannelChanged()
{
    if (m_bFilling)
        return;
    const QString t = m_pChannel->text();
    QString fixed;
    if (!t.isEmpty() && AllDigits(t) && t.toInt() > 0) {
        if (t.toInt() > 64)
            fixed = QStringLiteral("64");
    } else {
        fixed = QStringLiteral("1");
    }
    if (!fixed.isEmpty() && fixed != t) {
        m_bFilling = true;
        m_pChannel->setText(fixed);
        m_bFilling = false;
    }
}

void CIChanStreamCfg::OnUserChanged()
{
    if (m_bFilling || !m_pStreamSrcCfg)
        return;
    const QString t = m_pUser->text().trimmed();
    // Refuses the percent sign, the apostrophe and the full-width percent sign, and puts back the
    // user name from the bound block.
    if (t.contains(QLatin1Char('%')) || t.contains(QLatin1Char('\'')) || t.contains(QChar(0xFF05))) {
        m_bFilling = true;
        m_pUser->setText(Text(m_pStreamSrcCfg, kUser, 32));
        m_bFilling = false;
        AfxMessageBox(RsText(83));
    }
}

// Writes the controls into the bound block before anything has been checked, so a refused save
// leaves the edits in the block until ResumeStreamCfg brings back the saved copy. Callers make
// sure that a block is bound.
void CIChanStreamCfg::GetStreamCfgFromCtrls()
{
    std::uint8_t* cfg = m_pStreamSrcCfg;
    const int row = ChosenRow();
    if (row >= 0) {
        const StreamSrcTable& t = g_struStreamSrcTable;
        QString text;
        chartostr_s(text, t.sAddress[row], 16);
        m_pAddress->setText(text);
        chartostr_s(text, t.sUser[row], 32);
        // setText would otherwise run OnUserChanged, which may put the block's old user name back
        // and show a message.
        m_bFilling = true;
        m_pUser->setText(text);
        m_bFilling = false;
        SetText(cfg, kDevIp, 16, m_pAddress->text());
        SetText(cfg, kUser, 32, text);
        chartostr_s(text, t.sPassword[row], 16);
        SetText(cfg, kPassword, 16, text);
        SetWord(cfg, kDevPort, std::uint16_t(t.dwPort[row]));
        // The source kind is written for a table row alone; in the other branch the byte keeps its
        // value.
        cfg[kSrcKind] = t.byType[row] == 1 ? 1 : 2;
    } else {
        SetText(cfg, kDevIp, 16, m_pAddress->text());
        SetText(cfg, kUser, 32, m_pUser->text());
        SetText(cfg, kPassword, 16, m_pPassword->text());
        SetWord(cfg, kDevPort, std::uint16_t(m_pPort->text().toUInt()));
    }
    if (IsTableLayout() && !g_bStreamDevSet) {
        // No selection is index -1 and is stored as 0, the same value that InitStreamCfg turns
        // back into no selection.
        cfg[kDevChan] = std::uint8_t(m_pChanList->currentIndex() + 1);
        if (g_struStreamSrcTable.byDecoderData) {
            // The output number comes from the item data, as its ranges have gaps that a list
            // position does not show.
            cfg[kDispOutput] = std::uint8_t(m_pChanList->currentData().toUInt());
            cfg[kSubScreen] = std::uint8_t(m_pSubScreen->currentIndex() + 1);
        }
    } else {
        cfg[kDevChan] = std::uint8_t(m_pChannel->text().toUInt());
    }
    cfg[kStreamKind] = m_pSubStream->isChecked() ? 1 : 0;
    cfg[kServerUse] = m_pServer->isChecked() ? 1 : 0;
    // Has to follow the writes above, because it replaces both the stream kind and the user name:
    // the file's name goes into the user field, where InitStreamCfg looks for it.
    if (m_pRecord->isChecked()) {
        cfg[kStreamKind] = 2;
        SetText(cfg, kUser, 32, m_pRecordFile->text());
    }
    SetText(cfg, kServerIp, 16, m_pServerIp->text());
    SetWord(cfg, kServerPort, std::uint16_t(m_pServerPort->text().toUInt()));
}

void CIChanStreamCfg::ApplyStreamDefaults()
{
    const std::uint8_t* cfg = m_pStreamSrcCfg;
    m_bFilling = true;
    if (Text(cfg, kDevIp, 16) == QLatin1String("0.0.0.0"))
        m_pAddress->setText(QStringLiteral("1.0.0.0"));
    if (Word(cfg, kDevPort) == 0)
        m_pPort->setText(QStringLiteral("8000"));
    if (cfg[kDevChan] == 0)
        m_pChannel->setText(QStringLiteral("1"));
    m_bFilling = false;
}

// Tests the block, not the controls, so GetStreamCfgFromCtrls must have run. The first failed test
// decides the one message shown. For a record file the user test applies to the file's name, which
// sits in that field.
bool CIChanStreamCfg::CheckStreamCfg()
{
    const std::uint8_t* cfg = m_pStreamSrcCfg;
    int text = 0;
    if (Text(cfg, kDevIp, 16) == QLatin1String("0.0.0.0"))
        text = 2214;
    else if (Text(cfg, kUser, 32).isEmpty())
        text = 2213;
    else if (cfg[kServerUse] == 1 && Text(cfg, kServerIp, 16) == QLatin1String("0.0.0.0"))
        text = 2215;
    else if (cfg[kServerUse] == 1 && Word(cfg, kServerPort) == 0)
        text = 2216;
    if (text)
        AfxMessageBox(RsText(std::uint32_t(text)));
    return text == 0;
}

// Asks the device about the channel's encode joint and, if needed, the user. False means that the
// user declined; a failed login or query lets the save go on, and unreachable tells the caller to
// mention the failed login.
bool CIChanStreamCfg::CheckEncodeJoint(CIChanRuleCfgDlg* rulePage, bool& unreachable)
{
    unreachable = false;
    std::string ip, user, password;
    std::uint16_t port = 0;
    std::int32_t channel = 0;
    if (IsDisplayMode()) {
        // No sub-screen has been followed to a decoder yet, so there is no device to ask.
        if (m_nDecRow < 0)
            return true;
        const RowLogin r = RowOf(m_nDecRow);
        ip = r.ip;
        user = r.user;
        password = r.password;
        port = r.port;
        channel = m_nDecChan;
    } else {
        const std::uint8_t* cfg = m_pStreamSrcCfg;
        // Going through Text bounds each field, and the resulting string ends with the terminator
        // that a full field lacks.
        ip = vtext::ToGbk(Text(cfg, kDevIp, 16));
        user = vtext::ToGbk(Text(cfg, kUser, 32));
        password = vtext::ToGbk(Text(cfg, kPassword, 16));
        port = Word(cfg, kDevPort);
        channel = cfg[kDevChan];
    }
    CDeviceInfo info{};
    const std::int32_t login = ZOLT_Login_V30(ip.c_str(), port, user.c_str(), password.c_str(), &info);
    if (login < 0) {
        unreachable = true;
        return true;
    }
    std::uint8_t answer[ZOLT_MATRIX_ENCODEJOINT_SIZE]{};
    bool go = true;
    if (!ZOLT_MatrixGetEncodeJoint(login, channel, answer)) {
        AfxMessageBox(SdkErrorText(rsdev::LastError()));
    } else if (answer[4] == 1 && answer[5] == 1 &&
               std::memcmp(m_pStreamSrcCfg, rulePage->SavedStreamSrcCfg(), kSize) != 0) {
        // The device's address text is bounded by its field before it is formatted.
        const QString asked = FormatArgs(RsText(2543), {Text(answer, 8, 16), QString::number(Word(answer, 152)),
                                                         QString::number(Word(answer, 154))});
        // 1 is the result of the OK button; anything else counts as a refusal.
        if (AfxMessageBox(asked, RS_MB_SKINNED | MB_OKCANCEL) != 1) {
            // The block is restored before the controls are filled from it, so page and block
            // agree again after a refusal.
            std::memcpy(m_pStreamSrcCfg, rulePage->SavedStreamSrcCfg(), kSize);
            // A copy is handed over, so the argument does not point into the page's own member
            // while the page is bound again.
            CDeviceInfo dev = m_devInfo;
            InitStreamCfg(m_lLoginID, m_nChannel, &dev, m_pStreamSrcCfg);
            go = false;
        }
    }
    ZOLT_Logout_V30(login);
    return go;
}

BOOL CIChanStreamCfg::SaveStreamCfg(std::int32_t login, int channel, CIChanRuleCfgDlg* rulePage)
{
    if (!m_pStreamSrcCfg || !rulePage)
        return FALSE;
    GetStreamCfgFromCtrls();
    if (m_devInfo.byDVRType != 124 && m_pStreamSrcCfg[kServerUse] == 1 && m_pStreamSrcCfg[kStreamKind] == 2)
        ApplyStreamDefaults();
    if (!CheckStreamCfg())
        return FALSE;
    bool unreachable = false;
    if (m_devInfo.byDVRType == 124 && !g_bStreamDevSet && !CheckEncodeJoint(rulePage, unreachable))
        return FALSE;
    if (!ZOLT_SetDVRConfig(login, 186, channel, m_pStreamSrcCfg, kSize)) {
        AfxMessageBox(SdkErrorText(rsdev::LastError()));
        return FALSE;
    }
    // Updated after the device has accepted the block, so the saved copy stays at the last saved
    // state. ResumeStreamCfg and the comparison in CheckEncodeJoint depend on this.
    std::memcpy(rulePage->SavedStreamSrcCfg(), m_pStreamSrcCfg, kSize);
    AfxMessageBox(RsText(183) + (unreachable ? RsText(2542) : QString()));
    return TRUE;
}

// Drops the unsaved edits: the saved copy goes back into the bound block, and the controls are
// filled again from it. Nothing is sent to the channel's configuration.
BOOL CIChanStreamCfg::ResumeStreamCfg(std::int32_t login, int channel, int, CIChanRuleCfgDlg* rulePage)
{
    if (!m_pStreamSrcCfg || !rulePage)
        return FALSE;
    std::memcpy(m_pStreamSrcCfg, rulePage->SavedStreamSrcCfg(), kSize);
    CDeviceInfo dev = m_devInfo;
    InitStreamCfg(login, channel, &dev, m_pStreamSrcCfg);
    return TRUE;
}

void CIChanStreamCfg::OnBnClickedStreamTest()
{
    // Assigning to a std::thread that is still joinable ends the program, so a click during a
    // running test has to stop here.
    if (IsTesting() || !m_pStreamSrcCfg)
        return;
    // The test uses what the controls show now, which puts the edits into the bound block even
    // though nothing is saved.
    GetStreamCfgFromCtrls();
    // The thread gets copies of the texts, bounded by their fields; it never touches the page.
    const std::uint8_t* cfg = m_pStreamSrcCfg;
    const QString address = Text(cfg, kDevIp, 16);
    const std::string ip = vtext::ToGbk(address);
    const std::string user = vtext::ToGbk(Text(cfg, kUser, 32));
    const std::string password = vtext::ToGbk(Text(cfg, kPassword, 16));
    const std::uint16_t port = Word(cfg, kDevPort);
    // CancelTest leaves the flag set, so it is cleared before the new thread can read it.
    m_bCancel = false;
    QPointer<CIChanStreamCfg> self(this);
    m_test = std::thread([this, self, address, ip, user, password, port] {
        int kind = 0;
        if (!ip.empty() && ip != "0.0.0.0") {
            CDeviceInfo info{};
            const std::int32_t login = ZOLT_Login_V30(ip.c_str(), port, user.c_str(), password.c_str(), &info);
            if (login >= 0) {
                // Kind 2 stands for a successful login and 0 for a failed one or an address that
                // is empty or 0.0.0.0. It selects both the text and the look of the tip.
                kind = 2;
                ZOLT_Logout_V30(login);
            }
        }
        // After a cancel no result is posted; CancelTest is waiting for the thread to end at this
        // point.
        if (m_bCancel)
            return;
        const QString text = RsText(kind == 2 ? 1668 : 1667).replace(QLatin1String("%s"), address);
        // Queued to the page's thread; dropped with the page if it is gone by then.
        QMetaObject::invokeMethod(
            self.data(), [self, kind, text] {
                if (self)
                    self->OnTestDone(kind, text, true);
            },
            Qt::QueuedConnection);
    });
}

void CIChanStreamCfg::OnTestDone(int kind, const QString& text, bool last)
{
    // Runs on the page's thread. Posting this call was the test thread's last step, so the join is
    // short, and it leaves m_test free for the next test.
    if (last && m_test.joinable())
        m_test.join();
    if (CTips* tips = g_pRuleCfgDlg ? g_pRuleCfgDlg->GetTips() : nullptr) {
        tips->SetTitle(RsText(1666));
        tips->AddTip(kind, text);
        tips->update();
    }
    // Sent whether or not there is a rule dialog to show the tip.
    emit StreamTestResult(kind, text);
}

// Sets the flag and waits for the thread. A login already under way is not interrupted, so the
// caller is held until it returns. Must not be called from the test thread, which cannot join
// itself.
void CIChanStreamCfg::CancelTest()
{
    m_bCancel = true;
    if (m_test.joinable())
        m_test.join();
}
