// Spoken alarms: a queue of announcement texts worked off by the speech thread, which either
// speaks each text or plays the configured wave file once per text.
#pragma once
#include "AlarmInfo.h"
#include <vplat/sync.h>
#include <vplat/thread.h>
#include <QByteArray>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>

class CTtsProcessror {
public:
    // Texts waiting beyond this number push out the oldest waiting text.
    static constexpr int TTS_TEXT_QUEUE_MAX = 50;

    // Finds the names of an alarm's monitoring point: the region (parent of the channel unit)
    // and the channel. FALSE when the device, its channel, the unit or its region is missing.
    using NameLookup = std::function<BOOL(const QString& strDevID, int nChannel, QString& strRegion,
                                          QString& strChannel)>;
    // Sees every synthesized text's audio (16-bit mono samples) on the speech thread.
    using PcmObserver = std::function<void(const QByteArray& pcm, int nSampleRate)>;
    // Sees every text as the speech thread takes it off the queue, before it sounds.
    using TextObserver = std::function<void(const QString& strText)>;

    CTtsProcessror();
    ~CTtsProcessror();
    CTtsProcessror(const CTtsProcessror&) = delete;
    CTtsProcessror& operator=(const CTtsProcessror&) = delete;

    // Starts the speech engine (unless another thread did) and takes the configured voice for
    // the texts, the default voice when it is not installed. Runs on the speech thread, the only
    // thread that speaks.
    BOOL InitTTS();
    // Queues the announcement of a match alarm (alarm thread).
    void AddAlarmText(const CAlarmInfoBase* pNode);
    // Body of the speech thread.
    void DoProcessTTS();
    // Starts the speech thread with its procedure (TTSProcThread) and this processor as its
    // argument; an earlier run is stopped first. TRUE when the thread exists.
    BOOL StartTtsProcThread(CWorkerThread::Proc pfnThreadProc);
    // Ends the speech thread, cutting off what is sounding.
    BOOL EndTtsProcThread();
    // Takes the voice now named in the settings for the next texts (UI thread). FALSE, with a
    // log line, when it is not installed: the current voice stays. Never waits for a synthesis:
    // the name is checked against the voice list kept from the engine's start and recorded; the
    // speech thread selects it before its next text.
    BOOL UpdateTTSSoundEngine();

    // Installed by the owner, which knows the device list and the region tree. Both are set
    // before the speech thread starts.
    void SetNameLookup(NameLookup fnLookup);
    void SetPcmObserver(PcmObserver fnObserver);
    void SetTextObserver(TextObserver fnObserver);

    // "区域<region><channel>人脸比对报警,相似度<similarity>" with every parenthesis removed from
    // the names.
    static QString FormatAlarmText(const QString& strRegion, const QString& strChannel, float fSimilarity);
    // Synthesizes text with the voice (a voice name, identifier or language as the engine lists
    // them; the default voice when empty or unknown) into 16-bit mono samples. Stops early and
    // returns FALSE when fnAbort answers true. Any thread; holds the engine mutex throughout.
    static BOOL SynthesizeText(const QString& strVoice, const QString& strText, QByteArray& pcm,
                               int& nSampleRate, const std::function<bool()>& fnAbort = {});
    // TRUE when the engine listed a voice of that name, identifier or language when it started.
    // Does not wait for a synthesis in progress (the list was read once).
    static BOOL IsVoiceInstalled(const QString& strVoice);

    // How long the speech thread waits for a wave file of that many bytes to end: at least as
    // long as the file can sound (it is played to its end unless the program ends).
    static qint64 WavePlayLimitMs(qint64 nFileBytes);

    int GetQueuedTextCount();
    qint64 GetSynthesizedSampleCount() const { return m_nSynthesizedSamples; }

private:
    void QueueText(const QString& strText);
    void SpeakText(const QString& strText);
    void PlayPcm(const QByteArray& pcm, int nSampleRate);
    void PlayWaveFile(const QString& strFile);
    QString CurrentVoice();

    CWorkerThread* m_pThread = nullptr;
    CEvent m_hStopEvent{true, false};
    CEvent m_hNewTextEvent{true, false};
    std::atomic<bool> m_bVoiceReady{false}; // the engine started (speech thread)
    QString m_strVoice;                     // voice the next text is spoken with
    CCriticalSection m_csVoice;             // over m_strVoice only; never held while the engine works
    std::deque<QString> m_TextList;         // waiting texts, oldest first
    CCriticalSection m_csTextList;
    NameLookup m_fnLookup;
    PcmObserver m_fnPcmObserver;
    TextObserver m_fnTextObserver;
    std::atomic<qint64> m_nSynthesizedSamples{0};
};
