// Arithmetic of the painted title bar and of the main window's sizing frame. Rectangles are in
// window coordinates (origin at the window's top-left corner, title bar included); RectLTRB
// builds one from left, top, right and bottom with right and bottom exclusive.
#pragma once
#include <vplat/wintypes.h>
#include <QPoint>
#include <QRect>
#include <QSize>

// Hit-test codes of the window frame.
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;
constexpr int HTSYSMENU = 3;
constexpr int HTREDUCE = 8;
constexpr int HTZOOM = 9;
constexpr int HTLEFT = 10;
constexpr int HTRIGHT = 11;
constexpr int HTTOP = 12;
constexpr int HTTOPLEFT = 13;
constexpr int HTTOPRIGHT = 14;
constexpr int HTBOTTOM = 15;
constexpr int HTBOTTOMLEFT = 16;
constexpr int HTBOTTOMRIGHT = 17;
constexpr int HTBORDER = 18;
constexpr int HTCLOSE = 20;

// System commands of the window menu.
constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// Window style bits that decide the title buttons.
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_SYSMENU = 0x00080000;

namespace vtitle {

constexpr int kDlgFrame = 3;        // width of a dialog frame
constexpr int kCaption = 23;        // height of a caption
constexpr int kCaptionHeight = kDlgFrame + kCaption; // height of the painted title band
constexpr int kBorder = 4;          // painted side and bottom borders
constexpr int kMinMainWidth = 1000; // minimum size of the main window
constexpr int kMinMainHeight = 650;

// Hover / button numbers: 0 none, 1 maximise/restore, 2 minimise, 3 close.
enum TitleButton { BTN_NONE = 0, BTN_MAX = 1, BTN_MIN = 2, BTN_CLOSE = 3 };

inline QRect RectLTRB(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

struct TitleRects {
    QRect icon;     // (9, 4, 25, 20)
    QRect minBtn;   // empty when the window has no minimise box
    QRect maxBtn;   // empty when the window has no maximise box
    QRect closeBtn; // (W - 24, 1, W - 4, 21)
};

// Lays the icon and the three buttons out for a window of the given width. top is the top of
// the button row (1 for the program's dialogs).
TitleRects LayoutTitle(int windowWidth, bool maximizeBox, bool minimizeBox, int top = 1);

// The title button under a point in window coordinates (BTN_*).
int TitleButtonAt(const TitleRects& rects, QPoint pt);

// Frame answer of a skinned dialog before the button mapping: HTREDUCE / HTZOOM / HTSYSMENU for
// the buttons (close included) and the icon, HTCAPTION in the title band, HTBORDER on the
// painted borders, else HTCLIENT.
int RawNcHitTest(const TitleRects& rects, QPoint pt, QSize windowSize, int captionHeight);
// The skinned dialog's mapping: system menu, minimise, maximise and close become caption.
int MapNcHitTest(int code);
// Both steps: the answer of a skinned dialog for a point in window coordinates.
int ColorTitleHitTest(const TitleRects& rects, QPoint pt, QSize windowSize, int captionHeight);

// The main window's edges and corners: pt in screen coordinates, window the window rectangle in
// screen coordinates, baseAnswer the skinned dialog's answer for the point.
int MainFrameHitTest(QPoint pt, const QRect& window, bool maximized, int baseAnswer);

// Sizing command of an edge or corner hit code (SC_SIZE + 1 .. 8), 0 for any other code.
UINT SizeCommandForHit(int code);

// Cursor shape of a hit code on the main window; -1 when maximised (no cursor is set).
int CursorForHit(int code, bool maximized);

// New window rectangle when an edge or corner (hit code) is dragged by delta from start; the
// opposite edges stay in place and the size keeps at least minSize.
QRect ResizeByHit(const QRect& start, int code, QPoint delta, QSize minSize);

// Position of a piece of skin bitmap 266 (x, y, width, height).
struct SkinPieces {
    static QRect TitleFill() { return QRect(0, 0, 9, 16); }
    static QRect TitleEnd() { return QRect(0, 0, 5, 26); }
    static QRect SideBorder() { return QRect(0, 0, 4, 2); }
    static QRect BottomBorder() { return QRect(0, 0, 4, 4); }
    // button: BTN_MIN, BTN_MAX (restore when maximised), BTN_CLOSE; highlighted row or normal.
    static QRect Button(int button, bool maximized, bool highlighted);
};

} // namespace vtitle
