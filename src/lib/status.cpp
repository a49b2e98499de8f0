/*
 * Turns status codes into names and descriptive texts. nameOf() looks a code up in the errno
 * table, then through libraryCode() among the library's own codes, and gives an empty view when
 * neither names it; FormatStatus() and Status::toString() then fall back to hexadecimal.
 * Descriptions come from appendText(), which asks the system library about codes that are not the
 * library's own. Both large tables are indexed by code, so their entries must stay in the order of
 * the code values.
 */
#include "lib/status.h"

#include "lang/Assert.h"
#include "lang/String.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Linux x86-64 errno names by value; 41 and 58 are unassigned. Where Linux
// has two names for one value the first is used (EAGAIN, EDEADLK, EOPNOTSUPP).
// The lengths come with the names, so that naming a status is one copy.
// clang-format off
constexpr std::string_view errnoNames[] = {
    /*   0 */ "StatusOk", "EPERM", "ENOENT", "ESRCH", "EINTR", "EIO", "ENXIO", "E2BIG",
    /*   8 */ "ENOEXEC", "EBADF", "ECHILD", "EAGAIN", "ENOMEM", "EACCES", "EFAULT", "ENOTBLK",
    /*  16 */ "EBUSY", "EEXIST", "EXDEV", "ENODEV", "ENOTDIR", "EISDIR", "EINVAL", "ENFILE",
    /*  24 */ "EMFILE", "ENOTTY", "ETXTBSY", "EFBIG", "ENOSPC", "ESPIPE", "EROFS", "EMLINK",
    /*  32 */ "EPIPE", "EDOM", "ERANGE", "EDEADLK", "ENAMETOOLONG", "ENOLCK", "ENOSYS", "ENOTEMPTY",
    /*  40 */ "ELOOP", {}, "ENOMSG", "EIDRM", "ECHRNG", "EL2NSYNC", "EL3HLT", "EL3RST",
    /*  48 */ "ELNRNG", "EUNATCH", "ENOCSI", "EL2HLT", "EBADE", "EBADR", "EXFULL", "ENOANO",
    /*  56 */ "EBADRQC", "EBADSLT", {}, "EBFONT", "ENOSTR", "ENODATA", "ETIME", "ENOSR",
    /*  64 */ "ENONET", "ENOPKG", "EREMOTE", "ENOLINK", "EADV", "ESRMNT", "ECOMM", "EPROTO",
    /*  72 */ "EMULTIHOP", "EDOTDOT", "EBADMSG", "EOVERFLOW", "ENOTUNIQ", "EBADFD", "EREMCHG", "ELIBACC",
    /*  80 */ "ELIBBAD", "ELIBSCN", "ELIBMAX", "ELIBEXEC", "EILSEQ", "ERESTART", "ESTRPIPE", "EUSERS",
    /*  88 */ "ENOTSOCK", "EDESTADDRREQ", "EMSGSIZE", "EPROTOTYPE", "ENOPROTOOPT", "EPROTONOSUPPORT", "ESOCKTNOSUPPORT", "EOPNOTSUPP",
    /*  96 */ "EPFNOSUPPORT", "EAFNOSUPPORT", "EADDRINUSE", "EADDRNOTAVAIL", "ENETDOWN", "ENETUNREACH", "ENETRESET", "ECONNABORTED",
    /* 104 */ "ECONNRESET", "ENOBUFS", "EISCONN", "ENOTCONN", "ESHUTDOWN", "ETOOMANYREFS", "ETIMEDOUT", "ECONNREFUSED",
    /* 112 */ "EHOSTDOWN", "EHOSTUNREACH", "EALREADY", "EINPROGRESS", "ESTALE", "EUCLEAN", "ENOTNAM", "ENAVAIL",
    /* 120 */ "EISNAM", "EREMOTEIO", "EDQUOT", "ENOMEDIUM", "EMEDIUMTYPE",
};
// clang-format on
constexpr int errnoNameCount = sizeof(errnoNames) / sizeof(errnoNames[0]);
// A code is its own index, so a lost or doubled entry would shift the names after it. Fifteen rows
// of 8 and a last row of 5 make 125.
static_assert(errnoNameCount == 125, "errno names run from 0 to 124");

// One of the library's own codes: its symbolic name and the description that appendText() uses.
struct LibraryCode {
    std::string_view name;
    const char* text;
};

// The general and name-service codes, 1010000 up.
constexpr LibraryCode generalCodes[] = {
    {"StatusNoStatusCode", "No status code"},
    {"StatusLineTooLong", "Line too long"},
    {"StatusBinRecordsSkipped", "Record(s) skipped due to unknown field"},
    {"StatusFileAlreadyOpen", "File already opened"},
    {"StatusEndOfFile", "End of file reached"},
    {"StatusDnsPacketTooShort", "Truncated DNS packet"},
    {"StatusDnsPacketMalformed", "Malformed DNS packet"},
    {"StatusDnsLabelTooLong", "DNS label too long"},
    {"StatusDnsNameTooManyJumps", "Too many jumps in domain name"},
    {"StatusDnsNameError", "No such domain name"},
    {"StatusDnsNoInformation", "No such records exist"},
    {"StatusDnsLoopDetected", "Mail routing loop detected"},
    {"StatusDnsNoNameServers", "No name servers configured"},
    {"StatusDnsQueryFailed", "Name resolution failed"},
    {"StatusDnsQueryPending", "Query pending"},
};
constexpr int generalCodeCount = sizeof(generalCodes) / sizeof(generalCodes[0]);
// The entries must run to the last consecutive constant: 1010000 + 15 - 1 = 1010014.
static_assert(StatusNoStatusCode + generalCodeCount - 1 == StatusDnsQueryPending);

// Held apart from the table because its code, 1020000, lies far beyond the consecutive ones.
constexpr LibraryCode accountingFormatCode = {"StatusAcctUnknownFormat", "Unrecognized accounting format"};

// Null for a code that is not the library's own. 1010004 gives index 4, StatusEndOfFile. The
// result points to constant static data, so nobody frees it.
const LibraryCode* libraryCode(int code) {
    if (code >= StatusNoStatusCode && code < StatusNoStatusCode + generalCodeCount)
        return &generalCodes[code - StatusNoStatusCode];
    if (code == StatusAcctUnknownFormat)
        return &accountingFormatCode;
    return nullptr;
}

// Empty for a code without a name.
std::string_view nameOf(int code) {
    // The unassigned values 41 and 58 pass this test and return the empty view stored for them.
    // Negative codes fail it and end without a name.
    if (code >= 0 && code < errnoNameCount)
        return errnoNames[code];
    const LibraryCode* own = libraryCode(code);
    return own ? own->name : std::string_view();
}

StringDsc descriptorOf(std::string_view name) {
    return StringDsc(name.data(), static_cast<int>(name.size()));
}

void appendText(String& s, int code) {
    // Answered before the system library is asked, which would describe 0 as "Success".
    if (code == StatusOk) {
        s.append("no error");
    } else if (const LibraryCode* own = libraryCode(code)) {
        s.append(own->text);
    } else {
        // strerror_r (GNU form) fills the buffer only when it has no static
        // text; either way the result is copied into s at once.
        char buffer[128];
        const char* text = strerror_r(code, buffer, sizeof buffer);
        s.append(text && *text ? text : "?");
    }
}

} // namespace

void FormatStatus(String& s, const Status& status, unsigned flags) {
    const int code = status.getCode();
    if (flags & FormatStatusName) {
        // ENOENT with both flags appends "ENOENT, No such file or directory"; 41 with the name
        // flag alone appends "0x00000029".
        if (std::string_view name = nameOf(code); !name.empty())
            s.append(descriptorOf(name));
        else
            s.append("0x").appendZeroPaddedHex32(static_cast<unsigned>(code));
        if (flags & FormatStatusText)
            s.append(", ");
    }
    if (flags & FormatStatusText)
        appendText(s, code);
    // The appends must leave s null-terminated, its length counting the characters before the
    // terminator.
    ASSERT(s[s.length] == '\0');
}

namespace {

// "0x" and the 8 upper-case hexadecimal digits of the code's 32-bit pattern, as
// String::appendZeroPaddedHex32 writes them, without going through sprintf.
String hexadecimalName(int code) {
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[10] = {'0', 'x'};
    auto pattern = static_cast<uint32_t>(code);
    // Fills from the last digit back, four bits at a time: 41 is 0x29, so '9' goes to text[9], '2'
    // to text[8] and '0' to the other six. The unsigned pattern makes -1 come out as 0xFFFFFFFF.
    for (int i = 9; i >= 2; i--, pattern >>= 4)
        text[i] = digits[pattern & 0xF];
    // The array has no terminator, so its size, 10, is passed as the length.
    return String(StringDsc(text, sizeof text));
}

} // namespace

// Must give the same text as FormatStatus() with FormatStatusName, whose hexadecimal fallback
// hexadecimalName() reproduces.
String Status::toString() const {
    std::string_view name = nameOf(_code);
    return name.empty() ? hexadecimalName(_code) : String(descriptorOf(name));
}

// IOException::getMessage() and RuntimeException::withStatus() both end their texts here, as in ",
// status = ENOENT".
void appendStatusSuffix(String& s, const Status& status) {
    s.append(", status = ");
    FormatStatus(s, status, FormatStatusName);
}
