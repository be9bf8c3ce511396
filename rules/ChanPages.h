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

// Page 2: the channel's common settings.
class CIChanComCfgDlg : public CChanPage {
    Q_OBJECT
public:
    CIChanComCfgDlg(CIChanRuleCfgDlg* rulePage) : CChanPage(1094, 134), m_pRulePage(rulePage) {}
    BOOL CreateComCfgWnd(const CCreateWndInfo* info) { return CreatePage(info); }
    BOOL InitComCfg(std::int32_t login, int channel, const CDeviceInfo* dev) { return BindPage(login, channel, dev); }
    void ShowComCfgWnd(bool show) { ShowPage(show); }
    void RefreshSceneDesc() {}
    void HideListEditors() {}
    BOOL SaveVcaDrawMode() { return TRUE; }
    BOOL SaveVcaMode() { return TRUE; }
    BOOL ResumeVcaDrawMode() { return TRUE; }

private:
    CIChanRuleCfgDlg* m_pRulePage;
};

// Page 6: people-counting calibration.
class CTrackoraCfgDlg : public CChanPage {
    Q_OBJECT
public:
    CTrackoraCfgDlg() : CChanPage(1092, 1637) {}
    BOOL CreateTrackoraWnd(const CCreateWndInfo* info) { return CreatePage(info); }
    BOOL InitTrackoraCfg(std::int32_t login, int channel, const CDeviceInfo* dev) { return BindPage(login, channel, dev); }
    BOOL SaveCalibCfg() { return SavePage(); }
    BOOL ResumeCalibCfg() { return ResumePage(); }
};

// Page 8: camera calibration.
class CCamCalibrateDlg : public CChanPage {
    Q_OBJECT
public:
    CCamCalibrateDlg() : CChanPage(1115, 2199) {}
    BOOL CreateCalibWnd(const CCreateWndInfo* info) { return CreatePage(info); }
    BOOL InitCalibCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
    {
        return dev ? BindPage(login, channel, dev) : FALSE;
    }
    void ShowCalibWnd(bool show) { ShowPage(show); }
    BOOL SaveLineCalibCfg(int) { return SavePage(); }
    BOOL SaveIndoorCalibCfg(int) { return SavePage(); }
    void ResumeCalibCfg() { ResumePage(); }
    std::uint8_t m_byCalibMode = 0; // 2 line calibration, else indoor
    std::uint8_t* m_pStreamSrcCfg = nullptr;
};

// Page 9: global target-size filter.
class CGlobalSizeFilter : public CChanPage {
    Q_OBJECT
public:
    CGlobalSizeFilter();
    BOOL CreateSizeFilterWnd(const CCreateWndInfo* info) { return CreatePage(info); }
    BOOL InitSizeFilterCfg(std::int32_t login, int channel, const CDeviceInfo* dev) { return BindPage(login, channel, dev); }
    void ShowSizeFilterWnd(bool show) { ShowPage(show); }
    BOOL SaveGlobalSizeFilterInfo() { return SavePage(); }
    void ResumeGlobalSizeFilterInfo() { ResumePage(); }
    // 1 turned off and saved, 2 nothing to do, 0 refused or failed.
    int DisableActualSizeFilter(bool ask) { return 2; }
    void EnableSelectButtons(bool enable);
    std::uint8_t* m_pStreamSrcCfg = nullptr;
};

// Page 10 (scene of an ATM panel channel): SceneCfgDlg.h.
