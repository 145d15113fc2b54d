"""A network share over loopback and three simulated computers that use it.

The rig runs in network, pid and mount namespaces of its own (see enter_namespaces), so that its daemons,
its mounts and its port numbers can never outlive it or meet anybody else's: when the rig's first process
ends, the kernel ends every process it started and drops every mount it made. Its files live on a tmpfs
of that namespace too. The one thing outside is the test user in /etc/passwd; it is removed at the end,
and a left-over one at the next start.
"""

import fcntl
import os
import pathlib
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import uuid

USER = "zshare"
PASSWORD = "zoppel-" + secrets.token_hex(8)
SHARE_NAME = "zoppel"
INNER = "ZOPPEL_SHARE_INNER"

# The sshfs options the README gives. Without the first three a second mount reads a file only up to the
# length it saw last, or not at all. The keepalive ends a connection whose server has gone silent within
# about 9 s (3 s between probes, two unanswered), below the lock file's stale time of 12 s: a copy cut off
# while it holds the lock has lost its connection, and with it every request still queued, before another
# computer may take the lock over, so none of those requests can reach the server late.
CACHES = "dir_cache=no,attr_timeout=0,entry_timeout=0"
KEEPALIVE = "ServerAliveInterval=3,ServerAliveCountMax=2"
FRESH = f"{CACHES},{KEEPALIVE}"
SFTP_SERVER = "/usr/lib/openssh/sftp-server"
# sshfs starts this instead of the server's subsystem: OpenSSH's SFTP server without its rename extension.
SFTP_WITHOUT_RENAME = "/usr/lib/openssh/sftp-server -P posix-rename"
# The kernel's own clients, as an administrator would mount a folder that several computers write: hard
# mounts, no attribute or lookup cache, and locks that reach the server. nosharecache / nosharesock give each
# computer its own cache and connection, where the kernel would share them between mounts of one server.
KERNEL_SHARES = ("nfs", "nfs3", "cifs")
NFS_OPTIONS = "vers=4.2,proto=tcp,hard,timeo=600,noac,lookupcache=none,nosharecache"
NFS3_OPTIONS = "vers=3,proto=tcp,hard,timeo=600,noac,lookupcache=none,nosharecache"
CIFS_OPTIONS = "vers=3.1.1,cache=strict,actimeo=0,nosharesock"
# Ten seconds is the least the server allows; its default, 90 s of refused locks after a start, would eat the run.
NFS_GRACE_SECONDS = "10"


# Addresses of the links between the rig's network namespace and the client namespaces it makes (Link):
# link N is 10.209.N.0/24, the server .1, the client .2. They exist only inside the rig's namespaces.
LINK_NET = "10.209.{}.{}"


def enter_namespaces(argv):
    """Re-runs this program as the first process of its own network, pid and mount namespaces."""
    if os.environ.get(INNER):
        return
    os.environ[INNER] = "1"
    os.execvp("unshare", ["unshare", "--net", "--pid", "--fork", "--kill-child", "--mount", "--mount-proc",
                          "--propagation", "private", "--", *argv])


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, timeout=30, **kw)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(test, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


class Namespace:
    """A network namespace of the rig's own, kept by a sleeping process that the rig ends."""

    def __init__(self, rig, name):
        self.proc = rig._daemon("netns-" + name, ["unshare", "--net", "sleep", "infinity"])
        mine = os.readlink("/proc/self/ns/net")
        wait_until(lambda: self._ns() not in (None, mine), 10, "network namespace " + name)
        self.run("ip", "link", "set", "lo", "up")

    def _ns(self):
        try:
            return os.readlink(f"/proc/{self.proc.pid}/ns/net")
        except OSError:
            return None

    def wrap(self, args):
        return ["nsenter", f"--net=/proc/{self.proc.pid}/ns/net", "--", *args]

    def run(self, *args):
        return run(*self.wrap(list(args)))


class Link:
    """Link N between the rig's namespace (where the servers listen, on .1) and a client namespace (.2).
    Plain, a veth pair that cut() and heal() partition with nftables; with DELAY_MS, frames go through
    Debian's vde_switch and wirefilter, which delays each direction by DELAY_MS (this kernel has no netem):
    client veth -> bridge zhN with tap zaN -> vde_switch (hub) -> wirefilter -> tap zbN -> bridge znN (.1)."""

    def __init__(self, n, delay_ms=None):
        self.n = n
        self.delay_ms = delay_ms
        self.server = LINK_NET.format(n, 1)
        self.client = LINK_NET.format(n, 2)
        self.outer = f"zl{n}"
        self.namespace = None

    def up(self, rig):
        """Before the servers start, which listen on self.server."""
        self.namespace = Namespace(rig, f"link{self.n}")
        pid = self.namespace.proc.pid
        run("ip", "link", "add", self.outer, "type", "veth", "peer", "name", "eth0", "netns", str(pid))
        self.namespace.run("ip", "addr", "add", f"{self.client}/24", "dev", "eth0")
        self.namespace.run("ip", "link", "set", "eth0", "up")
        if self.delay_ms is None:
            run("ip", "addr", "add", f"{self.server}/24", "dev", self.outer)
            run("ip", "link", "set", self.outer, "up")
            return
        n = self.n
        for bridge in (f"zh{n}", f"zn{n}"):
            run("ip", "link", "add", bridge, "type", "bridge")
        for tap in (f"za{n}", f"zb{n}"):
            run("ip", "tuntap", "add", tap, "mode", "tap")
        run("ip", "link", "set", self.outer, "master", f"zh{n}")
        run("ip", "link", "set", f"za{n}", "master", f"zh{n}")
        run("ip", "link", "set", f"zb{n}", "master", f"zn{n}")
        run("ip", "addr", "add", f"{self.server}/24", "dev", f"zn{n}")
        for dev in (self.outer, f"za{n}", f"zb{n}", f"zh{n}", f"zn{n}"):
            run("ip", "link", "set", dev, "up")

    def start_filter(self, rig):
        """The switch and the wire filter of a delayed link (after up; they need the rig's folder)."""
        if self.delay_ms is None:
            return
        n = self.n
        sock = rig.root / f"vde{n}"
        pidfile = rig.root / f"vde{n}.pid"
        log = open(rig.root / f"vde{n}.log", "w")
        subprocess.run(["vde_switch", "--daemon", "--hub", "--tap", f"za{n}", "--sock", str(sock),
                        "--pidfile", str(pidfile)], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                       check=True, timeout=30)
        wait_until(pidfile.exists, 10, "vde_switch")
        rig.pidfiles.append(pidfile)
        # Its console reads standard input: a pipe that stays open for as long as the rig runs (not dpipe,
        # which damages packets).
        rig._daemon(f"wirefilter{n}", ["wirefilter", "-v", f"{sock}:tap://zb{n}", "-d", str(self.delay_ms)],
                    stdin=subprocess.PIPE)

    def cut(self):
        """Drops every packet of this link, both ways, as a pulled cable or a dead switch would."""
        rules = (f"table inet zsh_cut{self.n} {{\n"
                 f"  chain input {{ type filter hook input priority -10; iifname \"{self.outer}\" drop; }}\n"
                 f"  chain output {{ type filter hook output priority -10; oifname \"{self.outer}\" drop; }}\n"
                 "}\n")
        subprocess.run(["nft", "-f", "-"], input=rules, check=True, capture_output=True, text=True, timeout=30)

    def heal(self):
        subprocess.run(["nft", "delete", "table", "inet", f"zsh_cut{self.n}"], capture_output=True, timeout=30)


def remove_user():
    try:
        pwd.getpwnam(USER)
    except KeyError:
        return
    subprocess.run(["userdel", USER], capture_output=True, timeout=30)


class Computer:
    """One simulated computer: a host name, a machine id and a boot id of its own, and its own mount."""

    def __init__(self, rig, n, machine_id, boot_id, folder):
        self.name = f"zsh-pc{n}"
        self.folder = folder
        ids = rig.root / "ids" / f"{self.name}-{machine_id}-{boot_id}"
        ids.mkdir(parents=True)
        self.machine_id = ids / "machine-id"
        self.machine_id.write_text(machine_id + "\n")
        self.boot_id = ids / "boot_id"
        self.boot_id.write_text(boot_id + "\n")

    def check(self):
        """Whether this computer's processes see its own names, as Qt's lock file reads them."""
        seen = run(*self.command(["sh", "-c", "hostname; cat /etc/machine-id /proc/sys/kernel/random/boot_id; "
                                              "[ ! -e /var/lib/dbus/machine-id ] || cat /var/lib/dbus/machine-id"]))
        lines = seen.stdout.split()
        expected = [self.name, self.machine_id.read_text().strip(), self.boot_id.read_text().strip()]
        if lines[:3] != expected or any(line != expected[1] for line in lines[3:]):
            raise RuntimeError(f"{self.name} sees {lines}, not {expected}")

    def command(self, args):
        """ARGS as a process of this computer. Qt reads /var/lib/dbus/machine-id before /etc/machine-id."""
        script = ('hostname "$0" && mount --bind "$1" /etc/machine-id && '
                  '{ [ ! -e /var/lib/dbus/machine-id ] || mount --bind "$1" /var/lib/dbus/machine-id; } && '
                  'mount --bind "$2" /proc/sys/kernel/random/boot_id && shift 2 && "$@"')
        return ["unshare", "--uts", "--pid", "--mount", "--fork", "--kill-child", "--mount-proc",
                "--propagation", "private", "sh", "-c", script, self.name, str(self.machine_id),
                str(self.boot_id), *args]


class Rig:
    """The share (kind "sshfs", "smb", or inside the VM "nfs", "nfs3" or "cifs"), its daemons and mounts; a context
    that always tears down."""

    def __init__(self, kind, links=()):
        self.kind = kind
        self.daemons = []
        self.mounts = []
        self.root = None
        self.links = list(links)
        self.pidfiles = []
        self.sshfs_procs = {}

    def __enter__(self):
        try:
            self._up()
        except BaseException:
            self._down()
            raise
        return self

    def __exit__(self, *exc):
        self._down()

    # The folder that every computer sees, as the server has it.
    @property
    def served(self):
        return self.root / "share"

    def _up(self):
        remove_user()
        run("ip", "link", "set", "lo", "up")
        # A tmpfs seen only inside the rig's namespace: sshd's privilege separation folder, and the rig's
        # own files, which so vanish even when the rig is killed.
        run("mount", "-t", "tmpfs", "-o", "size=64m,mode=755", "tmpfs", "/run")
        os.makedirs("/run/sshd", mode=0o755)
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zsh-rig.", dir="/run"))
        os.chmod(self.root, 0o755)
        for link in self.links:
            link.up(self)
            link.start_filter(self)
        run("useradd", "--no-create-home", "--home-dir", str(self.root), "--shell", "/bin/sh", USER)
        # An account without a password is locked to sshd without PAM; '*' only forbids password log-in.
        run("usermod", "-p", "*", USER)
        self.served.mkdir()
        shutil.chown(self.served, USER, USER)
        # Where the share's user leaves notes, such as the process id of each session's SFTP server.
        self.notes = self.root / "notes"
        self.notes.mkdir()
        shutil.chown(self.notes, USER, USER)
        os.chmod(self.served, 0o775)
        if self.kind == "sshfs":
            self._sshd()
        elif self.kind in ("nfs", "nfs3"):
            self._nfsd()
        else:
            self._samba()

    def _daemon(self, name, args, env=None, stdin=subprocess.DEVNULL):
        log = open(self.root / f"{name}.log", "w")
        proc = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=stdin, env=env,
                                start_new_session=True)
        self.daemons.append((name, proc))
        return proc

    def _mounted(self, path):
        return os.path.ismount(path)

    @staticmethod
    def in_mount_table(path):
        """Whether PATH is a mount point, also one whose FUSE server is gone (which stat can't tell)."""
        with open("/proc/self/mountinfo") as f:
            return any(line.split()[4] == str(path) for line in f)

    def unmount(self, folder):
        """Unmounts one FUSE mount of the rig (also a dead one) and waits for its server process to end."""
        if self.in_mount_table(folder):
            subprocess.run(["fusermount3", "-u", "-z", str(folder)], capture_output=True, timeout=30)
        proc = self.sshfs_procs.pop(folder, None)
        if proc is not None:
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(5)
        if folder in self.mounts:
            self.mounts.remove(folder)

    def _sshd(self):
        keys = self.root / "keys"
        keys.mkdir(mode=0o700)
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(keys / "host"))
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(keys / "client"))
        authorized = self.root / "authorized_keys"
        shutil.copy(keys / "client.pub", authorized)
        os.chmod(authorized, 0o644)
        self.port = free_port()
        config = self.root / "sshd_config"
        listen = "".join(f"ListenAddress {link.server}\n" for link in self.links)
        config.write_text(f"""Port {self.port}
ListenAddress 127.0.0.1
{listen}HostKey {keys / 'host'}
PidFile {self.root / 'sshd.pid'}
AuthorizedKeysFile {authorized}
AllowUsers {USER}
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin no
# The cut sweeps mount a dozen sessions at once; past 10 that are still logging in, sshd's default drops
# new ones at random ("kex_exchange_identification: Connection reset").
MaxStartups 100:30:200
Subsystem sftp /usr/lib/openssh/sftp-server
""")
        sshd = self._daemon("sshd", ["/usr/sbin/sshd", "-D", "-e", "-f", str(config)])
        wait_until(lambda: self._listening(self.port) or sshd.poll() is not None, 10, "sshd")
        if sshd.poll() is not None:
            raise RuntimeError("sshd did not start: " + (self.root / "sshd.log").read_text())
        known = self.root / "known_hosts"
        host_key = (keys / "host.pub").read_text()
        known.write_text("".join(f"[{a}]:{self.port} {host_key}"
                                 for a in ["127.0.0.1", *(link.server for link in self.links)]))
        self.ssh_options = [f"Port={self.port}", f"IdentityFile={keys / 'client'}", "BatchMode=yes",
                            "StrictHostKeyChecking=yes", f"UserKnownHostsFile={known}"]

    def _listening(self, port):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0

    def sshfs_mount(self, name, options, link=None):
        """One more sshfs mount of the share, with OPTIONS (may be empty); returns its folder. With LINK, sshfs
        runs in that link's client namespace and reaches the server through it."""
        folder = self.root / name
        folder.mkdir(exist_ok=True)
        host = link.server if link else "127.0.0.1"
        args = ["sshfs", "-f", f"{USER}@{host}:{self.served}", str(folder)]
        for o in self.ssh_options + ([options] if options else []):
            args += ["-o", o]
        if link:
            args = link.namespace.wrap(args)
        proc = self._daemon("sshfs-" + name, args)
        self.sshfs_procs[folder] = proc
        self.mounts.append(folder)
        wait_until(lambda: self._mounted(folder) or proc.poll() is not None, 15, "sshfs " + name)
        if proc.poll() is not None:
            raise RuntimeError("sshfs failed: " + (self.root / f"sshfs-{name}.log").read_text())
        return folder

    def _samba(self):
        smb = self.root / "samba"
        for d in ("private", "lock", "state", "cache", "run", "ncalrpc"):
            (smb / d).mkdir(parents=True)
        os.chmod(smb / "private", 0o700)
        self.smb_conf = smb / "smb.conf"
        self.smb_conf.write_text(f"""[global]
server role = standalone server
interfaces = lo
bind interfaces only = yes
smb ports = 445
disable netbios = yes
private dir = {smb / 'private'}
lock directory = {smb / 'lock'}
state directory = {smb / 'state'}
cache directory = {smb / 'cache'}
pid directory = {smb / 'run'}
ncalrpc dir = {smb / 'ncalrpc'}
passdb backend = tdbsam:{smb / 'private' / 'passdb.tdb'}
log file = {smb / 'log.%m'}
load printers = no
printcap name = /dev/null
disable spoolss = yes
map to guest = never

[{SHARE_NAME}]
path = {self.served}
read only = no
valid users = {USER}
""")
        subprocess.run(["smbpasswd", "-c", str(self.smb_conf), "-s", "-a", USER], input=f"{PASSWORD}\n{PASSWORD}\n",
                       check=True, capture_output=True, text=True, timeout=30)
        smbd = self._daemon("smbd", ["smbd", "--foreground", "--no-process-group", "--debug-stdout", "-s",
                                     str(self.smb_conf)])
        wait_until(lambda: self._listening(445) or smbd.poll() is not None, 20, "smbd")
        if smbd.poll() is not None:
            raise RuntimeError("smbd did not start: " + (self.root / "smbd.log").read_text())
        # smbnetfs reads its configuration and libsmbclient's from $HOME/.smb.
        self.smb_home = self.root / "smbhome"
        dot = self.smb_home / ".smb"
        dot.mkdir(parents=True, mode=0o700)
        (dot / "smb.conf").write_text("[global]\nclient min protocol = SMB2\n")
        (dot / "smbnetfs.conf").write_text(f"""smb_query_browsers false
show_$_shares false
auth "127.0.0.1" "{USER}" "{PASSWORD}"
host 127.0.0.1 visible=true
""")
        os.chmod(dot / "smbnetfs.conf", 0o600)

    def smb_mount(self, name):
        """One more smbnetfs mount (a separate SMB client); returns the share's folder inside it."""
        folder = self.root / name
        folder.mkdir()
        env = dict(os.environ, HOME=str(self.smb_home))
        proc = self._daemon("smbnetfs-" + name, ["smbnetfs", "-f", str(folder)], env=env)
        self.mounts.append(folder)
        wait_until(lambda: self._mounted(folder) or proc.poll() is not None, 15, "smbnetfs " + name)
        if proc.poll() is not None:
            raise RuntimeError("smbnetfs failed: " + (self.root / f"smbnetfs-{name}.log").read_text())
        share = folder / "127.0.0.1" / SHARE_NAME
        wait_until(share.is_dir, 20, "the share inside smbnetfs " + name)
        return share

    def _nfsd(self):
        run("modprobe", "nfsd")
        if not os.path.ismount("/proc/fs/nfsd"):
            run("mount", "-t", "nfsd", "nfsd", "/proc/fs/nfsd")
        for name in ("nfsv4leasetime", "nfsv4gracetime"):
            pathlib.Path("/proc/fs/nfsd", name).write_text(NFS_GRACE_SECONDS)
        # The NFSv3 lock manager's grace, 50 s unless set, holds NFSv4's locks back as well.
        pathlib.Path("/proc/sys/fs/nfs/nlm_grace_period").write_text(NFS_GRACE_SECONDS)
        self._daemon("rpcbind", ["rpcbind", "-f"])
        wait_until(lambda: self._listening(111), 10, "rpcbind")
        self._daemon("statd", ["rpc.statd", "-F", "--no-notify"])
        # The share is the server's NFSv4 root (fsid=0): the VM's own root, an overlay, can't be exported.
        run("exportfs", "-o", "rw,sync,no_root_squash,insecure,no_subtree_check,fsid=0", f"127.0.0.0/8:{self.served}")
        self._daemon("mountd", ["rpc.mountd", "-F"])
        run("rpc.nfsd", "8")

    def kernel_mount(self, n):
        """Computer N's mount by the kernel's client, made under its host name, which the NFS client puts into
        its client id; for NFS over a loopback address of its own, so that the kernel keeps the clients apart
        (the server saw one client per mount)."""
        folder = self.root / f"pc{n}"
        folder.mkdir()
        if self.kind == "nfs":
            args = ["mount", "-t", "nfs", "-o", NFS_OPTIONS, f"127.0.0.{n}:/", str(folder)]
        elif self.kind == "nfs3":
            args = ["mount", "-t", "nfs", "-o", NFS3_OPTIONS, f"127.0.0.{n}:{self.served}", str(folder)]
        else:
            credentials = self.root / "credentials"
            credentials.write_text(f"username={USER}\npassword={PASSWORD}\n")
            os.chmod(credentials, 0o600)
            args = ["mount", "-t", "cifs", "-o", f"{CIFS_OPTIONS},credentials={credentials}",
                    f"//127.0.0.1/{SHARE_NAME}", str(folder)]
        run("unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', f"zsh-pc{n}", *args)
        self.mounts.append(folder)
        if self.kind in ("nfs", "nfs3") and n == 1:
            self._past_grace(folder)
        return folder

    def _past_grace(self, folder):
        """Waits until the server grants locks, which it refuses for its grace time after a start."""
        probe = folder / ".grace"
        with open(probe, "w") as f:
            fcntl.lockf(f, fcntl.LOCK_EX)
        probe.unlink()

    def computers(self, folders, cloned=False):
        """One computer per folder; CLONED ones share a machine id (one disk image), not a boot id."""
        common = uuid.uuid4().hex
        computers = [Computer(self, n, common if cloned else uuid.uuid4().hex, str(uuid.uuid4()), folder)
                     for n, folder in enumerate(folders, 1)]
        for c in computers:
            c.check()
        return computers

    def _down(self):
        for folder in reversed(self.mounts):
            if self.in_mount_table(folder):
                unmount = ["umount", "-f", "-l"] if self.kind in KERNEL_SHARES else ["fusermount3", "-u", "-z"]
                subprocess.run([*unmount, str(folder)], capture_output=True, timeout=30)
        for name, proc in reversed(self.daemons):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait(5)
        for pidfile in self.pidfiles:
            try:
                os.kill(int(pidfile.read_text().split()[0]), signal.SIGTERM)
            except (OSError, ValueError, IndexError):
                pass
        for link in self.links:
            link.heal()
        remove_user()
        if self.root and self.root.exists():
            shutil.rmtree(self.root, ignore_errors=True)
        if os.path.ismount("/run"):
            subprocess.run(["umount", "-l", "/run"], capture_output=True, timeout=30)
