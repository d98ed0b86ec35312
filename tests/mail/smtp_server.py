#!/usr/bin/python3
"""A real SMTP server on the loopback address for the e-mail tests.

Prints "READY <port>" once it listens. Every message it accepts is parsed
with Python's own e-mail package and laid out in OUT/msg-N/: from.txt,
to.txt (one recipient per line), subject.txt (decoded), body.txt,
headers.txt (header names, one per line), attachments.txt (file names in
order) and att-K (the decoded bytes of attachment K), plus raw.eml.
Every AUTH command seen is counted in OUT/auth-attempts. Ends when its
standard input closes, so it never outlives the test.
"""
import argparse
import asyncio
import email
import email.policy
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


class Handler:
    def __init__(self, out, raw_only):
        self.out = out
        self.raw_only = raw_only
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        d = os.path.join(self.out, "msg-%d" % self.count)
        self.count += 1
        os.makedirs(d)
        raw = envelope.original_content or envelope.content
        with open(os.path.join(d, "raw.eml"), "wb") as f:
            f.write(raw)
        if self.raw_only:
            return "250 OK"
        msg = email.message_from_bytes(raw, policy=email.policy.default)

        def write(name, text):
            with open(os.path.join(d, name), "w", encoding="utf-8") as f:
                f.write(text)

        write("from.txt", envelope.mail_from)
        write("to.txt", "\n".join(envelope.rcpt_tos))
        write("subject.txt", str(msg["Subject"] or ""))
        write("headers.txt", "\n".join(k for k in msg.keys()))
        body = msg.get_body(preferencelist=("plain",))
        write("body.txt", body.get_content() if body is not None else "")
        names = []
        for i, part in enumerate(msg.iter_attachments()):
            names.append("%s;%s" % (part.get_filename() or "", part.get_content_type()))
            with open(os.path.join(d, "att-%d" % i), "wb") as f:
                f.write(part.get_payload(decode=True))
        write("attachments.txt", "\n".join(names))
        return "250 OK"


class CountingSMTP(SMTP):
    out = None

    async def smtp_AUTH(self, arg):
        path = os.path.join(self.out, "auth-attempts")
        with open(path, "a") as f:
            f.write("AUTH\n")
        return await super().smtp_AUTH(arg)


async def stall(reader, writer):
    # Accepts and never greets.
    await asyncio.sleep(3600)


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["plain", "starttls", "implicit", "stall"], default="plain")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("--raw-only", action="store_true", help="keep raw.eml only (benchmarks)")
    args = ap.parse_args()
    loop = asyncio.get_running_loop()

    if args.mode == "stall":
        server = await asyncio.start_server(stall, "127.0.0.1", 0)
    else:
        ctx = None
        if args.mode in ("starttls", "implicit"):
            ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            ctx.load_cert_chain(args.cert, args.key)
        handler = Handler(args.out, args.raw_only)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (auth_data.login.decode() == args.user and auth_data.password.decode() == args.password)
            return AuthResult(success=ok, handled=False)

        CountingSMTP.out = args.out
        kwargs = dict(hostname="lumbrix-test", authenticator=authenticator if args.user else None,
                      auth_require_tls=True)
        if args.mode == "starttls":
            kwargs["tls_context"] = ctx
        if args.mode == "implicit":
            # Already encrypted: AUTH may be offered at once.
            kwargs["auth_require_tls"] = False
        server = await loop.create_server(lambda: CountingSMTP(handler, **kwargs), "127.0.0.1", 0,
                                          ssl=ctx if args.mode == "implicit" else None)

    port = server.sockets[0].getsockname()[1]
    print("READY %d" % port, flush=True)
    # Stop when the test closes our standard input.
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
