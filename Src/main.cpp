// Entry point of the program: the application object runs everything, then shuts down.
#include "VisagioApp.h"
#include <vplat/termination.h>
#include <QApplication>

int main(int argc, char** argv)
{
    // Under a file-size limit a write past it fails (and is handled) rather than ending the program.
    vterm::IgnoreFileSizeSignal();
    CVisagioApp::UseChineseLocale();
    QApplication app(argc, argv);
    CVisagioApp::GiveBackUserLocale();
    QApplication::setApplicationName(QStringLiteral("Visagio"));
    QApplication::setOrganizationName(QStringLiteral("Quillmar"));
    CVisagioApp::LoadQtTranslations();
    theApp.InitInstance();
    return theApp.ExitInstance();
}
