// Plays a local record file.
#pragma once
#include "Player.h"

class CPlayMp4File : public CPlayVideo {
public:
    CPlayMp4File() = default;
    ~CPlayMp4File() override = default;

    BOOL OpenFile(const QString& path) override;
    BOOL Close() override;
    BOOL SetFileEndMsg(HWND hWnd) override;
    BOOL IsLiveStream() override { return FALSE; }
    // Stopping a local file also closes it and frees its port, so playing again needs a new
    // OpenFile.
    BOOL Stop() override { return Close(); }
};
