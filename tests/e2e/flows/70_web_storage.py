"""The page's own storage (local storage, IndexedDB, caches) stays inside
the private data folder: nothing under $XDG_DATA_HOME/tandrel, and what the
web view wrote is 0600 in 0700 folders."""
import os
import stat

from harness import wait_for


def _tree(root):
    """(path, mode) of every folder and file under root, root included."""
    out = [(root, os.lstat(root).st_mode)]
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            out.append((p, os.lstat(p).st_mode))
    return out


def _holds(root, needle):
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            try:
                with open(os.path.join(dirpath, name), "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if needle.encode("utf-8") in data or needle.encode("utf-16-le") in data:
                return True
    return False


def run(t):
    s, check = t.s, t.check
    marker = "e2e-private-storage-marker"
    s.js("localStorage.setItem(arguments[0], arguments[0]); return true;", marker)
    saved = s.js_async("""
      const [key, done] = arguments;
      const open = indexedDB.open('e2e-private', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('s');
      open.onsuccess = () => {
        const tx = open.result.transaction('s', 'readwrite');
        tx.objectStore('s').put(key, 'k');
        tx.oncomplete = () => { open.result.close(); done(true); };
        tx.onerror = () => done(false);
      };
      open.onerror = () => done(false);
    """, marker)
    check(saved is True, "the page stores a value in IndexedDB", saved)

    web = os.path.join(s.data_dir, "webkit")
    stored = wait_for(lambda: _holds(web, marker), 20)
    check(stored, "what the page stores is written inside the data folder", web)

    leaked = os.path.join(s.home, "tandrel")
    check(not os.path.exists(leaked), "nothing is written under $XDG_DATA_HOME/tandrel",
          sorted(os.listdir(leaked)) if os.path.isdir(leaked) else None)

    wrong = []
    for folder in (web, os.path.join(s.data_dir, "webkit-cache")):
        if not os.path.isdir(folder):
            wrong.append((folder, "missing"))
            continue
        for p, mode in _tree(folder):
            if stat.S_ISLNK(mode):
                continue
            want = 0o700 if stat.S_ISDIR(mode) else 0o600
            if stat.S_IMODE(mode) != want:
                wrong.append((os.path.relpath(p, s.data_dir), oct(stat.S_IMODE(mode))))
    check(not wrong, "the web view's folders are 0700 and its files 0600", wrong[:20])
    t.info("web view files: %d" % sum(len(f) for _, _, f in os.walk(web)))
