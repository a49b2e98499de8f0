#include "util/DList.h"

void callEach(Item& first, Item& second) {
    Item item;
    Item copy(item);
    copy = item;
    static_cast<void>(item.getPrevious() == item.getNext());
    item.prefetchLinks();
    DList list;
    DList other;
    list.linkAfter(nullptr, &first);
    list.linkBefore(&first, &second);
    static_cast<void>(list.isItemInList(&first));
    static_cast<void>(list.getHead() == list.getTail());
    static_cast<void>(list.getCount());
    list.unlink(&second);
    other.appendFrom(list);
}
