// Starts the way the program starts (its locale, then the application object and Qt's texts)
// and writes what a user sees of the locale and the desktop's font: Qt's default locale, a date in
// the system format, and the cells of a folder and a file in the file dialog the program opens,
// with the texts that do not fit their columns; and the locale variables a program started from
// here (the spreadsheet reader) finds.
// Run by test_shell under a C/English process locale.
#include "BlacklistSheet.h"
#include "VisagioApp.h"
#include <vplat/filedialog.h>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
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

    // A folder with a folder and a picture in it, and a workbook in that folder, in the file
    // dialog as the program opens it: first the folder it opens on, then the one entered.
    QTemporaryDir dir;
    const QDir top(dir.path());
    if (!dir.isValid() || !top.mkdir(QStringLiteral("sub")))
        return 2;
    for (const QString& name : {QStringLiteral("picture.jpg"), QStringLiteral("sub/名单.xls")}) {
        QFile file(top.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(123456, '\xFF')) != 123456)
            return 2;
    }
    int result = 3;
    QTimer::singleShot(0, [&] {
        QFileDialog* dlg = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dlg = d;
        auto* model = dlg ? dlg->findChild<QFileSystemModel*>() : nullptr;
        auto* view = dlg ? dlg->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (!model || !view) {
            if (dlg)
                dlg->reject();
            return;
        }
        auto cell = [&](const QString& name, int column) {
            const QModelIndex index = model->index(top.filePath(name));
            return index.isValid() ? model->index(index.row(), column, index.parent()).data().toString() : QString();
        };
        const QHeaderView* header = view->header();
        const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        // The size, type and date texts of the rows wider than their columns.
        auto unfit = [&](const QStringList& names) {
            QStringList texts;
            for (const QString& name : names)
                for (int column = 1; column <= 3; ++column) {
                    const QString text = cell(name, column);
                    if (text.isEmpty() && column != 1)
                        texts << name + QStringLiteral(" (not read)");
                    else if (view->fontMetrics().horizontalAdvance(text) + margins > header->sectionSize(column))
                        texts << text;
                }
            return texts;
        };
        // Every column in view beside the others, no part of one behind a horizontal scroll bar.
        auto inView = [&] { return header->length() <= view->viewport()->width(); };
        const QStringList first{QStringLiteral("sub"), QStringLiteral("picture.jpg")};
        const QStringList entered{QStringLiteral("sub/名单.xls")};
        // Given the time the folder takes to be read and the columns to follow.
        WaitFor([&] { return unfit(first).isEmpty() && inView(); });
        out << "font=" << QFontInfo(view->font()).family() << "\n";
        out << "type=" << cell(first[0], 2) << "\n";
        out << "modified=" << cell(first[0], 3) << "\n";
        out << "filecells=" << cell(first[1], 1) << "|" << cell(first[1], 2) << "|" << cell(first[1], 3) << "\n";
        out << "unfit=" << unfit(first).join(QLatin1Char('|')) << "\n";
        out << "columnsinview=" << (inView() ? 1 : 0) << "\n";
        out << "size=" << dlg->width() << "x" << dlg->height() << "\n";
        dlg->setDirectory(top.filePath(QStringLiteral("sub")));
        WaitFor([&] { return unfit(entered).isEmpty() && inView(); });
        out << "enteredcells=" << cell(entered[0], 1) << "|" << cell(entered[0], 2) << "|" << cell(entered[0], 3)
            << "\n";
        out << "enteredunfit=" << unfit(entered).join(QLatin1Char('|')) << "\n";
        out << "enteredinview=" << (inView() ? 1 : 0) << "\n";
        result = 0;
        dlg->reject();
    });
    vfiledlg::GetOpenFileName(nullptr, QString(), dir.path(), QStringLiteral("All (*)"));
    if (result != 0)
        return result;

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
