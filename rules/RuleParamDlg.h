// The parameter panel beside the rule page's video: the crossing direction, durations and delays,
// density, fast-move distance or speed, sensitivity, the target-size filter with its boxes, the
// mask-area choice and the face-capture values of the rule shown. Which rows show, their ranges,
// labels and defaults follow the rule's event type, the device and its analytics ability. Every
// edit goes straight into the bound rule (only its first 172 bytes, so a 240-byte day rule works
// as well as a 392-byte rule).
#pragma once
#include "RsGlobals.h"

#include <QWidget>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CShowRuleParamDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 1111 };
    enum Ids {
        IDC_DIRECTION = 1247, IDC_SIZE_FILTER = 1249, IDC_MAX_W = 1251, IDC_MAX_H = 1253, IDC_MIN_W = 1254,
        IDC_MIN_H = 1256, IDC_DURATION = 1258, IDC_DELAY = 1350, IDC_DENSITY = 1261, IDC_DISTANCE = 1263,
        IDC_FAST_MODE = 1562, IDC_BRIGHTNESS = 1676, IDC_SENSITIVITY = 1257, IDC_MASK = 1482, IDC_SIZE_EDIT = 1844,
        IDC_DEFAULT_SIZE = 1845, IDC_LBL_SIZE_FILTER = 1243, IDC_LBL_SENSITIVITY = 1246, IDC_LBL_DURATION = 1259,
        IDC_LBL_DELAY = 1349, IDC_LBL_DENSITY = 1260, IDC_LBL_DISTANCE = 1262, IDC_LBL_BRIGHTNESS = 1849,
        IDC_LBL_DIRECTION = 1241, IDC_LBL_MAX = 1244, IDC_LBL_MIN = 1245, IDC_LBL_FAST_MODE = 1745,
        IDC_LBL_MASK = 1487
    };
    struct Range {
        int min = 0;
        int max = 0;
    };

    // The panel's width, in which every row is placed, and the height the rule page gives it.
    static constexpr int kWidth = 143;
    static constexpr int kHeight = 333;

    explicit CShowRuleParamDlg(QWidget* parent);

    // Binds a rule and shows it. atm: the channel's analytics type is 5; ruleSelected: the page
    // has a current rule and its video runs; atmFace: analytics type 5 in face mode.
    void ShowRuleParam(std::uint8_t* rule, bool atm, bool ruleSelected, bool atmFace);
    void EnableParamCtrls(bool enable);
    void SetMaskSel(int index);
    void FillSizeFilterValues(std::uint8_t* rule);
    // Where the calibration is read from (the page's login and channel).
    void SetLoginChannel(std::int32_t login, int channel)
    {
        m_lLoginID = login;
        m_nChannel = channel;
    }
    // Posted to the page: (1, size-filter index) after a filter choice, (2, mask index) after a
    // mask choice.
    std::function<void(int, int)> m_onParamChanged;

    Range DurationRange() const { return m_duration; }
    Range DelayRange() const { return m_delay; }
    Range DensityRange() const { return m_density; }
    Range DistanceRange() const { return m_distance; }
    std::uint8_t* BoundRule() const { return m_pRule; }

    // Field text check of the size fields: "" -> "0"; the first character that is not a digit, a
    // leading point or a second point is removed.
    static QString CheckSizeText(const QString& text);

private:
    void SetParamRanges(std::uint32_t type);
    void ShowParamCtrls(std::uint32_t type);
    void FillParamValues();
    void FillSizeFilterList();
    void PreselectSizeFilterMode();
    void ApplySizeFilterChoice(int index, bool fromUser);
    void EnableSizeEdits(bool flag);
    void OnFieldEdited(int id);
    void OnSizeEdited(int id);
    void OnSensitivity(int index);
    void OnFastMode(int index);
    void OnSizeEdit();
    void OnDefaultSize();
    void SetFieldValue(int id, int value);
    bool ReadCalibration(bool& enabled);
    void SetTip(int id, const QString& tip);
    void Place(std::uint32_t t);

    QLineEdit* Field(int id) const;
    QWidget* Ctrl(int id) const;
    bool IsFaceCaptureDevice() const;
    bool IsAtmEventType(std::uint32_t t) const;

    std::uint8_t* m_pRule = nullptr;
    bool m_bAtm = false;
    bool m_bAtmFace = false;
    bool m_bFilling = false;
    int m_nLastSizeFilter = -1;
    std::uint8_t m_byLastFastMode = 0;
    Range m_duration, m_delay, m_distance, m_density;
    std::int32_t m_lLoginID = -1;
    int m_nChannel = -1;
    QComboBox *m_pDirection, *m_pSizeFilter, *m_pMask, *m_pFastMode, *m_pSensitivity;
    QPushButton *m_pSizeEdit, *m_pDefaultSize;
};
