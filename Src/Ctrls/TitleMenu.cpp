/*
 * Creates the window menu and sets which of its items are available. The command stored in each
 * item links the two functions, so EnableSystemMenu works without knowing the order or text of the
 * items.
 */
#include "TitleMenu.h"
#include <QMenu>
#include <QWidget>

namespace vtitle {

QMenu* CreateSystemMenu(QWidget* window, std::function<void(UINT)> onCommand)
{
    auto* menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("systemMenu"));
    const struct {
        const char* text;
        UINT cmd;
    } items[] = {{"还原", SC_RESTORE}, {"最小化", SC_MINIMIZE}, {"最大化", SC_MAXIMIZE}, {"关闭", SC_CLOSE}};
    for (const auto& it : items) {
        QAction* a = menu->addAction(QString::fromUtf8(it.text));
        a->setData(it.cmd);
        if (it.cmd == SC_CLOSE)
            menu->insertSeparator(a);
        // Using window as context ends the connection when window is destroyed, so onCommand is
        // not called after that.
        QObject::connect(a, &QAction::triggered, window, [onCommand, cmd = it.cmd] { onCommand(cmd); });
    }
    return menu;
}

void EnableSystemMenu(QMenu* menu, const QWidget* window, DWORD style)
{
    const bool maximized = window->isMaximized();
    for (QAction* a : menu->actions()) {
        switch (a->data().toUInt()) {
        case SC_RESTORE: a->setEnabled(maximized || window->isMinimized()); break;
        case SC_MINIMIZE: a->setEnabled(style & WS_MINIMIZEBOX); break;
        case SC_MAXIMIZE: a->setEnabled((style & WS_MAXIMIZEBOX) && !maximized); break;
        // Close and the separator, whose missing data reads as 0, are left as they are.
        default: break;
        }
    }
}

} // namespace vtitle
