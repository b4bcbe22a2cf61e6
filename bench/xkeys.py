"""The dictation key (Right Ctrl) pressed and released through XTest, as a user holds it, for
the bench scripts."""
import ctypes
import ctypes.util

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                     ctypes.c_ulong]

RIGHT_CTRL = 0xFFE4


class RightCtrl:
    """A connection to `display_name` (None: $DISPLAY) that presses and releases Right Ctrl."""

    def __init__(self, display_name=None):
        self._display = _x11.XOpenDisplay(display_name.encode() if display_name else None)
        if not self._display:
            raise RuntimeError(f"cannot open display {display_name!r}")
        self._key = _x11.XKeysymToKeycode(self._display, RIGHT_CTRL)

    def press(self):
        self._send(True)

    def release(self):
        self._send(False)

    def close(self):
        _x11.XCloseDisplay(self._display)

    def _send(self, down):
        _xtest.XTestFakeKeyEvent(self._display, self._key, int(down), 0)
        _x11.XSync(self._display, 0)
