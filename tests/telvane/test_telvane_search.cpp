// Face analysis server calls of the device library against the in-process device emulator:
// paged searches, the blacklist library across restarts, pictures within capacities, detection and
// search by picture.
#include "device_bounds.h"
#include "emulator_devices.h"
#include "faceanalysis.h"
#include "faceserver.h"
#include "telvane.h"
#include "wait_for.h"
#include <vplat/text.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "srv-pass-7";
constexpr int kChannels[] = {33, 34, 35};

using Bytes = std::vector<std::uint8_t>;

// The picture is encoded into the byte array through a QBuffer, which must be open for writing
// before QImage saves into it. The result is a plain copy, so it outlives the Qt objects. A failed
// encoding isn't reported: the caller would just get few bytes or none.
Bytes Jpeg(const QImage& img, int quality = 90)
{
    QByteArray a;
    QBuffer b(&a);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG", quality);
    return Bytes(a.begin(), a.end());
}

// Qt gives local time here, and the milliseconds are dropped: a capture at 12:00:05.900 and a
// bound made from 12:00:05.100 come out as the same second. Tests that compare times or set search
// windows must therefore think in whole seconds.
ZOLT_TIME TimeOf(std::int64_t ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return ZOLT_TIME{t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                     t.time().second()};
}

// A detection's result with room for every face's picture.
struct DetectOut {
    // Both members are built before the constructor body runs, so the pointers it stores into the
    // result already have their target. The buffers belong to this object: the result must not be
    // read after it is gone.
    std::unique_ptr<ZOLT_DETECT_IMAGE_RESULT> result = std::make_unique<ZOLT_DETECT_IMAGE_RESULT>();
    std::vector<Bytes> faceBufs = std::vector<Bytes>(ZOLT_MAX_DETECT_FACES, Bytes(ZOLT_MAX_FACE_PIC_LEN));
    DetectOut()
    {
        // Clearing has to come first, since it would wipe the capacities and pointers set in the
        // loop below.
        std::memset(result.get(), 0, sizeof *result);
        for (int i = 0; i < ZOLT_MAX_DETECT_FACES; ++i) {
            // The length field works both ways: before the call it tells the library the room in
            // the buffer, and after it the length of the picture written there.
            result->struFace[i].dwFacePicLen = ZOLT_MAX_FACE_PIC_LEN;
            result->struFace[i].pFacePicBuffer = faceBufs[std::size_t(i)].data();
        }
    }
};

// A photo: the person's face somewhere in a larger grey picture.
Bytes PhotoOf(int person)
{
    // The size and the face's place are repeated as plain numbers in the detection test, which
    // passes 480 x 360 as the picture's size and expects the face near x = 200. Change them
    // together.
    QImage img(480, 360, QImage::Format_RGB32);
    img.fill(QColor(70, 70, 80));
    QPainter p(&img);
    p.drawImage(QPoint(200, 90), vemu::SynthFaceImage(person, 0));
    // The painter must let go of the image before it is encoded; ending it here makes sure the
    // drawing is finished.
    p.end();
    return Jpeg(img);
}

// Each test gets its own temporary directory, emulator and logged-in server. The path of the state
// file lives in the fixture and not in the emulator, so a new emulator can take up what the former
// one stored.
class FaceServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        ASSERT_TRUE(dir.isValid());
        state = (dir.path() + "/blacklist.db").toStdString();
        // A fatal assertion only leaves the function it stands in. The wrapper carries a failure
        // inside StartServer on to SetUp, so that the test body doesn't run without a login.
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }

    // GoogleTest calls this even when SetUp failed, hence the check of the login. The order
    // matters: log out while the emulator still exists, then close the library, and only then drop
    // the emulator.
    void TearDown() override
    {
        if (login >= 0)
            ZOLT_Logout_V30(login);
        ZOLT_Cleanup();
        emu.reset();
    }

    // Reads the fixture's state path and the two intervals at the time of the call, so a test that
    // wants other values sets them first and then calls RestartServer. The login is made anew
    // because address and port come from the new emulator.
    void StartServer()
    {
        emu = std::make_unique<vemu::CEmulator>();
        vemu::CDeviceSpec s = emutest::IpChannelServer({0x00, 0x40, 0x48, 0x00, 0x00, 0x07}, kUser, kPassword);
        // The same path on each start is what makes the blacklist last across RestartServer.
        s.stateFile = state;
        s.pictureWidth = 640;
        s.pictureHeight = 360;
        s.faceAlarmIntervalMs = faceAlarmIntervalMs;
        s.matchAlarmIntervalMs = matchAlarmIntervalMs;
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(*emu, {s}));
        login = ZOLT_Login_V30(emu->Address(0).c_str(), emu->Port(0), kUser, kPassword, nullptr);
        ASSERT_GE(login, 0) << ZOLT_GetLastError();
    }

    void RestartServer()
    {
        ZOLT_Logout_V30(login);
        // Marked as logged out before anything else can fail, so that TearDown doesn't log out the
        // same handle again if the new start breaks off.
        login = -1;
        // The old emulator goes first. The assignment in StartServer alone would construct the new
        // one while the old one still exists.
        emu.reset();
        StartServer();
    }

    // The reference belongs to the current emulator. Call this again after RestartServer and keep
    // no reference across it.
    vemu::CFaceServer& Server() { return *emu->FaceServer(0); }

    // Every record of a search, with the "waiting" answers counted; the end must be "no more".
    template <class Rec, class Next>
    std::vector<Rec> Drain(std::int32_t h, Next next, int* waits = nullptr)
    {
        // The loop asks until the library reports something other than a record or "waiting". A
        // waiting answer is simply asked again, and counted only if the caller passed a counter;
        // with a null counter it matches none of the branches and the loop goes round.
        std::vector<Rec> out;
        for (;;) {
            Rec r;
            std::memset(&r, 0, sizeof r);
            const std::int32_t st = next(h, &r);
            if (st == ZOLT_FIND_SUCCESS)
                out.push_back(r);
            else if (st == ZOLT_FIND_WAITING && waits)
                ++*waits;
            else if (st != ZOLT_FIND_WAITING) {
                // An exception status ends the loop too, but fails the test here; the records read
                // so far are still returned, so the caller's own checks also run.
                EXPECT_EQ(st, ZOLT_FIND_NOMORE) << ZOLT_GetLastError();
                break;
            }
        }
        return out;
    }

    std::vector<ZOLT_BLIST_RECORD> FindPersons(int channel, const char* name = nullptr)
    {
        // The condition starts zeroed, and an empty name sets no condition. Without a name the
        // result is thus the channel's whole list.
        ZOLT_BLIST_FIND_COND c{};
        c.lChannel = channel;
        // Six digits, year and month. Zeros in either part mean that part isn't asked for, as the
        // "year only" and "month only" cases further down show.
        std::strcpy(c.sBirthDate, "000000");
        // One byte less than the field is copied, so the zeroed last byte stays as the terminator
        // even for a name that is too long. The name is compared as the record holds it, so
        // Chinese names must be passed in GBK.
        if (name)
            std::strncpy(c.sName, name, sizeof c.sName - 1);
        const std::int32_t h = ZOLT_FindBlackList(login, &c);
        EXPECT_GE(h, 0) << ZOLT_GetLastError();
        auto out = Drain<ZOLT_BLIST_RECORD>(h, ZOLT_FindNextBlackList);
        EXPECT_TRUE(ZOLT_FindBlackListClose(h));
        return out;
    }

    // A person with the given face pictures (picture and model per slot).
    static ZOLT_BLIST_ADD_PARAM PersonParam(const char* name, const char* cert, std::vector<std::pair<Bytes, Bytes>>& pics)
    {
        // The returned parameter only points into the given pictures and owns nothing. The vector
        // must stay alive and unchanged until the library call is done, which is why it is taken
        // by reference and not as a temporary.
        ZOLT_BLIST_ADD_PARAM a{};
        a.dwSize = sizeof a;
        a.struRecord.dwSize = sizeof a.struRecord;
        // A placeholder: persons added with this same id still get different ids from the server.
        // Only an update needs the real one, set by the caller afterwards.
        a.struRecord.dwRegisterID = 1;
        a.struRecord.dwGroupNo = 1;
        a.struRecord.byListType = 2;
        a.struRecord.byLevel = 3;
        a.struRecord.bySex = 2;
        a.struRecord.byCertificateType = 1;
        std::strcpy(a.struRecord.sBirthDate, "198005");
        std::strcpy(a.struRecord.sName, name);
        std::strcpy(a.struRecord.sCertificateNumber, cert);
        a.struRecord.wProvince = 11;
        a.struRecord.wCity = 3;
        std::strcpy(a.struRecord.sRemark, "remark");
        // The loop fills one slot per picture without a limit of its own, so the vector must not
        // hold more than the parameter has slots. The test of a count that is too high changes
        // dwPicNum afterwards instead.
        a.dwPicNum = std::uint32_t(pics.size());
        for (std::size_t i = 0; i < pics.size(); ++i) {
            a.struPic[i].dwPicLen = std::uint32_t(pics[i].first.size());
            a.struPic[i].pPicBuffer = pics[i].first.data();
            a.struPic[i].dwModelLen = std::uint32_t(pics[i].second.size());
            // The data pointer of an empty vector needn't be null, so a missing model is passed as
            // null explicitly, together with its length of 0.
            a.struPic[i].pModelBuffer = pics[i].second.empty() ? nullptr : pics[i].second.data();
        }
        return a;
    }

    // The model is computed from the picture decoded again from its JPEG bytes, so it describes
    // the picture that is sent along with it.
    static std::pair<Bytes, Bytes> FaceAndModel(int person, int variant)
    {
        Bytes face = vemu::SynthFace(person, variant);
        const QImage img = QImage::fromData(face.data(), int(face.size()));
        return {face, vemu::ModelOf(vemu::DescribeFacePicture(img))};
    }

    // Declared before the emulator and so destroyed after it: the directory with the state file
    // isn't removed while a server may still use it.
    QTemporaryDir dir;
    std::string state;
    // The server's own schedules (0: none), taken at its next start.
    int faceAlarmIntervalMs = 0;
    int matchAlarmIntervalMs = 0;
    std::unique_ptr<vemu::CEmulator> emu;
    // Negative means not logged in. Whoever logs out during a test sets it back to -1, or TearDown
    // would log out a second time.
    std::int32_t login = -1;
};

TEST_F(FaceServerTest, BlacklistRoundTripSurvivesRestart)
{
    // These vectors must outlive the parameters built from them. That holds above all for the
    // second person's, whose parameter is used three times, the last time after the restart.
    std::vector<std::pair<Bytes, Bytes>> twoPics = {FaceAndModel(3, 0), FaceAndModel(3, 1)};
    ZOLT_BLIST_ADD_PARAM a = PersonParam("Zhang San", "110105198005120011", twoPics);
    ASSERT_TRUE(ZOLT_AddBlackList(login, 33, &a)) << ZOLT_GetLastError();
    std::vector<std::pair<Bytes, Bytes>> onePic = {FaceAndModel(5, 0)};
    ZOLT_BLIST_ADD_PARAM b = PersonParam("Li Si", "110105199001010022", onePic);
    ASSERT_TRUE(ZOLT_AddBlackList(login, 33, &b));
    ASSERT_TRUE(ZOLT_AddBlackList(login, 34, &b)); // another channel's list

    // Find: by name prefix, on the channel only; the server gave its own register ids.
    auto zhang = FindPersons(33, "Zhang");
    ASSERT_EQ(zhang.size(), 1u);
    EXPECT_STREQ(zhang[0].sName, "Zhang San");
    EXPECT_STREQ(zhang[0].sCertificateNumber, "110105198005120011");
    EXPECT_STREQ(zhang[0].sBirthDate, "198005");
    EXPECT_STREQ(zhang[0].sRemark, "remark");
    EXPECT_EQ(zhang[0].wProvince, 11);
    EXPECT_EQ(zhang[0].byLevel, 3);
    // The second person was added to channel 34 as well, so a search that ignored the channel
    // would give three records here.
    ASSERT_EQ(FindPersons(33).size(), 2u);
    const std::uint32_t id = zhang[0].dwRegisterID;
    EXPECT_NE(id, FindPersons(33, "Li")[0].dwRegisterID);

    // Pictures: first the lengths only, then into buffers of those capacities.
    ZOLT_BLIST_PICTURE pic{};
    // The zeroed structure has null buffers and capacities of 0; such a call succeeds and fills in
    // only the count and the lengths.
    ASSERT_TRUE(ZOLT_GetBlackListPicture(login, id, &pic));
    ASSERT_EQ(pic.dwPicNum, 2u);
    EXPECT_EQ(pic.struPic[1].dwPicLen, twoPics[1].first.size());
    EXPECT_EQ(pic.struPic[1].dwModelLen, twoPics[1].second.size());
    std::vector<Bytes> bufs;
    for (std::uint32_t i = 0; i < pic.dwPicNum; ++i) {
        // Two buffers per slot, picture then model, so slot i has bufs[2i] and bufs[2i + 1]. The
        // outer vector may move its elements as it grows, but the bytes of an element stay where
        // they are, so the pointers taken in earlier rounds remain good.
        bufs.emplace_back(pic.struPic[i].dwPicLen);
        bufs.emplace_back(pic.struPic[i].dwModelLen);
        pic.struPic[i].pPicBuffer = bufs[bufs.size() - 2].data();
        pic.struPic[i].pModelBuffer = bufs.back().data();
    }
    // The lengths from the first call are still in the structure and now serve as the capacities,
    // each matching its buffer exactly.
    ASSERT_TRUE(ZOLT_GetBlackListPicture(login, id, &pic));
    EXPECT_EQ(bufs[0], twoPics[0].first);
    // Index 3 is the second buffer of slot 1, its model. Together with the check above, one
    // picture and one model are compared byte for byte, from different slots.
    EXPECT_EQ(bufs[3], twoPics[1].second);

    // Update: new data and one picture in place of two.
    std::vector<std::pair<Bytes, Bytes>> newPic = {FaceAndModel(3, 2)};
    ZOLT_BLIST_ADD_PARAM u = PersonParam("Zhang Sanfeng", "110105198005120011", newPic);
    // An update finds its person by this id. The next call sends the same data with an id nobody
    // has, so the id alone is the reason for the refusal.
    u.struRecord.dwRegisterID = id;
    ASSERT_TRUE(ZOLT_UpdateBlackList(login, 33, &u)) << ZOLT_GetLastError();
    u.struRecord.dwRegisterID = 999999;
    EXPECT_FALSE(ZOLT_UpdateBlackList(login, 33, &u));
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_PARAMETER_ERROR));

    // Delete the other person of channel 33.
    ASSERT_TRUE(ZOLT_DelBlackList(login, 33, FindPersons(33, "Li")[0].dwRegisterID));

    // From here on the checks read what the state file kept: the update, the deletion and the ids.
    ASSERT_NO_FATAL_FAILURE(RestartServer());
    auto after = FindPersons(33);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].dwRegisterID, id);
    EXPECT_STREQ(after[0].sName, "Zhang Sanfeng");
    ZOLT_BLIST_PICTURE again{};
    ASSERT_TRUE(ZOLT_GetBlackListPicture(login, id, &again));
    ASSERT_EQ(again.dwPicNum, 1u);
    Bytes face(again.struPic[0].dwPicLen);
    // Only the picture gets a buffer. The model's length is still set from the first call while
    // its pointer is null, and the call must succeed all the same.
    again.struPic[0].pPicBuffer = face.data();
    ASSERT_TRUE(ZOLT_GetBlackListPicture(login, id, &again));
    EXPECT_EQ(face, newPic[0].first);
    EXPECT_EQ(FindPersons(34).size(), 1u);

    // Register ids are not reused after a restart; deleting leaves the list empty.
    ASSERT_TRUE(ZOLT_AddBlackList(login, 33, &b));
    // The first person's id was given before the restart, so a counter that began anew could hand
    // it out a second time. The new id has to lie above it.
    EXPECT_GT(FindPersons(33, "Li")[0].dwRegisterID, id);
    ASSERT_TRUE(ZOLT_DelBlackList(login, 33, id));
    // Deleting an id that is no longer there is an error, not a silent success.
    EXPECT_FALSE(ZOLT_DelBlackList(login, 33, id));
    EXPECT_EQ(FindPersons(33, "Zhang").size(), 0u);
}

// The synthetic persons are registered on every channel once in the life of the state file: a
// restart neither registers them again nor brings back a person the users deleted.
TEST_F(FaceServerTest, SyntheticPersonsAreRegisteredOnceAndStayAsTheUsersLeftThem)
{
    EXPECT_EQ(Server().SeedSynthPersons(vemu::kSynthPersons), std::size_t(3 * vemu::kSynthPersons)); // channels 33..35
    // The same call again in the same run adds nobody; the count returned is that of the persons
    // newly registered.
    EXPECT_EQ(Server().SeedSynthPersons(vemu::kSynthPersons), 0u);
    const auto listed = FindPersons(33);
    ASSERT_EQ(listed.size(), std::size_t(vemu::kSynthPersons));
    const vemu::CSynthPerson& first = vemu::SynthPerson(0);
    // The table of synthetic persons holds UTF-8 and the records GBK, so the name is converted
    // before it is searched for. The converted string lives until the call returns.
    const auto named = FindPersons(33, vtext::ToGbk(QString::fromUtf8(first.name)).c_str());
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].bySex, first.sex);
    EXPECT_EQ(named[0].wProvince, first.province);
    EXPECT_EQ(named[0].byListType, 2);
    EXPECT_EQ(std::string(named[0].sCertificateNumber), vemu::SynthCertificateNumber(0));
    ZOLT_BLIST_PICTURE pic{};
    ASSERT_TRUE(ZOLT_GetBlackListPicture(login, named[0].dwRegisterID, &pic));
    EXPECT_EQ(pic.dwPicNum, 1u);
    // One person is removed from channel 33 only. After the restart that list must be one short
    // while channel 34 still has everyone.
    ASSERT_TRUE(ZOLT_DelBlackList(login, 33, named[0].dwRegisterID));

    ASSERT_NO_FATAL_FAILURE(RestartServer());
    // Zero although one person is missing: seeding goes by what was once registered and not by who
    // is listed now.
    EXPECT_EQ(Server().SeedSynthPersons(vemu::kSynthPersons), 0u);
    EXPECT_EQ(FindPersons(33).size(), std::size_t(vemu::kSynthPersons - 1));
    EXPECT_EQ(FindPersons(34).size(), std::size_t(vemu::kSynthPersons));
}

TEST_F(FaceServerTest, BlacklistConditionsAndRefusals)
{
    // Persons without a picture are accepted, which keeps this test to the record's fields alone.
    std::vector<std::pair<Bytes, Bytes>> none;
    struct P {
        const char* name;
        const char* birth;
        std::uint8_t sex;
        std::uint16_t city;
    } people[] = {{"Wang Wu", "197003", 1, 1}, {"Wang Liu", "198003", 2, 2}, {"Zhao Qi", "198011", 1, 2}};
    for (const P& p : people) {
        ZOLT_BLIST_ADD_PARAM a = PersonParam(p.name, "1", none);
        std::strcpy(a.struRecord.sBirthDate, p.birth);
        a.struRecord.bySex = p.sex;
        a.struRecord.wCity = p.city;
        ASSERT_TRUE(ZOLT_AddBlackList(login, 35, &a));
    }
    // Each case changes only the fields it is about, on top of a condition that asks for nothing.
    // The lambdas capture nothing, so they convert to the plain function pointer.
    struct Case {
        const char* what;
        void (*set)(ZOLT_BLIST_FIND_COND&);
        std::set<std::string> names;
    } cases[] = {
        {"nothing", [](ZOLT_BLIST_FIND_COND&) {}, {"Wang Wu", "Wang Liu", "Zhao Qi"}},
        {"name prefix", [](ZOLT_BLIST_FIND_COND& c) { std::strcpy(c.sName, "Wang"); }, {"Wang Wu", "Wang Liu"}},
        {"year only", [](ZOLT_BLIST_FIND_COND& c) { std::strcpy(c.sBirthDate, "198000"); }, {"Wang Liu", "Zhao Qi"}},
        {"month only", [](ZOLT_BLIST_FIND_COND& c) { std::strcpy(c.sBirthDate, "000003"); }, {"Wang Wu", "Wang Liu"}},
        {"sex and city", [](ZOLT_BLIST_FIND_COND& c) { c.bySex = 1; c.wCity = 2; }, {"Zhao Qi"}},
        {"certificate prefix", [](ZOLT_BLIST_FIND_COND& c) { std::strcpy(c.sCertificateNumber, "2"); }, {}},
    };
    for (const Case& k : cases) {
        ZOLT_BLIST_FIND_COND c{};
        c.lChannel = 35;
        // Set before the case runs, so that a case can replace it. Year "1980" with month "00"
        // finds 198003 and 198011; year "0000" with month "03" finds 197003 and 198003.
        std::strcpy(c.sBirthDate, "000000");
        k.set(c);
        const std::int32_t h = ZOLT_FindBlackList(login, &c);
        ASSERT_GE(h, 0) << k.what;
        // Names are gathered in a set because the order of the records isn't part of what is
        // expected. All three persons have the certificate number "1", so the prefix "2" must give
        // an empty set.
        std::set<std::string> names;
        for (const auto& r : Drain<ZOLT_BLIST_RECORD>(h, ZOLT_FindNextBlackList))
            names.insert(r.sName);
        ZOLT_FindBlackListClose(h);
        EXPECT_EQ(names, k.names) << k.what;
    }

    // Refusals: an unknown channel, too many pictures, a picture over 6400 bytes, a handle of
    // another kind of search, a closed handle.
    ZOLT_BLIST_FIND_COND c{};
    c.lChannel = 7;
    EXPECT_EQ(ZOLT_FindBlackList(login, &c), -1);
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_CHANNEL_ERROR));
    ZOLT_BLIST_ADD_PARAM a = PersonParam("X", "1", none);
    // Only the count is raised and the slots stay empty, so the refusal must come from the count
    // itself.
    a.dwPicNum = 11;
    EXPECT_FALSE(ZOLT_AddBlackList(login, 35, &a));
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_PARAMETER_ERROR));
    // 6401 is one byte over the limit. The content is no picture at all, but the length is what
    // gets refused.
    std::vector<std::pair<Bytes, Bytes>> big = {{Bytes(6401, 1), Bytes()}};
    a = PersonParam("X", "1", big);
    EXPECT_FALSE(ZOLT_AddBlackList(login, 35, &a));
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_PARAMETER_ERROR));
    c.lChannel = 35;
    const std::int32_t h = ZOLT_FindBlackList(login, &c);
    ZOLT_SNAPPIC_RESULT wrongKind;
    // Asking with the wrong function doesn't end the search: the handle can still be closed
    // properly on the next line.
    EXPECT_EQ(ZOLT_FindNextSnapPic(h, &wrongKind), ZOLT_FIND_EXCEPTION);
    EXPECT_TRUE(ZOLT_FindBlackListClose(h));
    ZOLT_BLIST_RECORD r{};
    // Once closed, the handle is dead both for further records and for a second close.
    EXPECT_EQ(ZOLT_FindNextBlackList(h, &r), ZOLT_FIND_EXCEPTION);
    EXPECT_FALSE(ZOLT_FindBlackListClose(h));
}

TEST_F(FaceServerTest, FastAddFindsTheFaceOrRefuses)
{
    // The caller sends only a photo and a name. The server has to find the face, cut it out and
    // compute the model, which the lengths below prove.
    const Bytes photo = PhotoOf(6);
    ZOLT_BLIST_FAST_ADD_PARAM f{};
    f.dwSize = sizeof f;
    f.struRecord.dwGroupNo = 1;
    std::strcpy(f.struRecord.sName, "From File");
    f.dwPicLen = std::uint32_t(photo.size());
    // The library's structure has a non-const pointer for data going in; the cast only satisfies
    // the type. The photo must stay alive until the call returns.
    f.pPicBuffer = const_cast<std::uint8_t*>(photo.data());
    ASSERT_TRUE(ZOLT_FastAddBlackList(login, 33, &f)) << ZOLT_GetLastError();
    auto found = FindPersons(33, "From File");
    ASSERT_EQ(found.size(), 1u);
    ZOLT_BLIST_PICTURE pic{};
    ASSERT_TRUE(ZOLT_GetBlackListPicture(login, found[0].dwRegisterID, &pic));
    // The call has no buffers and so gives lengths only, enough to see that one picture and one
    // model exist and keep within their limits.
    EXPECT_EQ(pic.dwPicNum, 1u);
    EXPECT_GT(pic.struPic[0].dwPicLen, 0u);
    EXPECT_LE(pic.struPic[0].dwPicLen, unsigned(ZOLT_MAX_FACE_PIC_LEN));
    EXPECT_GT(pic.struPic[0].dwModelLen, 0u);
    EXPECT_LE(pic.struPic[0].dwModelLen, unsigned(ZOLT_MAX_FACE_MODEL_LEN));

    QImage empty(300, 200, QImage::Format_RGB32);
    empty.fill(QColor(40, 90, 160));
    const Bytes noFace = Jpeg(empty);
    // Bytes that aren't a picture are reported in the same way as a proper picture without a face.
    // The rest of the parameter is the one that succeeded above, so only the picture can be the
    // cause.
    const Bytes notAPicture(5000, 'x');
    for (const Bytes* b : {&noFace, &notAPicture}) {
        f.dwPicLen = std::uint32_t(b->size());
        f.pPicBuffer = const_cast<std::uint8_t*>(b->data());
        EXPECT_FALSE(ZOLT_FastAddBlackList(login, 33, &f));
        EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_NO_FACE));
    }
}

TEST_F(FaceServerTest, HistorySearchesPageThroughWaitingToTheEnd)
{
    const std::int64_t start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    const int n = 3 * 100; // 100 captures per channel, a match alarm for every second capture
    // Captures come a second apart and go to the channels in turn: 0 to channel 33, 1 to 34, 2 to
    // 35, 3 to 33 again. The last is 299 s after the start, so a window of 300 s covers them all.
    Server().FillHistory(n, start, 1000, 2);
    // The delay forces at least one "waiting" answer, which the counter passed to Drain must show.
    Server().SetSearchDelay(600); // longer than a next-record call waits inside

    ZOLT_SNAPPIC_FIND_COND c{};
    c.lChannel = 34;
    c.struStartTime = TimeOf(start);
    c.struStopTime = TimeOf(start + n * 1000);
    int waits = 0;
    std::int32_t h = ZOLT_FindSnapPicture(login, &c);
    ASSERT_GE(h, 0);
    auto snaps = Drain<ZOLT_SNAPPIC_RESULT>(h, ZOLT_FindNextSnapPic, &waits);
    ZOLT_SNAPPIC_RESULT extra;
    EXPECT_EQ(ZOLT_FindNextSnapPic(h, &extra), ZOLT_FIND_NOMORE); // the end stays the end
    EXPECT_TRUE(ZOLT_FindSnapPicClose(h));
    EXPECT_GE(waits, 1);
    ASSERT_EQ(snaps.size(), 100u);
    for (std::size_t i = 0; i < snaps.size(); ++i) {
        // Channel 34 has captures 1, 4, 7 and so on, so the ids run from kFirstFillId + 1 to
        // kFirstFillId + 298 in steps of three. A record lost, doubled or out of order between two
        // pages shows here.
        EXPECT_EQ(snaps[i].dwFacePicID, vemu::CFaceServer::kFirstFillId + 1 + 3 * i); // time order, channel 34
        ASSERT_GT(snaps[i].dwFacePicLen, 0u);
        ASSERT_LE(snaps[i].dwFacePicLen, unsigned(ZOLT_MAX_SNAP_PIC_LEN));
        // Only as many bytes as the length says are decoded; the rest of the record's array isn't
        // part of the picture.
        EXPECT_FALSE(QImage::fromData(snaps[i].byFacePic, int(snaps[i].dwFacePicLen)).isNull());
    }
    // The first capture on channel 34 is the second one overall, hence one second after the start.
    EXPECT_EQ(snaps[0].struSnapTime.dwSecond, TimeOf(start + 1000).dwSecond);

    // A narrower window; the match alarms of a channel with their pictures and scene.
    Server().SetSearchDelay(0);
    // Captures 30 to 59 lie in this window, and those of channel 34 are 31, 34 up to 58, which
    // makes 10. The captures on the two bounds, 30 and 59, belong to other channels, so the count
    // doesn't depend on whether a bound is included.
    c.struStartTime = TimeOf(start + 30 * 1000);
    c.struStopTime = TimeOf(start + 59 * 1000);
    h = ZOLT_FindSnapPicture(login, &c);
    EXPECT_EQ(Drain<ZOLT_SNAPPIC_RESULT>(h, ZOLT_FindNextSnapPic).size(), 10u);
    ZOLT_FindSnapPicClose(h);

    ZOLT_FACE_MATCH_FIND_COND mc{};
    mc.lChannel = 33;
    mc.struStartTime = TimeOf(start);
    mc.struStopTime = TimeOf(start + n * 1000);
    h = ZOLT_FindFaceMatchAlarm(login, &mc);
    ASSERT_GE(h, 0);
    auto matches = Drain<ZOLT_FACE_MATCH_ALARM>(h, ZOLT_FindNextFaceMatchAlarm);
    ZOLT_FindFaceMatchAlarmClose(h);
    ASSERT_EQ(matches.size(), 50u); // every second capture of the 100 on channel 33
    const ZOLT_FACE_MATCH_ALARM& m = matches[1];
    EXPECT_GT(m.fSimilarity, 0.f);
    EXPECT_NE(m.struPerson.sName[0], 0);
    Bytes snap(ZOLT_MAX_FACE_PIC_LEN), bl(ZOLT_MAX_FACE_PIC_LEN);
    // The three ids in an alarm lead to its pictures: the capture, the person, and which of the
    // person's pictures matched.
    ZOLT_FACE_MATCH_PIC_COND pc{sizeof pc, m.dwSnapFacePicID, m.dwRegisterID, m.dwBlackListPicID, {}};
    ZOLT_FACE_MATCH_PIC pics{};
    // Again capacities going in and lengths coming out, for both pictures.
    pics.dwSnapPicLen = pics.dwBlackListPicLen = ZOLT_MAX_FACE_PIC_LEN;
    pics.pSnapPicBuffer = snap.data();
    pics.pBlackListPicBuffer = bl.data();
    ASSERT_TRUE(ZOLT_GetFaceMatchPic(login, &pc, &pics)) << ZOLT_GetLastError();
    EXPECT_GT(pics.dwSnapPicLen, 0u);
    EXPECT_GT(pics.dwBlackListPicLen, 0u);
    Bytes scene(2073620);
    // The length is returned separately here, and only that much of the large buffer is decoded
    // below.
    std::uint32_t len = 0;
    ASSERT_TRUE(ZOLT_FindBackgroundPic(login, m.dwSnapFacePicID, scene.data(), std::uint32_t(scene.size()), &len));
    EXPECT_FALSE(QImage::fromData(scene.data(), int(len)).isNull());

    // Conditions refused: an unknown channel, a stop before the start.
    c.lChannel = 1;
    EXPECT_EQ(ZOLT_FindSnapPicture(login, &c), -1);
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_CHANNEL_ERROR));
    // A known channel again, so that only the times can be wrong: after the swap the window starts
    // at second 59 and stops at second 30.
    c.lChannel = 33;
    std::swap(c.struStartTime, c.struStopTime);
    EXPECT_EQ(ZOLT_FindSnapPicture(login, &c), -1);
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_TIMEINPUT_ERROR));
}

TEST_F(FaceServerTest, PushedCapturesAndMatchesEnterTheHistory)
{
    // The capture and the match are sent while no alarm channel is open, and they must be in the
    // history all the same.
    emu->InjectFaceSnap(0, vemu::CFaceSnapOptions{35});
    const vemu::CMatchSent sent = emu->InjectMatch(0, 35);
    ZOLT_SNAPPIC_FIND_COND c{};
    c.lChannel = 35;
    // A minute to either side makes up for the dropped milliseconds and for the time the test
    // itself takes. The same condition serves both searches.
    c.struStartTime = TimeOf(QDateTime::currentMSecsSinceEpoch() - 60000);
    c.struStopTime = TimeOf(QDateTime::currentMSecsSinceEpoch() + 60000);
    std::int32_t h = ZOLT_FindSnapPicture(login, &c);
    // Exactly one: the injected match doesn't add a second capture to this search.
    EXPECT_EQ(Drain<ZOLT_SNAPPIC_RESULT>(h, ZOLT_FindNextSnapPic).size(), 1u);
    ZOLT_FindSnapPicClose(h);
    h = ZOLT_FindFaceMatchAlarm(login, &c);
    auto m = Drain<ZOLT_FACE_MATCH_ALARM>(h, ZOLT_FindNextFaceMatchAlarm);
    ZOLT_FindFaceMatchAlarmClose(h);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].dwRegisterID, sent.record.dwRegisterID);
    // The whole person is compared as bytes, so the history must give back the same record that
    // was sent with the alarm, including the unused ends of its text fields.
    EXPECT_EQ(0, std::memcmp(&m[0].struPerson, &sent.record.struPerson, sizeof m[0].struPerson));
}

// The match alarms of the server's own schedule, as a client's alarm channel receives them: the
// names of each channel in the order they came.
struct MatchesSeen {
    // Guards all the other members. The callback fills them while the test waits and reads, so
    // neither side touches them without it.
    std::mutex mu;
    std::condition_variable cv;
    std::map<int, std::vector<std::string>> names; // by channel
    std::size_t count = 0;
    std::size_t unlisted = 0; // named no person of the channel's list

    // A plain function is needed as the callback, so the object arrives through the user pointer.
    // It must outlive its registration.
    static int OnMessage(std::int32_t cmd, ZOLT_ALARMER*, char* info, std::uint32_t len, void* user)
    {
        // Other messages are accepted and ignored. With face captures on schedule they arrive on
        // the same alarm channel, and they mustn't count as matches. The length is checked before
        // the copy below relies on it.
        if (cmd != ZOLT_ALARM_SNAP_MATCH || len != sizeof(ZOLT_FACESNAP_MATCH_ALARM))
            return 1;
        auto* self = static_cast<MatchesSeen*>(user);
        ZOLT_FACESNAP_MATCH_ALARM r;
        // Copied rather than cast, since a char pointer gives no promise about the alignment the
        // structure needs.
        std::memcpy(&r, info, sizeof r);
        std::lock_guard<std::mutex> l(self->mu);
        // The name may fill its field without a terminator, so its length is limited to the field.
        self->names[r.byServerChannel].push_back(
            std::string(r.struPerson.sName, strnlen(r.struPerson.sName, sizeof r.struPerson.sName)));
        // The comparison adds 1 when true. Ids from kSynthRegisterIdBase up don't belong to a
        // person of the channel's list.
        self->unlisted += r.dwRegisterID >= vemu::CFaceServer::kSynthRegisterIdBase;
        ++self->count;
        self->cv.notify_all();
        return 1;
    }
};

// A channel that lists all sixteen synthetic persons (the first twelve seeded on every channel,
// the other four registered on it alone) names each of them once in every sixteen of its match
// alarms, and the channels that list only the twelve name each of those once in every twelve and
// never one of the four, whatever the server's face captures do beside the matches: none, one on
// every channel with each match, or one on every channel at 7/5 of the match interval (as the
// demo's server has them).
TEST_F(FaceServerTest, ScheduledMatchAlarmsNameEachListedPersonOfTheirChannelInTurn)
{
    constexpr int kSeeded = 12;
    constexpr int kRounds = 2;
    // How many persons each channel's turn has. For two rounds, channels 34 and 35 need 2 x 12 =
    // 24 matches each, and channel 33 needs two for each synthetic person.
    const std::map<int, int> listed = {{33, vemu::kSynthPersons}, {34, kSeeded}, {35, kSeeded}};
    const auto gbkName = [](int person) { return vtext::ToGbk(QString::fromUtf8(vemu::SynthPerson(person).name)); };
    struct Case {
        int faceMs;
        int matchMs;
    };
    for (const Case c : {Case{0, 20}, Case{20, 20}, Case{28, 20}}) {
        SCOPED_TRACE(::testing::Message() << "captures every " << c.faceMs << " ms, matches every " << c.matchMs
                                          << " ms");
        // Each case has its own state file. With a shared one the second case would find its
        // persons already registered, and the seeding below would return 0 instead of 36.
        state = (dir.path() + QStringLiteral("/schedule-%1-%2.db").arg(c.faceMs).arg(c.matchMs)).toStdString();
        // The intervals go into the server's settings when it starts, so they must be set before
        // the restart.
        faceAlarmIntervalMs = c.faceMs;
        matchAlarmIntervalMs = c.matchMs;
        ASSERT_NO_FATAL_FAILURE(RestartServer());
        ASSERT_EQ(Server().SeedSynthPersons(kSeeded), std::size_t(3 * kSeeded));
        // The remaining persons are added through the library, on channel 33 only. That makes its
        // turn longer than that of the other two.
        for (int person = kSeeded; person < vemu::kSynthPersons; ++person) {
            std::vector<std::pair<Bytes, Bytes>> pics = {FaceAndModel(person, 0)};
            // The pictures need a variable of their own because the parameter points into them;
            // the converted name and number are copied and may be temporaries.
            ZOLT_BLIST_ADD_PARAM a =
                PersonParam(gbkName(person).c_str(), vemu::SynthCertificateNumber(person).c_str(), pics);
            ASSERT_TRUE(ZOLT_AddBlackList(login, 33, &a)) << ZOLT_GetLastError();
        }

        MatchesSeen seen;
        ASSERT_TRUE(ZOLT_SetDVRMessageCallBack_V30(&MatchesSeen::OnMessage, &seen));
        const std::int32_t alarmChan = ZOLT_SetupAlarmChan_V30(login);
        // The assertion below leaves the test and destroys the object the callback writes to, so
        // the callback is taken away first.
        if (alarmChan < 0)
            ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
        ASSERT_GE(alarmChan, 0) << ZOLT_GetLastError();
        // Must be called with the mutex held. Looking up a channel that has sent nothing yet
        // creates its empty list, which counts as 0.
        const auto enough = [&] {
            for (const auto& [chan, n] : listed)
                if (seen.names[chan].size() < std::size_t(kRounds * n))
                    return false;
            return true;
        };
        bool stuck = false;
        {
            // The hang guard counts from the last match received.
            std::unique_lock<std::mutex> l(seen.mu);
            while (!enough() && !stuck) {
                const std::size_t before = seen.count;
                // Waits for the count to change and not for the goal itself, so the time limit
                // starts again with each match. A slow machine only makes the test longer; it
                // fails only if nothing at all comes within the limit.
                stuck = !seen.cv.wait_for(l, std::chrono::milliseconds(vtest::kHangGuardMs),
                                          [&] { return seen.count != before; });
            }
        }
        // The lock is already released here, so a callback still under way can finish. Channel and
        // callback are ended before the assertion, which might otherwise leave the test with the
        // callback still pointing at a dead object.
        ZOLT_CloseAlarmChan_V30(alarmChan);
        ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
        std::lock_guard<std::mutex> l(seen.mu);
        ASSERT_FALSE(stuck) << "no match alarm for a minute";
        EXPECT_EQ(seen.unlisted, 0u);

        for (const auto& [chan, n] : listed) {
            SCOPED_TRACE(::testing::Message() << "channel " << chan);
            // The synthetic person each match named (-1: none of them), in the order they came.
            std::vector<int> named;
            std::string order;
            for (const std::string& name : seen.names[chan]) {
                // Names are compared in GBK, as received. A name that matches nobody gives -1,
                // which is in no expected set and so fails the round.
                int who = -1;
                for (int person = 0; person < vemu::kSynthPersons; ++person)
                    if (name == gbkName(person))
                        who = person;
                named.push_back(who);
                order += " " + std::to_string(who);
            }
            std::set<int> persons;
            for (int person = 0; person < n; ++person)
                persons.insert(person);
            for (int round = 0; round < kRounds; ++round) {
                // Matches are cut into blocks of one turn: on channel 34, 0 to 11 and 12 to 23.
                // The wait made sure that there are enough, and later ones are ignored.
                const auto first = named.begin() + std::ptrdiff_t(round * n);
                // Only the set of names counts, not who comes first. A block has as many matches
                // as the list has persons, so one named twice means another left out.
                EXPECT_EQ(std::set<int>(first, first + n), persons) << "round " << round << " of:" << order;
            }
        }
    }
}

TEST_F(FaceServerTest, SearchByPictureRanksTheSamePersonFirst)
{
    const std::int64_t start = QDateTime::currentMSecsSinceEpoch() - 7200 * 1000;
    // Capture i shows person i modulo kSynthPersons and goes to the channels in turn. Over this
    // many captures each person appears kSynthVariants times on each channel, which the count of
    // own hits below relies on.
    const int n = vemu::kSynthPersons * vemu::kSynthVariants * 3; // every picture of every person on each channel
    Server().FillHistory(n, start, 1000);

    for (int person = 0; person < vemu::kSynthPersons; ++person) {
        // The person's photo: detected, then searched by its face.
        const Bytes photo = PhotoOf(person);
        ZOLT_DETECT_IMAGE_COND dc{};
        dc.dwSize = sizeof dc;
        dc.byDetectMode = dc.byModelMode = 1;
        dc.dwPointNum = 4;
        // The area to look in, as four corner points in fractions of the picture: (0,0), (0,1),
        // (1,1), (1,0), which is all of it.
        const float corners[8] = {0, 0, 0, 1, 1, 1, 1, 0};
        std::memcpy(dc.fPoints, corners, sizeof corners);
        dc.dwWidth = 480;
        dc.dwHeight = 360;
        dc.dwPicLen = std::uint32_t(photo.size());
        dc.pPicBuffer = const_cast<std::uint8_t*>(photo.data());
        DetectOut out;
        auto& result = out.result;
        auto& faceBufs = out.faceBufs;
        ASSERT_TRUE(ZOLT_DetectImage(login, &dc, result.get())) << ZOLT_GetLastError();
        ASSERT_EQ(result->dwFaceNum, 1u) << "person " << person;
        const ZOLT_DETECT_FACE& face = result->struFace[0];
        // Expected at pixel 217 of 480, about 0.452 of the width. The tolerance of 0.05 is 24
        // pixels, as the detection needn't hit the drawn edge exactly.
        EXPECT_NEAR(face.struFaceRect.fX, (200 + 17) / 480.0, 0.05);
        EXPECT_FALSE(QImage::fromData(faceBufs[0].data(), int(face.dwFacePicLen)).isNull());

        ZOLT_ADV_SNAPPIC_FIND_COND c{};
        c.lChannel = 34;
        c.struStartTime = TimeOf(start);
        c.struStopTime = TimeOf(start + n * 1000);
        c.bySimilarity = 70;
        c.dwMode = ZOLT_ADVFIND_BY_FACE;
        // The face is named by the ids the detection just returned, so the photo isn't sent a
        // second time. These fields are one part of a union, and dwMode tells which part is meant.
        c.uCond.struFace.dwPicID = result->dwPicID;
        c.uCond.struFace.dwFaceID = face.dwFaceID;
        c.uCond.struFace.struFaceRect = face.struFaceRect;
        std::int32_t h = ZOLT_AdvanceFindSnapPicture(login, &c);
        ASSERT_GE(h, 0) << ZOLT_GetLastError();
        auto hits = Drain<ZOLT_SNAPPIC_RESULT>(h, ZOLT_FindNextSnapPic);
        ZOLT_FindSnapPicClose(h);
        // Every capture of the person on the channel is found, all of them before anyone else.
        const std::size_t own = vemu::kSynthVariants;
        ASSERT_GE(hits.size(), own) << "person " << person;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            // Works out the person from the id alone: kFirstFillId + kSynthPersons + 2 gives
            // person 2.
            const int who = int((hits[i].dwFacePicID - vemu::CFaceServer::kFirstFillId) % vemu::kSynthPersons);
            // Checks both directions at once: the first hits must all be the person, and no later
            // hit may be.
            EXPECT_EQ(who == person, i < own) << "person " << person << " hit " << i << " is " << who;
            EXPECT_GE(hits[i].dwSimilarity, 70u);
            if (i > 0) {
                // Equal similarities may follow one another; only a rise is wrong.
                EXPECT_LE(hits[i].dwSimilarity, hits[i - 1].dwSimilarity);
            }
        }

        // By capture: the capture itself first, fully similar.
        ZOLT_ADV_SNAPPIC_FIND_COND byCapture = c;
        byCapture.dwMode = ZOLT_ADVFIND_BY_CAPTURE;
        // The weakest hit is taken, possibly another person's, so the result can't just repeat the
        // order of the first search.
        byCapture.uCond.struCapture.dwFacePicID = hits.back().dwFacePicID;
        h = ZOLT_AdvanceFindSnapPicture(login, &byCapture);
        auto same = Drain<ZOLT_SNAPPIC_RESULT>(h, ZOLT_FindNextSnapPic);
        ZOLT_FindSnapPicClose(h);
        ASSERT_FALSE(same.empty());
        EXPECT_EQ(same[0].dwSimilarity, 100u);

        // The face's picture and model, within the capacities given.
        ZOLT_PICTURE_MODEL_COND mc = c.uCond.struFace;
        Bytes pic(ZOLT_MAX_FACE_PIC_LEN), model(ZOLT_MAX_FACE_MODEL_LEN);
        ZOLT_FACE_PIC_MODEL pm{};
        pm.dwPicLen = ZOLT_MAX_FACE_PIC_LEN;
        pm.dwModelLen = ZOLT_MAX_FACE_MODEL_LEN;
        pm.pPicBuffer = pic.data();
        pm.pModelBuffer = model.data();
        ASSERT_TRUE(ZOLT_GetPictureModel(login, &mc, &pm)) << ZOLT_GetLastError();
        EXPECT_GT(pm.dwModelLen, 0u);
        EXPECT_GT(pm.dwPicLen, 0u);
    }

    ZOLT_ADV_SNAPPIC_FIND_COND bad{};
    bad.lChannel = 33;
    // A similarity of 0 is refused. The next call sets a proper value, so that its refusal is due
    // to the picture's id.
    bad.bySimilarity = 0;
    EXPECT_EQ(ZOLT_AdvanceFindSnapPicture(login, &bad), -1);
    bad.bySimilarity = 80;
    bad.uCond.struFace.dwPicID = 123456; // no such analysed picture
    EXPECT_EQ(ZOLT_AdvanceFindSnapPicture(login, &bad), -1);
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_PARAMETER_ERROR));
}

// Buffers the library fills are never written past their capacity: a picture that does not fit
// fails with 43 and leaves the buffer untouched.
TEST_F(FaceServerTest, PicturesLargerThanTheCapacityAreRefused)
{
    // Three captures, one per channel, each with a match. The first one, kFirstFillId, is on
    // channel 33.
    Server().FillHistory(3, QDateTime::currentMSecsSinceEpoch() - 10000, 1000, 1);
    const std::uint32_t id = vemu::CFaceServer::kFirstFillId;
    // A pattern that no buffer has by default, so that a single byte written by the library would
    // show.
    Bytes small(64, 0xAB);
    std::uint32_t len = 0;
    EXPECT_FALSE(ZOLT_FindBackgroundPic(login, id, small.data(), std::uint32_t(small.size()), &len));
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_NOENOUGH_BUF));
    EXPECT_GT(len, small.size()); // the length it needs
    EXPECT_EQ(small, Bytes(64, 0xAB));

    ZOLT_FACE_MATCH_ALARM m{};
    ZOLT_FACE_MATCH_FIND_COND mc{};
    mc.lChannel = 33;
    std::memset(&mc.struStartTime, 0xFF, sizeof mc.struStartTime); // no bounds
    std::memset(&mc.struStopTime, 0xFF, sizeof mc.struStopTime);
    const std::int32_t h = ZOLT_FindFaceMatchAlarm(login, &mc);
    ASSERT_EQ(ZOLT_FindNextFaceMatchAlarm(h, &m), ZOLT_FIND_SUCCESS);
    ZOLT_FindFaceMatchAlarmClose(h);
    ZOLT_FACE_MATCH_PIC_COND pc{sizeof pc, m.dwSnapFacePicID, m.dwRegisterID, m.dwBlackListPicID, {}};
    Bytes big(ZOLT_MAX_FACE_PIC_LEN);
    ZOLT_FACE_MATCH_PIC pics{};
    // One buffer is large enough and the other has 64 bytes. Both lengths have to be checked
    // before either picture is copied.
    pics.dwSnapPicLen = ZOLT_MAX_FACE_PIC_LEN;
    pics.pSnapPicBuffer = big.data();
    pics.dwBlackListPicLen = std::uint32_t(small.size());
    pics.pBlackListPicBuffer = small.data();
    EXPECT_FALSE(ZOLT_GetFaceMatchPic(login, &pc, &pics));
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_NOENOUGH_BUF));
    EXPECT_EQ(small, Bytes(64, 0xAB));
    EXPECT_EQ(big, Bytes(ZOLT_MAX_FACE_PIC_LEN)); // nothing written when one of them does not fit

    const Bytes photo = PhotoOf(4);
    ZOLT_DETECT_IMAGE_COND dc{};
    dc.dwSize = sizeof dc;
    dc.dwPicLen = std::uint32_t(photo.size());
    dc.pPicBuffer = const_cast<std::uint8_t*>(photo.data());
    auto result = std::make_unique<ZOLT_DETECT_IMAGE_RESULT>();
    std::memset(result.get(), 0, sizeof *result);
    // Only the first face gets a buffer, which is enough because the photo has a single face.
    result->struFace[0].dwFacePicLen = std::uint32_t(small.size());
    result->struFace[0].pFacePicBuffer = small.data();
    EXPECT_FALSE(ZOLT_DetectImage(login, &dc, result.get()));
    EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_NOENOUGH_BUF));
    EXPECT_EQ(small, Bytes(64, 0xAB));
}

// Replies of a hostile server: short, lying lengths, wrong record sizes, too many records or
// pictures. Each is an error; nothing is written past a buffer and no search returns a record.
// Picture work of the face analysis server (here a detection held before it starts) is done off
// the thread that serves every device: meanwhile other devices' alarm channels take their alarms
// and answer their heartbeats, another device answers a login and the same server another
// connection's request; let go, the detection is answered. A stop with picture work held ends.
TEST_F(FaceServerTest, PictureWorkHoldsUpNoOtherDevicesLink)
{
    // The fixture's single server is replaced by an emulator with three devices: the server as 0
    // and two cameras as 1 and 2.
    ZOLT_Logout_V30(login);
    login = -1;
    emu.reset();
    emu = std::make_unique<vemu::CEmulator>();
    vemu::CDeviceSpec server = emutest::IpChannelServer({0x00, 0x40, 0x48, 0x00, 0x00, 0x07}, kUser, kPassword);
    server.stateFile = state;
    vemu::CDeviceSpec cams[2];
    for (int i = 0; i < 2; ++i) {
        cams[i] = emutest::Device("cam" + std::to_string(i), 70, {0x00, 0x40, 0x48, 0x00, 0x01, std::uint8_t(i)}, kUser,
                                  kPassword, 1);
        cams[i].pictureWidth = 320;
        cams[i].pictureHeight = 180;
    }
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(*emu, {server, cams[0], cams[1]}));
    // Static because the callback is a lambda without captures and can't reach a local. It keeps
    // its value when the test is repeated in one process, so it is set to 0 here.
    static std::atomic<int> s_alarms{0};
    s_alarms = 0;
    ZOLT_SetDVRMessageCallBack_V30(
        [](std::int32_t, ZOLT_ALARMER*, char*, std::uint32_t, void*) {
            ++s_alarms;
            return 1;
        },
        nullptr);
    const auto logIn = [this](int dev) {
        return ZOLT_Login_V30(emu->Address(dev).c_str(), emu->Port(dev), kUser, kPassword, nullptr);
    };
    login = logIn(0);
    ASSERT_GE(login, 0) << ZOLT_GetLastError();
    std::int32_t camLogins[2];
    for (int i = 0; i < 2; ++i) {
        // The array counts cameras from 0 and the emulator counts devices, so camera i is device i
        // + 1.
        camLogins[i] = logIn(1 + i);
        ASSERT_GE(camLogins[i], 0);
        ASSERT_GE(ZOLT_SetupAlarmChan_V30(camLogins[i]), 0);
    }

    const Bytes photo = PhotoOf(2);
    // -2 means not answered yet, -1 a failed detection, and anything else the number of faces
    // found.
    std::atomic<int> detected{-2};
    const auto detect = [&] {
        ZOLT_DETECT_IMAGE_COND dc{};
        dc.dwSize = sizeof dc;
        dc.byDetectMode = dc.byModelMode = 1;
        dc.dwWidth = 480;
        dc.dwHeight = 360;
        dc.dwPicLen = std::uint32_t(photo.size());
        dc.pPicBuffer = const_cast<std::uint8_t*>(photo.data());
        DetectOut out;
        detected = ZOLT_DetectImage(login, &dc, out.result.get()) ? int(out.result->dwFaceNum) : -1;
    };

    // The hold is set before the thread starts and the test waits until the request is caught, so
    // the following checks surely run while a detection is pending.
    Server().HoldPictureWork(true);
    std::thread first(detect);
    ASSERT_TRUE(Server().WaitPictureWorkHeld(1));
    // Taken once the detection is held, so that what is added to these counters happened during
    // the hold.
    const vemu::CCounters before[2] = {emu->Counters(1), emu->Counters(2)};
    for (int dev = 1; dev <= 2; ++dev) {
        SCOPED_TRACE(dev);
        EXPECT_EQ(emu->InjectFaceSnap(dev).delivered, 1);
        // The channel's heartbeat (after a second of idle sending) is answered, the alarm taken.
        EXPECT_TRUE(emu->WaitCounters(dev, [&](const vemu::CCounters& c) {
            // Exactly one alarm more, and at least two heartbeats more, so the link must have gone
            // on working and not just have sent one thing already under way.
            return c.faceAlarms == before[dev - 1].faceAlarms + 1 && c.heartbeats >= before[dev - 1].heartbeats + 2;
        })) << emu->ExecuteControl("counters " + std::to_string(dev));
    }
    // A link that dropped and came back would pass the checks above, but it would raise this
    // count. It has to be compared before the next login, which itself adds a connection to device
    // 1.
    for (int dev = 1; dev <= 2; ++dev)
        EXPECT_EQ(emu->Counters(dev).connections, before[dev - 1].connections) << "a link of device " << dev << " reconnected";
    const std::int32_t another = logIn(1);
    EXPECT_GE(another, 0) << ZOLT_GetLastError();
    ZOLT_Logout_V30(another);
    // A second connection to the busy server, with a request that needs no picture work.
    const std::int32_t second = logIn(0);
    ASSERT_GE(second, 0);
    ZOLT_BLIST_FIND_COND fc{};
    fc.lChannel = 33;
    std::strcpy(fc.sBirthDate, "000000");
    const std::int32_t find = ZOLT_FindBlackList(second, &fc);
    EXPECT_GE(find, 0) << ZOLT_GetLastError();
    ZOLT_FindBlackListClose(find);
    ZOLT_Logout_V30(second);
    // Still unanswered after all of this, so none of the checks ran after the detection had ended.
    EXPECT_EQ(detected, -2);
    EXPECT_EQ(Server().PictureRequests(), 1u);

    // Released before the join, which would otherwise wait for a detection that can't go on.
    Server().HoldPictureWork(false);
    first.join();
    EXPECT_EQ(detected, 1);
    // The counters tell what the emulator saw; the callback in this process may run a little
    // later, so its count is waited for.
    EXPECT_TRUE(vtest::WaitStuckWhileMoving([] { return s_alarms.load(); }, [] { return s_alarms >= 2; }));

    // Stopped with a detection held: the stop ends, and so does the detection.
    Server().HoldPictureWork(true);
    std::thread last(detect);
    ASSERT_TRUE(Server().WaitPictureWorkHeld(1));
    for (std::int32_t l : camLogins)
        ZOLT_Logout_V30(l);
    emu->Stop();
    // Returns only when the detection's call has ended, so reaching the next line shows that the
    // stop didn't leave it hanging.
    last.join();
    EXPECT_NE(detected, -2);
    ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
}

// A server that works long on a picture answers nothing on that connection meanwhile, not even
// its heartbeats (it serves a connection's requests in turn). The request is judged by the reply
// bound alone, however long the silence bound is exceeded before its answer: with the library's
// silence bound (3 s), a detection of an 8192 x 8192 picture answered after 4.5 s finds the face,
// and the login goes on. The reply bound there is the process's: two minutes in a test run, so the
// verdict does not hang on how long a busy machine takes over the picture; run with
// TELVANE_BOUNDS=reply=5000 it is the library's own. Answered after the reply bound, the request
// fails with 10; the connection, then silent with nothing asked, is lost as a silent one is.
TEST_F(FaceServerTest, ARequestIsJudgedByItsReplyBoundThoughTheServerIsSilentForLonger)
{
    // Has to lie above the silence bound and below the reply bound of the first case. The two
    // assertions below stop the test if other settings no longer allow that.
    constexpr int kAnswerMs = 4500;
#if defined(__SANITIZE_THREAD__)
    // The server looks for faces in a copy it scales down, which Qt scales on threads of its own
    // (not built for ThreadSanitizer, whose syncing it cannot see): here the picture needs none.
    constexpr int kLargeSide = 800;
#else
    constexpr int kLargeSide = 8192;
#endif
    struct Case {
        const char* what;
        int replyMs;
        int side; // of the picture
        bool bAnswered;
    };
    // Default-constructed, so it holds the library's own values, whatever bounds this process runs
    // with.
    const telvane::CBounds lib;
    const int processReplyMs = telvane::GetBounds().replyMs;
    const Case cases[] = {
        {"answered within the reply bound", processReplyMs, kLargeSide, true},
        {"answered after the reply bound", 1000, 480, false},
    };
    ASSERT_GT(kAnswerMs, lib.silenceMs);
    ASSERT_LT(kAnswerMs, processReplyMs);
    // Counts lost connections. It starts again from 0 in each case, as the second one loses its
    // connection on purpose.
    static std::atomic<int> s_lost{0};
    ZOLT_SetExceptionCallBack_V30(
        [](std::uint32_t type, std::int32_t, std::int32_t, void*) {
            if (type == ZOLT_EXCEPTION_EXCHANGE)
                ++s_lost;
        },
        nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_lost = 0;
        // Set before the new login, so that the connection lives under these bounds from its
        // start.
        vtest::CLibraryBounds bounds([&](telvane::CBounds& b) {
            b.silenceMs = lib.silenceMs;
            b.replyMs = c.replyMs;
        });
        ZOLT_Logout_V30(login);
        login = -1;
        emu.reset();
        emu = std::make_unique<vemu::CEmulator>();
        vemu::CDeviceSpec server = emutest::IpChannelServer({0x00, 0x40, 0x48, 0x00, 0x00, 0x07}, kUser, kPassword);
        server.stateFile = state;
        server.pictureDelayMs = kAnswerMs;
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(*emu, {server}));
        login = ZOLT_Login_V30(emu->Address(0).c_str(), emu->Port(0), kUser, kPassword, nullptr);
        ASSERT_GE(login, 0) << ZOLT_GetLastError();
        // Taken after the login. The same number at the end shows that the library didn't quietly
        // reconnect.
        const std::uint64_t nConnections = emu->Counters(0).connections;

        // A face large in the picture, so that the server's look at a smaller copy still finds it.
        Bytes photo;
        {
            // At a side of 8192 this image takes 8192 x 8192 x 4 bytes, or 256 MiB. The inner
            // block frees it before the detection, leaving only the JPEG.
            QImage img(c.side, c.side, QImage::Format_RGB32);
            img.fill(QColor(70, 70, 80));
            QPainter p(&img);
            // A quarter of the side: 2048 x 2730 pixels for a side of 8192, and 120 x 160 for one
            // of 480.
            const int face = c.side / 4;
            p.drawImage(QRect(c.side / 3, c.side / 4, face, face * 4 / 3), vemu::SynthFaceImage(3, 0));
            p.end();
            photo = Jpeg(img, 80);
        }
        ZOLT_DETECT_IMAGE_COND dc{};
        dc.dwSize = sizeof dc;
        dc.byDetectMode = dc.byModelMode = 1;
        dc.dwWidth = dc.dwHeight = std::uint32_t(c.side);
        dc.dwPicLen = std::uint32_t(photo.size());
        dc.pPicBuffer = photo.data();
        DetectOut out;
        const bool bFound = ZOLT_DetectImage(login, &dc, out.result.get());
        // With a reply bound of 1000 ms and an answer after 4500 ms the call must fail first. The
        // connection is then lost, so the checks of a login that goes on are skipped.
        if (!c.bAnswered) {
            EXPECT_FALSE(bFound);
            EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_NETWORK_RECV_TIMEOUT));
            // Nothing can be counted on the way to the loss, so the progress given to the wait is
            // a constant.
            EXPECT_TRUE(vtest::WaitStuckWhileMoving([] { return 0; }, [] { return s_lost > 0; }))
                << "the connection silent with nothing asked was not lost";
            continue;
        }
        ASSERT_TRUE(bFound) << ZOLT_GetLastError();
        EXPECT_EQ(out.result->dwFaceNum, 1u);
        // The login goes on, on the same connection.
        ZOLT_BLIST_FIND_COND fc{};
        fc.lChannel = 33;
        std::strcpy(fc.sBirthDate, "000000");
        const std::int32_t find = ZOLT_FindBlackList(login, &fc);
        EXPECT_GE(find, 0) << ZOLT_GetLastError();
        ZOLT_FindBlackListClose(find);
        EXPECT_EQ(emu->Counters(0).connections, nConnections);
        EXPECT_EQ(s_lost, 0);
    }
    ZOLT_SetExceptionCallBack_V30(nullptr, nullptr);
}

TEST_F(FaceServerTest, MalformedServerRepliesAreErrors)
{
    // One match for each capture and several captures, so a search on channel 33 starts normally
    // before a reply is replaced.
    Server().FillHistory(4, QDateTime::currentMSecsSinceEpoch() - 10000, 1000, 1);
    // Builds a payload of 32-bit numbers, lowest byte first, followed by filler: 1000 becomes E8
    // 03 00 00. The filler lets a payload be long enough, or deliberately too short, for what its
    // header claims.
    auto u32s = [](std::initializer_list<std::uint32_t> v, std::size_t extra = 0) {
        Bytes b;
        for (std::uint32_t x : v)
            for (int i = 0; i < 4; ++i)
                b.push_back(std::uint8_t(x >> (8 * i)));
        b.resize(b.size() + extra, 0x41);
        return b;
    };
    const std::uint32_t kFindNext = 0x0101, kPicture = 0x0107, kMatchPic = 0x0113, kDetect = 0x0115,
                        kModel = 0x0116, kSnapFind = 0x0111;
    const std::uint32_t snap = sizeof(ZOLT_SNAPPIC_RESULT);
    // The header is three numbers, 12 bytes: state, count, record size. One record follows.
    Bytes oversizeFace = u32s({1000, 1, snap}, snap);
    // Bytes 4 to 7 of the record are the face's length. 00 20 00 00 is 0x2000 = 8192, above the
    // 6144 allowed, while the sizes in the header are right.
    oversizeFace[12 + 4] = 0x00, oversizeFace[12 + 5] = 0x20, oversizeFace[12 + 6] = 0, oversizeFace[12 + 7] = 0; // 8192
    // Each payload breaks a single rule where it can. The one with 65 records, for example, really
    // carries the bytes of 65, so only the limit on the count can refuse it.
    struct Case {
        const char* name;
        std::uint32_t wire;
        Bytes payload;
    } cases[] = {
        {"next records: short", kFindNext, u32s({1000, 1})},
        {"next records: empty", kFindNext, {}},
        {"next records: another record size", kFindNext, u32s({1000, 1, 100}, 100)},
        {"next records: more than a batch", kFindNext, u32s({1000, 65, snap}, std::size_t(65) * snap)},
        {"next records: count larger than the bytes", kFindNext, u32s({1000, 2, snap}, snap)},
        {"next records: face longer than 6144", kFindNext, oversizeFace},
        {"next records: unknown state", kFindNext, u32s({7, 0, snap})},
        {"next records: found without records", kFindNext, u32s({1000, 0, snap})},
        {"search start: no id", kSnapFind, {}},
        {"person pictures: eleven", kPicture, u32s({11})},
        {"person pictures: lengths beyond the bytes", kPicture, u32s({1, 5000, 10}, 100)},
        {"match pictures: lengths beyond the bytes", kMatchPic, u32s({6000, 6000}, 10)},
        {"detection: 31 faces", kDetect, u32s({1, 31})},
        {"detection: face beyond the bytes", kDetect, u32s({1, 1, 1, 0, 0, 0, 0, 4000}, 10)},
        {"face model: model beyond the bytes", kModel, u32s({10, 2000}, 10)},
    };
    const Bytes photo = PhotoOf(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZOLT_SNAPPIC_FIND_COND fc{};
        fc.lChannel = 33;
        // Fills both times at once and so relies on the stop time directly following the start
        // time in the structure. All bits set means no bounds.
        std::memset(&fc.struStartTime, 0xFF, 2 * sizeof(ZOLT_TIME));
        std::int32_t h = -1;
        if (c.wire == kFindNext) {
            // Reading records needs a search that is really open, so it is started before the
            // false reply is put in place.
            h = ZOLT_FindSnapPicture(login, &fc);
            ASSERT_GE(h, 0);
        }
        vemu::CRawReply raw;
        // Only replies to this command are replaced; logins, heartbeats and other requests get the
        // server's own answers.
        raw.onlyCommand = c.wire;
        raw.payload = c.payload;
        emu->SetRawReply(0, raw);
        // Longer than the 64 bytes the calls below are told about. Checking the whole block at the
        // end catches both a write past the capacity and one within it.
        Bytes guard(ZOLT_MAX_FACE_PIC_LEN + 64, 0x5A);
        switch (c.wire) {
        case 0x0101: {
            auto r = std::make_unique<ZOLT_SNAPPIC_RESULT>();
            EXPECT_EQ(ZOLT_FindNextSnapPic(h, r.get()), ZOLT_FIND_EXCEPTION);
            // Read before the search is closed, as a later library call may set another error. The
            // case then skips the common check after the switch.
            EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_NETWORK_ERRORDATA));
            ZOLT_FindSnapPicClose(h);
            continue;
        }
        case 0x0111:
            EXPECT_EQ(ZOLT_FindSnapPicture(login, &fc), -1);
            break;
        case 0x0107: {
            ZOLT_BLIST_PICTURE pic{};
            pic.struPic[0].dwPicLen = 64;
            pic.struPic[0].pPicBuffer = guard.data();
            EXPECT_FALSE(ZOLT_GetBlackListPicture(login, 1, &pic));
            break;
        }
        case 0x0113: {
            // The ids don't matter, since the reply is made up whatever is asked.
            ZOLT_FACE_MATCH_PIC_COND pc{sizeof pc, 0, 0, 0, {}};
            ZOLT_FACE_MATCH_PIC pics{};
            pics.dwSnapPicLen = 64;
            pics.pSnapPicBuffer = guard.data();
            EXPECT_FALSE(ZOLT_GetFaceMatchPic(login, &pc, &pics));
            break;
        }
        case 0x0115: {
            ZOLT_DETECT_IMAGE_COND dc{};
            dc.dwSize = sizeof dc;
            dc.dwPicLen = std::uint32_t(photo.size());
            dc.pPicBuffer = const_cast<std::uint8_t*>(photo.data());
            auto result = std::make_unique<ZOLT_DETECT_IMAGE_RESULT>();
            std::memset(result.get(), 0, sizeof *result);
            result->struFace[0].dwFacePicLen = 64;
            result->struFace[0].pFacePicBuffer = guard.data();
            EXPECT_FALSE(ZOLT_DetectImage(login, &dc, result.get()));
            // The count stays 0 too, so a caller that reads the result after a failure finds no
            // half-filled faces.
            EXPECT_EQ(result->dwFaceNum, 0u);
            break;
        }
        case 0x0116: {
            ZOLT_PICTURE_MODEL_COND mc{};
            ZOLT_FACE_PIC_MODEL pm{};
            pm.dwPicLen = 64;
            pm.pPicBuffer = guard.data();
            EXPECT_FALSE(ZOLT_GetPictureModel(login, &mc, &pm));
            break;
        }
        }
        // Shared by the cases that break out of the switch. No other library call may come between
        // the failing one and this line.
        EXPECT_EQ(ZOLT_GetLastError(), unsigned(ZOLT_ERR_NETWORK_ERRORDATA));
        EXPECT_EQ(guard, Bytes(ZOLT_MAX_FACE_PIC_LEN + 64, 0x5A));
    }
    // The connection is still good afterwards.
    EXPECT_EQ(FindPersons(33).size(), 0u);
}

TEST_F(FaceServerTest, ControlLinesFillTheHistorySetTheDelayAndHoldTheSearches)
{
    // Device 0, 30 captures, a match for every third one. The answer gives the first id, the
    // captures and the matches: 30 / 3 = 10.
    EXPECT_EQ(emu->ExecuteControl("history 0 30 3"), "ok " + std::to_string(vemu::CFaceServer::kFirstFillId) + " 30 10");
    EXPECT_EQ(emu->ExecuteControl("searchdelay 0 100"), "ok");
    EXPECT_EQ(emu->ExecuteControl("blacklist 0"), "ok 0");
    // There is no device 5. Searching backwards from position 0 finds "error" only at the very
    // start, so this tests the beginning of the answer and leaves its wording free.
    EXPECT_EQ(emu->ExecuteControl("history 5 1").rfind("error", 0), 0u);
    EXPECT_EQ(emu->ExecuteControl("searchhold 0 maybe").rfind("error", 0), 0u);

    // Held, a search only waits, however often it is asked; released, it goes on to its records.
    EXPECT_EQ(emu->ExecuteControl("searchhold 0 on"), "ok");
    ZOLT_SNAPPIC_FIND_COND c{};
    c.lChannel = 33;
    c.struStartTime = TimeOf(QDateTime::currentMSecsSinceEpoch() - 3600 * 1000);
    c.struStopTime = TimeOf(QDateTime::currentMSecsSinceEpoch() + 60000);
    // Starting a search works during the hold; only its records are held back.
    const std::int32_t h = ZOLT_FindSnapPicture(login, &c);
    ASSERT_GE(h, 0);
    auto held = std::make_unique<ZOLT_SNAPPIC_RESULT>();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ZOLT_FindNextSnapPic(h, held.get()), ZOLT_FIND_WAITING);
    EXPECT_EQ(emu->ExecuteControl("searchhold 0 off"), "ok");
    // The 30 captures are spread over three channels, which leaves 10 for channel 33. The delay of
    // 100 ms set above still applies, and Drain passes over any waiting answers.
    EXPECT_EQ(Drain<ZOLT_SNAPPIC_RESULT>(h, ZOLT_FindNextSnapPic).size(), 10u);
    EXPECT_TRUE(ZOLT_FindSnapPicClose(h));
}

} // namespace
