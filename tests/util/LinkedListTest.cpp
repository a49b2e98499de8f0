/*
 * Checks a linked list, its iterators, its array copy and its sort by means of small named
 * elements. Tests build lists with listOf or keyed, change them, and read them back with namesOf,
 * which also holds the forward links against the backward links and the count. Expected exceptions
 * go through messageOf and are compared as text. The fixture expects no live Element after a test,
 * so references must be gone when the test body returns. The sort tests put the rank among equal
 * keys into the names, which makes a lost order of equals visible, and use ByKey to count
 * comparisons or to throw in the middle.
 */
#include "util/LinkedList.h"

#include "lang/String.h"
#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// An element with a name and a sort key; live instances are counted so that every case can
// check that the list released what it held.
class Element : public Object {
public:
    static int live;

    Element(std::string elementName, int sortKey = 0) : name(std::move(elementName)), key(sortKey) { ++live; }
    ~Element() override { --live; }

    // Equal names are equal elements.
    bool equals(const Ptr<Object>& other) const override {
        // The cast gives null for a null argument as well as for an object of another class, so
        // both are unequal without a separate test.
        const auto* element = dynamic_cast<const Element*>(other.get());
        return element && element->name == name;
    }

    std::string name;
    int key;
};
int Element::live = 0;

// An object that equals nothing: finding it proves that the list asks its elements, not it.
class Probe : public Element {
public:
    explicit Probe(std::string probeName) : Element(std::move(probeName)) {}
    bool equals(const Ptr<Object>&) const override { return false; }
};

// Orders by the difference of the keys, which must fit an int; the tests keep their keys between 0
// and 99999. It counts its calls and can throw at a chosen one. Both arguments are cast unchecked,
// so they have to be non-null Elements.
class ByKey : public Comparator {
public:
    int compare(Ptr<Object> a, Ptr<Object> b) const override {
        ++calls;
        // The call is counted before this test, so throwAt counts from 1, and the default -1 is
        // not reached.
        if (calls == throwAt)
            throw IllegalStateException(CString("comparator gave up"));
        return static_cast<const Element*>(a.get())->key - static_cast<const Element*>(b.get())->key;
    }
    mutable long calls = 0;
    long throwAt = -1;
};

Ptr<Object> element(const std::string& name, int key = 0) {
    return new Element(name, key);
}

// The cast is unchecked: a non-null object passed here must be an Element.
std::string nameOf(const Ptr<Object>& o) {
    return o ? static_cast<const Element*>(o.get())->name : "null";
}

Ptr<LinkedList> listOf(std::initializer_list<const char*> names) {
    Ptr<LinkedList> list = new LinkedList;
    for (const char* name : names)
        list->addLast(element(name));
    return list;
}

// The names walking forwards, checked against the walk backwards and the count.
std::vector<std::string> namesOf(const LinkedList& list) {
    std::vector<std::string> forwards, backwards;
    // The links are typed as Item; the element sits in the derived ListItem, hence the cast at
    // each node.
    for (Item* item = list.getHead(); item; item = item->getNext())
        forwards.push_back(nameOf(static_cast<LinkedList::ListItem*>(item)->_element));
    for (Item* item = list.getTail(); item; item = item->getPrevious())
        backwards.push_back(nameOf(static_cast<LinkedList::ListItem*>(item)->_element));
    std::reverse(backwards.begin(), backwards.end());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile in
    // a function that returns one. A broken link is recorded and the forward names are still
    // returned.
    EXPECT_EQ(forwards, backwards);
    EXPECT_EQ(static_cast<int>(forwards.size()), list.size());
    return forwards;
}

using Names = std::vector<std::string>;

// Only the named exception type, or one derived from it, is turned into its message; another type
// leaves this function and fails the test. If the action returns normally, the fixed text below
// makes the caller's comparison fail. Action is deduced, so callers name just the exception.
template <typename Exception, typename Action> std::string messageOf(Action action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "nothing thrown";
}

class LinkedListTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, when its local Ptrs have released their lists, arrays
    // and iterators. An Element still counted here was leaked or is held by a cycle.
    void TearDown() override { EXPECT_EQ(0, Element::live); }
};

TEST_F(LinkedListTest, EndsAndIndexes) {
    Ptr<LinkedList> list = new LinkedList;
    // A generic lambda, since each operation passed to it is a closure of its own type.
    const auto noSuchElement = [&](auto operation) { return messageOf<NoSuchElementException>(operation); };
    EXPECT_EQ("No such element", noSuchElement([&] { list->getFirst(); }));
    EXPECT_EQ("No such element", noSuchElement([&] { list->getLast(); }));
    EXPECT_EQ("No such element", noSuchElement([&] { list->removeFirst(); }));
    EXPECT_EQ("No such element", noSuchElement([&] { list->removeLast(); }));

    list->addLast(element("b"));
    list->addFirst(element("a"));
    list->addLast(element("c"));
    EXPECT_EQ((Names{"a", "b", "c"}), namesOf(*list));
    EXPECT_EQ("a", nameOf(list->getFirst()));
    EXPECT_EQ("c", nameOf(list->getLast()));
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(std::string(1, static_cast<char>('a' + index)), nameOf(list->get(index)));
    // Valid indexes are 0 to 2, so -1 and 3 are the nearest wrong ones; the two extremes would
    // expose index arithmetic that wraps around.
    for (int index : {-1, 3, INT32_MIN, INT32_MAX})
        EXPECT_EQ("Index out of bounds", messageOf<IndexOutOfBoundsException>([&] { list->get(index); }));

    EXPECT_EQ("a", nameOf(list->removeFirst()));
    EXPECT_EQ((Names{"b", "c"}), namesOf(*list));
    EXPECT_EQ("c", nameOf(list->removeLast()));
    EXPECT_EQ((Names{"b"}), namesOf(*list));
    EXPECT_EQ("b", nameOf(list->removeFirst()));
    EXPECT_EQ(Names{}, namesOf(*list));
    EXPECT_EQ(nullptr, list->getHead());
    // The list itself is still held here, so it was the removals that released the elements, not
    // the list's destructor.
    EXPECT_EQ(0, Element::live);
}

TEST_F(LinkedListTest, ContainsAndRemoveAskTheElement) {
    Ptr<LinkedList> list = listOf({"a", "b", "a"});
    const Ptr<Object> probe = new Probe("a");
    EXPECT_TRUE(list->contains(probe));
    EXPECT_FALSE(list->contains(element("x")));
    // The first of the two "a" elements goes, which leaves "b", "a"; removing the last one would
    // leave "a", "b".
    EXPECT_TRUE(list->remove(probe));
    EXPECT_EQ((Names{"b", "a"}), namesOf(*list));
    EXPECT_TRUE(list->remove(element("a")));
    EXPECT_FALSE(list->remove(element("a")));
    EXPECT_EQ((Names{"b"}), namesOf(*list));

    // A null element matches a null argument only and is never asked.
    list->addFirst(nullptr);
    EXPECT_FALSE(list->contains(element("x")));
    EXPECT_TRUE(list->contains(nullptr));
    EXPECT_TRUE(list->remove(nullptr));
    EXPECT_FALSE(list->contains(nullptr));
    EXPECT_EQ((Names{"b"}), namesOf(*list));
    list->clear();
    EXPECT_EQ(Names{}, namesOf(*list));
}

TEST_F(LinkedListTest, CloneShares) {
    Ptr<LinkedList> list = listOf({"a", "b", "c"});
    Ptr<LinkedList> copy = list->clone();
    EXPECT_EQ(namesOf(*list), namesOf(*copy));
    // Compares addresses, not names: the clone has its own nodes but refers to the same elements.
    // That is why the renaming below shows up in both lists, while removing from the copy leaves
    // the original at three.
    EXPECT_EQ(list->get(1).get(), copy->get(1).get());
    static_cast<Element*>(list->get(1).get())->name = "B";
    EXPECT_EQ("B", nameOf(copy->get(1)));
    copy->removeFirst();
    EXPECT_EQ((Names{"a", "B", "c"}), namesOf(*list));
    EXPECT_EQ((Names{"B", "c"}), namesOf(*copy));
    // The arrow binds tighter than the star, so it is the clone of the empty list that is
    // dereferenced. The temporaries live until the whole statement is done.
    EXPECT_EQ(Names{}, namesOf(*Ptr<LinkedList>(new LinkedList)->clone()));
}

TEST_F(LinkedListTest, AddAllAndMoveAll) {
    Ptr<LinkedList> list = listOf({"a", "b"});
    Ptr<LinkedList> other = listOf({"c", "d", "e"});
    list->addAll(other);
    EXPECT_EQ((Names{"a", "b", "c", "d", "e"}), namesOf(*list));
    EXPECT_EQ((Names{"c", "d", "e"}), namesOf(*other));
    // Unlike addAll above, this empties its source. The list now refers to "c", "d" and "e" twice,
    // the same three objects, so its size is 5 + 3 = 8.
    list->moveAll(other);
    EXPECT_EQ((Names{"a", "b", "c", "d", "e", "c", "d", "e"}), namesOf(*list));
    EXPECT_EQ(Names{}, namesOf(*other));
    other->moveAll(list);
    EXPECT_EQ(8, other->size());
    EXPECT_EQ(0, list->size());

    Ptr<LinkedList> twice = listOf({"x", "y"});
    // The source grows while it is being read, so the copy has to stop at what was the end before
    // the call: two elements become four. A walk that followed the new links would not end.
    twice->addAll(twice);
    EXPECT_EQ((Names{"x", "y", "x", "y"}), namesOf(*twice));

    const std::string message = messageOf<AssertionError>([&] { twice->moveAll(twice); });
    // The address after "0x" and the line number after "DList:" vary, so the message is checked in
    // two fixed parts, the first of which must stand at position 0.
    EXPECT_EQ(0u, message.find("`this != &src' false; this=0x")) << message;
    EXPECT_NE(std::string::npos, message.find(" at src/util/DList:")) << message;
    // The refused move must leave the list as it was.
    EXPECT_EQ((Names{"x", "y", "x", "y"}), namesOf(*twice));
}

TEST_F(LinkedListTest, ToArray) {
    Ptr<Array<Ptr<Object>>> empty = Ptr<LinkedList>(new LinkedList)->toArray();
    EXPECT_EQ(0, empty->length());
    Ptr<LinkedList> list = listOf({"a", "b", "c"});
    Ptr<Array<Ptr<Object>>> array = list->toArray();
    ASSERT_EQ(3, array->length());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->get(i).get(), (*array)[i].get());
    // With the list gone, the array's own references are what keeps the three elements alive.
    list = nullptr;
    EXPECT_EQ(3, Element::live);
    for (int index : {-1, 3, INT32_MIN}) {
        SCOPED_TRACE(index);
        // Written out instead of using messageOf because the exception's length and index are
        // checked too.
        try {
            (*array)[index];
            ADD_FAILURE() << "nothing thrown";
        } catch (const ArrayIndexOutOfBoundsException& e) {
            EXPECT_STREQ("Array index out of bounds", e.what());
            EXPECT_EQ(3, e.getLength());
            EXPECT_EQ(index, e.getIndex());
        }
    }
    EXPECT_EQ("Negative size array", messageOf<IllegalArgumentException>([] { Array<Ptr<Object>> bad(-1); }));
}

TEST_F(LinkedListTest, ArrayReleasesFromTheLast) {
    // Static, because the member functions of a local class cannot use automatic variables of the
    // function around it.
    static std::vector<int> released;
    class Noted : public Object {
    public:
        explicit Noted(int number) : n(number) {}
        ~Noted() override { released.push_back(n); }
        int n;
    };
    {
        Ptr<Array<Ptr<Object>>> array = new Array<Ptr<Object>>(3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE((*array)[i].isNull());
            (*array)[i] = new Noted(i);
        }
    }
    // The array died at the end of the block above and let go of index 2 first, then 1, then 0.
    EXPECT_EQ((std::vector<int>{2, 1, 0}), released);
}

TEST_F(LinkedListTest, IteratorWalk) {
    Ptr<LinkedList> list = listOf({"a", "b", "c"});
    Ptr<ListIterator> it = list->iterator();
    const auto noCurrent = [&](auto operation) { return messageOf<IllegalStateException>(operation); };
    // remove and set act on the element that next returned last; before the first next there is
    // none.
    EXPECT_EQ("no current element", noCurrent([&] { it->remove(); }));
    EXPECT_EQ("no current element", noCurrent([&] { it->set(element("s")); }));

    EXPECT_TRUE(it->hasNext());
    EXPECT_EQ("a", nameOf(it->next()));
    it->remove();
    EXPECT_EQ((Names{"b", "c"}), namesOf(*list));
    EXPECT_EQ("no current element", noCurrent([&] { it->remove(); }));
    EXPECT_EQ("b", nameOf(it->next()));
    // The new element goes behind "b", the one returned last, and before "c". The iterator then
    // stands behind it: the next call returns "c", not "x", and there is no current element for
    // set.
    it->add(element("x"));
    EXPECT_EQ((Names{"b", "x", "c"}), namesOf(*list));
    EXPECT_EQ("no current element", noCurrent([&] { it->set(element("s")); }));
    EXPECT_EQ("c", nameOf(it->next()));
    it->set(element("C"));
    EXPECT_EQ((Names{"b", "x", "C"}), namesOf(*list));
    // A successful set uses up the current element as well, so a second one without a next in
    // between is refused.
    EXPECT_EQ("no current element", noCurrent([&] { it->set(element("s")); }));
    EXPECT_FALSE(it->hasNext());
    EXPECT_EQ("No such element", messageOf<NoSuchElementException>([&] { it->next(); }));
    it->add(element("end"));
    EXPECT_EQ((Names{"b", "x", "C", "end"}), namesOf(*list));
    EXPECT_FALSE(it->hasNext());

    // An iterator at the start of an empty list adds at the end; it keeps its list alive.
    Ptr<ListIterator> fresh = Ptr<LinkedList>(new LinkedList)->iterator();
    EXPECT_FALSE(fresh->hasNext());
    fresh->add(element("only"));
    EXPECT_FALSE(fresh->hasNext());
    // Four elements in list and "only" in the list that fresh holds. The replaced "c", the removed
    // "a" and the rejected "s" elements are already released.
    EXPECT_EQ(5, Element::live);
}

TEST_F(LinkedListTest, IteratorKeepsItsListAlive) {
    // The Ptr returned by listOf is a temporary, so after this statement the iterator holds the
    // list alone.
    Ptr<ListIterator> it = listOf({"a", "b"})->iterator();
    EXPECT_EQ(2, Element::live);
    EXPECT_EQ("a", nameOf(it->next()));
    it->remove();
    EXPECT_EQ("b", nameOf(it->next()));
    // Releases the iterator, with it the list, and with that the remaining "b".
    it = nullptr;
    EXPECT_EQ(0, Element::live);
}

TEST_F(LinkedListTest, DefaultIteratorRemoveIsUnsupported) {
    // Overrides just hasNext and next, so the remove called below is the one inherited from
    // Iterator.
    class Countdown : public Iterator<Ptr<Object>> {
    public:
        bool hasNext() const override { return left > 0; }
        Ptr<Object> next() override { return --left, nullptr; }
        int left = 1;
    };
    Ptr<Iterator<Ptr<Object>>> it = new Countdown;
    it->next();
    EXPECT_EQ("remove unsupported", messageOf<UnsupportedOperationException>([&] { it->remove(); }));
}

// Elements named by their key and their rank among equal keys, as "3a", "3b" ("3a1" for rank 26).
Ptr<LinkedList> keyed(const std::vector<int>& keys) {
    Ptr<LinkedList> list = new LinkedList;
    // One counter per key from 0 to the largest, so keys must not be negative. The empty case is
    // split off because max_element would return end(), which must not be dereferenced. Keys 3, 1,
    // 3, 2 give four counters and the names "3a", "1a", "3b", "2a".
    std::vector<int> seen(keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end()) + 1);
    for (int key : keys) {
        const int rank = seen[key]++;
        std::string name = std::to_string(key) + static_cast<char>('a' + rank % 26);
        if (rank >= 26)
            name += std::to_string(rank / 26);
        list->addLast(element(name, key));
    }
    return list;
}

TEST_F(LinkedListTest, SortIsStable) {
    // Ranks follow the input order, so in a stable result the letters of equal keys ascend. For 3,
    // 1, 3, 2 the first 3 is "3a" and has to come out before "3b".
    const struct {
        std::vector<int> keys;
        Names sorted;
    } rows[] = {
        {{3, 1, 3, 2}, {"1a", "2a", "3a", "3b"}},
        {{1, 2}, {"1a", "2a"}},
        {{2, 1}, {"1a", "2a"}},
        {{5, 5, 5}, {"5a", "5b", "5c"}},
        {{4, 3, 2, 1, 0}, {"0a", "1a", "2a", "3a", "4a"}},
        {{0, 1, 0, 1, 0}, {"0a", "0b", "0c", "1a", "1b"}},
        {{2, 2, 1, 1}, {"1a", "1b", "2a", "2b"}},
        {{3, 2, 1, 1, 0}, {"0a", "1a", "1b", "2a", "3a"}},
        {{1, 2, 2, 3, 0}, {"0a", "1a", "2a", "2b", "3a"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.keys));
        Ptr<LinkedList> list = keyed(row.keys);
        list->sort(new ByKey);
        EXPECT_EQ(row.sorted, namesOf(*list));
    }
}

TEST_F(LinkedListTest, SortOfFewerThanTwoCallsNothing) {
    Ptr<ByKey> comparator = new ByKey;
    Ptr<LinkedList> list = new LinkedList;
    list->sort(comparator);
    list->addLast(element("a"));
    list->sort(comparator);
    // The comparator is shared by both sorts, so zero here covers the empty list and the list of
    // one.
    EXPECT_EQ(0, comparator->calls);
    EXPECT_EQ((Names{"a"}), namesOf(*list));
}

// A list in order, equal keys included, or in strictly descending order is sorted by comparing
// each element with its neighbour once.
TEST_F(LinkedListTest, SortOfOrderedListComparesNeighboursOnly) {
    const struct {
        std::vector<int> keys;
        Names sorted;
    } rows[] = {
        {{1, 2}, {"1a", "2a"}},
        {{2, 1}, {"1a", "2a"}},
        {{0, 1, 1, 2, 3}, {"0a", "1a", "1b", "2a", "3a"}},
        {{4, 4, 4}, {"4a", "4b", "4c"}},
        {{4, 3, 2, 1, 0}, {"0a", "1a", "2a", "3a", "4a"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.keys));
        Ptr<LinkedList> list = keyed(row.keys);
        Ptr<ByKey> comparator = new ByKey;
        list->sort(comparator);
        EXPECT_EQ(row.sorted, namesOf(*list));
        // n - 1 is the least that can prove an order: four comparisons for five keys. One more
        // means that the sort looked at a pair again or missed the run.
        EXPECT_EQ(static_cast<long>(row.keys.size()) - 1, comparator->calls);
    }
}

// Against std::stable_sort on shuffled, sorted, reversed and few-valued inputs; the sort moves
// the same nodes and keeps each element in its node, within 2 n log2(n + 1) comparisons.
TEST_F(LinkedListTest, SortMatchesStableSortInNLogN) {
    // A fixed seed makes mt19937 yield the same numbers in each run, so a failure can be repeated.
    std::mt19937 random(20261220);
    const int n = 3000;
    std::vector<std::vector<int>> inputs(9);
    for (int i = 0; i < n; ++i) {
        inputs[0].push_back(static_cast<int>(random() % 100000));
        inputs[1].push_back(i);
        inputs[2].push_back(n - i);
        inputs[3].push_back(static_cast<int>(random() % 3));
        // In order, with runs of equal keys.
        inputs[4].push_back(i / 7);
        // Descending, with runs of equal keys that a reversal would reorder.
        inputs[5].push_back((n - i) / 7);
        // In order but for the last element, the smallest.
        inputs[6].push_back(i == n - 1 ? 0 : i + 1);
        // Descending for the first half, then shuffled.
        inputs[7].push_back(i < n / 2 ? n - i : static_cast<int>(random() % n));
        // In order for the first half, then shuffled.
        inputs[8].push_back(i < n / 2 ? i : static_cast<int>(random() % n));
    }
    for (const auto& keys : inputs) {
        Ptr<LinkedList> list = keyed(keys);
        // Pairs each node with the element in it, to be held against the same pairs after the
        // sort.
        std::vector<std::pair<Item*, Object*>> nodesBefore;
        for (Item* item = list->getHead(); item; item = item->getNext())
            nodesBefore.emplace_back(item, static_cast<LinkedList::ListItem*>(item)->_element.get());
        const Names before = namesOf(*list);
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i)
            order[i] = i;
        // Sorts positions, not keys, so that order[i] tells where the i-th element of the result
        // stood before. Keys 3, 1, 3, 2 give the order 1, 3, 0, 2, and the names there are "1a",
        // "2a", "3a", "3b".
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
        Names expected(n);
        for (int i = 0; i < n; ++i)
            expected[i] = before[order[i]];

        Ptr<ByKey> comparator = new ByKey;
        list->sort(comparator);
        EXPECT_EQ(expected, namesOf(*list));
        // For n = 3000 the limit is 6000 times about 11.55, roughly 69300 comparisons.
        EXPECT_LE(comparator->calls, static_cast<long>(2 * n * std::log2(n + 1)));
        std::vector<std::pair<Item*, Object*>> nodesAfter;
        for (Item* item = list->getHead(); item; item = item->getNext())
            nodesAfter.emplace_back(item, static_cast<LinkedList::ListItem*>(item)->_element.get());
        // Sorting may relink nodes but not swap their elements. Putting both vectors into the same
        // order removes the position, so they are equal only if the same nodes still hold the same
        // elements.
        std::sort(nodesBefore.begin(), nodesBefore.end());
        std::sort(nodesAfter.begin(), nodesAfter.end());
        EXPECT_EQ(nodesBefore, nodesAfter);
    }
}

// Input that is mostly in order, or mostly in reverse, but whose leading run is short, goes
// through the tree beside the node linked last, one or two comparisons per node where a descent
// takes one per level; the order is the stable one, equal keys included.
TEST_F(LinkedListTest, SortOfMostlyOrderedListComparesBesideTheLastNode) {
    const int n = 3000;
    std::mt19937 random(20270104);
    const auto make = [&](auto keyAt) {
        std::vector<int> keys;
        for (int i = 0; i < n; ++i)
            keys.push_back(keyAt(i));
        return keys;
    };
    std::vector<int> swappedNeighbours = make([](int i) { return i; });
    // Starting at 2 gives the keys 0, 1, 3, 2, 4 and so on, so the ordered run at the front ends
    // after three elements.
    for (int i = 2; i + 1 < n; i += 50)
        std::swap(swappedNeighbours[i], swappedNeighbours[i + 1]);
    std::vector<int> fewFarAway = make([](int i) { return i; });
    // Positions 0 and 1 are left alone. The two random calls may be evaluated in either order, but
    // a swap gives the same result both ways.
    for (int i = 0; i < 10; ++i)
        std::swap(fewFarAway[2 + random() % (n - 2)], fewFarAway[2 + random() % (n - 2)]);
    // The first keys are chosen to end the leading run early: 1, 0, 2 turns upwards at once, 1500,
    // 1499, 1499 is not strictly descending, and 0, 1, 3000, 2999 falls after three. The limits of
    // 6000 and 9000 comparisons lie far below the 11 or so per node that a descent through 3000
    // nodes would take.
    const struct {
        const char* name;
        std::vector<int> keys;
        long mostComparisons;
    } rows[] = {
        {"sorted after the first two", make([](int i) { return i < 2 ? 1 - i : i; }), 2L * n},
        {"reverse-sorted in pairs of equal keys", make([](int i) { return (n - i) / 2; }), 2L * n},
        {"reverse-sorted after the first three", make([](int i) { return i < 2 ? i : n + 2 - i; }), 2L * n},
        {"sorted but for swapped neighbours", swappedNeighbours, 2L * n},
        {"sorted but for a few far away", fewFarAway, 3L * n},
        {"equal keys after the first", make([](int i) { return i == 0 ? 1 : 0; }), 2L * n},
        {"one element", {4}, 0},
        {"empty", {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Ptr<LinkedList> list = keyed(row.keys);
        const Names before = namesOf(*list);
        std::vector<int> order(row.keys.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return row.keys[a] < row.keys[b]; });
        Names expected;
        for (int i : order)
            expected.push_back(before[i]);

        Ptr<ByKey> comparator = new ByKey;
        list->sort(comparator);
        EXPECT_EQ(expected, namesOf(*list));
        EXPECT_LE(comparator->calls, row.mostComparisons);
    }
}

TEST_F(LinkedListTest, ComparatorThatThrowsLosesNothing) {
    // The descending run 5 ... 0 is turned around while it is compared; 9 and 8 go through the
    // tree, 9 compared with 5, the node linked last, and 8 first with 9.
    const struct {
        long throwAt;
        Names after;
    } rows[] = {
        {1, {"5a", "4a", "3a", "2a", "1a", "0a", "9a", "8a"}},
        {2, {"4a", "5a", "3a", "2a", "1a", "0a", "9a", "8a"}},
        {5, {"1a", "2a", "3a", "4a", "5a", "0a", "9a", "8a"}},
        {8, {"0a", "1a", "2a", "3a", "4a", "5a", "9a", "8a"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.throwAt);
        Ptr<LinkedList> list = keyed({5, 4, 3, 2, 1, 0, 9, 8});
        Ptr<ByKey> comparator = new ByKey;
        comparator->throwAt = row.throwAt;
        EXPECT_EQ("comparator gave up", messageOf<IllegalStateException>([&] { list->sort(comparator); }));
        EXPECT_EQ(row.after, namesOf(*list));
        Names names = row.after;
        std::sort(names.begin(), names.end());
        // Sorting the same list again shows that its links survived the throw. Ordering the names
        // as text is enough for the expected result, since the keys have one digit and differ.
        comparator->throwAt = -1;
        list->sort(comparator);
        EXPECT_EQ(names, namesOf(*list));
    }
}

// A throw anywhere in a long shuffled sort, where the nodes go down the tree two at a time, loses
// nothing either: the list holds the nodes taken so far, in their stable order, then the others
// as they were.
TEST_F(LinkedListTest, ComparatorThatThrowsInAShuffledSortLosesNothing) {
    std::mt19937 random(20270105);
    // 200 elements share 50 possible keys, about four to a key, so equal keys are frequent and
    // stability is tested along with the order.
    std::vector<int> keys;
    for (int i = 0; i < 200; ++i)
        keys.push_back(static_cast<int>(random() % 50));
    // A run that does not throw finds out how many comparisons these keys need. The same keys take
    // the same course again, so each throwAt up to that number is reached.
    Ptr<ByKey> counting = new ByKey;
    keyed(keys)->sort(counting);
    for (long throwAt = 1; throwAt <= counting->calls; ++throwAt) {
        SCOPED_TRACE(throwAt);
        Ptr<LinkedList> list = keyed(keys);
        const Names before = namesOf(*list);
        Ptr<ByKey> comparator = new ByKey;
        comparator->throwAt = throwAt;
        EXPECT_EQ("comparator gave up", messageOf<IllegalStateException>([&] { list->sort(comparator); }));
        const Names after = namesOf(*list);
        // ASSERT, because the loops below use the same index for both vectors.
        ASSERT_EQ(before.size(), after.size());
        // The shortest taken part whose rest is as it was.
        size_t taken = before.size();
        // Names are unique, so equal names at an index mean the same element. With "a b c d"
        // before and "b a c d" after, taken becomes 2. A taken node that happens to stand at its
        // old place at the end is counted with the rest, which does no harm: the shorter part
        // before it must be in stable order as well.
        while (taken > 0 && before[taken - 1] == after[taken - 1])
            --taken;
        std::vector<int> order(taken);
        for (size_t i = 0; i < taken; ++i)
            order[i] = static_cast<int>(i);
        // Just the first taken positions are ordered; keys and before share their indexes, so a
        // position finds both the key and the name.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
        for (size_t i = 0; i < taken; ++i)
            ASSERT_EQ(before[order[i]], after[i]) << "at " << i << " of " << taken;
    }
}

} // namespace
