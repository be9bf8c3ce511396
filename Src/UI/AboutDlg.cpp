/*
 * Builds the about box: the icon, the version label and a default button that ends the dialog with
 * IDOK, all placed at fixed offsets within the client area.
 */
#include "AboutDlg.h"
#include "CtrlId.h"
#include "SkinRes.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("关于 人脸分析管理软件"));
    resize(340, 150);
    const QRect rc = GetClientRect();
    auto* icon = new QLabel(this);
    icon->setPixmap(vskin::GetIcon().pixmap(32, 32));
    icon->setGeometry(rc.left() + 16, rc.top() + 16, 32, 32);
    auto* version = new QLabel(VersionText(), this);
    SetCtrlId(version, IDC_VERSION);
    version->setGeometry(rc.left() + 64, rc.top() + 16, rc.width() - 80, 22);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(ok, IDOK);
    ok->setGeometry(rc.left() + rc.width() - 96, rc.top() + rc.height() - 36, 80, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::VersionText()
{
    // A program file last written on 5 March 2024 gives "build 20240305". If the file has no
    // readable time, the date is invalid and nothing follows "build ".
    const QDateTime written = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    return QStringLiteral("Visagio V1.0.6 build %1").arg(written.toString(QStringLiteral("yyyyMMdd")));
}
