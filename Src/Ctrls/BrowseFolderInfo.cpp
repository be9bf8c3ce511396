/*
 * Runs the folder chooser and stores its result; an empty answer returns FALSE and leaves the
 * earlier path and name untouched.
 */
#include "BrowseFolderInfo.h"
#include <vplat/filedialog.h>
#include <QDir>
#include <QFileInfo>

CBrowseFolderInfo::CBrowseFolderInfo() = default;

BOOL CBrowseFolderInfo::Browse()
{
    const QString dir = vfiledlg::GetExistingDirectory(m_hwndOwner, m_strTitle, m_strRoot);
    if (dir.isEmpty())
        return FALSE;
    m_strPath = QDir::toNativeSeparators(dir);
    m_strDisplayName = QFileInfo(dir).fileName();
    return TRUE;
}
