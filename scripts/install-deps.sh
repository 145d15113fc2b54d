#!/usr/bin/env bash
# Installs the Debian packages that a task needs, and only those that are missing.
#   scripts/install-deps.sh build   to build and run the program (the default)
#   scripts/install-deps.sh test    the test suite's tools: X server, window manager, validators, the screen
#                                   reader (Orca) and the locale data its Dutch walk builds a locale from,
#                                   the Wayland desktops whose title bars the minimise test clicks (weston,
#                                   kwin and the breeze theme that draws kwin's)
#   scripts/install-deps.sh bench   the benchmarks' tools
#   scripts/install-deps.sh fuzz    clang and its fuzzer runtime
#   scripts/install-deps.sh share   the network shares of the share tests: an SSH server and sshfs, Samba
#                                   and smbnetfs, the namespace tools of the simulated computers, and the
#                                   VM for the kernel's NFS and SMB clients (qemu, Debian's kernel, busybox),
#                                   nftables for the partitions between its namespaces
#   scripts/install-deps.sh windows the Windows cross build and its runs under Wine: MinGW-w64, Wine, what
#                                   building Qt from Debian's source needs, zip, and an X server, window
#                                   manager and screenshot tools for a look at the program under Wine
set -euo pipefail

packages=()
for group in "${@:-build}"; do
    case $group in
    build)
        # qt6-base-dev pulls in neither Qt's Wayland plugin (without it a Wayland session runs the program
        # through XWayland, or not at all) nor Qt's own Dutch texts, which the build embeds.
        packages+=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                   fonts-liberation fonts-dejavu-core libbenchmark-dev libx11-dev libxdamage-dev libxcb1-dev
                   qt6-wayland qt6-translations-l10n) ;;
    test)
        packages+=(python3 xvfb xauth openbox xdotool x11-utils xclip imagemagick
                   appstream desktop-file-utils e2fsprogs util-linux acl
                   sway xwayland grim procps dbus at-spi2-core python3-pyatspi orca locales
                   weston kwin-wayland breeze) ;;
    bench)
        packages+=(python3 xvfb xauth openbox valgrind gnuplot-nox xdotool x11-utils vde-switch vde-wirefilter) ;;
    fuzz)
        packages+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    share)
        packages+=(python3 openssh-server openssh-client sshfs fuse3 samba smbnetfs iproute2 util-linux passwd
                   qemu-system-x86 linux-image-amd64 busybox-static nfs-kernel-server cifs-utils nftables) ;;
    windows)
        # The static Qt for Windows is built from `apt-get source qt6-base` (dpkg-dev unpacks it) with the
        # host's own Qt tools (moc, rcc, uic from qt6-base-dev-tools); ImageMagick makes the program's .ico.
        packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 dpkg-dev xz-utils
                   cmake ninja-build python3 qt6-base-dev qt6-base-dev-tools zip imagemagick
                   xvfb xauth openbox xdotool x11-apps x11-utils) ;;
    *)
        echo "install-deps: unknown group '$group' (build, test, bench, fuzz, share, windows)" >&2
        exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing missing packages: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
