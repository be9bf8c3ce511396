/*
 * Turns mouse positions into lines, polygons and size boxes stored as fractions of the picture,
 * checks their shape, moves or deletes the selected one, and paints them. The figures belong to
 * the caller and come in with each call; the object keeps tool flags, the selection and the label
 * rectangles. A tool button arms a flag, clicks place points, mouse moves update a preview, and
 * painting or CheckDrawnPolygon cuts crossings and settles whether a polygon closes. Painting also
 * records the labels that SelectFigureAtPoint tests, so a figure must have been painted before it
 * can be picked. SetMoveStartPoint has to come before the first OnMouseMoveMoveFigure of a drag.
 */
#include "DrawFigure.h"
#include "Predicates.h"
#include "RsGlobals.h"

#include <vplat/pixel.h>

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Smallest height difference, as a fraction of the picture, that SlopeRule leaves between the ends
// of a line.
constexpr float kLevelStep = 0.007f;
// A click no further than this from the last point on both axes counts as the same point.
constexpr float kSamePoint = 0.0001f;
// Highest coordinate a figure can be dragged to, just inside the picture's edge at 1.
constexpr double kMoveHigh = 0.999;

VcaPoint Sub(const VcaPoint& a, const VcaPoint& b) { return VcaPoint{a.fX - b.fX, a.fY - b.fY}; }
// The sign tells on which side of a the vector b lies. The products are taken in double, as the
// coordinates are close together floats.
double Cross(const VcaPoint& a, const VcaPoint& b) { return double(a.fX) * b.fY - double(a.fY) * b.fX; }
// Zero counts as positive, so segments that merely touch can be reported as crossing.
bool SameSign(double a, double b) { return (a >= 0 && b >= 0) || (a < 0 && b < 0); }

} // namespace

CDrawFigure::CDrawFigure() = default;
CDrawFigure::~CDrawFigure() = default;

void CDrawFigure::NullTarget(const char* operation, const char* parameter)
{
    OutputDebugTrace(QStringLiteral("CDrawFigure::%1 %2 is NULL! ").arg(QLatin1String(operation), QLatin1String(parameter)));
}

double CDrawFigure::SurfaceHeight()
{
    // On these devices the surface takes the shape of the stream: 1280x720 gives 9/16 of
    // kSurfaceWidth. A stream size that is zero or negative is replaced by 352x288, which also
    // keeps the division defined. Other devices use a fixed 288.
    if (g_dwDevType == 177 || g_dwDevType == 36 || g_byVcaAbility[13]) {
        const int w = g_nStreamWidth > 0 ? g_nStreamWidth : 352;
        const int h = g_nStreamHeight > 0 ? g_nStreamHeight : 288;
        return kSurfaceWidth / (w * 1.0 / h);
    }
    return 288.0;
}

VcaPoint CDrawFigure::ClampPointToPicture(int x, int y)
{
    const double h = SurfaceHeight();
    // The height can have a fraction, so a y below the picture is set to the whole part and the
    // result never exceeds 1. With a height of 288, y = 144 gives 0.5 and y = 300 gives 1.
    const int maxY = int(h);
    if (x < 0)
        x = 0;
    if (x > kSurfaceWidth)
        x = kSurfaceWidth;
    if (y < 0)
        y = 0;
    if (y > h)
        y = maxY;
    return VcaPoint{float(x / double(kSurfaceWidth)), float(y / h)};
}

bool CDrawFigure::IsLineType(std::uint32_t t)
{
    return t == 1 || t == 1024;
}

bool CDrawFigure::IsRegionType(std::uint32_t t)
{
    // Whole values are compared, not bits: 17 is an entry of its own, and a combination such as 6
    // is not found.
    static const std::uint32_t kTypes[] = {2,    4,    8,    16,   17,   18,     19,         20,         22,
                                           23,   24,   32,   35,   64,   128,    256,        512,        2048,
                                           4096, 8192, 16384, 0x10000000u, 0x20000000u, 0x40000000u, 0x80000000u};
    return std::find(std::begin(kTypes), std::end(kTypes), t) != std::end(kTypes);
}

// Resets the tools that draw a rule's own figures; the flags of the enter and mask tools stay as
// they are.
void CDrawFigure::ResetDrawState()
{
    m_bMaxSizeNew = m_bMinSizeNew = m_bLineNew = m_bRectNew = false;
    m_bDrawRegion = m_bRegionClosed = false;
}

void CDrawFigure::EndDrawing()
{
    m_bMaxSizeNew = m_bMinSizeNew = m_bLineNew = m_bRectNew = false;
    m_bDrawRegion = m_bDrawEnter = m_bDrawMask = false;
    // ClickPolygon and MovePolygonPoint ignore a closed polygon, so late mouse events can no
    // longer add points. Lines and boxes have no such flag: for them a false New flag means the
    // first click is placed, so their handlers may be called only while their tool is on.
    m_bRegionClosed = m_bEnterClosed = m_bMaskClosed = true;
}

// Flag 1 ends the tool instead of starting it: a polygon with three points or more is closed, a
// shorter one dropped; a line, rectangle or box half-way through (first click placed) is dropped.
void CDrawFigure::EndPolygonTool(VcaPolygon* p, bool& drawing, bool& closed)
{
    if (p && drawing && !closed) {
        if (PointCount(*p) > 2)
            closed = true;
        else
            p->PointNum = 0;
    }
    drawing = false;
}

void CDrawFigure::OnBnClickedBtnDrawMaxsize(int flag, VcaRect* rect)
{
    if (!rect)
        return NullTarget("OnBnClickedBtnDrawMaxsize", "pMaxSizeRect");
    if (flag == 1) {
        // The New flag is true while the tool waits for a first click, which includes the time
        // after a finished box, so a finished box survives. When it is false, because only one
        // corner is placed or another tool has taken over, the box is emptied.
        if (!m_bMaxSizeNew)
            *rect = VcaRect{};
        m_bMaxSizeNew = false;
        return;
    }
    // The old box stays until the first click replaces it. The other rule tools are switched off,
    // as just one of them may take the clicks.
    m_bMaxSizeNew = true;
    m_bMinSizeNew = m_bLineNew = m_bRectNew = m_bDrawRegion = m_bRegionClosed = false;
}

void CDrawFigure::OnBnClickedBtnDrawMinsize(int flag, VcaRect* rect)
{
    if (flag == 1) {
        // Only the clearing step needs the box, so a null pointer is accepted here and when the
        // tool starts.
        if (!m_bMinSizeNew && rect)
            *rect = VcaRect{};
        m_bMinSizeNew = false;
        return;
    }
    m_bMinSizeNew = true;
    m_bMaxSizeNew = m_bLineNew = m_bRectNew = m_bDrawRegion = m_bRegionClosed = false;
}

void CDrawFigure::OnBnClickedBtnDrawunrule(int flag, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnBnClickedBtnDrawunrule", "pstruRuleRegion");
    if (flag == 1)
        return EndPolygonTool(p, m_bDrawRegion, m_bRegionClosed);
    // The closed flag has to be reset with the start, or ClickPolygon would refuse every point of
    // the new polygon.
    m_bDrawRegion = true;
    m_bMaxSizeNew = m_bMinSizeNew = m_bLineNew = m_bRectNew = m_bRegionClosed = false;
    p->PointNum = 0;
}

void CDrawFigure::OnBnClickedBtnDrawline(int flag, VcaLine* line)
{
    if (!line)
        return NullTarget("OnBnClickedBtnDrawline", "pstruTraPlane");
    if (flag == 1) {
        if (!m_bLineNew)
            *line = VcaLine{};
        m_bLineNew = false;
        return;
    }
    // Unlike the polygon tools, this leaves the old line in place until the first click overwrites
    // both ends.
    m_bLineNew = true;
    m_bMaxSizeNew = m_bMinSizeNew = m_bRectNew = m_bDrawRegion = m_bRegionClosed = false;
}

void CDrawFigure::OnBnClickedBtnDrawrectangle(int flag, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnBnClickedBtnDrawrectangle", "pstruRuleRegion");
    if (flag == 1) {
        if (!m_bRectNew)
            p->PointNum = 0;
        m_bRectNew = false;
        return;
    }
    // The rectangle is stored in the same kind of polygon as a free region, so the old points are
    // dropped at once by setting the count to 0.
    m_bRectNew = true;
    m_bMaxSizeNew = m_bMinSizeNew = m_bLineNew = m_bDrawRegion = m_bRegionClosed = false;
    p->PointNum = 0;
}

void CDrawFigure::OnBnClickedBtnDrawEnterReg(int flag, VcaPolygon* p)
{
    if (flag == 1)
        return EndPolygonTool(p, m_bDrawEnter, m_bEnterClosed);
    // The enter and mask tools have flags of their own and leave those of the rule tools
    // untouched.
    m_bDrawEnter = true;
    m_bEnterClosed = false;
    if (p)
        p->PointNum = 0;
}

void CDrawFigure::OnBnClickedBtnDrawMaskReg(int flag, VcaPolygon* p)
{
    if (flag == 1)
        return EndPolygonTool(p, m_bDrawMask, m_bMaskClosed);
    m_bDrawMask = true;
    m_bMaskClosed = false;
    if (p)
        p->PointNum = 0;
}

void CDrawFigure::SlopeRule(VcaLine& line)
{
    // Keeps a line from being level by moving its end. Start 0.5 and end 0.503 give an end of
    // 0.507; two equal heights count as the upward case and give 0.493.
    const float d = line.End.fY - line.Start.fY;
    if (std::fabs(d) < kLevelStep)
        line.End.fY = d > 0 ? line.Start.fY + kLevelStep : line.Start.fY - kLevelStep;
}

void CDrawFigure::OnLButtonDownDrawLine(int x, int y, VcaLine* line)
{
    if (!line)
        return NullTarget("OnLButtonDownDrawLine", "pstruTraPlane");
    const VcaPoint p = ClampPointToPicture(x, y);
    // The first click puts both ends on one point, and DrawEventLine paints nothing until they
    // differ in pixels. The second click sets the end and raises the flag again, so a third click
    // starts a new line.
    if (m_bLineNew) {
        line->Start = line->End = p;
        m_bLineNew = false;
        return;
    }
    line->End = p;
    m_bLineNew = true;
    SlopeRule(*line);
}

// Takes the same two clicks as OnLButtonDownDrawLine but without SlopeRule, so the line may be
// exactly level.
void CDrawFigure::OnLButtonDownDrawFreeLine(int x, int y, VcaLine* line)
{
    if (!line)
        return NullTarget("OnLButtonDownDrawLine", "pstruTraPlane");
    const VcaPoint p = ClampPointToPicture(x, y);
    if (m_bLineNew) {
        line->Start = line->End = p;
        m_bLineNew = false;
        return;
    }
    line->End = p;
    m_bLineNew = true;
}

void CDrawFigure::OnMouseMoveDrawLine(int x, int y, VcaLine* line)
{
    if (!line)
        return NullTarget("OnMouseMoveDrawLine", "pstruTraPlane");
    // No line is half-way through, so moving the mouse must not bend the finished one.
    if (m_bLineNew)
        return;
    line->End = ClampPointToPicture(x, y);
    // Applied during the move as well, so the preview shows the line that the second click will
    // store.
    SlopeRule(*line);
}

void CDrawFigure::OnLButtonDownDrawRect(int x, int y, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnLButtonDownDrawRect", "pstruRuleRegion");
    const VcaPoint c = ClampPointToPicture(x, y);
    // The first click sets all four corners to one point, which gives the preview a valid polygon
    // without area.
    if (m_bRectNew) {
        p->PointNum = 4;
        for (int i = 0; i < 4; ++i)
            p->Points[i] = c;
        m_bRectNew = false;
        return;
    }
    p->PointNum = 4;
    // The corners go round the rectangle so that its edges do not cross. Clicks at (0.2, 0.3) and
    // (0.6, 0.8) give (0.2, 0.3), (0.2, 0.8), (0.6, 0.8), (0.6, 0.3). The second click may lie in
    // any direction from the first.
    p->Points[1] = VcaPoint{p->Points[0].fX, c.fY};
    p->Points[2] = c;
    p->Points[3] = VcaPoint{c.fX, p->Points[0].fY};
    m_bRectNew = true;
}

void CDrawFigure::OnMouseMoveDrawRect(int x, int y, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnMouseMoveDrawRect", "pstruRuleRegion");
    if (m_bRectNew)
        return;
    const VcaPoint c = ClampPointToPicture(x, y);
    p->PointNum = 4;
    p->Points[1] = VcaPoint{p->Points[0].fX, c.fY};
    p->Points[2] = c;
    p->Points[3] = VcaPoint{c.fX, p->Points[0].fY};
}

// Shared by the rule, enter and mask polygons; the caller passes the closed flag that belongs to
// its kind. Clicks on a closed or full polygon are ignored.
void CDrawFigure::ClickPolygon(int x, int y, VcaPolygon& p, bool closed)
{
    const std::uint32_t n = PointCount(p);
    if (closed || n >= std::uint32_t(kMaxPolygonPoints))
        return;
    const VcaPoint c = ClampPointToPicture(x, y);
    if (n > 0) {
        const VcaPoint& last = p.Points[n - 1];
        // Drops a repeated click on one spot, such as the second half of a double click, which
        // would add an edge without length.
        if (std::fabs(c.fX - last.fX) <= kSamePoint && std::fabs(c.fY - last.fY) <= kSamePoint)
            return;
    }
    p.Points[n] = c;
    p.PointNum = n + 1;
    // The slot behind the last counted point holds the preview point. It starts on the click
    // itself, so the preview line has no length until the mouse moves. A full polygon has no such
    // slot.
    if (n + 1 < std::uint32_t(kMaxPolygonPoints))
        p.Points[n + 1] = c;
}

void CDrawFigure::MovePolygonPoint(int x, int y, VcaPolygon& p, bool closed)
{
    const std::uint32_t n = PointCount(p);
    if (closed || n >= std::uint32_t(kMaxPolygonPoints))
        return;
    // Writes behind the counted points: the position becomes part of the polygon only when
    // ClickPolygon counts it.
    p.Points[n] = ClampPointToPicture(x, y);
}

void CDrawFigure::OnLButtonDownDrawUnRule(int x, int y, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnLButtonDownDrawUnRule", "pstruRuleRegion");
    ClickPolygon(x, y, *p, m_bRegionClosed);
}

void CDrawFigure::OnLButtonDownOnDrawEnterReg(int x, int y, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnLButtonDownOnDrawEnterReg", "pstruEnterRegion");
    ClickPolygon(x, y, *p, m_bEnterClosed);
}

void CDrawFigure::OnLButtonDownOnDrawMaskReg(int x, int y, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnLButtonDownOnDrawMaskReg", "pstruMaskRegion");
    ClickPolygon(x, y, *p, m_bMaskClosed);
}

void CDrawFigure::OnMouseMoveDrawUnRule(int x, int y, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnMouseMoveDrawUnRule", "pstruRuleRegion");
    MovePolygonPoint(x, y, *p, m_bRegionClosed);
}

void CDrawFigure::OnMouseMoveOnDrawEnterReg(int x, int y, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnMouseMoveOnDrawEnterReg", "pstruEnterRegion");
    MovePolygonPoint(x, y, *p, m_bEnterClosed);
}

void CDrawFigure::OnMouseMoveOnDrawMaskReg(int x, int y, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnMouseMoveOnDrawMaskReg", "pstruMaskRegion");
    MovePolygonPoint(x, y, *p, m_bMaskClosed);
}

void CDrawFigure::ClosePolygon(VcaPolygon* p, int kind)
{
    // Two points or fewer enclose nothing, so the polygon stays open. Otherwise only the flag is
    // set here; the shape is checked by the next DrawEditedPolygon in editing mode or by
    // CheckDrawnPolygon, and either may empty the polygon.
    if (!p || PointCount(*p) <= 2)
        return;
    if (kind == KIND_REGION)
        m_bRegionClosed = true;
    else if (kind == KIND_ENTER)
        m_bEnterClosed = true;
    else if (kind == KIND_MASK)
        m_bMaskClosed = true;
}

void CDrawFigure::OnLButtonDownDrawMaxSize(int x, int y, VcaRect* r)
{
    if (!r)
        return NullTarget("OnLButtonDownDrawMaxSize", "pMaxSizeRect");
    const VcaPoint c = ClampPointToPicture(x, y);
    // The first click is the top left corner, with no size yet.
    if (m_bMaxSizeNew) {
        *r = VcaRect{c.fX, c.fY, 0, 0};
        m_bMaxSizeNew = false;
        return;
    }
    const float w = c.fX - r->fX, h = c.fY - r->fY;
    // The second corner must not be left of or above the first. After a first click at (0.4, 0.4),
    // one at (0.3, 0.6) gives a width of -0.1 and is ignored; the tool goes on waiting for a
    // second corner.
    if (w < 0 || h < 0)
        return;
    r->fWidth = w;
    r->fHeight = h;
    m_bMaxSizeNew = true;
}

void CDrawFigure::OnLButtonDownDrawMinSize(int x, int y, VcaRect* r)
{
    if (!r)
        return NullTarget("OnLButtonDownDrawMinSize", "pMinSizeRect");
    const VcaPoint c = ClampPointToPicture(x, y);
    if (m_bMinSizeNew) {
        *r = VcaRect{c.fX, c.fY, 0, 0};
        m_bMinSizeNew = false;
        return;
    }
    const float w = c.fX - r->fX, h = c.fY - r->fY;
    if (w < 0 || h < 0)
        return;
    r->fWidth = w;
    r->fHeight = h;
    m_bMinSizeNew = true;
}

void CDrawFigure::OnMouseMoveDrawMaxSize(int x, int y, VcaRect* r)
{
    if (!r)
        return NullTarget("OnMouseMoveDrawMaxSize", "pMaxSizeRect");
    if (m_bMaxSizeNew)
        return;
    const VcaPoint c = ClampPointToPicture(x, y);
    const float w = c.fX - r->fX, h = c.fY - r->fY;
    // A position left of or above the first corner keeps the last valid size.
    if (w >= 0 && h >= 0) {
        r->fWidth = w;
        r->fHeight = h;
    }
}

void CDrawFigure::OnMouseMoveDrawMinSize(int x, int y, VcaRect* r)
{
    if (!r)
        return NullTarget("OnMouseMoveDrawMinSize", "pMinSizeRect");
    if (m_bMinSizeNew)
        return;
    const VcaPoint c = ClampPointToPicture(x, y);
    const float w = c.fX - r->fX, h = c.fY - r->fY;
    if (w >= 0 && h >= 0) {
        r->fWidth = w;
        r->fHeight = h;
    }
}

void CDrawFigure::OnDrawFullWndTimer(int step, VcaPolygon* p)
{
    if (!p)
        return NullTarget("OnDrawFullWndTimer", "pstruRuleRegion");
    // Grows a centred rectangle with each step: step 0 runs from 0.375 to 0.625, and from step 3
    // on it covers 0 to 0.997. The upper limit stays below kMoveHigh, so the full figure is within
    // the range allowed for dragging.
    const double d = (step + 1) / 8.0;
    const float lo = float(std::max(0.5 - d, 0.0)), hi = float(std::min(0.5 + d, 0.997));
    p->PointNum = 4;
    p->Points[0] = VcaPoint{lo, lo};
    p->Points[1] = VcaPoint{hi, lo};
    p->Points[2] = VcaPoint{hi, hi};
    p->Points[3] = VcaPoint{lo, hi};
}

// Two segments cross when the ends of each lie on opposite sides of the other. The operands are
// swapped within each pair of products, so opposite sides show up as equal signs. For (0,0)-(1,1)
// and (0,1)-(1,0) the pairs are 1, 1 and -1, -1, which is a crossing.
bool CDrawFigure::IsSegmentsCross(const VcaPoint& p1, const VcaPoint& p2, const VcaPoint& p3, const VcaPoint& p4)
{
    const double v = Cross(Sub(p1, p3), Sub(p4, p3));
    const double c = Cross(Sub(p4, p3), Sub(p2, p3));
    const double b = Cross(Sub(p2, p1), Sub(p4, p1));
    const double d = Cross(Sub(p3, p1), Sub(p2, p1));
    return SameSign(v, c) && SameSign(d, b);
}

bool CDrawFigure::IsPolygonSelfCrossing(const VcaPolygon& p)
{
    const int n = int(PointCount(p));
    if (n <= 3)
        return false;
    // Compares each edge with the later ones except its neighbour, which shares a point with it
    // and could count as touching. Five points give the edge pairs 0-2, 0-3 and 1-3. The edge from
    // the last point back to the first is left to IsClosingEdgeCrossing.
    for (int i = 0; i <= n - 4; ++i)
        for (int j = i + 2; j <= n - 2; ++j)
            if (IsSegmentsCross(p.Points[i], p.Points[i + 1], p.Points[j], p.Points[j + 1]))
                return true;
    return false;
}

bool CDrawFigure::IsClosingEdgeCrossing(const VcaPolygon& p)
{
    const int n = int(PointCount(p));
    if (n <= 3)
        return false;
    // The two neighbours of the closing edge are tested too. Sharing a point makes one product in
    // each pair zero and gives the others opposite signs, so a neighbour counts as crossing only
    // if it lies on one line with the closing edge. A square whose first point is in the middle of
    // a side is therefore refused.
    for (int i = 0; i <= n - 2; ++i)
        if (IsSegmentsCross(p.Points[0], p.Points[n - 1], p.Points[i], p.Points[i + 1]))
            return true;
    return false;
}

bool CDrawFigure::IsPointsCollinear(const VcaPolygon& p)
{
    const int n = int(PointCount(p));
    // Fewer than two points count as collinear, and two points always do, so neither can be
    // closed.
    if (n < 2)
        return true;
    const double x0 = p.Points[0].fX, y0 = p.Points[0].fY;
    const double dx = x0 - p.Points[1].fX, dy = y0 - p.Points[1].fY;
    // Vertical and horizontal lines are compared directly, as the slope formula below would divide
    // by zero for a vertical one. If the first two points coincide, every later point has to equal
    // them.
    if (dx == 0 || dy == 0) {
        for (int i = 2; i < n; ++i) {
            if (dx == 0 && p.Points[i].fX != p.Points[0].fX)
                return false;
            if (dy == 0 && p.Points[i].fY != p.Points[0].fY)
                return false;
        }
        return true;
    }
    const double k = dy / dx, b = y0 - k * x0;
    // Distance of each point from the line through the first two, in picture fractions.
    for (int i = 2; i < n; ++i)
        if (std::fabs(k * p.Points[i].fX - p.Points[i].fY + b) / std::sqrt(k * k + 1) > 1e-6)
            return false;
    return true;
}

bool CDrawFigure::CheckPolygonClosable(const VcaPolygon& p)
{
    // Covers the closing edge only. Crossings between drawn edges are removed earlier, by
    // CheckDrawnPolygon or while DrawEditedPolygon paints.
    return !IsPointsCollinear(p) && !IsClosingEdgeCrossing(p);
}

// Returns true only for a polygon that is closed and has passed the check; it may shorten or empty
// the polygon on the way.
bool CDrawFigure::CheckDrawnPolygon(VcaPolygon& p, bool& closed)
{
    if (p.PointNum > std::uint32_t(kMaxPolygonPoints))
        p.PointNum = kMaxPolygonPoints;
    // Takes back one point per call, so it belongs after each click: if the fifth point makes its
    // edge cross an earlier one, the count returns to 4.
    if (!closed && p.PointNum >= 4 && IsPolygonSelfCrossing(p))
        --p.PointNum;
    // A full polygon closes by itself. One that cannot be closed is emptied and reopened, so the
    // user can draw it again.
    if (p.PointNum == std::uint32_t(kMaxPolygonPoints) || closed) {
        if (p.PointNum >= 3 && CheckPolygonClosable(p)) {
            closed = true;
            return true;
        }
        p.PointNum = 0;
        closed = false;
    }
    return false;
}

// Picks a figure by its label, not by its outline. The first hit wins, in the order rule, largest
// size, smallest size, enter region, masks; a click beside all labels clears the selection.
void CDrawFigure::SelectFigureAtPoint(int x, int y, int curRule)
{
    const VcaPoint c = ClampPointToPicture(x, y);
    const int px = int(c.fX * kSurfaceWidth), py = int(std::lround(c.fY * SurfaceHeight()));
    auto holds = [px, py](const QRect& r) {
        // A label that was never painted is an empty rectangle and cannot be hit. The right and
        // bottom limits are exclusive: a label at x 100 with width 20 covers 100 to 119.
        return !r.isEmpty() && px >= r.left() && px < r.left() + r.width() && py >= r.top() && py < r.top() + r.height();
    };
    m_nSelMask = -1;
    // Guards the label arrays. Without a valid rule the enter and mask labels can still be picked.
    const bool ruleOk = curRule >= 0 && curRule < kMaxRules;
    if (ruleOk && holds(m_rcRuleLabel[curRule]))
        m_nSelFigure = SEL_RULE;
    else if (ruleOk && holds(m_rcMaxLabel[curRule]))
        m_nSelFigure = SEL_MAX;
    else if (ruleOk && holds(m_rcMinLabel[curRule]))
        m_nSelFigure = SEL_MIN;
    else if (holds(m_rcEnterLabel))
        m_nSelFigure = SEL_ENTER;
    else {
        m_nSelFigure = SEL_NONE;
        for (int j = 0; j < kMaxMaskRegions; ++j) {
            if (holds(m_rcMaskLabel[j])) {
                m_nSelFigure = SEL_MASK;
                m_nSelMask = j;
                break;
            }
        }
    }
}

void CDrawFigure::SetMoveStartPoint(int x, int y)
{
    const VcaPoint c = ClampPointToPicture(x, y);
    // Rounded the same way as in OnMouseMoveMoveFigure, so a drag that has not left its pixel
    // moves nothing.
    m_ptMoveStart = QPoint(int(std::lround(c.fX * kSurfaceWidth)), int(std::lround(c.fY * SurfaceHeight())));
}

double CDrawFigure::LimitMoveLow(double low, double d)
{
    // Shortens a move towards 0 so that it ends on the edge: low 0.1 with d = -0.3 gives -0.1. A
    // figure already below 0 is not moved further out.
    if (d < 0 && low + d < 0)
        return low < 0 ? 0 : -low;
    return d;
}

double CDrawFigure::LimitMoveHigh(double high, double d)
{
    // The same for the far edge: high 0.9 with d = 0.2 gives 0.099, and a figure already beyond
    // kMoveHigh stays where it is.
    if (d >= 0 && high + d > kMoveHigh)
        return high > kMoveHigh ? 0 : kMoveHigh - high;
    return d;
}

static double Limit(double low, double high, double d)
{
    return d < 0 ? CDrawFigure::LimitMoveLow(low, d) : CDrawFigure::LimitMoveHigh(high, d);
}

void CDrawFigure::MoveLine(VcaLine& l, double dx, double dy)
{
    // The limit comes from both ends together and the same shift is added to each, so the line
    // keeps its length and slope at the edge.
    dx = Limit(std::min(l.Start.fX, l.End.fX), std::max(l.Start.fX, l.End.fX), dx);
    dy = Limit(std::min(l.Start.fY, l.End.fY), std::max(l.Start.fY, l.End.fY), dy);
    l.Start.fX += float(dx);
    l.End.fX += float(dx);
    l.Start.fY += float(dy);
    l.End.fY += float(dy);
}

void CDrawFigure::MovePolygon(VcaPolygon& p, double dx, double dy)
{
    const int n = int(PointCount(p));
    if (n == 0)
        return;
    // The extent of all points decides how far the polygon may go, so it stops as a whole and
    // keeps its shape. With x from 0.2 to 0.9, a move of 0.3 becomes 0.099 for every point.
    double lx = p.Points[0].fX, hx = lx, ly = p.Points[0].fY, hy = ly;
    for (int i = 1; i < n; ++i) {
        lx = std::min<double>(lx, p.Points[i].fX);
        hx = std::max<double>(hx, p.Points[i].fX);
        ly = std::min<double>(ly, p.Points[i].fY);
        hy = std::max<double>(hy, p.Points[i].fY);
    }
    dx = Limit(lx, hx, dx);
    dy = Limit(ly, hy, dy);
    for (int i = 0; i < n; ++i) {
        p.Points[i].fX += float(dx);
        p.Points[i].fY += float(dy);
    }
}

void CDrawFigure::MoveRect(VcaRect& r, double dx, double dy)
{
    // Only the corner moves; the size serves just to find the far edge.
    dx = Limit(r.fX, r.fX + r.fWidth, dx);
    dy = Limit(r.fY, r.fY + r.fHeight, dy);
    r.fX += float(dx);
    r.fY += float(dy);
}

void CDrawFigure::OnMouseMoveMoveFigure(int x, int y, std::uint32_t eventType, VcaLine* line, VcaPolygon* region,
                                       VcaSizeFilter* filter, VcaPolygon* enter, MaskRegionList* masks)
{
    const VcaPoint c = ClampPointToPicture(x, y);
    const double h = SurfaceHeight();
    const QPoint pt(int(std::lround(c.fX * kSurfaceWidth)), int(std::lround(c.fY * h)));
    const double dx = (pt.x() - m_ptMoveStart.x()) / double(kSurfaceWidth);
    const double dy = (pt.y() - m_ptMoveStart.y()) / h;
    // Each event moves the figure by the step since the previous one. The start follows the mouse
    // even when the figure is held at an edge, so it moves back as soon as the mouse turns round.
    m_ptMoveStart = pt;
    switch (m_nSelFigure) {
    case SEL_RULE:
        // The event type decides whether the rule's figure is its line or its polygon; a type in
        // neither list moves nothing.
        if (IsLineType(eventType) && line)
            MoveLine(*line, dx, dy);
        else if (IsRegionType(eventType) && region)
            MovePolygon(*region, dx, dy);
        break;
    case SEL_MAX:
        if (filter)
            MoveRect(filter->MaxRect, dx, dy);
        break;
    case SEL_MIN:
        if (filter)
            MoveRect(filter->MinRect, dx, dy);
        break;
    case SEL_ENTER:
        if (enter)
            MovePolygon(*enter, dx, dy);
        break;
    case SEL_MASK:
        if (masks && m_nSelMask >= 0 && m_nSelMask < kMaxMaskRegions)
            MovePolygon(masks->Regions[m_nSelMask].Polygon, dx, dy);
        break;
    default:
        break;
    }
}

void CDrawFigure::DeleteCurFigure(std::uint32_t eventType, VcaLine* line, VcaPolygon* region, VcaSizeFilter* filter,
                                  VcaPolygon* enter, MaskRegionList* masks)
{
    // Stops the rule tools first, so that a half-drawn figure does not go on after its data is
    // zeroed.
    ResetDrawState();
    switch (m_nSelFigure) {
    case SEL_RULE:
        // Zeroed data is what the painting code treats as no figure: a line with equal ends is
        // skipped, and a polygon without points is not filled.
        if (IsLineType(eventType) && line)
            std::memset(line, 0, sizeof *line);
        else if (IsRegionType(eventType) && region)
            std::memset(region, 0, sizeof *region);
        break;
    case SEL_MAX:
        if (filter)
            std::memset(&filter->MaxRect, 0, sizeof filter->MaxRect);
        break;
    case SEL_MIN:
        if (filter)
            std::memset(&filter->MinRect, 0, sizeof filter->MinRect);
        break;
    case SEL_ENTER:
        if (enter)
            std::memset(enter, 0, sizeof *enter);
        break;
    case SEL_MASK:
        if (masks && m_nSelMask >= 0 && m_nSelMask < kMaxMaskRegions)
            std::memset(&masks->Regions[m_nSelMask], 0, 84);
        break;
    default:
        break;
    }
    // Without this a second delete or a drag would act on the emptied figure.
    m_nSelFigure = SEL_NONE;
}

// ---- Drawing over the video ------------------------------------------------------------------

QPoint CDrawFigure::ToPixels(const VcaPoint& pt)
{
    // Result in pixels of the drawing surface, kSurfaceWidth by SurfaceHeight(), the same units
    // the mouse handlers take.
    return QPoint(vpic::PixelOf(pt.fX * kSurfaceWidth), vpic::PixelOf(pt.fY * SurfaceHeight()));
}

QRect CDrawFigure::GetLabelRect(const VcaPoint& pt) const
{
    const QPoint px = ToPixels(pt);
    // The label is placed on the side of the anchor that faces the centre, which keeps it inside
    // the picture. With the centre at x 150, an anchor at 200 gives a left edge of 180 and one at
    // 100 gives 100.
    const int left = px.x() >= m_ptCenter.x() ? px.x() - 20 : px.x();
    const int top = px.y() >= m_ptCenter.y() ? px.y() - 20 : px.y();
    return QRect(left, top, 20, 20);
}

CDrawFigure::Colours CDrawFigure::RuleColours(bool current, bool region) const
{
    // Other rules are blue whatever is selected, since the selection refers to the current rule.
    // That one is green when selected and red otherwise.
    if (!current)
        return {QColor(0, 0, 255), QColor(0, 0, 255, 80), QColor(225, 225, 225)};
    if (m_nSelFigure == SEL_RULE)
        return {QColor(0, 255, 0), QColor(0, 255, 0, 80), QColor(0, 255, 0)};
    return {QColor(255, 0, 0), QColor(255, 0, 0, 80), region ? QColor(225, 0, 0) : QColor(255, 0, 0)};
}

void CDrawFigure::DrawLabel(QPainter& p, const QRect& box, const QString& text, const QColor& colour)
{
    p.save();
    p.setPen(colour);
    // Text wider than the box is still drawn whole, while the area that can be clicked stays the
    // box.
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, text);
    p.restore();
}

// Paints a polygon and, while it is being edited, also corrects it: the count and the closed flag
// may change here. Returns true when the polygon was filled, which tells the caller to place its
// label.
bool CDrawFigure::DrawEditedPolygon(QPainter& p, VcaPolygon& poly, bool editing, bool& closed, const QColor& pen,
                                    const QColor& fill)
{
    auto fillPolygon = [&] {
        QPolygon qp;
        for (std::uint32_t i = 0; i < PointCount(poly); ++i)
            qp << ToPixels(poly.Points[i]);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPolygon(qp);
        p.restore();
    };
    if (!editing) {
        // A finished polygon is filled without any shape check; a count outside 3 to the maximum
        // is not drawn.
        if (poly.PointNum >= 3 && poly.PointNum <= std::uint32_t(kMaxPolygonPoints)) {
            fillPolygon();
            return true;
        }
        return false;
    }
    if (!closed) {
        if (poly.PointNum > std::uint32_t(kMaxPolygonPoints))
            return false;
        p.save();
        p.setPen(QPen(pen, 1));
        QPoint last = ToPixels(poly.Points[0]);
        bool removed = false;
        const std::uint32_t n = poly.PointNum;
        for (std::uint32_t i = 1; i < n; ++i) {
            const QPoint next = ToPixels(poly.Points[i]);
            p.drawLine(last, next);
            last = next;
            // Four points are the fewest that can cross. The part up to point i is tested in a
            // copy, and on a crossing the polygon is cut to the i points before it: if point 4
            // causes the crossing, points 0 to 3 remain.
            if (i >= 3) {
                VcaPolygon part = poly;
                part.PointNum = i + 1;
                if (IsPolygonSelfCrossing(part)) {
                    poly.PointNum = i;
                    removed = true;
                    break;
                }
            }
        }
        // Line from the last placed point to the preview point behind it. It needs at least one
        // placed point and a free slot, and is left out when a point has just been removed.
        if (!removed && poly.PointNum > 0 && poly.PointNum < std::uint32_t(kMaxPolygonPoints))
            p.drawLine(last, ToPixels(poly.Points[poly.PointNum]));
        p.restore();
    }
    // A full polygon is closed without a request; a shorter one waits until the closed flag is
    // set.
    if (poly.PointNum == std::uint32_t(kMaxPolygonPoints) || (poly.PointNum > 2 && closed)) {
        if (CheckPolygonClosable(poly)) {
            fillPolygon();
            closed = true;
            return true;
        }
        // Refused shapes are emptied and reopened, so the next click begins a new polygon.
        poly.PointNum = 0;
        closed = false;
    }
    return false;
}

void CDrawFigure::DrawRuleRegion(QPainter& p, int rule, VcaPolygon* poly, bool current)
{
    if (!poly || rule < 0 || rule >= kMaxRules)
        return;
    const Colours c = RuleColours(current, true);
    // Only the current rule can be in editing mode. The closed flag is shared by all rules and
    // must not affect the painting of the others.
    if (DrawEditedPolygon(p, *poly, m_bDrawRegion && current, m_bRegionClosed, c.pen, c.fill)) {
        // Kept for SelectFigureAtPoint. The label hangs on the first point and shows the rule
        // number counted from 1.
        m_rcRuleLabel[rule] = GetLabelRect(poly->Points[0]);
        DrawLabel(p, m_rcRuleLabel[rule], QStringLiteral("<%1>").arg(rule + 1), c.text);
    }
}

void CDrawFigure::DrawEnterRegion(QPainter& p, int, VcaPolygon* poly)
{
    // Until the first point is placed there is nothing to paint, not even a preview.
    if (!poly || poly->PointNum == 0)
        return;
    const bool sel = m_nSelFigure == SEL_ENTER;
    const QColor pen = sel ? QColor(255, 0, 0) : QColor(0, 255, 0);
    const QColor fill = sel ? QColor(0, 255, 0, 80) : QColor(0, 255, 255, 80);
    if (DrawEditedPolygon(p, *poly, m_bDrawEnter, m_bEnterClosed, pen, fill)) {
        m_rcEnterLabel = GetLabelRect(poly->Points[0]);
        DrawLabel(p, m_rcEnterLabel, QStringLiteral("ET"), sel ? QColor(0, 255, 0) : QColor(225, 0, 0));
    }
}

void CDrawFigure::DrawMaskRegion(QPainter& p, int index, VcaPolygon* poly, bool current)
{
    if (!poly || index < 0 || index >= kMaxMaskRegions)
        return;
    const bool sel = m_nSelFigure == SEL_MASK && m_nSelMask == index;
    const QColor pen = sel ? QColor(255, 0, 0) : current ? QColor(0, 255, 0) : QColor(0, 0, 255);
    const QColor fill = sel ? QColor(0, 255, 0, 80) : QColor(0, 0, 0, 80);
    if (DrawEditedPolygon(p, *poly, m_bDrawMask && current, m_bMaskClosed, pen, fill)) {
        // The fill is painted without a pen, so the current mask gets its outline in a separate
        // pass.
        if (current) {
            QPolygon outline;
            for (std::uint32_t i = 0; i < PointCount(*poly); ++i)
                outline << ToPixels(poly->Points[i]);
            p.save();
            p.setPen(QPen(QColor(0, 255, 0), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPolygon(outline);
            p.restore();
        }
        m_rcMaskLabel[index] = GetLabelRect(poly->Points[0]);
        DrawLabel(p, m_rcMaskLabel[index], QStringLiteral("M%1").arg(index + 1),
                  m_nSelMask == index ? QColor(0, 255, 0) : QColor(225, 0, 0));
    }
}

void CDrawFigure::DrawLineBand(QPainter& p, VcaLine* line, const Colours& c)
{
    const QPoint a = ToPixels(line->Start), b = ToPixels(line->End);
    const int dx = b.x() - a.x();
    // Whole-number slope, cut towards zero: 25 down over 10 across gives 2 and counts as steep, 19
    // over 10 gives 1 and does not. A vertical line has no slope and is tested by dx.
    const int q = dx == 0 ? 0 : (b.y() - a.y()) / dx;
    p.save();
    if (dx == 0 || std::abs(q) >= 2) {
        // A steep line gets a band 4 pixels wide beside it, to the left for a negative slope and
        // to the right otherwise. A flatter one gets a parallelogram reaching 8 pixels up from the
        // line.
        const int shift = q < 0 ? -2 : 2;
        QPen band(c.fill, 4);
        band.setCapStyle(Qt::FlatCap);
        p.setPen(band);
        p.drawLine(QPoint(a.x() + shift, a.y() - 1), QPoint(b.x() + shift, b.y() - 1));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(c.fill);
        p.drawPolygon(QPolygon({a, b, QPoint(b.x(), b.y() - 8), QPoint(a.x(), a.y() - 8)}));
    }
    p.restore();
}

void CDrawFigure::DrawLineDirection(QPainter& p, VcaLine* line, const QColor& colour)
{
    std::uint32_t direction = 0;
    // The direction is read from the four bytes directly behind the line, so the line has to be
    // part of a larger record that holds it there; a VcaLine standing alone must not be passed.
    // Value 0 draws both arrows, 1 the first, 2 the second, and larger values none.
    std::memcpy(&direction, reinterpret_cast<const std::uint8_t*>(line) + sizeof(VcaLine), 4);
    if (direction > 2)
        return;
    const QPoint a = ToPixels(line->Start), b = ToPixels(line->End);
    const QPoint m((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
    const double h = SurfaceHeight();
    const double x1 = line->Start.fX * kSurfaceWidth, y1 = line->Start.fY * h;
    const double x2 = line->End.fX * kSurfaceWidth, y2 = line->End.fY * h;
    double k = x2 == x1 ? 1e9 : (y2 - y1) / (x2 - x1);
    if (std::isnan(k))
        k = 1e9; // a coordinate that is no number (or two infinite ones): drawn as a vertical line
    // Matches the shaft to the band of DrawLineBand: 4 for steep lines, otherwise the thickness of
    // the 8 pixel band measured across it, which is 8 for a level line and about 5.7 for a slope
    // of 1.
    const double width = std::fabs(k) >= 2 ? 4 : 8 / std::sqrt(k * k + 1);
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    auto arrow = [&](QPoint from, QPoint to) {
        p.drawLine(from, to);
        // Starts at the tip, so that changing length and angle turns both 6 pixel strokes around
        // it.
        const QLineF l(to, from);
        QLineF w1 = l, w2 = l;
        w1.setLength(6);
        w2.setLength(6);
        w1.setAngle(l.angle() + 30);
        w2.setAngle(l.angle() - 30);
        p.drawLine(w1);
        p.drawLine(w2);
    };
    p.save();
    p.setPen(pen);
    QPoint aFrom, aTo, bFrom, bTo;
    // A level line is handled apart because -1 / k below would divide by zero. The upward arrow
    // starts 8 pixels above the line, at the far side of the band.
    if (k == 0) {
        aFrom = m;
        aTo = QPoint(m.x(), m.y() + 20);
        bFrom = QPoint(m.x(), m.y() - 8);
        bTo = QPoint(m.x(), m.y() - 28);
    } else {
        const double pi = 3.1415926;
        // Angle of the perpendicular, cut to whole degrees. For k = 1 it is -45, so the first
        // arrow points right and up on the screen, where y grows downwards.
        const int deg = int(std::atan(-1 / k) * 180 / pi);
        const double c = std::cos(deg * pi / 180), s = std::sin(deg * pi / 180);
        // Start point shifted to the band's side of the line. The arrow that points across the
        // band starts here, the opposite one at the middle of the line.
        const QPoint o(int(m.x() - 7 * s * c), int(m.y() - 7 * s * s));
        aFrom = k > 0 ? o : m;
        aTo = QPoint(int(aFrom.x() + 20 * c), int(aFrom.y() + 20 * s));
        bFrom = k > 0 ? m : o;
        bTo = QPoint(int(bFrom.x() - 20 * c), int(bFrom.y() - 20 * s));
    }
    if (direction == 0 || direction == 1)
        arrow(aFrom, aTo);
    if (direction == 0 || direction == 2)
        arrow(bFrom, bTo);
    p.restore();
}

void CDrawFigure::DrawEventLine(QPainter& p, int rule, VcaLine* line, std::uint32_t kind, bool current)
{
    if (!line) {
        OutputDebugTrace(QStringLiteral("CDrawFigure::DrawEventLine line is NULL! "));
        return;
    }
    if (rule < 0 || rule >= kMaxRules)
        return;
    const QPoint a = ToPixels(line->Start), b = ToPixels(line->End);
    // Skips a deleted line and one that has only its first click.
    if (a == b)
        return;
    const Colours c = RuleColours(current, false);
    DrawLineBand(p, line, c);
    p.save();
    p.setPen(QPen(c.pen, 1));
    p.drawLine(a, b);
    p.restore();
    // Only kind 1 carries a direction behind the line. Kind 1024 gets a label but no arrows, and
    // other kinds get neither, so no label is recorded for them here.
    if (kind == 1)
        DrawLineDirection(p, line, c.fill);
    if (kind == 1 || kind == 1024) {
        m_rcRuleLabel[rule] = GetLabelRect(line->Start);
        DrawLabel(p, m_rcRuleLabel[rule], QStringLiteral("(%1)").arg(rule + 1), c.text);
    }
}

void CDrawFigure::DrawLine(QPainter& p, int rule, VcaLine* line, bool current)
{
    if (!line) {
        OutputDebugTrace(QStringLiteral("CDrawFigure::DrawLine line is NULL! "));
        return;
    }
    // Draws as kind 1, so the condition on the bytes behind the line applies here too.
    DrawEventLine(p, rule, line, 1, current);
}

void CDrawFigure::DrawSizeFilter(QPainter& p, int rule, VcaSizeFilter* f, bool current)
{
    // Size boxes are shown for the current rule alone.
    if (!f || !current || rule < 0 || rule >= kMaxRules)
        return;
    auto box = [](const VcaRect& r) {
        const QPoint tl = ToPixels(VcaPoint{r.fX, r.fY});
        const int w = vpic::PixelOf(r.fWidth * kSurfaceWidth), h = vpic::PixelOf(r.fHeight * SurfaceHeight());
        return QRect(tl, QSize(w, h));
    };
    const QColor green(0, 255, 0), yellow(255, 255, 0), red(225, 0, 0);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_nSelFigure == SEL_MAX ? green : yellow, 1));
    const QRect mx = box(f->MaxRect), mn = box(f->MinRect);
    // The sides are drawn one by one to left + width and top + height, as QRect::right() and
    // bottom() lie one pixel short of that.
    p.drawLine(mx.topLeft(), QPoint(mx.left() + mx.width(), mx.top()));
    p.drawLine(QPoint(mx.left() + mx.width(), mx.top()), QPoint(mx.left() + mx.width(), mx.top() + mx.height()));
    p.drawLine(QPoint(mx.left() + mx.width(), mx.top() + mx.height()), QPoint(mx.left(), mx.top() + mx.height()));
    p.drawLine(QPoint(mx.left(), mx.top() + mx.height()), mx.topLeft());
    p.setPen(QPen(m_nSelFigure == SEL_MIN ? green : yellow, 1));
    p.drawLine(mn.topLeft(), QPoint(mn.left() + mn.width(), mn.top()));
    p.drawLine(QPoint(mn.left() + mn.width(), mn.top()), QPoint(mn.left() + mn.width(), mn.top() + mn.height()));
    p.drawLine(QPoint(mn.left() + mn.width(), mn.top() + mn.height()), QPoint(mn.left(), mn.top() + mn.height()));
    p.drawLine(QPoint(mn.left(), mn.top() + mn.height()), mn.topLeft());
    p.restore();
    // A box without any size gets no label. One dimension other than zero is enough.
    if (f->MaxRect.fWidth != 0 || f->MaxRect.fHeight != 0) {
        m_rcMaxLabel[rule] = GetLabelRect(VcaPoint{f->MaxRect.fX, f->MaxRect.fY});
        DrawLabel(p, m_rcMaxLabel[rule], QStringLiteral("{%1}").arg(rule + 1), m_nSelFigure == SEL_MAX ? green : red);
    }
    if (f->MinRect.fWidth != 0 || f->MinRect.fHeight != 0) {
        m_rcMinLabel[rule] = GetLabelRect(VcaPoint{f->MinRect.fX, f->MinRect.fY});
        DrawLabel(p, m_rcMinLabel[rule], QStringLiteral("#%1#").arg(rule + 1), m_nSelFigure == SEL_MIN ? green : red);
    }
}

void CDrawFigure::DrawArrow(QPainter& p, const VcaPoint* from, const VcaPoint* to)
{
    if (!from || !to)
        return;
    const QPoint f = ToPixels(*from), t = ToPixels(*to);
    if (f == t)
        return;
    // Direction of the arrow turned by a quarter, so (c, s) points across the shaft. The offsets
    // of 4 and 12 make the shaft about 8 and the head about 24 pixels wide.
    const double theta = std::atan2(double(t.y() - f.y()), double(t.x() - f.x())) + 3.1415926 / 2;
    const double c = std::cos(theta), s = std::sin(theta);
    const QPoint p4(int(4 * c), int(4 * s)), p12(int(12 * c), int(12 * s));
    // Because of the quarter turn, 18 * s is the horizontal and 18 * c the vertical part of the
    // head's length. Only the amounts are kept; the branches below choose the signs that lead from
    // the tip back towards the tail. From (0, 0) to (100, 0) the head begins at about x 82.
    const int bx = int(std::fabs(18 * s)), by = int(std::fabs(18 * c));
    QPoint b;
    if (f.x() >= t.x() && f.y() > t.y())
        b = QPoint(t.x() + bx, t.y() + by);
    else if (f.x() < t.x() && f.y() <= t.y())
        b = QPoint(t.x() - bx, t.y() - by);
    else if (f.x() < t.x() && f.y() > t.y())
        b = QPoint(t.x() - bx, t.y() + by);
    else
        b = QPoint(t.x() + bx, t.y() - by);
    // Goes up one side from the tail over the shaft and head to the tip and back down the other.
    // Pen and brush are those the caller has set.
    p.drawPolygon(QPolygon({f, f + p4, b + p4, b + p12, t, b - p12, b - p4, f - p4}));
}
