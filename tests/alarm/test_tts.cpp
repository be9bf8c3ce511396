// Spoken alarms: the announcement text, the bounded text queue, synthesis and the speech thread.
#include "SysSetting.h"
#include "ThreadProc.h"
#include "TtsProcessror.h"
#include "alarm_test_util.h"
#include "wait_for.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

using alarmtest::CLogCollector;

namespace {

const QString kTimeoutLine = QStringLiteral("语音处理线程退出超时，强制结束");
const QString kEndLine = QStringLiteral("TTS语音处理线程结束");

// Settings of one test, restored afterwards (the settings object is shared by the process).
class TtsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pSetting = CSysSetting::GetInstance();
        ASSERT_NE(m_pSetting, nullptr);
        m_pSetting->m_bAlarmSoundEnable = TRUE;
        m_pSetting->m_nAlarmSoundMode = 2;
        m_pSetting->SetTTSSoundName(QStringLiteral("cmn-latn-pinyin"));
        m_pSetting->SetAlarmSoundFile(QString());
    }

    static CSnapMatchAlarmInfo MatchNode(float fSimilarity)
    {
        CSnapMatchAlarmInfo node;
        node.m_strDevID = QStringLiteral("DEV-1");
        node.m_nChannel = 1;
        node.m_fSimilarity = fSimilarity;
        return node;
    }

    // A lookup that knows one device channel.
    static BOOL Lookup(const QString& strDevID, int nChannel, QString& strRegion, QString& strChannel)
    {
        if (strDevID != QStringLiteral("DEV-1") || nChannel != 1)
            return FALSE;
        strRegion = QStringLiteral("东门(一号楼)");
        strChannel = QStringLiteral("通道（1）");
        return TRUE;
    }

    // A lookup that names every channel with a region of some 20 minutes of speech.
    static BOOL LongLookup(const QString&, int, QString& strRegion, QString& strChannel)
    {
        static const QString strLong(4000, QChar(u'长'));
        strRegion = strLong;
        strChannel = QStringLiteral("通道");
        return TRUE;
    }

    CSysSetting* m_pSetting = nullptr;
};

// What the speech thread reports through its observers; a waiting test wakes at each report.
class CSpeechSeen {
public:
    // Texts taken off the queue.
    void WatchTexts(CTtsProcessror& tts)
    {
        tts.SetTextObserver([this](const QString&) { Note([this] { ++m_nTaken; }); });
    }
    // Audio of each synthesized text.
    void WatchSound(CTtsProcessror& tts)
    {
        tts.SetPcmObserver([this](const QByteArray& pcm, int nRate) {
            Note([&] {
                m_pcm.push_back(pcm);
                if (!pcm.isEmpty() && nRate > 0)
                    ++m_nSounded;
            });
        });
    }
    // Waits until pred (run under the lock, reading the members) holds; false when it never did.
    bool WaitUntil(const std::function<bool()>& pred, int nMs = vtest::kHangGuardMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(nMs), pred);
    }

    std::mutex m_mutex;
    int m_nTaken = 0;
    int m_nSounded = 0;             // texts with samples at a sample rate
    std::vector<QByteArray> m_pcm;  // every synthesized text's samples, in order

private:
    void Note(const std::function<void()>& change)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change();
        }
        m_cv.notify_all();
    }
    std::condition_variable m_cv;
};

} // namespace

TEST(TtsText, NamesLoseTheirParenthesesAndSimilarityHasThreeDecimals)
{
    struct Case {
        QString region;
        QString channel;
        float similarity;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("东门(一号楼)"), QStringLiteral("通道（1）"), 0.8567f,
         QStringLiteral("区域东门一号楼通道1人脸比对报警,相似度0.857")},
        {QStringLiteral("A((B))"), QStringLiteral("（（C））"), 1.0f, QStringLiteral("区域ABC人脸比对报警,相似度1.000")},
        {QString(), QString(), 0.0f, QStringLiteral("区域人脸比对报警,相似度0.000")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTtsProcessror::FormatAlarmText(c.region, c.channel, c.similarity), c.expected);
}

// A wave file is played to its end: the wait for it outlasts the longest sound a file of its
// size can hold, and stays short for a file with next to no sound.
TEST(TtsWave, TheWaitOutlastsTheLongestSoundOfTheFile)
{
    struct Case {
        const char* what;
        qint64 bytes;
        qint64 soundMs;   // the longest it can sound
    };
    const Case cases[] = {
        {"90 s at 8 kHz, 8-bit, mono", 44 + 90 * 8000, 90000},
        {"5 min at 44.1 kHz, 16-bit, stereo", 44 + 300LL * 44100 * 4, 300000},
        {"20 min at 8 kHz, 16-bit, mono", 44 + 1200LL * 16000, 1200000},
        {"header only", 44, 0},
    };
    for (const Case& c : cases) {
        const qint64 limit = CTtsProcessror::WavePlayLimitMs(c.bytes);
        EXPECT_GT(limit, c.soundMs) << c.what;
        EXPECT_LE(limit, c.bytes * 1000 / 8000 + 5000) << c.what;
    }
}

TEST_F(TtsTest, OnlyMatchAlarmsOfKnownChannelsWithSoundOnAreQueued)
{
    CTtsProcessror tts;
    tts.SetNameLookup(&TtsTest::Lookup);

    CSnapMatchAlarmInfo match = MatchNode(0.8567f);
    CSnapMatchAlarmInfo unknown = MatchNode(0.9f);
    unknown.m_nChannel = 2;
    CFaceSnapAlarmInfo face;
    face.m_strDevID = QStringLiteral("DEV-1");
    face.m_nChannel = 1;

    struct Case {
        const char* what;
        const CAlarmInfoBase* node;
        BOOL soundOn;
        int mode;
        int queued;
    };
    const Case cases[] = {
        {"speech mode", &match, TRUE, 2, 1},
        {"wave file mode", &match, TRUE, 1, 1},
        {"sound off", &match, FALSE, 2, 0},
        {"face capture", &face, TRUE, 2, 0},
        {"channel without a unit", &unknown, TRUE, 2, 0},
        {"no node", nullptr, TRUE, 2, 0},
    };
    for (const Case& c : cases) {
        CTtsProcessror one;
        one.SetNameLookup(&TtsTest::Lookup);
        m_pSetting->m_bAlarmSoundEnable = c.soundOn;
        m_pSetting->m_nAlarmSoundMode = c.mode;
        one.AddAlarmText(c.node);
        EXPECT_EQ(one.GetQueuedTextCount(), c.queued) << c.what;
    }

    // Without a lookup nothing can be named, so nothing is queued.
    m_pSetting->m_bAlarmSoundEnable = TRUE;
    CTtsProcessror noLookup;
    noLookup.AddAlarmText(&match);
    EXPECT_EQ(noLookup.GetQueuedTextCount(), 0);
}

TEST_F(TtsTest, FullQueueDropsTheOldestWaitingTextWithALogLine)
{
    CLogCollector log;
    CTtsProcessror tts;
    int nSeq = 0;
    tts.SetNameLookup([&nSeq](const QString&, int, QString& strRegion, QString& strChannel) {
        strRegion = QStringLiteral("R%1-").arg(nSeq++);
        strChannel = QStringLiteral("C");
        return TRUE;
    });
    const CSnapMatchAlarmInfo match = MatchNode(0.5f);
    for (int i = 0; i < CTtsProcessror::TTS_TEXT_QUEUE_MAX + 2; ++i)
        tts.AddAlarmText(&match);

    EXPECT_EQ(tts.GetQueuedTextCount(), CTtsProcessror::TTS_TEXT_QUEUE_MAX);
    const auto drops = log.Containing(QStringLiteral("语音报警队列已满"));
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_TRUE(drops[0].text.contains(QStringLiteral("区域R0-C人脸比对报警")));
    EXPECT_TRUE(drops[1].text.contains(QStringLiteral("区域R1-C人脸比对报警")));
    EXPECT_EQ(drops[0].level, LOG_WARNING);
}

TEST(TtsSynthesis, ChineseTextGivesSamples)
{
    struct Case {
        QString voice;
    };
    // An unknown or empty voice falls back to the default Chinese voice.
    const Case cases[] = {{QStringLiteral("cmn-latn-pinyin")}, {QStringLiteral("no-such-voice")}, {QString()}};
    for (const Case& c : cases) {
        QByteArray pcm;
        int nRate = 0;
        EXPECT_TRUE(CTtsProcessror::SynthesizeText(c.voice, QStringLiteral("区域东门通道1人脸比对报警,相似度0.857"),
                                                   pcm, nRate))
            << c.voice.toStdString();
        EXPECT_GT(nRate, 0);
        EXPECT_GT(pcm.size(), 2 * nRate / 2) << "less than half a second of speech";
    }

    // An abort request stops synthesis early.
    QByteArray pcm;
    int nRate = 0;
    EXPECT_FALSE(CTtsProcessror::SynthesizeText(QString(), QStringLiteral("区域东门通道1人脸比对报警"), pcm, nRate,
                                                [] { return true; }));
}

TEST(TtsSynthesis, InstalledVoicesAreFoundByNameIdentifierOrLanguage)
{
    EXPECT_TRUE(CTtsProcessror::IsVoiceInstalled(QStringLiteral("cmn-latn-pinyin")));
    EXPECT_TRUE(CTtsProcessror::IsVoiceInstalled(QStringLiteral("CMN-LATN-PINYIN")));
    EXPECT_TRUE(CTtsProcessror::IsVoiceInstalled(QStringLiteral("sit/cmn-Latn-pinyin")));
    EXPECT_FALSE(CTtsProcessror::IsVoiceInstalled(QStringLiteral("no-such-voice")));
    EXPECT_FALSE(CTtsProcessror::IsVoiceInstalled(QString()));
}

TEST_F(TtsTest, VoiceSwitchNeedsAnInstalledVoice)
{
    CLogCollector log;
    CTtsProcessror tts;
    m_pSetting->SetTTSSoundName(QStringLiteral("no-such-voice"));
    EXPECT_FALSE(tts.UpdateTTSSoundEngine());
    EXPECT_EQ(log.Count(QStringLiteral("Change TTS Sound Failed"), LOG_EXCEPTION), 1);

    m_pSetting->SetTTSSoundName(QStringLiteral("cmn-latn-pinyin"));
    EXPECT_TRUE(tts.UpdateTTSSoundEngine());
    EXPECT_EQ(log.Count(QStringLiteral("Change TTS Sound Failed")), 1);
}

TEST_F(TtsTest, SpeechThreadWorksOffTheQueueInEveryModeAndEnds)
{
    struct Case {
        int mode;
        bool synthesizes;
    };
    // Mode 1 with a missing wave file and mode 0 take the texts off without a sound.
    const Case cases[] = {{2, true}, {1, false}, {0, false}};
    for (const Case& c : cases) {
        CLogCollector log;
        m_pSetting->m_nAlarmSoundMode = c.mode;
        m_pSetting->SetAlarmSoundFile(QStringLiteral("/nonexistent/alarm.wav"));
        CSpeechSeen seen; // outlives the speech thread
        CTtsProcessror tts;
        tts.SetNameLookup(&TtsTest::Lookup);
        seen.WatchTexts(tts);
        seen.WatchSound(tts);
        ASSERT_TRUE(tts.StartTtsProcThread(&TTSProcThread));
        const CSnapMatchAlarmInfo match = MatchNode(0.75f);
        tts.AddAlarmText(&match);
        tts.AddAlarmText(&match);
        EXPECT_TRUE(seen.WaitUntil([&] { return seen.m_nTaken == 2 && (!c.synthesizes || seen.m_nSounded == 2); }))
            << "mode " << c.mode;
        EXPECT_EQ(tts.GetQueuedTextCount(), 0) << "mode " << c.mode;
        EXPECT_TRUE(tts.EndTtsProcThread());
        if (c.synthesizes) {
            EXPECT_GT(tts.GetSynthesizedSampleCount(), 0);
        } else {
            EXPECT_EQ(tts.GetSynthesizedSampleCount(), 0);
        }
        EXPECT_EQ(log.Count(kTimeoutLine), 0) << "mode " << c.mode;
        EXPECT_EQ(log.Count(kEndLine, LOG_MESSAGE), 1) << "mode " << c.mode;
    }
}

TEST_F(TtsTest, EndingCutsOffALongTextWithinTheWait)
{
    CLogCollector log;
    CSpeechSeen seen;
    CTtsProcessror tts;
    tts.SetNameLookup(&TtsTest::LongLookup);
    seen.WatchTexts(tts);
    ASSERT_TRUE(tts.StartTtsProcThread(&TTSProcThread));
    const CSnapMatchAlarmInfo match = MatchNode(0.9f);
    for (int i = 0; i < 5; ++i)
        tts.AddAlarmText(&match);
    ASSERT_TRUE(seen.WaitUntil([&] { return seen.m_nTaken >= 1; })); // the first text is being synthesized

    EXPECT_TRUE(tts.EndTtsProcThread());
    EXPECT_EQ(log.Count(kTimeoutLine), 0);
    EXPECT_EQ(log.Count(kEndLine, LOG_MESSAGE), 1);
    // The text being synthesized was cut off (the whole one gives over 20 million samples), and
    // no later text was started.
    EXPECT_LT(tts.GetSynthesizedSampleCount(), 12000000);
    EXPECT_EQ(tts.GetQueuedTextCount(), 4);
}

TEST_F(TtsTest, UnknownConfiguredVoiceIsLoggedAndTheDefaultSpeaks)
{
    CLogCollector log;
    m_pSetting->SetTTSSoundName(QStringLiteral("no-such-voice"));
    CSpeechSeen seen;
    CTtsProcessror tts;
    tts.SetNameLookup(&TtsTest::Lookup);
    seen.WatchSound(tts);
    ASSERT_TRUE(tts.StartTtsProcThread(&TTSProcThread));
    const CSnapMatchAlarmInfo match = MatchNode(0.75f);
    tts.AddAlarmText(&match);
    EXPECT_TRUE(seen.WaitUntil([&] { return seen.m_nSounded == 1; }));
    EXPECT_GT(tts.GetSynthesizedSampleCount(), 0);
    EXPECT_TRUE(tts.EndTtsProcThread());
    EXPECT_EQ(log.Count(QStringLiteral("Initialize TTS Failed"), LOG_EXCEPTION), 1);
}

TEST_F(TtsTest, VoiceChangeDuringALongTextReturnsWhileTheTextIsStillSynthesized)
{
    CLogCollector log;
    std::atomic<int> nObserved{0};
    std::atomic<qint64> nObservedSamples{0};
    CSpeechSeen seen;
    CTtsProcessror tts;
    tts.SetNameLookup(&TtsTest::LongLookup);
    tts.SetPcmObserver([&](const QByteArray& pcm, int) {
        nObservedSamples += pcm.size() / 2;
        ++nObserved;
    });
    seen.WatchTexts(tts);
    ASSERT_TRUE(tts.StartTtsProcThread(&TTSProcThread));
    const CSnapMatchAlarmInfo match = MatchNode(0.9f);
    tts.AddAlarmText(&match);
    ASSERT_TRUE(seen.WaitUntil([&] { return seen.m_nTaken == 1; })); // the long text is being synthesized

    // Both answers come while that text is still in the engine: the observer has not seen it.
    struct Case {
        QString voice;
        BOOL accepted;
    };
    const Case cases[] = {{QStringLiteral("yue"), TRUE}, {QStringLiteral("no-such-voice"), FALSE}};
    for (const Case& c : cases) {
        m_pSetting->SetTTSSoundName(c.voice);
        EXPECT_EQ(tts.UpdateTTSSoundEngine(), c.accepted) << c.voice.toStdString();
        EXPECT_EQ(nObserved, 0) << c.voice.toStdString();
    }
    EXPECT_EQ(log.Count(QStringLiteral("Change TTS Sound Failed"), LOG_EXCEPTION), 1);

    // Ending cuts the text off: it had not been finished when the changes returned.
    EXPECT_TRUE(tts.EndTtsProcThread());
    EXPECT_EQ(nObserved, 1);
    EXPECT_LT(nObservedSamples, 12000000);
    EXPECT_EQ(log.Count(kTimeoutLine), 0);
}

TEST_F(TtsTest, ChangedVoiceSpeaksFromTheNextText)
{
    const QString strText = CTtsProcessror::FormatAlarmText(QStringLiteral("东门(一号楼)"), QStringLiteral("通道（1）"), 0.75f);
    struct Voice {
        QString name;
        QByteArray pcm;
    };
    Voice voices[] = {{QStringLiteral("cmn-latn-pinyin"), {}}, {QStringLiteral("yue"), {}}};
    for (Voice& v : voices) {
        int nRate = 0;
        ASSERT_TRUE(CTtsProcessror::SynthesizeText(v.name, strText, v.pcm, nRate)) << v.name.toStdString();
    }
    // The engine may differ by a few samples between two runs of one text, so a text is told by
    // its length: within 1 % of its voice's, while the two voices differ by far more.
    auto near = [](const QByteArray& a, const QByteArray& b) {
        return std::abs(a.size() - b.size()) <= b.size() / 100;
    };
    ASSERT_FALSE(near(voices[0].pcm, voices[1].pcm)) << "the two voices must sound different";

    CSpeechSeen seen;
    CTtsProcessror tts;
    tts.SetNameLookup(&TtsTest::Lookup);
    seen.WatchSound(tts);
    m_pSetting->SetTTSSoundName(voices[0].name);
    ASSERT_TRUE(tts.StartTtsProcThread(&TTSProcThread));
    const CSnapMatchAlarmInfo match = MatchNode(0.75f);
    for (std::size_t i = 0; i < std::size(voices); ++i) {
        if (i > 0) {
            m_pSetting->SetTTSSoundName(voices[i].name);
            ASSERT_TRUE(tts.UpdateTTSSoundEngine());
        }
        tts.AddAlarmText(&match);
        ASSERT_TRUE(seen.WaitUntil([&] { return seen.m_pcm.size() == i + 1; })) << voices[i].name.toStdString();
        std::lock_guard<std::mutex> lock(seen.m_mutex);
        EXPECT_TRUE(near(seen.m_pcm[i], voices[i].pcm))
            << voices[i].name.toStdString() << ": " << seen.m_pcm[i].size() << " bytes, not " << voices[i].pcm.size();
    }
    EXPECT_TRUE(tts.EndTtsProcThread());
}
