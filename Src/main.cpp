// Entry point of the program: the application object runs everything, then shuts down.
#include "VisagioApp.h"
#include <QApplication>

int main(int argc, char** argv)
{
    CVisagioApp::UseChineseLocale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Visagio"));
    QApplication::setOrganizationName(QStringLiteral("Quillmar"));
    CVisagioApp::LoadQtTranslations();
    theApp.InitInstance();
    return theApp.ExitInstance();
}
