#include "BrowseFolderInfo.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

CBrowseFolderInfo::CBrowseFolderInfo() = default;

BOOL CBrowseFolderInfo::Browse()
{
    const QString dir = QFileDialog::getExistingDirectory(m_hwndOwner, m_strTitle, m_strRoot,
                                                          QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return FALSE;
    m_strPath = QDir::toNativeSeparators(dir);
    m_strDisplayName = QFileInfo(dir).fileName();
    return TRUE;
}
