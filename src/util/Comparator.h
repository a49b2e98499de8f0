// Comparator: the ordering a caller gives to LinkedList::sort.
//
// A comparator is an Object shared through Ptr<const Comparator>; compare() is const and
// must not change the objects it compares. Thread rule: as the comparator's implementer
// decides; the sort calls it from the sorting thread only.
#pragma once

#include "lang/Object.h"

class Comparator : public Object {
public:
    // Negative when a sorts before b, 0 when they sort alike, positive when a sorts after b.
    virtual int compare(Ptr<Object> a, Ptr<Object> b) const = 0;
};
