/*
 * Shows the region tree with check boxes and keeps the chosen channel ids in m_setChans. On
 * opening, the set is turned into ticks once the tree is loaded; on OK the ticks are turned back
 * into the set before the dialog closes, while Cancel leaves the set as it was. Both directions
 * walk the tree through VisitAll, which hands over just the items whose unit is a channel.
 */
#include "SelChansDlg.h"
#include "CtrlId.h"
#include "RgnUnitManager.h"
#include "UtilFunction.h"
#include <vplat/msgwindow.h>
#include <QMouseEvent>
#include <QPushButton>
#include <QHeaderView>
#include <QTreeWidget>

namespace {
// The unit id sits in the user data of column 0; an item without one yields 0.
int UnitIdOf(const QTreeWidgetItem* item)
{
    return item->data(0, Qt::UserRole).toInt();
}
} // namespace

CSelChansDlg::CSelChansDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("监控点选择"));
    resize(320, 460);
    m_pTree = new QTreeWidget(this);
    SetCtrlId(m_pTree, IDC_TREE);
    m_pTree->setHeaderHidden(true);
    // Names are shown whole: the column takes its texts' width and the tree scrolls sideways.
    m_pTree->header()->setStretchLastSection(false);
    m_pTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_pTree->setTextElideMode(Qt::ElideNone);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setExpandsOnDoubleClick(false);
    m_pTree->viewport()->installEventFilter(this);
    m_pOK = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(m_pOK, IDOK);
    m_pCancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(m_pCancel, IDCANCEL);
    m_pOK->setDefault(true);
    connect(m_pOK, &QPushButton::clicked, this, &CSelChansDlg::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CSelChansDlg::reject);
}

CSelChansDlg::~CSelChansDlg() = default;

void CSelChansDlg::SetSelChannels(const std::list<int>& chanIDs)
{
    // The set drops duplicates and sorts, so 5, 3, 5 comes back from GetSelChannelList as 3, 5.
    m_setChans = std::set<int>(chanIDs.begin(), chanIDs.end());
}

void CSelChansDlg::SetSelChannels(const std::set<int>& chanIDs)
{
    m_setChans = chanIDs;
}

void CSelChansDlg::GetSelChannels(std::set<int>& chanIDs) const
{
    chanIDs = m_setChans;
}

void CSelChansDlg::GetSelChannelList(std::list<int>& chanIDs) const
{
    chanIDs.assign(m_setChans.begin(), m_setChans.end());
}

BOOL CSelChansDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    if (CRgnUnitManager* pTree = CRgnUnitManager::GetInstance())
        pTree->LoadRgnUnitTree(m_pTree);
    // Every item gets a check box.
    QTreeWidgetItemIterator it(m_pTree);
    // Auto-tristate is cleared so that Qt does not derive a region's tick from its children by
    // itself; CheckSelChannels has the parents updated explicitly.
    for (; *it; ++it) {
        (*it)->setFlags(((*it)->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
        (*it)->setCheckState(0, Qt::Unchecked);
    }
    // Must follow the loop above, which unticks each item.
    CheckSelChannels();
    m_pTree->expandAll();
    OnSize();
    return TRUE;
}

void CSelChansDlg::OnSize()
{
    CColorTitleDlg::OnSize();
    // The constructor resizes the dialog before it creates the tree, so there may be nothing to
    // place yet.
    if (!m_pTree)
        return;
    const QRect c = GetClientRect();
    const int btnH = 26, btnW = 80;
    m_pTree->setGeometry(c.left() + 8, c.top() + 8, c.width() - 16, c.height() - 16 - btnH - 10);
    m_pCancel->setGeometry(c.right() - 8 - btnW, c.bottom() - 8 - btnH, btnW, btnH);
    m_pOK->setGeometry(c.right() - 16 - 2 * btnW, c.bottom() - 8 - btnH, btnW, btnH);
}

// Regions pass the walk on to their children and channels go to fn. An item whose unit is unknown
// or of another kind ends its branch.
template <class Fn>
void CSelChansDlg::VisitChannels(QTreeWidgetItem* pItem, Fn&& fn)
{
    CRgnUnitManager* pMgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = pMgr ? pMgr->GetRgnUnitByID(UnitIdOf(pItem)) : CRgnUnitPtr();
    if (!unit)
        return;
    if (unit->IsRegion()) {
        for (int i = 0; i < pItem->childCount(); ++i)
            VisitChannels(pItem->child(i), fn);
    } else if (unit->IsChannel()) {
        fn(pItem, unit->GetRgnUnitID());
    }
}

template <class Fn>
void CSelChansDlg::VisitAll(Fn&& fn)
{
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
        VisitChannels(m_pTree->topLevelItem(i), fn);
}

void CSelChansDlg::CheckSelChannels()
{
    if (m_setChans.empty())
        return;
    VisitAll([this](QTreeWidgetItem* item, int id) {
        if (item->checkState(0) != Qt::Checked && m_setChans.count(id)) {
            item->setCheckState(0, Qt::Checked);
            CUtilFunction::SetParentCheck(item, TRUE);
        }
    });
}

void CSelChansDlg::CollectSelChannels()
{
    // The set is replaced, not merged: a preset id that has no item in the tree is gone after OK.
    m_setChans.clear();
    VisitAll([this](QTreeWidgetItem* item, int id) {
        if (item->checkState(0) == Qt::Checked)
            m_setChans.insert(id);
    });
}

void CSelChansDlg::accept()
{
    // Collected before done() ends the modal run, since the caller reads the set afterwards.
    CollectSelChannels();
    done(IDOK);
}

bool CSelChansDlg::eventFilter(QObject* watched, QEvent* e)
{
    // An item view gets its mouse events at the viewport, so the filter sits there and the
    // position is already in viewport coordinates. The event is still passed on, which keeps
    // normal selection working.
    if (watched == m_pTree->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton)
            CUtilFunction::OnTreeCheckClick(m_pTree, me->position().toPoint());
    }
    return CColorTitleDlg::eventFilter(watched, e);
}
