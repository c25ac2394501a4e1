#!/usr/bin/env python3
"""`cmake --install` into prefixes with awkward characters, as a portable copy or a hand install might use.

The desktop entry's Exec line and the unit's ExecStart line are decoded here by the rules of the desktop
entry format and of systemd, written out below apart from the build's encoding, and must give back the
installed program's path; the prefix holds exactly the installed files, and the program there runs.

usage: package_prefix_test.py <source dir> <build dir> <project version>
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile

source_dir, build_dir, version = sys.argv[1:4]
failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}")


class Malformed(Exception):
    pass


def undouble_percents(text, name, where):
    """Both formats write a percent sign as %%; any other % starts a code a program path must not hold."""
    out, i = "", 0
    while i < len(text):
        if text[i] == "%":
            if text[i + 1:i + 2] != "%":
                raise Malformed(f"{name} {text[i:i + 2]!r} {where}")
            i += 1
        out += text[i]
        i += 1
    return out


# --- The desktop entry's Exec key. A reader undoes the string escapes of the value first, then the
# quoting of each argument, then the field codes.
DESKTOP_STRING_ESCAPES = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
DESKTOP_RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")
DESKTOP_QUOTED_ESCAPES = set('"`$\\')


def desktop_exec_arguments(value):
    text, i = "", 0
    while i < len(value):
        if value[i] == "\\":
            if i + 1 == len(value) or value[i + 1] not in DESKTOP_STRING_ESCAPES:
                raise Malformed(f"string escape {value[i:i + 2]!r} is not one of \\s \\n \\t \\r \\\\")
            text += DESKTOP_STRING_ESCAPES[value[i + 1]]
            i += 2
        else:
            text += value[i]
            i += 1

    arguments, i = [], 0
    while i < len(text):
        if text[i] == " ":
            i += 1
            continue
        argument = ""
        if text[i] == '"':
            i += 1
            while True:
                if i == len(text):
                    raise Malformed("a quote is not closed")
                c = text[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\":
                    if i + 1 == len(text) or text[i + 1] not in DESKTOP_QUOTED_ESCAPES:
                        raise Malformed(f"{text[i:i + 2]!r} inside quotes escapes nothing that needs it")
                    argument += text[i + 1]
                    i += 2
                    continue
                if c in '`$':
                    raise Malformed(f"{c!r} inside quotes is not escaped")
                argument += c
                i += 1
            if i < len(text) and text[i] != " ":
                raise Malformed("a quoted argument goes on after its closing quote")
        else:
            while i < len(text) and text[i] != " ":
                if text[i] in DESKTOP_RESERVED:
                    raise Malformed(f"reserved character {text[i]!r} outside quotes")
                argument += text[i]
                i += 1
        arguments.append(undouble_percents(argument, "field code", "in the program's path"))
    return arguments


# --- The unit's ExecStart. systemd replaces the specifiers (%%) in the line, then splits it into words;
# a word may be wrapped in double or single quotes, and C escapes count inside and outside them.
SYSTEMD_ESCAPES = {"\\": "\\", '"': '"', "'": "'", "n": "\n", "t": "\t", "s": " ", "r": "\r"}


def systemd_exec_arguments(value):
    text = undouble_percents(value, "specifier", "in the command line")
    words, i = [], 0
    while i < len(text):
        if text[i] in " \t":
            i += 1
            continue
        word, quote = "", None
        if text[i] in "\"'":
            quote = text[i]
            i += 1
        while True:
            if i == len(text):
                if quote:
                    raise Malformed("a quote is not closed")
                break
            c = text[i]
            if quote and c == quote:
                i += 1
                if i < len(text) and text[i] not in " \t":
                    raise Malformed("a quoted word goes on after its closing quote")
                break
            if not quote and c in " \t":
                break
            if not quote and c in "\"'":
                raise Malformed(f"a quote {c!r} inside a word")
            if c == "\\":
                if text[i + 1:i + 2] not in SYSTEMD_ESCAPES:
                    raise Malformed(f"escape {text[i:i + 2]!r}")
                word += SYSTEMD_ESCAPES[text[i + 1]]
                i += 2
                continue
            word += c
            i += 1
        words.append(word)
    return words


def key_value(path, key):
    with open(path, encoding="utf-8") as f:
        values = [line.rstrip("\n")[len(key) + 1:] for line in f if line.startswith(key + "=")]
    if len(values) != 1:
        raise Malformed(f"{path} has {len(values)} {key}= lines")
    return values[0]


def install(prefix, *components):
    """Installs the components into prefix; returns (ok, output)."""
    output = ""
    for component in components:
        run = subprocess.run(["cmake", "--install", build_dir, "--component", component, "--prefix", prefix],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        output += run.stdout
        if run.returncode != 0:
            return False, output
    return True, output


def installed(prefix, *components):
    """Installs the components into prefix; a failure is recorded and gives False."""
    ok, output = install(prefix, *components)
    if not ok:
        fail(f"cmake --install of {', '.join(components)} into {prefix!r} failed:\n{output}")
    return ok


def files_under(prefix):
    found = set()
    for folder, _, names in os.walk(prefix):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), prefix))
    return found


def check_desktop_entry(prefix):
    entry = os.path.join(prefix, "share/applications/wavepost.desktop")
    try:
        arguments = desktop_exec_arguments(key_value(entry, "Exec"))
    except (Malformed, OSError) as e:
        fail(f"{prefix!r}: the desktop entry's Exec line: {e}")
        return
    if arguments != [os.path.join(prefix, "wavepost")]:
        fail(f"{prefix!r}: the desktop entry's Exec line reads as {arguments}")


def check_unit(prefix):
    unit = os.path.join(prefix, "lib/systemd/system/wavepost.service")
    try:
        arguments = systemd_exec_arguments(key_value(unit, "ExecStart"))
    except (Malformed, OSError) as e:
        fail(f"{prefix!r}: the unit's ExecStart line: {e}")
        return
    expected = [os.path.join(prefix, "wavepost-service"), "--folder", "/var/lib/wavepost"]
    if arguments != expected:
        fail(f"{prefix!r}: the unit's ExecStart line reads as {arguments}")
    # systemd itself: it refuses a line it cannot split and a program it cannot find.
    if shutil.which("systemd-analyze"):
        run = subprocess.run(["systemd-analyze", "verify", unit],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0 or run.stdout.strip():
            fail(f"{prefix!r}: systemd-analyze verify on the unit:\n{run.stdout}")


work = tempfile.mkdtemp()
try:
    # Everything, into a prefix with a blank.
    prefix = os.path.join(work, "with blank")
    if installed(prefix, "program", "headless", "desktop", "service", "manual", "service_manual"):
        expected_files = {
            "wavepost", "wavepost-service", "libsealbox32.so", "wavepost-passwd",
            "share/applications/wavepost.desktop",
            "share/icons/hicolor/scalable/apps/wavepost.svg",
            "lib/systemd/system/wavepost.service",
            "share/man/man1/wavepost.1.gz", "share/man/man1/wavepost-service.1.gz",
            "share/man/man1/wavepost-passwd.1.gz",
        }
        found = files_under(prefix)
        if found != expected_files:
            fail(f"the prefix holds {sorted(found)}; missing {sorted(expected_files - found)}, "
                 f"unexpected {sorted(found - expected_files)}")
        for program in ("wavepost", "wavepost-service", "wavepost-passwd"):
            if not os.access(os.path.join(prefix, program), os.X_OK):
                fail(f"{program} is not executable")
        with open(os.path.join(prefix, "libsealbox32.so"), "rb") as f:
            if f.read(4) != b"\x7fELF":
                fail("libsealbox32.so is no ELF file")
        with open(os.path.join(prefix, "share/icons/hicolor/scalable/apps/wavepost.svg"), "rb") as f, \
                open(os.path.join(source_dir, "packaging/wavepost.svg"), "rb") as g:
            if f.read() != g.read():
                fail("the installed icon differs from packaging/wavepost.svg")
        for page in ("wavepost.1", "wavepost-service.1", "wavepost-passwd.1"):
            with gzip.open(os.path.join(prefix, "share/man/man1", page + ".gz"), "rb") as f, \
                    open(os.path.join(build_dir, "man", page), "rb") as g:
                if f.read() != g.read():
                    fail(f"the installed {page}.gz is not the built page")
        check_desktop_entry(prefix)
        check_unit(prefix)
        run = subprocess.run([os.path.join(prefix, "wavepost"), "--version"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
        if run.returncode != 0 or run.stdout != f"wavepost {version}\n":
            fail(f"the installed program with --version ended with {run.returncode}: {run.stdout!r}")

    # The characters systemd takes in an executable's path but treats specially in a unit: % and $.
    prefix = os.path.join(work, "cost $5 for 100%")
    if installed(prefix, "headless", "service"):
        check_unit(prefix)

    # The characters the desktop entry format reserves, and a percent sign besides; not the backslash
    # (cmake --install cannot make a folder with one), tab or newline.
    prefix = os.path.join(work, "it's \"odd\" $HOME `id` 100% (a&b|c) <d> ~e;f *?#g")
    if installed(prefix, "desktop"):
        check_desktop_entry(prefix)
    # systemd takes no quotes or backslashes in an executable's path: the install says so and writes no unit.
    ok, output = install(prefix, "service")
    if ok or "wavepost.service cannot name a program path" not in output:
        fail(f"the unit's install into {prefix!r} did not refuse the path:\n{output}")
    if os.path.exists(os.path.join(prefix, "lib/systemd/system/wavepost.service")):
        fail("a unit was written for a path systemd cannot run")
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print(f"package_prefix_test: {len(failures)} failed")
    sys.exit(1)
print("package_prefix_test: passed")
