#include "SysSettingCfgDlg.h"

CSysSettingCfgDlg::CSysSettingCfgDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("系统配置"));
    resize(400, 300);
}

CSysSettingCfgDlg::~CSysSettingCfgDlg() = default;
