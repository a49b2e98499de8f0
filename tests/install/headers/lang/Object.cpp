#include "lang/Object.h"

void callEach() {
    Ptr<Object> object(new Object());
    Object copy(*object);
    copy = *object;
    object->incReference();
    object->decReference();
    static_cast<void>(object->hashCode());
    static_cast<void>(object->equals(object));
    const String name = object->getClassName();
    Ptr<Object> holder = object->getWeakPtrHolder();
    Ptr<Object> same = Object::getPtr(holder);
    Ptr<Object::WeakPtrHolder> weak(new Object::WeakPtrHolder(nullptr));
}
