// Bitmaps of the rule library's skin (drawn, by resource number), control ids and colour helpers.
#pragma once
#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <cstdint>

// Controls keep their numeric ids: object name "id_<number>" and the property "ctrlId".
inline void RsSetCtrlId(QObject* ctrl, int id)
{
    ctrl->setObjectName(QStringLiteral("id_%1").arg(id));
    ctrl->setProperty("ctrlId", id);
}
inline int RsGetCtrlId(const QObject* ctrl)
{
    const QVariant v = ctrl->property("ctrlId");
    return v.isValid() ? v.toInt() : -1;
}
template <class T>
T* RsFindCtrl(const QObject* parent, int id)
{
    return parent->findChild<T*>(QStringLiteral("id_%1").arg(id));
}

// 0x00BBGGRR as a colour.
inline QColor RsColor(std::uint32_t ref)
{
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

// The skin bitmap of a resource number: 1001-1003 cells (13 x 13: on, off, not selectable),
// 1007/1008 page buttons (90 x 34: normal, current), 1010 caption pattern (5 x 30),
// 1011-1013 close button (21 x 21: normal, hover, pressed), 1014 note and 1018 warning
// pictures (33 x 34), 1067-1069 tip icons (16 x 16), 1020-1059 and 1096-1103 the faces of the
// drawing tools (32 x 32; see the drawing-tool panel). Null for other numbers.
QPixmap RsBitmap(int id);
