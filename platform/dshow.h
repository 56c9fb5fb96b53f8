// DirectShow as the engine uses it: the filter graph manager, which renders a
// movie file, runs and stops it (IMediaControl) and shows its pictures in a
// video window over the host's window (IVideoWindow).
#pragma once

#include "platform/com.h"
#include "platform/win32.h"

#ifdef _WIN32

#include <dshow.h>

#else

// ---- Window styles and show commands the video window takes ----------------
#ifndef WS_CHILD
#define WS_CHILD ((LONG)0x40000000)
// The guard looks only at WS_CHILD and covers all four styles, so a header that defines WS_CHILD
// earlier must bring the other three too.
#define WS_VISIBLE ((LONG)0x10000000)
#define WS_CLIPSIBLINGS ((LONG)0x04000000)
#define WS_CLIPCHILDREN ((LONG)0x02000000)
#endif
#ifndef SW_HIDE
// Guarded as a group by SW_HIDE. Some names share a value (SW_SHOWNORMAL and SW_NORMAL are 1,
// SW_SHOWMAXIMIZED and SW_MAXIMIZE are 3), so a switch cannot list both names of a pair.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#endif

// ---- Automation types ------------------------------------------------------
typedef WCHAR OLECHAR;
// On Windows a BSTR carries its length in front of the characters. The typedef is a bare pointer,
// so the compiler accepts any writable wide string and does not check for that prefix.
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;
typedef double DOUBLE;
typedef DOUBLE REFTIME;
// As wide as a pointer, so a window handle survives the cast to an integer and back on 64-bit
// systems.
typedef LONG_PTR OAHWND;
typedef LONG_PTR OAEVENT;
typedef LONG OAFilterState;
// True is -1, all bits set, not 1. Test a returned flag against OAFALSE, since a comparison with 1
// or TRUE fails for OATRUE.
#define OATRUE (-1)
#define OAFALSE (0)

// These are the numbers an OAFilterState carries; that type is a plain LONG, so comparing the two
// needs no cast.
typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// ---- Results ---------------------------------------------------------------
#define VFW_S_PARTIAL_RENDER ((HRESULT)0x00040242L)
// The VFW_S_ codes have the top bit clear and pass SUCCEEDED. A caller that needs both picture and
// sound must compare with them by name, because a FAILED check lets a partly rendered movie
// through.
#define VFW_S_STATE_INTERMEDIATE ((HRESULT)0x00040237L)
#define VFW_S_VIDEO_NOT_RENDERED ((HRESULT)0x00040257L)
#define VFW_S_AUDIO_NOT_RENDERED ((HRESULT)0x00040258L)
// From here the top bit is set (0x8004....), which makes the HRESULT negative and FAILED true.
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209L)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)
#define VFW_E_NOT_STOPPED ((HRESULT)0x80040224L)
#define VFW_E_INVALID_FILE_FORMAT ((HRESULT)0x8004022FL)
#define VFW_E_UNKNOWN_FILE_TYPE ((HRESULT)0x80040240L)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265L)
#ifndef E_UNEXPECTED
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#endif

// ---- Interfaces --------------------------------------------------------------
// Filters, pins and media types are never handled by the engine; they are
// named so that the graph's methods keep their signatures.
struct IBaseFilter;
// Incomplete types: pointers to them can be passed along, but nothing can be created, read or
// measured through these declarations.
struct IEnumFilters;
struct IPin;
struct IDispatch;
struct _AMMediaType;
typedef struct _AMMediaType AM_MEDIA_TYPE;

QIR_DECLARE_GUID(CLSID_FilterGraph);
QIR_DECLARE_GUID(IID_IFilterGraph);
QIR_DECLARE_GUID(IID_IGraphBuilder);
QIR_DECLARE_GUID(IID_IMediaControl);
QIR_DECLARE_GUID(IID_IVideoWindow);

// The order of the methods fixes their vtable slots. Inserting or moving one shifts those after
// it, and code built against the old order would call the wrong method.
struct IFilterGraph : public IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) PURE;
    STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) PURE;
    STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) PURE;
    STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) PURE;
    STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Reconnect)(IPin* ppin) PURE;
    STDMETHOD(Disconnect)(IPin* ppin) PURE;
    STDMETHOD(SetDefaultSyncSource)(THIS) PURE;
};

// Its vtable starts with the slots of IFilterGraph, so an object offering this interface can
// answer for IID_IFilterGraph with the same pointer.
struct IGraphBuilder : public IFilterGraph {
    STDMETHOD(Connect)(IPin* ppinOut, IPin* ppinIn) PURE;
    STDMETHOD(Render)(IPin* ppinOut) PURE;
    // Builds the graph that plays the file: its video into a video window,
    // its sound to the sound device. lpcwstrPlayList is reserved (NULL).
    STDMETHOD(RenderFile)(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) PURE;
    STDMETHOD(AddSourceFilter)(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) PURE;
    STDMETHOD(SetLogFile)(DWORD_PTR hFile) PURE;
    STDMETHOD(Abort)(THIS) PURE;
    STDMETHOD(ShouldOperationContinue)(THIS) PURE;
};

// The automation interfaces below derive from IDispatch on Windows; nothing
// here calls them by dispatch, so they derive from IUnknown.
struct IMediaControl : public IUnknown {
    STDMETHOD(Run)(THIS) PURE;
    STDMETHOD(Pause)(THIS) PURE;
    STDMETHOD(Stop)(THIS) PURE;
    STDMETHOD(GetState)(LONG msTimeout, OAFilterState* pfs) PURE;
    // Differs from IGraphBuilder::RenderFile, which takes two strings. A class that implements
    // both interfaces must override each overload; AddSourceFilter is split in the same way, with
    // two parameters here and three there.
    STDMETHOD(RenderFile)(BSTR strFilename) PURE;
    STDMETHOD(AddSourceFilter)(BSTR strFilename, IDispatch** ppUnk) PURE;
    STDMETHOD(get_FilterCollection)(IDispatch** ppUnk) PURE;
    STDMETHOD(get_RegFilterCollection)(IDispatch** ppUnk) PURE;
    STDMETHOD(StopWhenReady)(THIS) PURE;
};

// Properties come as put_ and get_ methods. The return value is only the HRESULT, so a getter
// delivers its value through the pointer.
struct IVideoWindow : public IUnknown {
    STDMETHOD(put_Caption)(BSTR strCaption) PURE;
    STDMETHOD(get_Caption)(BSTR* strCaption) PURE;
    // Takes the WS_ styles above. WS_CHILD also decides how the position is read: relative to the
    // owner's client area with it, in screen coordinates without it.
    STDMETHOD(put_WindowStyle)(LONG WindowStyle) PURE;
    STDMETHOD(get_WindowStyle)(LONG* WindowStyle) PURE;
    STDMETHOD(put_WindowStyleEx)(LONG WindowStyleEx) PURE;
    STDMETHOD(get_WindowStyleEx)(LONG* WindowStyleEx) PURE;
    // When set, running the graph shows the window without a put_Visible call.
    STDMETHOD(put_AutoShow)(LONG AutoShow) PURE;
    STDMETHOD(get_AutoShow)(LONG* AutoShow) PURE;
    // Takes an SW_ command, not a FILTER_STATE: this is the state of the window, not of the
    // playing graph.
    STDMETHOD(put_WindowState)(LONG WindowState) PURE;
    STDMETHOD(get_WindowState)(LONG* WindowState) PURE;
    STDMETHOD(put_BackgroundPalette)(LONG BackgroundPalette) PURE;
    STDMETHOD(get_BackgroundPalette)(LONG* pBackgroundPalette) PURE;
    STDMETHOD(put_Visible)(LONG Visible) PURE;
    STDMETHOD(get_Visible)(LONG* pVisible) PURE;
    STDMETHOD(put_Left)(LONG Left) PURE;
    STDMETHOD(get_Left)(LONG* pLeft) PURE;
    STDMETHOD(put_Width)(LONG Width) PURE;
    STDMETHOD(get_Width)(LONG* pWidth) PURE;
    STDMETHOD(put_Top)(LONG Top) PURE;
    STDMETHOD(get_Top)(LONG* pTop) PURE;
    STDMETHOD(put_Height)(LONG Height) PURE;
    STDMETHOD(get_Height)(LONG* pHeight) PURE;
    // The HWND is passed as an integer, and 0 means no owner.
    STDMETHOD(put_Owner)(OAHWND Owner) PURE;
    STDMETHOD(get_Owner)(OAHWND* Owner) PURE;
    STDMETHOD(put_MessageDrain)(OAHWND Drain) PURE;
    STDMETHOD(get_MessageDrain)(OAHWND* Drain) PURE;
    // For the border colour and the full-screen mode the getter comes before the setter, the
    // reverse of the pairs above. Keep it so, as the order sets the vtable slots.
    STDMETHOD(get_BorderColor)(LONG* Color) PURE;
    STDMETHOD(put_BorderColor)(LONG Color) PURE;
    STDMETHOD(get_FullScreenMode)(LONG* FullScreenMode) PURE;
    STDMETHOD(put_FullScreenMode)(LONG FullScreenMode) PURE;
    STDMETHOD(SetWindowForeground)(LONG Focus) PURE;
    STDMETHOD(NotifyOwnerMessage)(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) PURE;
    // The last two values are a size, not a corner: 10, 20, 640, 480 reaches to x = 650 and y =
    // 500.
    STDMETHOD(SetWindowPosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
    STDMETHOD(GetWindowPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(GetMinIdealImageSize)(LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(GetMaxIdealImageSize)(LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(GetRestorePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(HideCursor)(LONG HideCursor) PURE;
    STDMETHOD(IsCursorHidden)(LONG* CursorHidden) PURE;
};

#endif  // _WIN32
