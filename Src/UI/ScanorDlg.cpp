/*
 * Shows the devices reported by a discovery library loaded at run time and sends changed network
 * settings back through it. OnInitDialog publishes the window handle, loads the library and starts
 * it; the callback then copies each report on the library's thread and posts it, and OnMessage
 * turns it into a table change on the dialog's thread. Table rows and m_rowInfo run in parallel,
 * so every insert or removal touches both. A clicked row is copied into the member fields, and
 * UpdateData moves those to and from the controls. The library must be stopped before the window
 * handle is withdrawn and before it is unloaded.
 */
#include "ScanorDlg.h"
#include "CtrlId.h"
#include "IPAddressCtrl.h"
#include "MaskEdit.h"
#include "UIMessages.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <vplat/paths.h>
#include <vplat/text.h>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <new>

namespace {

// Written by the dialog and read on the library's thread, hence atomic. Zero means that no dialog
// takes reports, and the callback then drops them.
std::atomic<HWND> g_hScanorWnd{0};
// Guards g_strLibPath, so the path can be set on one thread while another reads it.
std::mutex g_csLibPath;
QString g_strLibPath;

// One entry per column, in display order. The indexes passed to set() in SetRowTexts refer to
// these positions, so a column moved here must be moved there too. Titles are UTF-8 and widths are
// pixels.
const struct {
    const char* title;
    Qt::Alignment align;
    int width;
} kColumns[CScanorDlg::COL_COUNT] = {
    {"编号", Qt::AlignCenter, 70},      {"设备类型", Qt::AlignCenter, 105}, {"IP地址", Qt::AlignLeft, 140},
    {"端口", Qt::AlignCenter, 70},      {"设备序列号", Qt::AlignLeft, 280}, {"子网掩码", Qt::AlignCenter, 140},
    {"物理地址", Qt::AlignCenter, 140}, {"通道数", Qt::AlignCenter, 70},    {"软件版本", Qt::AlignLeft, 140},
    {"DSP版本", Qt::AlignLeft, 140},    {"启动时间", Qt::AlignLeft, 140},
};

// The library's strings are GBK. A null pointer becomes an empty string, so callers need no check
// of their own.
QString Text(const char* s)
{
    return s ? vtext::FromGbk(s) : QString();
}

// On the library's thread: the report goes to the open dialog, or nowhere.
void DeviceFindCallBack(const char* sText, const char* sSerial, const char* sMac, const char* sIp, const char* sMask,
                        int nDevType, int nPort, int nChanNum, int nNinth, const char* sSoftVersion,
                        const char* sDspVersion, const char* sStartTime, int nKind)
{
    // An exception must not unwind into the library's frames, so the whole body is guarded.
    try {
        auto* info = new CScanorDevInfo;
        info->strText = Text(sText);
        info->strSerialNo = Text(sSerial);
        info->strMAC = Text(sMac);
        info->strIP = Text(sIp);
        info->strSubnetMask = Text(sMask);
        info->strSoftVersion = Text(sSoftVersion);
        info->strDspVersion = Text(sDspVersion);
        info->strStartTime = Text(sStartTime);
        info->nDevType = nDevType;
        info->nPort = nPort;
        info->nChanNum = nChanNum;
        info->nNinth = nNinth;
        info->nKind = nKind;
        // The handle is read once, so the check and the post work on the same window even if the
        // dialog withdraws it in between.
        const HWND wnd = g_hScanorWnd.load();
        if (!wnd || !IsWindow(wnd)) {
            delete info;
            return;
        }
        // Ownership leaves this function with the post. The report travels as a bare pointer in
        // wParam, so a deleter goes along with it; OnMessage takes the report over on arrival.
        PostMessage(wnd, WM_DEVICE_DISCOVERED, WPARAM(info), 0, [info] { delete info; });
    } catch (...) {
        // The library never sees an exception.
    }
}

} // namespace

CScanorDlg::CScanorDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
    , CMsgReceiver(this)
{
    setWindowTitle(QStringLiteral("在线设备侦测"));
    resize(980, 520);
    // Everything is placed from the client area, top to bottom. For a client height h, the list
    // covers 8 to h-162, the group box h-155 to h-45 and the bottom buttons h-38 to h-10.
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top();
    m_listDevice = new QTableWidget(this);
    SetCtrlId(m_listDevice, IDC_LIST_DEVICE);
    m_listDevice->setGeometry(x + 8, y + 8, rc.width() - 16, rc.height() - 170);
    m_listDevice->setColumnCount(COL_COUNT);
    QStringList titles;
    for (const auto& c : kColumns)
        titles << QString::fromUtf8(c.title);
    m_listDevice->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < COL_COUNT; ++c)
        m_listDevice->setColumnWidth(c, kColumns[c].width);
    m_listDevice->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listDevice->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listDevice->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listDevice->setShowGrid(true);
    m_listDevice->verticalHeader()->hide();
    m_listDevice->setContextMenuPolicy(Qt::CustomContextMenu);
    // Left clicks arrive through cellClicked. A right click on a row is treated the same way by
    // the context menu handler below, whose position is already in viewport coordinates.
    connect(m_listDevice, &QTableWidget::cellClicked, this, [this](int row, int) { OnClickDevList(row); });
    connect(m_listDevice, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTableWidgetItem* hit = m_listDevice->itemAt(pos);
        if (hit)
            OnClickDevList(hit->row());
    });
    // Mouse presses go to the viewport, not to the table itself, so eventFilter has to be
    // installed there to notice clicks beside the rows.
    m_listDevice->viewport()->installEventFilter(this);

    auto* group = new QGroupBox(this);
    const int gy = y + rc.height() - 155;
    group->setGeometry(x + 8, gy, rc.width() - 16, 110);
    // Labels and fields share one grid with a column step of 300 and a row step of 32. A label in
    // column 1 starts at x 310 and is 110 wide, so it ends at 420, exactly where place() puts the
    // field of that column.
    const struct {
        const char* text;
        int col, row;
    } labels[] = {{"设备序列号:", 0, 0}, {"软件版本:", 1, 0}, {"IP地址:", 0, 1},
                  {"子网掩码:", 1, 1},   {"MAC地址:", 2, 0},  {"端口:", 2, 1}, {"请输入管理员密码:", 0, 2}};
    for (const auto& l : labels) {
        auto* lbl = new QLabel(QString::fromUtf8(l.text), group);
        lbl->setStyleSheet(QStringLiteral("color: rgb(26,102,162); background: transparent;"));
        lbl->setGeometry(10 + l.col * 300, 12 + l.row * 32, 110, 24);
    }
    auto place = [](QWidget* w, int col, int row) { w->setGeometry(120 + col * 300, 12 + row * 32, 170, 24); };
    // Creates an edit that shows device data the operator cannot change. UpdateData therefore
    // writes these edits but does not read them back.
    auto readOnly = [&](int id, int col, int row) {
        auto* edit = new QLineEdit(group);
        SetCtrlId(edit, id);
        edit->setReadOnly(true);
        place(edit, col, row);
        return edit;
    };
    m_edtSerialNo = readOnly(IDC_EDT_SERIAL_NO, 0, 0);
    m_edtSoftVersion = readOnly(IDC_EDT_SOFT_VERSION, 1, 0);
    m_edtMAC = readOnly(IDC_EDT_MAC, 2, 0);
    m_ipDev = new CIPAddressCtrl(group);
    SetCtrlId(m_ipDev, IDC_IP_DEV);
    place(m_ipDev, 0, 1);
    m_ipMask = new CIPAddressCtrl(group);
    SetCtrlId(m_ipMask, IDC_IP_MASK);
    place(m_ipMask, 1, 1);
    m_edtPort = new CIntegerEdit(group);
    SetCtrlId(m_edtPort, IDC_EDT_PORT);
    place(m_edtPort, 2, 1);
    m_edtAdminPwd = new QLineEdit(group);
    SetCtrlId(m_edtAdminPwd, IDC_EDT_ADMIN_PWD);
    m_edtAdminPwd->setEchoMode(QLineEdit::Password);
    place(m_edtAdminPwd, 0, 2);
    m_btnModify = new QPushButton(QStringLiteral("修改"), group);
    SetCtrlId(m_btnModify, IDC_BTN_MODIFY);
    // y 76 is grid row 2 (12 + 2 * 32), so the three buttons stand in line with the password
    // field.
    m_btnModify->setGeometry(420, 76, 70, 26);
    m_btnCancelModify = new QPushButton(QStringLiteral("取消"), group);
    SetCtrlId(m_btnCancelModify, IDC_BTN_CANCEL_MODIFY);
    m_btnCancelModify->setGeometry(500, 76, 70, 26);
    m_btnSave = new QPushButton(QStringLiteral("保存"), group);
    SetCtrlId(m_btnSave, IDC_BTN_SAVE);
    m_btnSave->setGeometry(580, 76, 70, 26);

    m_btnRefresh = new QPushButton(QStringLiteral("刷新列表"), this);
    SetCtrlId(m_btnRefresh, IDC_BTN_REFRESH_LIST);
    m_btnRefresh->setGeometry(x + 8, y + rc.height() - 38, 90, 28);
    m_btnSelect = new QPushButton(QStringLiteral("选择设备"), this);
    SetCtrlId(m_btnSelect, IDC_BTN_SELECT);
    // Enter picks the device. The other buttons give up autoDefault below, because Qt would
    // otherwise let a focused one take over Enter in a dialog.
    m_btnSelect->setDefault(true);
    m_btnSelect->setGeometry(x + rc.width() - 200, y + rc.height() - 38, 90, 28);
    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    SetCtrlId(quit, IDCANCEL);
    quit->setAutoDefault(false);
    quit->setGeometry(x + rc.width() - 100, y + rc.height() - 38, 90, 28);
    for (QPushButton* b : {m_btnModify, m_btnCancelModify, m_btnSave, m_btnRefresh})
        b->setAutoDefault(false);
    connect(m_btnModify, &QPushButton::clicked, this, &CScanorDlg::OnBnClickedBtnModify);
    connect(m_btnCancelModify, &QPushButton::clicked, this, &CScanorDlg::OnBnClickedBtnCancel);
    connect(m_btnSave, &QPushButton::clicked, this, &CScanorDlg::OnBnClickedBtnSave);
    connect(m_btnRefresh, &QPushButton::clicked, this, &CScanorDlg::OnBnClickedBtnRefreshList);
    connect(m_btnSelect, &QPushButton::clicked, this, &CScanorDlg::OnBnClickedBtnSelect);
    connect(quit, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

// The order matters: the library is stopped first, then message delivery ends, then the rows go,
// and only then is the library unloaded. Unloading it while its thread still ran would pull the
// code from under that thread.
CScanorDlg::~CScanorDlg()
{
    OnDestroy();
    DetachMessages();
    ClearList();
    FreeLibrary();
}

// Takes effect at the next load; a library already open stays as it is. An empty path brings back
// the default.
void CScanorDlg::SetLibraryPath(const QString& path)
{
    std::lock_guard<std::mutex> l(g_csLibPath);
    g_strLibPath = path;
}

QString CScanorDlg::LibraryPath()
{
    std::lock_guard<std::mutex> l(g_csLibPath);
    if (!g_strLibPath.isEmpty())
        return g_strLibPath;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libscanor.so.0");
}

HWND CScanorDlg::ScanorWnd()
{
    return g_hScanorWnd.load();
}

// The window handle is stored before the library starts, because the first report may come at once
// and would be dropped without it. On failure the message is shown and logged, and the dialog ends
// with IDCANCEL.
BOOL CScanorDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    g_hScanorWnd.store(GetSafeHwnd());
    QString text;
    if (!InitScanorModuleFuncs())
        text = QStringLiteral("在线设备侦测例程初始化失败(失败原因:加载Scanor.dll失败)");
    else if (!m_pfnStart(&DeviceFindCallBack))
        text = QStringLiteral("在线设备侦测例程初始化失败(失败原因:开启侦测功能失败)");
    if (!text.isEmpty()) {
        vmsgbox::Show(this, text);
        CxLog::GetInstance().Log(text, LOG_EXCEPTION, "ScanorDlg", "CScanorDlg::OnInitDialog", __LINE__);
        // Queued, so the dialog is closed from the event loop after this function has returned,
        // not in the middle of its own initialization.
        QMetaObject::invokeMethod(this, [this] { EndDialog(IDCANCEL); }, Qt::QueuedConnection);
    } else {
        CxLog::GetInstance().Log(QStringLiteral("在线设备侦测例程初始化成功"), LOG_MESSAGE, "ScanorDlg",
                                 "CScanorDlg::OnInitDialog", __LINE__);
    }
    InitCtrlState();
    return TRUE;
}

// Loads the library and resolves its entry points. Either all of them are set and TRUE is
// returned, or the library is unloaded again and every pointer is null, so other methods can test
// a pointer to learn whether they may call it.
BOOL CScanorDlg::InitScanorModuleFuncs()
{
    // Drops a library from an earlier call, so its handle is not lost when m_hLib is overwritten.
    FreeLibrary();
    auto log = [](const QString& text, int line) {
        CxLog::GetInstance().Log(text, LOG_EXCEPTION, "ScanorDlg", "CScanorDlg::InitScanorModuleFuncs", line);
    };
    // Only an absolute path is loaded: no search path can put another library in its place.
    const QString path = LibraryPath();
    if (!path.startsWith(QLatin1Char('/'))) {
        log(QStringLiteral("在线侦测失败(失败原因:加载 Scanor.dll失败,错误代码:%1)").arg(-1), __LINE__);
        return FALSE;
    }
    // RTLD_NOW makes unresolved functions fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's symbols from serving other libraries.
    m_hLib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hLib) {
        const char* err = dlerror();
        log(QStringLiteral("在线侦测失败(失败原因:加载 Scanor.dll失败,错误代码:%1)").arg(errno), __LINE__);
        if (err)
            XLOG(LOG_EXCEPTION, QString::fromLocal8Bit(err));
        return FALSE;
    }
    // Pairs each exported name with the member that receives its address, so the loop can fill
    // pointers of different types in the same way.
    const struct {
        const char* name;
        void** slot;
    } entries[] = {
        {"SCANOR_Start", reinterpret_cast<void**>(&m_pfnStart)},
        {"SCANOR_Stop", reinterpret_cast<void**>(&m_pfnStop)},
        {"SCANOR_SendInquiry", &m_pfnSendInquiry},
        {"SCANOR_ConfigLoad", &m_pfnConfigLoad},
        {"SCANOR_SendUpdateIp", reinterpret_cast<void**>(&m_pfnSendUpdateIp)},
        {"SCANOR_SysInfo", &m_pfnSysInfo},
        {"SCANOR_GetAdapNum", &m_pfnGetAdapNum},
        {"SCANOR_SendSetUserPasswd", &m_pfnSendSetUserPasswd},
    };
    for (const auto& e : entries) {
        *e.slot = dlsym(m_hLib, e.name);
        if (*e.slot)
            continue;
        const QString text = QString::fromUtf8(e.name) == QStringLiteral("SCANOR_Stop")
                                 ? QStringLiteral("在线侦测失败(失败原因：定位函数SCANOR_Stop() 失败,错误代码:%1)").arg(-1)
                                 : QStringLiteral("在线侦测失败(失败原因：定位函数%1() 失败，错误代码:%2)")
                                       .arg(QString::fromUtf8(e.name)).arg(-1);
        log(text, __LINE__);
        // Entries before the missing one are already set; this clears them along with the handle.
        FreeLibrary();
        return FALSE;
    }
    return TRUE;
}

// Clears every function pointer together with the handle, since their addresses are void once the
// library is closed. Harmless when nothing is loaded. The library should be stopped beforehand.
void CScanorDlg::FreeLibrary()
{
    if (m_hLib)
        dlclose(m_hLib);
    m_hLib = nullptr;
    m_pfnStart = nullptr;
    m_pfnStop = nullptr;
    m_pfnSendUpdateIp = nullptr;
    m_pfnSendInquiry = m_pfnConfigLoad = m_pfnSysInfo = m_pfnGetAdapNum = m_pfnSendSetUserPasswd = nullptr;
}

// Start state: no row chosen, nothing editable.
void CScanorDlg::InitCtrlState()
{
    m_ipDev->setEnabled(false);
    m_ipMask->setEnabled(false);
    m_edtAdminPwd->setEnabled(false);
    m_edtAdminPwd->setMaxLength(16);
    m_edtPort->setEnabled(false);
    // Five digits are enough for 65535 but also admit 99999, so ValidateParams still checks the
    // range.
    m_edtPort->SetMaxWholeDigits(5);
    m_edtPort->ModifyFlags(0, CAMSNumericEdit::CannotBeNegative);
    for (QPushButton* b : {m_btnModify, m_btnCancelModify, m_btnSave, m_btnSelect})
        b->setEnabled(false);
}

// Stops discovery before the base class closes the dialog, whatever the result code.
void CScanorDlg::done(int r)
{
    OnDestroy();
    CColorTitleDlg::done(r);
}

// Runs from done() and again from the destructor; m_bDestroyed lets only the first call act. From
// then on OnMessage deletes reports that were still queued instead of adding rows.
void CScanorDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    // Stopped on this thread before the window goes: no report comes after this.
    if (m_pfnStop)
        m_pfnStop();
    // Withdraws the handle only if it is still this dialog's. If another dialog has published its
    // own since, the exchange fails and that one keeps receiving reports.
    HWND self = GetSafeHwnd();
    g_hScanorWnd.compare_exchange_strong(self, 0);
    CxLog::GetInstance().Log(QStringLiteral("在线设备侦测例程结束"), LOG_MESSAGE, "ScanorDlg", "CScanorDlg::OnDestroy",
                             __LINE__);
}

LRESULT CScanorDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    if (msg == WM_DEVICE_DISCOVERED) {
        // The message carries ownership: the report is either deleted here or handed to
        // OnDeviceDiscovered, which frees it or stores it in a row.
        auto* info = reinterpret_cast<CScanorDevInfo*>(wParam);
        if (m_bDestroyed)
            delete info;
        else
            OnDeviceDiscovered(info);
    }
    return 0;
}

// Reads the file anew on each call, so an edited file counts from the next row text on. A missing
// file, key or value gives the unknown name, and longer names are cut to 259 characters.
QString CScanorDlg::GetDevTypeName(int nType)
{
    const QString path = vpaths::Join(vpaths::ShareDir(), QStringLiteral("DeviceType.ini"));
    if (!QFile::exists(path))
        return QStringLiteral("未知");
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Type"));
    const QString name = ini.value(QString::number(nType), QStringLiteral("未知")).toString().left(259);
    return name.isEmpty() ? QStringLiteral("未知") : name;
}

// The pointer belongs to m_rowInfo and is valid only until that row is updated, removed or
// cleared, so don't keep it across messages.
const CScanorDevInfo* CScanorDlg::RowInfo(int nRow) const
{
    return nRow >= 0 && nRow < int(m_rowInfo.size()) ? m_rowInfo[size_t(nRow)].get() : nullptr;
}

// A device is identified by its MAC, ignoring case, together with its port. The same MAC on ports
// 8000 and 8001 gives two rows, while a changed IP address still finds the old row. Returns -1
// when nothing matches.
int CScanorDlg::FindDevItem(const CScanorDevInfo& info) const
{
    for (size_t i = 0; i < m_rowInfo.size(); ++i) {
        const CScanorDevInfo& row = *m_rowInfo[i];
        if (row.strMAC.compare(info.strMAC, Qt::CaseInsensitive) == 0 && row.nPort == info.nPort)
            return int(i);
    }
    return -1;
}

// Fills columns 1 to 10 and leaves column 0, the running number, to the caller. Cells are created
// with their alignment on first use and only get new text afterwards. bWithPort is needed for a
// new row.
void CScanorDlg::SetRowTexts(int nRow, const CScanorDevInfo& info, bool bWithPort)
{
    auto set = [this, nRow](int col, const QString& text) {
        QTableWidgetItem* item = m_listDevice->item(nRow, col);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(kColumns[col].align | Qt::AlignVCenter);
            m_listDevice->setItem(nRow, col, item);
        }
        item->setText(text);
    };
    set(1, GetDevTypeName(info.nDevType));
    set(2, info.strIP);
    if (bWithPort)
        set(3, QString::number(info.nPort));
    set(4, QStringLiteral(" ") + info.strSerialNo);
    set(5, info.strSubnetMask);
    set(6, info.strMAC);
    set(7, QString::number(info.nChanNum));
    set(8, info.strSoftVersion);
    set(9, info.strDspVersion);
    set(10, info.strStartTime);
}

// Takes ownership of pInfo and applies it by kind: 1 and 4 add the device or update its row, 2
// updates a known device and ignores an unknown one, 3 removes the row. Other kinds change
// nothing, and the report is freed on return.
void CScanorDlg::OnDeviceDiscovered(CScanorDevInfo* pInfo)
{
    if (!pInfo)
        return;
    std::unique_ptr<CScanorDevInfo> info(pInfo);
    switch (info->nKind) {
    case 1:
    case 4: {
        const int row = FindDevItem(*info);
        if (row >= 0) {
            UpdateDevItem(row, info.release());
            return;
        }
        const int n = m_listDevice->rowCount();
        m_listDevice->insertRow(n);
        // The number comes from a counter that neither a removal nor ClearList resets, so it is a
        // label and not a row index. The first row gets 0000; if that one is removed, the next
        // device still gets 0001.
        auto* num = new QTableWidgetItem(QString::asprintf("%04d", m_nAdded++));
        num->setTextAlignment(Qt::AlignCenter);
        m_listDevice->setItem(n, 0, num);
        SetRowTexts(n, *info, true);
        // Appended just as the table row was, so index n means the same device in both.
        m_rowInfo.push_back(std::move(info));
        return;
    }
    case 2:
        UpdateDevItem(-1, info.release());
        return;
    case 3: {
        const int row = FindDevItem(*info);
        if (row >= 0) {
            m_listDevice->removeRow(row);
            m_rowInfo.erase(m_rowInfo.begin() + row);
        }
        return;
    }
    default:
        return;
    }
}

// Takes ownership of pInfo. A negative nItem means that the row is to be looked up; with no such
// row the report is freed and nothing changes.
void CScanorDlg::UpdateDevItem(int nItem, CScanorDevInfo* pInfo)
{
    std::unique_ptr<CScanorDevInfo> info(pInfo);
    if (!info)
        return;
    if (nItem < 0)
        nItem = FindDevItem(*info);
    if (nItem < 0 || nItem >= int(m_rowInfo.size()))
        return;
    // The port is left out because a row is matched by MAC and port, so its cell already shows
    // this value.
    SetRowTexts(nItem, *info, false);
    m_rowInfo[size_t(nItem)] = std::move(info);
}

// Empties the table and the reports together to keep them parallel. Repainting is off meanwhile.
// The detail fields below the list keep their contents.
void CScanorDlg::ClearList()
{
    if (!m_listDevice)
        return;
    m_listDevice->setUpdatesEnabled(false);
    m_listDevice->setRowCount(0);
    m_rowInfo.clear();
    m_listDevice->setUpdatesEnabled(true);
}

// TRUE reads the editable controls into the members, FALSE writes all members to the controls.
// ValidateParams and the save work on the members, so a read has to come first.
void CScanorDlg::UpdateData(BOOL bSaveAndValidate)
{
    if (bSaveAndValidate) {
        m_nIpFields = m_ipDev->GetAddress(m_strIP);
        m_nMaskFields = m_ipMask->GetAddress(m_strSubnetMask);
        bool ok = false;
        // Parsed as 64 bits and then checked against the int range, so a large number cannot wrap
        // into a valid port. Text that is no number gives 0, which ValidateParams refuses.
        const qlonglong v = m_edtPort->text().trimmed().toLongLong(&ok);
        m_nPort = ok && v >= INT_MIN && v <= INT_MAX ? int(v) : 0;
        m_strAdminPwd = m_edtAdminPwd->text();
        return;
    }
    m_edtSerialNo->setText(m_strSerialNo);
    m_edtSoftVersion->setText(m_strSoftVersion);
    m_ipDev->SetAddress(m_strIP);
    m_ipMask->SetAddress(m_strSubnetMask);
    m_edtMAC->setText(m_strMAC);
    m_edtAdminPwd->setText(m_strAdminPwd);
    m_edtPort->setText(QString::number(m_nPort));
}

// Shows the row's device in the detail fields. A row that does not exist, such as -1, clears them,
// sets the port to 8000 and ends modifying.
void CScanorDlg::OnClickDevList(int nRow)
{
    const CScanorDevInfo* info = RowInfo(nRow);
    // The typed password (and an address being edited) come from the controls first.
    UpdateData(TRUE);
    if (!info) {
        m_listDevice->clearSelection();
        m_strSerialNo.clear();
        m_strSoftVersion.clear();
        m_strIP.clear();
        m_strSubnetMask.clear();
        m_strMAC.clear();
        m_strAdminPwd.clear();
        m_nPort = 8000;
        m_bModifying = FALSE;
    } else {
        m_strSerialNo = info->strSerialNo;
        m_strSoftVersion = info->strSoftVersion;
        m_strIP = info->strIP;
        m_strSubnetMask = info->strSubnetMask;
        m_nPort = info->nPort;
        m_strMAC = info->strMAC;
    }
    m_btnModify->setEnabled(info != nullptr);
    m_btnSelect->setEnabled(info != nullptr);
    UpdateData(FALSE);
    UpdateCtrlState();
}

// Derives the buttons and fields from m_bModifying. A non-empty MAC stands for a device being
// shown, so Modify stays off without one. Call it after changing either.
void CScanorDlg::UpdateCtrlState()
{
    m_btnModify->setEnabled(!m_bModifying && !m_strMAC.isEmpty());
    for (QWidget* w : {static_cast<QWidget*>(m_btnCancelModify), static_cast<QWidget*>(m_btnSave),
                       static_cast<QWidget*>(m_edtPort), static_cast<QWidget*>(m_edtAdminPwd),
                       static_cast<QWidget*>(m_ipDev), static_cast<QWidget*>(m_ipMask)})
        w->setEnabled(m_bModifying);
}

void CScanorDlg::OnBnClickedBtnModify()
{
    m_bModifying = TRUE;
    UpdateCtrlState();
}

void CScanorDlg::OnBnClickedBtnCancel()
{
    m_bModifying = FALSE;
    UpdateCtrlState();
}

bool CScanorDlg::eventFilter(QObject* watched, QEvent* e)
{
    // A click on empty list space resets the fields.
    if (watched == m_listDevice->viewport() && e->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(e);
        // Any mouse button counts. The event is passed on below, so the table still handles the
        // click itself.
        if (!m_listDevice->itemAt(me->position().toPoint()))
            OnClickDevList(-1);
    }
    return CColorTitleDlg::eventFilter(watched, e);
}

// Checks the values last read by UpdateData(TRUE), address first, then mask, then port, and
// reports only the first problem. Fewer than 4 fields counts as an incomplete address; ports 1 and
// 65535 are both accepted.
BOOL CScanorDlg::ValidateParams()
{
    QString text;
    if (m_nIpFields < 4)
        text = QStringLiteral("修改设备参数失败(失败原因:设备IP不完整)");
    else if (m_nMaskFields < 4)
        text = QStringLiteral("修改设备参数失败(失败原因:子网掩码不完整)");
    else if (m_nPort < 1 || m_nPort > 65535)
        text = QStringLiteral("修改设备参数失败(失败原因:端口号应在 1 - 65535之间)");
    if (text.isEmpty())
        return TRUE;
    vmsgbox::Show(this, text);
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, "ScanorDlg", "CScanorDlg::ValidateParams", __LINE__);
    return FALSE;
}

// Sends the edited settings to the device named by the MAC shown. The fields stay open afterwards
// and the list is not touched here.
void CScanorDlg::OnBnClickedBtnSave()
{
    UpdateData(TRUE);
    if (!ValidateParams() || !m_pfnSendUpdateIp)
        return;
    // The converted strings are kept in locals because the library gets bare pointers, which must
    // stay valid for the whole call. The port is passed as text too.
    const std::string mac = vtext::ToGbk(m_strMAC), ip = vtext::ToGbk(m_strIP), mask = vtext::ToGbk(m_strSubnetMask),
                      pwd = vtext::ToGbk(m_strAdminPwd), port = std::to_string(m_nPort);
    const int ok = m_pfnSendUpdateIp(mac.c_str(), ip.c_str(), mask.c_str(), pwd.c_str(), port.c_str());
    vmsgbox::Show(this, ok ? QStringLiteral("保存设备参数成功") : QStringLiteral("保存设备参数失败"));
}

// Empties the list and restarts discovery, so the devices report again and fill it anew.
void CScanorDlg::OnBnClickedBtnRefreshList()
{
    ClearList();
    CxLog::GetInstance().Log(QStringLiteral("在线设备侦测,刷新设备列表"), LOG_MESSAGE, "ScanorDlg",
                             "CScanorDlg::OnBnClickedBtnRefreshList", __LINE__);
    // Both pointers are tested before Stop is called, and Start follows only when Stop reports
    // success. Without a loaded library this goes straight to the failure entry in the log.
    if (m_pfnStop && m_pfnStart && m_pfnStop()) {
        m_pfnStart(&DeviceFindCallBack);
        CxLog::GetInstance().Log(QStringLiteral("在线设备侦测开始执行"), LOG_MESSAGE, "ScanorDlg",
                                 "CScanorDlg::OnBnClickedBtnRefreshList", __LINE__);
    } else {
        CxLog::GetInstance().Log(QStringLiteral("在线设备侦测,刷新设备列表失败"), LOG_MESSAGE, "ScanorDlg",
                                 "CScanorDlg::OnBnClickedBtnRefreshList", __LINE__);
    }
}
