#!/usr/bin/env python3
"""Whole-program scenarios: the real program on a virtual screen, driven through its
window, with the loopback key server, tinyproxy and a home of its own.

Usage (inside an X display): scenarios.py <program> <key_check> <key server script>
                                          <folder for screenshots> <scenario>
"""

import base64
import calendar
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Failure, KeyServer, Program, Tinyproxy, screenshot, xdotool  # noqa: E402

PROGRAM, KEY_CHECK, SERVER_SCRIPT, SHOTS = sys.argv[1:5]
DEMO_CARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "resources", "demo",
                         "DEMO01.dat")
PHRASE = "Abcdefg1!"
PROXY_LOGIN, PROXY_PASSWORD = "dealer", "Proxy-Secret-7"

# Control ids of the key generation page (104), the options page (140) and the sheet.
PAGE, OPTIONS = 104, 140
LOGIN, PASSWORD, CARD_FILE, FOLDER = 1072, 1076, 1002, 1011
PHRASE_EDIT, REPEAT_EDIT = 1007, 1009
FROM_SERVER, FROM_FILE = 1068, 1067
LINK_NO, LINK_YES = 1079, 1080
USE_PROXY, PROXY_ADDRESS, PROXY_USER, PROXY_PASS = 1060, 1075, 1089, 1090
GENERATE = 1
COUNTRY = 1061
LOCATION = 1001
TOKEN_PAGE, TOKEN_DEVICE, TOKEN_PIN_EDIT, PRIVATE_LIST, PUBLIC_LIST = 139, 1104, 1105, 1043, 1044
TOKEN_PIN = "1234"
FROM_CERTIFICATE, CERT_SETUP, PFX_EDIT, PFX_REPEAT = 1071, 1097, 1022, 1028
CERT_DIALOG, CERT_SERIAL, CERT_LOCALITY, CERT_ORGANIZATION, CERT_CN, CERT_SURNAME, CERT_GIVEN = \
    277, 1014, 1004, 1012, 1010, 1020, 1026
ENHANCED = 1053
IMPORT, IMPORT_FILE, IMPORT_FOLDER = 105, 1021, 1011
SUBFOLDER, OPEN_FOLDER, KEEP_FOLDER, KEEP_CARD, COPY_TO_IMPORT, IMPORT_KEYS = 1047, 1049, 1057, 1063, 1055, 1051

TEXTS = {
    "en": {"ok": "The keys were successfully created and registered in the system Varnholt",
           "fetch failed": "Error obtained key card.", "auth": "(2) Authentification error",
           "generation": "Key generation", "options": "Options",
           "create folder": "Do you want to create it?", "replace": "Secret key in directory '",
           "proxy 407": "407", "no connection": "Ошибка связи",
           "untrusted": "could not be verified", "import": "Public key importation",
           "generated": "Keys have been successfully generated.",
           "imported": "Public key has been successfully imported from the file",
           "token keys": "Keys on Token"},
    "ru": {"ok": "Ключи успешно созданы и зарегистрированы в системе Varnholt",
           "fetch failed": "Ошибка получения ключевой карты.", "auth": "(2) Ошибка аутентификации",
           "generation": "Генерация ключей", "options": "Настройки", "import": "Импорт открытого ключа",
           "create folder": "Создать её?", "replace": "Секретный ключ в папке '",
           "proxy 407": "Ошибка 407", "no connection": "Ошибка связи",
           "untrusted": "Не удалось проверить сертификат сервера ключей (SSL certificate problem",
           "generated": "Ключи успешно созданы.",
           "imported": "Открытый ключ успешно импортирован из файла"},
}


def form_value(data):
    return urllib.parse.quote(base64.b64encode(data).decode(), safe="")


def card_reply(user, serial, ap="AP22"):
    card = subprocess.run([KEY_CHECK, "card", user, str(serial)], check=True, capture_output=True).stdout
    body = ("Error=0&KeyCard=%s&SD=%s&AP=%s&OP=%s\r\n"
            % (form_value(card), form_value(b"SD-1"), form_value(ap.encode()), form_value(b"OP-3")))
    return {"action": "reply", "status": 200, "body": body.encode().hex()}


def network_key():
    """The first built-in network key, as the server would return it."""
    with open(os.path.join(os.path.dirname(SERVER_SCRIPT), "..", "..", "..", "resources", "strings",
                           "deployment.strings"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("2 "):
                text = line[2:].strip()
                return text[1:-1].encode().decode("unicode_escape").encode("latin-1")
    raise Failure("no built-in network key")


def upload_reply():
    body = b"PublicKey=" + urllib.parse.quote(network_key(), safe="").encode() + b"\r\n"
    return {"action": "reply", "status": 200, "body": body.hex()}


def key_files(folder, phrase=PHRASE):
    out = subprocess.run([KEY_CHECK, "folder", folder, phrase], check=True, capture_output=True,
                         text=True).stdout.split("\n")
    docs = [l.split()[1:] for l in out if l.startswith("doc ")]
    secret = next((l.split()[1:] for l in out if l.startswith("secret ")), None)
    return docs, secret


def check_keys(folder, user, phrase=PHRASE):
    """The folder's key files read by the project's library: the secret key opens with the
    phrase, Public.iks is its public key, the store holds it. Returns the key's serial."""
    docs, secret = key_files(folder, phrase)
    if not secret or secret[0] == "failed":
        raise Failure("secret.key in %s does not open with the phrase: %s" % (folder, secret))
    serial = secret[0]
    public = [d for d in docs if d[0] == "Public.iks"]
    if not public or public[0][2] != user or public[0][3] != serial:
        raise Failure("Public.iks is not the public key of %s %s: %s" % (user, serial, docs))
    if not any(d[0] == "pubkeys.key" and d[2] == user and d[3] == serial for d in docs):
        raise Failure("pubkeys.key lacks the new public key: %s" % docs)
    return serial


def registry(home):
    try:
        with open(os.path.join(home, "registry.reg"), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


class Scenario:
    def __init__(self, name, lang="en"):
        self.name, self.lang = name, lang
        self.work = tempfile.mkdtemp(prefix="trovax-scenario-")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.cleanups = []
        self.server = None
        self.env = {}
        locale = "ru_RU.UTF-8" if lang == "ru" else "en_US.UTF-8"
        self.env.update({"LANG": locale, "LC_ALL": locale})

    def texts(self, key):
        return TEXTS[self.lang][key]

    def with_server(self):
        self.server = KeyServer(SERVER_SCRIPT, os.path.join(self.work, "server"))
        self.cleanups.append(self.server.stop)
        self.env.update({"TROVAX_DEPLOYMENT": os.path.join(self.server.folder, "deployment.strings"),
                         "CURL_CA_BUNDLE": os.path.join(self.server.folder, "ca.pem")})
        return self.server

    def with_proxy(self, login=PROXY_LOGIN, password=PROXY_PASSWORD):
        proxy = Tinyproxy(self.server.folder, self.server.port, login, password)
        self.cleanups.append(proxy.stop)
        return proxy

    def program(self, env=None, map_name="ui.map"):
        e = dict(self.env)
        e.update(env or {})
        p = Program(PROGRAM, self.home, e, SHOTS, self.name, map_name)
        self.cleanups.append(p.kill)
        return p

    def close(self):
        for c in reversed(self.cleanups):
            try:
                c()
            except Exception:
                pass
        shutil.rmtree(self.work, ignore_errors=True)


def set_proxy(p, s, proxy, login=PROXY_LOGIN, password=PROXY_PASSWORD):
    p.tab(s.texts("options"))
    # Opening the key folder needs a file manager, which the virtual screen lacks.
    p.set_check(OPTIONS, OPEN_FOLDER, False)
    p.set_check(OPTIONS, USE_PROXY, True)
    p.type_into(OPTIONS, PROXY_ADDRESS, "127.0.0.1:%d" % proxy.port)
    p.type_into(OPTIONS, PROXY_USER, login)
    p.type_into(OPTIONS, PROXY_PASS, password)
    p.tab(s.texts("generation"))


def credentials(p, login="1001", password="2002"):
    """The dealer's login and password; the page empties them after each fetch."""
    p.type_into(PAGE, LOGIN, login)
    p.type_into(PAGE, PASSWORD, password)


def fill_server_form(p, folder):
    p.click(PAGE, FROM_SERVER)
    credentials(p)
    p.type_into(PAGE, FOLDER, folder)
    p.type_into(PAGE, PHRASE_EDIT, PHRASE)
    p.type_into(PAGE, REPEAT_EDIT, PHRASE)
    p.click(PAGE, LINK_NO)


# Scenarios.

def key_card_through_proxy(s):
    server = s.with_server()
    proxy = s.with_proxy()
    server.replies([card_reply("DEALER01", 11111111), upload_reply()])
    p = s.program().start()
    set_proxy(p, s, proxy)
    folder = os.path.join(s.home, "keys")
    fill_server_form(p, folder)
    p.click("sheet", GENERATE)
    p.expect_box(s.texts("create folder"), "yes")
    p.expect_box(s.texts("ok"))
    keys = os.path.join(folder, "DEALER01") if os.path.isdir(os.path.join(folder, "DEALER01")) else folder
    serial = check_keys(keys, "DEALER01")
    if not os.path.isfile(os.path.join(keys, "bank_.iks")):
        raise Failure("bank_.iks was not written")
    if not any(n.endswith(".dat") for n in os.listdir(keys)):
        raise Failure("the key card was not kept beside the keys: %s" % os.listdir(keys))
    requests = server.requests()
    if len(requests) != 2 or b"query=getcard" not in requests[0] or b"query=putpublickey" not in requests[1]:
        raise Failure("the server saw %d requests: %r" % (len(requests), [r[:60] for r in requests]))
    # Each request tunnels through the proxy, asked for credentials first.
    tunnels, proxy_requests = proxy.traffic()
    if (tunnels, proxy_requests) != (2, 4):
        raise Failure("the proxy opened %d tunnels to the server for %d requests (2 for 4 expected)"
                      % (tunnels, proxy_requests))
    if not os.path.isfile(os.path.join(keys, "AP22_keycard.info")):
        raise Failure("the key-card information file was not written: %s" % os.listdir(keys))
    if os.path.join(keys, "secret.key") not in registry(s.home).replace("\\\\", "\\"):
        raise Failure("the registry holds no path of the new secret key")
    p.exit()
    print("key card DEALER01 key %s through the proxy; files %s" % (serial, sorted(os.listdir(keys))))


def snapshot(folder):
    return {n: open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))
            if os.path.isfile(os.path.join(folder, n))}


def cancel_then_replace(s):
    server = s.with_server()
    p = s.program().start()
    p.tab(s.texts("options"))
    p.set_check(OPTIONS, OPEN_FOLDER, False)
    p.tab(s.texts("generation"))
    base = os.path.join(s.home, "keys")
    os.makedirs(base)
    keys = os.path.join(base, "DEALER01")
    server.replies([card_reply("DEALER01", 11111111, "AP22"), upload_reply()])
    fill_server_form(p, base)
    p.click("sheet", GENERATE)
    p.expect_box(s.texts("ok"))
    check_keys(keys, "DEALER01")
    before = snapshot(keys)
    reg_before = registry(s.home)

    def unchanged(step):
        now = snapshot(keys)
        for name in ("secret.key", "Public.iks", "pubkeys.key", "bank_.iks", "AP22_keycard.info"):
            if now.get(name) != before.get(name):
                raise Failure("after cancelling %s, %s changed" % (step, name))
        check_keys(keys, "DEALER01")

    # The folder question: "No" leaves the new folder unmade.
    server.replies([card_reply("DEALER01", 22222222, "AP23"), upload_reply()])
    credentials(p)
    elsewhere = os.path.join(s.home, "not-yet")
    p.type_into(PAGE, FOLDER, elsewhere)
    p.click("sheet", GENERATE)
    p.expect_box(s.texts("create folder"), "no")
    if os.path.exists(elsewhere):
        raise Failure("the folder was made after \"No\"")
    unchanged("the folder question")

    # The link question.
    server.replies([card_reply("DEALER01", 22222222, "AP23"), upload_reply()])
    credentials(p)
    p.type_into(PAGE, FOLDER, base)
    p.click(PAGE, LINK_YES)
    p.click("sheet", GENERATE)
    box = p.box()
    p.answer(box, "cancel")
    unchanged("the link question")

    # The replace question.
    server.replies([card_reply("DEALER01", 22222222, "AP23"), upload_reply()])
    credentials(p)
    p.click(PAGE, LINK_NO)
    p.click("sheet", GENERATE)
    p.expect_box([s.texts("replace"), keys], "no")
    unchanged("the replace question")
    if registry(s.home) != reg_before:
        raise Failure("the registry changed after a cancelled run")

    # "Yes" replaces the keys; the earlier card's information file stays.
    server.replies([card_reply("DEALER01", 22222222, "AP23"), upload_reply()])
    credentials(p)
    p.click("sheet", GENERATE)
    p.expect_box(s.texts("replace"), "yes")
    p.expect_box(s.texts("ok"))
    serial = check_keys(keys, "DEALER01")
    if serial != "22222222":
        raise Failure("the keys were not replaced: key %s" % serial)
    for name in ("AP22_keycard.info", "AP23_keycard.info", "DEALER01.dat"):
        if not os.path.isfile(os.path.join(keys, name)):
            raise Failure("%s is missing after the replacement: %s" % (name, os.listdir(keys)))
    if os.path.join(keys, "secret.key") not in registry(s.home).replace("\\\\", "\\"):
        raise Failure("the registry does not name the new secret key")
    p.exit()
    print("cancelled at three questions, then replaced key 11111111 by %s" % serial)


def fetch_failures(s):
    server = s.with_server()
    proxy = s.with_proxy()
    keys = os.path.join(s.home, "keys")
    os.makedirs(keys)
    p = s.program().start()
    fill_server_form(p, keys)
    reasons = []

    def failed_fetch(want):
        credentials(p)
        p.click("sheet", GENERATE)
        text = p.expect_box([s.texts("fetch failed")] + ([want] if want else []))
        reasons.append(text.split("\n", 1)[-1])
        if os.listdir(keys):
            raise Failure("a failed fetch left files: %s" % os.listdir(keys))

    # Refused login and password.
    server.replies([{"action": "reply", "status": 200, "body": b"Error=2\r\n".hex()}])
    failed_fetch(s.texts("auth"))
    # The proxy asks for credentials (407) and none are set.
    set_proxy(p, s, proxy, login="", password="")
    server.replies([card_reply("DEALER01", 11111111), upload_reply()])
    failed_fetch(s.texts("proxy 407"))
    p.tab(s.texts("options"))
    p.set_check(OPTIONS, USE_PROXY, False)
    p.tab(s.texts("generation"))
    # The server is down.
    server.stop()
    failed_fetch(s.texts("no connection"))
    p.exit()
    # A server whose certificate the CA bundle does not trust.
    server2 = KeyServer(SERVER_SCRIPT, os.path.join(s.work, "server2"))
    s.cleanups.append(server2.stop)
    server2.replies([card_reply("DEALER01", 11111111), upload_reply()])
    p = s.program({"TROVAX_DEPLOYMENT": os.path.join(server2.folder, "deployment.strings"),
                   "CURL_CA_BUNDLE": os.path.join(server2.folder, "other-ca.pem")}).start()
    fill_server_form(p, keys)
    failed_fetch(s.texts("untrusted"))
    if server2.requests():
        raise Failure("a request reached the untrusted server")
    p.exit()
    print("fetch failures shown: %r" % reasons)


def choose(p, owner, cid, index):
    """Picks a combo box's item with the keyboard: open its list, walk from the first, take
    it. The keys go only once the list is open: sent before, they would reach the dialog,
    whose default button takes Return. On a busy machine a click can miss a window the
    window manager is still placing; it is made again where the map then shows the box."""
    current = p.control(owner, cid)
    before = p.windows()
    for _ in range(3):
        p.click(owner, cid)
        if p.wait_for_windows(lambda shown: shown - before, 5):
            break
    else:
        raise Failure("the list of %s/%s did not open" % (owner, cid))
    xdotool("key", "Home")
    for _ in range(index):
        xdotool("key", "Down")
    xdotool("key", "Return")
    if not p.wait_for_windows(lambda shown: not shown - before, 5):
        raise Failure("the list of %s/%s did not close" % (owner, cid))
    p.wait_for(lambda m: p.find(m, owner, cid).text != current.text or index == 0, 5,
               "a new choice in %s/%s" % (owner, cid))
    return p.control(owner, cid).text


def settings_survive_restart(s):
    card = os.path.join(s.home, "cards", "DEMO01.dat")
    os.makedirs(os.path.dirname(card))
    shutil.copy(DEMO_CARD, card)
    folder = os.path.join(s.home, "my keys")
    import_folder = os.path.join(s.home, "imports")
    p = s.program().start()
    p.tab(s.texts("options"))
    for cid, on in ((SUBFOLDER, False), (OPEN_FOLDER, False), (KEEP_FOLDER, True), (KEEP_CARD, True),
                    (COPY_TO_IMPORT, False), (IMPORT_KEYS, True), (ENHANCED, True), (USE_PROXY, True)):
        p.set_check(OPTIONS, cid, on)
    p.type_into(OPTIONS, PROXY_ADDRESS, "127.0.0.1:3128")
    p.type_into(OPTIONS, PROXY_USER, PROXY_LOGIN)
    p.type_into(OPTIONS, PROXY_PASS, PROXY_PASSWORD)
    p.tab(s.texts("import"))
    p.type_into(IMPORT, IMPORT_FILE, os.path.join(s.home, "other", "Public.iks"))
    p.type_into(IMPORT, IMPORT_FOLDER, import_folder)
    p.tab(s.texts("generation"))
    country = choose(p, PAGE, COUNTRY, 2)
    p.click(PAGE, FROM_FILE)
    p.type_into(PAGE, CARD_FILE, card)
    p.type_into(PAGE, FOLDER, folder)
    p.click(PAGE, LINK_YES)
    p.exit()
    if PROXY_PASSWORD in registry(s.home):
        raise Failure("the proxy password was written to the settings")

    p = s.program().start()
    m = p.read_map()
    want = {(PAGE, CARD_FILE): card, (PAGE, FOLDER): folder, (PAGE, COUNTRY): country}
    for (owner, cid), text in want.items():
        if p.find(m, owner, cid).text != text:
            raise Failure("%s/%s came back as %r, not %r" % (owner, cid, p.find(m, owner, cid).text, text))
    p.tab(s.texts("import"))
    m = p.read_map()
    if p.find(m, IMPORT, IMPORT_FILE).text != os.path.join(s.home, "other", "Public.iks") or \
            p.find(m, IMPORT, IMPORT_FOLDER).text != import_folder:
        raise Failure("the import paths did not come back: %r %r"
                      % (p.find(m, IMPORT, IMPORT_FILE).text, p.find(m, IMPORT, IMPORT_FOLDER).text))
    p.tab(s.texts("options"))
    m = p.read_map()
    for cid, on in ((SUBFOLDER, False), (OPEN_FOLDER, False), (KEEP_FOLDER, True), (KEEP_CARD, True),
                    (COPY_TO_IMPORT, False), (IMPORT_KEYS, True), (ENHANCED, True), (USE_PROXY, True)):
        if p.find(m, OPTIONS, cid).checked != on:
            raise Failure("the option %d came back %s" % (cid, "off" if on else "on"))
    if p.find(m, OPTIONS, PROXY_ADDRESS).text != "127.0.0.1:3128" or p.find(m, OPTIONS, PROXY_USER).text != PROXY_LOGIN:
        raise Failure("the proxy address or login did not come back")
    if p.find(m, OPTIONS, PROXY_PASS).text:
        raise Failure("the proxy password came back")
    # "Default" puts the options back as a first start has them and drops the proxy.
    p.click("sheet", GENERATE)
    defaults = ((SUBFOLDER, True), (OPEN_FOLDER, True), (KEEP_FOLDER, False), (KEEP_CARD, False),
                (COPY_TO_IMPORT, True), (IMPORT_KEYS, True), (ENHANCED, False), (USE_PROXY, False))
    m = p.wait_for(lambda m: all(p.find(m, OPTIONS, cid).checked == on for cid, on in defaults) and m, 5,
                   "the default options")
    if p.find(m, OPTIONS, PROXY_ADDRESS).text or any(c.owner == "tab" and c.text == s.texts("import") for c in m):
        raise Failure("\"Default\" left the proxy address or the import page")
    p.shot()
    p.exit()
    print("card, folder, country %r, options, import paths kept; proxy password not; Default restores" % country)


def second_start_ends_quietly(s):
    p = s.program().start()
    second = s.program(map_name="second.map")
    second.start(wait=False)
    code = second.ended(15)
    if code != 0:
        raise Failure("the second start ended with %d" % code)
    with open(second.log_path, errors="replace") as f:
        said = f.read()
    if said.strip():
        raise Failure("the second start said %r" % said)
    m = p.read_map()
    if any(c.owner == "box" for c in m):
        raise Failure("the second start left a box: %s" % p.describe(m))
    if p.proc.poll() is not None:
        raise Failure("the first program ended")
    p.shot()
    p.exit()
    print("the second start ended with 0 and showed nothing; the first one went on")


def generate_from_card(p, s, card, folder):
    p.click(PAGE, FROM_FILE)
    p.type_into(PAGE, CARD_FILE, card)
    p.type_into(PAGE, FOLDER, folder)
    p.type_into(PAGE, PHRASE_EDIT, PHRASE)
    p.type_into(PAGE, REPEAT_EDIT, PHRASE)
    p.click(PAGE, LINK_NO)
    p.click("sheet", GENERATE)
    p.expect_box(s.texts("generated"))


def copy_then_import(s):
    cards = os.path.join(s.home, "cards")
    os.makedirs(cards)
    other = os.path.join(cards, "OTHER02.dat")
    with open(other, "wb") as f:
        f.write(subprocess.run([KEY_CHECK, "card", "OTHER02", "22222222"], check=True,
                               capture_output=True).stdout)
    demo = os.path.join(cards, "DEMO01.dat")
    shutil.copy(DEMO_CARD, demo)
    other_keys, keys = os.path.join(s.home, "other"), os.path.join(s.home, "keys")
    os.makedirs(other_keys)
    os.makedirs(keys)
    p = s.program().start()
    p.tab(s.texts("options"))
    for cid, on in ((SUBFOLDER, False), (OPEN_FOLDER, False), (COPY_TO_IMPORT, True), (ENHANCED, True)):
        p.set_check(OPTIONS, cid, on)
    p.tab(s.texts("generation"))
    generate_from_card(p, s, other, other_keys)
    check_keys(other_keys, "OTHER02")
    generate_from_card(p, s, demo, keys)
    serial = check_keys(keys, "DEMO01")
    p.tab(s.texts("import"))
    m = p.read_map()
    if p.find(m, IMPORT, IMPORT_FOLDER).text != keys or p.find(m, IMPORT, PHRASE_EDIT).text != PHRASE:
        raise Failure("the key folder and phrase were not copied to the import page: %r"
                      % p.find(m, IMPORT, IMPORT_FOLDER).text)
    p.type_into(IMPORT, IMPORT_FILE, os.path.join(other_keys, "Public.iks"))
    p.click("sheet", GENERATE)
    p.expect_box([s.texts("imported"), "OTHER02", "22222222"])
    docs, _ = key_files(keys)
    if not any(d[0] == "pubkeys.key" and d[2] == "OTHER02" and d[3] == "22222222" for d in docs):
        raise Failure("the store lacks the imported key: %s" % docs)
    check_keys(keys, "DEMO01")
    p.exit()
    print("keys DEMO01 %s; OTHER02 22222222 imported into their store" % serial)


def openssl(*args):
    return subprocess.run(["openssl", *args], capture_output=True, text=True)


CERT_FIELDS = ((CERT_SERIAL, "7"), (CERT_LOCALITY, "Moscow"), (CERT_ORGANIZATION, "Dealer Ltd"),
               (CERT_CN, "dealer9"), (CERT_SURNAME, "Ivanov"), (CERT_GIVEN, "Ivan"))


def close_certificate_settings(p):
    p.click(CERT_DIALOG, 1)
    p.wait_for(lambda m: not p.find(m, CERT_DIALOG, CERT_SERIAL), 10, "the certificate settings to close")


def generate_certificate(p, s, keys, pfx):
    """Certificate mode on files into `keys`, the settings made: the certificate's folder."""
    p.type_into(PAGE, FOLDER, keys)
    p.type_into(PAGE, PHRASE_EDIT, PHRASE)
    p.type_into(PAGE, REPEAT_EDIT, PHRASE)
    p.type_into(PAGE, PFX_EDIT, pfx)
    p.type_into(PAGE, PFX_REPEAT, pfx)
    p.click(PAGE, LINK_NO)
    p.click("sheet", GENERATE)
    p.expect_box(s.texts("generated"))
    folders = [f for f in os.listdir(keys) if os.path.isdir(os.path.join(keys, f))]
    if len(folders) != 1:
        raise Failure("not one certificate folder: %s" % os.listdir(keys))
    return os.path.join(keys, folders[0])


def certificate_files(s):
    keys = os.path.join(s.home, "keys")
    os.makedirs(keys)
    pfx = "Pfx-Secret-9"
    p = s.program().start()
    p.tab(s.texts("options"))
    p.set_check(OPTIONS, OPEN_FOLDER, False)
    p.tab(s.texts("generation"))
    p.click(PAGE, FROM_CERTIFICATE)
    p.click(PAGE, CERT_SETUP)
    p.control(CERT_DIALOG, CERT_CN)
    for cid, text in CERT_FIELDS:
        p.type_into(CERT_DIALOG, cid, text)
    close_certificate_settings(p)
    folder = generate_certificate(p, s, keys, pfx)
    base = os.path.join(folder, os.path.basename(folder))
    subject = openssl("x509", "-noout", "-subject", "-nameopt", "sname", "-in", base + "_certificate.pem")
    if subject.returncode != 0 or "CN=dealer9" not in subject.stdout:
        raise Failure("the certificate does not read: %s %s" % (subject.stdout, subject.stderr))
    key = openssl("pkey", "-noout", "-passin", "pass:" + PHRASE, "-in", base + "_private_key.pem")
    if key.returncode != 0:
        raise Failure("the private key does not open with the phrase: %s" % key.stderr)
    bundle = openssl("pkcs12", "-noout", "-passin", "pass:" + pfx, "-in", base + "_certificate.pfx")
    if bundle.returncode != 0:
        raise Failure("the PKCS#12 file does not open with its password: %s" % bundle.stderr)
    if openssl("pkcs12", "-noout", "-passin", "pass:wrong", "-in", base + "_certificate.pfx").returncode == 0:
        raise Failure("the PKCS#12 file opens with a wrong password")
    p.exit()
    print("certificate %s; files %s" % (subject.stdout.strip(), sorted(os.listdir(folder))))


def with_token(s):
    """A SoftHSM2 token labelled "road" (PIN 1234) behind the test shim, under the eToken
    module name; every other module name points at nothing."""
    shim = os.environ.get("TROVAX_SHIM_MODULE", "")
    if not os.path.isfile(shim) or not os.path.isfile("/usr/lib/softhsm/libsofthsm2.so"):
        raise Failure("the test shim or SoftHSM2 is missing")
    folder = os.path.join(s.work, "softhsm")
    os.makedirs(os.path.join(folder, "tokens"))
    conf = os.path.join(folder, "softhsm2.conf")
    with open(conf, "w") as f:
        f.write("directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n"
                "slots.removable = false\n" % folder)
    s.env["SOFTHSM2_CONF"] = conf
    subprocess.run(["softhsm2-util", "--init-token", "--free", "--label", "road", "--so-pin", "9876-officer",
                    "--pin", TOKEN_PIN], check=True, env=dict(os.environ, SOFTHSM2_CONF=conf),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name in ("JCPKCS11_2_DLL", "RTPKCS11_DLL", "KTPKCS11ECP_DLL", "ISBC_PKCS11_MAIN_DLL"):
        s.env["TROVAX_MODULE_" + name] = os.path.join(folder, "missing.so")
    s.env["TROVAX_MODULE_ETPKCS11_DLL"] = shim


def token_generate_and_show(s):
    with_token(s)
    cards = os.path.join(s.home, "cards")
    os.makedirs(cards)
    card = os.path.join(cards, "DEMO01.dat")
    shutil.copy(DEMO_CARD, card)
    keys = os.path.join(s.home, "keys")
    os.makedirs(keys)
    p = s.program().start()
    p.tab(s.texts("options"))
    p.set_check(OPTIONS, OPEN_FOLDER, False)
    p.set_check(OPTIONS, SUBFOLDER, False)
    p.tab(s.texts("generation"))
    device = choose(p, PAGE, LOCATION, 1)
    if "road" not in device:
        raise Failure("the token is not offered as the location: %r" % device)
    p.click(PAGE, FROM_FILE)
    p.type_into(PAGE, CARD_FILE, card)
    p.type_into(PAGE, FOLDER, keys)
    p.type_into(PAGE, PHRASE_EDIT, TOKEN_PIN)
    p.click("sheet", GENERATE)
    p.expect_box(s.texts("generated"), seconds=40)
    docs, _ = key_files(keys)
    public = [d for d in docs if d[0] == "Public.iks"]
    if not public or public[0][2] != "DEMO01":
        raise Failure("Public.iks does not hold the token's public key: %s" % docs)
    serial = public[0][3]
    p.tab(s.texts("token keys"))
    if "road" not in p.control(TOKEN_PAGE, TOKEN_DEVICE).text:
        choose(p, TOKEN_PAGE, TOKEN_DEVICE, 1)
    p.type_into(TOKEN_PAGE, TOKEN_PIN_EDIT, TOKEN_PIN)
    p.click("sheet", GENERATE)
    listed = p.wait_for(lambda m: all(serial in (p.find(m, TOKEN_PAGE, cid) or Empty).text
                                      for cid in (PRIVATE_LIST, PUBLIC_LIST)) and m, 30,
                        "the pair %s in both lists" % serial)
    p.shot()
    p.exit()
    print("key %s made on the token; Show lists %r and %r" % (serial, p.find(listed, TOKEN_PAGE, PRIVATE_LIST).text,
                                                            p.find(listed, TOKEN_PAGE, PUBLIC_LIST).text))


def token_added_while_running(s):
    """The token is put in while the program runs: after the device notice the location
    list and the token page offer it."""
    with_token(s)
    present = os.path.join(s.work, "token-present")
    devices = os.path.join(s.work, "devices")
    os.makedirs(devices)
    s.env["TROVAX_SHIM_PRESENT_FILE"] = present
    s.env["TROVAX_DEVICE_TREE"] = devices
    p = s.program().start()
    p.tab(s.texts("token keys"))
    if p.control(TOKEN_PAGE, TOKEN_DEVICE).text:
        raise Failure("a token is listed before it was put in: %r" % p.control(TOKEN_PAGE, TOKEN_DEVICE).text)
    p.tab(s.texts("generation"))
    open(present, "w").close()
    os.makedirs(os.path.join(devices, "001"))  # the device tree changes: a device came
    time.sleep(3)  # the watcher looks at the device tree every 1.5 s
    device = choose(p, PAGE, LOCATION, 1)
    if "road" not in device:
        raise Failure("the token is not offered as the location after it was put in: %r" % device)
    p.tab(s.texts("token keys"))
    listed = p.control(TOKEN_PAGE, TOKEN_DEVICE).text
    if "road" not in listed:
        listed = choose(p, TOKEN_PAGE, TOKEN_DEVICE, 1)
    if "road" not in listed:
        raise Failure("the token page does not list the token after it was put in: %r" % listed)
    p.shot()
    p.exit()
    print("the token put in while the program ran is offered as %r" % device)


class Empty:
    text = ""


# The window in the user's language: the toolkit's boxes, choosers, calendar and dates
# included.

LANGUAGE = {
    "en": {"yes": "Yes", "no": "No", "ok": "OK", "cancel": "Cancel", "date": "%m/%d/%Y",
           "no file manager": "no program that opens folders was found"},
    "ru": {"yes": "Да", "no": "Нет", "ok": "ОК", "cancel": "Отмена", "date": "%d.%m.%Y",
           "no file manager": "не найдена программа, которая открывает папки"},
}
COUNTRY_STORE = 3


def with_window_manager(s):
    """A window manager on the virtual screen, as a desktop has one."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, HOME=s.work),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.cleanups.append(lambda: (wm.kill(), wm.wait()))
    deadline = time.monotonic() + 10
    while subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                         text=True).stdout.find("window id") < 0:
        if time.monotonic() > deadline or wm.poll() is not None:
            raise Failure("openbox did not start")
        time.sleep(0.1)


def darkest(shot, c, skip=0):
    """The darkest grey level (0 black, 1 white) of a control's rectangle in a screenshot,
    leaving out `skip` pixels at its left (a radio button's circle)."""
    out = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (c.w - skip, c.h, c.x + skip, c.y), "+repage",
                          "-colorspace", "Gray", "-format", "%[fx:minima]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


def check_box(p, s, want_icon, want_text, buttons, what, answer):
    """The next box: its icon, a caption, its text and its buttons' labels in the
    interface's language; kept as scenario-<name>-<what>.png and answered."""
    box = p.box()
    words = LANGUAGE[s.lang]
    if box["icon"].text != want_icon:
        raise Failure("the box %r shows the icon %r, not %r" % (box["text"].text, box["icon"].text, want_icon))
    if not box["title"].text.strip():
        raise Failure("the box %r has no caption" % box["text"].text)
    if want_text not in box["text"].text:
        raise Failure("box text %r lacks %r" % (box["text"].text, want_text))
    labels = [box[b].text if b in box else None for b in buttons]
    if labels != [words[b] for b in buttons]:
        raise Failure("the box's buttons read %r, not %r" % (labels, [words[b] for b in buttons]))
    p.shot(what)
    p.answer(box, answer)
    return box


def chooser(p, picture, what):
    """Opens the system's chooser behind a picture, keeps its screenshot, cancels it."""
    p.click(PAGE, picture)
    found = p.wait_for(lambda m: next((c for c in m if c.owner == "chooser"), None), 15, "the %s" % what)
    time.sleep(0.5)  # let it fill its lists
    p.shot(what)
    xdotool("key", "Escape")
    p.wait_for(lambda m: not any(c.owner == "chooser" for c in m), 10, "the %s to close" % what)
    return found.text


def window_language(s):
    if s.lang == "ru":
        with_window_manager(s)
    # An opener that finds nothing to open a folder with, as on a desktop without a file manager.
    bin_dir = os.path.join(s.work, "bin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nexit 3\n")
    os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
    s.env["PATH"] = bin_dir + ":" + os.environ["PATH"]
    card = os.path.join(s.home, "cards", "DEMO01.dat")
    os.makedirs(os.path.dirname(card))
    shutil.copy(DEMO_CARD, card)
    keys = os.path.join(s.home, "keys")
    p = s.program().start()

    # Disabled radio buttons are drawn in the theme's lighter text.
    choose(p, PAGE, COUNTRY, COUNTRY_STORE)
    p.wait_for(lambda m: not p.find(m, PAGE, FROM_SERVER).enabled, 5, "the server radio disabled")
    time.sleep(0.3)
    p.shot("disabled")
    shot = os.path.join(SHOTS, "scenario-%s-disabled.png" % s.name)
    m = p.read_map()
    enabled = darkest(shot, p.find(m, PAGE, FROM_FILE), 18)
    for cid in (FROM_SERVER, FROM_CERTIFICATE):
        disabled = darkest(shot, p.find(m, PAGE, cid), 18)
        if not (enabled < 0.3 and disabled > enabled + 0.2):
            raise Failure("radio %d, disabled, is drawn as dark (%.2f) as an enabled one (%.2f)" % (cid, disabled, enabled))
    choose(p, PAGE, COUNTRY, 0)

    titles = [chooser(p, 1003, "file-chooser"), chooser(p, 1013, "folder-chooser")]

    p.type_into(PAGE, CARD_FILE, card)
    p.type_into(PAGE, FOLDER, keys)
    p.type_into(PAGE, PHRASE_EDIT, PHRASE)
    p.type_into(PAGE, REPEAT_EDIT, PHRASE)
    p.click("sheet", GENERATE)
    check_box(p, s, "error", "", ["ok"], "error", "ok")  # no link choice yet
    p.click(PAGE, LINK_YES)
    p.click("sheet", GENERATE)
    check_box(p, s, "question", s.texts("create folder"), ["yes", "no"], "question", "yes")
    check_box(p, s, "question", "", ["ok", "cancel"], "okcancel", "cancel")
    p.click(PAGE, LINK_NO)
    p.type_into(PAGE, REPEAT_EDIT, PHRASE + "x")
    p.click("sheet", GENERATE)
    check_box(p, s, "warning", "", ["ok"], "warning", "ok")  # the phrases differ
    p.type_into(PAGE, REPEAT_EDIT, PHRASE)
    p.click("sheet", GENERATE)
    public = os.path.join(keys, "DEMO01", "Public.iks")
    check_box(p, s, "information", public, ["ok"], "information", "ok")
    check_box(p, s, "warning", LANGUAGE[s.lang]["no file manager"], ["ok"], "folder", "ok")
    check_keys(os.path.dirname(public), "DEMO01")

    # The framework's own box, with the program's name for its caption.
    p.click(PAGE, FROM_CERTIFICATE)
    p.click(PAGE, CERT_SETUP)
    p.type_into(CERT_DIALOG, CERT_SERIAL, "")
    p.click(CERT_DIALOG, 1)
    box = check_box(p, s, "warning", "", ["ok"], "framework", "ok")
    if box["title"].text != "trovax":
        raise Failure("the framework's box is captioned %r, not with the program's name" % box["title"].text)
    p.type_into(CERT_DIALOG, CERT_SERIAL, "5")
    close_certificate_settings(p)
    p.exit()
    print("boxes, choosers %r and disabled radios in %s" % (titles, s.lang))


def certificate_dates(s):
    """Dates in the certificate settings read as the locale writes them, the calendar
    takes the keyboard, and dates typed key by key reach the certificate."""
    keys = os.path.join(s.home, "keys")
    os.makedirs(keys)
    fmt = LANGUAGE[s.lang]["date"]
    p = s.program().start()
    p.tab(s.texts("options"))
    p.set_check(OPTIONS, OPEN_FOLDER, False)
    p.tab(s.texts("generation"))
    p.click(PAGE, FROM_CERTIFICATE)
    opened = time.time()
    p.click(PAGE, CERT_SETUP)
    p.control(CERT_DIALOG, CERT_CN)
    opened = (opened, time.time())
    today = time.localtime(opened[1])
    shown = p.control(CERT_DIALOG, 1099).text
    if shown != time.strftime(fmt, today):
        raise Failure("\"From\" reads %r, not today as the locale writes it (%r)" % (shown, time.strftime(fmt, today)))
    for cid, text in CERT_FIELDS:
        p.type_into(CERT_DIALOG, cid, text)

    def open_calendar():
        c = p.control(CERT_DIALOG, 1099)
        xdotool("mousemove", c.x + c.w - 8, c.y + c.h // 2, "click", "1")
        time.sleep(0.5)

    def unchanged(what):
        m = p.read_map()
        for cid, text in CERT_FIELDS:
            c = p.find(m, CERT_DIALOG, cid)
            if not c or c.text != text:
                raise Failure("after %s the dialog %s (field %d: %r)" % (what, "closed" if not c else "changed",
                                                                         cid, c and c.text))

    # Arrows move the calendar's day, Enter takes it; the dialog stays as it was.
    open_calendar()
    xdotool("key", "Right", "Right", "Down")
    time.sleep(0.3)
    p.shot("calendar")
    xdotool("key", "Return")
    time.sleep(0.5)
    unchanged("Enter in the calendar")
    later = time.strftime(fmt, time.localtime(time.mktime(today[:2] + (today.tm_mday + 9,) + today[3:8] + (-1,))))
    p.wait_for(lambda m: (p.find(m, CERT_DIALOG, 1099) or Empty).text == later, 5,
               "\"From\" nine days on (%s)" % later)
    # Escape closes the calendar and changes nothing.
    open_calendar()
    xdotool("key", "Left", "Escape")
    time.sleep(0.5)
    if p.control(CERT_DIALOG, 1099).text != later:
        raise Failure("Escape in the calendar changed \"From\" to %r" % p.control(CERT_DIALOG, 1099).text)
    unchanged("Escape in the calendar")

    # Dates typed key by key stay as typed.
    start, end = (2030, 11, 22), (2032, 3, 15)
    for cid, date in ((1099, start), (1100, end)):
        text = time.strftime(fmt, date + (12, 0, 0, 0, 0, -1))
        c = p.control(CERT_DIALOG, cid)
        xdotool("mousemove", c.x + 12, c.y + c.h // 2, "click", "1")
        xdotool("key", "ctrl+a", "BackSpace")
        xdotool("type", "--delay", "60", text)
        p.wait_for(lambda m: (p.find(m, CERT_DIALOG, cid) or Empty).text == text, 5, "%r typed into %d" % (text, cid))
    close_certificate_settings(p)
    folder = generate_certificate(p, s, keys, PHRASE)
    pem = os.path.join(folder, os.path.basename(folder) + "_certificate.pem")
    dates = openssl("x509", "-noout", "-startdate", "-enddate", "-in", pem)
    if dates.returncode != 0:
        raise Failure("the certificate does not read: %s" % dates.stderr)
    got = dict(line.split("=", 1) for line in dates.stdout.split("\n") if "=" in line)
    for name, date in (("notBefore", start), ("notAfter", end)):
        seconds = calendar.timegm(time.strptime(got[name], "%b %d %H:%M:%S %Y GMT"))
        # The day typed, at the time of day the dialog opened.
        window = [time.mktime(date + time.localtime(t)[3:6] + (0, 0, -1)) for t in opened]
        if not window[0] <= seconds <= window[1]:
            raise Failure("%s is %s, not %04d-%02d-%02d at the opening's time of day" % ((name, got[name]) + date))
    p.exit()
    print("dates %s shown, calendar keys, typed dates in the certificate: %s" % (shown, got))


def locale_not_installed(s):
    """A Russian interface whose locale the system lacks: the program says nothing about
    it, its own texts stay Russian and the toolkit keeps the C locale's dates."""
    s.env.update({"LANG": "ru_XX.UTF-8", "LC_ALL": "ru_XX.UTF-8"})
    p = s.program().start()
    p.control("tab", 0)
    if not any(c.owner == "tab" and c.text == TEXTS["ru"]["generation"] for c in p.read_map()):
        raise Failure("the interface is not Russian without its locale")
    p.click(PAGE, FROM_CERTIFICATE)
    p.click(PAGE, CERT_SETUP)
    shown = p.control(CERT_DIALOG, 1099).text
    if shown != time.strftime("%m/%d/%Y"):
        raise Failure("without the locale \"From\" reads %r, not the C locale's date" % shown)
    p.type_into(CERT_DIALOG, CERT_SERIAL, "")
    p.click(CERT_DIALOG, 1)
    check_box(p, s, "warning", "Введите целое число.", ["ok"], "", "ok")
    p.type_into(CERT_DIALOG, CERT_SERIAL, "5")
    close_certificate_settings(p)
    p.exit()
    with open(p.log_path, errors="replace") as f:
        said = f.read().strip()
    if said:
        raise Failure("the program said %r" % said[:300])
    print("Russian without its locale, quietly: dates %s" % shown)


SCENARIOS = {
    "locale_not_installed_ru": locale_not_installed,
    "window_language": window_language,
    "window_language_ru": window_language,
    "certificate_dates": certificate_dates,
    "certificate_dates_ru": certificate_dates,
    "token_generate_and_show": token_generate_and_show,
    "token_added_while_running": token_added_while_running,
    "certificate_files": certificate_files,
    "settings_survive_restart": settings_survive_restart,
    "second_start_ends_quietly": second_start_ends_quietly,
    "copy_then_import": copy_then_import,
    "key_card_through_proxy_ru": key_card_through_proxy,
    "fetch_failures_ru": fetch_failures,
    "cancel_then_replace": cancel_then_replace,
    "fetch_failures": fetch_failures,
    "key_card_through_proxy": key_card_through_proxy,
}


def main():
    name = sys.argv[5]
    s = Scenario(name, "ru" if name.endswith("_ru") else "en")
    for stale in glob.glob(os.path.join(SHOTS, "scenario-%s.png" % name)) + \
            glob.glob(os.path.join(SHOTS, "scenario-%s-*.png" % name)):
        os.remove(stale)
    started = time.monotonic()
    try:
        SCENARIOS[name](s)
    except Failure as e:
        screenshot(os.path.join(SHOTS, "scenario-%s-failed.png" % name))
        if os.path.exists(os.path.join(s.home, "ui.map")):
            with open(os.path.join(s.home, "ui.map"), errors="replace") as f:
                sys.stderr.write(f.read()[:1500])
        print("scenario %s failed: %s" % (name, e), file=sys.stderr)
        log = os.path.join(s.home, "program.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                sys.stderr.write(f.read()[-3000:])
        return 1
    finally:
        s.close()
    print("scenario %s passed in %.1f s" % (name, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
