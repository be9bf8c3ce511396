/*
 * Copies a device channel's blacklist to a SQLite file and back, one row of personal data and one
 * row of pictures and models per person. Export searches the device, fetches each person's
 * pictures into a shared buffer block and writes both rows. Import checks the file, reads it row
 * by row, fills the same block and adds each person to the device. Both need the block allocated
 * and the file open before the first person. Progress goes out through NotifyState, computed from
 * the shared counters. A person who fails is reported and passed over; the run continues.
 */
#include "BlacklistIOUtil.h"
#include "Device.h"
#include "DeviceManager.h"
#include "PersonCodes.h"
#include "SDKError.h"
#include "xLog.h"
#include <vplat/paths.h>
#include <vplat/text.h>
#include <QFile>
#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

namespace {

// InsertBlacklist writes these columns by name and RegisterBlacklist looks them up by name, so a
// renamed column must change in all three places; their order does not matter to the import.
// BlacklistID is an INTEGER PRIMARY KEY, so SQLite numbers the persons itself when an insert
// leaves it out.
const char* const kCreateInfo =
    "CREATE TABLE [BlacklistInfo] (\t\t                [BlacklistID] INTEGER  PRIMARY KEY NULL,   \t\t                "
    "[GroupNo]           INTEGER      NULL,     \t\t                [Type]              INTEGER      NULL,     \t\t    "
    "            [Level]             INTEGER      NULL,     \t\t                [Name]              VARCHAR(32)  NULL,  "
    "   \t\t                [BirthDate]         VARCHAR(10)  NULL,     \t\t                [Sex]               INTEGER "
    "     NULL,     \t\t                [CertificateType]   INTEGER      NULL,     \t\t                "
    "[CertificateNumber] VARCHAR(32)  NULL,     \t\t                [Remark]            VARCHAR(32)  NULL,     \t\t      "
    "          [NationalityID]     INTEGER      NULL,     \t\t                [ProvinceID]        INTEGER      NULL,     "
    "\t\t                [CityID]            INTEGER      NULL,     \t\t                [CountyID]          INTEGER      "
    "NULL  )";

// BlacklistID must stay the only primary key here: PlainTable refuses a BlacklistPic table keyed
// in any other way when the file is imported.
QString PicTableSql()
{
    QString s = QStringLiteral("CREATE TABLE [BlacklistPic] (      \t\t            [BlacklistID] INTEGER  NOT NULL PRIMARY "
                               "KEY, \t\t            [PicNum] INTEGER    NULL,                    ");
    // Adds the pairs Model1, Pic1 up to Model10, Pic10. A comma follows Pic1 to Pic9 but not
    // Pic10, after which only the closing parenthesis may come.
    for (int i = 1; i <= 10; ++i) {
        s += QStringLiteral("\t\t            [Model%1]   BLOB     NULL,                    ").arg(i);
        s += QStringLiteral("\t\t            [Pic%1]     BLOB     NULL%2").arg(i).arg(i < 10 ? QStringLiteral(",                    ") : QString());
    }
    return s + QStringLiteral(")");
}

// A text field's bytes up to the first NUL (the whole field when it holds none).
QByteArray FieldBytes(const char* f, std::size_t width) { return QByteArray(f, int(strnlen(f, width))); }

// Index of a result column by name (case-insensitive), -1 when the row has none.
int sqlite3_column_index_of(sqlite3_stmt* s, const char* name)
{
    // When two columns share a name, the first one wins. Callers must handle -1 themselves before
    // passing the index to a column function.
    for (int i = 0; i < sqlite3_column_count(s); ++i)
        if (sqlite3_stricmp(sqlite3_column_name(s, i), name) == 0)
            return i;
    return -1;
}

// Finalises its statement at the end of the scope, on early returns too. When the SQL can't be
// prepared, s stays null, which is what callers test, and finalising null does nothing. It must
// not be copied, since both copies would finalise the same statement.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
};

// What one value of an exchange file may take: far above a row of ten pictures and models, far
// below what could tie up the import (a file may make SQLite build any value it defines).
constexpr int kMaxFileValueBytes = 1 << 20;
// Bytes of a file's text shown in a report line (a text longer than its field is refused).
constexpr int kShownTextBytes = 32;

// Whether a table of the file is a plain table whose columns are all stored as they are: no
// virtual table, no generated or hidden column (whose values SQLite would compute on reading).
// keyColumn, when given, must be the table's whole primary key (a person's lookup by it is then
// one seek, not a pass over the table).
bool PlainTable(sqlite3* db, const char* table, const char* keyColumn)
{
    // Virtual tables are also listed with type 'table', so the type alone does not rule them out.
    // The stored SQL does: theirs begins with CREATE VIRTUAL TABLE and fails the 12-character
    // comparison below.
    Stmt sql(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?");
    sqlite3_bind_text(sql.s, 1, table, -1, SQLITE_STATIC);
    if (!sql.s || sqlite3_step(sql.s) != SQLITE_ROW)
        return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(sql.s, 0));
    if (!text || sqlite3_strnicmp(text, "CREATE TABLE", 12) != 0)
        return false;
    Stmt cols(db, "SELECT name,pk,hidden FROM pragma_table_xinfo(?)");
    sqlite3_bind_text(cols.s, 1, table, -1, SQLITE_STATIC);
    if (!cols.s)
        return false;
    // Counts the columns that belong to the primary key. A key made of BlacklistID and a second
    // column gives 2 and is refused, even though the wanted column was found.
    int keys = 0;
    bool keyFound = keyColumn == nullptr;
    int rc;
    while ((rc = sqlite3_step(cols.s)) == SQLITE_ROW) {
        // SQLite reports 0 here only for ordinary columns; hidden and generated ones, stored or
        // virtual, have other values.
        if (sqlite3_column_int(cols.s, 2) != 0)
            return false;
        if (sqlite3_column_int(cols.s, 1) != 0) {
            ++keys;
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(cols.s, 0));
            keyFound = keyFound || (keyColumn && name && sqlite3_stricmp(name, keyColumn) == 0);
        }
    }
    // Requiring SQLITE_DONE matters: a step that fails also ends the loop, and the columns not yet
    // seen would otherwise count as checked.
    return rc == SQLITE_DONE && keyFound && (!keyColumn || keys == 1);
}

} // namespace

// The picture block with its ten picture and ten model buffers, made once per object.
struct CBlacklistIOUtil::Buffers {
    ZOLT_BLIST_PICTURE block{};
    std::array<std::array<BYTE, kPicBufferSize>, ZOLT_MAX_BLIST_PICTURES> pics{};
    std::array<std::array<BYTE, kModelBufferSize>, ZOLT_MAX_BLIST_PICTURES> models{};
    // Slots pointed at the buffers with their capacities (the library reports the lengths in them).
    void Arm()
    {
        // Has to run before every use of the block. The lengths are capacities going in and actual
        // sizes coming out, so without it a 5000-byte picture of one person would leave only 5000
        // bytes of declared room for the next person's.
        block.dwPicNum = 0;
        for (int i = 0; i < ZOLT_MAX_BLIST_PICTURES; ++i) {
            block.struPic[i].pPicBuffer = pics[std::size_t(i)].data();
            block.struPic[i].pModelBuffer = models[std::size_t(i)].data();
            block.struPic[i].dwPicLen = kPicBufferSize;
            block.struPic[i].dwModelLen = kModelBufferSize;
        }
    }
};

CBlacklistIOUtil::CBlacklistIOUtil() = default;

CBlacklistIOUtil::~CBlacklistIOUtil() { CloseFile(); }

void CBlacklistIOUtil::CloseFile()
{
    // SQLite refuses to close a connection that still has unfinalised statements, so each Stmt on
    // this file must have left its scope before this is called.
    if (m_FileDB)
        sqlite3_close(m_FileDB);
    m_FileDB = nullptr;
}

// Reads the error of the connection's latest call, so it must run straight after the call that
// failed, before another SQLite call replaces the code and message. Without a connection it logs
// -1 and an empty message.
void CBlacklistIOUtil::LogDbError(const char* op)
{
    CxLog::GetInstance().Log(QStringLiteral("CBlacklistIOUtil::%1() fail,ErrCode = %2,ErrMsg = %3")
                                 .arg(QString::fromLatin1(op))
                                 .arg(m_FileDB ? sqlite3_errcode(m_FileDB) : -1)
                                 .arg(QString::fromUtf8(m_FileDB ? sqlite3_errmsg(m_FileDB) : "")),
                             LOG_EXCEPTION, __FILE__, op, __LINE__);
}

BOOL CBlacklistIOUtil::InitPicBuffer()
{
    // A second run on the same object reuses the block. GetRegisterPicture, GetBlacklistPic and
    // RegisterBlacklist use it without a null check, so this must have succeeded before them.
    if (m_pPicBlock)
        return TRUE;
    m_pPicBlock.reset(new (std::nothrow) Buffers);
    return m_pPicBlock != nullptr;
}

void CBlacklistIOUtil::UpdateProgress()
{
    // With 3 persons the step is 33.33, giving 33 after the first and 66 after the second. The
    // last is set to 100 by comparing the counters, because the product may fall just short and be
    // cut to 99.
    m_nPercent = m_nProcessed == m_nTotal ? 100 : int(m_nProcessed * m_dStep);
}

// Recomputes the percentage before each callback, so callers only keep m_nProcessed up to date.
// bOk is FALSE for lines that report a failure and TRUE for progress and success lines. Without a
// callback only the percentage changes.
void CBlacklistIOUtil::NotifyState(BOOL bOk, const QString& strText)
{
    UpdateProgress();
    if (m_pfnCallBack)
        m_pfnCallBack(m_nMode, m_nPercent, bOk, strText, m_pUserData);
}

BOOL CBlacklistIOUtil::CreateTable()
{
    if (sqlite3_exec(m_FileDB, kCreateInfo, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_FileDB, PicTableSql().toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        LogDbError("CreateTable");
        return FALSE;
    }
    return TRUE;
}

BOOL CBlacklistIOUtil::CreateBlacklistFile()
{
    CloseFile();
    // The old file has to go first, as NewOnly below fails on an existing one. If it can't be
    // removed, the export therefore stops instead of writing into it.
    if (QFile::exists(m_strFilePath))
        QFile::remove(m_strFilePath);
    // The file carries faces and identities: made the user's alone before SQLite writes to it
    // (its journal takes the same mode).
    {
        // The inner block closes this handle before SQLite opens the path. SQLite takes the empty
        // file as a new database and keeps its access mode.
        QFile file(m_strFilePath);
        if (!vpaths::OpenPrivateFile(file, QIODevice::WriteOnly | QIODevice::NewOnly)) {
            CxLog::GetInstance().Log(QStringLiteral("CBlacklistIOUtil::CreateBlacklistFile() fail,%1").arg(file.errorString()),
                                     LOG_EXCEPTION, __FILE__, "CreateBlacklistFile", __LINE__);
            return FALSE;
        }
    }
    if (sqlite3_open_v2(m_strFilePath.toUtf8().constData(), &m_FileDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // A failed open normally still hands back a connection, which holds the error message and
        // has to be closed. So the message is logged first and the connection closed after it.
        LogDbError("CreateBlacklistFile");
        CloseFile();
        return FALSE;
    }
    sqlite3_busy_timeout(m_FileDB, 60000);
    if (!CreateTable()) {
        CxLog::GetInstance().Log(QStringLiteral("CBlacklistIOUtil::CreateBlacklistFile() fail"), LOG_EXCEPTION, __FILE__,
                                 "CreateBlacklistFile", __LINE__);
        return FALSE;
    }
    return TRUE;
}

BOOL CBlacklistIOUtil::OpenBlacklistFile()
{
    CloseFile();
    // The file is outside input: read only, never created, no other file touched.
    if (sqlite3_open_v2(m_strFilePath.toUtf8().constData(), &m_FileDB, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        LogDbError("OpenBlacklistFile");
        CloseFile();
        return FALSE;
    }
    sqlite3_busy_timeout(m_FileDB, 60000);
    // What reading the file may cost is bounded: no value beyond kMaxFileValueBytes, and nothing
    // the file's schema defines runs with more than plain functions.
    sqlite3_limit(m_FileDB, SQLITE_LIMIT_LENGTH, kMaxFileValueBytes);
    // These settings stand before the first query because preparing that query already reads the
    // file's schema.
    sqlite3_db_config(m_FileDB, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(m_FileDB, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    for (const char* table : {"BlacklistInfo", "BlacklistPic"}) {
        // Counts only entries of type 'table', so a view that carries one of the two names does
        // not pass as the table.
        Stmt s(m_FileDB, "select count(*) from sqlite_master where type='table' and name=?");
        sqlite3_bind_text(s.s, 1, table, -1, SQLITE_STATIC);
        if (!s.s || sqlite3_step(s.s) != SQLITE_ROW || sqlite3_column_int(s.s, 0) == 0) {
            if (!s.s)
                LogDbError("OpenBlacklistFile");
            return FALSE;
        }
    }
    // Only plain tables with stored columns are read.
    if (!PlainTable(m_FileDB, "BlacklistInfo", nullptr) || !PlainTable(m_FileDB, "BlacklistPic", "BlacklistID")) {
        CxLog::GetInstance().Log(QStringLiteral("CBlacklistIOUtil::OpenBlacklistFile() fail,%1 holds a table with "
                                                "computed or hidden columns")
                                     .arg(m_strFilePath),
                                 LOG_EXCEPTION, __FILE__, "OpenBlacklistFile", __LINE__);
        return FALSE;
    }
    return TRUE;
}

// Runs a complete search only to count, because the search hands out one record per call and the
// export needs the total for its percentages. Returns 0 also when the search can't be started,
// which ExportBlacklist then treats like an empty list.
int CBlacklistIOUtil::GetExportBlacklistCount(int nChannel, LONG lLoginID)
{
    m_FindCond.lChannel = nChannel;
    const std::int32_t h = ZOLT_FindBlackList(lLoginID, &m_FindCond);
    if (h == -1)
        return 0;
    int n = 0;
    for (;;) {
        ZOLT_BLIST_RECORD r;
        std::memset(&r, 0, sizeof r);
        const std::int32_t st = ZOLT_FindNextBlackList(h, &r);
        // Waiting means that no record was delivered yet, so it neither counts nor ends the loop.
        // Any other status ends it, and the records counted so far are returned.
        if (st == ZOLT_FIND_SUCCESS)
            ++n;
        else if (st != ZOLT_FIND_WAITING)
            break;
    }
    ZOLT_FindBlackListClose(h);
    return n;
}

int CBlacklistIOUtil::GetImportBlacklistCount()
{
    // A failed query gives 0 as well, so ImportBlacklist ends the run in the same way as for a
    // file without persons.
    Stmt s(m_FileDB, "SELECT COUNT(*) FROM BlacklistInfo;");
    if (!s.s || sqlite3_step(s.s) != SQLITE_ROW) {
        LogDbError("GetImportBlacklistCount");
        return 0;
    }
    return sqlite3_column_int(s.s, 0);
}

// Leaves the person's pictures and models in the shared block, where InsertBlacklistPic picks them
// up. No other picture call may come between the two, since it would overwrite them.
BOOL CBlacklistIOUtil::GetRegisterPicture(LONG lLoginID, DWORD dwRegisterID)
{
    m_pPicBlock->Arm();
    return ZOLT_GetBlackListPicture(lLoginID, dwRegisterID, &m_pPicBlock->block);
}

BOOL CBlacklistIOUtil::InsertBlacklist(const ZOLT_BLIST_RECORD& rec)
{
    // Both rows of a person in one transaction: an interrupted export leaves no half person.
    if (sqlite3_exec(m_FileDB, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        LogDbError("InsertBlacklist");
        return FALSE;
    }
    Stmt s(m_FileDB,
           "INSERT INTO BlacklistInfo(GroupNo,Type,Level,Name,BirthDate,Sex,CertificateType,CertificateNumber,Remark,"
           "NationalityID,ProvinceID,CityID,CountyID) VALUES(:GroupNo,:Type,:Level,:Name,:BirthDate,:Sex,"
           ":CertificateType,:CertificateNumber,:Remark,:NationalityID,:ProvinceID,:CityID,:CountyID)");
    // The text bytes go into the file as the device delivered them, without conversion from GBK.
    // The import copies them back in the same form and converts the name only for its report
    // lines, so a change of encoding here must be matched there.
    const QByteArray name = FieldBytes(rec.sName, sizeof rec.sName), birth = FieldBytes(rec.sBirthDate, sizeof rec.sBirthDate),
                     cert = FieldBytes(rec.sCertificateNumber, sizeof rec.sCertificateNumber),
                     remark = FieldBytes(rec.sRemark, sizeof rec.sRemark);
    // The parameter names must match the SQL above exactly. For an unknown name the index is 0,
    // the bind fails and the column is stored as NULL.
    auto text = [&](const char* param, const QByteArray& v) {
        sqlite3_bind_text(s.s, sqlite3_bind_parameter_index(s.s, param), v.constData(), v.size(), SQLITE_TRANSIENT);
    };
    auto num = [&](const char* param, long long v) {
        sqlite3_bind_int64(s.s, sqlite3_bind_parameter_index(s.s, param), v);
    };
    BOOL ok = s.s != nullptr;
    if (ok) {
        num(":GroupNo", rec.dwGroupNo);
        num(":Type", rec.byListType);
        num(":Level", rec.byLevel);
        text(":Name", name);
        text(":BirthDate", birth);
        num(":Sex", rec.bySex);
        num(":CertificateType", rec.byCertificateType);
        text(":CertificateNumber", cert);
        text(":Remark", remark);
        num(":NationalityID", rec.wNationality);
        num(":ProvinceID", rec.wProvince);
        num(":CityID", rec.wCity);
        num(":CountyID", rec.wCounty);
        ok = sqlite3_step(s.s) == SQLITE_DONE;
    }
    if (!ok)
        LogDbError("InsertBlacklist");
    // Ties the picture row to the person: the row id just assigned is the new BlacklistID, so it
    // has to be read before anything else is inserted. The device's own register ID is not stored.
    ok = ok && InsertBlacklistPic(sqlite3_last_insert_rowid(m_FileDB));
    if (ok && sqlite3_exec(m_FileDB, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return TRUE;
    // Reached when either row or the COMMIT failed. It ends the transaction, without which the
    // next person's BEGIN would fail.
    sqlite3_exec(m_FileDB, "ROLLBACK", nullptr, nullptr, nullptr);
    return FALSE;
}

BOOL CBlacklistIOUtil::InsertBlacklistPic(long long nBlacklistID)
{
    if (!m_pPicBlock)
        return FALSE;
    QString sql = QStringLiteral("INSERT INTO BlacklistPic(BlacklistID,PicNum");
    QString values = QStringLiteral(") VALUES(:BlacklistID,:PicNum");
    // Builds the column list and the value list in step, so both must keep the order Model, then
    // Pic. With BlacklistID and PicNum this makes 22 parameters.
    for (int i = 1; i <= 10; ++i) {
        sql += QStringLiteral(",Model%1,Pic%1").arg(i);
        values += QStringLiteral(",:Model%1,:Pic%1").arg(i);
    }
    Stmt s(m_FileDB, (sql + values + QStringLiteral(")")).toUtf8().constData());
    if (!s.s) {
        LogDbError("InsertBlacklistPic");
        return FALSE;
    }
    const ZOLT_BLIST_PICTURE& b = m_pPicBlock->block;
    // Slots from n on are never bound and become NULL: with 2 pictures, Model1, Pic1, Model2 and
    // Pic2 are written and the other 16 columns stay empty.
    const DWORD n = std::min<DWORD>(b.dwPicNum, ZOLT_MAX_BLIST_PICTURES);
    sqlite3_bind_int64(s.s, sqlite3_bind_parameter_index(s.s, ":BlacklistID"), nBlacklistID);
    sqlite3_bind_int(s.s, sqlite3_bind_parameter_index(s.s, ":PicNum"), int(n));
    for (DWORD i = 0; i < n; ++i) {
        const ZOLT_FACE_PIC_MODEL& slot = b.struPic[i];
        // The library never reports more than the buffers hold; the lengths are bounded anyway.
        const int picLen = int(std::min<DWORD>(slot.dwPicLen, kPicBufferSize));
        const int modelLen = int(std::min<DWORD>(slot.dwModelLen, kModelBufferSize));
        const QByteArray m = QStringLiteral(":Model%1").arg(i + 1).toLatin1(), p = QStringLiteral(":Pic%1").arg(i + 1).toLatin1();
        // SQLITE_STATIC makes SQLite read straight from the block instead of copying, which holds
        // because the block is not changed before the step below and outlives the statement.
        sqlite3_bind_blob(s.s, sqlite3_bind_parameter_index(s.s, m.constData()), m_pPicBlock->models[i].data(), modelLen,
                          SQLITE_STATIC);
        sqlite3_bind_blob(s.s, sqlite3_bind_parameter_index(s.s, p.constData()), m_pPicBlock->pics[i].data(), picLen,
                          SQLITE_STATIC);
    }
    if (sqlite3_step(s.s) != SQLITE_DONE) {
        LogDbError("InsertBlacklistPic");
        return FALSE;
    }
    return TRUE;
}

// Loads one person's pictures from the file into the shared block for RegisterBlacklist. FALSE
// when the person has no picture row or the row breaks a limit; the block may then be partly
// filled and must not be used.
BOOL CBlacklistIOUtil::GetBlacklistPic(long long nBlacklistID)
{
    Stmt s(m_FileDB, "SELECT * FROM BlacklistPic WHERE BlacklistID = ?");
    if (!s.s) {
        LogDbError("GetBlacklistPic");
        return FALSE;
    }
    sqlite3_bind_int64(s.s, 1, nBlacklistID);
    if (sqlite3_step(s.s) != SQLITE_ROW)
        return FALSE;
    // The file is outside input: a picture count outside 0-10, or a picture or model larger than
    // its buffer, makes the person's pictures unreadable.
    const int countCol = sqlite3_column_index_of(s.s, "PicNum");
    // A missing column becomes -1 and is refused, while a NULL count reads as 0 and is accepted as
    // a person without pictures.
    const long long count = countCol < 0 ? -1 : sqlite3_column_int64(s.s, countCol);
    if (count < 0 || count > ZOLT_MAX_BLIST_PICTURES)
        return FALSE;
    ZOLT_BLIST_PICTURE& b = m_pPicBlock->block;
    m_pPicBlock->Arm();
    b.dwPicNum = DWORD(count);
    // Checks all ten slots, not just the first count of them, so an oversized Pic5 refuses the row
    // even when PicNum is 1. The size test has to come before the memcpy calls, which have no
    // limit of their own.
    for (int i = 0; i < ZOLT_MAX_BLIST_PICTURES; ++i) {
        const int mc = sqlite3_column_index_of(s.s, QStringLiteral("Model%1").arg(i + 1).toLatin1().constData());
        const int pc = sqlite3_column_index_of(s.s, QStringLiteral("Pic%1").arg(i + 1).toLatin1().constData());
        const int modelLen = mc < 0 ? 0 : sqlite3_column_bytes(s.s, mc);
        const int picLen = pc < 0 ? 0 : sqlite3_column_bytes(s.s, pc);
        if (picLen > kPicBufferSize || modelLen > kModelBufferSize)
            return FALSE;
        // A picture counts only together with its model. If either is missing, both lengths become
        // 0, but the slot keeps its place and dwPicNum is not lowered.
        if (modelLen > 0 && picLen > 0) {
            std::memcpy(m_pPicBlock->pics[std::size_t(i)].data(), sqlite3_column_blob(s.s, pc), std::size_t(picLen));
            std::memcpy(m_pPicBlock->models[std::size_t(i)].data(), sqlite3_column_blob(s.s, mc), std::size_t(modelLen));
            b.struPic[i].dwPicLen = DWORD(picLen);
            b.struPic[i].dwModelLen = DWORD(modelLen);
        } else {
            b.struPic[i].dwPicLen = 0;
            b.struPic[i].dwModelLen = 0;
        }
    }
    return TRUE;
}

// Adds the file's persons to the device one after another. An unusable person is reported and
// skipped; only a failure to read BlacklistInfo itself returns FALSE.
BOOL CBlacklistIOUtil::RegisterBlacklist(LONG lLoginID, int nChannel)
{
    // This statement stays open for the whole loop while GetBlacklistPic runs its own on the same
    // connection, which SQLite allows.
    Stmt s(m_FileDB, "SELECT * FROM BlacklistInfo ORDER BY BlacklistID;");
    if (!s.s) {
        LogDbError("RegisterBlacklist");
        NotifyState(FALSE, QStringLiteral("读取文件信息失败，黑名单导入操作结束"));
        return FALSE;
    }
    auto col = [&](const char* name) { return sqlite3_column_index_of(s.s, name); };
    // A text's bytes, cut to what any of its uses needs (size tells its whole length).
    auto bytes = [&](const char* name, int* size) {
        const int c = col(name);
        *size = 0;
        if (c < 0 || sqlite3_column_type(s.s, c) == SQLITE_NULL)
            return QByteArray();
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.s, c));
        *size = sqlite3_column_bytes(s.s, c);
        // Copies the bytes, because SQLite's pointer is valid only until the next step. The cut to
        // 32 bytes never shortens an accepted text, since the limits below let through at most 31.
        return QByteArray(p, std::min(*size, kShownTextBytes));
    };
    // A code: NULL is 0; anything but an integer within the code's table refuses the person.
    auto code = [&](const char* name, const vperson::CodeRange& range, long long& value) {
        const int c = col(name);
        const int type = c < 0 ? SQLITE_NULL : sqlite3_column_type(s.s, c);
        value = type == SQLITE_INTEGER ? sqlite3_column_int64(s.s, c) : 0;
        if (type != SQLITE_NULL && type != SQLITE_INTEGER)
            return QStringLiteral("%1取值不是整数").arg(QString::fromUtf8(range.field));
        return vperson::CheckCode(range, value);
    };
    auto num = [&](const char* name) {
        const int c = col(name);
        return c < 0 ? 0LL : sqlite3_column_int64(s.s, c);
    };
    int rc;
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        // Counted on entry, so each continue below leaves the count right. With 4 persons, the
        // lines about the first already show 25 percent and those about the last show 100.
        ++m_nProcessed;
        auto add = std::make_unique<ZOLT_BLIST_ADD_PARAM>();
        std::memset(add.get(), 0, sizeof *add);
        // Must follow the memset, which would clear the size again. The zeroing also leaves unused
        // picture slots empty and puts zeros behind the texts copied in below.
        add->dwSize = sizeof *add;
        int nameLen = 0, birthLen = 0, certLen = 0, remarkLen = 0;
        const QByteArray name = bytes("Name", &nameLen), birth = bytes("BirthDate", &birthLen),
                         cert = bytes("CertificateNumber", &certLen), remark = bytes("Remark", &remarkLen);
        const long long id = num("BlacklistID");
        const QString shown = vtext::FromGbk(name.constData(), std::size_t(name.size()));
        // Compares the lengths in the file, not those of the shortened copies: a name of 31 bytes
        // passes, one of 32 is refused. The memcpy calls below depend on this test, as they check
        // nothing themselves.
        if (nameLen >= 32 || birthLen >= 10 || certLen >= 32 || remarkLen >= 32) {
            NotifyState(FALSE, QStringLiteral("导入黑名单 [ %1 ] 失败(失败原因:字符长度不符合要求)").arg(shown));
            continue;
        }
        long long group = 0, type = 0, level = 0, cert_type = 0, sex = 0, nation = 0, province = 0, city = 0, county = 0;
        QString why;
        // Pairs each column with its permitted range and the variable that receives it. The first
        // code refused ends the loop, so the report names one reason even if several codes are
        // wrong.
        for (auto [column, range, value] : {std::tuple{"GroupNo", &vperson::kGroupNo, &group},
                                            std::tuple{"Type", &vperson::kListType, &type},
                                            std::tuple{"Level", &vperson::kLevel, &level},
                                            std::tuple{"CertificateType", &vperson::kCertType, &cert_type},
                                            std::tuple{"Sex", &vperson::kSex, &sex},
                                            std::tuple{"NationalityID", &vperson::kNationality, &nation},
                                            std::tuple{"ProvinceID", &vperson::kProvince, &province},
                                            std::tuple{"CityID", &vperson::kCity, &city},
                                            std::tuple{"CountyID", &vperson::kCounty, &county}}) {
            why = code(column, *range, *value);
            if (!why.isEmpty())
                break;
        }
        if (!why.isEmpty()) {
            NotifyState(FALSE, QStringLiteral("导入黑名单 [ %1 ] 失败(失败原因:%2)").arg(shown, why));
            continue;
        }
        ZOLT_BLIST_RECORD& r = add->struRecord;
        // The narrowing casts rely on the range checks above. Unchecked, a Type of 257 would turn
        // into 1 in a BYTE and register the person under a different type.
        r.dwGroupNo = DWORD(group);
        r.byListType = BYTE(type);
        r.byLevel = BYTE(level);
        r.byCertificateType = BYTE(cert_type);
        r.bySex = BYTE(sex);
        r.wNationality = WORD(nation);
        r.wProvince = WORD(province);
        r.wCity = WORD(city);
        r.wCounty = WORD(county);
        std::memcpy(r.sName, name.constData(), std::size_t(name.size()));
        std::memcpy(r.sBirthDate, birth.constData(), std::size_t(birth.size()));
        std::memcpy(r.sCertificateNumber, cert.constData(), std::size_t(cert.size()));
        std::memcpy(r.sRemark, remark.constData(), std::size_t(remark.size()));
        NotifyState(TRUE, QStringLiteral("正在导入黑名单 [ %1 ]...").arg(shown));
        if (!GetBlacklistPic(id)) {
            NotifyState(FALSE, QStringLiteral("导入黑名单 [ %1 ] 失败(失败原因:读取注册图片数据失败)").arg(shown));
            continue;
        }
        // The parameter block gets pointers into the shared buffers, not copies. They hold this
        // person's pictures only until the next GetBlacklistPic, so the add call has to come
        // first.
        const ZOLT_BLIST_PICTURE& b = m_pPicBlock->block;
        add->dwPicNum = b.dwPicNum;
        for (DWORD i = 0; i < b.dwPicNum; ++i) {
            add->struPic[i].dwPicLen = b.struPic[i].dwPicLen;
            add->struPic[i].dwModelLen = b.struPic[i].dwModelLen;
            add->struPic[i].pPicBuffer = b.struPic[i].dwPicLen ? b.struPic[i].pPicBuffer : nullptr;
            add->struPic[i].pModelBuffer = b.struPic[i].dwModelLen ? b.struPic[i].pModelBuffer : nullptr;
        }
        if (ZOLT_AddBlackList(lLoginID, nChannel, add.get())) {
            NotifyState(TRUE, QStringLiteral("导入黑名单 [ %1 ] 成功").arg(shown));
            ++m_nSucceeded;
        } else {
            NotifyState(FALSE, QStringLiteral("导入黑名单 [ %1 ] 失败(失败原因:%2)")
                                   .arg(shown, GetSDKErrorText(int(ZOLT_GetLastError()))));
        }
    }
    // The loop also ends when a step fails, for instance on a value above the length limit set at
    // opening. Persons added before that stay on the device and in m_nSucceeded.
    if (rc != SQLITE_DONE) {
        LogDbError("RegisterBlacklist");
        NotifyState(FALSE, QStringLiteral("读取文件信息失败，黑名单导入操作结束"));
        return FALSE;
    }
    return TRUE;
}

BOOL CBlacklistIOUtil::ExportBlacklist(int nChannel, const QString& strDevID, const QString& strFilePath)
{
    CDeviceManager* devs = CDeviceManager::GetInstance();
    if (!devs)
        return FALSE;
    // Set before the first NotifyState, because the callback receives the mode with every line: 2
    // for an export, 1 for an import.
    m_nMode = 2;
    m_strFilePath = strFilePath;
    CDevicePtr dev = devs->GetDeviceByID(strDevID);
    if (!dev) {
        NotifyState(FALSE, QStringLiteral("获取设备信息失败，黑名单导出操作结束"));
        return TRUE;
    }
    if (!InitPicBuffer()) {
        NotifyState(FALSE, QStringLiteral("初始化缓冲区失败，黑名单导出操作结束"));
        return FALSE;
    }
    // Comes before the list is counted, so exporting an empty list still replaces an existing file
    // and leaves one with both tables and no rows.
    if (!CreateBlacklistFile()) {
        NotifyState(FALSE, QStringLiteral("创建文件 %1 失败，黑名单导出操作结束").arg(m_strFilePath));
        return FALSE;
    }
    if (dev->GetLoginID() == -1)
        dev->Login();
    const LONG login = dev->GetLoginID();
    m_FindCond.lChannel = nChannel;
    m_nTotal = GetExportBlacklistCount(nChannel, login);
    if (m_nTotal == 0) {
        NotifyState(TRUE, QStringLiteral("共 0 项黑名单,导出操作结束"));
        return FALSE;
    }
    // Safe from division by zero only because an empty list has returned above. 8 persons give a
    // step of 12.5, shown as 12 after the first.
    m_dStep = 100.0 / m_nTotal;
    NotifyState(TRUE, QStringLiteral("共 %1 条黑名单").arg(m_nTotal));
    // A second search from the start, with the same condition, as the counting pass has used up
    // and closed its own.
    const std::int32_t h = ZOLT_FindBlackList(login, &m_FindCond);
    if (h == -1) {
        NotifyState(FALSE, QStringLiteral("黑名单导出操作失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))));
        return TRUE;
    }
    for (;;) {
        ZOLT_BLIST_RECORD r;
        std::memset(&r, 0, sizeof r);
        const std::int32_t st = ZOLT_FindNextBlackList(h, &r);
        if (st == ZOLT_FIND_WAITING)
            continue;
        // The end of the list and a search error both leave the loop here. The closing line gives
        // total and exported count side by side, so a run cut short shows as a difference between
        // them.
        if (st != ZOLT_FIND_SUCCESS)
            break;
        const QString name = vtext::FromGbkField(r.sName, sizeof r.sName);
        NotifyState(TRUE, QStringLiteral("正在导出黑名单 [ %1 ] ...").arg(name));
        if (!GetRegisterPicture(login, r.dwRegisterID)) {
            NotifyState(FALSE, QStringLiteral("导出黑名单 [ %1 ] 失败(失败原因:获取名单注册图像失败,%2")
                                   .arg(name, GetSDKErrorText(int(ZOLT_GetLastError()))));
        } else if (InsertBlacklist(r)) {
            NotifyState(TRUE, QStringLiteral("导出黑名单 [ %1 ] 成功").arg(name));
            ++m_nSucceeded;
        } else {
            NotifyState(FALSE, QStringLiteral("导出黑名单 [ %1 ] 失败(失败原因:数据写入出错)").arg(name));
        }
        // Counts failed persons too, and only after their lines are sent. Unlike in the import,
        // the lines about the first of 4 persons therefore show 0 percent and those about the last
        // 75.
        ++m_nProcessed;
    }
    ZOLT_FindBlackListClose(h);
    NotifyState(TRUE, QStringLiteral("黑名单导出操作结束,共 %1 项，成功导出 %2 项").arg(m_nTotal).arg(m_nSucceeded));
    NotifyState(TRUE, QStringLiteral("导出文件为: %1").arg(m_strFilePath));
    return TRUE;
}

BOOL CBlacklistIOUtil::ImportBlacklist(const QString& strDevID, int nChannel, const QString& strFilePath)
{
    CDeviceManager* devs = CDeviceManager::GetInstance();
    if (!devs)
        return FALSE;
    m_nMode = 1;
    m_strFilePath = strFilePath;
    CDevicePtr dev = devs->GetDeviceByID(strDevID);
    if (!dev) {
        NotifyState(FALSE, QStringLiteral("获取设备信息失败，黑名单导入操作结束"));
        return TRUE;
    }
    if (!InitPicBuffer()) {
        NotifyState(FALSE, QStringLiteral("初始化缓冲区失败，黑名单导入操作结束"));
        return FALSE;
    }
    if (!OpenBlacklistFile()) {
        NotifyState(FALSE, QStringLiteral("打开文件 %1 失败，黑名单导入操作结束").arg(m_strFilePath));
        return FALSE;
    }
    m_nTotal = GetImportBlacklistCount();
    if (m_nTotal == 0) {
        NotifyState(TRUE, QStringLiteral("共 0 项黑名单,导入操作结束"));
        return FALSE;
    }
    m_dStep = 100.0 / m_nTotal;
    // Logs in only when the device has no session yet, and only after the file has proved readable
    // and not empty. The ID is read again below because the login may have changed it.
    if (dev->GetLoginID() == -1)
        dev->Login();
    // The result is not needed here: RegisterBlacklist has already reported a read failure, and
    // the closing line follows with the persons added up to that point.
    RegisterBlacklist(dev->GetLoginID(), nChannel);
    NotifyState(TRUE, QStringLiteral("黑名单导入操作结束,共 %1 项，成功导入 %2 项").arg(m_nTotal).arg(m_nSucceeded));
    return TRUE;
}
