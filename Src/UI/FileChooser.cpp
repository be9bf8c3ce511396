/*
 * Asks for one path to open or save through Qt's file dialog, or takes the answer from a script
 * object for as long as one is active.
 */
#include "FileChooser.h"
#include <vplat/filedialog.h>
#include <QFileDialog>
#include <QFileInfo>

namespace vfilechooser {

namespace {
CScript* g_script = nullptr;
} // namespace

CScript::CScript()
    : m_previous(g_script)
{
    g_script = this;
}

// Scripts nest: the one before becomes active again, so they must end in reverse order of
// creation.
CScript::~CScript()
{
    g_script = m_previous;
}

QString Choose(QWidget* parent, const Request& request)
{
    if (g_script) {
        g_script->m_requests << request;
        // A script out of answers gives an empty path, just like a cancelled dialog.
        return g_script->m_answers.isEmpty() ? QString() : g_script->m_answers.takeFirst();
    }
    QFileDialog dlg(parent);
    dlg.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(request.filter);
    if (!request.defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(request.defaultSuffix);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    dlg.setOption(QFileDialog::ReadOnly, false);
    const QFileInfo fi(request.initialPath);
    if (!request.initialPath.isEmpty()) {
        // A folder just sets where the dialog opens; for a file path such as /a/b.xls it opens /a
        // with b.xls chosen.
        if (fi.isDir()) {
            dlg.setDirectory(fi.absoluteFilePath());
        } else {
            dlg.setDirectory(fi.absolutePath());
            dlg.selectFile(fi.fileName());
        }
    }
    vfiledlg::Fit(&dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

} // namespace vfilechooser
