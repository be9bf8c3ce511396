// Thread procedures of the history searches of the query view, run behind the progress box.
#pragma once

// The match-alarm search of a CBlistAlarmQueryDlg (the parameter).
unsigned BListAlarmQueryProcThread(void* pParam);
// The face-capture search of a CFaceSnapQueryDlg (the parameter).
unsigned FaceSnapQueryProcThread(void* pParam);
