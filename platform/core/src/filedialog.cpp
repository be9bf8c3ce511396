// File dialogs sized for what they show.
#include "vplat/filedialog.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

// The name column takes the room the others leave; it keeps at least this many average
// characters, or the dialog grows.
constexpr int kMinNameChars = 20;

int MinNameWidth(const QTreeView* view)
{
    return kMinNameChars * view->fontMetrics().averageCharWidth();
}

// The width of the columns after the name.
int OthersWidth(const QHeaderView* header)
{
    int width = 0;
    for (int c = 1; c < header->count(); ++c)
        if (!header->isSectionHidden(c))
            width += header->sectionSize(c);
    return width;
}

// Grows the dialog so that the size, type and date columns stand beside a name column of its
// least width without a horizontal scroll bar (as far as the screen allows).
void KeepColumnsInView(QFileDialog* dialog, QTreeView* view)
{
    const QHeaderView* header = view->header();
    int needed = (header->isSectionHidden(0) ? 0 : MinNameWidth(view)) + OthersWidth(header);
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

// Set up at the dialog's first showing, when its list exists and the dialog has restored the
// column widths it keeps between runs (a width the user once dragged narrow among them).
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
            Watch();
        } else if (event->type() == QEvent::Resize && m_view && watched == m_view->viewport()) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size().width() != resize->oldSize().width())
                FillName();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Watch()
    {
        m_view = m_dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = m_view ? qobject_cast<QFileSystemModel*>(m_dialog->findChild<QFileSystemModel*>()) : nullptr;
        if (!model)
            return;
        // Every line between the columns follows the pointer that drags it, the columns after it
        // moving along. The name takes the width the others leave when the list changes its width
        // and when a folder is shown, the size, type and date columns then fitted to their texts.
        // (A name column that stretched by itself would give and take what a drag of a line after
        // it moves, and keep that line from moving.)
        QHeaderView* header = m_view->header();
        header->setStretchLastSection(false);
        for (int c = 0; c < header->count(); ++c)
            header->setSectionResizeMode(c, QHeaderView::Interactive);
        m_view->viewport()->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this](int column) {
            if (!m_fitting && column > 0)
                m_dragged.insert(column);
        });
        // The folder's rows are all in when it is loaded (again when it changes on the disk); a
        // folder entered may have been loaded before, and is in the list once the change is done.
        connect(model, &QFileSystemModel::directoryLoaded, this, [this, model](const QString& path) {
            if (path == model->rootPath())
                ScheduleFit();
        });
        connect(model, &QFileSystemModel::rootPathChanged, this, [this] {
            m_dragged.clear();
            m_fillName = true;
            ScheduleFit();
        });
        m_fillName = true;
        ScheduleFit();
    }

    // Once the rows and the layouts have settled, and once for many signals together.
    void ScheduleFit()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            if (m_dialog && m_view)
                Fit();
        });
    }

    // Every column after the name at least as wide as its texts in the folder shown: a width kept
    // from earlier runs or dragged wider stays, one the user dragged in this folder is left alone.
    // The name takes what they leave when the folder is first shown and when one had to widen; a
    // folder read again with nothing to widen leaves the lines where the user dragged them.
    void Fit()
    {
        QHeaderView* header = m_view->header();
        // (Public as the item view's, where the tree view's own is not.)
        const QAbstractItemView* view = m_view;
        m_fitting = true;
        for (int c = 1; c < header->count(); ++c) {
            if (header->isSectionHidden(c) || m_dragged.contains(c))
                continue;
            const int fitted = std::max(view->sizeHintForColumn(c), header->sectionSizeHint(c));
            if (fitted > header->sectionSize(c)) {
                header->resizeSection(c, fitted);
                m_fillName = true;
            }
        }
        m_fitting = false;
        if (m_fillName)
            FillName();
        m_fillName = false;
        KeepColumnsInView(m_dialog, m_view);
    }

    // The name column takes the width the others leave in the list, at least its least width.
    void FillName()
    {
        QHeaderView* header = m_view->header();
        if (header->isSectionHidden(0))
            return;
        const int width = std::max(MinNameWidth(m_view), m_view->viewport()->width() - OthersWidth(header));
        if (width == header->sectionSize(0))
            return;
        m_fitting = true;
        header->resizeSection(0, width);
        m_fitting = false;
    }

    QPointer<QFileDialog> m_dialog;
    QPointer<QTreeView> m_view;
    QSet<int> m_dragged; // columns the user has sized in the folder shown
    bool m_scheduled = false;
    bool m_fitting = false;
    bool m_fillName = false; // the next fit gives the name what the others leave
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
