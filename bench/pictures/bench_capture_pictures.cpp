// bench_capture_pictures [--ordinary N] [--large N] [--seconds S] [--program-cpus LIST]
//                        [--emulator-cpus LIST] [--formats] [--probe]
//
// The real program (offscreen, logging in automatically, a child process) against emulated type-70
// cameras whose pictures cost it more than ordinary ones.
//
// Without --formats: N ordinary cameras (60) sending a 1920 x 1080 scene twice a second, each on
// its own schedule (a camera held back by its connection offers the captures that fell due
// meanwhile, a second of them at most, and skips the older ones), beside M cameras (4) sending a
// capture every 2 s whose background is a grey JPEG of 8192 x 8192 pixels (256 kB). First S
// seconds (40) with the M cameras quiet (the control), then S seconds with them sending. For
// each: the ordinary cameras' captures sent (taken by the program's connection) against those
// their schedule offered, per camera (lowest, median, highest) and in all, the captures they
// skipped, the program's peak resident size and its CPU time. Then how long the program takes,
// once the cameras are quiet, to store what it received, and what it stored against what was
// sent. Then the stop: every camera sending again, the program asked to end (SIGTERM) while the
// large pictures are worked on; the time until it has ended, and the captures its log counts as
// dropped at the stop. Beside it, in the same run: the bare TurboJPEG work (decode to 32-bit
// pixels, box, encode; the face cut of every fifth) of one ordinary capture and of one large
// picture in this thread's CPU time, and the pixels a whole decode of the large picture takes.
//
// --probe: the library alone in this process, as a bare probe of the budget's policy: face cuts
// due every 100 ms beside two threads decoding whole pictures of 8192 x 8192 pixels; how many
// waited and how long they took, beside the same cut alone.
//
// --formats: for each picture a camera sends that is no ordinary camera picture (a large grey or
// progressive JPEG, one of 2,001 scans, a grey PNG, a PNG of 16 bits a sample, an icon whose directory says 256 x 256
// over a PNG of 8192 x 8192, a drawing, a GIF; and the scenes as the control), 16 cameras sending
// it every 4 s for S seconds against a fresh program: its peak resident size above its size before
// the captures, the captures stored against those sent, with their face and background files, and
// the pictures it logged as refused. Beside it, Qt's reader alone reading the picture once in this
// process: what its peak grows by.
#include "bare_picture_work.h"
#include "jpeg_craft.h"
#include "picture_files.h"
#include "program_site.h"
#include "schedule.h"
#include <QCoreApplication>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <vplat/capturepicture.h>
#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/<pid>/status in MB (0 when it cannot be read).
double StatusMb(qint64 pid, const char* field)
{
    const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
    long kb = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char line[256];
        const std::string pattern = std::string(field) + ": %ld kB";
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, pattern.c_str(), &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb / 1024.0;
}

// The kernel's peak resident size of the process starts again from its size now.
bool ResetPeak(qint64 pid)
{
    const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/clear_refs" : "/proc/self/clear_refs";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A PNG of one grey or RGBA value, rows written one at a time (a few hundred kB at 8192 x 8192).
QByteArray FlatPng(int width, int height, int bitDepth, int colourType)
{
    const int samples = colourType == 6 ? 4 : 1;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png](const char* type, const QByteArray& body) {
        const QByteArray typed = QByteArray(type, 4) + body;
        QByteArray len(4, 0);
        qToBigEndian(quint32(body.size()), len.data());
        QByteArray crc(4, 0);
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))), crc.data());
        png += len + typed + crc;
    };
    QByteArray header(13, 0);
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = char(bitDepth);
    header[9] = char(colourType);
    chunk("IHDR", header);
    QByteArray row(1 + qsizetype(width) * samples * bitDepth / 8, char(0x70));
    row[0] = 0; // no filter
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
        return QByteArray();
    QByteArray data;
    std::vector<char> out(1 << 16);
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            data.append(out.data(), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", data);
    chunk("IEND", QByteArray());
    return png;
}

QByteArray FromVector(const std::vector<unsigned char>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// A flat grey JPEG of width x height in libjpeg's progressive scans, written row by row.
QByteArray ProgressiveGrey(int width, int height)
{
    const std::vector<unsigned char> row(std::size_t(width) * 4, 0x80);
    jpegcraft::CEncoding e;
    e.quality = 75;
    e.space = JCS_GRAYSCALE;
    e.progressive = true;
    return FromVector(jpegcraft::LibjpegEncodeRows(width, height, [&row](int) { return row.data(); }, e));
}

// The bare TurboJPEG work of one picture: decode to 32-bit pixels, a box's four edges filled,
// encode at 4:2:0 and quality 90; this thread's CPU ms.
double BarePictureCpuMs(const QByteArray& jpeg)
{
    tjhandle dec = tjInitDecompress();
    tjhandle enc = tjInitCompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    tjDecompressHeader3(dec, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size(), &w,
                        &h, &ss, &cs);
    std::vector<std::uint32_t> px(std::size_t(w) * std::size_t(h));
    unsigned char* out = nullptr;
    unsigned long outLen = 0;
    const double t0 = loadsite::ThreadCpuMs();
    tjDecompress2(dec, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size(),
                  reinterpret_cast<unsigned char*>(px.data()), w, w * 4, h, TJPF_BGRX, 0);
    const int x0 = w / 2, y0 = h / 2, bw = w / 10, bh = h / 10;
    for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x)
            if (y < y0 + 2 || y >= y0 + bh - 2 || x < x0 + 2 || x >= x0 + bw - 2)
                px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 0xFF00FF00u;
    tjCompress2(enc, reinterpret_cast<unsigned char*>(px.data()), w, w * 4, h, TJPF_BGRX, &out, &outLen, TJSAMP_420,
                90, 0);
    const double ms = loadsite::ThreadCpuMs() - t0;
    tjFree(out);
    tjDestroy(dec);
    tjDestroy(enc);
    return ms;
}

// Cameras pushing captures on their own schedules until their time is up (or the flag is set):
// each camera a thread, each with its period, its first due time shifted against the others'.
struct CCameraCount {
    int offered = 0; // captures the schedule took or skipped
    int sent = 0;    // taken by the program's connection
    int skipped = 0; // due while the camera was held back, beyond the second it catches up with
};

class CPushers {
public:
    CPushers(loadsite::CProgramSite& site, const std::vector<int>& cameras, const std::vector<int>& periodsMs)
        : m_Site(site), m_Cameras(cameras), m_Periods(periodsMs), m_Counts(cameras.size())
    {
    }
    ~CPushers() { Join(); }

    // Pushes until the deadline, or until Stop when the deadline is empty.
    void Start(Clock::time_point deadline = Clock::time_point::max())
    {
        m_Start = Clock::now();
        m_Deadline = deadline;
        for (std::size_t k = 0; k < m_Cameras.size(); ++k)
            m_Threads.emplace_back([this, k] { Run(k); });
    }
    void Stop() { m_bStop = true; }
    void Join()
    {
        for (std::thread& t : m_Threads)
            t.join();
        m_Threads.clear();
    }
    const std::vector<CCameraCount>& Counts() const { return m_Counts; }

private:
    void Run(std::size_t k)
    {
        const int cam = m_Cameras[k];
        const auto period = std::chrono::milliseconds(m_Periods[k]);
        const auto shift = period * int(k % 16) / 16;
        vemu::CCaptureSchedule schedule(m_Start + shift, period);
        CCameraCount& count = m_Counts[k];
        for (int i = 0;; ++i) {
            const Clock::time_point next = schedule.Next();
            if (m_bStop.load() || next >= m_Deadline)
                return;
            std::this_thread::sleep_until(std::min(next, m_Deadline));
            if (m_bStop.load() || next >= m_Deadline)
                return;
            std::uint64_t skipped = 0;
            if (!schedule.Take(Clock::now(), skipped))
                continue;
            count.skipped += int(skipped);
            count.offered += 1 + int(skipped);
            vemu::CFaceSnapOptions opt;
            opt.withFace = (i % 5) != 4;
            if (m_Site.m_Emu.InjectFaceSnap(cam, opt).delivered > 0)
                ++count.sent;
            else
                // No alarm channel open (the program is ending): nobody to send to.
                while (!m_bStop.load()
                       && !m_Site.m_Emu.WaitCounters(cam, [](const vemu::CCounters& c) { return c.openAlarmChannels > 0; }, 100)) {
                }
        }
    }

    loadsite::CProgramSite& m_Site;
    std::vector<int> m_Cameras;
    std::vector<int> m_Periods;
    std::vector<CCameraCount> m_Counts;
    std::vector<std::thread> m_Threads;
    std::atomic<bool> m_bStop{false};
    Clock::time_point m_Start;
    Clock::time_point m_Deadline;
};

struct CRateSummary {
    double lowest = 0, median = 0, highest = 0, all = 0;
    int offered = 0, sent = 0, skipped = 0;
};

CRateSummary Summarise(const std::vector<CCameraCount>& counts, std::size_t from, std::size_t to)
{
    CRateSummary s;
    std::vector<double> rates;
    for (std::size_t i = from; i < to && i < counts.size(); ++i) {
        const CCameraCount& c = counts[i];
        s.offered += c.offered;
        s.sent += c.sent;
        s.skipped += c.skipped;
        rates.push_back(c.offered > 0 ? 100.0 * c.sent / c.offered : 0.0);
    }
    if (rates.empty())
        return s;
    std::sort(rates.begin(), rates.end());
    s.lowest = rates.front();
    s.highest = rates.back();
    s.median = rates[rates.size() / 2];
    s.all = s.offered > 0 ? 100.0 * s.sent / s.offered : 0.0;
    return s;
}

void PrintRates(const char* who, const CRateSummary& s)
{
    std::printf("  %s: sent %d of %d offered (%.1f%%), per camera lowest %.1f%%, median %.1f%%, highest %.1f%%; "
                "skipped %d\n",
                who, s.sent, s.offered, s.all, s.lowest, s.median, s.highest, s.skipped);
}

// Captures the program's log counts as dropped at its stop.
int DroppedAtStop(const QString& log)
{
    int n = 0;
    static const QRegularExpression once(QStringLiteral("报警处理线程结束, (\\d+) 条已收到的报警未及存储, 已丢弃"));
    for (auto it = once.globalMatch(log); it.hasNext();)
        n += it.next().captured(1).toInt();
    n += int(log.count(QStringLiteral("报警处理线程已结束, 1 条已收到的报警未及存储, 已丢弃")));
    return n;
}

struct CArgs {
    int ordinary = 60;
    int large = 4;
    double seconds = 40;
    const char* programCpus = nullptr;
    const char* emulatorCpus = nullptr;
    bool formats = false;
    bool probe = false;
};

// Prepares the site and starts the program on the CPUs asked for; false, said why, when it fails.
bool Started(loadsite::CProgramSite& site, const CArgs& a)
{
    if (a.programCpus)
        site.SetProgramCpus(QString::fromLatin1(a.programCpus));
    std::string err;
    if (site.Prepare(&err) && site.StartProgram(&err))
        return true;
    std::fprintf(stderr, "bench_capture_pictures: %s\n", err.c_str());
    return false;
}

int RunStall(const CArgs& a, const QString& largeFile, const QByteArray& large)
{
    const int nCameras = a.ordinary + a.large;
    std::printf("bare TurboJPEG work: an ordinary capture %.2f CPU ms (1920x1080, the face cut of every fifth); "
                "one large picture %.0f CPU ms and %.0f MB of pixels for its whole decode\n",
                loadsite::BareCaptureCpuMs(1920, 1080), BarePictureCpuMs(large), 8192.0 * 8192 * 4 / 1048576);
    std::printf("offered: %d ordinary cameras x 2/s = %d/s; %d large cameras x 0.5/s\n", a.ordinary, 2 * a.ordinary,
                a.large);
    loadsite::CProgramSite site(nCameras, 1920, 1080);
    site.SetCameraSpecs([&](int i, vemu::CDeviceSpec& s) {
        if (i >= a.ordinary)
            s.backgroundFile = largeFile.toStdString();
    });
    if (!Started(site, a))
        return 1;
    const qint64 pid = site.ProgramPid();
    std::vector<int> ordinary, all;
    std::vector<int> ordinaryPeriods, allPeriods;
    for (int i = 0; i < nCameras; ++i) {
        all.push_back(i);
        allPeriods.push_back(i < a.ordinary ? 500 : 2000);
        if (i < a.ordinary) {
            ordinary.push_back(i);
            ordinaryPeriods.push_back(500);
        }
    }
    const auto phase = [&](const char* name, const std::vector<int>& cams, const std::vector<int>& periods) {
        const double rss0 = StatusMb(pid, "VmRSS");
        ResetPeak(pid);
        const loadsite::CSchedTimes t0 = site.SchedTimes();
        CPushers pushers(site, cams, periods);
        pushers.Start(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(a.seconds)));
        pushers.Join();
        const loadsite::CSchedTimes t1 = site.SchedTimes();
        std::printf("%s (%.0f s, load average %.1f at its end):\n", name, a.seconds, loadsite::LoadAverage());
        PrintRates("ordinary cameras", Summarise(pushers.Counts(), 0, std::size_t(a.ordinary)));
        if (cams.size() > std::size_t(a.ordinary))
            PrintRates("large cameras", Summarise(pushers.Counts(), std::size_t(a.ordinary), cams.size()));
        const double peak = StatusMb(pid, "VmHWM");
        std::printf("  program resident: %.0f MB at the start, peak %.0f MB; %.1f s on a CPU, %.1f s runnable "
                    "waiting for one\n",
                    rss0, peak, t1.runSeconds - t0.runSeconds, t1.waitSeconds - t0.waitSeconds);
        CRateSummary s = Summarise(pushers.Counts(), 0, cams.size());
        return std::make_pair(s.sent, peak);
    };
    const auto [sentControl, peakControl] = phase("control: the large cameras quiet", ordinary, ordinaryPeriods);
    const auto [sentLarge, peakLarge] = phase("with the large pictures", all, allPeriods);
    std::printf("peak growth with the large pictures: %+.0f MB over the control's peak\n", peakLarge - peakControl);

    const Clock::time_point quiet = Clock::now();
    const int nSent = sentControl + sentLarge;
    const int nRows = site.WaitStored(nSent, 30000);
    const double settle = std::chrono::duration<double>(site.LastGrowth() - quiet).count();
    const loadsite::CStoreCheck c = site.CheckStore();
    std::printf("stored %d rows of %d sent (%d without face file, %d without background file); the last %.1f s after "
                "the cameras went quiet\n",
                nRows, nSent, c.nMissingFace, c.nMissingBackground, std::max(0.0, settle));

    // The stop while the large pictures are worked on.
    const QString logBefore = site.LogText();
    CPushers pushers(site, all, allPeriods);
    pushers.Start();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    int code = 0;
    const Clock::time_point asked = Clock::now();
    const bool ended = site.Terminate(120000, &code);
    const double stopSeconds = std::chrono::duration<double>(Clock::now() - asked).count();
    pushers.Stop();
    pushers.Join();
    const CRateSummary stopRates = Summarise(pushers.Counts(), 0, all.size());
    std::printf("stop asked after 5 s of all cameras sending (%d captures sent): %s in %.2f s (exit code %d); "
                "captures the log counts as dropped at the stop: %d\n",
                stopRates.sent, ended ? "ended" : "did NOT end", stopSeconds, code,
                DroppedAtStop(site.LogText()) - DroppedAtStop(logBefore));
    return 0;
}

struct CFormat {
    const char* what;
    QByteArray bytes;
};

int RunFormats(const CArgs& a, const QString& folder, const QByteArray& large)
{
    const std::vector<CFormat> formats = {
        {"the scenes (1920x1080 JPEG, the control)", QByteArray()},
        {"grey JPEG 8192x8192", large},
        {"progressive grey JPEG 8192x8192", ProgressiveGrey(8192, 8192)},
        {"JPEG 8192x8192 of 2,001 scans", [] {
             const std::vector<unsigned char> b = jpegcraft::ManyScanJpeg(8192, 8192, 2000);
             return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
         }()},
        {"grey PNG 8192x8192", FlatPng(8192, 8192, 8, 0)},
        {"PNG of 16 bits a sample, RGBA 5792x5792", FlatPng(5792, 5792, 16, 6)},
        {"icon saying 256x256 over a PNG of 8192x8192", pictest::IconHolding(FlatPng(8192, 8192, 8, 0))},
        {"drawing of 8192x8192", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8192\" height=\"8192\">"
                                            "<rect width=\"8192\" height=\"8192\" fill=\"#808080\"/></svg>")},
        {"GIF with a screen of 8192x8192", pictest::GifOnScreen(8192, 8192)},
    };
    constexpr int kCameras = 16;
    int status = 0;
    for (std::size_t f = 0; f < formats.size(); ++f) {
        const CFormat& format = formats[f];
        QString path;
        double bareGrowth = 0;
        if (!format.bytes.isEmpty()) {
            path = folder + QStringLiteral("/picture-%1").arg(f);
            if (!pictest::WriteFile(path, format.bytes)) {
                std::fprintf(stderr, "bench_capture_pictures: cannot write %s\n", path.toLocal8Bit().constData());
                return 1;
            }
            // Qt's reader alone, whatever reader it picks, as a camera road that reads any format would.
            ResetPeak(0);
            const double before = StatusMb(0, "VmHWM");
            {
                QImageReader reader(path);
                const QImage picture = reader.read();
            }
            bareGrowth = StatusMb(0, "VmHWM") - before;
        }
        loadsite::CProgramSite site(kCameras, 1920, 1080);
        site.SetCameraSpecs([&](int, vemu::CDeviceSpec& s) { s.backgroundFile = path.toStdString(); });
        if (!Started(site, a))
            return 1;
        const qint64 pid = site.ProgramPid();
        const double rss0 = StatusMb(pid, "VmRSS");
        ResetPeak(pid);
        std::vector<int> cams, periods;
        for (int i = 0; i < kCameras; ++i) {
            cams.push_back(i);
            periods.push_back(4000);
        }
        CPushers pushers(site, cams, periods);
        pushers.Start(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(a.seconds)));
        pushers.Join();
        const CRateSummary s = Summarise(pushers.Counts(), 0, cams.size());
        const int nRows = site.WaitStored(s.sent, 30000);
        const double peak = StatusMb(pid, "VmHWM");
        const loadsite::CStoreCheck c = site.CheckStore();
        const QString log = site.LogText();
        const int refused = int(log.count(QStringLiteral("抓拍背景图片不是JPEG图片")) + log.count(QStringLiteral("抓拍背景图片无法解码")));
        std::printf("%-46s %7lld B: program %4.0f MB before, peak %4.0f MB (%+5.0f); stored %3d of %3d sent (%3d "
                    "without face, %3d without background); refused lines %3d; Qt's reader alone: %+5.0f MB\n",
                    format.what, static_cast<long long>(format.bytes.size()), rss0, peak, peak - rss0, nRows, s.sent,
                    c.nMissingFace, c.nMissingBackground, refused, bareGrowth);
        std::fflush(stdout);
        if (nRows < s.sent)
            status = 1;
        site.Stop();
    }
    return status;
}

} // namespace

// A wait that counts the times its decodes began to wait (one decode at a time under it: each
// wait begins and ends alone).
class CCountedWait : public vpic::CDecodeWait {
public:
    int Waits() const { return m_nWaits.load(); }
protected:
    void OnWaitsBegin() override { ++m_nWaits; }
private:
    std::atomic<int> m_nWaits{0};
};

// The library alone, in this process: two threads decoding whole pictures of 8192 x 8192 pixels
// (256 MB each, held while they are encoded again) under one wait, and a face cut out of an
// ordinary scene due every 100 ms under another; how many cuts went without waiting and how long
// they took, beside the same cut with the budget to itself.
int RunProbe()
{
    QImage big(8192, 8192, QImage::Format_RGB32);
    big.fill(QColor(100, 110, 120));
    const QByteArray large = vpic::EncodeJpeg(big, 75);
    big = QImage();
    const vemu::CScenePicture& scene = vemu::Pictures(1920, 1080).scenes.front();
    const ZOLT_FRECT f = scene.face;
    const auto area = [f](const QSize& s) {
        return QRect(int(s.width() * f.fX), int(s.height() * f.fY), int(s.width() * f.fWidth), int(s.height() * f.fHeight));
    };
    const auto cutMs = [&](vpic::CDecodeWait& wait) {
        QByteArray out;
        const Clock::time_point t0 = Clock::now();
        const bool done =
            vpic::CutCaptureFace(scene.jpeg.data(), scene.jpeg.size(), area, wait, out).work == vpic::CaptureWork::Done;
        return done ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : -1.0;
    };
    CCountedWait alone;
    std::vector<double> bare;
    for (int i = 0; i < 20; ++i)
        bare.push_back(cutMs(alone));
    std::sort(bare.begin(), bare.end());

    vpic::CDecodeWait largeWait;
    std::atomic<bool> stop{false};
    std::atomic<int> decoded{0};
    std::vector<std::thread> decoders;
    for (int t = 0; t < 2; ++t)
        decoders.emplace_back([&] {
            while (!stop.load()) {
                const QImage picture = vpic::Decode(large.constData(), std::size_t(large.size()), &largeWait);
                if (!picture.isNull() && !vpic::EncodeJpeg(picture, 90).isEmpty())
                    ++decoded;
            }
        });
    CCountedWait cuts;
    std::vector<double> ms;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
        ms.push_back(cutMs(cuts));
    }
    stop = true;
    largeWait.End();
    for (std::thread& t : decoders)
        t.join();
    std::sort(ms.begin(), ms.end());
    std::printf("face cuts due every 100 ms beside two threads decoding 8192x8192 pictures (%d decoded meanwhile): "
                "%zu cuts, %d of them waited; median %.1f ms, slowest %.1f ms; the same cut alone: median %.1f ms\n",
                decoded.load(), ms.size(), cuts.Waits(), ms[ms.size() / 2], ms.back(), bare[bare.size() / 2]);
    return 0;
}

int main(int argc, char** argv)
{
    CArgs a;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const auto value = [&](const char* name) -> const char* {
            if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc)
                return nullptr;
            return argv[++i];
        };
        if (!std::strcmp(argv[i], "--formats"))
            a.formats = true;
        else if (!std::strcmp(argv[i], "--probe"))
            a.probe = true;
        else if (const char* v = value("--ordinary"))
            a.ordinary = std::atoi(v);
        else if (const char* v = value("--large"))
            a.large = std::atoi(v);
        else if (const char* v = value("--seconds"))
            a.seconds = std::atof(v);
        else if (const char* v = value("--program-cpus"))
            a.programCpus = v;
        else if (const char* v = value("--emulator-cpus"))
            a.emulatorCpus = v;
        else
            ok = false;
    }
    if (!ok || a.ordinary < 1 || a.large < 0 || a.ordinary + a.large > 250 || a.seconds <= 0) {
        std::fprintf(stderr, "usage: bench_capture_pictures [--ordinary N] [--large N] [--seconds S] "
                             "[--program-cpus LIST] [--emulator-cpus LIST] [--formats] [--probe]\n");
        return 2;
    }
    // This process (the cameras and their pushing threads) keeps off the program's CPUs.
    cpu_set_t emulatorSet;
    int nEmulatorCpus = 0;
    if (a.emulatorCpus
        && (!loadsite::ParseCpus(a.emulatorCpus, emulatorSet, nEmulatorCpus)
            || sched_setaffinity(0, sizeof emulatorSet, &emulatorSet) != 0)) {
        std::fprintf(stderr, "bench_capture_pictures: cannot keep to CPUs %s\n", a.emulatorCpus);
        return 2;
    }
    QTemporaryDir home;
    setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);
    // Qt's readers alone, as the program sets them up: up to 256 MB a picture.
    QImageReader::setAllocationLimit(256);
    std::printf("machine: %u cores, load average %.1f at start (shared with other work: figures are noisy); "
                "program on CPUs %s\n",
                std::thread::hardware_concurrency(), loadsite::LoadAverage(), a.programCpus ? a.programCpus : "any");
    QTemporaryDir pictures;
    const QByteArray large = FromVector(jpegcraft::FlatJpeg(8192, 8192, true));
    const QString largeFile = pictures.filePath(QStringLiteral("large.jpg"));
    if (!pictest::WriteFile(largeFile, large)) {
        std::fprintf(stderr, "bench_capture_pictures: cannot write the large picture\n");
        return 1;
    }
    if (a.probe)
        return RunProbe();
    return a.formats ? RunFormats(a, pictures.path(), large) : RunStall(a, largeFile, large);
}
