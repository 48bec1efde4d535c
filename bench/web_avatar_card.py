"""The runs of bench/web_avatar_card (see there)."""
import os, statistics, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Checks, FakeService, Harness, png_rows, quit_over_bus, wait_for  # noqa: E402


# Drags the stage by one pixel per frame for `frames` frames and answers the
# frame intervals in ms.
DRAG = r"""
const [frames, done] = [arguments[0], arguments[arguments.length - 1]];
const stage = document.querySelector('[data-testid=avatar-crop-stage]');
const r = stage.getBoundingClientRect();
const at = (dx) => ({bubbles: true, pointerId: 7, pointerType: 'mouse', isPrimary: true, buttons: 1,
                    clientX: r.left + 200 + dx, clientY: r.top + 200 + (dx % 40)});
stage.dispatchEvent(new PointerEvent('pointerdown', at(0)));
const gaps = [];
let last = performance.now(), i = 0;
const step = () => {
  const now = performance.now();
  if (i > 0) gaps.push(now - last);
  last = now;
  if (i++ >= frames) { stage.dispatchEvent(new PointerEvent('pointerup', at(i))); done(gaps); return; }
  stage.dispatchEvent(new PointerEvent('pointermove', at(i % 2 ? -i : i)));
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""

# Frame intervals (ms) of `frames` frames with nothing moving: the machine's
# own pace, for comparison with the drag.
IDLE = r"""
const [frames, done] = [arguments[0], arguments[arguments.length - 1]];
const gaps = [];
let last = performance.now(), i = 0;
const step = () => { const now = performance.now(); if (i > 0) gaps.push(now - last); last = now;
  if (i++ >= frames) done(gaps); else requestAnimationFrame(step); };
requestAnimationFrame(step);
"""

# Opens the contact page and waits frame by frame until its sections show
# `want` rows each (events, actions, interactions).
FIRST_RENDER = r"""
const [path, want, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const count = (label) => { const s = document.querySelector('section[aria-label="' + label + '"]');
  return s ? s.querySelectorAll('li').length : 0; };
const t0 = performance.now();
window.history.pushState(null, '', path);
window.dispatchEvent(new PopStateEvent('popstate'));
const tick = () => {
  if (count('相关日程') >= want && count('待办') >= want && count('互动') >= want) requestAnimationFrame(() => done(performance.now() - t0));
  else if (performance.now() - t0 > 30000) done(-1);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# Clicks "保存头像" and waits frame by frame for the header picture to show
# an address other than `old`, loaded.
SAVE = r"""
const [old, done] = [arguments[0], arguments[arguments.length - 1]];
const save = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === '保存头像');
const t0 = performance.now();
save.click();
const tick = () => {
  const i = document.querySelector('button[aria-label="查看大图"] img');
  if (i && i.getAttribute('src') !== old && i.complete && i.naturalWidth > 0) done(performance.now() - t0);
  else if (performance.now() - t0 > 60000) done(-1);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def main():
    work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    checks = Checks()
    service = FakeService()
    os.environ["TANDREL_SERVER_URL"] = service.url
    received = []
    service.route("POST", "/api/cards/extract", lambda e: (received.append(time.time() * 1000), (
        200, "application/json", {"raw_text": "", "lines": [], "fields": {"name": None, "company": None, "title": None,
                                  "email": None, "phone": [], "address": None},
                                  "avg_confidence": 0.5, "langs": "zh", "langs_actual": ["zh"]}))[1])
    photo = os.path.join(work, "photo.png")
    with open(photo, "wb") as f:
        f.write(png_rows(4000, 3000, lambda y: bytes((y * 7 + x) % 256 for x in range(64)) * (4000 * 3 // 64) +
                    bytes(4000 * 3 % 64), level=1))
    card = os.path.join(work, "card.png")
    with open(card, "wb") as f:
        f.write(png_rows(2000, 612, lambda y: os.urandom(6000), level=1))
    print("bench: photo %.1f MB, card %.2f MB" % (os.path.getsize(photo) / 1e6, os.path.getsize(card) / 2**20),
          file=sys.stderr)

    harness = Harness(work, binary, checks, service)
    drag, save, pick, first, idle = [], [], [], [], []
    s = harness.start(home=os.path.join(work, "home"))
    if s is None:
        return 1
    try:
        uid = s.invoke("get_local_user")["ok"]["id"]
        busy = s.invoke("create_contact", {"input": {"user_id": uid, "nickname": "忙碌的人"}})["ok"]["id"]
        for i in range(20):
            day = "2026-06-%02dT02:00:00.000Z" % (i + 1)
            s.invoke("create_event", {"input": {"user_id": uid, "title": "会面 %d" % i, "type": "其他", "start_at": day,
                                                "contact_id": busy}})
            s.invoke("create_action", {"input": {"user_id": uid, "title": "跟进 %d" % i, "contact_id": busy}})
            s.invoke("create_interaction", {"input": {"user_id": uid, "summary": "聊了 %d" % i, "occurred_at": day,
                                                      "contact_id": busy}})
        for run in range(runs):
            s.go("/today")
            wait_for(lambda: "今天" in (s.body_text() or ""), 20)
            time.sleep(0.5)
            first.append(s.js_async(FIRST_RENDER, "/contacts/" + busy, 20, timeout=60))
            cid = s.invoke("create_contact", {"input": {"user_id": uid, "nickname": "头像%d" % run}})["ok"]["id"]
            s.go("/contacts/" + cid)
            wait_for(lambda: s.js("return !!document.querySelector('[data-testid=avatar-file]')"), 20)
            el = s.find("[data-testid=avatar-file]")
            s.js("arguments[0].hidden = false", el)
            s.type(el, photo)
            wait_for(lambda: s.js("return !!document.querySelector('[data-testid=avatar-crop-stage]')"), 60)
            time.sleep(0.5)
            still = s.js_async(IDLE, 60, timeout=120)
            if isinstance(still, list) and still:
                idle.append(statistics.mean(still))
            gaps = s.js_async(DRAG, 60, timeout=120)
            if isinstance(gaps, list) and gaps:
                drag.append((statistics.mean(gaps), max(gaps)))
            save.append(s.js_async(SAVE, "", timeout=120))

            s.go("/contacts/new")
            el = s.find("[data-testid=card-file]", 20)
            s.js("arguments[0].hidden = false;"
                 "arguments[0].addEventListener('change', () => { window.__pickedAt = Date.now() }, {once: true})", el)
            before = len(received)
            s.type(el, card)
            wait_for(lambda: len(received) > before, 60)
            picked = s.js("return window.__pickedAt")
            if len(received) > before and picked:
                pick.append(received[before] - picked)
            print("run %d done" % (run + 1), file=sys.stderr)
    finally:
        quit_over_bus()
        s.end()
        harness.stop()
        service.stop()

    def line(name, values):
        ok = [v for v in values if v is not None and v >= 0]
        if not ok:
            return "%-28s no measurement" % name
        return "%-28s median %7.1f ms   max %7.1f ms   (%s)" % (
            name, statistics.median(ok), max(ok), ", ".join("%.0f" % v for v in ok))

    print("avatar and card, %d runs" % runs)
    print(line("contact page, 20 + 20 + 20", first))
    print(line("crop dialog idle: mean frame", idle))
    print(line("crop drag: mean frame", [d[0] for d in drag]))
    print(line("crop drag: longest frame", [d[1] for d in drag]))
    print(line("保存头像 → new picture", save))
    print(line("card pick → request", pick))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
