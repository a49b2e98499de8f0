#include "util/LinkedList.h"

void callEach(Ptr<Object> element, Ptr<const Comparator> comparator) {
    Ptr<LinkedList> list(new LinkedList());
    LinkedList::ListItem item(element);
    static_cast<void>(item.getNextItem());
    static_cast<void>(list->size());
    list->addFirst(element);
    list->addLast(element);
    Ptr<Object> first = list->getFirst();
    Ptr<Object> last = list->getLast();
    Ptr<Object> removedFirst = list->removeFirst();
    Ptr<Object> removedLast = list->removeLast();
    Ptr<Object> atIndex = list->get(0);
    static_cast<void>(list->contains(element) || list->remove(element));
    Ptr<LinkedList> copy = list->clone();
    list->addAll(copy);
    list->moveAll(copy);
    Ptr<Array<Ptr<Object>>> array = list->toArray();
    Ptr<ListIterator> iterator = list->iterator();
    Ptr<LinkedList::SimpleIterator> simple(new LinkedList::SimpleIterator(list));
    static_cast<void>(simple->hasNext());
    Ptr<Object> next = simple->next();
    simple->add(element);
    simple->set(element);
    simple->remove();
    list->sort(comparator);
    list->clear();
}
