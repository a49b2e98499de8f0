#include "lang/Object.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "lang/Assert.h"
#include "lang/String.h"

namespace {

struct FreeDemangled {
    void operator()(char* text) const { std::free(text); }
};

} // namespace

void Object::detachWeakPtrHolder() {
    WeakPtrHolder* holder = _weakPtrHolder.load(std::memory_order_acquire);
    // An object that dies without the count (a local or a member) must not leave its holder
    // pointing at it; after a release the pointer has already been cleared.
    {
        Monitor::Synchronizer lock(*holder);
        if (holder->_object == this)
            holder->_object = nullptr;
    }
    holder->decReference();
}

bool Object::incReferenceIfAlive() const {
    int count = _referenceCount.load(std::memory_order_relaxed);
    while (count > 0) {
        if (_referenceCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed))
            return true;
    }
    return false;
}

void Object::destroy() const {
    delete this;
}

// The count has reached 0 for good, since a revival only raises a count above 0; so this is the
// one thread that deletes. Clearing the holder's pointer under its mutex waits out any getPtr
// that is looking at this object, and keeps later ones from reaching it.
void Object::releaseLast(int previous) const {
    ASSERT(previous > 0, "this=0x%P, _referenceCount=%d", this, previous - 1);
    if (WeakPtrHolder* holder = _weakPtrHolder.load(std::memory_order_acquire)) {
        Monitor::Synchronizer lock(*holder);
        holder->_object = nullptr;
    }
    destroy();
}

int Object::hashCode() const {
    return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
}

bool Object::equals(const Ptr<Object>& other) const {
    return other.get() == this;
}

String Object::getClassName() const {
    const char* raw = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, FreeDemangled> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status));
    if (status == 0 && demangled != nullptr)
        return String(CString(demangled.get()));
    if (std::strncmp(raw, "class ", 6) == 0)
        raw += 6;
    return String(CString(raw));
}

Ptr<Object> Object::getWeakPtrHolder() {
    WeakPtrHolder* holder = _weakPtrHolder.load(std::memory_order_acquire);
    if (holder == nullptr) {
        WeakPtrHolder* created = new WeakPtrHolder(this);
        created->incReference(); // the reference this object owns
        if (_weakPtrHolder.compare_exchange_strong(holder, created, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
            holder = created;
        else
            delete created; // another thread installed the holder first; holder now points to it
    }
    return Ptr<Object>(holder);
}

Ptr<Object> Object::getPtr(Ptr<Object> holder) {
    if (holder == nullptr)
        return nullptr;
    Ptr<WeakPtrHolder> weak = holder;
    Monitor::Synchronizer lock(*weak);
    Object* object = weak->_object;
    if (object == nullptr || !object->incReferenceIfAlive())
        return nullptr;
    return Ptr<Object>(object, Ptr<Object>::AdoptReference());
}

Object::WeakPtrHolder::~WeakPtrHolder() = default;
