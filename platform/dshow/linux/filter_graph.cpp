// The filter graph manager: one object that renders a movie file and plays it
// on a thread of its own, showing its pictures in a video window of the layer
// and streaming its sound into a DirectSound buffer.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/com/linux/com_object.h"
#include "platform/com/linux/registry.h"
#include "platform/dshow.h"
#include "platform/dshow/host_dshow.h"
#include "platform/dshow/linux/movie.h"
#include "platform/dshow/linux/movie_sound.h"
#include "platform/win32/linux/paths.h"

// Moves a movie from its file to the host's screen in two halves that meet at m_Shown and
// m_Serial. RenderFile opens a Movie and puts it in place, and Run starts a thread in Play that
// takes due pictures from it and hands each to Publish. The host calls GetVideoWindowState, which
// finds a graph in g_Graphs and lets GetState scale the shown picture to the window's size. Each
// half takes m_Mutex for the picture, and the serial tells the host whether it has to fetch again.
// Pause and Stop join the thread, so the movie and the sound belong to the caller whenever no
// thread runs.
const GUID CLSID_FilterGraph = {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID IID_IFilterGraph = {0x56a8689f, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID IID_IGraphBuilder = {0x56a868a9, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID IID_IMediaControl = {0x56a868b1, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID IID_IVideoWindow = {0x56a868b4, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

namespace {

using qirplat::Movie;
using qirplat::MovieSound;

// How often the playing thread looks at the sound buffer when no picture is
// due sooner; well inside the buffer's length.
constexpr DWORD kSoundPollMs = 100;

class FilterGraph;

// Guards g_Graphs. GetVideoWindowState holds it while GetState takes a graph's m_Mutex, so code
// that holds m_Mutex must not take this one.
std::mutex g_GraphsMutex;
// Plain pointers without a reference: the constructor adds a graph and the destructor takes it
// out, both under the lock.
std::vector<FilterGraph*> g_Graphs;  // live graphs, oldest first

// One identity for the three interfaces.
class FilterGraph final
    : public qirplat::ComObject<qirplat::Implements<IGraphBuilder, IID_IFilterGraph, IID_IGraphBuilder>,
                                qirplat::Implements<IMediaControl, IID_IMediaControl>,
                                qirplat::Implements<IVideoWindow, IID_IVideoWindow>> {
public:
    FilterGraph() {
        // Manual reset: once set it stays set, so a stop asked for while Play is busy decoding is
        // still seen at its next wait.
        m_StopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::lock_guard<std::mutex> lk(g_GraphsMutex);
        g_Graphs.push_back(this);
    }

    ~FilterGraph() override {
        // The thread works on this object's members, so it has to be gone before they are. It is
        // joined before the list lock is taken, so the host is not held up meanwhile.
        StopThread();
        {
            std::lock_guard<std::mutex> lk(g_GraphsMutex);
            g_Graphs.erase(std::find(g_Graphs.begin(), g_Graphs.end(), this));
        }
        // Freed only once the graph is off the list: until then the host could be in GetState,
        // scaling this very picture.
        av_frame_free(&m_Shown);
        sws_freeContext(m_Scaler);
        CloseHandle(m_StopEvent);
    }

    // ---- IFilterGraph: the graph's filters are its own business ---------------
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) override {
        if (ppEnum) *ppEnum = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter** ppFilter) override {
        if (!ppFilter) return E_POINTER;
        *ppFilter = nullptr;
        return VFW_E_NOT_FOUND;
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    // There is no clock to choose; Play times the pictures on timeGetTime.
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return S_OK; }

    // ---- IGraphBuilder --------------------------------------------------------
    HRESULT STDMETHODCALLTYPE Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Render(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** ppFilter) override {
        if (ppFilter) *ppFilter = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return S_OK; }

    // ---- IMediaControl --------------------------------------------------------
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    // The timeout is ignored, as Run, Pause and Stop have set the state by the time they return.
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState* pfs) override {
        if (!pfs) return E_POINTER;
        *pfs = m_State;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR strFilename) override { return RenderFile(strFilename, nullptr); }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch** ppUnk) override {
        if (ppUnk) *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** ppUnk) override {
        if (ppUnk) *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** ppUnk) override {
        if (ppUnk) *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    // Stops at once; there is nothing to wait for.
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return Stop(); }

    // ---- IVideoWindow: E_NOINTERFACE while no video is rendered, as the
    // graph has no video renderer then -----------------------------------------
    HRESULT STDMETHODCALLTYPE put_Caption(BSTR) override { return Window(); }
    HRESULT STDMETHODCALLTYPE get_Caption(BSTR* s) override {
        if (s) *s = nullptr;
        HRESULT hr = Window();
        return FAILED(hr) ? hr : E_NOTIMPL;
    }
    // A style needs no new serial: GetState reports it at each call, and the serial stands for the
    // picture and the rectangle.
    HRESULT STDMETHODCALLTYPE put_WindowStyle(LONG v) override { return Put(m_Style, v); }
    HRESULT STDMETHODCALLTYPE get_WindowStyle(LONG* v) override { return Get(m_Style, v); }
    HRESULT STDMETHODCALLTYPE put_WindowStyleEx(LONG v) override { return Put(m_StyleEx, v); }
    HRESULT STDMETHODCALLTYPE get_WindowStyleEx(LONG* v) override { return Get(m_StyleEx, v); }
    HRESULT STDMETHODCALLTYPE put_AutoShow(LONG v) override { return Put(m_AutoShow, v ? OATRUE : OAFALSE); }
    HRESULT STDMETHODCALLTYPE get_AutoShow(LONG* v) override { return Get(m_AutoShow, v); }
    HRESULT STDMETHODCALLTYPE put_WindowState(LONG v) override;
    HRESULT STDMETHODCALLTYPE get_WindowState(LONG* v) override;
    HRESULT STDMETHODCALLTYPE put_BackgroundPalette(LONG v) override { return Put(m_BackgroundPalette, v); }
    HRESULT STDMETHODCALLTYPE get_BackgroundPalette(LONG* v) override { return Get(m_BackgroundPalette, v); }
    HRESULT STDMETHODCALLTYPE put_Visible(LONG v) override;
    HRESULT STDMETHODCALLTYPE get_Visible(LONG* v) override;
    // The four edge setters go through Move and keep what they don't name: with the rectangle {10,
    // 20, 330, 260}, put_Left(50) keeps the size 320 by 240 and gives {50, 20, 370, 260}.
    HRESULT STDMETHODCALLTYPE put_Left(LONG v) override { return Move(v, m_Rect.top, Width(), Height()); }
    HRESULT STDMETHODCALLTYPE get_Left(LONG* v) override { return Get(m_Rect.left, v); }
    HRESULT STDMETHODCALLTYPE put_Width(LONG v) override { return Move(m_Rect.left, m_Rect.top, v, Height()); }
    HRESULT STDMETHODCALLTYPE get_Width(LONG* v) override { return GetValue(Width(), v); }
    HRESULT STDMETHODCALLTYPE put_Top(LONG v) override { return Move(m_Rect.left, v, Width(), Height()); }
    HRESULT STDMETHODCALLTYPE get_Top(LONG* v) override { return Get(m_Rect.top, v); }
    HRESULT STDMETHODCALLTYPE put_Height(LONG v) override { return Move(m_Rect.left, m_Rect.top, Width(), v); }
    HRESULT STDMETHODCALLTYPE get_Height(LONG* v) override { return GetValue(Height(), v); }
    HRESULT STDMETHODCALLTYPE put_Owner(OAHWND v) override { return Put(m_Owner, v); }
    HRESULT STDMETHODCALLTYPE get_Owner(OAHWND* v) override { return Get(m_Owner, v); }
    HRESULT STDMETHODCALLTYPE put_MessageDrain(OAHWND v) override { return Put(m_Drain, v); }
    HRESULT STDMETHODCALLTYPE get_MessageDrain(OAHWND* v) override { return Get(m_Drain, v); }
    HRESULT STDMETHODCALLTYPE get_BorderColor(LONG* v) override { return Get(m_BorderColor, v); }
    HRESULT STDMETHODCALLTYPE put_BorderColor(LONG v) override { return Put(m_BorderColor, v); }
    // Full screen is always reported off; switching it off succeeds and switching it on is
    // refused.
    HRESULT STDMETHODCALLTYPE get_FullScreenMode(LONG* v) override { return GetValue(OAFALSE, v); }
    HRESULT STDMETHODCALLTYPE put_FullScreenMode(LONG v) override {
        HRESULT hr = Window();
        return FAILED(hr) ? hr : v ? E_NOTIMPL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetWindowForeground(LONG) override { return Window(); }
    HRESULT STDMETHODCALLTYPE NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return Window(); }
    HRESULT STDMETHODCALLTYPE SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
        return Move(left, top, width, height);
    }
    HRESULT STDMETHODCALLTYPE GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) override {
        return GetRect(l, t, w, h);
    }
    // Smallest and largest ideal size are the same, the movie's own.
    HRESULT STDMETHODCALLTYPE GetMinIdealImageSize(LONG* w, LONG* h) override { return GetSize(w, h); }
    HRESULT STDMETHODCALLTYPE GetMaxIdealImageSize(LONG* w, LONG* h) override { return GetSize(w, h); }
    HRESULT STDMETHODCALLTYPE GetRestorePosition(LONG* l, LONG* t, LONG* w, LONG* h) override {
        return GetRect(l, t, w, h);
    }
    HRESULT STDMETHODCALLTYPE HideCursor(LONG v) override { return Put(m_CursorHidden, v ? OATRUE : OAFALSE); }
    HRESULT STDMETHODCALLTYPE IsCursorHidden(LONG* v) override { return Get(m_CursorHidden, v); }

    // ---- For the host --------------------------------------------------------
    bool HasWindow() const { return m_HasVideo; }
    HWND Owner() const { return (HWND)m_Owner; }
    void GetState(qirplat::VideoWindowState& out, bool withPicture, uint64_t knownSerial);

private:
    // The whole answer of setters that accept a value without keeping it.
    HRESULT Window() const { return HasWindow() ? S_OK : E_NOINTERFACE; }
    // The lock keeps the host from reading the field in GetState while it changes.
    template <typename T>
    HRESULT Put(T& field, T v) {
        if (!HasWindow()) return E_NOINTERFACE;
        std::lock_guard<std::mutex> lk(m_Mutex);
        field = v;
        return S_OK;
    }
    // The pointer is checked first, so a null one gives E_POINTER even when there is no video.
    template <typename T>
    HRESULT Get(const T& field, T* v) {
        if (!v) return E_POINTER;
        if (!HasWindow()) return E_NOINTERFACE;
        *v = field;
        return S_OK;
    }
    // For values worked out on the spot, which have no field to refer to.
    HRESULT GetValue(LONG value, LONG* v) { return Get(value, v); }
    LONG Width() const { return m_Rect.right - m_Rect.left; }
    LONG Height() const { return m_Rect.bottom - m_Rect.top; }
    HRESULT Move(LONG left, LONG top, LONG width, LONG height);
    HRESULT GetRect(LONG* l, LONG* t, LONG* w, LONG* h);
    HRESULT GetSize(LONG* w, LONG* h);
    void Show() {
        std::lock_guard<std::mutex> lk(m_Mutex);
        m_Visible = true;
    }

    // A thread entry cannot be a member function, so the object comes in as the argument. It holds
    // no reference; the destructor's join keeps it valid.
    static DWORD WINAPI ThreadMain(LPVOID self) {
        static_cast<FilterGraph*>(self)->Play();
        return 0;
    }
    void Play();
    void StopThread();
    void Publish(AVFrame* frame);

    // Play uses it without a lock. That holds because RenderFile replaces it only in the stopped
    // state, when the thread has been joined.
    std::unique_ptr<Movie> m_Movie;
    // Made at the first Run that needs it, kept over pauses and stops, dropped when another file
    // is rendered.
    std::unique_ptr<MovieSound> m_Sound;
    // Atomic because GetVideoWindowState asks for it without holding m_Mutex.
    std::atomic<bool> m_HasVideo{false};
    OAFilterState m_State = State_Stopped;
    // Set from Run until StopThread, even after the movie's last picture, since Play leaves its
    // loop only on the stop event.
    HANDLE m_Thread = nullptr;
    HANDLE m_StopEvent = nullptr;
    DWORD m_RunStart = 0;  // timeGetTime at the movie's time 0
    DWORD m_Position = 0;  // movie time when it last stopped or paused

    // The video window; guarded by m_Mutex where the host reads it.
    std::mutex m_Mutex;
    OAHWND m_Owner = 0;
    OAHWND m_Drain = 0;
    LONG m_Style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    LONG m_StyleEx = 0;
    LONG m_AutoShow = OATRUE;
    LONG m_WindowState = SW_SHOWNORMAL;
    LONG m_BackgroundPalette = OAFALSE;
    LONG m_BorderColor = 0;
    LONG m_CursorHidden = OAFALSE;
    bool m_Visible = false;
    RECT m_Rect{};
    // Raised whenever the picture or the rectangle changes. It starts at 1 so that 0, as in
    // m_ScaledSerial, means nothing scaled yet.
    uint64_t m_Serial = 1;
    AVFrame* m_Shown = nullptr;  // the picture the window shows
    SwsContext* m_Scaler = nullptr;
    qirplat::Pixels m_Scaled;  // m_Shown at the window's size
    uint64_t m_ScaledSerial = 0;
};

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    if (!file) return E_POINTER;
    // Also guarantees that no playing thread is using the movie about to be replaced.
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    // The engine widened a code page 932 path; narrow it back for the
    // layer's path rules.
    int n = WideCharToMultiByte(CP_ACP, 0, file, -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the count includes the terminator, so an empty name gives 1 and 0 means the
    // conversion failed.
    if (n <= 0) return E_INVALIDARG;
    std::string sjis((size_t)n, '\0');
    WideCharToMultiByte(CP_ACP, 0, file, -1, sjis.data(), n, nullptr, nullptr);
    // Cuts off the terminator that was converted along: a name of 5 bytes comes with n = 6 and is
    // cut back to 5.
    sjis.resize(std::char_traits<char>::length(sjis.c_str()));
    if (sjis.empty()) return qirplat::kFileNotFound;

    // Opened outside the lock and into a local: the host is not held up by the decoding, and a
    // file that fails leaves the previous movie in place.
    auto movie = std::make_unique<Movie>();
    HRESULT hr = movie->Open(qirplat::ResolvePath(sjis));
    if (FAILED(hr)) return hr;

    // A second file replaces the first: one movie per graph.
    std::lock_guard<std::mutex> lk(m_Mutex);
    m_Movie = std::move(movie);
    m_Sound.reset();
    m_HasVideo = m_Movie->HasVideo();
    m_Position = 0;
    m_Rect = RECT{0, 0, m_Movie->Width(), m_Movie->Height()};
    // Without this the host would go on showing the old movie, and Pause, which looks for an empty
    // m_Shown, would not show the new one's first picture.
    av_frame_free(&m_Shown);
    ++m_Serial;
    // May be a success code other than S_OK, when only the video or only the sound could be
    // rendered.
    return hr;
}

HRESULT FilterGraph::Run() {
    // A second thread on the same movie must not start.
    if (m_State == State_Running) return S_OK;
    if (m_AutoShow && HasWindow()) Show();
    m_State = State_Running;
    // An empty graph still counts as running, just without a thread.
    if (!m_Movie) return S_OK;
    if (m_Movie->HasAudio() && !m_Sound) {
        // The sound device wants a window; the video window's owner, or the
        // application's window for a movie without one.
        HWND window = m_Owner ? (HWND)m_Owner : GetActiveWindow();
        m_Sound = MovieSound::Create(window);
        // Without a sound buffer nobody would take the samples, so the movie stops queueing them
        // and plays silently.
        m_Movie->KeepAudio(m_Sound != nullptr);
    }
    // Set back by the time already played: paused at 2500 and resumed at clock 100000, the start
    // becomes 97500 and Play goes on at 2500.
    m_RunStart = timeGetTime() - m_Position;
    // StopThread leaves the event set; unless cleared before the thread starts, Play would end at
    // its first wait.
    ResetEvent(m_StopEvent);
    m_Thread = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    return m_Thread ? S_OK : E_FAIL;
}

HRESULT FilterGraph::Pause() {
    if (m_State == State_Running) {
        // The picture last published stays in m_Shown, so the window keeps it during the pause.
        StopThread();
    } else if (m_State == State_Stopped && m_Movie && m_Position == 0 && !m_Shown) {
        // A paused graph shows its first picture.
        int64_t ms = 0;
        // No thread is running here, so the caller may take from the movie itself. A first picture
        // due later than 0 stays queued for Play.
        if (m_Movie->PeekVideo(ms) && ms == 0) Publish(m_Movie->PopVideo());
    }
    if (m_AutoShow && HasWindow()) Show();
    m_State = State_Paused;
    return S_OK;
}

// Does not rewind: a later Run goes on from m_Position, which only RenderFile sets back to 0.
HRESULT FilterGraph::Stop() {
    StopThread();
    m_State = State_Stopped;
    return S_OK;
}

// Must be called without m_Mutex held: Play may be waiting for it in Publish, and the join would
// then never return.
void FilterGraph::StopThread() {
    // Already paused or stopped; going on would overwrite m_Position with a time that includes the
    // pause.
    if (!m_Thread) return;
    SetEvent(m_StopEvent);
    WaitForSingleObject(m_Thread, INFINITE);
    CloseHandle(m_Thread);
    m_Thread = nullptr;
    m_Position = timeGetTime() - m_RunStart;
    // Only after the join, when Play no longer feeds the buffer.
    if (m_Sound) m_Sound->Pause();
}

// The playing thread: each picture at its time on timeGetTime, the sound kept
// ahead of the buffer's play cursor, sleeping in between on the stop event so
// that the manual clock drives it like any other thread.
void FilterGraph::Play() {
    // Plain references are enough for the whole run, since neither object is replaced before the
    // thread is joined.
    Movie& movie = *m_Movie;
    MovieSound* sound = m_Sound.get();
    bool soundOn = sound && movie.HasAudio();
    if (soundOn) {
        // Decodes what the buffer asks for before it starts, so that Start finds samples in the
        // queue.
        movie.Fill(sound->Wanted());
        sound->Start(movie);
    }
    for (;;) {
        // The subtraction is done in 32 bits and so survives the clock's wrap: from 0xFFFFFF00 to
        // 0x00000100 it gives 512.
        int64_t now = (int64_t)(DWORD)(timeGetTime() - m_RunStart);
        int64_t due = 0;
        movie.Fill(soundOn ? sound->Wanted() : 0);
        // Late pictures are all published in turn and the last one stays: with pictures at 0, 40
        // and 80 and now at 90, the one of 80 is left in the window.
        while (movie.PeekVideo(due) && due <= now) {
            Publish(movie.PopVideo());
            // Fill stops at one queued picture, so without refilling the loop could end although
            // the next picture is due as well.
            movie.Fill(soundOn ? sound->Wanted() : 0);
        }
        // Once Feed returns false the sound is left alone for the rest of this run, and only
        // pictures set the pace.
        if (soundOn) soundOn = sound->Feed(movie);

        int64_t wake = INT64_MAX;
        if (movie.PeekVideo(due)) wake = due;
        // At 1000 with the next picture at 1040 the wait is 40 ms; with it at 1500 the sound cuts
        // the wait to 100.
        if (soundOn) wake = std::min<int64_t>(wake, now + kSoundPollMs);
        // A picture due weeks ahead (an absurd frame time) is waited for in
        // full: cut to 32 bits the wait could come out as 0 and spin.
        DWORD wait = wake == INT64_MAX ? INFINITE : (DWORD)std::clamp<int64_t>(wake - now, 1, INFINITE - 1);
        // With no picture and no sound left the wait is endless, and the thread sits here until
        // StopThread.
        if (WaitForSingleObject(m_StopEvent, wait) == WAIT_OBJECT_0) break;
    }
}

// Takes ownership of the frame. Called by the playing thread, or by Pause while there is none.
void FilterGraph::Publish(AVFrame* frame) {
    if (!frame) return;
    std::lock_guard<std::mutex> lk(m_Mutex);
    // Under the lock because GetState reads the old frame's data while scaling.
    av_frame_free(&m_Shown);
    m_Shown = frame;
    ++m_Serial;
}

HRESULT FilterGraph::put_WindowState(LONG v) {
    if (!HasWindow()) return E_NOINTERFACE;
    std::lock_guard<std::mutex> lk(m_Mutex);
    m_Visible = v != SW_HIDE;
    // Hiding leaves the stored state alone, so a window made visible again returns to the state it
    // had.
    if (v != SW_HIDE) m_WindowState = v;
    return S_OK;
}

HRESULT FilterGraph::get_WindowState(LONG* v) {
    if (!v) return E_POINTER;
    if (!HasWindow()) return E_NOINTERFACE;
    *v = m_Visible ? m_WindowState : SW_HIDE;
    return S_OK;
}

// Changes only the visible flag; a minimized window still reaches the host as not visible.
HRESULT FilterGraph::put_Visible(LONG v) {
    if (!HasWindow()) return E_NOINTERFACE;
    std::lock_guard<std::mutex> lk(m_Mutex);
    m_Visible = v != OAFALSE;
    return S_OK;
}

HRESULT FilterGraph::get_Visible(LONG* v) {
    if (!v) return E_POINTER;
    if (!HasWindow()) return E_NOINTERFACE;
    *v = m_Visible ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT FilterGraph::Move(LONG left, LONG top, LONG width, LONG height) {
    if (!HasWindow()) return E_NOINTERFACE;
    // An empty window is allowed; GetState then skips the scaling and gives a picture without
    // pixels.
    if (width < 0 || height < 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> lk(m_Mutex);
    RECT r{left, top, left + width, top + height};
    // Setting the same rectangle again keeps the serial, which spares the host a new picture.
    if (r.left != m_Rect.left || r.top != m_Rect.top || r.right != m_Rect.right || r.bottom != m_Rect.bottom) {
        m_Rect = r;
        ++m_Serial;
    }
    return S_OK;
}

HRESULT FilterGraph::GetRect(LONG* l, LONG* t, LONG* w, LONG* h) {
    if (!l || !t || !w || !h) return E_POINTER;
    if (!HasWindow()) return E_NOINTERFACE;
    *l = m_Rect.left;
    *t = m_Rect.top;
    *w = Width();
    *h = Height();
    return S_OK;
}

HRESULT FilterGraph::GetSize(LONG* w, LONG* h) {
    if (!w || !h) return E_POINTER;
    // m_HasVideo is set only together with a movie, so m_Movie is there below.
    if (!HasWindow()) return E_NOINTERFACE;
    *w = m_Movie->Width();
    *h = m_Movie->Height();
    return S_OK;
}

// Fills in what the host needs to draw the window. The picture is left empty when it isn't asked
// for or when knownSerial is still current, and the caller then keeps the one it has.
void FilterGraph::GetState(qirplat::VideoWindowState& out, bool withPicture, uint64_t knownSerial) {
    std::lock_guard<std::mutex> lk(m_Mutex);
    bool minimized =
        m_WindowState == SW_SHOWMINIMIZED || m_WindowState == SW_MINIMIZE || m_WindowState == SW_SHOWMINNOACTIVE;
    out.visible = m_Visible && !minimized;
    out.owner = (HWND)m_Owner;
    out.style = m_Style;
    out.rect = m_Rect;
    if (!(m_Style & WS_CHILD) && out.owner) {
        // A top-level window stands on the screen; the host wants it in its
        // client area.
        POINT p{m_Rect.left, m_Rect.top};
        // With the owner's client area at (100, 80) on the screen, {150, 100, 470, 340} becomes
        // {50, 20, 370, 260}. If the conversion fails, the rectangle stays in screen coordinates.
        if (ScreenToClient(out.owner, &p)) out.rect = RECT{p.x, p.y, p.x + Width(), p.y + Height()};
    }
    out.serial = m_Serial;
    out.picture = qirplat::Pixels{};
    if (!withPicture || knownSerial == m_Serial) return;

    // Scales once for each serial, however often the host asks.
    if (m_ScaledSerial != m_Serial) {
        int w = Width(), h = Height();
        m_Scaled.width = w;
        m_Scaled.height = h;
        // Opaque black, which remains when no picture has come yet or no scaler can be made.
        m_Scaled.argb.assign((size_t)w * (size_t)h, 0xFF000000u);
        if (m_Shown && w > 0 && h > 0) {
            // Keeps the present scaler while sizes and format are the same, and otherwise frees it
            // and returns a new one, so the result must replace m_Scaler.
            m_Scaler = sws_getCachedContext(m_Scaler, m_Shown->width, m_Shown->height, (AVPixelFormat)m_Shown->format,
                                            w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (m_Scaler) {
                uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(m_Scaled.argb.data()), nullptr, nullptr, nullptr};
                // Rows lie without gaps at 4 bytes a pixel: 1280 bytes for a width of 320.
                int dstStride[4] = {w * 4, 0, 0, 0};
                sws_scale(m_Scaler, m_Shown->data, m_Shown->linesize, 0, m_Shown->height, dst, dstStride);
                // Forces every pixel opaque, whatever alpha the scaler wrote.
                for (uint32_t& p : m_Scaled.argb) p |= 0xFF000000u;
            }
        }
        // Set even when no scaler could be made, so a failure is not tried again until the picture
        // or rectangle changes.
        m_ScaledSerial = m_Serial;
    }
    out.picture = m_Scaled;
}

// FilterGraph is local to this source, so callers reach it through its class id.
const qirplat::ComClassRegistrar g_Registrar(CLSID_FilterGraph, qirplat::CreateComObject<FilterGraph>);

}  // namespace

namespace qirplat {

// Looks from the newest graph to the oldest, so of two movies with the same owner the later one
// wins. A null owner matches the newest graph that has video. A hidden window counts as found too;
// on false, out is untouched.
bool GetVideoWindowState(HWND owner, VideoWindowState& out, bool withPicture, uint64_t knownSerial) {
    // Held through GetState as well, which keeps the graph from being destroyed while it is read.
    std::lock_guard<std::mutex> lk(g_GraphsMutex);
    for (auto it = g_Graphs.rbegin(); it != g_Graphs.rend(); ++it) {
        FilterGraph* g = *it;
        if (!g->HasWindow() || (owner && g->Owner() != owner)) continue;
        g->GetState(out, withPicture, knownSerial);
        return true;
    }
    return false;
}

}  // namespace qirplat
