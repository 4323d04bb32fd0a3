"""The files that a power cut must not cost: sizes on both sides of a page and of
nothing, text that compresses, a file of a few MiB, folders within folders; one copy
for each way of processing. A disk state keeps a file when the file is there whole,
or when a file beside it that starts with its name decrypts to exactly its bytes."""
import hashlib
import os
import shutil
import subprocess

PASSWORD = "power-cut"

# The options of each group's runs; each group is a folder of its own.
GROUPS = {
    "plain": [],
    "gzip": ["-cf", "gzip"],
    "wiped": ["-w", "-wl", "1"],
}


def make_files(rng):
    """Every telling size goes through a plain run; the gzip and wiping runs get the
    sizes that their extra steps treat differently."""
    text = b"".join(b"line %d of a text that compresses well\n" % n for n in range(600))
    originals = {
        "plain/empty.dat": b"",
        "plain/one.txt": b"1",
        "plain/short-of-a-page.bin": rng.randbytes(4095),
        "plain/page.bin": rng.randbytes(4096),
        "plain/sub/notes.txt": text,
        "plain/sub/deeper/large.bin": rng.randbytes((3 << 20) + 5),
        "gzip/empty.dat": b"",
        "gzip/sub/notes.txt": text,
        "gzip/sub/deeper/large.bin": rng.randbytes((1 << 20) + 3),
        "wiped/one.txt": b"1",
        "wiped/page.bin": rng.randbytes(4096),
        "wiped/sub/deeper/large.bin": rng.randbytes((1 << 20) + 7),
    }
    assert {relative.split("/")[0] for relative in originals} == set(GROUPS)
    return originals


def write_files(root, originals):
    for relative, data in originals.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def quillcmd_command(quillcmd, modality, group, folder):
    return [quillcmd, modality, "-p", PASSWORD, "-r", "-v", "1", "-lx", *GROUPS[group],
            f"{folder}/"]


def digest(data):
    return hashlib.sha1(data).digest()


class Decryptions:
    """Decrypts candidate files with quillcmd in a scratch folder, many at once, and
    remembers what each distinct candidate decrypted to: most crash states hold the
    same encrypted files as the state before them."""

    def __init__(self, quillcmd, scratch):
        self._quillcmd = quillcmd
        self._scratch = scratch
        self._known = {}  # size -> [(candidate's bytes, digests of what it decrypted to)]
        self.runs = 0

    def outputs(self, contents):
        """For each candidate's bytes, the digests of the files its decryption produced."""
        unknown = []
        for name, content in contents:
            if self._lookup(content) is None and all(content != c for _, c in unknown):
                unknown.append((name, content))
        if unknown:
            self._decrypt(unknown)
        return [self._lookup(content) for _, content in contents]

    def _lookup(self, content):
        for known, outputs in self._known.get(len(content), []):
            if known == content:
                return outputs
        return None

    def _decrypt(self, unknown):
        shutil.rmtree(self._scratch, ignore_errors=True)
        files = self._scratch / "files"
        (self._scratch / "tmp").mkdir(parents=True)
        folders = []
        for number, (name, content) in enumerate(unknown):
            folder = files / str(number)
            folder.mkdir(parents=True)
            (folder / name).write_bytes(content)
            folders.append((folder, name, content))
        subprocess.run([self._quillcmd, "d", "-p", PASSWORD, "-r", "-v", "1", "-lx", f"{files}/"],
                       env=dict(os.environ, TMP=str(self._scratch / "tmp")),
                       cwd=self._scratch, capture_output=True, check=False, timeout=120)
        self.runs += 1
        for folder, name, content in folders:
            # Only what the decryption made counts, never the candidate itself.
            outputs = {digest(path.read_bytes()) for path in folder.iterdir()
                       if path.name != name and path.is_file()}
            self._known.setdefault(len(content), []).append((content, outputs))


def is_whole(path, data):
    return path.is_file() and path.stat().st_size == len(data) and path.read_bytes() == data


def lost_files(root, originals, decryptions, lock):
    """The originals that the tree at root no longer holds, whole or encrypted."""
    missing = [relative for relative, data in originals.items()
               if not is_whole(root / relative, data)]
    if not missing:
        return []
    candidates = {relative: _candidates(root / relative) for relative in missing}
    flat = [path for paths in candidates.values() for path in paths]
    contents = [(path.name, path.read_bytes()) for path in flat]
    with lock:
        outputs = dict(zip(flat, decryptions.outputs(contents)))
    lost = []
    for relative in missing:
        wanted = digest(originals[relative])
        if not any(wanted in outputs[path] for path in candidates[relative]):
            lost.append(relative)
    return lost


def _candidates(path):
    if not path.parent.is_dir():
        return []
    prefix = path.name + "."
    return [entry for entry in path.parent.iterdir()
            if entry.name.startswith(prefix) and entry.is_file()]
