#include "GetPlaceIDDlg.h"

CGetPlaceIDDlg::CGetPlaceIDDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("省市ID获取工具"));
    resize(400, 300);
}

CGetPlaceIDDlg::~CGetPlaceIDDlg() = default;
