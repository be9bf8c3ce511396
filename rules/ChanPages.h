// Pages of the channel window. Every page is a child window of the channel window, created hidden
// once with the page record and bound at every channel binding; it saves and resumes its own
// blocks and reports its own failures.
#pragma once
#include "RsGlobals.h"

#include <QWidget>
#include <cstdint>

class CIChanCfgDlg;

class CChanPage : public QWidget {
    Q_OBJECT
public:
    // captionId: text of the page's button (0: none).
    CChanPage(int templateId, int captionId, QWidget* parent = nullptr);
    ~CChanPage() override;

    int GetTemplateId() const { return m_nTemplateId; }
    const CCreateWndInfo& GetWndInfo() const { return m_wndInfo; }
    std::int32_t GetLoginID() const { return m_lLoginID; }
    int GetChannel() const { return m_nChannel; }
    // How often the page was bound (tests, layout).
    int BindCount() const { return m_nBindCount; }

    // Creates the page hidden as a child of the record's parent at the record's area.
    virtual BOOL CreatePage(const CCreateWndInfo* info);
    // Reads the page's configuration; FALSE makes the whole binding fail.
    virtual BOOL BindPage(std::int32_t login, int channel, const CDeviceInfo* dev);
    virtual void ShowPage(bool show) { setVisible(show); }
    // A page whose settings this build does not edit refuses its save (text 2200).
    virtual BOOL SavePage();
    virtual BOOL ResumePage();
    virtual void StopRealPlay() {}

protected:
    void paintEvent(QPaintEvent* e) override;

    CCreateWndInfo m_wndInfo{};
    std::int32_t m_lLoginID = -1;
    int m_nChannel = -1;
    CDeviceInfo m_devInfo{};
    int m_nBindCount = 0;

private:
    int m_nTemplateId;
    int m_nCaptionId;
};

class CIChanRuleCfgDlg;

// Page 2 (common settings): ComCfgDlg.h. Page 6 (people-counting calibration): TrackoraCfgDlg.h.

// Page 4 (lead/follow linkage): LFConfigDlg.h. Page 7 (dome tracking): VcaTrackDlg.h.

// Page 8 (camera calibration) and page 9 (global size filter): CamCalibrateDlg.h, GlobalSizeFilter.h.

// Page 10 (scene of an ATM panel channel): SceneCfgDlg.h.
