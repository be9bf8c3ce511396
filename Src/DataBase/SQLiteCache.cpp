/*
 * Keeps the results of face-capture, face-match and blacklist searches in a scratch SQLite
 * database that is deleted and built anew at each open. OpenConnection must succeed first, since
 * it creates the tables the other methods use; a search then clears its table, inserts rows, and
 * the Get methods return them a page at a time for a set of device and channel keys. Face captures
 * sit in a second file attached to the same connection, so clearing them can mean replacing that
 * file. Nearly all statements run inside vdb::Guarded, which is given the value to return on
 * failure.
 */
#include "SQLiteCache.h"
#include "DbCommon.h"
#include "xLog.h"
#include <vplat/paths.h>
#include <vplat/picture.h>
#include <vplat/text.h>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

namespace {

// One minute: how long SQLite keeps retrying on a locked database before the statement fails as
// busy.
constexpr int kBusyTimeoutMs = 60000;

// The face captures found by a face-capture search live in a file of their own, attached to the
// connection under this name: a new search drops the whole file instead of deleting the rows of
// the last one (tens of thousands, each with its picture) one page after the other.
constexpr const char* kFaceSnapFile = "CacheFaceSnap.db";

// The FaceSnapCache prefix puts the table in the attached file, so the database must be attached
// before this runs. IF NOT EXISTS matters because AttachFaceSnap runs the statement at each call,
// also when the table is already there.
const char kCreateFaceSnapAlarm[] =
    "CREATE TABLE IF NOT EXISTS FaceSnapCache.[FaceSnapAlarm] ([AlarmID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    "[DevID] VARCHAR(50) NOT NULL,[ChanIndex] INTEGER NOT NULL,[FacePicID] INTEGER NOT NULL,"
    "[FacePicScore] INTEGER DEFAULT '0' NOT NULL,[AlarmTime] NUMERIC NULL,[FacePicData] BLOB NULL,"
    "[SnapID] INTEGER NOT NULL)";
// Has no IF NOT EXISTS: running it twice would fail, so CreateTable asks TableExists first.
const char kCreateSnapMatchAlarm[] =
    "CREATE TABLE [SnapMatchAlarm] ([AlarmID] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,"
    "[DevID] VARCHAR(50) NULL,[ChanIndex] INTEGER NULL,[Similarity] FLOAT NULL,"
    "[SnapFacePicID] INTEGER NULL,[RegisterID] INTEGER NULL,[GroupNo] INTEGER NULL,"
    "[ListType] INTEGER NULL,[Name] VARCHAR(32) NULL,[BirthDate] VARCHAR(10) NULL,[Sex] INTEGER NULL,"
    "[NativePlace] INTEGER NULL,[CertificateType] INTEGER NULL,[CertificateNumber] VARCHAR(32) NULL,"
    "[BlackListID] INTEGER NULL,[BlackListPicID] INTEGER NULL,[AlarmTime] NUMERIC NULL)";
// GetBlacklist reads these columns by name, so a renamed column must be changed there and in
// InsertBlacklist as well.
const char kCreateBlacklist[] =
    "CREATE TABLE [Blacklist] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT NULL,[Name] VARCHAR(32) NULL,"
    "[Sex] INTEGER NULL,[BirthDate] INTEGER NULL,[CertType] INTEGER NULL,[CertNumber] VARCHAR(32) NULL,"
    "[NativePlace] INTEGER NULL,[Type] INTEGER NULL,[RegisterID] INTEGER NULL,[Remark] VARCHAR(32) NULL,"
    "[Level] INTEGER NULL,[GroupNo] INTEGER NULL,[DevID] VARCHAR(50) NULL,[ChanIndex] INTEGER NULL)";

// "(DevID || ChanIndex) in (:k0,:k1,...)": the keys are bound, never pasted.
std::string KeyList(const CAlarmQueryCond& cond)
{
    // Gives only the inside of the brackets: three keys give ":k0,:k1,:k2". The names must match
    // those BindKeys builds, index for index. No keys give empty text, a case NoQuery stops
    // beforehand.
    std::string out;
    for (std::size_t i = 0; i < cond.m_ChanKeys.size(); ++i) {
        if (i)
            out += ',';
        out += ":k" + std::to_string(i);
    }
    return out;
}

void BindKeys(CSqliteStmt& stmt, const CAlarmQueryCond& cond)
{
    // Each value is the device ID with the channel number joined on, the same text SQL builds with
    // DevID || ChanIndex: device "cam" and channel 4 give "cam4" on both sides. A separator added
    // on one side only would make nothing match.
    for (std::size_t i = 0; i < cond.m_ChanKeys.size(); ++i) {
        const auto& key = cond.m_ChanKeys[i];
        const std::string name = ":k" + std::to_string(i);
        stmt.BindText(name.c_str(), key.first + QString::number(key.second));
    }
}

bool NoQuery(const CAlarmQueryCond& cond)
{
    // Without keys there is nothing to match. A limit below zero must not reach the statement,
    // because SQLite takes a negative LIMIT as no limit at all.
    return cond.m_ChanKeys.empty() || cond.m_nLimit <= 0;
}

// Rows to skip before the page and rows of the page.
std::pair<long long, long long> PageWindow(const CAlarmQueryCond& cond)
{
    // Page numbers start at 1, and anything lower counts as page 1; a negative size becomes 0,
    // which gives an empty page. Page 3 of size 20 gives skip 40 and size 20. The 1LL makes the
    // product 64 bits wide, so a large page number does not overflow an int.
    const long long size = std::max(cond.m_nPageSize, 0);
    const long long skip = (std::max(cond.m_nPageNo, 1) - 1LL) * size;
    return {skip, size};
}

// Runs sql with the channel keys, the time window when timed, and the row limit of cond bound.
CSqliteQuery QueryByKeys(CSqliteDb& db, const std::string& sql, const CAlarmQueryCond& cond, bool timed)
{
    // The caller's timed flag has to agree with its SQL: true when the text holds :Start and :End,
    // false when it does not, as for the blacklist.
    CSqliteStmt stmt = db.Prepare(sql.c_str());
    BindKeys(stmt, cond);
    if (timed) {
        stmt.Bind(":Start", cond.m_dtStart);
        stmt.Bind(":End", cond.m_dtEnd);
    }
    // The limit caps the whole result, not the page. With a limit of 50 and pages of 20, page 3
    // covers rows 40 to 59 but gets only rows 40 to 49.
    stmt.Bind(":Limit", cond.m_nLimit);
    return stmt.ExecQuery();
}

// Calls fn with q at each of its rows that lies on the page cond asks for.
template <typename Fn>
void ForEachPageRow(CSqliteQuery& q, const CAlarmQueryCond& cond, Fn&& fn)
{
    auto [skip, size] = PageWindow(cond);
    // Rows before the page are stepped over without calling fn, so no item is made and no picture
    // decoded for them. The loop ends at the last row of the page or of the result, whichever
    // comes first; a page past the end calls fn not once.
    for (long long row = 0; !q.Eof() && row < skip + size; q.NextRow(), ++row) {
        if (row < skip)
            continue;
        fn(q);
    }
}

template <typename T>
void ClearItems(std::vector<T*>& items)
{
    // The vector owns its items through raw pointers, so they are deleted before the vector
    // forgets them. Pointers a caller copied from an earlier result are dead after this.
    for (T* p : items)
        delete p;
    items.clear();
}

} // namespace

CSQLiteCache::CSQLiteCache() = default;

CSQLiteCache::~CSQLiteCache()
{
    // Only the exported pictures are removed here. The database files stay on disk until the next
    // OpenConnection drops them.
    m_DB.Close();
    // The face pictures written for a look are not left behind the run.
    for (const QString& path : std::as_const(m_facePicFiles))
        QFile::remove(path);
}

BOOL CSQLiteCache::OpenConnection()
{
    const QString path = vpaths::Join(vpaths::DataDir(), QStringLiteral("CacheData.db"));
    try {
        // A second open must let go of the file first: some platforms refuse to delete a file that
        // is still open.
        m_DB.Close();
        // A scratch store: the results of the previous run are dropped.
        QFile::remove(path);
        // A journal left by a run that ended early belongs to the deleted file and must not lie
        // beside the new one.
        QFile::remove(path + QStringLiteral("-journal"));
        // The result of remove is no use as a test, since it is also false when there was no file,
        // as on a first run. Only a file that still exists is a failure: its old rows would show
        // up as new results.
        if (QFile::exists(path)) {
            XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteCache::OpenConnection() fail,cannot delete %1").arg(path));
            return FALSE;
        }
        // Serialized: a worker that is still ending may use the connection while another window
        // reads or fills another table of it.
        m_DB.Open(path, CSqliteDb::ReadWriteCreate, true);
        m_DB.SetBusyTimeout(kBusyTimeoutMs);
        // Rebuilt at every start: nothing in it is worth a sync to the disk, and its rollback
        // journal may stay in memory.
        m_DB.ExecDML("PRAGMA synchronous=OFF;");
        m_DB.ExecQuery("PRAGMA journal_mode=MEMORY;");
    } catch (const CSqliteError& e) {
        // Closing here keeps a half-prepared connection from being used after a failed open.
        VDB_LOG_FAIL("CSQLiteCache::OpenConnection", e);
        m_DB.Close();
        return FALSE;
    }
    if (!CreateTable()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteCache::CreateTable() fail"));
        return FALSE;
    }
    return TRUE;
}

BOOL CSQLiteCache::CreateTable()
{
    // On a fresh connection nothing is attached, so the capture file is replaced. If the method
    // runs again on the same connection, the file is attached already and keeps its rows; only the
    // table and index are made sure of.
    return vdb::Guarded("CSQLiteCache::CreateTable", FALSE, [&] {
        // Not attached yet at the open: the last run's face captures go.
        if (FaceSnapAttached())
            AttachFaceSnap();
        else
            AttachNewFaceSnap();
        // The checks let the method run again on a connection that already has its tables.
        if (!m_DB.TableExists("SnapMatchAlarm"))
            m_DB.ExecDML(kCreateSnapMatchAlarm);
        if (!m_DB.TableExists("Blacklist"))
            m_DB.ExecDML(kCreateBlacklist);
        // Pages are read newest first (see AttachFaceSnap).
        m_DB.ExecDML("CREATE INDEX IF NOT EXISTS [SnapMatchAlarm_Time] ON [SnapMatchAlarm] ([AlarmTime]);");
        return TRUE;
    });
}

BOOL CSQLiteCache::BeginTransaction()
{
    // BEGIN does not nest: a second one before EndTransaction fails. While the transaction is
    // open, ClearFaceSnapAlarm deletes rows instead of replacing the file.
    return vdb::Guarded("CSQLiteCache::BeginTransaction", FALSE, [&] {
        m_DB.ExecDML("BEGIN TRANSACTION;");
        return TRUE;
    });
}

BOOL CSQLiteCache::EndTransaction()
{
    try {
        m_DB.ExecDML("COMMIT TRANSACTION;");
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteCache::EndTransaction", e);
        // A failed commit can leave the transaction open, and the next BEGIN would then fail. The
        // rollback ends it, at the price of the rows written since BeginTransaction.
        m_DB.Rollback();
    }
    return FALSE;
}

BOOL CSQLiteCache::BeginBatch()
{
    // A savepoint, unlike BEGIN, also works inside an open transaction, so a batch can be undone
    // without losing what came before it. Outside a transaction it starts one itself. Each
    // BeginBatch needs one EndBatch.
    return vdb::Guarded("CSQLiteCache::BeginBatch", FALSE, [&] {
        m_DB.ExecDML("SAVEPOINT CacheBatch;");
        return TRUE;
    });
}

BOOL CSQLiteCache::EndBatch(BOOL bKeep)
{
    return vdb::Guarded("CSQLiteCache::EndBatch", FALSE, [&] {
        // ROLLBACK TO undoes the changes but leaves the savepoint in place, so RELEASE has to
        // follow in both cases. When the savepoint is the outermost one, RELEASE also commits.
        if (!bKeep)
            m_DB.ExecDML("ROLLBACK TO SAVEPOINT CacheBatch;");
        m_DB.ExecDML("RELEASE SAVEPOINT CacheBatch;");
        return TRUE;
    });
}

QString CSQLiteCache::FaceSnapPath()
{
    return vpaths::Join(vpaths::DataDir(), QString::fromLatin1(kFaceSnapFile));
}

bool CSQLiteCache::FaceSnapAttached()
{
    // Asks the connection itself instead of keeping a flag, so the answer stays right after an
    // attach or detach that failed halfway through a method.
    return m_DB.ExecScalar("SELECT count(*) FROM pragma_database_list WHERE name = 'FaceSnapCache';") != 0;
}

void CSQLiteCache::AttachFaceSnap()
{
    if (!FaceSnapAttached()) {
        // The file holds the captures found (faces): it is the user's alone before SQLite writes
        // to it (an empty file is an empty database; an existing one is kept as it is).
        QFile file(FaceSnapPath());
        // Append mode creates a missing file without emptying an existing one. This has to come
        // before ATTACH, which would otherwise create the file itself with default permissions.
        if (vpaths::OpenPrivateFile(file, QIODevice::WriteOnly | QIODevice::Append))
            file.close();
        // The path is bound, never pasted into the statement.
        CSqliteStmt attach = m_DB.Prepare("ATTACH DATABASE :Path AS FaceSnapCache;");
        // SQLite expects file names in UTF-8, whatever the local encoding is.
        attach.Bind(":Path", FaceSnapPath().toUtf8().toStdString());
        attach.ExecDML();
        // The synchronous setting belongs to each database, so the one made for the main file does
        // not cover this one.
        m_DB.ExecDML("PRAGMA FaceSnapCache.synchronous=OFF;");
        m_DB.ExecQuery("PRAGMA FaceSnapCache.journal_mode=MEMORY;");
    }
    // Outside the if on purpose: an attached database may still lack its table or index when an
    // earlier call failed after the attach.
    m_DB.ExecDML(kCreateFaceSnapAlarm);
    // Pages are read newest first: the time order comes from an index, so a page stops after its
    // rows instead of sorting every row with its picture.
    m_DB.ExecDML("CREATE INDEX IF NOT EXISTS FaceSnapCache.[FaceSnapAlarm_Time] ON [FaceSnapAlarm] ([AlarmTime]);");
}

void CSQLiteCache::AttachNewFaceSnap()
{
    const QString path = FaceSnapPath();
    // True also when there was no file to begin with. The database must be detached when this
    // method is called: AttachFaceSnap skips the attach for one already in the list, and the new
    // file would not be opened.
    const bool removed = QFile::remove(path) || !QFile::exists(path);
    AttachFaceSnap();
    // A file that could not be removed holds the rows of the last search: they go one by one.
    if (!removed)
        m_DB.ExecDML("DELETE FROM FaceSnapCache.FaceSnapAlarm;");
}

BOOL CSQLiteCache::ClearFaceSnapAlarm()
{
    return vdb::Guarded("CSQLiteCache::ClearFaceSnapAlarm", FALSE, [&] {
        // The whole file goes. Within a transaction (no database can be attached then), or while
        // a read of the table is under way, the rows are deleted instead.
        // (When an earlier attach failed, it is attached anew here.)
        bool bDetached = !FaceSnapAttached();
        if (!bDetached && !m_DB.InTransaction()) {
            try {
                // SQLite refuses to detach a database that is in use. The error is swallowed
                // because the row delete below does the same job more slowly.
                m_DB.ExecDML("DETACH DATABASE FaceSnapCache;");
                bDetached = true;
            } catch (const CSqliteError&) {
            }
        }
        if (!bDetached) {
            // The two ways differ in numbering: after a delete AUTOINCREMENT goes on counting,
            // while a new file starts again at 1. An AlarmID kept from an earlier search can
            // therefore name another capture after a clear.
            m_DB.ExecDML("DELETE FROM FaceSnapCache.FaceSnapAlarm;");
            return TRUE;
        }
        AttachNewFaceSnap();
        return TRUE;
    });
}

BOOL CSQLiteCache::ClearSnapMatchAlarm()
{
    return vdb::Guarded("CSQLiteCache::ClearSnapMatchAlarm", FALSE, [&] {
        m_DB.ExecDML("DELETE FROM SnapMatchAlarm;");
        return TRUE;
    });
}

BOOL CSQLiteCache::ClearBlacklist()
{
    return vdb::Guarded("CSQLiteCache::ClearBlacklist", FALSE, [&] {
        m_DB.ExecDML("DELETE FROM Blacklist;");
        return TRUE;
    });
}

BOOL CSQLiteCache::InsertSnapShotAlarm(const CCapturePicRecord* pRecord, const QString& strDevID, int nChanIndex)
{
    if (!pRecord)
        return FALSE;
    return vdb::Guarded("CSQLiteCache::InsertSnapShotAlarm", FALSE, [&] {
        // The table name needs no prefix: no table of that name exists in the main database, so
        // SQLite finds the attached one.
        CSqliteStmt stmt = m_DB.PrepareCached(
            "INSERT INTO FaceSnapAlarm(DevID,ChanIndex,FacePicID,FacePicScore,AlarmTime,FacePicData,SnapID) "
            "VALUES(:DevID,:ChanIndex,:FacePicID,:FacePicScore,:AlarmTime,:FacePicData,:SnapID);");
        stmt.BindText(":DevID", strDevID);
        stmt.Bind(":ChanIndex", nChanIndex);
        stmt.Bind(":FacePicID", pRecord->m_nFacePicID);
        stmt.Bind(":FacePicScore", pRecord->m_nFacePicScore);
        stmt.Bind(":AlarmTime", pRecord->m_dtAlarmTime);
        // Without picture data the length is forced to 0, so a leftover m_nPicLen is not used with
        // a null pointer. The row is still stored, and the readers treat it as having no picture.
        stmt.BindBlob(":FacePicData", pRecord->m_pPicData, pRecord->m_pPicData ? pRecord->m_nPicLen : 0);
        stmt.Bind(":SnapID", pRecord->m_nSnapID);
        stmt.ExecDML();
        return TRUE;
    });
}

BOOL CSQLiteCache::InsertSnapMatchAlarm(const CMatchAlarmRecord* pAlarm, const QString& strDevID, int nChanIndex)
{
    // Records of other alarm types are turned away with FALSE, before the database is touched.
    if (!pAlarm || pAlarm->m_nType != ALARM_SNAP_MATCH)
        return FALSE;
    return vdb::Guarded("CSQLiteCache::InsertSnapMatchAlarm", FALSE, [&] {
        CSqliteStmt stmt = m_DB.Prepare(
            "INSERT INTO SnapMatchAlarm(DevID,ChanIndex,Similarity,SnapFacePicID,RegisterID,GroupNo,ListType,"
            "Name,BirthDate,Sex,NativePlace,CertificateType,CertificateNumber,AlarmTime,BlackListPicID,BlackListID) "
            "VALUES(:DevID,:ChanIndex,:Similarity,:SnapFacePicID,:RegisterID,:GroupNo,:ListType,:Name,:BirthDate,"
            ":Sex,:NativePlace,:CertificateType,:CertificateNumber,:AlarmTime,:BlackListPicID,:BlackListID);");
        vdb::BindMatchAlarm(stmt, *pAlarm, strDevID, nChanIndex);
        // Widened to 64 bits so that a DWORD above 2147483647 stays positive: 3000000000 is stored
        // as such. The readers fetch these columns with GetInt64 and cast back.
        stmt.Bind(":BlackListPicID", std::int64_t(pAlarm->m_dwBlackListPicID));
        stmt.Bind(":BlackListID", std::int64_t(pAlarm->m_dwBlackListID));
        stmt.ExecDML();
        return TRUE;
    });
}

BOOL CSQLiteCache::InsertBlacklist(const CBlacklistItem* pItem, const QString& strDevID, int nChanIndex)
{
    if (!pItem)
        return FALSE;
    return vdb::Guarded("CSQLiteCache::InsertBlacklist", FALSE, [&] {
        CSqliteStmt stmt = m_DB.Prepare(
            "INSERT INTO Blacklist(Name,Sex,BirthDate,CertType,CertNumber,NativePlace,Type,RegisterID,Remark,"
            "Level,GroupNo,DevID,ChanIndex) VALUES(:Name,:Sex,:BirthDate,:CertType,:CertNumber,:NativePlace,"
            ":Type,:RegisterID,:Remark,:Level,:GroupNo,:DevID,:ChanIndex);");
        // The text fields are fixed arrays, so their size goes along to bound the read. The bytes
        // are stored as they are and not turned into a QString; GetBlacklist copies them back with
        // CopyGbkField.
        stmt.Bind(":Name", vdb::FieldBytes(pItem->Name, sizeof(pItem->Name)));
        stmt.Bind(":Sex", int(pItem->Sex));
        stmt.Bind(":BirthDate", pItem->BirthDate);
        stmt.Bind(":CertType", int(pItem->CertType));
        stmt.Bind(":CertNumber", vdb::FieldBytes(pItem->CertNumber, sizeof(pItem->CertNumber)));
        stmt.Bind(":NativePlace", pItem->NativePlace);
        stmt.Bind(":Type", int(pItem->Type));
        stmt.Bind(":RegisterID", pItem->RegisterID);
        stmt.Bind(":Remark", vdb::FieldBytes(pItem->Remark, sizeof(pItem->Remark)));
        stmt.Bind(":Level", int(pItem->Level));
        stmt.Bind(":GroupNo", pItem->GroupNo);
        // Device and channel come from the arguments, not from the item's own DevID and ChanIndex,
        // and they are what GetBlacklist later matches on.
        stmt.BindText(":DevID", strDevID);
        stmt.Bind(":ChanIndex", nChanIndex);
        stmt.ExecDML();
        return TRUE;
    });
}

BOOL CSQLiteCache::GetFaceSnapAlarm(const CAlarmQueryCond& cond, std::vector<CFaceSnapItem*>& items,
                                    QList<QImage>* pImageList, int nThumbWidth, int nThumbHeight)
{
    // Old results go before any check, so a condition without keys or limit returns TRUE with both
    // lists empty. The caller owns the new items. If reading fails partway, those read so far stay
    // in the list.
    ClearItems(items);
    if (pImageList)
        pImageList->clear();
    if (NoQuery(cond))
        return TRUE;
    return vdb::Guarded("CSQLiteCache::GetFaceSnapAlarm", FALSE, [&] {
        // The lambda reads columns by position, so the order of this list and the numbers below
        // must change together. BETWEEN includes both ends of the time window.
        const std::string sql =
            "SELECT AlarmID,DevID,ChanIndex,FacePicID,FacePicData,AlarmTime,SnapID FROM FaceSnapAlarm "
            "WHERE (DevID || ChanIndex) in (" + KeyList(cond) + ") AND AlarmTime BETWEEN :Start and :End "
            "ORDER BY AlarmTime DESC LIMIT :Limit;";
        CSqliteQuery q = QueryByKeys(m_DB, sql, cond, true);
        ForEachPageRow(q, cond, [&](const CSqliteQuery& row) {
            auto* item = new CFaceSnapItem;
            item->m_nAlarmID = row.GetInt(0);
            item->m_strDevID = row.GetText(1);
            item->m_nChanIndex = row.GetInt(2);
            item->m_nFacePicID = row.GetInt(3);
            item->m_dtAlarmTime = row.GetFloat(5);
            item->m_nSnapID = row.GetInt(6);
            // Without an image list the picture is not even fetched from the row, which keeps a
            // plain listing cheap.
            if (pImageList) {
                int len = 0;
                const unsigned char* data = row.GetBlob(4, len);
                const QImage pic = data && len > 0 ? vpic::Decode(data, std::size_t(len)) : QImage();
                if (!pic.isNull() && nThumbWidth > 0 && nThumbHeight > 0) {
                    pImageList->append(vpic::Thumbnail(pic, nThumbWidth, nThumbHeight));
                    // The index points into the image list, not the item list, as rows without a
                    // usable picture add no image. If the first row has none and the second has
                    // one, the second item gets index 0; the first keeps the value it was created
                    // with.
                    item->m_nImageIndex = pImageList->size() - 1;
                }
            }
            items.push_back(item);
        });
        return TRUE;
    }, "CSQLiteCache::GetFaceSnapAlarm() faill");
}

BOOL CSQLiteCache::GetSnapMatchAlarm(const CAlarmQueryCond& cond, std::vector<CSnapMatchAlarmItem*>& items)
{
    ClearItems(items);
    if (NoQuery(cond))
        return TRUE;
    return vdb::Guarded("CSQLiteCache::GetSnapMatchAlarm", FALSE, [&] {
        // The columns are read by position here too: a column added in the middle shifts the
        // numbers after it.
        const std::string sql =
            "SELECT AlarmID,DevID,ChanIndex,Similarity,Name,Sex,CertificateType,CertificateNumber,NativePlace,"
            "AlarmTime,SnapFacePicID,BlackListPicID,BlackListID FROM SnapMatchAlarm "
            "WHERE (DevID || ChanIndex) in (" + KeyList(cond) + ") AND AlarmTime BETWEEN :Start and :End "
            "ORDER BY AlarmTime DESC LIMIT :Limit";
        CSqliteQuery q = QueryByKeys(m_DB, sql, cond, true);
        ForEachPageRow(q, cond, [&](const CSqliteQuery& row) {
            auto* item = new CSnapMatchAlarmItem;
            item->m_nAlarmID = row.GetInt(0);
            item->m_strDevID = row.GetText(1);
            item->m_nChanIndex = row.GetInt(2);
            item->m_fSimilarity = float(row.GetFloat(3));
            item->m_strName = row.GetText(4);
            item->m_bySex = BYTE(row.GetInt(5));
            item->m_byCertificateType = BYTE(row.GetInt(6));
            item->m_strCertificateNumber = row.GetText(7);
            item->m_nNativePlace = row.GetInt(8);
            item->m_dtAlarmTime = row.GetFloat(9);
            item->m_dwSnapFacePicID = DWORD(row.GetInt64(10));
            item->m_dwBlackListPicID = DWORD(row.GetInt64(11));
            item->m_dwBlackListID = DWORD(row.GetInt64(12));
            items.push_back(item);
        });
        return TRUE;
    }, "CSQLiteCache::GetSnapMatchAlarm() fail");
}

BOOL CSQLiteCache::GetBlacklist(const CAlarmQueryCond& cond, std::vector<CBlacklistItem*>& items)
{
    ClearItems(items);
    if (NoQuery(cond))
        return TRUE;
    return vdb::Guarded("CSQLiteCache::GetBlacklist", FALSE, [&] {
        // No time window, hence the false passed as timed. Ordering by ID gives the rows in the
        // order they were inserted. With SELECT * the columns are read by name, so their place in
        // the table does not matter.
        const std::string sql = "SELECT * FROM Blacklist WHERE (DevID || ChanIndex) in (" + KeyList(cond)
                                + ") ORDER BY ID ASC LIMIT :Limit";
        CSqliteQuery q = QueryByKeys(m_DB, sql, cond, false);
        ForEachPageRow(q, cond, [&](const CSqliteQuery& row) {
            auto* item = new CBlacklistItem;
            // Fetched as raw bytes, not as QString, because the item holds fixed byte arrays; the
            // destination size bounds each copy.
            const std::string devId = row.GetString("DevID");
            vtext::CopyGbkField(item->DevID, sizeof(item->DevID), devId.data(), devId.size());
            item->ChanIndex = row.GetInt("ChanIndex");
            item->Type = BYTE(row.GetInt("Type"));
            item->Sex = BYTE(row.GetInt("Sex"));
            item->CertType = BYTE(row.GetInt("CertType"));
            item->Level = BYTE(row.GetInt("Level"));
            item->BirthDate = row.GetInt("BirthDate");
            const std::string name = row.GetString("Name");
            vtext::CopyGbkField(item->Name, sizeof(item->Name), name.data(), name.size());
            const std::string cert = row.GetString("CertNumber");
            vtext::CopyGbkField(item->CertNumber, sizeof(item->CertNumber), cert.data(), cert.size());
            const std::string remark = row.GetString("Remark");
            vtext::CopyGbkField(item->Remark, sizeof(item->Remark), remark.data(), remark.size());
            item->NativePlace = row.GetInt("NativePlace");
            item->RegisterID = row.GetInt("RegisterID");
            item->GroupNo = row.GetInt("GroupNo");
            items.push_back(item);
        });
        return TRUE;
    }, "CSQLiteCache::GetBlacklist() fail");
}

BOOL CSQLiteCache::GetSnapMatchAlarmByID(int nAlarmID, CMatchAlarmRecord* pAlarm)
{
    if (!pAlarm)
        return FALSE;
    return vdb::Guarded("CSQLiteCache::GetSnapMatchAlarmByID", FALSE, [&] {
        // The ID is formatted with %d, so nothing but a number can enter the statement.
        CSqliteQuery q = m_DB.ExecQuery(vdb::Fmt("SELECT * FROM SnapMatchAlarm WHERE AlarmID = %d", nAlarmID).c_str());
        // When no row has this ID the caller's record is left unchanged.
        if (q.Eof())
            return FALSE;
        vdb::ReadMatchAlarm(q, *pAlarm);
        pAlarm->m_dwBlackListID = DWORD(q.GetInt64("BlackListID"));
        pAlarm->m_dwBlackListPicID = DWORD(q.GetInt64("BlackListPicID"));
        // The cache keeps no pictures: a reused node must not show an earlier record's.
        pAlarm->m_SnapPic.m_nLength = 0;
        pAlarm->m_BlackListPic.m_nLength = 0;
        return TRUE;
    }, "CSQLiteCache::GetSnapMatchAlarmByID() Exception");
}

QString CSQLiteCache::GetTempFolder()
{
    QString folder = vpaths::TempDir();
    // Falls back to the data folder when there is no temporary folder or it cannot be made.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = vpaths::DataDir();
    // Trailing slashes go, but a lone "/" stays: "/tmp//" becomes "/tmp", while the root does not
    // shrink to empty text.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString CSQLiteCache::GetSnapFacePicFileByID(int nAlarmID)
{
    return vdb::Guarded("CSQLiteCache::GetSnapFacePicFileByID", QString(), [&] {
        CSqliteQuery q = m_DB.ExecQuery(
            vdb::Fmt("SELECT FacePicData FROM FaceSnapAlarm WHERE AlarmID = %d;", nAlarmID).c_str());
        if (q.Eof())
            return QString();
        int len = 0;
        const unsigned char* data = q.GetBlob(0, len);
        // A capture stored without a picture gives the same empty text as an unknown ID.
        if (!data || len <= 0)
            return QString();
        const QString folder = GetTempFolder();
        if (folder.isEmpty())
            return QString();   // no folder to write to: never a file relative to the working folder
        // The name is fixed, so each call replaces the picture of the one before; a returned path
        // shows the latest capture asked for.
        const QString path = vpaths::Join(folder, QStringLiteral("snapface.jpg"));
        // QSaveFile writes to a temporary file and puts it in place at commit. After a short write
        // or a failed commit the earlier picture stays whole, and the caller gets empty text.
        QSaveFile file(path);
        if (!vpaths::OpenPrivateFile(file, QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(data), len) != len || !file.commit())
            return QString();
        // Each path is noted once for the destructor to remove. A list is needed because the
        // folder can differ between calls, when GetTempFolder falls back.
        if (!m_facePicFiles.contains(path))
            m_facePicFiles.append(path);
        return path;
    }, "CSQLiteCache::GetSnapFacePicFileByID() faill");
}
