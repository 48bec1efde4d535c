"""Avatar, card scan and voice: the contact page changes its picture
through the crop dialog and shows it from the "files" scheme; then a second
program (its own D-Bus session and data folder, WebKit's mock microphone, a
service key) scans a card on the new-contact form and records a voice line
into quick capture, both answered by the loopback fake service.  (The shared
session has no microphone: 30_overlays checks that no microphone shows.)"""
import json, os, time

from harness import OwnProgram, png_bytes, wait_for

CARD = {
    "raw_text": "王五\n星河科技 产品经理\n139 1234 5678",
    "lines": [{"text": "王五"}, {"text": "星河科技 产品经理"}, {"text": "139 1234 5678"}],
    "fields": {"name": "王五", "company": "星河科技", "title": "产品经理", "email": None,
               "phone": ["139 1234 5678", "010-8888"], "address": None},
    "avg_confidence": 0.876,
    "langs": "zh+en",
    "langs_actual": ["zh", "en"],
}
SPOKEN = "明天下午三点和王五开会"


def show_input(s, css):
    """WebDriver types file paths only into a visible input."""
    el = s.find(css)
    s.js("arguments[0].hidden = false; arguments[0].style.display = 'block';", el)
    return el


def value_of(s, role, name):
    el = s.find_role(role, name, seconds=2)
    return s.js("return arguments[0].value", el) if el else None


def avatar(t):
    s, check, js, invoke = t.s, t.check, t.s.js, t.s.invoke
    user_id = invoke("get_local_user")["ok"]["id"]
    made = invoke("create_contact", {"input": {"user_id": user_id, "nickname": "E2E头像丁"}})
    check("ok" in made, "a contact for the avatar", made)
    cid = made["ok"]["id"]
    s.open_by_palette("E2E头像丁")
    check(s.wait_path("/contacts/" + cid) and s.find_role("button", "更换头像", 15) is not None,
          "the contact page offers 更换头像", s.path())

    photo = os.path.join(t.work, "avatar-photo.png")
    with open(photo, "wb") as f:
        f.write(png_bytes(1000, 600))
    s.type(show_input(s, "input[data-testid=avatar-file]"), photo)
    save = s.find_role("button", "保存头像", 15)
    check(save is not None, "choosing a picture opens the crop dialog")
    if save is None:
        return
    s.screenshot("avatar-crop.png")
    started = time.time()
    s.click(save)
    src_js = ("const i = document.querySelector('button[aria-label=\"查看大图\"] img');"
              "return i && i.complete && i.naturalWidth > 0 ? [i.getAttribute('src'), i.naturalWidth] : null")
    shown = wait_for(lambda: js(src_js), 20)
    t.info("保存头像 to the new picture (1000 × 600 photo): %.2f s" % (time.time() - started))
    check(bool(shown) and shown[0].startswith("files://localhost/files/"),
          "the new picture shows from files://localhost/files/…", shown)
    check(bool(shown) and shown[1] == 256, "the saved picture is 256 px wide", shown)
    key = invoke("get_contact", {"id": cid}).get("ok", {}).get("avatar_storage_key")
    check(bool(key) and bool(shown) and ("/files/" + key + "?v=") in shown[0], "the address carries the stored key",
          [key, shown])
    # The key is a name: its file lies in the data folder's avatars/.
    stored = None
    for d, _, names in os.walk(os.path.join(s.data_dir, "avatars")):
        if key and os.path.basename(key) in names:
            stored = os.path.join(d, os.path.basename(key))
    head = open(stored, "rb").read(16) if stored and os.path.exists(stored) else b""
    check(head[:8] == b"\x89PNG\r\n\x1a\n" or head[8:12] == b"WEBP", "the stored file is the encoded picture",
          head[:12])
    t.info("stored avatar type: %s" % ("webp" if head[8:12] == b"WEBP" else "png"))
    s.screenshot("avatar-changed.png")


def card(t, s2):
    check = t.check
    t.service.json_route("POST", "/api/cards/extract", CARD)
    s2.nav("联系人")
    s2.click_link("/contacts/new")
    pick = s2.find_role("button", "📷 扫名片", 15)
    check(pick is not None, "the new-contact form offers 📷 扫名片")
    photo_bytes = png_bytes(320, 200, (250, 250, 250))
    photo = os.path.join(t.work, "card-photo.png")
    with open(photo, "wb") as f:
        f.write(photo_bytes)
    s2.type(show_input(s2, "input[data-testid=card-file]"), photo)
    apply = s2.find_role("button", "应用到表单", 20)
    check(apply is not None, "the scan shows its result", s2.body_text())
    if apply is None:
        return
    check(s2.wait_text("置信度 88% · zh+en", 5), "the result shows its confidence and languages")
    s2.click(apply)
    check(value_of(s2, "textbox", "姓名") == "王五", "applying fills the name")
    phone = s2.js("const l = [...document.querySelectorAll('label')].find(x => x.textContent.trim().startsWith('电话'));"
                  "return l && l.querySelector('input').value")
    check(phone == "139 1234 5678 / 010-8888", "applying joins the phones with ' / '", phone)
    got = t.service.requests_to("/api/cards/extract")
    body = got[-1]["body"] if got else b""
    check(b'name="file"' in body and b'filename="card.png"' in body and photo_bytes in body,
          "the service receives the picked picture unchanged as the part \"file\"", body[:200])
    s2.type(s2.find_role("textbox", "昵称 *"), "E2E名片王五")
    s2.click(s2.find_role("button", "保存"))
    landed = wait_for(lambda: "/contacts/" in (s2.url() or "") and "/new" not in (s2.url() or ""), 10)
    check(bool(landed) and s2.wait_text("星河科技", 10), "saving the scanned form lands on the new contact")
    s2.screenshot("card-saved.png")


def voice(t, s2):
    check, js = t.check, s2.js
    t.service.json_route("POST", "/api/voice/recognize", {"text": SPOKEN})
    ready = js_async_available(s2)
    t.info("voice input available with the mock microphone: %s" % ready)
    check(ready is True, "with a microphone and a recorder, voice input is offered", ready)
    if ready is not True:
        return
    s2.nav("今天")
    fab = s2.find_role("button", "语音快速记录", 15)
    s2.click(fab)
    listening = wait_for(lambda: "🎙" in (s2.text(s2.find_role("button", "语音快速记录", 2)) or ""), 10)
    check(bool(listening), "the round button listens", js("return document.body.innerText.slice(-200)"))
    time.sleep(2.5)
    s2.click(s2.find_role("button", "语音快速记录"))
    filled = wait_for(lambda: value_of(s2, "textbox", "记录内容") == SPOKEN, 20)
    check(bool(filled), "the stopped recording fills the panel with the recognised text",
          [value_of(s2, "textbox", "记录内容"), js("return document.body.innerText.slice(0, 400)")])
    got = t.service.requests_to("/api/voice/recognize")
    body = got[-1]["body"] if got else b""
    check(b"ftyp" in body[:4096], "the service receives MP4 audio", body[:300])
    t.info("voice upload part: %s" % (body[:240].split(b"\r\n\r\n")[0] if body else b""))
    # The line's reading shows under it (the panel grows) before the user reaches 取消.
    check(bool(s2.wait_text("置信度", 15)), "the recognised line is read", js("return document.body.innerText.slice(-300)"))
    s2.screenshot("voice-filled.png")
    clicked = s2.click(s2.find_role("button", "取消"))
    # The recognised line is the user's input: dropping it is asked about.
    box = wait_for(lambda: s2.script_dialog(), 15)
    check(bool(box) and box.get("text") == "有未保存的修改，确定离开吗？", "取消 asks before the recognised line is dropped",
          [box, clicked, js("return document.body.innerText.slice(-300)")])
    if box:
        s2.press_script_dialog("click:确定")


def capture_rule(t, s2):
    """The shell's capture rule holds with the mock devices too: every
    request passes its permission handler, which grants the microphone and
    refuses the camera."""
    def ask(constraints):
        return s2.js_async(
            "const done = arguments[arguments.length - 1];"
            "navigator.mediaDevices.getUserMedia(%s).then("
            "  s => { s.getTracks().forEach(x => x.stop()); done('granted') },"
            "  e => done('refused: ' + e.name));" % constraints)
    video = ask("{video: true}")
    t.check(isinstance(video, str) and video.startswith("refused"), "the camera is refused under the mock devices", video)
    both = ask("{audio: true, video: true}")
    t.check(isinstance(both, str) and both.startswith("refused"), "a request with the camera is refused whole", both)
    audio = ask("{audio: true}")
    t.check(audio == "granted", "the microphone is granted under the mock devices", audio)


def js_async_available(s2):
    """What the page's own availability check answers (microphone listed,
    recorder type supported)."""
    r = s2.js_async(
        "const done = arguments[arguments.length - 1];"
        "(async () => {"
        "  const devs = navigator.mediaDevices ? await navigator.mediaDevices.enumerateDevices() : [];"
        "  const types = ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/mp4']"
        "    .filter(x => window.MediaRecorder && MediaRecorder.isTypeSupported(x));"
        "  return {inputs: devs.filter(d => d.kind === 'audioinput').length, types};"
        "})().then(done, e => done({error: String(e)}));")
    if isinstance(r, dict) and r.get("inputs", 0) > 0 and r.get("types"):
        return True
    return r


def run(t):
    avatar(t)

    env = {"TANDREL_E2E_FAKE_MIC": "1", "TANDREL_SERVICE_KEY": "e2e-service-key", "TANDREL_SERVER_URL": t.service.url}
    with OwnProgram(t, os.path.join(t.work, "second"), env) as own:
        s2 = own.start()
        t.check(s2 is not None, "a second program starts on its own bus with the mock microphone")
        if s2 is None:
            return
        card(t, s2)
        capture_rule(t, s2)
        voice(t, s2)
        t.check(own.quit(), "the second program accepts quit")
