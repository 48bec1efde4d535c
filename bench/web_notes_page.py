"""The runs of bench/web_notes_page (see there)."""
import json, os, shutil, statistics, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Checks, FakeService, Harness, quit_program, wait_for  # noqa: E402

USER = "local-default"
KEPT = 30
HUGE = int(os.environ.get("HUGE") or 2)
PAUSE = 1.5

# Click 笔记 and watch every frame: when the first note row shows, when the
# page is complete (30 rows, the kept list with its count, nothing loading),
# and how far the first row moves from where it first showed until a second
# after that.  Answers {first, complete, moved} (ms, ms, px), or null after 60 s.
OPEN_NOTES = r"""
const [kept, done] = [arguments[0], arguments[arguments.length - 1]];
const target = [...document.querySelectorAll('a')].find(a => a.getAttribute('href') === '/notes');
if (!target) { done(null); return; }
const main = () => document.querySelector('main') || document.body;
let first = null, top0 = null, moved = 0, complete = null;
const t0 = performance.now();
target.click();
const tick = () => {
  const now = performance.now() - t0;
  const rows = document.querySelectorAll('.notes-list .note-list-item');
  if (rows.length) {
    const top = rows[0].getBoundingClientRect().top + window.scrollY;
    if (first === null) { first = now; top0 = top; } else moved = Math.max(moved, Math.abs(top - top0));
  }
  const h = document.querySelector('section[aria-label="已删除笔记的未保存文字"] h2');
  if (complete === null && rows.length >= 30 && (!kept || (h && h.textContent.includes('（' + kept + '）')))
      && !/加载中/.test(main().innerText)) complete = now;
  if (complete !== null && now - complete > 1000) done({first, complete, moved});
  else if (now > 60000) done(null);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# What the notes page reads when it opens.
PAGE_READS = [
    ("list_note_rows", {"input": {"user_id": USER, "cursor": None}}),
    ("list_recovery_copies", {"prefix": "md:"}),
    ("list_gone_note_copies", {"user_id": USER}),
]


def keep_gone_copies(s):
    """Kept texts of KEPT + HUGE notes of the year, the notes deleted since."""
    for i in range(KEPT + HUGE):
        note_id = "yn%04d" % i
        title = "关于第一季度华东区域渠道合作伙伴续约谈判的准备事项%d" % i if i % 3 == 0 else ("" if i % 3 == 1 else "草稿%d" % i)
        body = ("会上定了三件事，预算、排期和人手。" * (240 if i < KEPT else 62500))[:4000 if i < KEPT else 1000000]
        s.invoke("keep_recovery_copy", {"key": "note:" + note_id, "text": json.dumps(
            {"title": title, "body": body, "links": []}, ensure_ascii=False)})
        s.invoke("delete_note", {"input": {"user_id": USER, "id": note_id}})


def main():
    work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    found = {"first": [], "complete": [], "moved": []}
    try:
        for run in range(runs):
            home = os.path.join(work, "run%d" % run)
            shutil.copytree(os.path.join(work, "seed"), home)
            s = harness.start(home=home)
            if s is None:
                return 1
            s.req("POST", "/timeouts", {"script": 120000})
            keep_gone_copies(s)
            s.go("/search")
            wait_for(lambda: "搜索" in (s.body_text() or ""), 20)
            time.sleep(3.0)
            got = s.js_async(OPEN_NOTES, KEPT + HUGE, timeout=90)
            if not got:
                print("run %d: the notes page did not complete: %s" % (run + 1, (s.body_text() or "")[:300]),
                      file=sys.stderr)
            else:
                for k in found:
                    found[k].append(got[k])
                print("run %d: first row %.0f ms, complete %.0f ms, first row moved %.0f px" % (
                    run + 1, got["first"], got["complete"], got["moved"]), file=sys.stderr)
            if run == 0:
                sizes = {cmd: len(json.dumps((s.invoke(cmd, args) or {}).get("ok"), ensure_ascii=False).encode())
                         for cmd, args in PAGE_READS}
                print("bytes answered to the page's reads: %d (%s)" % (
                    sum(sizes.values()), ", ".join("%s %d" % kv for kv in sizes.items())))
            time.sleep(PAUSE)
            checks.check(quit_program(s.pid), "run %d: the program quits" % (run + 1))
            s.end()
    finally:
        harness.stop()
        service.stop()

    print("notes page, 2,000 notes, %d kept texts of 4,000 and %d of 1,000,000 characters, %d runs" % (KEPT, HUGE, runs))
    for name, unit in (("first", "ms"), ("complete", "ms"), ("moved", "px")):
        values = found[name]
        if values:
            print("%-9s median %7.1f %s   max %7.1f %s   (%s)" % (name, statistics.median(values), unit, max(values), unit,
                                                             ", ".join("%.0f" % v for v in values)))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
