// Holds path normalisation to the invariants of a normalised path: no "//",
// no trailing '/' except for the root, no "." component unless it is the
// whole path, absolute exactly when the text was, never longer than the
// text, and a fixed point once no component is directly followed by "..".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/File.h"

namespace {

void check(bool condition) {
    if (!condition)
        abort();
}

std::string normalized(const std::string& text) {
    String path = File::normalize(StringDsc(text.data(), static_cast<int>(text.size())));
    return std::string(path.pointer, path.length);
}

// True if some component other than ".." is directly followed by "..": only
// then may normalising again shorten the path.
bool hasCancellablePair(const std::string& path) {
    std::string previous;
    size_t start = path.starts_with('/') ? 1 : 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string component =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component == ".." && !previous.empty() && previous != "..")
            return true;
        previous = component;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return false;
}

void checkInvariants(const std::string& text, const std::string& path) {
    check(path.size() <= text.size());
    check(path.find("//") == std::string::npos);
    check(path.size() <= 1 || !path.ends_with('/'));
    check(path.starts_with('/') == text.starts_with('/'));
    if (path != "." && path != "/.") {
        check(!path.starts_with("./") && !path.starts_with("/./") && path.find("/./") == std::string::npos);
        check(!path.ends_with("/."));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string path = normalized(text);
    checkInvariants(text, path);
    std::string again = normalized(path);
    checkInvariants(path, again);
    if (!hasCancellablePair(path))
        check(again == path);
    // Each further round only cancels pairs, so it ends at a fixed point.
    for (int round = 0; again != path && round <= static_cast<int>(size); round++) {
        path = again;
        again = normalized(path);
        check(again.size() < path.size() || again == path);
    }
    check(again == path);

    Ptr<File> file(new File(StringDsc(text.data(), static_cast<int>(text.size()))));
    String name = file->getName();
    check(name.length <= file->getPath().length);
    Ptr<File> parent = file->getParentFile();
    if (parent.get())
        check(parent->getPath().length < file->getPath().length);
    return 0;
}
