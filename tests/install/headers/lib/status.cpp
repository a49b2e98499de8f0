#include "lib/status.h"

void callEach(String& s) {
    constexpr Status ok;
    constexpr Status endOfFile(StatusEndOfFile);
    static_assert(ok.isOk() && endOfFile.getCode() == StatusEndOfFile && !(ok == endOfFile));
    const String name = endOfFile.toString();
    FormatStatus(s, endOfFile, FormatStatusName | FormatStatusText);
    appendStatusSuffix(s, endOfFile);
}
