// The report list's look and check boxes, the face picture cells with their row, and thumbnail icons.
#include "FacePicDlg.h"
#include "ListCtrlEx.h"
#include "ThumbIcon.h"
#include <gtest/gtest.h>
#include <QAction>
#include <QBuffer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// A pixel without its alpha byte. qRgb sets alpha to 0xFF, so expected values are masked in the
// same way: qRgb(243, 245, 246) becomes 0xF3F5F6.
QRgb At(const QImage& img, int x, int y)
{
    return img.pixel(x, y) & 0xFFFFFF;
}

// The same mask for a QColor, so that its result can be compared with At directly.
QRgb Rgb(const QColor& c)
{
    return c.rgb() & 0xFFFFFF;
}

// A list of three rows in a shown window, grabbed.
struct ThreeRows {
    CListCtrlEx list;
    ThreeRows()
    {
        list.resize(300, 200);
        // The column is 200 wide in a list of 300, so x = 250 lies to the right of the column; the
        // samples there show that a row's colour goes on past its last cell.
        list.InsertColumn(0, QStringLiteral("名称"), LVCFMT_LEFT, 200);
        for (int i = 0; i < 3; ++i)
            list.InsertItem(i, QString());
        list.show();
    }
    // Grabs the viewport without the header, so that pixel positions in the image agree with
    // rowViewportPosition and RowMid at a device pixel ratio of 1.
    QImage Grab() { return list.viewport()->grab().toImage(); }
    // The middle line of a row in viewport coordinates: with rows 30 high and no scrolling, row 1
    // gives 30 + 15 = 45.
    int RowMid(int row) { return list.rowViewportPosition(row) + list.rowHeight(row) / 2; }
};

// JPEG bytes of a small picture of one colour.
QByteArray Jpeg(const QColor& color, int w = 40, int h = 40)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return bytes;
}

} // namespace

TEST(ListCtrlEx, RowsAlternateFromTheEvenGreyAndASelectedRowIsBlueWithBlackText)
{
    ThreeRows t;
    EXPECT_EQ(t.list.GetRowHeight(), 30);
    EXPECT_EQ(t.list.rowHeight(0), 30);
    QImage img = t.Grab();
    EXPECT_EQ(At(img, 250, t.RowMid(0)), qRgb(243, 245, 246) & 0xFFFFFF);
    EXPECT_EQ(At(img, 250, t.RowMid(1)), qRgb(249, 250, 251) & 0xFFFFFF);
    EXPECT_EQ(At(img, 250, t.RowMid(2)), qRgb(243, 245, 246) & 0xFFFFFF);
    // Below the rows: the list background.
    EXPECT_EQ(At(img, 150, img.height() - 2), qRgb(249, 250, 251) & 0xFFFFFF);

    // Row 1 has the light shade when unselected, so the blue found below can't come from the
    // alternation.
    t.list.SelectItem(1);
    // Full block characters paint solid areas. Thin letters might consist of blended edge pixels
    // alone and never reach pure black.
    t.list.SetItemText(1, 0, QStringLiteral("██████"));
    img = t.Grab();
    EXPECT_EQ(At(img, 250, t.RowMid(1)), qRgb(56, 145, 219) & 0xFFFFFF);
    bool blackText = false;
    // Searches the start of the middle line for one pixel of pure black, whose masked value is 0,
    // and stops at the first.
    for (int x = 0; x < 100 && !blackText; ++x)
        blackText = At(img, x, t.RowMid(1)) == 0;
    EXPECT_TRUE(blackText);
}

TEST(ListCtrlEx, AnEmptyListIsAllBackground)
{
    CListCtrlEx list;
    list.resize(200, 120);
    list.InsertColumn(0, QStringLiteral("a"), LVCFMT_LEFT, 100);
    list.show();
    const QImage img = list.viewport()->grab().toImage();
    // One point where the first row would be, one to the right of the 100 wide column, and one
    // close to the lower right corner.
    for (QPoint p : {QPoint(2, 2), QPoint(150, 60), QPoint(img.width() - 2, img.height() - 2)})
        EXPECT_EQ(At(img, p.x(), p.y()), qRgb(249, 250, 251) & 0xFFFFFF);
}

TEST(ListCtrlEx, HeaderHeightIsTheTruncatedProductWithTheSinglePrecisionFactor)
{
    const struct {
        int base, expected;
    } cases[] = {{20, 25}, {17, 22}, {24, 31}, {10, 12}};
    // The expected values fit a factor of 1.3 held in single precision, about 1.29999995. Then 20
    // gives just under 26 and is cut to 25, and 10 gives just under 13 and is cut to 12. Rounding,
    // or a double precision 1.3, would give 26 and 13, so both changes would show here.
    for (const auto& c : cases)
        EXPECT_EQ(CHeaderCtrlEx::ScaledHeight(c.base), c.expected) << c.base;
}

TEST(ListCtrlEx, TwoLineCellShowsTheFirstLineBoldBlueAboveTheSecond)
{
    ThreeRows t;
    // The row is made higher than the usual 30 so that two lines of text fit.
    t.list.SetRowHeight(48);
    t.list.SetItemText(0, 0, QStringLiteral("██\r\n██"));
    const QImage img = t.Grab();
    const int top = t.list.rowViewportPosition(0);
    // -1 means that the colour hasn't been found yet.
    int blueRow = -1, textRow = -1;
    // Scans the row from top to bottom. The tests for < 0 keep the first line of pixels on which
    // each colour occurs, that is, the upper edge of each line of text.
    for (int y = top; y < top + 48; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (At(img, x, y) == (qRgb(21, 116, 208) & 0xFFFFFF) && blueRow < 0)
                blueRow = y;
            if (At(img, x, y) == Rgb(t.list.m_clrText) && textRow < 0)
                textRow = y;
        }
    }
    // Both colours must have been found before they are compared: a blueRow still at -1 would pass
    // the comparison below.
    ASSERT_GE(blueRow, 0);
    ASSERT_GE(textRow, 0);
    EXPECT_LT(blueRow, textRow);
}

TEST(ListCtrlEx, LongTextEndsInAnEllipsisOnOneLine)
{
    CListCtrlEx list;
    list.resize(200, 100);
    list.InsertColumn(0, QStringLiteral("a"), LVCFMT_LEFT, 60);
    list.InsertItem(0, QStringLiteral("a very long cell text that never fits"));
    const QFontMetrics fm(list.font());
    const QString shown = fm.elidedText(list.GetItemText(0, 0), Qt::ElideRight, 60 - 6);
    // 0x2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // The long text must not wrap and make its row higher.
    EXPECT_EQ(list.rowHeight(0), 30);
}

TEST(ListCtrlEx, ACheckBoxTogglesOnlyWhenTheClickIsOnIt)
{
    ThreeRows t;
    t.list.SetCheckBoxes(true);
    const int y = t.RowMid(1);
    QTest::mouseClick(t.list.viewport(), Qt::LeftButton, {}, QPoint(2, y));
    EXPECT_FALSE(t.list.GetCheck(1)) << "2 px from the row's left edge is beside the box";
    // A click beside the box still selects the row; it just doesn't toggle.
    EXPECT_EQ(t.list.GetFirstSelectedItem(), 1);
    // Cleared so that the selection checked after the next click can only come from that click.
    t.list.ClearSelection();
    QTest::mouseClick(t.list.viewport(), Qt::LeftButton, {}, QPoint(10, y));
    EXPECT_TRUE(t.list.GetCheck(1));
    EXPECT_EQ(t.list.GetFirstSelectedItem(), 1) << "the click also selects the row";
    // Six pixels further right is still on the box, so the same box toggles back to off.
    QTest::mouseClick(t.list.viewport(), Qt::LeftButton, {}, QPoint(16, y));
    EXPECT_FALSE(t.list.GetCheck(1));
    // Above the box's top edge in the same row: no toggle.
    QTest::mouseClick(t.list.viewport(), Qt::LeftButton, {}, QPoint(10, t.list.rowViewportPosition(1) + 2));
    // x is 10, as in the click that did toggle, so the height alone makes the difference.
    EXPECT_FALSE(t.list.GetCheck(1));
}

TEST(ListCtrlEx, RowsKeepTheirDataImageAndTextWhenOthersAreInsertedAbove)
{
    CListCtrlEx list;
    list.InsertColumn(0, QStringLiteral("a"));
    list.InsertColumn(1, QStringLiteral("b"), LVCFMT_CENTER);
    EXPECT_EQ(list.GetColumnFormat(1), LVCFMT_CENTER);
    list.InsertItem(0, QStringLiteral("first"), 5);
    list.SetItemText(0, 1, QStringLiteral("x"));
    // All 32 low bits are set. Kept as a signed 32-bit number the value would come back as -1
    // widened to 64 bits, and the comparison below would fail.
    list.SetItemData(0, 0xFFFFFFFFull);
    // Inserted at 0 without an image, which pushes the first row down to index 1. Its text in both
    // columns, its data and its image must move with it.
    list.InsertItem(0, QStringLiteral("second"));
    EXPECT_EQ(list.GetItemText(1, 0), QStringLiteral("first"));
    EXPECT_EQ(list.GetItemText(1, 1), QStringLiteral("x"));
    EXPECT_EQ(list.GetItemData(1), 0xFFFFFFFFull);
    EXPECT_EQ(list.GetItemImage(1), 5);
    // A row inserted without an image reports -1, not 0, which would be a valid image index.
    EXPECT_EQ(list.GetItemImage(0), -1);
    // A row out of range is refused with false and isn't created on demand.
    EXPECT_FALSE(list.SetItemText(5, 0, QStringLiteral("none")));
    // Index 2 equals the number of rows and is thus the first invalid one.
    EXPECT_FALSE(list.DeleteItem(2));
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemCount(), 1);
}

// Rows arriving at the top, the oldest dropped at the bottom as a full live list does. Scrolled
// down by the wheel, the rows in view stay where they are: a double-click after the arrivals opens
// the row that was under the pointer before them. At the top the newest rows show at the top.
TEST(ListCtrlEx, RowsInViewStayUnderThePointerWhileRowsArriveAtTheTop)
{
    const struct {
        const char* name;
        QAbstractItemView::ScrollMode mode;
        int wheelNotches; // down; 0: left at the top
    } cases[] = {
        {"per row, scrolled", QAbstractItemView::ScrollPerItem, 2},
        {"per pixel, scrolled", QAbstractItemView::ScrollPerPixel, 1},
        {"per row, at the top", QAbstractItemView::ScrollPerItem, 0},
        {"per pixel, at the top", QAbstractItemView::ScrollPerPixel, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CListCtrlEx list;
        // Fifty rows of 30 pixels need 1500, far more than the 200 there are, so the list can
        // scroll.
        list.resize(300, 200);
        list.setVerticalScrollMode(c.mode);
        list.InsertColumn(0, QStringLiteral("序号"), LVCFMT_LEFT, 200);
        for (int i = 0; i < 50; ++i)
            list.InsertItem(list.GetItemCount(), QStringLiteral("old %1").arg(i));
        list.show();
        const QPoint at(40, 75);
        if (c.wheelNotches) {
            // A wheel notch is 120 units and negative values scroll down, so two notches send
            // -240.
            QWheelEvent wheel(QPointF(at), QPointF(list.viewport()->mapToGlobal(at)), QPoint(),
                              QPoint(0, -120 * c.wheelNotches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list.viewport(), &wheel);
            // Had the wheel not moved the list, the scrolled cases would silently repeat the cases
            // at the top.
            ASSERT_GT(list.verticalScrollBar()->value(), 0);
        }
        // The text is remembered, not the row number: three arrivals at the top move the row under
        // the pointer from index r to r + 3.
        const QString under = list.GetItemText(list.rowAt(at.y()), 0);
        // Each arrival is paired with the removal of the last row, so the list stays at 50 rows
        // throughout, as a full list would.
        for (int i = 0; i < 3; ++i) {
            list.InsertItem(0, QStringLiteral("new %1").arg(i));
            list.DeleteItem(list.GetItemCount() - 1);
        }
        int opened = -1;
        QObject::connect(&list, &QTableWidget::cellDoubleClicked, [&](int row, int) { opened = row; });
        // A double click as the mouse gives it: a click, then the second press.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
        // Still -1 if the double-click reached no row; the texts are compared only after that is
        // ruled out.
        ASSERT_GE(opened, 0);
        if (c.wheelNotches) {
            // Compared as standard strings, which the test framework can print readably when they
            // differ.
            EXPECT_EQ(list.GetItemText(opened, 0).toStdString(), under.toStdString());
        } else {
            EXPECT_EQ(list.verticalScrollBar()->value(), 0);
            // The last arrival stands on top, since each was inserted above the one before.
            EXPECT_EQ(list.GetItemText(list.rowAt(0), 0), QStringLiteral("new 2"));
        }
    }
}

// A row appended below the view moves nothing in view.
TEST(ListCtrlEx, ARowAppendedWhileScrolledLeavesTheViewAlone)
{
    CListCtrlEx list;
    list.resize(300, 200);
    list.InsertColumn(0, QStringLiteral("序号"));
    for (int i = 0; i < 50; ++i)
        list.InsertItem(i, QString::number(i));
    list.show();
    // The scroll value counts rows here, so 10 brings row 10 to the upper edge, as the last check
    // confirms.
    list.verticalScrollBar()->setValue(10);
    list.InsertItem(list.GetItemCount(), QStringLiteral("last"));
    EXPECT_EQ(list.verticalScrollBar()->value(), 10);
    EXPECT_EQ(list.GetItemText(list.rowAt(0), 0), QStringLiteral("10"));
}

// A column as wide as TextColumnWidth gives paints its text whole: the cell looks as it does in a
// column far wider (an ellipsis or a cut would change its end).
TEST(ListCtrlEx, AColumnOfTheTextsWidthShowsItWhole)
{
    const struct {
        const char* name;
        int col;
        bool grid, checkBoxes, image;
    } cases[] = {
        {"left column", 1, false, false, false},
        {"left column with grid lines", 1, true, false, false},
        {"column 0 with check boxes", 0, true, true, false},
        {"column 0 with a row image", 0, false, false, true},
        {"other column of a list with check boxes", 1, false, true, false},
    };
    const QString text = QStringLiteral("110101198001010012");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CListCtrlEx list;
        list.resize(900, 120);
        // Grid lines, check boxes and images are set up before the width is asked for, because
        // they take up room in the cell that the measured width has to include.
        list.SetGridLines(c.grid);
        list.SetCheckBoxes(c.checkBoxes);
        if (c.image) {
            QPixmap red(16, 16);
            red.fill(Qt::red);
            list.SetImageList({QIcon(red)});
        }
        list.InsertColumn(0, QStringLiteral("a"));
        list.InsertColumn(1, QStringLiteral("证件号"));
        // Image 0 is the first in the image list; -1 leaves the row without one.
        list.InsertItem(0, QString(), c.image ? 0 : -1);
        list.SetItemText(0, c.col, text);
        list.show();
        const int width = list.TextColumnWidth(c.col, text);
        list.SetColumnWidth(c.col, width);
        // The cell without its last pixel column, where a grid line would be drawn. In the wide
        // column that line lies elsewhere, so including it would make the two images differ for no
        // reason of the text.
        const QRect cell(list.columnViewportPosition(c.col), list.rowViewportPosition(0), width - 1, list.rowHeight(0));
        const QImage fitted = list.viewport()->grab().toImage().copy(cell);
        // Widening to 600 leaves the cell's left edge in place, so the same rectangle can be cut
        // from both images.
        list.SetColumnWidth(c.col, 600);
        const QImage wide = list.viewport()->grab().toImage().copy(cell);
        EXPECT_EQ(fitted, wide);
        // The comparison sees a cut: a column narrower by a digit ends the text otherwise.
        list.SetColumnWidth(c.col, width - 8);
        // Eight pixels less on the right, so the compared area stays inside the narrowed column.
        const QRect narrow = cell.adjusted(0, 0, -8, 0);
        // The fresh grab is in viewport coordinates, but wide is already cut to the cell and
        // starts at 0, 0, so its rectangle is moved back by the cell's corner. A cell at x = 100
        // is read from 100 in the one and from 0 in the other.
        EXPECT_NE(list.viewport()->grab().toImage().copy(narrow), wide.copy(narrow.translated(-cell.topLeft())));
    }
}

// ---------------------------------------------------------------------------------------------
// Face picture cells

namespace {

// The tag1 of every cell, -1 for an empty one.
std::vector<int> Tags(const CFacePicListDlg& row)
{
    std::vector<int> out;
    for (int i = 0; i < row.GetFacePicCount(); ++i) {
        const CFacePicDlg* cell = row.GetFacePic(i);
        // An empty cell is written as -1 whatever its tag holds. The tests use tags from 0 up, so
        // the two can't be confused.
        out.push_back(cell->IsEmpty() ? -1 : cell->m_nTag1);
    }
    return out;
}

// Records the notified indexes in order, so a test sees the number of notifications as well as
// their content.
struct SelectionSpy : CFacePicListNotify {
    std::vector<int> selected;
    void OnFacePicSelected(int nIndex) override { selected.push_back(nIndex); }
};

} // namespace

TEST(FacePicList, FillsCyclicallyOverwritingTheOldestCells)
{
    CFacePicListDlg row;
    const QByteArray jpeg = Jpeg(Qt::red);
    // The expected index follows from ten cells used in turn: picture 10 goes to cell 9, picture
    // 11 to (11 - 1) % 10 = 0 and picture 12 to cell 1.
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(row.AddFacePic(jpeg.constData(), size_t(jpeg.size()), n, 0, 0, {n, n, n + 10, n + 10}), (n - 1) % 10);
    EXPECT_EQ(Tags(row), (std::vector<int>{11, 12, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The face rectangle is replaced along with the picture: cell 1 now has picture 12's, not
    // picture 2's.
    EXPECT_EQ(row.GetFaceRect(1), (CFaceRect{12, 12, 22, 22}));
    // An index out of range gives an empty rectangle, on either side of 0 to 9.
    EXPECT_EQ(row.GetFaceRect(-1), CFaceRect{});
    EXPECT_EQ(row.GetFaceRect(10), CFaceRect{});
}

TEST(FacePicList, RemovalCompactsTheUsedCellsAndTheNextPictureFillsTheFirstGap)
{
    CFacePicListDlg row;
    const QByteArray jpeg = Jpeg(Qt::green);
    // The tags are kept apart by hundreds, so a value found later tells both which tag it is and
    // which picture it came from: 204 is tag3 of picture 4.
    for (int n = 0; n < 6; ++n)
        row.AddFacePic(jpeg.constData(), size_t(jpeg.size()), n, 100 + n, 200 + n, {n, 0, 0, 0});
    CFaceModelData model{QByteArray("model-a"), QByteArray("model-b")};
    // The model is put on picture 4, the one that moves when its left neighbour is removed.
    ASSERT_TRUE(row.GetFacePic(4)->SetFaceModel(&model));

    row.RemoveFacePic(3);
    // Pictures 4 and 5 each move one cell to the left and cell 5 becomes empty, so the used cells
    // stay together at the front.
    EXPECT_EQ(Tags(row), (std::vector<int>{0, 1, 2, 4, 5, -1, -1, -1, -1, -1}));
    EXPECT_EQ(row.GetFacePic(3)->m_nTag2, -1) << "a moved cell loses tag2";
    EXPECT_EQ(row.GetFacePic(3)->m_nTag3, 204);
    EXPECT_EQ(row.GetFaceRect(3).left, 4);
    ASSERT_NE(row.GetFacePic(3)->GetFaceModel(), nullptr);
    EXPECT_EQ(row.GetFacePic(3)->GetFaceModel()->data1, QByteArray("model-a"));
    // The model has moved with its picture: cell 4 now holds picture 5, which never had one.
    EXPECT_EQ(row.GetFacePic(4)->GetFaceModel(), nullptr);
    EXPECT_FALSE(row.GetFacePic(3)->GetPicture()->IsEmpty());
    // The next position steps back from 6 to 5 with the removal, so that no gap is left in the
    // row.
    EXPECT_EQ(row.GetNextSlot(), 5);
    EXPECT_EQ(row.AddFacePic(jpeg.constData(), size_t(jpeg.size()), 9, 0, 0, {}), 5);

    // An empty cell or an index out of range changes nothing.
    const auto before = Tags(row);
    // Cell 8 is empty while 0 to 5 are in use; the next two calls try an index just outside each
    // end.
    row.RemoveFacePic(8);
    row.RemoveFacePic(-1);
    row.RemoveFacePic(10);
    EXPECT_EQ(Tags(row), before);
    EXPECT_EQ(row.GetNextSlot(), 6);

    std::vector<int> used;
    row.GetUsedIndexes(used);
    EXPECT_EQ(used, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    row.RemoveAllFacePics();
    // The same vector, still holding six indexes, is passed again: the method has to clear it and
    // not append.
    row.GetUsedIndexes(used);
    EXPECT_TRUE(used.empty());
    EXPECT_EQ(row.GetNextSlot(), 0);
}

TEST(FacePicList, AFreshRowHighlightsNoCellUntilOneIsClickedOrHovered)
{
    CFacePicListDlg row;
    SelectionSpy spy;
    row.SetNotify(&spy);
    row.resize(800, 80);
    row.show();
    // Checked before there is any mouse input; the state without a selection is -1, not cell 0.
    for (int i = 0; i < row.GetFacePicCount(); ++i)
        EXPECT_FALSE(row.GetFacePic(i)->IsHighlighted()) << i;
    EXPECT_EQ(row.GetCurSel(), -1);

    QTest::mouseClick(row.GetFacePic(2), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(row.GetCurSel(), 2);
    // Exactly one notification for one click.
    EXPECT_EQ(spy.selected, std::vector<int>{2});
    EXPECT_TRUE(row.GetFacePic(2)->IsHighlighted());
    const QImage img = row.GetFacePic(2)->grab().toImage();
    // One point near the left edge and one near the top edge, since the highlight is looked for at
    // the border of the cell.
    EXPECT_EQ(At(img, 2, 40), Rgb(CFacePicDlg::kHighlight));
    EXPECT_EQ(At(img, 40, 2), Rgb(CFacePicDlg::kHighlight));

    // Hovering another cell highlights it while the mouse is over it.
    QTest::mouseMove(row.GetFacePic(5), QPoint(40, 40));
    // The move is also sent by hand, so that the cell receives one whatever the platform does with
    // the simulated cursor. sendEvent delivers it before returning, so the state can be checked at
    // once.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), QPointF(40, 40), QPointF(40, 40), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(row.GetFacePic(5), &move);
    EXPECT_TRUE(row.GetFacePic(5)->IsHighlighted());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row.GetFacePic(5), &leave);
    // Cell 5 was hovered but not clicked, so leaving it takes the highlight away again.
    EXPECT_FALSE(row.GetFacePic(5)->IsHighlighted());
}

TEST(FacePicList, RightClickSelectsTheCellAndItsDeleteItemIsGreyedWhileEmpty)
{
    CFacePicListDlg row;
    row.resize(800, 80);
    row.show();
    const QByteArray jpeg = Jpeg(Qt::blue);
    row.AddFacePic(jpeg.constData(), size_t(jpeg.size()), 7, 0, 0, {});

    // The one picture went to cell 0, so cell 4 is empty; the right click must select it all the
    // same.
    QTest::mouseClick(row.GetFacePic(4), Qt::RightButton, {}, QPoint(40, 40));
    EXPECT_EQ(row.GetCurSel(), 4);
    // The click returns while the menu is open, which lets the test look at it and trigger its
    // entry itself.
    QMenu* menu = row.GetFacePic(4)->GetContextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("删除"));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    // Closed before the next right click, because an open popup takes the mouse input.
    menu->close();

    QTest::mouseClick(row.GetFacePic(0), Qt::RightButton, {}, QPoint(40, 40));
    menu = row.GetFacePic(0)->GetContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    menu->close();
    EXPECT_TRUE(row.GetFacePic(0)->IsEmpty());
}

// A thumbnail icon looks as a plain icon of the same picture would: centred, reduced with its
// aspect kept, never enlarged, tinted by the style when selected or greyed when disabled.
TEST(ThumbIcon, PaintsAsAPlainIconOfItsPictureWouldAtEverySizeAndMode)
{
    // Neither square nor symmetrical, so a lost aspect ratio or swapped sides would change the
    // result.
    QImage picture(100, 95, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(2 * x, 2 * y, (x * y) & 0xFF));
    const QPixmap pm = QPixmap::fromImage(picture);
    const QIcon plain(pm);
    const QIcon thumb = vthumb::ThumbIcon(pm);
    struct Case {
        QSize box;
        QIcon::Mode mode;
    };
    const Case cases[] = {
        {{100, 95}, QIcon::Normal},   // the list's icon size
        {{125, 130}, QIcon::Normal},  // larger: kept at its size, centred
        {{50, 50}, QIcon::Normal},    // smaller: reduced, aspect kept
        {{120, 40}, QIcon::Normal},   // wide and low
        {{100, 95}, QIcon::Selected},
        {{60, 90}, QIcon::Selected},
        {{100, 95}, QIcon::Disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.width() << "x" << c.box.height() << " mode " << int(c.mode));
        EXPECT_EQ(thumb.actualSize(c.box, c.mode), plain.actualSize(c.box, c.mode));
        // Paints the icon into its box on a white ground with 5 pixels to spare on each side, so
        // that drawing beyond the box shows up in the comparison too.
        auto render = [&](const QIcon& icon) {
            QImage out(c.box + QSize(10, 10), QImage::Format_RGB32);
            out.fill(Qt::white);
            QPainter p(&out);
            icon.paint(&p, QRect(QPoint(5, 5), c.box), Qt::AlignCenter, c.mode);
            return out;
        };
        EXPECT_TRUE(render(thumb) == render(plain));
    }
    // Without a picture the icon must be null, so that callers can tell it from one that has
    // something to paint.
    EXPECT_TRUE(vthumb::ThumbIcon(QPixmap()).isNull());
}
