// Picture area, group box, bitmap button captions and the skin bitmaps.
#include "BtnST.h"
#include "ImageArea.h"
#include "SkinRes.h"
#include "SxGroupBox.h"
#include "TitleGeometry.h"
#include "ctrls_test_util.h"
#include <gtest/gtest.h>
#include <QBuffer>
#include <QEnterEvent>
#include <QPainter>

using namespace ctrltest;

namespace {

// Checks the picture area, the group box, the bitmap button and the skin bitmaps by their size
// rules and by the pixels they draw. The static rules are called directly with tables of numbers.
// The drawing tests show a real widget, grab it into an image and probe points or count exact
// colours there, so they need a running QApplication. Pictures go in as encoded bytes made by the
// helper here.
QByteArray Jpeg(const QImage& img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // The bytes are PNG, which loses nothing. The tests below compare exact colours and whole
    // images, which a lossy format would upset.
    img.save(&buf, "PNG");
    return bytes;
}

TEST(ImageArea, FitRule)
{
    // Mode 2 fills the area. Mode 1 leaves a small picture as it is, and its other sizes agree
    // with the sum of the area's sides over the sum of the picture's sides, cut to three decimals,
    // with each side then clamped. For 640 by 480 in 500 by 300 that is 800 / 1120 = 0.714, giving
    // 456 by 342, clamped to 456 by 300. The proportions may therefore change.
    const struct {
        QSize area, image;
        int mode;
        QSize expected;
    } cases[] = {
        {{500, 300}, {640, 480}, 1, {456, 300}},
        {{700, 400}, {1920, 1080}, 1, {700, 395}},
        {{200, 150}, {100, 100}, 1, {100, 100}},
        {{200, 150}, {100, 1000}, 1, {31, 150}}, // much taller: clamped on one side
        {{200, 150}, {100, 100}, 2, {200, 150}},
        {{200, 150}, {640, 480}, 2, {200, 150}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CImageArea::FitTarget(c.area, c.image, c.mode), c.expected)
            << c.area.width() << "x" << c.area.height() << " " << c.image.width() << "x" << c.image.height();
}

TEST(ImageArea, SmallPictureInModeOneIsShownCentredAtNaturalSize)
{
    CImageArea area;
    area.resize(200, 150);
    area.show();
    QImage pic(100, 100, QImage::Format_RGB32);
    pic.fill(QColor(255, 0, 0));
    const QByteArray bytes = Jpeg(pic);
    area.SetImage(bytes.constData(), bytes.size(), 1);
    EXPECT_EQ(area.GetScaledImage().size(), QSize(100, 100));
    const QImage shown = area.grab().toImage();
    // Centred, the picture starts at (200 - 100) / 2 = 50 and (150 - 100) / 2 = 25. The points at
    // 51, 26 lie just inside that corner, those at 48 and 23 just outside.
    EXPECT_EQ(Rgb(shown, 100, 75), 0xFF0000u);
    EXPECT_EQ(Rgb(shown, 51, 26), 0xFF0000u);
    EXPECT_NE(Rgb(shown, 48, 75), 0xFF0000u);
    EXPECT_NE(Rgb(shown, 100, 23), 0xFF0000u);
    EXPECT_EQ(area.CloneImage().size(), QSize(100, 100));
}

TEST(ImageArea, ResizingRescalesFromTheOriginalPicture)
{
    QImage pic(40, 30, QImage::Format_RGB32);
    // A checkerboard of single pixels: any averaging on the way down destroys it, so it can only
    // come back from the original picture.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            pic.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
    const QByteArray bytes = Jpeg(pic);
    CImageArea area;
    area.resize(40, 30);
    area.show();
    area.SetImage(bytes.constData(), bytes.size(), 2);
    area.resize(4, 3);
    EXPECT_EQ(area.GetScaledImage().size(), QSize(4, 3));
    area.resize(40, 30);
    // QImage comparison also wants equal formats, hence the conversion.
    EXPECT_EQ(area.GetScaledImage().convertToFormat(QImage::Format_RGB32), pic);
}

TEST(ImageArea, BytesThatAreNoPictureShowNothing)
{
    CImageArea area;
    area.resize(100, 100);
    QImage pic(10, 10, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    const QByteArray good = Jpeg(pic);
    // A good picture goes in first, so the junk bytes must clear something that was really there.
    area.SetImage(good.constData(), good.size(), 2);
    ASSERT_FALSE(area.IsEmpty());
    const QByteArray junk("not a picture at all");
    area.SetImage(junk.constData(), junk.size(), 2);
    EXPECT_TRUE(area.IsEmpty());
    EXPECT_TRUE(area.pixmap().isNull());
    EXPECT_TRUE(area.CloneImage().isNull());

    area.SetImageRes(vskin::IDB_FACE_GREY);
    // 98 by 98 in an area of 100 by 100: CloneImage gives the picture at its own size, not the
    // stretched one.
    EXPECT_EQ(area.CloneImage().size(), QSize(98, 98));
    EXPECT_EQ(area.GetFitMode(), 2);
}

TEST(SxGroupBox, FrameRectangleByExtendedStyle)
{
    using G = CSxGroupBox;
    const QRect w(0, 0, 200, 100);
    // The insets of two styles add up on the left, top and bottom (3 + 2 = 5, 4 + 3 = 7), but the
    // right side moves in by 6, where the single styles give 4 and 3.
    const struct {
        DWORD ex;
        QRect expected; // left, top, right, bottom (exclusive)
    } cases[] = {
        {0, vtitle::RectLTRB(0, 0, 200, 100)},
        {G::WS_EX_DLGMODALFRAME, vtitle::RectLTRB(3, 4, 196, 96)},
        {G::WS_EX_CLIENTEDGE, vtitle::RectLTRB(2, 3, 197, 97)},
        {G::WS_EX_DLGMODALFRAME | G::WS_EX_CLIENTEDGE, vtitle::RectLTRB(5, 7, 194, 93)},
        {G::WS_EX_STATICEDGE, vtitle::RectLTRB(1, 2, 198, 98)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G::CalcFrameRect(w, c.ex), c.expected) << c.ex;

    // With bounds 10 and 190, width 40 and margin 8, the first span starts at 10 + 8 = 18 and the
    // second ends at 190 - 8 = 182. The third starts at (190 - 10 - 40) / 2 = 70, without the left
    // bound added.
    const struct {
        int align, x0, x1;
    } spans[] = {{0x100, 18, 58}, {0x200, 142, 182}, {0x300, 70, 110}};
    for (const auto& s : spans) {
        int x0 = 0, x1 = 0;
        G::TitleSpan(s.align, 10, 190, 40, 8, &x0, &x1);
        EXPECT_EQ(x0, s.x0) << s.align;
        EXPECT_EQ(x1, s.x1) << s.align;
    }
}

TEST(SxGroupBox, TitleLeavesAGapInTheTopLineAndAnEmptyTitleNone)
{
    for (const QString& title : {QString(), QStringLiteral("参数")}) {
        CSxGroupBox box(title);
        box.m_clrLine1 = QColor(255, 0, 0);
        box.m_clrLine2 = QColor(0, 0, 255);
        box.resize(200, 100);
        box.show();
        const QImage img = box.grab().toImage();
        // The top line runs at half the height of the title's font, not at the widget's edge, so
        // the row to probe follows the font.
        const int y = QFontMetrics(box.font()).height() / 2 - 1;
        int red = 0;
        for (int x = 0; x < 199; ++x)
            red += Rgb(img, x, y) == 0xFF0000u;
        if (title.isEmpty()) {
            EXPECT_EQ(red, 199);
        } else {
            // The title must take more than 10 pixels out of the line, while the line still begins
            // to the left of it.
            EXPECT_LT(red, 199 - 10);
            EXPECT_EQ(Rgb(img, 2, y), 0xFF0000u);
        }
        EXPECT_EQ(Rgb(img, 0, 50), 0xFF0000u); // left line, first pen
        EXPECT_EQ(Rgb(img, 1, 50), 0x0000FFu); // inner line, second pen
    }
}

TEST(ButtonST, CaptionRectangle)
{
    const QRect client(0, 0, 100, 40);
    const QSize ext(30, 10);
    // With both flags the text sits in the plain middle, (100 - 30) / 2 = 35 and (40 - 10) / 2 =
    // 15, and with neither at the given 24 and 5. With one flag the centred side is moved on, to
    // 41 or 18.
    const struct {
        bool h, v;
        QRect expected;
    } cases[] = {
        {true, true, QRect(35, 15, 30, 10)},
        {true, false, QRect(41, 5, 30, 10)},
        {false, true, QRect(24, 18, 30, 10)},
        {false, false, QRect(24, 5, 30, 10)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CButtonST::CalcCaptionRect(client, ext, c.h, c.v, 24, 5), c.expected) << c.h << c.v;
}

TEST(ButtonST, DisabledCaptionIsEmbossedAndTheColourReturns)
{
    CButtonST btn;
    btn.SetBitmaps(vskin::IDB_FACE_GREY, 0xFF00FF);
    btn.SizeToContent();
    EXPECT_EQ(btn.size(), QSize(98, 98));
    // Colours are passed with red in the low byte, so 0x0000FF shows up as 0xFF0000 in the grabbed
    // image. The call returns the hover colour.
    EXPECT_EQ(btn.SetCaption(QStringLiteral("添加"), TRUE, TRUE, 700, 110, 0x0000FF, 0x00FF00, 0, 0), 0x00FF00u);
    EXPECT_TRUE(btn.text().isEmpty());
    btn.show();
    // Two pixels wider on each side, so that the shifted copy of an embossed caption is counted
    // too.
    const QRect rc = btn.GetCaptionRect().adjusted(-2, -2, 2, 2);
    EXPECT_GT(CountColor(btn.grab().toImage(), rc, 0xFF0000), 0);
    btn.setEnabled(false);
    const QImage disabled = btn.grab().toImage();
    EXPECT_EQ(CountColor(disabled, rc, 0xFF0000), 0);
    EXPECT_GT(CountColor(disabled, rc, btn.palette().color(QPalette::Light).rgb()), 0);
    btn.setEnabled(true);
    EXPECT_GT(CountColor(btn.grab().toImage(), rc, 0xFF0000), 0);

    // Under the mouse the caption takes the hover colour.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&btn, &enter);
    ASSERT_TRUE(btn.IsHover());
    const QImage hover = btn.grab().toImage();
    EXPECT_EQ(CountColor(hover, rc, 0xFF0000), 0);
    EXPECT_GT(CountColor(hover, rc, 0x00FF00), 0);
}

TEST(SkinBitmaps, KeyColourIsTransparentAndUnknownNumbersAreNull)
{
    // The plain image keeps the key colour in its top right corner, while GetBitmap turns that
    // same pixel transparent and leaves others opaque.
    const QImage skin = vskin::GetBitmapImage(vskin::IDB_SKIN);
    EXPECT_EQ(skin.size(), QSize(99, 92));
    EXPECT_EQ(skin.pixel(98, 0) & 0xFFFFFF, 0xFF00FFu);
    const QImage shown = vskin::GetBitmap(vskin::IDB_SKIN).toImage();
    EXPECT_EQ(qAlpha(shown.pixel(98, 0)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(2, 2)), 255);
    EXPECT_TRUE(vskin::GetBitmap(65000).isNull());
    EXPECT_EQ(vskin::GetBitmapImage(vskin::IDB_FACE_RED).size(), QSize(100, 98));
    EXPECT_EQ(vskin::GetBitmapImage(vskin::IDB_NO_PICTURE).size(), QSize(273, 219));
}

} // namespace
