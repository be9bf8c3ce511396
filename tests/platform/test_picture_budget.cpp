// The pixel budget the decodes share: decodes given a wait take their turn, in order, and never
// hold more than the budget together; the end of a wait refuses its decodes; a picture holds its
// pixels until its last copy is gone.
#include <gtest/gtest.h>
#include "vplat/jpegblocks.h"
#include "vplat/picture.h"

#include "picture_files.h"
#include "pixel_budget.h"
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

constexpr long long kSmall = 64 * 64;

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
// goes in as one before it lets its picture go. None is refused, never more than two are alive,
// and the waits are told once as they begin and once as they end.
TEST(PictureBudget, ConcurrentDecodesStayWithinTheBudgetAndAllComplete)
{
    const long long base = vpic::PixelsInUse();
    const QByteArray jpeg = Jpeg(64, 64);
    vtest::CPixelBudgetOf budget(5 * kSmall / 2);
    CCountingWait wait;
    {
        CHolders holders(&wait);
        for (int id = 0; id < 5; ++id)
            holders.Start(id, jpeg);
        ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 2 && wait.Waiting() == 3; }));
        EXPECT_EQ(vpic::PixelsInUse() - base, 2 * kSmall);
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
    EXPECT_EQ(vpic::PixelsInUse(), base);
}

// A large picture that waits is not passed by a later small one that would fit, and, larger than
// the whole budget, it goes alone as soon as no other waited-for picture is alive: a picture a
// decode without a wait keeps (a window's) does not hold it. A decode without a wait never waits.
TEST(PictureBudget, AWaitingLargePictureIsNotPassedAndGoesAloneWhenLargerThanTheBudget)
{
    const long long base = vpic::PixelsInUse();
    const QByteArray small = Jpeg(64, 64);
    const QByteArray large = Jpeg(128, 128); // four small ones, more than the budget
    vtest::CPixelBudgetOf budget(3 * kSmall);
    CCountingWait wait;
    CHolders holders(&wait);
    enum { A, B, C };
    holders.Start(A, small);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 1; }));
    holders.Start(B, large);
    ASSERT_TRUE(vtest::WaitFor([&] { return wait.Waiting() == 1; }));
    holders.Start(C, small);
    ASSERT_TRUE(vtest::WaitFor([&] { return wait.Waiting() == 2; }));
    QImage kept = Decode(small);
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(vpic::PixelsInUse() - base, 2 * kSmall);

    holders.LetGo(A);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 1 && holders.Done() == 1; }));
    EXPECT_EQ(holders.Order(), (std::vector<int>{A, B}));
    EXPECT_EQ(wait.Waiting(), 1);
    EXPECT_EQ(vpic::PixelsInUse() - base, 5 * kSmall);

    holders.LetGo(B);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 1 && holders.Done() == 2; }));
    EXPECT_EQ(holders.Order(), (std::vector<int>{A, B, C}));
    kept = QImage();
    holders.LetGo(C);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Done() == 3; }));
    EXPECT_EQ(vpic::PixelsInUse(), base);
    EXPECT_EQ(wait.Ends(), std::vector<int>{2});
}

// The end of a wait (the program's stop) lets every decode waiting under it go without a picture
// and refuses the later ones at once, whether whole or of an area; pictures already made stay, and
// decodes without that wait go on. Open lets decodes under it take their turn again.
TEST(PictureBudget, TheEndOfAWaitRefusesItsDecodesUntilItIsOpenAgain)
{
    const long long base = vpic::PixelsInUse();
    const QByteArray small = Jpeg(64, 64);
    const std::size_t len = std::size_t(small.size());
    vtest::CPixelBudgetOf budget(kSmall);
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
    EXPECT_EQ(vpic::PixelsInUse() - base, kSmall);
    EXPECT_TRUE(Decode(small, &wait).isNull());
    EXPECT_TRUE(vpic::DecodeJpegArea(small.constData(), len, QRect(0, 0, 8, 8), &wait).isNull());
    EXPECT_FALSE(Decode(small).isNull());

    wait.Open();
    EXPECT_FALSE(wait.IsEnded());
    holders.LetGo(0);
    ASSERT_TRUE(vtest::WaitFor([&] { return holders.Holding() == 0; }));
    EXPECT_FALSE(Decode(small, &wait).isNull());
    EXPECT_FALSE(vpic::DecodeJpegArea(small.constData(), len, QRect(0, 0, 8, 8), &wait).isNull());
    EXPECT_EQ(vpic::PixelsInUse(), base);
}

// Every decode of outside bytes counts its picture's pixels while any copy of it lives, copies
// and writes included; its picture is the one a decode outside the budget gives, colour table
// and all.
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
    const long long base = vpic::PixelsInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture = c.decode();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture, c.plain);
        const long long n = static_cast<long long>(picture.width()) * picture.height();
        EXPECT_EQ(vpic::PixelsInUse() - base, n);
        QImage copy = picture;
        picture = QImage();
        const uchar* pixels = copy.constBits();
        EXPECT_EQ(copy.bits(), pixels); // written to where the decode put them
        EXPECT_EQ(vpic::PixelsInUse() - base, n);
        copy = QImage();
        EXPECT_EQ(vpic::PixelsInUse(), base);
    }
}

} // namespace
