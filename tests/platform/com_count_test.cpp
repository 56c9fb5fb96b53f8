/*
 * Checks that COM initialisation is counted per thread and that an uninitialise with no matching
 * initialise is tallied apart, without taking the count below zero.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com.h"
#include "platform/host.h"

namespace {

TEST(ComCount, CountsPerThreadAndShowsAnUnbalancedUninitialize) {
    std::thread([] {
        // The tally may already hold earlier mismatches, so the checks compare against this
        // starting value.
        const int unbalanced = qirplat::UnbalancedComUninits();
        EXPECT_EQ(qirplat::ComInitCount(), 0);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // a second one counts too
        EXPECT_EQ(qirplat::ComInitCount(), 2);
        CoUninitialize();
        EXPECT_EQ(qirplat::ComInitCount(), 1);
        CoUninitialize();
        EXPECT_EQ(qirplat::ComInitCount(), 0);
        EXPECT_EQ(qirplat::UnbalancedComUninits(), unbalanced);
        CoUninitialize();  // nothing to balance
        EXPECT_EQ(qirplat::ComInitCount(), 0);
        EXPECT_EQ(qirplat::UnbalancedComUninits(), unbalanced + 1);
    }).join();
}

}  // namespace
