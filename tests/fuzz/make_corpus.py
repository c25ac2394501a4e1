#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/<target>/.

The seeds are committed; run this only to change them. Each seed is a small, valid-looking input in the
target's own layout (see the comment at the top of each target's source).
"""

import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = b"\xff\xfe"  # fuzz_profile's part separator


def crc16(data: bytes) -> int:
    crc = 0x1D0F
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def escape(data: bytes) -> bytes:
    return data.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc")


def frame(payload: bytes) -> bytes:
    crc = crc16(payload)
    return b"\xc0" + escape(payload + bytes([crc >> 8, crc & 0xFF])) + b"\xc0"


def crc_bytes(payload: bytes) -> bytes:
    crc = crc16(payload)
    return bytes([crc >> 8, crc & 0xFF])


def records(*arrivals) -> bytes:
    """fuzz_server_arrival records: (counter op, bytes); bytes longer than 64 are cut into several."""
    out = b""
    for op, data in arrivals:
        first = True
        while data or first:
            chunk, data = data[:64], data[64:]
            if not chunk:
                break
            code = op if first else 0
            out += bytes([(code << 6) | (len(chunk) - 1)])
            if code == 3:
                out += bytes([99])
            out += chunk
            first = False
    return out


SEEDS = {
    "fuzz_frame_decoder": {
        # mode, chunking seed, largest chunk, stream
        "worked_examples": b"\x00\x01\x03" + frame(b"A") + frame(b"B") + frame(b"f") + frame(b"\xc0") + frame(b""),
        "escapes": b"\x00\x07\x01" + b"\xc0\xdb\x41\xc0\xdb\xdb\xdc\xc0" + frame(b"\xdb\xc0\xdb"),
        "escape_at_end": b"\x00\x02\x08" + b"\xc0\x01\x02\xdb\xc0\xdc\x10\x20\xc0" + frame(b"radio"),
        "no_opening_end": b"\x00\x05\x10" + frame(b"\x01\x02\x03\x04")[1:] + b"\xc0" + frame(b"OK") + b"noise\xc0",
        "run_of_escapes": bytes([0x1E | (3 << 5)]) + b"\x03\x40" + frame(b"\x0a\x0b\x0c"),
        "run_of_own_bytes": b"\x1f\x09\xff" + frame(b"\x0a\x0b\x0c\xc0\xdb") + b"\xc0",
    },
    "fuzz_profile": {
        # file, section, key, value
        "replace_crlf": b"[COM]\r\nPort=1\r\nSettings=4800,n,8,1\r\nFlow Control=True\r\n[Server]\r\n"
        b"IP Address=127.0.0.1\r\nTCP Port=3607\r\nPassword=\r\n[Window]\r\nLeft=1200\r\n"
        + SEP + b"Server" + SEP + b"TCP Port" + SEP + b"3608",
        "add_key_lf": b"; settings\n[server]\n  ip address =  host.example  \n\n[Network]\nID=5\n"
        + SEP + b" SERVER " + SEP + b"Password" + SEP + b"0123456789ABCDEF",
        "new_section_no_final_newline": b"[COM]\nPort=3" + SEP + b"Window" + SEP + b"Top" + SEP + b" 480 ",
        "empty_file": SEP + b"Network" + SEP + b"Use ID" + SEP + b"False",
        "refused_value": b"[Server]\nTCP Port=1\n" + SEP + b"Server" + SEP + b"TCP Port" + SEP + b"1\n[Evil]",
        "duplicates_and_long": b"[A]\nk=1\n[a]\nk=2\nK = " + b"x" * 200 + b"\n" + SEP + b"a" + SEP + b"k" + SEP + b"v=w;x",
    },
    "fuzz_numbers": {
        "trailing_text": b"3607abc",
        "hex": b"&H0E17",
        "hex_negative": b"&hFFFF",
        "octal": b"&O777",
        "halves": b"2.5",
        "exponent_d": b" -1.25D+2 ",
        "spaces_inside": b"1 2\t3",
        "beyond_int32": b"2147483647.5",
        "beyond_double": b"1e400",
    },
    "fuzz_password": {
        # mode byte, then data: even = stored text read back, 1 mod 4 = round trip, 3 mod 4 = refused write
        "stored_two_groups": b"\x00" + b"0123456789ABCDEFFEDCBA9876543210",
        "stored_lowercase_default": b"\x02" + b" 0123456789abcdef ",
        "stored_not_hex": b"\x00" + b"GHIJKLMNOPQRSTUV0123",
        "stored_too_long": b"\x02" + b"0123456789ABCDEF" * 9,
        "round_trip_latin1": b"\x01" + b"pa:ss\xe9 w\x00rd",
        "round_trip_56": b"\x05" + bytes(range(33, 89)),
        "refused_long": b"\x03" + b"p" * 57,
        "refused_wide": b"\x07" + "pass\u20acword".encode(),
    },
    "fuzz_server_arrival": {
        # flags, then records (control byte: counter op << 6 | length - 1)
        "login_ok_then_data": b"\x00" + records((1, frame(b"OK")), (0, frame(b"\x01\x02\x03data") + frame(b"A")),
                                                 (0, frame(b"B") + frame(b"OK"))),
        "login_refused": b"\x00" + records((1, frame(b"CNTD")), (0, frame(b"BADPASS") + frame(b"hello"))),
        "split_and_bad_crc": b"\x04" + records((2, frame(b"\x0a\x0b\x0c\x0d")[:4]), (0, frame(b"\x0a\x0b\x0c\x0d")[4:]),
                                               (0, b"\xc0\x01\x02\x03\x04\xc0"), (0, frame(b"\x07"))),
        "port_closed_update": b"\x01" + records((1, frame(b"UPDATE") + frame(b"\xc0\xdb\x01"))),
        "output_fails_inactive": b"\x0a" + records((1, frame(b"INACTIVE")), (3, frame(b"\x01\x02\x03"))),
        "escape_carried": b"\x00" + records((2, b"\xc0\x01\x02\xdb\xc0"),
                                            (0, b"\xdc" + escape(b"\x55\x66" + crc_bytes(b"\xc0\x55\x66")) + b"\xc0"
                                             + frame(b"\x11\x22\x33"))),
    },
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
