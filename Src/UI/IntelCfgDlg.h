// The window in which the rule library configures the analytics of a whole device (device mode,
// "智能资源" of the device list) or of one monitoring point (channel mode, "智能配置" of the video
// panes and the live preview tree). The library's windows live exactly as long as this window.
#pragma once
#include "ColorTitleDlg.h"
#include <QString>

struct CDeviceLoginInfo;
class CDevice;

class CIntelCfgDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 265 };
    explicit CIntelCfgDlg(QWidget* parent = nullptr);
    ~CIntelCfgDlg() override;

    void SetDevID(const QString& strDevID) { m_strDevID = strDevID; }

    // Opens the window modally with the wait cursor shown while it runs. The openers check the
    // operator's rights first. Returns the dialog result.
    static int OpenForChannel(QWidget* parent, int nRgnUnitID);
    static int OpenForDevice(QWidget* parent, const QString& strDevID);

    // Fills the login record from a device: texts as GBK cut to fit their fields with a terminator.
    static void FillLoginInfo(CDeviceLoginInfo& info, const CDevice& device, int nChannel);

    // The widget the library's windows are children of.
    QWidget* LibraryHost() const { return m_pHost; }
    // Results of the last binding calls (tests).
    int LastBindResult() const { return m_nBindResult; }

    int m_nRgnUnitID = -1;
    QString m_strDevID;
    BOOL m_bChanMode = TRUE;

protected:
    BOOL OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int r) override;

public:
    BOOL CreateIntelCfgWnd();
    BOOL SetChanIntelCfg();
    BOOL SetDevIntelCfg();
    // Tears the library down (once).
    void DestroyLibrary();

private:
    QWidget* m_pHost = nullptr;
    bool m_bLibraryUp = false;
    int m_nBindResult = -1;
};
