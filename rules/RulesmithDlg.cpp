/*
 * Lets the user assign the channels of a bound device to analysis kinds, within the limits the
 * device reports, and writes the choice back. CreateWnd must run first: it stores colours and area
 * and builds the controls, with Save and Resume disabled. LoadCfg then reads the ability and
 * control blocks, and RefreshFromBlock turns the control block into cell states and counts. Clicks
 * change those states and counts, and OnSave encodes them into a block for the device. A second
 * copy of the block, m_ctrlSaved, is what OnSave compares against and what OnResume restores.
 */
#include "RulesmithDlg.h"
#include "Buttons.h"
#include "ErrorText.h"
#include "RsDevCalls.h"
#include "RsSkin.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace {

// Limit byte of the ability block per row.
constexpr int kLimitByte[CRulesmithDlg::ROW_COUNT] = {6, 7, 8, 5, 9, 9, 9, 10, 12};
// Indexed by row like kLimitByte, so a new row needs an entry in these tables as well as a case in
// CellId.
constexpr int kRowLabelId[CRulesmithDlg::ROW_COUNT] = {1034, 1035, 1036, 1037, 1039, 1682, 1683, 1124, 1632};
constexpr int kRowTextId[CRulesmithDlg::ROW_COUNT] = {1586, 1587, 1588, 1589, 2361, 2362, 2363, 1637, 2234};
// The judicial ids do not run in sequence (the second is 1649, the third 1634), so CellId looks
// them up here instead of adding k to a base.
constexpr int kJudicialCells[16] = {1633, 1649, 1634, 1635, 1636, 1637, 1638, 1639,
                                    1640, 1641, 1642, 1643, 1644, 1645, 1646, 1647};

bool IsAtmRow(int r)
{
    return r == CRulesmithDlg::ROW_ATM_SURROUND || r == CRulesmithDlg::ROW_ATM_PANEL || r == CRulesmithDlg::ROW_ATM_FACE;
}

// These device types show the three ATM rows and no others; see IsRowShown.
bool IsAtmWindowType(std::uint32_t t)
{
    switch (t) {
    case 61: case 66: case 67: case 93: case 94: case 171: case 172: case 178: return true;
    default: return false;
    }
}

// Ids of the header labels and values: total, basic, advanced, full, plate, ATM, people, judicial.
constexpr int kHeadLabel[8] = {1004, 1005, 1006, 1007, 1008, 1009, 1121, 1630};
constexpr int kHeadValue[8] = {1010, 1011, 1012, 1013, 1014, 1040, 1122, 1631};

// The channels the device can give an analytics kind: its analog channels. An analysis server of IP
// channels only has none and analyses its IP channels instead, which then take the first entries of
// the control block. (A recorder's IP channels beside analog ones are not offered here.)
std::uint8_t DeviceChannelCount()
{
    // The count ends up in a byte of the ability block, so it is capped at 255 rather than allowed
    // to wrap.
    const int n = g_nChanCount != 0 ? int(g_nChanCount) : int(g_struDeviceInfo.byIPChanNum);
    return std::uint8_t(std::min(n, 255));
}

} // namespace

CCellButton::CCellButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    // Clicking a cell leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

// States are 1 for on, 0 for off but selectable, and -1 for not selectable. The button only draws
// the state; the dialog decides what a click does, so a cell at -1 still emits clicked.
void CCellButton::SetState(int state)
{
    m_nState = state;
    update();
}

void CCellButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap pm = RsBitmap(m_nState == 1 ? 1001 : m_nState == -1 ? 1003 : 1002);
    p.drawPixmap((width() - pm.width()) / 2, (height() - pm.height()) / 2, pm);
}

CRulesmithDlg::CRulesmithDlg()
{
    hide();
}

CRulesmithDlg::~CRulesmithDlg() = default;

// Apart from the judicial row, a row owns a run of consecutive ids starting at its base: basic
// begins at 1041 and advanced at 1057, which leaves room for sixteen channels before the runs
// collide.
int CRulesmithDlg::CellId(int row, int k)
{
    switch (row) {
    case ROW_BASIC: return 1041 + k;
    case ROW_ADVANCED: return 1057 + k;
    case ROW_FULL: return 1073 + k;
    case ROW_PLATE: return 1089 + k;
    case ROW_ATM_SURROUND: return 1407 + k;
    case ROW_ATM_PANEL: return 1684 + k;
    case ROW_ATM_FACE: return 1700 + k;
    case ROW_PEOPLE: return 1423 + k;
    case ROW_JUDICIAL: return kJudicialCells[k];
    default: return -1;
    }
}

BOOL CRulesmithDlg::CreateWnd(const CCreateWndInfo* info)
{
    if (!info || !info->hParent)
        return FALSE;
    // The colours and the stored area must be set before OnInitDialog, which sizes the window
    // contents from m_wndInfo and paints the labels through LabelBrush. The brush order is not
    // sequential: entry 2 goes to m_b5, entries 3 and 4 to m_b3 and m_b4.
    m_wndInfo = *info;
    m_bCenter = info->byCenter != 0;
    m_b1 = RsColor(info->lbBrush[0].lbColor);
    m_b2 = RsColor(info->lbBrush[1].lbColor);
    m_b3 = RsColor(info->lbBrush[3].lbColor);
    m_b4 = RsColor(info->lbBrush[4].lbColor);
    m_b5 = RsColor(info->lbBrush[2].lbColor);
    m_pen = RsColor(info->crText);
    setParent(info->hParent);
    RsSetCtrlId(this, IDD);
    setGeometry(info->rcArea.left, info->rcArea.top, info->rcArea.right - info->rcArea.left,
                info->rcArea.bottom - info->rcArea.top);
    OnInitDialog();
    hide();
    return TRUE;
}

void CRulesmithDlg::OnInitDialog()
{
    const int aw = m_wndInfo.rcArea.right - m_wndInfo.rcArea.left;
    const int ah = m_wndInfo.rcArea.bottom - m_wndInfo.rcArea.top;
    if (m_bCenter) {
        m_W = 728;
        m_H = 690;
        m_x0 = (aw - 728) / 2;
        m_y0 = (ah - 690) / 2;
    } else {
        m_W = aw;
        m_H = ah;
        m_x0 = m_y0 = 0;
    }
    // Rounding to multiples of 90 and 150 makes the fractions in Layout divide without remainder,
    // so columns and rows stay evenly spaced. The centred form gets 728 - 8 = 720 wide and 690 -
    // 90 = 600 high; the 90 left over is kept in m_nRemainder to put the buttons at the real
    // bottom.
    m_W -= m_W % 90;
    m_nRemainder = m_H % 150;
    m_H -= m_nRemainder;

    auto label = [this](int id, const QString& text = QString()) {
        auto* l = new QLabel(text, this);
        RsSetCtrlId(l, id);
        l->setAlignment(Qt::AlignCenter);
        // Without this the label would not fill its background and the Window colour set below
        // would not show.
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, LabelBrush(id));
        pal.setColor(QPalette::WindowText, m_pen);
        l->setPalette(pal);
        return l;
    };
    m_pSave = new CXPButton(RsText(173), this);
    RsSetCtrlId(m_pSave, IDC_SAVE);
    m_pResume = new CXPButton(RsText(1596), this);
    RsSetCtrlId(m_pResume, IDC_RESUME);
    m_pRestart = new CXPButton(RsText(1784), this);
    RsSetCtrlId(m_pRestart, IDC_RESTART);
    connect(m_pSave, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_pResume, &QPushButton::clicked, this, [this] { OnResume(); });
    m_pCaption = new CGradualStatic(this);
    RsSetCtrlId(m_pCaption, 1000);
    m_pCaption->SetCaptionText(RsText(1582));
    label(1001, RsText(1583))->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label(1016, RsText(1591))->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label(1017, RsText(1592));
    label(1264, RsText(1593))->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label(1265, RsText(1592));
    label(1298, RsText(1594))->setWordWrap(true);
    static const int headText[8] = {1584, 1586, 1587, 1588, 1589, 1636, 1637, 2234};
    for (int i = 0; i < 8; ++i) {
        label(kHeadLabel[i], RsText(headText[i]));
        label(kHeadValue[i], QStringLiteral("00"));
    }
    for (int r = 0; r < ROW_COUNT; ++r) {
        m_rowLabels[r] = label(kRowLabelId[r], RsText(kRowTextId[r]));
        for (int k = 0; k < kChannels; ++k) {
            auto* c = new CCellButton(this);
            RsSetCtrlId(c, CellId(r, k));
            m_cells[r][k] = c;
            // Row and channel are captured by value because the loop variables are gone by the
            // time a click arrives.
            connect(c, &QPushButton::clicked, this, [this, r, k] { OnCellClicked(r, k); });
        }
    }
    for (int k = 0; k < kChannels; ++k) {
        m_chanLabels[k] = label(1200 + k, QString::asprintf("%02d", k + 1));
        m_overlayChanLabels[k] = label(1300 + k, QString::asprintf("%02d", k + 1));
        auto* c = new CCellButton(this);
        RsSetCtrlId(c, OverlayCellId(k));
        m_overlayCells[k] = c;
        connect(c, &QPushButton::clicked, this, [this, k] { OnOverlayClicked(k); });
    }
    Layout();
    // Both stay disabled until LoadCfg returns 1, so an empty block cannot be saved before a
    // device has been read.
    m_pSave->setEnabled(false);
    m_pResume->setEnabled(false);
}

// Row labels that appear together alternate between m_b4 and m_b2, starting with m_b4. Column
// heads take m_b5, and ids not listed fall back to m_b1, the colour paintEvent gives the window
// itself.
QColor CRulesmithDlg::LabelBrush(int id) const
{
    switch (id) {
    case 1035: case 1037: case 1632: case 1682: return m_b2;
    case 1010: case 1011: case 1012: case 1013: case 1014: case 1015: case 1034: case 1036: case 1038:
    case 1039: case 1040: case 1122: case 1124: case 1298: case 1631: case 1683: return m_b4;
    case 1002: case 1004: case 1005: case 1006: case 1007: case 1008: case 1009: case 1017: case 1121:
    case 1265: case 1630: return m_b5;
    default:
        if ((id >= 1200 && id < 1216) || (id >= 1300 && id < 1316))
            return m_b5;
        return m_b1;
    }
}

void CRulesmithDlg::Layout()
{
    const int W = m_W, H = m_H, x0 = m_x0, y0 = m_y0;
    // An id without a control is skipped silently.
    auto place = [this](int id, int x, int y, int w, int h) {
        if (QWidget* c = RsFindCtrl<QWidget>(this, id))
            c->setGeometry(x, y, w, h);
    };
    const std::uint32_t t = g_dwDevType;
    place(1000, x0 + W / 30, y0 + H / 30, 14 * W / 15, 20);
    place(1001, x0 + W / 30, y0 + 13 * H / 150, 14 * W / 15, 18);
    // Column positions in ninetieths of the width, 14 apart. The last three kinds share column 73
    // by default; the one that suits the device type moves to 17, right beside the total, because
    // the basic column is hidden then.
    int cols[8] = {3, 17, 31, 45, 59, 73, 73, 73};
    if (IsAtmWindowType(t))
        cols[5] = 17;
    if (t == 115)
        cols[7] = 17;
    if (t == 110)
        cols[6] = 17;
    // Two pixels narrower than the column step, to leave room for the frames: at W = 720 the step
    // is 112 and the label 110.
    const int colW = 14 * W / 90 - 2;
    for (int i = 0; i < 8; ++i) {
        place(kHeadLabel[i], x0 + W * cols[i] / 90, y0 + 19 * H / 150, colW, 18);
        place(kHeadValue[i], x0 + W * cols[i] / 90, y0 + 4 * H / 25 + 2, colW, 18);
    }
    place(1016, x0 + W / 30, y0 + 7 * H / 30, 14 * W / 15, 18);
    const int labelX = x0 + 3 * W / 90, labelW = 20 * W / 90 - 2;
    place(1017, labelX, y0 + 3 * H / 10, labelW, 18);
    // At H = 600 these are 202, 223, 244 and 265: a step of 21 for cells 20 high, so that one
    // frame line fits between neighbouring rows.
    const int rowY[4] = {H / 3 + 2, 11 * H / 30 + 3, 2 * H / 5 + 4, 13 * H / 30 + 5};
    // At W = 720 the first cell starts at 185 and the next at 218, a step of 33 for cells 31 wide.
    // The added i widens the step by a pixel per column for the frames.
    auto colX = [&](int i) { return x0 + (23 * W + 4 * i * W) / 90 + i + 1; };
    const int cellW = 2 * W / 45 - 1;
    for (int r = 0; r < ROW_COUNT; ++r) {
        // Row groups that are never shown together share the same screen lines: the ATM rows use
        // slots 0 to 2, people and judicial use slot 0. The other rows use their own number, which
        // must stay below the four entries of rowY.
        int slot = r;
        if (IsAtmRow(r))
            slot = r - ROW_ATM_SURROUND;
        else if (r == ROW_PEOPLE || r == ROW_JUDICIAL)
            slot = 0;
        place(kRowLabelId[r], labelX, y0 + rowY[slot], labelW, 20);
        for (int k = 0; k < kChannels; ++k)
            m_cells[r][k]->setGeometry(colX(k), y0 + rowY[slot], cellW, 20);
    }
    for (int k = 0; k < kChannels; ++k) {
        m_chanLabels[k]->setGeometry(colX(k), y0 + 3 * H / 10, cellW, 18);
        m_overlayChanLabels[k]->setGeometry(colX(k), y0 + 2 * H / 3, cellW, 18);
        m_overlayCells[k]->setGeometry(colX(k), y0 + 7 * H / 10 + 2, cellW, 20);
    }
    place(1264, x0 + W / 30, y0 + 3 * H / 5, 14 * W / 15, 18);
    place(1265, labelX, y0 + 2 * H / 3, labelW, 18);
    place(1298, labelX, y0 + 7 * H / 10 + 2, labelW, 36);
    const int by = y0 + H + m_nRemainder - 35;
    // The restart button grows to the left where its caption needs more than 75 pixels.
    const int restartW = m_pRestart->WidthForText(75);
    // The right edge stays fixed 5 pixels left of Save, whatever the width: at W = 720 the button
    // ends at 536 and Save starts at 541.
    m_pRestart->setGeometry(x0 + 87 * W / 90 - 160 - restartW, by, restartW, 20);
    m_pSave->setGeometry(x0 + 87 * W / 90 - 155, by, 75, 20);
    m_pResume->setGeometry(x0 + 87 * W / 90 - 75, by, 75, 20);
}

// Decides both the captions of the first three rows and the type codes OnSave writes for them, 9
// to 11 instead of 1 to 3.
bool CRulesmithDlg::IsFaceCaptureDevice() const
{
    return g_dwDevType == 177 || m_ability[13] != 0;
}

int CRulesmithDlg::RowLimit(int row) const
{
    return m_ability[kLimitByte[row]];
}

int CRulesmithDlg::ShownChannels() const
{
    // LoadCfg replaces byte 4 with the device's channel count, except for type 66, which keeps the
    // value it reported. Channels beyond kChannels have no column.
    return qMin<int>(m_ability[4], kChannels);
}

// Shows one group of rows per device type. The plate row is shown for no type, yet hidden rows are
// still filled from the block, counted and saved.
bool CRulesmithDlg::IsRowShown(int row) const
{
    const std::uint32_t t = g_dwDevType;
    if (IsAtmWindowType(t))
        return IsAtmRow(row);
    if (t == 110)
        return row == ROW_PEOPLE;
    if (t == 115)
        return row == ROW_JUDICIAL;
    return row == ROW_BASIC || row == ROW_ADVANCED || row == ROW_FULL;
}

void CRulesmithDlg::ApplyRowVisibility()
{
    const int n = ShownChannels();
    const std::uint32_t t = g_dwDevType;
    const bool face = IsFaceCaptureDevice();
    // Header columns: total always; then the rows' own.
    const bool atm = IsAtmWindowType(t);
    // Same order as kHeadLabel; the plate column stays hidden, as its row does.
    const bool showHead[8] = {true, !atm && t != 110 && t != 115, !atm && t != 110 && t != 115,
                              !atm && t != 110 && t != 115, false, atm, t == 110, t == 115};
    for (int i = 0; i < 8; ++i) {
        RsFindCtrl<QWidget>(this, kHeadLabel[i])->setVisible(showHead[i]);
        RsFindCtrl<QWidget>(this, kHeadValue[i])->setVisible(showHead[i]);
    }
    static const char* const faceNames[3] = {"人脸抓拍", "人脸识别", "人脸抓拍和识别"};
    for (int r = 0; r < 3; ++r) {
        const QString text = face ? QString::fromUtf8(faceNames[r]) : RsText(kRowTextId[r]);
        m_rowLabels[r]->setText(text);
        RsFindCtrl<QLabel>(this, kHeadLabel[r + 1])->setText(text);
    }
    for (int r = 0; r < ROW_COUNT; ++r) {
        const bool shown = IsRowShown(r);
        m_rowLabels[r]->setVisible(shown);
        for (int k = 0; k < kChannels; ++k)
            m_cells[r][k]->setVisible(shown && k < n);
    }
    for (int k = 0; k < kChannels; ++k) {
        m_chanLabels[k]->setVisible(k < n);
        m_overlayChanLabels[k]->setVisible(k < n);
        m_overlayCells[k]->setVisible(k < n);
        // On type 66 the second column stands for the third entry of the control block, so it is
        // numbered 03. RefreshFromBlock and OnSave apply the same mapping.
        const int number = (t == 66 && k == 1) ? 3 : k + 1;
        m_chanLabels[k]->setText(QString::asprintf("%02d", number));
        m_overlayChanLabels[k]->setText(QString::asprintf("%02d", number));
    }
    RsFindCtrl<QLabel>(this, 1016)->setText(t == 178 ? QStringLiteral("注:设备的智能资源分配(若某通道设置了人脸，则对应前一个通道必须设置为面板)")
                                                     : RsText(1591));
    // Shows the total as the device reported it, not byte 4, which LoadCfg may have overwritten.
    RsFindCtrl<QLabel>(this, kHeadValue[0])->setText(QString::asprintf("%02d", m_byReadChanNum));
    // The total has no limit byte; its -1 is a placeholder and the loop starts at 1.
    const int limitBytes[8] = {-1, 6, 7, 8, 5, 9, 10, 12};
    for (int i = 1; i < 8; ++i)
        RsFindCtrl<QLabel>(this, kHeadValue[i])->setText(QString::asprintf("%02d", m_ability[limitBytes[i]]));
}

// ATM rows count twice, for themselves and in m_nAtmCount, because the three share one limit.
// SetCell does not count, so a cell that goes on or off needs a matching call here.
void CRulesmithDlg::Count(int row, int delta)
{
    m_count[row] += delta;
    if (IsAtmRow(row))
        m_nAtmCount += delta;
}

// A limit of 0 is reached with nothing chosen, so such a row becomes wholly unselectable. With an
// ATM limit of 2, one surround and one panel channel already fill it for all three ATM rows.
bool CRulesmithDlg::LimitReached(int row) const
{
    if (IsAtmRow(row))
        return m_nAtmCount >= RowLimit(row);
    return m_count[row] >= RowLimit(row);
}

// Keeps ReleaseBelowLimit from reopening face cells that the device type rules out. On type 178
// these are channels 1, 3, 5 and so on, which are the even values of k.
bool CRulesmithDlg::FaceCellNeverSelectable(int k) const
{
    const std::uint32_t t = g_dwDevType;
    if (t == 61 || t == 66 || t == 93 || t == 94)
        return true;
    if (t == 178)
        return (k + 1) % 2 == 1;
    return false;
}

void CRulesmithDlg::SetCell(int row, int k, int state)
{
    m_cell[row][k] = state;
    m_cells[row][k]->SetState(state);
}

void CRulesmithDlg::RefreshFromBlock()
{
    // Count adds to the totals, so they must start from zero on each rebuild.
    std::memset(m_count, 0, sizeof m_count);
    m_nAtmCount = 0;
    ApplyRowVisibility();
    const int n = ShownChannels();
    const std::uint32_t t = g_dwDevType;
    for (int k = 0; k < kChannels; ++k) {
        for (int r = 0; r < ROW_COUNT; ++r)
            SetCell(r, k, 0);
        m_overlay[k] = 0;
        m_overlayCells[k]->SetState(0);
    }
    for (int k = 0; k < n; ++k) {
        // Entries are 8 bytes long and start after a 4-byte head, so the second column of type 66
        // reads from offset 4 + 8 * 2 = 20.
        const int entryIndex = (t == 66 && k == 1) ? 2 : k;
        const std::uint8_t* e = m_ctrl + 4 + 8 * entryIndex;
        // Byte 0 says whether the entry is on, byte 1 holds the kind, byte 2 the overlay and byte
        // 3 the ATM mode.
        if (e[0]) {
            int row = -1;
            switch (e[1]) {
            case 1: case 9: row = ROW_BASIC; break;
            case 2: case 10: row = ROW_ADVANCED; break;
            case 3: case 11: row = ROW_FULL; break;
            case 4: row = ROW_PLATE; break;
            // The three ATM rows share kind 5 and differ only in the mode byte; another mode
            // selects no row.
            case 5: row = e[3] == 1 ? ROW_ATM_SURROUND : e[3] == 0 ? ROW_ATM_PANEL : e[3] == 2 ? ROW_ATM_FACE : -1; break;
            case 6: row = ROW_PEOPLE; break;
            case 8: row = ROW_JUDICIAL; break;
            default: break;
            }
            if (row >= 0) {
                SetCell(row, k, 1);
                Count(row, 1);
            }
        }
        m_overlay[k] = e[2] ? 1 : 0;
        m_overlayCells[k]->SetState(m_overlay[k]);
    }
    // Cells that cannot be chosen.
    for (int k = 0; k < n; ++k) {
        // This needs a second pass, because the limits can only be judged once the cells of every
        // shown channel have been counted.
        bool faceNever = false;
        if (t == 61 || t == 66)
            faceNever = true;
        else if ((t == 67 || t == 171) && m_byReadChanNum == 1)
            faceNever = true;
        else if (t == 178 && (k + 1) % 2 == 1)
            faceNever = true;
        // A face cell that the block has switched on stays on, so the user can still switch it
        // off.
        if (faceNever && m_cell[ROW_ATM_FACE][k] != 1)
            SetCell(ROW_ATM_FACE, k, -1);
        bool anyOn = false;
        for (int r = 0; r < ROW_COUNT; ++r)
            anyOn = anyOn || m_cell[r][k] == 1;
        for (int r = 0; r < ROW_COUNT; ++r)
            if (m_cell[r][k] == 0 && LimitReached(r))
                SetCell(r, k, -1);
        // An overlay needs a chosen kind, so a channel without one has its overlay cell locked.
        if (!anyOn) {
            m_overlay[k] = -1;
            m_overlayCells[k]->SetState(-1);
        }
    }
    update();
}

// Returns 1 on success, 0 without a login, -1 if the abilities and -2 if the control block cannot
// be read. The result is also kept in m_nLoadResult.
int CRulesmithDlg::LoadCfg()
{
    // The header columns of the ATM, people counting and judicial kinds depend on the device type,
    // known only now (the window is made before any device is bound).
    Layout();
    std::memset(m_count, 0, sizeof m_count);
    m_nAtmCount = 0;
    std::memset(m_ability, 0, sizeof m_ability);
    m_byReadChanNum = 0;
    int result = 0;
    if (m_lLoginID != -1) {
        std::memset(m_ctrl, 0, sizeof m_ctrl);
        std::memset(m_ctrlSaved, 0, sizeof m_ctrlSaved);
        if (!rsdev::GetDeviceAbility(m_lLoginID, 256, nullptr, 0, m_ability, sizeof m_ability)) {
            result = -1;
        } else {
            // Must be taken before byte 4 is overwritten below; the header total and the face rule
            // for types 67 and 171 use the reported number.
            m_byReadChanNum = m_ability[4];
            if (g_dwDevType != 66)
                m_ability[4] = DeviceChannelCount();
            std::uint32_t returned = 0;
            // If bytes 9 and 4 are both zero the device is not asked for its control block, and
            // the zeroed block counts as loaded.
            if ((m_ability[9] || m_ability[4]) &&
                !ZOLT_GetDVRConfig(m_lLoginID, 165, 0, m_ctrl, sizeof m_ctrl, &returned)) {
                result = -2;
            } else {
                // Face capture devices keep the limit for the first row in byte 13; copying it to
                // byte 6 lets RowLimit and the header work unchanged.
                if (IsFaceCaptureDevice())
                    m_ability[6] = m_ability[13];
                std::memcpy(m_ctrlSaved, m_ctrl, sizeof m_ctrl);
                result = 1;
            }
        }
    }
    if (result == 1) {
        const std::uint8_t channels = DeviceChannelCount();
        bool above = false;
        for (int b = 4; b <= 12; ++b)
            above = above || channels < m_ability[b];
        if (above) {
            for (int b = 4; b <= 12; ++b)
                m_ability[b] = channels;
            AfxMessageBox(RsText(2517));
        }
    }
    m_nLoadResult = result;
    if (result != 1) {
        // Empty counts, nothing to choose.
        std::memset(m_ctrl, 0, sizeof m_ctrl);
        std::memset(m_ctrlSaved, 0, sizeof m_ctrlSaved);
    }
    // Runs after a failed load too, so the cells of an earlier device do not stay on screen.
    RefreshFromBlock();
    m_pSave->setEnabled(result == 1);
    m_pResume->setEnabled(result == 1);
    if (result == -1)
        AfxMessageBox(RsText(1597));
    else if (result == -2)
        AfxMessageBox(RsText(1598));
    return result;
}

// The counterpart to the locking in OnCellClicked: rows with room left get their -1 cells back as
// 0. Call it after the counts are up to date.
void CRulesmithDlg::ReleaseBelowLimit()
{
    const int n = ShownChannels();
    for (int r = 0; r < ROW_COUNT; ++r) {
        if (LimitReached(r))
            continue;
        for (int k = 0; k < n; ++k) {
            if (m_cell[r][k] != -1)
                continue;
            if (r == ROW_ATM_FACE && FaceCellNeverSelectable(k))
                continue;
            SetCell(r, k, 0);
        }
    }
}

// Keeps at most one row on per channel. Moving channel 1 from basic to advanced with a basic limit
// of 1 first counts advanced up, then takes basic down to 0, and ReleaseBelowLimit reopens the
// basic cells of the other channels.
void CRulesmithDlg::OnCellClicked(int row, int k)
{
    if (k >= ShownChannels())
        return;
    const int state = m_cell[row][k];
    if (state == -1)
        return;
    const int n = ShownChannels();
    if (state == 0) {
        SetCell(row, k, 1);
        Count(row, 1);
        if (row == ROW_ATM_SURROUND)
            m_ctrl[4 + 8 * k + 3] = 1;
        else if (row == ROW_ATM_PANEL)
            m_ctrl[4 + 8 * k + 3] = 0;
        else if (row == ROW_ATM_FACE)
            m_ctrl[4 + 8 * k + 3] = 2;
        if (LimitReached(row)) {
            for (int j = 0; j < n; ++j) {
                if (j == k)
                    continue;
                if (IsAtmRow(row)) {
                    // A channel that already has an ATM kind keeps its other ATM cells selectable,
                    // since switching within the channel leaves the shared count the same once the
                    // old cell is cleared.
                    const bool hasAtm = m_cell[ROW_ATM_SURROUND][j] == 1 || m_cell[ROW_ATM_PANEL][j] == 1 ||
                                        m_cell[ROW_ATM_FACE][j] == 1;
                    if (!hasAtm)
                        for (int r : {ROW_ATM_SURROUND, ROW_ATM_PANEL, ROW_ATM_FACE})
                            if (m_cell[r][j] == 0)
                                SetCell(r, j, -1);
                } else if (m_cell[row][j] == 0) {
                    SetCell(row, j, -1);
                }
            }
        }
        for (int r = 0; r < ROW_COUNT; ++r) {
            if (r != row && m_cell[r][k] == 1) {
                SetCell(r, k, 0);
                Count(r, -1);
            }
        }
        // Has to follow the loop above, which may have brought another row back under its limit.
        ReleaseBelowLimit();
    } else {
        SetCell(row, k, 0);
        Count(row, -1);
        ReleaseBelowLimit();
    }
    bool anyOn = false;
    for (int r = 0; r < ROW_COUNT; ++r)
        anyOn = anyOn || m_cell[r][k] == 1;
    // Choosing a kind also resets the overlay to off, even if it was on before; removing the kind
    // locks it.
    m_overlay[k] = anyOn ? 0 : -1;
    m_overlayCells[k]->SetState(m_overlay[k]);
}

void CRulesmithDlg::OnOverlayClicked(int k)
{
    if (k >= ShownChannels() || m_overlay[k] == -1)
        return;
    m_overlay[k] = m_overlay[k] ? 0 : 1;
    m_overlayCells[k]->SetState(m_overlay[k]);
}

void CRulesmithDlg::OnSave()
{
    const bool face = IsFaceCaptureDevice();
    const int n = ShownChannels();
    std::uint8_t block[148];
    // Starting from the loaded block preserves the bytes this dialog does not set, such as the
    // 4-byte head.
    std::memcpy(block, m_ctrl, sizeof block);
    for (int k = 0; k < n; ++k) {
        std::uint8_t* e = block + 4 + 8 * k;
        struct Choice {
            int row, type, mode;
        };
        // A mode of -1 leaves byte 3 as it was, since only the ATM kinds set it. The search stops
        // at the first row that is on.
        const Choice order[] = {{ROW_BASIC, face ? 9 : 1, -1},  {ROW_ADVANCED, face ? 10 : 2, -1},
                                {ROW_FULL, face ? 11 : 3, -1},  {ROW_JUDICIAL, 8, -1},
                                {ROW_PLATE, 4, -1},             {ROW_ATM_SURROUND, 5, 1},
                                {ROW_ATM_PANEL, 5, 0},          {ROW_ATM_FACE, 5, 2},
                                {ROW_PEOPLE, 6, -1}};
        e[0] = 0;
        for (const Choice& c : order) {
            if (m_cell[c.row][k] == 1) {
                e[0] = 1;
                e[1] = std::uint8_t(c.type);
                if (c.mode >= 0)
                    e[3] = std::uint8_t(c.mode);
                break;
            }
        }
        // A locked overlay (-1) is stored as 0.
        e[2] = m_overlay[k] == 1 ? 1 : 0;
    }
    // Undoes the column mapping of type 66: the loop above wrote the second column to the second
    // entry, so it is rebuilt in the third and the second is switched off.
    if (g_dwDevType == 66 && n >= 2) {
        std::uint8_t* second = block + 4 + 8;
        std::uint8_t* third = block + 4 + 16;
        const bool surround = m_cell[ROW_ATM_SURROUND][1] == 1, panel = m_cell[ROW_ATM_PANEL][1] == 1;
        third[0] = (surround || panel) ? 1 : 0;
        third[1] = 5;
        third[3] = surround ? 1 : 0;
        third[2] = m_overlay[1] == 1 ? 1 : 0;
        second[0] = 0;
    }
    bool changed = false;
    for (int k = 0; k < kChannels && !changed; ++k) {
        const std::uint8_t* a = block + 4 + 8 * k;
        const std::uint8_t* b = m_ctrlSaved + 4 + 8 * k;
        // Only bytes that matter are compared: the kind only if the entry is on, the mode only for
        // ATM. An entry that is off in both blocks and differs only in its kind is no change.
        changed = a[0] != b[0] || a[2] != b[2] || (a[0] && a[1] != b[1]) || (a[0] && a[1] == 5 && a[3] != b[3]);
    }
    // Nothing is sent to the device, but the user sees the same message as after a successful
    // save.
    if (!changed) {
        AfxMessageBox(RsText(1599));
        return;
    }
    if (ZOLT_SetDVRConfig(m_lLoginID, 164, 0, block, sizeof block)) {
        // Both copies take the new block, so Resume returns to the last successful save. On
        // failure they and the cells stay as they are, and the user can try again.
        std::memcpy(m_ctrl, block, sizeof block);
        std::memcpy(m_ctrlSaved, block, sizeof block);
        AfxMessageBox(RsText(1599));
    } else {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
    }
}

// Drops unsaved choices by going back to the last loaded or saved block, without asking the
// device.
void CRulesmithDlg::OnResume()
{
    std::memcpy(m_ctrl, m_ctrlSaved, sizeof m_ctrl);
    RefreshFromBlock();
    AfxMessageBox(RsText(2052));
}

void CRulesmithDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_b1);
    p.setPen(m_pen);
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Frames go around visible labels and cells; the ordinary push buttons are left out.
        if (!w || !w->isVisibleTo(this) || (qobject_cast<QPushButton*>(w) && !qobject_cast<CCellButton*>(w)))
            continue;
        if (RsGetCtrlId(w) == 1000 || RsGetCtrlId(w) == 1001 || RsGetCtrlId(w) == 1016 || RsGetCtrlId(w) == 1264)
            continue;
        // The frame runs just outside the child. A cell at y = 202, 20 high, gets lines at 201 and
        // 222, and 222 is also the top line of the row at 223.
        p.drawRect(w->geometry().adjusted(-1, -1, 0, 0));
    }
}
