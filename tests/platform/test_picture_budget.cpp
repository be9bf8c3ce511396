// The budget of bytes the decodes share: decodes given a wait that do not fit take their turn, in
// order, and never hold more than the budget together, while those that fit go past them within
// their share; the end of a wait refuses its decodes; a picture holds its bytes until its last
// copy is gone.
#include <gtest/gtest.h>
#include "vplat/jpegblocks.h"
#include "vplat/picture.h"

#include "picture_files.h"
#include "decode_budget.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The bytes a decoded JPEG of w x h holds (32-bit pixels).
constexpr long long Held(int w, int h)
{
    return 4LL * w * h;
}
constexpr long long kSmall = Held(64, 64);
constexpr long long kMegabyte = 1024 * 1024;

QByteArray Jpeg(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(40, 90, 160));
    return vpic::EncodeJpeg(img, 80);
}

QImage Decode(const QByteArray& bytes, vpic::CDecodeWait* wait = nullptr)
{
    return vpic::Decode(bytes.constData(), std::size_t(bytes.size()), wait);
}

// A wait that keeps what it was told of its waits.
class CCountingWait : public vpic::CDecodeWait {
public:
    int Begins()
    {
        std::lock_guard<std::mutex> lock(m_seen);
        return m_nBegins;
    }
    std::vector<int> Ends()
    {
        std::lock_guard<std::mutex> lock(m_seen);
        return m_ends;
    }
protected:
    void OnWaitsBegin() override
    {
        std::lock_guard<std::mutex> lock(m_seen);
        ++m_nBegins;
    }
    void OnWaitsEnd(int nWaited) override
    {
        std::lock_guard<std::mutex> lock(m_seen);
        m_ends.push_back(nWaited);
    }
private:
    std::mutex m_seen;
    int m_nBegins = 0;
    std::vector<int> m_ends;
};

// Decodes, each on a thread of its own under the wait, each keeping its picture until let go.
class CHolders {
public:
    explicit CHolders(vpic::CDecodeWait* wait) : m_pWait(wait) {}
    ~CHolders()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto& [id, let] : m_let)
                let = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    // Starts decoding the bytes as holder id.
    void Start(int id, const QByteArray& bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_let[id] = false;
        }
        m_threads.emplace_back([this, id, bytes] { Run(id, bytes); });
    }
    void LetGo(int id)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_let[id] = true;
        }
        m_changed.notify_all();
    }
    int Holding() { return Read([this] { return m_nHolding; }); }
    int MaxHolding() { return Read([this] { return m_nMaxHolding; }); }
    int Done() { return Read([this] { return m_nDone; }); }
    int Refused() { return Read([this] { return m_nRefused; }); }
    std::vector<int> Order()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_order;
    }

private:
    template <class F>
    int Read(F f)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return f();
    }
    void Run(int id, const QByteArray& bytes)
    {
        QImage picture = Decode(bytes, m_pWait);
        std::unique_lock<std::mutex> lock(m_lock);
        const bool bHeld = !picture.isNull();
        if (bHeld) {
            m_order.push_back(id);
            m_nMaxHolding = std::max(m_nMaxHolding, ++m_nHolding);
        } else {
            ++m_nRefused;
        }
        m_changed.wait(lock, [&] { return m_let[id]; });
        picture = QImage();
        if (bHeld)
            --m_nHolding;
        ++m_nDone;
    }

    vpic::CDecodeWait* m_pWait;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int, bool> m_let;
    std::vector<int> m_order;
    int m_nHolding = 0;
    int m_nMaxHolding = 0;
    int m_nDone = 0;
    int m_nRefused = 0;
    std::vector<std::thread> m_threads;
};

// Five cameras' pictures at once, room for two: two are decoded, three wait their turn, and each
// goes in as one before it lets its picture go (none of them is small enough to go past the
// others). None is refused, never more than two are alive, and the waits are told once as they
// begin and once as they end.
TEST(PictureBudget, ConcurrentDecodesStayWithinTheBudgetAndAllComplete)
{
    const long long base = vpic::DecodeBytesInUse();
    const QByteArray jpeg = Jpeg(1024, 1024);
    const long long held = Held(1024, 1024);
    vtest::CDecodeBudgetOf budget(5 * held / 2);
    CCountingWait wait;
    {
        CHolders holders(&wait);
        for (int id = 0; id < 5; ++id)
            holders.Start(id, jpeg);
        ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 2 && wait.Waiting() == 3; }));
        EXPECT_EQ(vpic::DecodeBytesInUse() - base, 2 * held);
        EXPECT_EQ(wait.Begins(), 1);
        for (int done = 1; done <= 5; ++done) {
            holders.LetGo(holders.Order()[std::size_t(done - 1)]);
            ASSERT_TRUE(vtest::WaitFor([&] {
                return holders.Done() == done && holders.Holding() == std::min(2, 5 - done)
                       && int(holders.Order().size()) == std::min(5, done + 2);
            })) << done;
        }
        EXPECT_EQ(holders.MaxHolding(), 2);
        EXPECT_EQ(holders.Refused(), 0);
    }
    EXPECT_EQ(wait.Begins(), 1);
    EXPECT_EQ(wait.Ends(), std::vector<int>{3});
    EXPECT_EQ(vpic::DecodeBytesInUse(), base);
}

// Who waits for whom, with a budget of 16 MB (a quarter of it for the decodes that go past a
// waiting one): a large picture that does not fit waits; later pictures that fit go past it at
// once, as long as those that went past hold at most their quarter; one that would pass beyond
// that waits for them, not for the large one, and goes as soon as one of them lets go. A decode
// without a wait never waits, and the picture it keeps (a window's) does not hold the large one:
// it goes as soon as the picture that went in turn before it is gone, beside the passing ones.
TEST(PictureBudget, DecodesThatFitGoPastAWaitingLargeOneWithinTheirShare)
{
    const long long base = vpic::DecodeBytesInUse();
    const QByteArray medium = Jpeg(512, 512);    // 1 MB of pixels
    const QByteArray first = Jpeg(1024, 1024);   // 4 MB
    const QByteArray large = Jpeg(1792, 1792);   // 12.25 MB: does not fit beside the first
    vtest::CDecodeBudgetOf budget(16 * kMegabyte);
    CCountingWait wait;
    CHolders holders(&wait);
    enum { FIRST, LARGE, M1, M2, M3, M4 };
    holders.Start(FIRST, first);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 1; }));
    holders.Start(LARGE, large);
    ASSERT_TRUE(vtest::WaitFor([&] { return wait.Waiting() == 1; }));
    for (int id : {M1, M2, M3}) {
        holders.Start(id, medium);
        ASSERT_TRUE(vtest::WaitFor([&] { return holders.Order().size() == std::size_t(id - M1 + 2); })) << id;
    }
    // Three medium pictures went past (3 MB); a fourth would pass beyond the 4 MB share.
    holders.Start(M4, medium);
    ASSERT_TRUE(vtest::WaitFor([&] { return wait.Waiting() == 2; }));
    EXPECT_EQ(vpic::DecodeBytesInUse() - base, Held(1024, 1024) + 3 * Held(512, 512));
    holders.LetGo(M1);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Done() == 1 && holders.Order().size() == 5; }));
    EXPECT_EQ(holders.Order(), (std::vector<int>{FIRST, M1, M2, M3, M4}));
    EXPECT_EQ(wait.Waiting(), 1);

    QImage kept = Decode(medium);
    ASSERT_FALSE(kept.isNull());
    holders.LetGo(FIRST);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Order().size() == 6; }));
    EXPECT_EQ(holders.Order().back(), LARGE);
    EXPECT_EQ(vpic::DecodeBytesInUse() - base, Held(1792, 1792) + 4 * Held(512, 512));
    kept = QImage();
    for (int id : {M2, M3, M4, LARGE})
        holders.LetGo(id);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Done() == 6; }));
    EXPECT_EQ(holders.Refused(), 0);
    EXPECT_EQ(wait.Ends(), std::vector<int>{2});
    EXPECT_EQ(vpic::DecodeBytesInUse(), base);
}

// A picture larger than the whole budget goes alone as soon as no other picture that went in turn
// is alive, whatever the pictures of decodes without a wait hold.
TEST(PictureBudget, APictureLargerThanTheBudgetGoesAlone)
{
    const long long base = vpic::DecodeBytesInUse();
    const QByteArray small = Jpeg(64, 64);
    const QByteArray large = Jpeg(128, 128);
    vtest::CDecodeBudgetOf budget(3 * kSmall);
    CCountingWait wait;
    CHolders holders(&wait);
    holders.Start(0, small);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 1; }));
    holders.Start(1, large);
    ASSERT_TRUE(vtest::WaitFor([&] { return wait.Waiting() == 1; }));
    const QImage kept = Decode(small);
    ASSERT_FALSE(kept.isNull());
    holders.LetGo(0);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 1 && holders.Done() == 1; }));
    EXPECT_EQ(holders.Order(), (std::vector<int>{0, 1}));
    EXPECT_EQ(vpic::DecodeBytesInUse() - base, kSmall + Held(128, 128));
    holders.LetGo(1);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Done() == 2; }));
}

// The end of a wait (the program's stop) lets every decode waiting under it go without a picture
// and refuses the later ones at once, whether whole or of an area; pictures already made stay, and
// decodes without that wait go on. Open lets decodes under it take their turn again.
TEST(PictureBudget, TheEndOfAWaitRefusesItsDecodesUntilItIsOpenAgain)
{
    const long long base = vpic::DecodeBytesInUse();
    const QByteArray small = Jpeg(64, 64);
    const std::size_t len = std::size_t(small.size());
    vtest::CDecodeBudgetOf budget(kSmall);
    CCountingWait wait;
    CHolders holders(&wait);
    holders.Start(0, small);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 1; }));
    holders.Start(1, small);
    holders.Start(2, small);
    ASSERT_TRUE(vtest::WaitFor([&] { return wait.Waiting() == 2; }));

    wait.End();
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Refused() == 2; }));
    EXPECT_TRUE(wait.IsEnded());
    EXPECT_EQ(wait.Waiting(), 0);
    EXPECT_EQ(wait.Ends(), std::vector<int>{2});
    EXPECT_EQ(holders.Holding(), 1);
    EXPECT_EQ(vpic::DecodeBytesInUse() - base, kSmall);
    EXPECT_TRUE(Decode(small, &wait).isNull());
    EXPECT_TRUE(vpic::DecodeJpegArea(small.constData(), len, QRect(0, 0, 8, 8), &wait).isNull());
    EXPECT_FALSE(Decode(small).isNull());

    wait.Open();
    EXPECT_FALSE(wait.IsEnded());
    holders.LetGo(0);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 0; }));
    EXPECT_FALSE(Decode(small, &wait).isNull());
    EXPECT_FALSE(vpic::DecodeJpegArea(small.constData(), len, QRect(0, 0, 8, 8), &wait).isNull());
    EXPECT_EQ(vpic::DecodeBytesInUse(), base);
}

// Every decode of outside bytes counts its picture's bytes, at the depth its reader gives it,
// while any copy of it lives, copies and writes included; its picture is the one a decode outside
// the budget gives, colour table and all.
TEST(PictureBudget, PicturesHoldTheirPixelsUntilTheLastCopyGoes)
{
    const QByteArray jpeg = Jpeg(64, 48);
    const QByteArray bmp = vpic::EncodeBmp(QImage::fromData(jpeg));
    const QByteArray png = pictest::MonoPng(40, 30);
    const auto data = [](const QByteArray& b) { return b.constData(); };
    const auto size = [](const QByteArray& b) { return std::size_t(b.size()); };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pngPath = dir.filePath(QStringLiteral("mono.png"));
    ASSERT_TRUE(pictest::WriteFile(pngPath, png));
    QImage plainJpeg;
    ASSERT_TRUE(vpic::DecodeJpegInto(data(jpeg), size(jpeg), plainJpeg));
    const struct Case {
        const char* what;
        std::function<QImage()> decode;
        QImage plain;
    } cases[] = {
        {"JPEG bytes", [&] { return vpic::Decode(data(jpeg), size(jpeg)); }, plainJpeg},
        {"JPEG only", [&] { return vpic::DecodeJpeg(data(jpeg), size(jpeg)); }, plainJpeg},
        {"an area", [&] { return vpic::DecodeJpegArea(data(jpeg), size(jpeg), QRect(8, 8, 20, 10)); },
         plainJpeg.copy(8, 8, 20, 10)},
        {"BMP bytes", [&] { return vpic::Decode(data(bmp), size(bmp)); }, QImage::fromData(bmp)},
        {"a PNG file", [&] { return vpic::DecodeFile(pngPath); }, QImage::fromData(png)},
    };
    const long long base = vpic::DecodeBytesInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture = c.decode();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture, c.plain);
        const long long n = picture.sizeInBytes();
        EXPECT_EQ(vpic::DecodeBytesInUse() - base, n);
        QImage copy = picture;
        picture = QImage();
        const uchar* pixels = copy.constBits();
        EXPECT_EQ(copy.bits(), pixels); // written to where the decode put them
        EXPECT_EQ(vpic::DecodeBytesInUse() - base, n);
        copy = QImage();
        EXPECT_EQ(vpic::DecodeBytesInUse(), base);
    }
}

} // namespace
