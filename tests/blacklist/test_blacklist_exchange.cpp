// Blacklist exchange files: an export of one server's list imported into another server unchanged;
// files from outside read defensively.
#include "BlacklistIODlg.h"
#include "BlacklistIOUtil.h"
#include "faceserver.h"
#include "faceanalysis.h"
#include "live_fixture.h"
#include <vplat/text.h>
#include <QBuffer>
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <QPainter>
#include <QProgressBar>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <sys/stat.h>
#include <cstring>

namespace {

// Runs blacklist exports and imports against two emulated face servers and checks the file, the
// progress lines and the persons that arrive. The fixture logs in to both servers; tests add
// persons through the SDK and read them back with Persons. CBlacklistIOUtil reports its steps
// through Collect into a vector the test owns, which must outlive the call. Two tests build SQLite
// files by hand to see what an import refuses. The last two drive CBlacklistIODlg, which needs a
// turning event loop while its work goes on.
struct Line {
    int mode;
    int percent;
    BOOL ok;
    QString text;
};

// The user pointer must be the address of a std::vector<Line>; the cast is unchecked, so
// m_pUserData has to be set together with this callback.
void Collect(int mode, int percent, BOOL ok, const QString& text, void* user)
{
    static_cast<std::vector<Line>*>(user)->push_back({mode, percent, ok, text});
}

QByteArray PhotoOf(int person)
{
    QImage img(480, 360, QImage::Format_RGB32);
    img.fill(QColor(70, 70, 80));
    QPainter p(&img);
    p.drawImage(QPoint(200, 90), vemu::SynthFaceImage(person, 0));
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG", 90);
    return out;
}

struct Person {
    ZOLT_BLIST_RECORD record{};
    // Each pair holds the picture bytes first and the face model second.
    std::vector<std::pair<QByteArray, QByteArray>> pictures;
};

class BlacklistExchange : public livetest::LiveTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base only returns from the base's own function; the wrapper stops
        // this SetUp as well.
        ASSERT_NO_FATAL_FAILURE(LiveTest::SetUp());
        ASSERT_TRUE(m_dir.isValid());
        vemu::CDeviceSpec a = livetest::Camera("server-a", 0x31, 0, 177), b = livetest::Camera("server-b", 0x32, 0, 177);
        // Two channels counted from 33 give each server the channels 33 and 34, the numbers used
        // throughout the tests.
        a.ipChannels = b.ipChannels = 2;
        a.startIpChannel = b.startIpChannel = 33;
        ASSERT_NO_FATAL_FAILURE(StartDevices({a, b}));
        // The index is shared: m_login[i], m_emu.Address(i) and DevID(i) mean the same server, 0
        // for server-a and 1 for server-b, in the order given to StartDevices.
        for (int i = 0; i < 2; ++i) {
            m_login[i] = ZOLT_Login_V30(m_emu.Address(i).c_str(), m_emu.Port(i), "admin", "cam-pw", nullptr);
            ASSERT_GE(m_login[i], 0);
        }
    }
    void TearDown() override
    {
        // The logouts come before the base's TearDown, while the fixture's servers are still there
        // to answer.
        for (auto l : m_login)
            ZOLT_Logout_V30(l);
        LiveTest::TearDown();
    }

    // Adds one person with one photo. Apart from name and face the persons are alike, and the
    // fields get values other than zero, so a field lost on the way through a file shows up in the
    // comparison. List type 2, level 3 and sex 2 are the upper ends of the ranges the import
    // accepts.
    void AddWithFace(int dev, int channel, const QString& name, int person)
    {
        const QByteArray photo = PhotoOf(person);
        ZOLT_BLIST_FAST_ADD_PARAM f{};
        f.dwSize = sizeof f;
        f.struRecord.dwGroupNo = 7;
        f.struRecord.byListType = 2;
        f.struRecord.byLevel = 3;
        f.struRecord.bySex = 2;
        f.struRecord.byCertificateType = 1;
        std::strcpy(f.struRecord.sBirthDate, "198512");
        // The SDK field holds GBK bytes, not Unicode, so the name is converted within the size of
        // the field.
        vtext::CopyToGbkField(f.struRecord.sName, sizeof f.struRecord.sName, name);
        std::strcpy(f.struRecord.sCertificateNumber, "110105198512010021");
        std::strcpy(f.struRecord.sRemark, "r");
        f.struRecord.wProvince = 11;
        f.struRecord.wCity = 2;
        f.dwPicLen = DWORD(photo.size());
        // The struct only points at the photo's bytes, so photo must stay alive until the add call
        // returns; the cast is needed because the field is not const.
        f.pPicBuffer = reinterpret_cast<BYTE*>(const_cast<char*>(photo.constData()));
        ASSERT_TRUE(ZOLT_FastAddBlackList(m_login[dev], channel, &f)) << ZOLT_GetLastError();
    }

    // Every person of a channel with its pictures and models, in the server's order.
    std::vector<Person> Persons(int dev, int channel)
    {
        std::vector<Person> out;
        ZOLT_BLIST_FIND_COND c{};
        c.lChannel = channel;
        const std::int32_t h = ZOLT_FindBlackList(m_login[dev], &c);
        ZOLT_BLIST_RECORD r{};
        while (ZOLT_FindNextBlackList(h, &r) == ZOLT_FIND_SUCCESS) {
            Person p;
            p.record = r;
            // Zeroed, so the first call finds no buffers and yields only the number of pictures
            // and their lengths; the second call, with buffers set, fetches the bytes.
            ZOLT_BLIST_PICTURE pic{};
            EXPECT_TRUE(ZOLT_GetBlackListPicture(m_login[dev], r.dwRegisterID, &pic));
            for (DWORD i = 0; i < pic.dwPicNum; ++i) {
                QByteArray a(int(pic.struPic[i].dwPicLen), 0), m(int(pic.struPic[i].dwModelLen), 0);
                pic.struPic[i].pPicBuffer = reinterpret_cast<BYTE*>(a.data());
                pic.struPic[i].pModelBuffer = reinterpret_cast<BYTE*>(m.data());
                // The stored copies share their data with a and m, so the raw pointers in pic stay
                // valid after the loop body ends, even if the vector grows.
                p.pictures.emplace_back(a, m);
            }
            EXPECT_TRUE(ZOLT_GetBlackListPicture(m_login[dev], r.dwRegisterID, &pic));
            // The second call wrote behind QByteArray's back, so each pair is rebuilt as a deep
            // copy with the lengths reported last.
            for (DWORD i = 0; i < pic.dwPicNum; ++i)
                p.pictures[i] = {QByteArray(reinterpret_cast<char*>(pic.struPic[i].pPicBuffer), int(pic.struPic[i].dwPicLen)),
                                 QByteArray(reinterpret_cast<char*>(pic.struPic[i].pModelBuffer), int(pic.struPic[i].dwModelLen))};
            out.push_back(p);
        }
        ZOLT_FindBlackListClose(h);
        return out;
    }

    // The exchange code is given a server by its device ID, while the direct SDK calls use the
    // login handle.
    QString DevID(int dev) { return DeviceAt(dev)->GetDevID(); }

    QTemporaryDir m_dir;
    std::int32_t m_login[2] = {-1, -1};
};

TEST_F(BlacklistExchange, AnExportImportsIntoAnotherServerUnchanged)
{
    AddWithFace(0, 33, QStringLiteral("孙一"), 1);
    AddWithFace(0, 33, QStringLiteral("孙二"), 4);
    AddWithFace(0, 33, QStringLiteral("孙三"), 9);
    // A person on the neighbouring channel: the export of channel 33 must still count 3, not 4.
    AddWithFace(0, 34, QStringLiteral("别的通道"), 2);
    const QString file = m_dir.filePath(QStringLiteral("list.db"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // These bytes are no SQLite database, so the export can only succeed by replacing the file,
    // not by opening and extending it.
    old.write("an older file");
    old.close();

    std::vector<Line> lines;
    {
        CBlacklistIOUtil io;
        io.m_pfnCallBack = Collect;
        io.m_pUserData = &lines;
        // The persons are born 198512 and all three are still exported, so this value does not
        // narrow the search.
        std::strcpy(io.m_FindCond.sBirthDate, "000000");
        // Under mask 022 a file created with the usual 0666 would end up as 0644, so the 0600
        // checked below cannot come from the mask.
        const mode_t oldMask = ::umask(022);
        ASSERT_TRUE(io.ExportBlacklist(33, DevID(0), file));
        ::umask(oldMask);
    }
    // Faces and identities: the new file is the user's alone.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One line for the total, two for each of the three persons and two at the end: 1 + 2 * 3 + 2
    // = 9.
    ASSERT_EQ(lines.size(), 9u);
    const int percents[] = {0, 0, 0, 33, 33, 66, 66, 100, 100};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].percent, percents[i]) << i;
        EXPECT_TRUE(lines[i].ok) << lines[i].text.toStdString();
        // Mode 2 marks an export, the same value the dialog tests pass to SetParam.
        EXPECT_EQ(lines[i].mode, 2);
    }
    EXPECT_EQ(lines[0].text, QStringLiteral("共 3 条黑名单"));
    EXPECT_EQ(lines[1].text, QStringLiteral("正在导出黑名单 [ 孙一 ] ..."));
    EXPECT_EQ(lines[2].text, QStringLiteral("导出黑名单 [ 孙一 ] 成功"));
    EXPECT_EQ(lines[7].text, QStringLiteral("黑名单导出操作结束,共 3 项，成功导出 3 项"));

    lines.clear();
    {
        CBlacklistIOUtil io;
        io.m_pfnCallBack = Collect;
        io.m_pUserData = &lines;
        // The target is channel 34 although the list came from 33: the caller chooses the channel,
        // not the file.
        ASSERT_TRUE(io.ImportBlacklist(DevID(1), 34, file));
    }
    EXPECT_EQ(lines.back().text, QStringLiteral("黑名单导入操作结束,共 3 项，成功导入 3 项"));
    EXPECT_EQ(lines[0].percent, 33); // an import counts a person before its lines

    const auto from = Persons(0, 33), to = Persons(1, 34);
    ASSERT_EQ(from.size(), 3u);
    ASSERT_EQ(to.size(), 3u);
    // Persons are compared position by position, so the import must also keep their order.
    for (std::size_t i = 0; i < from.size(); ++i) {
        const ZOLT_BLIST_RECORD &a = from[i].record, &b = to[i].record;
        // Compares the raw bytes from dwGroupNo up to, but not including, byRes3, so whatever
        // follows the terminator of a text field has to match too.
        EXPECT_EQ(0, std::memcmp(&a.dwGroupNo, &b.dwGroupNo, offsetof(ZOLT_BLIST_RECORD, byRes3) - offsetof(ZOLT_BLIST_RECORD, dwGroupNo)))
            << i;
        EXPECT_STREQ(a.sRemark, b.sRemark);
        ASSERT_EQ(from[i].pictures.size(), 1u);
        // Covers the picture and the model: both must arrive byte for byte.
        EXPECT_EQ(from[i].pictures, to[i].pictures) << i;
    }
}

// Builds three files that would be expensive to read. The first two must be refused for their
// table definitions, before any row is read; the third has ordinary tables and must be stopped at
// the oversized value.
TEST_F(BlacklistExchange, WhatAFileMayCostIsBounded)
{
    const std::string info = "CREATE TABLE BlacklistInfo(BlacklistID INTEGER PRIMARY KEY,GroupNo INTEGER,Type INTEGER,"
                             "Level INTEGER,%NAME%,BirthDate TEXT,Sex INTEGER,CertificateType INTEGER,"
                             "CertificateNumber TEXT,Remark TEXT,NationalityID INTEGER,ProvinceID INTEGER,CityID "
                             "INTEGER,CountyID INTEGER)";
    const std::string pic = "CREATE TABLE BlacklistPic(BlacklistID INTEGER %KEY%,PicNum INTEGER,Model1 BLOB,Pic1 BLOB)";
    // Takes the template by value, so info and pic stay reusable. The mark must occur in it:
    // otherwise find gives npos and replace throws.
    auto with = [](std::string s, const std::string& mark, const std::string& text) {
        return s.replace(s.find(mark), mark.size(), text);
    };
    struct Case {
        const char* what;
        std::string infoSql, picSql, fill;
        // The expected result of ImportBlacklist. It tells only whether the file was accepted for
        // reading: the third case returns TRUE with no person imported.
        bool opens;
    };
    // A value SQLite would build from the file's own definition, 3 MB of it per read.
    const std::string generated = "Name TEXT GENERATED ALWAYS AS (printf('%.*c', 3000000, 'x')) VIRTUAL";
    const Case cases[] = {
        {"generated column", with(info, "%NAME%", generated), with(pic, "%KEY%", "PRIMARY KEY"),
         "INSERT INTO BlacklistInfo(BlacklistID,Type,Level) VALUES(1,2,1)", false},
        {"pictures looked up without a key", with(info, "%NAME%", "Name TEXT"), with(pic, "%KEY%", ""),
         "INSERT INTO BlacklistInfo(BlacklistID,Type,Level,Name) VALUES(1,2,1,'a')", false},
        {"a stored text of 3 MB", with(info, "%NAME%", "Name TEXT"), with(pic, "%KEY%", "PRIMARY KEY"),
         "INSERT INTO BlacklistInfo(BlacklistID,Type,Level,Name) VALUES(1,2,1,printf('%.*c', 3000000, 'x'))", true},
    };
    for (const Case& c : cases) {
        const QString file = m_dir.filePath(QStringLiteral("costly.db"));
        // The cases share one file name; without the removal, CREATE TABLE would fail on the
        // tables of the case before.
        QFile::remove(file);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        for (const std::string& sql : {c.infoSql, c.picSql, c.fill})
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << c.what << ": " << sql;
        // Closed before the import, so the file is complete and this connection holds no lock on
        // it.
        sqlite3_close(db);
        std::vector<Line> lines;
        CBlacklistIOUtil io;
        io.m_pfnCallBack = Collect;
        io.m_pUserData = &lines;
        EXPECT_EQ(io.ImportBlacklist(DevID(1), 33, file), c.opens ? TRUE : FALSE) << c.what;
        ASSERT_FALSE(lines.empty()) << c.what;
        // A name of 3,000,000 characters must not find its way into a progress line.
        for (const Line& l : lines)
            EXPECT_LT(l.text.size(), 200) << c.what;
        if (c.opens) {
            // The value is refused as too big when the row is read: the reading ends there.
            ASSERT_GE(lines.size(), 2u) << c.what;
            EXPECT_EQ(lines[lines.size() - 2].text, QStringLiteral("读取文件信息失败，黑名单导入操作结束"));
            EXPECT_EQ(lines.back().text, QStringLiteral("黑名单导入操作结束,共 1 项，成功导入 0 项"));
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_EQ(lines[0].text, QStringLiteral("打开文件 %1 失败，黑名单导入操作结束").arg(file)) << c.what;
        }
    }
}

// Imports a file with one good person among eight bad ones: each bad one is reported with its
// reason and skipped, and the import goes on to the next.
TEST_F(BlacklistExchange, OutsideFilesAreReadDefensively)
{
    const QString file = m_dir.filePath(QStringLiteral("crafted.db"));
    {
        CBlacklistIOUtil maker; // an empty exchange file with both tables
        std::vector<Line> lines;
        maker.m_pfnCallBack = Collect;
        maker.m_pUserData = &lines;
        // An export with nobody to write returns FALSE, yet leaves behind the tables that the
        // inserts below rely on.
        EXPECT_FALSE(maker.ExportBlacklist(33, DevID(0), file));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, QStringLiteral("共 0 项黑名单,导出操作结束"));
        EXPECT_EQ(lines[0].percent, 100);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    const std::vector<std::uint8_t> face = vemu::SynthFace(3, 0);
    const QByteArray pic(reinterpret_cast<const char*>(face.data()), int(face.size())), bigPic(7000, 'p'), model(244, 'm');
    // Writes a person and its picture row under the same id. The size of the name is bound
    // explicitly, and SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries may be passed.
    auto person = [&](int id, const QByteArray& name, int picNum, const QByteArray& p) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO BlacklistInfo(BlacklistID,GroupNo,Type,Level,Name,BirthDate) VALUES(?,1,2,1,?,'198001')", -1, &s, nullptr);
        sqlite3_bind_int(s, 1, id);
        sqlite3_bind_text(s, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "INSERT INTO BlacklistPic(BlacklistID,PicNum,Model1,Pic1) VALUES(?,?,?,?)", -1, &s, nullptr);
        sqlite3_bind_int(s, 1, id);
        sqlite3_bind_int(s, 2, picNum);
        sqlite3_bind_blob(s, 3, model.constData(), model.size(), SQLITE_TRANSIENT);
        sqlite3_bind_blob(s, 4, p.constData(), p.size(), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    };
    person(1, "good", 1, pic);
    person(2, QByteArray(32, 'n'), 1, pic);       // a name of 32 bytes
    person(3, "many", 11, pic);                   // more pictures than slots
    person(4, "huge", 1, bigPic);                 // a picture larger than its buffer
    // Codes beyond their tables are refused with the reason, never narrowed into the record.
    for (const char* sql : {"INSERT INTO BlacklistInfo(BlacklistID,Type,Level,Name,Sex) VALUES(5,2,1,'sex',99999)",
                            "INSERT INTO BlacklistInfo(BlacklistID,Type,Level,Name,ProvinceID) VALUES(6,2,1,'province',-5)",
                            "INSERT INTO BlacklistInfo(BlacklistID,Type,Level,Name) VALUES(7,258,1,'type')",
                            "INSERT INTO BlacklistInfo(BlacklistID,Type,Level,Name) VALUES(8,2,-1,'level')",
                            "INSERT INTO BlacklistInfo(BlacklistID,Type,Level,Name,CityID) VALUES(9,2,1,'city','x')"})
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Taken after the database is closed, so the snapshot holds all the inserts and any later
    // difference would come from the import.
    const QByteArray before = f.readAll();
    f.close();

    std::vector<Line> lines;
    CBlacklistIOUtil io;
    io.m_pfnCallBack = Collect;
    io.m_pUserData = &lines;
    // Returns TRUE in spite of eight failures: the result does not say that everyone was imported.
    ASSERT_TRUE(io.ImportBlacklist(DevID(1), 33, file));
    QStringList failures;
    for (const Line& l : lines)
        if (!l.ok)
            failures << l.text;
    // The failures come in the order of the ids, 2 to 9. Ids 5 to 9 have no picture row, yet their
    // codes are named as the reason, so codes are checked before pictures. Type 258 shows why the
    // check must precede narrowing: in one byte it would become 258 - 256 = 2, a valid type. The
    // city 'x' must not pass as the 0 that SQLite's integer conversion would make of it.
    EXPECT_EQ(failures, QStringList({QStringLiteral("导入黑名单 [ %1 ] 失败(失败原因:字符长度不符合要求)").arg(QString(32, 'n')),
                                     QStringLiteral("导入黑名单 [ many ] 失败(失败原因:读取注册图片数据失败)"),
                                     QStringLiteral("导入黑名单 [ huge ] 失败(失败原因:读取注册图片数据失败)"),
                                     QStringLiteral("导入黑名单 [ sex ] 失败(失败原因:性别取值 99999 超出范围(0-2))"),
                                     QStringLiteral("导入黑名单 [ province ] 失败(失败原因:省份取值 -5 超出范围(0-255))"),
                                     QStringLiteral("导入黑名单 [ type ] 失败(失败原因:名单类型取值 258 超出范围(0-2))"),
                                     QStringLiteral("导入黑名单 [ level ] 失败(失败原因:等级取值 -1 超出范围(0-3))"),
                                     QStringLiteral("导入黑名单 [ city ] 失败(失败原因:城市取值不是整数)")}));
    EXPECT_EQ(lines.back().text, QStringLiteral("黑名单导入操作结束,共 9 项，成功导入 1 项"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before); // the import never writes the file

    // A file without the picture table is refused.
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db, "DROP TABLE BlacklistPic", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    lines.clear();
    CBlacklistIOUtil again;
    again.m_pfnCallBack = Collect;
    again.m_pUserData = &lines;
    EXPECT_FALSE(again.ImportBlacklist(DevID(1), 33, file));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, QStringLiteral("打开文件 %1 失败，黑名单导入操作结束").arg(file));
}

TEST_F(BlacklistExchange, TheDialogRunsTheExportOnAWorkerAndStaysOpenMeanwhile)
{
    AddWithFace(0, 33, QStringLiteral("周一"), 5);
    AddWithFace(0, 33, QStringLiteral("周二"), 6);
    // The delay of 1500 ms keeps the export busy long enough for the early close below to meet it
    // still running.
    m_emu.FaceServer(0)->SetSearchDelay(1500); // the server takes its time: the work is still running

    CBlacklistIODlg dlg;
    ZOLT_BLIST_FIND_COND cond{};
    cond.lChannel = 33;
    dlg.SetParam(2, DevID(0), 33, &cond);
    // Set beforehand, so no file has to be chosen; the replacing test leaves the path unset and
    // gets a file dialog.
    dlg.m_strFilePath = m_dir.filePath(QStringLiteral("dialog.db"));
    dlg.EnsureInitDialog();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("黑名单导出"));
    // A new QCloseEvent starts out accepted, so finding it not accepted proves that the dialog
    // refused to close.
    QCloseEvent early;
    QCoreApplication::sendEvent(&dlg, &early);
    EXPECT_FALSE(early.isAccepted());
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"黑名单导出操作正在进行中,请稍候..."}));

    // Two persons give 1 + 2 * 2 + 2 = 7 rows. The row count is awaited along with the done flag,
    // so the checks below see the whole list.
    ASSERT_TRUE(livetest::WaitFor([&] { return dlg.IsWorkDone() && dlg.m_nRows == 7; })) << dlg.m_nRows;
    EXPECT_TRUE(livetest::WaitFor([&] { return dlg.m_pProgress->value() == 100; }));
    // Newest first, numbered, with the information icon; the two columns of the detail list.
    EXPECT_EQ(dlg.m_pDetails->horizontalHeaderItem(0)->text(), QStringLiteral("编号"));
    EXPECT_EQ(dlg.m_pDetails->horizontalHeaderItem(1)->text(), QStringLiteral("内容"));
    // Shown, the columns keep their widths: "内容" does not stretch over the list's free width.
    dlg.show();
    // Lets the layout work triggered by show run before the widths are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.m_pDetails->columnWidth(0), 80);
    EXPECT_EQ(dlg.m_pDetails->columnWidth(1), 370);
    EXPECT_EQ(dlg.m_pDetails->rowCount(), 7);
    EXPECT_EQ(dlg.m_pDetails->item(0, 0)->text(), QStringLiteral("7"));
    EXPECT_EQ(dlg.m_pDetails->item(6, 0)->text(), QStringLiteral("1"));
    EXPECT_TRUE(dlg.m_pDetails->item(0, 1)->text().contains(QStringLiteral("导出文件为:")));
    // The user role records which icon a row has: 0 for information, 1 for an error.
    EXPECT_EQ(dlg.m_pDetails->item(0, 0)->data(Qt::UserRole).toInt(), 0);
    EXPECT_FALSE(dlg.m_pDetails->item(0, 0)->icon().isNull());
    // A failed step gets the error icon.
    dlg.AddDetail(100, FALSE, QStringLiteral("失败"));
    EXPECT_EQ(dlg.m_pDetails->item(0, 0)->data(Qt::UserRole).toInt(), 1);
    EXPECT_EQ(dlg.m_pDetails->item(0, 1)->text(), QStringLiteral("失败"));
    QCloseEvent late;
    QCoreApplication::sendEvent(&dlg, &late);
    EXPECT_TRUE(late.isAccepted());
}

// Nobody is there to answer the modal dialogs, so a timer plays the operator: it types the name,
// declines the overwrite question and records what was asked.
TEST_F(BlacklistExchange, AnExportAsksBeforeReplacingTheFileItWrites)
{
    // An exchange file from before; the operator types its name without the extension.
    const QString old = m_dir.filePath(QStringLiteral("名单.db"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    QStringList questions;
    QTimer poll;
    poll.setInterval(10);
    // Fires inside the nested event loops of DoModal, the file dialog and the message box. Each
    // tick deals with one window and returns, since acting on it can change the set of top-level
    // widgets.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* io = qobject_cast<CBlacklistIODlg*>(w); io && io->isVisible() && io->IsWorkDone()) {
                // Keeps the test from hanging in DoModal. This way out may also end in IDCANCEL,
                // so it is the count of questions below that tells the two outcomes apart.
                io->reject();   // an export that went ahead without asking
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                questions << box->text();
                box->done(QMessageBox::No);   // keep the old file
                return;
            }
            if (auto* files = qobject_cast<QFileDialog*>(w); files && !files->property("typed").toBool()) {
                // Marks the file dialog as handled; otherwise every tick, 10 ms apart, would type
                // and accept again.
                files->setProperty("typed", true);
                files->setDirectory(m_dir.path());
                // Typed into the name field: selectFile leaves the field alone while it has the
                // keyboard focus, which it may have by the time the dialog is shown.
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                name->setText(QStringLiteral("名单"));
                // Queued so that this handler returns first. accept() blocks while its question is
                // open, and the timer must be free to fire again to answer it; called directly,
                // the two would wait for each other.
                QMetaObject::invokeMethod(files, [files] {
                    // accept is protected in QFileDialog but public in QDialog; the call is
                    // virtual, so the file dialog's own version still runs.
                    static_cast<QDialog*>(files)->accept(); // the overwrite question runs inside
                    if (files->isVisible())
                        files->reject(); // refused: the export is given up
                }, Qt::QueuedConnection);
                return;
            }
        }
    });
    poll.start();
    CBlacklistIODlg dlg;
    ZOLT_BLIST_FIND_COND cond{};
    cond.lChannel = 33;
    dlg.SetParam(2, DevID(0), 33, &cond);
    // Declining the question gives up the whole export, not just the choice of the file.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    poll.stop();
    ASSERT_EQ(questions.size(), 1);
    // Only 名单 was typed, so the extension must have been added before the check for an existing
    // file; otherwise 名单.db would be overwritten without a question.
    EXPECT_TRUE(questions[0].contains(QStringLiteral("名单.db"))) << questions[0].toStdString();
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("kept"));
}

} // namespace
