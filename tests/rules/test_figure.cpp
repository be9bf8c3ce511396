// The figure editor as pure logic: normalisation, the line slope rule, polygon clicks, closing,
// crossing and collinearity, size boxes, the full-window figure, selection, moving and deleting.
#include "DrawFigure.h"
#include "RsGlobals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct DeviceFacts {
    DeviceFacts(std::uint32_t type, int w, int h)
    {
        g_dwDevType = type;
        g_nStreamWidth = w;
        g_nStreamHeight = h;
        std::memset(g_byVcaAbility, 0, sizeof g_byVcaAbility);
    }
    ~DeviceFacts()
    {
        g_dwDevType = 0;
        g_nStreamWidth = 352;
        g_nStreamHeight = 288;
    }
};

VcaPolygon Poly(std::initializer_list<std::pair<float, float>> pts)
{
    VcaPolygon p{};
    for (auto [x, y] : pts)
        p.Points[p.PointNum++] = VcaPoint{x, y};
    return p;
}

} // namespace

TEST(FigureEditor, NormalisesAndClampsToTheSurface)
{
    DeviceFacts facts(70, 352, 288);
    struct Case {
        int x, y;
        float nx, ny;
    };
    const Case cases[] = {{0, 0, 0.f, 0.f}, {176, 144, 0.5f, 0.5f}, {-5, -9, 0.f, 0.f}, {400, 300, 1.f, 1.f}, {352, 288, 1.f, 1.f}};
    for (const Case& c : cases) {
        const VcaPoint p = CDrawFigure::ClampPointToPicture(c.x, c.y);
        EXPECT_FLOAT_EQ(p.fX, c.nx) << c.x;
        EXPECT_FLOAT_EQ(p.fY, c.ny) << c.y;
    }
    EXPECT_DOUBLE_EQ(CDrawFigure::SurfaceHeight(), 288.0);
    // A face analysis server with a 16:9 stream: the surface is 198 pixels high.
    DeviceFacts server(177, 1920, 1080);
    EXPECT_EQ(int(CDrawFigure::SurfaceHeight()), 198);
    EXPECT_FLOAT_EQ(CDrawFigure::ClampPointToPicture(10, 198).fY, 1.f);
}

TEST(FigureEditor, LineSlopeRule)
{
    DeviceFacts facts(70, 352, 288);
    struct Case {
        int x0, y0, x1, y1;
        float endY;
        bool free;
    };
    const Case cases[] = {
        {10, 100, 200, 100, 100 / 288.f - 0.007f, false},   // level: tilted upwards
        {10, 100, 200, 101, 100 / 288.f + 0.007f, false},   // slightly down: pushed down
        {10, 0, 200, 0, -0.007f, false},                    // on the top edge: ends above it
        {10, 100, 200, 200, 200 / 288.f, false},            // steep enough: unchanged
        {10, 100, 200, 100, 100 / 288.f, true},             // free line keeps its click
    };
    for (const Case& c : cases) {
        CDrawFigure fig;
        VcaLine line{};
        fig.OnBnClickedBtnDrawline(0, &line);
        if (c.free) {
            fig.OnLButtonDownDrawFreeLine(c.x0, c.y0, &line);
            fig.OnLButtonDownDrawFreeLine(c.x1, c.y1, &line);
        } else {
            fig.OnLButtonDownDrawLine(c.x0, c.y0, &line);
            fig.OnLButtonDownDrawLine(c.x1, c.y1, &line);
        }
        EXPECT_NEAR(line.End.fY, c.endY, 1e-6) << c.y0 << " " << c.y1;
        EXPECT_TRUE(fig.m_bLineNew);
    }
    // A move while the line waits for its end follows the mouse with the slope rule.
    CDrawFigure fig;
    VcaLine line{};
    fig.OnBnClickedBtnDrawline(0, &line);
    fig.OnLButtonDownDrawLine(10, 50, &line);
    fig.OnMouseMoveDrawLine(300, 50, &line);
    EXPECT_NEAR(line.End.fY, 50 / 288.f - 0.007f, 1e-6);
    EXPECT_FLOAT_EQ(line.End.fX, 300 / 352.f);
    fig.OnMouseMoveDrawLine(10, 10, nullptr); // null target: nothing
}

TEST(FigureEditor, PolygonClicksAndRepaintChecks)
{
    DeviceFacts facts(70, 352, 288);
    CDrawFigure fig;
    VcaPolygon p{};
    p.PointNum = 7;
    fig.OnBnClickedBtnDrawunrule(0, &p);
    EXPECT_EQ(p.PointNum, 0u);
    EXPECT_TRUE(fig.m_bDrawRegion);
    fig.OnLButtonDownDrawUnRule(10, 10, &p);
    fig.OnLButtonDownDrawUnRule(10, 10, &p); // on top of the last point
    EXPECT_EQ(p.PointNum, 1u);
    EXPECT_FLOAT_EQ(p.Points[1].fX, p.Points[0].fX); // the moving next point
    fig.OnMouseMoveDrawUnRule(100, 20, &p);
    EXPECT_FLOAT_EQ(p.Points[1].fX, 100 / 352.f);
    EXPECT_EQ(p.PointNum, 1u);

    // Right click on two points does nothing.
    fig.OnLButtonDownDrawUnRule(100, 10, &p);
    fig.ClosePolygon(&p, CDrawFigure::KIND_REGION);
    EXPECT_FALSE(fig.m_bRegionClosed);

    // A fourth point whose edge crosses the first edge is removed at the repaint.
    VcaPolygon cross = Poly({{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}, {0.3f, 0.0f}});
    bool closed = false;
    EXPECT_FALSE(CDrawFigure::CheckDrawnPolygon(cross, closed));
    EXPECT_EQ(cross.PointNum, 3u);
    EXPECT_FALSE(closed);

    // Three collinear points are discarded when closed.
    VcaPolygon line3 = Poly({{0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}});
    closed = true;
    EXPECT_FALSE(CDrawFigure::CheckDrawnPolygon(line3, closed));
    EXPECT_EQ(line3.PointNum, 0u);
    EXPECT_FALSE(closed);

    // A closing edge through an inner edge empties the polygon.
    VcaPolygon bow = Poly({{0.5f, 0.1f}, {0.9f, 0.3f}, {0.5f, 0.5f}, {0.9f, 0.7f}});
    EXPECT_FALSE(CDrawFigure::IsPolygonSelfCrossing(bow));
    EXPECT_TRUE(CDrawFigure::IsClosingEdgeCrossing(bow));
    closed = true;
    EXPECT_FALSE(CDrawFigure::CheckDrawnPolygon(bow, closed));
    EXPECT_EQ(bow.PointNum, 0u);

    // Ten valid points close and fill by themselves; an eleventh click adds nothing.
    CDrawFigure ten;
    VcaPolygon circle{};
    ten.OnBnClickedBtnDrawunrule(0, &circle);
    const int xs[10] = {176, 250, 300, 300, 250, 176, 100, 50, 50, 100};
    const int ys[10] = {20, 40, 100, 190, 260, 270, 260, 190, 100, 40};
    for (int i = 0; i < 10; ++i)
        ten.OnLButtonDownDrawUnRule(xs[i], ys[i], &circle);
    ten.OnLButtonDownDrawUnRule(176, 150, &circle);
    EXPECT_EQ(circle.PointNum, 10u);
    EXPECT_TRUE(CDrawFigure::CheckDrawnPolygon(circle, ten.m_bRegionClosed));
    EXPECT_TRUE(ten.m_bRegionClosed);
    ten.OnLButtonDownDrawUnRule(176, 150, &circle); // closed: ignored
    EXPECT_EQ(circle.PointNum, 10u);

    // A device count beyond the array is bounded.
    VcaPolygon wild{};
    wild.PointNum = 4000000000u;
    EXPECT_EQ(PointCount(wild), 10u);
}

TEST(FigureEditor, CrossingAndCollinearity)
{
    struct Case {
        VcaPoint a, b, c, d;
        bool cross;
    };
    const Case cases[] = {
        {{0, 0}, {1, 1}, {0, 1}, {1, 0}, true},
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
        {{0, 0}, {1, 1}, {1, 1}, {2, 0}, false}, // a shared end alone is no crossing
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, true}, // on one line: zero counts as positive
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDrawFigure::IsSegmentsCross(c.a, c.b, c.c, c.d), c.cross);
    EXPECT_TRUE(CDrawFigure::IsPointsCollinear(Poly({{0.2f, 0.1f}, {0.2f, 0.5f}, {0.2f, 0.9f}})));
    EXPECT_TRUE(CDrawFigure::IsPointsCollinear(Poly({{0.1f, 0.4f}, {0.5f, 0.4f}, {0.9f, 0.4f}})));
    EXPECT_FALSE(CDrawFigure::IsPointsCollinear(Poly({{0.1f, 0.4f}, {0.5f, 0.4f}, {0.9f, 0.5f}})));
    EXPECT_FALSE(CDrawFigure::IsPointsCollinear(Poly({{0.1f, 0.1f}, {0.5f, 0.5f}, {0.9f, 0.1f}})));
    EXPECT_TRUE(CDrawFigure::CheckPolygonClosable(Poly({{0.1f, 0.1f}, {0.5f, 0.5f}, {0.9f, 0.1f}})));
}

TEST(FigureEditor, RectanglesSizeBoxesAndTheFullWindow)
{
    DeviceFacts facts(70, 352, 288);
    CDrawFigure fig;
    VcaPolygon rect{};
    fig.OnBnClickedBtnDrawrectangle(0, &rect);
    fig.OnLButtonDownDrawRect(200, 200, &rect);
    fig.OnMouseMoveDrawRect(100, 100, &rect); // any direction
    fig.OnLButtonDownDrawRect(100, 100, &rect);
    ASSERT_EQ(rect.PointNum, 4u);
    EXPECT_FLOAT_EQ(rect.Points[1].fX, 200 / 352.f);
    EXPECT_FLOAT_EQ(rect.Points[1].fY, 100 / 288.f);
    EXPECT_FLOAT_EQ(rect.Points[3].fX, 100 / 352.f);
    EXPECT_TRUE(fig.m_bRectNew);

    VcaRect box{};
    fig.OnBnClickedBtnDrawMaxsize(0, &box);
    fig.OnLButtonDownDrawMaxSize(100, 100, &box);
    fig.OnMouseMoveDrawMaxSize(50, 150, &box); // up-left of the corner: no change
    EXPECT_FLOAT_EQ(box.fWidth, 0.f);
    fig.OnLButtonDownDrawMaxSize(50, 150, &box); // ignored, still in progress
    EXPECT_FALSE(fig.m_bMaxSizeNew);
    fig.OnLButtonDownDrawMaxSize(176, 244, &box);
    EXPECT_TRUE(fig.m_bMaxSizeNew);
    EXPECT_FLOAT_EQ(box.fWidth, 76 / 352.f);
    EXPECT_FLOAT_EQ(box.fHeight, 144 / 288.f);

    VcaPolygon full{};
    const float expect[4][2] = {{0.375f, 0.625f}, {0.25f, 0.75f}, {0.125f, 0.875f}, {0.f, 0.997f}};
    for (int s = 0; s < 4; ++s) {
        fig.OnDrawFullWndTimer(s, &full);
        EXPECT_FLOAT_EQ(full.Points[0].fX, expect[s][0]);
        EXPECT_FLOAT_EQ(full.Points[2].fY, expect[s][1]);
    }
}

TEST(FigureEditor, SelectMoveAndDelete)
{
    DeviceFacts facts(70, 352, 288);
    CDrawFigure fig;
    VcaLine line{{0.1f, 0.1f}, {0.3f, 0.2f}};
    VcaPolygon region = Poly({{0.5f, 0.5f}, {0.9f, 0.5f}, {0.9f, 0.9f}});
    VcaSizeFilter filter{};
    filter.MaxRect = VcaRect{0.6f, 0.1f, 0.3f, 0.2f};
    VcaEnterRegion enter{};
    MaskRegionList masks{};
    masks.Regions[2].Enable = 1;
    masks.Regions[2].Polygon = Poly({{0.1f, 0.6f}, {0.2f, 0.6f}, {0.2f, 0.7f}});
    fig.m_rcRuleLabel[1] = QRect(10, 10, 20, 12);
    fig.m_rcMaxLabel[1] = QRect(200, 10, 20, 12);
    fig.m_rcMaskLabel[2] = QRect(40, 180, 20, 12);

    struct Sel {
        int x, y, rule, kind, mask;
    };
    const Sel sels[] = {{15, 15, 1, CDrawFigure::SEL_RULE, -1}, {15, 15, 0, CDrawFigure::SEL_NONE, -1},
                        {205, 15, 1, CDrawFigure::SEL_MAX, -1}, {45, 185, 1, CDrawFigure::SEL_MASK, 2},
                        {300, 280, 1, CDrawFigure::SEL_NONE, -1}, {30, 15, 1, CDrawFigure::SEL_NONE, -1}};
    for (const Sel& s : sels) {
        fig.SelectFigureAtPoint(s.x, s.y, s.rule);
        EXPECT_EQ(fig.m_nSelFigure, s.kind) << s.x << "," << s.y;
        EXPECT_EQ(fig.m_nSelMask, s.mask) << s.x << "," << s.y;
    }

    // Dragging the line far left stops it at 0; far right stops its far end at 0.999.
    fig.SelectFigureAtPoint(15, 15, 1);
    fig.SetMoveStartPoint(100, 100);
    fig.OnMouseMoveMoveFigure(0, 100, 1, &line, &region, &filter, &enter.Polygon, &masks);
    EXPECT_FLOAT_EQ(line.Start.fX, 0.f);
    EXPECT_NEAR(line.End.fX, 0.2f, 1e-6);
    fig.OnMouseMoveMoveFigure(352, 100, 1, &line, &region, &filter, &enter.Polygon, &masks);
    EXPECT_NEAR(line.End.fX, 0.999f, 1e-6);
    // A region type moves the polygon instead; another type moves nothing.
    fig.SetMoveStartPoint(100, 288);
    fig.OnMouseMoveMoveFigure(100, 0, 2, &line, &region, &filter, &enter.Polygon, &masks);
    EXPECT_NEAR(region.Points[0].fY, 0.f, 1e-6);
    EXPECT_NEAR(region.Points[2].fY, 0.4f, 1e-6);
    const VcaPolygon before = region;
    fig.OnMouseMoveMoveFigure(100, 100, 0x100000, &line, &region, &filter, &enter.Polygon, &masks);
    EXPECT_EQ(std::memcmp(&before, &region, sizeof region), 0);

    // Deleting the selected mask region disables and empties it.
    fig.SelectFigureAtPoint(45, 185, 1);
    fig.DeleteCurFigure(2, &line, &region, &filter, &enter.Polygon, &masks);
    EXPECT_EQ(masks.Regions[2].Enable, 0);
    EXPECT_EQ(masks.Regions[2].Polygon.PointNum, 0u);
    EXPECT_EQ(fig.m_nSelFigure, CDrawFigure::SEL_NONE);
    EXPECT_EQ(fig.m_nSelMask, 2);
    // Deleting the maximum box zeroes only it.
    fig.SelectFigureAtPoint(205, 15, 1);
    fig.DeleteCurFigure(2, &line, &region, &filter, &enter.Polygon, &masks);
    EXPECT_FLOAT_EQ(filter.MaxRect.fWidth, 0.f);
    EXPECT_NE(region.PointNum, 0u);
}
