// The province and city id look-up tool: pick a province and a city by name and read their ids
// from the shipped geography database. It changes nothing.
#pragma once
#include "ColorTitleDlg.h"

class QComboBox;
class QLineEdit;

class CGetPlaceIDDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 298 };
    enum {
        IDC_CMB_PROVINCE = 1174,
        IDC_CMB_CITY = 1175,
        IDC_EDT_PROVINCE_ID = 1126,
        IDC_EDT_CITY_ID = 1274,
    };
    explicit CGetPlaceIDDlg(QWidget* parent = nullptr);
    ~CGetPlaceIDDlg() override;

    void OnSelchangeProvince();
    void OnSelchangeCity();

    int m_nProvinceID = 0;
    int m_nCityID = 0;
    QComboBox* m_cmbProvince = nullptr;
    QComboBox* m_cmbCity = nullptr;
    QLineEdit* m_edtProvinceID = nullptr;
    QLineEdit* m_edtCityID = nullptr;

protected:
    BOOL OnInitDialog() override;

private:
    void FillProvinces();
    void FillCities();
    void ShowIDs();
};
