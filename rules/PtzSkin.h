// Shared pieces of the linkage and dome tracking pages: texts with one argument and the pictures
// of the six PTZ buttons.
#pragma once
#include "RsGlobals.h"

#include <QPixmap>
#include <QString>

class QPushButton;
class QWidget;

// A text of the library with its first "%s" or "%d" replaced.
inline QString RsTextS(std::uint32_t id, const QString& arg)
{
    QString s = RsText(id);
    const int i = s.indexOf(QLatin1String("%s"));
    return i < 0 ? s : s.replace(i, 2, arg);
}
inline QString RsTextD(std::uint32_t id, long long n)
{
    QString s = RsText(id);
    const int i = s.indexOf(QLatin1String("%d"));
    return i < 0 ? s : s.replace(i, 2, QString::number(n));
}

// Face of a PTZ button (1400 up, 1401 left, 1402 right, 1403 down, 1404 zoom in, 1405 zoom out),
// 34 x 34: 0 plain, 1 highlighted under the mouse, 2 pressed (sunk, darker) while held down, 3
// greyed.
QPixmap PtzButtonFace(int ctrlId, int face);
// Makes the six PTZ buttons (CPtzButton) on a page, 34 x 34, hidden until placed.
void MakePtzButtons(QWidget* page);
