// The file names of assertion texts come from the build: every translation
// unit is told its path relative to this project's own source directory. That
// must still hold when another CMake project includes this one as a
// subdirectory, where the top source directory is the other project's.

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// The ROZADEZOD_SOURCE_FILE names in a compile_commands.json text.
std::set<std::string> sourceFileNames(const std::string& commands) {
    std::set<std::string> names;
    const std::regex definition(R"(ROZADEZOD_SOURCE_FILE=\\+"([^"\\]*)\\+")");
    for (std::sregex_iterator it(commands.begin(), commands.end(), definition), end; it != end; ++it)
        names.insert((*it)[1].str());
    return names;
}

TEST(AssertTest, SourceNamesHoldInsideAnotherProject) {
    ScratchDirectory outer;
    std::ofstream(outer / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.20)\n"
                                               "project(outer C CXX)\n"
                                               "add_subdirectory(\"" ROZADEZOD_SOURCE_DIR "\" inner)\n";
    const std::string configure = "cmake -S '" + outer.path() + "' -B '" + (outer / "build") +
                                  "' -G Ninja -Wno-dev -DCMAKE_EXPORT_COMPILE_COMMANDS=ON"
                                  " -DROZADEZOD_TESTS=OFF -DROZADEZOD_BENCH=OFF >'" +
                                  (outer / "configure.log") + "' 2>&1";
    ASSERT_EQ(std::system(configure.c_str()), 0) << "see " << (outer / "configure.log");
    std::stringstream commands;
    commands << std::ifstream(outer / "build/compile_commands.json").rdbuf();
    const std::set<std::string> names = sourceFileNames(commands.str());
    for (const char* expected : {"src/lang/String", "src/lang/Assert", "src/util/DList", "monitor/main"}) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(names.count(expected), 1u);
    }
    const std::regex relativeStem("(src|monitor|daemons|demo|cmake)/[A-Za-z0-9_/]+");
    for (const std::string& name : names)
        EXPECT_TRUE(std::regex_match(name, relativeStem)) << name;
}

} // namespace
