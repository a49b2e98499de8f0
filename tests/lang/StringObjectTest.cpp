/*
 * Checks that StringObject::New turns a descriptor into an independent, terminated copy, and that
 * hashing, equality and release behave on that copy. The helpers carry texts between std::string
 * and StringDsc by explicit length, so that zero bytes take part in the comparisons. The tests are
 * independent except for process-wide state: the last one needs the pool not yet set up when it
 * starts, and leaves it set up for whatever runs later in the same process.
 */
#include "lang/StringObject.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/MemoryHeap.h"
#include "lang/Throwable.h"

namespace {

// The descriptor only points at text, so the string must stay alive and unchanged while it is in
// use.
StringDsc descriptorOf(const std::string& text) {
    return StringDsc(text.data(), static_cast<int>(text.size()));
}

std::string textOf(const StringDsc& s) {
    return std::string(s.pointer, s.length);
}

TEST(StringObjectTest, HoldsAZeroTerminatedCopy) {
    std::string source("copy\0me", 7);
    Ptr<StringObject> object = StringObject::New(descriptorOf(source));
    // Same length, so the bytes are overwritten where they lie; an object that had merely kept the
    // pointer would now read as X's.
    source.assign("XXXXXXX");
    EXPECT_EQ(textOf(*object), std::string("copy\0me", 7));
    EXPECT_NE(object->pointer, source.data());
    EXPECT_EQ(object->pointer[object->length], 0);

    // Usable wherever a CString is taken.
    const CString& asCString = *object;
    EXPECT_TRUE(asCString == StringDsc("copy\0me", 7));
}

TEST(StringObjectTest, NegativeLengthIsRefused) {
    EXPECT_THROW(StringObject(StringDsc("abc", -1)), StringIndexOutOfBoundsException);
    EXPECT_THROW(StringObject::New(StringDsc("abc", -5)), StringIndexOutOfBoundsException);
}

// 203 bytes, (i * 37 + 11) mod 256 for i from 0: 25 blocks of eight and a tail of three.
std::string mixedBytes() {
    // 37 is odd, so the 203 values are all different, and from i = 4 (159) on many are negative as
    // signed chars.
    std::string bytes;
    for (int i = 0; i < 203; i++)
        bytes += static_cast<char>((i * 37 + 11) % 256);
    return bytes;
}

TEST(StringObjectTest, HashCode) {
    // Each byte counts as signed and the running value is multiplied by 5: \x80 a \0 b goes -128,
    // -543, -2715, -13477. That literal is split because the hex escape would otherwise swallow
    // the a as another digit.
    struct {
        std::string text;
        int hash;
    } rows[] = {
        {"", 0},
        {"a", 97},
        {"ab", 583},
        {"\xFF", -1},
        {"\xFF\xFF", -6},
        {std::string("\x80"
                     "a\0b",
                     4),
         -13477},
        {"hello, world", 2032161944},
        {"The quick brown fox", -376543533},
        {mixedBytes(), -1158175372},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("<" + row.text + ">");
        EXPECT_EQ(StringObject::New(descriptorOf(row.text))->hashCode(), row.hash);
        // Through the base class, as the collections call it.
        Ptr<Object> asObject = StringObject::New(descriptorOf(row.text));
        EXPECT_EQ(asObject->hashCode(), row.hash);
    }
}

TEST(StringObjectTest, EqualsComparesTextsOfStringObjects) {
    struct {
        std::string left;
        std::string right;
        bool equal;
    } rows[] = {
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"ab", "ab", true},
        {"ab", "aB", false},
        {"", "", true},
        {"", "a", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
        {std::string("a\0", 2), "a", false},
    };
    // Both directions are checked, since equality has to be symmetric. The last pair differs only
    // in a trailing zero byte, which a comparison stopping at the terminator would miss.
    for (const auto& row : rows) {
        SCOPED_TRACE("<" + row.left + "> and <" + row.right + ">");
        Ptr<StringObject> left = StringObject::New(descriptorOf(row.left));
        Ptr<Object> right = StringObject::New(descriptorOf(row.right));
        EXPECT_EQ(left->equals(right), row.equal);
        EXPECT_EQ(right->equals(left), row.equal);
    }
}

TEST(StringObjectTest, EqualsOtherwiseMeansIdentity) {
    Ptr<StringObject> text = StringObject::New(CString("text"));
    EXPECT_FALSE(text->equals(nullptr));
    EXPECT_TRUE(text->equals(text));
    Ptr<Object> plain = new Object();
    EXPECT_FALSE(text->equals(plain));
    EXPECT_FALSE(plain->equals(text));
}

TEST(StringObjectTest, ClassName) {
    EXPECT_EQ(StringObject::New(CString("x"))->getClassName(), "StringObject");
}

TEST(StringObjectTest, ReleaseReturnsAllMemory) {
    // Switched on before the first reading, so that both readings count alike; the inner scope
    // then drops both references before the second.
    MemoryHeap::enableUsageAccounting();
    const size_t before = MemoryHeap::getMemoryUsage();
    {
        Ptr<StringObject> object = StringObject::New(CString("a text of some length, to be freed"));
        Ptr<StringObject> empty = StringObject::New(StringDsc());
        EXPECT_GT(MemoryHeap::getMemoryUsage(), before);
    }
    EXPECT_EQ(MemoryHeap::getMemoryUsage(), before);
}

// The pool is process-wide and cannot be taken down again, so one case walks through both
// states in order.
TEST(StringObjectTest, EmptyTextsBeforeAndAfterThePool) {
    // Stops here if the pool was set up earlier in the process, as the checks below for separate
    // empty objects could not hold then.
    ASSERT_EQ(StringObject::_emptyString, nullptr);
    Ptr<StringObject> first = StringObject::New(StringDsc());
    Ptr<StringObject> second = StringObject::New(CString(""));
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->equals(second));
    EXPECT_EQ(first->length, 0);
    EXPECT_EQ(first->pointer[0], 0);

    StringObject::initializePool();
    StringObject* shared = StringObject::_emptyString;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->length, 0);
    EXPECT_NE(first, shared);
    // A second call keeps the object that exists.
    StringObject::initializePool();
    EXPECT_EQ(StringObject::_emptyString, shared);

    Ptr<StringObject> pooled = StringObject::New(StringDsc());
    EXPECT_EQ(pooled, shared);
    // The length alone decides: zero selects the shared object although the pointer leads to other
    // text.
    EXPECT_EQ(StringObject::New(StringDsc("not used", 0)), shared);
    // Every Ptr let go: the pool's own reference keeps the object alive.
    pooled = nullptr;
    EXPECT_EQ(StringObject::New(CString("")), shared);
    EXPECT_EQ(shared->hashCode(), 0);
    EXPECT_EQ(shared->pointer[0], 0);

    // Texts that are not empty still get objects of their own.
    EXPECT_NE(StringObject::New(CString("a")), StringObject::New(CString("a")));
}

} // namespace
