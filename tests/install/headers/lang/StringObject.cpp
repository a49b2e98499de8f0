#include "lang/StringObject.h"

void callEach(const StringDsc& text) {
    Ptr<StringObject> object(new StringObject(text));
    static_cast<void>(object->hashCode());
    static_cast<void>(object->equals(object));
    Ptr<StringObject> made = StringObject::New(text);
    StringObject::initializePool();
    static_cast<void>(StringObject::_emptyString);
}
