"""What a run found: each check printed as it is made, the failures kept
for the end."""


class Checks:
    def __init__(self):
        self.failures = []
        self.area = ""

    def check(self, cond, what, detail=None):
        label = (self.area + ": " if self.area else "") + what
        if cond:
            print("  ok   " + label)
        else:
            print("  FAIL " + label + ("" if detail is None else ": " + repr(detail)[:600]))
            self.failures.append(label)
        return bool(cond)

    def info(self, text):
        print("  info " + (self.area + ": " if self.area else "") + text)
