#!/usr/bin/env python3
"""Checks what the build installs, and the Debian package made of it.

  check_install.py tree BUILD PREFIX     installs BUILD into PREFIX (emptied first) for the tests
                                         that read it, and into a staging folder through DESTDIR
  check_install.py package BUILD OUT VERSION
                                         makes the package with cpack in OUT (emptied first) and
                                         reads its control fields and files with dpkg-deb

Both compare the installed files with one list, so a file the program needs and a file it does
not (a test tool, a static library) are caught alike.
"""
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

APP = "com.tessmor.quillora"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
PROGRAMS = ("bin/quillora", "libexec/quillora/quillora-pdf-reader")
FILES = {
    *PROGRAMS,
    f"share/applications/{APP}.desktop",
    f"share/metainfo/{APP}.metainfo.xml",
    *(f"share/icons/hicolor/{n}x{n}/apps/{APP}.png" for n in ICON_SIZES),
    f"share/icons/hicolor/scalable/apps/{APP}.svg",
    "share/doc/quillora/IBMPlexSans-LICENSE.txt",
}


def run(argv, **kwargs):
    """Runs argv; fails with its output when it does not exit with 0."""
    done = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{argv} exited with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done.stdout


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def entry_value(text, key):
    """The value of key in the [Desktop Entry] group."""
    group = None
    for line in text.splitlines():
        heading = re.fullmatch(r"\[(.*)\]", line)
        if heading:
            group = heading.group(1)
        elif group == "Desktop Entry" and line.startswith(key + "="):
            return line[len(key) + 1:]
    return None


def owner_of(path):
    """The package that installed a library, under /lib or /usr/lib (one is a link to the other)."""
    other = path[len("/usr"):] if path.startswith("/usr/") else "/usr" + path
    for candidate in (path, other):
        done = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if done.returncode == 0:
            return done.stdout.split(":")[0]
    raise AssertionError(f"no package installed {path}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


class Tree(unittest.TestCase):
    """`cmake --install` into PREFIX, and into DESTDIR with a prefix that needs quoting."""

    build = prefix = None

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)
        run(["cmake", "--install", cls.build, "--prefix", cls.prefix])

    def test_installs_the_program_its_reader_entry_metadata_icons_and_font_licence(self):
        self.assertEqual(files_under(self.prefix), FILES)
        for program in PROGRAMS:
            mode = os.stat(os.path.join(self.prefix, program)).st_mode
            self.assertTrue(mode & stat.S_IXOTH, program)
        for n in ICON_SIZES:
            icon = os.path.join(self.prefix, f"share/icons/hicolor/{n}x{n}/apps/{APP}.png")
            self.assertEqual(png_size(icon), (n, n))

    def test_the_entry_starts_the_installed_program_by_its_path(self):
        with open(os.path.join(self.prefix, f"share/applications/{APP}.desktop")) as f:
            entry = f.read()
        self.assertEqual(entry_value(entry, "Exec"), os.path.join(self.prefix, "bin/quillora"))
        self.assertEqual(entry_value(entry, "Icon"), APP)

    def test_destdir_stages_the_files_for_a_prefix_the_entry_quotes(self):
        with tempfile.TemporaryDirectory() as work:
            stage = os.path.join(work, "stage")
            prefix = '/opt/Quillora "1" $HOME 100%'
            run(["cmake", "--install", self.build, "--prefix", prefix],
                env={**os.environ, "DESTDIR": stage})
            self.assertEqual(os.listdir(work), ["stage"])
            self.assertEqual(files_under(stage), {os.path.join(prefix[1:], f) for f in FILES})
            entry = os.path.join(stage, prefix[1:], f"share/applications/{APP}.desktop")
            with open(entry) as f:
                exec_line = entry_value(f.read(), "Exec")
            # Quoted for the command line, then escaped as a string value; % doubled.
            self.assertEqual(exec_line, r'"/opt/Quillora \\"1\\" \\$HOME 100%%/bin/quillora"')
            self.assertEqual(run(["desktop-file-validate", entry]), "")


class Package(unittest.TestCase):
    """`cpack -G DEB`, read back with dpkg-deb."""

    build = out = version = None

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)
        config = os.path.join(cls.build, "CPackConfig.cmake")
        run(["cpack", "-G", "DEB", "--config", config, "-B", cls.out])
        arch = run(["dpkg", "--print-architecture"]).strip()
        cls.deb = os.path.join(cls.out, f"quillora_{cls.version}_{arch}.deb")
        cls.arch = arch
        cls.root = os.path.join(cls.out, "root")
        run(["dpkg-deb", "-x", cls.deb, cls.root])

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "quillora")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Architecture"), self.arch)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>\s]+>$")
        self.assertIn("libreoffice-writer", re.split(r"[\s,|]+", self.field("Recommends")))
        # dpkg-deb -I shows the whole control file; a description has a synopsis and a body.
        info = run(["dpkg-deb", "-I", self.deb])
        self.assertRegex(info, r"\n Description: \S.*\n  \S")

    def test_depends_names_the_packages_of_every_library_the_programs_link(self):
        depends = set()
        for item in self.field("Depends").split(","):
            # dpkg-shlibdeps writes a least version for each library it read.
            self.assertRegex(item.strip(), r"^[a-z0-9.+-]+ \((>=|>>) [^)]+\)$")
            depends.add(item.split("(")[0].strip())
        linked = set()
        for program in PROGRAMS:
            binary = os.path.join(self.root, "usr", program)
            found = dict(re.findall(r"^\s*(\S+) => (/\S+)", run(["ldd", binary]), re.M))
            for soname in re.findall(r"NEEDED\s+(\S+)", run(["objdump", "-p", binary])):
                linked.add(owner_of(found[soname]))
        self.assertEqual(depends, linked)

    def test_files_go_under_usr_owned_by_root(self):
        listing = run(["dpkg-deb", "-c", self.deb]).splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            if mode.startswith("-"):
                files[path] = mode
        self.assertEqual(set(files), {"./usr/" + f for f in FILES})
        for path, mode in files.items():
            wanted = "-rwxr-xr-x" if path[len("./usr/"):] in PROGRAMS else "-rw-r--r--"
            self.assertEqual(mode, wanted, path)

    def test_the_entry_starts_usr_bin_quillora(self):
        with open(os.path.join(self.root, f"usr/share/applications/{APP}.desktop")) as f:
            self.assertEqual(entry_value(f.read(), "Exec"), "/usr/bin/quillora")


if __name__ == "__main__":
    kind, *rest = sys.argv[1:]
    if kind == "tree":
        Tree.build, Tree.prefix = rest
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Tree)
    elif kind == "package":
        Package.build, Package.out, Package.version = rest
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Package)
    else:
        sys.exit(__doc__)
    sys.exit(not unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful())
