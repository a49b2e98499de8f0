#include "util/RBTree.h"

String describe(void*, const Item*);

void callEach(Item* item) {
    RBTree tree;
    RBTree::SearchIterator it = tree.searchIterator();
    static_cast<void>(it.getItem());
    if (!it.isNil())
        it.goLeft();
    it.goRight();
    tree.link(item, it);
    static_cast<void>(tree.minimum(tree.getRoot()) == tree.maximum(tree.getRoot()));
    static_cast<void>(tree.successor(item) == tree.predecessor(item));
    static_cast<void>(tree.isItemInTree(item));
    static_cast<void>(tree.size());
    static_cast<void>(tree.getNil());
    tree.rotateLeft(item);
    tree.rotateRight(item);
    const String dump = tree.dbgDump(describe, nullptr, tree.getRoot());
    tree.unlink(item);
    tree.setDeleteItems(false);
    tree.clearSubtree(tree.getRoot());
    tree.clear();
}
