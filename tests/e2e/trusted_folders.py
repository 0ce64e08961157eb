#!/usr/bin/python3
"""The Linux program writes only where the user alone has a say: the real
program on real files, each case a hostile arrangement of the folders it
writes its dumps and settings to.

    trusted_folders.py PROGRAM FAILING_LIST

FAILING_LIST is a relay list on which the program fails with a dump. Every
run must exit with 0, print the failure line and write nothing to standard
error. Cases that need another account switch to one with setpriv, which
needs root; they are skipped, with their reason, where that cannot be done.
"""

import os
import pathlib
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
FAILING_LIST = None
FAILURE_LINE = b"No diagnostic message available"
TIMEOUT = 60
# Accounts that own nothing on the machine; the second one has no entry in
# the password database, as in a container run with a bare user id.
OTHER_ACCOUNT = 12345
NAMELESS_ACCOUNT = 54321


def is_root():
    return os.geteuid() == 0


def have(command):
    return shutil.which(command) is not None


def chown_tree(path, account):
    for folder, folders, files in os.walk(path):
        for name in [folder] + [os.path.join(folder, entry) for entry in folders + files]:
            os.lchown(name, account, account)


def owned_by(path, account):
    """Every path below `path`, itself included, that `account` owns."""
    found = []
    for folder, folders, files in os.walk(path):
        for name in [folder] + [os.path.join(folder, entry) for entry in folders + files]:
            if os.lstat(name).st_uid == account:
                found.append(name)
    return found


class TrustedFoldersTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        # Other accounts must be able to reach what they own in here.
        self.folder.chmod(0o755)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.program = self.folder / "bin" / "Skelvin"
        self.program.parent.mkdir(mode=0o755)
        shutil.copy2(PROGRAM, self.program)
        self.failing = self.folder / "failing.dat"
        shutil.copyfile(FAILING_LIST, self.failing)
        self.failing.chmod(0o644)
        self.registry = self.folder / "registry"
        self.data_home = self.folder / "data"
        self.dumps = self.data_home / "Quorvane"
        self.environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.folder),
            "SKELVIN_REGISTRY_DIR": str(self.registry),
            "XDG_DATA_HOME": str(self.data_home),
        }

    def run_program(self, program=None, prefix=(), umask=None, environment=None):
        def set_umask():
            if umask is not None:
                os.umask(umask)

        run = subprocess.run(
            [*prefix, str(program or self.program), str(self.failing)],
            cwd=self.folder,
            env=environment or self.environment,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=TIMEOUT,
            preexec_fn=set_umask,
        )
        self.assertEqual(run.returncode, 0, "exit status; standard error: %r" % run.stderr)
        self.assertEqual(run.stderr, b"")
        self.assertEqual(run.stdout.splitlines()[-1:], [FAILURE_LINE])
        return run

    def dump_names(self, dumps=None):
        dumps = dumps or self.dumps
        return sorted(entry.name for entry in dumps.iterdir()) if dumps.is_dir() else []

    def need_another_account(self):
        if not is_root() or not have("setpriv"):
            self.skipTest("switching to another account needs root and setpriv")

    # -- the cases --------------------------------------------------------

    def hard_link_at_each_dump_name(self):
        precious = self.folder / "precious.txt"
        precious.write_bytes(b"the user's own precious file\n")
        self.dumps.mkdir(parents=True, mode=0o700)
        for number in range(5):
            os.link(precious, self.dumps / ("Skelvin_%d.dmp" % number))
        for _ in range(5):
            self.run_program()
        self.assertEqual(precious.read_bytes(), b"the user's own precious file\n")
        self.assertEqual(precious.stat().st_nlink, 1)
        for number in range(5):
            dump = self.dumps / ("Skelvin_%d.dmp" % number)
            self.assertEqual(dump.read_bytes()[:4], b"MDMP", dump.name)
            self.assertEqual(stat.S_IMODE(dump.stat().st_mode), 0o600, dump.name)

    def old_dump_with_a_loose_mode(self):
        self.dumps.mkdir(parents=True, mode=0o700)
        old = self.dumps / "Skelvin_0.dmp"
        old.write_bytes(b"old")
        old.chmod(0o644)
        self.run_program()
        self.assertEqual(stat.S_IMODE(old.stat().st_mode), 0o600)
        self.assertEqual(old.read_bytes()[:4], b"MDMP")

    def dump_folder_made_by_another_account(self):
        self.need_another_account()
        # A shared data folder, where another account got there first.
        self.data_home.mkdir(mode=0o755)
        self.dumps.mkdir(mode=0o777)
        self.dumps.chmod(0o777)
        planted = self.dumps / "Skelvin_0.dmp"
        planted.write_bytes(b"")
        planted.chmod(0o666)
        chown_tree(self.dumps, OTHER_ACCOUNT)
        for _ in range(2):
            self.run_program()
        self.assertEqual(self.dump_names(), ["Skelvin_0.dmp"])
        self.assertEqual(planted.read_bytes(), b"")
        self.assertEqual(owned_by(self.dumps, os.geteuid()), [])

    def root_with_another_accounts_fresh_home(self):
        if not is_root() or not have("unshare"):
            self.skipTest("needs root, and unshare to keep root's own home out of reach")
        home = self.folder / "home"
        home.mkdir(mode=0o700)
        secret = self.folder / "root-only"
        secret.mkdir(mode=0o700)
        (secret / "file").write_bytes(b"root's own\n")
        # The user plants links where root would make its folders.
        (home / ".config").symlink_to(secret)
        (home / ".local").symlink_to(secret)
        chown_tree(home, OTHER_ACCOUNT)
        environment = {"PATH": self.environment["PATH"], "HOME": str(home)}
        # Root's own home is a scratch file system of the run's own.
        root_home = pwd.getpwuid(0).pw_dir
        script = (
            'mount -t tmpfs -o mode=0700 tmpfs "$0" || exit 90\n'
            '"$@" >"$0/out" 2>"$0/err"; status=$?\n'
            'cat "$0/out"; cat "$0/err" >&2\n'
            'ls "$0/.local/share/Quorvane" >&2\n'
            "exit $status\n"
        )
        run = subprocess.run(
            ["unshare", "--mount", "sh", "-c", script, root_home, str(self.program),
             str(self.failing)],
            cwd=self.folder,
            env=environment,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=TIMEOUT,
        )
        if run.returncode == 90:
            self.skipTest("cannot mount a file system here: %r" % run.stderr)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[-1:], [FAILURE_LINE])
        # The dump went to root's own home instead.
        self.assertEqual(run.stderr, b"Skelvin_0.dmp\n")
        self.assertEqual(owned_by(home, 0), [])
        self.assertEqual(sorted(os.listdir(home)), [".config", ".local"])
        self.assertEqual(os.listdir(secret), ["file"])
        self.assertEqual((secret / "file").read_bytes(), b"root's own\n")

    def tight_umask(self):
        for _ in range(2):
            self.run_program(umask=0o277)
        self.assertEqual(self.dump_names(), ["Skelvin_0.dmp", "Skelvin_1.dmp"])
        expected = {
            self.data_home: 0o700,
            self.dumps: 0o700,
            self.registry: 0o700,
            self.dumps / "Skelvin_0.dmp": 0o600,
            self.dumps / "Skelvin_1.dmp": 0o600,
            self.registry / "HKEY_CURRENT_USER.reg": 0o600,
        }
        for path, mode in expected.items():
            self.assertEqual(stat.S_IMODE(path.lstat().st_mode), mode, str(path))

    def user_id_without_a_name(self):
        self.need_another_account()
        try:
            pwd.getpwuid(NAMELESS_ACCOUNT)
            self.skipTest("user id %d has a name here" % NAMELESS_ACCOUNT)
        except KeyError:
            pass
        home = self.folder / "nameless"
        home.mkdir(mode=0o700)
        chown_tree(home, NAMELESS_ACCOUNT)
        environment = {"PATH": self.environment["PATH"], "HOME": str(home)}
        prefix = ["setpriv", "--reuid=%d" % NAMELESS_ACCOUNT, "--regid=%d" % NAMELESS_ACCOUNT,
                  "--clear-groups"]
        self.run_program(prefix=prefix, environment=environment)
        dumps = home / ".local/share/Quorvane"
        self.assertEqual(self.dump_names(dumps), ["Skelvin_0.dmp"])
        self.assertEqual(owned_by(home, 0), [])

    def program_name_with_several_dots(self):
        copy = self.program.with_name("Skelvin.v1.2")
        shutil.copy2(self.program, copy)
        for _ in range(3):
            self.run_program(program=copy)
        self.assertEqual(self.dump_names(),
                         ["Skelvin.v1_0.dmp", "Skelvin.v1_1.dmp", "Skelvin.v1_2.dmp"])

    CASES = [
        ("a hard link at each dump name", hard_link_at_each_dump_name),
        ("an old dump with a loose mode", old_dump_with_a_loose_mode),
        ("a dump folder made by another account", dump_folder_made_by_another_account),
        ("root with another account's fresh home", root_with_another_accounts_fresh_home),
        ("umask 0277", tight_umask),
        ("a user id without a name", user_id_without_a_name),
        ("a program name with several dots", program_name_with_several_dots),
    ]


def make_test(case):
    def test(self):
        case(self)

    return test


for index, (name, case) in enumerate(TrustedFoldersTest.CASES):
    method = make_test(case)
    method.__doc__ = name
    setattr(TrustedFoldersTest, "test_%02d_%s" % (index, case.__name__), method)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    FAILING_LIST = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
