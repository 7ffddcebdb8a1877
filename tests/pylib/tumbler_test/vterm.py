"""libvterm (Debian's libvterm0) through ctypes: a second independent terminal emulator
for the caller's screen, in UTF-8 mode or in 8-bit mode, where it takes bytes
0x80-0x9F as C1 controls as an 8-bit terminal of the ECMA-48 kind does. It is fed the
line's bytes as they come and answers the door's terminal probe itself."""

import ctypes


class _Pos(ctypes.Structure):
    _fields_ = [("row", ctypes.c_int), ("col", ctypes.c_int)]


def _load():
    try:
        lib = ctypes.CDLL("libvterm.so.0")
    except OSError:
        return None
    p = ctypes.c_void_p
    for name, res, args in (
            ("vterm_new", p, [ctypes.c_int, ctypes.c_int]),
            ("vterm_free", None, [p]),
            ("vterm_set_utf8", None, [p, ctypes.c_int]),
            ("vterm_obtain_screen", p, [p]),
            ("vterm_obtain_state", p, [p]),
            ("vterm_screen_reset", None, [p, ctypes.c_int]),
            ("vterm_input_write", ctypes.c_size_t, [p, ctypes.c_char_p, ctypes.c_size_t]),
            ("vterm_output_read", ctypes.c_size_t, [p, ctypes.c_char_p, ctypes.c_size_t]),
            ("vterm_state_get_cursorpos", None, [p, ctypes.POINTER(_Pos)]),
            ("vterm_screen_get_cell", ctypes.c_int, [p, _Pos, ctypes.c_char_p])):
        f = getattr(lib, name)
        f.restype, f.argtypes = res, args
    return lib


_LIB = _load()
# VTermScreenCell begins with uint32_t chars[6] and the char width; the rest (attributes
# and colours) is not read, but the buffer must hold it.
_CELL_SIZE = 256
_WIDE_REST = 0xFFFFFFFF  # the second cell of a wide character


def have_vterm():
    return _LIB is not None


class _Cursor:
    def __init__(self, x, y):
        self.x, self.y = x, y


class VTermScreen:
    """The screen as LineEnd reads it (`display`, `cursor`), kept by libvterm."""

    def __init__(self, columns, rows, reply, utf8):
        self.columns, self.rows = columns, rows
        self._reply = reply
        self._vt = _LIB.vterm_new(rows, columns)
        _LIB.vterm_set_utf8(self._vt, 1 if utf8 else 0)
        self._screen = _LIB.vterm_obtain_screen(self._vt)
        self._state = _LIB.vterm_obtain_state(self._vt)
        _LIB.vterm_screen_reset(self._screen, 1)
        self._cell = ctypes.create_string_buffer(_CELL_SIZE)

    def feed_bytes(self, data):
        _LIB.vterm_input_write(self._vt, data, len(data))
        out = ctypes.create_string_buffer(4096)
        n = _LIB.vterm_output_read(self._vt, out, len(out))
        if n:
            self._reply(out.raw[:n])

    @property
    def display(self):
        lines = []
        for row in range(self.rows):
            text = []
            for col in range(self.columns):
                _LIB.vterm_screen_get_cell(self._screen, _Pos(row, col), self._cell)
                ch = int.from_bytes(self._cell.raw[:4], "little")
                if ch == _WIDE_REST:
                    continue
                text.append(chr(ch) if 0 < ch < 0x110000 else " ")
            lines.append("".join(text))
        return lines

    @property
    def cursor(self):
        pos = _Pos()
        _LIB.vterm_state_get_cursorpos(self._state, ctypes.byref(pos))
        return _Cursor(pos.col, pos.row)

    def close(self):
        if self._vt:
            _LIB.vterm_free(self._vt)
            self._vt = None


class VTermStream:
    """What LineEnd feeds its screen through; the line decodes as Latin-1 for this
    screen, so the text is the bytes as they came."""

    def __init__(self, screen):
        self.screen = screen

    def feed(self, text):
        self.screen.feed_bytes(text.encode("latin-1"))
