/*
 * Builds the notice window and keeps its message list. AddTip brings the window up if needed,
 * trims the list and puts the new row on top; the row accessors read back what it stored. Both
 * buttons clear the list before they close the dialog, so the next message starts an empty list.
 */
#include "Tips.h"
#include "Buttons.h"
#include "RsGlobals.h"
#include "RsSkin.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

CTips::CTips(QWidget* parent)
    : CCustomDrawDlg(1070, parent)
{
    // A popup of its own, owned by the page that made it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, RsColor(0xCCCCCC));
    setPalette(pal);
    resize(453, 259 + ClientTop());
    m_pList = new QTreeWidget(this);
    RsSetCtrlId(m_pList, 1072);
    m_pList->setRootIsDecorated(false);
    m_pList->setColumnCount(3);
    m_pList->setGeometry(8, ClientTop() + 8, 437, 205);
    m_pList->setIconSize(QSize(16, 16));
    m_pOk = new CXPButton(this);
    RsSetCtrlId(m_pOk, 1);
    m_pOk->setGeometry(189, ClientTop() + 222, 75, 22);
    auto* cancel = new QPushButton(this);
    RsSetCtrlId(cancel, 2);
    cancel->hide();
    connect(m_pOk, &QPushButton::clicked, this, [this] { Clear(); accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { Clear(); reject(); });
    // OnInitDialog fills in m_pList and m_pOk, so both have to exist before this call.
    EnsureInitDialog();
}

bool CTips::OnInitDialog()
{
    CCustomDrawDlg::OnInitDialog();
    m_pList->setHeaderLabels({QString(), RsText(1814), RsText(1815)});
    m_pList->setColumnWidth(0, 20);
    m_pList->setColumnWidth(1, 150);
    m_pList->setColumnWidth(2, 256);
    SetTitle(RsText(1666));
    m_pOk->setText(RsText(65));
    return true;
}

void CTips::Clear()
{
    m_pList->clear();
}

void CTips::AddTip(int image, const QString& text)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd HH:mm:ss  "));
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // With a minimised owner the row is still added, but the window stays hidden.
    if (!(owner && owner->isMinimized()) && !isVisible()) {
        move(300, 0);
        // Changing a window flag hides a Qt widget, so show() has to follow.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
    }
    // New rows go in at index 0, so the row at index kMaxRows is the oldest.
    if (m_pList->topLevelItemCount() > kMaxRows)
        delete m_pList->takeTopLevelItem(kMaxRows);
    auto* item = new QTreeWidgetItem;
    if (image >= 0 && image <= 2)
        item->setIcon(0, QIcon(RsBitmap(1067 + image)));
    // Kept apart from the icon so that RowImage can also return a number outside 0..2, which gets
    // no icon.
    item->setData(0, Qt::UserRole, image);
    item->setText(1, time);
    item->setText(2, text);
    m_pList->insertTopLevelItem(0, item);
}

int CTips::RowCount() const
{
    return m_pList->topLevelItemCount();
}

QString CTips::RowText(int row, int column) const
{
    QTreeWidgetItem* item = m_pList->topLevelItem(row);
    // topLevelItem gives null for a row out of range, which reads as empty text.
    return item ? item->text(column) : QString();
}

int CTips::RowImage(int row) const
{
    QTreeWidgetItem* item = m_pList->topLevelItem(row);
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}
