// File dialogs sized for what they show.
#include "vplat/filedialog.h"

#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

// Grows the dialog so that all columns stand beside each other without a horizontal scroll bar
// (as far as the screen allows).
void KeepColumnsInView(QFileDialog* dialog, QTreeView* view)
{
    int needed = view->header()->length();
    // Room for a vertical scroll bar that a longer folder brings.
    if (!view->verticalScrollBar()->isVisible())
        needed += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    const int missing = needed - view->viewport()->width();
    if (missing <= 0)
        return;
    int width = dialog->width() + missing;
    if (const QScreen* screen = dialog->screen())
        width = std::min(width, screen->availableGeometry().width());
    if (width > dialog->width())
        dialog->resize(width, dialog->height());
}

// Set up at the dialog's first showing, when its list exists (after the dialog has restored the
// column state it keeps between runs).
class CFitter : public QObject {
public:
    explicit CFitter(QFileDialog* dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The watched object is compared as the QObject it is: the filter also sees the events of
        // the dialog's destruction, when it is no longer a QFileDialog.
        if (event->type() == QEvent::Show && !m_view && watched == parent()) {
            m_view = m_dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            if (m_view) {
                // The columns after the name follow their texts in whatever folder is shown,
                // however its rows arrive.
                QHeaderView* header = m_view->header();
                for (int c = 1; c < header->count(); ++c)
                    header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
                connect(header, &QHeaderView::sectionResized, this, [this] { ScheduleKeepInView(); });
                ScheduleKeepInView();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Once the layouts have settled, and once for many columns resized together.
    void ScheduleKeepInView()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            if (m_dialog && m_view)
                KeepColumnsInView(m_dialog, m_view);
        });
    }

    QPointer<QFileDialog> m_dialog;
    QPointer<QTreeView> m_view;
    bool m_scheduled = false;
};

} // namespace

namespace vfiledlg {

void Fit(QFileDialog* dialog)
{
    if (!dialog)
        return;
    dialog->setMinimumSize(kMinFileDialogSize);
    dialog->resize(dialog->size().expandedTo(kMinFileDialogSize));
    new CFitter(dialog);
}

namespace {

QString AskForFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                   QString* selectedFilter, QFileDialog::AcceptMode acceptMode, QFileDialog::FileMode fileMode)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(acceptMode);
    dialog.setFileMode(fileMode);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    Fit(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

} // namespace

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter)
{
    return AskForFile(parent, caption, dir, filter, selectedFilter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter)
{
    return AskForFile(parent, caption, dir, filter, selectedFilter, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    QFileDialog dialog(parent, caption, dir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    Fit(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace vfiledlg
