/*
 * Answers the requests of a face analysis server from lists in memory: registered persons,
 * captures, matches, analysed pictures and open searches. CFaceServer::Handle sends a command
 * either to PictureWork, which takes the main lock just for shared data, or to Impl::Handle, which
 * runs wholly under it. A search stores its hits and FindNext hands them out in batches. Persons
 * are also written to an SQLite state file if one is set, and Open has to load it before persons
 * are seeded or added. The module at the end queues picture work for worker threads and answers
 * other commands at once.
 */
#include "faceserver.h"
#include "emulator.h"
#include "faceanalysis.h"
#include "module.h"
#include "pictures.h"
#include "telvane_face_wire.h"
#include "telvane_wire.h"
#include "video.h"

#include <vplat/text.h>

#include <QDateTime>
#include <QImage>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <string_view>
#include <unordered_map>

namespace vemu {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tvwire::NowMs;

constexpr std::size_t kMaxPersons = 200000;
// When a further search is opened, the one used longest ago is dropped.
constexpr std::size_t kMaxSearches = 64;
constexpr std::size_t kMaxAnalysed = 32;           // pictures whose faces stay referable
constexpr std::size_t kMaxAnalysedBytes = 4u << 20; // larger ones keep only their faces
constexpr int kMinFaceWidth = 16;                   // smaller faces cannot be registered
constexpr int kMatchThreshold = 86;                 // a listed person this alike (percent) is a match;
                                                    // other synthetic persons stay below it

// A face picture with its descriptor (shared by the history entries that show it).
struct Face {
    Bytes jpeg;
    CFaceDescriptor descriptor{};
};
using FacePtr = std::shared_ptr<const Face>;
using PicturePtr = std::shared_ptr<const Bytes>;

// One entry of the capture history, stored under its id; a match made from the same capture uses
// the same number.
struct Capture {
    std::uint32_t id = 0;
    int channel = 0;
    std::int64_t timeMs = 0;
    FacePtr face; // null: the capture came without a face picture that could be used
    PicturePtr background;
};

// One entry of the match history, stored under snapId. It holds its own copy of the person's data,
// so a later edit or deletion of the person does not change it.
struct Match {
    std::uint32_t snapId = 0;
    int channel = 0;
    std::int64_t timeMs = 0;
    // A fraction, not a percentage: ListedMatch and SynthMatch write 0.86 for 86 percent.
    float similarity = 0;
    std::uint32_t registerId = 0;
    std::uint32_t group = 0;
    std::uint8_t listType = 0;
    ZOLT_PERSON_INFO person{};
    std::uint32_t blacklistPicId = 0;
    FacePtr snap;
    PicturePtr blacklistPicture;
    PicturePtr background;
};

struct Person {
    int channel = 0;
    // Its dwRegisterID equals the key in Impl::persons; AddPerson, Open and the update all keep it
    // so.
    ZOLT_BLIST_RECORD record{};
    // The order matters: ListedMatch compares with the first picture's model and puts the first
    // picture in the alarm. The index is stored in the state file.
    std::vector<std::pair<Bytes, Bytes>> pictures; // picture, model
};

struct Analysed {
    PicturePtr picture;            // null when larger than kMaxAnalysedBytes
    std::vector<CFoundFace> faces; // face id = index + 1
    // Parallel to faces, one crop for each. A crop is empty when it could not be made small
    // enough.
    std::vector<Bytes> crops;
};

enum class Kind { Blacklist, Match, Snap };

// Only the id is kept, so the record is built from the entry as it is at the time of FindNext. The
// similarity is 0 except in searches by face.
struct Hit {
    std::uint32_t id;
    int similarity;
};

// The hits are fixed when the search is opened; next is the index of the first one not yet handed
// out. readyAt and lastUse are on the clock of NowMs, not times of day.
struct Search {
    Kind kind = Kind::Blacklist;
    std::vector<Hit> hits;
    std::size_t next = 0;
    std::int64_t readyAt = 0;
    std::int64_t lastUse = 0;
};

std::int64_t PackedToMs(std::uint32_t t)
{
    // Bits from the top: 6 for the year since 2000, 4 month, 5 day, 5 hour, 6 minute, 6 second. A
    // top value of 24 means 2024, and 2063 is the last year that fits.
    return LocalTimeMs(int(t >> 26) + 2000, int(t >> 22 & 0xF), int(t >> 17 & 0x1F), int(t >> 12 & 0x1F),
                       int(t >> 6 & 0x3F), int(t & 0x3F));
}

std::uint32_t MsToPacked(std::int64_t ms)
{
    // Converts through local time, like PackedToMs. Milliseconds are lost, so going there and back
    // gives the start of the second.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return ZOLT_PackTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                         t.time().second());
}

ZOLT_TIME MsToTime(std::int64_t ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return ZOLT_TIME{t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                     t.time().second()};
}

// A time of a condition; -1 when not valid (no bound).
std::int64_t TimeMs(const ZOLT_TIME& t)
{
    return LocalTimeMs(t.dwYear, t.dwMonth, t.dwDay, t.dwHour, t.dwMinute, t.dwSecond);
}

void Put32(Bytes& v, std::uint32_t x)
{
    std::uint8_t b[4];
    tvwire::PutU32(b, x);
    v.insert(v.end(), b, b + 4);
}

void PutBytes(Bytes& v, const Bytes& b) { v.insert(v.end(), b.begin(), b.end()); }

// Appends the record's memory as it stands, so T must be a plain struct without pointers, laid out
// as the receiver reads it.
template <class T>
void PutRecord(Bytes& v, const T& rec)
{
    auto* p = reinterpret_cast<const std::uint8_t*>(&rec);
    v.insert(v.end(), p, p + sizeof rec);
}

// Text fields: bytes up to the first NUL within the width.
std::string_view Field(const char* p, std::size_t width)
{
    return std::string_view(p, strnlen(p, width));
}

bool PrefixOf(std::string_view cond, std::string_view value)
{
    // A value shorter than the condition does not match: substr then returns the whole value,
    // which differs from the condition.
    return cond.empty() || value.substr(0, cond.size()) == cond;
}

// Birth condition "YYYYMM": zero year or zero month matches any.
bool BirthMatches(const char* cond, const char* value)
{
    const std::string_view c = Field(cond, 10), v = Field(value, 10);
    // Fewer than six characters cannot hold a year and a month and count as no condition.
    if (c.size() < 6)
        return true;
    // "198500" finds the births of 1985, "000007" those of July in whatever year.
    const bool anyYear = c.substr(0, 4) == "0000", anyMonth = c.substr(4, 2) == "00";
    if (!anyYear && v.substr(0, 4) != c.substr(0, 4))
        return false;
    // A person without a complete birth date fails a condition on the month, but passes one that
    // leaves the month open.
    return anyMonth || (v.size() >= 6 && v.substr(4, 2) == c.substr(4, 2));
}

bool PersonMatches(const ZOLT_BLIST_FIND_COND& c, const Person& p)
{
    const ZOLT_BLIST_RECORD& r = p.record;
    // Zero in a numeric condition means no condition, so an unset (0) field of a person cannot be
    // searched for. The channel is outside this rule and must be equal.
    auto eq = [](unsigned cond, unsigned value) { return cond == 0 || cond == value; };
    return p.channel == c.lChannel && eq(c.byListType, r.byListType) && eq(c.byLevel, r.byLevel) &&
           eq(c.bySex, r.bySex) && eq(c.byCertificateType, r.byCertificateType) &&
           BirthMatches(c.sBirthDate, r.sBirthDate) && PrefixOf(Field(c.sName, 32), Field(r.sName, 32)) &&
           eq(c.wNationality, r.wNationality) && eq(c.wProvince, r.wProvince) && eq(c.wCity, r.wCity) &&
           eq(c.wCounty, r.wCounty) &&
           PrefixOf(Field(c.sCertificateNumber, 32), Field(r.sCertificateNumber, 32));
}

// Face pictures of the synthetic persons (shared with SynthFacePicture), made once per process.
FacePtr SynthFaceOf(int person, int variant)
{
    static std::once_flag once;
    static std::vector<FacePtr> faces;
    std::call_once(once, [] {
        // Variants run in the outer loop so that the position is variant * 16 + person, as the
        // lookup below computes it: variant 2 of person 5 is entry 37.
        for (int v = 0; v < kSynthVariants; ++v)
            for (int p = 0; p < kSynthPersons; ++p) {
                const CSynthFacePicture& pic = SynthFacePicture(p, v);
                faces.push_back(std::make_shared<const Face>(Face{pic.jpeg, pic.descriptor}));
            }
    });
    // Both numbers must not be negative, as the remainder is not brought into range here.
    return faces[std::size_t(variant % kSynthVariants * kSynthPersons + person % kSynthPersons)];
}

// RAII for one SQLite statement.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    // If the statement cannot be prepared, s stays null. Stepping a null statement returns an
    // error code and finalizing it does nothing, so Store can go without a test of its own.
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

} // namespace

struct CFaceServer::Impl {
    Options opt;
    // Guards the lists, the id counters, the delays in opt and the database. The members under
    // holdMu and cacheMu have locks of their own.
    mutable std::mutex mu;
    sqlite3* db = nullptr;

    // Ordered by id, which is also the order in which blacklist searches return their hits.
    std::map<std::uint32_t, Person> persons;
    // Ids of deleted persons are not given out again; the counter is stored with each change in
    // the state file.
    std::uint32_t nextRegisterId = 1;
    bool seeded = false; // the synthetic persons were registered once (kept in the state file)
    bool searchesHeld = false;

    std::map<std::uint32_t, Capture> captures;
    // Ids in the order in which they were first recorded, holding the same ids as captures. Keep
    // uses it to drop the oldest entry.
    std::deque<std::uint32_t> captureOrder;
    std::map<std::uint32_t, Match> matches;
    std::deque<std::uint32_t> matchOrder;
    std::uint32_t nextFillId = kFirstFillId;

    std::map<std::uint32_t, Search> searches;
    std::uint32_t nextSearchId = 1;
    std::map<std::uint32_t, Analysed> analysed;
    // Rises with each analysed picture, so the first entry of analysed is the oldest.
    std::uint32_t nextPictureId = 1;

    // Picture work: what was asked, and the test's hold (under holdMu, apart from mu: a held job
    // holds up nothing else).
    std::mutex holdMu;
    // Signalled both when a job arrives and when the hold ends. The waiters have different
    // conditions, which is why notify_all is used.
    std::condition_variable holdCv;
    bool pictureHeld = false;
    // Counts every picture job that has arrived and is not reduced; pictureWaiting counts just
    // those waiting at the moment.
    std::size_t pictureRequests = 0;
    std::size_t pictureWaiting = 0;

    // FillHistory calls Scene, which takes this lock, while holding mu. Code that holds cacheMu
    // therefore must not take mu, or two threads could block each other.
    std::mutex cacheMu;
    std::unordered_map<std::size_t, FacePtr> faceCache; // pushed face pictures by content
    std::vector<PicturePtr> scenes;

    bool HasChannel(int c) const { return std::find(opt.channels.begin(), opt.channels.end(), c) != opt.channels.end(); }

    // ---------------------------------------------------------------- state file

    bool Exec(const char* sql)
    {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    bool Open(std::string* error)
    {
        // Without a state file db stays null, the lists live in memory only, and Store reports
        // success.
        if (opt.stateFile.empty())
            return true;
        auto fail = [&](const std::string& why) {
            if (error)
                *error = "state file " + opt.stateFile + ": " + why;
            // SQLite may hand out a handle even when opening fails, and it has to be closed as
            // well. The message has been copied into why by then.
            if (db)
                sqlite3_close(db);
            db = nullptr;
            return false;
        };
        // NOMUTEX switches off SQLite's own locking of the connection, so db may be used only
        // while mu is held.
        if (sqlite3_open_v2(opt.stateFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return fail(db ? sqlite3_errmsg(db) : "cannot open");
        if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                  "CREATE TABLE IF NOT EXISTS person(id INTEGER PRIMARY KEY, channel INTEGER NOT NULL, record BLOB NOT NULL);"
                  "CREATE TABLE IF NOT EXISTS picture(person INTEGER NOT NULL, idx INTEGER NOT NULL, pic BLOB NOT NULL,"
                  " model BLOB NOT NULL, PRIMARY KEY(person, idx));"
                  "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"))
            return fail(sqlite3_errmsg(db));
        {
            Stmt s(db, "SELECT id, channel, record FROM person");
            if (!s)
                return fail(sqlite3_errmsg(db));
            while (sqlite3_step(s.s) == SQLITE_ROW) {
                Person p;
                p.channel = sqlite3_column_int(s.s, 1);
                // A record of another size has another layout and cannot be copied into the
                // struct. Its pictures are passed over below too, because their person is not in
                // the map.
                if (sqlite3_column_bytes(s.s, 2) != int(sizeof p.record))
                    continue; // not one of ours
                std::memcpy(&p.record, sqlite3_column_blob(s.s, 2), sizeof p.record);
                const auto id = std::uint32_t(sqlite3_column_int64(s.s, 0));
                // The id column decides; the number inside the stored record is overwritten with
                // it.
                p.record.dwRegisterID = id;
                persons[id] = std::move(p);
                nextRegisterId = std::max(nextRegisterId, id + 1);
            }
        }
        {
            // The order by idx puts the pictures back in the order they had, so the first one
            // again serves for matching.
            Stmt s(db, "SELECT person, pic, model FROM picture ORDER BY person, idx");
            while (s && sqlite3_step(s.s) == SQLITE_ROW) {
                auto it = persons.find(std::uint32_t(sqlite3_column_int64(s.s, 0)));
                if (it == persons.end() || it->second.pictures.size() >= ZOLT_MAX_BLIST_PICTURES)
                    continue;
                auto blob = [&](int col) {
                    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.s, col));
                    return Bytes(p, p + sqlite3_column_bytes(s.s, col));
                };
                it->second.pictures.emplace_back(blob(1), blob(2));
            }
        }
        {
            Stmt s(db, "SELECT value FROM meta WHERE key='next_register_id'");
            // The rows alone are not enough: if persons 1 to 5 were registered and 5 was deleted,
            // they suggest 5, while the stored counter says 6.
            if (s && sqlite3_step(s.s) == SQLITE_ROW)
                nextRegisterId = std::max(nextRegisterId, std::uint32_t(sqlite3_column_int64(s.s, 0)));
        }
        {
            Stmt s(db, "SELECT value FROM meta WHERE key='seeded'");
            seeded = s && sqlite3_step(s.s) == SQLITE_ROW && sqlite3_column_int64(s.s, 0) != 0;
        }
        return true;
    }

    // Registers synthetic persons 0..count-1 on every channel, each with its first picture and that
    // picture's model, unless that was done before in the life of the state file: what the users
    // made of the list since (deletions, edits) stays as they left it.
    std::size_t SeedSynthPersons(int count)
    {
        if (seeded)
            return 0;
        std::size_t added = 0;
        for (int channel : opt.channels)
            for (int person = 0; person < std::min(count, kSynthPersons); ++person) {
                Person p;
                p.channel = channel;
                ZOLT_BLIST_RECORD& r = p.record;
                r.dwSize = sizeof r;
                r.dwGroupNo = 1;
                r.byListType = 2;
                // Spreads the levels 1, 2 and 3 over the persons: person 4 gets 1 + 4 % 3 = 2.
                r.byLevel = std::uint8_t(1 + person % 3);
                ZOLT_PERSON_INFO info;
                FillSynthPersonInfo(person, info);
                // ZOLT_PERSON_INFO is copied in one piece over the record's fields from bySex up
                // to sRemark. This stops the build if the two sizes differ; a changed order of
                // fields would go unnoticed.
                static_assert(sizeof info == offsetof(ZOLT_BLIST_RECORD, sRemark) - offsetof(ZOLT_BLIST_RECORD, bySex));
                std::memcpy(&r.bySex, &info, sizeof info);
                const CSynthFacePicture& pic = SynthFacePicture(person, 0);
                // Uses variant 0, the one without shift or change of light, so captures of the
                // other variants are compared with the plainest drawing.
                p.pictures.emplace_back(pic.jpeg, ModelOf(pic.descriptor));
                std::uint32_t id = 0;
                // A person that could not be added is passed over and the loop goes on; the result
                // counts the successes.
                if (AddPerson(std::move(p), id) == 0)
                    ++added;
            }
        seeded = true;
        // Without a state file the flag is kept in memory alone, so the next process registers the
        // persons again.
        if (db)
            Exec("INSERT OR REPLACE INTO meta(key, value) VALUES('seeded', 1)");
        return added;
    }

    // Writes a person (or its removal) through to the state file; false leaves memory unchanged
    // for the caller to undo.
    bool Store(std::uint32_t id, const Person* p)
    {
        if (!db)
            return true;
        // One transaction covers person, pictures and id counter, so a failure half way leaves the
        // file as it was. Nested calls are not possible.
        bool ok = Exec("BEGIN");
        {
            // The old pictures go in either case. On an update with fewer pictures, rows with
            // higher idx values would otherwise stay behind and come back at the next start.
            Stmt del(db, "DELETE FROM picture WHERE person=?");
            sqlite3_bind_int64(del.s, 1, id);
            // After the first failure ok stays false and the && keeps later statements from
            // running, until the rollback at the end.
            ok = ok && sqlite3_step(del.s) == SQLITE_DONE;
        }
        if (p) {
            Stmt put(db, "INSERT OR REPLACE INTO person(id, channel, record) VALUES(?,?,?)");
            sqlite3_bind_int64(put.s, 1, id);
            sqlite3_bind_int(put.s, 2, p->channel);
            // SQLITE_STATIC means SQLite does not copy the bytes. That holds here because *p
            // outlives the statement.
            sqlite3_bind_blob(put.s, 3, &p->record, sizeof p->record, SQLITE_STATIC);
            ok = ok && sqlite3_step(put.s) == SQLITE_DONE;
            for (std::size_t i = 0; ok && i < p->pictures.size(); ++i) {
                Stmt pic(db, "INSERT INTO picture(person, idx, pic, model) VALUES(?,?,?,?)");
                sqlite3_bind_int64(pic.s, 1, id);
                sqlite3_bind_int(pic.s, 2, int(i));
                sqlite3_bind_blob(pic.s, 3, p->pictures[i].first.data(), int(p->pictures[i].first.size()), SQLITE_STATIC);
                sqlite3_bind_blob(pic.s, 4, p->pictures[i].second.data(), int(p->pictures[i].second.size()),
                                  SQLITE_STATIC);
                ok = sqlite3_step(pic.s) == SQLITE_DONE;
            }
        } else {
            Stmt del(db, "DELETE FROM person WHERE id=?");
            sqlite3_bind_int64(del.s, 1, id);
            ok = ok && sqlite3_step(del.s) == SQLITE_DONE;
        }
        {
            // Written in the same transaction as the person; AddPerson has already raised the
            // counter when it calls Store.
            Stmt meta(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('next_register_id', ?)");
            sqlite3_bind_int64(meta.s, 1, nextRegisterId);
            ok = ok && sqlite3_step(meta.s) == SQLITE_DONE;
        }
        if (ok && Exec("COMMIT"))
            return true;
        // Also reached when COMMIT itself fails, since the transaction may still be open then.
        Exec("ROLLBACK");
        return false;
    }

    // ---------------------------------------------------------------- history

    FacePtr FaceOf(const Bytes& jpeg)
    {
        // Null stands for no usable picture, here and when decoding fails below; callers have to
        // test for it.
        if (jpeg.empty())
            return nullptr;
        // Keyed by the content, so a picture that is pushed again under another id is not decoded
        // and described a second time.
        const std::size_t key =
            std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
        {
            std::lock_guard<std::mutex> l(cacheMu);
            auto it = faceCache.find(key);
            if (it != faceCache.end() && it->second->jpeg.size() <= ZOLT_MAX_SNAP_PIC_LEN)
                return it->second;
        }
        // Decoding runs without the lock. Two threads may do the same picture at once; they get
        // equal results and the later one replaces the earlier.
        const QImage img = QImage::fromData(jpeg.data(), int(jpeg.size()));
        if (img.isNull())
            return nullptr;
        auto f = std::make_shared<Face>();
        // The limit has to be kept at this point, because BuildRecord copies the whole jpeg into a
        // field of the result record. The descriptor still comes from the picture as it was
        // received.
        f->jpeg = jpeg.size() <= ZOLT_MAX_SNAP_PIC_LEN ? jpeg : EncodeAtMost(img, ZOLT_MAX_SNAP_PIC_LEN);
        f->descriptor = DescribeFacePicture(img);
        std::lock_guard<std::mutex> l(cacheMu);
        // Emptying the cache costs only repeated work: history entries hold their faces through
        // shared pointers and keep them.
        if (faceCache.size() > 4096)
            faceCache.clear();
        faceCache[key] = f;
        return f;
    }

    // The scene picture showing synthetic person `person`.
    PicturePtr Scene(int person)
    {
        std::lock_guard<std::mutex> l(cacheMu);
        // The scenes are copied on the first call and then handed out by pointer, so many history
        // entries share one picture. Person numbers beyond the number of scenes start again at the
        // first.
        if (scenes.empty())
            for (const auto& s : Pictures(opt.pictureWidth, opt.pictureHeight).scenes)
                scenes.push_back(std::make_shared<const Bytes>(s.jpeg));
        return scenes[std::size_t(person) % scenes.size()];
    }

    template <class Entry>
    void Keep(std::map<std::uint32_t, Entry>& map, std::deque<std::uint32_t>& order, std::uint32_t id, Entry e)
    {
        // An id that is recorded again replaces its entry but keeps its old place in the order, so
        // it is not dropped later for being newer.
        if (!map.count(id))
            order.push_back(id);
        map[id] = std::move(e);
        // At least one entry is kept even with a limit of 0 or less. With a limit of 3, recording
        // 1, 2, 3, 4 leaves 2, 3, 4.
        while (order.size() > std::size_t(std::max(1, opt.historyLimit))) {
            map.erase(order.front());
            order.pop_front();
        }
    }

    // The listed person of a channel whose first picture is most like a captured face, when the two
    // are alike enough for an alarm: fills the match record's person fields, its similarity and the
    // picture. False when no listed person comes near.
    bool ListsPersons(int channel) const
    {
        // FillHistory uses this to tell a channel whose list has no fitting person from one with
        // no list at all.
        return std::any_of(persons.begin(), persons.end(), [channel](const auto& p) { return p.second.channel == channel; });
    }

    bool ListedMatch(int channel, const CFaceDescriptor& capture, ZOLT_FACESNAP_MATCH_ALARM& r, Bytes& picture)
    {
        const Person* best = nullptr;
        // Starts one below the threshold, so 86 is the lowest value that wins. As a later person
        // must be strictly better, a tie goes to the lower register id.
        int bestSimilarity = kMatchThreshold - 1;
        for (const auto& [id, p] : persons) {
            CFaceDescriptor d;
            // A client may register a model of its own making. One that DescriptorOfModel cannot
            // read takes its person out of the comparison.
            if (p.channel != channel || p.pictures.empty() || !DescriptorOfModel(p.pictures.front().second, d))
                continue;
            const int similarity = Similarity(d, capture);
            if (similarity > bestSimilarity)
                best = &p, bestSimilarity = similarity;
        }
        if (!best)
            return false;
        r.fSimilarity = float(bestSimilarity) / 100.f;
        r.dwRegisterID = best->record.dwRegisterID;
        r.dwGroupNo = best->record.dwGroupNo;
        r.byListType = best->record.byListType;
        // The same block as in SeedSynthPersons, copied the other way: from the record's fields
        // into a ZOLT_PERSON_INFO.
        static_assert(sizeof r.struPerson == offsetof(ZOLT_BLIST_RECORD, sRemark) - offsetof(ZOLT_BLIST_RECORD, bySex));
        std::memcpy(&r.struPerson, &best->record.bySex, sizeof r.struPerson);
        picture = best->pictures.front().first;
        return true;
    }

    // ---------------------------------------------------------------- searches

    std::uint32_t NewSearch(Kind kind, std::vector<Hit> hits)
    {
        // Makes room before inserting, so at most 64 searches exist afterwards. FindNext renews
        // lastUse, which spares searches that are still being read.
        while (searches.size() >= kMaxSearches) {
            auto oldest = std::min_element(searches.begin(), searches.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
            searches.erase(oldest);
        }
        const std::uint32_t id = nextSearchId++;
        Search& s = searches[id];
        s.kind = kind;
        s.hits = std::move(hits);
        s.lastUse = NowMs();
        // Until this time FindNext answers that the search is still running. The hits are already
        // complete; the delay only plays a slow server.
        s.readyAt = s.lastUse + opt.searchDelayMs;
        return id;
    }

    std::size_t RecordSize(Kind k)
    {
        // Sent in each FindNext reply, so it must equal what BuildRecord appends for that kind.
        return k == Kind::Blacklist ? sizeof(ZOLT_BLIST_RECORD)
                                    : k == Kind::Match ? sizeof(ZOLT_FACE_MATCH_ALARM) : sizeof(ZOLT_SNAPPIC_RESULT);
    }

    // The record of a hit; false when the entry left meanwhile.
    bool BuildRecord(Kind kind, const Hit& h, Bytes& out)
    {
        if (kind == Kind::Blacklist) {
            auto it = persons.find(h.id);
            // The person may have been deleted since the search was opened. If it was edited, the
            // new record is returned.
            if (it == persons.end())
                return false;
            PutRecord(out, it->second.record);
        } else if (kind == Kind::Match) {
            auto it = matches.find(h.id);
            if (it == matches.end())
                return false;
            const Match& m = it->second;
            ZOLT_FACE_MATCH_ALARM r{};
            r.dwSize = sizeof r;
            r.fSimilarity = m.similarity;
            r.dwAbsTime = MsToPacked(m.timeMs);
            r.dwSnapFacePicID = m.snapId;
            // Only the length is sent here; the bytes of both pictures are fetched with
            // kMatchPicture.
            r.dwSnapFacePicLen = m.snap ? std::uint32_t(m.snap->jpeg.size()) : 0;
            r.byChannel = std::uint8_t(m.channel);
            r.dwRegisterID = m.registerId;
            r.dwGroupNo = m.group;
            r.byListType = m.listType;
            r.struPerson = m.person;
            r.dwBlackListPicID = m.blacklistPicId;
            PutRecord(out, r);
        } else {
            auto it = captures.find(h.id);
            if (it == captures.end())
                return false;
            const Capture& c = it->second;
            // Made on the heap because the record contains room for a whole face picture, a lot
            // for a stack.
            auto r = std::make_unique<ZOLT_SNAPPIC_RESULT>();
            std::memset(r.get(), 0, sizeof *r);
            r->dwFacePicID = c.id;
            if (c.face) {
                r->dwFacePicLen = std::uint32_t(c.face->jpeg.size());
                std::memcpy(r->byFacePic, c.face->jpeg.data(), c.face->jpeg.size());
            }
            r->struSnapTime = MsToTime(c.timeMs);
            // The percentage found by a search by face; 0 for searches by time.
            r->dwSimilarity = std::uint32_t(h.similarity);
            r->byChannel = std::uint8_t(c.channel);
            PutRecord(out, *r);
        }
        return true;
    }

    std::int32_t FindNext(std::uint32_t id, std::uint32_t most, Bytes& out)
    {
        auto it = searches.find(id);
        if (it == searches.end())
            return ZOLT_ERR_PARAMETER_ERROR;
        Search& s = it->second;
        const std::int64_t now = NowMs();
        // Renewed even when the answer is to wait, so a client that polls does not lose its search
        // to newer ones.
        s.lastUse = now;
        const std::size_t size = RecordSize(s.kind);
        Bytes recs;
        std::uint32_t count = 0;
        std::uint32_t state = tvface::kWaiting;
        // While held or before readyAt the reply has no records and next does not move, so nothing
        // is lost by asking early.
        if (!searchesHeld && now >= s.readyAt) {
            // A request for 0 records is treated as one for 1, so each call makes progress.
            most = std::clamp<std::uint32_t>(most, 1, tvface::kMaxBatch);
            // next moves past entries that have left, but they do not count. If one of five hits
            // is gone and two are asked for, the first batch may use up three hits.
            while (count < most && s.next < s.hits.size())
                count += BuildRecord(s.kind, s.hits[s.next++], recs) ? 1 : 0;
            // The end is reported together with the last records, not in a further empty reply. A
            // search without hits reports it at once with count 0.
            state = s.next >= s.hits.size() ? tvface::kNoMore : tvface::kFound;
        }
        // Reply: state, number of records, size of one record, then the records. The size is
        // filled in even when there are none.
        Put32(out, state);
        Put32(out, count);
        Put32(out, std::uint32_t(size));
        PutBytes(out, recs);
        return 0;
    }

    // Time window of a history condition; false when the window is not valid.
    static bool Window(const ZOLT_TIME& a, const ZOLT_TIME& b, std::int64_t& from, std::int64_t& to)
    {
        from = TimeMs(a);
        to = TimeMs(b);
        // The lowest and highest values stand for an open side, so callers can compare without
        // special cases.
        if (from < 0)
            from = INT64_MIN;
        if (to < 0)
            to = INT64_MAX;
        else
            to += 999; // the stop second is part of the window
        // Equal start and stop times are valid and cover one whole second.
        return from <= to;
    }

    // A face named by a detection's picture and face reference (or a rectangle of that picture,
    // decoded again without the lock).
    std::int32_t FaceOfCond(const ZOLT_PICTURE_MODEL_COND& c, CFaceDescriptor& desc, Bytes& crop)
    {
        // This method locks mu itself, and the mutex is not recursive: the caller must not hold
        // it.
        PicturePtr picture;
        {
            std::lock_guard<std::mutex> l(mu);
            auto it = analysed.find(c.dwPicID);
            if (it == analysed.end())
                return ZOLT_ERR_PARAMETER_ERROR;
            const Analysed& a = it->second;
            // Face ids count from 1. With 0 or a number beyond the faces found, the rectangle of
            // the condition is used instead.
            if (c.dwFaceID >= 1 && c.dwFaceID <= a.faces.size()) {
                desc = a.faces[c.dwFaceID - 1].descriptor;
                crop = a.crops[c.dwFaceID - 1];
                return 0;
            }
            // The shared pointer keeps the picture alive after the lock is released, even if newer
            // pictures push its entry out meanwhile.
            picture = a.picture;
        }
        const ZOLT_FRECT& r = c.struFaceRect;
        // Fractions of the picture's size, with a little room above 1 for rounding. Written as a
        // negated condition so that a NaN, for which each comparison is false, is refused too.
        if (!picture || !(r.fWidth > 0 && r.fHeight > 0 && r.fX >= 0 && r.fY >= 0 && r.fX + r.fWidth <= 1.001f &&
                          r.fY + r.fHeight <= 1.001f))
            return ZOLT_ERR_PARAMETER_ERROR;
        const QImage img = QImage::fromData(picture->data(), int(picture->size()));
        // At 800x600, x 0.25 and width 0.5 give pixels 200 to 599. At least one pixel is taken
        // even for a tiny fraction.
        const QRect rect(int(r.fX * img.width()), int(r.fY * img.height()), std::max(1, int(r.fWidth * img.width())),
                         std::max(1, int(r.fHeight * img.height())));
        desc = Describe(img, rect);
        crop = FaceCrop(img, rect, ZOLT_MAX_SNAP_PIC_LEN);
        return 0;
    }

    // ---------------------------------------------------------------- requests

    // Parses a registration or update: channel, record, then the pictures and models of its slots.
    std::int32_t ParsePerson(const std::uint8_t* pl, std::size_t len, Person& p)
    {
        // Checked first, so the fixed part can be read below and len - off cannot go below zero on
        // the first round.
        if (len < 4 + sizeof(ZOLT_BLIST_ADD_PARAM))
            return ZOLT_ERR_PARAMETER_ERROR;
        p.channel = std::int32_t(tvwire::GetU32(pl));
        ZOLT_BLIST_ADD_PARAM a;
        // Copied rather than cast, since the payload may lie at an address that does not suit the
        // struct.
        std::memcpy(&a, pl + 4, sizeof a);
        if (!HasChannel(p.channel))
            return ZOLT_ERR_CHANNEL_ERROR;
        // Has to come before the loop, which uses the number as an index into struPic.
        if (a.dwPicNum > ZOLT_MAX_BLIST_PICTURES)
            return ZOLT_ERR_PARAMETER_ERROR;
        std::size_t off = 4 + sizeof a;
        for (std::uint32_t i = 0; i < a.dwPicNum; ++i) {
            const ZOLT_FACE_PIC_MODEL& s = a.struPic[i];
            // off never passes len, because each round checks the remaining bytes before moving
            // on. The first length is widened, so the sum is not cut to 32 bits.
            if (s.dwPicLen > ZOLT_MAX_FACE_PIC_LEN || s.dwModelLen > ZOLT_MAX_FACE_MODEL_LEN ||
                len - off < std::size_t(s.dwPicLen) + s.dwModelLen)
                return ZOLT_ERR_PARAMETER_ERROR;
            Bytes pic(pl + off, pl + off + s.dwPicLen);
            off += s.dwPicLen;
            Bytes model(pl + off, pl + off + s.dwModelLen);
            off += s.dwModelLen;
            // A slot without a picture is dropped together with its model, so later slots move up.
            if (!pic.empty())
                p.pictures.emplace_back(std::move(pic), std::move(model));
        }
        // The lengths must account for the whole payload; bytes left over mean that the parts do
        // not fit together.
        if (off != len)
            return ZOLT_ERR_PARAMETER_ERROR;
        // Taken over with the client's dwRegisterID: the update uses it to find the person, while
        // AddPerson replaces it.
        p.record = a.struRecord;
        p.record.dwSize = sizeof p.record;
        return 0;
    }

    std::int32_t AddPerson(Person p, std::uint32_t& id)
    {
        if (persons.size() >= kMaxPersons)
            return ZOLT_ERR_MAX_NUM;
        // The counter is raised before Store, which writes it to the file; otherwise the file
        // would name this id as the next free one.
        id = nextRegisterId++;
        p.record.dwRegisterID = id;
        if (!Store(id, &p)) {
            // The id goes back, as neither memory nor file has taken it. This is correct because
            // mu is held throughout and nobody else drew an id in between.
            --nextRegisterId;
            return ZOLT_ERR_OPERATION_FAIL;
        }
        persons[id] = std::move(p);
        return 0;
    }

    // Picture work, done without the lock but while it reads or changes what the requests share:
    // a picture decoded and its faces found (the longest requests of the server, seconds for the
    // largest pictures) hold up no other request of the server, nor a capture it records.
    std::int32_t PictureWork(std::uint32_t cmd, const std::uint8_t* pl, std::size_t len, Bytes& out)
    {
        switch (cmd) {
        case tvface::kBlacklistFastAdd: {
            if (len < 4 + sizeof(ZOLT_BLIST_FAST_ADD_PARAM))
                return ZOLT_ERR_PARAMETER_ERROR;
            Person p;
            p.channel = std::int32_t(tvwire::GetU32(pl));
            ZOLT_BLIST_FAST_ADD_PARAM a;
            std::memcpy(&a, pl + 4, sizeof a);
            // Read without the lock: the channels are set in the constructor and are not changed
            // afterwards.
            if (!HasChannel(p.channel))
                return ZOLT_ERR_CHANNEL_ERROR;
            if (a.dwPicLen != len - 4 - sizeof a)
                return ZOLT_ERR_PARAMETER_ERROR;
            const QImage img = QImage::fromData(pl + 4 + sizeof a, int(a.dwPicLen));
            // A picture that cannot be decoded is answered like one without a face.
            if (img.isNull())
                return ZOLT_ERR_NO_FACE;
            // Asks for a single face and so gets the largest; others in the picture are ignored.
            const auto faces = FindFaces(img, 1);
            if (faces.empty())
                return ZOLT_ERR_NO_FACE;
            if (faces.front().rect.width() < kMinFaceWidth)
                return ZOLT_ERR_FACE_TOO_SMALL;
            // Empty when the crop does not fit the limit even at the lowest quality and size
            // tried, which is reported as poor quality.
            Bytes crop = FaceCrop(img, faces.front().rect, ZOLT_MAX_FACE_PIC_LEN);
            if (crop.empty())
                return ZOLT_ERR_FACE_QUALITY;
            p.pictures.emplace_back(std::move(crop), ModelOf(faces.front().descriptor));
            p.record = a.struRecord;
            p.record.dwSize = sizeof p.record;
            std::uint32_t id = 0;
            // Locked from here on, as AddPerson changes the list and the file. The slow part above
            // used local data.
            std::lock_guard<std::mutex> l(mu);
            if (std::int32_t e = AddPerson(std::move(p), id))
                return e;
            Put32(out, id);
            return 0;
        }
        case tvface::kSnapFindByFace: {
            if (len != sizeof(ZOLT_ADV_SNAPPIC_FIND_COND))
                return ZOLT_ERR_PARAMETER_ERROR;
            ZOLT_ADV_SNAPPIC_FIND_COND c;
            std::memcpy(&c, pl, sizeof c);
            std::int64_t from, to;
            if (!HasChannel(c.lChannel))
                return ZOLT_ERR_CHANNEL_ERROR;
            if (!Window(c.struStartTime, c.struStopTime, from, to))
                return ZOLT_ERR_TIMEINPUT_ERROR;
            if (c.bySimilarity < 1 || c.bySimilarity > 100)
                return ZOLT_ERR_PARAMETER_ERROR;
            // The face to look for comes from one of two places: an analysed picture, read before
            // the lock because FaceOfCond takes it, or a capture, read under the lock below.
            CFaceDescriptor probe;
            if (c.dwMode == ZOLT_ADVFIND_BY_FACE) {
                Bytes crop;
                if (std::int32_t e = FaceOfCond(c.uCond.struFace, probe, crop))
                    return e;
            } else if (c.dwMode != ZOLT_ADVFIND_BY_CAPTURE) {
                return ZOLT_ERR_PARAMETER_ERROR;
            }
            std::lock_guard<std::mutex> l(mu);
            if (c.dwMode == ZOLT_ADVFIND_BY_CAPTURE) {
                auto it = captures.find(c.uCond.struCapture.dwFacePicID);
                // A capture recorded without a usable face has no descriptor and cannot be
                // searched by.
                if (it == captures.end() || !it->second.face)
                    return ZOLT_ERR_PARAMETER_ERROR;
                probe = it->second.face->descriptor;
            }
            struct Ranked {
                int similarity;
                std::int64_t timeMs;
                std::uint32_t id;
            };
            std::vector<Ranked> found;
            for (const auto& [id, cap] : captures) {
                if (!cap.face || cap.channel != c.lChannel || cap.timeMs < from || cap.timeMs > to)
                    continue;
                // The capture the search starts from takes part as well and, if it lies in the
                // window, comes out with 100.
                const int s = Similarity(probe, cap.face->descriptor);
                if (s >= c.bySimilarity)
                    found.push_back({s, cap.timeMs, id});
            }
            // Most similar first; among equals the newest first.
            std::sort(found.begin(), found.end(), [](const Ranked& a, const Ranked& b) {
                // The id decides between captures of equal similarity and time, so the same data
                // give the same order each time.
                return a.similarity != b.similarity ? a.similarity > b.similarity
                       : a.timeMs != b.timeMs       ? a.timeMs > b.timeMs
                                                    : a.id < b.id;
            });
            std::vector<Hit> hits;
            hits.reserve(found.size());
            for (const auto& f : found)
                hits.push_back({f.id, f.similarity});
            Put32(out, NewSearch(Kind::Snap, std::move(hits)));
            return 0;
        }
        case tvface::kDetect: {
            if (len < sizeof(ZOLT_DETECT_IMAGE_COND))
                return ZOLT_ERR_PARAMETER_ERROR;
            ZOLT_DETECT_IMAGE_COND c;
            std::memcpy(&c, pl, sizeof c);
            // Subtracting is allowed because len is at least sizeof c here. The picture must fill
            // the rest exactly.
            if (c.dwPicLen != len - sizeof c || c.dwPicLen == 0)
                return ZOLT_ERR_PARAMETER_ERROR;
            const std::uint8_t* picture = pl + sizeof c;
            const QImage img = QImage::fromData(picture, int(c.dwPicLen));
            if (img.isNull())
                return ZOLT_ERR_PARAMETER_ERROR;
            Analysed a;
            a.faces = FindFaces(img, ZOLT_MAX_DETECT_FACES);
            // One crop per face, even if it is empty: the indices of crops and faces have to
            // agree.
            for (const CFoundFace& f : a.faces)
                a.crops.push_back(FaceCrop(img, f.rect, ZOLT_MAX_SNAP_PIC_LEN));
            // Without the picture a later request can still name its faces by id, but not by a
            // rectangle.
            if (c.dwPicLen <= kMaxAnalysedBytes)
                a.picture = std::make_shared<const Bytes>(picture, picture + c.dwPicLen);
            std::uint32_t picId = 0;
            {
                std::lock_guard<std::mutex> l(mu);
                picId = nextPictureId++;
                // Stored as a copy, because the reply below is written from a after the lock is
                // released.
                analysed[picId] = a;
                while (analysed.size() > kMaxAnalysed)
                    analysed.erase(analysed.begin());
            }
            // Reply: picture id, number of faces, then for each face its id, rectangle, crop
            // length and crop.
            Put32(out, picId);
            Put32(out, std::uint32_t(a.faces.size()));
            for (std::size_t i = 0; i < a.faces.size(); ++i) {
                const QRect& r = a.faces[i].rect;
                Put32(out, std::uint32_t(i + 1));
                // As fractions of the picture: a face 200 pixels wide in a picture of 800 has the
                // width 0.25. FaceOfCond reads rectangles in the same form.
                const ZOLT_FRECT fr{float(r.x()) / float(img.width()), float(r.y()) / float(img.height()),
                                    float(r.width()) / float(img.width()), float(r.height()) / float(img.height())};
                PutRecord(out, fr);
                Put32(out, std::uint32_t(a.crops[i].size()));
                PutBytes(out, a.crops[i]);
            }
            return 0;
        }
        case tvface::kPictureModel: {
            if (len != sizeof(ZOLT_PICTURE_MODEL_COND))
                return ZOLT_ERR_PARAMETER_ERROR;
            ZOLT_PICTURE_MODEL_COND c;
            std::memcpy(&c, pl, sizeof c);
            CFaceDescriptor desc;
            Bytes crop;
            if (std::int32_t e = FaceOfCond(c, desc, crop))
                return e;
            if (crop.empty())
                return ZOLT_ERR_FACE_QUALITY;
            const Bytes model = ModelOf(desc);
            // Both lengths come first, then crop and model, so the receiver knows where the second
            // part starts.
            Put32(out, std::uint32_t(crop.size()));
            Put32(out, std::uint32_t(model.size()));
            PutBytes(out, crop);
            PutBytes(out, model);
            return 0;
        }
        default:
            // Not an error code of the protocol: CFaceServer::Handle turns it into
            // ZOLT_ERR_NOSUPPORT.
            return -1;
        }
    }

    // Tests: a job waits here while the picture work is held.
    void WaitWhileHeld()
    {
        std::unique_lock<std::mutex> l(holdMu);
        // Counted whether or not the work is held, so PictureRequests reports all jobs that came
        // here.
        ++pictureRequests;
        ++pictureWaiting;
        // Wakes a test in WaitPictureWorkHeld, which waits for pictureWaiting to rise. It can go
        // on only when the wait below releases the lock.
        holdCv.notify_all();
        holdCv.wait(l, [this] { return !pictureHeld; });
        --pictureWaiting;
    }

    std::int32_t Handle(std::uint32_t cmd, const std::uint8_t* pl, std::size_t len, Bytes& out)
    {
        // Runs with mu held by the caller for the whole command, so iterators into the lists stay
        // valid throughout.
        switch (cmd) {
        case tvface::kBlacklistFind: {
            if (len != sizeof(ZOLT_BLIST_FIND_COND))
                return ZOLT_ERR_PARAMETER_ERROR;
            ZOLT_BLIST_FIND_COND c;
            std::memcpy(&c, pl, sizeof c);
            if (!HasChannel(c.lChannel))
                return ZOLT_ERR_CHANNEL_ERROR;
            std::vector<Hit> hits;
            for (const auto& [id, p] : persons)
                if (PersonMatches(c, p))
                    hits.push_back({id, 0});
            Put32(out, NewSearch(Kind::Blacklist, std::move(hits)));
            return 0;
        }
        case tvface::kFindNext:
            if (len != 8)
                return ZOLT_ERR_PARAMETER_ERROR;
            return FindNext(tvwire::GetU32(pl), tvwire::GetU32(pl + 4), out);
        case tvface::kFindClose:
            if (len != 4)
                return ZOLT_ERR_PARAMETER_ERROR;
            // erase returns the number of entries removed, so closing a search twice, or one
            // already pushed out, gives an error.
            return searches.erase(tvwire::GetU32(pl)) ? 0 : ZOLT_ERR_PARAMETER_ERROR;
        case tvface::kBlacklistAdd: {
            Person p;
            if (std::int32_t e = ParsePerson(pl, len, p))
                return e;
            std::uint32_t id = 0;
            if (std::int32_t e = AddPerson(std::move(p), id))
                return e;
            Put32(out, id);
            return 0;
        }
        case tvface::kBlacklistUpdate: {
            Person p;
            if (std::int32_t e = ParsePerson(pl, len, p))
                return e;
            const std::uint32_t id = p.record.dwRegisterID;
            auto it = persons.find(id);
            // The channel in the request must be the one the person is listed on; an update cannot
            // move a person to another.
            if (it == persons.end() || it->second.channel != p.channel)
                return ZOLT_ERR_PARAMETER_ERROR;
            // The file is changed first and memory after it, so a failure leaves both with the old
            // person.
            if (!Store(id, &p))
                return ZOLT_ERR_OPERATION_FAIL;
            // Replaces the pictures too: an update sent without pictures leaves the person with
            // none, and ListedMatch then passes the person over.
            it->second = std::move(p);
            return 0;
        }
        case tvface::kBlacklistDelete: {
            if (len != 8)
                return ZOLT_ERR_PARAMETER_ERROR;
            const int chan = std::int32_t(tvwire::GetU32(pl));
            const std::uint32_t id = tvwire::GetU32(pl + 4);
            auto it = persons.find(id);
            // A person on another channel is treated as unknown. The error tells whether the
            // channel itself was wrong or just the id.
            if (it == persons.end() || it->second.channel != chan)
                return HasChannel(chan) ? ZOLT_ERR_PARAMETER_ERROR : ZOLT_ERR_CHANNEL_ERROR;
            if (!Store(id, nullptr))
                return ZOLT_ERR_OPERATION_FAIL;
            persons.erase(it);
            return 0;
        }
        case tvface::kBlacklistPicture: {
            if (len != 4)
                return ZOLT_ERR_PARAMETER_ERROR;
            auto it = persons.find(tvwire::GetU32(pl));
            if (it == persons.end())
                return ZOLT_ERR_PARAMETER_ERROR;
            const auto& pics = it->second.pictures;
            Put32(out, std::uint32_t(pics.size()));
            // The lengths of all pictures and models come first, then the bytes in the same order,
            // so the receiver can work out each position beforehand.
            for (const auto& [pic, model] : pics) {
                Put32(out, std::uint32_t(pic.size()));
                Put32(out, std::uint32_t(model.size()));
            }
            for (const auto& [pic, model] : pics) {
                PutBytes(out, pic);
                PutBytes(out, model);
            }
            return 0;
        }
        case tvface::kMatchFind:
        case tvface::kSnapFind: {
            // Both searches take the same condition, a channel and a time window, and differ in
            // the list they read and the kind of record returned.
            if (len != sizeof(ZOLT_FACE_MATCH_FIND_COND))
                return ZOLT_ERR_PARAMETER_ERROR;
            ZOLT_FACE_MATCH_FIND_COND c;
            std::memcpy(&c, pl, sizeof c);
            std::int64_t from, to;
            if (!HasChannel(c.lChannel))
                return ZOLT_ERR_CHANNEL_ERROR;
            if (!Window(c.struStartTime, c.struStopTime, from, to))
                return ZOLT_ERR_TIMEINPUT_ERROR;
            std::vector<std::pair<std::int64_t, std::uint32_t>> found;
            if (cmd == tvface::kMatchFind) {
                for (const auto& [id, m] : matches)
                    if (m.channel == c.lChannel && m.timeMs >= from && m.timeMs <= to)
                        found.push_back({m.timeMs, id});
            } else {
                for (const auto& [id, cap] : captures)
                    if (cap.channel == c.lChannel && cap.timeMs >= from && cap.timeMs <= to)
                        found.push_back({cap.timeMs, id});
            }
            // Oldest first; entries of the same millisecond are ordered by id, the second part of
            // the pair.
            std::sort(found.begin(), found.end());
            std::vector<Hit> hits;
            hits.reserve(found.size());
            for (const auto& f : found)
                hits.push_back({f.second, 0});
            Put32(out, NewSearch(cmd == tvface::kMatchFind ? Kind::Match : Kind::Snap, std::move(hits)));
            return 0;
        }
        case tvface::kMatchPicture: {
            if (len != sizeof(ZOLT_FACE_MATCH_PIC_COND))
                return ZOLT_ERR_PARAMETER_ERROR;
            ZOLT_FACE_MATCH_PIC_COND c;
            std::memcpy(&c, pl, sizeof c);
            auto it = matches.find(c.dwSnapFacePicID);
            // The three ids must belong together. The capture id alone would find the match, but a
            // client that mixes up its ids should get an error.
            if (it == matches.end() || it->second.registerId != c.dwBlackListID ||
                it->second.blacklistPicId != c.dwBlackListPicID)
                return ZOLT_ERR_PARAMETER_ERROR;
            const Match& m = it->second;
            // Must be declared before the references, which may refer to it until the reply is
            // written.
            const Bytes none;
            const Bytes& snap = m.snap ? m.snap->jpeg : none;
            const Bytes& bl = m.blacklistPicture ? *m.blacklistPicture : none;
            Put32(out, std::uint32_t(snap.size()));
            Put32(out, std::uint32_t(bl.size()));
            PutBytes(out, snap);
            PutBytes(out, bl);
            return 0;
        }
        case tvface::kBackground: {
            if (len != 4)
                return ZOLT_ERR_PARAMETER_ERROR;
            const std::uint32_t id = tvwire::GetU32(pl);
            PicturePtr bg;
            // Captures and matches have separate limits, so a match can still supply the
            // background after its capture has left the history.
            if (auto c = captures.find(id); c != captures.end())
                bg = c->second.background;
            else if (auto m = matches.find(id); m != matches.end())
                bg = m->second.background;
            if (!bg)
                return ZOLT_ERR_PARAMETER_ERROR;
            // Sent without a length in front, since the picture is the whole reply.
            PutBytes(out, *bg);
            return 0;
        }
        default:
            return -1;
        }
    }
};

CFaceServer::CFaceServer(Options o) : m(std::make_unique<Impl>())
{
    m->opt = std::move(o);
}

CFaceServer::~CFaceServer()
{
    // Takes no lock, so requests must have ended before the server is destroyed.
    if (m->db)
        sqlite3_close(m->db);
}

bool CFaceServer::Open(std::string* error)
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->Open(error);
}

bool CFaceServer::Handle(std::uint32_t command, const std::uint8_t* payload, std::size_t length, std::int32_t& status,
                         std::vector<std::uint8_t>& out)
{
    // False means the command belongs to someone else; status and out are not touched then.
    if (command < 0x0100 || command > 0x01FF)
        return false;
    out.clear();
    if (IsPictureWork(command)) {
        // Called without mu: a job held here must not stop other requests, and PictureWork locks
        // mu itself.
        m->WaitWhileHeld();
        status = m->PictureWork(command, payload, length, out);
    } else {
        std::lock_guard<std::mutex> l(m->mu);
        status = m->Handle(command, payload, length, out);
    }
    if (status == -1) {
        status = ZOLT_ERR_NOSUPPORT;
        out.clear();
    }
    // Part of a reply may have been written before the error; an error goes out without data.
    if (status != 0)
        out.clear();
    return true;
}

void CFaceServer::RecordCapture(const ZOLT_FACESNAP_RESULT& r, const std::vector<std::uint8_t>& face,
                                const std::vector<std::uint8_t>& background)
{
    Capture c;
    c.id = r.dwFacePicID;
    c.channel = r.byServerChannel;
    c.timeMs = PackedToMs(r.dwAbsTime);
    // A packed time that names no valid moment is replaced by the present, so the capture is found
    // by searches for the time it arrived.
    if (c.timeMs < 0)
        c.timeMs = QDateTime::currentMSecsSinceEpoch();
    // Decoding is done before mu is taken, so a slow picture does not hold up requests.
    c.face = m->FaceOf(face);
    if (!c.face && !background.empty()) {
        // No face picture: the face is cut from the background.
        const QImage bg = QImage::fromData(background.data(), int(background.size()));
        const ZOLT_FRECT& f = r.struFaceRect;
        // The rectangle is in fractions of the background. Without a usable one the capture is
        // still recorded, but searches by face pass it over.
        if (!bg.isNull() && f.fWidth > 0 && f.fHeight > 0)
            c.face = m->FaceOf(EncodeAtMost(bg.copy(int(f.fX * bg.width()), int(f.fY * bg.height()),
                                                    int(f.fWidth * bg.width()), int(f.fHeight * bg.height())),
                                            ZOLT_MAX_SNAP_PIC_LEN));
    }
    if (!background.empty())
        c.background = std::make_shared<const Bytes>(background);
    std::lock_guard<std::mutex> l(m->mu);
    // c.id is a plain number and is not altered by moving c in the same call, whichever argument
    // is evaluated first.
    m->Keep(m->captures, m->captureOrder, c.id, std::move(c));
}

void CFaceServer::RecordMatch(const ZOLT_FACESNAP_MATCH_ALARM& r, const std::vector<std::uint8_t>& snap,
                              const std::vector<std::uint8_t>& blacklistPicture)
{
    Match e;
    e.snapId = r.dwSnapFacePicID;
    e.channel = r.byServerChannel;
    e.timeMs = PackedToMs(r.dwAbsTime);
    if (e.timeMs < 0)
        e.timeMs = QDateTime::currentMSecsSinceEpoch();
    e.similarity = r.fSimilarity;
    e.registerId = r.dwRegisterID;
    e.group = r.dwGroupNo;
    e.listType = r.byListType;
    e.person = r.struPerson;
    e.blacklistPicId = r.dwSnapFacePicID; // one registered picture travels with each match
    e.snap = m->FaceOf(snap);
    if (!blacklistPicture.empty())
        e.blacklistPicture = std::make_shared<const Bytes>(blacklistPicture);
    // The scene of the synthetic person the captured face is most like.
    int person = 0, best = -1;
    // Without a usable face the loop does not run and the scene of person 0 is taken. best starts
    // at -1 so that a similarity of 0 still counts.
    for (int p = 0; e.snap && p < kSynthPersons; ++p)
        if (const int s = Similarity(SynthFacePicture(p, 0).descriptor, e.snap->descriptor); s > best)
            best = s, person = p;
    e.background = m->Scene(person);
    std::lock_guard<std::mutex> l(m->mu);
    m->Keep(m->matches, m->matchOrder, e.snapId, std::move(e));
}

std::uint32_t CFaceServer::FillHistory(int count, std::int64_t startMs, int stepMs, int matchEvery)
{
    // Held for the whole run, so the new ids follow each other without gaps. The Impl methods are
    // called below because the public ones would lock mu again.
    std::lock_guard<std::mutex> l(m->mu);
    const std::uint32_t first = m->nextFillId;
    for (int i = 0; i < count; ++i) {
        Capture c;
        c.id = m->nextFillId++;
        // Hands the captures to the channels in turn; at least one channel must be configured.
        c.channel = m->opt.channels[std::size_t(i) % m->opt.channels.size()];
        c.timeMs = startMs + std::int64_t(i) * stepMs;
        // Capture 37 shows person 5 in variant 2. After 16 * 12 = 192 captures the pictures
        // repeat.
        const int person = i % kSynthPersons, variant = i / kSynthPersons % kSynthVariants;
        c.face = SynthFaceOf(person, variant);
        c.background = m->Scene(person);
        // A capture of a person the channel does not list has no match where the channel lists any.
        ZOLT_FACESNAP_MATCH_ALARM r{};
        Bytes picture;
        // With matchEvery 5, captures 0, 5, 10 and so on are candidates; 0 turns matches off.
        bool matched = matchEvery > 0 && i % matchEvery == 0;
        if (matched && !m->ListedMatch(c.channel, c.face->descriptor, r, picture)) {
            // With an empty list on the channel an invented match is recorded. With a list that
            // has nobody similar, the capture stays without a match.
            matched = !m->ListsPersons(c.channel);
            if (matched)
                SynthMatch(person, c.face->descriptor, r, picture);
        }
        if (matched) {
            Match e;
            e.snapId = c.id;
            e.channel = c.channel;
            e.timeMs = c.timeMs;
            e.snap = c.face;
            e.background = c.background;
            e.blacklistPicId = c.id;
            e.similarity = r.fSimilarity;
            e.registerId = r.dwRegisterID;
            e.group = r.dwGroupNo;
            e.listType = r.byListType;
            e.person = r.struPerson;
            e.blacklistPicture = std::make_shared<const Bytes>(std::move(picture));
            // Has to come before the capture is moved into its list below, since e takes face and
            // background from c.
            m->Keep(m->matches, m->matchOrder, e.snapId, std::move(e));
        }
        m->Keep(m->captures, m->captureOrder, c.id, std::move(c));
    }
    // The captures have the ids from here to first + count - 1.
    return first;
}

bool CFaceServer::ListedMatch(int channel, const CFaceDescriptor& capture, ZOLT_FACESNAP_MATCH_ALARM& r,
                              std::vector<std::uint8_t>& picture)
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->ListedMatch(channel, capture, r, picture);
}

bool CFaceServer::ListsPersons(int channel) const
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->ListsPersons(channel);
}

void CFaceServer::SynthMatch(int person, const CFaceDescriptor& capture, ZOLT_FACESNAP_MATCH_ALARM& r,
                             std::vector<std::uint8_t>& picture)
{
    const CSynthFacePicture& listed = SynthFacePicture(person, 0);
    r.fSimilarity = float(Similarity(listed.descriptor, capture)) / 100.f;
    // Ids above a fixed base, one per person, for persons that are in no list: person 18 gets base
    // + 2, matching the picture chosen above.
    r.dwRegisterID = kSynthRegisterIdBase + std::uint32_t(person % kSynthPersons);
    r.dwGroupNo = 1;
    r.byListType = 2;
    FillSynthPersonInfo(person, r.struPerson);
    picture = listed.jpeg;
}

void FillSynthPersonInfo(int person, ZOLT_PERSON_INFO& info)
{
    const CSynthPerson& p = SynthPerson(person);
    // Cleared first, so fields not set below and the ends of short texts are zero.
    info = ZOLT_PERSON_INFO{};
    info.bySex = std::uint8_t(p.sex);
    info.byCertificateType = 1;
    // Year and month without a day, such as "198507" for person 1; BirthMatches compares the same
    // form.
    std::snprintf(info.sBirthDate, sizeof info.sBirthDate, "%04d%02d", p.birthYear, p.birthMonth);
    vtext::CopyToGbkField(info.sName, sizeof info.sName, QString::fromUtf8(p.name));
    info.byProvince = std::uint8_t(p.province);
    info.byCity = std::uint8_t(p.city);
    info.byCounty = std::uint8_t(p.county);
    const std::string number = SynthCertificateNumber(person);
    std::snprintf(info.sCertificateNumber, sizeof info.sCertificateNumber, "%s", number.c_str());
}

void CFaceServer::SetSearchDelay(int ms)
{
    std::lock_guard<std::mutex> l(m->mu);
    // Applies to searches opened from now on; those already open keep their readyAt.
    m->opt.searchDelayMs = std::max(0, ms);
}

void CFaceServer::HoldSearches(bool hold)
{
    std::lock_guard<std::mutex> l(m->mu);
    // Takes effect at the next FindNext, for searches already open too.
    m->searchesHeld = hold;
}

std::size_t CFaceServer::CaptureCount() const
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->captures.size();
}

std::size_t CFaceServer::MatchCount() const
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->matches.size();
}

std::size_t CFaceServer::SeedSynthPersons(int count)
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->SeedSynthPersons(count);
}

bool CFaceServer::IsPictureWork(std::uint32_t command)
{
    // Must name the same commands as the switch in PictureWork. One missing here would go to
    // Impl::Handle and be answered as not supported.
    return command == tvface::kDetect || command == tvface::kBlacklistFastAdd || command == tvface::kSnapFindByFace ||
           command == tvface::kPictureModel;
}

int CFaceServer::PictureDelayMs() const
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->opt.pictureDelayMs;
}

void CFaceServer::HoldPictureWork(bool hold)
{
    {
        std::lock_guard<std::mutex> l(m->holdMu);
        m->pictureHeld = hold;
    }
    // After the lock is released, so the woken jobs do not run straight into it.
    m->holdCv.notify_all();
}

std::size_t CFaceServer::PictureRequests() const
{
    std::lock_guard<std::mutex> l(m->holdMu);
    return m->pictureRequests;
}

bool CFaceServer::WaitPictureWorkHeld(std::size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> l(m->holdMu);
    // False after the timeout. A job that is not held raises and lowers pictureWaiting under one
    // lock, so this does not see it as waiting.
    return m->holdCv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m->pictureWaiting >= n; });
}

std::size_t CFaceServer::PersonCount() const
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->persons.size();
}

namespace {

// Serves the face analysis server's requests of every type 177 device, and its control lines.
class CFaceServerModule : public CModule {
public:
    void Attach(CEmulator& emu) override { m_emu = &emu; }

    bool Handle(CRequest& r, bool& keepOpen) override
    {
        CFaceServer* fs = m_emu ? m_emu->FaceServer(r.dev) : nullptr;
        // False leaves the request to others: the device has no face server or the command is
        // outside its range.
        if (!fs || r.command < 0x0100 || r.command > 0x01FF)
            return false;
        if (CFaceServer::IsPictureWork(r.command) && r.defer) {
            // Done by a worker, answered when done: the other devices' links go on meanwhile.
            Job job{fs, r.command, std::vector<std::uint8_t>(r.payload, r.payload + r.length), r.defer(),
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(fs->PictureDelayMs())};
            {
                std::lock_guard<std::mutex> l(m_jobMu);
                // The threads are started with the first picture job, so an emulator that gets
                // none has no idle workers. The lock keeps this from clashing with Stop.
                if (m_workers.empty())
                    for (int i = 0; i < kWorkers; ++i)
                        m_workers.emplace_back([this] { RunWorker(); });
                m_jobs.push_back(std::move(job));
            }
            m_jobCv.notify_one();
            // There is no reply yet; the connection must stay open until a worker answers.
            keepOpen = true;
            return true;
        }
        std::int32_t status = 0;
        // Also reached by picture work when the request cannot be deferred; it then runs on the
        // calling thread, without the picture delay.
        if (!fs->Handle(r.command, r.payload, r.length, status, m_reply))
            return false;
        keepOpen = r.reply(status, m_reply.data(), m_reply.size());
        return true;
    }

    void Stop() override
    {
        {
            std::lock_guard<std::mutex> l(m_jobMu);
            // The order in this method matters: first the flag, then the wake-up and the release
            // of held jobs, and joining last.
            m_stopping = true;
            m_jobs.clear(); // their connections close with the emulator
        }
        m_jobCv.notify_all();
        for (int dev = 0; m_emu && dev < m_emu->DeviceCount(); ++dev)
            if (CFaceServer* fs = m_emu->FaceServer(dev))
                fs->HoldPictureWork(false);
        for (std::thread& t : m_workers)
            t.join();
        m_workers.clear();
    }

    std::string Control(const std::string& cmd, std::istream& in) override
    {
        // An empty answer means that the line is not one of these commands.
        if (cmd != "history" && cmd != "searchdelay" && cmd != "searchhold" && cmd != "blacklist")
            return {};
        int dev = -1;
        in >> dev;
        CFaceServer* fs = m_emu && !in.fail() && dev >= 0 && dev < m_emu->DeviceCount() ? m_emu->FaceServer(dev) : nullptr;
        if (!fs)
            return "error device (a face analysis server)";
        if (cmd == "history") {
            int n = 0, every = 0;
            in >> n;
            if (in.fail() || n < 0 || n > 10000000)
                return "error usage: history <device> <captures> [match every]";
            in >> every;
            // The last number may be left out, which means no matches.
            if (in.fail())
                every = 0;
            const std::size_t matchesBefore = fs->MatchCount();
            // One capture per second, ending just before now: with 60 the first lies a minute back
            // and the last one second.
            const std::uint32_t first = fs->FillHistory(n, QDateTime::currentMSecsSinceEpoch() - std::int64_t(n) * 1000,
                                                        1000, std::max(0, every));
            // Answers the first id, the captures now in the history and the growth of the match
            // list. That growth can be less than the matches made, when old ones were dropped at
            // the limit.
            return "ok " + std::to_string(first) + " " + std::to_string(fs->CaptureCount()) + " " +
                   std::to_string(fs->MatchCount() - matchesBefore);
        }
        if (cmd == "searchdelay") {
            int ms = 0;
            in >> ms;
            if (in.fail() || ms < 0)
                return "error usage: searchdelay <device> <ms>";
            fs->SetSearchDelay(ms);
            return "ok";
        }
        if (cmd == "searchhold") {
            std::string state;
            in >> state;
            if (state != "on" && state != "off")
                return "error usage: searchhold <device> on|off";
            fs->HoldSearches(state == "on");
            return "ok";
        }
        // What remains is "blacklist", which answers the number of registered persons on all
        // channels of the device.
        return "ok " + std::to_string(fs->PersonCount());
    }

private:
    // All that a worker needs once the request itself is gone.
    struct Job {
        CFaceServer* fs = nullptr;
        std::uint32_t command = 0;
        // A copy of the request's bytes, as the job runs after Handle has returned.
        std::vector<std::uint8_t> payload;
        std::function<bool(std::int32_t, const void*, std::size_t)> answer;
        std::chrono::steady_clock::time_point answerAt; // no sooner (Options::pictureDelayMs)
    };
    static constexpr int kWorkers = 2; // picture jobs of all devices, in the order they came

    void RunWorker()
    {
        // Kept between jobs to reuse its memory; CFaceServer::Handle empties it before writing.
        std::vector<std::uint8_t> out;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> l(m_jobMu);
                m_jobCv.wait(l, [this] { return m_stopping || !m_jobs.empty(); });
                // Tested before the queue is used, since the thread is also woken by Stop, which
                // has emptied it.
                if (m_stopping)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            std::int32_t status = 0;
            // Runs without m_jobMu, so the other worker can take a job and new ones can be queued
            // meanwhile.
            job.fs->Handle(job.command, job.payload.data(), job.payload.size(), status, out);
            {
                std::unique_lock<std::mutex> l(m_jobMu);
                // The delay counts from the arrival of the request, so the work is part of it:
                // with 500 ms and 300 ms of work, 200 ms are left to wait. Stop cuts the wait
                // short.
                if (m_jobCv.wait_until(l, job.answerAt, [this] { return m_stopping; }))
                    return; // the stop leaves it unanswered
            }
            // Called from the worker's thread, not the one that received the request.
            job.answer(status, out.data(), out.size());
        }
    }

    CEmulator* m_emu = nullptr;
    std::vector<std::uint8_t> m_reply; // reactor thread only
    std::mutex m_jobMu;
    std::condition_variable m_jobCv;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_workers;
    // Guarded by m_jobMu, like the queue, so a worker cannot miss the change between its test and
    // its wait.
    bool m_stopping = false;
};

} // namespace

std::unique_ptr<CModule> MakeFaceServerModule() { return std::make_unique<CFaceServerModule>(); }

} // namespace vemu
