// Helpers of the shell tests: waiting with the event loop running, acting on a window once it is
// shown (also inside another window's modal loop), the day log as text, a second connection to
// the resource store's file.
#pragma once
#include "../common/wait_for.h"
#include "CtrlId.h"
#include "UserManager.h"
#include "log_text.h"
#include "xLog.h"
#include <gtest/gtest.h>
#include <vplat/paths.h>
#include <vplat/sqlite.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

namespace shelltest {

// Runs the event loop until cond holds or ms passed; returns cond().
using vtest::WaitFor;


// Calls fn once with the first visible top-level window of type T, polling from the event loop
// (so it also runs inside modal loops). A window that never shows fails the test.
template <class T>
void OnWindow(std::function<void(T*)> fn, int timeoutMs = vtest::kHangGuardMs)
{
    auto* timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, deadline] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (T* t = qobject_cast<T*>(w); t && t->isVisible()) {
                timer->stop();
                timer->deleteLater();
                fn(t);
                return;
            }
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "window " << T::staticMetaObject.className() << " never showed";
            // Ends whatever modal loop waits, so the test does not hang.
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    timer->start();
}

inline void SetText(QWidget* parent, int id, const QString& text)
{
    auto* edit = FindCtrl<QLineEdit>(parent, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(text);
}

inline void Click(QWidget* parent, int id)
{
    auto* button = FindCtrl<QAbstractButton>(parent, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

using testlog::LogText;

// Makes "admin" with level 2 and every right the current user, as after logging in.
inline void LogInAsAdmin()
{
    CUser user;
    user.SetUserName(QStringLiteral("admin"));
    user.m_nLevel = 2;
    user.m_nPriviledge = USER_RIGHT_ALL;
    CUserManager::SetCurUser(user);
}

// A second connection to ResStore.db for what the store's own operations cannot do.
inline void ExecOnResStore(const char* sql)
{
    CSqliteDb db;
    db.Open(vpaths::Join(vpaths::DataDir(), QStringLiteral("ResStore.db")));
    db.ExecDML(sql);
}

} // namespace shelltest
