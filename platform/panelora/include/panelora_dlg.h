// The remote configuration window (C++ side, for tests and callers that build it themselves).
#pragma once
#include <QDialog>

#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QSpinBox;
class QDateTimeEdit;
class QTabWidget;
class QPushButton;

class CPaneloraDlg : public QDialog {
    Q_OBJECT
public:
    // pages: PANELORA_NODE_* bits; editable: whether fields may be changed and saved.
    CPaneloraDlg(std::int32_t login, const QString& user, int pages, bool editable, QWidget* parent = nullptr);

    // Reads the blocks of the device; false (with the reason shown in the status line) when a read failed.
    bool Load();
    // Writes the changed blocks back (bytes the window does not show are kept); false on a failure.
    bool Save();

    QString StatusText() const;

private:
    void SyncTime();

    std::int32_t m_login;
    bool m_editable;
    int m_pages;
    std::vector<std::uint8_t> m_device, m_net;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_name = nullptr;
    QSpinBox* m_number = nullptr;
    QLabel* m_serial = nullptr;
    QLabel* m_type = nullptr;
    QLabel* m_channels = nullptr;
    QLabel* m_version = nullptr;
    QLineEdit* m_ip = nullptr;
    QLineEdit* m_mask = nullptr;
    QLineEdit* m_gateway = nullptr;
    QSpinBox* m_port = nullptr;
    QLabel* m_mac = nullptr;
    QDateTimeEdit* m_time = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_save = nullptr;
    bool m_timeEdited = false;
};
