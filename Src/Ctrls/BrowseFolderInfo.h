// Parameters and result of the folder chooser.
#pragma once
#include <vplat/wintypes.h>
#include <QString>

class QWidget;

class CBrowseFolderInfo {
public:
    static constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;

    CBrowseFolderInfo();

    // Runs the folder chooser; TRUE when a folder was chosen (then GetPath returns it).
    BOOL Browse();
    QString GetPath() const { return m_strPath; }

    QWidget* m_hwndOwner = nullptr;
    QString m_strRoot;       // empty: no root
    QString m_strDisplayName;
    QString m_strTitle;
    UINT m_ulFlags = BIF_RETURNONLYFSDIRS;
    LPARAM m_lParam = 0;
    int m_iImage = 0;
    QString m_strPath;
};
