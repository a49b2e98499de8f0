// The Debian package's maintainer scripts, run by dpkg as an administrator's install, upgrade,
// remove and purge run them: in the sandbox, against a copy-on-write root over this system's
// own (an overlay whose changes stay in the sandbox's /run), with the package built by the
// install/debian-package test (its directory in ROZADEZOD_PACKAGE_DIR) and the example daemons
// in /usr/sbin. Nothing may start on install; an upgrade to a package of a higher version must
// leave the daemons and their supervisors running; a remove must stop them all; a purge must
// remove the monitor's lock and state files that no supervisor holds.

#include "DaemonTable.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <glob.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const searchPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The files that pattern matches.
std::vector<std::string> matching(const std::string& pattern) {
    glob_t found = {};
    std::vector<std::string> matches;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
        matches.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    globfree(&found);
    return matches;
}

// This system's "/" under an overlay, with the sandbox's /proc and /dev (and so its system
// log) and a /run of its own.
class PackageRoot {
public:
    PackageRoot() {
        const std::string base = "/run/package-root";
        const std::string options = "lowerdir=/,upperdir=" + base + "/upper,workdir=" + base + "/work";
        _path = base + "/merged";
        if (!makeDirectories(base) || mount("tmpfs", base.c_str(), "tmpfs", 0, "mode=0755") != 0)
            _why = "tmpfs on " + base + ": " + strerror(errno);
        else if (!makeDirectories(base + "/upper") || !makeDirectories(base + "/work") || !makeDirectories(_path))
            _why = "directories below " + base;
        else if (mount("overlay", _path.c_str(), "overlay", 0, options.c_str()) != 0)
            _why = "overlay over / on " + _path + ": " + strerror(errno);
        else if (mount("/proc", (_path + "/proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                 mount("/dev", (_path + "/dev").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            _why = std::string("/proc and /dev in the root: ") + strerror(errno);
        else if (mount("tmpfs", (_path + "/run").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            _why = std::string("tmpfs on the root's /run: ") + strerror(errno);
    }

    // Empty once the root is ready; else what failed.
    const std::string& why() const { return _why; }

    // Where path of the root (absolute; /var/run leads to /run there) is seen from here.
    std::string operator()(const std::string& path) const {
        const std::string runLink = "/var/run/";
        if (path.rfind(runLink, 0) == 0)
            return _path + "/run/" + path.substr(runLink.size());
        return _path + path;
    }

    ProcessResult dpkg(const std::vector<std::string>& arguments) const {
        // Triggers (the manual pages' index) would only slow the test down.
        std::vector<std::string> all = {"--root=" + _path, "--no-triggers"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runProgram("/usr/bin/dpkg", ProcessOptions{all, {searchPath}}, 120000);
    }

    // An init script's action, run in the root as an init system runs it.
    ProcessResult initScript(const std::string& daemon, const std::string& action) const {
        return runProgram("/usr/sbin/chroot", ProcessOptions{{_path, "/etc/init.d/" + daemon, action}, {searchPath}},
                          60000);
    }

private:
    std::string _path;
    std::string _why;
};

// The package of a higher version with the same files: what an upgrade installs.
std::string higherVersionOf(const std::string& package) {
    const std::string tree = "/run/package-upgrade";
    const std::string upgraded = "/run/rozadezod-upgraded.deb";
    EXPECT_EQ(runProgram("/usr/bin/dpkg-deb", ProcessOptions{{"-R", package, tree}, {searchPath}}).describe(),
              "exited with status 0");
    const std::string control = tree + "/DEBIAN/control";
    std::string text = readFile(control).value_or("");
    const size_t version = text.find("\nVersion: ");
    const size_t end = version == std::string::npos ? version : text.find('\n', version + 1);
    EXPECT_NE(end, std::string::npos) << "no Version in " << text;
    if (end == std::string::npos)
        return "";
    text.insert(end, "+1");
    writeFile(control, text);
    const ProcessResult built =
        runProgram("/usr/bin/dpkg-deb", ProcessOptions{{"--build", tree, upgraded}, {searchPath}}, 60000);
    EXPECT_EQ(built.describe(), "exited with status 0") << built.err;
    return upgraded;
}

// The pid in a daemon's pid file, or -1.
pid_t pidIn(const std::string& path) {
    std::optional<std::string> text = readFile(path);
    return text ? atoi(text->c_str()) : -1;
}

bool nothingOfThePackageRuns() {
    if (!Sandbox::processesNamed("rozadezod").empty())
        return false;
    for (const DaemonInfo& daemon : daemonTable)
        if (!Sandbox::processesNamed(daemon.word).empty())
            return false;
    return true;
}

std::string stateFileBeside(const std::string& lock) {
    return lock.substr(0, lock.rfind(".lock")) + ".state";
}

TEST(DebianPackageLifeCycle, InstallStartUpgradeRemovePurge) {
    SANDBOX_OR_SKIP();
    Sandbox::reset();
    const char* packageDir = getenv("ROZADEZOD_PACKAGE_DIR");
    ASSERT_NE(packageDir, nullptr) << "ROZADEZOD_PACKAGE_DIR is not set";
    const std::vector<std::string> packages = matching(std::string(packageDir) + "/rozadezod_*.deb");
    ASSERT_EQ(packages.size(), 1u) << "no single rozadezod_*.deb in " << packageDir;
    const std::string& package = packages[0];
    const PackageRoot root;
    ASSERT_EQ(root.why(), "");

    // Install: everything in place, nothing enabled, nothing started.
    ProcessResult step = root.dpkg({"--install", package});
    ASSERT_EQ(step.describe(), "exited with status 0") << step.out << step.err;
    EXPECT_TRUE(nothingOfThePackageRuns());
    for (const DaemonInfo& daemon : daemonTable) {
        SCOPED_TRACE(daemon.word);
        const std::string word = daemon.word;
        // Registered, but disabled: stop links only.
        EXPECT_EQ(matching(root("/etc/rc2.d/K*" + word)).size(), 1u);
        EXPECT_EQ(matching(root("/etc/rc2.d/S*" + word)).size(), 0u) << "started at boot";
        EXPECT_NE(access(root("/etc/systemd/system/multi-user.target.wants/" + word + ".service").c_str(), F_OK), 0)
            << "enabled in systemd";
        // Without the mail server's daemon beside the monitor, the start says what is missing.
        step = root.initScript(word, "start");
        EXPECT_EQ(step.describe(), "exited with status 5") << step.out;
        EXPECT_EQ(step.err, "/usr/sbin/" + word +
                                " is missing: rozadezod runs the Zolterra mail server's daemons, installed beside it\n");
    }

    // Start each example daemon through its init script.
    std::vector<pid_t> daemons;
    for (const DaemonInfo& daemon : daemonTable) {
        SCOPED_TRACE(daemon.word);
        const std::string word = daemon.word;
        ASSERT_TRUE(writeFile(root("/usr/sbin/" + word), readFile(Sandbox::programPath(word)).value_or(""), 0755));
        step = root.initScript(word, "start");
        EXPECT_EQ(step.describe(), "exited with status 0") << step.out << step.err;
        daemons.push_back(pidIn(root(daemon.pidFile)));
        EXPECT_TRUE(Sandbox::processIsAlive(daemons.back()));
    }
    const std::vector<pid_t> supervisors = Sandbox::processesNamed("rozadezod");
    ASSERT_EQ(supervisors.size(), std::size(daemonTable));

    // Upgrade: the same daemons under the same supervisors.
    const std::string version =
        runProgram("/usr/bin/dpkg-deb", ProcessOptions{{"--field", package, "Version"}, {searchPath}}).out;
    const std::string upgraded = higherVersionOf(package);
    ASSERT_NE(upgraded, "");
    step = root.dpkg({"--install", upgraded});
    ASSERT_EQ(step.describe(), "exited with status 0") << step.out << step.err;
    const std::string status = root.dpkg({"--status", "rozadezod"}).out;
    EXPECT_NE(status.find("\nVersion: " + version.substr(0, version.find('\n')) + "+1\n"), std::string::npos)
        << status;
    for (size_t i = 0; i < std::size(daemonTable); i++) {
        SCOPED_TRACE(daemonTable[i].word);
        EXPECT_EQ(pidIn(root(daemonTable[i].pidFile)), daemons[i]);
        EXPECT_TRUE(Sandbox::processIsAlive(daemons[i]));
    }
    EXPECT_EQ(Sandbox::processesNamed("rozadezod"), supervisors);

    // Remove: nothing of the package is left running; the init scripts stay, not executable.
    step = root.dpkg({"--remove", "rozadezod"});
    ASSERT_EQ(step.describe(), "exited with status 0") << step.out << step.err;
    EXPECT_TRUE(pollUntil(nothingOfThePackageRuns, 10000)) << "a supervisor or a daemon still runs";
    for (const DaemonInfo& daemon : daemonTable) {
        struct stat script = {};
        EXPECT_EQ(stat(root(std::string("/etc/init.d/") + daemon.word).c_str(), &script), 0);
        EXPECT_EQ(script.st_mode & 0111, 0u) << daemon.word;
    }

    // Purge: the lock and state files go, but those of a supervisor that still holds its lock.
    const DaemonInfo& freed = daemonTable[0];
    const DaemonInfo& held = daemonTable[1];
    for (const DaemonInfo& daemon : daemonTable) {
        EXPECT_EQ(access(root(daemon.supervisorLock).c_str(), F_OK), 0) << daemon.supervisorLock;
        writeFile(root(stateFileBeside(daemon.supervisorLock)), "");
    }
    LockedPidFile stillHeld(root(held.supervisorLock), 1234);
    ASSERT_TRUE(stillHeld.isLocked());
    step = root.dpkg({"--purge", "rozadezod"});
    ASSERT_EQ(step.describe(), "exited with status 0") << step.out << step.err;
    EXPECT_NE(access(root(freed.supervisorLock).c_str(), F_OK), 0);
    EXPECT_NE(access(root(stateFileBeside(freed.supervisorLock)).c_str(), F_OK), 0);
    EXPECT_EQ(access(root(held.supervisorLock).c_str(), F_OK), 0);
    EXPECT_EQ(access(root(stateFileBeside(held.supervisorLock)).c_str(), F_OK), 0);
    EXPECT_EQ(root.dpkg({"--status", "rozadezod"}).exitStatus(), 1) << "still known to dpkg";
}

} // namespace
