/*
 * Builds a reference-counted object with two interfaces on the COM base templates and follows it
 * from creation to deletion. A successful QueryInterface hands out a counted pointer, which the
 * test has to release. The destructor raises a counter, which shows that the last Release, and no
 * earlier one, deletes the object.
 */
#include "platform/com/linux/com_object.h"

#include <gtest/gtest.h>

namespace {

struct IFirst : IUnknown {
    virtual int First() = 0;
};
struct ISecond : IUnknown {
    virtual int Second() = 0;
};
const GUID IID_IFirst = {0x1, 0x2, 0x3, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID IID_IFirstToo = {0x1, 0x2, 0x4, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID IID_ISecond = {0x5, 0x6, 0x7, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID IID_INone = {0x9, 0xA, 0xB, {1, 2, 3, 4, 5, 6, 7, 8}};

int g_Deleted = 0;

class Both final : public qirplat::ComObject<qirplat::Implements<IFirst, IID_IFirst, IID_IFirstToo>,
                                             qirplat::Implements<ISecond, IID_ISecond>> {
public:
    int First() override { return 1; }
    int Second() override { return 2; }
    ULONG Refs() const { return m_Refs; }

private:
    ~Both() override { ++g_Deleted; }
};

TEST(ComObject, AnswersEachInterfaceWithOneIdentityAndCounts) {
    g_Deleted = 0;
    IUnknown* unknown = nullptr;
    ASSERT_EQ(qirplat::CreateComObject<Both>(IID_IUnknown, (void**)&unknown), S_OK);
    // Both has two IUnknown bases, so a direct cast would be ambiguous. The path through IFirst
    // holds because that base supplies the object's identity.
    auto* both = static_cast<Both*>(static_cast<IFirst*>(unknown));
    EXPECT_EQ(both->Refs(), 1u);

    void* p = nullptr;
    for (const GUID* iid : {&IID_IFirst, &IID_IFirstToo}) {
        ASSERT_EQ(unknown->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(static_cast<IFirst*>(p)->First(), 1);
        static_cast<IUnknown*>(static_cast<IFirst*>(p))->Release();
    }
    ASSERT_EQ(unknown->QueryInterface(IID_ISecond, &p), S_OK);
    auto* second = static_cast<ISecond*>(p);
    EXPECT_EQ(second->Second(), 2);
    // From either interface, IUnknown is the same pointer.
    void* again = nullptr;
    ASSERT_EQ(second->QueryInterface(IID_IUnknown, &again), S_OK);
    EXPECT_EQ(again, (void*)unknown);
    static_cast<IUnknown*>(again)->Release();

    // Start from a non-null value, so the null check below proves that a failed query clears the
    // pointer.
    p = &p;
    EXPECT_EQ(unknown->QueryInterface(IID_INone, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(unknown->QueryInterface(IID_IFirst, nullptr), E_POINTER);
    EXPECT_EQ(both->Refs(), 2u);  // the creator's and second's

    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(g_Deleted, 0);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(g_Deleted, 1);
}

}  // namespace
