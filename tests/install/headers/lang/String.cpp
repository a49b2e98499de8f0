#include "lang/String.h"

// stringWithContentOfFile takes a Ptr<File>, which only io/File.h can make: its call is with
// that header's.
void callEach(const StringDsc& text, const wchar_t* wide, const void* memory) {
    const StringDsc empty;
    const StringDsc piece("abc", 3);
    static_cast<void>(text.trim());
    static_cast<void>(text.isAscii());
    static_cast<void>(text.startsWith(piece) || text.startsWithIgnoreCase(piece));
    static_cast<void>(text.endsWith(piece) || text.endsWithIgnoreCase(piece));
    static_cast<void>(text.equalsIgnoreCase("abc"));
    static_cast<void>(text.indexOf(piece) + text.indexOf(piece, 1));
    static_cast<void>(text.indexOfIgnoreCase(piece) + text.indexOfIgnoreCase('a', 1));
    static_cast<void>(text.firstIndexOf(0, 'a', 'b') + text.firstIndexOf(0, 'a', 'b', 'c'));
    static_cast<void>(text[0]);
    static_cast<void>(text.isWellFormedUtf8());
    static_cast<void>(text == piece || text == "abc" || (text <=> piece) < 0);
    const CString none;
    const CString word("word");
    const CString counted("word", 4);
    String s;
    String copy(text);
    String other(copy);
    String fromText("text");
    String moved(static_cast<String&&>(other));
    s = text;
    s = copy;
    s = "text";
    s = static_cast<String&&>(moved);
    static_cast<void>(s.wpointer());
    static_cast<void>(String::noOverlap(s.pointer, 1, copy.pointer, 1));
    s.append(text).append("x").append('x').append(wide).append(1).append(1u).append(1LL).append(1ULL);
    s.appendHex(1).appendHexLc(1).appendZeroPaddedHex32(1).appendZeroPaddedHex64(1).appendHexByte(1);
    s.appendPl(3, word, "file", "files");
    s.NeedMore(8).SetLength(0).Pad(4, ' ', 0).Delete(1, 0).Insert(piece, 0).Replace(1, 0, piece);
    s.replace(0, 1, piece).delet(0, 1).insert(0, piece);
    static_cast<void>(String::formattingWidth(text));
    s.appendPadded(text, 10, ' ').appendPadded(word, -10, ' ').appendScrubbedUtf8(text, '?');
    const String lower = s.toLowerCase();
    const String upper = s.toUpperCase();
    const String first = s.ucfirst();
    const String dump = String::dumpMemory(memory, 16);
    const String textDump = String::dumpMemory(text);
}
