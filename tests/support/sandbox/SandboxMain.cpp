// The main of the test programs that run in the sandbox (see Sandbox.h): enters the private
// mount namespace while the process has a single thread, then runs the tests as gtest_main
// does.
#include "Sandbox.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Before InitGoogleTest: nothing may have started a thread yet.
    Sandbox::enter();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
