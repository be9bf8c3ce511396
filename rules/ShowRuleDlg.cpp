/*
 * Shows the rules of a channel as a scrolling table and writes the operator's edits straight into
 * the record buffers lent through ShowRules. Every row has its widgets from the start; LayoutRows
 * moves them and shows, per cell, either a label or its editor, with at most one editor open. A
 * click reaches eventFilter, which toggles the rule or opens an editor and selects the row; the
 * edit handlers then change the record and refresh the label. The page hears of selections and of
 * type or event changes through queued posts. m_bFilling marks the times when the code itself, not
 * the operator, changes the controls.
 */
#include "ShowRuleDlg.h"
#include "ClickWatch.h"
#include "Predicates.h"
#include "RsSkin.h"
#include "RuleEvents.h"

#include <vplat/msgbox.h>
#include <vplat/text.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

CShowRuleDlg* g_pShowRuleDlg = nullptr;

namespace {

// The list's own area and origin.
constexpr int kW = 720, kH = 690, kX = -22, kY = 2;
// 690 / 30 gives 23 pixels, so with kY = 2 the first row starts at y = 27, two pixels below the
// header.
constexpr int kHeaderH = kH / 30;
// Columns: enable, number, name, rule type, event type (left edge and width).
constexpr int kColLeft[5] = {kX + kW / 30, kX + kW / 10 + 1, kX + 7 * kW / 30 + 1, kX + 13 * kW / 30 + 1, kX + 19 * kW / 30 + 1};
// Each width leaves two pixels before the next column for the two frame lines: the enable column
// covers x = 2 to 48 and the number column starts at 51.
constexpr int kColWidth[5] = {kW / 15 - 1, 2 * kW / 15 - 2, kW / 5 - 2, kW / 5 - 2, 3 * kW / 10 - 2};
// Bytes per record in the server buffer; device type 64 uses the shorter one. RuleOf and the reset
// in OnRuleTypeChosen must agree on the choice.
constexpr int kRuleSize = 392, kDayRuleSize = 240;

// The event type follows the 32-byte name at offset 8, hence offset 40. It is copied out because
// the record is handled as plain bytes, with no promise of alignment.
std::uint32_t EventOf(const std::uint8_t* r)
{
    std::uint32_t t = 0;
    std::memcpy(&t, r + 40, 4);
    return t;
}

// Characters a rule name may not hold.
const QString& ForbiddenNameChars()
{
    static const QString k = QStringLiteral("%'％\\/:*?#<>&|\"");
    return k;
}

} // namespace

// Creates all rows at once, so scrolling needs no new widgets. The "row" and "cell" properties set
// on the labels are what eventFilter uses to route a click; the scroll bar must exist before
// LayoutRows, which reads its width.
CShowRuleDlg::CShowRuleDlg(QWidget* parent)
    : QWidget(parent)
{
    RsSetCtrlId(this, IDD);
    const int headerIds[5] = {IDC_HDR_ENABLE, IDC_HDR_NUMBER, IDC_HDR_NAME, IDC_HDR_TYPE, IDC_HDR_EVENT};
    const int headerTexts[5] = {1612, 1613, 1614, 1615, 1616};
    for (int c = 0; c < 5; ++c) {
        m_headers[c] = new QLabel(RsText(std::uint32_t(headerTexts[c])), this);
        RsSetCtrlId(m_headers[c], headerIds[c]);
        m_headers[c]->setAlignment(Qt::AlignCenter);
        m_headers[c]->setGeometry(kColLeft[c], kY, kColWidth[c], kHeaderH);
    }
    QFont editFont(QStringLiteral("宋体"));
    editFont.setPixelSize(12);
    editFont.setWeight(QFont::Thin);
    for (int i = 0; i < kRows; ++i) {
        Row& r = m_rows[i];
        auto label = [this, i](int id, int cell) {
            auto* l = new QLabel(this);
            RsSetCtrlId(l, id);
            l->setProperty("row", i);
            l->setProperty("cell", cell);
            l->installEventFilter(this);
            return l;
        };
        r.number = label(IDC_ROW_NUMBER + i, CELL_NONE);
        r.number->setAlignment(Qt::AlignCenter);
        r.number->setText(QString::asprintf("%d", i + 1));
        // The cell value -1 marks the enable box. CELL_NONE must not be negative, or a click on
        // the row number would toggle the rule as well.
        r.enable = label(IDC_ENABLE + i, -1);
        r.enable->setAlignment(Qt::AlignCenter);
        r.nameLabel = label(IDC_NAME_LABEL + i, CELL_NAME);
        r.typeLabel = label(IDC_TYPE_LABEL + i, CELL_TYPE);
        r.eventLabel = label(IDC_EVENT_LABEL + i, CELL_EVENT);
        for (QLabel* l : {r.nameLabel, r.typeLabel, r.eventLabel})
            l->setIndent(3);
        r.nameEdit = new QLineEdit(this);
        RsSetCtrlId(r.nameEdit, IDC_NAME_EDIT + i);
        r.nameEdit->setFont(editFont);
        r.nameEdit->setFrame(false);
        r.nameEdit->setAutoFillBackground(true);
        // textEdited fires for typing only, so the setText calls in RefreshRuleList and
        // OnNameChanged do not come back here.
        connect(r.nameEdit, &QLineEdit::textEdited, this, [this, i] { OnNameChanged(i); });
        r.type = new QComboBox(this);
        RsSetCtrlId(r.type, IDC_RULE_TYPE + i);
        r.type->installEventFilter(this);
        r.type->setPlaceholderText(RsText(1549));
        connect(r.type, &QComboBox::activated, this, [this, i] {
            if (!m_bFilling)
                OnRuleTypeChosen(i);
        });
        r.event = new QComboBox(this);
        RsSetCtrlId(r.event, IDC_EVENT_TYPE + i);
        r.event->installEventFilter(this);
        r.event->setPlaceholderText(RsText(1549));
        connect(r.event, &QComboBox::activated, this, [this, i] {
            if (!m_bFilling)
                OnEventChosen(i);
        });
        for (QWidget* w : {static_cast<QWidget*>(r.nameEdit), static_cast<QWidget*>(r.type), static_cast<QWidget*>(r.event)})
            w->hide();
        SetEnableBitmap(i, 1002);
    }
    m_pScroll = new QScrollBar(Qt::Vertical, this);
    RsSetCtrlId(m_pScroll, IDC_SCROLL);
    m_pScroll->setRange(0, kMaxTopRow);
    m_pScroll->setSingleStep(1);
    m_pScroll->setPageStep(2);
    // valueChanged also fires when the code sets the value, which is why OnScroll checks
    // m_bFilling.
    connect(m_pScroll, &QScrollBar::valueChanged, this, [this](int v) { OnScroll(v); });
    g_pShowRuleDlg = this;
    LayoutRows();
}

// Drops the click watch, whose callback holds this pointer, and clears the global only if no later
// list has taken it over.
CShowRuleDlg::~CShowRuleDlg()
{
    delete m_hook;
    m_hook = nullptr;
    if (g_pShowRuleDlg == this)
        g_pShowRuleDlg = nullptr;
}

// Attaches the list to its page and takes the colours from the info record; brush 1 is not used.
// Returns false without changing anything when either pointer is null.
bool CShowRuleDlg::CreateRuleList(QWidget* page, const CCreateWndInfo* info)
{
    if (!page || !info)
        return false;
    setParent(page);
    m_crFrame = RsColor(info->crText);
    m_crBack = RsColor(info->lbBrush[0].lbColor);
    m_crHeader = RsColor(info->lbBrush[2].lbColor);
    m_crOdd = RsColor(info->lbBrush[3].lbColor);
    m_crEven = RsColor(info->lbBrush[4].lbColor);
    m_crSelected = RsColor(info->lbBrush[5].lbColor);
    ApplyRowColours();
    return true;
}

QLabel* CShowRuleDlg::RowNumber(int row) const { return row >= 0 && row < kRows ? m_rows[row].number : nullptr; }
QLabel* CShowRuleDlg::EnableBox(int row) const { return row >= 0 && row < kRows ? m_rows[row].enable : nullptr; }
QLineEdit* CShowRuleDlg::NameEdit(int row) const { return row >= 0 && row < kRows ? m_rows[row].nameEdit : nullptr; }
QComboBox* CShowRuleDlg::TypeCombo(int row) const { return row >= 0 && row < kRows ? m_rows[row].type : nullptr; }
QComboBox* CShowRuleDlg::EventCombo(int row) const { return row >= 0 && row < kRows ? m_rows[row].event : nullptr; }
QLabel* CShowRuleDlg::NameLabel(int row) const { return row >= 0 && row < kRows ? m_rows[row].nameLabel : nullptr; }
QLabel* CShowRuleDlg::TypeLabel(int row) const { return row >= 0 && row < kRows ? m_rows[row].typeLabel : nullptr; }
QLabel* CShowRuleDlg::EventLabel(int row) const { return row >= 0 && row < kRows ? m_rows[row].eventLabel : nullptr; }
int CShowRuleDlg::EnableBitmap(int row) const { return row >= 0 && row < kRows ? m_rows[row].enableBitmap : 0; }

// Finds the record behind a row, or null for a bad row or when no buffer was lent, so callers have
// to check. Server records are stepped over by byte size: row 2 starts at byte 784, or at byte 480
// for device type 64.
std::uint8_t* CShowRuleDlg::RuleOf(int row) const
{
    if (row < 0 || row >= kRows)
        return nullptr;
    if (IsServer())
        return m_pServerRules ? m_pServerRules + row * (m_nDevType == 64 ? kDayRuleSize : kRuleSize) : nullptr;
    return m_pRules ? reinterpret_cast<std::uint8_t*>(m_pRules + row) : nullptr;
}

bool CShowRuleDlg::FaceCapture() const { return m_nDevType == 177 || m_nDevType == 36 || g_byVcaAbility[13]; }

// The whole list is locked for face capture, and for six device types while the analysis mode is
// 2.
bool CShowRuleDlg::ListEnabled() const
{
    if (FaceCapture())
        return false;
    const int t = m_nDevType;
    return !((t == 67 || t == 93 || t == 94 || t == 171 || t == 172 || t == 178) && m_byVcaMode == 2);
}

// Switches the list to another set of rules. The buffers are kept by pointer and edited in place,
// so they must stay alive while the list shows them. The view state is reset before
// RefreshRuleList, which scrolls to m_nTopRow, and the row is selected last so that the page is
// told once everything is filled in.
void CShowRuleDlg::ShowRules(int deviceType, std::uint32_t abilityFlags, std::uint8_t vcaType, std::uint8_t vcaMode,
                             VcaRule* rules, std::uint8_t* serverRules)
{
    m_nDevType = deviceType;
    m_dwAbility = abilityFlags;
    m_byVcaType = vcaType;
    m_byVcaMode = vcaMode;
    m_pRules = rules;
    m_pServerRules = serverRules;
    m_nSelRow = m_nPrevRow = m_nTopRow = 0;
    for (Row& r : m_rows) {
        r.noEvent = true;
        r.enabled = false;
        r.typeLabel->setText(RsText(1549));
        r.eventLabel->setText(RsText(1549));
    }
    for (int i = 0; i < kRows; ++i)
        SetEnableBitmap(i, 1002);
    m_openCell = CELL_NONE;
    m_nOpenRow = -1;
    RefreshRuleList();
    SelectRow(0);
}

// Reads all records again into the widgets. It keeps the selection, the top row and any open
// editor; a missing record shows as a disabled rule with an empty name and no event.
void CShowRuleDlg::RefreshRuleList()
{
    m_bFilling = true;
    for (int i = 0; i < kRows; ++i) {
        Row& row = m_rows[i];
        const std::uint8_t* r = RuleOf(i);
        row.enabled = r && r[0];
        SetEnableBitmap(i, row.enabled ? 1001 : 1002);
        QString name;
        if (r)
            chartostr_s(name, reinterpret_cast<const char*>(r + 8), kRuleNameLen);
        row.name = name;
        row.nameEdit->setText(name);
        row.nameLabel->setText(name);
        ShowRowEvent(i, r ? EventOf(r) : 0);
    }
    m_pScroll->setRange(0, kMaxTopRow);
    m_pScroll->setValue(m_nTopRow);
    m_bFilling = false;
    // OnScroll ignored the setValue above because of m_bFilling, so the rows have to be placed
    // here.
    LayoutRows();
    const bool on = ListEnabled();
    for (int i = 0; i < kRows; ++i) {
        Row& row = m_rows[i];
        for (QWidget* w : {static_cast<QWidget*>(row.number), static_cast<QWidget*>(row.enable),
                           static_cast<QWidget*>(row.nameEdit), static_cast<QWidget*>(row.nameLabel),
                           static_cast<QWidget*>(row.typeLabel), static_cast<QWidget*>(row.eventLabel)})
            w->setEnabled(on);
        // The combos need both a usable list and an armed rule; OnEnableClicked keeps the second
        // half up to date.
        row.type->setEnabled(on && row.enabled);
        row.event->setEnabled(on && row.enabled);
    }
    m_pScroll->setEnabled(on);
}

// The combo is the measure for all cells, so the row height follows the font and style in use.
int CShowRuleDlg::RowHeight() const
{
    return m_rows[0].type->sizeHint().height();
}

int CShowRuleDlg::NeededHeight() const
{
    // The last row in view, and its frame, drawn on the line below it.
    const int h = RowHeight();
    const int lastTop = kY + kHeaderH + (kVisibleRows - 1) * (h + 2) + 2;
    return lastTop + h + 1;
}

// Places every row relative to m_nTopRow and decides which face of each cell shows. With a height
// of 20 the rows step by 22 pixels: 27, 49, 71. Rows out of view still get a position but are
// hidden.
void CShowRuleDlg::LayoutRows()
{
    const int h = RowHeight();
    const int s = m_pScroll->sizeHint().width();
    for (int i = 0; i < kRows; ++i) {
        Row& r = m_rows[i];
        const bool visible = i >= m_nTopRow && i < m_nTopRow + kVisibleRows;
        const int y = kY + kHeaderH + (i - m_nTopRow) * (h + 2) + 2;
        r.enable->setGeometry(kColLeft[0], y, kColWidth[0], h);
        r.number->setGeometry(kColLeft[1], y, kColWidth[1], h);
        for (QWidget* w : {static_cast<QWidget*>(r.nameLabel), static_cast<QWidget*>(r.nameEdit)})
            w->setGeometry(kColLeft[2], y, kColWidth[2], h);
        for (QWidget* w : {static_cast<QWidget*>(r.typeLabel), static_cast<QWidget*>(r.type)})
            w->setGeometry(kColLeft[3], y, kColWidth[3], h);
        // The event cells are narrower than their header to make room for the scroll bar. With a
        // bar 16 wide they run from 435 to 631 and the bar starts at 634, leaving two pixels for
        // the frames.
        for (QWidget* w : {static_cast<QWidget*>(r.eventLabel), static_cast<QWidget*>(r.event)})
            w->setGeometry(kColLeft[4], y, 3 * kW / 10 - s - 3, h);
        // Requiring visible here keeps the editor of a row that is out of view from showing.
        const bool open = visible && m_nOpenRow == i;
        r.enable->setVisible(visible);
        r.number->setVisible(visible);
        r.nameLabel->setVisible(visible && !(open && m_openCell == CELL_NAME));
        r.typeLabel->setVisible(visible && !(open && m_openCell == CELL_TYPE));
        r.eventLabel->setVisible(visible && !(open && m_openCell == CELL_EVENT));
        r.nameEdit->setVisible(open && m_openCell == CELL_NAME);
        r.type->setVisible(open && m_openCell == CELL_TYPE);
        r.event->setVisible(open && m_openCell == CELL_EVENT);
    }
    m_pScroll->setGeometry(kX + 28 * kW / 30 - s, kY + kHeaderH + 2, s, 4 * h + 6);
    update();
}

// Closes whichever editor is open. Nothing needs saving, since the edit handlers have already
// written each change to the record.
void CShowRuleDlg::ShowLabelFaces()
{
    m_openCell = CELL_NONE;
    m_nOpenRow = -1;
    LayoutRows();
}

void CShowRuleDlg::OpenEditor(int row, Cell cell)
{
    m_openCell = cell;
    m_nOpenRow = row;
    LayoutRows();
    // The focus is set after LayoutRows, which has just made the edit visible. The combos wait for
    // a further click.
    if (cell == CELL_NAME)
        m_rows[row].nameEdit->setFocus();
}

void CShowRuleDlg::SetEnableBitmap(int row, int bitmap)
{
    m_rows[row].enableBitmap = bitmap;
    m_rows[row].enable->setPixmap(RsBitmap(bitmap));
}

// The name edit paints its own background and so needs the row colour in its palette; the labels
// get theirs from paintEvent. Both must choose the colour by the same rule. The parity is that of
// the zero-based index, so the row numbered 2 takes m_crOdd.
void CShowRuleDlg::ApplyRowColours()
{
    for (int i = 0; i < kRows; ++i) {
        const QColor c = i == m_nSelRow ? m_crSelected : (i % 2 ? m_crOdd : m_crEven);
        if (!c.isValid())
            continue;
        QPalette pal = m_rows[i].nameEdit->palette();
        pal.setColor(QPalette::Base, c);
        pal.setColor(QPalette::Window, c);
        m_rows[i].nameEdit->setPalette(pal);
    }
    update();
}

void CShowRuleDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_crBack.isValid())
        p.fillRect(rect(), m_crBack);
    const QPen frame(m_crFrame.isValid() ? m_crFrame : QColor(Qt::darkGray));
    for (QLabel* h : m_headers) {
        if (m_crHeader.isValid())
            p.fillRect(h->geometry(), m_crHeader);
        p.setPen(frame);
        // Shifting the top left corner by one puts the frame just outside the cell: a cell at x =
        // 50 with width 10 gets its lines at 49 and 60, which its own widget does not cover.
        p.drawRect(h->geometry().adjusted(-1, -1, 0, 0));
    }
    for (int i = m_nTopRow; i < m_nTopRow + kVisibleRows && i < kRows; ++i) {
        const Row& r = m_rows[i];
        const QColor c = i == m_nSelRow ? m_crSelected : (i % 2 ? m_crOdd : m_crEven);
        // The labels' geometry serves even while an editor is open, as LayoutRows places label and
        // editor on the same rectangle.
        for (QWidget* w : {static_cast<QWidget*>(r.enable), static_cast<QWidget*>(r.number),
                           static_cast<QWidget*>(r.nameLabel), static_cast<QWidget*>(r.typeLabel),
                           static_cast<QWidget*>(r.eventLabel)}) {
            if (c.isValid())
                p.fillRect(w->geometry(), c);
            p.setPen(frame);
            p.drawRect(w->geometry().adjusted(-1, -1, 0, 0));
        }
    }
    p.setPen(frame);
    p.drawRect(m_pScroll->geometry().adjusted(-1, -1, 0, 0));
}

// Offers the events that fit this row and device. Each entry carries the event code as its data,
// not the event type stored in the record, so readers must translate between the two.
void CShowRuleDlg::FillEventTypeCombo(int row)
{
    QComboBox* combo = m_rows[row].event;
    const EventChoices choices = EventChoicesForRow(row, std::uint32_t(m_nDevType), m_dwAbility, m_byVcaType, m_byVcaMode,
                                                    FaceCapture(), g_strVcaVersion);
    combo->clear();
    for (int code : choices.codes) {
        const RuleEventInfo* e = FindEventByCode(code);
        combo->addItem(e ? RuleEventText(e->type) : RsText(1549), code);
    }
    combo->setCurrentIndex(choices.selected);
}

// Entry data is 1 for line rules, 2 for region rules and 0 for none. This also marks the row as
// having no event, which ShowRowEvent corrects afterwards when it finds one.
void CShowRuleDlg::FillRuleTypeCombo(int row)
{
    QComboBox* combo = m_rows[row].type;
    combo->clear();
    for (int type : RuleTypeChoices(std::uint32_t(m_nDevType), m_dwAbility, m_byVcaType, m_byVcaMode, FaceCapture(),
                                    g_byVcaAbility[13] != 0))
        combo->addItem(RsText(type == 1 ? 1550 : type == 2 ? 1551 : 1549), type);
    combo->setCurrentIndex(combo->count() ? 0 : -1);
    m_rows[row].noEvent = true;
}

void CShowRuleDlg::SetLabelsForRow(int row, int typeText, const QString& eventText)
{
    m_rows[row].typeLabel->setText(RsText(std::uint32_t(typeText)));
    m_rows[row].eventLabel->setText(eventText);
}

// Brings both combos and both labels of a row in line with an event type. The combos are refilled
// in full first, because an earlier call may have removed entries, and then cut down to the events
// that belong to the same rule type.
void CShowRuleDlg::ShowRowEvent(int row, std::uint32_t eventType)
{
    // The old value is restored at the end instead of false, since RefreshRuleList calls this
    // while it is still filling.
    const bool filling = m_bFilling;
    m_bFilling = true;
    FillRuleTypeCombo(row);
    FillEventTypeCombo(row);
    QComboBox* type = m_rows[row].type;
    QComboBox* event = m_rows[row].event;
    const RuleEventInfo* e = FindEventByType(eventType);
    auto removeCodes = [event](auto drop) {
        // Runs from the end so that removing an entry does not shift those still to be checked.
        for (int i = event->count() - 1; i >= 0; --i)
            if (drop(event->itemData(i).toInt()))
                event->removeItem(i);
    };
    if (e) {
        // Codes 1 and 15 are the line events. A line rule keeps just these two, a region rule
        // drops them together with the "none" entry 0.
        if (e->line)
            removeCodes([](int code) { return code != 1 && code != 15; });
        else
            removeCodes([](int code) { return code == 0 || code == 1 || code == 15; });
        int at = event->findData(e->code);
        if (at < 0) { // a stored event the ability flags no longer offer is still shown
            event->addItem(RuleEventText(e->type), e->code);
            at = event->count() - 1;
        }
        event->setCurrentIndex(at);
        type->setCurrentIndex(type->findData(e->line ? 1 : 2));
        SetLabelsForRow(row, e->line ? 1550 : 1551, RuleEventText(e->type));
        m_rows[row].noEvent = false;
    } else {
        removeCodes([](int code) { return code != 0; });
        event->setCurrentIndex(event->count() ? 0 : -1);
        type->setCurrentIndex(type->findData(0)); // -1 shows the placeholder "无"
        SetLabelsForRow(row, 1549, RsText(1549));
        m_rows[row].noEvent = true;
    }
    m_bFilling = filling;
}

// Without a callback from the page, editing is allowed.
bool CShowRuleDlg::CanEdit()
{
    return !m_onCanEdit || m_onCanEdit();
}

// Tells the page about a row: 1 means it was selected, 2 that its rule type or event changed. The
// call is queued, so the page acts after the current handler has finished its writes.
void CShowRuleDlg::Post(int what, int row)
{
    QMetaObject::invokeMethod(
        this,
        [this, what, row] {
            if (m_onPost)
                m_onPost(what, row);
        },
        Qt::QueuedConnection);
}

// Selecting the row that is already selected still posts and makes m_nPrevRow equal to it.
void CShowRuleDlg::SelectRow(int row)
{
    if (row < 0 || row >= kRows)
        return;
    m_nPrevRow = m_nSelRow;
    m_nSelRow = row;
    ApplyRowColours();
    Post(1, row);
    InstallHook();
}

// Starts watching for clicks outside the list, which close the open editor. Repeated selections
// keep the one watch already running.
void CShowRuleDlg::InstallHook()
{
    if (m_hook)
        return;
    m_hook = new CClickWatch([this](QPoint global) {
        if (!ClickEndsEditing(global))
            return;
        RemoveHook();
        ShowLabelFaces();
    });
}

void CShowRuleDlg::RemoveHook()
{
    CClickWatch::Remove(m_hook);
}

// A click inside the list never ends editing here; the row handlers deal with it. The position is
// in screen coordinates, so the list's rectangle is mapped to the screen first.
bool CShowRuleDlg::ClickEndsEditing(QPoint global) const
{
    if (QRect(mapToGlobal(QPoint(0, 0)), size()).contains(global))
        return false;
    // The open drop-down list of the selected row's event combo belongs to the list.
    const QComboBox* event = m_rows[m_nSelRow].event;
    if (event->isVisible() && event->view() && event->view()->isVisible()) {
        // Two areas count as the drop-down: a strip from the combo's top to 88 pixels below it, so
        // 300 to 388 for a top at 300, and the actual frame of the popup window.
        QRect drop(event->mapToGlobal(QPoint(0, 0)), event->size());
        drop.setBottom(drop.top() + 88);
        if (drop.contains(global) || event->view()->window()->frameGeometry().contains(global))
            return false;
    }
    return true;
}

// Sees the events of the labels and combos before they do. Returning true stops the widget from
// handling the event itself.
bool CShowRuleDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Wheel) {
        // A combo would step through its entries under the wheel and choose each one it passes;
        // with its drop-down list closed the wheel scrolls the list instead. (An open drop-down
        // list takes the wheel itself.)
        if (auto* combo = qobject_cast<QComboBox*>(watched); combo && !(combo->view() && combo->view()->isVisible())) {
            auto* wheel = static_cast<QWheelEvent*>(e);
            ScrollByWheel(wheel);
            // Accepted even when the list could not scroll, so that the turn of the wheel goes
            // neither to the combo nor to the page.
            wheel->accept();
            return true;
        }
    }
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // The combos carry no "row" property, so their clicks pass through and open them as usual.
        const QVariant row = watched->property("row");
        if (row.isValid()) {
            const int cell = watched->property("cell").toInt();
            if (cell < 0)
                OnEnableClicked(row.toInt());
            else
                OnRowClicked(row.toInt(), Cell(cell));
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Closes the previous editor, opens the clicked cell and selects the row. A click on the number
// only closes and selects. The enabled state is tested here because the filter sees the press
// before a disabled label would discard it.
void CShowRuleDlg::OnRowClicked(int row, Cell cell)
{
    if (!static_cast<QWidget*>(m_rows[row].number)->isEnabled() || !CanEdit())
        return;
    ShowLabelFaces();
    if (cell != CELL_NONE)
        OpenEditor(row, cell);
    SelectRow(row);
}

// Toggles the rule. The combos follow the new state at once, so a rule must be armed before its
// type or event can be chosen.
void CShowRuleDlg::OnEnableClicked(int row)
{
    Row& r = m_rows[row];
    if (!r.enable->isEnabled() || !CanEdit())
        return;
    ShowLabelFaces();
    r.enabled = !r.enabled;
    SetEnableBitmap(row, r.enabled ? 1001 : 1002);
    r.type->setEnabled(r.enabled);
    r.event->setEnabled(r.enabled);
    SelectRow(row);
    // For other kinds of device the box changes on screen only, and the next RefreshRuleList shows
    // the stored state again. The post from SelectRow is queued, so the page finds the flag
    // already written.
    const bool written = IsServer() || IsBehaviorDevice(std::uint32_t(m_nDevType)) ||
                         IsPtzDomeDevice(std::uint32_t(m_nDevType)) || FaceCapture();
    if (std::uint8_t* rule = RuleOf(row); rule && written)
        rule[0] = r.enabled ? 1 : 0;
}

// Cleans the typed name, then stores it as GBK. The length is cut before the forbidden characters
// are removed, and removal can only shorten the name further. The page gets no post for a name
// change.
void CShowRuleDlg::OnNameChanged(int row)
{
    QLineEdit* edit = m_rows[row].nameEdit;
    QString name = edit->text();
    int caret = edit->cursorPosition();
    bool rewrite = false;
    // Cut to the 32-byte field, whole characters.
    while (vtext::ToGbk(name).size() > std::size_t(kRuleNameLen)) {
        name.chop(1);
        caret = int(name.size());
        rewrite = true;
    }
    // Removes one character per round and leaves the caret where the last one stood: "a:b?"
    // becomes "ab?", then "ab" with the caret at 2.
    for (;;) {
        int at = -1;
        for (int i = 0; i < name.size() && at < 0; ++i)
            if (ForbiddenNameChars().contains(name[i]))
                at = i;
        if (at < 0)
            break;
        name.remove(at, 1);
        caret = at;
        rewrite = true;
    }
    // The text is set only when it was changed, because setText moves the caret and would disturb
    // ordinary typing.
    if (rewrite) {
        edit->setText(name);
        edit->setCursorPosition(caret);
    }
    m_rows[row].name = name;
    m_rows[row].nameLabel->setText(name);
    const bool written = IsServer() || IsBehaviorDevice(std::uint32_t(m_nDevType)) || IsPtzDomeDevice(std::uint32_t(m_nDevType));
    std::uint8_t* r = RuleOf(row);
    if (!r || !written)
        return;
    // The field is cleared first so that nothing of a longer old name remains. A name of the full
    // 32 bytes has no terminating zero, so readers must stop at kRuleNameLen, as RefreshRuleList
    // does.
    std::memset(r + 8, 0, kRuleNameLen);
    const std::string gbk = vtext::ToGbk(name);
    std::memcpy(r + 8, gbk.data(), std::min(gbk.size(), std::size_t(kRuleNameLen)));
}

// Applies a new rule type to the record. Type 0 wipes the rule; types 1 and 2 let ApplyRuleType
// set the record, and the row is then shown again from what was stored.
void CShowRuleDlg::OnRuleTypeChosen(int row)
{
    Row& rw = m_rows[row];
    std::uint8_t* r = RuleOf(row);
    // The combo has already changed by now, so a refused edit has to be undone by showing the
    // stored event again.
    if (!r || !CanEdit()) {
        ShowRowEvent(row, r ? EventOf(r) : 0);
        return;
    }
    const int type = rw.type->currentData().toInt();
    if (type == 0) {
        // No rule type: the rule starts again, armed all day, and its enable box goes off.
        rw.enabled = false;
        SetEnableBitmap(row, 1002);
        SelectRow(row);
        std::memset(r, 0, m_nDevType == 64 ? kDayRuleSize : kRuleSize);
        // The shorter record of device type 64 is not laid out as a VcaRule, so it stays all zero.
        // In the others the first period of each day becomes 0:00 to 24:00 and the remaining
        // periods stay empty.
        if (m_nDevType != 64) {
            VcaRule* full = reinterpret_cast<VcaRule*>(r);
            for (auto& day : full->Sched)
                day[0] = VcaSchedTime{0, 0, 24, 0};
            if (!IsServer())
                full->Linkage.Flags = 4;
        }
        ShowRowEvent(row, 0);
        rw.type->setCurrentIndex(rw.type->findData(0));
    } else {
        const int code = ApplyRuleType(r, type, m_dwAbility, std::uint32_t(m_nDevType));
        ShowRowEvent(row, EventOf(r));
        // ShowRowEvent has just shown such a rule as having no type at all, so the combo and label
        // are put back to the region type here.
        if (type == 2 && code == 0) {
            // No region event offered: the region type stays chosen with no event entry.
            m_bFilling = true;
            for (int i = rw.event->count() - 1; i >= 0; --i)
                if (rw.event->itemData(i).toInt() == 0)
                    rw.event->removeItem(i);
            rw.event->setCurrentIndex(-1);
            rw.type->setCurrentIndex(rw.type->findData(2));
            rw.typeLabel->setText(RsText(1551));
            m_bFilling = false;
        }
    }
    ShowLabelFaces();
    Post(2, row);
}

// Writes the chosen event to the record and updates the label. A refused edit restores the stored
// event in the combos.
void CShowRuleDlg::OnEventChosen(int row)
{
    Row& rw = m_rows[row];
    std::uint8_t* r = RuleOf(row);
    if (!r || !CanEdit()) {
        ShowRowEvent(row, r ? EventOf(r) : 0);
        return;
    }
    const int code = rw.event->currentData().toInt();
    // Event code 25, stored as type 0x100000, may be used by one rule only. All other rows count,
    // armed or not. On a clash the record, the label and the open editor stay as they are, and
    // nothing is posted.
    if (code == 25) {
        for (int i = 0; i < kRows; ++i) {
            const std::uint8_t* other = RuleOf(i);
            if (i != row && other && EventOf(other) == 0x100000u) {
                m_bFilling = true;
                rw.event->setCurrentIndex(0);
                m_bFilling = false;
                vmsgbox::Show(this, QStringLiteral("其它规则中已经设置了声强突变事件!"));
                return;
            }
        }
    }
    // If the code cannot be applied, the editor stays open and the page is not told.
    if (!ApplyEventCode(r, code, std::uint32_t(m_nDevType)))
        return;
    if (code != 21)
        rw.noEvent = false;
    const RuleEventInfo* e = FindEventByCode(code);
    rw.eventLabel->setText(e ? RuleEventText(e->type) : RsText(1549));
    ShowLabelFaces();
    Post(2, row);
}

// Passes the wheel turn on to the scroll bar and reports whether the bar took it. The event is
// rebuilt because its local position must be in the bar's coordinates.
bool CShowRuleDlg::ScrollByWheel(QWheelEvent* e)
{
    if (!m_pScroll->isEnabled())
        return false;
    QWheelEvent toBar(m_pScroll->mapFromGlobal(e->globalPosition()), e->globalPosition(), e->pixelDelta(),
                      e->angleDelta(), e->buttons(), e->modifiers(), e->phase(), e->inverted(), e->source());
    QApplication::sendEvent(m_pScroll, &toBar);
    return toBar.isAccepted();
}

void CShowRuleDlg::wheelEvent(QWheelEvent* e)
{
    // An event the bar did not take stays unaccepted, so Qt offers it to the parent widget.
    e->setAccepted(ScrollByWheel(e));
}

// Moves the view but not the selection. An open editor is closed, and ShowLabelFaces also places
// the rows for the new top row.
void CShowRuleDlg::OnScroll(int value)
{
    if (m_bFilling)
        return;
    m_nTopRow = std::clamp(value, 0, int(kMaxTopRow));
    ShowLabelFaces();
}
