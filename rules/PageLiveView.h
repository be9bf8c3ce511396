// Live video of a settings page (the calibration page and the size-filter page each own one): the
// device library hands the channel's stream to a data callback, the player decodes it into the
// page's video view and calls the page's overlay for every shown picture. An analysis server
// (type 124) plays its stream source instead, through the decoder channel's own source when the
// source is a decoder.
//
// Threads: the data callback runs on the device library's thread and never waits for the player:
// a block the player refuses goes into a small queue that is retried with the next block and drops
// its oldest entry when full. The player port is guarded by one lock between that thread and the
// UI thread's stop. The overlay runs on the UI thread while the view paints.
#pragma once
#include <reelkit/reelview.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class QPainter;

class CPageLiveView {
public:
    // The view to play into; the overlay paints over every shown picture; `changed` runs on the UI
    // thread after a start, pause or stop (the page updates its play button).
    CPageLiveView(CReelView* view, std::function<void(QPainter&)> overlay, std::function<void()> changed);
    ~CPageLiveView();

    void SetView(CReelView* view) { m_pView = view; }
    // The page's init: keeps the channel, forgets a previous handle without stopping.
    void Bind(std::int32_t login, int channel, std::uint32_t devType);
    void SetStreamSrcCfg(const std::uint8_t* cfg) { m_pStreamSrcCfg = cfg; }
    const std::uint8_t* StreamSrcCfg() const { return m_pStreamSrcCfg; }
    // Whether StartStreamSrcPlay hands over to the stream device set through the library export.
    void SetStreamDevFirst(bool on) { m_bStreamDevFirst = on; }
    // 0 (empty text) or null for the multicast address of the direct start.
    void SetNullMulticast(bool on) { m_bNullMulticast = on; }

    bool StartRealPlay();
    bool StartStreamSrcPlay();
    bool StartStreamDevPlay();
    bool StopRealPlay();
    bool StopStreamSrcPlay();
    // Stops by the path of the device type.
    bool Stop();
    // Starts by the path of the device type (the stream device only where the page asks for it).
    bool Start();
    bool PauseRealPlay(bool pause);
    void PlayOrPause();
    bool IsPlaying() const { return m_lRealHandle >= 0; }
    bool IsPaused() const { return IsPlaying() && m_bPaused; }

    // Tests and diagnostics.
    std::int32_t Handle() const { return m_lRealHandle; }
    LONG Port() const;
    std::int32_t StreamSrcLogin() const { return m_lStreamSrcLogin; }
    std::int32_t DecSrcLogin() const { return m_lDecSrcLogin; }
    std::uint64_t DroppedBlocks() const;
    static constexpr std::size_t kQueueBlocks = 32;

    // The data callback handed to the device library (user = the view).
    static void RealDataCallBack(std::int32_t handle, std::uint32_t type, std::uint8_t* buf, std::uint32_t size,
                                 void* user);

private:
    static void DrawFunCallBack(LONG port, QPainter* dc, void* user);
    void OnHeader(const std::uint8_t* buf, std::uint32_t size);
    void OnData(const std::uint8_t* buf, std::uint32_t size);
    void ClosePortLocked();
    void LogoutSources();
    bool PlayOn(std::int32_t login, int channel, std::uint32_t linkMode);

    CReelView* m_pView;
    std::function<void(QPainter&)> m_overlay;
    std::function<void()> m_changed;
    std::int32_t m_lLoginID = -1;
    int m_nChannel = 0;
    std::uint32_t m_devType = 0;
    const std::uint8_t* m_pStreamSrcCfg = nullptr;
    bool m_bStreamDevFirst = false;
    bool m_bNullMulticast = false;
    std::int32_t m_lRealHandle = -1;
    bool m_bPaused = false;
    std::int32_t m_lStreamSrcLogin = -1;
    std::int32_t m_lDecSrcLogin = -1;

    mutable std::mutex m_mu; // port, video window, queue
    LONG m_lPort = -1;
    HWND m_hWnd = 0;
    std::deque<std::vector<std::uint8_t>> m_queue;
    std::uint64_t m_dropped = 0;
};
