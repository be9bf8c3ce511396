// Title bar and frame of the skinned dialogs: layout and hit-test arithmetic, title buttons,
// moving and sizing, painting.
#include "ColorTitleDlg.h"
#include "MainBaseDlg.h"
#include "SkinRes.h"
#include "TitleGeometry.h"
#include "ctrls_test_util.h"
#include <gtest/gtest.h>
#include <QMenu>
#include <QTest>
#include <memory>

using namespace vtitle;
using namespace ctrltest;

namespace {

// Checks the skinned title bar on two levels. The layout tests call plain functions with numbers:
// title rectangles from a width and two flags, hit codes from a point, then sizing commands,
// cursors and new window rectangles from those codes. The remaining tests show real dialogs, send
// them mouse or activation events and read back position, size, window state and painted pixels. A
// click on close takes effect only once the event loop has run, so tests process events between
// the release and the check of its outcome. The press, drag and release helpers are given screen
// points, so window points are converted first.
struct LayoutCase {
    int width;
    bool maxBox, minBox;
    QRect minBtn, maxBtn, closeBtn;
};

// Buttons are packed from the right: close ends 4 pixels before the window edge, and each further
// button starts 22 pixels to the left (20 wide plus a gap of 2). At width 1000 this gives 976, 954
// and 932. A missing button leaves no gap, so at width 400 a lone minimise or maximise button
// takes the same place at 354. Absent buttons must be null rectangles.
TEST(TitleLayout, ButtonRectanglesFollowStyleAndWidth)
{
    const LayoutCase cases[] = {
        {400, false, false, QRect(), QRect(), RectLTRB(376, 1, 396, 21)},
        {1000, true, true, RectLTRB(932, 1, 952, 21), RectLTRB(954, 1, 974, 21), RectLTRB(976, 1, 996, 21)},
        {400, false, true, RectLTRB(354, 1, 374, 21), QRect(), RectLTRB(376, 1, 396, 21)},
        {400, true, false, QRect(), RectLTRB(354, 1, 374, 21), RectLTRB(376, 1, 396, 21)},
    };
    for (const auto& c : cases) {
        const TitleRects r = LayoutTitle(c.width, c.maxBox, c.minBox);
        EXPECT_EQ(r.closeBtn, c.closeBtn) << c.width << c.maxBox << c.minBox;
        EXPECT_EQ(r.maxBtn, c.maxBtn) << c.width << c.maxBox << c.minBox;
        EXPECT_EQ(r.minBtn, c.minBtn) << c.width << c.maxBox << c.minBox;
        EXPECT_EQ(r.icon, RectLTRB(9, 4, 25, 20));
    }
}

// Two steps are compared here: the raw hit test, which tells the buttons apart, and the mapped
// one, which turns button and icon hits into caption hits so that a press there can move the
// dialog. Border, client and outside codes pass through unchanged.
TEST(TitleLayout, ButtonsAnswerAsCaptionAndEmptyPlacesToo)
{
    const QSize size(400, 300);
    const TitleRects r = LayoutTitle(400, false, false);
    // The same point answers HTSYSMENU raw and HTCAPTION mapped. The pair shows that the button
    // was recognised first and renamed afterwards, not simply missed.
    EXPECT_EQ(RawNcHitTest(r, QPoint(380, 5), size, kCaptionHeight), HTSYSMENU);
    const struct {
        QPoint pt;
        int expected;
    } cases[] = {
        {QPoint(380, 5), HTCAPTION},   // close button
        {QPoint(360, 5), HTCAPTION},   // where a maximise button would be
        {QPoint(338, 5), HTCAPTION},   // where a minimise button would be
        {QPoint(12, 8), HTCAPTION},    // icon
        {QPoint(200, 25), HTCAPTION},  // last row of the title band
        {QPoint(200, 26), HTCLIENT},
        {QPoint(1, 100), HTBORDER},
        {QPoint(200, 297), HTBORDER},
        {QPoint(400, 100), HTNOWHERE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorTitleHitTest(r, c.pt, size, kCaptionHeight), c.expected) << c.pt.x() << "," << c.pt.y();
    // With both boxes the slots at width 400 start at 332, 354 and 376, so x 340 lies in minimise
    // and x 360 in maximise.
    const TitleRects all = LayoutTitle(400, true, true);
    EXPECT_EQ(RawNcHitTest(all, QPoint(340, 5), size, kCaptionHeight), HTREDUCE);
    EXPECT_EQ(RawNcHitTest(all, QPoint(360, 5), size, kCaptionHeight), HTZOOM);
    EXPECT_EQ(MapNcHitTest(HTCLOSE), HTCAPTION);
    EXPECT_EQ(MapNcHitTest(HTLEFT), HTLEFT);
}

// The edge zone reaches 3 pixels inwards and is tested before the corner zone, which reaches 10.
// Hence (102, 52), 2 pixels from both sides, is HTLEFT, while (105, 55) has left the edge zone and
// is HTTOPLEFT. Swapping the two checks would change the first answer.
TEST(TitleLayout, MainFrameEdgesBeforeCornersAndMaximisedKeepsBase)
{
    // QRect's own right() and bottom() would give 1099 and 699; the distances here count from 1100
    // and 700. So x 1097 is 3 pixels in and hits the edge, and 1096 is 4 in and does not.
    const QRect w(100, 50, 1000, 650); // L 100, T 50, R 1100, B 700
    const struct {
        QPoint pt;
        int expected;
    } cases[] = {
        {QPoint(102, 52), HTLEFT},        // 2 px inside the top-left corner: edge first
        {QPoint(105, 55), HTTOPLEFT},     // 5 px in from both edges
        {QPoint(103, 400), HTLEFT},
        {QPoint(104, 400), HTCLIENT},
        {QPoint(1097, 400), HTRIGHT},
        {QPoint(1096, 400), HTCLIENT},
        {QPoint(600, 53), HTTOP},
        {QPoint(600, 697), HTBOTTOM},
        {QPoint(110, 60), HTTOPLEFT},
        {QPoint(111, 60), HTCLIENT},
        {QPoint(1090, 55), HTTOPRIGHT},
        {QPoint(105, 690), HTBOTTOMLEFT},
        {QPoint(1090, 690), HTBOTTOMRIGHT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainFrameHitTest(c.pt, w, false, HTCLIENT), c.expected) << c.pt.x() << "," << c.pt.y();
    // For a maximised window the base code passed as the last argument must come back unchanged,
    // even at points that would be an edge in a normal window.
    EXPECT_EQ(MainFrameHitTest(QPoint(102, 52), w, true, HTCAPTION), HTCAPTION);
    EXPECT_EQ(MainFrameHitTest(QPoint(1097, 400), w, true, HTCLIENT), HTCLIENT);
}

TEST(TitleLayout, SizingCommandsAndCursors)
{
    // The loop relies on the eight sizing codes being consecutive. With the Win32 values HTLEFT is
    // 10 and HTBOTTOMRIGHT 17, so the commands run from SC_SIZE + 1 to SC_SIZE + 8.
    for (int code = HTLEFT; code <= HTBOTTOMRIGHT; ++code)
        EXPECT_EQ(SizeCommandForHit(code), SC_SIZE + UINT(code - 9));
    EXPECT_EQ(SizeCommandForHit(HTCAPTION), 0u);
    EXPECT_EQ(SizeCommandForHit(HTBORDER), 0u);

    const struct {
        int code;
        int cursor;
    } cursors[] = {
        {HTLEFT, Qt::SizeHorCursor},       {HTRIGHT, Qt::SizeHorCursor},     {HTTOP, Qt::SizeVerCursor},
        {HTBOTTOM, Qt::SizeVerCursor},     {HTTOPLEFT, Qt::SizeFDiagCursor}, {HTBOTTOMRIGHT, Qt::SizeFDiagCursor},
        {HTTOPRIGHT, Qt::SizeBDiagCursor}, {HTBOTTOMLEFT, Qt::SizeBDiagCursor}, {HTCAPTION, Qt::ArrowCursor},
    };
    for (const auto& c : cursors) {
        EXPECT_EQ(CursorForHit(c.code, false), c.cursor) << c.code;
        // With the flag set each listed code gives -1, which is not a cursor shape, so a caller
        // has to test for it before setting a cursor.
        EXPECT_EQ(CursorForHit(c.code, true), -1) << c.code;
    }
}

// The edge opposite the dragged one stays fixed, also when the minimum size cuts the drag short.
// The start rectangle spans x 100 to 1300 and y 50 to 750.
TEST(TitleLayout, ResizeKeepsOppositeEdgeAndMinimumSize)
{
    const QRect start(100, 50, 1200, 700);
    const QSize minSize(1000, 650);
    EXPECT_EQ(ResizeByHit(start, HTLEFT, QPoint(-50, 9), minSize), QRect(50, 50, 1250, 700));
    // Dragging left by 500 would leave a width of 700. It is raised to 1000 and the left edge is
    // worked out from the fixed right one: 1300 - 1000 = 300.
    EXPECT_EQ(ResizeByHit(start, HTLEFT, QPoint(500, 0), minSize), QRect(300, 50, 1000, 700));
    EXPECT_EQ(ResizeByHit(start, HTBOTTOMRIGHT, QPoint(-500, -500), minSize), QRect(100, 50, 1000, 650));
    // A corner takes both parts of the offset: the width grows by 20 to 1220, the top goes up by
    // 10 to 40, and the height becomes 710 so that the bottom stays at 750.
    EXPECT_EQ(ResizeByHit(start, HTTOPRIGHT, QPoint(20, -10), minSize), QRect(100, 40, 1220, 710));
}

// Counts the calls of reject() so that a test can tell a close that went through the dialog's own
// path from a window that was merely hidden.
class TestDlg : public CColorTitleDlg {
public:
    explicit TestDlg(UINT id = 900)
        : CColorTitleDlg(id)
    {
    }
    int rejects = 0;
    void reject() override
    {
        ++rejects;
        // The base call has to stay: the close test also expects the dialog to be hidden with the
        // result Rejected.
        CColorTitleDlg::reject();
    }
};

// Each test gets a fresh 400 by 300 dialog at (100, 100). The dialog must outlive its own close,
// because tests read it afterwards and TearDown deletes it.
class ColorTitleDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg = new TestDlg;
        dlg->setWindowTitle(QStringLiteral("Ti"));
        dlg->resize(400, 300);
        dlg->move(100, 100);
        dlg->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { delete dlg; }
    // Holds only while pos() is the true top-left corner of the painted window. It has to be
    // called again for a new point once the window has moved.
    QPoint Screen(QPoint windowPt) const { return dlg->pos() + windowPt; }
    QImage Grab() const { return dlg->grab().toImage(); }
    // Both sides of an image comparison are converted to Format_RGB32, since QImage treats images
    // of different formats as unequal even when their pixels look the same.
    QImage SkinPiece(const QRect& r) const
    {
        return vskin::GetBitmapImage(vskin::IDB_SKIN).copy(r).convertToFormat(QImage::Format_RGB32);
    }
    // Renders the dialog anew at each call, so the piece shows the hover and activation state of
    // that moment.
    QImage GrabRect(const QRect& r) const { return Grab().copy(r).convertToFormat(QImage::Format_RGB32); }

    TestDlg* dlg = nullptr;
};

TEST_F(ColorTitleDlgTest, DialogWithoutBoxesShowsOnlyCloseAndEmptyPlacesMove)
{
    const TitleRects& r = dlg->GetTitleRects();
    EXPECT_EQ(r.closeBtn, RectLTRB(376, 1, 396, 21));
    EXPECT_TRUE(r.maxBtn.isEmpty());
    EXPECT_TRUE(r.minBtn.isEmpty());

    const QPoint start = dlg->pos();
    // Window x 362 lies in the slot 354 to 374 that a maximise button would take, so a hit test
    // that ignored the missing box would fail here.
    const QPoint where = Screen(QPoint(362, 10)); // where a maximise button would be
    Press(dlg, where);
    Drag(dlg, where + QPoint(30, 20));
    Release(dlg, where + QPoint(30, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->pos(), start + QPoint(30, 20));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isMaximized());
}

// The whole chain is checked: press and release inside the button at 376 to 396, a close that
// waits for the event loop, then exactly one reject().
TEST_F(ColorTitleDlgTest, CloseButtonClickClosesThroughTheDialogsOwnClose)
{
    const QPoint at = Screen(QPoint(385, 10));
    Press(dlg, at);
    Release(dlg, at);
    EXPECT_TRUE(dlg->isVisible()); // the close is posted
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->rejects, 1);
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

// The window follows the mouse, so at the release the pointer is again at window point (385, 10),
// right over the close button. The release position alone therefore cannot decide about closing;
// the drag in between has to cancel the click.
TEST_F(ColorTitleDlgTest, PressOnButtonDraggedAwayOnlyMovesTheWindow)
{
    const QPoint start = dlg->pos();
    const QPoint at = Screen(QPoint(385, 10));
    Press(dlg, at);
    Drag(dlg, at + QPoint(60, 40));
    Release(dlg, at + QPoint(60, 40));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->pos(), start + QPoint(60, 40));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->rejects, 0);
}

TEST_F(ColorTitleDlgTest, PaintsBackgroundFrameTitleAndButtons)
{
    const QImage img = Grab();
    // The pixel positions below count from this size: column 399 and row 299 are the last ones,
    // and reading outside the image would be meaningless.
    ASSERT_EQ(img.size(), QSize(400, 300));
    EXPECT_EQ(Rgb(img, 200, 150), 0xE6E6E6u);                           // client RGB(230,230,230)
    EXPECT_EQ(Rgb(img, 200, 2), vskin::kTitleColor & 0xFFFFFF);         // title band
    EXPECT_EQ(Rgb(img, 200, 24), vskin::kTitleColor & 0xFFFFFF);
    EXPECT_EQ(Rgb(img, 0, 150), 0x4E4C4Cu);                             // two-pixel frame
    EXPECT_EQ(Rgb(img, 1, 150), 0x4E4C4Cu);
    EXPECT_EQ(Rgb(img, 2, 150), vskin::kTitleColor & 0xFFFFFF);         // side border
    EXPECT_EQ(Rgb(img, 399, 150), 0x4E4C4Cu);
    EXPECT_EQ(Rgb(img, 200, 299), 0x4E4C4Cu);
    EXPECT_EQ(Rgb(img, 200, 297), vskin::kTitleColor & 0xFFFFFF);       // bottom border
    EXPECT_EQ(Rgb(img, 4, 150), 0xE6E6E6u);
    // Active: close button from the normal row, white caption text.
    EXPECT_EQ(GrabRect(QRect(376, 1, 20, 20)), SkinPiece(QRect(69, 43, 20, 20)));
    // Glyph shapes depend on the installed fonts, so the test only asks for some pure white pixels
    // to the right of the icon, which ends at x 25.
    EXPECT_GT(CountColor(img, QRect(27, 4, 60, 20), 0xFFFFFF), 0);
}

// The events are sent directly, so they are handled before sendEvent returns and no event loop run
// is needed. An inactive title takes its buttons from the skin row at y 66, the same one that
// hovering uses, and grey text instead of white.
TEST_F(ColorTitleDlgTest, DeactivationGreysTitleAndUsesHighlightedRow)
{
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(dlg, &deactivate);
    EXPECT_FALSE(dlg->IsActiveTitle());
    const QImage img = Grab();
    EXPECT_EQ(GrabRect(QRect(376, 1, 20, 20)), SkinPiece(QRect(69, 66, 20, 20)));
    EXPECT_EQ(CountColor(img, QRect(27, 4, 60, 20), 0xFFFFFF), 0);
    EXPECT_GT(CountColor(img, QRect(27, 4, 60, 20), 0xC8C8C8), 0);

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(dlg, &activate);
    EXPECT_EQ(GrabRect(QRect(376, 1, 20, 20)), SkinPiece(QRect(69, 43, 20, 20)));
}

// The second move, to a bare part of the title, is needed to show that the highlight is also taken
// back.
TEST_F(ColorTitleDlgTest, HoverHighlightsTheButtonUnderTheMouse)
{
    Hover(dlg, Screen(QPoint(385, 10)));
    EXPECT_EQ(dlg->GetHoverButton(), BTN_CLOSE);
    EXPECT_EQ(GrabRect(QRect(376, 1, 20, 20)), SkinPiece(QRect(69, 66, 20, 20)));
    Hover(dlg, Screen(QPoint(200, 10)));
    EXPECT_EQ(dlg->GetHoverButton(), BTN_NONE);
    EXPECT_EQ(GrabRect(QRect(376, 1, 20, 20)), SkinPiece(QRect(69, 43, 20, 20)));
}

TEST_F(ColorTitleDlgTest, CaptionFontAndClientArea)
{
    const QFont& f = dlg->GetCaptionFont();
    // QFont::family() returns the name that was asked for, not the font that was found, so this
    // holds on machines without that font.
    EXPECT_EQ(f.family(), QStringLiteral("宋体"));
    EXPECT_EQ(f.pixelSize(), 13);
    EXPECT_EQ(int(f.weight()), 555);
    // The client area leaves 4 pixels at the left, right and bottom and the caption height at the
    // top, so its width is 400 - 2 * 4 = 392.
    EXPECT_EQ(dlg->GetClientRect(), QRect(4, kCaptionHeight, 392, 300 - kCaptionHeight - 4));
    EXPECT_EQ(dlg->GetTemplateId(), 900u);
}

class MainBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg = new CMainBaseDlg(102);
        dlg->setWindowTitle(QStringLiteral("Main"));
        dlg->show();
        // Set after show(), so that each test starts from this rectangle whatever showing the
        // window did to its place and size.
        dlg->setGeometry(10, 10, 1200, 800);
        QCoreApplication::processEvents();
    }
    void TearDown() override { delete dlg; }
    QPoint Screen(QPoint windowPt) const { return dlg->pos() + windowPt; }
    CMainBaseDlg* dlg = nullptr;
};

TEST_F(MainBaseTest, ShowsAllThreeButtonsAndKeepsMinimumSize)
{
    const TitleRects& r = dlg->GetTitleRects();
    EXPECT_EQ(r.closeBtn, RectLTRB(1176, 1, 1196, 21));
    EXPECT_EQ(r.maxBtn, RectLTRB(1154, 1, 1174, 21));
    EXPECT_EQ(r.minBtn, RectLTRB(1132, 1, 1152, 21));

    // Asks for less than the minimum in both directions; the window has to settle at 1000 by 650
    // by itself, without a sizing drag.
    dlg->resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->size(), QSize(1000, 650));
}

TEST_F(MainBaseTest, DraggingAnEdgeResizesDownToTheMinimumOnly)
{
    const QRect start = dlg->geometry();
    const QPoint left = Screen(QPoint(1, 400));
    EXPECT_EQ(dlg->OnNcHitTest(left), HTLEFT);
    Press(dlg, left);
    EXPECT_EQ(dlg->GetSizingHit(), HTLEFT);
    Drag(dlg, left + QPoint(-5, 0));
    EXPECT_EQ(dlg->geometry(), QRect(start.left() - 5, start.top(), start.width() + 5, start.height()));
    Drag(dlg, left + QPoint(600, 0)); // far past the minimum width
    Release(dlg, left + QPoint(600, 0));
    // The right edge stays at 10 + 1200 = 1210, so the left one stops at 1210 - 1000 = 210
    // although the mouse went on.
    EXPECT_EQ(dlg->geometry(), QRect(start.left() + start.width() - 1000, start.top(), 1000, start.height()));
    EXPECT_EQ(dlg->GetSizingHit(), 0);

    // bottomRight() is the last pixel inside, here (1209, 809). Four less is 5 pixels from the
    // outer edges: past the 3-pixel edge zone, but within the corner zone. A point closer to the
    // rim would answer as an edge.
    const QPoint corner = dlg->geometry().bottomRight() - QPoint(4, 4);
    EXPECT_EQ(dlg->OnNcHitTest(corner), HTBOTTOMRIGHT);
    Press(dlg, corner);
    Drag(dlg, corner + QPoint(-300, -300));
    Release(dlg, corner + QPoint(-300, -300));
    EXPECT_EQ(dlg->size(), QSize(1000, 650));
}

// Unlike the plain dialog, the main window does not start a move from a title button: leaving the
// button before the release leaves both position and visibility as they were.
TEST_F(MainBaseTest, ButtonPressStartsNoMoveAndTheReleaseActs)
{
    const QPoint start = dlg->pos();
    // Pressed on close, released elsewhere on the title: nothing happens and nothing moved.
    Press(dlg, Screen(QPoint(1185, 10)));
    Drag(dlg, Screen(QPoint(600, 10)));
    Release(dlg, Screen(QPoint(600, 10)));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->pos(), start);
    EXPECT_TRUE(dlg->isVisible());

    // Maximise, then the title shows the restore image and the edges do not size.
    Press(dlg, Screen(QPoint(1160, 10)));
    Release(dlg, Screen(QPoint(1160, 10)));
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg->isMaximized());
    // Read again after maximising, because the buttons are laid out from the right edge and the
    // width has changed.
    const QRect maxBtn = dlg->GetTitleRects().maxBtn;
    const QImage shown = dlg->grab().toImage().copy(maxBtn).convertToFormat(QImage::Format_RGB32);
    const QImage restore = vskin::GetBitmapImage(vskin::IDB_SKIN).copy(46, 43, 20, 20).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, restore);
    EXPECT_NE(dlg->OnNcHitTest(dlg->pos() + QPoint(1, 400)), HTLEFT);

    Press(dlg, dlg->pos() + maxBtn.center());
    Release(dlg, dlg->pos() + maxBtn.center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isMaximized());
}

// A maximised window stays where it is and as large as it is, whatever part of its frame is
// dragged: the title, an edge or a corner; a title button still acts on its release.
TEST(MaximisedFrame, IsNeitherMovedNorResizedByDragging)
{
    struct Case {
        const char* what;
        bool mainWindow;
        QPoint from;   // window point, negative from the right/bottom edge
        QPoint by;
    };
    const Case cases[] = {
        {"dialog title", false, {200, 10}, {50, 40}},
        {"main title", true, {600, 10}, {50, 40}},
        {"main left edge", true, {1, 300}, {100, 0}},
        {"main top edge", true, {500, 1}, {0, 80}},
        {"main bottom-right corner", true, {-4, -4}, {-100, -100}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CColorTitleDlg> dlg;
        if (c.mainWindow)
            dlg = std::make_unique<CMainBaseDlg>(102);
        else
            dlg = std::make_unique<CColorTitleDlg>(100);
        dlg->setWindowTitle(QStringLiteral("Max"));
        dlg->setGeometry(50, 50, 1100, 700);
        dlg->show();
        dlg->showMaximized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(dlg->isMaximized()) << c.what;
        // Taken from the maximised window itself, so the comparison does not depend on the size of
        // the screen.
        const QRect before = dlg->geometry();
        // Negative parts count back from the far edges. For (-4, -4) the point is 4 pixels in,
        // just past the edge zone, so a normal window would size by its corner there.
        const QPoint from(c.from.x() < 0 ? before.width() + c.from.x() : c.from.x(),
                          c.from.y() < 0 ? before.height() + c.from.y() : c.from.y());
        const QPoint at = dlg->pos() + from;
        Press(dlg.get(), at);
        // The drag goes in two steps, so a move or resize begun by the first motion would still
        // show at the end.
        Drag(dlg.get(), at + c.by / 2);
        Drag(dlg.get(), at + c.by);
        Release(dlg.get(), at + c.by);
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg->geometry(), before) << c.what;
        EXPECT_TRUE(dlg->isMaximized()) << c.what;
        EXPECT_TRUE(dlg->isVisible()) << c.what;
    }

    // The close button of a maximised dialog still closes it.
    CColorTitleDlg dlg(100);
    dlg.showMaximized();
    QCoreApplication::processEvents();
    // Where the window is on the screen (the widget's own record of its position lags here).
    const QPoint close = dlg.mapToGlobal(QPoint(0, 0)) + dlg.GetTitleRects().closeBtn.center();
    Press(&dlg, close);
    Release(&dlg, close);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible());
}

// The double click is given in widget points, not screen points. Window point (600, 10) is bare
// caption in both states, so the same click serves for maximising and restoring, and the old
// rectangle has to come back exactly.
TEST_F(MainBaseTest, DoubleClickOnTheCaptionMaximisesAndRestores)
{
    const QRect normal = dlg->geometry();
    QTest::mouseDClick(dlg, Qt::LeftButton, Qt::NoModifier, QPoint(600, 10));
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg->isMaximized());
    EXPECT_TRUE(dlg->isVisible());
    QTest::mouseDClick(dlg, Qt::LeftButton, Qt::NoModifier, QPoint(600, 10));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isMaximized());
    EXPECT_EQ(dlg->geometry(), normal);

    // Not in the client area.
    QTest::mouseDClick(dlg, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isMaximized());
}

// Without a maximise box the caption double click must be ignored, although the point answers as
// caption.
TEST_F(ColorTitleDlgTest, DoubleClickOnTheCaptionOfADialogWithoutMaximiseBoxDoesNothing)
{
    QTest::mouseDClick(dlg, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isMaximized());
    EXPECT_TRUE(dlg->isVisible());
}

// The window manager has placed the window somewhere else than the toolkit last recorded (as after
// a maximise at start or full screen and back): the title bar answers where the window really is,
// which the mouse events themselves give.
TEST(TitleBarWhereTheWindowIs, ButtonsAndCaptionAnswerThoughTheRecordedPositionLags)
{
    struct Case {
        const char* what;
        bool doubleClick;
        QPoint at;   // window point; negative x from the right edge
        bool closed, maximised;
    };
    const Case cases[] = {
        {"close", false, {-14, 10}, true, false},
        {"maximise", false, {-36, 10}, false, true},
        {"caption double click", true, {600, 10}, false, true},
    };
    for (const Case& c : cases) {
        CMainBaseDlg dlg(102);
        dlg.setWindowTitle(QStringLiteral("Main"));
        dlg.show();
        dlg.setGeometry(300, 120, 1200, 800);
        QCoreApplication::processEvents();
        const QPoint real(40, 30);   // where the window is on the screen
        // The test proves nothing if both positions agree. Here the toolkit records (300, 120)
        // while the events say (40, 30): a close click at window x 1186 has screen x 1226, and
        // subtracting the recorded position would give 926, far from the button.
        ASSERT_NE(dlg.pos(), real);
        const QPoint local(c.at.x() < 0 ? dlg.width() + c.at.x() : c.at.x(), c.at.y());
        auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
            // Local and screen positions are passed separately, so their difference tells where
            // the window really is.
            QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(local + real), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &e);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        if (c.doubleClick) {
            // Qt reports the second press of a double click as MouseButtonDblClick, so the
            // sequence is press, release, double click, release.
            send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(!dlg.isVisible(), c.closed) << c.what;
        EXPECT_EQ(dlg.isMaximized(), c.maximised) << c.what;
    }
}

TEST_F(MainBaseTest, IconPressOpensTheWindowMenu)
{
    Press(dlg, Screen(QPoint(15, 10)));
    Release(dlg, Screen(QPoint(15, 10)));
    // Getting here with the menu visible shows that it opened without blocking the press or
    // release; a menu run in its own event loop would hold the test.
    QMenu* menu = dlg->GetSystemMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QAction* maximise = nullptr;
    // The entry is found by the command stored in its data, so the test does not depend on the
    // menu's wording.
    for (QAction* a : menu->actions())
        if (a->data().toUInt() == SC_MAXIMIZE)
            maximise = a;
    ASSERT_NE(maximise, nullptr);
    menu->hide();
    maximise->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->isMaximized());
}

} // namespace
