/*
 * Reports left button presses anywhere in the program through an event filter on the application
 * object, without consuming them.
 */
#include "ClickWatch.h"

#include <QApplication>
#include <QMouseEvent>

CClickWatch::CClickWatch(std::function<void(QPoint)> onPress)
    : m_onPress(std::move(onPress))
{
    qApp->installEventFilter(this);
}

CClickWatch::~CClickWatch()
{
    qApp->removeEventFilter(this);
}

void CClickWatch::Remove(CClickWatch*& watch)
{
    if (!watch)
        return;
    watch->m_bStopped = true;
    qApp->removeEventFilter(watch);
    // Deferred, because Remove may be called from within m_onPress, and that function object must
    // outlive its own call.
    watch->deleteLater();
    watch = nullptr;
}

bool CClickWatch::eventFilter(QObject*, QEvent* e)
{
    if (!m_bStopped && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && m_onPress)
        m_onPress(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
    return false; // the click goes on to its window
}
