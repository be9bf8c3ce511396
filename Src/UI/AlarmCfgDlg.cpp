/*
 * Builds the alarm settings page by hand, fills it from CSysSetting and writes it back in
 * SaveParams; until then a changed setting lives in the page's members and widgets. ApplyEnable
 * and ApplyMode turn the sound settings into checked and enabled states, the first ending in the
 * second. Voice tests run apart from that: a request joins m_PendingTests, a worker thread
 * synthesizes one test at a time, and its result is posted to the UI thread, which plays it, frees
 * the thread and starts the next. A non-null m_pSpeakThread means that a test is in progress.
 */
#include "AlarmCfgDlg.h"
#include "CtrlId.h"
#include "MaskEdit.h"
#include "SysSetting.h"
#include "TtsProcessror.h"
#include "UIMessages.h"
#include "UtilFunction.h"
#include <vplat/filedialog.h>
#include <vplat/msgwindow.h>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

namespace {

QLabel* AddLabel(QWidget* parent, const QString& text, QRect rc)
{
    auto* lbl = new QLabel(text, parent);
    lbl->setGeometry(rc);
    return lbl;
}

// Plays synthesized speech on the default output, if there is one; the sink ends itself.
void PlayPcm(QObject* owner, const QByteArray& pcm, int nSampleRate)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || pcm.isEmpty() || nSampleRate <= 0)
        return;
    QAudioFormat format;
    // The bytes are taken as one channel of 16-bit samples, so 32000 bytes at a rate of 16000 play
    // for one second.
    format.setSampleRate(nSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // The sink reads from this buffer after the function has returned, so the buffer lives on the
    // heap with owner as its parent. If owner goes first, it takes both objects along.
    auto* buffer = new QBuffer(owner);
    buffer->setData(pcm);
    buffer->open(QIODevice::ReadOnly);
    auto* sink = new QAudioSink(device, format, owner);
    QObject::connect(sink, &QAudioSink::stateChanged, owner, [sink, buffer](QAudio::State state) {
        // IdleState comes when the buffer has run out. The stop() below can itself report
        // StoppedState and enter this handler again; the repeated deleteLater calls then have no
        // further effect. A direct delete would destroy the sink inside its own signal.
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            sink->stop();
            sink->deleteLater();
            buffer->deleteLater();
        }
    });
    sink->start(buffer);
}

} // namespace

CAlarmCfgDlg::CAlarmCfgDlg(QWidget* parent)
    : CChildPageDlg(IDD)
{
    setParent(parent);
    SetKeyFilter(TRUE);
    auto* grpSound = new QGroupBox(QStringLiteral("报警声音"), this);
    grpSound->setGeometry(10, 8, 450, 220);
    m_chkEnable = new QCheckBox(QStringLiteral("启用声音报警"), this);
    SetCtrlId(m_chkEnable, IDC_CHK_ENABLE);
    m_chkEnable->setGeometry(30, 30, 200, 22);
    m_radTts = new QRadioButton(QStringLiteral("TTS语音引擎报警"), this);
    SetCtrlId(m_radTts, IDC_RAD_TTS);
    m_radTts->setGeometry(30, 58, 200, 22);
    // With automatic exclusivity Qt would not let the checked button be cleared from code, so both
    // buttons give it up and ApplyMode keeps the pair exclusive. A click on the button already
    // chosen unchecks it, and ApplyMode checks it again.
    m_radTts->setAutoExclusive(false);
    AddLabel(this, QStringLiteral("声音:"), QRect(50, 86, 70, 24));
    m_cmbVoice = new QComboBox(this);
    SetCtrlId(m_cmbVoice, IDC_CMB_VOICE);
    m_cmbVoice->setGeometry(120, 86, 240, 24);
    AddLabel(this, QStringLiteral("发音测试:"), QRect(50, 116, 70, 24));
    m_edtTest = new QLineEdit(this);
    SetCtrlId(m_edtTest, IDC_EDT_TEST);
    m_edtTest->setGeometry(120, 116, 240, 24);
    m_btnSpeak = new QPushButton(QStringLiteral("发音"), this);
    SetCtrlId(m_btnSpeak, IDC_BTN_SPEAK);
    m_btnSpeak->setAutoDefault(false);
    m_btnSpeak->setGeometry(366, 116, 70, 24);
    m_radSound = new QRadioButton(QStringLiteral("声音报警"), this);
    SetCtrlId(m_radSound, IDC_RAD_SOUND);
    m_radSound->setGeometry(30, 150, 200, 22);
    m_radSound->setAutoExclusive(false);
    AddLabel(this, QStringLiteral("声音文件："), QRect(50, 180, 70, 24));
    m_edtSoundFile = new QLineEdit(this);
    SetCtrlId(m_edtSoundFile, IDC_EDT_SOUND_FILE);
    m_edtSoundFile->setReadOnly(true);
    m_edtSoundFile->setGeometry(120, 180, 240, 24);
    m_btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
    SetCtrlId(m_btnBrowse, IDC_BTN_BROWSE);
    m_btnBrowse->setAutoDefault(false);
    m_btnBrowse->setGeometry(366, 180, 70, 24);

    auto* grpRec = new QGroupBox(QStringLiteral("报警录像"), this);
    grpRec->setGeometry(10, 236, 450, 70);
    AddLabel(this, QStringLiteral("报警录像回放:"), QRect(30, 262, 100, 24));
    AddLabel(this, QStringLiteral("报警前:"), QRect(130, 262, 50, 24));
    m_edtBefore = new CIntegerEdit(this);
    SetCtrlId(m_edtBefore, IDC_EDT_BEFORE);
    m_edtBefore->setGeometry(180, 262, 60, 24);
    AddLabel(this, QStringLiteral("秒"), QRect(244, 262, 20, 24));
    AddLabel(this, QStringLiteral("报警后:"), QRect(280, 262, 50, 24));
    m_edtAfter = new CIntegerEdit(this);
    SetCtrlId(m_edtAfter, IDC_EDT_AFTER);
    m_edtAfter->setGeometry(330, 262, 60, 24);
    AddLabel(this, QStringLiteral("秒"), QRect(394, 262, 20, 24));

    connect(m_chkEnable, &QCheckBox::clicked, this, &CAlarmCfgDlg::OnBnClickedEnable);
    connect(m_radTts, &QRadioButton::clicked, this, [this] { OnBnClickedMode(MODE_TTS); });
    connect(m_radSound, &QRadioButton::clicked, this, [this] { OnBnClickedMode(MODE_SOUND); });
    connect(m_btnBrowse, &QPushButton::clicked, this, &CAlarmCfgDlg::OnBnClickedBrowse);
    connect(m_btnSpeak, &QPushButton::clicked, this, [this] { OnBnClickedSpeak(); });

    // Start-up.
    m_edtBefore->SetMaxWholeDigits(4);
    m_edtAfter->SetMaxWholeDigits(4);
    // The voices must be listed before LoadParams, which looks the stored voice up in the combo
    // box.
    FillVoiceList();
    m_edtTest->setText(QStringLiteral("欢迎使用人脸分析管理软件!"));
    LoadParams();
}

CAlarmCfgDlg::~CAlarmCfgDlg()
{
    DetachMessages();
    // A test synthesis still running is waited for: it ends on its own. Waiting tests are dropped.
    m_PendingTests.clear();
    // A result the thread has already posted is delivered after this destructor; its QPointer is
    // null by then, so it is dropped without touching the page.
    if (m_pSpeakThread) {
        m_pSpeakThread->wait();
        delete m_pSpeakThread;
    }
}

void CAlarmCfgDlg::FillVoiceList()
{
    m_cmbVoice->clear();
    QStringList names;
    QList<CUtilFunction::SpeechVoice> voices = CUtilFunction::GetSpeechVoices();
    // The order also decides which voice LoadParams picks when several share the stored prefix: of
    // "Anna" and "Anna HD", a stored "Anna" selects the first.
    std::sort(voices.begin(), voices.end(),
              [](const CUtilFunction::SpeechVoice& a, const CUtilFunction::SpeechVoice& b) { return a.name < b.name; });
    for (const CUtilFunction::SpeechVoice& v : voices) {
        // A voice without a language is not listed.
        if (v.name.isEmpty() || v.languages.isEmpty())
            continue;
        m_cmbVoice->addItem(v.name, v.languages.first());
    }
}

void CAlarmCfgDlg::LoadParams()
{
    CSysSetting* s = CSysSetting::GetInstance();
    m_bSoundEnable = s->m_bAlarmSoundEnable;
    m_nSoundMode = s->m_nAlarmSoundMode;
    m_strSoundFile = s->GetAlarmSoundFile();
    m_nTimeAlarmBefore = s->m_nTimeAlarmBefore;
    m_nTimeAlarmAfter = s->m_nTimeAlarmAfter;
    m_strStoredVoice = s->GetTTSSoundName();
    // The first voice that begins with the stored name, in any letter case.
    int index = -1;
    // An empty stored name is not searched for, because startsWith accepts an empty prefix and the
    // first voice would be selected.
    for (int i = 0; i < m_cmbVoice->count() && !m_strStoredVoice.isEmpty(); ++i) {
        if (m_cmbVoice->itemText(i).startsWith(m_strStoredVoice, Qt::CaseInsensitive)) {
            index = i;
            break;
        }
    }
    // Index -1 leaves the box without a choice, which makes SaveParams keep the stored name.
    m_cmbVoice->setCurrentIndex(index);
    m_edtSoundFile->setText(m_strSoundFile);
    m_edtBefore->setText(QString::number(m_nTimeAlarmBefore));
    m_edtAfter->setText(QString::number(m_nTimeAlarmAfter));
    ApplyEnable();
}

// Works from the members, so they must be set before the call. ApplyMode comes last because it
// sets the sound file controls again with the mode taken into account.
void CAlarmCfgDlg::ApplyEnable()
{
    m_chkEnable->setChecked(m_bSoundEnable);
    m_radTts->setEnabled(m_bSoundEnable);
    m_radSound->setEnabled(m_bSoundEnable);
    m_edtSoundFile->setEnabled(m_bSoundEnable);
    m_btnBrowse->setEnabled(m_bSoundEnable);
    ApplyMode(m_nSoundMode);
}

// A mode other than MODE_TTS and MODE_SOUND leaves both buttons as they are and disables the
// controls of both. The page's connections listen to clicked, which setChecked does not emit, so
// no handler runs from here.
void CAlarmCfgDlg::ApplyMode(int nMode)
{
    if (nMode == MODE_TTS) {
        m_radTts->setChecked(true);
        m_radSound->setChecked(false);
    } else if (nMode == MODE_SOUND) {
        m_radTts->setChecked(false);
        m_radSound->setChecked(true);
    }
    const bool sound = m_bSoundEnable && nMode == MODE_SOUND;
    m_edtSoundFile->setEnabled(sound);
    m_btnBrowse->setEnabled(sound);
    const bool tts = m_bSoundEnable && nMode == MODE_TTS;
    m_cmbVoice->setEnabled(tts);
    m_edtTest->setEnabled(tts);
    m_btnSpeak->setEnabled(tts);
}

void CAlarmCfgDlg::OnBnClickedEnable()
{
    m_bSoundEnable = m_chkEnable->isChecked() ? TRUE : FALSE;
    ApplyEnable();
}

void CAlarmCfgDlg::OnBnClickedMode(int nMode)
{
    m_nSoundMode = nMode;
    ApplyMode(nMode);
}

void CAlarmCfgDlg::OnBnClickedBrowse()
{
    const QString path = vfiledlg::GetOpenFileName(this, QString(), QString(),
                                                   QStringLiteral("Sound Files (*.wav);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    m_strSoundFile = path;
    m_edtSoundFile->setText(path);
}

// TRUE means the request was queued, possibly behind a running test; it does not tell whether the
// synthesis will succeed.
BOOL CAlarmCfgDlg::OnBnClickedSpeak()
{
    const QString voice = m_cmbVoice->currentText();
    const QString text = m_edtTest->text();
    if (voice.isEmpty() || text.isEmpty() || !CTtsProcessror::IsVoiceInstalled(voice))
        return FALSE;
    // A test still being synthesized is not waited for: the new one follows it in line.
    m_PendingTests.append({voice, text});
    if (!m_pSpeakThread)
        StartNextSpeakTest();
    return TRUE;
}

void CAlarmCfgDlg::StartNextSpeakTest()
{
    if (m_pSpeakThread || m_PendingTests.isEmpty())
        return;
    const auto [voice, text] = m_PendingTests.takeFirst();
    QPointer<CAlarmCfgDlg> self(this);
    // The worker gets its own copies of the voice and text and leaves the page alone; it merely
    // carries the QPointer, which is tested on the UI thread.
    m_pSpeakThread = QThread::create([self, voice, text] {
        QByteArray pcm;
        int rate = 0;
        const bool ok = CTtsProcessror::SynthesizeText(voice, text, pcm, rate);
        // With qApp as context the lambda runs on the UI thread and is delivered even if the page
        // is gone. A failed synthesis plays nothing and keeps the earlier sample count, but it
        // still ends the test so that the queue moves on.
        QMetaObject::invokeMethod(qApp, [self, ok, pcm, rate] {
            if (!self)
                return;
            if (ok) {
                self->m_nSpokenSamples = int(pcm.size() / 2);
                PlayPcm(self, pcm, rate);
            }
            self->OnSpeakTestEnded();
        });
    });
    m_pSpeakThread->start();
}

void CAlarmCfgDlg::OnSpeakTestEnded()
{
    if (!m_pSpeakThread)
        return;
    // The thread has nothing left to do but return.
    m_pSpeakThread->wait();
    delete m_pSpeakThread;
    m_pSpeakThread = nullptr;
    ++m_nSpeakTestsDone;
    StartNextSpeakTest();
}

// Must be called on the UI thread, as it delivers the posted results itself. FALSE means that no
// test was running at the start or that the time ran out; one deadline covers the whole queue.
BOOL CAlarmCfgDlg::WaitForSpeakTest(int nTimeoutMs)
{
    if (!m_pSpeakThread)
        return FALSE;
    const QDeadlineTimer deadline(nTimeoutMs);
    while (m_pSpeakThread) {
        if (!m_pSpeakThread->wait(deadline))
            return FALSE;
        // The finished thread has left its result in the queue of qApp. Delivering it runs
        // OnSpeakTestEnded, which sets m_pSpeakThread to the next test's thread or to null;
        // without this the loop would go round on the same finished thread.
        QCoreApplication::sendPostedEvents(qApp);
    }
    return TRUE;
}

BOOL CAlarmCfgDlg::SaveParams()
{
    CSysSetting* s = CSysSetting::GetInstance();
    m_bSoundEnable = m_chkEnable->isChecked() ? TRUE : FALSE;
    // The buttons are read even while alarms are disabled, so the chosen mode is kept for later.
    // If both were checked, TTS would win.
    m_nSoundMode = m_radTts->isChecked() ? MODE_TTS : (m_radSound->isChecked() ? MODE_SOUND : MODE_NONE);
    // A time that is not a whole number keeps the value it had.
    bool ok = false;
    // toInt rejects an empty text as well as "2.5"; a time of 10 then stays 10.
    const int before = m_edtBefore->text().toInt(&ok);
    if (ok)
        m_nTimeAlarmBefore = before;
    const int after = m_edtAfter->text().toInt(&ok);
    if (ok)
        m_nTimeAlarmAfter = after;
    // A stored voice that is no longer listed keeps its name (the speech falls back to the default
    // voice while it is missing); a chosen one replaces it.
    const QString voice = m_cmbVoice->currentIndex() >= 0 ? m_cmbVoice->currentText() : m_strStoredVoice;
    // This comparison is exact, unlike the lookup in LoadParams: a stored "anna" selects "Anna",
    // and saving then stores the listed spelling and notifies the main window. The name is set
    // before the message goes out, so a handler that reads it finds the new one.
    if (voice != s->GetTTSSoundName()) {
        s->SetTTSSoundName(voice);
        SendMessage(vmsg::GetMainWindow(), WM_UPDATE_TTS_ENGINE, 0, 0);
    }
    s->m_bAlarmSoundEnable = m_bSoundEnable;
    s->m_nAlarmSoundMode = m_nSoundMode;
    s->SetAlarmSoundFile(m_edtSoundFile->text());
    s->m_nTimeAlarmBefore = m_nTimeAlarmBefore;
    s->m_nTimeAlarmAfter = m_nTimeAlarmAfter;
    return TRUE;
}
