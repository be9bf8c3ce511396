// The scene grid of the dome tracking page: ten scenes (number, name, limit tracking), the cruise
// over them (scene and dwell time per point), the scene buttons and the limit section. Every
// operation works on the set the working scene tracking flag selects: position scenes, scene
// cruise and position limits in scene tracking, preset scenes, patrol track and patrol limits
// otherwise.
#include "Buttons.h"
#include "ErrorText.h"
#include "Predicates.h"
#include "PtzSkin.h"
#include "RsSkin.h"
#include "VcaTrackDlg.h"

#include <vplat/text.h>

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <cstring>

// Turns clicks and edits on ten fixed rows into changes of the working dome records, and lets the
// buttons read, write or move the dome at once. CreateGrid has to run first, since the other
// methods use its widgets directly. FillRows carries records into the widgets; CollectCruiseRows
// and SaveLimitFlags carry them back. A click passes through OnCellClicked, which makes the row
// current and swaps label and editor, and the scene and limit buttons then act on that current
// row. Rows count from 0 here, while the scene calls to the dome count from 1.
QString SceneName(const char* field32)
{
    return vtext::FromGbkField(field32, 32);
}

// The field has room for 32 GBK bytes and no guaranteed terminator, so a reader must pass the
// length, as SceneName does.
void SetSceneName(char* field32, const QString& name)
{
    const std::string gbk = vtext::ToGbk(name);
    // The length is capped before the copy because memcpy itself checks nothing. Twenty Chinese
    // characters take 40 bytes in GBK and would otherwise run past the field.
    const std::size_t n = vtext::GbkCutLength(gbk.data(), gbk.size(), 32);
    // Clearing first removes the tail of a longer old name: a 4-byte name written over a 10-byte
    // one would otherwise leave six old bytes behind it.
    std::memset(field32, 0, 32);
    std::memcpy(field32, gbk.data(), n);
}

namespace {

// A grid label that reports clicks.
class CGridLabel : public QLabel {
public:
    CGridLabel(QWidget* parent, std::function<void()> onClick)
        : QLabel(parent)
        , m_onClick(std::move(onClick))
    {
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // An empty handler is skipped because calling an empty std::function throws.
        if (e->button() == Qt::LeftButton && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// Removes the first occurrence of the first forbidden character found; -1 when none.
int RemoveForbidden(QString& s)
{
    // 0xFF05 is the full-width percent sign, which a Chinese input method can produce in place of
    // the ASCII one.
    static const QChar kForbidden[] = {QLatin1Char('%'), QLatin1Char('\''), QChar(0xFF05), QLatin1Char('\\'),
                                       QLatin1Char('&'), QLatin1Char('|')};
    // The search goes by the order of this list, not by position in the text. For "a&b%c" the
    // percent sign is found first, so index 3 is removed and returned and the text becomes "a&bc".
    for (QChar c : kForbidden) {
        const int at = s.indexOf(c);
        if (at >= 0) {
            s.remove(at, 1);
            return at;
        }
    }
    return -1;
}

} // namespace

// Builds the widgets once as children of the page, so Qt deletes them with it. Positions and
// record values are not set here; the rows stay without data until FillRows runs.
void CVcaTrackDlg::CreateGrid()
{
    auto tab = [this](int id, int text) {
        auto* b = new QPushButton(RsText(std::uint32_t(text)), this);
        RsSetCtrlId(b, id);
        b->setFlat(true);
        // Without a focus policy the tab buttons do not take the keyboard focus from an open
        // editor when clicked.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_pTabScenes = tab(IDC_TAB_SCENES, 1995);
    m_pTabCruise = tab(IDC_TAB_CRUISE, 1996);
    connect(m_pTabScenes, &QPushButton::clicked, this, &CVcaTrackDlg::OnTabScenes);
    connect(m_pTabCruise, &QPushButton::clicked, this, &CVcaTrackDlg::OnTabCruise);
    const int headers[6][2] = {{1554, 2016}, {1565, 2017}, {1650, 2262}, {1586, 2018}, {1587, 2016}, {1349, 2019}};
    for (const auto& h : headers) {
        auto* l = new QLabel(RsText(std::uint32_t(h[1])), this);
        RsSetCtrlId(l, h[0]);
        l->setAlignment(Qt::AlignCenter);
        l->setAutoFillBackground(true);
    }
    // Each column owns a run of consecutive control ids, one per row: name labels take 1566 to
    // 1575 and name editors start at 1576. An eleventh row would therefore collide with the next
    // column's ids.
    for (int i = 0; i < kDomeScenes; ++i) {
        m_pNumber[i] = new CGridLabel(this, [this, i] { OnCellClicked(i, COL_NUMBER); });
        RsSetCtrlId(m_pNumber[i], 1622 + i);
        m_pNumber[i]->setText(QString::number(i + 1));
        m_pNameLabel[i] = new CGridLabel(this, [this, i] { OnCellClicked(i, COL_NAME); });
        RsSetCtrlId(m_pNameLabel[i], 1566 + i);
        m_pNameEdit[i] = new QLineEdit(this);
        RsSetCtrlId(m_pNameEdit[i], 1576 + i);
        // This limit counts characters, not bytes, so a name that fits here can still be cut by
        // SetSceneName.
        m_pNameEdit[i]->setMaxLength(32);
        m_pCruiseLabel[i] = new CGridLabel(this, [this, i] { OnCellClicked(i, COL_CRUISE); });
        RsSetCtrlId(m_pCruiseLabel[i], 1352 + i);
        m_pCruise[i] = new QComboBox(this);
        RsSetCtrlId(m_pCruise[i], 1588 + i);
        m_pDwellLabel[i] = new CGridLabel(this, [this, i] { OnCellClicked(i, COL_DWELL); });
        RsSetCtrlId(m_pDwellLabel[i], 1598 + i);
        m_pDwellEdit[i] = new QLineEdit(this);
        RsSetCtrlId(m_pDwellEdit[i], 1608 + i);
        // Three characters keep the number at 999 or less, so converting it cannot overflow.
        m_pDwellEdit[i]->setMaxLength(3);
        m_pDwellEdit[i]->setToolTip(QStringLiteral("30 - 720"));
        m_pLimitCheck[i] = new QPushButton(this);
        RsSetCtrlId(m_pLimitCheck[i], 1651 + i);
        m_pLimitCheck[i]->setFlat(true);
        m_pLimitCheck[i]->setAutoFillBackground(true);
        m_pLimitCheck[i]->setIconSize(QSize(13, 13));
        // The limit cell is a real button, so it reacts when the mouse is released, while the
        // label cells react on the press.
        connect(m_pLimitCheck[i], &QPushButton::clicked, this, [this, i] { OnCellClicked(i, COL_LIMIT); });
        connect(m_pNameEdit[i], &QLineEdit::textChanged, this, [this, i] { OnNameEdited(i); });
        connect(m_pDwellEdit[i], &QLineEdit::textChanged, this, [this, i] { OnDwellEdited(i); });
        // The activated signal comes only from a choice by the operator, so FillRows can set the
        // index without reaching OnCruiseChosen. The two textChanged handlers have no such
        // distinction and rely on m_bFilling.
        connect(m_pCruise[i], qOverload<int>(&QComboBox::activated), this, [this, i] { OnCruiseChosen(i); });
        m_pNameEdit[i]->hide();
        m_pCruise[i]->hide();
        m_pDwellEdit[i]->hide();
    }
    auto* set = new CXPButton(RsText(2329), this);
    RsSetCtrlId(set, IDC_SET_SCENE);
    auto* get = new CXPButton(RsText(2330), this);
    RsSetCtrlId(get, IDC_GET_SCENE);
    connect(set, &QPushButton::clicked, this, &CVcaTrackDlg::OnBnClickedSetScene);
    connect(get, &QPushButton::clicked, this, &CVcaTrackDlg::OnBnClickedGetScene);
    auto* caption = new QLabel(this);
    RsSetCtrlId(caption, IDC_LIMIT_CAPTION);
    const int labels[4] = {2263, 2264, 2265, 2266};
    for (int k = 0; k < 4; ++k) {
        auto* l = new QLabel(RsText(std::uint32_t(labels[k])), this);
        RsSetCtrlId(l, 1662 + k);
        auto* s = new CXPButton(RsText(2267), this);
        RsSetCtrlId(s, kLimitSet[k]);
        auto* g = new CXPButton(RsText(2268), this);
        RsSetCtrlId(g, kLimitGet[k]);
        connect(s, &QPushButton::clicked, this, [this, k] { OnBnClickedSetLimit(k); });
        connect(g, &QPushButton::clicked, this, [this, k] { OnBnClickedGetLimit(k); });
    }
    ResetGridState();
    // Has to come after the tabs, headers and rows are created, because it uses them all without a
    // null check.
    ShowTabColumns();
}

// Column 0 is no grid column, so after a reset the next click finds no earlier editor to close.
// Row 0 becomes the current row, but the rows show that only once PaintRow has run.
void CVcaTrackDlg::ResetGridState()
{
    m_nCurRow = m_nCurCol = m_nPrevRow = m_nPrevCol = 0;
}

// Returns a reference into the working records, so writing through it changes what a later save
// sees. The row is not checked and must lie within 0 to kDomeScenes - 1.
VcaPtzPosition& CVcaTrackDlg::ActiveScene(int row)
{
    return IsSceneTracking() ? m_struPosScene[std::size_t(row)] : m_struPreset[std::size_t(row)];
}

QWidget* CVcaTrackDlg::Cell(int row, int column) const
{
    switch (column) {
    case COL_NUMBER: return m_pNumber[row];
    case COL_NAME: return m_pNameLabel[row];
    case COL_CRUISE: return m_pCruiseLabel[row];
    case COL_DWELL: return m_pDwellLabel[row];
    case COL_LIMIT: return m_pLimitCheck[row];
    default: return nullptr;
    }
}

// Number and limit cells have no editor; the null result is what makes ShowCell leave them alone.
QWidget* CVcaTrackDlg::Editor(int row, int column) const
{
    switch (column) {
    case COL_NAME: return m_pNameEdit[row];
    case COL_CRUISE: return m_pCruise[row];
    case COL_DWELL: return m_pDwellEdit[row];
    default: return nullptr;
    }
}

// Shows the working records of the active set in labels and editors alike. The labels are set here
// directly because the edit handlers return early during filling.
void CVcaTrackDlg::FillRows(bool refillLists)
{
    // The earlier value is put back at the end instead of false, so a caller that is itself
    // filling the page keeps its guard.
    const bool filling = m_bFilling;
    m_bFilling = true;
    const bool sceneTracking = IsSceneTracking();
    for (int i = 0; i < kDomeScenes; ++i) {
        // Each list gets eleven entries: entry 0 for no scene, then 1 to 10. The list index
        // therefore equals the scene number, which CollectCruiseRows relies on when it stores the
        // index.
        if (refillLists || m_pCruise[i]->count() == 0) {
            m_pCruise[i]->clear();
            m_pCruise[i]->addItem(RsText(1383));
            for (int s = 1; s <= kDomeScenes; ++s)
                m_pCruise[i]->addItem(QString::number(s));
        }
        m_pNumber[i]->setText(QString::number(i + 1));
        const int scene = sceneTracking ? m_struSceneCruise.Points[i].byScene : m_struPatrol.Points[i].byScene;
        const int dwell = sceneTracking ? m_struSceneCruise.Points[i].wDwell : m_struPatrol.Points[i].wDwell;
        // A scene number the list does not offer stays selected as nothing and is kept as it is.
        m_pCruise[i]->setCurrentIndex(scene <= kDomeScenes ? scene : -1);
        // The label still shows a number the list lacks: for scene 12 it reads "12" while the
        // combo box has no selection.
        m_pCruiseLabel[i]->setText(scene == 0 ? RsText(1383) : QString::number(scene));
        m_pDwellEdit[i]->setText(QString::number(dwell));
        m_pDwellLabel[i]->setText(QString::number(dwell));
        const QString name = SceneName(ActiveScene(i).szName);
        m_pNameEdit[i]->setText(name);
        m_pNameLabel[i]->setText(name);
        PaintRow(i);
    }
    m_bFilling = filling;
    ShowTabColumns();
}

// Colours follow m_nCurRow, so when the current row changes both the old and the new row need
// repainting.
void CVcaTrackDlg::PaintRow(int row)
{
    const bool current = row == m_nCurRow;
    const QString label = ColorSheet(current ? 5 : 0);
    for (QLabel* l : {m_pNumber[row], m_pNameLabel[row], m_pCruiseLabel[row], m_pDwellLabel[row]})
        l->setStyleSheet(label);
    for (QLineEdit* e : {m_pNameEdit[row], m_pDwellEdit[row]})
        e->setStyleSheet(ColorSheet(current ? 5 : 3));
    m_pLimitCheck[row]->setStyleSheet(ColorSheet(current ? 5 : 3) + QStringLiteral(" border: none;"));
    m_pLimitCheck[row]->setIcon(QIcon(RsBitmap(m_nPosLimit[row] ? 1001 : 1002)));
}

// Also closes every open editor, since only labels belong to a freshly shown tab. It reads
// m_bScenesTab, which callers must set beforehand.
void CVcaTrackDlg::ShowTabColumns()
{
    m_pTabScenes->setStyleSheet(ColorSheet(m_bScenesTab ? 5 : 2));
    m_pTabCruise->setStyleSheet(ColorSheet(m_bScenesTab ? 2 : 5));
    for (int id : {1554, 1565, 1650})
        RsFindCtrl<QWidget>(this, id)->setVisible(m_bScenesTab);
    for (int id : {1586, 1587, 1349})
        RsFindCtrl<QWidget>(this, id)->setVisible(!m_bScenesTab);
    for (int i = 0; i < kDomeScenes; ++i) {
        m_pNumber[i]->show();
        m_pNameLabel[i]->setVisible(m_bScenesTab);
        m_pLimitCheck[i]->setVisible(m_bScenesTab);
        m_pCruiseLabel[i]->setVisible(!m_bScenesTab);
        m_pDwellLabel[i]->setVisible(!m_bScenesTab);
        m_pNameEdit[i]->hide();
        m_pCruise[i]->hide();
        m_pDwellEdit[i]->hide();
    }
    update();
}

void CVcaTrackDlg::OnTabScenes()
{
    // Set before the call below, which reads it to decide whether the limit controls may be
    // enabled.
    m_bLimitSection = true;
    UpdateLimitSection(0);
    if (!m_bScenesTab) {
        // The reset comes before the repainting further down so that the highlight lands on the
        // first row.
        ResetGridState();
        RsFindCtrl<QWidget>(this, IDC_SET_SCENE)->setEnabled(true);
        RsFindCtrl<QWidget>(this, IDC_GET_SCENE)->setEnabled(true);
        m_bScenesTab = true;
        ShowTabColumns();
        for (int i = 0; i < kDomeScenes; ++i)
            PaintRow(i);
    }
}

void CVcaTrackDlg::OnTabCruise()
{
    // With this off, UpdateLimitSection disables all limit controls and shows number 1 in the
    // caption, whatever flags the rows carry.
    m_bLimitSection = false;
    UpdateLimitSection(0);
    if (m_bScenesTab) {
        ResetGridState();
        // The cruise rows are points, not scenes, so the scene buttons, which act on the current
        // row as a scene number, are turned off on this tab.
        RsFindCtrl<QWidget>(this, IDC_SET_SCENE)->setEnabled(false);
        RsFindCtrl<QWidget>(this, IDC_GET_SCENE)->setEnabled(false);
        m_bScenesTab = false;
        ShowTabColumns();
        for (int i = 0; i < kDomeScenes; ++i)
            PaintRow(i);
    }
}

void CVcaTrackDlg::ShowCell(int row, int column, bool editing)
{
    QWidget* label = Cell(row, column);
    QWidget* editor = Editor(row, column);
    if (!label || !editor)
        return;
    label->setVisible(!editing);
    editor->setVisible(editing);
    if (editing) {
        editor->raise();
        editor->setFocus();
    }
}

// Makes the clicked cell current, closes the editor of the cell before it and opens the new one if
// its column has one.
void CVcaTrackDlg::OnCellClicked(int row, int column)
{
    if (row < 0 || row >= kDomeScenes)
        return;
    m_nPrevRow = m_nCurRow;
    m_nPrevCol = m_nCurCol;
    m_nCurCol = column;
    m_nCurRow = row;
    // A click on the limit column flips the flag in memory only; SaveLimitFlags compares it with
    // the dome later. The flip comes before UpdateLimitSection so that the limit controls follow
    // the new state.
    if (column == COL_LIMIT)
        m_nPosLimit[row] = m_nPosLimit[row] ? 0 : 1;
    UpdateLimitSection(m_nCurRow);
    // The old cell is closed before the new one is opened. When the same cell is clicked twice the
    // two steps cancel out and its editor stays open; in the other order it would end up hidden.
    if (m_nPrevCol >= COL_NAME && m_nPrevCol <= COL_DWELL)
        ShowCell(m_nPrevRow, m_nPrevCol, false);
    if (m_nCurCol >= COL_NAME && m_nCurCol <= COL_DWELL)
        ShowCell(m_nCurRow, m_nCurCol, true);
    PaintRow(m_nPrevRow);
    PaintRow(m_nCurRow);
}

void CVcaTrackDlg::OnNameEdited(int row)
{
    // Names loaded from the dome pass unchanged: without this check a forbidden character in a
    // stored name would be removed merely by showing it.
    if (m_bFilling)
        return;
    QLineEdit* e = m_pNameEdit[row];
    QString s = e->text();
    const int at = RemoveForbidden(s);
    if (at >= 0) {
        // Blocking the signal keeps setText from calling this handler again. The cursor is then
        // put back where the character was removed, because setText moves it to the end.
        const QSignalBlocker block(e);
        e->setText(s);
        e->setCursorPosition(at);
    }
    QString shown = s;
    while (!shown.isEmpty() && shown.front().isSpace())
        shown.remove(0, 1);
    // Only the label loses leading spaces and falls back to the row number; the editor keeps its
    // text, so an empty name is still stored as empty.
    m_pNameLabel[row]->setText(shown.isEmpty() ? QString::number(row + 1) : shown);
}

void CVcaTrackDlg::OnCruiseChosen(int row)
{
    m_pCruiseLabel[row]->setText(m_pCruise[row]->currentText());
}

void CVcaTrackDlg::OnDwellEdited(int row)
{
    // A dwell time from the dome is shown as it is: a stored 900 would otherwise turn into 720 on
    // loading.
    if (m_bFilling)
        return;
    QLineEdit* e = m_pDwellEdit[row];
    QString s = e->text();
    bool digits = !s.isEmpty();
    for (QChar c : s)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    QString replaced;
    // Values below 30 are let through, because typing 45 passes through 4 first; CollectCruiseRows
    // applies the lower bound. Empty or non-digit text becomes 30 and anything over 720 becomes
    // 720.
    if (!digits)
        replaced = QStringLiteral("30");
    else if (s.toInt() > 720)
        replaced = QStringLiteral("720");
    if (!replaced.isEmpty()) {
        const QSignalBlocker block(e);
        e->setText(replaced);
        // The replacement is selected so that the next key typed overwrites it instead of being
        // added to it.
        e->selectAll();
        s = replaced;
    }
    m_pDwellLabel[row]->setText(s);
}

// Takes the cruise rows into the working record of the active set. FALSE means a dwell time was
// refused and the operator has been told.
BOOL CVcaTrackDlg::CollectCruiseRows()
{
    int dwell[kDomeScenes];
    // All rows are checked before one is stored, so a bad value in row 10 leaves the record wholly
    // unchanged. Rows without a scene need a dwell time of 30 to 720 as well.
    for (int i = 0; i < kDomeScenes; ++i) {
        bool ok = false;
        dwell[i] = m_pDwellEdit[i]->text().toInt(&ok);
        if (!ok || dwell[i] < 30 || dwell[i] > 720) {
            AfxMessageBox(RsText(2030));
            return FALSE;
        }
    }
    if (IsSceneTracking()) {
        m_struSceneCruise.byPointNum = 0;
        for (int i = 0; i < kDomeScenes; ++i) {
            VcaSceneCruisePoint& pt = m_struSceneCruise.Points[i];
            pt.wDwell = std::uint16_t(dwell[i]);
            const int chosen = m_pCruise[i]->currentIndex();
            // An index of -1 means the record holds a scene number the list does not offer; the
            // number already in the record then stays.
            if (chosen >= 0)
                pt.byScene = std::uint8_t(chosen);
            // The count is the position of the last row with a scene, not the number of such rows:
            // scenes in rows 1, 2 and 5 give 5, so the gaps at 3 and 4 stay inside the cruise.
            if (pt.byScene > 0)
                m_struSceneCruise.byPointNum = std::uint8_t(i + 1);
        }
    } else {
        for (int i = 0; i < kDomeScenes; ++i) {
            VcaPatrolPoint& pt = m_struPatrol.Points[i];
            pt.wDwell = std::uint16_t(dwell[i]);
            const int chosen = m_pCruise[i]->currentIndex();
            if (chosen >= 0)
                pt.byScene = std::uint8_t(chosen);
        }
    }
    return TRUE;
}

// Sets the caption and enables or disables the four limit lines for a row. A row outside the grid
// is treated as the first.
void CVcaTrackDlg::UpdateLimitSection(int row)
{
    if (row < 0 || row >= kDomeScenes)
        row = 0;
    // The type is recognised by its displayed text, so the list entries must come from the same
    // string resources, 2021 and 2022. The null check allows a call before the list exists.
    const QString shown = m_pTrackType ? m_pTrackType->currentText() : QString();
    const bool panorama = shown == RsText(2022), scenes = shown == RsText(2021);
    // The position flag counts only with type text 2021, while the patrol flag is enough with any
    // type but 2022. With 2021 shown and m_nPosLimit[3] set, row 3 is enabled and the caption gets
    // number 4.
    const bool on = m_bLimitSection && !panorama && ((scenes && m_nPosLimit[row]) || m_nPatrolLimit[row]);
    if (auto* caption = RsFindCtrl<QLabel>(this, IDC_LIMIT_CAPTION)) {
        caption->setText(RsTextD(2271, m_bLimitSection ? row + 1 : 1));
        caption->setEnabled(on);
    }
    for (int k = 0; k < 4; ++k)
        for (int id : {1662 + k, kLimitSet[k], kLimitGet[k]})
            if (auto* w = RsFindCtrl<QWidget>(this, id))
                w->setEnabled(on);
}

// Stores the dome's current position under the current row. In scene tracking with type text 2021
// it also goes to the dome at once; otherwise only the working record changes.
void CVcaTrackDlg::OnBnClickedSetScene()
{
    const int r = m_nCurRow;
    VcaPtzPosition& scene = ActiveScene(r);
    std::uint32_t got = 0;
    // Read into a local first, so a failed read leaves the stored scene untouched.
    VcaPtzPos pos{};
    if (!ZOLT_GetDVRConfig(m_lLoginID, ZOLT_GET_PTZPOS, m_nChannel, &pos, sizeof pos, &got)) {
        AfxMessageBox(RsTextS(1984, SdkErrorText(ZOLT_GetLastError())));
        return;
    }
    scene.Pos = pos;
    SetSceneName(scene.szName, m_pNameEdit[r]->text());
    scene.byDefined = 1;
    if (!IsSceneTracking() || m_pTrackType->currentText() != RsText(2021))
        return;
    VcaPositionRule rule{};
    // The scene is only one part of the position rule, so the rule is read, the scene is laid over
    // it at its offset, and the whole is written back. The other settings in the rule survive that
    // way.
    if (!ZOLT_GetPositionRule(m_lLoginID, m_nChannel, r + 1, &rule)) {
        AfxMessageBox(RsText(2180));
        return;
    }
    std::memcpy(reinterpret_cast<std::uint8_t*>(&rule) + kRuleSceneOffset, &scene, sizeof scene);
    if (!ZOLT_SetPositionRule(m_lLoginID, m_nChannel, r + 1, &rule)) {
        AfxMessageBox(RsText(2178));
        return;
    }
    // Working and saved copy get the same rule because the dome already holds it.
    m_struRule[std::size_t(r)] = m_struRuleSaved[std::size_t(r)] = rule;
    AfxMessageBox(RsText(1907));
}

// Moves the dome to the scene as the dome has it stored, so a position rule edited on the page but
// not yet written has no effect here.
void CVcaTrackDlg::OnBnClickedGetScene()
{
    const int r = m_nCurRow;
    VcaPtzPosition scene{};
    if (IsSceneTracking()) {
        VcaPositionRule rule{};
        if (!ZOLT_GetPositionRule(m_lLoginID, m_nChannel, r + 1, &rule)) {
            AfxMessageBox(RsText(2180));
            return;
        }
        std::memcpy(&scene, reinterpret_cast<std::uint8_t*>(&rule) + kRuleSceneOffset, sizeof scene);
    } else {
        if (!ZOLT_GetPtzPosition(m_lLoginID, m_nChannel, r + 1, &m_struPreset[std::size_t(r)])) {
            AfxMessageBox(RsTextS(2004, SdkErrorText(ZOLT_GetLastError())));
            return;
        }
        scene = m_struPreset[std::size_t(r)];
    }
    // An undefined scene has no position to move to, so the click ends without a message.
    if (!scene.byDefined)
        return;
    // Set on the local copy only, so the action code does not end up in the working preset.
    scene.Pos.wAction = 1;
    if (!ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_PTZPOS, m_nChannel, &scene.Pos, sizeof scene.Pos))
        AfxMessageBox(RsText(2033));
}

// Stores the current dome position as one limit of the current row; the index 0 to 3 means up,
// down, left, right, as in kLimitSet. The message tables use the same order, so index 2 reports
// 2281 on success or 2280 on failure.
void CVcaTrackDlg::OnBnClickedSetLimit(int which)
{
    static const int kOk[4] = {2273, 2277, 2281, 2285}, kFail[4] = {2272, 2276, 2280, 2284};
    if (which < 0 || which > 3)
        return;
    const int r = m_nCurRow;
    m_struCurPos = {};
    std::uint32_t got = 0;
    if (!ZOLT_GetDVRConfig(m_lLoginID, ZOLT_GET_PTZPOS, m_nChannel, &m_struCurPos, sizeof m_struCurPos, &got)) {
        AfxMessageBox(RsTextS(1984, SdkErrorText(ZOLT_GetLastError())));
        return;
    }
    // Only this limit changes: the other limits stored on the dome go back as they are.
    const bool position = IsSceneTracking();
    VcaLimitAngle& lim = m_struLimit[std::size_t(r)];
    const bool read = position ? ZOLT_GetPositionLimitAngle(m_lLoginID, m_nChannel, r + 1, &lim)
                               : ZOLT_GetPatrolLimitAngle(m_lLoginID, m_nChannel, r + 1, &lim);
    if (!read) {
        AfxMessageBox(RsText(2256));
        return;
    }
    lim.Limits[which] = m_struCurPos;
    // Setting a limit also switches limit tracking on for this scene on the dome.
    lim.byEnable = 1;
    const bool ok = position ? ZOLT_SetPositionLimitAngle(m_lLoginID, m_nChannel, r + 1, &lim)
                             : ZOLT_SetPatrolLimitAngle(m_lLoginID, m_nChannel, r + 1, &lim);
    AfxMessageBox(RsText(std::uint32_t(ok ? kOk[which] : kFail[which])));
}

// Moves the dome to a stored limit so that the operator can see it. The limits are read afresh
// each time, not taken from the last call.
void CVcaTrackDlg::OnBnClickedGetLimit(int which)
{
    static const int kGetFail[4] = {2274, 2278, 2282, 2286}, kMoveFail[4] = {2275, 2279, 2283, 2287};
    if (which < 0 || which > 3)
        return;
    const int r = m_nCurRow;
    m_struCurPos = {};
    VcaLimitAngle& lim = m_struLimit[std::size_t(r)];
    const bool read = IsSceneTracking() ? ZOLT_GetPositionLimitAngle(m_lLoginID, m_nChannel, r + 1, &lim)
                                        : ZOLT_GetPatrolLimitAngle(m_lLoginID, m_nChannel, r + 1, &lim);
    if (!read) {
        AfxMessageBox(RsText(std::uint32_t(kGetFail[which])));
        return;
    }
    m_struCurPos = lim.Limits[which];
    m_struCurPos.wAction = 1;
    // With limits disabled on the dome the stored position is not used, and the dome stays where
    // it is without a message.
    if (lim.byEnable == 0)
        return;
    if (!ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_PTZPOS, m_nChannel, &m_struCurPos, sizeof m_struCurPos))
        AfxMessageBox(RsText(std::uint32_t(kMoveFail[which])));
}

// Brings the limit flags of the active set to the dome and takes the names from the editors into
// the working scenes. It stops at the first failure; scenes written before that keep their new
// flag.
BOOL CVcaTrackDlg::SaveLimitFlags()
{
    const bool position = IsSceneTracking();
    for (int s = 1; s <= kDomeScenes; ++s) {
        const std::size_t i = std::size_t(s - 1);
        bool defined = false;
        if (position) {
            VcaPositionRule rule{};
            if (!ZOLT_GetPositionRule(m_lLoginID, m_nChannel, s, &rule)) {
                AfxMessageBox(RsText(2258));
                return FALSE;
            }
            // What counts as defined differs between the sets: in scene tracking it is the rule's
            // enable flag, otherwise the preset's own mark.
            defined = rule.Enable != 0;
        } else {
            VcaPtzPosition scene{};
            if (!ZOLT_GetPtzPosition(m_lLoginID, m_nChannel, s, &scene)) {
                AfxMessageBox(RsText(2289));
                return FALSE;
            }
            defined = scene.byDefined != 0;
        }
        VcaLimitAngle lim{};
        const bool read = position ? ZOLT_GetPositionLimitAngle(m_lLoginID, m_nChannel, s, &lim)
                                   : ZOLT_GetPatrolLimitAngle(m_lLoginID, m_nChannel, s, &lim);
        if (!read) {
            AfxMessageBox(RsText(2256));
            return FALSE;
        }
        const int flag = position ? m_nPosLimit[i] : m_nPatrolLimit[i];
        VcaPtzPosition& copy = position ? m_struPosScene[i] : m_struPreset[i];
        // The name is taken before the comparison below, so a scene whose flag has not changed
        // still gets its new name.
        SetSceneName(copy.szName, m_pNameEdit[i]->text());
        // A scene with limits switched on has to count as defined, so the mark is set in the
        // working copy; this method does not send that copy to the dome.
        if (flag && !defined)
            copy.byDefined = 1;
        // Compared as truth values, so any non-zero byEnable matches a set flag. Equal flags need
        // no write, which saves a call to the dome for each unchanged scene.
        if (bool(lim.byEnable) == bool(flag))
            continue;
        // Only the flag changes in the record just read, so the four stored limit positions go
        // back as they were.
        lim.byEnable = flag ? 1 : 0;
        const bool written = position ? ZOLT_SetPositionLimitAngle(m_lLoginID, m_nChannel, s, &lim)
                                      : ZOLT_SetPatrolLimitAngle(m_lLoginID, m_nChannel, s, &lim);
        if (!written) {
            AfxMessageBox(RsText(position ? 2288 : 2290));
            return FALSE;
        }
    }
    return TRUE;
}
