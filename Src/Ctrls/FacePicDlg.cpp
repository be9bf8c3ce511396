/*
 * Shows face pictures in a row of fixed-size cells that are filled in turn, can be selected with
 * the mouse and emptied through a context menu. A press or a menu choice travels from the cell to
 * the row by index, and the row changes its selection or its cells and reports a selection to its
 * owner. The row holds the shared state: the next slot to fill and the current selection, which a
 * cell asks for when it paints its frame. Cells are created only when the count is set; adding and
 * removing pictures merely changes what the existing cells hold.
 */
#include "FacePicDlg.h"
#include "CtrlId.h"
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <new>

const QColor CFacePicDlg::kBkgnd(212, 212, 212);
const QColor CFacePicDlg::kHighlight(254, 210, 6);

// ---------------------------------------------------------------------------------------------
// One cell

CFacePicDlg::CFacePicDlg(QWidget* parent)
    : QWidget(parent)
{
    setProperty("templateId", int(IDD));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBkgnd);
    setPalette(pal);
    setMouseTracking(true);
    m_pPicture = new CImageArea(this);
    SetCtrlId(m_pPicture, IDC_PICTURE);
    // Presses and moves over the picture must reach the cell itself, which does the selecting, the
    // menu and the hover highlight.
    m_pPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pPicture->hide();
}

CFacePicDlg::~CFacePicDlg() = default;

void CFacePicDlg::LayoutControls()
{
    // Two pixels stay free on each side so that the frame shows around the picture: an 80-pixel
    // cell gives a 76-pixel picture. The lower bound of 0 keeps a cell narrower than 4 pixels from
    // yielding a negative size.
    m_pPicture->setGeometry(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
}

void CFacePicDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutControls();
}

void CFacePicDlg::SetFacePic(const void* data, std::size_t len, int nTag1, int nTag2, int nTag3, const CFaceRect& rcFace)
{
    m_pPicture->SetImage(data, len, 2);
    m_pPicture->show();
    m_nTag1 = nTag1;
    m_nTag2 = nTag2;
    m_nTag3 = nTag3;
    m_rcFace = rcFace;
    m_bEmpty = false;
    update();
}

void CFacePicDlg::SetFaceImage(const QImage& image, int nTag1, int nTag3, const CFaceRect& rcFace)
{
    m_pPicture->SetDecodedImage(image, 2);
    m_pPicture->show();
    m_nTag1 = nTag1;
    m_nTag2 = -1;
    m_nTag3 = nTag3;
    m_rcFace = rcFace;
    m_bEmpty = false;
    update();
}

BOOL CFacePicDlg::GetFacePicInfo(QImage* pImage, int* pTag1, int* pTag3, CFaceRect* pRect) const
{
    // Each output may be null. The result is TRUE for an empty cell too, so callers check
    // IsEmpty() first.
    if (pImage)
        *pImage = m_pPicture->CloneImage();
    if (pTag1)
        *pTag1 = m_nTag1;
    if (pTag3)
        *pTag3 = m_nTag3;
    if (pRect)
        *pRect = m_rcFace;
    return TRUE;
}

void CFacePicDlg::ClearFacePic()
{
    // The tags and the face rectangle keep their last values; m_bEmpty alone marks the cell as
    // free.
    m_pPicture->hide();
    m_pPicture->ReleaseImage();
    m_bEmpty = true;
    m_pFaceModel.reset();
    repaint();
}

BOOL CFacePicDlg::SetFaceModel(const CFaceModelData* pModel)
{
    // The old model goes first, so pModel must not be this cell's own GetFaceModel(). After a
    // failure the cell has no model rather than the previous one.
    m_pFaceModel.reset();
    if (!pModel)
        return TRUE;
    try {
        m_pFaceModel = std::make_unique<CFaceModelData>(*pModel);
        // Own bytes, never shared with the caller's buffers.
        m_pFaceModel->data1.detach();
        m_pFaceModel->data2.detach();
    } catch (const std::bad_alloc&) {
        m_pFaceModel.reset();
        return FALSE;
    }
    return TRUE;
}

bool CFacePicDlg::IsHighlighted() const
{
    // Without a selection GetCurSel() is -1, which matches no cell index.
    return m_bMouseOver || (m_pNotify && m_pNotify->GetCurSel() == m_nIndex);
}

void CFacePicDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kBkgnd);
    QPen pen(IsHighlighted() ? kHighlight : palette().color(QPalette::Dark));
    pen.setWidth(3);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(2, 2), QPoint(width() - 3, height() - 3)));
}

void CFacePicDlg::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    if (!m_bMouseOver) {
        m_bMouseOver = true;
        update();
    }
}

void CFacePicDlg::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
    // Brings the highlight back when a leave event has cleared it and the mouse then moves over
    // the cell with no new enter event.
    if (!m_bMouseOver) {
        m_bMouseOver = true;
        update();
    }
}

void CFacePicDlg::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    m_bMouseOver = false;
    update();
}

void CFacePicDlg::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return;
    // Selection comes before the menu, so a right click selects its cell as well. The listener
    // reached from here must not call SetFacePicCount, which would delete this cell while its
    // handler is still running.
    if (m_pNotify)
        m_pNotify->OnFacePicSelect(m_nIndex);
    if (e->button() != Qt::RightButton)
        return;
    if (!m_pMenu) {
        m_pMenu = new QMenu(QStringLiteral("人脸图片"), this);
        m_pMenu->setObjectName(QStringLiteral("menu_%1_0").arg(int(IDR_MENU)));
        QAction* del = m_pMenu->addAction(QStringLiteral("删除"));
        del->setData(int(ID_FACE_DELETE));
        // The index is read when the entry is chosen, not when the menu is built, so one menu
        // serves the cell for its whole life.
        connect(del, &QAction::triggered, this, [this] {
            if (m_pNotify)
                m_pNotify->OnFacePicDelete(m_nIndex);
        });
    }
    m_pMenu->actions().front()->setEnabled(!m_bEmpty);
    m_pMenu->popup(e->globalPosition().toPoint());
}

// ---------------------------------------------------------------------------------------------
// The row

CFacePicListDlg::CFacePicListDlg(QWidget* parent)
    : QWidget(parent)
{
    setProperty("templateId", int(IDD));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(230, 230, 230));
    setPalette(pal);
    SetFacePicCount(10);
}

// The vector holds plain pointers; the cells are child widgets of the row and are deleted by
// QWidget.
CFacePicListDlg::~CFacePicListDlg() = default;

BOOL CFacePicListDlg::SetFacePicCount(int nCount)
{
    // The old cells and the selection are gone even when the call then returns FALSE, which leaves
    // a row of no cells.
    for (CFacePicDlg* cell : m_pFacePics)
        delete cell;
    m_pFacePics.clear();
    m_nPicCount = 0;
    m_nNextSlot = 0;
    m_nCurSel = -1;
    if (nCount < 0)
        return FALSE;
    try {
        // With the room reserved up front, push_back cannot throw and lose a cell that was just
        // created.
        m_pFacePics.reserve(size_t(nCount));
        for (int i = 0; i < nCount; ++i) {
            auto* cell = new CFacePicDlg(this);
            cell->m_pNotify = this;
            cell->m_nIndex = i;
            m_pFacePics.push_back(cell);
        }
    } catch (const std::bad_alloc&) {
        for (CFacePicDlg* cell : m_pFacePics)
            delete cell;
        m_pFacePics.clear();
        return FALSE;
    }
    m_nPicCount = nCount;
    LayoutFacePics();
    return TRUE;
}

void CFacePicListDlg::LayoutFacePics()
{
    const QRect rc = contentsRect();
    for (int i = 0; i < int(m_pFacePics.size()); ++i) {
        m_pFacePics[size_t(i)]->setGeometry(rc.left() + i * m_nPicWidth, rc.top(), m_nPicWidth, m_nPicHeight);
        // Called directly because a hidden widget gets its resize event only once it is shown.
        m_pFacePics[size_t(i)]->LayoutControls();
        m_pFacePics[size_t(i)]->show();
    }
}

void CFacePicListDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutFacePics();
}

CFacePicDlg* CFacePicListDlg::GetFacePic(int nIndex) const
{
    return (nIndex >= 0 && nIndex < int(m_pFacePics.size())) ? m_pFacePics[size_t(nIndex)] : nullptr;
}

int CFacePicListDlg::AddFacePic(const void* data, std::size_t len, int nTag1, int nTag2, int nTag3, const CFaceRect& rcFace)
{
    if (m_nPicCount <= 0)
        return -1;
    // The counter runs on past the end and is wrapped here: with 10 cells, a counter of 10 gives
    // slot 0, whose picture is overwritten. GetNextSlot() returns the unwrapped counter.
    const int slot = m_nNextSlot % m_nPicCount;
    ++m_nNextSlot;
    m_pFacePics[size_t(slot)]->SetFacePic(data, len, nTag1, nTag2, nTag3, rcFace);
    return slot;
}

int CFacePicListDlg::AddFaceImage(const QImage& image, int nTag1, int nTag3, const CFaceRect& rcFace)
{
    if (m_nPicCount <= 0)
        return -1;
    const int slot = m_nNextSlot % m_nPicCount;
    ++m_nNextSlot;
    m_pFacePics[size_t(slot)]->SetFaceImage(image, nTag1, nTag3, rcFace);
    return slot;
}

void CFacePicListDlg::RemoveFacePic(int nIndex)
{
    CFacePicDlg* cell = GetFacePic(nIndex);
    if (!cell || cell->IsEmpty())
        return;
    cell->ClearFacePic();
    if (m_bAutoCompact)
        CompactFacePics();
    // The next picture goes to the first free cell. Removing cell 3 of 10 full ones with
    // compaction moves 4..9 to 3..8 and makes 9 the next slot; without compaction it is 3. When no
    // cell is removed the counter stays as it was.
    for (int i = 0; i < int(m_pFacePics.size()); ++i) {
        if (m_pFacePics[size_t(i)]->IsEmpty()) {
            m_nNextSlot = i;
            break;
        }
    }
}

void CFacePicListDlg::RemoveAllFacePics()
{
    const bool compact = m_bAutoCompact;
    // Compaction would move pictures below the loop index: of three, removing cell 0 shifts the
    // second into it, the third is then removed at index 1, and the second would remain.
    m_bAutoCompact = false;
    bool used = false;
    for (int i = 0; i < int(m_pFacePics.size()); ++i) {
        used = used || !m_pFacePics[size_t(i)]->IsEmpty();
        RemoveFacePic(i);
    }
    m_bAutoCompact = compact;
    if (used)
        m_nNextSlot = 0;
}

void CFacePicListDlg::CompactFacePics()
{
    // p is the number of used cells met so far and never exceeds q, so the target of a move is
    // empty and the order of the pictures is kept. With cells 0 and 2 used, 2 moves to 1.
    int p = 0;
    for (int q = 0; q < int(m_pFacePics.size()); ++q) {
        CFacePicDlg* src = m_pFacePics[size_t(q)];
        if (src->IsEmpty())
            continue;
        if (q != p) {
            CFacePicDlg* dst = m_pFacePics[size_t(p)];
            QImage image;
            int tag1 = 0, tag3 = 0;
            CFaceRect rc;
            src->GetFacePicInfo(&image, &tag1, &tag3, &rc);
            // A moved picture has -1 as its second tag, since GetFacePicInfo does not hand that
            // tag over.
            dst->SetFaceImage(image, tag1, tag3, rc);
            // The model must be copied before the source is cleared, because ClearFacePic frees
            // it. A null model clears the target's.
            dst->SetFaceModel(src->GetFaceModel());
            src->ClearFacePic();
        }
        ++p;
    }
}

CFaceRect CFacePicListDlg::GetFaceRect(int nIndex) const
{
    const CFacePicDlg* cell = GetFacePic(nIndex);
    return cell ? cell->m_rcFace : CFaceRect{};
}

void CFacePicListDlg::GetUsedIndexes(std::vector<int>& indexes) const
{
    indexes.clear();
    for (int i = 0; i < int(m_pFacePics.size()); ++i) {
        if (!m_pFacePics[size_t(i)]->IsEmpty())
            indexes.push_back(i);
    }
}

void CFacePicListDlg::OnFacePicSelect(int nIndex)
{
    // update() only schedules the painting, so the old cell is drawn after m_nCurSel has changed
    // and loses its highlight. An index out of range leaves the selection as it is.
    if (CFacePicDlg* old = GetFacePic(m_nCurSel))
        old->update();
    if (nIndex < 0 || nIndex >= int(m_pFacePics.size()))
        return;
    m_nCurSel = nIndex;
    m_pFacePics[size_t(nIndex)]->update();
    if (m_pNotify)
        m_pNotify->OnFacePicSelected(nIndex);
}

void CFacePicListDlg::OnFacePicDelete(int nIndex)
{
    RemoveFacePic(nIndex);
}
