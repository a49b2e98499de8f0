// The main of the test programs that run in the sandbox (see Sandbox.h): enters the private
// namespaces while the process has a single thread, then runs the tests as gtest_main does.
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void addTestFailure(const std::string& text) {
    ADD_FAILURE() << text;
}

} // namespace

int main(int argc, char** argv) {
    Sandbox::setFailureHandler(addTestFailure);
    // Listing the tests (CTest's test discovery does, at build time) runs none of them.
    bool listing = false;
    for (int i = 1; i < argc; i++)
        listing = listing || strcmp(argv[i], "--gtest_list_tests") == 0;
    // Before InitGoogleTest: nothing may have started a thread yet. Only the test process
    // returns; the entering process ends as that one does.
    if (!listing)
        Sandbox::enter();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
