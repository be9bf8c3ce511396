// Helpers of the rule library tests: the window record the host passes, a host widget, waiting
// with the event loop running, and the boxes shown.
#pragma once
#include "../common/wait_for.h"
#include "../common/test_env.h"
#include "RsGlobals.h"
#include "RuleEvents.h"
#include "VcaRecords.h"
#include "blockstore.h"
#include "emulator.h"
#include "rulesmith.h"
#include "telvane_wire.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QThread>
#include <QWidget>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace rulestest {

// The library's device and analytics state lives in globals that its pages read: each test
// starts from the state of a freshly loaded library, whatever the test before it left. (The
// login handles and window pointers are ended by the library's own close, which tests call.)
inline void ResetLibraryState()
{
    g_struLoginInfo = DefaultLoginInfo();
    g_struStreamDevLogin = DefaultLoginInfo();
    g_struDeviceInfo = CDeviceInfo{};
    g_struStreamSrcTable.Clear();
    g_strVcaVersion.clear();
    g_strVcaBuild.clear();
    g_bOtherLang = false;
    g_dwDevType = 0;
    g_nChanCount = 0;
    std::memset(g_byVcaAbility, 0, sizeof g_byVcaAbility);
    std::memset(g_byChanVcaAbility, 0, sizeof g_byChanVcaAbility);
    g_dwVcaAbilityFlags = 0;
    g_nVcaType = -1;
    g_nVcaMode = -1;
    g_nStreamWidth = 352;
    g_nStreamHeight = 288;
    g_nStreamDevChan = -1;
    g_nStartIPChan = 33;
    g_bStreamDevSet = false;
    g_bShowRuleTab = 0;
}
inline const testenv::CRegisterEndHook g_resetLibraryState(&ResetLibraryState);

inline CCreateWndInfo HostRecord(QWidget* parent, int width = 728, int height = 690, int lang = 0)
{
    CCreateWndInfo info;
    std::memset(&info, 0, sizeof info);
    info.nLangIndex = lang;
    info.hParent = parent;
    info.rcArea = RS_RECT{0, 0, width, height};
    info.byCenter = 1;
    info.crText = 0x6B6B6B;
    const RS_COLORREF brushes[6] = {0xCCCCCC, 0x949494, 0xAEAEAE, 0xD1D1D1, 0xE4E4E4, 0xC56A31};
    for (int i = 0; i < 6; ++i)
        info.lbBrush[i] = RS_LOGBRUSH{RS_BS_SOLID, brushes[i], 0};
    return info;
}

inline CDeviceLoginInfo LoginRecord(const char* ip, std::uint16_t port, const char* user, const char* pwd, int channel)
{
    CDeviceLoginInfo r = DefaultLoginInfo();
    std::strncpy(r.sIP, ip, 15);
    std::strncpy(r.sUserName, user, 31);
    std::strncpy(r.sPassword, pwd, 15);
    r.nChannel = channel;
    r.wPort = port;
    return r;
}

using vtest::WaitFor;

// The font the program draws with on a Chinese desktop: the desktop's sans-serif font for Chinese,
// the CJK font the setup installs (WenQuanYi Micro Hei), at the platform's default size. Its lines
// are higher than those of the offscreen platform's Latin default font, so windows laid out for
// the one can cut the other. The application's font while the object lives; windows made after it
// take it.
class CDesktopCjkFont {
public:
    static QString Family() { return QStringLiteral("WenQuanYi Micro Hei"); }
    CDesktopCjkFont()
        : m_before(QApplication::font())
    {
        if (!QFontDatabase::hasFamily(Family()))
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
        QFont f = m_before;
        f.setFamilies({Family()});
        QApplication::setFont(f);
        vtest::DeliverQueued(); // the change reaches the windows that exist by posted events
    }
    ~CDesktopCjkFont()
    {
        QApplication::setFont(m_before);
        vtest::DeliverQueued();
    }
    CDesktopCjkFont(const CDesktopCjkFont&) = delete;
    CDesktopCjkFont& operator=(const CDesktopCjkFont&) = delete;
    // True when the application draws with it (the font is installed).
    static bool InUse() { return QFontInfo(QApplication::font()).family() == QFontInfo(QFont(Family())).family(); }

private:
    QFont m_before;
};

// Chooses an event type in a rule row's event combo as the operator does.
inline bool ChooseEvent(QComboBox* combo, std::uint32_t type)
{
    const RuleEventInfo* e = FindEventByType(type);
    const int i = e ? combo->findData(e->code) : combo->findData(0);
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    emit combo->activated(i);
    return true;
}

// A dome edits the rules of a preset position: one, enabled, for channel 1 of the emulated device.
inline void PutDomePosition(vemu::CEmulator& emu, int dev)
{
    VcaPositionRule pos{};
    pos.Size = sizeof pos;
    pos.Enable = 1;
    std::vector<std::uint8_t> bytes(sizeof pos);
    std::memcpy(bytes.data(), &pos, sizeof pos);
    emu.Blocks(dev).PutRecord(vemu::kRecordPtzBase + tvwire::kPtzPositionRule, 1, 2, bytes);
}

// Where the offscreen grabs go: $VISAGIO_GRAB_DIR, else a folder under the temporary folder.
inline QString GrabDir()
{
    QString dir = qEnvironmentVariable("VISAGIO_GRAB_DIR");
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("visagio-grabs"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace rulestest
