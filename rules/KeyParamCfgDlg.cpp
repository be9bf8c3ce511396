/*
 * Shows, loads and saves the analytics tuning keys of one channel, one row of controls per key. A
 * fixed table describes the rows and the constructor builds their controls; which rows appear, and
 * which device key a row stands for, depends on the channel's analytics type and mode, the
 * analytics version and the device type. InitKeyParamCfg finds the type, then captions, places,
 * loads and shows the rows, in that order. A row keeps a current, a device and a default value
 * plus an unread mark, and SaveKeyParamCfg sends a row only if its value is known or chosen and
 * differs from the device's. The row-to-key pairs stand in both GetKeyParamCfg and
 * SaveKeyParamCfg, so a change in one needs the same change in the other.
 */
#include "KeyParamCfgDlg.h"
#include "Buttons.h"
#include "Predicates.h"
#include "RsSkin.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>
#include <cstring>
#include <limits>

// Set by CreateKeyParamWnd once the page exists and cleared by the destructor, so it is null
// before and after; it does not own the page.
CKeyParamCfgDlg* g_pKeyParamCfgDlg = nullptr;

namespace {

// BuildControls casts these values by number to the page's own Kind, so both enums must list the
// kinds in the same order.
enum class K { Slider, Check, Radio, Edit };

// One row of controls: caption control and text (0 with a literal), value control(s), the two
// slider end captions, restore and default buttons, slider range or edit length.
struct RowDef {
    K kind;
    // For a check row this equals the control id, because the check box carries its own caption
    // and no label is built.
    int captionId;
    int captionText;
    const char* captionLiteral;
    // Ids of the value controls. A radio row with two buttons leaves the third at 0, which ends
    // the loop that creates them; the position in the array is the value the button stands for.
    int ctrls[3];
    int ctrlTexts[3];
    const char* ctrlLiterals[3];
    // A lowId of 0 means the row has no end captions, so both labels stay null.
    int lowId, lowText, highId, highText;
    int restoreId, defaultId;
    int lo, hi; // slider range; edit: characters in lo
};

// The position in this table is the row number used throughout the page, so a row can't be moved
// or inserted without renumbering the lists below. The first line reads: slider 1416 from 1 to 5,
// caption label 1417 with text 1754, end captions 1613 and 1629, restore button 3000, default
// button 3050.
const RowDef kRowDefs[CKeyParamCfgDlg::kRows] = {
    {K::Slider, 1417, 1754, nullptr, {1416}, {}, {}, 1613, 0, 1629, 0, 3000, 3050, 1, 5},
    {K::Slider, 1418, 1755, nullptr, {1419}, {}, {}, 1614, 0, 1630, 0, 3001, 3051, 1, 5},
    {K::Slider, 1420, 1756, nullptr, {1421}, {}, {}, 1615, 0, 1631, 0, 3002, 3052, 1, 5},
    {K::Slider, 1422, 1757, nullptr, {1423}, {}, {}, 1616, 0, 1632, 0, 3003, 3053, 1, 5},
    {K::Slider, 1424, 1758, nullptr, {1425}, {}, {}, 1617, 0, 1633, 0, 3004, 3054, 1, 5},
    {K::Slider, 1426, 1759, nullptr, {1427}, {}, {}, 1618, 0, 1634, 0, 3005, 3055, 1, 5},
    {K::Slider, 1428, 1760, nullptr, {1429}, {}, {}, 1619, 0, 1635, 0, 3006, 3056, 1, 5},
    {K::Slider, 1430, 1761, nullptr, {1431}, {}, {}, 1620, 0, 1636, 0, 3007, 3057, 1, 5},
    {K::Slider, 1432, 1762, nullptr, {1433}, {}, {}, 1621, 0, 1637, 0, 3008, 3058, 1, 5},
    {K::Slider, 1434, 1763, nullptr, {1435}, {}, {}, 1622, 0, 1638, 0, 3009, 3059, 1, 5},
    {K::Slider, 1436, 1764, nullptr, {1437}, {}, {}, 1623, 0, 1639, 0, 3010, 3060, 1, 5},
    {K::Check, 1407, 1766, nullptr, {1407}, {}, {}, 0, 0, 0, 0, 3011, 3061, 0, 1},
    {K::Check, 1438, 1767, nullptr, {1438}, {}, {}, 0, 0, 0, 0, 3012, 3062, 0, 1},
    {K::Radio, 1439, 1768, nullptr, {1440, 1441, 1442}, {1769, 1770, 1771}, {}, 0, 0, 0, 0, 3013, 3063, 0, 2},
    {K::Slider, 1510, 2238, nullptr, {1482}, {}, {}, 1628, 0, 1644, 0, 3020, 3070, 0, 5},
    {K::Check, 1715, 2479, nullptr, {1715}, {}, {}, 0, 0, 0, 0, 1716, 1717, 0, 1},
    {K::Slider, 1718, 2480, nullptr, {1720}, {}, {}, 1719, 0, 1721, 0, 1301, 1511, 1, 8},
    {K::Check, 1353, 2481, nullptr, {1353}, {}, {}, 0, 0, 0, 0, 1722, 1723, 0, 1},
    {K::Edit, 1724, 2482, nullptr, {1725}, {}, {}, 0, 0, 0, 0, 1726, 1727, 3, 0},
    {K::Edit, 1728, 2483, nullptr, {1729}, {}, {}, 0, 0, 0, 0, 1730, 1731, 4, 0},
    {K::Slider, 1733, 2484, nullptr, {1734}, {}, {}, 1735, 0, 1736, 0, 1737, 1738, 1, 10},
    {K::Check, 1739, 2477, nullptr, {1739}, {}, {}, 0, 0, 0, 0, 1741, 1743, 0, 1},
    {K::Check, 1740, 2478, nullptr, {1740}, {}, {}, 0, 0, 0, 0, 1742, 1744, 0, 1},
    {K::Edit, 1823, 0, "人脸评分阈值(0-100)", {1820}, {}, {}, 0, 0, 0, 0, 1826, 1827, 3, 0},
    {K::Edit, 1824, 0, "人脸相似度阈值(0-100)", {1825}, {}, {}, 0, 0, 0, 0, 1828, 1829, 3, 0},
    {K::Slider, 1475, 1758, nullptr, {1476}, {}, {}, 1624, 0, 1640, 0, 3014, 3064, 1, 5},
    {K::Slider, 1478, 1765, nullptr, {1479}, {}, {}, 1625, 0, 1641, 0, 3015, 3065, 1, 5},
    {K::Slider, 1502, 1973, nullptr, {1480}, {}, {}, 1626, 1, 1642, 1, 3016, 3066, 1, 5},
    {K::Slider, 1503, 1974, nullptr, {1481}, {}, {}, 1627, 1, 1643, 1, 3017, 3067, 1, 5},
    {K::Radio, 1504, 1975, nullptr, {1506, 1505}, {1977, 1978}, {}, 0, 0, 0, 0, 3018, 3068, 0, 1},
    {K::Radio, 1507, 1976, nullptr, {1508, 1509}, {1979, 1980}, {}, 0, 0, 0, 0, 3019, 3069, 0, 1},
    {K::Radio, 1781, 0, "剧烈运动检测模式", {1782, 1784, 1785}, {}, {"纯视频模式", "音视频联合模式", "纯音频模式"}, 0, 0, 0, 0, 1786, 1787, 0, 2},
    {K::Slider, 1512, 0, "目标允许最大宽高比例值", {1483}, {}, {}, 1645, 0, 1646, 2, 3021, 3071, 1, 15},
    {K::Check, 1841, 0, "灵敏度修正机制", {1841}, {}, {}, 0, 0, 0, 0, 3022, 3072, 0, 1},
    {K::Radio, 1842, 0, "剧烈运动检测模式", {1843, 1844}, {}, {"纯视频检测", "音视频联合检测"}, 0, 0, 0, 0, 3023, 3073, 0, 1},
};

// End captions of the sliders: 0 low/high, 1 slow/fast, 2 low/large; R3 small/large, R4, R8 weak/strong,
// R5, R6 short/long.
QString LowText(int row)
{
    // Rows 27 and 28 are speeds. Row 1 also gets slow and fast from 3.0.0 on, but SetCaptions
    // decides that because it depends on the version.
    if (row == 27 || row == 28)
        return QStringLiteral("慢");
    if (row == 3)
        return QStringLiteral("小");
    if (row == 4 || row == 8)
        return QStringLiteral("弱");
    if (row == 5 || row == 6)
        return QStringLiteral("短");
    return QStringLiteral("低");
}
QString HighText(int row)
{
    if (row == 27 || row == 28)
        return QStringLiteral("快");
    if (row == 3 || row == CKeyParamCfgDlg::K20)
        return QStringLiteral("大");
    if (row == 4 || row == 8)
        return QStringLiteral("强");
    if (row == 5 || row == 6)
        return QStringLiteral("长");
    return QStringLiteral("高");
}

bool InList(std::uint32_t v, std::initializer_list<std::uint32_t> list)
{
    for (std::uint32_t x : list)
        if (x == v)
            return true;
    return false;
}

// Tests the version of the connected analytics, a global, so the answer can differ from one device
// to the next and must not be cached in the page.
bool Ver(const char* fixed) { return VersionAtLeast(g_strVcaVersion, fixed); }

} // namespace

// Parses a decimal 32-bit integer with an optional leading minus; a plus sign or a space makes it
// NotInteger. `value` is written only when the result is Ok, so a caller keeps its initial number
// otherwise.
IntText ParseIntText(const QString& text, std::int32_t& value)
{
    if (text.isEmpty())
        return IntText::Empty;
    bool negative = false;
    qint64 v = 0;
    // The characters are checked in a pass of their own before any arithmetic, so a long text with
    // a stray letter, such as 99999999999x, is reported as NotInteger and not as OutOfRange.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 0 && c == QLatin1Char('-')) {
            negative = true;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return IntText::NotInteger;
    }
    for (int i = negative ? 1 : 0; i < text.size(); ++i) {
        v = v * 10 + (text.at(i).unicode() - '0');
        // The limit here is one above the largest int32, 2147483648, because that magnitude is
        // still valid with a minus sign. Stopping at once also keeps the 64-bit sum from
        // overflowing on long texts.
        if (v > qint64(std::numeric_limits<std::int32_t>::max()) + 1)
            return IntText::OutOfRange;
    }
    if (negative)
        v = -v;
    // Settles the one case the loop lets through: 2147483648 is refused here, while -2147483648
    // passes.
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
        return IntText::OutOfRange;
    value = std::int32_t(v);
    return IntText::Ok;
}

CKeyParamCfgDlg::~CKeyParamCfgDlg()
{
    // The channel model and the common page reach the page through the global pointer.
    if (g_pKeyParamCfgDlg == this)
        g_pKeyParamCfgDlg = nullptr;
}

CKeyParamCfgDlg::CKeyParamCfgDlg()
    : CChanPage(1086, 0)
{
    for (auto& it : m_struKeyItem)
        it = {0, 0, 0};
    // -1 marks a value not yet known: a check box shows its partial state and a radio row shows no
    // choice. The remaining rows start from the fixed values below, so each row has a defined
    // state before the first read.
    for (int r : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 25, 26, 27, 28, 29, 30})
        m_struKeyItem[r].nCurValue = m_struKeyItem[r].nDevValue = -1;
    const std::pair<int, int> fixed[] = {{15, 1}, {16, 4}, {17, 1}, {18, 5}, {19, 120}, {20, 2}, {22, 1},
                                         {23, 10}, {24, 80}, {31, 1}, {K20, 10}, {K21, 1}, {K16, 0}};
    for (auto [r, v] : fixed)
        m_struKeyItem[r] = {v, v, v};
    m_struKeyItem[21] = {0, 0, 1};
    BuildControls();
}

// Creates the controls of all the rows up front, hidden, and the raw key line below them. Later
// steps only caption, place, fill and show them, so switching the analytics type never creates or
// deletes a widget.
void CKeyParamCfgDlg::BuildControls()
{
    for (int r = 0; r < kRows; ++r) {
        const RowDef& d = kRowDefs[r];
        RowCtrls& c = m_rows[r];
        c.kind = Kind(int(d.kind));
        switch (d.kind) {
        case K::Slider:
            c.slider = new QSlider(Qt::Horizontal, this);
            RsSetCtrlId(c.slider, d.ctrls[0]);
            c.slider->setRange(d.lo, d.hi);
            // Qt's page step is 10 by default, wider than most of these ranges, so a click on the
            // groove would jump to the end of the slider.
            c.slider->setPageStep(1);
            // actionTriggered comes from the operator's moves and not from setValue, so filling
            // the slider from the program does not count as a choice. The check, radio and edit
            // rows use clicked and textEdited for the same reason.
            connect(c.slider, &QAbstractSlider::actionTriggered, this, [this, r](int) { MarkChosen(r); });
            break;
        case K::Check:
            c.check = new QCheckBox(this);
            RsSetCtrlId(c.check, d.ctrls[0]);
            connect(c.check, &QCheckBox::clicked, this, [this, r] { MarkChosen(r); });
            break;
        case K::Radio: {
            // The group makes the buttons of this row exclusive among themselves; without it all
            // radio buttons of the page, sharing one parent, would form a single exclusive set.
            auto* group = new QButtonGroup(this);
            for (int i = 0; i < 3 && d.ctrls[i]; ++i) {
                auto* b = new QRadioButton(this);
                RsSetCtrlId(b, d.ctrls[i]);
                group->addButton(b, i);
                c.radios.push_back(b);
                connect(b, &QRadioButton::clicked, this, [this, r, i] {
                    // A radio row records the choice at once, unlike the other kinds, whose value
                    // is taken from the control when saving. That is why restoring or defaulting a
                    // radio row must also set nCurValue.
                    m_struKeyItem[r].nCurValue = i;
                    MarkChosen(r);
                });
            }
            break;
        }
        case K::Edit:
            c.edit = new QLineEdit(this);
            RsSetCtrlId(c.edit, d.ctrls[0]);
            c.edit->setMaxLength(d.lo);
            connect(c.edit, &QLineEdit::textEdited, this, [this, r] { MarkChosen(r); });
            break;
        }
        if (d.kind != K::Check) {
            c.caption = new QLabel(this);
            RsSetCtrlId(c.caption, d.captionId);
        }
        if (d.lowId) {
            c.low = new QLabel(this);
            RsSetCtrlId(c.low, d.lowId);
            c.high = new QLabel(this);
            RsSetCtrlId(c.high, d.highId);
        }
        c.restore = new CXPButton(this);
        RsSetCtrlId(c.restore, d.restoreId);
        connect(c.restore, &QPushButton::clicked, this, [this, r] { OnBnClickedRestore(r); });
        c.def = new CXPButton(this);
        RsSetCtrlId(c.def, d.defaultId);
        connect(c.def, &QPushButton::clicked, this, [this, r] { OnBnClickedDefault(r); });
        // Rows start hidden; ShowCtrlsByVcaType shows those that apply to the channel.
        ShowRow(r, false);
    }
    auto label = [this](int id) {
        auto* l = new QLabel(this);
        RsSetCtrlId(l, id);
        m_rawRow.push_back(l);
        return l;
    };
    label(1678);
    m_pKeyIndex = new QLineEdit(QStringLiteral("1"), this);
    RsSetCtrlId(m_pKeyIndex, 1350);
    label(1679);
    m_pKeyValue = new QLineEdit(QStringLiteral("1"), this);
    RsSetCtrlId(m_pKeyValue, 1676);
    auto* set = new CXPButton(this);
    RsSetCtrlId(set, 1680);
    connect(set, &QPushButton::clicked, this, &CKeyParamCfgDlg::OnBnClickedSetKey);
    auto* get = new CXPButton(this);
    RsSetCtrlId(get, 1681);
    connect(get, &QPushButton::clicked, this, &CKeyParamCfgDlg::OnBnClickedGetKey);
    // The order matters twice: SetCaptions casts entries 0 and 1 to labels and 4 and 5 to buttons,
    // and LayoutCtrls sets the line from left to right in this order.
    m_rawRow.insert(m_rawRow.end(), {m_pKeyIndex, m_pKeyValue, set, get});
    m_pVersion = new QLabel(this);
    RsSetCtrlId(m_pVersion, 1790);
    m_rows[18].edit->setText(QStringLiteral("0"));
    m_rows[19].edit->setText(QStringLiteral("120"));
}

BOOL CKeyParamCfgDlg::CreateKeyParamWnd(const CCreateWndInfo* info)
{
    if (!CreatePage(info))
        return FALSE;
    // Three characters hold the upper limit 100 and four hold 1800, the ranges SaveKeyParamCfg
    // checks for these two rows.
    m_rows[18].edit->setMaxLength(3);
    m_rows[19].edit->setMaxLength(4);
    g_pKeyParamCfgDlg = this;
    return TRUE;
}

// Binds the page to a channel and fills it. A negative login, a null device or a failed read of
// the control configuration gives FALSE; a single key that can't be read does not, its row is only
// marked unread.
BOOL CKeyParamCfgDlg::InitKeyParamCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    if (login < 0 || !dev)
        return FALSE;
    BindPage(login, channel, dev);
    m_dwDevType = dev->byDVRType;
    std::uint8_t ctrl[148] = {};
    // Device type 36 is not asked: the buffer stays zero, the type becomes 0, and no profile
    // applies. SaveKeyParamCfg likewise returns at once for it.
    if (g_dwDevType != 36) {
        std::uint32_t got = 0;
        if (!ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_CTRLCFG, channel, ctrl, sizeof ctrl, &got))
            return FALSE;
    }
    const int index = VcaCtrlIndex(*dev, channel);
    // The buffer is a 4-byte head followed by records of 8 bytes, and the type is the second byte
    // of the channel's record: index 2 reads byte 21. The 148 bytes have room for 18 records, so
    // the last usable index is 17. A negative index gives type 0.
    m_nVcaType = index >= 0 ? ctrl[4 + 8 * index + 1] : 0;
    m_rows[23].edit->setMaxLength(3);
    m_rows[24].edit->setMaxLength(3);
    // Captions come before the layout because LayoutCtrls measures their text to size the caption
    // column.
    SetCaptions();
    LayoutCtrls();
    GetKeyParamCfg();
    ShowCtrlsByVcaType();
    return TRUE;
}

// Sets the texts by version and device type. From 3.0.0 on, except on device type 115, row 21
// takes the caption row 8 has otherwise (1762) and row 17 that of row 14 (2238), since other rows
// carry those settings there.
void CKeyParamCfgDlg::SetCaptions()
{
    const bool v3 = Ver("3.0.0") && g_dwDevType != 115;
    for (int r = 0; r < kRows; ++r) {
        const RowDef& d = kRowDefs[r];
        RowCtrls& c = m_rows[r];
        QString caption = d.captionText ? RsText(d.captionText) : QString::fromUtf8(d.captionLiteral);
        if (v3 && r == 0)
            caption = RsText(2573);
        if (v3 && r == 21)
            caption = RsText(1762);
        if (v3 && r == 17)
            caption = RsText(2238);
        if (c.caption)
            c.caption->setText(caption);
        if (c.check)
            c.check->setText(caption);
        // A text id of 0 selects the literal, as with the caption, so a radio row needs one or the
        // other for each of its buttons.
        for (std::size_t i = 0; i < c.radios.size(); ++i)
            c.radios[i]->setText(d.ctrlTexts[i] ? RsText(d.ctrlTexts[i]) : QString::fromUtf8(d.ctrlLiterals[i]));
        if (c.low) {
            const bool slowFast = v3 && r == 1;
            c.low->setText(slowFast ? QStringLiteral("慢") : LowText(r));
            c.high->setText(slowFast ? QStringLiteral("快") : HighText(r));
        }
        c.restore->setText(RsText(1065));
        c.def->setText(RsText(1772));
    }
    static_cast<QLabel*>(m_rawRow[0])->setText(RsText(199));
    static_cast<QLabel*>(m_rawRow[1])->setText(RsText(2326));
    static_cast<QPushButton*>(m_rawRow[4])->setText(RsText(2267));
    static_cast<QPushButton*>(m_rawRow[5])->setText(RsText(2268));
}

// Places every row for the current type, mode and version, whether shown or not, and sets the
// range of the first five sliders. A general grid comes first; for some channels an ordered list
// then moves rows over it, and the raw key line goes below what is shown. Positions are whole row
// steps of H/20.
void CKeyParamCfgDlg::LayoutCtrls()
{
    const int L = 0, T = 0, W = width() > 0 ? width() : 720, H = height() > 0 ? height() : 620;
    const std::vector<int> shown = RowsToShow();
    // The caption column is 3W/20 wide, or as wide as the longest caption of the rows shown in the
    // page's font (the other columns follow it): no caption is cut.
    int capW = 3 * W / 20;
    for (int r : shown)
        if (const QLabel* c = m_rows[r].caption)
            capW = std::max(capW, c->fontMetrics().horizontalAdvance(c->text()) + 2);
    // With a page of 720 by 620 and short captions: capW is 108, capX 34 and rowH 28, against a
    // row step of 31, so 3 pixels remain between rows. The low caption starts at 147, the slider
    // at 171, the high caption at 278 and the buttons at 317 and 364.
    const int capX = L + W / 20 - 2, rowH = H / 30 + 8;
    // The low caption ends where the slider starts.
    const int lowX = capX + capW + 5, lowW = qMin(W / 70 + 15, W / 80 + 15);
    const int sliderX = lowX + W / 80 + 15, sliderW = W / 7 + 3;
    const int highX = sliderX + W / 7 + 5, highW = W / 70 + 20;
    const int restoreX = highX + W / 20 + 3, btnW = W / 20 + 9, defX = restoreX + W / 20 + 11;
    const bool v3 = Ver("3.0.0");
    // The first five sliders count from 0 from analytics 3.0.0 on.
    for (int r = 0; r <= 4; ++r)
        m_rows[r].slider->setRange(v3 ? 0 : kRowDefs[r].lo, v3 ? 4 : kRowDefs[r].hi);
    const int radioW = sliderW / 2 + 15, radioStep = sliderW / 2 + 20;
    // A whole row: caption, value control(s), end captions and the two buttons at `y`. The slider
    // and the buttons stand level with the middle of the caption, whose text is centred in it.
    const int sliderH = qMax(H / 40, 16), btnH = H / 30;
    auto place = [&](int r, int y) {
        RowCtrls& c = m_rows[r];
        if (c.caption)
            c.caption->setGeometry(capX, y, capW, rowH);
        if (c.check)
            c.check->setGeometry(capX, y, capW + lowW + sliderW, rowH);
        if (c.slider)
            c.slider->setGeometry(sliderX, y + (rowH - sliderH) / 2, sliderW, sliderH);
        if (c.edit)
            c.edit->setGeometry(lowX, y, sliderW, rowH);
        for (std::size_t i = 0; i < c.radios.size(); ++i)
            c.radios[i]->setGeometry(lowX + int(i) * radioStep, y, radioW, rowH);
        if (c.low) {
            c.low->setGeometry(lowX, y, lowW, rowH);
            c.high->setGeometry(highX, y, highW, rowH);
        }
        c.restore->setGeometry(restoreX, y + (rowH - btnH) / 2, btnW, btnH);
        c.def->setGeometry(defX, y + (rowH - btnH) / 2, btnW, btnH);
    };
    // A radio row on two lines: caption and buttons at `y`, the radio buttons side by side below.
    // The radio buttons share the whole width of the row, so that their texts are not cut.
    const int splitStep = (defX + btnW - capX) / 3;
    auto placeSplit = [&](int r, int y, int buttonsY) {
        // Puts the caption and the two buttons in place; the radio buttons it also sets are then
        // moved by the loop below.
        place(r, y);
        RowCtrls& c = m_rows[r];
        for (std::size_t i = 0; i < c.radios.size(); ++i)
            c.radios[i]->setGeometry(capX + int(i) * splitStep, buttonsY, splitStep - 5, H / 30);
    };
    // A row of radio buttons takes two lines when they are three or their texts do not fit beside
    // each other on the row's line.
    auto twoLines = [&](int r) {
        const RowCtrls& c = m_rows[r];
        if (c.radios.size() >= 3)
            return true;
        for (QAbstractButton* b : c.radios)
            if (b->sizeHint().width() > radioW)
                return true;
        return false;
    };
    auto rowY = [&](int pos) { return T + H / 20 * pos; };
    // Places the rows at positions 1, 2, 3 and so on, and returns the next free position: six rows
    // return 7.
    auto inOrder = [&](std::initializer_list<int> rows) {
        int pos = 1;
        for (int r : rows)
            place(r, rowY(pos++));
        return pos;
    };

    // The grid of the profiles before 3.0.0 gives every row a place; the lists below move the rows
    // of their profiles. Rows that are never shown together share positions.
    for (int i = 0; i < 6; ++i) {
        // Rows 15 to 20 belong to the ATM mode 2 profile and rows 0 to 5 to the others, so they
        // can share positions 1 to 6.
        place(15 + i, rowY(i + 1));
        place(i, rowY(i + 1));
    }
    for (int r : {6, 7, 8})
        place(r, rowY(r + 1));
    place(14, rowY(10));
    // K16 is placed by the list of the ATM surround mode, where it applies.
    int pos = 11;
    placeSplit(31, rowY(pos), rowY(pos + 1));
    place(21, rowY(pos));
    place(9, rowY(pos));
    place(11, rowY(pos + 1));
    place(22, rowY(pos + 2));
    place(10, rowY(pos + 2));
    place(12, T + H * 14 / 20);
    placeSplit(13, T + H * 15 / 20, T + H * 16 / 20);
    for (int r = 25; r <= 28; ++r)
        place(r, rowY(r - 24));
    place(29, T + H * 5 / 20);
    place(30, T + H * 6 / 20);
    place(K20, rowY(7));
    place(K21, rowY(9));

    // The list of 3.0.0 is that of the behaviour types; ATM channels keep the places of their rows,
    // and in surround mode with the ATM additions K16 follows the shadow row on two lines. Where a
    // list applies, the rows of the channel it does not name follow it in turn, the rows of radio
    // buttons on two lines last.
    std::vector<int> listed;
    if (g_dwDevType == 115) {
        pos = inOrder({0, 1, 2, 3, 12, 22});
        placeSplit(31, rowY(pos), rowY(pos + 1));
        pos += 2;
        listed = {0, 1, 2, 3, 12, 22, 31};
    } else if (m_nVcaType == 5 && m_nVcaMode == 0) {
        const bool k2021 = AtmAdditionKeys2021();
        pos = inOrder({0, 1, 3, 14, 9, 10});
        if (k2021)
            place(K20, rowY(pos++));
        place(12, rowY(pos++));
        if (k2021)
            place(K21, rowY(pos++));
        // K20 and K21 are named even when the test above did not place them; RowsToShow leaves
        // them out under the same test, so they are not missed.
        listed = {0, 1, 3, 14, 9, 10, K20, 12, K21};
    } else if (AtmAdditionKey16()) {
        pos = inOrder({0, 1, 2, 3, 4, 5, 6, 7, 8, 14});
        placeSplit(K16, rowY(pos), rowY(pos + 1));
        pos += 2;
        listed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 14, K16};
    } else if (v3 && m_nVcaType >= 1 && m_nVcaType <= 3) {
        // Eight rows fill positions 1 to 8, row 13 takes 9 and 10, and rows 22 and 15 follow at 11
        // and 12, which leaves 13 as the next free position.
        pos = inOrder({0, 1, 3, 4, 2, 21, 12, 17});
        placeSplit(13, rowY(pos), rowY(pos + 1));
        place(22, rowY(pos + 2));
        place(15, rowY(pos + 3));
        pos += 4;
        listed = {0, 1, 3, 4, 2, 21, 12, 17, 13, 22, 15};
    }
    if (!listed.empty()) {
        std::vector<int> more = shown;
        // Sorting is needed because unique only drops neighbours that are equal. It also puts the
        // remaining rows in order of their number, which the stable partition keeps within each
        // group.
        std::sort(more.begin(), more.end());
        more.erase(std::unique(more.begin(), more.end()), more.end());
        std::erase_if(more, [&](int r) { return std::find(listed.begin(), listed.end(), r) != listed.end(); });
        std::stable_partition(more.begin(), more.end(), [&](int r) { return !twoLines(r); });
        // Device type 115 with analytics type 1 before 3.0.0, for example: the list ends at
        // position 8, and when the shadow row is shown rows 4 to 8 take 9 to 13, row 14 takes 14
        // and row 13, with three radio buttons, takes 15 and 16.
        for (int r : more) {
            if (!twoLines(r)) {
                place(r, rowY(pos++));
            } else {
                placeSplit(r, rowY(pos), rowY(pos + 1));
                pos += 2;
            }
        }
    }
    const int first = m_dwDevType == 177 ? 3 : 1;
    if (m_dwDevType == 177) {
        place(23, rowY(1));
        place(24, rowY(2));
    }
    int rawY = rowY(first);
    if (g_byVcaAbility[13] == 0)
        rawY = T + H * 16 / 20 + 25;
    // Never on a shown row: below the last one, where the next row would stand.
    int lowest = 0;
    for (int r : shown)
        for (QWidget* w : RowWidgets(r))
            lowest = std::max(lowest, w->geometry().bottom() + 1);
    if (lowest > 0)
        rawY = std::max(rawY, lowest + H / 20 - rowH);
    int x = capX;
    for (QWidget* w : m_rawRow) {
        w->setGeometry(x, rawY, btnW + 20, rowH);
        x += btnW + 26;
    }
    // The version label ends above the first row.
    m_pVersion->setGeometry(capX, qMax(0, rowY(1) - 30), 4 * capW, 24);
}

// Chooses the set of keys and rows. Mode 2 of type 5 must be tested first, since type 5 otherwise
// shares A and B with types 1 to 3, A before 3.0.0 and B from then on. Types other than 1, 2, 3,
// 5, 6 and 8 have no profile.
CKeyParamCfgDlg::Profile CKeyParamCfgDlg::CurProfile() const
{
    const int t = m_nVcaType;
    if (t == 5 && m_nVcaMode == 2)
        return Profile::C;
    if (t == 1 || t == 2 || t == 3 || t == 5)
        return Ver("3.0.0") ? Profile::B : Profile::A;
    if (t == 6)
        return Profile::D;
    if (t == 8)
        return Profile::E;
    return Profile::None;
}

// Tells whether keys 20 and 21 exist: type 5 in mode 0, with ability byte 9 set, from 2.3.1 on.
// AtmAdditionKey16 asks the same for mode 1, so the two are never true together.
bool CKeyParamCfgDlg::AtmAdditionKeys2021() const
{
    return m_nVcaType == 5 && g_byVcaAbility[9] != 0 && m_nVcaMode == 0 && Ver("2.3.1");
}

bool CKeyParamCfgDlg::AtmAdditionKey16() const
{
    return m_nVcaType == 5 && g_byVcaAbility[9] != 0 && m_nVcaMode == 1 && Ver("2.3.1");
}

// Goes by the listed device types from 2.7.0 on. Type 115 itself is not in the list; it has
// branches of its own wherever rows 22 and 31 are handled.
bool CKeyParamCfgDlg::Type115Keys1415() const
{
    return InList(g_dwDevType, {63, 65, 68, 69, 111, 124, 175}) && Ver("2.7.0");
}

// Gives the row known values before a read, so that the device and default values are still
// defined when ReadKey fails.
void CKeyParamCfgDlg::Preset(int row, int value)
{
    m_struKeyItem[row] = {value, value, value};
}

// Reads one key into a row. On failure only the current value becomes -1; the device and default
// values stay, and the unread mark makes WriteKey skip the row until the operator chooses a value.
void CKeyParamCfgDlg::ReadKey(int row, std::uint32_t key)
{
    int value = 0;
    KeyParamItem& it = m_struKeyItem[row];
    if (ZOLT_GetBehaviorParamKey(m_lLoginID, m_nChannel, key, &value)) {
        it.nCurValue = it.nDevValue = value;
        m_bUnread[row] = false;
    } else {
        it.nCurValue = -1;
        m_bUnread[row] = true;
    }
    if (m_rows[row].kind == Kind::Edit)
        m_rows[row].edit->setText(QString::number(it.nCurValue));
}

// Loads defaults and device values for the current profile and then adds what depends on the
// device type and mode. It changes the rows' stored values, and ShowCtrlsByVcaType puts them on
// the controls, so it has to run first. Does nothing without a login or a channel.
void CKeyParamCfgDlg::GetKeyParamCfg()
{
    if (m_lLoginID < 0 || m_nChannel < 0)
        return;
    if (QString::compare(g_strVcaVersion, QLatin1String("0.0.0")) <= 0)
        m_pVersion->clear();
    else
        m_pVersion->setText(QStringLiteral("%1 %2 %3").arg(RsText(2547), g_strVcaVersion, g_strVcaBuild));
    const bool calib = IsSupportCalibration();
    const bool dome = InList(g_dwDevType, {40, 42, 43});
    switch (CurProfile()) {
    case Profile::C:
        for (int i = 0; i < 6; ++i)
            ReadKey(15 + i, std::uint32_t(i + 1));
        break;
    case Profile::A: {
        // Defaults: calibration / domes / others.
        const int defs[][4] = {{0, 3, 3, 3}, {1, 2, 1, 1}, {2, 3, 2, 4}, {11, 0, 0, 0}, {3, 2, 1, 1}, {4, 3, 3, 4},
                               {5, 3, 4, 4}, {6, 3, 3, 3}, {7, 3, 3, 3}, {8, 3, 1, 1}, {12, 1, 1, 1}, {13, 0, 0, 0},
                               {14, 0, 3, 0}};
        // The columns after the row number are the defaults with calibration, for the dome types,
        // and for the rest. Row 2 gets 3, 2 or 4; calibration wins when a dome has it.
        for (const auto& d : defs)
            m_struKeyItem[d[0]].nDefValue = calib ? d[1] : dome ? d[2] : d[3];
        m_struKeyItem[9].nDefValue = m_struKeyItem[10].nDefValue = -1;
        // Pairs of key and row. They do not run in parallel: key 4 is row 11, so keys 5 to 10 lie
        // two above their rows.
        const int keys[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 11}, {5, 3}, {6, 4}, {7, 5}, {8, 6}, {9, 7}, {10, 8}, {11, 12}, {12, 13}};
        for (const auto& k : keys) {
            ReadKey(k[1], std::uint32_t(k[0]));
            if (k[0] == 12)
                PutValue(13, m_struKeyItem[13].nCurValue);
        }
        if (g_dwDevType == 115) {
            ReadKey(31, 16);
            ReadKey(22, 15);
            PutValue(22, m_struKeyItem[22].nCurValue);
        }
        m_rows[14].slider->setRange(0, Ver("2.7.0") ? 1 : 5);
        // The shadow row has no fixed key. On type 5, keys 13 and 14 are taken by rows 9 and 10,
        // so it uses 15; channels with calibration use 13, and on other channels it is not read
        // here.
        if (m_nVcaType == 5)
            ReadKey(14, 15);
        else if (calib)
            ReadKey(14, 13);
        if (Type115Keys1415()) {
            ReadKey(21, 14);
            ReadKey(22, 15);
        }
        break;
    }
    case Profile::B: {
        // Key, row and preset value. All the presets are stored before the first read, so a key
        // that can't be read leaves its row with a device and default value.
        const int keys[][3] = {{1, 0, 3}, {2, 1, 2}, {5, 3, 1}, {6, 4, 1}, {3, 2, 2}, {10, 21, 0}, {11, 12, 1}, {13, 17, 1}, {12, 13, 0}, {15, 22, 1}};
        for (const auto& k : keys)
            Preset(k[1], k[2]);
        Preset(15, 0);
        for (const auto& k : keys)
            ReadKey(k[1], std::uint32_t(k[0]));
        break;
    }
    case Profile::D: {
        const int defs[] = {3, 3, 3, 3, 0, 0};
        // Before 2.0.0 the same six keys started at 50: row 27 is key 52 there and key 3 from
        // 2.0.0 on. SaveKeyParamCfg must use the same base.
        const std::uint32_t base = Ver("2.0.0") ? 1 : 50;
        for (int i = 0; i < 6; ++i) {
            m_struKeyItem[25 + i].nDefValue = defs[i];
            ReadKey(25 + i, base + std::uint32_t(i));
        }
        break;
    }
    case Profile::E: {
        const int keys[][3] = {{1, 0, 3}, {2, 1, 2}, {3, 2, 5}, {4, 3, 2}, {5, 12, 1}, {6, 22, 1}, {7, 31, 1}};
        for (const auto& k : keys)
            Preset(k[1], k[2]);
        for (const auto& k : keys)
            ReadKey(k[1], std::uint32_t(k[0]));
        break;
    }
    case Profile::None:
        break;
    }
    // Rows 9 and 10 exist for type 5 alone; marking them unread makes WriteKey pass them over for
    // the other types.
    if (m_nVcaType != 5) {
        for (int r : {9, 10}) {
            m_struKeyItem[r].nCurValue = m_struKeyItem[r].nDevValue = -1;
            m_bUnread[r] = true;
        }
    }
    // Runs after the switch so that the ATM defaults replace those the profile has set. Where two
    // numbers are given, the first is for mode 1: row 1 defaults to 2 there and to 5 in mode 0.
    if (m_nVcaType == 5 && m_nVcaMode != 2) {
        const bool mode1 = m_nVcaMode == 1;
        const int defs[][2] = {{0, 3}, {1, mode1 ? 2 : 5}, {2, mode1 ? 3 : 5}, {3, 3}, {4, 3}, {5, 3}, {6, 3},
                               {7, 2}, {8, 1}, {9, mode1 ? 5 : 2}, {10, mode1 ? 5 : 3}, {11, 0}, {12, 1}, {13, 0}};
        for (const auto& d : defs)
            m_struKeyItem[d[0]].nDefValue = d[1];
        if (AtmAdditionKeys2021()) {
            m_rows[K20].slider->setRange(1, 15);
            ReadKey(K20, 20);
            ReadKey(K21, 21);
        }
        if (AtmAdditionKey16())
            ReadKey(K16, 16);
        ReadKey(9, 13);
        ReadKey(10, 14);
    }
    if (g_dwDevType == 177) {
        ReadKey(23, 101);
        ReadKey(24, 102);
    }
}

// The controls that hold the value, without captions and buttons. A row has one kind of value
// control, so the pointers of the other kinds are null and are skipped.
QList<QWidget*> CKeyParamCfgDlg::ValueControls(int row) const
{
    const RowCtrls& c = m_rows[row];
    QList<QWidget*> out;
    for (QWidget* w : {static_cast<QWidget*>(c.slider), static_cast<QWidget*>(c.check), static_cast<QWidget*>(c.edit)})
        if (w)
            out << w;
    for (QAbstractButton* b : c.radios)
        out << b;
    return out;
}

std::vector<QWidget*> CKeyParamCfgDlg::RowWidgets(int row) const
{
    const RowCtrls& c = m_rows[row];
    std::vector<QWidget*> out;
    for (QWidget* w : {static_cast<QWidget*>(c.caption), static_cast<QWidget*>(c.slider),
                       static_cast<QWidget*>(c.check), static_cast<QWidget*>(c.edit), static_cast<QWidget*>(c.low),
                       static_cast<QWidget*>(c.high), static_cast<QWidget*>(c.restore), static_cast<QWidget*>(c.def)})
        if (w)
            out.push_back(w);
    out.insert(out.end(), c.radios.begin(), c.radios.end());
    return out;
}

void CKeyParamCfgDlg::ShowRow(int row, bool show)
{
    m_bShown[row] = show;
    for (QWidget* w : RowWidgets(row))
        w->setVisible(show);
}

// Gives the rows that apply to the channel; LayoutCtrls and ShowCtrlsByVcaType both rely on it, so
// what is placed and what is shown agree. The order of the result says nothing about the places on
// the page.
std::vector<int> CKeyParamCfgDlg::RowsToShow() const
{
    std::vector<int> rows;
    const int t = m_nVcaType;
    const Profile p = CurProfile();
    switch (p) {
    case Profile::C: rows = {15, 16, 17, 18, 19, 20}; break;
    case Profile::A:
    case Profile::B:
        if (t == 5) {
            if (m_nVcaMode == 1) {
                rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13};
                if (AtmAdditionKey16())
                    rows.push_back(K16);
            } else {
                rows = {0, 1, 3, 9, 10, 12};
                if (AtmAdditionKeys2021())
                    rows.insert(rows.end(), {K20, K21});
            }
        } else if (p == Profile::A) {
            rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13};
            if (Type115Keys1415())
                rows.insert(rows.end(), {21, 22});
        } else {
            rows = {0, 1, 2, 3, 4, 12, 13, 17, 21, 22};
        }
        break;
    case Profile::D: rows = {25, 26, 27, 28, 29, 30}; break;
    case Profile::E: rows = {0, 1, 2, 3, 12, 22, 31}; break;
    case Profile::None: break;
    }
    // Row 14 applies to types 1 to 3 only before 3.0.0; from then on row 17 holds that setting for
    // them. Types 5 and 6 keep it in every version, unless a test below rules it out.
    const bool shadowTypes = ((t >= 1 && t <= 3) && !Ver("3.0.0")) || t == 5 || t == 6;
    if (shadowTypes) {
        const bool noShadow = IsAtmFaceMode() || InList(g_dwDevType, {40, 42, 43, 110}) ||
                              ((g_dwDevType == 65 || g_dwDevType == 68) && !Ver("2.5.7"));
        if (!noShadow)
            rows.push_back(14);
        if (g_dwDevType == 115) {
            rows.insert(rows.end(), {22, 31});
            std::erase(rows, 11);
        }
    }
    // Types 9 to 11 have no profile, so these two rows are the only ones on the page there.
    if (g_dwDevType == 177 && t >= 9 && t <= 11)
        rows.insert(rows.end(), {23, 24});
    return rows;
}

void CKeyParamCfgDlg::ShowCtrlsByVcaType()
{
    // The rows take the places of the profile shown now (the mode may have changed since binding).
    LayoutCtrls();
    const std::vector<int> rows = RowsToShow();
    bool show[kRows] = {};
    for (int r : rows)
        show[r] = true;
    for (int r = 0; r < kRows; ++r) {
        ShowRow(r, show[r]);
        // K21 is shown from the device value, so after a failed read it shows the last known state
        // instead of a partly checked box. The unread mark still keeps it from being written.
        if (show[r])
            PutValue(r, r == K21 ? m_struKeyItem[r].nDevValue : m_struKeyItem[r].nCurValue);
    }
    for (QWidget* w : m_rawRow)
        w->show();
    m_pVersion->show();
}

// Puts a value on the row's control and nothing else: the stored values and the unread mark are
// the caller's business. A negative value means unknown.
void CKeyParamCfgDlg::PutValue(int row, std::int32_t value)
{
    RowCtrls& c = m_rows[row];
    switch (c.kind) {
    case Kind::Slider: {
        const QSignalBlocker block(c.slider);
        // A value outside the range is clamped, so -1 shows as the lowest position. The unread
        // mark, not the slider, tells such a row from a real lowest value.
        c.slider->setValue(value);
        break;
    }
    case Kind::Check:
        // An unread key shows neither state.
        if (value < 0) {
            c.check->setTristate(true);
            c.check->setCheckState(Qt::PartiallyChecked);
        } else {
            c.check->setTristate(false);
            c.check->setChecked(value != 0);
        }
        break;
    case Kind::Radio:
        // A number at or above the count of buttons, such as 2 on a row with two, leaves the
        // present choice as it is.
        if (value >= 0 && std::size_t(value) < c.radios.size()) {
            c.radios[std::size_t(value)]->setChecked(true);
        } else if (value < 0) {
            auto* group = c.radios.front()->group();
            // Qt does not let the checked button of an exclusive group be unchecked, so the group
            // is opened while all buttons are cleared and closed again afterwards.
            group->setExclusive(false);
            for (QAbstractButton* b : c.radios)
                b->setChecked(false);
            group->setExclusive(true);
        }
        break;
    case Kind::Edit:
        c.edit->setText(QString::number(value));
        break;
    }
}

// Reads the value back from the control. `ok` turns false only for an edit whose text is not a
// valid integer; a radio row without a choice returns -1 with `ok` true.
std::int32_t CKeyParamCfgDlg::TakeValue(int row, bool& ok) const
{
    const RowCtrls& c = m_rows[row];
    ok = true;
    switch (c.kind) {
    case Kind::Slider: return c.slider->value();
    case Kind::Check:
        // A partly checked box stands for no choice, so the stored value is returned instead of a
        // 0 or 1 the operator never set.
        if (c.check->checkState() == Qt::PartiallyChecked)
            return m_struKeyItem[row].nCurValue;
        return c.check->isChecked() ? 1 : 0;
    case Kind::Radio:
        for (std::size_t i = 0; i < c.radios.size(); ++i)
            if (c.radios[i]->isChecked())
                return std::int32_t(i);
        return -1;
    case Kind::Edit: {
        std::int32_t v = 0;
        ok = ParseIntText(c.edit->text(), v) == IntText::Ok;
        return v;
    }
    }
    return 0;
}

// Called when the operator sets a row, and for a default that exists. From then on WriteKey may
// send the row, and the check box moves between two states only.
void CKeyParamCfgDlg::MarkChosen(int row)
{
    m_bUnread[row] = false;
    if (m_rows[row].check)
        m_rows[row].check->setTristate(false);
}

// Sends a row's value if it differs from the device's, and returns false only when the device
// refuses it. Skipped rows count as success, so callers can chain the calls. With a device value
// of 3, a slider still at 3 causes no call and one at 4 writes 4.
bool CKeyParamCfgDlg::WriteKey(int row, std::uint32_t key, const QString& failText)
{
    KeyParamItem& it = m_struKeyItem[row];
    bool ok = true;
    const std::int32_t value = TakeValue(row, ok);
    // A key the page could not read keeps whatever the device holds until the operator sets it.
    if (m_bUnread[row] || !ok)
        return true;
    it.nCurValue = value;
    if (value == it.nDevValue)
        return true;
    if (!ZOLT_SetBehaviorParamKey(m_lLoginID, m_nChannel, key, value)) {
        // The stored value goes back to what the device holds, while the control keeps the
        // operator's choice, so a new save tries it again.
        it.nCurValue = it.nDevValue;
        AfxMessageBox(failText);
        return false;
    }
    // Keeping the device value up to date makes a repeated save skip this row and makes Restore
    // return to the value just saved.
    it.nDevValue = value;
    // Shows the number as it was parsed: 007 becomes 7.
    if (m_rows[row].kind == Kind::Edit)
        m_rows[row].edit->setText(QString::number(value));
    return true;
}

// Checks two edits before anything is sent, reports the first problem and moves the focus to its
// field. `texts` holds the messages in the order of the tests, two each for empty, not an integer
// and out of range; the limits are inclusive. Letters in the first field and nothing in the second
// report the empty second one, as each test covers both fields before the next.
bool CKeyParamCfgDlg::CheckEdits(int first, int second, const std::array<QString, 6>& texts, int lo1, int hi1,
                                 int lo2, int hi2)
{
    QLineEdit* e1 = m_rows[first].edit;
    QLineEdit* e2 = m_rows[second].edit;
    std::int32_t v1 = 0, v2 = 0;
    const IntText r1 = ParseIntText(e1->text(), v1);
    const IntText r2 = ParseIntText(e2->text(), v2);
    auto fail = [](const QString& text, QLineEdit* e) {
        AfxMessageBox(text);
        e->setFocus();
        return false;
    };
    if (r1 == IntText::Empty)
        return fail(texts[0], e1);
    if (r2 == IntText::Empty)
        return fail(texts[1], e2);
    if (r1 == IntText::NotInteger)
        return fail(texts[2], e1);
    if (r2 == IntText::NotInteger)
        return fail(texts[3], e2);
    if (r1 == IntText::OutOfRange || v1 < lo1 || v1 > hi1)
        return fail(texts[4], e1);
    if (r2 == IntText::OutOfRange || v2 < lo2 || v2 > hi2)
        return fail(texts[5], e2);
    return true;
}

// Writes the changed rows of the current profile and stops at the first key the device refuses.
// Keys written before that stay on the device, and since their device values were updated, the
// next save does not send them again.
BOOL CKeyParamCfgDlg::SaveKeyParamCfg()
{
    if (g_dwDevType == 36)
        return TRUE;
    if (g_dwDevType == 177) {
        if (!CheckEdits(23, 24,
                        {QStringLiteral("人脸评分阈值不能为空!"), QStringLiteral("人脸相似度阈值不能为空!"),
                         QStringLiteral("人脸评分阈值只能为数字!"), QStringLiteral("人脸相似度阈值只能为数字!"),
                         QStringLiteral("人脸评分阈值需在0-100!"), QStringLiteral("人脸相似度阈值在需在0-100!")},
                        0, 100, 0, 100))
            return FALSE;
        if (!WriteKey(23, 101, QStringLiteral("保存人脸评分阈值失败!")) ||
            !WriteKey(24, 102, QStringLiteral("保存人脸相似度阈值失败!")))
            return FALSE;
    }
    const int t = m_nVcaType;
    const Profile p = CurProfile();
    // Mode 2 of type 5 has a key set of its own and returns from here, before the common type 5
    // rows at the end.
    if (p == Profile::C) {
        if (!CheckEdits(18, 19, {RsText(2353), RsText(2352), RsText(2351), RsText(2350), RsText(2349) + QStringLiteral("\n"), RsText(2348)},
                        0, 100, 1, 1800))
            return FALSE;
        const int msgs[] = {2360, 2359, 2358, 2357, 2356, 2355};
        for (int i = 0; i < 6; ++i)
            if (!WriteKey(15 + i, std::uint32_t(i + 1), RsText(std::uint32_t(msgs[i]))))
                return FALSE;
        return TRUE;
    }
    bool ok = true;
    if (p == Profile::A) {
        const int keys[][3] = {{1, 0, 1785}, {2, 1, 1786}, {3, 2, 1787}, {4, 11, 1788}, {5, 3, 1789},
                               {6, 4, 2239}, {7, 5, 1791}, {8, 6, 1792}, {9, 7, 1793}, {10, 8, 1794}};
        for (const auto& k : keys)
            if (ok)
                ok = WriteKey(k[1], std::uint32_t(k[0]), RsText(std::uint32_t(k[2])));
        // The same choice of key for the shadow row as in GetKeyParamCfg; the two must agree, or a
        // value read from one key would be written to another.
        if (ok && t == 5)
            ok = WriteKey(14, 15, RsText(2500));
        else if (ok && IsSupportCalibration())
            ok = WriteKey(14, 13, RsText(2500));
        ok = ok && WriteKey(12, 11, RsText(1795)) && WriteKey(13, 12, RsText(1796));
        if (ok && g_dwDevType == 115)
            ok = WriteKey(31, 16, RsText(2544));
        if (ok && Type115Keys1415())
            ok = WriteKey(21, 14, RsText(2346)) && WriteKey(22, 15, RsText(2347));
    } else if (p == Profile::B) {
        // Key, row and failure text. The rows are sent in this order, not by key number, so after
        // a refusal the keys listed before it have already been dealt with.
        const int keys[][3] = {{1, 0, 2574}, {2, 1, 1786}, {5, 3, 1789}, {6, 4, 1797}, {3, 2, 1787},
                               {10, 21, 2572}, {11, 12, 1795}, {13, 17, 2500}, {12, 13, 1796}, {15, 22, 2347}};
        for (const auto& k : keys)
            if (ok)
                ok = WriteKey(k[1], std::uint32_t(k[0]), RsText(std::uint32_t(k[2])));
    } else if (p == Profile::D) {
        const int msgs[] = {1797, 1798, 2240, 2546, 2241, 2242};
        const std::uint32_t base = Ver("2.0.0") ? 1 : 50;
        for (int i = 0; i < 6 && ok; ++i)
            ok = WriteKey(25 + i, base + std::uint32_t(i), RsText(std::uint32_t(msgs[i])));
    } else if (p == Profile::E) {
        const int keys[][3] = {{1, 0, 1785}, {2, 1, 1786}, {3, 2, 1787}, {4, 3, 1789}, {5, 12, 1795}, {6, 22, 2347}, {7, 31, 2544}};
        for (const auto& k : keys)
            if (ok)
                ok = WriteKey(k[1], std::uint32_t(k[0]), RsText(std::uint32_t(k[2])));
    }
    if (ok && t == 5) {
        if (AtmAdditionKeys2021())
            ok = WriteKey(K20, 20, QStringLiteral("保存目标允许最大宽高比例值参数失败!")) &&
                 WriteKey(K21, 21, QStringLiteral("保存灵敏度修正机制参数失败!"));
        else if (AtmAdditionKey16())
            ok = WriteKey(K16, 16, QStringLiteral("保存剧烈运动检测模式参数失败!"));
    }
    if (!ok)
        return FALSE;
    if (t == 5)
        return WriteKey(9, 13, RsText(1799)) && WriteKey(10, 14, RsText(1800));
    return TRUE;
}

// Drops unsaved changes by putting the last known device values back on all rows, hidden ones
// included, without asking the device.
BOOL CKeyParamCfgDlg::ResumeKeyParamCfg()
{
    for (int r = 0; r < kRows; ++r) {
        if (m_rows[r].kind == Kind::Radio)
            m_struKeyItem[r].nCurValue = m_struKeyItem[r].nDevValue;
        PutValue(r, m_struKeyItem[r].nDevValue);
    }
    return TRUE;
}

// Does for one row what ResumeKeyParamCfg does for all. It does not count as a choice, so a row
// that could not be read stays unread and is not written.
void CKeyParamCfgDlg::OnBnClickedRestore(int row)
{
    const std::int32_t v = m_struKeyItem[row].nDevValue;
    if (m_rows[row].kind == Kind::Radio)
        m_struKeyItem[row].nCurValue = v;
    PutValue(row, v);
}

void CKeyParamCfgDlg::OnBnClickedDefault(int row)
{
    std::int32_t v = m_struKeyItem[row].nDefValue;
    // These three rows take their defaults from here, 10, 1 and 0, and not from the stored item.
    if (row == K20)
        v = 10;
    else if (row == K21)
        v = 1;
    else if (row == K16)
        v = 0;
    if (m_rows[row].kind == Kind::Radio)
        m_struKeyItem[row].nCurValue = v;
    PutValue(row, v);
    // A default of -1 means there is none: the control shows no value, and the row is not marked
    // as chosen, so saving does not send it because of this click.
    if (v >= 0)
        MarkChosen(row);
}

// Writes any key by its number, past the profiles and rows: no range is checked beyond that of a
// 32-bit integer, and the rows above keep their stored values.
void CKeyParamCfgDlg::OnBnClickedSetKey()
{
    const QString keyText = m_pKeyIndex->text();
    const QString valueText = m_pKeyValue->text();
    if (keyText.isEmpty() || valueText.isEmpty()) {
        AfxMessageBox(RsText(2322));
        return;
    }
    std::int32_t key = 0, value = 0;
    // Key numbers are never negative; a number that does not fit is refused like any other non-integer.
    if (ParseIntText(valueText, value) != IntText::Ok || ParseIntText(keyText, key) != IntText::Ok || key < 0) {
        AfxMessageBox(RsText(2354));
        return;
    }
    // 183 is the text for success and 182 the one for failure.
    AfxMessageBox(RsText(ZOLT_SetBehaviorParamKey(m_lLoginID, m_nChannel, std::uint32_t(key), value) ? 183 : 182));
}

void CKeyParamCfgDlg::OnBnClickedGetKey()
{
    const QString keyText = m_pKeyIndex->text();
    if (keyText.isEmpty()) {
        AfxMessageBox(RsText(2323));
        return;
    }
    std::int32_t key = 0;
    if (ParseIntText(keyText, key) != IntText::Ok || key < 0) {
        AfxMessageBox(RsText(2354));
        return;
    }
    // Clears the old number before the call, so that it does not stand in the field next to a
    // message that the read failed.
    m_pKeyValue->setText(QStringLiteral("0"));
    int value = 0;
    if (!ZOLT_GetBehaviorParamKey(m_lLoginID, m_nChannel, std::uint32_t(key), &value))
        AfxMessageBox(RsText(2324));
    m_pKeyValue->setText(QString::number(value));
}
