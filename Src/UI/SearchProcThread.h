// Thread procedures of the face search page and of the blacklist update dialog.
#pragma once

// The search by picture of a CIntelDetectDlg (the parameter), run behind the progress box.
unsigned FDProcThread(void* pParam);
// The blacklist search of a CUpdatePicBlacklistDlg (the parameter); it leaves no log line.
unsigned UpdatePicBlacklistProcThread(void* pParam);
