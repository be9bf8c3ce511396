#include <gtest/gtest.h>
#include "vplat/picture.h"

#include <QPainter>

namespace {

QImage Sample()
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, 20, 30, Qt::blue);
    return img;
}

TEST(PlatPicture, EncodeDecodeAndSize)
{
    const QImage img = Sample();
    const QByteArray bmp = vpic::EncodeBmp(img);
    ASSERT_TRUE(bmp.startsWith("BM"));
    const QImage back = vpic::Decode(bmp.constData(), bmp.size());
    ASSERT_EQ(back.size(), img.size());
    EXPECT_EQ(back.pixel(5, 5), img.pixel(5, 5));
    EXPECT_EQ(back.pixel(35, 5), img.pixel(35, 5));

    const QByteArray jpg = vpic::EncodeJpeg(img, 80);
    ASSERT_TRUE(jpg.startsWith("\xFF\xD8"));
    int w = -1, h = -1;
    EXPECT_TRUE(vpic::GetSize(jpg.constData(), jpg.size(), &w, &h));
    EXPECT_EQ(QSize(w, h), img.size());
    EXPECT_EQ(vpic::Decode(jpg.constData(), jpg.size()).size(), img.size());

    const char junk[] = "no picture here";
    EXPECT_TRUE(vpic::GetSize(junk, sizeof(junk), &w, &h));
    EXPECT_EQ(QSize(w, h), QSize(0, 0));
    EXPECT_FALSE(vpic::GetSize(nullptr, 0, &w, &h));
    EXPECT_TRUE(vpic::Decode(junk, sizeof(junk)).isNull());
    EXPECT_TRUE(vpic::EncodeJpeg(QImage()).isEmpty());

    EXPECT_EQ(vpic::Thumbnail(img, 16, 9).size(), QSize(16, 9));
    EXPECT_TRUE(vpic::Thumbnail(img, 0, 9).isNull());
}

TEST(PlatPicture, ClampAndCrop)
{
    const QSize size(40, 30);
    struct Case { QRect in; QRect out; };
    const Case cases[] = {
        {QRect(5, 5, 10, 10), QRect(5, 5, 10, 10)},
        {QRect(-5, -5, 10, 10), QRect(0, 0, 5, 5)},
        {QRect(35, 25, 10, 10), QRect(35, 25, 5, 5)},
        {QRect(50, 50, 10, 10), QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vpic::ClampRect(c.in, size), c.out);

    const QImage img = Sample();
    const QImage part = vpic::Crop(img, QRect(15, -10, 100, 20));
    ASSERT_EQ(part.size(), QSize(25, 10));
    EXPECT_EQ(part.pixel(0, 0), img.pixel(15, 0));   // blue half
    EXPECT_EQ(part.pixel(24, 9), img.pixel(39, 9));  // white half
    EXPECT_TRUE(vpic::Crop(img, QRect(100, 100, 5, 5)).isNull());
}

TEST(PlatPicture, DrawRectOutlinesInsideTheClampedRectangle)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    vpic::DrawRect(img, QRect(10, 10, 10, 10), Qt::red, 2);
    const QRgb red = QColor(Qt::red).rgb(), white = QColor(Qt::white).rgb();
    EXPECT_EQ(img.pixel(10, 10), red);
    EXPECT_EQ(img.pixel(11, 15), red);
    EXPECT_EQ(img.pixel(19, 19), red);
    EXPECT_EQ(img.pixel(15, 15), white);  // inside stays
    EXPECT_EQ(img.pixel(9, 9), white);    // outside stays
    EXPECT_EQ(img.pixel(20, 20), white);

    // Partly outside: drawn on the clamped part, no crash.
    vpic::DrawRect(img, QRect(30, 20, 50, 50), Qt::blue, 3);
    EXPECT_EQ(img.pixel(39, 29), QColor(Qt::blue).rgb());
}

} // namespace
