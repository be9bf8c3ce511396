// The window menu of the skinned dialogs (the program's and the camera settings library's):
// restore, minimise, maximise, a separator and close, each item carrying its system command.
#pragma once
#include "TitleGeometry.h"
#include <functional>

class QMenu;
class QWidget;

namespace vtitle {

// Builds the menu (object name "systemMenu") as a child of window; a chosen item calls
// onCommand with its command, while window lives.
QMenu* CreateSystemMenu(QWidget* window, std::function<void(UINT)> onCommand);

// Enables the items for the window's state and style: restore when the window is maximised or
// minimised, minimise with WS_MINIMIZEBOX, maximise with WS_MAXIMIZEBOX unless already
// maximised; close always.
void EnableSystemMenu(QMenu* menu, const QWidget* window, DWORD style);

} // namespace vtitle
