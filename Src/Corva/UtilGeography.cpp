// Place names of a packed place code, from the resource store's place-name database.
#include "UtilFunction.h"
#include "VisagioApp.h"

QString CUtilFunction::GetProvinceName(int placeCode)
{
    return theApp.m_ResStore.GetProvinceName((placeCode >> 16) & 0xFF);
}

QString CUtilFunction::GetCityName(int placeCode)
{
    return theApp.m_ResStore.GetCityName((placeCode >> 16) & 0xFF, (placeCode >> 8) & 0xFF);
}
