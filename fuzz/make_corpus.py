#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from real frames.

The answer-scan and decoder seeds are the bytes a simulated meter
(tm8215c-sim --static) actually puts on the line for each request the client
sends, clean and with the simulator's line faults; the workbook seeds are
texts as an export produces them plus the awkward ones.

    fuzz/make_corpus.py path/to/tm8215c-sim

Standard library only; POSIX (pseudo-terminal, termios).
"""

import os
import select
import subprocess
import sys
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# Must match the start table of fuzz_scanresponse.cpp.
STARTS = [0x0100, 0x0180, 0x01B0, 0x0600, 0x0900, 0x0910, 0x0913,
          0x0916, 0x0923, 0x0925, 0x092A, 0x0934, 0x0A20]


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(body):
    crc = crc16(body)
    return bytes(body) + bytes([crc & 0xFF, crc >> 8])


def read_request(address, start, count):
    return with_crc(bytes([address, 0x03, start >> 8, start & 0xFF, 0, count]))


def write_request(address, start, values):
    body = bytes([address, 0x10, start >> 8, start & 0xFF, 0, len(values), 2 * len(values)])
    for value in values:
        body += bytes([value >> 8, value & 0xFF])
    return with_crc(body)


def scan_header(write, start, count, address, chunk):
    """The four leading bytes fuzz_scanresponse reads the request shape from."""
    return bytes([(STARTS.index(start) << 1) | int(write), count - 1, address, chunk])


class Simulator:
    def __init__(self, binary):
        self.process = subprocess.Popen(
            [binary, "--static", "--address", "1,7"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        port = self.process.stdout.readline().strip()
        self.fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        termios.tcflush(self.fd, termios.TCIOFLUSH)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline().strip()
        if reply != "ok":
            raise RuntimeError(f"simulator refused '{line}': {reply}")

    def transact(self, request, quiet=0.3, limit=3.0):
        """Sends request and returns every byte that arrives until the line is quiet."""
        termios.tcflush(self.fd, termios.TCIFLUSH)
        os.write(self.fd, request)
        received = b""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                if received:
                    break
                continue
            received += os.read(self.fd, 4096)
        return received

    def close(self):
        os.close(self.fd)
        self.process.terminate()
        self.process.wait()


def put(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as seed:
        seed.write(data)


def scan_seeds(sim):
    reads = {
        "regular": (0x0100, 124), "powerfactor": (0x0180, 8), "frequency": (0x01B0, 2),
        "energy": (0x0600, 36), "ratio": (0x0923, 3), "address": (0x092A, 1),
        "energycontrol": (0x0934, 1), "alarm": (0x0A20, 6), "model": (0x0900, 16),
        "software": (0x0910, 3), "hardware": (0x0913, 3), "protocol": (0x0916, 3),
    }
    answers = {}
    for name, (start, count) in reads.items():
        answer = sim.transact(read_request(1, start, count))
        answers[name] = answer
        put("scanresponse", f"read-{name}", scan_header(False, start, count, 1, 0) + answer)
        if name in ("regular", "powerfactor", "frequency", "energy", "model", "software",
                    "hardware", "protocol"):
            put("registerdecoding", f"block-{name}", answer[3:-2])
    # A block cut short decodes to nothing.
    put("registerdecoding", "block-regular-short", answers["regular"][3:-2][:200])

    writes = {
        "currentratio": (0x0923, [40]), "voltageratio": (0x0925, [1]),
        "energycontrol": (0x0934, [1]), "alarm": (0x0A20, [5, 2530, 2070, 3, 0, 1]),
    }
    for name, (start, values) in writes.items():
        answer = sim.transact(write_request(1, start, values))
        put("scanresponse", f"write-{name}-echo",
            scan_header(True, start, len(values), 1, 0) + answer)
    # The meter refuses its address register: an exception answer to a write.
    answer = sim.transact(write_request(1, 0x092A, [7]))
    put("scanresponse", "exception-address-write", scan_header(True, 0x092A, 1, 1, 0) + answer)

    sim.command("exception 0x0180:2")
    answer = sim.transact(read_request(1, 0x0180, 8))
    put("scanresponse", "exception-powerfactor-read",
        scan_header(False, 0x0180, 8, 1, 0) + answer)
    sim.command("exception clear")

    # Another meter's answer and ours on the same line.
    put("scanresponse", "other-meter-then-ours",
        scan_header(False, 0x01B0, 2, 7, 0) + answers["frequency"] +
        sim.transact(read_request(7, 0x01B0, 2)))

    faults = [
        ("noise 4", "noise-regular", 0x0100, 124, 0),
        ("noise 2", "noise-frequency-split", 0x01B0, 2, 3),
        ("bad-crc on", "badcrc-powerfactor", 0x0180, 8, 0),
        ("wrong-byte-count on", "wrongbytecount-frequency", 0x01B0, 2, 0),
        ("wrong-address on", "wrongaddress-energy", 0x0600, 36, 0),
        ("split-gap-ms 50", "split-energy", 0x0600, 36, 41),
        ("split-gap-ms 50", "split-alarm-bytewise", 0x0A20, 6, 1),
    ]
    for setting, name, start, count, chunk in faults:
        sim.command(setting)
        answer = sim.transact(read_request(1, start, count))
        sim.command("clear-faults")
        put("scanresponse", name, scan_header(False, start, count, 1, chunk) + answer)
    sim.command("noise 3")
    answer = sim.transact(write_request(1, 0x0934, [0]))
    sim.command("clear-faults")
    put("scanresponse", "noise-energycontrol-write-split",
        scan_header(True, 0x0934, 1, 1, 5) + answer)
    # A bad answer followed by the good one, as after a retry on a noisy line.
    sim.command("bad-crc on")
    bad = sim.transact(read_request(1, 0x092A, 1))
    sim.command("clear-faults")
    put("scanresponse", "badcrc-then-good-address",
        scan_header(False, 0x092A, 1, 1, 0) + bad + sim.transact(read_request(1, 0x092A, 1)))


def text_seed(headers, widths, rows, utf16=False, column=31):
    """The layout fuzz_xlsxcells reads: mode, header count, column number, widths, texts."""
    data = bytes([int(utf16), len(headers)]) + column.to_bytes(4, "little", signed=True)
    data += bytes(w & 0xFF for w in widths)
    encode = (lambda t: t.encode("utf-16-le")) if utf16 else (lambda t: t.encode("utf-8"))
    data += b"\x1e".join(b"\x1f".join(encode(t) for t in row) for row in [headers] + rows)
    return data


def xlsx_seeds():
    headers = ["时间", "地址", "A相电流(A)", "AB线电压(V)", "总有功功率(W)", "频率(Hz)"]
    widths = [20, 8, 12, 12, 0, -3]
    rows = [
        ["2024-05-01 08:30:00", "1", "1.234", "400.0", "2300.5", "50.00"],
        ["2024-05-01 08:30:05", "7", "0.050", "230.0", "-0.5", "49.98"],
    ]
    put("xlsxcells", "export-rows", text_seed(headers, widths, rows))
    put("xlsxcells", "english-headers",
        text_seed(["Time", "Address", "Phase A Current (A)", "Power & Energy"], [20, 8],
                  [["2024-05-01 08:30:00", "1", "12.5"]], column=703))
    put("xlsxcells", "markup-texts",
        text_seed(["<b>", "a&b", "\"q\""],
                  [1, 1, 1],
                  [["&amp;", "1 < 2", "it's", "50%", "%1"], ["", "   ", "&#65;"]], column=27))
    put("xlsxcells", "number-forms",
        text_seed([], [], [["1e3", "1.5E-7", " 12.5 ", "+5", "123456789012345", "3.14159265358979",
                            "0x10", "1,5", "inf", "-inf", "nan", "1e400", "infinity"]],
                  column=702))
    put("xlsxcells", "control-and-line-ends",
        text_seed(["a\tb"], [5], [["line\r\nbreak", "cr\ronly", "bell\x07", "nul\x00x"]],
                  column=-1))
    put("xlsxcells", "utf16-texts",
        text_seed(["电能数据"], [30], [["A相电流", "\U0001F600", "12.5"]], utf16=True,
                  column=2147483647))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_corpus.py path/to/tm8215c-sim")
    # Seeds named crash-* are inputs the fuzzer found; they stay.
    for target in ("scanresponse", "registerdecoding", "xlsxcells"):
        directory = os.path.join(CORPUS, target)
        for name in os.listdir(directory) if os.path.isdir(directory) else []:
            if not name.startswith("crash-"):
                os.remove(os.path.join(directory, name))
    sim = Simulator(sys.argv[1])
    try:
        scan_seeds(sim)
    finally:
        sim.close()
    xlsx_seeds()


if __name__ == "__main__":
    main()
