// The face-detection options the rule page shows instead of its rule list when the channel runs
// the ATM analytics in face mode: three detections as check boxes whose combination becomes the
// enable byte and event type of the channel's single face rule (rule 0).
#pragma once
#include "VcaRecords.h"

#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;

class CDlgFaceDetect : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 1188, IDC_NORMAL = 1407, IDC_ABNORMAL = 1408, IDC_MULTI = 1409, IDC_MULTI_TEXT = 1830, IDC_PICTURE = 1587 };

    explicit CDlgFaceDetect(QWidget* parent);
    // Binds the rule and shows its state; the boxes follow the analytics version.
    void InitFaceDetect(VcaRule* rule);
    void RefreshFaceDetect() { InitFaceDetect(m_pRule); }
    VcaRule* BoundRule() const { return m_pRule; }

    // Event type of a combination (normal, abnormal, multiple); 0 when none is checked.
    static std::uint32_t EventOf(bool normal, bool abnormal, bool multiple);

    // Posted to the page: (WM_RULE_ROW_CHANGED, 2, 0) and (WM_RULE_PARAM_CHANGED, 1, 1).
    std::function<void(unsigned, int, int)> m_onPost;

private:
    void OnCheck();

    VcaRule* m_pRule = nullptr;
    QCheckBox* m_pNormal;
    QCheckBox* m_pAbnormal;
    QCheckBox* m_pMulti;
    QLabel* m_pText;
    QLabel* m_pPicture;
};
