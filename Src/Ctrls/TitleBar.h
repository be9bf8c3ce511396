// The pieces of the painted title bar that the skinned dialogs (the program's and the camera
// settings library's) share: the window menu, the caption font and the frame painted from the
// skin bitmap.
#pragma once
#include "TitleGeometry.h"
#include <QColor>
#include <QFont>
#include <functional>

class QImage;
class QMenu;
class QPainter;
class QWidget;

namespace vtitle {

// The window menu: restore, minimise, maximise, a separator and close, each item carrying its
// system command. Built as a child of window (object name "systemMenu"); a chosen item calls
// onCommand with its command, while window lives.
QMenu* CreateSystemMenu(QWidget* window, std::function<void(UINT)> onCommand);

// Enables the items for the window's state and style: restore when the window is maximised or
// minimised, minimise with WS_MINIMIZEBOX, maximise with WS_MAXIMIZEBOX unless already
// maximised; close always.
void EnableSystemMenu(QMenu* menu, const QWidget* window, DWORD style);

// The caption font: base as "宋体" of 13 pixels, weight 555.
QFont CaptionFont(const QFont& base);

// The frame of a window of the given size from its skin bitmap: on p the side and bottom borders
// and the double frame line in frameColor; on band (the title band, captionHeight high, composed
// off screen) its fill and its two ends.
void PaintSkinFrame(QPainter& p, QPainter& band, const QImage& skin, QSize size, int captionHeight,
                    QColor frameColor);

} // namespace vtitle
