"""scripts/install into a temporary prefix (with a space in its name, and
another program's files already there): every file it lists is in place,
the desktop entry and the AppStream metadata validate, the entry starts the
installed program, each icon has its folder's size; installing again lists
the same; --uninstall removes every one of them and leaves the other
program's files; it removes nothing a tampered record names outside the
prefix (and says which lines it refused), not even while a folder in the
prefix is swapped for a link to another folder, and it creates nothing.

    python3 install_test.py BUILD_DIR
"""
import os, re, shutil, struct, subprocess, sys, tempfile, threading, time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ID = "com.tandrel.desktop"
SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
EXPECTED = sorted(
    ["bin/tandrel", "bin/tandrel-convert", "share/applications/%s.desktop" % ID,
     "share/metainfo/%s.metainfo.xml" % ID, "share/icons/hicolor/scalable/apps/%s.svg" % ID,
     "lib/%s/installed-files" % ID]
    + ["share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, ID) for s in SIZES])
# Another program's files: an uninstall leaves them (and the folders they are in).
FOREIGN = {
    "share/applications/other.desktop": "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n",
    "bin/other": "#!/bin/sh\n",
}

failures = []


def check(cond, what, detail=None):
    print(("  ok   " if cond else "  FAIL ") + what + ("" if cond or detail is None else ": %r" % (detail,)))
    if not cond:
        failures.append(what)


def run(*args):
    r = subprocess.run([os.path.join(ROOT, "scripts", "install")] + list(args), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def listed(out, prefix):
    return sorted(os.path.relpath(line[len("installed: "):], prefix)
                  for line in out.splitlines() if line.startswith("installed: "))


def tree(prefix):
    out = set()
    for d, dirs, files in os.walk(prefix):
        for n in dirs:
            out.add(os.path.relpath(os.path.join(d, n), prefix) + "/")
        for n in files:
            out.add(os.path.relpath(os.path.join(d, n), prefix))
    return out


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def exec_program(entry):
    """The program an Exec line starts: its first word, unquoted as the
    desktop entry format says."""
    for line in open(entry, encoding="utf-8").read().splitlines():
        if line.startswith("Exec="):
            value = line[len("Exec="):].replace("\\\\", "\\")
            if not value.startswith('"'):
                return value.split(" ")[0]
            out, i = "", 1
            while i < len(value) and value[i] != '"':
                if value[i] == "\\" and i + 1 < len(value):
                    i += 1
                out += value[i]
                i += 1
            return out
    return None


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tandrel-install-")
    prefix = os.path.join(work, "pre fix")
    try:
        for rel, text in FOREIGN.items():
            os.makedirs(os.path.dirname(os.path.join(prefix, rel)), exist_ok=True)
            with open(os.path.join(prefix, rel), "w") as f:
                f.write(text)
        before = tree(prefix)

        code, out = run("--build", build, "--prefix", prefix)
        check(code == 0, "the install succeeds", out[-2000:])
        files = listed(out, prefix)
        check(files == EXPECTED, "the install lists every file it wrote", files)
        check(all(os.path.isfile(os.path.join(prefix, f)) for f in files), "every listed file is in place")
        for program in ["bin/tandrel", "bin/tandrel-convert"]:
            check(os.access(os.path.join(prefix, program), os.X_OK), program + " is executable")

        entry = os.path.join(prefix, "share/applications/%s.desktop" % ID)
        v = subprocess.run(["desktop-file-validate", entry], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
        check(v.returncode == 0 and not v.stdout.strip(), "the installed desktop entry validates", v.stdout)
        check(exec_program(entry) == os.path.join(prefix, "bin/tandrel"),
              "the entry starts the installed program", exec_program(entry))
        meta = os.path.join(prefix, "share/metainfo/%s.metainfo.xml" % ID)
        v = subprocess.run(["appstreamcli", "validate", "--no-net", meta], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        check(v.returncode == 0, "the installed metadata validates", v.stdout)
        version = re.search(r"project\(tandrel VERSION ([0-9.]+)", open(os.path.join(ROOT, "CMakeLists.txt")).read())
        release = re.search(r'<release version="([^"]+)" date="[0-9]{4}-[0-9]{2}-[0-9]{2}"/>', open(meta).read())
        check(version and release and release.group(1) == version.group(1),
              "the metadata names this version's release", release and release.group(0))
        for s in SIZES:
            got = png_size(os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, ID)))
            check(got == (s, s), "the %dx%d icon is %d pixels square" % (s, s, s), got)
        with open(os.path.join(ROOT, "apps/web-spa/public/logo.svg"), "rb") as a, \
                open(os.path.join(prefix, "share/icons/hicolor/scalable/apps/%s.svg" % ID), "rb") as b:
            check(a.read() == b.read(), "the scalable icon is the page's logo")

        code, again = run("--build", build, "--prefix", prefix)
        check(code == 0 and listed(again, prefix) == EXPECTED, "installing again lists the same files",
              listed(again, prefix))

        # A record someone else changed: lines naming paths outside the prefix.
        outside = os.path.join(work, "outside")
        os.makedirs(os.path.join(outside, "empty"))
        victims = {name: os.path.join(outside, name) for name in ["victim", "dotted", "linked", "relative"]}
        for path in victims.values():
            with open(path, "w") as f:
                f.write("keep me")
        os.symlink(outside, os.path.join(prefix, "share", "link"))
        hostile = ["f " + victims["victim"],
                   "f %s/../outside/dotted" % prefix,
                   "f %s/share/link/linked" % prefix,
                   "f outside/relative",
                   "d " + os.path.join(outside, "empty"),
                   "x %s/bin/tandrel" % prefix]
        with open(os.path.join(prefix, "lib", ID, "installed-files"), "a") as f:
            f.write("\n".join(hostile) + "\n")

        cwd = os.getcwd()
        os.chdir(work)  # "outside/relative" would name the victim from here
        try:
            code, out = run("--prefix", prefix, "--uninstall")
        finally:
            os.chdir(cwd)
        check(code == 0, "the uninstall succeeds", out[-2000:])
        check(all(open(p).read() == "keep me" for p in victims.values()),
              "nothing outside the prefix is removed", [p for p in victims.values() if not os.path.exists(p)])
        check(os.path.isdir(os.path.join(outside, "empty")), "no folder outside the prefix is removed")
        refused = [line[len("refused: "):] for line in out.splitlines() if line.startswith("refused: ")]
        check(all(any(r.startswith(h + " ") for r in refused) for h in hostile) and len(refused) == len(hostile),
              "the uninstall names every line it refused", refused)
        os.remove(os.path.join(prefix, "share", "link"))
        check(not any(os.path.lexists(os.path.join(prefix, f)) for f in EXPECTED),
              "the uninstall removes every listed file",
              [f for f in EXPECTED if os.path.lexists(os.path.join(prefix, f))])
        # The desktop's MIME cache stays beside the other program's entry it describes.
        left = tree(prefix) - {"share/applications/mimeinfo.cache"}
        check(left == before, "only the other program's files and folders are left",
              sorted(left.symmetric_difference(before)))
        for rel, text in FOREIGN.items():
            check(open(os.path.join(prefix, rel)).read() == text, "the other program's %s is untouched" % rel)

        code, out = run("--prefix", prefix, "--uninstall")
        check(code != 0, "a second uninstall says nothing is installed", out)
        missing = os.path.join(work, "no such prefix")
        code, out = run("--prefix", missing, "--uninstall")
        check(code != 0 and not os.path.exists(missing), "an uninstall from a missing prefix creates nothing", out)

        # A prefix the install made goes with the uninstall, also after
        # installing twice.
        made = os.path.join(work, "made prefix")
        for _ in range(2):
            code, out = run("--build", build, "--prefix", made)
            check(code == 0, "the install into a new prefix succeeds", out[-2000:])
        code, out = run("--prefix", made, "--uninstall")
        check(code == 0 and not os.path.exists(made), "the uninstall removes the prefix folder the install made",
              tree(made) if os.path.exists(made) else out)

        # Under the default prefix the data folder lies inside it: a record
        # naming the data folder or anything in it removes nothing there.
        home = os.path.join(work, "home")
        data = os.path.join(home, ".local", "share", ID)
        os.makedirs(os.path.join(data, "recovery"))
        with open(os.path.join(data, "dev.db"), "w") as f:
            f.write("my data")
        env = dict(os.environ, HOME=home)
        env.pop("XDG_DATA_HOME", None)
        r = subprocess.run([os.path.join(ROOT, "scripts", "install"), "--build", build], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        check(r.returncode == 0, "the install under the default prefix succeeds", r.stdout[-2000:])
        hostile = ["f " + os.path.join(data, "dev.db"), "d " + os.path.join(data, "recovery"), "d " + data,
                   "f %s/.local/share/x/../%s/dev.db" % (home, ID)]
        with open(os.path.join(home, ".local", "lib", ID, "installed-files"), "a") as f:
            f.write("\n".join(hostile) + "\n")
        r = subprocess.run([os.path.join(ROOT, "scripts", "install"), "--uninstall"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        check(r.returncode == 0, "the uninstall under the default prefix succeeds", r.stdout[-2000:])
        check(os.path.isfile(os.path.join(data, "dev.db")) and os.path.isdir(os.path.join(data, "recovery")),
              "nothing in the data folder is removed", sorted(tree(data)) if os.path.isdir(data) else None)
        refused = [line[len("refused: "):] for line in r.stdout.splitlines() if line.startswith("refused: ")]
        check(len(refused) == len(hostile) and all(any(x.startswith(h + " ") for x in refused) for h in hostile),
              "the uninstall names every line inside the data folder it refused", refused)

        # A folder in the prefix swapped back and forth for a link to another
        # folder holding files of the same names while the uninstall runs:
        # nothing there is removed, and each recorded file is either removed
        # or named as refused.
        swapped = os.path.join(work, "swapped prefix")
        inside = os.path.join(swapped, "share", "many")
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(inside)
        os.makedirs(elsewhere)
        os.makedirs(os.path.join(swapped, "lib", ID))
        names = ["file%04d" % i for i in range(120)]
        for folder in [inside, elsewhere]:
            for n in names:
                open(os.path.join(folder, n), "w").close()
        with open(os.path.join(swapped, "lib", ID, "installed-files"), "w") as f:
            f.write("".join("f %s/%s\n" % (inside, n) for n in names))
        done = threading.Event()
        swaps = [0]

        def swap():
            aside = inside + ".aside"
            while not done.is_set():
                os.rename(inside, aside)
                os.symlink(elsewhere, inside)
                time.sleep(0.001)
                os.unlink(inside)
                os.rename(aside, inside)
                time.sleep(0.001)
                swaps[0] += 1

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            code, out = run("--prefix", swapped, "--uninstall")
        finally:
            done.set()
            swapper.join()
        gone = [n for n in names if not os.path.exists(os.path.join(elsewhere, n))]
        check(code == 0 and swaps[0] > 0, "the uninstall succeeds while a folder is swapped for a link", out[-2000:])
        check(not gone, "nothing is removed through a folder swapped for a link",
              "%d of %d files elsewhere removed" % (len(gone), len(names)))
        refused = {line.split(" (")[0] for line in out.splitlines() if line.startswith("refused: ")}
        unaccounted = [n for n in names if os.path.exists(os.path.join(inside, n))
                       and "refused: f %s/%s" % (inside, n) not in refused]
        check(not unaccounted, "every recorded file is removed or named as refused", unaccounted[:5])

        # The file manager offers the program for every kind of file the
        # README says it opens.
        readme = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
        offered = re.search(r'"Open with Tandrel" on a selection of files\s*\(([^;]*);', readme)
        suffixes = [x.strip() for x in offered.group(1).replace("\n", " ").split(",")] if offered else []
        mime_of = {".md": "text/markdown", ".markdown": "text/markdown", ".txt": "text/plain",
                   ".docx": "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                   ".pdf": "application/pdf", ".html": "text/html", ".htm": "text/html",
                   ".xlsx": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                   ".pptx": "application/vnd.openxmlformats-officedocument.presentationml.presentation"}
        declared = re.search(r"^MimeType=(.*)$", open(os.path.join(ROOT, "desktop", ID + ".desktop")).read(), re.M)
        declared = set(declared.group(1).strip(";").split(";")) if declared else set()
        check(suffixes and all(mime_of.get(x) in declared for x in suffixes),
              "the desktop entry declares a type for every file the README offers to open",
              [x for x in suffixes if mime_of.get(x) not in declared])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("install test: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
