// Collects the logger's records through its notify window, so tests can look at level,
// function and text of what was logged.
#pragma once
#include "xLog.h"
#include <vplat/msgwindow.h>
#include <QCoreApplication>
#include <QObject>
#include <vector>

namespace alarmtest {

struct CContextHolder {
    QObject m_context;
};

class CLogCollector : private CContextHolder, public CMsgReceiver {
public:
    CLogCollector() : CMsgReceiver(&m_context) { CxLog::GetInstance().m_hNotifyWnd = GetSafeHwnd(); }
    ~CLogCollector() override
    {
        CxLog::GetInstance().m_hNotifyWnd = 0;
        DetachMessages();
    }

    LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
    {
        if (msg == WM_LOG_RECORD) {
            auto* pRecord = reinterpret_cast<CxLogRecord*>(lParam);
            m_records.push_back(*pRecord);
            delete pRecord;
        }
        return 0;
    }

    // The records posted so far, in order.
    const std::vector<CxLogRecord>& Records()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return m_records;
    }

    // How many records carry exactly this text (and level, when given).
    int Count(const QString& text, int level = -1)
    {
        int n = 0;
        for (const CxLogRecord& r : Records())
            if (r.text == text && (level < 0 || r.level == level))
                ++n;
        return n;
    }

    // Records whose text contains the part.
    std::vector<CxLogRecord> Containing(const QString& part)
    {
        std::vector<CxLogRecord> out;
        for (const CxLogRecord& r : Records())
            if (r.text.contains(part))
                out.push_back(r);
        return out;
    }

private:
    std::vector<CxLogRecord> m_records;
};

} // namespace alarmtest
