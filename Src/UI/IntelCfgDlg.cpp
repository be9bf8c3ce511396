/*
 * Hosts the rule library's windows in a child widget and binds them to a device or to one channel.
 * The two openers set the mode and the id before DoModal, because OnInitDialog reads them to
 * choose the binding call. While the library is up, an event filter on the application offers it
 * the events of this window's widgets. DestroyLibrary ends that state from done() or from the
 * destructor, whichever comes first.
 */
#include "IntelCfgDlg.h"
#include "Channel.h"
#include "Device.h"
#include "DeviceManager.h"
#include "RgnUnit.h"
#include "RgnUnitManager.h"
#include "rulesmith.h"
#include "xLog.h"

#include <vplat/msgbox.h>
#include <vplat/text.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <cstring>

namespace {
constexpr int kLibWidth = 728;
constexpr int kLibHeight = 690;
} // namespace

CIntelCfgDlg::CIntelCfgDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("智能配置"));
}

CIntelCfgDlg::~CIntelCfgDlg()
{
    // Covers a window that is destroyed without passing through done(). After done() the call
    // returns at once.
    DestroyLibrary();
}

int CIntelCfgDlg::OpenForChannel(QWidget* parent, int nRgnUnitID)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CIntelCfgDlg dlg(parent);
    dlg.m_nRgnUnitID = nRgnUnitID;
    dlg.m_bChanMode = TRUE;
    const int r = dlg.DoModal();
    QApplication::restoreOverrideCursor();
    return r;
}

int CIntelCfgDlg::OpenForDevice(QWidget* parent, const QString& strDevID)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CIntelCfgDlg dlg(parent);
    dlg.SetDevID(strDevID);
    dlg.m_bChanMode = FALSE;
    const int r = dlg.DoModal();
    QApplication::restoreOverrideCursor();
    return r;
}

BOOL CIntelCfgDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    setWindowTitle(QStringLiteral("智能配置"));
    // The library needs a client area of at least 728 x 690.
    const QMargins m = contentsMargins();
    // The margins are added to the library's size and the larger value wins. Side margins of 10 in
    // all need 738, so the width is 738 and not 735.
    resize(qMax(735, kLibWidth + m.left() + m.right()), qMax(720, kLibHeight + m.top() + m.bottom()));
    m_pHost = new QWidget(this);
    m_pHost->setGeometry(GetClientRect());
    m_pHost->show();
    // From here on the library is torn down when this window goes, whatever the creation gave.
    m_bLibraryUp = true;
    // Installed on the application, the filter sees the events of every widget in the program's
    // GUI thread, so eventFilter has to pick out those of this window.
    qApp->installEventFilter(this);
    if (!CreateIntelCfgWnd()) {
        const QString text = QStringLiteral("智能配置失败(失败原因:创建窗口失败)");
        vmsgbox::Show(this, text);
        CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, "CIntelCfgDlg::OnInitDialog", __LINE__);
        // The call is queued so that the dialog ends after OnInitDialog has returned, not in the
        // middle of the initialisation.
        QMetaObject::invokeMethod(this, [this] { EndDialog(IDOK); }, Qt::QueuedConnection);
        return FALSE;
    }
    m_nBindResult = m_bChanMode ? SetChanIntelCfg() : SetDevIntelCfg();
    return TRUE;
}

BOOL CIntelCfgDlg::CreateIntelCfgWnd()
{
    CCreateWndInfo info;
    // Fields that are not set below reach the library as zero.
    std::memset(&info, 0, sizeof info);
    info.nReserved = 0;
    info.nLangIndex = 0;
    info.hParent = m_pHost;
    info.rcArea = RS_RECT{0, 0, kLibWidth, kLibHeight};
    info.byCenter = 1;
    info.crText = 0x6B6B6B;
    const RS_COLORREF brushes[6] = {0xCCCCCC, 0x949494, 0xAEAEAE, 0xD1D1D1, 0xE4E4E4, 0xC56A31};
    for (int i = 0; i < 6; ++i)
        info.lbBrush[i] = RS_LOGBRUSH{RS_BS_SOLID, brushes[i], 0};
    return ZOLT_CreateWnd(&info);
}

void CIntelCfgDlg::FillLoginInfo(CDeviceLoginInfo& info, const CDevice& device, int nChannel)
{
    std::memset(&info, 0, sizeof info);
    vtext::CopyToGbkField(info.sIP, sizeof info.sIP, device.GetDevIP());
    vtext::CopyToGbkField(info.sUserName, sizeof info.sUserName, device.GetUserName());
    vtext::CopyToGbkField(info.sPassword, sizeof info.sPassword, device.GetPassword());
    info.nChannel = nChannel;
    info.wPort = static_cast<uint16_t>(device.GetDevPort());
}

// Follows the chain from unit to channel to device and returns 0 at the first missing link,
// without a message. The result is kept in m_nBindResult, where -1 means that no binding was
// tried.
BOOL CIntelCfgDlg::SetChanIntelCfg()
{
    CRgnUnitManager* units = CRgnUnitManager::GetInstance();
    if (!units)
        return 0;
    CRgnUnitPtr unit = units->GetRgnUnitByID(m_nRgnUnitID);
    if (!unit || unit->GetRgnUnitType() != RGNUNIT_CHANNEL)
        return 0;
    CChannelPtr channel = unit->GetChannel();
    if (!channel)
        return 0;
    CDeviceManager* devices = CDeviceManager::GetInstance();
    if (!devices)
        return 0;
    CDevicePtr device = devices->GetDeviceByID(channel->GetDevID());
    if (!device)
        return 0;
    CDeviceLoginInfo info;
    FillLoginInfo(info, *device, channel->GetChanIndex());
    const BOOL r = ZOLT_SetChanRulesmith(&info);
    std::memset(&info, 0, sizeof info);
    return r;
}

BOOL CIntelCfgDlg::SetDevIntelCfg()
{
    CDeviceManager* devices = CDeviceManager::GetInstance();
    if (!devices)
        return 0;
    CDevicePtr device = devices->GetDeviceByID(m_strDevID);
    if (!device)
        return 0;
    CDeviceLoginInfo info;
    // The whole device is meant here, so the channel field is just filled with 0.
    FillLoginInfo(info, *device, 0);
    const BOOL r = ZOLT_SetRulesmith(&info);
    std::memset(&info, 0, sizeof info);
    return r;
}

bool CIntelCfgDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (m_bLibraryUp && watched->isWidgetType()) {
        // Only what goes to this window's own widgets is offered.
        for (QObject* p = watched; p; p = p->parent()) {
            if (p == this) {
                RS_MSG msg{watched, event};
                // A true result means the library used the event, and returning true keeps Qt from
                // delivering it to the widget as well.
                if (ZOLT_DllPreTranslateMessage(&msg))
                    return true;
                break;
            }
        }
    }
    return CColorTitleDlg::eventFilter(watched, event);
}

void CIntelCfgDlg::DestroyLibrary()
{
    if (!m_bLibraryUp)
        return;
    // The flag goes down before the library is called, so events raised during the teardown are no
    // longer offered to it and a repeated call does nothing.
    m_bLibraryUp = false;
    qApp->removeEventFilter(this);
    ZOLT_DestroyDlg(1);
}

void CIntelCfgDlg::done(int r)
{
    // The library goes first, while the host widget that its windows are children of still exists.
    DestroyLibrary();
    CColorTitleDlg::done(r);
}
