// Message boxes through one replaceable service.
#include "vplat/msgbox.h"
#include "msgwindow_p.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <mutex>

namespace {

// Asks the user through a modal box and returns the id of the chosen button, unless an installed
// handler answers instead. Show takes the handler first, then a fixed answer where no box can be
// shown, and otherwise runs ShowBox on the application's thread, waiting if called from another. A
// CRecorder is such a handler for as long as it lives: it keeps what would have been shown and
// replies from a queue.
std::mutex& HandlerMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

vmsgbox::Handler& CurrentHandler()
{
    // Never deleted, so a call during static destruction still finds a live object.
    static auto* h = new vmsgbox::Handler;
    return *h;
}

// The button a box answers with when it is not shown (or closed without a choice).
int DefaultAnswer(UINT type)
{
    // The low four bits select the button set; the icon bits above them are masked off.
    switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    default:
        return IDOK;
    }
}

// Picks the refusing choice where there is one: MB_YESNO gives IDNO here but IDYES from
// DefaultAnswer.
int ClosedAnswer(UINT type)
{
    switch (type & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

int ShowBox(QWidget* parent, const QString& text, const QString& caption, UINT type)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    const QString title = caption.isEmpty() ? QApplication::applicationDisplayName() : caption;
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    struct Choice { QAbstractButton* button; int id; };
    QList<Choice> choices;
    auto add = [&](const QString& label, QMessageBox::ButtonRole role, int id) {
        QPushButton* b = box.addButton(label, role);
        choices.append({b, id});
        return b;
    };
    const QString ok = QStringLiteral("确定"), cancel = QStringLiteral("取消");
    const QString yes = QStringLiteral("是"), no = QStringLiteral("否");
    switch (type & 0xF) {
    case MB_OKCANCEL: {
        box.setDefaultButton(add(ok, QMessageBox::AcceptRole, IDOK));
        box.setEscapeButton(add(cancel, QMessageBox::RejectRole, IDCANCEL));
        break;
    }
    case MB_YESNO: {
        box.setDefaultButton(add(yes, QMessageBox::YesRole, IDYES));
        // Esc or closing the window counts as clicking the escape button, so it yields IDNO.
        box.setEscapeButton(add(no, QMessageBox::NoRole, IDNO));
        break;
    }
    case MB_YESNOCANCEL: {
        box.setDefaultButton(add(yes, QMessageBox::YesRole, IDYES));
        add(no, QMessageBox::NoRole, IDNO);
        box.setEscapeButton(add(cancel, QMessageBox::RejectRole, IDCANCEL));
        break;
    }
    default: {
        QPushButton* b = add(ok, QMessageBox::AcceptRole, IDOK);
        box.setDefaultButton(b);
        box.setEscapeButton(b);
        break;
    }
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // With custom buttons the return value of exec() is opaque, so the id is found by button
    // pointer.
    for (const Choice& c : choices)
        if (c.button == clicked)
            return c.id;
    return ClosedAnswer(type);
}

} // namespace

namespace vmsgbox {

int Show(QWidget* parent, const QString& text, const QString& caption, UINT type)
{
    Handler handler;
    {
        std::lock_guard lock(HandlerMutex());
        // Copied so that the handler runs unlocked and may itself call Show or SetHandler without
        // deadlock.
        handler = CurrentHandler();
    }
    if (handler)
        return handler(parent, text, caption, type);

    // Null also for an application that is not a QApplication, which cannot show widgets.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return DefaultAnswer(type);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return DefaultAnswer(type);
    if (QThread::currentThread() != app->thread()) {
        // Boxes are shown by the UI thread; the caller waits like a cross-thread send.
        QPointer<QWidget> guardedParent(parent);
        const LRESULT r = vmsg_detail::CallOnThread(app, [=]() -> LRESULT {
            return ShowBox(guardedParent.data(), text, caption, type);
        });
        // CallOnThread returns 0 when the call is cancelled or the program is shutting down;
        // MB_OKCANCEL then answers IDCANCEL.
        return r ? static_cast<int>(r) : ClosedAnswer(type);
    }
    return ShowBox(parent, text, caption, type);
}

Handler SetHandler(Handler handler)
{
    std::lock_guard lock(HandlerMutex());
    Handler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

CRecorder::CRecorder(int defaultAnswer)
    : m_default(defaultAnswer)
{
    // The handler captures this, so the recorder must stay at its address while installed.
    m_previous = SetHandler([this](QWidget*, const QString& text, const QString& caption, UINT type) {
        m_boxes.append(ShownBox{text, caption, type});
        // With IDNO queued and a default of IDOK, the first box gets IDNO and the second IDOK.
        return m_answers.isEmpty() ? m_default : m_answers.takeFirst();
    });
}

CRecorder::~CRecorder()
{
    // Nested recorders must end in reverse order, or a handler of a destroyed one is put back.
    SetHandler(m_previous);
}

void CRecorder::QueueAnswer(int answer)
{
    m_answers.append(answer);
}

} // namespace vmsgbox
