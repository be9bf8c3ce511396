// Small controls of the library's skin: the rounded gradient push button, the grey caption bar of
// a settings group and the press-and-hold PTZ button.
#pragma once
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

// A push button that knows whether the mouse is over it (its window tells it when the mouse enters
// and leaves) and repaints when that changes.
class CHoverButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    bool IsHover() const { return m_bHover; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    // Paints a picture in the middle of the button.
    void PaintCentred(const QPixmap& pm);

private:
    bool m_bHover = false;
};

class CXPButton : public CHoverButton {
    Q_OBJECT
public:
    explicit CXPButton(QWidget* parent = nullptr);
    explicit CXPButton(const QString& text, QWidget* parent = nullptr);

    // The hovered face (brighter gradient, orange frame): under the mouse and enabled; a greyed
    // button keeps its plain face.
    bool ShowsHover() const { return IsHover() && isEnabled(); }
    // The width the button needs for its caption inside its frames with `air` pixels more on
    // either side, at least `minWidth`.
    int WidthForText(int minWidth, int air = 0) const;
    // Colour of gradient step i (0-63) for the hover and active states.
    static QColor GradientColor(int step, bool hover, bool active);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    virtual void FillGradient(QPainter& p, const QRect& rc);
    virtual void DrawHighlightBorder(QPainter& p, const QRect& rc);

private:
    bool m_bFocused = false;
    bool m_bActive = false;
};

class CGradualStatic : public QLabel {
    Q_OBJECT
public:
    explicit CGradualStatic(QWidget* parent = nullptr);
    // Only text given here is painted.
    virtual void SetCaptionText(const QString& text);
    const QString& GetCaptionText() const { return m_strCaption; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_strCaption;
    QFont m_font;
};

// A page that moves a follow camera itself (lead/follow linkage): PTZ buttons on it hand their
// commands to it instead of moving the bound channel.
class IPtzFollowCam {
public:
    virtual ~IPtzFollowCam() = default;
    virtual void PTZControlFollowCam(int command, int stop) = 0;
};

// Drawn with the face of its state (PtzButtonFace): plain, highlighted under the mouse, pressed
// while held down, greyed when disabled.
class CPtzButton : public CHoverButton {
    Q_OBJECT
public:
    explicit CPtzButton(QWidget* parent = nullptr);
    void SetSpeed(int speed) { m_nSpeed = speed; }
    int GetSpeed() const { return m_nSpeed; }
    // Command number of a control id (255 for none).
    static int CommandOfId(int id);
    // The face shown now: 0 plain, 1 highlighted, 2 pressed, 3 greyed.
    int CurrentFace() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void Send(int stop);
    int m_nSpeed = 4;
};

// Bitmap push button of the skin kit: a picture for each state, by resource number, with a colour
// of the pictures that stays transparent. Sized to its picture.
class CBitmapButtonST : public CHoverButton {
    Q_OBJECT
public:
    explicit CBitmapButtonST(QWidget* parent = nullptr);
    // normal: shown at rest; hover: under the mouse; down: while held down; disabled: greyed.
    // 0 for the down or disabled picture takes the normal one.
    void SetBitmaps(int normal, QColor transparent, int hover = 0, int down = 0, int disabled = 0);
    // One picture for every state.
    void SetBitmap(int id, QColor transparent) { SetBitmaps(id, transparent, id, id, id); }
    void SetTooltipText(const QString& text) { setToolTip(text); }
    void SizeToContent();
    // The resource number of the picture the button shows now.
    int CurrentBitmap() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap Picture(int id) const;
    int m_ids[4]{}; // normal, hover, down, disabled
    QColor m_transparent = Qt::white;
    mutable QHash<int, QPixmap> m_pictures; // with the transparent colour taken out
};
