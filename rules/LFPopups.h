// The two popups of the lead/follow linkage page: the follow channel chooser (which device channel
// the follow dome is) and the linkage parameters (four behaviour keys of the lead channel, written
// at once by the dialog's own Save).
#pragma once
#include "IntelCustomDlg.h"

#include <vplat/wintypes.h>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QSlider;
class CLFConfigDlg;

class CChooseSlaveChan : public CIntelCustomDlg {
    Q_OBJECT
public:
    enum { IDD = 1085, IDC_ADDRESS = 1406, IDC_USER = 1350, IDC_PASSWORD = 1351, IDC_PORT = 1352, IDC_CHANNEL = 1353 };
    CChooseSlaveChan(CLFConfigDlg* page, QWidget* parent);

    // Validates the channel and applies it to the page; closes with OK when it was applied.
    void OnBnClickedOk();
    QLineEdit* ChannelEdit() const { return m_pChannel; }

protected:
    bool OnInitDialog() override;

private:
    CLFConfigDlg* m_pPage;
    QLineEdit* m_pChannel = nullptr;
};

class CLFParamKeyDlg : public CIntelCustomDlg {
    Q_OBJECT
public:
    enum { IDD = 1186, IDC_SAVE = 1347, IDC_RESTORE_ALL = 1348, IDC_TIME_SLIDER = 1799, IDC_TIME_LIMIT = 1354,
           IDC_X_SLIDER = 1728, IDC_Y_SLIDER = 1732 };
    static constexpr std::uint32_t kKeys[4] = {23, 24, 25, 26};
    static constexpr int kDefaults[4] = {2, 0, 2, 2};

    CLFParamKeyDlg(CLFConfigDlg* page, std::int32_t login, int channel, QWidget* parent);

    BOOL GetParamKeys();
    BOOL SaveParamKeys();
    void OnRestoreAll();
    // Per-key buttons: the read value or the default into the key's control.
    void OnRestoreKey(int index);
    void OnDefaultKey(int index);
    void OnTimeLimitClicked();

    int Current(int index) const { return m_nCur[index]; }
    int ReadValue(int index) const { return m_nRead[index]; }
    bool WasRead(int index) const { return m_bRead[index]; }

protected:
    bool OnInitDialog() override;

private:
    void ShowValues();
    void SetControl(int index, int value);
    int ControlValue(int index) const;

    CLFConfigDlg* m_pPage;
    std::int32_t m_lLoginID;
    int m_nChannel;
    int m_nCur[4];
    int m_nRead[4];
    bool m_bRead[4] = {false, false, false, false};
    QSlider* m_pSliders[3] = {nullptr, nullptr, nullptr}; // keys 23, 25, 26
    QCheckBox* m_pTimeLimit = nullptr;
};
