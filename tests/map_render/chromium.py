"""Headless Chromium for the map tests: started in a home of its own (checked to
stay there), and driven over the DevTools protocol on a pipe, so that a page is
measured from outside while it holds no script of its own."""
import json
import os
import select
import subprocess
import time

SKIPPED = 77

FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
]


def installed(chromium):
    return os.path.isfile(chromium) and os.access(chromium, os.X_OK)


def home_entries(home):
    """Every path below the places Chromium writes to in a home directory."""
    found = set()
    for top in (".config/chromium", ".cache/chromium", ".cache/dconf", ".pki", ".local/share"):
        path = os.path.join(home, top)
        if os.path.exists(path):
            found.add(path)
        for root, dirs, files in os.walk(path):
            found.update(os.path.join(root, name) for name in dirs + files)
    return found


def own_home(work):
    """An environment whose home is a new folder in `work`: Chromium writes settings
    and caches under the home directory whatever its profile."""
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                XDG_CACHE_HOME=os.path.join(home, ".cache"),
                XDG_DATA_HOME=os.path.join(home, ".local", "share"))


class DevToolsError(Exception):
    pass


class Browser:
    """One headless Chromium, its DevTools protocol on file descriptors 3 (to it)
    and 4 (from it), messages of JSON each ended by a NUL byte."""

    def __init__(self, chromium, work, timeout=60):
        self.timeout = timeout
        to_browser, self._to_write = os.pipe()
        self._from_read, from_browser = os.pipe()

        def descriptors():
            # Out of the way first, so that neither lands on the other's number.
            a, b = os.dup(to_browser), os.dup(from_browser)
            os.dup2(a, 100), os.dup2(b, 101)
            os.dup2(100, 3), os.dup2(101, 4)

        # Its messages go to a file: a pipe nobody reads could fill and stop it.
        self._log = os.path.join(work, "chromium.log")
        with open(self._log, "wb") as log:
            self.process = subprocess.Popen(
                [chromium, *FLAGS, "--remote-debugging-pipe",
                 "--user-data-dir=" + os.path.join(work, "profile"), "about:blank"],
                env=own_home(work), close_fds=False, preexec_fn=descriptors,
                stdout=subprocess.DEVNULL, stderr=log)
        os.close(to_browser), os.close(from_browser)
        self._pending = b""
        self._next_id = 0
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]

    def call(self, method, params=None, session=None):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_write, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            reply = self._read(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise DevToolsError(f"{method}: {reply['error']}")
                return reply["result"]

    def _read(self, deadline):
        while b"\0" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_read], [], [], left)[0]:
                raise DevToolsError("Chromium did not answer in time")
            chunk = os.read(self._from_read, 1 << 16)
            if not chunk:
                raise DevToolsError("Chromium closed the pipe: " + self.stderr())
            self._pending += chunk
        message, self._pending = self._pending.split(b"\0", 1)
        return json.loads(message)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page, given back as JSON."""
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True,
                            "awaitPromise": True}, self.session)
        if "exceptionDetails" in result:
            raise DevToolsError("the page's script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def window(self, width, height):
        """Sets the size of the page's window in pixels."""
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
                  self.session)

    def open(self, url):
        """Loads a page and waits until it and its fonts are ready."""
        # The page being left is marked, so that it cannot be taken for the new one.
        self.evaluate("window.qelLeaving = true")
        self.call("Page.navigate", {"url": url}, self.session)
        deadline = time.monotonic() + self.timeout
        loaded = "window.qelLeaving === undefined && document.readyState === 'complete'"
        while not self.evaluate(loaded):
            if time.monotonic() > deadline:
                raise DevToolsError(url + " did not load in time")
            time.sleep(0.05)
        if self.evaluate("document.URL") != url:
            raise DevToolsError(f"{url} opened as {self.evaluate('document.URL')}")
        self.evaluate("document.fonts.ready.then(() => true)")

    def stderr(self):
        with open(self._log, "rb") as log:
            return log.read().decode(errors="replace")

    def close(self):
        try:
            self.call("Browser.close")
        except (DevToolsError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_write), os.close(self._from_read)
