#include "QueryBlistParamDlg.h"
#include "UIMessages.h"
#include "VisagioApp.h"
#include <vplat/msgwindow.h>
#include <vplat/text.h>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

namespace {

QComboBox* Combo(QWidget* parent, int id)
{
    auto* c = new QComboBox(parent);
    c->setProperty("ctrlId", id);
    return c;
}

// The selected entry's code (item data), 0 for none.
int Code(const QComboBox* c)
{
    return c->currentIndex() < 0 ? 0 : c->currentData().toInt();
}

void AddAny(QComboBox* c) { c->addItem(QStringLiteral("无限制"), 0); }

} // namespace

CQueryBlistParamDlg::CQueryBlistParamDlg(QWidget* parent)
    : QWidget(parent)
{
    setProperty("templateId", int(IDD));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xE6, 0xE6, 0xE6));
    setPalette(pal);

    m_editName = new QLineEdit(this);
    m_editName->setProperty("ctrlId", int(IDC_NAME));
    m_editCertNumber = new QLineEdit(this);
    m_editCertNumber->setProperty("ctrlId", int(IDC_CERT_NUMBER));
    m_cbListType = Combo(this, IDC_LIST_TYPE);
    m_cbSex = Combo(this, IDC_SEX);
    m_cbBirthYear = Combo(this, IDC_BIRTH_YEAR);
    m_cbBirthMonth = Combo(this, IDC_BIRTH_MONTH);
    m_cbProvince = Combo(this, IDC_PROVINCE);
    m_cbCity = Combo(this, IDC_CITY);
    m_cbLevel = Combo(this, IDC_LEVEL);
    m_cbCertType = Combo(this, IDC_CERT_TYPE);
    m_btnReset = new QPushButton(QStringLiteral("重置条件"), this);
    m_btnReset->setProperty("ctrlId", int(IDC_RESET));
    m_btnQuery = new QPushButton(QStringLiteral("查询"), this);
    m_btnQuery->setProperty("ctrlId", int(IDC_QUERY));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    auto label = [this](const QString& t) {
        auto* l = new QLabel(t, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    grid->addWidget(label(QStringLiteral("姓名:")), 0, 0);
    grid->addWidget(m_editName, 0, 1);
    grid->addWidget(label(QStringLiteral("性别:")), 0, 2);
    grid->addWidget(m_cbSex, 0, 3);
    grid->addWidget(label(QStringLiteral("出生年月:")), 0, 4);
    grid->addWidget(m_cbBirthYear, 0, 5);
    grid->addWidget(m_cbBirthMonth, 0, 6);
    grid->addWidget(label(QStringLiteral("省份:")), 1, 0);
    grid->addWidget(m_cbProvince, 1, 1);
    grid->addWidget(label(QStringLiteral("城市:")), 1, 2);
    grid->addWidget(m_cbCity, 1, 3);
    grid->addWidget(label(QStringLiteral("名单等级:")), 1, 4);
    grid->addWidget(m_cbLevel, 1, 5);
    grid->addWidget(label(QStringLiteral("证件类型:")), 2, 0);
    grid->addWidget(m_cbCertType, 2, 1);
    grid->addWidget(label(QStringLiteral("证件号:")), 2, 2);
    grid->addWidget(m_editCertNumber, 2, 3);
    grid->addWidget(m_btnReset, 2, 5);
    grid->addWidget(m_btnQuery, 2, 6);
    m_cbListType->hide(); // the list type and its label are not shown

    connect(m_btnReset, &QPushButton::clicked, this, [this] { ResetCond(); });
    connect(m_btnQuery, &QPushButton::clicked, this, [this] {
        if (m_hOwner)
            ::PostMessage(m_hOwner, WM_BLIST_QUERY, 0, 0);
    });
    connect(m_cbProvince, qOverload<int>(&QComboBox::activated), this, [this](int) { FillCities(Code(m_cbProvince)); });
    OnInitDialog();
}

CQueryBlistParamDlg::~CQueryBlistParamDlg() = default;

void CQueryBlistParamDlg::OnInitDialog()
{
    m_editName->setMaxLength(kTextChars);
    m_editCertNumber->setMaxLength(kTextChars);
    AddAny(m_cbBirthYear);
    const int year = QDate::currentDate().year();
    if (year > 0)
        for (int y = year; y >= 1900; --y)
            m_cbBirthYear->addItem(QStringLiteral("%1 年").arg(y), y);
    AddAny(m_cbBirthMonth);
    for (int m = 1; m <= 12; ++m)
        m_cbBirthMonth->addItem(QStringLiteral("%1月").arg(m), m);
    AddAny(m_cbCertType);
    m_cbCertType->addItem(QStringLiteral("身份证"), 1);
    m_cbCertType->addItem(QStringLiteral("警官证"), 2);
    AddAny(m_cbProvince);
    CPlaceList provinces;
    theApp.m_ResStore.GetProvinces(provinces);
    for (const auto& [id, name] : provinces)
        m_cbProvince->addItem(name, id);
    AddAny(m_cbLevel);
    m_cbLevel->addItem(QStringLiteral("低"), 1);
    m_cbLevel->addItem(QStringLiteral("中"), 2);
    m_cbLevel->addItem(QStringLiteral("高"), 3);
    AddAny(m_cbSex);
    m_cbSex->addItem(QStringLiteral("男"), 1);
    m_cbSex->addItem(QStringLiteral("女"), 2);
    AddAny(m_cbListType);
    m_cbListType->addItem(QStringLiteral("黑名单"), 2);
    for (QComboBox* c : {m_cbBirthYear, m_cbBirthMonth, m_cbCertType, m_cbProvince, m_cbLevel, m_cbSex, m_cbListType})
        c->setCurrentIndex(0);
    FillCities(Code(m_cbProvince));
}

void CQueryBlistParamDlg::FillCities(int nProvince)
{
    m_cbCity->clear();
    CPlaceList cities;
    if (nProvince != 0)
        theApp.m_ResStore.GetCityByProID(nProvince, cities);
    if (cities.size() >= 2 || nProvince == 0)
        AddAny(m_cbCity);
    for (const auto& [id, name] : cities)
        m_cbCity->addItem(name, id);
    m_cbCity->setCurrentIndex(m_cbCity->count() ? 0 : -1);
}

void CQueryBlistParamDlg::GetQueryCond(ZOLT_BLIST_FIND_COND* pCond)
{
    if (!pCond)
        return;
    std::memset(pCond, 0, sizeof *pCond);
    pCond->byListType = std::uint8_t(Code(m_cbListType));
    pCond->byLevel = std::uint8_t(Code(m_cbLevel));
    pCond->bySex = std::uint8_t(Code(m_cbSex));
    pCond->byCertificateType = std::uint8_t(Code(m_cbCertType));
    const std::string birth =
        vtext::ToGbk(QString::asprintf("%04d%02d", Code(m_cbBirthYear), Code(m_cbBirthMonth)));
    vtext::CopyGbkField(pCond->sBirthDate, sizeof pCond->sBirthDate, birth.c_str());
    pCond->wProvince = std::uint16_t(Code(m_cbProvince));
    pCond->wCity = std::uint16_t(Code(m_cbCity));
    // Texts are trimmed; a blank text is no condition. The fields keep 31 bytes at most, cut at a
    // character boundary.
    m_strName = m_editName->text().trimmed();
    m_editName->setText(m_strName);
    m_strCertNumber = m_editCertNumber->text().trimmed();
    m_editCertNumber->setText(m_strCertNumber);
    if (!m_strName.isEmpty())
        vtext::CopyToGbkField(pCond->sName, kTextChars + 1, m_strName);
    if (!m_strCertNumber.isEmpty())
        vtext::CopyToGbkField(pCond->sCertificateNumber, kTextChars + 1, m_strCertNumber);
}

void CQueryBlistParamDlg::ResetCond()
{
    m_strName.clear();
    m_strCertNumber.clear();
    m_editName->clear();
    m_editCertNumber->clear();
    for (QComboBox* c : {m_cbListType, m_cbSex, m_cbBirthYear, m_cbBirthMonth, m_cbProvince, m_cbLevel, m_cbCertType})
        c->setCurrentIndex(0);
    FillCities(Code(m_cbProvince));
}
