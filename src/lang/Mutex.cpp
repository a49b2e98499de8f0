#include "lang/Mutex.h"

#include <cerrno>

#include "lang/Assert.h"
#include "lang/String.h"
#include "lang/TerminationHandler.h"

namespace {

// Appends text to the buffer at *length, keeping room for the terminating zero.
void appendBounded(char* buffer, int capacity, int* length, const char* text) {
    while (*text != '\0' && *length < capacity - 1)
        buffer[(*length)++] = *text++;
    buffer[*length] = '\0';
}

// Appends value in decimal; the digits are made from the unsigned magnitude, so INT_MIN works too.
void appendDecimal(char* buffer, int capacity, int* length, int value) {
    char digits[12];
    int count = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[count++] = '-';
    char reversed[13];
    for (int i = 0; i < count; i++)
        reversed[i] = digits[count - 1 - i];
    reversed[count] = '\0';
    appendBounded(buffer, capacity, length, reversed);
}

// A failed pthread call leaves its error in errno too. A successful one leaves errno alone, so
// that taking a lock never clobbers the error of the caller's previous call.
int recordError(int result) {
    if (result != 0)
        errno = result;
    return result;
}

} // namespace

Mutex::MutexRuntimeException::MutexRuntimeException(const char* text, Status status) : RuntimeException() {
    int length = 0;
    _text[0] = '\0';
    appendBounded(_text, sizeof _text, &length, "Mutex error: ");
    appendBounded(_text, sizeof _text, &length, text);
    appendBounded(_text, sizeof _text, &length, ", status = ");
    appendDecimal(_text, sizeof _text, &length, status.getCode());
}

const char* Mutex::MutexRuntimeException::what() const noexcept {
    return _text;
}

String Mutex::MutexRuntimeException::getMessage() const {
    return String(CString(_text));
}

String Mutex::MutexRuntimeException::toString() const {
    return getMessage();
}

Mutex::Mutex() : _lockCount(0) {
    pthread_mutexattr_t attributes;
    if (int result = pthread_mutexattr_init(&attributes))
        fail("mutex attributes initialization failure", result);
    if (int result = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE)) {
        pthread_mutexattr_destroy(&attributes);
        fail("mutex attributes settype failure", result);
    }
    if (int result = pthread_mutex_init(&_mutex, &attributes)) {
        pthread_mutexattr_destroy(&attributes);
        fail("mutex initialization failure", result);
    }
    if (int result = pthread_mutexattr_destroy(&attributes)) {
        pthread_mutex_destroy(&_mutex);
        fail("mutex attributes destruction failure", result);
    }
}

Mutex::~Mutex() {
    int result = recordError(pthread_mutex_destroy(&_mutex));
    if (result != 0 && !(result == EBUSY && _lockCount == 0))
        die(MutexRuntimeException("mutex destroy failure", result));
}

bool Mutex::tryLock() const {
    int result = recordError(pthread_mutex_trylock(&_mutex));
    if (result == EBUSY)
        return false;
    if (result != 0)
        fail("mutex tryLock failure", result);
    _lockCount++;
    return true;
}

void Mutex::fail(const char* operation, int result) {
    recordError(result);
    throw MutexRuntimeException(operation, result);
}

// The check below reports itself as src/lang/Mutex:270: reports of a bad unlock are
// matched on that place.
void Mutex::refuseUnlock() const {
    ASSERT_AT(270, _lockCount > 0, "_lockCount=%d", _lockCount);
    // Reached only with the count at 0 or below, so the check above has thrown.
    __builtin_unreachable();
}
