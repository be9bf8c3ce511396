/*
 * Collects the data of one blacklist person and the path of a picture file, either from scratch
 * or, with m_bEditMode set, starting from m_Result. DoModal builds the controls once through
 * EnsureInitDialog and then runs the dialog. OnOK checks the input, replaces m_Result and accepts,
 * while Cancel leaves m_Result as it was. Set m_bEditMode and m_Result before the controls are
 * built, because the fields are filled from them only at that point.
 */
#include "BlacklistInfoDlg.h"
#include "BlacklistForm.h"
#include "MaskEdit.h"
#include "VisagioApp.h"
#include "xLog.h"
#include <vplat/filedialog.h>
#include <vplat/msgbox.h>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

using vblistform::Code;
using vblistform::SelectCode;

CAlphaNumericEdit* TextEdit(QWidget* parent, int id)
{
    auto* e = new CAlphaNumericEdit(parent);
    e->setProperty("ctrlId", id);
    e->setMaxLength(CBlacklistInfoDlg::kTextChars);
    // setMaxLength counts characters, but a Chinese character takes two bytes in GBK, so the
    // character limit alone would let through up to twice as many bytes.
    e->m_nMaxBytes = CBlacklistInfoDlg::kTextChars; // what is typed fits the device's field
    return e;
}

QComboBox* Combo(QWidget* parent, int id)
{
    auto* c = new QComboBox(parent);
    c->setProperty("ctrlId", id);
    return c;
}

} // namespace

CBlacklistInfoDlg::CBlacklistInfoDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("黑名单信息"));
    resize(353, 310);
}

CBlacklistInfoDlg::~CBlacklistInfoDlg() = default;

int CBlacklistInfoDlg::DoModal()
{
    EnsureInitDialog();
    // Closing the window by other means than the OK button also gives IDCANCEL.
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CBlacklistInfoDlg::EnsureInitDialog()
{
    if (m_bInited)
        return;
    // The flag is set before the controls are built, so a nested call during OnInitDialog cannot
    // build them twice.
    m_bInited = true;
    OnInitDialog();
}

void CBlacklistInfoDlg::OnInitDialog()
{
    m_editName = TextEdit(this, IDC_NAME);
    m_editCertNumber = TextEdit(this, IDC_CERT_NUMBER);
    m_editRemark = TextEdit(this, IDC_REMARK);
    m_editPicture = new QLineEdit(this);
    m_editPicture->setProperty("ctrlId", int(IDC_PICTURE));
    m_editPicture->setMaxLength(kPathChars);
    m_btnBrowse = new QToolButton(this);
    m_btnBrowse->setText(QStringLiteral("..."));
    connect(m_btnBrowse, &QToolButton::clicked, this, [this] { OnBrowsePicture(); });
    m_cbBirthYear = Combo(this, IDC_BIRTH_YEAR);
    m_cbBirthMonth = Combo(this, IDC_BIRTH_MONTH);
    m_cbSex = Combo(this, IDC_SEX);
    m_cbProvince = Combo(this, IDC_PROVINCE);
    m_cbCity = Combo(this, IDC_CITY);
    m_cbCertType = Combo(this, IDC_CERT_TYPE);
    m_cbLevel = Combo(this, IDC_LEVEL);

    vblistform::FillCodeLists(m_cbBirthYear, m_cbBirthMonth, m_cbSex, m_cbProvince, m_cbCertType, m_cbLevel);
    // These are row numbers, not codes: row 1 is 身份证 with code 1 here, but 中 with code 2 in the
    // level list below.
    m_cbCertType->setCurrentIndex(1);
    m_cbLevel->setCurrentIndex(1);
    // activated fires only when the user picks an entry, so setting the province from code does
    // not reload the cities. currentIndexChanged, used for the certificate type, fires for changes
    // made by code as well.
    connect(m_cbProvince, qOverload<int>(&QComboBox::activated), this, [this](int) { FillCities(Code(m_cbProvince)); });
    connect(m_cbCertType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { UpdateCertEnable(); });

    m_btnOK = new QPushButton(QStringLiteral("确定"), this);
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    connect(m_btnOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    // Puts a label in column 0 and one field in column 1, or two fields sharing column 1 in equal
    // parts.
    auto row = [&](int r, const char* label, QWidget* a, QWidget* b = nullptr) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), this), r, 0);
        if (b) {
            auto* pair = new QHBoxLayout;
            pair->addWidget(a, 1);
            pair->addWidget(b, 1);
            grid->addLayout(pair, r, 1);
        } else {
            grid->addWidget(a, r, 1);
        }
    };
    row(0, "姓名:", m_editName);
    row(1, "出生年月:", m_cbBirthYear, m_cbBirthMonth);
    row(2, "性别:", m_cbSex);
    row(3, "籍贯:", m_cbProvince, m_cbCity);
    row(4, "证件类型:", m_cbCertType);
    row(5, "证件号:", m_editCertNumber);
    row(6, "名单等级:", m_cbLevel);
    auto* pic = new QHBoxLayout;
    pic->addWidget(m_editPicture, 1);
    pic->addWidget(m_btnBrowse);
    grid->addWidget(new QLabel(QStringLiteral("注册图片:"), this), 7, 0);
    grid->addLayout(pic, 7, 1);
    row(8, "备注:", m_editRemark);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    grid->addLayout(buttons, 9, 0, 1, 2);

    // The province box starts on 未知, so the city box gets just its 未知 entry. The certificate field
    // needs its explicit update because the default type was chosen before the signal was
    // connected.
    FillCities(0);
    UpdateCertEnable();
    if (m_bEditMode) {
        setWindowTitle(QStringLiteral("编辑黑名单"));
        m_editName->setText(m_Result.Name);
        m_editCertNumber->setText(m_Result.CertNumber);
        m_editRemark->setText(m_Result.Remark);
        m_editPicture->setText(m_Result.PicPath);
        SelectCode(m_cbBirthYear, m_Result.BirthYear);
        SelectCode(m_cbBirthMonth, m_Result.BirthMonth);
        SelectCode(m_cbSex, m_Result.Sex);
        SelectCode(m_cbProvince, m_Result.Province);
        // The cities must be loaded before the stored one is chosen; otherwise SelectCode would
        // not find its code and would fall back to row 0. FillCities may preselect the first real
        // city, which the next line then overrides.
        FillCities(Code(m_cbProvince));
        SelectCode(m_cbCity, m_Result.City);
        SelectCode(m_cbCertType, m_Result.CertType);
        SelectCode(m_cbLevel, m_Result.Level);
        // The signal stays silent when the stored type equals the default already chosen, so the
        // state is set here in either case.
        UpdateCertEnable();
    }
}

void CBlacklistInfoDlg::FillCities(int nProvince) { vblistform::FillCities(m_cbCity, nProvince); }

// Row 0 is 无, which needs no number. Disabling the field does not clear it, so a number typed
// earlier is there again when a type is chosen.
void CBlacklistInfoDlg::UpdateCertEnable() { m_editCertNumber->setEnabled(m_cbCertType->currentIndex() != 0); }

void CBlacklistInfoDlg::OnBrowsePicture()
{
    const QString path =
        vfiledlg::GetOpenFileName(this, QString(), m_editPicture->text(), QStringLiteral("jpg 文件 (*.jpg)"));
    // An empty result means that no file was chosen, and the path already in the field stays.
    if (!path.isEmpty())
        m_editPicture->setText(path.left(kPathChars));
}

BOOL CBlacklistInfoDlg::ValidateParams()
{
    const QString path = m_editPicture->text().trimmed();
    // Name and certificate come first and the picture is checked only when they pass, so the user
    // is told one reason at a time.
    QString reason = vblistform::NameOrCertFault(m_editName->text(), Code(m_cbCertType), m_editCertNumber->text());
    if (reason.isEmpty()) {
        // The path is tested in its trimmed form, the same one OnOK stores. A directory counts as
        // a missing file; whether the file holds a readable picture is not tested.
        if (path.isEmpty())
            reason = QStringLiteral("注册图片不能为空");
        else if (const QFileInfo fi(path); !fi.exists() || fi.isDir())
            reason = QStringLiteral("图片文件不存在");
    }
    if (reason.isEmpty())
        return TRUE;
    const QString text = (m_bEditMode ? QStringLiteral("编辑黑名单信息失败(失败原因:%1)")
                                      : QStringLiteral("添加黑名单信息失败(失败原因:%1)"))
                             .arg(reason);
    vmsgbox::Show(this, text);
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, "CBlacklistInfoDlg::ValidateParams", __LINE__);
    return FALSE;
}

void CBlacklistInfoDlg::OnOK()
{
    // The dialog stays open with its input intact, and ValidateParams has already told the user
    // why.
    if (!ValidateParams())
        return;
    // The record is built afresh, so members without a control here do not carry over from the old
    // m_Result, even in edit mode.
    CBlacklistInfo r;
    r.Name = m_editName->text().trimmed();
    r.BirthYear = Code(m_cbBirthYear);
    r.BirthMonth = Code(m_cbBirthMonth);
    r.Sex = Code(m_cbSex);
    r.Province = Code(m_cbProvince);
    r.City = Code(m_cbCity);
    r.CertType = Code(m_cbCertType);
    r.CertNumber = m_editCertNumber->text().trimmed();
    // This value is fixed for every person entered here and comes from no control.
    r.ListType = 2;
    r.Level = Code(m_cbLevel);
    r.PicPath = m_editPicture->text().trimmed();
    r.Remark = m_editRemark->text();
    // The result is stored before the dialog ends, so it is in place when DoModal returns IDOK.
    m_Result = r;
    done(QDialog::Accepted);
}
