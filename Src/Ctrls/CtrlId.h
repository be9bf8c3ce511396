// Controls keep their numeric ids: object name "id_<number>" and the dynamic property "ctrlId".
#pragma once
#include <QString>
#include <QVariant>
#include <QWidget>

inline void SetCtrlId(QObject* ctrl, int id)
{
    ctrl->setObjectName(QStringLiteral("id_%1").arg(id));
    ctrl->setProperty("ctrlId", id);
}

inline int GetCtrlId(const QObject* ctrl)
{
    const QVariant v = ctrl->property("ctrlId");
    return v.isValid() ? v.toInt() : -1;
}

// The first child of parent (at any depth) with that id and type.
template <class T = QWidget>
T* FindCtrl(const QObject* parent, int id)
{
    return parent->findChild<T*>(QStringLiteral("id_%1").arg(id));
}
