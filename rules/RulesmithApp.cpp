/*
 * Runs the library's exported calls: builds two windows, logs in to a device and shows either the
 * device window or the window of one channel. ZOLT_CreateWnd has to succeed first, because
 * ZOLT_SetRulesmith and ZOLT_SetChanRulesmith return 0 without both windows. Those two end the
 * previous session through ZOLT_DestroyDlg(0), log in through LoginDevice and pass the login to
 * their window. The login, the device data and the window pointers are globals shared by the
 * calls. A second login serves the stream device, and two further calls fill the table of stream
 * sources.
 */
#include "RulesmithApp.h"
#include "CustomDrawDlg.h"
#include "ErrorText.h"
#include "IChanCfgDlg.h"
#include "Predicates.h"
#include "RsDevCalls.h"
#include "RsGlobals.h"
#include "RulesmithDlg.h"

#include <vplat/msgbox.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstddef>
#include <cstring>
#include <vector>

CRulesmithApp theApp;

namespace {

bool IsOffscreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Prefers the visible channel window, then the visible device window. With neither shown it takes
// the active window, which may be null, so a box can end up without a parent.
QWidget* BoxParent()
{
    if (g_pChanCfgDlg && g_pChanCfgDlg->isVisible())
        return g_pChanCfgDlg;
    if (g_pRulesmithDlg && g_pRulesmithDlg->isVisible())
        return g_pRulesmithDlg;
    return QApplication::activeWindow();
}

// Clears the global pointer when Qt destroys the window, also when something other than
// DeleteWindows does it, so the null checks on these pointers stay valid.
void Track(QWidget* w, bool chan)
{
    QObject::connect(w, &QObject::destroyed, [chan] {
        if (chan)
            g_pChanCfgDlg = nullptr;
        else
            g_pRulesmithDlg = nullptr;
    });
}

void DeleteWindows()
{
    delete g_pChanCfgDlg;
    g_pChanCfgDlg = nullptr;
    delete g_pRulesmithDlg;
    g_pRulesmithDlg = nullptr;
}

// Whether the object is one of the library's windows or inside one. A window of its own opened
// over them (the message box, a popup dialog) is not: it answers its dialog keys itself.
bool InLibraryWindow(QObject* o)
{
    // The pointer comparison has to come before the isWindow() test: a library window that is
    // itself top-level would otherwise end the walk with false.
    for (QObject* p = o; p; p = p->parent()) {
        if (p == g_pChanCfgDlg || p == g_pRulesmithDlg)
            return true;
        if (auto* w = qobject_cast<QWidget*>(p); w && w->isWindow())
            return false;
    }
    return false;
}

// Replaces the main login. A null record only logs out and leaves *out as it was; with a record,
// the old login is closed before the new one is tried.
void LoginDevice(const CDeviceLoginInfo* rec, CDeviceInfo* out)
{
    if (!rec || !out) {
        if (g_lLoginID != -1)
            ZOLT_Logout_V30(g_lLoginID);
        g_lLoginID = -1;
        return;
    }
    if (g_lLoginID != -1) {
        ZOLT_Logout_V30(g_lLoginID);
        g_lLoginID = -1;
    }
    // The texts are read as terminated within their fields.
    char ip[17]{}, user[33]{}, pwd[17]{};
    // Each buffer is one byte longer than its field and zero-filled, so a 16-character password
    // without a terminator still ends at pwd[16].
    std::memcpy(ip, rec->sIP, 16);
    std::memcpy(user, rec->sUserName, 32);
    std::memcpy(pwd, rec->sPassword, 16);
    std::memset(out, 0, sizeof *out);
    g_lLoginID = ZOLT_Login_V30(ip, rec->wPort, user, pwd, out);
    if (g_lLoginID == -1) {
        AfxMessageBox(RsText(1872).replace(QLatin1String("%s"), SdkErrorText(ZOLT_GetLastError())));
        return;
    }
    // Stored only after a successful login, so a failed attempt leaves the record of the last
    // device that did log in.
    g_struLoginInfo = *rec;
}

void LogoutStreamDev()
{
    if (g_lStreamDevLoginID != -1) {
        ZOLT_Logout_V30(g_lStreamDevLoginID);
        g_lStreamDevLoginID = -1;
    }
}

// The flag alone is not enough: a window destroyed from outside nulls its pointer through Track
// while g_bWndCreated stays set.
bool WindowsExist()
{
    return g_pChanCfgDlg && g_pRulesmithDlg && g_bWndCreated;
}

} // namespace

void RsReadVcaVersion(std::int32_t login, int channel);

CRulesmithApp::~CRulesmithApp() = default;

// Deletes the windows only; logins and the device library reference are given back by
// ZOLT_DestroyDlg(1).
void CRulesmithApp::ExitInstance()
{
    DeleteWindows();
}

// Without RS_MB_SKINNED the box service's own result is returned. Skinned boxes return 1 for OK or
// Yes and 2 for anything else, so callers must compare according to the flags they passed.
int CRulesmithApp::DoMessageBox(const QString& text, unsigned flags, unsigned)
{
    const bool two = (flags & MB_OKCANCEL) || (flags & MB_YESNO);
    if (!(flags & RS_MB_SKINNED))
        return vmsgbox::Show(BoxParent(), text, QString(), flags);
    if (IsOffscreen()) {
        // No screen to show a box on: the box service answers (and records in tests).
        const int r = vmsgbox::Show(BoxParent(), text, RsText(flags & RS_MB_WARNING ? 201 : 1287), flags);
        if (!two)
            return 1;
        return (r == IDOK || r == IDYES) ? 1 : 2;
    }
    CMessageBoxEx box(BoxParent());
    box.m_strText = QStringLiteral("%1").arg(text);
    box.m_nFlags = flags;
    box.m_bTwoButtons = two;
    const int r = box.DoModal();
    // With a single button there is nothing to choose, so closing the box in any way counts as 1.
    if (!two)
        return 1;
    return r == 1 ? 1 : 2;
}

int AfxMessageBox(const QString& text, unsigned flags)
{
    return theApp.DoMessageBox(text, flags);
}

extern "C" {

uint8_t ZOLT_CreateWnd(const CCreateWndInfo* rec)
{
    g_bStreamDevSet = false;
    if (!rec)
        return 0;
    // One reference of the device library while the windows live; the host's own stays untouched.
    if (!g_bSdkInit && ZOLT_Init())
        g_bSdkInit = true;
    // A repeated call keeps the existing windows; the new record's area and language are not
    // applied.
    if (g_bWndCreated)
        return 1;
    // Index 1 and an unlisted index such as 5 both select 1033; g_bOtherLang tells them apart,
    // being true only for the unlisted one.
    g_bOtherLang = false;
    std::uint16_t lang = 1033;
    switch (rec->nLangIndex) {
    case 0: lang = 2052; break;
    case 1: lang = 1033; break;
    case 2: lang = 1028; break;
    case 10: lang = 1046; break;
    default:
        lang = 1033;
        g_bOtherLang = true;
        break;
    }
    g_QmrStrSrc.fSetLangue(lang);
    // Exactly 728 by 690 is accepted; a width of 727 is refused with a message before any window
    // is made.
    if (rec->rcArea.right - rec->rcArea.left < 728 || rec->rcArea.bottom - rec->rcArea.top < 690) {
        AfxMessageBox(RsText(1684));
        return 0;
    }
    // Windows left from a creation that failed halfway are removed here, before their pointers are
    // overwritten.
    DeleteWindows();
    g_pChanCfgDlg = new CIChanCfgDlg;
    Track(g_pChanCfgDlg, true);
    g_pRulesmithDlg = new CRulesmithDlg;
    Track(g_pRulesmithDlg, false);
    // The channel window is created only if the device window succeeded. After a failure both
    // objects remain, but the false flag makes WindowsExist reject them.
    g_bWndCreated = g_pRulesmithDlg->CreateWnd(rec) && g_pChanCfgDlg->CreateWnd(rec);
    return g_bWndCreated ? 1 : 0;
}

// Accepts a null record: the session ends and the device window is shown with login -1. The result
// is 1 only when a login is open, though the window is shown either way.
uint8_t ZOLT_SetRulesmith(const CDeviceLoginInfo* rec)
{
    if (!WindowsExist())
        return 0;
    ZOLT_DestroyDlg(0);
    LogoutStreamDev();
    LoginDevice(rec, &g_struDeviceInfo);
    g_dwDevType = g_struDeviceInfo.byDVRType;
    g_nChanCount = g_struDeviceInfo.byChanNum;
    g_pRulesmithDlg->SetLoginID(g_lLoginID);
    g_pChanCfgDlg->hide();
    if (!g_pRulesmithDlg->isVisible())
        g_pRulesmithDlg->show();
    g_pRulesmithDlg->LoadCfg();
    return g_lLoginID >= 0 ? 1 : 0;
}

// Once the windows exist, each failure goes through ZOLT_SetRulesmith(nullptr), which logs out and
// brings back the empty device window, so no half-configured channel stays on screen.
uint8_t ZOLT_SetChanRulesmith(const CDeviceLoginInfo* rec)
{
    if (!rec || !WindowsExist())
        return 0;
    if (g_pChanCfgDlg->isVisible())
        g_pChanCfgDlg->hide();
    ZOLT_DestroyDlg(0);
    LoginDevice(rec, &g_struDeviceInfo);
    g_dwDevType = g_struDeviceInfo.byDVRType;
    g_nChanCount = g_struDeviceInfo.byChanNum;
    if (g_lLoginID < 0) {
        // Nothing to bind without a login: the empty device window, no further boxes.
        ZOLT_SetRulesmith(nullptr);
        return 0;
    }
    // IP channels are numbered from the first IP channel the device names; only a channel the device
    // has, and that has an entry in the analytics control block, is configured.
    g_nStartIPChan = 33;
    // 33 remains the start when the device has no IP channels, when the query fails, or when it
    // reports zero or less.
    if (g_struDeviceInfo.byIPChanNum > 0) {
        std::vector<std::uint8_t> ip(sizeof(ZOLT_IPPARACFG), 0);
        std::uint32_t got = 0;
        if (ZOLT_GetDVRConfig(g_lLoginID, ZOLT_GET_IPPARACFG, 0, ip.data(), std::uint32_t(ip.size()), &got)) {
            std::int32_t first = 0;
            std::memcpy(&first, ip.data() + offsetof(ZOLT_IPPARACFG, dwStartIPChan), sizeof first);
            if (first > 0)
                g_nStartIPChan = first;
        }
    }
    if (VcaCtrlIndex(g_struDeviceInfo, rec->nChannel) < 0) {
        AfxMessageBox(SdkErrorText(ZOLT_ERR_CHANNEL_ERROR));
        ZOLT_SetRulesmith(nullptr);
        return 0;
    }
    RsReadVcaVersion(g_lLoginID, g_struLoginInfo.nChannel);
    const std::uint32_t t = g_dwDevType;
    if (t != 178 && t != 111 && t != 115 && t != 110 && t != 177)
        GetMainStreamResolution(g_lLoginID, g_struLoginInfo.nChannel);
    // Cleared before SetChanCfg so that no ability bytes of the previously shown channel carry
    // over.
    std::memset(g_byVcaAbility, 0, sizeof g_byVcaAbility);
    if (!g_pChanCfgDlg->SetChanCfg(g_lLoginID, g_struLoginInfo.nChannel, &g_struDeviceInfo)) {
        ZOLT_SetRulesmith(nullptr);
        return 0;
    }
    g_pRulesmithDlg->hide();
    if (!g_pChanCfgDlg->isVisible())
        g_pChanCfgDlg->show();
    return (g_lLoginID >= 0 && rec->nChannel >= 0 && g_nChanCount >= 1) ? 1 : 0;
}

uint8_t ZOLT_DllPreTranslateMessage(const RS_MSG* msg)
{
    if (!msg || !msg->hwnd || !msg->event)
        return 0;
    if (msg->event->type() != QEvent::KeyPress && msg->event->type() != QEvent::ShortcutOverride)
        return 0;
    // The cast relies on the type test above: Qt delivers both KeyPress and ShortcutOverride as
    // QKeyEvent.
    auto* key = static_cast<QKeyEvent*>(msg->event);
    const bool dialogKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
    // The library's windows never close themselves on Enter or Escape.
    return (dialogKey && InLibraryWindow(msg->hwnd)) ? 1 : 0;
}

// With 0 it ends the device session and keeps the windows for the next one; with 1 it also drops
// the stream login, the windows and the library reference. Pending configuration is flushed first,
// while the login it belongs to is still open.
uint8_t ZOLT_DestroyDlg(uint8_t full)
{
    if (g_pChanCfgDlg) {
        g_pChanCfgDlg->StopAllPreview();
        g_pChanCfgDlg->FlushPendingCfg();
    }
    if (g_lLoginID >= 0) {
        ZOLT_Logout_V30(g_lLoginID);
        g_lLoginID = -1;
    }
    if (full == 1) {
        LogoutStreamDev();
        DeleteWindows();
        // Cleanup balances the single ZOLT_Init of ZOLT_CreateWnd and comes last, after both
        // logouts and the deletion of the windows.
        if (g_bSdkInit) {
            ZOLT_Cleanup();
            g_bSdkInit = false;
        }
        g_bWndCreated = false;
    }
    return 1;
}

// No length is passed, so the caller must supply the whole block: a 12-byte header and 120 entries
// of 760 bytes, 91212 bytes in all.
uint8_t ZOLT_SetStreamInfo(const void* info)
{
    g_struStreamSrcTable.Clear();
    if (!info)
        return 0;
    const auto* b = static_cast<const std::uint8_t*>(info);
    StreamSrcTable& t = g_struStreamSrcTable;
    t.byDecoderData = b[4];
    for (int i = 0; i < 120; ++i) {
        const std::uint8_t* e = b + 12 + 760 * i;
        const int n = t.nCount;
        // Entries are packed: if 0 and 2 are kept and 1 is skipped, they land at 0 and 1. The slot
        // is written even for a skipped entry, so readers must stop at nCount.
        t.bySlot[n] = e[3];
        if (e[0] != 1 && e[0] != 2)
            continue;
        std::memset(t.sAddress[n], 0, 16);
        // At most 15 characters go into the 16 zeroed bytes, which keeps the address terminated.
        std::memcpy(t.sAddress[n], e + 8, strnlen(reinterpret_cast<const char*>(e + 8), 15));
        t.byType[n] = e[0];
        std::memcpy(t.sUser[n], e + 448, 32);
        std::memcpy(t.sPassword[n], e + 480, 16);
        t.byChanNum[n] = e[1];
        t.byUnread[n] = e[736];
        // The port is stored low byte first: bytes 0x40 and 0x1F give 0x1F40, which is 8000.
        t.dwPort[n] = std::uint32_t(e[440] | (e[441] << 8));
        t.byHD[n] = e[737];
        t.byVGA[n] = e[732];
        t.byBNC[n] = e[733];
        t.byHDMI[n] = e[734];
        t.byDVI[n] = e[735];
        ++t.nCount;
    }
    return 1;
}

uint8_t ZOLT_SetShowRuleTab(int32_t value)
{
    // Only the low byte is kept, so 256 is stored as 0.
    g_bShowRuleTab = std::uint8_t(value & 0xFF);
    return 1;
}

// Previews stop before the old stream login is closed. A null record just ends that login, and the
// result is 1 even if the new login fails; g_lStreamDevLoginID holds the outcome.
uint8_t ZOLT_SetStreamDev(const CDeviceLoginInfo* rec)
{
    g_bStreamDevSet = true;
    if (g_pChanCfgDlg)
        g_pChanCfgDlg->StopAllPreview();
    LogoutStreamDev();
    if (!rec)
        return 1;
    g_struStreamDevLogin = *rec;
    char ip[17]{}, user[33]{}, pwd[17]{};
    std::memcpy(ip, rec->sIP, 16);
    std::memcpy(user, rec->sUserName, 32);
    std::memcpy(pwd, rec->sPassword, 16);
    CDeviceInfo info{};
    g_lStreamDevLoginID = ZOLT_Login_V30(ip, rec->wPort, user, pwd, &info);
    g_nStreamDevChan = rec->nChannel;
    return 1;
}

// Uses a temporary login of its own, leaving the main session alone. The table is cleared only
// after both queries succeed, so a failed call keeps the earlier entries.
uint8_t ZOLT_SetMatrixInfo(const CDeviceLoginInfo* rec)
{
    if (!rec)
        return 1;
    char ip[17]{}, user[33]{}, pwd[17]{};
    std::memcpy(ip, rec->sIP, 16);
    std::memcpy(user, rec->sUserName, 32);
    std::memcpy(pwd, rec->sPassword, 16);
    CDeviceInfo info{};
    const std::int32_t login = ZOLT_Login_V30(ip, rec->wPort, user, pwd, &info);
    if (login < 0)
        return 1;
    std::vector<std::uint8_t> sub(87852), ability(25624);
    if (rsdev::MatrixGetSubSystemInfo(login, sub.data()) &&
        rsdev::GetDeviceAbility(login, 560, nullptr, 0, ability.data(), std::uint32_t(ability.size()))) {
        StreamSrcTable& t = g_struStreamSrcTable;
        t.Clear();
        t.byDecoderData = ability[18];
        for (int k = 0; k < 120; ++k) {
            const std::uint8_t* s = sub.data() + 4 + 732 * k;
            if (s[0] != 1 && s[0] != 2)
                continue;
            for (int j = 0; j < 120; ++j) {
                const std::uint8_t* o = ability.data() + 26 + 208 * j;
                // Joins the two lists on the slot number. The first matching ability entry wins
                // and ends the inner loop, so a subsystem adds at most one row and the table
                // cannot pass 120; one without a match is left out.
                if (o[1] != s[3])
                    continue;
                const int n = t.nCount;
                t.byUnread[n] = o[0];
                t.bySlot[n] = o[1];
                t.byHD[n] = o[6];
                t.byChanNum[n] = s[1];
                t.byType[n] = s[0];
                t.byVGA[n] = o[6];
                t.byBNC[n] = o[7];
                t.byHDMI[n] = o[8];
                t.byDVI[n] = o[9];
                t.dwPort[n] = std::uint32_t(s[440] | (s[441] << 8));
                std::memcpy(t.sAddress[n], s + 8, strnlen(reinterpret_cast<const char*>(s + 8), 15));
                std::memcpy(t.sUser[n], s + 448, 32);
                std::memcpy(t.sPassword[n], s + 480, 16);
                ++t.nCount;
                break;
            }
        }
    }
    // Reached whether or not the queries worked, so the temporary login is released in both cases.
    ZOLT_Logout_V30(login);
    return 1;
}

} // extern "C"
