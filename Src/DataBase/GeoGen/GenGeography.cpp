// Builds the place-name database shipped with the program from the CSV list of provinces and
// cities: gen_geography <input.csv> <output.db>. Names are stored as GBK.
#include <vplat/sqlite.h>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <sys/stat.h>

// Loads the CSV into a fresh SQLite file next to the target and puts it under the final name only
// after the rows are committed and the mode is set. Blank lines and lines starting with # are
// skipped, and a line that fits neither row form ends the run with exit code 1. Wrong arguments
// give exit code 2 before anything is touched.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input.csv> <output.db>\n", argv[0]);
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    QFile csv(input);
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QDir().mkpath(QFileInfo(output).absolutePath());
    const QString temp = output + QStringLiteral(".tmp");
    // A temporary file left by an earlier run would already hold the tables, and CREATE TABLE
    // would then fail.
    QFile::remove(temp);
    try {
        CSqliteDb db;
        db.Open(temp, CSqliteDb::ReadWriteCreate);
        db.ExecDML("CREATE TABLE [Province] ([ProvinceID] INTEGER NOT NULL PRIMARY KEY,"
                   "[ProvinceName] VARCHAR(32) NULL)");
        // The key is the pair, so CityID 1 may occur once under each province.
        db.ExecDML("CREATE TABLE [City] ([CityID] INTEGER NOT NULL,[CityName] VARCHAR(32) NULL,"
                   "[ProvinceID] INTEGER NOT NULL,PRIMARY KEY (ProvinceID, CityID))");
        // One transaction for the whole list: without it SQLite would commit, and sync, after each
        // insert.
        CSqliteTransaction tr(db);
        CSqliteStmt prov = db.Prepare("INSERT INTO Province(ProvinceID,ProvinceName) VALUES(:ID,:Name)");
        CSqliteStmt city = db.Prepare("INSERT INTO City(CityID,CityName,ProvinceID) VALUES(:ID,:Name,:Prov)");
        QTextStream in(&csv);
        in.setEncoding(QStringConverter::Utf8);
        int lineNo = 0;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            // Counted before the skip below, so the number in an error message matches the line in
            // the file.
            ++lineNo;
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList f = line.split(QLatin1Char(','));
            bool okId = false, okProv = false;
            // value() gives an empty string for a missing field, so a short line leaves the flag
            // false instead of reading out of range.
            const int id = f.value(1).toInt(&okId);
            const int provId = f.value(3).toInt(&okProv);
            // "P,11,Name" makes province 11; "C,1,Name,11" makes city 1 of province 11. The exact
            // field count also rejects a name that contains a comma.
            if (f.value(0) == QLatin1String("P") && f.size() == 3 && okId) {
                prov.Bind(":ID", id);
                prov.BindText(":Name", f[2]);
                prov.ExecDML();
            } else if (f.value(0) == QLatin1String("C") && f.size() == 4 && okId && okProv) {
                city.Bind(":ID", id);
                city.BindText(":Name", f[2]);
                city.Bind(":Prov", provId);
                city.ExecDML();
            } else {
                std::fprintf(stderr, "%s:%d: bad line\n", argv[1], lineNo);
                return 1;
            }
        }
        tr.Commit();
        db.Close();
    } catch (const CSqliteError& e) {
        std::fprintf(stderr, "sqlite error %d: %s\n", e.Code(), e.Message());
        QFile::remove(temp);
        return 1;
    }
    // Shipped with the program and only read: readable by every account that runs it (a new
    // database file is its owner's alone), whatever the builder's umask.
    if (::chmod(QFile::encodeName(temp).constData(), 0644) != 0) {
        std::fprintf(stderr, "cannot set the mode of %s\n", argv[2]);
        QFile::remove(temp);
        return 1;
    }
    // QFile::rename does not overwrite an existing file, so the old database has to go first.
    QFile::remove(output);
    if (!QFile::rename(temp, output)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
