// Runnable: an Object that can be run, the base of Thread and of queued work.
//
// Ownership and threads follow Object: hand a Runnable to a Ptr at once; what run() may touch
// concurrently is the subclass's business.
#pragma once

#include "lang/Object.h"

class Runnable : public Object {
public:
    // Does the work; exceptions leave to the caller.
    virtual void run() = 0;
};
