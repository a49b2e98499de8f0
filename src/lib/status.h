// Status: the library's error code, an errno value or one of the library's
// own codes from 1010000 up; 0 is success.
//
// A Status is a plain 32-bit value, copied freely. Its text form in messages
// is the symbolic name ("ENOENT", "StatusEndOfFile", or "0x" and 8 hex digits
// for a code without one). The tables are constant: any thread may use them.
#pragma once

#include "lang/String.h"

inline constexpr int StatusOk = 0;
inline constexpr int StatusNoStatusCode = 1010000;
inline constexpr int StatusLineTooLong = 1010001;
inline constexpr int StatusBinRecordsSkipped = 1010002;
inline constexpr int StatusFileAlreadyOpen = 1010003;
inline constexpr int StatusEndOfFile = 1010004;
inline constexpr int StatusDnsPacketTooShort = 1010005;
inline constexpr int StatusDnsPacketMalformed = 1010006;
inline constexpr int StatusDnsLabelTooLong = 1010007;
inline constexpr int StatusDnsNameTooManyJumps = 1010008;
inline constexpr int StatusDnsNameError = 1010009;
inline constexpr int StatusDnsNoInformation = 1010010;
inline constexpr int StatusDnsLoopDetected = 1010011;
inline constexpr int StatusDnsNoNameServers = 1010012;
inline constexpr int StatusDnsQueryFailed = 1010013;
inline constexpr int StatusDnsQueryPending = 1010014;
inline constexpr int StatusAcctUnknownFormat = 1020000;

// Flags of FormatStatus: the symbolic name, the descriptive text, or both.
inline constexpr unsigned FormatStatusName = 1;
inline constexpr unsigned FormatStatusText = 2;

class Status {
public:
    constexpr Status(int code = StatusOk) noexcept : _code(code) {}

    constexpr int getCode() const noexcept { return _code; }
    constexpr bool isOk() const noexcept { return _code == StatusOk; }
    friend constexpr bool operator==(Status a, Status b) noexcept { return a._code == b._code; }

    // The symbolic name alone: FormatStatus with FormatStatusName.
    String toString() const;

private:
    int _code;
};

// Appends to s the name (flag 1), the descriptive text (flag 2), or both
// separated by ", "; nothing with neither. Never throws for any code; an
// unknown one is named in hexadecimal and described by strerror or "?".
void FormatStatus(String& s, const Status& status, unsigned flags);

// Appends ", status = " and the status's name: the one place that words the
// status of a failed call in a message.
void appendStatusSuffix(String& s, const Status& status);
