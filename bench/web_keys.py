"""Keys typed into the real program's page as a person types them, for the
benchmarks that drive it (bench/web_*.py)."""


def type_keys(s, text, gap_ms):
    """Types `text` into the focused field through the web view, as a
    keyboard's keys come (WebDriver's key actions, each character typed as
    the key that gives it, `gap_ms` apart).  A value set by a script instead
    makes this web view paint the whole window anew at every key, where a
    key typed paints only the field: far more drawing than a person causes."""
    keys = []
    for ch in text:
        keys += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch},
                 {"type": "pause", "duration": gap_ms}]
    s.req("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": keys[:-1]}]})
    s.req("DELETE", "/actions")
