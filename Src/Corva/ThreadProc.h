// Procedures of the program's worker threads. Each takes its owner object, runs the owner's
// body and, when the body returned by itself, logs its end line. All return 0.
#pragma once

// CAlarmProcessor: the alarm thread.
unsigned AlarmProcThread(void* pParam);
// CTtsProcessror: the speech thread.
unsigned TTSProcThread(void* pParam);
// The main window: the arming patrol.
unsigned CheckAlarmChanThread(void* pParam);
