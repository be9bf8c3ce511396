// Check-box trees of the resource dialogs: a press of either mouse button in the tree runs the
// shared check propagation (CUtilFunction::OnTreeCheckClick) before the tree toggles the box.
#pragma once
#include "UtilFunction.h"
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QTreeWidget>

class CTreeCheckClick : public QObject {
public:
    // bExpandOnButtonOnly: a double click expands or collapses only on the item's button.
    CTreeCheckClick(QTreeWidget* pTree, bool bExpandOnButtonOnly = false)
        : QObject(pTree)
        , m_pTree(pTree)
        , m_pViewport(pTree->viewport())
        , m_bExpandOnButtonOnly(bExpandOnButtonOnly)
    {
        m_pViewport->installEventFilter(this);
        if (bExpandOnButtonOnly)
            pTree->setExpandsOnDoubleClick(false);
    }

protected:
    // The viewport's events also arrive while the tree is being destroyed (its children go after
    // its own destructor has run): the tree is touched only for a press, never during teardown.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != m_pViewport || e->type() != QEvent::MouseButtonPress)
            return false;
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton)
            CUtilFunction::OnTreeCheckClick(m_pTree, me->position().toPoint());
        return false;
    }

private:
    QTreeWidget* m_pTree;
    QObject* m_pViewport;
    bool m_bExpandOnButtonOnly;
};
