// The rule list of the rule page: the eight rules of a channel, four rows in view, each row with
// an enable box, its number, its name, its rule type (line or region) and its event type. A row
// shows labels; a click on a label opens that cell's editor in its place until a click outside the
// list. Edits go straight into the rule records the page binds; the page hears of a selected or
// changed row through a posted row message.
#pragma once
#include "RsGlobals.h"
#include "VcaRecords.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class CClickWatch;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollBar;

class CShowRuleDlg : public QWidget {
    Q_OBJECT
public:
    enum {
        IDD = 1109,
        IDC_ROW_NUMBER = 1144,  // + row
        IDC_NAME_EDIT = 1152,   // + row
        IDC_ENABLE = 1162,      // + row
        IDC_RULE_TYPE = 1170,   // + row
        IDC_EVENT_TYPE = 1178,  // + row
        IDC_SCROLL = 1186,
        IDC_NAME_LABEL = 1187,  // + row
        IDC_TYPE_LABEL = 1195,  // + row
        IDC_EVENT_LABEL = 1203, // + row
        IDC_HDR_NUMBER = 1138,
        IDC_HDR_NAME = 1139,
        IDC_HDR_ENABLE = 1140,
        IDC_HDR_TYPE = 1141,
        IDC_HDR_EVENT = 1142,
    };
    enum { kRows = 8, kVisibleRows = 4, kMaxTopRow = kRows - kVisibleRows };
    // The cells of a row that have an editor.
    enum Cell { CELL_NONE = 0, CELL_NAME, CELL_TYPE, CELL_EVENT };

    explicit CShowRuleDlg(QWidget* parent = nullptr);
    ~CShowRuleDlg() override;

    // Colours from the page's window record; made as a child of the page.
    bool CreateRuleList(QWidget* page, const CCreateWndInfo* info);
    // Binds the list to a channel's rules: the rule block (392-byte rules) on every device but the
    // analysis servers (types 64 and 124), which use the second set (the server's own block, or
    // the 240-byte rules of the current weekday period on type 64).
    void ShowRules(int deviceType, std::uint32_t abilityFlags, std::uint8_t vcaType, std::uint8_t vcaMode, VcaRule* rules,
                   std::uint8_t* serverRules);
    // Reads all eight rows again from the bound rules.
    void RefreshRuleList();
    // Selects a row: it is coloured, the page is told, and a click outside the list from now on
    // closes an open editor.
    void SelectRow(int row);

    int GetSelectedRow() const { return m_nSelRow; }
    int GetTopRow() const { return m_nTopRow; }
    bool IsNoEvent(int row) const { return row >= 0 && row < kRows && m_rows[row].noEvent; }
    bool IsRowEnabled(int row) const { return row >= 0 && row < kRows && m_rows[row].enabled; }
    // The editor shown in place of a label (CELL_NONE: every row shows its labels).
    Cell OpenEditorCell() const { return m_openCell; }
    int OpenEditorRow() const { return m_nOpenRow; }
    // True from a row selection to the next click outside the list.
    bool IsWatchingClicks() const { return m_hook != nullptr; }
    // Rows addressed by their number 0..7.
    QLabel* RowNumber(int row) const;
    QLabel* EnableBox(int row) const;
    QLineEdit* NameEdit(int row) const;
    QComboBox* TypeCombo(int row) const;
    QComboBox* EventCombo(int row) const;
    QLabel* NameLabel(int row) const;
    QLabel* TypeLabel(int row) const;
    QLabel* EventLabel(int row) const;
    QScrollBar* ScrollBar() const { return m_pScroll; }
    // The height the list needs for its header, four whole rows at the height of their combos (as
    // the current font makes them), the scroll bar beside them and their frames.
    int NeededHeight() const;
    // Picture number of a row's enable box (1001 on, 1002 off).
    int EnableBitmap(int row) const;

    // Set by the page: its own checks before an edit (form data and linkage inputs); a false
    // result refuses the edit silently.
    std::function<bool()> m_onCanEdit;
    // Set by the page: WM_RULE_ROW_CHANGED posted with (1 selected / 2 type or event changed, row).
    std::function<void(int what, int row)> m_onPost;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // The wheel over the list, and over a row's editor whose drop-down list is closed, scrolls it
    // as over its scroll bar.
    void wheelEvent(QWheelEvent* e) override;

private:
    struct Row {
        QLabel* number = nullptr;
        QLabel* enable = nullptr;
        QLineEdit* nameEdit = nullptr;
        QComboBox* type = nullptr;
        QComboBox* event = nullptr;
        QLabel* nameLabel = nullptr;
        QLabel* typeLabel = nullptr;
        QLabel* eventLabel = nullptr;
        QString name;
        bool noEvent = true;
        bool enabled = false;
        int enableBitmap = 1002;
    };

    std::uint8_t* RuleOf(int row) const;
    bool IsServer() const { return m_nDevType == 64 || m_nDevType == 124; }
    bool FaceCapture() const;
    bool ListEnabled() const;
    int RowHeight() const;
    void LayoutRows();
    // Hands a wheel to the scroll bar; false when the list cannot scroll.
    bool ScrollByWheel(QWheelEvent* e);
    void ShowLabelFaces();
    void OpenEditor(int row, Cell cell);
    void SetEnableBitmap(int row, int bitmap);
    void ApplyRowColours();
    void FillEventTypeCombo(int row);
    void FillRuleTypeCombo(int row);
    void ShowRowEvent(int row, std::uint32_t eventType);
    bool CanEdit();
    void Post(int what, int row);
    void OnRowClicked(int row, Cell cell);
    void OnEnableClicked(int row);
    void OnNameChanged(int row);
    void OnRuleTypeChosen(int row);
    void OnEventChosen(int row);
    void OnScroll(int value);
    void InstallHook();
    void RemoveHook();
    // The hook's test of a click at a global point: true when it ends the editing.
    bool ClickEndsEditing(QPoint global) const;
    void SetLabelsForRow(int row, int typeText, const QString& eventText);

    Row m_rows[kRows];
    QLabel* m_headers[5]{}; // enable, number, name, rule type, event type
    QScrollBar* m_pScroll = nullptr;
    CClickWatch* m_hook = nullptr; // from a row selection to the next click outside the list
    QColor m_crFrame, m_crHeader, m_crEven, m_crOdd, m_crSelected, m_crBack;
    int m_nDevType = 0;
    std::uint32_t m_dwAbility = 0;
    std::uint8_t m_byVcaType = 0;
    std::uint8_t m_byVcaMode = 0;
    VcaRule* m_pRules = nullptr;
    std::uint8_t* m_pServerRules = nullptr;
    int m_nSelRow = 0;
    int m_nPrevRow = 0;
    int m_nTopRow = 0;
    Cell m_openCell = CELL_NONE;
    int m_nOpenRow = -1;
    bool m_bFilling = false;
};

// The rule list of the rule page (set when the list is made).
extern CShowRuleDlg* g_pShowRuleDlg;
