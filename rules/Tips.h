// Notice window of connection tests: timestamped messages, newest first; it pops up at (300, 0)
// on top when a message arrives while it is hidden and its owner is not minimised.
#pragma once
#include "CustomDrawDlg.h"

class QTreeWidget;

class CTips : public CCustomDrawDlg {
    Q_OBJECT
public:
    explicit CTips(QWidget* parent);
    void AddTip(int image, const QString& text);
    int RowCount() const;
    // Text of a row's column (0 icon, 1 time, 2 message).
    QString RowText(int row, int column) const;
    int RowImage(int row) const;
    static constexpr int kMaxRows = 5000;

protected:
    bool OnInitDialog() override;

private:
    void Clear();
    QTreeWidget* m_pList = nullptr;
    CXPButton* m_pOk = nullptr;
};
