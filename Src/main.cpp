// Temporary entry point until the application object exists: shows an empty main window.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("人脸分析管理软件"));
    label.resize(1000, 650);
    label.show();
    return app.exec();
}
