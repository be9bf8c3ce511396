#include "TtsProcessror.h"
#include "SysSetting.h"
#include "UtilFunction.h"
#include "xLog.h"
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <espeak-ng/speak_lib.h>
#include <mutex>
#include <vector>

namespace {

// Voice of the Chinese texts when the settings name none that is installed.
constexpr const char* DEFAULT_VOICE = "cmn-latn-pinyin";
constexpr int STOP_POLL_MS = 20;          // how often playback looks at the stop event
// The slowest wave the player takes (8 kHz, 8-bit, mono) plays 8000 bytes a second.
constexpr qint64 WAVE_MIN_BYTES_PER_SEC = 8000;
constexpr qint64 WAVE_SLACK_MS = 3000;

struct SynthContext {
    QByteArray* pPcm = nullptr;
    const std::function<bool()>* pfnAbort = nullptr;
    bool bAborted = false;
};

int SynthCallback(short* pWav, int nSamples, espeak_EVENT* pEvents)
{
    SynthContext* pCtx = pEvents ? static_cast<SynthContext*>(pEvents->user_data) : nullptr;
    if (!pCtx)
        return 0;
    if (pWav && nSamples > 0)
        pCtx->pPcm->append(reinterpret_cast<const char*>(pWav), qsizetype(nSamples) * 2);
    if (*pCtx->pfnAbort && (*pCtx->pfnAbort)()) {
        pCtx->bAborted = true;
        return 1;
    }
    return 0;
}

// The listed voice called strVoice by name, identifier, identifier's file name or one of its
// languages (letter case ignored); NULL when none. Reads the list kept from the engine's start,
// not the engine.
const CUtilFunction::SpeechVoice* FindVoice(const QString& strVoice)
{
    const QString strWanted = strVoice.trimmed();
    if (strWanted.isEmpty())
        return nullptr;
    auto same = [&strWanted](const QString& s) { return s.compare(strWanted, Qt::CaseInsensitive) == 0; };
    for (const CUtilFunction::SpeechVoice& voice : CUtilFunction::GetSpeechVoices()) {
        if (same(voice.name) || same(voice.identifier))
            return &voice;
        if (same(voice.identifier.mid(voice.identifier.lastIndexOf(u'/') + 1)))
            return &voice;
        for (const QString& strLang : voice.languages) {
            if (same(strLang))
                return &voice;
        }
    }
    return nullptr;
}

} // namespace

CTtsProcessror::CTtsProcessror() = default;

CTtsProcessror::~CTtsProcessror()
{
    EndTtsProcThread();
    CAutoLock lock(m_csTextList);
    m_TextList.clear();
}

void CTtsProcessror::SetNameLookup(NameLookup fnLookup)
{
    m_fnLookup = std::move(fnLookup);
}

void CTtsProcessror::SetPcmObserver(PcmObserver fnObserver)
{
    m_fnPcmObserver = std::move(fnObserver);
}

void CTtsProcessror::SetTextObserver(TextObserver fnObserver)
{
    m_fnTextObserver = std::move(fnObserver);
}

QString CTtsProcessror::FormatAlarmText(const QString& strRegion, const QString& strChannel, float fSimilarity)
{
    auto strip = [](QString s) {
        for (QChar c : {QChar(u'('), QChar(u')'), QChar(0xFF08), QChar(0xFF09)})
            s.remove(c);
        return s;
    };
    return QString::asprintf("区域%s%s人脸比对报警,相似度%.3f", strip(strRegion).toUtf8().constData(),
                             strip(strChannel).toUtf8().constData(), static_cast<double>(fSimilarity));
}

BOOL CTtsProcessror::IsVoiceInstalled(const QString& strVoice)
{
    if (CUtilFunction::InitSpeechEngine() <= 0)
        return FALSE;
    return FindVoice(strVoice) ? TRUE : FALSE;
}

BOOL CTtsProcessror::SynthesizeText(const QString& strVoice, const QString& strText, QByteArray& pcm,
                                    int& nSampleRate, const std::function<bool()>& fnAbort)
{
    pcm.clear();
    nSampleRate = 0;
    const QByteArray utf8 = strText.toUtf8();

    std::lock_guard<std::recursive_mutex> lock(CUtilFunction::SpeechEngineMutex());
    const int nRate = CUtilFunction::InitSpeechEngine();
    if (nRate <= 0)
        return FALSE;
    nSampleRate = nRate;

    // Another user of the engine may have changed its voice: select ours for every text.
    const CUtilFunction::SpeechVoice* pVoice = FindVoice(strVoice);
    if (!pVoice)
        pVoice = FindVoice(QString::fromLatin1(DEFAULT_VOICE));
    if (!pVoice)
        return FALSE;
    const QByteArray voiceName = (pVoice->identifier.isEmpty() ? pVoice->name : pVoice->identifier).toUtf8();
    if (espeak_SetVoiceByName(voiceName.constData()) != EE_OK)
        return FALSE;
    espeak_SetParameter(espeakVOLUME, 100, 0);

    SynthContext ctx;
    ctx.pPcm = &pcm;
    ctx.pfnAbort = &fnAbort;
    espeak_SetSynthCallback(SynthCallback);
    const espeak_ERROR err = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                          espeakCHARS_UTF8, nullptr, &ctx);
    espeak_SetSynthCallback(nullptr);
    return err == EE_OK && !ctx.bAborted;
}

BOOL CTtsProcessror::InitTTS()
{
    CSysSetting* pSetting = CSysSetting::GetInstance();
    if (!pSetting)
        return FALSE;

    m_bVoiceReady = CUtilFunction::InitSpeechEngine() > 0;

    const QString strName = pSetting->GetTTSSoundName();
    const BOOL bFound = m_bVoiceReady && IsVoiceInstalled(strName);
    {
        CAutoLock lock(m_csVoice);
        m_strVoice = bFound ? strName : QString(); // empty: the default voice speaks
    }
    if (!m_bVoiceReady || !bFound) {
        XLOG(LOG_EXCEPTION, QStringLiteral("Initialize TTS Failed"));
        return FALSE;
    }
    return TRUE;
}

BOOL CTtsProcessror::UpdateTTSSoundEngine()
{
    CSysSetting* pSetting = CSysSetting::GetInstance();
    if (!pSetting)
        return FALSE;
    // Called on the UI thread while the speech thread may be synthesizing: the name is checked
    // against the voice list kept from the engine's start and only recorded here; the speech
    // thread selects it in the engine for its next text.
    const QString strName = pSetting->GetTTSSoundName();
    if (!IsVoiceInstalled(strName)) {
        // The stored name stays; while its voice is missing the default voice speaks.
        XLOG(LOG_EXCEPTION, QStringLiteral("Change TTS Sound Failed"));
        CAutoLock lock(m_csVoice);
        m_strVoice.clear();
        return FALSE;
    }
    CAutoLock lock(m_csVoice);
    m_strVoice = strName;
    return TRUE;
}

QString CTtsProcessror::CurrentVoice()
{
    CAutoLock lock(m_csVoice);
    return m_strVoice;
}

void CTtsProcessror::AddAlarmText(const CAlarmInfoBase* pNode)
{
    if (!pNode || pNode->m_nAlarmType != ALARM_SNAP_MATCH)
        return;
    CSysSetting* pSetting = CSysSetting::GetInstance();
    if (!pSetting || !pSetting->m_bAlarmSoundEnable)
        return;
    if (!m_fnLookup)
        return;
    const auto* pMatch = static_cast<const CSnapMatchAlarmInfo*>(pNode);
    QString strRegion;
    QString strChannel;
    if (!m_fnLookup(pMatch->m_strDevID, pMatch->m_nChannel, strRegion, strChannel))
        return;
    QueueText(FormatAlarmText(strRegion, strChannel, pMatch->m_fSimilarity));
}

void CTtsProcessror::QueueText(const QString& strText)
{
    std::vector<QString> dropped;
    {
        CAutoLock lock(m_csTextList);
        while (m_TextList.size() >= static_cast<size_t>(TTS_TEXT_QUEUE_MAX)) {
            dropped.push_back(m_TextList.front());
            m_TextList.pop_front();
        }
        m_TextList.push_back(strText);
    }
    m_hNewTextEvent.Set();
    for (const QString& s : dropped)
        XLOGF(LOG_WARNING, "语音报警队列已满 (MAX SIZE = %d),丢弃最早的报警语音:%s", TTS_TEXT_QUEUE_MAX,
              s.toUtf8().constData());
}

int CTtsProcessror::GetQueuedTextCount()
{
    CAutoLock lock(m_csTextList);
    return static_cast<int>(m_TextList.size());
}

void CTtsProcessror::DoProcessTTS()
{
    CSysSetting* pSetting = CSysSetting::GetInstance();
    if (!pSetting)
        return;
    InitTTS();

    for (;;) {
        // Reset before testing, the stop event as well as the queue: a stop (or a text) that
        // comes in between sets the event again. Testing the stop first would let a stop that
        // lands just before the reset be wiped out, and the thread would wait for ever.
        m_hNewTextEvent.Reset();
        if (m_hStopEvent.IsSet())
            break;
        QString strText;
        bool bHave = false;
        {
            // The text leaves the queue before it sounds, so that a full queue only ever drops
            // texts that are still waiting.
            CAutoLock lock(m_csTextList);
            if (!m_TextList.empty()) {
                strText = m_TextList.front();
                m_TextList.pop_front();
                bHave = true;
            }
        }
        if (!bHave) {
            m_hNewTextEvent.Wait(INFINITE);
            continue;
        }
        if (m_fnTextObserver)
            m_fnTextObserver(strText);
        if (!pSetting->m_bAlarmSoundEnable)
            continue;
        if (pSetting->m_nAlarmSoundMode == 2)
            SpeakText(strText);
        else if (pSetting->m_nAlarmSoundMode == 1)
            PlayWaveFile(pSetting->GetAlarmSoundFile());
    }
}

void CTtsProcessror::SpeakText(const QString& strText)
{
    if (!m_bVoiceReady)
        return;
    QByteArray pcm;
    int nRate = 0;
    const BOOL bDone = SynthesizeText(CurrentVoice(), strText, pcm, nRate, [this] { return m_hStopEvent.IsSet(); });
    m_nSynthesizedSamples += pcm.size() / 2;
    if (m_fnPcmObserver && !pcm.isEmpty())
        m_fnPcmObserver(pcm, nRate);
    if (!bDone || m_hStopEvent.IsSet())
        return;
    PlayPcm(pcm, nRate);
}

void CTtsProcessror::PlayPcm(const QByteArray& pcm, int nSampleRate)
{
    if (pcm.isEmpty() || nSampleRate <= 0)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return; // no audio output: the text was synthesized, nothing to play it on

    QAudioFormat format;
    format.setSampleRate(nSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);

    QBuffer buffer;
    buffer.setData(pcm);
    if (!buffer.open(QIODevice::ReadOnly))
        return;

    QAudioSink sink(device, format);
    QEventLoop loop;
    bool bDone = false; // also seen when the end comes before the loop runs
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            bDone = true;
            loop.quit();
        }
    });
    // The sound lasts pcm.size() / 2 / rate seconds; allow some slack for the device.
    const qint64 nLimitMs = qint64(pcm.size()) * 1000 / 2 / nSampleRate + 3000;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(STOP_POLL_MS);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (bDone || m_hStopEvent.IsSet() || elapsed.elapsed() > nLimitMs)
            loop.quit();
    });
    sink.start(&buffer);
    if (sink.error() != QAudio::NoError || sink.state() == QAudio::StoppedState)
        return;
    poll.start();
    if (!bDone)
        loop.exec();
    sink.stop();
}

qint64 CTtsProcessror::WavePlayLimitMs(qint64 nFileBytes)
{
    // Longer than any wave of that size can sound: only a device that never reports the end is
    // cut off, never the sound itself.
    return std::max<qint64>(nFileBytes, 0) * 1000 / WAVE_MIN_BYTES_PER_SEC + WAVE_SLACK_MS;
}

void CTtsProcessror::PlayWaveFile(const QString& strFile)
{
    if (strFile.isEmpty() || !QFileInfo(strFile).isFile())
        return; // a missing file plays nothing
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;

    QSoundEffect effect(device);
    QEventLoop loop;
    bool bStarted = false;
    bool bDone = false; // also seen when the end comes before the loop runs
    QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
        if (effect.status() == QSoundEffect::Ready && !bStarted) {
            bStarted = true;
            effect.play();
        } else if (effect.status() == QSoundEffect::Error) {
            bDone = true;
            loop.quit();
        }
    });
    QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
        if (bStarted && !effect.isPlaying()) {
            bDone = true;
            loop.quit();
        }
    });
    const qint64 nLimitMs = WavePlayLimitMs(QFileInfo(strFile).size());
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(STOP_POLL_MS);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (bDone || m_hStopEvent.IsSet() || elapsed.elapsed() > nLimitMs)
            loop.quit();
    });
    effect.setSource(QUrl::fromLocalFile(QFileInfo(strFile).absoluteFilePath()));
    if (effect.status() == QSoundEffect::Ready && !bStarted) {
        bStarted = true;
        effect.play();
    }
    if (effect.status() == QSoundEffect::Error)
        return;
    poll.start();
    if (!bDone)
        loop.exec();
    effect.stop();
}

BOOL CTtsProcessror::StartTtsProcThread(CWorkerThread::Proc pfnThreadProc)
{
    if (m_pThread)
        EndTtsProcThread();
    if (!pfnThreadProc)
        return FALSE;
    m_hStopEvent.Reset();
    m_hNewTextEvent.Reset();
    m_pThread = new (std::nothrow) CWorkerThread(pfnThreadProc, this, ThreadPriority::Normal);
    if (!m_pThread)
        return FALSE;
    if (!m_pThread->Resume()) {
        delete m_pThread;
        m_pThread = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CTtsProcessror::EndTtsProcThread()
{
    // The speech thread watches the stop event while it synthesizes and plays, and cuts off
    // what is sounding itself: synthesis and the audio objects stay on that one thread.
    m_hStopEvent.Set();
    m_hNewTextEvent.Set();
    if (!m_pThread)
        return TRUE;
    StopWorker(
        m_pThread,
        [this] {
            m_hStopEvent.Set();
            m_hNewTextEvent.Set();
        },
        5000, [] { XLOG(LOG_MESSAGE, QStringLiteral("语音处理线程退出超时，强制结束")); });
    delete m_pThread;
    m_pThread = nullptr;
    return TRUE;
}
