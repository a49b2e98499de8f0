/*
 * Turns a refused conversion into an IllegalArgumentException.
 */
#include "lang/FormatConversion.h"

#include "lang/String.h"
#include "lang/Throwable.h"

void FormatConversion::refuse() const {
    if (character == 'Z')
        throw IllegalArgumentException(CString("Format %Z no longer supported"));
    String message;
    message.append("Format %");
    // For "%5" character is 0, so the message reads "Format % not supported".
    if (character)
        message.append(StringDsc(&character, 1));
    message.append(" not supported");
    throw IllegalArgumentException(message);
}
