/*
 * Keeps the entry list, sends its rows to the device one by one and draws the progress. Each row
 * owns a heap copy of its entry, held as a pointer in the item data. A start copies the rows into
 * a run object; the worker sends those copies and queues a report before and after each, which the
 * UI thread turns into counters, icons and texts. Spreadsheet reading has its own thread and hands
 * its rows over in the same queued way. The buttons are disabled during either job, so reported
 * row numbers keep meaning the same rows.
 */
#include "FastAddBlackListDlg.h"
#include "BlacklistInfoDlg.h"
#include "BlacklistSheet.h"
#include "Channel.h"
#include "Device.h"
#include "DeviceManager.h"
#include "ListCtrlEx.h"
#include "RgnUnit.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "ThreadProc.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "xLog.h"
#include "xStatic.h"
#include <telvane.h>
#include <vplat/filedialog.h>
#include <vplat/msgbox.h>
#include <vplat/sync.h>
#include <vplat/text.h>
#include <vplat/thread.h>
#include <QApplication>
#include <QCloseEvent>
#include <QMetaObject>
#include <QHelpEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

// ---------------------------------------------------------------------------------------------
// CPictureEx

CPictureEx::CPictureEx(QWidget* parent)
    : QWidget(parent)
{
    m_pTimer = new QTimer(this);
    // 30 degrees every 80 ms make a full turn in 12 ticks, a little under one second.
    m_pTimer->setInterval(80);
    connect(m_pTimer, &QTimer::timeout, this, [this] {
        m_nAngle = (m_nAngle + 30) % 360;
        update();
    });
}

void CPictureEx::PlayBusy()
{
    // Clearing the flag lets a second run show the turning arc instead of the tick left by the run
    // before.
    m_bDone = false;
    m_pTimer->start();
    update();
}

void CPictureEx::ShowDone()
{
    m_bDone = true;
    m_pTimer->stop();
    update();
}

bool CPictureEx::IsBusy() const { return m_pTimer->isActive(); }

void CPictureEx::paintEvent(QPaintEvent*)
{
    // Before the first run there is neither a tick nor a turning arc to show, so the widget stays
    // blank.
    if (!m_bDone && !m_pTimer->isActive())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4 pixels leave room for the 3-pixel pen, half of which falls outside the circle: a 24 x
    // 24 widget gets a circle of 20 starting at 2, 2.
    const int side = std::min(width(), height()) - 4;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    if (m_bDone) {
        p.setPen(QPen(QColor(0x2E, 0x9E, 0x44), 3));
        p.drawEllipse(r);
        p.drawPolyline(QPolygonF({QPointF(r.left() + side * 0.25, r.top() + side * 0.52),
                                  QPointF(r.left() + side * 0.43, r.top() + side * 0.70),
                                  QPointF(r.left() + side * 0.76, r.top() + side * 0.33)}));
        return;
    }
    p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 3));
    p.drawEllipse(r);
    p.setPen(QPen(QColor(0x38, 0x91, 0xDB), 3));
    // Qt counts arc angles in 1/16 degree, counterclockwise. The minus sign makes the growing
    // angle turn clockwise: at 30 the quarter arc starts at -480 and spans 1440.
    p.drawArc(r, -m_nAngle * 16, 90 * 16);
}

// ---------------------------------------------------------------------------------------------
// The run of one registration: the entries as they were at the start, the device, and a link to
// the dialog that the dialog cuts when it goes. The worker never touches a widget: its reports are
// queued to the dialog's thread.

struct CFastAddRun : CFastAddBlacklistHost {
    // Indexed by list row. A row without data keeps an empty slot, so that the index still matches
    // the row in the reports.
    std::vector<std::optional<CBlacklistInfo>> entries;
    LONG login = -1;
    LONG channel = -1;
    QByteArray picture; // the picture buffer, kept from entry to entry
    // Set from the UI thread and looked at between entries.
    CEvent stop{true, false};
    std::mutex mu;
    CFastAddBlackListDlg* owner = nullptr; // under mu
    std::unique_ptr<CWorkerThread> thread;

    // Queues f to the dialog's thread, or drops it once the dialog has cut the link. The lock is
    // held across the check and the posting, so StopWorker cannot clear the owner, and the dialog
    // cannot go, between the two. It does not cover the run of f, which happens later on the UI
    // thread.
    template <class F>
    void Report(F&& f)
    {
        std::lock_guard<std::mutex> l(mu);
        if (CFastAddBlackListDlg* dlg = owner)
            QMetaObject::invokeMethod(dlg, [dlg, f = std::forward<F>(f)] { f(dlg); }, Qt::QueuedConnection);
    }

    // Fills everything but the picture: its length and pointer stay zero here and are set by
    // RegisterOne. Zeroing the whole structure first also gives a defined value to the fields not
    // assigned below.
    static void FillParam(const CBlacklistInfo& e, ZOLT_BLIST_FAST_ADD_PARAM& p)
    {
        std::memset(&p, 0, sizeof p);
        p.dwSize = sizeof p;
        ZOLT_BLIST_RECORD& r = p.struRecord;
        r.dwSize = sizeof r;
        r.dwRegisterID = 0;
        r.dwGroupNo = 1;
        r.byListType = std::uint8_t(e.ListType);
        r.byLevel = std::uint8_t(e.Level);
        r.bySex = std::uint8_t(e.Sex);
        r.byCertificateType = std::uint8_t(e.CertType);
        // Four digits of year and two of month, with leading zeros: 1985 and 7 give "198507".
        const std::string birth = QString::asprintf("%04d%02d", e.BirthYear, e.BirthMonth).toStdString();
        vtext::CopyGbkField(r.sBirthDate, sizeof r.sBirthDate, birth.c_str());
        // Texts longer than their fields are cut after a whole character.
        vtext::CopyToGbkField(r.sName, sizeof r.sName, e.Name);
        vtext::CopyToGbkField(r.sCertificateNumber, sizeof r.sCertificateNumber, e.CertNumber);
        vtext::CopyToGbkField(r.sRemark, sizeof r.sRemark, e.Remark);
        r.wProvince = std::uint16_t(e.Province);
        r.wCity = std::uint16_t(e.City);
    }

    // Reads the picture, sends one registration and returns the text for the result column. ok
    // turns true only after the SDK call has succeeded; a failure ends this entry alone, and the
    // worker goes on with the next.
    QString RegisterOne(const CBlacklistInfo& e, bool& ok)
    {
        ok = false;
        switch (vsheet::ReadPictureFile(e.PicPath, picture)) {
        case vsheet::PictureRead::Ok: break;
        case vsheet::PictureRead::Missing: return QStringLiteral("注册失败(原因:图像文件不存在)");
        case vsheet::PictureRead::ReadFailed: return QStringLiteral("注册失败(原因:读取图像数据出错)");
        case vsheet::PictureRead::TooLarge:
            // The shift by 20 turns bytes into whole megabytes, for example 2097152 into 2.
            return QStringLiteral("注册失败(原因:图像文件大于%1MB)").arg(vsheet::kMaxPictureBytes >> 20);
        case vsheet::PictureRead::NotRegularFile:
        case vsheet::PictureRead::NotPicture: return QStringLiteral("注册失败(原因:图像文件不是JPEG或BMP图片)");
        }
        ZOLT_BLIST_FAST_ADD_PARAM p;
        FillParam(e, p);
        p.dwPicLen = DWORD(picture.size());
        // The SDK gets a pointer into the run's own buffer, which must not be changed or resized
        // until the call has returned.
        p.pPicBuffer = reinterpret_cast<std::uint8_t*>(picture.data());
        // The error code is fetched right after the failed call, before another SDK call can
        // replace it.
        if (!ZOLT_FastAddBlackList(login, channel, &p))
            return QStringLiteral("注册失败(原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError())));
        ok = true;
        return QStringLiteral("注册成功");
    }

    // Walks the entries in row order. Each one reached gives one OnRowStarted and one OnRowDone,
    // so an unstopped run brings the processed count exactly to the total, which is what ends the
    // progress display.
    void DoProcessFastAddBlacklist() override
    {
        for (int i = 0; i < int(entries.size()); ++i) {
            // A stop takes effect between entries; a registration already being sent is completed
            // and reported.
            if (stop.IsSet())
                break;
            Report([i](CFastAddBlackListDlg* d) { d->OnRowStarted(i); });
            if (!entries[std::size_t(i)]) {
                // An empty slot is still reported, as not registered and without text, because the
                // processed count would otherwise never reach the total.
                Report([i](CFastAddBlackListDlg* d) { d->OnRowDone(i, false, QString()); });
                continue;
            }
            bool ok = false;
            const QString result = RegisterOne(*entries[std::size_t(i)], ok);
            Report([i, ok, result](CFastAddBlackListDlg* d) { d->OnRowDone(i, ok, result); });
        }
        // Sent after a stop as well: a window waiting to close is closed by this report.
        Report([](CFastAddBlackListDlg* d) { d->OnRunEnded(); });
    }
};

// ---------------------------------------------------------------------------------------------
// CFastAddBlackListDlg

CFastAddBlackListDlg::CFastAddBlackListDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("注册黑名单"));
    resize(970, 640);
    m_fnRunInfoDlg = [](CBlacklistInfoDlg& dlg) { return dlg.DoModal(); };
}

// A spreadsheet read under way: the reading thread and its cancel flag.
struct CSheetImport {
    // Handed to the sheet reader by address, so this object must outlive the reading thread; it is
    // destroyed after the join.
    std::atomic<bool> cancel{false};
    std::thread thread;
    unsigned serial = 0; // tells a stopped read's late report from the current read's
};

// Both threads are dealt with before the entries are freed. The reading thread uses this dialog
// and has to be joined; the worker has its own copies and is merely cut off. The list is missing
// if the dialog was never initialised.
CFastAddBlackListDlg::~CFastAddBlackListDlg()
{
    StopImport();
    StopWorker();
    if (m_List)
        for (int i = 0; i < m_List->GetItemCount(); ++i)
            delete EntryAt(i);
}

BOOL CFastAddBlackListDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    m_List = new CListCtrlEx(this);
    m_List->setProperty("ctrlId", int(IDC_LIST));
    m_List->SetGridLines(true);
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The order must follow IMAGE_OK, IMAGE_FAILED and IMAGE_BUSY, which are used as indexes into
    // this list.
    m_List->SetImageList({style()->standardIcon(QStyle::SP_DialogApplyButton),
                          style()->standardIcon(QStyle::SP_MessageBoxCritical),
                          style()->standardIcon(QStyle::SP_BrowserReload)});
    // The positions are used as plain numbers by WriteRow (1 to 11) and as COL_CERT_NUMBER and
    // COL_RESULT; a moved column must be moved there and in the widths of LayoutControls too.
    const std::pair<const char*, int> columns[COLUMNS] = {
        {"编号", LVCFMT_CENTER},   {"姓名", LVCFMT_LEFT},     {"性别", LVCFMT_CENTER},   {"出生年月", LVCFMT_CENTER},
        {"省份", LVCFMT_CENTER},   {"城市", LVCFMT_CENTER},   {"证件类型", LVCFMT_CENTER}, {"证件号", LVCFMT_LEFT},
        {"名单类型", LVCFMT_CENTER}, {"等级", LVCFMT_CENTER}, {"图片路径", LVCFMT_LEFT}, {"备注", LVCFMT_LEFT},
        {"结果", LVCFMT_LEFT}};
    for (int i = 0; i < COLUMNS; ++i)
        m_List->InsertColumn(i, QString::fromUtf8(columns[i].first), columns[i].second);
    // Qt delivers the tooltip events of a scrolling view to its viewport, so the filter has to sit
    // there and not on the list.
    m_List->viewport()->installEventFilter(this);
    connect(m_List, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        if (!IsRunning())
            OnEdit();
    });

    m_lblProgress = new CxStatic(this);
    m_lblProgress->setProperty("ctrlId", int(IDC_PROGRESS_TEXT));
    // Without this Qt would not paint the grey set as the palette's window colour.
    m_lblProgress->setAutoFillBackground(true);
    QPalette pal = m_lblProgress->palette();
    pal.setColor(QPalette::Window, QColor(0xE6, 0xE6, 0xE6));
    m_lblProgress->setPalette(pal);
    m_pAnimation = new CPictureEx(this);
    m_pAnimation->setProperty("ctrlId", int(IDC_ANIMATION));

    auto button = [this](int id, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setProperty("ctrlId", id);
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(unsigned(id)); });
        return b;
    };
    m_btnAdd = button(IDC_ADD, "添加黑名单");
    m_btnEdit = button(IDC_EDIT, "编辑黑名单");
    m_btnDelete = button(IDC_DELETE, "删除黑名单");
    m_btnClear = button(IDC_CLEAR, "清空名单列表");
    m_btnImport = button(IDC_IMPORT, "从文件导入名单信息...");
    m_btnStart = button(IDC_START, "开始注册");
    // Resizes that came before the list existed were ignored, so the first layout is made here.
    LayoutControls();
    return TRUE;
}

void CFastAddBlackListDlg::resizeEvent(QResizeEvent* e)
{
    CColorTitleDlg::resizeEvent(e);
    LayoutControls();
}

void CFastAddBlackListDlg::LayoutControls()
{
    if (!m_List)
        return;
    // While the client rectangle is still empty, the whole window less a 30-pixel strip at the top
    // is used.
    const QRect rc = GetClientRect().isEmpty() ? QRect(0, 30, width(), height() - 30) : GetClientRect();
    const int L = rc.left() + 8, R = rc.right() - 8, B = rc.bottom() - 8;
    m_List->setGeometry(L, rc.top() + 8, R - L, B - 70 - rc.top());
    m_pAnimation->setGeometry(L, B - 58, 24, 24);
    m_lblProgress->setGeometry(L + 30, B - 58, R - L - 30, 24);
    int x = R;
    // Placed from the right edge leftwards, so the start button comes out rightmost: it begins at
    // R - 90, and the clear button, after a gap of 8, at R - 198.
    for (QPushButton* b : {m_btnStart, m_btnClear, m_btnDelete, m_btnEdit, m_btnAdd}) {
        const int w = b == m_btnClear ? 100 : 90;
        x -= w;
        b->setGeometry(x, B - 26, w, 26);
        x -= 8;
    }
    m_btnImport->setGeometry(L, B - 26, 160, 26);
    // The widths below add up to 36 units of 1/25 of the list's inner width, so the columns are
    // wider than the view. With 950 pixels a unit is 38, and the result column gets 8 x 38 = 304.
    const int u = (m_List->width() - 2 * m_List->frameWidth()) / 25;
    const int widths[COLUMNS] = {2, 3, 2, 2, 2, 2, 2, 3, 2, 2, 2, 4, 8};
    for (int i = 0; i < COLUMNS; ++i)
        m_List->SetColumnWidth(i, std::max(10, widths[i] * u));
    // An 18-digit certificate number shows whole in the list's font.
    int certWidth = m_List->columnWidth(COL_CERT_NUMBER);
    // Digits may differ in width in a proportional font, so each is measured 18 times over. The
    // search starts from the width set above and can only widen the column.
    for (char digit = '0'; digit <= '9'; ++digit)
        certWidth = std::max(certWidth, m_List->TextColumnWidth(COL_CERT_NUMBER, QString(18, QLatin1Char(digit))));
    m_List->SetColumnWidth(COL_CERT_NUMBER, certWidth);
}

// Null for a row without data. The row stays the owner: the pointer is good until the row is
// deleted, and an edit changes the entry behind it in place.
const CBlacklistInfo* CFastAddBlackListDlg::EntryAt(int row) const
{
    return reinterpret_cast<const CBlacklistInfo*>(m_List->GetItemData(row));
}

void CFastAddBlackListDlg::WriteRow(int row, const CBlacklistInfo& e)
{
    // The lookup key holds the province from bit 16 up and the city from bit 8: province 33 and
    // city 1 give 2162688 + 256 = 2162944.
    const int place = (e.Province << 16) | (e.City << 8);
    m_List->SetItemText(row, 1, e.Name);
    m_List->SetItemText(row, 2, CUtilFunction::GetSexText(e.Sex));
    // Year and month in one number: 1985 and 7 become 198507.
    m_List->SetItemText(row, 3, CUtilFunction::GetBirthDateText(e.BirthYear * 100 + e.BirthMonth));
    m_List->SetItemText(row, 4, CUtilFunction::GetProvinceName(place));
    m_List->SetItemText(row, 5, CUtilFunction::GetCityName(place));
    m_List->SetItemText(row, 6, CUtilFunction::GetCertTypeText(e.CertType));
    m_List->SetItemText(row, 7, e.CertNumber);
    m_List->SetItemText(row, 8, CUtilFunction::GetListTypeText(e.ListType));
    m_List->SetItemText(row, 9, CUtilFunction::GetLevelText(e.Level));
    m_List->SetItemText(row, 10, e.PicPath);
    m_List->SetItemText(row, 11, e.Remark);
}

// Adds a row at the end, numbered from 1, and gives it a heap copy of the entry that DeleteRow or
// the destructor frees. The caller's entry is not kept.
void CFastAddBlackListDlg::AppendEntry(const CBlacklistInfo& entry)
{
    const int r = m_List->GetItemCount();
    const int row = m_List->InsertItem(r, QString::number(r + 1));
    WriteRow(row, entry);
    m_List->SetItemData(row, reinterpret_cast<quint64>(new CBlacklistInfo(entry)));
}

void CFastAddBlackListDlg::DeleteRow(int row)
{
    delete EntryAt(row);
    // Cleared before the row goes, so that nothing reacting to the removal can pick up the freed
    // entry.
    m_List->SetItemData(row, 0);
    m_List->DeleteItem(row);
}

void CFastAddBlackListDlg::OnCommand(unsigned nID)
{
    switch (nID) {
    case IDC_ADD: OnAdd(); return;
    case IDC_EDIT: OnEdit(); return;
    case IDC_DELETE: OnDelete(); return;
    case IDC_CLEAR: OnClear(); return;
    case IDC_IMPORT: OnImport(); return;
    case IDC_START: OnStart(); return;
    default: return;
    }
}

void CFastAddBlackListDlg::OnAdd()
{
    CBlacklistInfoDlg dlg(this);
    if (m_fnRunInfoDlg(dlg) == IDOK)
        AppendEntry(dlg.m_Result);
}

// Edits the first selected row, however many are selected. The editor works on a copy, so
// cancelling leaves both the entry and the row as they were.
void CFastAddBlackListDlg::OnEdit()
{
    const int row = m_List->GetFirstSelectedItem();
    if (row < 0) {
        vmsgbox::Show(this, QStringLiteral("请先选择要操作的黑名单条目信息"));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CBlacklistInfoDlg dlg(this);
    dlg.m_bEditMode = TRUE;
    if (const CBlacklistInfo* e = EntryAt(row))
        dlg.m_Result = *e;
    // The wait cursor covers the building of the editor and must be gone before it runs modally,
    // or the operator would type under it.
    QApplication::restoreOverrideCursor();
    if (m_fnRunInfoDlg(dlg) != IDOK)
        return;
    // Looked up again after the modal run. An existing entry is overwritten in place, so the row's
    // pointer stays the same; a row without one gets a new entry.
    if (auto* e = const_cast<CBlacklistInfo*>(EntryAt(row)))
        *e = dlg.m_Result;
    else
        m_List->SetItemData(row, reinterpret_cast<quint64>(new CBlacklistInfo(dlg.m_Result)));
    WriteRow(row, dlg.m_Result);
}

void CFastAddBlackListDlg::OnDelete()
{
    const std::vector<int> rows = m_List->GetSelectedItems();
    if (rows.empty()) {
        vmsgbox::Show(this, QStringLiteral("请先选择要操作的黑名单条目信息"));
        return;
    }
    m_List->setUpdatesEnabled(false);
    // Backwards, because each deletion moves the later rows up. With rows 1 and 3 selected,
    // deleting 1 first would turn 3 into 2. This relies on the selected rows coming in ascending
    // order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        DeleteRow(*it);
    // The number column is plain text, so the remaining rows have to be renumbered by hand.
    for (int i = 0; i < m_List->GetItemCount(); ++i)
        m_List->SetItemText(i, 0, QString::number(i + 1));
    m_List->setUpdatesEnabled(true);
}

void CFastAddBlackListDlg::OnClear()
{
    if (m_List->GetItemCount() == 0) {
        vmsgbox::Show(this, QStringLiteral("黑名单信息列表为空"));
        return;
    }
    while (m_List->GetItemCount() > 0)
        DeleteRow(m_List->GetItemCount() - 1);
}

void CFastAddBlackListDlg::OnImport(const QString& chosen)
{
    QString path = chosen;
    if (path.isEmpty())
        path = vfiledlg::GetOpenFileName(this, QString(), QString(), QStringLiteral("Excel 文件 (*.xls)"));
    // A cancelled file dialog ends here, and so does a second import while one is under way.
    if (path.isEmpty() || m_pImport)
        return;
    // The reader may take long on a large or slow workbook: the window goes on painting and
    // answering meanwhile, under the wait cursor and with its buttons off.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    static unsigned s_nSerial = 0;
    m_pImport = std::make_unique<CSheetImport>();
    // The counter is shared by all dialogs of this class, so no two reads get the same serial.
    m_pImport->serial = ++s_nSerial;
    UpdateButtons();
    CSheetImport* import = m_pImport.get();
    const unsigned serial = import->serial;
    import->thread = std::thread([this, import, serial, path] {
        // The vectors are filled on the reading thread and then travel with the queued call.
        // Shared ownership keeps them alive until the UI thread has used them, and since the two
        // threads use them one after the other, no lock is needed.
        auto entries = std::make_shared<std::vector<CBlacklistInfo>>();
        auto refused = std::make_shared<std::vector<QString>>();
        const vsheet::LoadResult r = vsheet::LoadBlacklistSheet(path, *entries, refused.get(), &import->cancel);
        // Dropped by Qt if the dialog is gone by then (it waits for this thread before it goes).
        QMetaObject::invokeMethod(
            this, [this, serial, path, r, entries, refused] { OnImportRead(serial, path, int(r), *entries, *refused); },
            Qt::QueuedConnection);
    });
}

void CFastAddBlackListDlg::OnImportRead(unsigned serial, const QString& path, int result,
                                        const std::vector<CBlacklistInfo>& entries, const std::vector<QString>& refused)
{
    // A read ended by StopImport may already have queued its report. It then finds no import, or
    // one with a newer serial, and is ignored.
    if (!m_pImport || m_pImport->serial != serial)
        return;
    // The thread has posted its last call, so this wait is short. The join must come before the
    // reset: destroying a std::thread that is still joinable terminates the program.
    m_pImport->thread.join();
    m_pImport.reset();
    QApplication::restoreOverrideCursor();
    if (result == int(vsheet::LoadResult::Cancelled)) {
        UpdateButtons();
        return;
    }
    // A refused row is left out without a box; the log says why.
    for (const QString& why : refused)
        XLOG(LOG_WARNING, QStringLiteral("从文件 %1 导入名单: %2 未导入").arg(path, why));
    m_List->setUpdatesEnabled(false);
    for (const CBlacklistInfo& e : entries)
        AppendEntry(e);
    m_List->setUpdatesEnabled(true);
    UpdateButtons();
    if (result == int(vsheet::LoadResult::OpenFailed))
        vmsgbox::Show(this, QStringLiteral("加载文件 %1 失败").arg(path));
}

// Blocks the UI thread until the reader has noticed the flag and ended. Taking back the wait
// cursor falls to this method or to OnImportRead, whichever finds the import still there, so it is
// restored once.
void CFastAddBlackListDlg::StopImport()
{
    if (!m_pImport)
        return;
    m_pImport->cancel = true;
    m_pImport->thread.join();
    m_pImport.reset();
    QApplication::restoreOverrideCursor();
    UpdateButtons();
}

// Checks the list, the user's right, the device and the channel in turn; counters and the run are
// left alone until all have passed.
void CFastAddBlackListDlg::OnStart()
{
    const int n = m_List->GetItemCount();
    if (n == 0) {
        vmsgbox::Show(this, QStringLiteral("黑名单信息列表为空,请先添加黑名单条目信息"));
        return;
    }
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_UPDATE_BLIST))
        return;
    LONG login = -1, channel = -1;
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    // Goes from monitoring point to channel to device. Each link may be missing; login or channel
    // then stays -1 and is caught by the checks below.
    CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(m_nUnitID) : CRgnUnitPtr();
    CChannelPtr chan = unit ? unit->GetChannel() : CChannelPtr();
    CDeviceManager* devs = CDeviceManager::GetInstance();
    if (CDevicePtr dev = chan && devs ? devs->GetDeviceByID(chan->GetDevID()) : CDevicePtr()) {
        // A device not logged in yet gets one attempt here, and its login ID is read afresh
        // afterwards.
        if (dev->GetLoginID() == -1)
            dev->Login();
        login = dev->GetLoginID();
    }
    if (chan)
        channel = chan->GetChanIndex();
    if (login < 0) {
        vmsgbox::Show(this, QStringLiteral("设备不在线，导入数据失败"));
        return;
    }
    if (channel < 0) {
        vmsgbox::Show(this, QStringLiteral("获取设备信息失败，导入失败"));
        return;
    }
    StopWorker();
    m_nTotal = n;
    m_nProcessed = 0;
    m_nRegistered = 0;
    m_dPercentPerEntry = 100.0 / n;
    auto run = std::make_shared<CFastAddRun>();
    run->login = login;
    run->channel = channel;
    run->owner = this;
    // The worker gets copies and never reads the list, which belongs to the UI thread. Slot i has
    // to stand for row i.
    for (int i = 0; i < n; ++i) {
        const CBlacklistInfo* e = EntryAt(i);
        run->entries.push_back(e ? std::optional<CBlacklistInfo>(*e) : std::nullopt);
    }
    m_pAnimation->PlayBusy();
    run->thread =
        std::make_unique<CWorkerThread>(&FastAddBlacklistThread, static_cast<CFastAddBlacklistHost*>(run.get()));
    // Stored before the thread is resumed, so IsRunning and the buttons see the run from its
    // start.
    m_pRun = run;
    if (!run->thread->Resume()) {
        m_pRun.reset();
        m_pAnimation->ShowDone();
        XLOG(LOG_EXCEPTION, QStringLiteral("批量注册黑名单失败(失败原因:开启线程出错)"));
    }
    UpdateProgressText();
    UpdateButtons();
}

// Turns false with the last row's report, although the run object lives on until OnRunEnded;
// closeEvent therefore tests m_pRun itself.
bool CFastAddBlackListDlg::IsRunning() const { return m_pRun && m_nProcessed < m_nTotal; }

void CFastAddBlackListDlg::UpdateButtons()
{
    const bool enable = !IsRunning() && !m_pImport;
    for (QPushButton* b : {m_btnAdd, m_btnEdit, m_btnDelete, m_btnClear, m_btnImport, m_btnStart})
        b->setEnabled(enable);
}

void CFastAddBlackListDlg::UpdateProgressText()
{
    if (m_nProcessed != m_nTotal) {
        // The percentage is cut to a whole number: with 8 entries of 12.5 each and 3 done, 37.5
        // shows as 37, and entry 4 of 8 is named as the current one.
        m_lblProgress->setText(QStringLiteral("已完成 %1% , 当前正在处理第 %2 / %3 项")
                                   .arg(int(m_nProcessed * m_dPercentPerEntry))
                                   .arg(m_nProcessed + 1)
                                   .arg(m_nTotal));
        return;
    }
    // Reached with the last entry. Whatever was not registered counts as failed, rows without data
    // included.
    m_lblProgress->setText(QStringLiteral("批量注册已完成，共 %1 项，成功导入 %2 项，失败 %3 项")
                               .arg(m_nTotal)
                               .arg(m_nRegistered)
                               .arg(m_nTotal - m_nRegistered));
    UpdateButtons();
    m_pAnimation->ShowDone();
}

void CFastAddBlackListDlg::OnRowStarted(int row)
{
    if (row < m_List->GetItemCount())
        m_List->SetItemImage(row, IMAGE_BUSY);
}

void CFastAddBlackListDlg::OnRowDone(int row, bool ok, const QString& result)
{
    if (row < m_List->GetItemCount() && !result.isEmpty()) {
        m_List->SetItemText(row, COL_RESULT, result);
        m_List->SetItemImage(row, ok ? IMAGE_OK : IMAGE_FAILED);
    }
    // Counted apart from the cell update above, so the totals stay right even if the row is no
    // longer in the list.
    if (ok) {
        ++m_nRegistered;
        m_bChanged = TRUE;
    }
    ++m_nProcessed;
    UpdateProgressText();
}

void CFastAddBlackListDlg::OnRunEnded()
{
    if (m_pRun) // the worker's body is over; only the end of its procedure remains
        m_pRun->thread->Wait(kStopWaitMs);
    m_pRun.reset();
    UpdateButtons();
    // With m_pRun gone, this second close passes straight through closeEvent.
    if (m_bClosing) {
        m_bClosing = false;
        close();
    }
}

QString CFastAddBlackListDlg::ToolTipText(int row, int col) const
{
    if (row < 0 || row >= m_List->GetItemCount() || col < 0 || col >= COLUMNS)
        return QString();
    QString text;
    // The number column shows the row's registration result instead of its own text, and nothing
    // before there is one.
    if (col != 0)
        text = m_List->GetItemText(row, col);
    else if (const QString result = m_List->GetItemText(row, COL_RESULT); !result.isEmpty())
        text = QStringLiteral("第 %1 项: %2").arg(row + 1).arg(result);
    return text.left(255);
}

bool CFastAddBlackListDlg::eventFilter(QObject* obj, QEvent* e)
{
    if (m_List && obj == m_List->viewport() && e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The event position is relative to the viewport, which is what indexAt expects.
        const QModelIndex idx = m_List->indexAt(help->pos());
        const QString text = idx.isValid() ? ToolTipText(idx.row(), idx.column()) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, m_List->viewport());
        return true;
    }
    return CColorTitleDlg::eventFilter(obj, e);
}

// With no run the window closes at once. During a run the first close is refused and asks for a
// stop; OnRunEnded closes the window again when the worker is through.
void CFastAddBlackListDlg::closeEvent(QCloseEvent* e)
{
    // A spreadsheet still being read is given up.
    StopImport();
    if (!m_pRun) {
        m_bClosing = false;
        CColorTitleDlg::closeEvent(e);
        return;
    }
    e->ignore();
    if (m_bClosing)
        return; // closes when the worker has finished the entry it is on
    if (vmsgbox::Show(this, QStringLiteral("注册操作正在进行中，确定退出？"), QString(),
                      MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    m_pRun->stop.Set();
    m_bClosing = true;
}

void CFastAddBlackListDlg::StopWorker()
{
    // Taking the run out of the member first makes the dialog count as idle, whatever becomes of
    // the thread.
    std::shared_ptr<CFastAddRun> run = std::move(m_pRun);
    if (!run)
        return;
    {
        std::lock_guard<std::mutex> l(run->mu);
        run->owner = nullptr; // no report reaches this dialog any more
    }
    run->stop.Set();
    if (run->thread->Wait(kStopWaitMs))
        return;
    // The run goes to its end on its own; it owns everything it uses.
    CxLog::GetInstance().Log(QStringLiteral("批量注册黑(白)名单线程未在 %1 毫秒内结束").arg(kStopWaitMs), LOG_EXCEPTION,
                             __FILE__, "CFastAddBlackListDlg::OnDestroy", __LINE__);
    // The worker uses the run through a plain pointer, so this helper holds a reference until the
    // worker has ended; without it the run would be freed under the worker on return.
    std::thread([run] { run->thread->Wait(INFINITE); }).detach();
}
