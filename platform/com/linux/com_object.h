// Internal to the Linux layer: IUnknown for the classes that stand in for
// the system's COM objects.
#pragma once

#include <atomic>
#include <new>

#include "platform/com.h"

namespace qirplat {

// An interface an object implements, and the IIDs that ask for it.
template <class I, const IID&... Iids>
struct Implements {
    using Interface = I;
    static bool Answers(REFIID riid) { return ((riid == Iids) || ...); }
};

// A reference count that starts at 1 and deletes the object at 0, safe on
// any thread, and QueryInterface over the interfaces in order; IID_IUnknown
// gives the first, so that the object has one identity. A class with other
// rules for its count overrides AddRef and Release and keeps it in m_Refs; a
// class that answers to an IID only in some states refuses it in its own
// QueryInterface first.
template <class First, class... Rest>
class ComObject : public First::Interface, public Rest::Interface... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = riid == IID_IUnknown ? static_cast<typename First::Interface*>(this) : Find<First, Rest...>(riid);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --m_Refs;
        if (n == 0) delete this;
        return n;
    }

protected:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    std::atomic<ULONG> m_Refs{1};

private:
    template <class Entry, class... More>
    void* Find(REFIID riid) {
        if (Entry::Answers(riid)) return static_cast<typename Entry::Interface*>(this);
        if constexpr (sizeof...(More) > 0)
            return Find<More...>(riid);
        else
            return nullptr;
    }
};

// A factory for the class registry: a new T, asked for riid.
template <class T>
HRESULT CreateComObject(REFIID riid, void** ppv) {
    T* object = new (std::nothrow) T;
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

}  // namespace qirplat
