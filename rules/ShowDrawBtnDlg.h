// The drawing-tool panel beside the live video of the rule page: eleven picture buttons, one per
// tool. A click shows the tool pressed and posts its number to the page; the page says which
// tools fit the current rule.
#pragma once
#include <QColor>
#include <QWidget>
#include <cstdint>
#include <functional>

class CBitmapButtonST;

class CShowDrawBtnDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 1110, kTools = 11 };
    // Control ids by tool number 1..11: select, move, delete, line, rectangle, polygon, full window,
    // maximum size, minimum size, enter region, mask region.
    static constexpr int kToolIds[kTools + 1] = {0, 1224, 1222, 1226, 1228, 1229, 1231, 1233, 1235, 1237, 1486, 1414};
    // Pictures by tool number: plain, highlighted, greyed, pressed (0: the tool has no pressed look).
    static constexpr int kFaces[kTools + 1][4] = {
        {0, 0, 0, 0},          {1051, 1048, 1049, 1050}, {1043, 1040, 1041, 1042}, {1031, 1028, 1029, 0},
        {1039, 1036, 1037, 1038}, {1059, 1056, 1057, 1058}, {1023, 1020, 1021, 1022}, {1035, 1032, 1033, 0},
        {1027, 1024, 1025, 1026}, {1055, 1052, 1053, 1054}, {1100, 1097, 1098, 1099}, {1096, 1101, 1102, 1103}};
    // The picture a button shows while it is held down: the pressed one of its group, also for
    // delete and full window, which keep no pressed look after the click.
    static constexpr int kHeldFaces[kTools + 1] = {0, 1050, 1042, 1030, 1038, 1058, 1022, 1034, 1026, 1054, 1099, 1103};

    explicit CShowDrawBtnDlg(QWidget* parent = nullptr);

    // Made as a child of the rule page, hidden, on a background of the given colour.
    bool CreateDrawBtnWnd(QWidget* parent, QColor background);
    // The tools a rule of this event type may use; none for type 0. Tools 8 and 9 follow the size
    // boxes and tool 11 the mask areas, whatever the type. No tool stays pressed.
    void EnableToolsForEventType(std::uint32_t eventType, bool sizeTools, bool maskTool);
    // Tools first .. first + count - 1 (numbers above 11 are ignored).
    void EnableTools(int first, bool enable, int count);
    void DisableAllTools();
    // The pressed look of a tool (tools 3 and 7 have none: selecting them only releases the
    // tool pressed before), or its normal look again.
    void SetToolSelected(int tool, bool selected);

    int GetCurTool() const { return m_nCurTool; }
    CBitmapButtonST* ToolButton(int tool) const { return tool >= 1 && tool <= kTools ? m_pButtons[tool] : nullptr; }

    // Posts a tool choice to the page (tool, 0); set by the page.
    std::function<void(int tool, int lParam)> m_onPost;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnToolClicked(int tool);
    void SetNormalFaces(int tool);
    static void SetNormalFacesOf(CBitmapButtonST* b, int tool);

    CBitmapButtonST* m_pButtons[kTools + 1]{};
    int m_nCurTool = 0;
    int m_nPrevTool = 0;
    QColor m_background;
};
