/*
 * Provides a frameless dialog that draws its own caption, border and close button and handles the
 * mouse for them. Painting works out the close button's rectangle, and the mouse handlers test
 * against that stored rectangle. A press in the caption either arms the close button or starts a
 * drag, and the release ends both.
 */
#include "IntelCustomDlg.h"
#include "RsSkin.h"

#include <QMouseEvent>
#include <QPainter>

CIntelCustomDlg::CIntelCustomDlg(int templateId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    Q_UNUSED(templateId);
    // The three bitmaps are indexed by m_nCloseState: 0 normal, 1 pointer over it, 2 pressed.
    for (int i = 0; i < 3; ++i)
        m_bmpClose[i] = RsBitmap(1011 + i);
    // Without tracking, Qt sends move events only while a button is held, and the hover state
    // would never appear.
    setMouseTracking(true);
}

void CIntelCustomDlg::SetTitleText(const QString& text)
{
    setWindowTitle(text);
    m_strTitle = text;
    update();
}

bool CIntelCustomDlg::OnInitDialog()
{
    m_rcCaption = QRect(0, 0, width(), m_nCaptionHeight);
    return true;
}

void CIntelCustomDlg::showEvent(QShowEvent* e)
{
    // Runs the initialisation once, on the first show, when the dialog has its size; hiding and
    // showing it again does not repeat it.
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(e);
}

void CIntelCustomDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    m_rcCaption = QRect(0, 0, width(), m_nCaptionHeight);
}

void CIntelCustomDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_rcCaption = QRect(0, 0, width(), m_nCaptionHeight);
    const QColor pens[] = {QColor(48, 49, 50), QColor(108, 103, 107), QColor(65, 60, 64)};
    QRect r(0, m_nCaptionHeight + 3, width() - 1, height() - m_nCaptionHeight - 4);
    // Draws three nested one-pixel frames, each moved in on the left, right and bottom. There is
    // no top edge, as the caption strip lies there.
    for (const QColor& c : pens) {
        p.setPen(c);
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.bottom(), r.right(), r.top() - 1);
        r.adjust(1, 0, -1, -1);
    }
    p.fillRect(QRect(0, 0, width(), m_nCaptionHeight + 3), QBrush(RsBitmap(1010).scaled(5, m_nCaptionHeight + 3)));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(17);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(15, 0, width() - 50, m_nCaptionHeight + 3), Qt::AlignVCenter | Qt::AlignLeft, m_strTitle);
    if (m_bCloseButton && !m_bmpClose[m_nCloseState].isNull()) {
        const int top = m_rcCaption.top() + m_nCaptionHeight / 2 - 8;
        // Measured from the right edge: in a dialog 300 wide, x runs from 270 to 290.
        m_rcClose = QRect(QPoint(m_rcCaption.right() + 1 - 30, top), QPoint(m_rcCaption.right() + 1 - 10, top + 18));
        p.drawPixmap(m_rcClose.topLeft(), m_bmpClose[m_nCloseState]);
    }
}

void CIntelCustomDlg::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton && m_rcCaption.contains(pt)) {
        // Tested before dragging, because the button lies inside the caption.
        if (m_bCloseButton && m_rcClose.contains(pt)) {
            m_bPressClose = true;
            m_nCloseState = 2;
            update();
            return;
        }
        m_bDragging = true;
        // The press point in the (frameless) window: where the window is comes from the event, as
        // the toolkit's record of its position lags behind a move by the window manager.
        m_ptDragOffset = e->position().toPoint();
        return;
    }
    QDialog::mousePressEvent(e);
}

void CIntelCustomDlg::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (m_bDragging) {
        // With a press at (40, 10) and the pointer now at (540, 310) on screen, the window moves
        // to (500, 300).
        move(e->globalPosition().toPoint() - m_ptDragOffset);
        return;
    }
    if (m_bCloseButton) {
        const int state = m_rcClose.contains(pt) ? ((e->buttons() & Qt::LeftButton) ? 2 : 1) : 0;
        if (state != m_nCloseState) {
            m_nCloseState = state;
            update();
        }
    }
    QDialog::mouseMoveEvent(e);
}

void CIntelCustomDlg::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    m_bDragging = false;
    if (m_bPressClose) {
        m_bPressClose = false;
        m_nCloseState = 0;
        update();
        // The dialog closes only if both press and release were on the button, so sliding off
        // before letting go cancels it.
        if (m_bCloseButton && m_rcClose.contains(pt)) {
            close();
            return;
        }
    }
    QDialog::mouseReleaseEvent(e);
}
