#!/usr/bin/env python3
"""A stand-in model runner on the loopback address that answers each chat request with one of a
set of replies framed in odd but lawful ways, malformed, or without end. The reply is chosen by
the first segment of the request's path, so the runner's address names it:

    bench/haiku/framing-runner.py 8765 &
    QUELM_LANGUAGE_MODEL_URL=http://127.0.0.1:8765/interim-100/v1 QUELM_LANGUAGE_MODEL=m \\
        build/release/tools/quelm-haiku-render/quelm-haiku-render --scene cosmicDrift --model

`framing-runner.py --list` names the replies.
"""
import json
import socket
import socketserver
import sys

HAIKU = "Runner haiku line one\nsecond line of the runner\nthird line, read whole"


def chat_body(size=0):
    """The JSON of a chat reply holding the haiku, padded to `size` bytes when asked."""
    reply = {"choices": [{"message": {"role": "assistant", "content": HAIKU}}], "pad": ""}
    text = json.dumps(reply)
    reply["pad"] = "x" * max(0, size - len(text))
    return json.dumps(reply).encode()


def head(status="200 OK", *fields):
    return ("HTTP/1.1 " + status + "\r\n" + "".join(f + "\r\n" for f in fields) + "\r\n").encode()


def chunked(body, size):
    out = bytearray()
    for at in range(0, len(body), size):
        piece = body[at:at + size]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return bytes(out) + b"0\r\n\r\n"


def sized(body, *fields):
    return head("200 OK", "Content-Length: %d" % len(body), *fields) + body


def endless(prefix, unit):
    """`prefix`, then `unit` over and over, 256 MB in all."""
    def pieces():
        yield prefix
        sent = len(prefix)
        block = unit * max(1, (1 << 16) // len(unit))
        while sent < 256 << 20:
            yield block
            sent += len(block)
    return pieces


B = chat_body()
REPLIES = {
    # Read whole: the model's haiku.
    "plain": lambda: [sized(B)],
    "interim-100": lambda: [b"HTTP/1.1 100 Continue\r\n\r\n" + sized(B)],
    "interim-103": lambda: [head("103 Early Hints", "Link: </style.css>; rel=preload") +
                            head("100 Continue") + head("200 OK", "Transfer-Encoding: chunked") + chunked(B, 16)],
    "chunks-1-4k": lambda: [head("200 OK", "Transfer-Encoding: chunked") + chunked(chat_body(4096), 1)],
    "chunks-1-16k": lambda: [head("200 OK", "Transfer-Encoding: chunked") + chunked(chat_body(16 * 1024), 1)],
    "length-list": lambda: [head("200 OK", "Content-Length: %d, %d" % (len(B), len(B))) + B],
    "length-twice": lambda: [head("200 OK", "Content-Length: %d" % len(B), "Content-Length: %d" % len(B)) + B],
    "length-folded": lambda: [head("200 OK", "Content-Length:", " %d" % len(B)) + B],
    "coding-folded": lambda: [head("200 OK", "Transfer-Encoding: identity,", "\tchunked") + chunked(B, 7)],
    "coding-not-last": lambda: [head("200 OK", "Transfer-Encoding: chunked, identity", "Content-Length: 2") + B],
    "xchunked": lambda: [head("200 OK", "Transfer-Encoding: xchunked") + B],
    # Refused: a stored haiku.
    "length-conflict": lambda: [head("200 OK", "Content-Length: %d" % len(B), "Content-Length: 2") + B],
    "length-list-conflict": lambda: [head("200 OK", "Content-Length: %d, 2" % len(B)) + B],
    "status-2000": lambda: [b"HTTP/1.1 2000 OK\r\nContent-Length: %d\r\n\r\n" % len(B) + B],
    "switching-101": lambda: [head("101 Switching Protocols", "Upgrade: x") + sized(B)],
    "chunks-1-over": lambda: [head("200 OK", "Transfer-Encoding: chunked") + chunked(chat_body(20 * 1024), 1)],
    "interim-1000": lambda: [b"HTTP/1.1 100 Continue\r\n\r\n" * 1000 + sized(B)],  # 25 KB of heads
    # Without end, 256 MB: a stored haiku, little of it read.
    "endless-interim": endless(b"", b"HTTP/1.1 100 Continue\r\n\r\n"),
    "endless-chunked": endless(head("200 OK", "Transfer-Encoding: chunked"), b"10000\r\n" + b"x" * 0x10000 + b"\r\n"),
    "endless-chunked-4k": endless(head("200 OK", "Transfer-Encoding: chunked"), b"1000\r\n" + b"x" * 0x1000 + b"\r\n"),
    "endless-1-byte-chunks": endless(head("200 OK", "Transfer-Encoding: chunked"), b"1\r\nx\r\n"),
    "endless-extensions": endless(head("200 OK", "Transfer-Encoding: chunked") + b"1", b";"),
    "endless-trailer": endless(head("200 OK", "Transfer-Encoding: chunked") + b"0\r\n", b"X: y\r\n"),
    "endless-to-close": endless(head("200 OK"), b"x" * 4096),
}


# Read whole, each with a text a model might write, to show what the card makes of it.
CONTENTS = {
    "think-closed": "<think>The user wants a haiku.</think>",
    "think-twice": "<think>first pass</think>\n<think>second pass</think>",
    "think-twice-haiku": "<think>first pass</think>\n<think>second pass</think>\n" + HAIKU,
    "think-nested": "<think>outer <think>inner</think> still thinking</think>",
    "emphasis-lines": "*Soft rain on the roof\nA lantern hums in the dark\nThe kettle listens*",
    "shrug": "\u00af\\_(\u30c4)_/\u00af says the comet",
    "lone-cr": "Soft rain on the roof\rA lantern hums in the dark\rThe kettle listens",
}


def content_body(text):
    return json.dumps({"choices": [{"message": {"role": "assistant", "content": text}}]}).encode()


REPLIES.update({"content-" + name: (lambda text=text: [sized(content_body(text))]) for name, text in CONTENTS.items()})

class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request:
            data = self.request.recv(4096)
            if not data:
                return
            request += data
        # The whole request is read: closing on unread bytes would reset the connection.
        head_end = request.index(b"\r\n\r\n") + 4
        length = 0
        for line in request[:head_end].split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        while len(request) < head_end + length:
            data = self.request.recv(4096)
            if not data:
                return
            request += data
        target = request.split(b" ")[1].decode()
        reply = REPLIES.get(target.strip("/").split("/")[0])
        try:
            for piece in (reply() if reply else [head("404 Not Found", "Content-Length: 0")]):
                self.request.sendall(piece)
            self.request.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # the client gave up, as it should


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(REPLIES))
        sys.exit(0)
    with Server(("127.0.0.1", int(sys.argv[1])), Handler) as server:
        server.serve_forever()
