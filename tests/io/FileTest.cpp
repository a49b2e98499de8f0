/*
 * Checks File against a real file system, from status queries, listings and wildcards to creation,
 * deletion, renaming and ownership. The fixture turns short names into paths below its scratch
 * directory; the tests prepare entries there mostly with plain system calls, act through File and
 * then look at the outcome. Expected failures are mostly table rows of exception type, full text
 * and status code, compared with what thrownBy caught, where the type "none" stands for a call
 * that threw nothing. Two tests need root and are skipped without it. One test changes the working
 * directory of the whole process and has to put it back before it ends.
 */
#include "io/File.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "io/FileHandle.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "util/LinkedList.h"

namespace {

class FileTest : public ::testing::Test {
protected:
    // Two calls with one name give two objects, so a check through a second call does not depend
    // on anything the first object may have kept.
    Ptr<File> file(const std::string& name) const { return new File(CString((_scratch / name).c_str())); }

    std::string path(const std::string& name) const { return _scratch / name; }

    // The names of the listed files, sorted: a listing comes in directory order.
    static std::vector<std::string> names(Ptr<LinkedList> files) {
        std::vector<std::string> result;
        for (int i = 0; i < files->size(); i++) {
            Ptr<File> listed = files->get(i);
            result.push_back(listed->getName().pointer);
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    ScratchDirectory _scratch;
};

TEST_F(FileTest, StatusQueries) {
    writeFile(path("regular"), "12345");
    ASSERT_EQ(::mkdir(path("directory").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(path("directory").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(::symlink(path("missing").c_str(), path("dangling").c_str()), 0);
    struct timeval times[2] = {{1000, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimes(path("regular").c_str(), times), 0);
    // A modified value of -1 means that the time is not compared, because the test sets a time for
    // the regular file alone. A name that leads nowhere has length 0 and time 0, whether it is
    // absent, a dangling link or a path through a regular file.
    struct {
        std::string name;
        bool exists, isFile, isDirectory;
        long long length;
        long long modified;
    } rows[] = {
        {"regular", true, true, false, 5, 1234567890},
        {"directory", true, false, true, 0, -1},
        {"link", true, false, true, 0, -1}, // links are followed
        {"missing", false, false, false, 0, 0},
        {"dangling", false, false, false, 0, 0},
        {"regular/below", false, false, false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Ptr<File> f = file(row.name);
        EXPECT_EQ(f->exists(), row.exists);
        EXPECT_EQ(f->isFile(), row.isFile);
        EXPECT_EQ(f->isDirectory(), row.isDirectory);
        EXPECT_EQ(f->length(), row.length);
        // getStat returns 0 on success and the errno otherwise, as the ENOENT check after the loop
        // shows.
        EXPECT_EQ(f->getStat(1) == 0, row.exists);
        if (row.modified >= 0) {
            EXPECT_EQ(f->lastModified().getTimet(), row.modified);
        }
        EXPECT_EQ(f->isReadable(), row.exists);
        // The directory was made with mode 0755 and so carries execute bits, also when reached
        // through the link; the regular file is expected to have none.
        EXPECT_EQ(f->isExecutable(), row.isDirectory);
    }
    EXPECT_EQ(file("missing")->getStat(1), ENOENT);
    EXPECT_TRUE(file("missing")->lastModified().isZero());
}

TEST_F(FileTest, UncachedQueriesSeeChanges) {
    // One object serves the whole test. Its answers go from absent to 3 bytes to 6 bytes, so a
    // status kept from an earlier query would show up.
    Ptr<File> f = file("changing");
    EXPECT_FALSE(f->exists());
    writeFile(path("changing"), "abc");
    EXPECT_TRUE(f->exists());
    EXPECT_EQ(f->length(), 3);
    writeFile(path("changing"), "abcdef");
    EXPECT_EQ(f->length(), 6);
}

TEST_F(FileTest, ListedFilesKeepWhatTheDirectoryTold) {
    writeFile(path("plain"), "abc");
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(path("sub").c_str(), path("link").c_str()), 0);
    Ptr<File> directory = new File(CString(_scratch.path().c_str()));
    Ptr<LinkedList> listed = directory->listFiles(1);
    // The entries . and .. are not part of a listing, which leaves the three made above.
    ASSERT_EQ(listed->size(), 3);
    // Removing the entries before the queries makes the two sources distinguishable: a fresh
    // status would say that the file is absent, so a positive answer can only come from the
    // listing.
    ASSERT_EQ(::unlink(path("plain").c_str()), 0);
    ASSERT_EQ(::rmdir(path("sub").c_str()), 0);
    for (int i = 0; i < listed->size(); i++) {
        Ptr<File> f = listed->get(i);
        std::string name = f->getName().pointer;
        SCOPED_TRACE(name);
        // The files are gone, but the listing's answers stand.
        EXPECT_TRUE(f->exists());
        if (name == "plain") {
            EXPECT_TRUE(f->isFile());
        }
        if (name == "sub") {
            EXPECT_TRUE(f->isDirectory());
        }
        // A link's type is not taken from the directory: the status is read, and the target is gone.
        if (name == "link") {
            EXPECT_FALSE(f->isDirectory());
        }
    }

    // Without flag 1 every query reads the status.
    writeFile(path("plain"), "abc");
    Ptr<LinkedList> uncached = directory->listFiles(0);
    // The same removal after a listing with flags 0 gives the opposite answer, since nothing was
    // kept.
    ASSERT_EQ(::unlink(path("plain").c_str()), 0);
    for (int i = 0; i < uncached->size(); i++) {
        Ptr<File> f = uncached->get(i);
        EXPECT_FALSE(f->exists());
    }
}

// A link is seen as a link, dangling or not, by a File made from its path and by one a listing kept
// the directory's answer for; a listed file gives that answer even once the link is gone.
TEST_F(FileTest, SymbolicLinksAreSeenWithoutBeingFollowed) {
    writeFile(path("plain"), "abc");
    ASSERT_EQ(::mkdir(path("directory").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(path("directory").c_str(), path("link").c_str()), 0);
    // A relative target is resolved from the directory that holds the link, so linkToLink leads to
    // link and from there to directory.
    ASSERT_EQ(::symlink("link", path("linkToLink").c_str()), 0);
    ASSERT_EQ(::symlink(path("missing").c_str(), path("dangling").c_str()), 0);
    // link/x names nothing: the link leads to an empty directory.
    struct {
        std::string name;
        bool link;
    } rows[] = {
        {"link", true},       {"linkToLink", true}, {"dangling", true}, {"plain", false},
        {"directory", false}, {"missing", false},   {"link/x", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(file(row.name)->isSymbolicLink(), row.link);
    }

    Ptr<File> directory = new File(CString(_scratch.path().c_str()));
    Ptr<LinkedList> listed = directory->listFiles(File::ListKeepDirectoryEntry);
    ASSERT_EQ(listed->size(), 5);
    // remove does not follow links: it takes away the link itself, and an empty directory as rmdir
    // would. The order therefore does not matter, and afterwards none of the five names exists.
    for (const char* name : {"link", "linkToLink", "dangling", "plain", "directory"})
        ASSERT_EQ(::remove(path(name).c_str()), 0) << name;
    for (int i = 0; i < listed->size(); i++) {
        Ptr<File> f = listed->get(i);
        std::string name = f->getName().pointer;
        SCOPED_TRACE(name);
        EXPECT_EQ(f->isSymbolicLink(), name == "link" || name == "linkToLink" || name == "dangling");
    }
}

// A walk that descends into directories and skips links ends in a tree whose links lead back up
// (up -> ., back -> the top): each file is seen once. Followed, those links would lead round for ever.
TEST_F(FileTest, AWalkThatSkipsLinksEndsInATreeWithLoops) {
    ASSERT_EQ(::mkdir(path("top").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path("top/a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path("top/a/b").c_str(), 0700), 0);
    writeFile(path("top/a/b/file"), "x");
    // The target "." is resolved inside top/a, so up leads back to top/a itself.
    ASSERT_EQ(::symlink(".", path("top/a/up").c_str()), 0);
    ASSERT_EQ(::symlink(path("top").c_str(), path("top/a/b/back").c_str()), 0);
    for (int flags : {0, static_cast<int>(File::ListKeepDirectoryEntry)}) {
        SCOPED_TRACE(flags);
        std::vector<std::string> seen;
        // The lambda calls itself by name, which needs a std::function declared with its full
        // type; auto would not do here.
        std::function<void(Ptr<File>)> walk = [&](Ptr<File> directory) {
            Ptr<LinkedList> entries = directory->listFiles(flags);
            for (int i = 0; i < entries->size(); i++) {
                Ptr<File> entry = entries->get(i);
                // Cuts the path of top and the slash after it, so that an entry .../top/a/b is
                // recorded as a/b.
                seen.push_back(entry->getPath().pointer + path("top").size() + 1);
                // The assertion returns from the innermost walk only. The callers go on with their
                // loops, but the vector stays at 100 or more, so each of them stops at its next
                // entry and the recursion unwinds.
                ASSERT_LT(seen.size(), 100u) << "the walk goes round";
                // The link question has to be asked as well, because isDirectory follows links and
                // would say yes for up and back.
                if (!entry->isSymbolicLink() && entry->isDirectory())
                    walk(entry);
            }
        };
        walk(file("top"));
        std::sort(seen.begin(), seen.end());
        // Both links are recorded as entries but not entered, so nothing appears below a/up or
        // a/b/back.
        EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/b", "a/b/back", "a/b/file", "a/up"}));
    }
}

TEST_F(FileTest, ListFilesMatchesPatternsWithoutTheLeadingDotRule) {
    for (const char* name : {"a.log", "b.txt", ".hidden.log", "c.log.1"})
        writeFile(path(name), "");
    ASSERT_EQ(::mkdir(path("dir.log").c_str(), 0700), 0);
    Ptr<File> directory = new File(CString(_scratch.path().c_str()));
    // In the shell * would pass over .hidden.log; here it matches. The pattern ?.* wants exactly
    // one character before a dot: c.log.1 fits, dir.log has three, and in .hidden.log the first
    // dot would have to be followed by a second one.
    struct {
        const char* pattern;
        std::vector<std::string> expected;
    } rows[] = {
        {"*.log", {".hidden.log", "a.log", "dir.log"}},
        {"*", {".hidden.log", "a.log", "b.txt", "c.log.1", "dir.log"}},
        {"?.*", {"a.log", "b.txt", "c.log.1"}},
        {"[ab].*", {"a.log", "b.txt"}},
        {".*", {".hidden.log"}}, // never . or ..
        {"nothing", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(names(directory->listFiles(CString(row.pattern), 0)), row.expected);
    }
    // Without a pattern the listing holds the same five entries as with *, the hidden file
    // included.
    Ptr<LinkedList> all = directory->listFiles(0);
    ASSERT_EQ(all->size(), 5);
    Ptr<File> first = all->get(0);
    // A listed file's path is the directory's path, a slash and the name, so it can be used
    // without knowing the directory.
    EXPECT_EQ(std::string(first->getPath().pointer), _scratch.path() + "/" + first->getName().pointer);
}

TEST_F(FileTest, ListFilesFailures) {
    writeFile(path("file"), "");
    // Only the ENOENT case becomes a FileNotFoundException. Listing a regular file fails with
    // ENOTDIR and gives the plain IOException, though the file exists.
    struct {
        std::string name;
        Thrown expected;
    } rows[] = {
        {"missing",
         {"FileNotFoundException", "Error listing files in " + path("missing") + ", status = ENOENT", 2}},
        {"file", {"IOException", "Error listing files in " + path("file") + ", status = ENOTDIR", 20}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrownBy([&] { file(row.name)->listFiles(0); }), row.expected);
    }
}

TEST_F(FileTest, ExpandWildcard) {
    for (const char* name : {"x.log", "y.log", "z.txt"})
        writeFile(path(name), "");
    EXPECT_EQ(names(file("*.log")->expandWildcard()), (std::vector<std::string>{"x.log", "y.log"}));
    // A name without wildcard characters is not looked up: it comes back as the single result even
    // when no such file exists.
    EXPECT_EQ(names(file("missing")->expandWildcard()), (std::vector<std::string>{"missing"}));
    Ptr<File> plain = file("z.txt");
    Ptr<LinkedList> alone = plain->expandWildcard();
    ASSERT_EQ(alone->size(), 1);
    Ptr<File> listed = alone->get(0);
    // The result holds the very object that was asked, not a new File with the same path.
    EXPECT_TRUE(listed.get() == plain.get());
    // The pattern is matched in the parent directory. A bare *.log has none, and it is refused
    // instead of being looked for in the working directory; no system call failed, hence
    // StatusNoStatusCode.
    EXPECT_EQ(thrownBy([] {
                  Ptr<File> relative = new File(CString("*.log"));
                  relative->expandWildcard();
              }),
              (Thrown{"IOException", "Unable to expand wildcard \"*.log\": no parent directory",
                      StatusNoStatusCode}));
}

TEST_F(FileTest, CreateNewFile) {
    // A fixed mask makes the modes below independent of the caller's environment. 022 removes
    // write permission for group and others, which neither 0600 nor 0640 grants, so both arrive
    // complete. The mask belongs to the process and is put back at the end.
    mode_t oldMask = ::umask(022);
    Ptr<File> f = file("new");
    EXPECT_TRUE(f->createNewFile(nullptr));
    struct stat status;
    ASSERT_EQ(::stat(path("new").c_str(), &status), 0);
    // st_mode also holds the file type; the mask 07777 keeps the permission bits alone. Without
    // attributes the file is private to its owner.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // A file that is there already is an ordinary answer, false, and not an exception.
    EXPECT_FALSE(f->createNewFile(nullptr));
    EXPECT_TRUE(file("other")->createNewFile(new SecurityAttr(-1, -1, 0640)));
    ASSERT_EQ(::stat(path("other").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(thrownBy([&] { file("missing/new")->createNewFile(nullptr); }),
              (Thrown{"FileNotFoundException",
                      "Error opening " + path("missing/new") + ": file not found, status = ENOENT", 2}));
    ::umask(oldMask);
}

TEST_F(FileTest, Mkdir) {
    Ptr<File> directory = file("dir");
    EXPECT_TRUE(directory->mkdir(nullptr));
    struct stat status;
    ASSERT_EQ(::stat(path("dir").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // As with createNewFile, an existing entry is answered with false.
    EXPECT_FALSE(directory->mkdir(nullptr));
    EXPECT_TRUE(file("open")->mkdir(new SecurityAttr(::geteuid(), ::getegid(), 0750)));
    ASSERT_EQ(::stat(path("open").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    // A missing parent gives a plain IOException here although the status is ENOENT, whereas
    // createNewFile throws FileNotFoundException for the same situation.
    EXPECT_EQ(
        thrownBy([&] { file("missing/dir")->mkdir(nullptr); }),
        (Thrown{"IOException", "Error creating directory " + path("missing/dir") + ", status = ENOENT", 2}));
}

TEST_F(FileTest, MkdirRemovesADirectoryThatCannotGetItsOwner) {
    if (!runningAsRoot())
        GTEST_SKIP() << "becoming nobody needs root";
    // The scratch directory belongs to root, so nobody could not create anything in it without
    // write permission for others. With it, mkdir gets as far as the change of owner, which is the
    // step that has to fail.
    ASSERT_EQ(::chmod(_scratch.path().c_str(), 0777), 0);
    std::string target = path("given-away");
    std::string result = runAsNobody([&] {
        Ptr<File> directory = new File(CString(target.c_str()));
        Thrown thrown = thrownBy([&] { directory->mkdir(new SecurityAttr(0, -1, 0700)); });
        // One string carries both results: the error text, and a suffix if the directory is still
        // there. The comparison below therefore fails when the error is wrong and also when the
        // directory was left behind.
        return thrown.text + (pathExists(target) ? "; directory left" : "");
    });
    EXPECT_EQ(result, "Error changing ownership of \"" + target + "\", status = EPERM");

    // As root the owner is given.
    Ptr<File> owned = file("owned");
    EXPECT_TRUE(owned->mkdir(new SecurityAttr(NobodyId, NobodyId, 0700)));
    Ptr<SecurityAttr> attr = owned->getSecurityAttr();
    EXPECT_EQ(attr->getOwnerUid(), NobodyId);
    EXPECT_EQ(attr->getOwnerGid(), NobodyId);
}

TEST_F(FileTest, DeleteFilesDirectoriesAndLinks) {
    writeFile(path("file"), "");
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path("full").c_str(), 0700), 0);
    writeFile(path("full/inside"), "");
    ASSERT_EQ(::symlink(path("full").c_str(), path("link").c_str()), 0);
    // The link points to a directory with a file in it, so a delete that followed it would fail
    // with ENOTEMPTY as the row "full" does. For "missing" the last column is true because the
    // name does not exist after the call either.
    struct {
        std::string name;
        Thrown expected;
        bool gone;
    } rows[] = {
        {"file", {"none", "", -1}, true},
        {"dir", {"none", "", -1}, true},
        {"link", {"none", "", -1}, true}, // the link goes, its target stays
        {"missing",
         {"FileNotFoundException",
          "Error deleting file " + path("missing") + ": file not found, status = ENOENT", 2},
         true},
        {"full",
         {"IOException", "Error removing directory " + path("full") + ", status = ENOTEMPTY", 39},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrownBy([&] { file(row.name)->delet(); }), row.expected);
        EXPECT_EQ(!pathExists(path(row.name)), row.gone);
    }
    // Holds after both the deleted link and the refused removal of full.
    EXPECT_TRUE(pathExists(path("full/inside")));
}

TEST_F(FileTest, DeleteTreeRemovesNestedDirectories) {
    // Parents stand before their children, since mkdir makes one level at a time. The tree has
    // files on three levels and with top/c an empty directory.
    for (const char* directory : {"top", "top/a", "top/a/b", "top/c"})
        ASSERT_EQ(::mkdir(path(directory).c_str(), 0700), 0);
    for (const char* name : {"top/1", "top/a/2", "top/a/b/3", "top/a/b/4"})
        writeFile(path(name), "");
    file("top")->deleteTree();
    EXPECT_FALSE(pathExists(path("top")));

    writeFile(path("single"), "");
    // A single file counts as a tree too. A second call finds nothing and reports that, so
    // deleteTree is not silent about a missing start.
    file("single")->deleteTree();
    EXPECT_FALSE(pathExists(path("single")));
    EXPECT_EQ(thrownBy([&] { file("single")->deleteTree(); }).type, "FileNotFoundException");
}

TEST_F(FileTest, DeleteTreeRemovesLinksToDirectoriesWithoutEmptyingTheirTargets) {
    ASSERT_EQ(::mkdir(path("precious").c_str(), 0700), 0);
    writeFile(path("precious/keep"), "data");
    ASSERT_EQ(::mkdir(path("tree").c_str(), 0700), 0);
    // The two links test different places: inner-link is met while a tree is being emptied,
    // top-link is the name that deleteTree is given.
    ASSERT_EQ(::symlink(path("precious").c_str(), path("tree/inner-link").c_str()), 0);
    ASSERT_EQ(::symlink(path("precious").c_str(), path("top-link").c_str()), 0);

    file("tree")->deleteTree();
    EXPECT_FALSE(pathExists(path("tree")));
    file("top-link")->deleteTree();
    EXPECT_FALSE(pathExists(path("top-link")));
    EXPECT_TRUE(pathExists(path("precious/keep")));
}

// A directory of the tree is swapped for a link to another directory while deleteTree empties it: the
// removal must go on in the directory it opened and touch nothing the link leads to.
TEST_F(FileTest, DeleteTreeStaysInsideWhenADirectoryIsSwappedForALink) {
    // Many files keep deleteTree busy in tree/sub, which gives the other thread time to make the
    // exchange before the directory is empty.
    constexpr int Files = 1000;
    ASSERT_EQ(::mkdir(path("outside").c_str(), 0700), 0);
    for (int i = 0; i < Files; i++)
        writeFile(path("outside/f" + std::to_string(i)), "keep");
    // The swapper thread writes this plain bool and the test reads it only after join, which
    // orders the two accesses; no atomic is needed as long as that order is kept.
    bool swapped = false;
    // The swap races the removal; a run in which it came too late shows nothing and is repeated.
    for (int attempt = 0; attempt < 5 && !swapped; attempt++) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(::mkdir(path("tree").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(path("tree/sub").c_str(), 0700), 0);
        for (int i = 0; i < Files; i++)
            writeFile(path("tree/sub/f" + std::to_string(i)), "");
        ::unlink(path("swap").c_str());
        ::rmdir(path("swap").c_str());
        // The name must be free here, or symlink fails with EEXIST. After an attempt whose
        // exchange came too late the old link is still in place, and the unlink above takes it
        // away.
        ASSERT_EQ(::symlink(path("outside").c_str(), path("swap").c_str()), 0);
        int watch = ::inotify_init1(IN_CLOEXEC);
        // The watch has to exist before deleteTree starts, because inotify does not report an open
        // that happened earlier. The open of tree/sub is the signal for the swap.
        ASSERT_GE(::inotify_add_watch(watch, path("tree/sub").c_str(), IN_OPEN), 0);
        std::thread swapper([&] {
            struct pollfd opened = {watch, POLLIN, 0};
            // If no open is seen within 10 seconds, poll returns 0, swapped stays false and the
            // thread ends, so the join below cannot hang. RENAME_EXCHANGE switches both names in
            // one step: at no moment is tree/sub absent, it is first the directory and then the
            // link to outside.
            if (::poll(&opened, 1, 10000) == 1)
                swapped = ::renameat2(AT_FDCWD, path("tree/sub").c_str(), AT_FDCWD, path("swap").c_str(),
                                      RENAME_EXCHANGE) == 0;
        });
        Thrown thrown = thrownBy([&] { file("tree")->deleteTree(); });
        // The join comes before the checks. An assertion that returned earlier would destroy a
        // thread that is still joinable, which ends the program, and the watch must stay open
        // while the thread polls it.
        swapper.join();
        ::close(watch);
        EXPECT_EQ(thrown.type, "none") << thrown;
        // After the swap tree/sub is a link, and it has to be removed as a link for tree itself to
        // become empty and go.
        EXPECT_FALSE(pathExists(path("tree")));
        int kept = 0;
        for (int i = 0; i < Files; i++)
            kept += pathExists(path("outside/f" + std::to_string(i)));
        // An assertion rather than an expectation, so that a lost file ends the test instead of
        // starting another attempt on a directory that is no longer complete.
        ASSERT_EQ(kept, Files);
    }
    // Five attempts that all came too late would have proved nothing, so they count as a failure.
    EXPECT_TRUE(swapped);
}

// Normalisation leaves lnk/x/../.. as lnk/.., which the system resolves through the link; a child's
// path built from it (lnk/../report.txt) is normalised to report.txt, another file.
TEST_F(FileTest, PathsThatClimbAfterANameAreRefused) {
    for (const char* directory : {"elsewhere", "elsewhere/deep", "work", "work/x"})
        ASSERT_EQ(::mkdir(path(directory).c_str(), 0700), 0);
    writeFile(path("elsewhere/report.txt"), "elsewhere");
    writeFile(path("work/report.txt"), "work");
    // Through this link the system takes lnk/.. to be elsewhere, while a purely textual reading
    // gives work. Both hold a report.txt, so a mistake would hit a file that exists and go
    // unnoticed without the refusal.
    ASSERT_EQ(::symlink(path("elsewhere/deep").c_str(), path("work/lnk").c_str()), 0);
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    // The relative names below start from work.
    ASSERT_EQ(::chdir(path("work").c_str()), 0);
    auto at = [](const char* text) { return Ptr<File>(new File(CString(text))); };
    // The text shows the normalised path: of lnk/x/../.. the pair x/.. has cancelled out and
    // lnk/.. is left. The refusal comes without a failed system call and so has no status code.
    const Thrown refused{"IOException", "Error listing files in lnk/..: \"..\" follows a name",
                         StatusNoStatusCode};
    // deleteTree fails with the text of a listing. In the last row x/../x becomes x, where no ".."
    // follows a name any more, so the directory is deleted; the end of the test checks that it is
    // gone.
    struct {
        const char* name;
        std::function<void()> call;
        Thrown thrown;
    } rows[] = {
        {"listFiles", [&] { at("lnk/x/../..")->listFiles(0); }, refused},
        {"listFiles with a pattern", [&] { at("lnk/x/../..")->listFiles(CString("*.txt"), 1); }, refused},
        {"expandWildcard",
         [&] { at("lnk/x/../../*.txt")->expandWildcard(); },
         {"IOException", "Unable to expand wildcard \"lnk/../*.txt\": \"..\" follows a name",
          StatusNoStatusCode}},
        {"deleteTree", [&] { at("lnk/x/../..")->deleteTree(); }, refused},
        // A name cancelled by its own ".." and leading ".." components keep the children right.
        {"x/..", [&] { at("x/../x")->deleteTree(); }, {"none", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrownBy(row.call), row.thrown);
    }
    // Here the ".." stands before any name, so no link can come between, and the child's path
    // ../work/report.txt still means the listed file.
    Ptr<LinkedList> climbing = at("../work")->listFiles(CString("*.txt"), 0);
    EXPECT_EQ(names(climbing), std::vector<std::string>{"report.txt"});
    EXPECT_STREQ(Ptr<File>(climbing->getFirst())->getPath().pointer, "../work/report.txt");
    // The working directory belongs to the process, so the next tests would inherit it. The checks
    // since the change are expectations, which do not return when they fail and so do not skip
    // this line.
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_TRUE(pathExists(path("work/report.txt")));
    EXPECT_TRUE(pathExists(path("elsewhere/report.txt")));
    EXPECT_FALSE(pathExists(path("work/x")));
}

TEST_F(FileTest, RenameTo) {
    writeFile(path("from"), "x");
    file("from")->renameTo(file("to"));
    EXPECT_FALSE(pathExists(path("from")));
    EXPECT_TRUE(pathExists(path("to")));
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0700), 0);
    writeFile(path("dir/x"), "");
    // In the first row from no longer exists, because the rename above moved it. In the second the
    // target is a directory, which rename does not replace with a file: EISDIR, 21.
    struct {
        std::string from, to;
        Thrown expected;
    } rows[] = {
        {"from",
         "to",
         {"FileNotFoundException",
          "Error renaming file " + path("from") + " to " + path("to") + ", status = ENOENT", 2}},
        {"to",
         "dir",
         {"IOException", "Error renaming file " + path("to") + " to " + path("dir") + ", status = EISDIR",
          21}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from);
        EXPECT_EQ(thrownBy([&] { file(row.from)->renameTo(file(row.to)); }), row.expected);
    }
}

TEST_F(FileTest, SetLength) {
    writeFile(path("file"), "abcdef");
    file("file")->setLength(2);
    EXPECT_EQ(file("file")->length(), 2);
    // The length can also grow: the file goes from 6 bytes to 2 and then to 10.
    file("file")->setLength(10);
    EXPECT_EQ(file("file")->length(), 10);
    // setLength does not create the file it is called for.
    EXPECT_EQ(thrownBy([&] { file("missing")->setLength(1); }),
              (Thrown{"FileNotFoundException",
                      "Error truncating file " + path("missing") + ": file not found, status = ENOENT", 2}));
    // A negative length is reported as the status EINVAL (22) and not as an illegal argument.
    EXPECT_EQ(thrownBy([&] { file("file")->setLength(-1); }),
              (Thrown{"IOException", "Error truncating file " + path("file") + ", status = EINVAL", 22}));
}

TEST_F(FileTest, SecurityAttrChmodAndChown) {
    writeFile(path("file"), "");
    Ptr<File> f = file("file");
    f->chmod(0604);
    Ptr<SecurityAttr> attr = f->getSecurityAttr();
    // The mode contains the file type beside the permissions, so a regular file with 0604 gives
    // 0100604 in octal.
    EXPECT_EQ(attr->getMode(), static_cast<unsigned>(S_IFREG | 0604));
    EXPECT_EQ(attr->getOwnerUid(), static_cast<long long>(::geteuid()));
    EXPECT_EQ(attr->getOwnerGid(), static_cast<long long>(::getegid()));
    // -1 leaves an id as it is.
    f->chown(-1, -1);
    f->chown(::geteuid(), ::getegid()); // the owner already: nothing to change

    Ptr<File> missing = file("missing");
    // The same path below a regular file is reported in two ways: getSecurityAttr says ENOENT,
    // while chmod and chown say ENOTDIR. chown with -1 for both ids does not throw even for a
    // missing file, as there is nothing to change. getFreeSpace throws a RuntimeException, which
    // has the errno in its text but -1 as its code.
    struct {
        std::function<void()> call;
        Thrown expected;
    } rows[] = {
        {[&] { missing->getSecurityAttr(); },
         {"FileNotFoundException",
          "Error obtaining security attributes of " + path("missing") + ", status = ENOENT", 2}},
        {[&] { file("file/below")->getSecurityAttr(); },
         {"FileNotFoundException",
          "Error obtaining security attributes of " + path("file/below") + ", status = ENOENT", 2}},
        {[&] { missing->chmod(0600); },
         {"FileNotFoundException",
          "Unable to change permissions of \"" + path("missing") + "\", status = ENOENT", 2}},
        {[&] { file("file/below")->chmod(0600); },
         {"IOException", "Error changing permissions of \"" + path("file/below") + "\", status = ENOTDIR",
          20}},
        {[&] { missing->chown(0, 0); },
         {"FileNotFoundException",
          "Unable to change ownership of \"" + path("missing") + "\", status = ENOENT", 2}},
        {[&] { file("file/below")->chown(0, 0); },
         {"IOException", "Error changing ownership of \"" + path("file/below") + "\", status = ENOTDIR", 20}},
        {[&] { missing->chown(-1, -1); }, {"none", "", -1}},
        {[&] { file("missing/x")->getFreeSpace(); },
         {"RuntimeException", "getFreeSpace failed for \"" + path("missing/x") + "\", status = ENOENT", -1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected.text);
        EXPECT_EQ(thrownBy(row.call), row.expected);
    }
}

TEST_F(FileTest, ChownChangesTheOwnerAsRoot) {
    if (!runningAsRoot())
        GTEST_SKIP() << "changing a file's owner needs root";
    writeFile(path("file"), "");
    // Only the user id is given, so the group has to stay that of the test process.
    file("file")->chown(NobodyId, -1);
    struct stat status;
    ASSERT_EQ(::stat(path("file").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(NobodyId));
    EXPECT_EQ(status.st_gid, ::getegid());
}

TEST_F(FileTest, GetFreeSpaceAndOpen) {
    EXPECT_GT(file("")->getFreeSpace(), 0);
    writeFile(path("file"), "abc");
    FileHandle handle;
    // OpenAtEnd puts the position behind the 3 bytes that are there. OpenExisting creates nothing,
    // so no attributes are passed.
    file("file")->open(handle, FileHandle::OpenWrite | FileHandle::OpenExisting | FileHandle::OpenAtEnd,
                       nullptr);
    EXPECT_EQ(handle.getPosition(), 3);
}

} // namespace
