#include "lang/StringObject.h"

#include <cstdint>
#include <cstring>

#include "lang/MemoryHeap.h"
#include "lang/Throwable.h"

StringObject* StringObject::_emptyString = nullptr;

namespace {

// A zero-terminated copy of text in a block of its own.
const char* copyText(const StringDsc& text) {
    if (text.length < 0)
        throw StringIndexOutOfBoundsException();
    char* block = static_cast<char*>(MemoryHeap::allocate(static_cast<size_t>(text.length) + 1));
    memcpy(block, text.pointer, text.length);
    block[text.length] = 0;
    return block;
}

// The byte as a signed 8-bit value, carried in 32 bits with wrap-around.
uint32_t signedByte(char c) {
    return static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
}

} // namespace

StringObject::StringObject(const StringDsc& text) : CString(copyText(text), text.length) {}

StringObject::~StringObject() {
    MemoryHeap::free(const_cast<char*>(pointer));
}

int StringObject::hashCode() const {
    // Unsigned arithmetic gives the wrap-around without overflowing a signed int. Eight bytes at a
    // time, hash * 5^8 plus their own weighted sum, is the same value modulo 2^32 with a shorter
    // chain of dependent multiplications.
    uint32_t hash = 0;
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        const char* p = pointer + i;
        const uint32_t high =
            signedByte(p[0]) * 125u + signedByte(p[1]) * 25u + signedByte(p[2]) * 5u + signedByte(p[3]);
        const uint32_t low =
            signedByte(p[4]) * 125u + signedByte(p[5]) * 25u + signedByte(p[6]) * 5u + signedByte(p[7]);
        hash = hash * 390625u + high * 625u + low;
    }
    for (; i < length; i++)
        hash = hash * 5 + signedByte(pointer[i]);
    return static_cast<int>(hash);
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
