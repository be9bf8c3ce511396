// Procedures of the program's worker threads. Each takes its owner object, runs the owner's
// body and, when the body returned by itself, logs its end line. All return 0.
#pragma once

// CAlarmProcessor: the alarm thread.
unsigned AlarmProcThread(void* pParam);
// CTtsProcessror: the speech thread.
unsigned TTSProcThread(void* pParam);
// Owner of the arming patrol (the main window): the patrol thread runs its body.
class CCheckAlarmChanHost {
public:
    virtual ~CCheckAlarmChanHost() = default;
    virtual void DoProcessCheckAlarmChan() = 0;
};

// The main window: the arming patrol. pParam: the CCheckAlarmChanHost.
unsigned CheckAlarmChanThread(void* pParam);

// Owner of a blacklist exchange file import or export: the worker runs its body.
class CBlacklistIOHost {
public:
    virtual ~CBlacklistIOHost() = default;
    virtual void DoProcessBlacklistIO() = 0;
};

// The blacklist exchange dialog's run. pParam: the CBlacklistIOHost.
unsigned BlacklistProcThread(void* pParam);

// Owner of a bulk registration of persons: the worker runs its body.
class CFastAddBlacklistHost {
public:
    virtual ~CFastAddBlacklistHost() = default;
    virtual void DoProcessFastAddBlacklist() = 0;
};

// The bulk registration dialog's run. pParam: the CFastAddBlacklistHost.
unsigned FastAddBlacklistThread(void* pParam);
