// Panelora: a modal window over the device information (100/101), network (1000/1001) and clock
// (118/119) blocks of a device, read and written through the device library.
#include "panelora.h"
#include "panelora_dlg.h"

#include <telvane.h>
#include <vplat/text.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <atomic>
#include <cstring>

namespace {

// Set by ZOLT_SetRemConfigNode and read when ZOLT_PaneloraWnd opens a window; until then every
// page is shown, editable and enabled.
std::atomic<int> g_nodes{0xFF};
std::atomic<bool> g_editable{true};
std::atomic<bool> g_enabled{true};

// Decodes the GBK text up to the first zero byte, or the whole width when there is none. The
// caller guarantees that off + width lies inside the block; nothing is checked here.
QString Field(const std::vector<std::uint8_t>& b, std::size_t off, std::size_t width)
{
    return vtext::FromGbkField(reinterpret_cast<const char*>(b.data() + off), width);
}

// Keeps at most width - 1 bytes, never half of a double-byte character, and fills the rest with
// zeros. With width 32, sixteen double-byte characters (32 bytes) exceed the 31 available, so
// fifteen are stored (30 bytes) and two zero bytes follow.
void PutField(std::vector<std::uint8_t>& b, std::size_t off, std::size_t width, const QString& text)
{
    vtext::CopyToGbkField(reinterpret_cast<char*>(b.data() + off), width, text);
}

// Asks the library for its error at the time of the call, so it has to run straight after the
// failed request, before any other library call.
QString ErrorText(const char* what)
{
    std::int32_t code = -1;
    const char* text = ZOLT_GetErrorMsg(&code);
    return QStringLiteral("%1: %2 (%3)").arg(QString::fromUtf8(what), QString::fromUtf8(text)).arg(code);
}

} // namespace

// Builds the widgets only; the values come from Load. Widgets of a page that was not asked for
// stay null, so code that uses them must test the same page bit or the pointer first.
CPaneloraDlg::CPaneloraDlg(std::int32_t login, const QString& user, int pages, bool editable, QWidget* parent)
    : QDialog(parent), m_login(login), m_editable(editable), m_pages(pages)
{
    setWindowTitle(QStringLiteral("远程配置 - %1").arg(user));
    setObjectName(QStringLiteral("PaneloraDlg"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);

    if (pages & PANELORA_NODE_DEVICE) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        m_name = new QLineEdit;
        m_name->setObjectName(QStringLiteral("name"));
        // This limit counts characters, not GBK bytes; the cut to the byte width of the field
        // happens in PutField.
        m_name->setMaxLength(31);
        m_number = new QSpinBox;
        m_number->setObjectName(QStringLiteral("number"));
        m_number->setRange(0, 255);
        m_serial = new QLabel;
        m_type = new QLabel;
        m_channels = new QLabel;
        m_version = new QLabel;
        form->addRow(QStringLiteral("设备名称:"), m_name);
        form->addRow(QStringLiteral("设备编号:"), m_number);
        form->addRow(QStringLiteral("设备序列号:"), m_serial);
        form->addRow(QStringLiteral("设备类型:"), m_type);
        form->addRow(QStringLiteral("通道数:"), m_channels);
        form->addRow(QStringLiteral("软件版本:"), m_version);
        m_tabs->addTab(page, QStringLiteral("设备信息"));
    }
    if (pages & PANELORA_NODE_NETWORK) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        m_ip = new QLineEdit;
        m_ip->setObjectName(QStringLiteral("ip"));
        m_mask = new QLineEdit;
        m_mask->setObjectName(QStringLiteral("mask"));
        m_gateway = new QLineEdit;
        m_gateway->setObjectName(QStringLiteral("gateway"));
        m_port = new QSpinBox;
        m_port->setObjectName(QStringLiteral("port"));
        m_port->setRange(1, 65535);
        m_mac = new QLabel;
        for (QLineEdit* e : {m_ip, m_mask, m_gateway})
            e->setMaxLength(15);
        form->addRow(QStringLiteral("IP地址:"), m_ip);
        form->addRow(QStringLiteral("子网掩码:"), m_mask);
        form->addRow(QStringLiteral("默认网关:"), m_gateway);
        form->addRow(QStringLiteral("端口:"), m_port);
        form->addRow(QStringLiteral("MAC地址:"), m_mac);
        m_tabs->addTab(page, QStringLiteral("网络参数"));
    }
    if (pages & PANELORA_NODE_TIME) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        m_time = new QDateTimeEdit;
        m_time->setObjectName(QStringLiteral("time"));
        m_time->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        auto* sync = new QPushButton(QStringLiteral("与本机时间同步"));
        sync->setObjectName(QStringLiteral("sync"));
        connect(sync, &QPushButton::clicked, this, &CPaneloraDlg::SyncTime);
        // This signal also fires when code sets the value. SyncTime relies on that to have its
        // time saved, and Load has to clear the flag after filling the field.
        connect(m_time, &QDateTimeEdit::dateTimeChanged, this, [this] { m_timeEdited = true; });
        form->addRow(QStringLiteral("设备时间:"), m_time);
        form->addRow(QString(), sync);
        sync->setEnabled(editable);
        m_tabs->addTab(page, QStringLiteral("时间"));
    }

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("status"));
    layout->addWidget(m_status);
    auto* buttons = new QDialogButtonBox;
    m_save = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::ApplyRole);
    m_save->setObjectName(QStringLiteral("save"));
    auto* refresh = buttons->addButton(QStringLiteral("刷新"), QDialogButtonBox::ResetRole);
    refresh->setObjectName(QStringLiteral("refresh"));
    auto* close = buttons->addButton(QStringLiteral("退出"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    // The results are dropped here because both methods leave their outcome in the status line.
    connect(m_save, &QPushButton::clicked, this, [this] { Save(); });
    connect(refresh, &QPushButton::clicked, this, [this] { Load(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_save->setEnabled(editable);
    // The list holds null for each page that was not built.
    for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_number, m_ip, m_mask, m_gateway, m_port, m_time})
        if (w)
            w->setEnabled(editable);
    resize(420, 320);
}

QString CPaneloraDlg::StatusText() const { return m_status->text(); }

void CPaneloraDlg::SyncTime()
{
    if (m_time)
        m_time->setDateTime(QDateTime::currentDateTime());
}

// Reads the pages in turn and stops at the first failure, so earlier pages already show new values
// while later ones keep their old content. Values typed but not saved are overwritten on each page
// that is read.
bool CPaneloraDlg::Load()
{
    std::uint32_t n = 0;
    if (m_pages & PANELORA_NODE_DEVICE) {
        m_device.assign(sizeof(ZOLT_DEVICECFG), 0);
        if (!ZOLT_GetDVRConfig(m_login, ZOLT_GET_DEVICECFG, -1, m_device.data(), std::uint32_t(m_device.size()), &n)) {
            // An empty block marks the page as not loaded: Save skips it and so cannot send a
            // zero-filled block to the device.
            m_device.clear();
            m_status->setText(ErrorText("读取设备信息失败"));
            return false;
        }
        m_name->setText(Field(m_device, offsetof(ZOLT_DEVICECFG, sDVRName), 32));
        std::uint32_t id = 0;
        // Copied bytewise because the block is a plain byte buffer; the number is taken in the
        // byte order of the host.
        std::memcpy(&id, m_device.data() + offsetof(ZOLT_DEVICECFG, dwDVRID), 4);
        m_number->setValue(int(std::min<std::uint32_t>(id, 255)));
        m_serial->setText(Field(m_device, offsetof(ZOLT_DEVICECFG, sSerialNumber), 48));
        m_type->setText(QString::number(m_device[offsetof(ZOLT_DEVICECFG, byDVRType)]));
        // The two bytes are added as int, so the sum does not wrap at 256: 200 and 100 show as
        // 300.
        m_channels->setText(QString::number(m_device[offsetof(ZOLT_DEVICECFG, byChanNum)] +
                                            m_device[offsetof(ZOLT_DEVICECFG, byIPChanNum)]));
        m_version->setText(Field(m_device, offsetof(ZOLT_DEVICECFG, sSoftwareVersion), 16));
    }
    if (m_pages & PANELORA_NODE_NETWORK) {
        m_net.assign(sizeof(ZOLT_NETCFG), 0);
        if (!ZOLT_GetDVRConfig(m_login, ZOLT_GET_NETCFG, -1, m_net.data(), std::uint32_t(m_net.size()), &n)) {
            m_net.clear();
            m_status->setText(ErrorText("读取网络参数失败"));
            return false;
        }
        m_ip->setText(Field(m_net, offsetof(ZOLT_NETCFG, sDeviceIP), 16));
        m_mask->setText(Field(m_net, offsetof(ZOLT_NETCFG, sIPMask), 16));
        m_gateway->setText(Field(m_net, offsetof(ZOLT_NETCFG, sGateway), 16));
        // The port is stored low byte first, and the shift binds tighter than the or: bytes 0x40,
        // 0x1F give 0x40 | 0x1F00 = 8000.
        m_port->setValue(m_net[offsetof(ZOLT_NETCFG, wDVRPort)] | m_net[offsetof(ZOLT_NETCFG, wDVRPort) + 1] << 8);
        const std::uint8_t* mac = m_net.data() + offsetof(ZOLT_NETCFG, byMACAddr);
        m_mac->setText(QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]));
    }
    if (m_pages & PANELORA_NODE_TIME) {
        ZOLT_TIME t{};
        if (!ZOLT_GetDVRConfig(m_login, ZOLT_GET_TIMECFG, -1, &t, sizeof t, &n)) {
            m_status->setText(ErrorText("读取设备时间失败"));
            return false;
        }
        m_time->setDateTime(QDateTime(QDate(t.dwYear, t.dwMonth, t.dwDay), QTime(t.dwHour, t.dwMinute, t.dwSecond)));
        // Must follow setDateTime, which sets the flag through dateTimeChanged; otherwise a plain
        // refresh would count as an edit and the next save would write the clock.
        m_timeEdited = false;
    }
    m_status->setText(QStringLiteral("读取参数成功"));
    return true;
}

// Checks the addresses, then writes device, network and clock as separate requests. The first
// failure ends the save, and blocks already accepted stay changed on the device. Device and
// network blocks are sent whenever they were loaded, edited or not; only the clock depends on an
// edit.
bool CPaneloraDlg::Save()
{
    // The save button is disabled in a read-only window, but Save is public and can be called
    // directly.
    if (!m_editable)
        return false;
    if (m_pages & PANELORA_NODE_NETWORK) {
        // All three addresses are checked before the first write, so a mistyped one leaves the
        // device block unsent too.
        for (QLineEdit* e : {m_ip, m_mask, m_gateway}) {
            QHostAddress a;
            if (!a.setAddress(e->text()) || a.protocol() != QAbstractSocket::IPv4Protocol) {
                m_status->setText(QStringLiteral("保存失败(失败原因:地址%1无效)").arg(e->text()));
                return false;
            }
        }
    }
    if ((m_pages & PANELORA_NODE_DEVICE) && !m_device.empty()) {
        // Edits go into a copy of the block as read, which carries the bytes the window does not
        // show back unchanged. The member is replaced only once the device has accepted the copy,
        // so after a failure it still holds the last known state.
        std::vector<std::uint8_t> b = m_device;
        PutField(b, offsetof(ZOLT_DEVICECFG, sDVRName), 32, m_name->text());
        const std::uint32_t id = std::uint32_t(m_number->value());
        std::memcpy(b.data() + offsetof(ZOLT_DEVICECFG, dwDVRID), &id, 4);
        if (!ZOLT_SetDVRConfig(m_login, ZOLT_SET_DEVICECFG, -1, b.data(), std::uint32_t(b.size()))) {
            m_status->setText(ErrorText("保存设备信息失败"));
            return false;
        }
        m_device = b;
    }
    if ((m_pages & PANELORA_NODE_NETWORK) && !m_net.empty()) {
        std::vector<std::uint8_t> b = m_net;
        PutField(b, offsetof(ZOLT_NETCFG, sDeviceIP), 16, m_ip->text());
        PutField(b, offsetof(ZOLT_NETCFG, sIPMask), 16, m_mask->text());
        PutField(b, offsetof(ZOLT_NETCFG, sGateway), 16, m_gateway->text());
        const int port = m_port->value();
        // Low byte first, the reverse of Load: 8000 is 0x1F40, so 0x40 is stored and then 0x1F.
        b[offsetof(ZOLT_NETCFG, wDVRPort)] = std::uint8_t(port);
        b[offsetof(ZOLT_NETCFG, wDVRPort) + 1] = std::uint8_t(port >> 8);
        if (!ZOLT_SetDVRConfig(m_login, ZOLT_SET_NETCFG, -1, b.data(), std::uint32_t(b.size()))) {
            m_status->setText(ErrorText("保存网络参数失败"));
            return false;
        }
        m_net = b;
    }
    // The clock is written only after an edit, because the field stands still while the window is
    // open: sending back the time that was read would set the device back by that long.
    if ((m_pages & PANELORA_NODE_TIME) && m_timeEdited) {
        const QDateTime dt = m_time->dateTime();
        ZOLT_TIME t{dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(), dt.time().minute(),
                    dt.time().second()};
        if (!ZOLT_SetDVRConfig(m_login, ZOLT_SET_TIMECFG, -1, &t, sizeof t)) {
            m_status->setText(ErrorText("保存设备时间失败"));
            return false;
        }
        m_timeEdited = false;
    }
    m_status->setText(QStringLiteral("保存参数成功"));
    return true;
}

extern "C" {

// Affects windows opened later; one already open keeps the pages and edit mode it was built with.
// Only the low eight bits of nNode are kept. Always returns 1.
int ZOLT_SetRemConfigNode(int32_t nNode, int32_t nSubNode, int32_t bEnable)
{
    g_nodes = nNode & 0xFF;
    g_editable = nSubNode != 0;
    g_enabled = bEnable != 0;
    return 1;
}

// Needs an existing QApplication and, as it runs a dialog, must be called on the GUI thread. It
// also returns 0 while the window is disabled through ZOLT_SetRemConfigNode.
int ZOLT_PaneloraWnd(const REMOTE_CFG_WND_INFO* pInfo)
{
    if (!pInfo || !g_enabled || !qApp)
        return 0;
    // The probe only tests the login; its content is dropped, and Load reads the block again if
    // the device page is shown.
    ZOLT_DEVICECFG probe{};
    std::uint32_t n = 0;
    // A login the library does not know shows nothing; any other failure is shown in the window.
    if (!ZOLT_GetDVRConfig(pInfo->lUserID, ZOLT_GET_DEVICECFG, -1, &probe, sizeof probe, &n) &&
        ZOLT_GetLastError() == ZOLT_ERR_PARAMETER_ERROR)
        return 0;
    // Bits without a page are dropped, and when none is left all pages are shown: 255 becomes 7,
    // while 8 becomes 0 and then 0xFF.
    const int pages = g_nodes & (PANELORA_NODE_DEVICE | PANELORA_NODE_NETWORK | PANELORA_NODE_TIME);
    CPaneloraDlg dlg(pInfo->lUserID, vtext::FromGbkField(pInfo->sUserName, sizeof pInfo->sUserName),
                     pages ? pages : 0xFF, g_editable, QApplication::activeWindow());
    // The result is ignored on purpose: after a failed read the window still opens, with the
    // reason in the status line and the refresh button to try again.
    dlg.Load();
    dlg.exec();
    return 1;
}

} // extern "C"
