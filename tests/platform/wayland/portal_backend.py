#!/usr/bin/python3
"""A stand-in desktop back-end for the real portal front-end, for the tests.

Serves the GlobalShortcuts and RemoteDesktop back-end interfaces under its own bus name, and a
control interface through which a test plays the desktop: activates the bound shortcut, closes
sessions, refuses the next request, reads back what the program bound and which keys it sent.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.dravtest"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"
REMOTE = "org.freedesktop.impl.portal.RemoteDesktop"
SESSION = "org.freedesktop.impl.portal.Session"
CONTROL = "org.drav.test.PortalBackend"
PROPERTIES = "org.freedesktop.DBus.Properties"

KEYBOARD = 1


class Session(dbus.service.Object):
    def __init__(self, bus, path, owner, portal):
        super().__init__(bus, path)
        self.path = path
        self.owner = owner
        self.portal = portal
        self.shortcuts = []

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.owner.forget(self.path)

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass


class State:
    """What a test asks for and reads back."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.sessions = {}
        self.log = []
        self.refusals = {}
        self.start_results = {}
        self.unanswered = set()  # methods whose next call gets no answer
        self.held = []  # answers kept back, to be given by AnswerHeld

    def reply(self, method, reply, *answer):
        if method in self.unanswered:
            self.unanswered.discard(method)
            self.held.append(lambda: reply(*answer))
        else:
            reply(*answer)

    def answer(self, method):
        return dbus.UInt32(self.refusals.pop(method, 0))


class RemoteDesktopBase(dbus.service.Object):
    """The RemoteDesktop methods. CreateSession lives here, apart from the GlobalShortcuts one:
    dbus-python finds methods by name along the class hierarchy."""

    @dbus.service.method(REMOTE, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.state.log.append("remote create app_id=%s" % app_id)
        response = self.state.answer("remote.CreateSession")
        if response == 0:
            self.state.sessions[str(session_handle)] = Session(self.bus, session_handle, self,
                                                              "remote")
        return response, {}

    @dbus.service.method(REMOTE, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectDevices(self, handle, session_handle, app_id, options):
        keys = ",".join(sorted(str(k) for k in options.keys()))
        self.state.log.append("remote select types=%d options=%s"
                              % (int(options.get("types", 0)), keys))
        return self.state.answer("remote.SelectDevices"), {}

    @dbus.service.method(REMOTE, in_signature="oossa{sv}", out_signature="ua{sv}",
                         async_callbacks=("reply", "error"))
    def Start(self, handle, session_handle, app_id, parent_window, options, reply, error):
        self.state.log.append("remote start")
        results = {"devices": dbus.UInt32(KEYBOARD)}
        results.update(self.state.start_results)
        self.state.reply("remote.Start", reply, self.state.answer("remote.Start"), results)

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session_handle, options, keysym, state):
        self.state.log.append("keysym 0x%x %s" % (keysym, "down" if state else "up"))
        if self.state.refusals.pop("remote.keysym 0x%x" % keysym, None) is not None:
            raise dbus.exceptions.DBusException("the device is gone",
                                                name="org.freedesktop.DBus.Error.Failed")

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state):
        self.state.log.append("keycode %d %s" % (keycode, "down" if state else "up"))
        if self.state.refusals.pop("remote.keycode %d" % keycode, None) is not None:
            raise dbus.exceptions.DBusException("the device is gone",
                                                name="org.freedesktop.DBus.Error.Failed")


class Backend(RemoteDesktopBase):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.state = State()

    def forget(self, path):
        session = self.state.sessions.pop(str(path), None)
        if session is not None:
            session.remove_from_connection()

    # The GlobalShortcuts back-end.

    @dbus.service.method(SHORTCUTS, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.state.log.append("shortcuts create app_id=%s" % app_id)
        response = self.state.answer("shortcuts.CreateSession")
        if response == 0:
            self.state.sessions[str(session_handle)] = Session(self.bus, session_handle, self,
                                                              "shortcuts")
        return response, {}

    @dbus.service.method(SHORTCUTS, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        response = self.state.answer("shortcuts.BindShortcuts")
        session = self.state.sessions.get(str(session_handle))
        bound = []
        for shortcut_id, properties in shortcuts:
            trigger = str(properties.get("preferred_trigger", ""))
            self.state.log.append("bind %s trigger=%s description=%s"
                                  % (shortcut_id, trigger, properties.get("description", "")))
            bound.append((shortcut_id, {
                "description": properties.get("description", ""),
                "trigger_description": "Press " + trigger,
            }))
        if response == 0 and session is not None:
            session.shortcuts = [str(shortcut_id) for shortcut_id, _ in shortcuts]
        return response, {"shortcuts": dbus.Array(bound, signature="(sa{sv})")}

    @dbus.service.method(SHORTCUTS, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        return 0, {"shortcuts": dbus.Array([], signature="(sa{sv})")}

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == REMOTE:
            return {"version": dbus.UInt32(1), "AvailableDeviceTypes": dbus.UInt32(KEYBOARD)}
        return {"version": dbus.UInt32(1)}

    # The test's controls.

    def sessions_binding(self, shortcut_id):
        return [s for s in self.state.sessions.values() if shortcut_id in s.shortcuts]

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def Activate(self, shortcut_id):
        sessions = self.sessions_binding(shortcut_id)
        for session in sessions:
            self.Activated(session.path, shortcut_id, dbus.UInt64(0), {})
        return len(sessions)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def Deactivate(self, shortcut_id):
        sessions = self.sessions_binding(shortcut_id)
        for session in sessions:
            self.Deactivated(session.path, shortcut_id, dbus.UInt64(0), {})
        return len(sessions)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def CloseSessions(self, portal):
        """Ends the sessions of one portal ("remote", "shortcuts"), or all when empty."""
        closed = [path for path, session in self.state.sessions.items()
                  if not portal or session.portal == portal]
        for path in closed:
            self.state.sessions[path].Closed()
            self.forget(path)
        return len(closed)

    @dbus.service.method(CONTROL, in_signature="su", out_signature="")
    def Refuse(self, method, response):
        """The next call of `method` ("shortcuts.BindShortcuts", "remote.Start", ...) answers
        `response`; "remote.keycode 47" (or "remote.keysym 0x76") makes that key's next event
        fail."""
        self.state.refusals[method] = response

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def LeaveUnanswered(self, method):
        """The next call of `method` ("remote.Start") gets no answer until AnswerHeld."""
        self.state.unanswered.add(method)

    @dbus.service.method(CONTROL, in_signature="", out_signature="u")
    def AnswerHeld(self):
        held, self.state.held = self.state.held, []
        for answer in held:
            answer()
        return len(held)

    @dbus.service.method(CONTROL, in_signature="a{sv}", out_signature="")
    def AddToStartResults(self, results):
        self.state.start_results.update(results)

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Log(self):
        return self.state.log

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Reset(self):
        for path in list(self.state.sessions):
            self.forget(path)
        self.state.reset()


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _: loop.quit())
    loop.run()
    del name, backend


if __name__ == "__main__":
    sys.exit(main())
