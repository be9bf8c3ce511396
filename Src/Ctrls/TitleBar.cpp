/*
 * Builds and updates the window menu, derives the caption font and paints the window frame from
 * pieces of the skin. The menu items carry their system command as data, which is how
 * EnableSystemMenu recognises them later.
 */
#include "TitleBar.h"
#include <QImage>
#include <QMenu>
#include <QPainter>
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
        // window is the context object, so the connection ends with it. The command is captured by
        // value because the loop variable is gone when the item is chosen.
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
        // Close lands here and stays enabled, as does the separator, which carries no data and
        // reads as 0.
        default: break;
        }
    }
}

QFont CaptionFont(const QFont& base)
{
    QFont f = base;
    f.setFamily(QStringLiteral("宋体"));
    f.setPixelSize(13);
    f.setWeight(static_cast<QFont::Weight>(555));
    return f;
}

void PaintSkinFrame(QPainter& p, QPainter& band, const QImage& skin, QSize size, int ch, QColor frameColor)
{
    const int W = size.width(), H = size.height();
    // The small fill piece is stretched over the whole band, so the ends must be drawn after it.
    band.drawImage(QRect(0, 0, W, ch), skin, SkinPieces::TitleFill());

    p.drawImage(QRect(0, ch, kBorder, H - ch), skin, SkinPieces::SideBorder());
    p.drawImage(QRect(W - kBorder, ch, kBorder, H - ch), skin, SkinPieces::SideBorder());
    p.drawImage(QRect(1, H - 4, W - 2, 4), skin, SkinPieces::BottomBorder());
    p.setPen(frameColor);
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen paints one pixel beyond the given width, hence W - 1; the two rectangles
    // make a line two pixels thick over the borders.
    p.drawRect(0, 0, W - 1, H - 1);
    p.drawRect(1, 1, W - 3, H - 3);

    band.drawImage(QPoint(0, 0), skin, SkinPieces::TitleEnd());
    band.drawImage(QPoint(W - 4, 0), skin, SkinPieces::TitleEnd());
}

} // namespace vtitle
