/*
 * Paints a frameless popup with its own caption and frame, lets the user drag it by the caption,
 * and builds a message box on it that is sized from its text. Set-up runs once, from DoModal or
 * the first show event, through the virtual OnInitDialog; a derived dialog lays itself out there
 * and then calls the base, which cuts the rounded mask to the final size. The message box reads
 * its text, flags and button count in that step alone, so they must be set before it is first
 * shown. Its buttons and keys end it with 1 or 2, which DoModal returns.
 */
#include "CustomDrawDlg.h"
#include "Buttons.h"
#include "RsGlobals.h"
#include "RsSkin.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>

CCustomDrawDlg::CCustomDrawDlg(int templateId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_nCaptionHeight(QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight))
    , m_nTemplateId(templateId)
{
    // A style that reports less than 18 pixels gets 22, so the caption keeps room for its 17 pixel
    // title.
    if (m_nCaptionHeight < 18)
        m_nCaptionHeight = 22;
    setAttribute(Qt::WA_TranslucentBackground, false);
}

void CCustomDrawDlg::SetTitle(const QString& text)
{
    setWindowTitle(text);
    m_strTitle = text;
    update();
}

void CCustomDrawDlg::EnsureInitDialog()
{
    // The flag is set before the call, so a show event raised from inside OnInitDialog cannot
    // start it again.
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
}

int CCustomDrawDlg::DoModal()
{
    EnsureInitDialog();
    return exec();
}

void CCustomDrawDlg::showEvent(QShowEvent* e)
{
    EnsureInitDialog();
    QDialog::showEvent(e);
}

bool CCustomDrawDlg::OnInitDialog()
{
    Shape();
    m_rcCaption = QRect(0, 0, width(), m_nCaptionHeight);
    return true;
}

void CCustomDrawDlg::Shape()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), 7.5, 7.5);
    // The mask is fixed to the size at the time of the call, so each resize has to cut it again.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CCustomDrawDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    m_rcCaption = QRect(0, 0, width(), m_nCaptionHeight);
    Shape();
}

void CCustomDrawDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int h = m_nCaptionHeight;
    // The band is 3 pixels higher than m_nCaptionHeight and ends where ClientTop() begins. The
    // brush tile has the same height, so it repeats only sideways.
    p.fillRect(QRect(0, 0, width(), h + 3), QBrush(RsBitmap(1010).scaled(5, h + 3)));
    QRect r(0, h, width() - 1, height() - h - 1);
    const QColor pens[] = {RsColor(0x323130), RsColor(0x6B676C), RsColor(0x403C41)};
    // Three nested outlines, each one pixel further in. The top side is left out because the
    // caption band closes it.
    for (const QColor& c : pens) {
        p.setPen(c);
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.bottomRight(), r.topRight());
        r.adjust(1, 0, -1, -1);
    }
    QFont f(QStringLiteral("LiSu"));
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(15, 0, width() - 30, h + 3), Qt::AlignVCenter | Qt::AlignLeft, m_strTitle);
}

void CCustomDrawDlg::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_rcCaption.contains(e->position().toPoint())) {
        m_bDragging = true;
        // The press point in the (frameless) window: where the window is comes from the event, as
        // the toolkit's record of its position lags behind a move by the window manager.
        m_ptDragOffset = e->position().toPoint();
        return;
    }
    QDialog::mousePressEvent(e);
}

void CCustomDrawDlg::mouseMoveEvent(QMouseEvent* e)
{
    if (m_bDragging) {
        // Grabbed at (40, 10) with the cursor now at (500, 300), the window goes to (460, 290).
        move(e->globalPosition().toPoint() - m_ptDragOffset);
        return;
    }
    QDialog::mouseMoveEvent(e);
}

void CCustomDrawDlg::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_bDragging) {
        m_bDragging = false;
        update();
        return;
    }
    QDialog::mouseReleaseEvent(e);
}

CMessageBoxEx::CMessageBoxEx(QWidget* parent)
    : CCustomDrawDlg(1019, parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, RsColor(0xBBB9B9));
    setPalette(pal);
    m_pOk = new CXPButton(this);
    RsSetCtrlId(m_pOk, 1);
    m_pCancel = new CXPButton(this);
    RsSetCtrlId(m_pCancel, 2);
    m_pPicture = new QLabel(this);
    RsSetCtrlId(m_pPicture, 1341);
    m_pText = new QLabel(this);
    RsSetCtrlId(m_pText, 1342);
    m_pOk->resize(75, 22);
    m_pCancel->resize(75, 22);
    m_pPicture->resize(33, 34);
    // The results are 1 and 2; QDialog::Rejected is 0 and does not stand for the cancel button.
    connect(m_pOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { done(2); });
}

QList<QRect> CMessageBoxEx::RecordMonitors(const QList<QRect>& screens)
{
    return screens.mid(0, 4);
}

QRect CMessageBoxEx::PlaceBox(const QSize& box, const QList<QRect>& monitors, const QPoint& cursor, const QRect& owner)
{
    QRect r(QPoint(0, 0), box);
    // A cursor on a third or fourth monitor also sends the box to the second. With neither a
    // monitor nor an owner it is centred on the origin.
    if (monitors.isEmpty() || monitors[0].contains(cursor) || monitors.size() < 2) {
        const QRect around = owner.isValid() ? owner : (monitors.isEmpty() ? QRect() : monitors[0]);
        r.moveCenter(around.center());
    } else {
        r.moveCenter(monitors[1].center());
    }
    return r;
}

int CMessageBoxEx::BoxWidth(bool two, int tw, int pw, int bw)
{
    // Buttons of 75 need at least 210 for two or 165 for one. Text 200 and picture 33 give 293;
    // text 50 gives 143 and falls back to the minimum.
    const int minimum = two ? 2 * bw + 60 : bw + 90;
    return tw + pw + 60 < minimum ? minimum : tw + pw + 60;
}

bool CMessageBoxEx::OnInitDialog()
{
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens.append(s->geometry());
    const QList<QRect> monitors = RecordMonitors(screens);

    m_pCancel->setText(RsText(66));
    m_pOk->setText(RsText(65));
    const bool warning = (m_nFlags & RS_MB_WARNING) != 0;
    const QString caption = RsText(warning ? 201 : 1287);
    m_pOk->hide();
    m_pCancel->hide();
    const int bw = m_pCancel->width(), pw = m_pPicture->width();
    m_pText->setText(m_strText);
    const int tw = QFontMetrics(m_pText->font()).horizontalAdvance(m_strText);
    const int width = BoxWidth(m_bTwoButtons, tw, pw, bw);
    const int top = ClientTop();
    resize(width, 130 + top);
    if (m_bTwoButtons) {
        m_pOk->move(width / 2 - bw - 10, top + 64);
        m_pCancel->move(width / 2 + 5, top + 64);
        m_pOk->show();
        m_pCancel->show();
    } else {
        m_pOk->move((width - bw) / 2 - 3, top + 64);
        m_pOk->show();
    }
    m_pPicture->setPixmap(RsBitmap(warning ? 1018 : 1014));
    m_pPicture->move(20, top + 10);
    m_pText->setGeometry(pw + 40, top + 20, tw + 2, 15 + 4);
    QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    const QRect ownerRect = owner ? owner->frameGeometry() : QRect();
    // PlaceBox needs the final size, so this follows the resize above.
    move(PlaceBox(size(), monitors, QCursor::pos(), ownerRect).topLeft());
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_pOk->setDefault(true);
    m_pOk->setFocus();
    SetTitle(caption);
    CCustomDrawDlg::OnInitDialog();
    return true;
}

void CMessageBoxEx::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter means cancel only when a visible cancel button is there and OK lacks the focus.
        done(m_pOk->hasFocus() || !m_pCancel->isVisible() ? 1 : 2);
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        // Handled here because QDialog itself would end with 0 on Escape.
        done(2);
        return;
    }
    CCustomDrawDlg::keyPressEvent(e);
}
