/*
 * Builds the fixed set of tool buttons and keeps at most one of them looking pressed. A click
 * first updates the look through SetToolSelected, then tells the page through m_onPost from the
 * event queue. m_nPrevTool remembers which button to release at the next choice, and tool 0 stands
 * for no tool, so slot 0 of each table and of m_pButtons stays empty. EnableToolsForEventType
 * releases and disables everything before it enables a new set.
 */
#include "ShowDrawBtnDlg.h"
#include "Buttons.h"
#include "RsGlobals.h"
#include "RsSkin.h"

#include <QPainter>
#include <algorithm>
#include <vector>

namespace {

// Positions of the buttons on the panel in dialog units (converted as the dialog font does:
// 3/2 pixel across, 13/8 pixel down).
constexpr int kPos[CShowDrawBtnDlg::kTools + 1][2] = {{0, 0},  {1, 1},   {27, 1},  {53, 1},  {1, 33}, {27, 33},
                                                      {53, 33}, {1, 63}, {1, 127}, {27, 127}, {1, 95}, {27, 95}};
constexpr int kTipText[CShowDrawBtnDlg::kTools + 1] = {0, 769, 797, 828, 1005, 1014, 1032, 1033, 1519, 1520, 1894, 1895};
constexpr QRgb kTransparent = 0xFFFFFF;

} // namespace

CShowDrawBtnDlg::CShowDrawBtnDlg(QWidget* parent)
    : QWidget(parent)
{
    RsSetCtrlId(this, IDD);
    for (int t = 1; t <= kTools; ++t) {
        auto* b = new CBitmapButtonST(this);
        RsSetCtrlId(b, kToolIds[t]);
        b->setFocusPolicy(Qt::TabFocus);
        SetNormalFacesOf(b, t);
        b->SetTooltipText(RsText(std::uint32_t(kTipText[t])));
        b->SizeToContent();
        // Multiplying before dividing keeps the fraction until the end: tool 5 at (27, 33) lands
        // on pixel (40, 53).
        b->move(kPos[t][0] * 3 / 2, kPos[t][1] * 13 / 8);
        connect(b, &QPushButton::clicked, this, [this, t] { OnToolClicked(t); });
        m_pButtons[t] = b;
    }
    resize(120, 250);
    hide();
}

bool CShowDrawBtnDlg::CreateDrawBtnWnd(QWidget* parent, QColor background)
{
    if (!parent)
        return false;
    setParent(parent);
    m_background = background;
    hide();
    return true;
}

void CShowDrawBtnDlg::SetNormalFacesOf(CBitmapButtonST* b, int tool)
{
    // Plain at rest, highlighted under the mouse, pressed while held down, greyed when disabled.
    b->SetBitmaps(kFaces[tool][0], QColor(kTransparent), kFaces[tool][1], kHeldFaces[tool], kFaces[tool][2]);
}

void CShowDrawBtnDlg::SetNormalFaces(int tool)
{
    if (tool >= 1 && tool <= kTools)
        SetNormalFacesOf(m_pButtons[tool], tool);
}

void CShowDrawBtnDlg::OnToolClicked(int tool)
{
    SetToolSelected(tool, true);
    // Queued, so the page's handler runs after the button has finished its own click handling, and
    // m_onPost is looked up only then.
    QMetaObject::invokeMethod(
        this,
        [this, tool] {
            if (m_onPost)
                m_onPost(tool, 0);
        },
        Qt::QueuedConnection);
}

void CShowDrawBtnDlg::SetToolSelected(int tool, bool selected)
{
    // Tool 0 passes this check on purpose: it has no pressed picture, so selecting it only
    // releases the previous tool.
    if (tool < 0 || tool > kTools)
        return;
    if (!selected) {
        // Releasing a tool changes its picture only; m_nCurTool and m_nPrevTool keep their values.
        if (kFaces[tool][3])
            SetNormalFaces(tool);
        return;
    }
    m_nCurTool = tool;
    if (m_nPrevTool != tool)
        SetNormalFaces(m_nPrevTool);
    if (kFaces[tool][3])
        m_pButtons[tool]->SetBitmap(kFaces[tool][3], QColor(kTransparent));
    m_nPrevTool = tool;
}

void CShowDrawBtnDlg::EnableTools(int first, bool enable, int count)
{
    for (int t = std::max(first, 1); t < first + count && t <= kTools; ++t)
        m_pButtons[t]->setEnabled(enable);
}

void CShowDrawBtnDlg::DisableAllTools()
{
    EnableTools(1, false, kTools);
}

void CShowDrawBtnDlg::EnableToolsForEventType(std::uint32_t type, bool sizeTools, bool maskTool)
{
    SetToolSelected(0, true);
    DisableAllTools();
    if (type == 0)
        return;
    std::vector<int> on;
    switch (type) {
    case 1:
    case 1024: on = {1, 2, 3, 4}; break;
    case 2:
    case 4: on = {1, 2, 3, 5, 6}; break;
    case 17: on = {1, 2, 3, 5, 6, 7}; break;
    case 21: on = {1, 2, 3, 5, 7}; break;
    case 0x10000000u: on = {1, 2, 3, 10}; break;
    case 0x20000000u:
    case 0x40000000u:
    case 0x80000000u: on = {1, 2, 3, 5, 6, 7, 8, 10}; break;
    default: on = {1, 2, 3, 5, 6, 7}; break;
    }
    for (int t : on)
        m_pButtons[t]->setEnabled(true);
    // These come after the list so that the flags win: type 0x20000000 lists tool 8, yet sizeTools
    // false disables it again. Type 0 has already returned with every tool disabled.
    EnableTools(11, maskTool, 1);
    EnableTools(8, sizeTools, 2);
}

void CShowDrawBtnDlg::paintEvent(QPaintEvent*)
{
    if (!m_background.isValid())
        return;
    QPainter p(this);
    p.fillRect(rect(), m_background);
}
