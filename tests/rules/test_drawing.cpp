// Drawing of the figures over a video frame: fills and outlines by state, labels and their boxes,
// figures that draw nothing, and the label side towards the picture centre.
#include "DrawFigure.h"
#include "RsGlobals.h"
#include "rules_test_util.h"

#include <vplat/pixel.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <limits>

namespace {

VcaPolygon Poly(std::initializer_list<std::pair<float, float>> pts)
{
    VcaPolygon p{};
    for (auto [x, y] : pts)
        p.Points[p.PointNum++] = VcaPoint{x, y};
    return p;
}

struct Frame {
    Frame() : image(352, 288, QImage::Format_RGB32)
    {
        g_dwDevType = 70;
        std::memset(g_byVcaAbility, 0, sizeof g_byVcaAbility);
        image.fill(QColor(128, 128, 128));
    }
    ~Frame() { g_dwDevType = 0; }
    QColor At(int x, int y) const { return QColor(image.pixel(x, y)); }
    QImage image;
};

} // namespace

TEST(FigureDrawing, RegionsLinesBoxesAndLabels)
{
    Frame frame;
    CDrawFigure fig;
    VcaPolygon current = Poly({{0.1f, 0.1f}, {0.45f, 0.1f}, {0.45f, 0.45f}, {0.1f, 0.45f}});
    VcaPolygon other = Poly({{0.6f, 0.6f}, {0.9f, 0.6f}, {0.75f, 0.9f}});
    VcaPolygon two = Poly({{0.6f, 0.1f}, {0.9f, 0.1f}});
    struct LineRule {
        VcaLine line;
        std::uint32_t direction;
    } lineRule{{{0.55f, 0.3f}, {0.95f, 0.4f}}, 0};
    VcaLine dot{{0.5f, 0.5f}, {0.5f, 0.5f}};
    VcaSizeFilter filter{};
    filter.MaxRect = VcaRect{0.2f, 0.6f, 0.2f, 0.25f};
    filter.MinRect = VcaRect{0.25f, 0.65f, 0.05f, 0.05f};
    {
        QPainter p(&frame.image);
        fig.DrawRuleRegion(p, 0, &current, true);
        fig.DrawRuleRegion(p, 1, &other, false);
        fig.DrawRuleRegion(p, 2, &two, false);
        fig.DrawLine(p, 3, &lineRule.line, false);
        fig.DrawLine(p, 4, &dot, false);
        fig.DrawSizeFilter(p, 0, &filter, true);
    }
    frame.image.save(rulestest::GrabDir() + QStringLiteral("/rules-figures.png"));
    // The current rule's region is filled red, another rule's blue, translucent over the frame.
    const QColor inCurrent = frame.At(80, 80), inOther = frame.At(264, 200);
    EXPECT_GT(inCurrent.red(), inCurrent.blue());
    EXPECT_GT(inOther.blue(), inOther.red());
    EXPECT_NE(inCurrent, QColor(128, 128, 128));
    // Nothing for two points, nothing for a line on one pixel.
    EXPECT_EQ(frame.At(264, 29), QColor(128, 128, 128));
    EXPECT_TRUE(fig.m_rcRuleLabel[2].isNull());
    EXPECT_TRUE(fig.m_rcRuleLabel[4].isNull());
    // Labels: region point 0 in the top left quarter opens to the bottom right; the line start.
    EXPECT_EQ(fig.m_rcRuleLabel[0], QRect(35, 28, 20, 20));
    EXPECT_FALSE(fig.m_rcRuleLabel[3].isNull());
    EXPECT_FALSE(fig.m_rcMaxLabel[0].isNull());
    EXPECT_FALSE(fig.m_rcMinLabel[0].isNull());
    // A label at x = 176 extends to the left.
    EXPECT_EQ(fig.GetLabelRect(VcaPoint{0.5f, 0.1f}).left(), 156);
    // A zero box gets no label: its earlier box stays.
    fig.m_rcMinLabel[1] = QRect(1, 1, 20, 20);
    VcaSizeFilter empty{};
    {
        QPainter p(&frame.image);
        fig.DrawSizeFilter(p, 1, &empty, true);
    }
    EXPECT_EQ(fig.m_rcMinLabel[1], QRect(1, 1, 20, 20));
}

// Figures of a device or a rule file with coordinates no picture has (no number, infinite, far
// outside) draw nothing on the frame and give bounded pixels: converting such a value to int is
// undefined, which the sanitizer build stops at.
TEST(FigureDrawing, CoordinatesOutsideAnyPictureGiveBoundedPixels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Frame frame;
    CDrawFigure fig;
    VcaPolygon region = Poly({{1e30f, nan}, {-1e30f, 0.5f}, {inf, -inf}, {0.5f, 1e30f}});
    struct LineRule {   // a line rule: its line, then its direction
        VcaLine line;
        std::uint32_t direction;
    } lineRule{{{nan, 1e30f}, {-inf, 0.5f}}, 0};
    VcaSizeFilter filter{};
    filter.MaxRect = VcaRect{-1e30f, nan, 1e30f, inf};
    filter.MinRect = VcaRect{1e30f, 1e30f, -inf, 1e30f};
    {
        QPainter p(&frame.image);
        fig.DrawRuleRegion(p, 0, &region, true);
        fig.DrawLine(p, 1, &lineRule.line, false);
        fig.DrawSizeFilter(p, 0, &filter, true);
    }
    EXPECT_EQ(CDrawFigure::ToPixels(VcaPoint{1e30f, nan}), QPoint(vpic::kMaxPixel, 0));
    EXPECT_EQ(CDrawFigure::ToPixels(VcaPoint{-inf, -1e30f}), QPoint(-vpic::kMaxPixel, -vpic::kMaxPixel));
    EXPECT_EQ(fig.GetLabelRect(VcaPoint{1e30f, nan}), QRect(vpic::kMaxPixel - 20, 0, 20, 20));
}

TEST(FigureDrawing, PolygonsBeingDrawnAreCheckedAtEachRepaint)
{
    Frame frame;
    CDrawFigure fig;
    VcaPolygon region{};
    fig.OnBnClickedBtnDrawunrule(0, &region);
    // Three points and a crossing fourth: the repaint removes the fourth and fills nothing.
    fig.OnLButtonDownDrawUnRule(35, 29, &region);
    fig.OnLButtonDownDrawUnRule(176, 29, &region);
    fig.OnLButtonDownDrawUnRule(176, 144, &region);
    fig.OnLButtonDownDrawUnRule(100, 0, &region);
    {
        QPainter p(&frame.image);
        fig.DrawRuleRegion(p, 0, &region, true);
    }
    EXPECT_EQ(region.PointNum, 3u);
    EXPECT_FALSE(fig.m_bRegionClosed);
    // Closed by the right button: filled at the next repaint.
    fig.ClosePolygon(&region, CDrawFigure::KIND_REGION);
    {
        QPainter p(&frame.image);
        fig.DrawRuleRegion(p, 0, &region, true);
    }
    EXPECT_TRUE(fig.m_bRegionClosed);
    EXPECT_FALSE(fig.m_rcRuleLabel[0].isNull());
}
