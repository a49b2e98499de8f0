#include "lang/Ptr.h"

// Ptr asks of its target only the two counting calls, which Object supplies elsewhere.
struct Counted {
    virtual ~Counted();
    void incReference() const;
    void decReference() const;
};
struct Derived : Counted {};

void callEach(Counted* target, Derived* derived) {
    Ptr<Counted> empty;
    Ptr<Counted> none(nullptr);
    Ptr<Counted> counted(target);
    Ptr<Counted> copy(counted);
    Ptr<Counted> moved(std::move(copy));
    Ptr<Derived> derivedPtr(derived);
    Ptr<Counted> up(derivedPtr);
    Ptr<Counted> upMoved{Ptr<Derived>(derived)};
    Ptr<Derived> down(counted);
    counted.assign(target);
    copy = counted;
    copy = std::move(moved);
    copy = target;
    copy = nullptr;
    static_cast<void>(counted.get());
    static_cast<void>(counted.operator->());
    static_cast<void>(*counted);
    static_cast<void>(static_cast<bool>(counted));
    static_cast<void>(counted.isNull());
    static_cast<void>(counted == up);
    static_cast<void>(counted == nullptr);
    static_cast<void>(counted == target);
}
