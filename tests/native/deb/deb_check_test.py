#!/usr/bin/env python3
"""deb-check takes out only what its run put in.

The comparison (scripts/deb-packages) on package lists recorded as
dpkg-query writes them, then deb-check itself against a package manager on
paper (fake_dpkg.py): no package of this machine is touched.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
SCRIPTS = os.path.join(ROOT, "scripts")


def load_packages_module():
    # The script has no .py name, so import cannot find it: its source is
    # run in a module of its own, as import would run it.
    path = os.path.join(SCRIPTS, "deb-packages")
    module = types.ModuleType("deb_packages")
    module.__file__ = path
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


pk = load_packages_module()

# Before the run: a library, a browser that needs it, a soundfont removed
# long ago whose configuration files stayed, a package dpkg knows only by
# name.
BEFORE = """\
ii \tlibc6:amd64\t2.36-9+deb12u13
ii \tchromium\t156.0.8078.149-1~deb12u1
rc \tfluid-soundfont-gm\t3.1-5.3
ii \tpython3\t3.11.2-1+b1
un \tlibfluidsynth2\t
"""
# After the install: the library upgraded meanwhile, the package and a
# library it needs new, the soundfont installed again, a dependency left
# half installed.
AFTER = """\
ii \tlibc6:amd64\t2.36-9+deb12u14
ii \tchromium\t156.0.8078.149-1~deb12u1
ii \tfluid-soundfont-gm\t3.1-5.3
ii \tpython3\t3.11.2-1+b1
un \tlibfluidsynth2\t
ii \tlibfluidsynth3:amd64\t2.3.1-2
ii \tmipo-saver\t3.0.0
iU \tlibinstpatch-1.0-2:amd64\t1.1.6-1
"""


def parse(text):
    return pk.parse_list(text, "amd64")


class Comparison(unittest.TestCase):
    def test_only_what_the_run_put_in_is_taken_out(self):
        self.assertEqual(pk.plan(parse(BEFORE), parse(AFTER)), [
            # its configuration files were the machine's: removed, not purged
            ("remove", "fluid-soundfont-gm"),
            ("purge", "libfluidsynth3"),
            ("purge", "libinstpatch-1.0-2"),
            ("purge", "mipo-saver"),
        ])

    def test_states_compare_by_name_and_upgrades_are_kept(self):
        before = parse(BEFORE)
        restored = parse(AFTER.replace("ii \tfluid-soundfont-gm", "rc \tfluid-soundfont-gm")
                         .split("ii \tlibfluidsynth3")[0])
        self.assertEqual(pk.differences(before, restored), [])
        self.assertEqual(pk.upgrades(before, restored),
                         [("libc6", "2.36-9+deb12u13", "2.36-9+deb12u14")])
        # Each way a state can go wrong is named.
        broken = parse(AFTER.replace("ii \tpython3", "rc \tpython3")
                       .replace("ii \tchromium\t156.0.8078.149-1~deb12u1\n", ""))
        self.assertEqual(pk.differences(before, broken), [
            ("chromium", pk.INSTALLED, pk.ABSENT),
            ("fluid-soundfont-gm", pk.CONFIG_FILES, pk.INSTALLED),
            ("libfluidsynth3", pk.ABSENT, pk.INSTALLED),
            ("libinstpatch-1.0-2", pk.ABSENT, pk.INSTALLED),
            ("mipo-saver", pk.ABSENT, pk.INSTALLED),
            ("python3", pk.INSTALLED, pk.CONFIG_FILES),
        ])

    def test_a_removal_taking_a_package_of_before_is_seen(self):
        # As apt-get -s writes it (native packages without their
        # architecture; the bracket after the version lists the packages
        # that break).
        simulation = """\
NOTE: This is only a simulation!
Reading package lists...
Remv libfluidsynth3 [2.3.1-2] [chromium:amd64 ]
Remv chromium [156.0.8078.149-1~deb12u1]
Purg mipo-saver [3.0.0]
Inst something [1.0] (1.0 Debian:12/stable [amd64])
"""
        names = pk.parse_simulation(simulation, "amd64")
        self.assertEqual(names, ["libfluidsynth3", "chromium", "mipo-saver"])
        self.assertEqual(pk.taken(parse(BEFORE), names), ["chromium"])
        self.assertEqual(pk.taken(parse(BEFORE), ["mipo-saver", "libfluidsynth3"]), [])

    def test_a_line_that_is_not_a_package_fails(self):
        with self.assertRaises(ValueError):
            parse("ii mipo-saver 3.0.0\n")


# deb-check over the fake package manager: the machine's packages before,
# what apt-get install does, and what depends on what.
MACHINE = {
    "packages": {
        "libc6": ["ii", "2.36-9+deb12u13"],
        "chromium": ["ii", "156.0"],
        "firefox-esr": ["ii", "153.9.0esr"],
        "fluid-soundfont-gm": ["rc", "3.1-5.3"],
    },
    "multiarch": ["libc6", "libfluidsynth3"],
    # Removing the library would take everything that links it.
    "needs": {"libc6": ["chromium", "firefox-esr", "libfluidsynth3", "mipo-saver"],
              "libfluidsynth3": ["mipo-saver"]},
    "install": {
        "mipo-saver": ["ii", "3.0.0"],
        "libfluidsynth3": ["ii", "2.3.1-2"],
        "fluid-soundfont-gm": ["ii", "3.1-5.3"],
        "libc6": ["ii", "2.36-9+deb12u14"],  # upgraded meanwhile
    },
    "log": [],
}

# What the machine has once the run is over and undone.
RESTORED = dict(MACHINE["packages"], libc6=["ii", "2.36-9+deb12u14"])


def default_signals():
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


class DebCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mipo-deb-check-")
        tree = os.path.join(self.dir, "tree")
        os.makedirs(os.path.join(tree, "scripts"))
        os.makedirs(os.path.join(tree, "build", "deb"))
        for name in ("deb-check", "deb-packages"):
            os.symlink(os.path.join(SCRIPTS, name), os.path.join(tree, "scripts", name))
        with open(os.path.join(tree, "VERSION"), "w") as f:
            f.write("3.0.0\n")
        open(os.path.join(tree, "build", "deb", "mipo-saver_3.0.0_amd64.deb"), "w").close()
        # check-deb: passes, fails, or the run is interrupted while it runs.
        check = os.path.join(tree, "scripts", "check-deb")
        with open(check, "w") as f:
            f.write('#!/bin/sh\ncase "$FAKE_CHECK" in\n'
                    '  fail) exit 1 ;;\n'
                    '  INT|TERM) kill -"$FAKE_CHECK" "$PPID"; exit 0 ;;\n'
                    'esac\nexit 0\n')
        os.chmod(check, 0o755)
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        for tool in ("apt-get", "dpkg", "dpkg-query", "sudo"):
            os.symlink(os.path.join(HERE, "fake_dpkg.py"), os.path.join(bin_dir, tool))
        self.tree, self.bin = tree, bin_dir
        self.state = os.path.join(self.dir, "state.json")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_check(self, machine, check="pass"):
        with open(self.state, "w") as f:
            json.dump(machine, f)
        env = dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"],
                   FAKE_DPKG_STATE=self.state, FAKE_CHECK=check)
        # As run by hand: a run of the tests in the background (ctest under
        # nohup, a shell's &) would hand on interrupts ignored, and a shell
        # cannot catch a signal it was started ignoring.
        r = subprocess.run([os.path.join(self.tree, "scripts", "deb-check")], env=env,
                           capture_output=True, text=True, timeout=120, preexec_fn=default_signals)
        with open(self.state) as f:
            return r, json.load(f)

    def removed(self, state):
        """Every package name a command took out."""
        return {name for words in state["log"] if words[:2] in (["apt-get", "remove"],
                                                               ["apt-get", "purge"], ["dpkg", "--purge"])
                for name in words[2:]}

    def test_the_run_is_undone_and_nothing_of_the_machine_goes(self):
        cases = [("pass", 0), ("fail", 1), ("INT", 130), ("TERM", 143)]
        for check, status in cases:
            with self.subTest(check=check):
                r, state = self.run_check(MACHINE, check)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertEqual(state["packages"], RESTORED, r.stdout + r.stderr)
                self.assertEqual(self.removed(state) & {"libc6", "chromium", "firefox-esr"}, set())
                self.assertIn("upgraded during the run, kept: libc6", r.stdout)
                self.assertIn("as they were", r.stdout)

    def test_an_install_that_fails_half_way_is_undone(self):
        machine = dict(MACHINE, install="fail")
        r, state = self.run_check(machine)
        self.assertEqual(r.returncode, 100, r.stdout + r.stderr)
        self.assertEqual(state["packages"], MACHINE["packages"])

    def test_a_package_whose_removal_takes_one_of_the_machines_stays(self):
        # Meanwhile the browser was upgraded to a version that needs a
        # library new to the machine: taking the library out would take the
        # browser.
        machine = json.loads(json.dumps(MACHINE))
        machine["install"]["chromium"] = ["ii", "157.0"]
        machine["install"]["libnew1"] = ["ii", "1.0"]
        machine["needs"]["libnew1"] = ["chromium"]
        r, state = self.run_check(machine)
        self.assertEqual(r.returncode, 1)
        self.assertIn("not removing libnew1: that would remove chromium", r.stderr)
        self.assertIn("libnew1: absent before, installed now", r.stdout)
        self.assertNotIn("chromium", self.removed(state))
        self.assertEqual(state["packages"]["chromium"], ["ii", "157.0"])
        # The rest of the run is undone all the same.
        self.assertNotIn("mipo-saver", state["packages"])
        self.assertEqual(state["packages"]["fluid-soundfont-gm"][0], "rc")

    def test_an_install_that_would_remove_packages_of_the_machine_is_refused(self):
        # The package conflicts with two of the machine's (a Conflicts or
        # Breaks that apt would resolve by taking them out).
        machine = json.loads(json.dumps(MACHINE))
        machine["install_removes"] = ["firefox-esr", "chromium"]
        r, state = self.run_check(machine)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("would remove chromium firefox-esr", r.stderr)
        self.assertEqual(state["packages"], MACHINE["packages"])
        self.assertEqual(state["log"], [])

    def test_a_removal_the_simulation_did_not_show_is_not_made(self):
        # The machine changed between the simulation and the install (an
        # upgrade meanwhile): the install itself may remove nothing.
        machine = json.loads(json.dumps(MACHINE))
        machine["install_removes_later"] = ["chromium"]
        r, state = self.run_check(machine)
        self.assertNotEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(state["packages"], MACHINE["packages"])
        self.assertNotIn("chromium", self.removed(state))

    def test_an_installed_package_is_not_touched(self):
        machine = json.loads(json.dumps(MACHINE))
        machine["packages"]["mipo-saver"] = ["ii", "2.9.0"]
        r, state = self.run_check(machine)
        self.assertEqual(r.returncode, 1)
        self.assertIn("installed already", r.stderr)
        self.assertEqual(state["log"], [])


if __name__ == "__main__":
    unittest.main()
