/*
 * Tests the red-black tree of linked items by checking its whole structure after changes instead
 * of only its answers. insert() walks a search iterator down to an empty place and links there,
 * and treeProblem() then verifies colours, links, order, black heights, sentinel and count, naming
 * a broken rule as text. Random insertions and removals are compared with a std::multiset. Misuse
 * is checked against the exact assertion messages, whose line numbers are looked up in the tree's
 * source. The tree owns linked items unless told otherwise, and an unlinked item belongs to the
 * test again.
 */
#include "util/RBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lang/String.h"
#include "lang/Throwable.h"

namespace {

// An item with a key and a live-instance count, which must be 0 again at the
// end of every case.
struct KeyItem : Item {
    static inline int live = 0;
    int key;
    explicit KeyItem(int k) : key(k) { live++; }
    ~KeyItem() override { live--; }
};

// The sentinel is an Item but not a KeyItem, so callers must rule it out before asking for a key.
int keyOf(const Item* item) {
    return static_cast<const KeyItem*>(item)->key;
}

// Equal keys go to the right, so equal keys keep their insertion order.
void insert(RBTree& tree, KeyItem* item) {
    RBTree::SearchIterator it = tree.searchIterator();
    while (!it.isNil()) {
        if (item->key < keyOf(it.getItem()))
            it.goLeft();
        else
            it.goRight();
    }
    // The descent stops only at an empty place, which is what link() demands of its iterator.
    tree.link(item, it);
}

std::vector<const Item*> inOrder(const RBTree& tree) {
    std::vector<const Item*> items;
    // In an empty tree minimum() returns the sentinel, so the loop ends at once and the list stays
    // empty.
    for (const Item* item = tree.minimum(tree.getRoot()); item != tree.getNil(); item = tree.successor(item))
        items.push_back(item);
    return items;
}

// Checks links, colours and order below item; returns its black height, or
// -1 with problem set.
int checkSubtree(const RBTree& tree, const Item* item, int depth, int& shortestPath, int& longestPath,
                 int& count, std::string& problem) {
    const Item* nil = tree.getNil();
    if (item == nil) {
        // Each empty place ends one path from the root; its depth equals the number of items on
        // that path.
        shortestPath = std::min(shortestPath, depth);
        longestPath = std::max(longestPath, depth);
        return 1;
    }
    const char* broken = nullptr;
    if (item->_color != 0 && item->_color != 1)
        broken = "bad colour";
    // Colour 1 is red and 0 is black. The comparison with nil comes first because the sentinel
    // stands below many items and its _parent cannot match them all.
    for (const Item* child : {item->_previous, item->_next})
        if (child != nil && child->_parent != item)
            broken = "wrong parent link";
        else if (child != nil && item->_color == 1 && child->_color == 1)
            broken = "red item with a red child";
    // Equal keys are accepted on both sides. insert() sends them right, but a rotation may then
    // lift a later one above an earlier one, which becomes its left child.
    if ((item->_previous != nil && keyOf(item->_previous) > keyOf(item)) ||
        (item->_next != nil && keyOf(item->_next) < keyOf(item)))
        broken = "out of order";
    // Reported before the recursion, so that the walk does not go on through an item whose links
    // are already wrong.
    if (broken) {
        problem = std::string(broken) + " at key " + std::to_string(keyOf(item));
        return -1;
    }
    count++;
    int left = checkSubtree(tree, item->_previous, depth + 1, shortestPath, longestPath, count, problem);
    int right = checkSubtree(tree, item->_next, depth + 1, shortestPath, longestPath, count, problem);
    if (left < 0 || right < 0)
        return -1;
    if (left != right) {
        problem = "black heights differ at key " + std::to_string(keyOf(item));
        return -1;
    }
    // A sentinel counts 1 and a black item adds 1, so a black item without children returns 2 and
    // a red one returns 1.
    return left + (item->_color == 0);
}

// Every red-black rule, the parent links, the sentinel and the count: "" when
// all hold, else the first problem found.
std::string treeProblem(const RBTree& tree) {
    // One sentinel stands for every missing child, so a changed colour or child link in it would
    // show up all over the tree.
    const Item* nil = tree.getNil();
    if (nil->_color != 0 || nil->_previous != nil || nil->_next != nil)
        return "sentinel changed";
    if (tree.getRoot()->_color != 0)
        return "red root";
    // In an empty tree the root is the sentinel itself, whose _parent is not checked.
    if (tree.getRoot() != nil && tree.getRoot()->_parent != nil)
        return "root with a parent";
    // The shortest path starts above any depth that can occur and is lowered at each empty place.
    // An empty tree ends with 0 for both, which passes the length check.
    int shortest = 1 << 30, longest = 0, count = 0;
    std::string problem;
    if (checkSubtree(tree, tree.getRoot(), 0, shortest, longest, count, problem) < 0)
        return problem;
    // This follows from the other rules and so cross-checks them: with three black items on every
    // path and no two reds in a row, a path has between 3 and 6 items.
    if (longest > 2 * shortest)
        return "a path is more than twice as long as another";
    if (count != tree.size())
        return "size() differs from the number of items";
    return "";
}

void checkTree(const RBTree& tree) {
    EXPECT_EQ(treeProblem(tree), "");
}

// The context is a char array indexed by key: with "abc", key 0 is named 'a' and key 2 is named
// 'c'.
String nameOf(void* context, const Item* item) {
    String name;
    name.append(static_cast<const char*>(context)[keyOf(item)]);
    return name;
}

// Reads the tree's source while the test runs, so that the expected messages follow when lines
// there move. The first line containing the needle wins, so a needle must not occur earlier in
// that file.
int lineOf(const std::string& needle) {
    std::ifstream file(std::string(ROZADEZOD_SOURCE_DIR) + "/src/util/RBTree.cpp");
    std::string line;
    for (int number = 1; std::getline(file, line); number++)
        if (line.find(needle) != std::string::npos)
            return number;
    ADD_FAILURE() << needle << " not found";
    return 0;
}

std::string hex(const void* p) {
    char text[32];
    snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// "this=0x..., _root=0x..., _nil=0x..., _count=0x..." as the tree's assertions write it.
std::string treeDetails(const RBTree& tree) {
    char count[16];
    snprintf(count, sizeof count, "%X", tree.size());
    return "this=0x" + hex(&tree) + ", _root=0x" + hex(tree.getRoot()) + ", _nil=0x" + hex(tree.getNil()) +
           ", _count=0x" + count;
}

// Turns the assertion into text for comparison. Exceptions of other types pass through and fail
// the test by themselves.
std::string assertionOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AssertionError& e) {
        return e.what();
    }
    return "no assertion";
}

class RBTreeTest : public testing::Test {
protected:
    // googletest calls this after the test body has returned, when its local trees and owning
    // pointers are already destroyed. Anything still alive was leaked, and a count below 0 would
    // mean a double deletion.
    void TearDown() override { EXPECT_EQ(KeyItem::live, 0); }
};

TEST_F(RBTreeTest, EmptyTree) {
    RBTree tree;
    EXPECT_EQ(tree.size(), 0);
    EXPECT_EQ(tree.getRoot(), tree.getNil());
    EXPECT_EQ(tree.minimum(tree.getRoot()), tree.getNil());
    EXPECT_EQ(tree.maximum(tree.getRoot()), tree.getNil());
    // The null context is fine here because no item exists to be named; nameOf() would read
    // through it.
    EXPECT_EQ(std::string(tree.dbgDump(nameOf, nullptr, tree.getRoot()).pointer), "-");
    EXPECT_TRUE(tree.searchIterator().isNil());
    checkTree(tree);
}

TEST_F(RBTreeTest, IncreasingInsertionStaysBalanced) {
    RBTree tree;
    // Ascending keys would turn an unbalanced tree into a chain of 1000 items, so nearly all the
    // work here falls to the rebalancing.
    for (int key = 1; key <= 1000; key++) {
        insert(tree, new KeyItem(key));
        checkTree(tree);
    }
    EXPECT_EQ(tree.size(), 1000);
    EXPECT_EQ(keyOf(tree.minimum(tree.getRoot())), 1);
    EXPECT_EQ(keyOf(tree.maximum(tree.getRoot())), 1000);
    EXPECT_EQ(tree.successor(tree.maximum(tree.getRoot())), tree.getNil());
    EXPECT_EQ(tree.predecessor(tree.minimum(tree.getRoot())), tree.getNil());
    int expected = 1000;
    for (Item* item = tree.maximum(tree.getRoot()); item != tree.getNil(); item = tree.predecessor(item))
        EXPECT_EQ(keyOf(item), expected--);
    // Counting down from 1000 to exactly 0 shows that the backward walk visited 1000 items, with
    // no gap or repeat.
    EXPECT_EQ(expected, 0);
}

TEST_F(RBTreeTest, DumpAndNeighbours) {
    RBTree tree;
    KeyItem* items[] = {new KeyItem(1), new KeyItem(0), new KeyItem(2)};
    for (KeyItem* item : items)
        insert(tree, item);
    char names[] = "abc";
    // A subtree is written as (left,name,right) and an empty one as "-". Key 1 went in first and
    // is the root, with 0 and 2 beside it.
    EXPECT_EQ(std::string(tree.dbgDump(nameOf, names, tree.getRoot()).pointer), "((-,a,-),b,(-,c,-))");
    EXPECT_EQ(std::string(tree.dbgDump(nameOf, names, items[1]).pointer), "(-,a,-)");
    EXPECT_EQ(tree.successor(items[1]), items[0]);
    EXPECT_EQ(tree.predecessor(items[2]), items[0]);
    EXPECT_TRUE(tree.isItemInTree(items[2]));

    // Unlinking the root leaves the other two in order.
    tree.unlink(items[0]);
    checkTree(tree);
    EXPECT_EQ(tree.size(), 2);
    EXPECT_FALSE(tree.isItemInTree(items[0]));
    EXPECT_EQ(inOrder(tree), (std::vector<const Item*>{items[1], items[2]}));
    // Unlinking hands the item back, so the test deletes it; the two still linked are left to the
    // tree's destructor.
    delete items[0];
}

TEST_F(RBTreeTest, UnlinkMovesTheSuccessorItemIntoPlace) {
    RBTree tree;
    std::vector<KeyItem*> items;
    for (int key = 1; key <= 7; key++) {
        items.push_back(new KeyItem(key));
        insert(tree, items.back());
    }
    Item* root = tree.getRoot();
    // The shape is read from the tree instead of assumed. Both children must exist, or the
    // successor would not have to move into the root's place.
    ASSERT_NE(root->_previous, tree.getNil());
    ASSERT_NE(root->_next, tree.getNil());
    Item* left = root->_previous;
    Item* next = tree.successor(root);
    // Colour, left child and successor are noted before unlink(), which rewrites the links they
    // are read from.
    int rootColor = root->_color;
    int nextKey = keyOf(next);
    tree.unlink(root);
    checkTree(tree);
    EXPECT_EQ(tree.getRoot(), next); // the item itself, not a copy of its key
    EXPECT_EQ(keyOf(next), nextKey);
    EXPECT_EQ(next->_previous, left);
    EXPECT_EQ(left->_parent, next);
    EXPECT_EQ(next->_color, rootColor);
    delete root;
}

TEST_F(RBTreeTest, RandomSequencesAgainstMultiset) {
    for (unsigned seed : {1u, 7u, 42u, 2026u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        RBTree tree;
        // The item's address is part of the entry, so that one particular item can be erased among
        // several of equal key.
        std::multiset<std::pair<int, const Item*>> oracle;
        std::vector<KeyItem*> linked;
        for (int step = 0; step < 25000; step++) {
            // Below 300 items, 60 of 100 steps insert; from 300 on, only 40 do. The size thus
            // climbs to about 300 and hovers there, with plenty of removals on a well-filled tree.
            // An empty list always inserts, which also keeps the modulo below from dividing by 0.
            bool grow = linked.empty() || random() % 100 < (linked.size() < 300 ? 60u : 40u);
            if (grow) {
                // Few distinct keys, so that equal keys are common.
                KeyItem* item = new KeyItem(static_cast<int>(random() % 200));
                insert(tree, item);
                oracle.insert({item->key, item});
                linked.push_back(item);
            } else {
                size_t index = random() % linked.size();
                KeyItem* item = linked[index];
                // The last entry fills the gap, which removes any index in constant time; the
                // order of this list does not matter.
                linked[index] = linked.back();
                linked.pop_back();
                tree.unlink(item);
                oracle.erase(oracle.find({item->key, item}));
                delete item;
            }
            ASSERT_EQ(treeProblem(tree), "") << "step " << step;
            ASSERT_EQ(tree.size(), static_cast<int>(oracle.size()));
            // Only keys are compared. Among equal keys the multiset sorts by address but the tree
            // keeps insertion order, so the items themselves may differ at the same position.
            auto expected = oracle.begin();
            for (const Item* item = tree.minimum(tree.getRoot()); item != tree.getNil();
                 item = tree.successor(item))
                if (keyOf(item) != (expected++)->first)
                    FAIL() << "walk differs from the multiset at step " << step;
        }
        // Every item is still the one that was linked: compare identities.
        std::vector<const Item*> walk = inOrder(tree);
        // Both lists are sorted by address because the removals above have mixed up the order of
        // linked.
        std::sort(walk.begin(), walk.end());
        std::vector<const Item*> expected(linked.begin(), linked.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(walk, expected);
        // Emptying the tree by its root makes each removal restructure at the top, down to the
        // last item.
        while (tree.size()) {
            Item* root = tree.getRoot();
            tree.unlink(root);
            delete root;
            checkTree(tree);
        }
        EXPECT_EQ(tree.getRoot(), tree.getNil());
    }
}

// An item linked through searchIteratorAfter() (searchIteratorBefore()) lands right after (before)
// the item given, with the tree's rules kept: keys 4k - 1 and 4k + 1 beside each item of key 4k,
// in shuffled order, leave an in-order walk of ascending keys.
TEST_F(RBTreeTest, LinkingBesideAnItem) {
    std::mt19937 random(20270104);
    for (int size : {1, 2, 3, 50, 700}) {
        SCOPED_TRACE(size);
        RBTree tree;
        std::vector<KeyItem*> originals;
        for (int i = 0; i < size; i++)
            originals.push_back(new KeyItem(4 * i));
        std::shuffle(originals.begin(), originals.end(), random);
        for (KeyItem* item : originals)
            insert(tree, item);
        // Each original gets one neighbour on each side, and all these links are shuffled
        // together. The gap between keys 0 and 4 receives 1 and 3 in either order, so the second
        // one must find its place beside an item that was itself linked this way.
        std::vector<std::pair<KeyItem*, bool>> steps;
        for (KeyItem* item : originals)
            for (bool after : {true, false})
                steps.emplace_back(item, after);
        std::shuffle(steps.begin(), steps.end(), random);
        for (const auto& [item, after] : steps) {
            KeyItem* beside = new KeyItem(item->key + (after ? 1 : -1));
            RBTree::SearchIterator place =
                after ? tree.searchIteratorAfter(item) : tree.searchIteratorBefore(item);
            ASSERT_TRUE(place.isNil());
            tree.link(beside, place);
            // Checked right after linking, as later links may still move items around but must not
            // change who follows whom.
            ASSERT_EQ(after ? tree.successor(item) : tree.predecessor(item), beside);
            ASSERT_EQ(treeProblem(tree), "");
        }
        std::vector<int> keys;
        for (const Item* item : inOrder(tree))
            keys.push_back(keyOf(item));
        // For two originals the expected keys are -1, 0, 1, 3, 4, 5.
        std::vector<int> expected;
        for (int i = 0; i < size; i++)
            for (int offset : {-1, 0, 1})
                expected.push_back(4 * i + offset);
        EXPECT_EQ(keys, expected);
    }
}

TEST_F(RBTreeTest, ClearDeletesOrForgets) {
    {
        RBTree tree;
        for (int key = 0; key < 100; key++)
            insert(tree, new KeyItem(key));
        tree.clear();
        EXPECT_EQ(KeyItem::live, 0);
        EXPECT_EQ(tree.size(), 0);
        EXPECT_EQ(tree.getRoot(), tree.getNil());
        // A cleared tree must be usable again, and this item is left for the destructor to delete.
        insert(tree, new KeyItem(1));
    } // the destructor deletes the last one
    EXPECT_EQ(KeyItem::live, 0);

    // Declared before the tree and therefore destroyed after it, so the items outlive the tree
    // that still points to them.
    std::vector<std::unique_ptr<KeyItem>> kept;
    RBTree tree;
    tree.setDeleteItems(false);
    for (int key = 0; key < 10; key++) {
        kept.emplace_back(new KeyItem(key));
        insert(tree, kept.back().get());
    }
    // Noted before clear(), after which getRoot() gives only the sentinel. The item itself lives
    // on in kept.
    Item* root = tree.getRoot();
    tree.clear();
    EXPECT_EQ(KeyItem::live, 10);
    EXPECT_EQ(tree.size(), 0);
    EXPECT_EQ(tree.getRoot(), tree.getNil());
    // With _deleteItems false the tree does not own its items, so clearSubtree() must refuse
    // before it deletes one that a unique_ptr still holds.
    EXPECT_EQ(assertionOf([&] { tree.clearSubtree(root); }),
              "`_deleteItems' false; " + treeDetails(tree) +
                  ", _deleteItems=0 at src/util/RBTree:" + std::to_string(lineOf("ASSERT(_deleteItems")));
}

TEST_F(RBTreeTest, Misuse) {
    RBTree tree;
    KeyItem* first = new KeyItem(1);
    RBTree::SearchIterator it = tree.searchIterator();
    // Linking uses up the iterator, and the second link() through it below fails on ptrInTree.
    tree.link(first, it);

    // Lives on the stack, so both calls below must be refused before they link it; otherwise the
    // tree's destructor would delete it.
    KeyItem second(2);
    // Stands at the root, which first already fills, so it does not point to an empty place.
    RBTree::SearchIterator occupied = tree.searchIterator();
    char low32[16];
    // The message prints this one pointer as its low 32 bits in eight digits, unlike the full
    // addresses in treeDetails().
    snprintf(low32, sizeof low32, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(first)));
    EXPECT_EQ(assertionOf([&] { tree.link(&second, occupied); }),
              "`*ptrInTree == _nil' false; " + treeDetails(tree) + ", *ptrInTree=0x" + low32 +
                  " at src/util/RBTree:" + std::to_string(lineOf("ASSERT(*ptrInTree == _nil")));
    EXPECT_EQ(assertionOf([&] { tree.link(&second, it); }),
              "`ptrInTree' false; " + treeDetails(tree) +
                  " at src/util/RBTree:" + std::to_string(lineOf("ASSERT(ptrInTree,")));

    RBTree::SearchIterator descent = tree.searchIterator();
    descent.goLeft();
    try {
        // The first step left the only item for the empty place below it, and from there no
        // further step is possible.
        descent.goLeft();
        ADD_FAILURE() << "no exception";
    } catch (const NoSuchElementException& e) {
        EXPECT_STREQ(e.what(), "No such element");
    }

    // A null child can only come from a corrupted item.
    Item* right = first->_next;
    first->_next = nullptr;
    EXPECT_EQ(assertionOf([&] { tree.rotateLeft(first); }),
              "`y' false; " + treeDetails(tree) + ", , x=0x" + hex(first) +
                  " at src/util/RBTree:" + std::to_string(lineOf("ASSERT(y,")));
    first->_next = right;
    first->_previous = nullptr;
    EXPECT_EQ(assertionOf([&] { tree.rotateRight(first); }),
              "`x' false; " + treeDetails(tree) + ", , y=0x" + hex(first) +
                  " at src/util/RBTree:" + std::to_string(lineOf("ASSERT(x,")));
    // The only item in the tree has no children, so its left link must be the sentinel again.
    first->_previous = tree.getNil();
    checkTree(tree);
}

} // namespace
