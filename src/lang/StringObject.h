// StringObject: an immutable text in a reference-counted Object, for the object collections.
//
// The object owns a zero-terminated copy of its text in a MemoryHeap block and never changes
// it, so it may be shared between threads like any Object. Create it with New (or new) and hand
// it to a Ptr at once. initializePool() is meant to run once, before any thread starts.
#pragma once

#include "lang/Object.h"
#include "lang/String.h"

class StringObject : public Object, public CString {
public:
    // Copies the text; StringIndexOutOfBoundsException for a negative length.
    explicit StringObject(const StringDsc& text);
    // The copy's text stays fixed: no copying and no assignment.
    StringObject(const StringObject&) = delete;
    StringObject& operator=(const StringObject&) = delete;
    ~StringObject() override;

    // hash = hash * 5 + byte over the bytes, each taken as signed, in 32 bits with wrap-around;
    // 0 for the empty text.
    int hashCode() const override;
    // For another string object: same length and bytes. For anything else, null included: true
    // only for this very object.
    bool equals(const Ptr<Object>& other) const override;

    // A new object holding a copy of text; the shared empty object for an empty text once
    // initializePool() has run.
    static Ptr<StringObject> New(const StringDsc& text);
    // Creates the shared empty object; later calls keep the one that exists.
    static void initializePool();

    // The shared empty object, holding one reference of its own; null until initializePool().
    static StringObject* _emptyString;
};
