// The program's message box: icons and buttons by style, results of buttons, Esc and close, the
// check box below the message.
#include "CtrlId.h"
#include "MessageBoxX.h"
#include "wait_for.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <QScreen>
#include <QTimer>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

namespace {

using Box = CMessageBoxX;

TEST(MessageBoxX, IconAndButtonsByStyle)
{
    const struct {
        UINT style;
        UINT icon;
        QList<int> buttons;
    } cases[] = {
        {33, MB_ICONQUESTION, {IDOK, IDCANCEL}},                        // confirmations
        {MB_OK, Box::MB_ICONEXCLAMATION, {IDOK}},
        {MB_OKCANCEL, Box::MB_ICONEXCLAMATION, {IDOK, IDCANCEL}},
        {MB_YESNO, MB_ICONQUESTION, {IDYES, IDNO}},
        {MB_YESNOCANCEL, MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}},
        {Box::MB_ABORTRETRYIGNORE, 0, {Box::IDABORT, Box::IDRETRY, Box::IDIGNORE}},
        {Box::MB_RETRYCANCEL, 0, {Box::IDRETRY, IDCANCEL}},
        {65, MB_ICONINFORMATION, {IDOK, IDCANCEL}},                     // an icon given stays
        {MB_YESNO | MB_ICONERROR, MB_ICONERROR, {IDYES, IDNO}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Box::EffectiveStyle(c.style) & Box::MB_ICONMASK, c.icon) << c.style;
        EXPECT_EQ(Box::ButtonIds(c.style), c.buttons) << c.style;

        Box box(QStringLiteral("text"), c.style);
        box.show();
        for (int id : c.buttons)
            EXPECT_NE(FindCtrl<QPushButton>(&box, id), nullptr) << c.style << " button " << id;
        auto* icon = FindCtrl<QLabel>(&box, Box::IDC_MSG_ICON);
        EXPECT_EQ(icon != nullptr, c.icon != 0) << c.style;
        if (icon) {
            EXPECT_EQ(icon->property("iconStyle").toUInt(), c.icon);
        }
    }
}

TEST(MessageBoxX, ConfirmationShowsCaptionTextAndAnswersByButton)
{
    const struct {
        int button;
        int result;
    } cases[] = {{IDOK, IDOK}, {IDCANCEL, IDCANCEL}};
    for (const auto& c : cases) {
        Box box(QStringLiteral("确定删除区域'A'吗?"), 33);
        box.show();
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Visagio"));
        auto* text = FindCtrl<QLabel>(&box, Box::IDC_MSG_TEXT);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), QStringLiteral("确定删除区域'A'吗?"));
        EXPECT_TRUE(FindCtrl<QPushButton>(&box, IDOK)->isDefault());
        QTest::mouseClick(FindCtrl<QPushButton>(&box, c.button), Qt::LeftButton);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.result(), c.result);
    }
}

TEST(MessageBoxX, EscapeAndCloseFollowTheButtonSet)
{
    const struct {
        UINT style;
        bool closes;
        int result;
    } cases[] = {
        {33, true, IDCANCEL},
        {MB_OK, true, IDOK},
        {MB_YESNOCANCEL, true, IDCANCEL},
        {MB_YESNO, false, 0},
        {Box::MB_ABORTRETRYIGNORE, false, 0},
    };
    for (const auto& c : cases) {
        for (bool useEscape : {true, false}) {
            Box box(QStringLiteral("text"), c.style);
            box.show();
            if (useEscape) {
                QTest::keyClick(&box, Qt::Key_Escape);
            } else {
                // The title bar's close button.
                const QPoint at = box.pos() + box.GetTitleRects().closeBtn.center();
                const QPointF local = at - box.pos();
                QMouseEvent press(QEvent::MouseButtonPress, local, local, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QMouseEvent release(QEvent::MouseButtonRelease, local, local, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(&box, &press);
                QApplication::sendEvent(&box, &release);
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(!box.isVisible(), c.closes) << c.style << (useEscape ? " esc" : " close");
            if (c.closes) {
                EXPECT_EQ(box.result(), c.result) << c.style;
            }
        }
    }
}

TEST(MessageBoxX, CheckBoxPlacementArithmetic)
{
    using vmsgboxx::PlaceCheckBox;
    // Message text (60, 40)-(260, 56), gap 9, check box 150 x 16; first button at 80.
    auto p = PlaceCheckBox(vtitle::RectLTRB(60, 40, 260, 56), QSize(150, 16), 9, 80);
    EXPECT_EQ(p.rc, vtitle::RectLTRB(60, 65, 210, 81));
    EXPECT_EQ(p.grow, 81 + 9 - 80);
    // Enough room already: nothing grows.
    p = PlaceCheckBox(vtitle::RectLTRB(60, 40, 260, 56), QSize(150, 16), 9, 90);
    EXPECT_EQ(p.grow, 0);
    // A check box wider than the text is cut at the text's right edge.
    p = PlaceCheckBox(vtitle::RectLTRB(60, 40, 160, 56), QSize(150, 16), 9, 80);
    EXPECT_EQ(p.rc.right() + 1, 160);
}

std::unique_ptr<Box> ShowWithCheck(const QString& text, const QString& check, int initial = 0)
{
    auto box = std::make_unique<Box>(text, 65);
    box->m_bCheckBox = TRUE;
    box->m_bChecked = initial;
    box->m_strCheckText = check;
    box->show();
    return box;
}

TEST(MessageBoxX, CheckBoxGoesBelowTheTextAndPushesTheButtonsDown)
{
    const QString text = QStringLiteral("删除黑名单'张三'失败(失败原因:网络错误)");
    Box plain(text, 65);
    plain.show();
    auto box = ShowWithCheck(text, QStringLiteral("同一次删除操作不再提示"));
    auto* check = FindCtrl<QCheckBox>(box.get(), Box::IDC_CHECKBOX);
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isVisible());
    EXPECT_FALSE(check->isChecked());
    const QRect textRc = FindCtrl<QLabel>(box.get(), Box::IDC_MSG_TEXT)->geometry();
    const int gap = 6 * QFontMetrics(box->font()).height() / 8;
    EXPECT_EQ(check->geometry().top(), textRc.bottom() + 1 + gap);
    EXPECT_EQ(check->geometry().left(), textRc.left());
    EXPECT_LE(check->geometry().right(), textRc.right());
    for (int id : {IDOK, IDCANCEL}) {
        const QRect withCheck = FindCtrl<QPushButton>(box.get(), id)->geometry();
        const QRect without = FindCtrl<QPushButton>(&plain, id)->geometry();
        EXPECT_EQ(withCheck.left(), without.left()) << id;
        EXPECT_EQ(withCheck.top(), check->geometry().bottom() + 1 + gap) << id;
    }
    EXPECT_EQ(box->height() - plain.height(),
              FindCtrl<QPushButton>(box.get(), IDOK)->y() - FindCtrl<QPushButton>(&plain, IDOK)->y());
}

TEST(MessageBoxX, LongCheckTextIsCutAtTheTextArea)
{
    auto box = ShowWithCheck(QStringLiteral("短"), QStringLiteral("同一次删除操作不再提示同一次删除操作不再提示"));
    auto* check = FindCtrl<QCheckBox>(box.get(), Box::IDC_CHECKBOX);
    const QRect textRc = FindCtrl<QLabel>(box.get(), Box::IDC_MSG_TEXT)->geometry();
    EXPECT_EQ(check->geometry().right(), textRc.right());
}

TEST(MessageBoxX, CheckStateIsReadWhenTheBoxCloses)
{
    const struct {
        int initial;
        bool click;
        int button;
        int checked;
    } cases[] = {
        {0, true, IDOK, 1},
        {0, true, IDCANCEL, 1},
        {0, false, IDOK, 0},
        {1, false, IDCANCEL, 1}, // starts checked
        {1, true, IDOK, 0},
    };
    for (const auto& c : cases) {
        auto box = ShowWithCheck(QStringLiteral("text"), QStringLiteral("同一次删除操作不再提示"), c.initial);
        auto* check = FindCtrl<QCheckBox>(box.get(), Box::IDC_CHECKBOX);
        EXPECT_EQ(check->isChecked(), c.initial != 0);
        if (c.click)
            check->click();
        QTest::mouseClick(FindCtrl<QPushButton>(box.get(), c.button), Qt::LeftButton);
        EXPECT_EQ(box->result(), c.button);
        EXPECT_EQ(box->m_bChecked, c.checked) << c.initial << c.click << c.button;
    }
}

// Clicks a button of every visible box while alive, noting each box's caption and where it stood.
class BoxClicker {
public:
    explicit BoxClicker(int button)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, button] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<CMessageBoxX*>(w); box && box->isVisible()) {
                    captions.append(box->windowTitle());
                    centre = box->geometry().center();
                    FindCtrl<QPushButton>(box, button)->click();
                }
        });
        m_timer.start(5);
    }
    QStringList captions;
    QPoint centre;   // of the last box clicked

private:
    QTimer m_timer;
};

TEST(MessageBoxX, ModalBoxReturnsThePressedButton)
{
    BoxClicker clicker(IDCANCEL);
    EXPECT_EQ(ShowMessageBoxX(nullptr, QStringLiteral("确定删除所有监控点吗?"), QString(), 33), IDCANCEL);
    EXPECT_EQ(clicker.captions, QStringList{QStringLiteral("Visagio")});
    EXPECT_EQ(ShowMessageBoxX(nullptr, QStringLiteral("x"), QStringLiteral("其他"), 33), IDCANCEL);
    EXPECT_EQ(clicker.captions.last(), QStringLiteral("其他"));
}

// The box stands centred over the window that opened it, wherever that window is; from a child
// widget it is the child's window.
TEST(MessageBoxX, StandsOverTheWindowThatOpenedIt)
{
    QWidget opener;
    opener.setGeometry(300, 250, 420, 260);   // within the offscreen screen of 800 x 600
    auto* child = new QWidget(&opener);
    child->setGeometry(10, 10, 50, 50);
    opener.show();
    for (QWidget* parent : {static_cast<QWidget*>(&opener), child}) {
        BoxClicker clicker(IDOK);
        EXPECT_EQ(ShowMessageBoxX(parent, QStringLiteral("登录失败（失败原因:密码不正确)"), QString(), MB_OK), IDOK);
        const QPoint centre = clicker.centre;
        EXPECT_LE((centre - opener.geometry().center()).manhattanLength(), 2)
            << centre.x() << "," << centre.y();
    }
}

// The toolkit's records of a window's place can lag behind the window manager: a window maximised
// just now already fills the screen while the widget still records its earlier place, and a
// window whose native record went to the screen's corner is still where the widget records it.
// The box stands over the middle of the window where it is.
TEST(MessageBoxX, StandsOverTheWindowWhereItIsWhenARecordLags)
{
    enum Lag { Maximised, NativeRecord };
    for (Lag lag : {Maximised, NativeRecord}) {
        QWidget opener(nullptr, Qt::Window | Qt::FramelessWindowHint);
        opener.setGeometry(290, 124, 300, 200);
        opener.show();
        vtest::DeliverQueued();   // both records agree on the shown window
        QRect where;
        if (lag == Maximised) {
            opener.showMaximized();
            where = opener.screen()->availableGeometry();
            ASSERT_NE(opener.geometry(), where);   // the widget lags
        } else {
            where = opener.frameGeometry();
            opener.windowHandle()->setPosition(0, 0);
            ASSERT_EQ(opener.frameGeometry(), where);   // only the native record moved
        }
        BoxClicker clicker(IDOK);
        EXPECT_EQ(ShowMessageBoxX(&opener, QStringLiteral("请先选择要编辑的用户"), QString(), MB_OK), IDOK);
        const QPoint centre = clicker.centre;
        EXPECT_LE((centre - where.center()).manhattanLength(), 2)
            << int(lag) << ": " << centre.x() << "," << centre.y();
    }
}

// The box is placed before it is shown; once it is on the screen it stands centred over its opener
// again where the window manager put it elsewhere or its size changed in its showing.
TEST(MessageBoxX, StandsOverItsOpenerOnceOnTheScreen)
{
    enum Change { PlacedElsewhere, Resized };
    for (Change change : {PlacedElsewhere, Resized}) {
        QWidget opener(nullptr, Qt::Window | Qt::FramelessWindowHint);
        opener.setGeometry(300, 250, 420, 260);
        opener.show();
        vtest::DeliverQueued();
        // What happens between the box's placement and its first paint on the screen.
        struct CWatch : QObject {
            Change change;
            bool painted = false;
            bool eventFilter(QObject* watched, QEvent* e) override
            {
                auto* box = qobject_cast<CMessageBoxX*>(watched);
                if (box && e->type() == QEvent::Show) {
                    if (change == PlacedElsewhere)
                        box->move(0, 0);
                    else
                        box->resize(box->size() + QSize(120, 60));
                } else if (box && e->type() == QEvent::Paint) {
                    painted = true;
                }
                return false;
            }
        } watch;
        watch.change = change;
        qApp->installEventFilter(&watch);
        // Read one round after the first paint: what that paint set going has been done then.
        QPoint centre;
        bool seenPainted = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<CMessageBoxX*>(w); box && box->isVisible() && watch.painted) {
                    if (!seenPainted) {
                        seenPainted = true;
                        continue;
                    }
                    centre = box->frameGeometry().center();
                    FindCtrl<QPushButton>(box, IDOK)->click();
                }
        });
        timer.start(5);
        EXPECT_EQ(ShowMessageBoxX(&opener, QStringLiteral("查看原始图片失败(失败原因:写临时文件失败)"), QString(), MB_OK),
                  IDOK);
        qApp->removeEventFilter(&watch);
        EXPECT_LE((centre - opener.frameGeometry().center()).manhattanLength(), 2)
            << int(change) << ": " << centre.x() << "," << centre.y() << " over "
            << opener.frameGeometry().center().x() << "," << opener.frameGeometry().center().y();
    }
}

// Both records of a dialog's place can lag behind the window manager (a dialog taken into the
// manager's frame while the toolkit asked where it stood is recorded in the screen's corner, and
// nothing tells it otherwise). The click that opens a box tells where the dialog is: the box stands
// over the dialog, not over the corner it is recorded in.
TEST(MessageBoxX, ABoxOpenedByAClickStandsOverTheDialogWhereverItIsRecorded)
{
    CColorTitleDlg opener(0);
    opener.resize(640, 446);
    auto* button = new QPushButton(QStringLiteral("查看抓拍原图"), &opener);
    button->setGeometry(16, 396, 112, 30);
    const QString text = QStringLiteral("查看原始图片失败(失败原因:打开文件 /tmp/6.jpg 失败)");
    int answer = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { answer = ShowMessageBoxX(button, text, QString(), MB_OK); });
    opener.move(100, 150);   // within the offscreen screen of 800 x 800
    opener.show();
    vtest::DeliverQueued();
    const QRect where = opener.frameGeometry();
    // Both records go to the corner, as the platform reports it.
    opener.windowHandle()->setPosition(0, 0);
    vtest::DeliverQueued();
    ASSERT_EQ(opener.pos(), QPoint(0, 0));
    ASSERT_EQ(opener.windowHandle()->position(), QPoint(0, 0));

    QPoint centre;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<CMessageBoxX*>(w); box && box->isVisible()) {
                centre = box->frameGeometry().center();
                QTest::mouseClick(FindCtrl<QPushButton>(box, IDOK), Qt::LeftButton);
            }
    });
    timer.start(5);
    // The click as the display server gives it: in the window, and on the screen where the window is.
    const QPoint local = button->geometry().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, local, where.topLeft() + local, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(opener.windowHandle(), &e);
    }
    EXPECT_EQ(answer, IDOK);
    EXPECT_LE((centre - where.center()).manhattanLength(), 2)
        << centre.x() << "," << centre.y() << " over " << where.center().x() << "," << where.center().y();
}

TEST(MessageBoxX, InstalledHandlerKeepsRecorderAndShowsWorkerBoxesOnTheUiThread)
{
    {
        vmsgbox::CRecorder recorder;
        EXPECT_FALSE(InstallMessageBoxX());
        vmsgbox::Show(nullptr, QStringLiteral("a"), QString(), 33);
        ASSERT_EQ(recorder.Boxes().size(), 1);
    }
    ASSERT_TRUE(InstallMessageBoxX());
    // Offscreen the installed box answers its default button without showing, like the service.
    EXPECT_EQ(vmsgbox::Show(nullptr, QStringLiteral("b"), QString(), MB_YESNO), IDYES);
    vmsgbox::SetHandler({});

    // A worker thread's box is shown by the UI thread while the worker waits.
    BoxClicker clicker(IDOK);
    std::atomic<int> result{-1};
    QThread* ui = QThread::currentThread();
    std::atomic<bool> sameThread{true};
    std::thread worker([&] {
        sameThread = QThread::currentThread() == ui;
        result = ShowMessageBoxX(nullptr, QStringLiteral("c"), QString(), 33);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result != -1; }, 60000));
    worker.join();
    EXPECT_FALSE(sameThread);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(clicker.captions.size(), 1);
}

// A message too long for the screen (a query's end box naming many points, a long file path) is
// scrolled: the box, its check box and its buttons stay within the work area, apart, and its OK
// button answers a click. An ordinary message is shown as it is.
TEST(MessageBoxX, AMessageTooLongForTheScreenIsScrolledWithinIt)
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("黑名单报警查询失败(失败原因:设备 服务器%1不在线)：服务器%1 ( 通道1 )").arg(i);
    const QString tall = lines.join(QLatin1Char('\n'));
    const QString wide = QStringLiteral("查看原始图片失败(失败原因:打开文件 /tmp/%1.jpg 失败)").arg(QString(400, QLatin1Char('x')));
    enum Scroll { None = 0, Down = 1, Across = 2 };
    const struct {
        const char* what;
        QString text;
        bool check;
        int scroll;
    } cases[] = {
        {"one line", QStringLiteral("登录失败（失败原因:密码不正确)"), false, None},
        {"200 lines", tall, false, Down},
        {"a line without a break", wide, false, Across},
        {"200 lines and a line without a break", tall + QLatin1Char('\n') + wide, false, Down | Across},
        {"200 lines and a check box", tall, true, Down},
    };
    QWidget opener(nullptr, Qt::Window | Qt::FramelessWindowHint);
    opener.setGeometry(300, 250, 420, 260);
    opener.show();
    vtest::DeliverQueued();
    const QRect desk = opener.screen()->availableGeometry();
    auto onScreen = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    for (const auto& c : cases) {
        Box box(c.text, c.check ? 65 : MB_OK, &opener);
        box.m_bCheckBox = c.check;
        box.m_strCheckText = QStringLiteral("同一次删除操作不再提示");
        bool seen = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (seen || !box.isVisible())
                return;
            seen = true;
            EXPECT_TRUE(desk.contains(box.frameGeometry())) << c.what;
            auto* ok = FindCtrl<QPushButton>(&box, IDOK);
            ASSERT_NE(ok, nullptr);
            EXPECT_TRUE(desk.contains(onScreen(ok))) << c.what;
            auto* text = FindCtrl<QLabel>(&box, Box::IDC_MSG_TEXT);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), c.text) << c.what;
            auto* view = box.findChild<QScrollArea*>();
            EXPECT_EQ(view != nullptr, c.scroll != None) << c.what;
            QWidget* place = view ? static_cast<QWidget*>(view) : text;
            if (view) {
                EXPECT_EQ(view->verticalScrollBar()->maximum() > 0, bool(c.scroll & Down)) << c.what;
                EXPECT_EQ(view->horizontalScrollBar()->maximum() > 0, bool(c.scroll & Across)) << c.what;
            }
            int below = onScreen(place).bottom();
            if (auto* check = FindCtrl<QCheckBox>(&box, Box::IDC_CHECKBOX)) {
                EXPECT_TRUE(desk.contains(onScreen(check))) << c.what;
                EXPECT_GT(onScreen(check).top(), below) << c.what;
                below = onScreen(check).bottom();
            }
            EXPECT_GT(onScreen(ok).top(), below) << c.what;
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        timer.start(5);
        EXPECT_EQ(box.DoModal(), IDOK) << c.what;
        EXPECT_TRUE(seen) << c.what;
    }
}

} // namespace
