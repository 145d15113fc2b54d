"""A small virtual machine with Debian's own kernel, for the kernel's NFS and SMB clients.

This computer's kernel may have neither client, but with /dev/kvm a VM boots Debian's kernel in seconds. The VM
has no network card: its servers and clients talk over its own loopback. It runs this computer's programs:
the root file system comes in read-only over virtio 9p, under a tmpfs overlay that vanishes with the VM. A
second 9p share, writable, is where the VM leaves its exit code. Everything the command prints comes back
on the serial console.
"""

import glob
import lzma
import os
import pathlib
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

# Set inside the VM, so that the command knows it runs there.
INSIDE = "ZOPPEL_IN_VM"
SKIP = 77
# Where the writable share appears inside the VM.
OUT = "/zvm-out"
# Enough to reach the root file system; everything else comes from the kernel package's own folder there.
EARLY_MODULES = ("virtio_pci", "9pnet_virtio", "9p", "overlay")
FORWARDED = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")

INIT = f"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev /host /up /new
mount -t proc proc /proc
mount -t devtmpfs dev /dev
for m in $(cat /modules); do insmod /m/$m.ko || echo "zvm: insmod $m failed"; done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /host || exec sh
mount -t tmpfs -o size=60% tmpfs /up
mkdir /up/upper /up/work
mount -t overlay -o lowerdir=/host,upperdir=/up/upper,workdir=/up/work overlay /new || exec sh
mkdir -p /new{OUT}
mount -t 9p -o trans=virtio,version=9p2000.L,cache=none out /new{OUT}
mount -t proc proc /new/proc
mount -t sysfs sys /new/sys
mount -t devtmpfs dev /new/dev
mkdir -p /new/dev/pts /new/dev/shm
mount -t devpts devpts /new/dev/pts
mount -t tmpfs tmpfs /new/dev/shm
# The kernel loads modules by itself (crypto for SMB, say) from this root, not from the chroot.
echo /zvm-modprobe > /proc/sys/kernel/modprobe
chroot /new /bin/sh {OUT}/run.sh
sync
echo o > /proc/sysrq-trigger
# The power-off comes a moment later; an init that ended before it would be a panic.
while :; do sleep 1; done
"""

MODPROBE = """#!/bin/busybox sh
exec /bin/busybox chroot /new /sbin/modprobe "$@"
"""


class Unavailable(Exception):
    """What this computer lacks for the VM; the test is then skipped."""


def kernel():
    """Debian's kernel image and its modules folder, the newest of those installed."""
    for image in sorted(glob.glob("/boot/vmlinuz-*"), reverse=True):
        release = image[len("/boot/vmlinuz-"):]
        modules = pathlib.Path("/lib/modules") / release
        if (modules / "modules.dep").exists() and os.access(image, os.R_OK):
            return image, modules
    raise Unavailable("no kernel package with its modules (linux-image-amd64)")


def needed(modules, names):
    """NAMES and what they depend on, each after its dependencies, as paths inside the modules folder."""
    deps = {}
    by_name = {}
    for line in (modules / "modules.dep").read_text().splitlines():
        path, _, rest = line.partition(":")
        deps[path] = rest.split()
        by_name[module_name(path)] = path
    order = []

    def add(path):
        if path in order:
            return
        for d in deps[path]:
            add(d)
        order.append(path)

    for n in names:
        if n not in by_name:
            raise Unavailable(f"the kernel has no module {n}")
        add(by_name[n])
    return order


def module_name(path):
    base = os.path.basename(path)
    return base.split(".ko")[0].replace("-", "_")


def cpio_entry(name, mode, data=b"", rdev=(0, 0)):
    header = "070701" + "".join(f"{v:08x}" for v in (
        0, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(name) + 1, 0))
    out = header.encode() + name.encode() + b"\0"
    out += b"\0" * (-len(out) % 4)
    out += data + b"\0" * (-len(data) % 4)
    return out


def initramfs(modules, target):
    busybox = "/bin/busybox"
    # A dynamically linked one would need its libraries in the image too.
    if not os.path.exists(busybox) or subprocess.run(["ldd", busybox], capture_output=True).returncode == 0:
        raise Unavailable("no statically linked /bin/busybox (busybox-static)")
    parts = [cpio_entry(d, 0o40755) for d in ("bin", "m", "dev")]
    parts.append(cpio_entry("dev/console", 0o20600, rdev=(5, 1)))
    parts.append(cpio_entry("bin/busybox", 0o100755, pathlib.Path(busybox).read_bytes()))
    parts.append(cpio_entry("init", 0o100755, INIT.encode()))
    parts.append(cpio_entry("zvm-modprobe", 0o100755, MODPROBE.encode()))
    names = []
    for path in needed(modules, EARLY_MODULES):
        data = (modules / path).read_bytes()
        if path.endswith(".xz"):
            data = lzma.decompress(data)
        elif path.endswith(".zst"):
            raise Unavailable("zstd-compressed modules")
        name = module_name(path)
        names.append(name)
        parts.append(cpio_entry(f"m/{name}.ko", 0o100644, data))
    parts.append(cpio_entry("modules", 0o100644, ("\n".join(names) + "\n").encode()))
    parts.append(cpio_entry("TRAILER!!!", 0))
    target.write_bytes(b"".join(parts))


def accelerator():
    """Hardware KVM where there is one. A /dev/kvm of another kind (a page-table based one in a VM, say) boots
    only kernels built for it, and Debian's hangs there at once: emulation is slower, but it boots."""
    hardware = any(os.path.exists(f"/sys/module/{m}") for m in ("kvm_intel", "kvm_amd"))
    if hardware and os.access("/dev/kvm", os.R_OK | os.W_OK):
        return ["-enable-kvm", "-cpu", "host"]
    return ["-accel", "tcg,thread=multi,tb-size=512", "-cpu", "max"]


def check():
    """Raises Unavailable when this computer can't run the VM."""
    if not shutil.which("qemu-system-x86_64"):
        raise Unavailable("no qemu-system-x86_64 (qemu-system-x86)")
    return kernel()


def run(argv, seconds, memory_mb=1536, cpus=4):
    """Runs ARGV as root inside a fresh VM, its output on ours; returns its exit code, or SKIP with a reason
    when this computer can't run the VM."""
    try:
        image, modules = check()
    except Unavailable as e:
        print(f"SKIP: {e}", flush=True)
        return SKIP
    with tempfile.TemporaryDirectory(prefix="zvm.") as tmp:
        tmp = pathlib.Path(tmp)
        out = tmp / "out"
        out.mkdir()
        try:
            initramfs(modules, tmp / "initrd")
        except Unavailable as e:
            print(f"SKIP: {e}", flush=True)
            return SKIP
        # The sanitizers' settings go along, so that a sanitizer build's workers report as they do here.
        forwarded = [(k, v) for k, v in os.environ.items() if k in FORWARDED]
        env = " ".join(shlex.quote(f"{k}={v}") for k, v in (
            ("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"), ("HOME", "/root"),
            ("LANG", "C.UTF-8"), ("PYTHONUNBUFFERED", "1"), (INSIDE, "1"), *forwarded))
        (out / "run.sh").write_text(
            f"hostname zvm\nip link set lo up\ncd /\nenv -i {env} {' '.join(map(shlex.quote, argv))}\n"
            f"echo $? > {OUT}/rc.new && mv {OUT}/rc.new {OUT}/rc\n")
        qemu = ["qemu-system-x86_64", *accelerator(), "-m", str(memory_mb), "-smp", str(cpus),
                "-nodefaults", "-no-user-config", "-display", "none", "-serial", "stdio", "-no-reboot",
                "-kernel", image, "-initrd", str(tmp / "initrd"),
                "-append", "console=ttyS0 panic=-1 quiet loglevel=4",
                "-virtfs", "local,path=/,mount_tag=hostroot,security_model=passthrough,readonly=on,"
                           "multidevs=remap",
                "-virtfs", f"local,path={out},mount_tag=out,security_model=none"]
        proc = subprocess.Popen(qemu, stdin=subprocess.DEVNULL, stdout=sys.stdout, stderr=sys.stderr)

        def stop(signum, _frame):
            raise SystemExit(f"signal {signum}: the VM stopped")

        # A VM left running by a test that was itself stopped would go on using the processor for nothing.
        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)
        try:
            proc.wait(seconds)
        except subprocess.TimeoutExpired:
            print(f"\nthe VM had not ended after {seconds} s: stopped", flush=True)
            return 1
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait(10)
        rc = out / "rc"
        if not rc.exists():
            print(f"\nthe VM ended (qemu exit {proc.returncode}) without the command's exit code", flush=True)
            return 1
        return int(rc.read_text().strip() or 1)
