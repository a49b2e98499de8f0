/*
 * Calls StringParser with only its own header included, so this compiles only if that header
 * itself brings in what the calls need, among it String, Ptr and LinkedList. The casts to void
 * drop results that nothing here checks.
 */
#include "util/StringParser.h"

void callEach(const StringDsc& text, const CharSet& delimiters) {
    StringParser parser(text, 0);
    static_cast<void>(parser.getPosition() + parser.getLineNumber());
    static_cast<void>(parser.atEnd());
    parser.advance(1);
    static_cast<void>(parser.lookAhead());
    static_cast<void>(parser.skipChar('x'));
    parser.skipCommentAndWhiteSpace('#');
    static_cast<void>(parser.scanUnsigned() + parser.scanInt64() + parser.scanInt() + parser.scanSize());
    static_cast<void>(parser.scanBoolean());
    static_cast<void>(parser.scanTimeInterval() + parser.scanNeverOrTimeInterval() + StringParser::never);
    const String token = parser.scanToken(delimiters);
    Ptr<LinkedList> list = parser.scanList();
    static_cast<void>(StringParser::indexOfBare(text, 0, ','));
}
