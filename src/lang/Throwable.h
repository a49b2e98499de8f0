// Throwable: the root of the library's exception tree, and the tree itself.
//
// Exceptions are thrown by value and caught by const reference; every class
// derives from std::exception, whose what() gives toString(), which gives
// getMessage(). An exception owns copies of its texts and nothing else.
// Exceptions are thread-confined: what() fills a cache and must not run on
// one object in two threads at once.
#pragma once

#include "lang/String.h"
#include "lib/status.h"

#include <exception>

class Throwable : public std::exception {
public:
    Throwable(const StringDsc& message);
    Throwable(const Throwable& other);
    Throwable(Throwable&& other) noexcept;
    Throwable& operator=(const Throwable& other);
    ~Throwable() override;

    // The characters of toString(), valid until the next what() on this object
    // or its destruction. If building the text throws, std::exception's text.
    const char* what() const noexcept override;
    // A copy of the message given at construction; empty when there was none.
    virtual String getMessage() const;
    // getMessage(), through the virtual call.
    virtual String toString() const;

protected:
    // An exception without a message, for classes that compose their own text.
    Throwable() noexcept;
    // The message given at construction, without a copy; empty when none.
    StringDsc messageText() const noexcept;

private:
    mutable String* _whatText; // Keeps what()'s text alive; null until needed.
    String* _message;          // Null when made without a message.
};

// Conditions a caller is expected to handle.
class Exception : public Throwable {
public:
    Exception(const StringDsc& message) : Throwable(message) {}

protected:
    Exception() noexcept = default;
};

// Misuse and internal failures.
class RuntimeException : public Exception {
public:
    RuntimeException(const CString& message);

    // A RuntimeException whose message is text + ", status = " + the status's
    // symbolic name; callers throw the result.
    static RuntimeException withStatus(const CString& text, Status status);

protected:
    // For subclasses that answer with a text of their own and must not touch
    // the heap (Mutex::MutexRuntimeException).
    RuntimeException() noexcept = default;
};

class IndexOutOfBoundsException : public RuntimeException {
public:
    IndexOutOfBoundsException(); // "Index out of bounds"
    IndexOutOfBoundsException(const CString& message) : RuntimeException(message) {}
};

class StringIndexOutOfBoundsException : public IndexOutOfBoundsException {
public:
    StringIndexOutOfBoundsException(); // "String index out of bounds"
};

// Carries the array's length and the offending index.
class ArrayIndexOutOfBoundsException : public IndexOutOfBoundsException {
public:
    ArrayIndexOutOfBoundsException(int length, int index); // "Array index out of bounds"

    int getLength() const { return _length; }
    int getIndex() const { return _index; }

private:
    int _length;
    int _index;
};

class IllegalArgumentException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

class IllegalStateException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

class IllegalMonitorStateException : public RuntimeException {
public:
    IllegalMonitorStateException(); // "Monitor not owned by this thread"
    using RuntimeException::RuntimeException;
};

class NoSuchElementException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

class UnsupportedOperationException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// Every parse failure; whoever knows what was parsed rewords it with context.
class ParseException : public Exception {
public:
    ParseException(const StringDsc& message) : Exception(message) {}
    ParseException(const CString& message);
};

class InvalidFileNameException : public ParseException {
public:
    using ParseException::ParseException;
};

class InterruptedException : public Exception {
public:
    InterruptedException(); // "InterruptedException"
    using Exception::Exception;
};

class Utf8Exception : public Exception {
public:
    Utf8Exception(const char* message);
};

// Broken internal invariants; nothing recovers from them.
class Error : public Throwable {
public:
    Error(const StringDsc& message) : Throwable(message) {}

protected:
    Error() noexcept = default;
};

// A failed check: the condition text (`cond' false, maybe with "; " details),
// the source file without extension and the line. The file text is not copied.
class AssertionError : public Error {
public:
    AssertionError(const char* condition, const char* file, int line);
    AssertionError(const StringDsc& condition, const char* file, int line);
    AssertionError(const AssertionError& other);
    AssertionError& operator=(const AssertionError& other);
    ~AssertionError() override;

    // condition + " at " + file + ":" + line.
    String getMessage() const override;

    const String& getCondition() const { return *_condition; }
    const char* getFile() const { return _file; }
    int getLine() const { return _line; }

private:
    String* _condition;
    const char* _file;
    int _line;
};
