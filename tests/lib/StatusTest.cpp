/*
 * Checks the translation of numeric status codes into symbolic names and readable text. Codes come
 * from two sources: the errno values of Linux and the program's own values, which start at 1010000
 * and 1020000. Names are compared with a fixed table, with glibc, and between the two routes that
 * produce them, Status::toString and FormatStatus. The last tests cover the suffix used in
 * exception messages and the comparison of Status objects.
 */
#include "lib/status.h"

#include "lang/String.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string text(const String& s) {
    return std::string(s.pointer, s.length);
}

// The string starts with "<" so that the results also prove FormatStatus appends to existing
// content and does not replace it. Expected texts therefore begin with "<", even when nothing is
// added.
std::string formatted(int code, unsigned flags) {
    String s;
    s.append("<");
    FormatStatus(s, code, flags);
    return text(s);
}

TEST(StatusTest, SymbolicNames) {
    // Plain numbers beside errno macros pin the numeric values as well as the names. Where two
    // macros share a value, one name wins: EWOULDBLOCK prints as EAGAIN and EDEADLOCK as EDEADLK.
    // Gaps such as 41 and 58, and the neighbours of the program's own ranges, such as 1009999 and
    // 1010015, must fall back to hexadecimal.
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "StatusOk"},
        {EPERM, "EPERM"},
        {2, "ENOENT"},
        {11, "EAGAIN"},
        {EWOULDBLOCK, "EAGAIN"},
        {35, "EDEADLK"},
        {EDEADLOCK, "EDEADLK"},
        {40, "ELOOP"},
        {42, "ENOMSG"},
        {57, "EBADSLT"},
        {59, "EBFONT"},
        {95, "EOPNOTSUPP"},
        {ENOTSUP, "EOPNOTSUPP"},
        {110, "ETIMEDOUT"},
        {111, "ECONNREFUSED"},
        {124, "EMEDIUMTYPE"},
        {41, "0x00000029"},
        {58, "0x0000003A"},
        {125, "0x0000007D"},
        {200, "0x000000C8"},
        {-1, "0xFFFFFFFF"},
        {1009999, "0x000F694F"},
        {1010000, "StatusNoStatusCode"},
        {1010001, "StatusLineTooLong"},
        {1010002, "StatusBinRecordsSkipped"},
        {1010003, "StatusFileAlreadyOpen"},
        {1010004, "StatusEndOfFile"},
        {1010005, "StatusDnsPacketTooShort"},
        {1010006, "StatusDnsPacketMalformed"},
        {1010007, "StatusDnsLabelTooLong"},
        {1010008, "StatusDnsNameTooManyJumps"},
        {1010009, "StatusDnsNameError"},
        {1010010, "StatusDnsNoInformation"},
        {1010011, "StatusDnsLoopDetected"},
        {1010012, "StatusDnsNoNameServers"},
        {1010013, "StatusDnsQueryFailed"},
        {1010014, "StatusDnsQueryPending"},
        {1010015, "0x000F695F"},
        {1020000, "StatusAcctUnknownFormat"},
        {1020001, "0x000F9061"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(text(Status(row.code).toString()), row.name);
    }
}

// Every name from 1 to 124 is glibc's name for the value; the two values
// glibc leaves unnamed are shown in hexadecimal.
TEST(StatusTest, NamesMatchTheSystemLibrary) {
    for (int code = 1; code <= 124; ++code) {
        SCOPED_TRACE(code);
        // The function returns null for a value it does not know, which selects the hexadecimal
        // text below.
        const char* systemName = strerrorname_np(code);
        char hexadecimal[16];
        snprintf(hexadecimal, sizeof hexadecimal, "0x%08X", code);
        EXPECT_EQ(text(Status(code).toString()), systemName ? systemName : hexadecimal);
    }
}

// toString builds the name on its own path; it must give exactly what FormatStatus gives with
// the name flag, over every range of codes and their edges.
TEST(StatusTest, ToStringIsFormatStatusWithTheNameFlag) {
    // The ranges cross each edge where naming starts or stops: zero and 124, 1010000 to 1010014,
    // and the single code 1020000. Both ends of int are included because extreme values are where
    // index arithmetic could overflow.
    const struct {
        int first, last;
    } ranges[] = {
        {INT_MIN, INT_MIN + 2}, {-3, 130}, {1009998, 1010016}, {1019998, 1020002}, {INT_MAX - 2, INT_MAX},
    };
    // The counter is wider than int because one range ends at INT_MAX. An int counter would
    // overflow on its last increment, and the condition could never become false.
    for (const auto& range : ranges)
        for (long long code = range.first; code <= range.last; ++code) {
            SCOPED_TRACE(code);
            // substr(1) drops the "<" that formatted puts in front.
            EXPECT_EQ(text(Status(static_cast<int>(code)).toString()),
                      formatted(static_cast<int>(code), 1).substr(1));
        }
}

TEST(StatusTest, FormatStatusFlags) {
    // strerror may reuse its buffer on a later call, so the text is copied at once. It is asked
    // for at run time because its wording belongs to the system library.
    const std::string enoentText = strerror(2);
    // Flag bit 1 selects the name and bit 2 the description; with both, ", " separates them. Code
    // 1010001 with flags 3 gives "StatusLineTooLong, Line too long". With flags 0 nothing is
    // appended, whatever the code.
    const struct {
        int code;
        unsigned flags;
        std::string expected;
    } cases[] = {
        {2, 3, "<ENOENT, " + enoentText},
        {2, 1, "<ENOENT"},
        {2, 2, "<" + enoentText},
        {2, 0, "<"},
        {1010001, 2, "<Line too long"},
        {1010001, 3, "<StatusLineTooLong, Line too long"},
        {1010000, 2, "<No status code"},
        {1010002, 2, "<Record(s) skipped due to unknown field"},
        {1010003, 2, "<File already opened"},
        {1010004, 3, "<StatusEndOfFile, End of file reached"},
        {1010005, 2, "<Truncated DNS packet"},
        {1010006, 2, "<Malformed DNS packet"},
        {1010007, 2, "<DNS label too long"},
        {1010008, 2, "<Too many jumps in domain name"},
        {1010009, 2, "<No such domain name"},
        {1010010, 2, "<No such records exist"},
        {1010011, 2, "<Mail routing loop detected"},
        {1010012, 2, "<No name servers configured"},
        {1010013, 2, "<Name resolution failed"},
        {1010014, 3, "<StatusDnsQueryPending, Query pending"},
        {1020000, 2, "<Unrecognized accounting format"},
        {0, 2, "<no error"},
        {0, 3, "<StatusOk, no error"},
        {41, 3, "<0x00000029, " + std::string(strerror(41))},
        {-5, 0, "<"},
    };
    for (const auto& row : cases) {
        // Several rows share a code, so the trace needs the flags too to identify the failing one.
        SCOPED_TRACE(testing::Message() << row.code << " flags " << row.flags);
        EXPECT_EQ(formatted(row.code, row.flags), row.expected);
    }
}

TEST(StatusTest, StatusSuffix) {
    String s;
    s.append("error forking");
    appendStatusSuffix(s, 11);
    EXPECT_EQ(text(s), "error forking, status = EAGAIN");
}

TEST(StatusTest, ComparesByCode) {
    // The inner assignment runs first and yields 11, from which the Status is built. This keeps
    // the conversion from a plain int implicit, as an assignment from errno needs.
    const Status status = errno = EAGAIN;
    EXPECT_TRUE(status == EAGAIN);
    // EWOULDBLOCK equals EAGAIN on Linux, so one is added to get a different code, 12.
    EXPECT_FALSE(status == EWOULDBLOCK + 1);
    EXPECT_EQ(status.getCode(), 11);
    EXPECT_TRUE(Status().isOk());
    EXPECT_FALSE(Status(StatusEndOfFile).isOk());
}

} // namespace
