#!/usr/bin/python3
"""The Linux program on a shared machine, where the folders it writes to, the
settings it reads and the places its output goes may have been prepared by
someone else, or may simply be full:

- a symbolic link planted where a dump is about to be written is never
  written through;
- what the program creates is its owner's alone, whatever the umask;
- a dump holds nothing of the program's environment;
- a settings file nested deeper than the registry allows is damaged, and no
  settings file of any depth ends the process;
- a closed pipe or a full device on standard output does not end the
  process;
- a dump that cannot be written whole leaves no file behind.

    shared_machine.py PROGRAM FAILING_LIST

FAILING_LIST is a relay list on which the program fails with a dump. Every
run must exit with 0 and write nothing to standard error.
"""

import os
import pathlib
import re
import resource
import secrets
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
FAILING_LIST = None
EXECUTABLE = None
FAILURE_LINE = b"No diagnostic message available"
TIMEOUT = 60

HEADER = "Windows Registry Editor Version 5.00\r\n\r\n"
# How deep below its root the registry lets a key go.
MAX_KEY_DEPTH = 512


def nested_key_settings(hive, depth):
    """A settings file whose only section names a key `depth` levels below
    the hive's root."""
    return HEADER + "[" + hive + "\\a" * depth + "]\r\n"


def relay_list(records):
    """A reply whose answer holds `records` SRV records of class IN."""
    owner = b"\x04east\x06relays\x00"
    target = b"\x06relay1\x07example\x00"
    record = (
        owner
        + struct.pack(">HHIH", 33, 1, 3600, 6 + len(target))  # SRV, IN, TTL, RDLENGTH
        + struct.pack(">3H", 10, 60, 7070)  # priority, weight, port
        + target
    )
    return struct.pack(">6H", 0x4E57, 0x8000, 0, records, 0, 0) + record * records


class SharedMachineTest(unittest.TestCase):
    """Each test gets a folder of its own for the settings, the dumps and
    the relay lists."""

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.registry = self.folder / "registry"
        self.data_home = self.folder / "data"
        self.dumps = self.data_home / "Quorvane"
        self.failing = self.folder / "failing.dat"
        shutil.copyfile(FAILING_LIST, self.failing)
        self.environment = dict(os.environ)
        self.environment["SKELVIN_REGISTRY_DIR"] = str(self.registry)
        self.environment["XDG_DATA_HOME"] = str(self.data_home)

    def run_program(self, *arguments, stdout=subprocess.PIPE, expect_failure_line=True, **options):
        run = subprocess.run(
            [PROGRAM, *arguments],
            cwd=self.folder,
            env=self.environment,
            stdin=subprocess.DEVNULL,
            stdout=stdout,
            stderr=subprocess.PIPE,
            timeout=TIMEOUT,
            **options,
        )
        self.assertEqual(run.returncode, 0, "exit status; standard error: %r" % run.stderr)
        self.assertEqual(run.stderr, b"")
        if expect_failure_line:
            self.assertEqual(run.stdout.splitlines()[-1:], [FAILURE_LINE])
        return run

    def settings_file(self, hive):
        return self.registry / (hive + ".reg")

    def write_settings(self, hive, text):
        self.registry.mkdir(exist_ok=True)
        self.settings_file(hive).write_bytes(text.encode())

    def counter(self):
        """The stored number of the next dump, or None."""
        try:
            text = self.settings_file("HKEY_CURRENT_USER").read_text()
        except FileNotFoundError:
            return None
        found = re.search(r'^"%s"=dword:([0-9a-fA-F]{8})' % re.escape(EXECUTABLE), text, re.M)
        return int(found.group(1), 16) if found else None

    def dump_names(self):
        if not self.dumps.is_dir():
            return []
        return sorted(entry.name for entry in self.dumps.iterdir())


class PlantedLinkTest(SharedMachineTest):
    def test_dump_replaces_a_link_and_never_writes_through_it(self):
        victim = self.folder / "victim"
        victim.write_bytes(b"someone else's file\n")
        missing = self.folder / "not-there"
        self.dumps.mkdir(parents=True, mode=0o700)
        # Every name the rotation can take, as links to an existing file and
        # to a file that does not exist yet.
        links = []
        for number in range(5):
            link = self.dumps / ("%s_%d.dmp" % (EXECUTABLE, number))
            link.symlink_to(victim if number % 2 == 0 else missing)
            links.append(link)

        for _ in range(5):
            self.run_program(self.failing.name)

        self.assertEqual(victim.read_bytes(), b"someone else's file\n")
        self.assertFalse(os.path.lexists(missing), "a dump was written through a dangling link")
        for link in links:
            self.assertFalse(link.is_symlink(), link.name)
            self.assertEqual(link.read_bytes()[:4], b"MDMP", link.name)
        self.assertEqual(self.counter(), 0)


class PrivateFilesTest(SharedMachineTest):
    def test_folders_and_files_are_private_under_an_open_umask(self):
        self.run_program(self.failing.name, umask=0)

        expected_modes = {
            self.data_home: 0o700,
            self.dumps: 0o700,
            self.dumps / ("%s_0.dmp" % EXECUTABLE): 0o600,
            self.registry: 0o700,
            self.settings_file("HKEY_CURRENT_USER"): 0o600,
        }
        for path, mode in expected_modes.items():
            with self.subTest(path=str(path.relative_to(self.folder))):
                self.assertEqual(stat.S_IMODE(path.lstat().st_mode), mode)

    def test_rewritten_settings_file_keeps_its_mode(self):
        self.write_settings("HKEY_CURRENT_USER", HEADER)
        self.settings_file("HKEY_CURRENT_USER").chmod(0o640)
        self.run_program(self.failing.name, umask=0)
        self.assertEqual(self.counter(), 1)
        self.assertEqual(stat.S_IMODE(self.settings_file("HKEY_CURRENT_USER").stat().st_mode), 0o640)


class DumpContentTest(SharedMachineTest):
    def test_dump_holds_nothing_of_the_environment(self):
        marker = "SkelvinSecret" + secrets.token_hex(16)
        self.environment["SECRET_TOKEN"] = marker
        self.run_program(self.failing.name)

        dump = (self.dumps / ("%s_0.dmp" % EXECUTABLE)).read_bytes()
        self.assertEqual(dump[:4], b"MDMP")
        self.assertNotIn(marker.encode(), dump)
        self.assertNotIn(marker.encode("utf-16-le"), dump)


class NestedSettingsTest(SharedMachineTest):
    def test_keys_nested_deeper_than_the_registry_allows_are_damage(self):
        cases = [
            # (name, hive, depth, whether the file stays as it is)
            ("user settings 200,000 deep", "HKEY_CURRENT_USER", 200_000, True),
            ("machine settings 200,000 deep", "HKEY_LOCAL_MACHINE", 200_000, True),
            ("user settings one level too deep", "HKEY_CURRENT_USER", MAX_KEY_DEPTH + 1, True),
            ("user settings at the deepest level", "HKEY_CURRENT_USER", MAX_KEY_DEPTH, False),
        ]
        for name, hive, depth, damaged in cases:
            with self.subTest(name):
                shutil.rmtree(self.registry, True)
                shutil.rmtree(self.data_home, True)
                settings = nested_key_settings(hive, depth)
                self.write_settings(hive, settings)

                self.run_program(self.failing.name)

                # Damaged settings count as none: the dump is written, and
                # the number of a damaged user file is never stored.
                self.assertEqual(self.dump_names(), ["%s_0.dmp" % EXECUTABLE])
                unchanged = self.settings_file(hive).read_bytes() == settings.encode()
                if hive == "HKEY_CURRENT_USER":
                    self.assertEqual(unchanged, damaged)
                    self.assertEqual(self.counter(), None if damaged else 1)
                else:
                    self.assertTrue(unchanged)
                    self.assertEqual(self.counter(), 1)


class ClosedOutputTest(SharedMachineTest):
    # Far more than a pipe buffers, so the program is still writing when the
    # reader goes.
    RECORDS = 20_000

    def setUp(self):
        super().setUp()
        self.write_settings(
            "HKEY_LOCAL_MACHINE",
            HEADER + "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\r\n" + '"WriteMiniDumps"=dword:00000000\r\n',
        )
        self.large = self.folder / "large.dat"
        self.large.write_bytes(relay_list(self.RECORDS))

    def test_reader_that_goes_after_the_first_line(self):
        process = subprocess.Popen(
            [PROGRAM, self.large.name],
            cwd=self.folder,
            env=self.environment,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        self.assertEqual(process.stdout.readline(), b"Affiliation: east\n")
        process.stdout.close()
        try:
            status = process.wait(TIMEOUT)
        finally:
            process.kill()
        self.assertEqual(process.stderr.read(), b"")
        process.stderr.close()
        self.assertEqual(status, 0, "ended by signal %d" % -status if status < 0 else "")

    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            self.run_program(self.large.name, stdout=full, expect_failure_line=False)


class UnwritableDumpTest(SharedMachineTest):
    def check_no_dump_is_left(self, runs):
        for run in runs:
            self.assertEqual(run.returncode, 0)
            self.assertEqual(run.stderr, b"")
            self.assertEqual(run.stdout.splitlines()[-1:], [FAILURE_LINE])
        self.assertEqual(self.dump_names(), [])
        self.assertEqual(self.counter(), len(runs))

    def test_dump_beyond_the_file_size_limit(self):
        # Room for the settings file, far too little for a dump.
        limit = 4096

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        runs = [
            subprocess.run(
                [PROGRAM, self.failing.name],
                cwd=self.folder,
                env=self.environment,
                stdin=subprocess.DEVNULL,
                capture_output=True,
                timeout=TIMEOUT,
                preexec_fn=limit_file_size,
            )
            for _ in range(2)
        ]
        self.check_no_dump_is_left(runs)

    def test_dump_on_a_full_file_system(self):
        # A file system of one page of its own for the dumps, mounted in a
        # mount namespace of the runs' own (as an unprivileged user in a user
        # namespace where the system allows it).
        self.data_home.mkdir()
        probe = subprocess.run(
            ["unshare", "--user", "--map-root-user", "--mount", "true"], capture_output=True
        )
        if probe.returncode != 0:
            self.skipTest("cannot make a mount namespace here: %r" % probe.stderr.decode().strip())
        script = (
            'mount -t tmpfs -o size=4k,mode=0700 tmpfs "$0" || exit 90\n'
            'for run in 1 2; do "$@" >"$0.out$run" 2>"$0.err$run"; echo $?; done\n'
            'ls -A "$0/Quorvane" >"$0.left"\n'
        )
        mounted = subprocess.run(
            ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script,
             str(self.data_home), PROGRAM, self.failing.name],
            cwd=self.folder,
            env=self.environment,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=TIMEOUT,
        )
        if mounted.returncode == 90:
            self.skipTest("cannot mount a file system here: %r" % mounted.stderr.decode().strip())
        statuses = mounted.stdout.split()
        runs = [
            subprocess.CompletedProcess(
                [PROGRAM],
                int(statuses[index]),
                pathlib.Path("%s.out%d" % (self.data_home, index + 1)).read_bytes(),
                pathlib.Path("%s.err%d" % (self.data_home, index + 1)).read_bytes(),
            )
            for index in range(2)
        ]
        self.assertEqual(pathlib.Path(str(self.data_home) + ".left").read_text(), "")
        self.check_no_dump_is_left(runs)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    FAILING_LIST = os.path.abspath(sys.argv[2])
    EXECUTABLE = os.path.basename(PROGRAM)
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
