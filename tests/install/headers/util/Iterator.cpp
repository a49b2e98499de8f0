#include "util/Iterator.h"

void callEach(Iterator<Ptr<Object>>& iterator, ListIterator& list, Ptr<Object> element) {
    static_cast<void>(iterator.hasNext());
    Ptr<Object> next = iterator.next();
    iterator.remove();
    list.add(element);
    list.set(element);
    if (!list.hasNext())
        throwRemoveUnsupported();
}
