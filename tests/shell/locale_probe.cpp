// Starts the way the program starts (its locale, then the application object and Qt's texts)
// and writes what a user sees of the locale: Qt's default locale, a date in the system format,
// and the type and date cells of a folder in Qt's file dialog, with whether the date fits; and
// the locale variables a program started from here (the spreadsheet reader) finds.
// Run by test_shell under a C/English process locale.
#include "BlacklistSheet.h"
#include "VisagioApp.h"
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>
#include <functional>
#include <vector>

namespace {

bool WaitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

} // namespace

int main(int argc, char** argv)
{
    CVisagioApp::UseChineseLocale();
    QApplication app(argc, argv);
    CVisagioApp::GiveBackUserLocale();
    const bool translated = CVisagioApp::LoadQtTranslations();
    QTextStream out(stdout);
    out << "translations=" << (translated ? 1 : 0) << "\n";
    out << "default=" << QLocale().name() << "\n";
    out << "date=" << QLocale::system().toString(QDateTime(QDate(2026, 12, 15), QTime(17, 43, 41)), QLocale::ShortFormat)
        << "\n";

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkdir(QStringLiteral("sub")))
        return 2;
    QFileDialog dlg(nullptr, QString(), dir.path());
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setViewMode(QFileDialog::Detail);
    dlg.show();
    auto* model = dlg.findChild<QFileSystemModel*>();
    auto* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!model || !view)
        return 3;
    const QString sub = QDir(dir.path()).filePath(QStringLiteral("sub"));
    auto cell = [&](int column) {
        const QModelIndex name = model->index(sub);
        return name.isValid() ? model->index(name.row(), column, name.parent()).data().toString() : QString();
    };
    if (!WaitFor([&] { return !cell(2).isEmpty() && !cell(3).isEmpty(); }))
        return 4;
    const QString modified = cell(3);
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const bool fits = view->fontMetrics().horizontalAdvance(modified) + margins <= view->header()->sectionSize(3);
    out << "type=" << cell(2) << "\n";
    out << "modified=" << modified << "\n";
    out << "datefits=" << (fits ? 1 : 0) << "\n";

    // A spreadsheet reader that writes down its environment.
    const QString envFile = QDir(dir.path()).filePath(QStringLiteral("child.env"));
    const QString reader = QDir(dir.path()).filePath(QStringLiteral("reader.sh"));
    const QString book = QDir(dir.path()).filePath(QStringLiteral("book.xls"));
    QFile script(reader);
    QFile workbook(book);
    if (!script.open(QIODevice::WriteOnly) || !workbook.open(QIODevice::WriteOnly))
        return 5;
    script.write(QStringLiteral("#!/bin/sh\nenv > '%1'\n").arg(envFile).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    workbook.close();
    vsheet::SetSheetReaderPath(reader);
    std::vector<CBlacklistInfo> entries;
    vsheet::LoadBlacklistSheet(book, entries, nullptr, nullptr);
    QFile seen(envFile);
    if (!seen.open(QIODevice::ReadOnly))
        return 6;
    QString childAll = QStringLiteral("<unset>"), childLang = QStringLiteral("<unset>");
    for (const QByteArray& line : seen.readAll().split('\n')) {
        if (line.startsWith("LC_ALL="))
            childAll = QString::fromLocal8Bit(line.mid(7));
        else if (line.startsWith("LANG="))
            childLang = QString::fromLocal8Bit(line.mid(5));
    }
    out << "child_lc_all=" << childAll << "\n";
    out << "child_lang=" << childLang << "\n";
    return 0;
}
