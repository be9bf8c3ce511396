// Bulk registration: the entry editor, the spreadsheet rows, the checked reading of picture files,
// and the registration of a list on a face analysis server of the emulator.
#include "BlackListMgmtDlg.h"
#include "BlacklistInfoDlg.h"
#include "BlacklistSheet.h"
#include "SheetStream.h"
#include "Channel.h"
#include "FastAddBlackListDlg.h"
#include "ListCtrlEx.h"
#include "MaskEdit.h"
#include "RgnUnit.h"
#include "UtilFunction.h"
#include "blacklist_fixture.h"
#include "faceanalysis.h"
#include "faceserver.h"
#include "live_fixture.h"
#include "xls_writer.h"
#include "xStatic.h"
#include <vplat/text.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QPushButton>
#include <QTemporaryDir>
#include <sys/stat.h>
#include "target_paths.h" // paths of this build (visagio_target_paths)

using livetest::WaitFor;
using xlstest::Cell;
using xlstest::Row;

namespace {

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// ---------------------------------------------------------------------------------------------
// Spreadsheet rows

vsheet::SheetCell Int(std::int64_t v)
{
    vsheet::SheetCell c;
    c.type = vsheet::SheetCell::Integer;
    c.integer = v;
    return c;
}
vsheet::SheetCell Real(double v)
{
    vsheet::SheetCell c;
    c.type = vsheet::SheetCell::Real;
    c.real = v;
    return c;
}
vsheet::SheetCell Text(const QString& t, vsheet::SheetCell::Type type = vsheet::SheetCell::Text)
{
    vsheet::SheetCell c;
    c.type = type;
    c.text = t;
    return c;
}

TEST(BlacklistSheet, CellTextsAndIntegerValues)
{
    using vsheet::SheetCell;
    const std::pair<SheetCell, const char*> cells[] = {
        {Int(198005), "198005"},
        {Real(198005.0), "198005"},
        {Real(-3.9), "-3"},
        {Real(-0.5), "0"},
        {Real(1e300 * 1e300), ""}, // not a finite number
        {Text(QStringLiteral("1980-05-01"), SheetCell::Date), "29342"},
        {Text(QStringLiteral("1980-05-01 08:30:00"), SheetCell::DateTime), "29342"},
        {Text(QStringLiteral("08:30:00"), SheetCell::Time), "0"},
        {Text(QStringLiteral(" 12ab")), " 12ab"},
        {SheetCell(), ""},
    };
    for (const auto& [cell, text] : cells)
        EXPECT_EQ(vsheet::CellText(cell), QString::fromUtf8(text)) << text;
    EXPECT_EQ(vsheet::CellText(Text(QStringLiteral("1904-01-02"), SheetCell::Date), true), QStringLiteral("1"));

    const std::pair<const char*, int> values[] = {
        {"", 0},           {"abc", 0},     {"  42", 42},      {"\t-17x", -17}, {"+8", 8},
        {"- 3", 0},        {"05", 5},      {"99999999999", 2147483647},       {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : values)
        EXPECT_EQ(vsheet::IntValue(QString::fromUtf8(text)), value) << text;
}

TEST(BlacklistSheet, RowsBecomeEntriesOrAreRefused)
{
    const QString name31 = QString(15, QChar(0x5F20)) + QLatin1Char('a'); // 31 bytes of GBK
    const QString name32 = QString(16, QChar(0x5F20));                    // 32 bytes
    auto row = [](const QString& name, const vsheet::SheetCell& birth, const QString& cert = QStringLiteral("1101"),
                  const QString& remark = QString()) {
        return std::vector<vsheet::SheetCell>{Text(name), Int(2), birth, Int(11), Int(1), Int(1), Text(cert),
                                              Text(QStringLiteral("a.jpg")), Int(2), Int(3), Text(remark),
                                              Text(QStringLiteral("ignored"))};
    };
    struct Case {
        const char* what;
        std::vector<vsheet::SheetCell> cells;
        bool accepted;
        int year, month;
    };
    const Case cases[] = {
        {"31 bytes of name", row(name31, Int(198005)), true, 1980, 5},
        {"32 bytes of name", row(name32, Int(198005)), false, 0, 0},
        {"birth as text", row(QStringLiteral("a"), Text(QStringLiteral("197512"))), true, 1975, 12},
        {"birth as real", row(QStringLiteral("a"), Real(199001.0)), true, 1990, 1},
        {"birth of 9 bytes", row(QStringLiteral("a"), Text(QStringLiteral("1975-1-12"))), true, 1975, 12},
        {"birth of 10 bytes", row(QStringLiteral("a"), Text(QStringLiteral("1975-01-12"))), false, 0, 0},
        {"a date cell gives its serial number", row(QStringLiteral("a"), Text(QStringLiteral("1980-05-01"), vsheet::SheetCell::Date)), true, 2934, 42},
        {"32 bytes of certificate number", row(QStringLiteral("a"), Int(1), QString(32, QLatin1Char('1'))), false, 0, 0},
        {"32 bytes of remark", row(QStringLiteral("a"), Int(1), QStringLiteral("1"), name32), false, 0, 0},
        {"a blank row", std::vector<vsheet::SheetCell>(11), false, 0, 0},
        {"only a name", {Text(QStringLiteral("b"))}, true, 0, 0},
    };
    for (const Case& c : cases) {
        CBlacklistInfo e;
        ASSERT_EQ(vsheet::RowToEntry(c.cells, false, e), c.accepted) << c.what;
        if (!c.accepted)
            continue;
        EXPECT_EQ(e.BirthYear, c.year) << c.what;
        EXPECT_EQ(e.BirthMonth, c.month) << c.what;
    }
    // A code beyond its table refuses the row with the reason; nothing is narrowed into a field.
    struct Bad {
        int column;
        int value;
        const char* reason;
    };
    for (const Bad& b : {Bad{1, 99999, "性别取值 99999 超出范围(0-2)"}, Bad{3, -5, "省份取值 -5 超出范围(0-255)"},
                         Bad{4, 256, "城市取值 256 超出范围(0-255)"}, Bad{5, 3, "证件类型取值 3 超出范围(0-2)"},
                         Bad{8, 258, "名单类型取值 258 超出范围(0-2)"}, Bad{9, -1, "等级取值 -1 超出范围(0-3)"}}) {
        std::vector<vsheet::SheetCell> cells = row(QStringLiteral("a"), Int(198005));
        cells[std::size_t(b.column)] = Int(b.value);
        CBlacklistInfo refused;
        QString reason;
        EXPECT_FALSE(vsheet::RowToEntry(cells, false, refused, &reason)) << b.reason;
        EXPECT_EQ(reason, QString::fromUtf8(b.reason));
    }
    CBlacklistInfo e;
    QString reason = QStringLiteral("x");
    ASSERT_TRUE(vsheet::RowToEntry(row(name31, Int(198005)), false, e, &reason));
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_EQ(e.Name, name31);
    EXPECT_EQ(e.Sex, 2);
    EXPECT_EQ(e.Province, 11);
    EXPECT_EQ(e.City, 1);
    EXPECT_EQ(e.CertType, 1);
    EXPECT_EQ(e.CertNumber, QStringLiteral("1101"));
    EXPECT_EQ(e.ListType, 2);
    EXPECT_EQ(e.Level, 3);
}

TEST(BlacklistSheet, LoadsTheFirstSheetAndTakesRelativePathsFromItsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString xls = dir.filePath(QStringLiteral("名单.xls"));
    ASSERT_TRUE(xlstest::WriteXls(xls, {
        {QStringLiteral("甲"), 1, 198005, 11, 1, 1, QStringLiteral("1101"), QStringLiteral("pics/a.jpg"), 2, 2, QStringLiteral("r")},
        {},
        {QString(16, QChar(0x5F20))}, // refused
        {QStringLiteral("乙"), QStringLiteral("2"), QStringLiteral("199912"), std::monostate{}, std::monostate{}, 0,
         std::monostate{}, QStringLiteral("/abs/b.bmp")},
        {QStringLiteral("丙"), 0, xlstest::Date{29342}},
        {QStringLiteral("丁"), 99999}, // refused: no such sex
    }));
    std::vector<CBlacklistInfo> entries;
    std::vector<QString> refused;
    ASSERT_EQ(vsheet::LoadBlacklistSheet(xls, entries, &refused), vsheet::LoadResult::Ok);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(refused, (std::vector<QString>{QStringLiteral("第 3 行: 字符长度不符合要求"),
                                             QStringLiteral("第 6 行: 性别取值 99999 超出范围(0-2)")}));
    EXPECT_EQ(entries[0].Name, QStringLiteral("甲"));
    EXPECT_EQ(entries[0].PicPath, QDir(dir.path()).filePath(QStringLiteral("pics/a.jpg")));
    EXPECT_EQ(entries[0].BirthYear, 1980);
    EXPECT_EQ(entries[1].Sex, 2);
    EXPECT_EQ(entries[1].BirthMonth, 12);
    EXPECT_EQ(entries[1].PicPath, QStringLiteral("/abs/b.bmp"));
    EXPECT_EQ(entries[2].BirthYear, 2934); // the date's serial number 29342, not a date

    const QString notXls = dir.filePath(QStringLiteral("x.xls"));
    ASSERT_TRUE(WriteBytes(notXls, QByteArray("name,sex\n")));
    EXPECT_EQ(vsheet::LoadBlacklistSheet(notXls, entries), vsheet::LoadResult::OpenFailed);
    EXPECT_EQ(vsheet::LoadBlacklistSheet(dir.filePath(QStringLiteral("missing.xls")), entries),
              vsheet::LoadResult::OpenFailed);
    EXPECT_EQ(entries.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Picture files named by a list

// The stream of the sheet reader process is decoded as outside input: anything malformed or cut
// short is refused, never read past its end.
TEST(BlacklistSheet, SheetStreamsAreDecodedOrRefused)
{
    auto num = [](std::int64_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 8); };
    auto len = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const QByteArray head = QByteArray("VSR1") + char(1);
    const QByteArray goodRow = QByteArray(1, char(3)) + char(1) + num(7) + char(3) + len(3) + "\xe7\x94\xb2" + char(0);
    struct Case {
        const char* what;
        QByteArray stream;
        bool ok;
        std::size_t rows;
    } cases[] = {
        {"two rows", head + goodRow + char(0) + char(0xFF), true, 2},
        {"no rows", head + char(0xFF), true, 0},
        {"wrong mark", QByteArray("VSR2") + char(0) + char(0xFF), false, 0},
        {"bad date mode", QByteArray("VSR1") + char(2) + char(0xFF), false, 0},
        {"no end mark", head + goodRow, false, 1},
        {"bytes after the end mark", head + char(0xFF) + char(0), false, 0},
        {"twelve cells", head + char(12) + QByteArray(12, char(0)) + char(0xFF), false, 0},
        {"unknown cell type", head + char(1) + char(7) + char(0xFF), false, 0},
        {"number cut short", head + char(1) + char(1) + QByteArray(4, char(0)), false, 0},
        {"text longer than the stream", head + char(1) + char(3) + len(100) + "abc", false, 0},
        {"text longer than the bound", head + char(1) + char(3) + len(vsheet::kMaxStreamText + 1), false, 0},
        {"empty", QByteArray(), false, 0},
    };
    for (const Case& c : cases) {
        bool date1904 = false;
        std::vector<std::vector<vsheet::SheetCell>> rows;
        EXPECT_EQ(vsheet::DecodeSheetStream(c.stream, date1904, rows), c.ok) << c.what;
        EXPECT_EQ(rows.size(), c.rows) << c.what;
        if (c.ok && c.rows == 2) {
            EXPECT_TRUE(date1904);
            ASSERT_EQ(rows[0].size(), 3u);
            EXPECT_EQ(rows[0][0].type, vsheet::SheetCell::Integer);
            EXPECT_EQ(rows[0][0].integer, 7);
            EXPECT_EQ(rows[0][1].text, QStringLiteral("甲"));
            EXPECT_EQ(rows[0][2].type, vsheet::SheetCell::Empty);
            EXPECT_TRUE(rows[1].empty());
        }
    }
}

// A malformed workbook that drives the spreadsheet library out of bounds is parsed only in the
// reader process: the program gets a refusal, and loading a good sheet afterwards still works.
TEST(BlacklistSheet, AMalformedWorkbookIsReadOutsideTheProgram)
{
    ASSERT_TRUE(QFileInfo::exists(vsheet::SheetReaderPath())) << qPrintable(vsheet::SheetReaderPath());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bad = dir.filePath(QStringLiteral("bad.xls"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(BLACKLIST_TEST_DATA "/overrun.xls"), bad));
    std::vector<CBlacklistInfo> entries;
    EXPECT_NE(vsheet::LoadBlacklistSheet(bad, entries), vsheet::LoadResult::Ok);
    EXPECT_TRUE(entries.empty());

    const QString good = dir.filePath(QStringLiteral("good.xls"));
    ASSERT_TRUE(xlstest::WriteXls(good, {{QStringLiteral("甲"), 1}}));
    ASSERT_EQ(vsheet::LoadBlacklistSheet(good, entries), vsheet::LoadResult::Ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, QStringLiteral("甲"));
}

TEST(BlacklistSheet, OnlyRegularJpegOrBmpFilesWithinTheBoundAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString jpg = dir.filePath(QStringLiteral("a.jpg")), bmp = dir.filePath(QStringLiteral("b.bmp"));
    ASSERT_TRUE(WriteBytes(jpg, bltest::PhotoOf(1)));
    ASSERT_TRUE(WriteBytes(bmp, bltest::PhotoOf(2, "BMP")));
    ASSERT_TRUE(WriteBytes(dir.filePath(QStringLiteral("key.jpg")), QByteArray("-----BEGIN PRIVATE KEY-----\n")));
    ASSERT_TRUE(WriteBytes(dir.filePath(QStringLiteral("p.jpg")), bltest::PhotoOf(3, "PNG")));
    QByteArray fake("\xFF\xD8\xFF\xE0 not really a picture");
    ASSERT_TRUE(WriteBytes(dir.filePath(QStringLiteral("fake.jpg")), fake));
    ASSERT_TRUE(WriteBytes(dir.filePath(QStringLiteral("empty.jpg")), QByteArray()));
    ASSERT_TRUE(QFile::link(jpg, dir.filePath(QStringLiteral("link.jpg"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.jpg"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));

    using vsheet::PictureRead;
    const std::pair<const char*, PictureRead> cases[] = {
        {"a.jpg", PictureRead::Ok},
        {"b.bmp", PictureRead::Ok},
        {"link.jpg", PictureRead::Ok},
        {"missing.jpg", PictureRead::Missing},
        {"folder.jpg", PictureRead::Missing},
        {"key.jpg", PictureRead::NotPicture},
        {"p.jpg", PictureRead::NotPicture}, // PNG is not taken
        {"fake.jpg", PictureRead::NotPicture},
        {"empty.jpg", PictureRead::NotPicture},
        {"fifo.jpg", PictureRead::NotRegularFile}, // and the read does not wait for a writer
    };
    QByteArray buf;
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(vsheet::ReadPictureFile(dir.filePath(QString::fromUtf8(name)), buf), expected) << name;
    EXPECT_EQ(vsheet::ReadPictureFile(QString(), buf), PictureRead::Missing);
    EXPECT_EQ(vsheet::ReadPictureFile(QStringLiteral("/dev/zero"), buf), PictureRead::NotRegularFile);

    const qint64 size = QFileInfo(jpg).size();
    EXPECT_EQ(vsheet::ReadPictureFile(jpg, buf, size - 1), PictureRead::TooLarge);
    ASSERT_EQ(vsheet::ReadPictureFile(jpg, buf, size), PictureRead::Ok);
    EXPECT_EQ(buf, bltest::PhotoOf(1));
    ASSERT_EQ(vsheet::ReadPictureFile(bmp, buf), PictureRead::Ok);
    EXPECT_EQ(buf, bltest::PhotoOf(2, "BMP")); // the kept buffer takes the next file whole
}

// ---------------------------------------------------------------------------------------------
// Windows against the emulator

class FastAdd : public livetest::LiveTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveTest::SetUp());
        ASSERT_TRUE(m_dir.isValid());
        vemu::CDeviceSpec s = livetest::Camera("server", 0x21, 0, 177);
        s.ipChannels = 2;
        s.startIpChannel = 33;
        ASSERT_NO_FATAL_FAILURE(StartDevices({s}));
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "cam-pw", nullptr);
        ASSERT_GE(m_login, 0);
    }
    void TearDown() override
    {
        ZOLT_Logout_V30(m_login);
        LiveTest::TearDown();
    }
    int UnitOf(int channel)
    {
        for (int id : ChanIDs()) {
            CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(id);
            if (unit && unit->GetChannel() && unit->GetChannel()->GetChanIndex() == channel)
                return id;
        }
        return -1;
    }
    // Names on the server's channel.
    QStringList Names(int channel)
    {
        ZOLT_BLIST_FIND_COND c{};
        c.lChannel = channel;
        const std::int32_t h = ZOLT_FindBlackList(m_login, &c);
        QStringList out;
        ZOLT_BLIST_RECORD r{};
        for (;;) {
            const std::int32_t st = ZOLT_FindNextBlackList(h, &r);
            if (st == ZOLT_FIND_SUCCESS)
                out << vtext::FromGbkField(r.sName, sizeof r.sName);
            else if (st != ZOLT_FIND_WAITING)
                break;
        }
        ZOLT_FindBlackListClose(h);
        return out;
    }
    QString Photo(const char* name, int person, const char* format = "JPG")
    {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(WriteBytes(path, bltest::PhotoOf(person, format)));
        return path;
    }
    QStringList Column(CFastAddBlackListDlg& dlg, int c)
    {
        QStringList out;
        for (int i = 0; i < dlg.m_List->GetItemCount(); ++i)
            out << dlg.m_List->GetItemText(i, c);
        return out;
    }
    bool RunToEnd(CFastAddBlackListDlg& dlg)
    {
        return WaitFor([&] { return !dlg.IsRunning() && dlg.m_btnStart->isEnabled(); });
    }

    QTemporaryDir m_dir;
    std::int32_t m_login = -1;
};

TEST_F(FastAdd, EntryEditorChecksTheEntryAndHandsItBack)
{
    const QString pic = Photo("p.jpg", 1);
    CBlacklistInfoDlg dlg;
    dlg.EnsureInitDialog();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("黑名单信息"));
    EXPECT_EQ(dlg.m_cbCertType->currentText(), QStringLiteral("身份证"));
    EXPECT_EQ(dlg.m_cbLevel->currentText(), QStringLiteral("中"));
    EXPECT_TRUE(dlg.m_editCertNumber->isEnabled());

    struct Step {
        const char* name;
        int certType;
        const char* cert;
        QString path;
        const char* box; // empty: accepted
    };
    const Step steps[] = {
        {"  ", 1, "", pic, "添加黑名单信息失败(失败原因:用户名不能为空)"},
        {"张三", 1, " ", pic, "添加黑名单信息失败(失败原因:证件号不能为空)"},
        {"张三", 0, "", QStringLiteral("  "), "添加黑名单信息失败(失败原因:注册图片不能为空)"},
        {"张三", 0, "", m_dir.path(), "添加黑名单信息失败(失败原因:图片文件不存在)"},
        {"张三", 0, "", m_dir.filePath(QStringLiteral("none.jpg")), "添加黑名单信息失败(失败原因:图片文件不存在)"},
        {" 张三 ", 0, "", QStringLiteral(" ") + pic + QStringLiteral(" "), ""},
    };
    for (const Step& s : steps) {
        m_boxes.Clear();
        dlg.m_editName->setText(QString::fromUtf8(s.name));
        dlg.m_cbCertType->setCurrentIndex(s.certType);
        dlg.m_editCertNumber->setText(QString::fromUtf8(s.cert));
        dlg.m_editPicture->setText(s.path);
        dlg.OnOK();
        EXPECT_EQ(livetest::Texts(m_boxes), *s.box ? QStringList{QString::fromUtf8(s.box)} : QStringList()) << s.box;
    }
    EXPECT_FALSE(dlg.m_editCertNumber->isEnabled()); // "无"
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_Result.Name, QStringLiteral("张三"));
    EXPECT_EQ(dlg.m_Result.PicPath, pic);
    EXPECT_EQ(dlg.m_Result.ListType, 2);
    EXPECT_EQ(dlg.m_Result.Level, 2);
    EXPECT_EQ(dlg.m_Result.CertType, 0);

    // Editing an entry of a province with one city shows that city; another province refills.
    CBlacklistInfoDlg edit;
    edit.m_bEditMode = TRUE;
    edit.m_Result.Name = QStringLiteral("李四");
    edit.m_Result.Province = 11;
    edit.m_Result.City = 1;
    edit.m_Result.BirthYear = 1980;
    edit.m_Result.BirthMonth = 5;
    edit.m_Result.CertType = 2;
    edit.m_Result.Level = 3;
    edit.m_Result.PicPath = pic;
    edit.EnsureInitDialog();
    EXPECT_EQ(edit.windowTitle(), QStringLiteral("编辑黑名单"));
    EXPECT_EQ(edit.m_cbCity->count(), 1);
    EXPECT_EQ(edit.m_cbCity->currentData().toInt(), 1);
    EXPECT_EQ(edit.m_cbBirthYear->currentData().toInt(), 1980);
    EXPECT_EQ(edit.m_cbCertType->currentText(), QStringLiteral("警官证"));
    edit.m_cbProvince->setCurrentIndex(edit.m_cbProvince->findData(13));
    emit edit.m_cbProvince->activated(edit.m_cbProvince->currentIndex());
    EXPECT_GT(edit.m_cbCity->count(), 2);
    EXPECT_EQ(edit.m_cbCity->currentIndex(), 1); // the first city of several
    m_boxes.Clear();
    edit.m_editCertNumber->clear();
    edit.OnOK();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"编辑黑名单信息失败(失败原因:证件号不能为空)"}));
    // What is typed fits the device's 31-byte fields.
    EXPECT_EQ(edit.m_editName->m_nMaxBytes, 31);
}

TEST_F(FastAdd, SpreadsheetRegistersExactlyTheGoodRows)
{
    const QString textFile = m_dir.filePath(QStringLiteral("notes.jpg"));
    ASSERT_TRUE(WriteBytes(textFile, QByteArray("user=admin\npassword=secret\n")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("faces")));
    Photo("faces/one.jpg", 1);
    Photo("faces/two.bmp", 2, "BMP");
    const QString three = Photo("three.jpg", 3);
    const QString xls = m_dir.filePath(QStringLiteral("list.xls"));
    ASSERT_TRUE(xlstest::WriteXls(xls, {
        {QStringLiteral("一号"), 1, 198005, 11, 1, 1, QStringLiteral("110105198005010011"), QStringLiteral("faces/one.jpg"), 2, 3, QStringLiteral("甲")},
        {QStringLiteral("二号"), 2, QStringLiteral("199912"), 13, 1, 0, std::monostate{}, QStringLiteral("faces/two.bmp"), 2, 1},
        {QStringLiteral("缺图"), 1, 198001, 0, 0, 0, std::monostate{}, QStringLiteral("faces/none.jpg"), 2, 2},
        {QStringLiteral("非图"), 1, 198001, 0, 0, 0, std::monostate{}, textFile, 2, 2},
        {QString(16, QChar(0x5F20)), 1, 198001, 0, 0, 0, std::monostate{}, three, 2, 2}, // refused at import
        {QStringLiteral("三号"), 1, 198001, 0, 0, 0, std::monostate{}, three, 1, 2},
    }));

    CFastAddBlackListDlg dlg;
    dlg.m_nUnitID = UnitOf(33);
    dlg.EnsureInitDialog();
    dlg.resize(1000, 520);
    dlg.show();
    dlg.OnImport(xls);
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsImporting(); }, 70000));
    ASSERT_EQ(Column(dlg, 1), QStringList({"一号", "二号", "缺图", "非图", "三号"}));
    EXPECT_EQ(Column(dlg, 0), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(dlg.m_List->GetItemText(0, 3), CUtilFunction::GetBirthDateText(198005));
    EXPECT_EQ(dlg.m_List->GetItemText(0, 4), CUtilFunction::GetProvinceName(11 << 16 | 1 << 8));
    EXPECT_EQ(dlg.m_List->GetItemText(4, 8), CUtilFunction::GetListTypeText(1));

    dlg.OnStart();
    EXPECT_FALSE(dlg.m_btnAdd->isEnabled());
    ASSERT_TRUE(RunToEnd(dlg));
    EXPECT_EQ(Column(dlg, CFastAddBlackListDlg::COL_RESULT),
              QStringList({"注册成功", "注册成功", "注册失败(原因:图像文件不存在)",
                           "注册失败(原因:图像文件不是JPEG或BMP图片)", "注册成功"}));
    EXPECT_EQ(dlg.m_List->GetItemImage(2), int(CFastAddBlackListDlg::IMAGE_FAILED));
    EXPECT_EQ(dlg.m_List->GetItemImage(4), int(CFastAddBlackListDlg::IMAGE_OK));
    EXPECT_EQ(dlg.m_lblProgress->text(), QStringLiteral("批量注册已完成，共 5 项，成功导入 3 项，失败 2 项"));
    EXPECT_TRUE(dlg.m_bChanged);
    EXPECT_EQ(dlg.ToolTipText(3, 0), QStringLiteral("第 4 项: 注册失败(原因:图像文件不是JPEG或BMP图片)"));
    EXPECT_EQ(dlg.ToolTipText(1, 1), QStringLiteral("二号"));
    bltest::Shot(&dlg, "fast-add-done");

    QStringList names = Names(33);
    names.sort();
    QStringList expected({"一号", "二号", "三号"});
    expected.sort();
    EXPECT_EQ(names, expected);
    // The record as the server keeps it.
    ZOLT_BLIST_FIND_COND c{};
    c.lChannel = 33;
    vtext::CopyToGbkField(c.sName, sizeof c.sName, QStringLiteral("一号"));
    const std::int32_t h = ZOLT_FindBlackList(m_login, &c);
    ZOLT_BLIST_RECORD r{};
    ASSERT_EQ(ZOLT_FindNextBlackList(h, &r), ZOLT_FIND_SUCCESS);
    ZOLT_FindBlackListClose(h);
    EXPECT_STREQ(r.sBirthDate, "198005");
    EXPECT_STREQ(r.sCertificateNumber, "110105198005010011");
    EXPECT_EQ(r.byLevel, 3);
    EXPECT_EQ(r.wProvince, 11);
    EXPECT_EQ(r.dwGroupNo, 1u);
    ZOLT_BLIST_PICTURE pic{};
    ASSERT_TRUE(ZOLT_GetBlackListPicture(m_login, r.dwRegisterID, &pic));
    EXPECT_EQ(pic.dwPicNum, 1u);
    EXPECT_GT(pic.struPic[0].dwModelLen, 0u);
}

TEST_F(FastAdd, ListEditingAndRefusedStarts)
{
    const QString pic = Photo("p.jpg", 5);
    CFastAddBlackListDlg dlg;
    dlg.m_nUnitID = UnitOf(34);
    dlg.EnsureInitDialog();

    dlg.OnStart();
    dlg.OnClear();
    dlg.OnEdit();
    dlg.OnDelete();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"黑名单信息列表为空,请先添加黑名单条目信息", "黑名单信息列表为空",
                                                     "请先选择要操作的黑名单条目信息",
                                                     "请先选择要操作的黑名单条目信息"}));

    // Entries typed in: the editor runs for a new entry, then for the selected one.
    int runs = 0;
    dlg.m_fnRunInfoDlg = [&](CBlacklistInfoDlg& info) {
        info.EnsureInitDialog();
        if (info.m_bEditMode) {
            EXPECT_EQ(info.m_editName->text(), QStringLiteral("人%1").arg(runs - 3));
            info.m_editName->setText(QStringLiteral("改过"));
        } else {
            info.m_editName->setText(QStringLiteral("人%1").arg(runs));
            info.m_cbCertType->setCurrentIndex(0);
            info.m_editPicture->setText(pic);
        }
        ++runs;
        info.OnOK();
        return info.result() == QDialog::Accepted ? IDOK : IDCANCEL;
    };
    for (int i = 0; i < 4; ++i)
        dlg.OnAdd();
    EXPECT_EQ(Column(dlg, 1), QStringList({"人0", "人1", "人2", "人3"}));
    EXPECT_EQ(Column(dlg, 8), QStringList(4, CUtilFunction::GetListTypeText(2)));
    dlg.m_List->SelectItem(1);
    dlg.OnEdit(); // the editor opens on "人1"
    EXPECT_EQ(dlg.m_List->GetItemText(1, 1), QStringLiteral("改过"));
    EXPECT_EQ(dlg.EntryAt(1)->Name, QStringLiteral("改过"));

    // Deleting rows renumbers the rest from 1.
    dlg.m_List->ClearSelection();
    dlg.m_List->SelectItem(0);
    dlg.m_List->SelectItem(2);
    dlg.OnDelete();
    EXPECT_EQ(Column(dlg, 1), QStringList({"改过", "人3"}));
    EXPECT_EQ(Column(dlg, 0), QStringList({"1", "2"}));

    // Without right 0x20 nothing starts; a unit without a channel cannot start either.
    m_boxes.Clear();
    livetest::LogInAs(USER_RIGHT_ALL & ~USER_RIGHT_UPDATE_BLIST);
    dlg.OnStart();
    EXPECT_FALSE(dlg.IsRunning());
    EXPECT_TRUE(Names(34).isEmpty());
    livetest::LogInAs(USER_RIGHT_ALL);
    dlg.m_nUnitID = RegionID();
    m_boxes.Clear();
    dlg.OnStart();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"设备不在线，导入数据失败"}));
    dlg.m_nUnitID = UnitOf(34);
    dlg.OnStart();
    ASSERT_TRUE(RunToEnd(dlg));
    EXPECT_EQ(Names(34), QStringList({"改过", "人3"}));
    // A second run registers every row again.
    dlg.OnStart();
    ASSERT_TRUE(RunToEnd(dlg));
    EXPECT_EQ(Names(34).size(), 4);
    EXPECT_EQ(dlg.m_nRegistered, 2);
}

TEST_F(FastAdd, TextsLongerThanTheDeviceFieldsAreCutAfterAWholeCharacter)
{
    CFastAddBlackListDlg dlg;
    dlg.m_nUnitID = UnitOf(34);
    dlg.EnsureInitDialog();
    CBlacklistInfo e;
    e.Name = QString(20, QChar(0x5F20)) + QStringLiteral("尾"); // 42 bytes of GBK
    e.CertNumber = QStringLiteral("1") + QString(20, QChar(0x8BC1));
    e.Remark = QString(40, QLatin1Char('r'));
    e.CertType = 1;
    e.PicPath = Photo("long.jpg", 7);
    dlg.AppendEntry(e);
    dlg.OnStart();
    ASSERT_TRUE(RunToEnd(dlg));
    ASSERT_EQ(dlg.m_nRegistered, 1);
    ZOLT_BLIST_FIND_COND c{};
    c.lChannel = 34;
    const std::int32_t h = ZOLT_FindBlackList(m_login, &c);
    ZOLT_BLIST_RECORD r{};
    ASSERT_EQ(ZOLT_FindNextBlackList(h, &r), ZOLT_FIND_SUCCESS);
    ZOLT_FindBlackListClose(h);
    EXPECT_EQ(vtext::FromGbkField(r.sName, sizeof r.sName), QString(15, QChar(0x5F20)));
    EXPECT_EQ(vtext::FromGbkField(r.sCertificateNumber, sizeof r.sCertificateNumber),
              QStringLiteral("1") + QString(15, QChar(0x8BC1)));
    EXPECT_EQ(vtext::FromGbkField(r.sRemark, sizeof r.sRemark), QString(31, QLatin1Char('r')));
}

// At the dialog's size an 18-digit certificate number shows whole: its cell looks as it does in a
// column far wider.
TEST_F(FastAdd, AnEighteenDigitCertificateNumberShowsWhole)
{
    CFastAddBlackListDlg dlg;
    dlg.m_nUnitID = UnitOf(34);
    dlg.EnsureInitDialog();
    CBlacklistInfo e;
    e.Name = QStringLiteral("王芳");
    e.CertNumber = QStringLiteral("310101198507080046");
    dlg.AppendEntry(e);
    dlg.show();
    CListCtrlEx* list = dlg.m_List;
    const int col = CFastAddBlackListDlg::COL_CERT_NUMBER;
    const QRect cell(list->columnViewportPosition(col), list->rowViewportPosition(0), list->columnWidth(col) - 1,
                     list->rowHeight(0));
    ASSERT_LE(cell.right(), list->viewport()->width()) << "the column in view";
    const QImage shown = list->viewport()->grab().toImage().copy(cell);
    list->SetColumnWidth(col, 600);
    EXPECT_EQ(shown, list->viewport()->grab().toImage().copy(cell));
}

// A workbook whose reader is held until the test lets it go: the window goes on answering meanwhile,
// under the wait cursor with its buttons off, and takes the rows when the read ends; closing the
// window during a read gives the read up.
TEST_F(FastAdd, ASlowWorkbookIsReadWhileTheWindowGoesOnAnswering)
{
    const QString xls = m_dir.filePath(QStringLiteral("slow.xls"));
    const QString pic = Photo("s.jpg", 7);
    ASSERT_TRUE(xlstest::WriteXls(xls, {{QStringLiteral("慢一"), 1, 198001, 0, 0, 0, std::monostate{}, pic, 2, 2},
                                        {QStringLiteral("慢二"), 2, 198002, 0, 0, 0, std::monostate{}, pic, 2, 2}}));
    const QString held = m_dir.filePath(QStringLiteral("held-reader.sh"));
    const QString go = m_dir.filePath(QStringLiteral("go"));
    ASSERT_TRUE(WriteBytes(held, QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.02; done\nexec '%2' \"$@\"\n")
                                     .arg(go, vsheet::SheetReaderPath())
                                     .toUtf8()));
    ASSERT_EQ(::chmod(QFile::encodeName(held).constData(), 0700), 0);
    vsheet::SetSheetReaderPath(held);
    struct Restore {
        ~Restore() { vsheet::SetSheetReaderPath(QString()); }
    } restore;

    CFastAddBlackListDlg dlg;
    dlg.m_nUnitID = UnitOf(33);
    dlg.EnsureInitDialog();
    dlg.show();
    dlg.OnImport(xls);
    ASSERT_TRUE(dlg.IsImporting());
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(dlg.m_btnStart->isEnabled());
    EXPECT_FALSE(dlg.m_btnAdd->isEnabled());
    // The window answers while the reader waits: a timer of its thread runs.
    bool ticked = false;
    QTimer::singleShot(0, &dlg, [&] { ticked = true; });
    ASSERT_TRUE(WaitFor([&] { return ticked; }));
    EXPECT_TRUE(dlg.IsImporting());
    EXPECT_EQ(dlg.m_List->GetItemCount(), 0);

    ASSERT_TRUE(WriteBytes(go, QByteArray()));
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsImporting(); }, 70000));
    EXPECT_EQ(Column(dlg, 1), QStringList({"慢一", "慢二"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dlg.m_btnStart->isEnabled());
    EXPECT_TRUE(livetest::Texts(m_boxes).isEmpty());

    // Closed during a read: the read is given up and nothing is appended.
    ASSERT_TRUE(QFile::remove(go));
    dlg.OnImport(xls);
    ASSERT_TRUE(dlg.IsImporting());
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsImporting());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QCoreApplication::sendPostedEvents(&dlg);
    EXPECT_EQ(dlg.m_List->GetItemCount(), 2);
    EXPECT_TRUE(livetest::Texts(m_boxes).isEmpty());
}

TEST_F(FastAdd, ClosingDuringARunAsksAndClosesWhenTheWorkerEnds)
{
    std::vector<Row> rows;
    const QString pic = Photo("p.jpg", 6);
    for (int i = 0; i < 200; ++i)
        rows.push_back({QStringLiteral("人%1").arg(i), 1, 198001, 0, 0, 0, std::monostate{}, pic, 2, 2});
    const QString xls = m_dir.filePath(QStringLiteral("many.xls"));
    ASSERT_TRUE(xlstest::WriteXls(xls, rows));

    CFastAddBlackListDlg dlg;
    dlg.m_nUnitID = UnitOf(33);
    dlg.EnsureInitDialog();
    dlg.show();
    dlg.OnImport(xls);
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsImporting(); }, 70000));
    ASSERT_EQ(dlg.m_List->GetItemCount(), 200);
    dlg.OnStart();
    ASSERT_TRUE(dlg.IsRunning());
    m_boxes.QueueAnswer(IDCANCEL);
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"注册操作正在进行中，确定退出？"}));
    m_boxes.Clear();
    m_boxes.QueueAnswer(IDOK);
    dlg.close();
    dlg.close(); // asked once only
    EXPECT_EQ(m_boxes.Boxes().size(), 1);
    ASSERT_TRUE(WaitFor([&] { return !dlg.isVisible(); }));
    EXPECT_FALSE(dlg.IsRunning());
    // What the server holds is what the dialog counted as registered.
    EXPECT_EQ(Names(33).size(), dlg.m_nRegistered);
    EXPECT_LE(dlg.m_nProcessed, 200);
}

// The demo's sample workbook registers all its persons with their pictures; the server's match
// alarms on that point then name them (the captures of those persons are most like their pictures),
// and no one else: a point that lists persons matches only those.
TEST_F(FastAdd, TheDemoWorkbookRegistersPersonsTheMatchAlarmsThenName)
{
    CFastAddBlackListDlg dlg;
    dlg.m_nUnitID = UnitOf(33);
    dlg.EnsureInitDialog();
    dlg.resize(1000, 520);
    dlg.show();
    dlg.OnImport(QStringLiteral(VISAGIO_DEMO_DATA "/批量注册示例.xls"));
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsImporting(); }, 70000));
    QStringList names;
    for (int person : {12, 13, 14, 15})
        names << QString::fromUtf8(vemu::SynthPerson(person).name);
    ASSERT_EQ(Column(dlg, 1), names);
    for (int row = 0; row < 4; ++row) {
        EXPECT_FALSE(dlg.m_List->GetItemText(row, 5).isEmpty()) << "a city of the province";
        EXPECT_EQ(dlg.m_List->GetItemText(row, 2),
                  CUtilFunction::GetSexText(vemu::SynthPerson(QList<int>({12, 13, 14, 15})[row]).sex));
    }
    dlg.OnStart();
    ASSERT_TRUE(RunToEnd(dlg));
    EXPECT_EQ(Column(dlg, CFastAddBlackListDlg::COL_RESULT), QStringList(4, QStringLiteral("注册成功")));

    QStringList named;
    for (int i = 0; i < vemu::kSynthPersons; ++i) {
        const vemu::CMatchSent m = m_emu.InjectMatch(0, 33);
        const QString name = vtext::FromGbkField(m.record.struPerson.sName, sizeof m.record.struPerson.sName);
        EXPECT_EQ(name, QString::fromUtf8(vemu::SynthPerson(m.person).name));
        EXPECT_GE(m.record.fSimilarity, 0.7f);
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
        EXPECT_LT(m.record.dwRegisterID, vemu::CFaceServer::kSynthRegisterIdBase) << name.toStdString();
        if (!named.contains(name))
            named << name;
    }
    named.sort();
    QStringList sortedNames = names;
    sortedNames.sort();
    EXPECT_EQ(named, sortedNames);
    // Another point has none of them.
    EXPECT_GE(m_emu.InjectMatch(0, 34).record.dwRegisterID, vemu::CFaceServer::kSynthRegisterIdBase);
}

TEST_F(FastAdd, ManagementViewOpensTheBulkRegistrationForAMonitoringPoint)
{
    CBlackListMgmtDlg view;
    view.Create(nullptr);
    int opened = 0;
    view.m_fnRunFastAdd = [&](CFastAddBlackListDlg& dlg) {
        ++opened;
        EXPECT_EQ(dlg.m_nUnitID, UnitOf(33));
        dlg.m_bChanged = TRUE; // as after a registration
        return IDCANCEL;
    };
    view.OnCommand(CBlackListMgmtDlg::ID_REGISTER_MANY);
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"请选择注册黑名单的所属通道"}));
    EXPECT_EQ(opened, 0);
    for (QTreeWidgetItemIterator it(view.m_Tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == UnitOf(33))
            view.OnTreeClicked(*it);
    view.OnCommand(CBlackListMgmtDlg::ID_REGISTER_MANY);
    EXPECT_EQ(opened, 1);

    // The tree's menu: the register commands are greyed on a region.
    for (QTreeWidgetItemIterator it(view.m_Tree); *it; ++it) {
        const bool region = (*it)->data(0, Qt::UserRole).toInt() == RegionID();
        QMenu* menu = view.PrepareTreeMenu(*it);
        const QList<QAction*> add = menu->actions().front()->menu()->actions();
        ASSERT_EQ(add.size(), 2);
        EXPECT_EQ(add[1]->text(), QStringLiteral("批量注册"));
        EXPECT_EQ(add[1]->isEnabled(), !region);
    }
    QMenu* list = view.PrepareListMenu(-1);
    EXPECT_TRUE(list->actions().front()->menu()->actions()[1]->isEnabled());
}

} // namespace
