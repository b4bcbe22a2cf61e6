#!/usr/bin/env python3
"""What a window manager and other programs do to a window, for the bench scripts on a bare
Xvfb: `cover` (holds a window over the whole screen until killed), `iconify ID`, `restore ID`,
`close ID` (the window's delete request)."""
import ctypes
import ctypes.util
import sys

ICONIC_STATE, NORMAL_STATE = 3, 1


def xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11"))
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    for name in ("XMapWindow", "XUnmapWindow"):
        getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_void_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return lib


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                ("pad", ctypes.c_long * 24)]


def set_wm_state(lib, display, window, state):
    atom = lib.XInternAtom(display, b"WM_STATE", 0)
    data = (ctypes.c_long * 2)(state, 0)
    lib.XChangeProperty(display, window, atom, atom, 32, 0, data, 2)


def main():
    command = sys.argv[1]
    if command == "cover":
        import tkinter
        root = tkinter.Tk()
        root.overrideredirect(True)
        root.geometry(f"{root.winfo_screenwidth()}x{root.winfo_screenheight()}+0+0")
        root.configure(background="gray20")
        root.mainloop()
        return
    lib = xlib()
    display = lib.XOpenDisplay(None)
    window = int(sys.argv[2], 0)
    if command == "iconify":
        # As a window manager does: the window goes unmapped and its state says iconic.
        set_wm_state(lib, display, window, ICONIC_STATE)
        lib.XUnmapWindow(display, window)
    elif command == "restore":
        set_wm_state(lib, display, window, NORMAL_STATE)
        lib.XMapWindow(display, window)
    elif command == "close":
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = lib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = lib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        lib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    lib.XSync(display, 0)


main()
