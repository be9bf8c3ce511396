/*
 * Offers two linked combo boxes, province and city, and shows the numeric ids behind the current
 * choice in two read-only fields. The ids travel as item data of the combo entries, which come
 * from theApp.m_ResStore. A province change refills the cities and takes the first one, while a
 * city change just rereads its own id. Both fill methods block their combo's signals, so the
 * handlers don't run while a list is being rebuilt.
 */
#include "GetPlaceIDDlg.h"
#include "CtrlId.h"
#include "VisagioApp.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CGetPlaceIDDlg::CGetPlaceIDDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("省市ID获取工具"));
    resize(400, 200);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top();
    const struct {
        const char* label;
        int lx, ly;
    } labels[] = {{"省份:", 16, 16}, {"城市:", 16, 52}, {"省份ID:", 206, 16}, {"城市ID:", 206, 52}};
    for (const auto& l : labels) {
        auto* lbl = new QLabel(QString::fromUtf8(l.label), this);
        lbl->setGeometry(x + l.lx, y + l.ly, 56, 24);
    }
    m_cmbProvince = new QComboBox(this);
    SetCtrlId(m_cmbProvince, IDC_CMB_PROVINCE);
    m_cmbProvince->setGeometry(x + 70, y + 16, 120, 24);
    m_cmbCity = new QComboBox(this);
    SetCtrlId(m_cmbCity, IDC_CMB_CITY);
    m_cmbCity->setGeometry(x + 70, y + 52, 120, 24);
    m_edtProvinceID = new QLineEdit(this);
    SetCtrlId(m_edtProvinceID, IDC_EDT_PROVINCE_ID);
    m_edtProvinceID->setGeometry(x + 266, y + 16, 110, 24);
    m_edtCityID = new QLineEdit(this);
    SetCtrlId(m_edtCityID, IDC_EDT_CITY_ID);
    m_edtCityID->setGeometry(x + 266, y + 52, 110, 24);
    // Read-only: the ids can be selected and copied, not typed.
    for (QLineEdit* edit : {m_edtProvinceID, m_edtCityID})
        edit->setReadOnly(true);
    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    SetCtrlId(quit, IDCANCEL);
    quit->setGeometry(x + rc.width() - 100, y + rc.height() - 36, 80, 26);
    connect(quit, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    connect(m_cmbProvince, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeProvince(); });
    connect(m_cmbCity, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeCity(); });
}

CGetPlaceIDDlg::~CGetPlaceIDDlg() = default;

BOOL CGetPlaceIDDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // The starting ids are shown first: with no province to choose, OnSelchangeProvince returns
    // early and the fields would stay blank.
    ShowIDs();
    FillProvinces();
    // FillProvinces selects its first entry with the signals blocked, so the cities of that
    // province have to be loaded by this direct call.
    OnSelchangeProvince();
    return TRUE;
}

void CGetPlaceIDDlg::ShowIDs()
{
    m_edtProvinceID->setText(QString::number(m_nProvinceID));
    m_edtCityID->setText(QString::number(m_nCityID));
}

void CGetPlaceIDDlg::FillProvinces()
{
    // Without the blocker, clear() and the first addItem() would each change the current index and
    // load cities in the middle of the fill.
    const QSignalBlocker block(m_cmbProvince);
    m_cmbProvince->clear();
    CPlaceList provinces;
    theApp.m_ResStore.GetProvinces(provinces);
    for (const auto& [id, name] : provinces)
        m_cmbProvince->addItem(name, id);
    m_cmbProvince->setCurrentIndex(provinces.empty() ? -1 : 0);
}

void CGetPlaceIDDlg::FillCities()
{
    const QSignalBlocker block(m_cmbCity);
    m_cmbCity->clear();
    CPlaceList cities;
    theApp.m_ResStore.GetCityByProID(m_nProvinceID, cities);
    for (const auto& [id, name] : cities)
        m_cmbCity->addItem(name, id);
    // A province without cities shows the city id -1.
    m_cmbCity->setCurrentIndex(cities.empty() ? -1 : 0);
    // The index was set with signals blocked, so OnSelchangeCity does not run and the id of the
    // first city is taken here.
    m_nCityID = cities.empty() ? -1 : cities.front().first;
}

void CGetPlaceIDDlg::OnSelchangeProvince()
{
    const int index = m_cmbProvince->currentIndex();
    if (index < 0)
        return;
    m_nProvinceID = m_cmbProvince->itemData(index).toInt();
    FillCities();
    ShowIDs();
}

void CGetPlaceIDDlg::OnSelchangeCity()
{
    const int index = m_cmbCity->currentIndex();
    if (index < 0)
        return;
    m_nCityID = m_cmbCity->itemData(index).toInt();
    ShowIDs();
}
