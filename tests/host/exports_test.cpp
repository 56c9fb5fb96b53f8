// The engine library as a host loads it: the exports are found by their
// plain names, and the stubs give their fixed results.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Holds one reference to the library for the length of a test; pointers from Get must not be
// called once it goes out of scope.
struct Library {
    // RTLD_NOW binds every function at load, so an unresolved one gives a null handle here instead
    // of failing at its first call.
    void* handle = dlopen(QIR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (handle) dlclose(handle);
    }
    template <typename F>
    F* Get(const char* name) {
        // F is a function type: Get<int()> yields int (*)(). Nothing checks it against the
        // export's real signature.
        return reinterpret_cast<F*>(dlsym(handle, name));
    }
};

TEST(Exports, ExportedUnderPlainNames) {
    Library lib;
    // Must stop here: glibc's dlsym takes a null handle as RTLD_DEFAULT and would search the test
    // program itself.
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* name :
         {"qirInit",   "qirUninit", "qirUpdate",    "qirDraw",   "qirReset",  "qirRestore", "qirLoad",
          "qirSave",   "qirSaveSS", "qirPlayMovie", "qirCall",   "qirChange", "qirGetFlg",  "qirGetInt",
          "qirGetStr", "qirGetFlo", "qirSetFlg",    "qirSetInt", "qirSetStr", "qirSetFlo"}) {
        // Only the address is tested, so void() serves for each name.
        EXPECT_NE(lib.Get<void()>(name), nullptr) << name;
    }
}

TEST(Exports, StubsReturnFalseZeroAndNull) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto getFlg = lib.Get<bool()>("qirGetFlg");
    auto getInt = lib.Get<int()>("qirGetInt");
    auto getStr = lib.Get<const char*()>("qirGetStr");
    auto getFlo = lib.Get<float()>("qirGetFlo");
    auto setFlo = lib.Get<void(const char*, int)>("qirSetFlo");
    ASSERT_TRUE(getFlg && getInt && getStr && getFlo && setFlo);
    EXPECT_FALSE(getFlg());
    EXPECT_EQ(getInt(), 0);
    EXPECT_EQ(getStr(), nullptr);
    EXPECT_EQ(getFlo(), 0.0f);
    setFlo("x", 1);
    lib.Get<void()>("qirSetInt")();
    // Asked again after both setters: still zero.
    EXPECT_EQ(getInt(), 0);
}

}  // namespace
