// The figure editor: draws and edits with the mouse the figures of a channel's rules over the
// rule page's video (trip line, region polygon, size boxes, enter region, mask regions). It keeps
// only the editing state; the figures are records of the channel model, passed by pointer.
// Points arrive as pixels of the editing surface (352 wide, SurfaceHeight() high) and are stored
// normalised. Everything runs on the UI thread (the overlay callback of the video runs there too).
#pragma once
#include "VcaRecords.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

class CDrawFigure {
public:
    // Selected figure kinds.
    enum { SEL_RULE = 1, SEL_MAX = 2, SEL_MIN = 3, SEL_ENTER = 4, SEL_MASK = 5, SEL_NONE = 6 };
    // Tool numbers of ClosePolygon.
    enum { KIND_REGION = 6, KIND_ENTER = 10, KIND_MASK = 11 };
    static constexpr int kSurfaceWidth = 352;

    CDrawFigure();
    virtual ~CDrawFigure();

    virtual void DeleteCurFigure(std::uint32_t eventType, VcaLine* pstruTraPlane, VcaPolygon* pstruRuleRegion,
                                 VcaSizeFilter* pSizeFilter, VcaPolygon* pstruEnterRegion, MaskRegionList* pMaskList);
    virtual void ResetDrawState();
    // Tool starts: flag 0 starts the tool; flag 1 ends a figure the tool has under way (a polygon
    // of three points or more is closed, anything shorter dropped) without starting it again.
    virtual void OnBnClickedBtnDrawMaxsize(int flag, VcaRect* pMaxSizeRect);
    virtual void OnBnClickedBtnDrawMinsize(int flag, VcaRect* pMinSizeRect);
    virtual void OnBnClickedBtnDrawunrule(int flag, VcaPolygon* pstruRuleRegion);
    virtual void OnBnClickedBtnDrawline(int flag, VcaLine* pstruTraPlane);
    virtual void OnBnClickedBtnDrawrectangle(int flag, VcaPolygon* pstruRuleRegion);
    virtual void OnBnClickedBtnDrawEnterReg(int flag, VcaPolygon* pstruEnterRegion);
    virtual void OnBnClickedBtnDrawMaskReg(int flag, VcaPolygon* pstruMaskRegion);
    virtual void OnLButtonDownDrawLine(int x, int y, VcaLine* pstruTraPlane);
    virtual void OnLButtonDownDrawFreeLine(int x, int y, VcaLine* pstruTraPlane);
    virtual void OnLButtonDownDrawRect(int x, int y, VcaPolygon* pstruRuleRegion);
    virtual void OnLButtonDownDrawUnRule(int x, int y, VcaPolygon* pstruRuleRegion);
    virtual void OnLButtonDownDrawMaxSize(int x, int y, VcaRect* pMaxSizeRect);
    virtual void OnLButtonDownDrawMinSize(int x, int y, VcaRect* pMinSizeRect);
    virtual void SelectFigureAtPoint(int x, int y, int curRule);
    virtual void SetMoveStartPoint(int x, int y);
    virtual void OnLButtonDownOnDrawEnterReg(int x, int y, VcaPolygon* pstruEnterRegion);
    virtual void OnLButtonDownOnDrawMaskReg(int x, int y, VcaPolygon* pstruMaskRegion);
    virtual void ClosePolygon(VcaPolygon* polygon, int kind);
    void EndPolygonTool(VcaPolygon* p, bool& drawing, bool& closed);
    virtual void OnDrawFullWndTimer(int step, VcaPolygon* pstruRuleRegion);
    virtual void OnMouseMoveDrawLine(int x, int y, VcaLine* pstruTraPlane);
    virtual void OnMouseMoveDrawRect(int x, int y, VcaPolygon* pstruRuleRegion);
    virtual void OnMouseMoveDrawUnRule(int x, int y, VcaPolygon* pstruRuleRegion);
    virtual void OnMouseMoveDrawMaxSize(int x, int y, VcaRect* pMaxSizeRect);
    virtual void OnMouseMoveDrawMinSize(int x, int y, VcaRect* pMinSizeRect);
    virtual void OnMouseMoveMoveFigure(int x, int y, std::uint32_t eventType, VcaLine* pstruTraPlane,
                                      VcaPolygon* pstruRuleRegion, VcaSizeFilter* pSizeFilter,
                                      VcaPolygon* pstruEnterRegion, MaskRegionList* pMaskList);
    virtual void OnMouseMoveOnDrawEnterReg(int x, int y, VcaPolygon* pstruEnterRegion);
    virtual void OnMouseMoveOnDrawMaskReg(int x, int y, VcaPolygon* pstruMaskRegion);
    virtual void EndDrawing();

    // Height of the editing surface: 288, or the picture's aspect for face devices.
    static double SurfaceHeight();
    // Clamps a pixel point to the surface and normalises it.
    static VcaPoint ClampPointToPicture(int x, int y);
    static bool IsLineType(std::uint32_t eventType);
    static bool IsRegionType(std::uint32_t eventType);

    static bool IsSegmentsCross(const VcaPoint& p1, const VcaPoint& p2, const VcaPoint& p3, const VcaPoint& p4);
    static bool IsPolygonSelfCrossing(const VcaPolygon& polygon);
    static bool IsClosingEdgeCrossing(const VcaPolygon& polygon);
    static bool IsPointsCollinear(const VcaPolygon& polygon);
    static bool CheckPolygonClosable(const VcaPolygon& polygon);
    // Repaint checks of a polygon being drawn: removes a point that made the outline cross itself,
    // closes a polygon of 10 points, discards one that cannot be closed. Returns whether to fill it.
    static bool CheckDrawnPolygon(VcaPolygon& polygon, bool& closed);

    static void MoveLine(VcaLine& line, double dx, double dy);
    static void MovePolygon(VcaPolygon& polygon, double dx, double dy);
    static void MoveRect(VcaRect& rect, double dx, double dy);
    static double LimitMoveLow(double low, double d);
    static double LimitMoveHigh(double high, double d);

    // Drawing over the video (one frame): figures in pixels of the editing surface.
    void DrawRuleRegion(QPainter& p, int rule, VcaPolygon* polygon, bool current);
    void DrawLine(QPainter& p, int rule, VcaLine* line, bool current);
    void DrawEventLine(QPainter& p, int rule, VcaLine* line, std::uint32_t kind, bool current);
    void DrawSizeFilter(QPainter& p, int rule, VcaSizeFilter* filter, bool current);
    void DrawSizeFilterV2(QPainter& p, int rule, VcaSizeFilter* filter, bool current) { DrawSizeFilter(p, rule, filter, current); }
    void DrawEnterRegion(QPainter& p, int index, VcaPolygon* polygon);
    void DrawMaskRegion(QPainter& p, int index, VcaPolygon* polygon, bool current);
    static void DrawArrow(QPainter& p, const VcaPoint* from, const VcaPoint* to);
    // Label box of a normalised point: on the side of the point that faces the picture centre.
    QRect GetLabelRect(const VcaPoint& point) const;
    static QPoint ToPixels(const VcaPoint& point);

    // Editing state (read by the drawing and the page).
    int m_nSelFigure = SEL_NONE;
    int m_nSelMask = -1;
    bool m_bMaxSizeNew = false;
    bool m_bMinSizeNew = false;
    bool m_bLineNew = false;
    bool m_bRectNew = false;
    bool m_bDrawRegion = false;
    bool m_bRegionClosed = false;
    bool m_bDrawEnter = false;
    bool m_bDrawMask = false;
    bool m_bEnterClosed = true;
    bool m_bMaskClosed = true;
    QRect m_rcRuleLabel[kMaxRules];
    QRect m_rcMaxLabel[kMaxRules];
    QRect m_rcMinLabel[kMaxRules];
    QRect m_rcEnterLabel;
    QRect m_rcMaskLabel[kMaxMaskRegions];
    QPoint m_ptCenter{176, 144};
    QPoint m_ptMoveStart;

private:
    struct Colours {
        QColor pen, fill, text;
    };
    Colours RuleColours(bool current, bool region) const;
    void DrawLineBand(QPainter& p, VcaLine* line, const Colours& c);
    void DrawLineDirection(QPainter& p, VcaLine* line, const QColor& colour);
    void DrawLabel(QPainter& p, const QRect& box, const QString& text, const QColor& colour);
    // The outline and fill of a polygon being drawn or done; returns whether it was filled.
    bool DrawEditedPolygon(QPainter& p, VcaPolygon& polygon, bool editing, bool& closed, const QColor& pen,
                           const QColor& fill);
    static void SlopeRule(VcaLine& line);
    void ClickPolygon(int x, int y, VcaPolygon& polygon, bool closed);
    void MovePolygonPoint(int x, int y, VcaPolygon& polygon, bool closed);
    static void NullTarget(const char* operation, const char* parameter);
};

// Bounded point count of a polygon from a device or a file.
inline std::uint32_t PointCount(const VcaPolygon& p)
{
    return p.PointNum > std::uint32_t(kMaxPolygonPoints) ? std::uint32_t(kMaxPolygonPoints) : p.PointNum;
}
