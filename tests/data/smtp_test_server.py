"""A real SMTP server for the mail sender's tests: aiosmtpd on loopback, on a free port.

Prints "ready PORT" once it listens, and "message PATH" for every message it takes (the raw
message is written to PATH, and what Python's email parser reads from it to PATH.json). Ends
when its standard input closes.

Two more modes play servers that fail: "trickle" sends its greeting one byte every --interval
seconds, "refuse" greets with a 554 reply and closes.

Debian's python3-aiosmtpd runs under /usr/bin/python3.
"""
import argparse
import asyncio
import base64
import hashlib
import hmac
import json
import os
import re
import ssl
import sys

import email
import email.policy

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def md5(data):
    return hashlib.md5(data).digest()


def md5hex(data):
    return hashlib.md5(data).hexdigest()


def parsed(content):
    """What a receiving mail program reads from the message."""
    msg = email.message_from_bytes(content, policy=email.policy.default)
    out = {"defects": [str(d) for d in msg.defects]}
    for name in ("Subject", "X-Mailer", "Message-ID", "Reply-To"):
        out[name] = str(msg[name]) if msg[name] is not None else None
    out["from"] = [{"name": a.display_name, "address": a.addr_spec} for a in msg["From"].addresses] if msg["From"] else []
    out["to"] = [a.addr_spec for a in msg["To"].addresses] if msg["To"] else []
    body = msg.get_body(preferencelist=("plain",)) if msg.is_multipart() else msg
    out["body"] = body.get_content()
    out["transfer_encoding"] = str(body["Content-Transfer-Encoding"])
    return out


async def trickle(reader, writer, interval):
    """A server that never gets its greeting out: one byte every `interval` seconds."""
    try:
        for ch in b"220 mail.test trickling along\r\n" * 100:
            writer.write(bytes([ch]))
            await writer.drain()
            await asyncio.sleep(interval)
    except (ConnectionError, OSError):
        pass
    writer.close()


async def refuse(reader, writer):
    writer.write(b"554 5.3.2 mail.test takes no mail from you\r\n")
    await writer.drain()
    try:
        await asyncio.wait_for(reader.read(1024), 10)
    except (asyncio.TimeoutError, ConnectionError, OSError):
        pass
    writer.close()


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.args.out, "message-%d.eml" % self.count)
        with open(path, "wb") as f:
            f.write(b"X-Envelope-From: " + envelope.mail_from.encode() + b"\r\n")
            f.write(b"X-Envelope-Options: " + " ".join(envelope.mail_options).encode() + b"\r\n")
            for rcpt in envelope.rcpt_tos:
                f.write(b"X-Envelope-To: " + rcpt.encode() + b"\r\n")
            f.write(envelope.original_content)
        with open(path + ".json", "w", encoding="utf-8") as f:
            json.dump(parsed(envelope.original_content), f, ensure_ascii=False)
        print("message " + path, flush=True)
        return "250 OK"

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<1896.697170952@mail.test>"
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False, handled=False)
        user, digest = answer.split(b" ", 1)
        expected = hmac.new(self.args.password.encode(), challenge, hashlib.md5).hexdigest().encode()
        ok = user.decode() == self.args.user and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False)

    async def auth_DIGEST__MD5(self, server, args):
        nonce = "OA6MG9tEQGm2hh"
        challenge = ""
        if self.args.realm:
            challenge += 'realm="%s",' % self.args.realm
        challenge += 'nonce="%s",qop="auth",charset=utf-8,algorithm=md5-sess' % nonce
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=False)
        fields = dict((m.group(1), m.group(2) if m.group(2) is not None else m.group(3))
                      for m in re.finditer(r'([a-z-]+)=(?:"([^"]*)"|([^,]*))', answer.decode()))
        realm = fields.get("realm", "")
        if (self.args.realm or "") != realm or fields.get("nonce") != nonce:
            return AuthResult(success=False, handled=False)
        user_hash = md5(("%s:%s:%s" % (self.args.user, realm, self.args.password)).encode())
        a1 = md5hex(user_hash + (":%s:%s" % (nonce, fields.get("cnonce", ""))).encode())

        def response(a2_prefix):
            a2 = md5hex((a2_prefix + ":" + fields.get("digest-uri", "")).encode())
            return md5hex(("%s:%s:%s:%s:%s:%s" % (a1, nonce, fields.get("nc", ""), fields.get("cnonce", ""),
                                                   fields.get("qop", ""), a2)).encode())

        if fields.get("username") != self.args.user or fields.get("response") != response("AUTHENTICATE"):
            return AuthResult(success=False, handled=False)
        if not fields.get("digest-uri", "").startswith("smtp/127.0.0.1"):
            return AuthResult(success=False, handled=False)
        await server.challenge_auth("rspauth=" + response(""))
        return AuthResult(success=True, auth_data=LoginPassword(self.args.user.encode(), b""))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["starttls", "implicit", "plain", "trickle", "refuse"], default="starttls")
    p.add_argument("--interval", type=float, default=20.0)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="farm")
    p.add_argument("--password", default="secret")
    p.add_argument("--mechanisms", default="LOGIN,PLAIN")
    p.add_argument("--realm", default="")
    p.add_argument("--out", required=True)
    args = p.parse_args()

    context = None
    if args.mode in ("starttls", "implicit"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False)

    offered = set(args.mechanisms.split(","))
    excluded = [m for m in ("LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5") if m not in offered]
    handler = Handler(args)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(handler, hostname="mail.test", loop=loop, authenticator=authenticator,
                    auth_exclude_mechanism=excluded,
                    tls_context=context if args.mode == "starttls" else None,
                    # An implicit-TLS listener is TLS throughout, which the server cannot see.
                    auth_require_tls=args.mode == "starttls")

    if args.mode == "trickle":
        server = loop.run_until_complete(asyncio.start_server(
            lambda r, w: trickle(r, w, args.interval), "127.0.0.1", 0))
    elif args.mode == "refuse":
        server = loop.run_until_complete(asyncio.start_server(refuse, "127.0.0.1", 0))
    else:
        server = loop.run_until_complete(loop.create_server(
            factory, "127.0.0.1", 0, ssl=context if args.mode == "implicit" else None))
    port = server.sockets[0].getsockname()[1]

    stop = asyncio.Event()
    loop.add_reader(sys.stdin.fileno(), lambda: stop.set() if not os.read(sys.stdin.fileno(), 4096) else None)
    print("ready %d" % port, flush=True)
    loop.run_until_complete(stop.wait())
    server.close()


if __name__ == "__main__":
    main()
