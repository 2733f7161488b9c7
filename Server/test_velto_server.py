"""Tests of the local HTTPS server and of Scripts/trusted.

Run from the repository root: python3 -m unittest Server/test_velto_server.py
Every request goes through the real `curl` over TLS; the test CA is trusted
only inside Scripts/trusted. The WebKitGTK check runs when python3-gi with
WebKit2 4.1 and Xvfb (or a DISPLAY) are present, and is skipped otherwise.
"""

import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import urllib.parse
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SERVER = ROOT / "Server" / "velto_server.py"
TRUSTED = ROOT / "Scripts" / "trusted"

START_TIMEOUT_S = 30
STOP_TIMEOUT_S = 10
CURL_TIMEOUT_S = 20
CURL_OK, CURL_EMPTY_REPLY, CURL_TIMED_OUT, CURL_BAD_CERT = 0, 52, 28, 60

CURL = shutil.which("curl")
OPENSSL = shutil.which("openssl")


# One test CA for the whole module: making certificates is the slow part of a start.
STATE_DIR = None


def setUpModule():  # noqa: N802 (name fixed by unittest)
    global STATE_DIR
    STATE_DIR = tempfile.mkdtemp(prefix="velto-server-state-")


def tearDownModule():  # noqa: N802
    shutil.rmtree(STATE_DIR, ignore_errors=True)


def expected_bytes(count):
    return bytes(i % 251 for i in range(count))


class Server:
    """One server process on free ports, stopped by its PID."""

    def __init__(self, state_dir, *args):
        self.work = tempfile.mkdtemp(prefix="velto-server-test-")
        self.ready_file = os.path.join(self.work, "ready.json")
        self.process = subprocess.Popen(
            [sys.executable, str(SERVER), "--port", "0", "--state-dir", state_dir,
             "--ready-file", self.ready_file, *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + START_TIMEOUT_S
        while not os.path.exists(self.ready_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                _, _, err = self.stop()
                raise RuntimeError("server did not start: " + err.decode(errors="replace"))
            time.sleep(0.05)
        with open(self.ready_file) as f:
            self.info = json.load(f)
        self.port = self.info["port"]
        self.ca = self.info["ca"]

    def url(self, path, host="localhost", port=None):
        return "https://%s:%d%s" % (host, port or self.port, path)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(STOP_TIMEOUT_S)
        out, err = self.process.communicate()
        shutil.rmtree(self.work, ignore_errors=True)
        return self.process.returncode, out, err


def curl(url, *options, trusted_ca=None, timeout=CURL_TIMEOUT_S):
    """Runs curl, through Scripts/trusted when trusted_ca is given.
    Returns (exit code, body bytes, status code or 0)."""
    command = [CURL, "-sS", "-o", "-", "-w", "\n%{http_code}", *options, url]
    if trusted_ca:
        command = [str(TRUSTED), "--ca", trusted_ca, "--", *command]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=timeout, check=False)
    body, _, status = result.stdout.rpartition(b"\n")
    return result.returncode, body, int(status or 0)


@unittest.skipUnless(CURL and OPENSSL, "needs curl and openssl")
class ServerTestCase(unittest.TestCase):
    """Starts the servers that server_args names, for the tests of one class."""

    servers = {}
    server_args = {}

    @classmethod
    def setUpClass(cls):
        cls.state_dir = STATE_DIR
        cls.servers = {}
        try:
            for name, args in cls.server_args.items():
                cls.servers[name] = Server(cls.state_dir, *args)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()

    def get(self, path, *options, server="main", trusted=True, **kwargs):
        srv = self.servers[server]
        return curl(srv.url(path), *options, trusted_ca=srv.ca if trusted else None, **kwargs)


class RoutesTest(ServerTestCase):
    server_args = {"main": ("--message-interval", "0.2")}

    def test_html_pages(self):
        cases = [
            # path, status, text in the body
            ("/chat", 200, "<title>Velto Чат</title>"),
            ("/chat", 200, "qx_notify_new_message"),
            ("/no/such/page", 404, "<html>"),
            ("/uploads/chat_files/updater.exe", 404, "<html>"),
            ("/uploads/chat_files/updater", 404, "<html>"),
            ("/test/status/404", 404, "<html>"),
            ("/test/status/500", 500, "<html>"),
            ("/test/status/503", 503, "503"),
        ]
        for path, status, text in cases:
            with self.subTest(path=path, text=text):
                code, body, got = self.get(path)
                self.assertEqual(code, CURL_OK)
                self.assertEqual(got, status)
                self.assertIn(text, body.decode())

    def test_chat_setup_lasts_until_reset(self):
        def chat():
            return self.get("/chat")[1].decode()
        self.assertIn("var setup = {};", chat())
        self.get("/test/chat-setup?notifications=1&frame=https%3A%2F%2F127.0.0.1%2F%3C%2Fscript%3E")
        page = chat()
        self.assertIn('"notifications": true', page)
        # A frame URL cannot end the page's script.
        self.assertIn('"frame": "https://127.0.0.1/<\\/script>"', page)
        code, body, status = self.get("/test/permission-frame")
        self.assertEqual((code, status), (CURL_OK, 200))
        self.assertIn("requestPermission", body.decode())
        self.get("/test/reset")
        self.assertIn("var setup = {};", chat())

    def test_descriptor_publishes_the_current_version(self):
        code, body, status = self.get("/uploads/chat_files/velto_web-chat_client.ini")
        self.assertEqual((code, status), (CURL_OK, 200))
        self.assertEqual(body, b"chatvers=0.2.16.38\r\n")

    def test_redirect(self):
        code, body, status = self.get("/test/redirect?to=/test/bytes/300")
        self.assertEqual((code, status), (CURL_OK, 302))
        code, body, status = self.get("/test/redirect?to=/test/bytes/300", "-L")
        self.assertEqual((code, status), (CURL_OK, 200))
        self.assertEqual(body, expected_bytes(300))

    def test_byte_routes(self):
        cases = [
            ("/test/bytes/0", b""),
            ("/test/bytes/100000", expected_bytes(100000)),
            ("/test/slow?bytes=200&delay_ms=20&chunk=50", expected_bytes(200)),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                code, body, status = self.get(path)
                self.assertEqual((code, status), (CURL_OK, 200))
                self.assertEqual(body, expected)

    def test_stalled_response_keeps_the_client_waiting(self):
        code, body, _ = self.get("/test/stall?bytes=10", "--max-time", "3")
        self.assertEqual(code, CURL_TIMED_OUT)
        self.assertEqual(body, expected_bytes(10))

    def test_hangup_gives_no_response(self):
        code, body, status = self.get("/test/hangup")
        self.assertEqual(code, CURL_EMPTY_REPLY)
        self.assertEqual((body, status), (b"", 0))

    def test_packages_are_archives(self):
        code, body, _ = self.get("/uploads/chat_files/velto_web-chat_client.zip")
        self.assertEqual(code, CURL_OK)
        self.assertEqual(zipfile.ZipFile(io.BytesIO(body)).namelist(), ["velto/README.txt"])
        code, body, _ = self.get("/uploads/chat_files/velto_web-chat_client-linux.tar.gz")
        self.assertEqual(code, CURL_OK)
        with tarfile.open(fileobj=io.BytesIO(body), mode="r:gz") as archive:
            self.assertEqual(archive.getnames(), ["velto/README.txt"])

    def test_request_log_shows_user_agent_and_reset_clears_it(self):
        agent = "Mozilla/5.0 Gecko/41.0 Firefox/41.0"
        self.assertEqual(self.get("/test/reset")[0], CURL_OK)
        self.get("/uploads/chat_files/velto_web-chat_client.ini", "-A", agent)
        code, body, _ = self.get("/test/requests")
        self.assertEqual(code, CURL_OK)
        log = json.loads(body)
        self.assertEqual([(e["path"], e["user_agent"]) for e in log],
                         [("/uploads/chat_files/velto_web-chat_client.ini", agent)])
        self.get("/test/reset")
        self.assertEqual(json.loads(self.get("/test/requests")[1]), [])

    def test_sent_and_simulated_messages_share_one_stream(self):
        code, body, status = self.get("/chat/messages", "-H", "Content-Type: application/json",
                                      "--data-binary", json.dumps({"text": "Привет всем", "client": "t1"}))
        self.assertEqual((code, status), (CURL_OK, 200))
        sent = json.loads(body)
        others = []
        for _ in range(50):  # simulated messages come every 0.2 s
            stream = json.loads(self.get("/chat/messages?since=0")[1])
            self.assertIn(sent, stream["messages"])
            others = [m for m in stream["messages"] if m["id"] > sent["id"] and m["client"] == "server"]
            if others:
                break
            time.sleep(0.1)
        self.assertTrue(others, "no simulated message arrived")
        later = json.loads(self.get("/chat/messages?since=%d" % sent["id"])[1])
        self.assertNotIn(sent, later["messages"])

    def test_attachments_are_offered_for_saving(self):
        name = "Отчёт \"март\".pdf"
        quoted = "%D0%9E%D1%82%D1%87%D1%91%D1%82%20%22%D0%BC%D0%B0%D1%80%D1%82%22.pdf"
        code, body, status = self.get("/chat/files/" + quoted)
        self.assertEqual((code, status), (CURL_OK, 200))
        self.assertEqual(len(body), 64 * 1024)
        self.assertTrue(body.startswith(("Velto test file %s\n" % name).encode()))
        # The same name gives the same bytes.
        self.assertEqual(self.get("/chat/files/" + quoted)[1], body)
        headers = subprocess.run(
            [str(TRUSTED), "--ca", self.servers["main"].ca, "--", CURL, "-sS", "-o", "/dev/null", "-D", "-",
             self.servers["main"].url("/chat/files/" + quoted)],
            capture_output=True, timeout=CURL_TIMEOUT_S, check=False).stdout.decode()
        self.assertIn("Content-Type: application/pdf", headers)
        self.assertIn("Content-Disposition: attachment; filename=\"_____ ______.pdf\"; filename*=UTF-8''" + quoted,
                      headers)

    def test_a_broken_attachment_ends_half_way(self):
        code, body, status = self.get("/test/broken-file/cut.bin")
        self.assertEqual(status, 200)
        self.assertNotEqual(code, CURL_OK)
        self.assertEqual(len(body), 32 * 1024)

    def test_test_messages_carry_links_and_attachments(self):
        code, body, _ = self.get("/test/message?text=x&attachment=a%20b.zip&link=one%7Cnew-tab%7Chttps://e.org/a%7Cb"
                                 "&link=two%7Copen%7Cfile:///etc/passwd")
        self.assertEqual(code, CURL_OK)
        message = json.loads(body)
        self.assertEqual(message["attachment"], {"name": "a b.zip", "url": "/chat/files/a%20b.zip", "size": 65536})
        self.assertEqual(message["links"], [{"label": "one", "kind": "new-tab", "href": "https://e.org/a|b"},
                                            {"label": "two", "kind": "open", "href": "file:///etc/passwd"}])
        broken = json.loads(self.get("/test/message?attachment=c.bin&broken=1")[1])
        self.assertEqual(broken["attachment"]["url"], "/test/broken-file/c.bin")
        self.assertEqual(self.get("/test/message?link=one%7Cnowhere%7Cx")[2], 400)


class PublishedFilesTest(ServerTestCase):
    descriptor = b"\xef\xbb\xbf; odd descriptor\r\n[group]\r\nchatvers=1.0.0.0\r\n"
    updater = b"MZ test updater \x00\x01\x02"

    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="velto-server-files-")
        descriptor = os.path.join(cls.files, "descriptor.ini")
        updater = os.path.join(cls.files, "updater.bin")
        Path(descriptor).write_bytes(cls.descriptor)
        Path(updater).write_bytes(cls.updater)
        cls.server_args = {
            "file": ("--message-interval", "0", "--descriptor-file", descriptor,
                     "--updater-file", updater, "--published-version", "9.9.9.9"),
            "newer": ("--message-interval", "0", "--published-version", "0.2.16.39"),
        }
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.files, ignore_errors=True)

    def test_published_files(self):
        cases = [
            ("file", "/uploads/chat_files/velto_web-chat_client.ini", self.descriptor),
            ("file", "/uploads/chat_files/updater.exe", self.updater),
            ("file", "/uploads/chat_files/updater", self.updater),
            ("newer", "/uploads/chat_files/velto_web-chat_client.ini", b"chatvers=0.2.16.39\r\n"),
        ]
        for server, path, expected in cases:
            with self.subTest(server=server, path=path):
                code, body, status = self.get(path, server=server)
                self.assertEqual((code, status), (CURL_OK, 200))
                self.assertEqual(body, expected)


class SignedUpdaterTest(ServerTestCase):
    """The updater's detached Ed25519 signature, checked with openssl."""

    updater = b"MZ signed test updater \x00\x01\x02"

    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="velto-server-signing-")
        cls.key = os.path.join(cls.files, "signing.pem")
        cls.public_key = os.path.join(cls.files, "public.pem")
        cls.other_key = os.path.join(cls.files, "other.pem")
        for key in (cls.key, cls.other_key):
            subprocess.run([OPENSSL, "genpkey", "-algorithm", "ed25519", "-out", key],
                           capture_output=True, timeout=CURL_TIMEOUT_S, check=True)
        subprocess.run([OPENSSL, "pkey", "-in", cls.key, "-pubout", "-out", cls.public_key],
                       capture_output=True, timeout=CURL_TIMEOUT_S, check=True)
        cls.updater_file = os.path.join(cls.files, "updater.bin")
        Path(cls.updater_file).write_bytes(cls.updater)
        cls.server_args = {
            "signed": ("--message-interval", "0", "--updater-file", cls.updater_file, "--signing-key", cls.key),
            "unsigned": ("--message-interval", "0", "--updater-file", cls.updater_file),
        }
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.files, ignore_errors=True)

    def tearDown(self):
        self.get("/test/reset", server="signed")

    def verifies(self, signature):
        with tempfile.TemporaryDirectory(dir=self.files) as work:
            message = os.path.join(work, "message")
            signature_file = os.path.join(work, "signature")
            Path(message).write_bytes(self.updater)
            Path(signature_file).write_bytes(signature)
            result = subprocess.run([OPENSSL, "pkeyutl", "-verify", "-pubin", "-inkey", self.public_key, "-rawin",
                                     "-in", message, "-sigfile", signature_file],
                                    capture_output=True, timeout=CURL_TIMEOUT_S, check=False)
        return result.returncode == 0

    def signature(self, path="/uploads/chat_files/updater.sig", server="signed"):
        code, body, status = self.get(path, server=server)
        self.assertEqual(code, CURL_OK)
        return status, body

    def test_the_signature_beside_each_updater_verifies(self):
        for path in ("/uploads/chat_files/updater.sig", "/uploads/chat_files/updater.exe.sig"):
            with self.subTest(path=path):
                status, body = self.signature(path)
                self.assertEqual((status, len(body)), (200, 64))
                self.assertTrue(self.verifies(body))

    def test_published_signature_modes(self):
        self.get("/test/publish?signature=wrong", server="signed")
        status, body = self.signature()
        self.assertEqual((status, len(body)), (200, 64))
        self.assertFalse(self.verifies(body))
        self.get("/test/publish?signature=absent", server="signed")
        self.assertEqual(self.signature()[0], 404)
        self.get("/test/publish?signature=right&signing_key=" + urllib.parse.quote(self.other_key), server="signed")
        status, body = self.signature()
        self.assertEqual(status, 200)
        self.assertFalse(self.verifies(body), "signed with the other key")
        self.get("/test/reset", server="signed")
        self.assertTrue(self.verifies(self.signature()[1]))

    def test_nothing_is_signed_without_a_key_or_an_updater(self):
        self.assertEqual(self.signature(server="unsigned")[0], 404)
        self.get("/test/publish?updater_file=", server="signed")
        self.assertEqual(self.signature()[0], 404)

    def test_an_unknown_mode_is_refused_and_changes_nothing(self):
        code, _, status = self.get("/test/publish?signature=maybe&version=9.9.9.9", server="signed")
        self.assertEqual((code, status), (CURL_OK, 400))
        self.assertEqual(self.get("/uploads/chat_files/velto_web-chat_client.ini", server="signed")[1],
                         b"chatvers=0.2.16.38\r\n")
        self.assertTrue(self.verifies(self.signature()[1]))


class PublishedPackagesTest(ServerTestCase):
    """The packages as the updater takes them: the installer stored in a zip,
    the .deb in a tar.gz, each signed like the updater."""

    installer = b"MZ test installer \x00\x01" * 100
    deb = b"!<arch>\ndebian-binary   " + bytes(range(256)) * 40

    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="velto-server-packages-")
        cls.key = os.path.join(cls.files, "signing.pem")
        cls.public_key = os.path.join(cls.files, "public.pem")
        subprocess.run([OPENSSL, "genpkey", "-algorithm", "ed25519", "-out", cls.key],
                       capture_output=True, timeout=CURL_TIMEOUT_S, check=True)
        subprocess.run([OPENSSL, "pkey", "-in", cls.key, "-pubout", "-out", cls.public_key],
                       capture_output=True, timeout=CURL_TIMEOUT_S, check=True)
        cls.installer_file = os.path.join(cls.files, "velto-setup.exe")
        cls.deb_file = os.path.join(cls.files, "velto_0.2.16.39_amd64.deb")
        Path(cls.installer_file).write_bytes(cls.installer)
        Path(cls.deb_file).write_bytes(cls.deb)
        cls.server_args = {
            "main": ("--message-interval", "0", "--package-installer", cls.installer_file,
                     "--package-deb", cls.deb_file, "--signing-key", cls.key),
        }
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.files, ignore_errors=True)

    def tearDown(self):
        self.get("/test/reset")

    def fetch(self, path):
        code, body, status = self.get(path)
        self.assertEqual((code, status), (CURL_OK, 200), path)
        return body

    def verifies(self, message, signature):
        with tempfile.TemporaryDirectory(dir=self.files) as work:
            Path(work, "message").write_bytes(message)
            Path(work, "signature").write_bytes(signature)
            result = subprocess.run([OPENSSL, "pkeyutl", "-verify", "-pubin", "-inkey", self.public_key, "-rawin",
                                     "-in", os.path.join(work, "message"), "-sigfile",
                                     os.path.join(work, "signature")],
                                    capture_output=True, timeout=CURL_TIMEOUT_S, check=False)
        return result.returncode == 0

    def test_the_installer_is_the_one_stored_zip_entry(self):
        body = self.fetch("/uploads/chat_files/velto_web-chat_client.zip")
        archive = zipfile.ZipFile(io.BytesIO(body))
        [info] = archive.infolist()
        self.assertEqual((info.filename, info.compress_type), ("velto-setup.exe", zipfile.ZIP_STORED))
        self.assertEqual(archive.read(info), self.installer)

    def test_the_deb_is_the_one_tar_entry(self):
        body = self.fetch("/uploads/chat_files/velto_web-chat_client-linux.tar.gz")
        with tarfile.open(fileobj=io.BytesIO(body), mode="r:gz") as archive:
            [member] = archive.getmembers()
            self.assertEqual(member.name, "velto_0.2.16.39_amd64.deb")
            self.assertEqual(archive.extractfile(member).read(), self.deb)

    def test_each_package_is_signed_and_the_same_at_every_request(self):
        for path in ("/uploads/chat_files/velto_web-chat_client.zip",
                     "/uploads/chat_files/velto_web-chat_client-linux.tar.gz"):
            with self.subTest(path=path):
                body = self.fetch(path)
                self.assertEqual(self.fetch(path), body)
                signature = self.fetch(path + ".sig")
                self.assertEqual(len(signature), 64)
                self.assertTrue(self.verifies(body, signature))
        self.get("/test/publish?signature=wrong")
        path = "/uploads/chat_files/velto_web-chat_client-linux.tar.gz"
        self.assertFalse(self.verifies(self.fetch(path), self.fetch(path + ".sig")))
        self.get("/test/publish?signature=absent")
        self.assertEqual(self.get(path + ".sig")[2], 404)

    def test_publish_switches_the_packages(self):
        missing = os.path.join(self.files, "missing.deb")
        self.get("/test/publish?package_deb=" + urllib.parse.quote(missing))
        self.assertEqual(self.get("/uploads/chat_files/velto_web-chat_client-linux.tar.gz")[2], 404)
        self.assertEqual(self.get("/uploads/chat_files/velto_web-chat_client-linux.tar.gz.sig")[2], 404)
        self.get("/test/publish?package_installer=")
        body = self.fetch("/uploads/chat_files/velto_web-chat_client.zip")
        self.assertEqual(zipfile.ZipFile(io.BytesIO(body)).namelist(), ["velto/README.txt"])


class TrustTest(ServerTestCase):
    server_args = {
        "main": ("--message-interval", "0", "--untrusted-port", "0"),
        "untrusted": ("--message-interval", "0", "--untrusted"),
    }

    def test_certificate_verification(self):
        main, untrusted = self.servers["main"], self.servers["untrusted"]
        ca = main.ca
        cases = [
            # url, through the wrapper, curl's exit code
            (main.url("/chat"), True, CURL_OK),
            (main.url("/chat", host="127.0.0.1"), True, CURL_OK),
            (main.url("/chat"), False, CURL_BAD_CERT),
            (main.url("/chat", port=main.info["untrusted_port"]), False, CURL_BAD_CERT),
            (main.url("/chat", port=main.info["untrusted_port"]), True, CURL_BAD_CERT),
            (untrusted.url("/chat"), False, CURL_BAD_CERT),
            (untrusted.url("/chat"), True, CURL_BAD_CERT),
        ]
        for url, wrapped, expected in cases:
            with self.subTest(url=url, trusted=wrapped):
                code, _, _ = curl(url, trusted_ca=ca if wrapped else None)
                self.assertEqual(code, expected)

    def test_trust_stays_inside_the_wrapper(self):
        ca_text = Path(self.servers["main"].ca).read_text().strip()
        system_bundle = "/etc/ssl/certs/ca-certificates.crt"
        inside = subprocess.run([str(TRUSTED), "--ca", self.servers["main"].ca, "cat", system_bundle],
                                capture_output=True, text=True, timeout=CURL_TIMEOUT_S, check=True)
        self.assertIn(ca_text, inside.stdout)
        self.assertNotIn(ca_text, Path(system_bundle).read_text())

    def test_wrapper_passes_exit_code_and_environment(self):
        result = subprocess.run(
            [str(TRUSTED), "--state-dir", self.state_dir, "sh", "-c", 'echo "$VELTO_TEST_CA"; exit 7'],
            capture_output=True, text=True, timeout=CURL_TIMEOUT_S, check=False)
        self.assertEqual(result.returncode, 7)
        self.assertEqual(result.stdout.strip(), self.servers["main"].ca)

    def test_wrapper_refuses_a_missing_ca(self):
        result = subprocess.run([str(TRUSTED), "--ca", os.path.join(self.state_dir, "none.pem"), "true"],
                                capture_output=True, timeout=CURL_TIMEOUT_S, check=False)
        self.assertEqual(result.returncode, 125)


@unittest.skipUnless(OPENSSL, "needs openssl")
class LifecycleTest(unittest.TestCase):
    def test_start_and_stop(self):
        server = Server(STATE_DIR, "--message-interval", "0", "--untrusted-port", "0")
        info = server.info
        ready_file = server.ready_file
        self.assertEqual(info["ca"], os.path.join(STATE_DIR, "ca.pem"))
        self.assertNotEqual(info["port"], info["untrusted_port"])
        self.assertEqual(info["pid"], server.process.pid)
        code, out, err = server.stop()
        self.assertEqual(code, 0, err)
        self.assertEqual(out.decode().split(), [str(info["port"])])
        self.assertFalse(os.path.exists(ready_file))

    def test_certificates_are_made_once_and_reused(self):
        ca = Path(STATE_DIR, "ca.pem")
        Server(STATE_DIR, "--message-interval", "0").stop()
        before = ca.read_bytes()
        Server(STATE_DIR, "--message-interval", "0").stop()
        self.assertEqual(ca.read_bytes(), before)
        verify = subprocess.run([OPENSSL, "verify", "-CAfile", str(ca), str(Path(STATE_DIR, "server.pem"))],
                                capture_output=True, timeout=CURL_TIMEOUT_S, check=False)
        self.assertEqual(verify.returncode, 0, verify.stderr)

    def test_occupied_port_is_an_error(self):
        first = Server(STATE_DIR, "--message-interval", "0")
        try:
            second = subprocess.run(
                [sys.executable, str(SERVER), "--port", str(first.port), "--state-dir", STATE_DIR],
                capture_output=True, text=True, timeout=START_TIMEOUT_S, check=False)
        finally:
            first.stop()
        self.assertNotEqual(second.returncode, 0)
        self.assertIn("cannot listen", second.stderr)

    def test_a_signing_key_that_cannot_sign_is_an_error(self):
        with tempfile.TemporaryDirectory() as work:
            key = os.path.join(work, "not-a-key.pem")
            Path(key).write_text("-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n")
            result = subprocess.run(
                [sys.executable, str(SERVER), "--port", "0", "--state-dir", STATE_DIR, "--signing-key", key],
                capture_output=True, text=True, timeout=START_TIMEOUT_S, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot sign", result.stderr)


# --- the chat page in a real WebKitGTK ---------------------------------------------

WEBKIT_PROBE = r'''
import json, sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2

# Loads each URL in turn in one view; prints one result per URL as a JSON list.
limit_s, linger_s, urls = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
results = []
manager = WebKit2.UserContentManager()
# Stands in for the client's binding, which answers with a promise.
manager.add_script(WebKit2.UserScript(
    "window.qx_notify_new_message = function () { return Promise.resolve(); };",
    WebKit2.UserContentInjectedFrames.TOP_FRAME, WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView.new_with_user_content_manager(manager)
window = Gtk.OffscreenWindow()
window.add(view)
window.show_all()
loop = GLib.MainLoop()
current = {}

def next_url():
    if current:
        results.append(dict(current))
        current.clear()
    if len(results) == len(urls):
        loop.quit()
    else:
        current.update(url=urls[len(results)], result="pending")
        view.load_uri(current["url"])
    return False

def changed(v, event):
    if event == WebKit2.LoadEvent.FINISHED and current.get("result") == "pending":
        current["result"] = "finished"
        GLib.timeout_add(int(linger_s * 1000), lambda: current.update(title=v.get_title()) or next_url())

def failed(v, event, uri, error):
    if current.get("result") == "pending":
        current.update(result="failed", error=error.message)
        GLib.idle_add(next_url)
    return True

def tls_failed(v, uri, certificate, errors):
    current.update(result="tls-error", errors=int(errors))
    GLib.idle_add(next_url)
    return True

view.connect("load-changed", changed)
view.connect("load-failed", failed)
view.connect("load-failed-with-tls-errors", tls_failed)
GLib.timeout_add(int(limit_s * 1000), loop.quit)
GLib.idle_add(next_url)
loop.run()
if current:
    results.append(dict(current, result="timeout"))
print(json.dumps(results, ensure_ascii=False))
'''


def webkit_python():
    """An interpreter that has GObject introspection for WebKit2 4.1, or None."""
    check = "import gi; gi.require_version('Gtk', '3.0'); gi.require_version('WebKit2', '4.1')"
    for candidate in (sys.executable, shutil.which("python3"), "/usr/bin/python3"):
        if candidate and os.path.exists(candidate):
            try:
                ok = subprocess.run([candidate, "-c", check], capture_output=True, timeout=30).returncode == 0
            except subprocess.TimeoutExpired:
                ok = False
            if ok:
                return candidate
    return None


class Display:
    """The caller's DISPLAY, or a private Xvfb stopped by its PID."""

    def __init__(self):
        self.process = None
        self.name = os.environ.get("DISPLAY")
        if self.name:
            return
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = -1
            with os.fdopen(read_end, "rb", closefd=True) as pipe:
                read_end = -1
                number = pipe.readline().strip()
            if not number:
                self.stop()
                raise RuntimeError("Xvfb did not start")
            self.name = ":" + number.decode()
        finally:
            for fd in (read_end, write_end):
                if fd >= 0:
                    os.close(fd)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(STOP_TIMEOUT_S)


class WebKitPageTest(ServerTestCase):
    server_args = {"main": ("--message-interval", "0.5", "--untrusted-port", "0")}

    @classmethod
    def setUpClass(cls):
        cls.python = webkit_python()
        if not cls.python:
            raise unittest.SkipTest("needs python3-gi and gir1.2-webkit2-4.1")
        if not os.environ.get("DISPLAY") and not shutil.which("Xvfb"):
            raise unittest.SkipTest("needs a DISPLAY or Xvfb")
        super().setUpClass()
        try:
            cls.display = Display()
        except Exception:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()
        super().tearDownClass()

    def open_pages(self, urls, trusted, linger_s):
        env = dict(os.environ, DISPLAY=self.display.name, NO_AT_BRIDGE="1",
                   WEBKIT_DISABLE_COMPOSITING_MODE="1")
        # Without a session bus GLib would autolaunch one that nobody stops.
        if self.display.process or not env.get("DBUS_SESSION_BUS_ADDRESS"):
            env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        command = [self.python, "-c", WEBKIT_PROBE, "25", str(linger_s), *urls]
        if trusted:
            command = [str(TRUSTED), "--ca", self.servers["main"].ca, "--", *command]
        probe = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err = probe.communicate(timeout=40)
        finally:
            if probe.poll() is None:
                probe.kill()
                probe.communicate()
        self.assertEqual(probe.returncode, 0, err.decode(errors="replace")[-2000:])
        return json.loads(out.decode().strip().splitlines()[-1])

    def test_trusted_page_loads_and_alerts(self):
        server = self.servers["main"]
        self.get("/test/reset")
        untrusted, chat = self.open_pages(
            [server.url("/chat", port=server.info["untrusted_port"]), server.url("/chat")],
            trusted=True, linger_s=3)
        # The wrapper trusts the test CA only, never a certificate outside it.
        self.assertEqual(untrusted["result"], "tls-error")
        self.assertEqual((chat["result"], chat.get("title")), ("finished", "Velto Чат"))
        beacons = json.loads(self.get("/test/beacons")[1])
        events = [b["event"] for b in beacons]
        self.assertEqual(events.count("load"), 1)
        notified = {b["id"] for b in beacons if b["event"] == "notify"}
        resolved = {b["id"] for b in beacons if b["event"] == "notify-resolved"}
        self.assertTrue(notified, events)
        self.assertLessEqual(resolved, notified)
        self.assertNotIn("notify-rejected", events)

    def test_test_ca_is_not_trusted_without_the_wrapper(self):
        [chat] = self.open_pages([self.servers["main"].url("/chat")], trusted=False, linger_s=0)
        self.assertEqual(chat["result"], "tls-error")

if __name__ == "__main__":
    unittest.main()
