/*
 * Builds, copies and reports the library's exceptions. A Throwable owns its message and, once
 * what() has run, a cached text; copying duplicates the message but not the cache. what() calls
 * toString(), which calls getMessage(), both virtual, so a class that overrides getMessage()
 * changes the text of all three. AssertionError does so, composing its text from condition, file
 * and line instead of a stored message.
 */
#include "lang/Throwable.h"

#include "lang/String.h"

#include <utility>

namespace {

String* copyOf(const String* text) {
    return text ? new String(*text) : nullptr;
}

} // namespace

Throwable::Throwable() noexcept : _whatText(nullptr), _message(nullptr) {}

Throwable::Throwable(const StringDsc& message) : _whatText(nullptr), _message(new String(message)) {}

Throwable::Throwable(const Throwable& other)
    : std::exception(other), _whatText(nullptr), _message(copyOf(other._message)) {}

// Takes both texts over and leaves other with null pointers, so its destructor frees nothing and
// its message reads as empty.
Throwable::Throwable(Throwable&& other) noexcept
    : std::exception(other), _whatText(std::exchange(other._whatText, nullptr)),
      _message(std::exchange(other._message, nullptr)) {}

Throwable& Throwable::operator=(const Throwable& other) {
    if (this != &other) {
        // Copied before the old message is deleted: if the allocation throws, this exception keeps
        // its text. _whatText may stay as it is, since what() rewrites it on each call.
        String* message = copyOf(other._message);
        delete _message;
        _message = message;
    }
    return *this;
}

Throwable::~Throwable() {
    delete _whatText;
    delete _message;
}

const char* Throwable::what() const noexcept {
    // An exception leaving a noexcept function ends the program, so a failed allocation is caught
    // and answered with the base class's text.
    try {
        if (!_whatText)
            _whatText = new String();
        *_whatText = toString();
        return _whatText->pointer;
    } catch (...) {
        return std::exception::what();
    }
}

StringDsc Throwable::messageText() const noexcept {
    return _message ? StringDsc(*_message) : StringDsc();
}

String Throwable::getMessage() const {
    return String(messageText());
}

String Throwable::toString() const {
    return getMessage();
}

RuntimeException::RuntimeException(const CString& message) : Exception(message) {}

IndexOutOfBoundsException::IndexOutOfBoundsException() : RuntimeException("Index out of bounds") {}

StringIndexOutOfBoundsException::StringIndexOutOfBoundsException()
    : IndexOutOfBoundsException("String index out of bounds") {}

ArrayIndexOutOfBoundsException::ArrayIndexOutOfBoundsException(int length, int index)
    : IndexOutOfBoundsException("Array index out of bounds"), _length(length), _index(index) {}

IllegalMonitorStateException::IllegalMonitorStateException()
    : RuntimeException("Monitor not owned by this thread") {}

ParseException::ParseException(const CString& message) : Exception(message) {}

InterruptedException::InterruptedException() : Exception(CString("InterruptedException")) {}

Utf8Exception::Utf8Exception(const char* message) : Exception(CString(message)) {}

AssertionError::AssertionError(const char* condition, const char* file, int line)
    : _condition(new String(CString(condition))), _file(file), _line(line) {}

AssertionError::AssertionError(const StringDsc& condition, const char* file, int line)
    : _condition(new String(condition)), _file(file), _line(line) {}

// Copies the condition itself, so each object deletes its own. Declaring this constructor also
// suppresses the implicit move, so moving an AssertionError copies it and leaves the source's
// _condition in place.
AssertionError::AssertionError(const AssertionError& other)
    : Error(other), _condition(new String(*other._condition)), _file(other._file), _line(other._line) {}

AssertionError& AssertionError::operator=(const AssertionError& other) {
    if (this != &other) {
        Error::operator=(other);
        *_condition = *other._condition;
        _file = other._file;
        _line = other._line;
    }
    return *this;
}

AssertionError::~AssertionError() {
    delete _condition;
}

String AssertionError::getMessage() const {
    String text;
    if (_condition)
        text.append(*_condition);
    text.append(" at ").append(_file).append(":").append(_line);
    return text;
}
