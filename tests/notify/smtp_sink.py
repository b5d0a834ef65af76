"""SMTP sink for the mail tests: aiosmtpd on a loopback address.

Usage: smtp_sink.py HOST PORT FOLDER [USER PASSWORD]
Each message is written to FOLDER/mail-N.eml (envelope lines first) before
the server answers 250. With USER and PASSWORD, AUTH is required. Prints
"ready" once listening and runs until stdin closes or it is terminated.
"""
import os
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

warnings.simplefilter("ignore")  # AUTH without TLS is what the tests want
host, port, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
user, password = (sys.argv[4], sys.argv[5]) if len(sys.argv) > 5 else (None, None)


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(folder, "mail-%d.eml" % self.count)
        with open(path + ".tmp", "wb") as out:
            out.write(("X-Envelope-From: %s\r\nX-Envelope-To: %s\r\n"
                       % (envelope.mail_from, ",".join(envelope.rcpt_tos))).encode())
            out.write(envelope.original_content)
        os.rename(path + ".tmp", path)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
          and auth_data.password.decode() == password)
    return AuthResult(success=ok, handled=False)  # False lets the server answer 535


options = {"auth_require_tls": False}
if user is not None:
    options.update(authenticator=authenticate, auth_required=True)
controller = Controller(Handler(), hostname=host, port=port, **options)
controller.start()
print("ready", flush=True)
sys.stdin.read()
controller.stop()
