/*
 * Builds the settings pages and their frame dialog, and moves values between the controls and the
 * CSysSetting singleton. The play, local and camera pages fill their controls when constructed,
 * and edits stay there until CSysSettingCfgDlg::OnOK collects them. The play page then only copies
 * its controls into its own members, which OnOK transfers, while the local and camera pages write
 * to the singleton themselves; SaveSetting must follow them. Pages live as long as the dialog, so
 * switching between them keeps unsaved edits. One page number is list row, kPages index and Page()
 * argument, so these orders must agree.
 */
#include "SysSettingCfgDlg.h"
#include "AlarmCfgDlg.h"
#include "BrowseFolderInfo.h"
#include "CtrlId.h"
#include "ResSkin.h"
#include "SkinRes.h"
#include "SysSetting.h"
#include "UtilFunction.h"
#include "xLog.h"
#include "xStatic.h"
#include <vplat/msgbox.h>
#include <vplat/paths.h>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

namespace {

// Pairs texts[i] with data[i], so data needs at least as many entries as texts. The setting value
// travels as item data, which lets the wording of an item change without touching what is stored.
QComboBox* AddCombo(QWidget* parent, int id, const QStringList& texts, const QList<int>& data, QRect rc)
{
    auto* cmb = new QComboBox(parent);
    SetCtrlId(cmb, id);
    for (int i = 0; i < texts.size(); ++i)
        cmb->addItem(texts[i], data[i]);
    cmb->setGeometry(rc);
    return cmb;
}

QLabel* AddLabel(QWidget* parent, const QString& text, QRect rc)
{
    auto* lbl = new QLabel(text, parent);
    lbl->setGeometry(rc);
    return lbl;
}

// Selects the first item whose data equals value; the first item when none does.
void SelectData(QComboBox* cmb, int value)
{
    // findData gives -1 for a value that is not offered. A stored reserve size of 6000, for
    // example, would show as the first item, 1 GB, and the next OK would then store 1024.
    const int index = cmb->findData(value);
    cmb->setCurrentIndex(index >= 0 ? index : 0);
}

// Gives 0 to n-1, for combo boxes whose stored value is simply the item's position: Indexes(3) is
// 0, 1, 2.
QList<int> Indexes(int n)
{
    QList<int> out;
    for (int i = 0; i < n; ++i)
        out << i;
    return out;
}

// The four page icons: a coloured tile with a letter.
QImage PageIcon(QColor color, const QString& glyph)
{
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so the area outside the rounded tile has to be
    // cleared first.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(color.darker(140));
    p.setBrush(color);
    // The half-pixel offset centres the one-pixel outline on whole pixels, which keeps the
    // straight edges sharp under antialiasing.
    p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 5, 5);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, glyph);
    return img;
}

// Makes one row of label, path box and browse button, and returns the box. The box is read-only,
// so its text changes only through the browse callback or the page's own loading. pButton is for a
// caller that must enable or disable the button later.
QLineEdit* AddPathRow(QWidget* parent, const QString& label, int editId, int buttonId, int y,
                      const std::function<void(QLineEdit*)>& browse, QPushButton** pButton = nullptr)
{
    AddLabel(parent, label, QRect(20, y, 130, 24));
    auto* edit = new QLineEdit(parent);
    SetCtrlId(edit, editId);
    edit->setReadOnly(true);
    edit->setGeometry(150, y, 230, 24);
    auto* btn = new QPushButton(QStringLiteral("浏览..."), parent);
    SetCtrlId(btn, buttonId);
    // Qt makes buttons inside a QDialog auto-default, which would let Enter open the folder
    // chooser.
    btn->setAutoDefault(false);
    btn->setGeometry(386, y, 60, 24);
    // The lambda keeps its own copy of browse, because the reference parameter is gone by the time
    // of a click. With parent as the context, the connection ends when the page does.
    QObject::connect(btn, &QPushButton::clicked, parent, [edit, browse] { browse(edit); });
    if (pButton)
        *pButton = btn;
    return edit;
}

// A cancelled chooser leaves the box as it was. The chosen folder is only shown here; it reaches
// the settings when the page's SaveParams reads the box.
void BrowseFolder(QWidget* owner, QLineEdit* edit)
{
    CBrowseFolderInfo info;
    info.m_hwndOwner = owner;
    info.m_strTitle = QStringLiteral("选择目标文件夹");
    if (info.Browse())
        edit->setText(info.GetPath());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CPlayCfgDlg

CPlayCfgDlg::CPlayCfgDlg(QWidget* parent)
    : CChildPageDlg(IDD)
{
    // The base constructor receives just the dialog number, so the page is attached here; from
    // then on the parent owns and deletes it.
    setParent(parent);
    SetKeyFilter(TRUE);
    auto* grpPlay = new QGroupBox(QStringLiteral("播放参数"), this);
    grpPlay->setGeometry(10, 8, 440, 96);
    AddLabel(this, QStringLiteral("播放性能："), QRect(30, 34, 90, 24));
    m_cmbThrowBFrame = AddCombo(this, IDC_CMB_THROW_BFRAME,
                                {QStringLiteral("不丢帧"), QStringLiteral("丢一个B帧"), QStringLiteral("丢两个B帧")},
                                Indexes(3), QRect(120, 34, 200, 24));
    AddLabel(this, QStringLiteral("网传性能："), QRect(30, 68, 90, 24));
    m_cmbNetTrans = AddCombo(this, IDC_CMB_NET_TRANS,
                             {QStringLiteral("最短延时模式"), QStringLiteral("实时性好"), QStringLiteral("实时性中，流畅性中"),
                              QStringLiteral("流畅性好")},
                             Indexes(4), QRect(120, 68, 200, 24));
    auto* grpCap = new QGroupBox(QStringLiteral("抓图参数"), this);
    grpCap->setGeometry(10, 116, 440, 128);
    m_chkJpeg = new QCheckBox(QStringLiteral("采用JPEG抓图"), this);
    SetCtrlId(m_chkJpeg, IDC_CHK_JPEG);
    m_chkJpeg->setGeometry(30, 140, 200, 24);
    // clicked is sent for the operator's clicks but not for setChecked, which is why LoadParams
    // calls the handler itself.
    connect(m_chkJpeg, &QCheckBox::clicked, this, &CPlayCfgDlg::OnBnClickedJpeg);
    AddLabel(this, QStringLiteral("分辨率："), QRect(30, 174, 90, 24));
    m_cmbResolution = AddCombo(this, IDC_CMB_RESOLUTION, {"CIF", "QCIF", "D1"}, Indexes(3), QRect(120, 174, 200, 24));
    AddLabel(this, QStringLiteral("图片质量："), QRect(30, 208, 90, 24));
    m_cmbQuality = AddCombo(this, IDC_CMB_QUALITY, {QStringLiteral("最好"), QStringLiteral("较好"), QStringLiteral("一般")},
                            Indexes(3), QRect(120, 208, 200, 24));
    // Has to stay last, since it writes to controls made throughout this constructor.
    LoadParams();
}

void CPlayCfgDlg::LoadParams()
{
    CSysSetting* s = CSysSetting::GetInstance();
    m_nThrowBFrameNum = s->m_nThrowBFrameNum;
    m_nNetTransMode = s->m_nNetTransMode;
    m_nCapPicType = s->m_nCapPicType;
    m_nCapPicResolution = s->m_nCapPicResolution;
    m_nCapPicQuality = s->m_nCapPicQuality;
    SelectData(m_cmbThrowBFrame, m_nThrowBFrameNum);
    SelectData(m_cmbNetTrans, m_nNetTransMode);
    SelectData(m_cmbResolution, m_nCapPicResolution);
    SelectData(m_cmbQuality, m_nCapPicQuality);
    // Picture type 0 stands for JPEG, and any other value clears the box. SaveParams writes back
    // just 0 or 1, so a stored 2 would come back as 1.
    m_chkJpeg->setChecked(m_nCapPicType == 0);
    OnBnClickedJpeg();
}

// Resolution and quality can be chosen only for JPEG captures. Disabling the boxes leaves their
// selection alone, so SaveParams still reads both values while JPEG is off.
void CPlayCfgDlg::OnBnClickedJpeg()
{
    const bool jpeg = m_chkJpeg->isChecked();
    m_cmbResolution->setEnabled(jpeg);
    m_cmbQuality->setEnabled(jpeg);
}

// Copies the controls into the page's members and leaves the settings untouched. The caller must
// transfer the members afterwards, as CSysSettingCfgDlg::OnOK does.
BOOL CPlayCfgDlg::SaveParams()
{
    m_nThrowBFrameNum = m_cmbThrowBFrame->currentData().toInt();
    m_nNetTransMode = m_cmbNetTrans->currentData().toInt();
    m_nCapPicType = m_chkJpeg->isChecked() ? 0 : 1;
    m_nCapPicResolution = m_cmbResolution->currentData().toInt();
    m_nCapPicQuality = m_cmbQuality->currentData().toInt();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CLocalCfgDlg

CLocalCfgDlg::CLocalCfgDlg(QWidget* parent)
    : CChildPageDlg(IDD)
{
    setParent(parent);
    SetKeyFilter(TRUE);
    auto* grpPath = new QGroupBox(QStringLiteral("路径参数："), this);
    grpPath->setGeometry(10, 8, 450, 124);
    // The three rows share this one callback; AddPathRow passes it the box that belongs to the
    // clicked button.
    auto browse = [this](QLineEdit* edit) { Browse(edit); };
    m_edtCapPath = AddPathRow(this, QStringLiteral("手动抓图文件路径："), IDC_EDT_CAP_PATH, IDC_BTN_CAP_PATH, 30, browse);
    m_edtRecordPath = AddPathRow(this, QStringLiteral("录像文件路径："), IDC_EDT_RECORD_PATH, IDC_BTN_RECORD_PATH, 62, browse);
    m_edtIntelPath =
        AddPathRow(this, QStringLiteral("智能配置文件路径："), IDC_EDT_INTEL_PATH, IDC_BTN_INTEL_PATH, 94, browse);

    auto* grpCommon = new QGroupBox(QStringLiteral("常规选项"), this);
    grpCommon->setGeometry(10, 140, 450, 96);
    // Each entry holds the address of a member pointer, so the loop can create the box and store
    // it in the right member. The texts are plain char literals and therefore go through fromUtf8.
    const struct {
        QCheckBox** chk;
        int id;
        const char* text;
        int y;
    } checks[] = {
        {&m_chkAutoRun, IDC_CHK_AUTORUN, "登录Windows后自动启动", 160},
        {&m_chkResumePlay, IDC_CHK_RESUME_PLAY, "程序启动时，恢复上次预览状态", 184},
        {&m_chkNotifyQuit, IDC_CHK_NOTIFY_QUIT, "关闭窗口时出现提示框", 208},
    };
    for (const auto& c : checks) {
        *c.chk = new QCheckBox(QString::fromUtf8(c.text), this);
        SetCtrlId(*c.chk, c.id);
        (*c.chk)->setGeometry(30, c.y, 300, 22);
    }
    // The delete prompts are kept as stored but not shown.
    auto* grpDel = new QGroupBox(QStringLiteral("删除时操作"), this);
    grpDel->hide();
    // The order fixes the indexes of m_chkNotifyDel: LoadParams lists its values in the same
    // order, and SaveParams uses 0 to 3 directly. A new entry has to be added in all three places.
    const struct {
        int id;
        const char* text;
    } dels[] = {{IDC_CHK_NOTIFY_DEL_RGNUNIT, "删除监控点时进行提示"}, {IDC_CHK_NOTIFY_DEL_DEV, "删除设备时进行提示"},
                {IDC_CHK_NOTIFY_DEL_USER, "删除用户时进行提示"}, {IDC_CHK_NOTIFY_DEL_BLIST, "删除黑名单时进行提示"}};
    for (size_t i = 0; i < std::size(dels); ++i) {
        m_chkNotifyDel[i] = new QCheckBox(QString::fromUtf8(dels[i].text), this);
        SetCtrlId(m_chkNotifyDel[i], dels[i].id);
        // The boxes are children of the page, not of the group box, so hiding the group alone
        // would leave them visible.
        m_chkNotifyDel[i]->hide();
    }

    auto* grpOther = new QGroupBox(QStringLiteral("其他参数"), this);
    grpOther->setGeometry(10, 244, 450, 80);
    AddLabel(this, QStringLiteral("抓图、录像时系统预留磁盘空间:"), QRect(30, 264, 220, 24));
    // The item data is in megabytes: 8 GB is 8 * 1024 = 8192.
    m_cmbReserve = AddCombo(this, IDC_CMB_RESERVE, {"1 GB", "2 GB", "3 GB", "4 GB", "5 GB", "8 GB", "10 GB"},
                            {1024, 2048, 3072, 4096, 5120, 8192, 10240}, QRect(250, 264, 120, 24));
    AddLabel(this, QStringLiteral("录像文件最大尺寸:"), QRect(30, 294, 220, 24));
    // Here the data is the megabyte figure of the label itself, so the largest choice is 1000, not
    // 1024.
    m_cmbMaxRecFile = AddCombo(this, IDC_CMB_MAX_REC_FILE,
                               {"100 MB", "200 MB", "300 MB", "400 MB", "500 MB", "800 MB", "1000 MB"},
                               {100, 200, 300, 400, 500, 800, 1000}, QRect(250, 294, 120, 24));
    LoadParams();
}

void CLocalCfgDlg::Browse(QLineEdit* pEdit)
{
    BrowseFolder(this, pEdit);
}

void CLocalCfgDlg::LoadParams()
{
    CSysSetting* s = CSysSetting::GetInstance();
    m_edtCapPath->setText(s->GetCapPicPath());
    m_edtRecordPath->setText(s->GetRecordPath());
    m_edtIntelPath->setText(s->GetIntelCfgPath());
    m_chkAutoRun->setChecked(s->m_bAutoRunEnable);
    m_chkResumePlay->setChecked(s->m_bResumePlayStateEnable);
    m_chkNotifyQuit->setChecked(s->m_bNotifyQuit);
    // No control on this page shows the quit mode. It is held in the member from here until
    // SaveParams writes it back.
    m_nQuitMode = s->m_nQuitMode;
    const int dels[] = {s->m_bNotifyDelRgnUnit, s->m_bNotifyDelDev, s->m_bNotifyDelUser, s->m_bNotifyDelBlist};
    for (size_t i = 0; i < m_chkNotifyDel.size(); ++i)
        m_chkNotifyDel[i]->setChecked(dels[i]);
    SelectData(m_cmbReserve, s->m_nReserveSize);
    SelectData(m_cmbMaxRecFile, s->m_nMaxRecFileSize);
}

// Tests the mapped folder, while the log and the message name the path as the box shows it. A path
// that exists but is a file fails too, because isDir must hold.
BOOL CLocalCfgDlg::CheckFolder(const QString& strPath)
{
    const QFileInfo info(vpaths::MapDefaultFolder(strPath));
    if (info.isDir() && info.isWritable())
        return TRUE;
    const QString text = QStringLiteral("系统参数错误,文件夹'%1'不存在或不可写").arg(strPath);
    XLOG(LOG_EXCEPTION, text);
    vmsgbox::Show(this, text);
    return FALSE;
}

// Each folder is judged by itself: a refused one brings its message and keeps the stored path,
// while the remaining values are still saved. The result is TRUE even then, so it does not tell
// the caller about a refusal.
BOOL CLocalCfgDlg::SaveParams()
{
    CSysSetting* s = CSysSetting::GetInstance();
    // A folder the operator chose is taken only when it can be written to; an unchanged one is
    // kept as it is (the default folders are made when first used).
    if (m_edtCapPath->text() != s->GetCapPicPath() && CheckFolder(m_edtCapPath->text()))
        s->SetCapPicPath(m_edtCapPath->text());
    if (m_edtRecordPath->text() != s->GetRecordPath() && CheckFolder(m_edtRecordPath->text()))
        s->SetRecordPath(m_edtRecordPath->text());
    if (m_edtIntelPath->text() != s->GetIntelCfgPath() && CheckFolder(m_edtIntelPath->text()))
        s->SetIntelCfgPath(m_edtIntelPath->text());
    // The autostart entry is applied on each save, even when the box did not change. The setting
    // follows only when that succeeds, so it keeps its former value after a failure.
    const BOOL autoRun = m_chkAutoRun->isChecked() ? 1 : 0;
    if (CUtilFunction::EnableAutoRun(autoRun, QStringLiteral("Visagio")))
        s->m_bAutoRunEnable = autoRun;
    else
        vmsgbox::Show(this, QStringLiteral("系统参数错误,设置开机自启动失败"));
    s->m_bResumePlayStateEnable = m_chkResumePlay->isChecked() ? 1 : 0;
    s->m_bNotifyQuit = m_chkNotifyQuit->isChecked() ? 1 : 0;
    s->m_nQuitMode = m_nQuitMode;
    s->m_bNotifyDelRgnUnit = m_chkNotifyDel[0]->isChecked() ? 1 : 0;
    s->m_bNotifyDelDev = m_chkNotifyDel[1]->isChecked() ? 1 : 0;
    s->m_bNotifyDelUser = m_chkNotifyDel[2]->isChecked() ? 1 : 0;
    s->m_bNotifyDelBlist = m_chkNotifyDel[3]->isChecked() ? 1 : 0;
    // The item data is stored, not the label, so the value is in megabytes, as in the lists built
    // by the constructor.
    s->m_nReserveSize = m_cmbReserve->currentData().toInt();
    s->m_nMaxRecFileSize = m_cmbMaxRecFile->currentData().toInt();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CCamtuneDlg

CCamtuneDlg::CCamtuneDlg(QWidget* parent)
    : CChildPageDlg(IDD)
{
    setParent(parent);
    auto* grp = new QGroupBox(QStringLiteral("本地存储设置"), this);
    grp->setGeometry(10, 8, 450, 170);
    auto browse = [this](QLineEdit* edit) { BrowseFolder(this, edit); };
    m_chkSaveFace = new QCheckBox(QStringLiteral("保存抓拍人脸小图片"), this);
    SetCtrlId(m_chkSaveFace, IDC_CHK_SAVE_FACE);
    m_chkSaveFace->setGeometry(30, 30, 300, 22);
    // This page keeps the browse buttons, unlike the local page, because UpdateBrowseButtons ties
    // each one to its check box.
    m_edtFacePath = AddPathRow(this, QStringLiteral("存储路径:"), IDC_EDT_FACE_PATH, IDC_BTN_FACE_PATH, 56, browse,
                               &m_btnFacePath);
    m_chkSaveBackground = new QCheckBox(QStringLiteral("保存抓拍背景大图片"), this);
    SetCtrlId(m_chkSaveBackground, IDC_CHK_SAVE_BACKGROUND);
    m_chkSaveBackground->setGeometry(30, 100, 300, 22);
    m_edtBackgroundPath = AddPathRow(this, QStringLiteral("存储路径:"), IDC_EDT_BACKGROUND_PATH,
                                     IDC_BTN_BACKGROUND_PATH, 126, browse, &m_btnBackgroundPath);
    connect(m_chkSaveFace, &QCheckBox::clicked, this, &CCamtuneDlg::UpdateBrowseButtons);
    connect(m_chkSaveBackground, &QCheckBox::clicked, this, &CCamtuneDlg::UpdateBrowseButtons);
    LoadParams();
}

void CCamtuneDlg::LoadParams()
{
    CSysSetting* s = CSysSetting::GetInstance();
    m_chkSaveFace->setChecked(s->m_bSaveSnapFacePic);
    m_edtFacePath->setText(s->GetSnapFacePicPath());
    m_chkSaveBackground->setChecked(s->m_bSaveBackgroundPic);
    m_edtBackgroundPath->setText(s->GetBackgroundPicPath());
    // setChecked sends no clicked signal, so the buttons are brought into line with the loaded
    // state here.
    UpdateBrowseButtons();
}

void CCamtuneDlg::UpdateBrowseButtons()
{
    m_btnFacePath->setEnabled(m_chkSaveFace->isChecked());
    m_btnBackgroundPath->setEnabled(m_chkSaveBackground->isChecked());
}

// Both paths are stored even when their check box is off, so switching an option on again later
// finds the folder chosen before.
BOOL CCamtuneDlg::SaveParams()
{
    CSysSetting* s = CSysSetting::GetInstance();
    s->m_bSaveSnapFacePic = m_chkSaveFace->isChecked() ? 1 : 0;
    s->SetSnapFacePicPath(m_edtFacePath->text());
    s->m_bSaveBackgroundPic = m_chkSaveBackground->isChecked() ? 1 : 0;
    s->SetBackgroundPicPath(m_edtBackgroundPath->text());
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CSysSettingCfgDlg

namespace {

// One entry for each PAGE_ value, in the order of that enumeration. GetPageCaption checks its
// index against PAGE_COUNT, not against this table, so a new page needs an entry here as well.
const struct {
    const char* text;
    const char* caption;
    QRgb color;
    const char* glyph;
} kPages[] = {
    {"播放设置", " 播放参数设置 ", 0xFF2E7D32, "播"},
    {"报警设置", " 报警参数设置 ", 0xFFC62828, "警"},
    {"本地设置", " 本地参数设置 ", 0xFF1565C0, "本"},
    {"抓拍机相关", "抓拍机相关设置", 0xFF6A1B9A, "抓"},
};

} // namespace

CSysSettingCfgDlg::CSysSettingCfgDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    vres::RegisterResSkin();
    setWindowTitle(QStringLiteral("系统设置"));
    resize(620, 460);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top(), w = rc.width(), h = rc.height();
    m_listPages = new QListWidget(this);
    SetCtrlId(m_listPages, IDC_LIST_PAGES);
    m_listPages->setGeometry(x + 8, y + 8, 112, h - 56);
    m_listPages->setViewMode(QListView::IconMode);
    m_listPages->setMovement(QListView::Static);
    m_listPages->setIconSize(QSize(32, 32));
    // Divides the list's height by five for four pages, so the icons fit without scrolling: a list
    // 400 pixels high gets cells of 80, and four of them take 320.
    m_listPages->setGridSize(QSize(108, (h - 56) / 5));
    m_listPages->setStyleSheet(QStringLiteral("QListWidget { background: #F3F5F6; color: #0055E5; }"));
    m_stcCaption = vres::NewPageTitle(this, IDC_STC_CAPTION);
    m_stcCaption->setGeometry(x + 128, y + 8, w - 136, 29);
    auto* frame = new QWidget(this);
    SetCtrlId(frame, IDC_STC_FRAME);
    frame->setGeometry(x + 128, y + 40, w - 136, h - 88);
    // The frame is never shown; it only holds the rectangle from which the pages take their place.
    frame->hide();

    m_pPlayCfgDlg = new CPlayCfgDlg(this);
    m_pAlarmCfgDlg = new CAlarmCfgDlg(this);
    m_pLocalCfgDlg = new CLocalCfgDlg(this);
    m_pCamtuneDlg = new CCamtuneDlg(this);
    for (int n = 0; n < PAGE_COUNT; ++n) {
        // Page() reads the member pointers, so the four pages must exist before this loop. Each
        // page sits one pixel inside the frame on every side.
        Page(n)->setGeometry(frame->geometry().adjusted(1, 1, -1, -1));
        Page(n)->hide();
    }

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(ok, IDOK);
    ok->setGeometry(x + w - 190, y + h - 38, 80, 26);
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(cancel, IDCANCEL);
    cancel->setGeometry(x + w - 100, y + h - 38, 80, 26);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CSysSettingCfgDlg::OnOK);
    // Cancel calls no SaveParams, so edits vanish together with the pages.
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    // Covers choosing by mouse. Keys send no itemClicked and are handled through the event filter
    // installed below.
    connect(m_listPages, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowPage(m_listPages->row(item)); });
    m_listPages->installEventFilter(this);
}

CSysSettingCfgDlg::~CSysSettingCfgDlg() = default;

// Gives nullptr outside 0 to PAGE_COUNT - 1. The callers here use the result without testing it,
// so they must keep to that range.
QWidget* CSysSettingCfgDlg::Page(int nPage) const
{
    switch (nPage) {
    case PAGE_PLAY: return m_pPlayCfgDlg;
    case PAGE_ALARM: return m_pAlarmCfgDlg;
    case PAGE_LOCAL: return m_pLocalCfgDlg;
    case PAGE_CAMTUNE: return m_pCamtuneDlg;
    default: return nullptr;
    }
}

QString CSysSettingCfgDlg::GetPageCaption(int nPage)
{
    return nPage >= 0 && nPage < PAGE_COUNT ? QString::fromUtf8(kPages[nPage].caption) : QString();
}

QString CSysSettingCfgDlg::GetCaptionText() const
{
    return m_stcCaption->text();
}

BOOL CSysSettingCfgDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    for (const auto& p : kPages) {
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(PageIcon(QColor::fromRgb(p.color), QString::fromUtf8(p.glyph)))),
                                         QString::fromUtf8(p.text), m_listPages);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    }
    // Moving the current row sends no itemClicked, so the first page has to be shown by an
    // explicit call.
    m_listPages->setCurrentRow(PAGE_PLAY);
    ShowPage(PAGE_PLAY);
    return TRUE;
}

// Ignores a number outside the pages and otherwise shows one page while hiding the others. It does
// not move the list's selection; that is left to the caller or to the list itself.
void CSysSettingCfgDlg::ShowPage(int nPage)
{
    if (nPage < 0 || nPage >= PAGE_COUNT)
        return;
    for (int n = 0; n < PAGE_COUNT; ++n)
        Page(n)->setVisible(n == nPage);
    m_stcCaption->setText(GetPageCaption(nPage));
    m_nCurPage = nPage;
}

// Runs before the list has handled the key, so currentRow is still the old row and the target is
// worked out here. With row 1 current, Down shows page 2; at row 3 Down changes nothing. Page Down
// and Page Up jump to the last and the first page.
void CSysSettingCfgDlg::OnKeyDownPageList(int nKey)
{
    const int row = m_listPages->currentRow();
    if (row < 0)
        return;
    switch (nKey) {
    case Qt::Key_Down:
        if (row < PAGE_COUNT - 1)
            ShowPage(row + 1);
        break;
    case Qt::Key_Up:
        if (row > 0)
            ShowPage(row - 1);
        break;
    case Qt::Key_PageDown:
        ShowPage(PAGE_COUNT - 1);
        break;
    case Qt::Key_PageUp:
        ShowPage(PAGE_PLAY);
        break;
    default:
        break;
    }
}

bool CSysSettingCfgDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_listPages && e->type() == QEvent::KeyPress)
        OnKeyDownPageList(static_cast<QKeyEvent*>(e)->key());
    // The key goes on to the base filter after the page has changed, so handling it here does not
    // by itself take it from the list.
    return CColorTitleDlg::eventFilter(watched, e);
}

// SaveParams of the play page must run before its members are read, since they otherwise still
// hold the values from loading. Saving once at the end covers the changes of all four pages.
void CSysSettingCfgDlg::OnOK()
{
    CSysSetting* s = CSysSetting::GetInstance();
    m_pPlayCfgDlg->SaveParams();
    s->m_nThrowBFrameNum = m_pPlayCfgDlg->m_nThrowBFrameNum;
    s->m_nNetTransMode = m_pPlayCfgDlg->m_nNetTransMode;
    s->m_nCapPicType = m_pPlayCfgDlg->m_nCapPicType;
    s->m_nCapPicResolution = m_pPlayCfgDlg->m_nCapPicResolution;
    s->m_nCapPicQuality = m_pPlayCfgDlg->m_nCapPicQuality;
    m_pAlarmCfgDlg->SaveParams();
    m_pLocalCfgDlg->SaveParams();
    m_pCamtuneDlg->SaveParams();
    s->SaveSetting();
    EndDialog(IDOK);
}
