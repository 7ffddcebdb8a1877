"""Where the binary, the data and the temporary directories are."""

import glob
import os
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))


def tumbler_bin():
    path = os.environ.get("TUMBLER_BIN")
    if not path:
        found = [os.path.join(ROOT, "build", "tumbler")] + sorted(
            glob.glob(os.path.join(ROOT, "build*", "tumbler")))
        path = next((p for p in found if os.path.exists(p)), None)
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("set TUMBLER_BIN to the tumbler binary (not found: %r)" % path)
    return os.path.abspath(path)


def data_dir():
    return os.path.abspath(os.environ.get("TUMBLER_DATA") or os.path.join(ROOT, "data"))


def temp_root():
    # Only the word LOCAL on its own is a local start: any directory will do.
    return tempfile.gettempdir()


def keep_temp():
    """TUMBLER_E2E_KEEP=1 keeps the temporary directories for a look afterwards."""
    return bool(os.environ.get("TUMBLER_E2E_KEEP"))
