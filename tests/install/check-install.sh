#!/usr/bin/env bash
# Checks of what `cmake --install` installs, run by CTest against the build tree:
#   check-install.sh install         BUILD ROOT         install into ROOT (DESTDIR) and list what came
#   check-install.sh cmake-package   WORK ROOT SOURCE   build and run the README's CMake example, found
#                                                       without OpenSSL, and a program of its component openssl
#   check-install.sh pkg-config      WORK ROOT SOURCE   the same program with the README's pkg-config line
#   check-install.sh headers         WORK ROOT SOURCE   every installed header alone, with a call of each of its
#                                                       functions (tests/install/headers)
#   check-install.sh units           ROOT               the systemd units' keys, and systemd-analyze verify
#   check-install.sh man-page        PAGE               render with every groff warning, none allowed
#   check-install.sh debian-package  WORK SOURCE        build the .deb from a copy of SOURCE in WORK, lintian
#                                                       it, unpack it into WORK/root and run it
# The consumer program (tests/install/consumer/main.cpp, as the README's
# hello.cpp) is compiled with $CXX and the sanitizer flags in
# $ROZADEZOD_SANITIZE_FLAGS, as the library was, and with nothing else: the
# C++ standard comes from the library's CMake targets and pkg-config files.
set -euo pipefail

mode=$1
shift

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The installed prefix below ROOT: the directory above sbin/rozadezod.
installed_prefix() {
    local root=$1 monitor
    monitor=$(find "$root" -path '*/sbin/rozadezod' -type f | head -n 1)
    [ -n "$monitor" ] || fail "no sbin/rozadezod below $root"
    dirname "$(dirname "$monitor")"
}

# The warnings a demanding user of the library builds with.
strict="-Wall -Wextra -Wshadow -Werror"

expected_consumer_output="thread 42 03.14 done from greeter"

# The README's CMake example: the indented block that begins with cmake_minimum_required.
readme_cmake_example() {   # readme_cmake_example SOURCE
    awk '/^    cmake_minimum_required/ { inside = 1 } inside && !/^    / { exit } inside { print substr($0, 5) }' \
        "$1/README.md"
}

# The README's call for the component openssl: the find_package quoted in its library section.
readme_openssl_component() {   # readme_openssl_component SOURCE
    tr '\n' ' ' <"$1/README.md" | grep -o '`find_package(Rozadezod [^`]*COMPONENTS openssl)`' | head -n 1 | tr -d '`'
}

# The README's pkg-config line: the command quoted after "Without CMake:".
readme_pkg_config_line() {   # readme_pkg_config_line SOURCE
    tr '\n' ' ' <"$1/README.md" | grep -o 'Without CMake: *`[^`]*`' | sed 's/^[^`]*`//; s/`$//'
}

# The README's example project in WORK: its CMakeLists.txt and the consumer as hello.cpp.
readme_project() {   # readme_project WORK SOURCE
    rm -rf "$1" && mkdir -p "$1"
    readme_cmake_example "$2" >"$1/CMakeLists.txt"
    grep -q 'find_package(Rozadezod' "$1/CMakeLists.txt" || fail "no CMake example in $2/README.md"
    cp "$2/tests/install/consumer/main.cpp" "$1/hello.cpp"
}

check_consumer() {   # check_consumer PROGRAM
    local out
    out=$("$1") || fail "$1 exited with status $?"
    [ "$out" = "$expected_consumer_output" ] || fail "$1 printed '$out', expected '$expected_consumer_output'"
    echo "$1: $out"
}

case $mode in
install)
    build=$1 root=$2
    rm -rf "$root"
    DESTDIR=$root cmake --install "$build" >/dev/null
    prefix=$(installed_prefix "$root")
    relative=${prefix#"$root"}
    # Everything but the headers, whose tree mirrors src/.
    listing=$(cd "$root" && find . -type f ! -path '*/include/*' | sed "s|^\.||; s|^$relative/|PREFIX/|" | sort)
    expected=$(sort <<LIST
PREFIX/sbin/rozadezod
PREFIX/share/man/man8/rozadezod.8
PREFIX/lib/systemd/system/ruvud.service
PREFIX/lib/systemd/system/zolthttpd.service
PREFIX/etc/init.d/ruvud
PREFIX/etc/init.d/zolthttpd
PREFIX/lib/librozadezod.a
PREFIX/lib/librozadezod-openssl.a
PREFIX/lib/pkgconfig/rozadezod.pc
PREFIX/lib/pkgconfig/rozadezod-openssl.pc
PREFIX/lib/cmake/Rozadezod/RozadezodConfig.cmake
PREFIX/lib/cmake/Rozadezod/RozadezodConfigVersion.cmake
PREFIX/lib/cmake/Rozadezod/RozadezodTargets.cmake
PREFIX/lib/cmake/Rozadezod/RozadezodOpenSSLTargets.cmake
$(cd "$root" && find . -path '*/lib/cmake/Rozadezod/Rozadezod*Targets-*.cmake' | sed "s|^\.$relative/|PREFIX/|")
LIST
)
    [ "$listing" = "$expected" ] || fail "installed files differ:$(diff <(echo "$expected") <(echo "$listing"))"
    for header in lang/String.h lang/Format.h lang/Thread.h io/FileHandle.h util/StringParser.h; do
        [ -f "$prefix/include/rozadezod/$header" ] || fail "header $header not installed"
    done
    [ -x "$prefix/etc/init.d/ruvud" ] || fail "init script not executable"
    # Users whose compiler defaults to an older standard get C++20 from the targets.
    for target in rozadezod:RozadezodTargets openssl:RozadezodOpenSSLTargets; do
        awk -v target="Rozadezod::${target%%:*}" '
            $0 == "set_target_properties(" target " PROPERTIES" { inside = 1 }
            inside && /^\)/ { inside = 0 }
            inside && /INTERFACE_COMPILE_FEATURES "cxx_std_20"/ { found = 1 }
            END { exit !found }' "$prefix/lib/cmake/Rozadezod/${target#*:}.cmake" ||
            fail "Rozadezod::${target%%:*} does not require cxx_std_20 of its users"
    done
    echo "installed below $prefix"
    ;;
cmake-package)
    work_dir=$1 root=$2 source=$3
    prefix=$(installed_prefix "$root")
    work=$work_dir/cmake-consumer
    rm -rf "$work"
    readme_project "$work/project" "$source"
    # The core alone needs nothing of OpenSSL: the example is configured as on a
    # system without OpenSSL's development files.
    cmake -S "$work/project" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON \
        -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DCMAKE_CXX_FLAGS="${ROZADEZOD_SANITIZE_FLAGS:-}" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "the README's CMake example does not configure without OpenSSL"; }
    cmake --build "$work/build" >/dev/null || fail "the README's CMake example does not build"
    check_consumer "$work/build/hello"
    # The component openssl, as the README asks for it, finds OpenSSL and brings Rozadezod::openssl.
    mkdir -p "$work/openssl"
    cp "$source/tests/install/consumer/openssl.cpp" "$work/openssl/random.cpp"
    {
        echo 'cmake_minimum_required(VERSION 3.25)'
        echo 'project(random CXX)'
        readme_openssl_component "$source"
        echo 'add_executable(random random.cpp)'
        echo 'target_link_libraries(random PRIVATE Rozadezod::openssl)'
    } >"$work/openssl/CMakeLists.txt"
    grep -q 'COMPONENTS openssl' "$work/openssl/CMakeLists.txt" || fail "no openssl component in $source/README.md"
    for openssl in found missing; do
        status=0
        cmake -S "$work/openssl" -B "$work/openssl-$openssl" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
            -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL="$([ $openssl = missing ] && echo ON || echo OFF)" \
            -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DCMAKE_CXX_FLAGS="${ROZADEZOD_SANITIZE_FLAGS:-}" \
            >"$work/openssl-$openssl.log" 2>&1 || status=$?
        if [ $openssl = found ]; then
            [ $status = 0 ] || { cat "$work/openssl-$openssl.log"; fail "the component openssl does not configure"; }
        else
            # Without OpenSSL the component must fail, and say that OpenSSL is what is missing.
            [ $status != 0 ] || fail "the component openssl configures without OpenSSL"
            grep -q 'OpenSSL' "$work/openssl-$openssl.log" || fail "no word of OpenSSL: $(cat "$work/openssl-$openssl.log")"
        fi
    done
    cmake --build "$work/openssl-found" >/dev/null || fail "the openssl component's program does not build"
    out=$("$work/openssl-found/random") || fail "random exited with status $?"
    [ "$out" = "16 random bytes from OpenSSL" ] || fail "random printed '$out'"
    echo "$work/openssl-found/random: $out"
    ;;
pkg-config)
    work_dir=$1 root=$2 source=$3
    prefix=$(installed_prefix "$root")
    work=$work_dir/pkg-config-consumer
    readme_project "$work" "$source"
    pc_dir=$(dirname "$(find "$prefix" -name rozadezod.pc | head -n 1)")
    export PKG_CONFIG_PATH=$pc_dir
    # Files that name the system's own /usr are reached in ROOT through the sysroot.
    if grep -qx 'prefix=/usr' "$pc_dir/rozadezod.pc"; then
        export PKG_CONFIG_SYSROOT_DIR=$root
    fi
    line=$(readme_pkg_config_line "$source")
    case $line in
    "c++ "*) ;;
    *) fail "no pkg-config line in $source/README.md" ;;
    esac
    # The line as printed, with c++ standing for the compiler under test.
    # shellcheck disable=SC2086
    c++() { command "${CXX:-c++}" ${ROZADEZOD_SANITIZE_FLAGS:-} "$@"; }
    (cd "$work" && eval "$line") || fail "the README's pkg-config line does not build: $line"
    check_consumer "$work/a.out"
    # A user's own warnings must not fire inside the installed headers.
    (cd "$prefix/include/rozadezod" && find . -name '*.h' | sed 's|^\./|#include "|; s|$|"|') >"$work/every-header.cpp"
    # shellcheck disable=SC2046,SC2086
    ${CXX:-c++} $strict -fsyntax-only "$work/every-header.cpp" \
        $(pkg-config --cflags rozadezod) || fail "the installed headers give warnings"
    echo "every installed header compiles without a warning"
    ;;
headers)
    work_dir=$1 root=$2 source=$3
    prefix=$(installed_prefix "$root")
    work=$work_dir/headers
    rm -rf "$work" && mkdir -p "$work_dir"
    cmake -S "$source/tests/install/headers" -B "$work" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="${CXX:-c++}" >"$work_dir/headers-configure.log" 2>&1 ||
        { cat "$work_dir/headers-configure.log"; fail "the header calls do not configure"; }
    # Every header's failures, not only the first one's.
    cmake --build "$work" -j 4 -- -k 0 >"$work_dir/headers-build.log" 2>&1 ||
        { grep -v '^\[' "$work_dir/headers-build.log"; fail "installed headers do not stand alone"; }
    grep -o '[0-9]* installed headers, each with its calls' "$work_dir/headers-configure.log"
    ;;
units)
    root=$1
    prefix=$(installed_prefix "$root")
    for word in ruvud zolthttpd; do
        unit=$prefix/lib/systemd/system/$word.service
        # section.key=value, one per line, comments and blank lines left out.
        keys=$(awk '/^[[:space:]]*(#|;|$)/ { next }
                    /^\[/ { section = substr($0, 2, length($0) - 2); next }
                    { print section "." $0 }' "$unit")
        monitor=${prefix#"$root"}/sbin/rozadezod
        for wanted in "Service.Type=forking" "Service.ExecStart=$monitor --start $word" \
                      "Service.ExecReload=$monitor --reload $word" \
                      "Service.ExecStop=-/bin/sh -c '$monitor --stop $word || exec /bin/systemctl kill --signal=SIGKILL %n'" \
                      "Service.TimeoutStopSec=610" "Service.Restart=on-abnormal" "Service.RestartSec=5s" \
                      "Service.PIDFile=/run/rozadezod-$word.lock" "Unit.Documentation=man:rozadezod(8)" \
                      "Install.WantedBy=multi-user.target"; do
            grep -qxF "$wanted" <<<"$keys" || fail "$unit: no $wanted in:"$'\n'"$keys"
        done
        # The daemon gets SIGTERM first on every path, so that a mail server can
        # flush its queue: systemd's own kill, after a killed supervisor, too.
        ! grep -q '^Service\.KillSignal=' <<<"$keys" || fail "$unit sets a KillSignal"
        # The daemon's own pid file would make the daemon the main process, which
        # the supervisor outlives and replaces at each restart.
        ! grep -q '^Service\.PIDFile=/var/run/zolt' <<<"$keys" || fail "$unit names the daemon's pid file"
    done
    if command -v systemd-analyze >/dev/null; then
        # The units need the manager's own targets; they come from the host's unit
        # directory, copied into the throw-away root.
        host_units=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /lib/systemd/system)
        mkdir -p "$root/lib/systemd"
        rm -rf "$root/lib/systemd/system" && cp -a "$host_units" "$root/lib/systemd/system"
        for word in ruvud zolthttpd; do
            # It warns about unknown keys and still succeeds: any word from it fails.
            complaints=$(MANPATH=$prefix/share/man systemd-analyze verify --root="$root" \
                "${prefix#"$root"}/lib/systemd/system/$word.service" 2>&1) || fail "systemd-analyze verify $word.service: $complaints"
            [ -z "$complaints" ] || fail "systemd-analyze verify $word.service: $complaints"
        done
        echo "systemd-analyze verify: no complaint"
    else
        echo "systemd-analyze missing: keys checked only"
    fi
    ;;
man-page)
    page=$1
    warnings=$(LC_ALL=C.UTF-8 groff -man -t -ww -z -Tutf8 "$page" 2>&1) || fail "groff failed: $warnings"
    [ -z "$warnings" ] || fail "groff warnings:"$'\n'"$warnings"
    if command -v man >/dev/null; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >/dev/null) || fail "man failed"
        [ -z "$warnings" ] || fail "man warnings:"$'\n'"$warnings"
    fi
    echo "$page renders without warnings"
    ;;
debian-package)
    work=$1 source=$2
    if ! command -v dpkg-buildpackage >/dev/null || ! command -v dh >/dev/null; then
        echo "dpkg-buildpackage or debhelper missing"
        exit 77
    fi
    rm -rf "$work" && mkdir -p "$work/source"
    # The packaging builds in the tree it is given (debian/ and obj-*): a copy.
    if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$source" && git ls-files --cached --others --exclude-standard | while read -r file; do
            [ -e "$file" ] && echo "$file"; done | tar -cf - -T -) | tar -xf - -C "$work/source"
    else
        (cd "$source" && tar -cf - --exclude='./build*' --exclude='./obj-*' .) | tar -xf - -C "$work/source"
    fi
    (cd "$work/source" && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=2" \
        dpkg-buildpackage -b -uc -us >"$work/build.log" 2>&1) || { tail -n 40 "$work/build.log"; fail "dpkg-buildpackage"; }
    changes=$(ls "$work"/rozadezod_*.changes)
    if command -v lintian >/dev/null; then
        # Clean down to the pedantic tags, but for the overrides in debian/.
        lintian --pedantic --fail-on error,warning,info,pedantic --display-info "$changes" ||
            fail "lintian reports tags"
        echo "lintian --pedantic: no tag"
    else
        echo "lintian missing: not run"
    fi
    # The package build makes the program alone: no demo, example daemons or test programs.
    built=$(cd "$work"/source/obj-*/bin && echo *)
    [ "$built" = rozadezod ] || fail "the package build made more than it ships: $built"
    package=$(ls "$work"/rozadezod_*.deb)
    # An upgrade stops nothing, under systemd neither (which the life-cycle test, in a
    # chroot without systemd, cannot see): the supervisors and daemons keep running.
    mkdir -p "$work/control"
    dpkg-deb --control "$package" "$work/control"
    for script in preinst postinst; do
        [ ! -e "$work/control/$script" ] || ! grep -n 'stop\|restart' "$work/control/$script" ||
            fail "the $script stops or restarts a daemon"
    done
    depends=$(dpkg-deb -f "$package" Depends)
    echo "Depends: $depends"
    # The core's development package needs nothing of OpenSSL; its OpenSSL set-up's does.
    core_depends=$(dpkg-deb -f "$work"/librozadezod-dev_*.deb Depends)
    ! grep -q libssl <<<"$core_depends" || fail "librozadezod-dev depends on OpenSSL: $core_depends"
    grep -q 'libssl-dev' <<<"$(dpkg-deb -f "$work"/librozadezod-openssl-dev_*.deb Depends)" ||
        fail "librozadezod-openssl-dev does not depend on libssl-dev"

    # Unpacked only: configuring would run the maintainer scripts, which act on
    # the host's init system. The one unpack script does nothing on a first
    # install and is run outside the root, which holds no shell.
    root=$work/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" && touch "$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-depends --force-script-chrootless --unpack "$work"/*.deb >/dev/null \
        || fail "dpkg --unpack"
    # Every shared library the monitor needs must come from a package it depends on.
    if readelf -d "$root/usr/sbin/rozadezod" | grep -q '(NEEDED).*libc\.so'; then
        grep -q 'libc6 (>= ' <<<"$depends" || fail "Depends without the shared libraries' packages: $depends"
    fi
    # Plain system paths: the headers' directory, and no -L for the system's library directory.
    pc_dir=$(dirname "$(find "$root/usr/lib" -name rozadezod.pc)")
    for query in "--cflags rozadezod:-std=c++20 -I/usr/include/rozadezod" "--libs rozadezod:-lrozadezod -pthread"; do
        # shellcheck disable=SC2086
        got=$(echo $(PKG_CONFIG_PATH=$pc_dir pkg-config ${query%%:*}))
        [ "$got" = "${query#*:}" ] || fail "pkg-config ${query%%:*} gives '$got', expected '${query#*:}'"
    done
    listing=$(dpkg --root="$root" -L rozadezod)
    for file in /usr/sbin/rozadezod /usr/share/man/man8/rozadezod.8.gz /lib/systemd/system/ruvud.service \
                /lib/systemd/system/zolthttpd.service /etc/init.d/ruvud /etc/init.d/zolthttpd; do
        grep -qxF "$file" <<<"$listing" || fail "the package lacks $file"
    done
    status=0
    usage=$("$root/usr/sbin/rozadezod" --help) || status=$?
    [ "$status" = 3 ] || fail "rozadezod --help exited with status $status"
    [ "$(sed -n 1p <<<"$usage")" = "Zolterra(TM) 1.0 daemon monitor" ] || fail "no banner: $usage"
    grep -qxF "Usage: $root/usr/sbin/rozadezod command [options] daemon" <<<"$usage" || fail "no usage line: $usage"
    echo "installed rozadezod --help: the usage text, status 3"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
