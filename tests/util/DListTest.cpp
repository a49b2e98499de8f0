/*
 * Exercises an intrusive doubly linked list whose nodes belong to the tests, while the list just
 * links them. A test changes a list, then expectOrder reads it from both ends and compares links,
 * ends and count with a string of node names. For refused calls, assertionText returns the failed
 * condition with its values, and details rebuilds the same text from the list's current state, so
 * a match also shows that the state in the message is the real one. The fixture's nodes outlive
 * the lists, which are local to the test bodies.
 */
#include "util/DList.h"

#include "lang/String.h"
#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// expectOrder casts items to this type without a check, so a list passed to it may hold nothing
// but Nodes.
struct Node : Item {
    explicit Node(char letter) : name(letter) {}
    char name;
};

// The list's items as their names, walked forwards from the head and
// backwards from the tail; also checks the count and the end links.
void expectOrder(const DList& list, const std::string& expected) {
    std::string forwards, backwards;
    // The walk may go one item past the expected length. With "ab" expected it stops after three
    // letters, which is enough to fail the comparison and still ends when the links form a ring.
    for (Item* item = list.getHead(); item && forwards.size() <= expected.size(); item = item->getNext())
        forwards += static_cast<Node*>(item)->name;
    // Inserting at the front turns the backward walk into reading order, so both walks compare
    // with the same string and a wrong previous link shows up by itself.
    for (Item* item = list.getTail(); item && backwards.size() <= expected.size(); item = item->getPrevious())
        backwards.insert(backwards.begin(), static_cast<Node*>(item)->name);
    EXPECT_EQ(forwards, expected);
    EXPECT_EQ(backwards, expected);
    EXPECT_EQ(list.getCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(list.getHead() == nullptr, expected.empty());
    EXPECT_EQ(list.getTail() == nullptr, expected.empty());
    if (list.getHead()) {
        EXPECT_EQ(list.getHead()->getPrevious(), nullptr);
    }
    if (list.getTail()) {
        EXPECT_EQ(list.getTail()->getNext(), nullptr);
    }
}

// Gives back the condition text alone, without file and line, copied into a string before the
// exception object dies. Exceptions of another type pass through and fail the test.
std::string assertionText(const std::function<void()>& action) {
    try {
        action();
    } catch (const AssertionError& e) {
        return e.getCondition().pointer;
    }
    return "no AssertionError";
}

// Upper-case digits without padding, so a null pointer becomes "0x0", the form that the link
// failures below expect. The prefix and 16 digits fit well within the buffer.
std::string hex(const void* p) {
    char text[32];
    snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

std::string details(const DList& list) {
    return "this=" + hex(&list) + ", _head=" + hex(list.getHead()) + ", _tail=" + hex(list.getTail()) +
           ", _count=" + std::to_string(list.getCount());
}

class DListTest : public testing::Test {
protected:
    // The test framework builds a new fixture object per test, so the nodes start unlinked in each
    // one.
    Node a{'a'}, b{'b'}, c{'c'}, d{'d'}, e{'e'}, f{'f'};
};

TEST_F(DListTest, LinkAndUnlinkStepByStep) {
    DList list;
    expectOrder(list, "");
    // Each step, then the whole list read both ways.
    const struct {
        // The steps capture the list by reference and build on each other: "cdaeb" becomes
        // "cdaebf" just because the rows before it ran. A new row has to fit the state left by the
        // row above.
        std::function<void()> step;
        const char* expected;
    } steps[] = {
        {[&] { list.linkAfter(nullptr, &a); }, "a"},
        {[&] { list.linkAfter(list.getTail(), &b); }, "ab"},
        {[&] { list.linkBefore(list.getHead(), &c); }, "cab"},
        {[&] { list.linkAfter(&c, &d); }, "cdab"},
        {[&] { list.linkBefore(&b, &e); }, "cdaeb"},
        {[&] { list.linkAfter(&b, &f); }, "cdaebf"},
        {[&] { list.unlink(&a); }, "cdebf"},
        {[&] { list.unlink(&c); }, "debf"},
        {[&] { list.unlink(&f); }, "deb"},
        {[&] { list.linkBefore(&d, &a); }, "adeb"},
        {[&] { list.unlink(&e); }, "adb"},
        {[&] { list.unlink(&b); }, "ad"},
        {[&] { list.unlink(&a); }, "d"},
        {[&] { list.unlink(&d); }, ""},
        {[&] { list.linkBefore(nullptr, &e); }, "e"},
        // On an empty list the anchor does not matter.
        {[&] { list.unlink(&e); }, ""},
        {[&] { list.linkAfter(&f, &c); }, "c"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.expected);
        step.step();
        expectOrder(list, step.expected);
    }
}

TEST_F(DListTest, LinkBeforeHeadThenAfterTailOfOneElement) {
    DList list;
    // The tail of an empty list is null, and a null anchor is accepted while the count is 0. The
    // one element is then both head and tail, so the next two calls must each move a single end.
    list.linkAfter(list.getTail(), &b);
    list.linkBefore(list.getHead(), &a);
    list.linkAfter(list.getTail(), &c);
    expectOrder(list, "abc");
}

// A copy of a linked item is a new node outside every list; assigning to a linked item
// keeps it where it is.
TEST_F(DListTest, CopiesAreUnlinked) {
    DList list;
    list.linkAfter(nullptr, &a);
    list.linkAfter(&a, &b);
    list.linkAfter(&b, &c);
    Node copy(b);
    EXPECT_EQ(copy.name, 'b');
    EXPECT_EQ(copy.getPrevious(), nullptr);
    EXPECT_EQ(copy.getNext(), nullptr);
    EXPECT_FALSE(list.isItemInList(&copy));
    // Assignment replaces the name but not the links, so "abc" reads "axc" afterwards.
    b = Node('x');
    expectOrder(list, "axc");
}

TEST_F(DListTest, IsItemInList) {
    DList list, other;
    list.linkAfter(nullptr, &a);
    list.linkAfter(&a, &b);
    other.linkAfter(nullptr, &c);
    EXPECT_TRUE(list.isItemInList(&a));
    EXPECT_TRUE(list.isItemInList(&b));
    // c is alone in the other list, so both its links are null, just like those of the unlinked d.
    // Membership cannot be told from an item's own links.
    EXPECT_FALSE(list.isItemInList(&c));
    EXPECT_FALSE(list.isItemInList(&d));
    EXPECT_FALSE(list.isItemInList(nullptr));
    EXPECT_TRUE(other.isItemInList(&c));
    EXPECT_FALSE(DList().isItemInList(&a));
}

TEST_F(DListTest, AppendFrom) {
    const struct {
        const char* target;
        const char* source;
        const char* expected;
    } rows[] = {
        {"", "", ""}, {"ab", "", "ab"}, {"", "abc", "abc"}, {"ab", "cde", "abcde"}, {"a", "b", "ab"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.target) + " + " + row.source);
        std::vector<Node> nodes;
        // The lists keep pointers into this vector, so it must not reallocate while they are in
        // use. The longest row needs five nodes.
        nodes.reserve(8);
        DList target, source;
        for (const char* name = row.target; *name; name++) {
            nodes.emplace_back(*name);
            target.linkAfter(target.getTail(), &nodes.back());
        }
        for (const char* name = row.source; *name; name++) {
            nodes.emplace_back(*name);
            source.linkAfter(source.getTail(), &nodes.back());
        }
        target.appendFrom(source);
        expectOrder(target, row.expected);
        expectOrder(source, "");
    }
}

TEST_F(DListTest, AssertionTexts) {
    DList list;
    EXPECT_EQ(assertionText([&] { list.unlink(&a); }), "`_count > 0' false; " + details(list));
    // Appending a list to itself is refused even when it is empty and nothing would move.
    EXPECT_EQ(assertionText([&] { list.appendFrom(list); }), "`this != &src' false; " + details(list));

    list.linkAfter(nullptr, &a);
    // Built once and compared after two refused calls, so it also shows that neither call changed
    // head, tail or count.
    const std::string linkFailure =
        "`itemInList != 0 || _count == 0' false; " + details(list) + " itemInList=0x0";
    EXPECT_EQ(assertionText([&] { list.linkAfter(nullptr, &b); }), linkFailure);
    EXPECT_EQ(assertionText([&] { list.linkBefore(nullptr, &b); }), linkFailure);
    EXPECT_EQ(assertionText([&] { list.appendFrom(list); }), "`this != &src' false; " + details(list));
    expectOrder(list, "a");

    // The file and line name the check in the list's own source.
    try {
        list.linkAfter(nullptr, &b);
        FAIL() << "no AssertionError";
    } catch (const AssertionError& error) {
        EXPECT_STREQ(error.getFile(), "src/util/DList");
    }
}

// A list whose fields contradict each other refuses to take more items
// rather than lose them.
TEST_F(DListTest, AppendOntoCorruptListIsAnAssertionFailure) {
    DList source;
    source.linkAfter(nullptr, &c);
    // Stands in for the memory layout of DList, so that contradictory values can be copied over a
    // list's fields.
    struct Fields {
        Item* head;
        Item* tail;
        int count;
    };
    const struct {
        Fields fields;
        const char* condition;
    } rows[] = {
        {{nullptr, &a, 1}, "`_head' false; "},
        {{&a, nullptr, 1}, "`!_head' false; "},
        {{nullptr, nullptr, 2}, "`!_count' false; "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.condition);
        DList corrupt;
        static_assert(sizeof(DList) == sizeof(Fields));
        memcpy(static_cast<void*>(&corrupt), &row.fields, sizeof(Fields));
        EXPECT_EQ(assertionText([&] { corrupt.appendFrom(source); }), row.condition + details(corrupt));
        // The refused append must leave the source whole, as the next row uses it again.
        expectOrder(source, "c");
        // Returns the fields to those of an empty list before the object goes out of scope.
        memset(static_cast<void*>(&corrupt), 0, sizeof(Fields));
    }
}

} // namespace
