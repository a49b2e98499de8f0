/*
 * Builds immutable text objects: the constructor copies the caller's bytes into a zero-terminated
 * heap block, and the destructor gives that block back. New hands out the shared object for empty
 * text once initializePool has stored one, and a fresh object otherwise. Equality and hash both
 * work on length and bytes, so equal texts hash alike.
 */
#include "lang/StringObject.h"

#include <cstring>

#include "lang/MemoryHeap.h"
#include "lang/StringHash.h"
#include "lang/Throwable.h"

StringObject* StringObject::_emptyString = nullptr;

namespace {

// A zero-terminated copy of text in a block of its own.
const char* copyText(const StringDsc& text) {
    // Tested before the size is computed: a length of -1 would ask for a block of 0 bytes and then
    // copy a huge count.
    if (text.length < 0)
        throw StringIndexOutOfBoundsException();
    char* block = static_cast<char*>(MemoryHeap::allocate(static_cast<size_t>(text.length) + 1));
    memcpy(block, text.pointer, text.length);
    block[text.length] = 0;
    return block;
}

} // namespace

StringObject::StringObject(const StringDsc& text) : CString(copyText(text), text.length) {}

StringObject::~StringObject() {
    MemoryHeap::free(const_cast<char*>(pointer));
}

int StringObject::hashCode() const {
    return static_cast<int>(StringHash::hash(pointer, static_cast<size_t>(length)));
}

bool StringObject::equals(const Ptr<Object>& other) const {
    const auto* text = dynamic_cast<const StringObject*>(other.get());
    if (text == nullptr)
        return other.get() == this;
    return text->length == length && memcmp(text->pointer, pointer, length) == 0;
}

Ptr<StringObject> StringObject::New(const StringDsc& text) {
    if (text.length == 0 && _emptyString != nullptr)
        return Ptr<StringObject>(_emptyString);
    return Ptr<StringObject>(new StringObject(text));
}

void StringObject::initializePool() {
    if (_emptyString != nullptr)
        return;
    StringObject* empty = new StringObject(StringDsc());
    // The pool's own reference: the count never falls to 0, so the object is never deleted.
    empty->incReference();
    _emptyString = empty;
}
