// Ptr<T>: the counted reference to an Object (or a class derived from it, const or not).
//
// A non-null Ptr holds exactly one reference on its target; the last Ptr to let go deletes
// it. Conversions to a base class are implicit; conversions to a derived class check the
// dynamic type and throw std::bad_cast. One Ptr must not be changed by two threads at once;
// distinct Ptrs to one target may be copied and dropped by any threads concurrently. A Ptr is
// not async-signal-safe, as allocation is not: a signal handler must never copy or drop one.
#pragma once

#include <cstddef>
#include <type_traits>
#include <typeinfo>
#include <utility>

class Object;

// The two conversions between Ptrs: to a base class (implicit) and to a derived class (checked).
namespace PtrConversion {
template <class From, class To>
concept Up = std::is_convertible_v<From*, To*>;
template <class From, class To>
concept Down = !std::is_convertible_v<From*, To*> && std::is_base_of_v<From, To>;
} // namespace PtrConversion

template <class T> class Ptr {
public:
    using element_type = T;

    Ptr() noexcept : _target(nullptr) {}
    Ptr(std::nullptr_t) noexcept : _target(nullptr) {}

    // Takes a reference on target if it is not null.
    Ptr(T* target) : _target(target) {
        if (target != nullptr)
            target->incReference();
    }

    Ptr(const Ptr& other) : Ptr(other._target) {}

    Ptr(Ptr&& other) noexcept : _target(std::exchange(other._target, nullptr)) {}

    // From a Ptr to a derived class: implicit, takes its own reference.
    template <PtrConversion::Up<T> U> Ptr(const Ptr<U>& other) : Ptr(static_cast<T*>(other.get())) {}

    template <PtrConversion::Up<T> U>
    Ptr(Ptr<U>&& other) noexcept : _target(std::exchange(other._target, nullptr)) {}

    // From a Ptr to a base class: null gives null, a target of another dynamic type throws
    // std::bad_cast, anything else takes its own reference.
    template <PtrConversion::Down<T> U> Ptr(const Ptr<U>& other) : Ptr(checkedCast(other.get())) {}

    ~Ptr() {
        if (_target != nullptr)
            _target->decReference();
    }

    // Takes a reference on target before releasing the old one, so assigning a Ptr its own
    // target never deletes it.
    void assign(T* target) {
        if (target != nullptr)
            target->incReference();
        T* old = std::exchange(_target, target);
        if (old != nullptr)
            old->decReference();
    }

    Ptr& operator=(const Ptr& other) {
        assign(other._target);
        return *this;
    }

    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(_target, std::exchange(other._target, nullptr));
            if (old != nullptr)
                old->decReference();
        }
        return *this;
    }

    Ptr& operator=(T* target) {
        assign(target);
        return *this;
    }

    Ptr& operator=(std::nullptr_t) {
        assign(nullptr);
        return *this;
    }

    T* get() const noexcept { return _target; }
    T* operator->() const noexcept { return _target; }
    T& operator*() const noexcept { return *_target; }
    explicit operator bool() const noexcept { return _target != nullptr; }
    bool isNull() const noexcept { return _target == nullptr; }

    template <class U> bool operator==(const Ptr<U>& other) const noexcept { return _target == other.get(); }
    bool operator==(std::nullptr_t) const noexcept { return _target == nullptr; }
    bool operator==(const T* other) const noexcept { return _target == other; }

private:
    template <class U> friend class Ptr;
    friend class Object; // hands out a reference it has already counted when reviving an object

    struct AdoptReference {};
    Ptr(T* target, AdoptReference) noexcept : _target(target) {}

    template <class U> static T* checkedCast(U* target) {
        if (target == nullptr)
            return nullptr;
        T* converted = dynamic_cast<T*>(target);
        if (converted == nullptr)
            throw std::bad_cast();
        return converted;
    }

    T* _target;
};
