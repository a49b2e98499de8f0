// Array: a fixed-length, bounds-checked array that is itself an Object.
//
// The array owns its elements (for Array<Ptr<Object>>, one reference each); they start
// value-initialised (null Ptrs) and are destroyed from the last to the first. Not
// synchronised: one thread at a time, or under the array's monitor.
#pragma once

#include <memory>
#include <new>

#include "lang/Object.h"

// The exceptions of Array, thrown out of line so that this header stays light.
[[noreturn]] void throwNegativeSizeArray();
[[noreturn]] void throwArrayIndexOutOfBounds(int length, int index);

template <typename T> class Array : public Object {
public:
    // IllegalArgumentException "Negative size array" when length is negative.
    explicit Array(int length) : _length(length), _elements(allocate(length)) {}
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() override {
        for (int i = _length; i-- > 0;)
            std::destroy_at(_elements + i);
        ::operator delete(_elements);
    }

    int length() const { return _length; }

    // ArrayIndexOutOfBoundsException "Array index out of bounds", carrying the length and the
    // index, when index is outside 0 ... length - 1.
    T& operator[](int index) {
        check(index);
        return _elements[index];
    }
    const T& operator[](int index) const {
        check(index);
        return _elements[index];
    }

private:
    static T* allocate(int length) {
        if (length < 0)
            throwNegativeSizeArray();
        T* elements = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(length)));
        try {
            std::uninitialized_value_construct_n(elements, length);
        } catch (...) {
            ::operator delete(elements);
            throw;
        }
        return elements;
    }

    void check(int index) const {
        if (static_cast<unsigned>(index) >= static_cast<unsigned>(_length))
            throwArrayIndexOutOfBounds(_length, index);
    }

    int _length;
    T* _elements;
};
