// Monitoring point chooser: a modal dialog in which the operator ticks monitoring points of the
// region tree. The caller presets the ticks with SetSelChannels, runs DoModal and, after IDOK,
// reads the ChanIDs of the ticked points back.
#pragma once
#include "ColorTitleDlg.h"
#include <list>
#include <set>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CSelChansDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 169, IDC_TREE = 1000 };

    explicit CSelChansDlg(QWidget* parent = nullptr);
    ~CSelChansDlg() override;

    void SetSelChannels(const std::list<int>& chanIDs);
    void SetSelChannels(const std::set<int>& chanIDs);
    void GetSelChannels(std::set<int>& chanIDs) const;
    void GetSelChannelList(std::list<int>& chanIDs) const;

    QTreeWidget* GetTree() const { return m_pTree; }

    void CheckSelChannels();
    void CollectSelChannels();

protected:
    BOOL OnInitDialog() override;
    void OnSize() override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void accept() override;

private:
    template <class Fn>
    void VisitChannels(QTreeWidgetItem* pItem, Fn&& fn);
    template <class Fn>
    void VisitAll(Fn&& fn);

    QTreeWidget* m_pTree = nullptr;
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
    std::set<int> m_setChans;
};
