// visagio-demo-workbook <folder>: writes the demo's sample workbook for bulk registration
// ("批量注册示例.xls") and the pictures it names (faces/personNN.jpg, paths relative to the workbook).
// The persons are the four synthetic persons of the device emulator that the demo's face analysis
// server does not list (it lists the first twelve, tools/emulator/demo.json), with the data it names
// them by: the demo's cameras show them, and once registered they are persons its match alarms name.
#include "faceanalysis.h"
#include "xls_writer.h"
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: visagio-demo-workbook <folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("faces"))) {
        std::fprintf(stderr, "visagio-demo-workbook: cannot make %s/faces\n", argv[1]);
        return 1;
    }
    std::vector<xlstest::Row> rows;
    int level = 1;
    for (const int person : {12, 13, 14, 15}) {
        const vemu::CSynthPerson& p = vemu::SynthPerson(person);
        const QString picture = QStringLiteral("faces/person%1.jpg").arg(person, 2, 10, QLatin1Char('0'));
        // The person's picture at twice its size, as a registration photo would be.
        const QImage photo = vemu::SynthFaceImage(person, 0).scaled(2 * vemu::kSynthFaceWidth, 2 * vemu::kSynthFaceHeight,
                                                                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!photo.save(dir.filePath(picture), "JPG", 90)) {
            std::fprintf(stderr, "visagio-demo-workbook: cannot write %s\n", qPrintable(dir.filePath(picture)));
            return 1;
        }
        rows.push_back({QString::fromUtf8(p.name), p.sex,
                        QStringLiteral("%1%2").arg(p.birthYear, 4, 10, QLatin1Char('0')).arg(p.birthMonth, 2, 10, QLatin1Char('0')),
                        p.province, p.city, 1, QString::fromStdString(vemu::SynthCertificateNumber(person)), picture, 2,
                        level, QStringLiteral("演示人员")});
        level = level % 3 + 1;
    }
    const QString workbook = dir.filePath(QStringLiteral("批量注册示例.xls"));
    if (!xlstest::WriteXls(workbook, rows)) {
        std::fprintf(stderr, "visagio-demo-workbook: cannot write %s\n", qPrintable(workbook));
        return 1;
    }
    std::printf("%s: %zu persons\n", qPrintable(workbook), rows.size());
    return 0;
}
