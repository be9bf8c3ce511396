// The province and city id tool reads the shipped geography database.
#include "GetPlaceIDDlg.h"
#include "res_fixture.h"
#include <QComboBox>
#include <QLineEdit>

using namespace restest;

TEST_F(ResTest, ThePlaceIdToolShowsProvincesAndCitiesWithTheirIds)
{
    CPlaceList provinces;
    theApp.m_ResStore.GetProvinces(provinces);
    ASSERT_GE(provinces.size(), 2u);
    CGetPlaceIDDlg dlg;
    dlg.EnsureInitDialog();
    ASSERT_EQ(dlg.m_cmbProvince->count(), int(provinces.size()));
    for (size_t i = 0; i < provinces.size(); ++i)
        EXPECT_EQ(dlg.m_cmbProvince->itemText(int(i)), provinces[i].second);

    // The lowest province and its lowest city are chosen at once, with both ids shown.
    auto expectProvince = [&](size_t index) {
        const auto& [provinceID, name] = provinces[index];
        CPlaceList cities;
        theApp.m_ResStore.GetCityByProID(provinceID, cities);
        EXPECT_EQ(dlg.m_cmbProvince->currentText(), name);
        EXPECT_EQ(dlg.m_edtProvinceID->text(), QString::number(provinceID));
        ASSERT_EQ(dlg.m_cmbCity->count(), int(cities.size())) << name.toStdString();
        if (cities.empty()) {
            EXPECT_EQ(dlg.m_edtCityID->text(), QStringLiteral("-1"));
            return;
        }
        EXPECT_EQ(dlg.m_cmbCity->currentIndex(), 0);
        EXPECT_EQ(dlg.m_edtCityID->text(), QString::number(cities.front().first));
        if (cities.size() > 1) {
            dlg.m_cmbCity->setCurrentIndex(1);
            EXPECT_EQ(dlg.m_edtCityID->text(), QString::number(cities[1].first));
            EXPECT_EQ(dlg.m_edtProvinceID->text(), QString::number(provinceID));
        }
    };
    expectProvince(0);
    // Another province starts again at its first city.
    dlg.m_cmbProvince->setCurrentIndex(1);
    expectProvince(1);
    dlg.m_cmbProvince->setCurrentIndex(int(provinces.size()) - 1);
    expectProvince(provinces.size() - 1);

    // The ids can be selected and copied, not typed into.
    EXPECT_TRUE(dlg.m_edtProvinceID->isReadOnly());
    EXPECT_TRUE(dlg.m_edtCityID->isReadOnly());
}
