"""Drives the real program through its window on a virtual screen: starts it with a home,
registry file and deployment of its own, reads the control map the program writes
(TROVAX_UI_MAP) and acts with xdotool as a user would, with the mouse and the keyboard."""

import base64
import json
import os
import re
import signal
import socket
import subprocess
import time


class Failure(Exception):
    pass


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def unescape(text):
    """The map's text: line breaks written as \\n, backslashes doubled."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append("\n" if text[i + 1] == "n" else text[i + 1])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class Control:
    def __init__(self, fields):
        self.owner, self.id = fields[0], fields[1]
        self.x, self.y, self.w, self.h = (int(v) for v in fields[2:6])
        state = fields[6]
        self.enabled = "e" in state.split("#")[0]
        self.checked = "c" in state.split("#")[0]
        self.serial = int(state.split("#")[1]) if "#" in state else 0
        self.text = unescape(fields[7]) if len(fields) > 7 else ""

    def centre(self):
        return self.x + self.w // 2, self.y + self.h // 2


class Program:
    """One run of the program. `home` persists across runs when passed again."""

    def __init__(self, binary, home, env=None, shots=None, name="scenario", map_name="ui.map"):
        self.binary, self.home, self.shots, self.name = os.path.abspath(binary), home, shots, name
        self.map_path = os.path.join(home, map_name)
        os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(home, "tmp"), exist_ok=True)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home, "XDG_RUNTIME_DIR": os.path.join(home, "run"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"), "TMPDIR": os.path.join(home, "tmp"),
            "TROVAX_REGISTRY_FILE": os.path.join(home, "registry.reg"),
            "TROVAX_UI_MAP": self.map_path, "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
        })
        self.env.update(env or {})
        self.proc = None
        self.last_box = 0

    # Starting and ending.
    def start(self, wait=True):
        if os.path.exists(self.map_path):
            os.remove(self.map_path)
        self.log_path = os.path.join(self.home, "program.log" if self.map_path.endswith("ui.map")
                                     else os.path.basename(self.map_path) + ".log")
        self.log = open(self.log_path, "ab")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([self.binary], env=self.env, cwd=self.home,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        if wait:
            self.wait_for(lambda m: self.find(m, "sheet", "1"), 30, "the main window")
        return self

    def ended(self, within=10):
        try:
            return self.proc.wait(timeout=within)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()

    # The map.
    def read_map(self):
        try:
            with open(self.map_path, encoding="utf-8", errors="replace") as f:
                lines = f.read().split("\n")
        except OSError:
            return []
        return [Control(l.split("\t")) for l in lines[1:] if l.count("\t") >= 7]

    @staticmethod
    def find(controls, owner, cid):
        for c in controls:
            if c.owner == str(owner) and c.id == str(cid):
                return c
        return None

    def wait_for(self, predicate, seconds, what):
        deadline = time.monotonic() + seconds
        while True:
            controls = self.read_map()
            found = predicate(controls)
            if found:
                return found
            if self.proc.poll() is not None:
                raise Failure("the program ended (%s) while waiting for %s" % (self.proc.returncode, what))
            if time.monotonic() > deadline:
                raise Failure("no %s within %d s; shown: %s" % (what, seconds, self.describe(controls)))
            time.sleep(0.05)

    @staticmethod
    def describe(controls):
        return "; ".join("%s/%s %r" % (c.owner, c.id, c.text[:60]) for c in controls if c.owner == "box") or \
            "%d controls, no box" % len(controls)

    def control(self, owner, cid, seconds=10):
        return self.wait_for(lambda m: self.find(m, owner, cid), seconds, "control %s/%s" % (owner, cid))

    def windows(self):
        """The program's visible windows: its own, and a drop-down list while one is open."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                             capture_output=True, text=True).stdout
        return set(out.split())

    def wait_for_windows(self, predicate, seconds):
        """Whether the program's visible windows meet `predicate` within `seconds`."""
        deadline = time.monotonic() + seconds
        while not predicate(self.windows()):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    # Acting.
    def click(self, owner, cid):
        c = self.wait_for(lambda m: (lambda c: c if c and c.enabled else None)(self.find(m, owner, cid)),
                          10, "enabled control %s/%s" % (owner, cid))
        x, y = c.centre()
        xdotool("mousemove", x, y, "click", "1")
        time.sleep(0.1)

    def type_into(self, owner, cid, text):
        self.click(owner, cid)
        xdotool("key", "ctrl+a", "BackSpace")
        if text:
            xdotool("type", "--delay", "5", text)
        self.wait_for(lambda m: (lambda c: c and c.text == text)(self.find(m, owner, cid)), 5,
                      "%r in %s/%s" % (text, owner, cid))

    def set_check(self, owner, cid, checked):
        if self.control(owner, cid).checked != checked:
            self.click(owner, cid)
            self.wait_for(lambda m: self.find(m, owner, cid).checked == checked, 5,
                          "%s/%s %s" % (owner, cid, "checked" if checked else "unchecked"))

    def tab(self, text):
        c = self.wait_for(lambda m: next((c for c in m if c.owner == "tab" and c.text == text), None),
                          10, "tab %r" % text)
        xdotool("mousemove", *c.centre(), "click", "1")
        self.wait_for(lambda m: next((c for c in m if c.owner == "tab" and c.text == text and c.checked), None),
                      5, "tab %r chosen" % text)

    def box(self, seconds=30):
        """The next message box shown after the last one answered: its text and buttons."""
        def newer(m):
            boxes = [c for c in m if c.owner == "box" and c.serial > self.last_box]
            return boxes if any(c.id == "text" for c in boxes) else None
        controls = self.wait_for(newer, seconds, "message box")
        time.sleep(0.15)  # let the box finish drawing before a screenshot or a click
        controls = self.read_map()
        boxes = [c for c in controls if c.owner == "box" and c.serial > self.last_box] or controls
        box = {c.id: c for c in boxes}
        box["serial"] = boxes[0].serial
        # Every box the program shows has an icon and a caption.
        if "icon" not in box or not box["icon"].text or "title" not in box or not box["title"].text.strip():
            raise Failure("the box %r lacks an icon or a caption" % (box["text"].text if "text" in box else ""))
        return box

    def answer(self, box, button):
        if button not in box:
            raise Failure("the box %r has no %s button" % (box["text"].text, button))
        self.shot()
        self.last_box = box["serial"]
        xdotool("mousemove", *box[button].centre(), "click", "1")
        self.wait_for(lambda m: not any(c.owner == "box" and c.serial == box["serial"] for c in m), 10,
                      "the box to close")

    def expect_box(self, want, button="ok", seconds=30):
        """Waits for the next box, checks that its text holds each of `want`, answers it."""
        box = self.box(seconds)
        text = box["text"].text
        for piece in ([want] if isinstance(want, str) else want):
            if piece not in text:
                raise Failure("box text %r lacks %r" % (text, piece))
        self.answer(box, button)
        return text

    def shot(self, what=None):
        """The screen as scenario-<name>.png, or scenario-<name>-<what>.png."""
        if self.shots:
            screenshot(os.path.join(self.shots, "scenario-%s%s.png" % (self.name, "-" + what if what else "")))

    def exit(self):
        self.click("sheet", "2")
        code = self.ended()
        if code != 0:
            raise Failure("the program ended with %d" % code)


class KeyServer:
    """The loopback key server of the tests, in a folder of its own."""

    def __init__(self, script, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.proc = subprocess.Popen(["python3", script, "--dir", folder],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(folder, "port")):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise Failure("the key server did not start")
            time.sleep(0.05)
        with open(os.path.join(folder, "port")) as f:
            self.port = int(f.read().split()[0])
        self.generation = 0

    def replies(self, replies, handshake="trusted"):
        self.generation += 1
        tmp = os.path.join(self.folder, "script.json.tmp")
        with open(tmp, "w") as f:
            json.dump({"generation": self.generation, "handshake": handshake, "replies": replies}, f)
        os.replace(tmp, os.path.join(self.folder, "script.json"))

    def requests(self):
        folder = os.path.join(self.folder, "requests")
        if not os.path.isdir(folder):
            return []
        out = []
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                out.append(f.read())
        return out

    def stop(self):
        self.proc.kill()
        self.proc.wait()


class Tinyproxy:
    def __init__(self, folder, server_port, login=None, password=None):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        self.server_port = server_port
        self.login, self.password = login, password
        self.log = os.path.join(folder, "tinyproxy.log")
        conf = os.path.join(folder, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\n"
                    "LogFile \"%s\"\nAllow 127.0.0.1\nConnectPort %d\n"
                    % (self.port, self.log, server_port))
            if login:
                f.write("BasicAuth %s %s\n" % (login, password))
        self.proc = subprocess.Popen(["/usr/bin/tinyproxy", "-d", "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise Failure("tinyproxy did not start")
                time.sleep(0.05)
        # Requests in its count that are no client's: the start's, and the visits to it. A
        # connection taken a moment ago (the probe's above) may reach the count only now:
        # it is settled once it moves by a visit alone.
        counted = self.counted_requests()
        for _ in range(100):
            again = self.counted_requests()
            settled = again == counted + 1
            counted = again
            if settled:
                break
            time.sleep(0.02)
        self.counted_before = counted

    def counted_requests(self):
        """Its own count of requests, from its statistics page (this visit counted)."""
        request = b"GET http://tinyproxy.stats/ HTTP/1.0\r\nHost: tinyproxy.stats\r\n"
        if self.login:
            credentials = base64.b64encode(("%s:%s" % (self.login, self.password)).encode())
            request += b"Proxy-Authorization: Basic " + credentials + b"\r\n"
        page = b""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(request + b"\r\n")
            while True:
                data = s.recv(4096)
                if not data:
                    break
                page += data
        found = re.search(rb"Number of requests: (\d+)", page)
        if not found:
            raise Failure("no count of requests from tinyproxy: %r" % page[:200])
        return int(found.group(1))

    def traffic(self):
        """The tunnels it opened to the key server (a CONNECT to the server's port answered
        by an established connection, in its log) and the requests it counted."""
        requests = self.counted_requests() - self.counted_before - 1
        self.counted_before += 1
        tunnels, asked = 0, False
        with open(self.log, errors="replace") as f:
            for line in f:
                if "Request (file descriptor " in line:
                    asked = ("): CONNECT 127.0.0.1:%d " % self.server_port) in line
                elif asked and 'Established connection to host "127.0.0.1"' in line:
                    tunnels += 1
                    asked = False
        return tunnels, requests

    def stop(self):
        self.proc.kill()
        self.proc.wait()
