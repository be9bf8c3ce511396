// File dialogs: every window asks for files and folders through these. The dialog opens at least
// kMinFileDialogSize, its name column taking the spare width and its size, type and date columns
// widened to their texts in each folder shown (the desktop's CJK font draws them wider than the
// dialog's own defaults, and Qt may restore narrower widths a user once dragged), yet the user's
// to drag: each line between the columns follows the pointer. The dialog grows when the columns
// would not stand beside each other in its list.
#pragma once
#include <QSize>
#include <QString>

class QFileDialog;
class QWidget;

namespace vfiledlg {

inline constexpr QSize kMinFileDialogSize(800, 500);

// Sizes the dialog and fits its columns from its showing on (a dialog without Qt's own
// list, a native one, keeps its own). Call before the dialog is shown.
void Fit(QFileDialog* dialog);

// As QFileDialog's functions of the same names, with the dialog fitted. Empty when cancelled.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter = nullptr);
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter = nullptr);
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);

} // namespace vfiledlg
