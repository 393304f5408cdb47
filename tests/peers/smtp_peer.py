"""An SMTP server on loopback for the tests: every mail it takes is appended as one JSON line
to OUT. With USER and PASSWORD it requires AUTH with them (without TLS: loopback only).
Creates OUT.ready once it listens; runs until it is killed.

Usage: smtp_peer.py PORT OUT [USER PASSWORD]
"""
import json
import logging
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

# aiosmtpd warns about AUTH without TLS, which is what a loopback test wants.
warnings.simplefilter("ignore")
logging.getLogger("mail.log").setLevel(logging.ERROR)

port, out = int(sys.argv[1]), sys.argv[2]
user = sys.argv[3].encode() if len(sys.argv) > 4 else None
password = sys.argv[4].encode() if len(sys.argv) > 4 else None


class Recorder:
    async def handle_DATA(self, server, session, envelope):
        record = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "data": envelope.content.decode("utf-8", "replace"),
            "authenticated": bool(session.authenticated),
        }
        with open(out, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
    return AuthResult(success=ok, handled=False)


options = {}
if user is not None:
    options = {"authenticator": authenticate, "auth_required": True, "auth_require_tls": False}
controller = Controller(Recorder(), hostname="127.0.0.1", port=port, **options)
controller.start()
open(out + ".ready", "w").close()
threading.Event().wait()
