// Requests to end the program that come from outside it (SIGTERM, SIGINT, SIGHUP) delivered as a
// Qt signal on the thread that made the watch, so the program can end in its normal order.
#pragma once
#include <QObject>
#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace vterm {

// A write past the process's file-size limit (RLIMIT_FSIZE) fails with EFBIG, which every writer
// handles, instead of ending the process with SIGXFSZ. Called first thing at the program's start.
void IgnoreFileSizeSignal();

class CTerminationWatch : public QObject {
    Q_OBJECT
public:
    // Installs the handlers of the signals; at most one watch exists at a time (a second one
    // stays inactive). The former handlers come back when the watch is deleted.
    explicit CTerminationWatch(std::initializer_list<int> nSignals, QObject* parent = nullptr);
    ~CTerminationWatch() override;
    CTerminationWatch(const CTerminationWatch&) = delete;
    CTerminationWatch& operator=(const CTerminationWatch&) = delete;

    bool IsActive() const { return m_bActive; }

signals:
    // One emission per signal received, on the watch's thread.
    void requested(int nSignal);

private:
    void ReadPipe();

    bool m_bActive = false;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    struct Saved;
    std::unique_ptr<Saved> m_pSaved;
};

} // namespace vterm
