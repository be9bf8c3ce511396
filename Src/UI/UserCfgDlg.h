// The user page of the resource view.
#pragma once
#include <QWidget>

class CUserCfgDlg : public QWidget {
    Q_OBJECT
public:
    explicit CUserCfgDlg(QWidget* parent = nullptr);
    ~CUserCfgDlg() override;

    // Refills the list with the users the current user may see.
    void UpdateUserList();
    int m_nListUpdates = 0;
};
