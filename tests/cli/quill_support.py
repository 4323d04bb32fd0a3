"""Helpers shared by the black-box tests: running quillcmd, folder trees, and an
independent implementation of the encrypted format through the openssl tool."""
import hashlib
import os
import pathlib
import re
import shutil
import struct
import subprocess
import time
import zlib

PASSWORD = "secret"
TEMPORARY_NAMES = re.compile(r"^(~aes\.tmp|~unpack\.tmp)(\.\d+)?$")


def run(quillcmd, args, cwd, tmp=None, timeout=120):
    """Runs quillcmd in cwd with $TMP at tmp (default cwd); text output, CR LF kept."""
    env = dict(os.environ, TMP=str(tmp or cwd))
    return subprocess.run([quillcmd, *map(str, args)], cwd=cwd, env=env, capture_output=True,
                          timeout=timeout, encoding="utf-8", errors="surrogateescape")


def unprivileged_prefix():
    """The command that runs a program as nobody, or None where that is not possible."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return None
    prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    if subprocess.run([*prefix, "true"], capture_output=True).returncode != 0:
        return None
    return prefix


def write_tree(root, files, mode=None):
    """files maps relative paths to bytes; mode maps relative paths to permission bits."""
    for relative, data in files.items():
        path = pathlib.Path(root, relative)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        if mode and relative in mode:
            path.chmod(mode[relative])


def read_tree(root):
    """Every regular file under root, by relative path, with its bytes."""
    result = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = pathlib.Path(folder, name)
            result[str(path.relative_to(root))] = path.read_bytes()
    return result


def modes(root):
    return {relative: pathlib.Path(root, relative).stat().st_mode & 0o7777
            for relative in read_tree(root)}


def mangled(path):
    """The 40 upper-case hex digits of the SHA-1 over the path's bytes."""
    return hashlib.sha1(os.fsencode(str(path))).hexdigest().upper()


def encrypted_size(data_size):
    return 1088 + (data_size + 15) // 16 * 16


# --- the format, written and read by openssl -------------------------------------------------

def key_of(password, key_bits):
    repeated = (password.encode() * 32)[: key_bits // 8]
    return repeated, repeated[:16]


def openssl(data, decrypt, password=PASSWORD, key_bits=256, mode="cbc"):
    key, iv = key_of(password, key_bits)
    args = ["openssl", "enc", "-d" if decrypt else "-e", f"-aes-{key_bits}-{mode}", "-nopad",
            "-K", key.hex()]
    if mode != "ecb":
        args += ["-iv", iv.hex()]
    result = subprocess.run(args, input=data, capture_output=True, check=True)
    return result.stdout


def build_encrypted(name, data, descriptor=0, filter_size=None, magic=b"Quillvan\0",
                    password=PASSWORD, key_bits=256, mode="cbc"):
    """An encrypted file made without quillcmd: header, extension block and body."""
    main = (magic + b"\xA5" * 3 + struct.pack("<IIi", len(data), zlib.crc32(data), 0)
            + name.encode() + b"\0")
    main = main.ljust(1048, b"\x5A") + b"\x33" * 8
    size_value = len(data) if filter_size is None else filter_size
    extension = struct.pack("<II", descriptor, size_value).ljust(24, b"\x77") + b"\x11" * 8
    body = data + b"\xEE" * (-len(data) % 16)
    return openssl(main + extension + body, decrypt=False, password=password,
                   key_bits=key_bits, mode=mode)


def parse_encrypted(blob, password=PASSWORD, key_bits=256, mode="cbc"):
    """Decrypts a file quillcmd wrote and returns its fields; the body is cut to dataSize."""
    plain = openssl(blob, decrypt=True, password=password, key_bits=key_bits, mode=mode)
    size, crc, when = struct.unpack_from("<IIi", plain, 12)
    descriptor, filter_size = struct.unpack_from("<II", plain, 1056)
    return {
        "magic": plain[:9],
        "size": size,
        "crc": crc,
        "time": when,
        "name": plain[24:1048].split(b"\0", 1)[0].decode(),
        "descriptor": descriptor,
        "filter_size": filter_size,
        "body": plain[1088:1088 + size],
        "padded_body_length": len(plain) - 1088,
    }


def file_part(stdout):
    """What a -v 4 run showed between the counting result and the removal of the file list."""
    match = re.search(r"\nFound [^\n]*\n\n(.*)\n(?:Delete|Wipe \(lev=\d+\)) [^\n]*~files\.tmp",
                      stdout, re.DOTALL)
    assert match, stdout
    return match[1]


def as_logged(console_text):
    """The log's form of a console text: the same lines, without the progress percentage."""
    return re.sub(r"\d{3}%\x08{4}", "", console_text)


def leftovers(root):
    """Temporary files of the program found under root."""
    return sorted(name for _, _, names in os.walk(root) for name in names
                  if TEMPORARY_NAMES.match(name))


def interrupt_at(quillcmd, args, cwd, marker, signal_number, tmp=None, timeout=60):
    """Runs quillcmd, sends it signal_number as soon as its standard output shows marker (a
    text, or a test of the output so far), and returns (exit status, standard output,
    standard error)."""
    ready = marker if callable(marker) else lambda shown: marker.encode() in shown
    env = dict(os.environ, TMP=str(tmp or cwd))
    out_path = pathlib.Path(cwd, ".stdout-capture")
    with open(out_path, "wb") as out, open(out_path.with_suffix(".err"), "wb") as err:
        process = subprocess.Popen([quillcmd, *map(str, args)], cwd=cwd, env=env, stdout=out,
                                   stderr=err)
        try:
            deadline = time.monotonic() + timeout
            while not ready(out_path.read_bytes()):
                assert process.poll() is None, "quillcmd ended before showing the marker"
                assert time.monotonic() < deadline, "marker never shown"
                time.sleep(0.001)
            process.send_signal(signal_number)
            status = process.wait(timeout=timeout)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    stdout = out_path.read_text(errors="surrogateescape")
    stderr = out_path.with_suffix(".err").read_text(errors="surrogateescape")
    out_path.unlink()
    out_path.with_suffix(".err").unlink()
    return status, stdout, stderr
