#!/usr/bin/env python3
"""The program as a screen reader meets it, over AT-SPI: the real veskmail
on a profile and mail directory of its own, driven by key presses as a
person at the keyboard gives them, read as assistive technology reads it.

Checked: the focus at start is told on the list's selected line; the list
is named, its lines read as sentences without a tab, its description is
the status line's text and follows it as new mail comes, the status line is
a status bar; the main window, the find bar, the reading pane and the Send,
Setup, Read, Forward and Save As dialogs have no focusable control without
a name; every field that a template labels is labelled by it (labelled-by
and label-for); the Read dialog's text is read-only.

atspi_test.py VESKMAIL VESKMAIL_CLI, on a display and a session bus (see
atspi_test.sh). Exit 0 when every check passed, 1 otherwise, 77 without
the GObject bindings of AT-SPI.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

WAIT_LIMIT = 15  # seconds: what has not shown by then will not
NEWMAIL_LIMIT = 20  # the window looks for new mail every two seconds
KEY_RETURN, KEY_ESCAPE, KEY_F8 = 0xFF0D, 0xFF1B, 0xFFC5
CONTROL, ALT = 1 << 2, 1 << 3  # X modifier masks
MESSAGES = [("bob", "Lunch on Friday", "See you at noon."), ("carol", "Minutes", "The minutes."),
            ("dave", "Budget", "The budget.")]
LATE_MESSAGE = ("erin", "Quarterly report", "The report.")

passed, failed = [], []
events = []  # (type, role, name) of every event heard, as it came


def check(ok, what, detail=""):
    (passed if ok else failed).append(what)
    print(("ok - " if ok else "not ok - ") + what + ("" if ok or not detail else f": {detail}"), flush=True)
    return ok


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        if not context.iteration(False):
            time.sleep(0.02)


def wait_for(find, limit=WAIT_LIMIT):
    """find()'s first truthy answer, pumping the events meanwhile; None
    when it has none within limit seconds."""
    end = time.time() + limit
    while True:
        try:
            found = find()
        except GLib.Error:
            found = None
        if found or time.time() > end:
            return found
        pump(0.1)


def heard(event):
    try:
        events.append((event.type, event.source.get_role(), event.source.get_name()))
    except GLib.Error:
        events.append((event.type, None, None))  # an object already gone


def key(keysym, modifiers=0):
    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.LOCKMODIFIERS)
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.UNLOCKMODIFIERS)
    pump(0.3)


def children(node):
    try:
        return [c for c in (node.get_child_at_index(i) for i in range(node.get_child_count())) if c]
    except GLib.Error:
        return []


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def has_state(node, state):
    return node.get_state_set().contains(state)


def find(root, role, name=None):
    for node in walk(root):
        try:
            if node.get_role() == role and (name is None or node.get_name() == name):
                return node
        except GLib.Error:
            pass
    return None


def related(node, relation):
    """The names of the targets of node's relations of that type."""
    names = []
    for rel in node.get_relation_set():
        if rel.get_relation_type() == relation:
            names += [rel.get_target(i).get_name() for i in range(rel.get_n_targets())]
    return names


def text_of(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def expect_named(root, where):
    """Every focusable control under root has a name."""
    unnamed = [f"{n.get_role_name()} at {n.get_index_in_parent()}" for n in walk(root)
               if has_state(n, Atspi.StateType.FOCUSABLE) and not n.get_name().strip()]
    check(not unnamed, f"{where}: every focusable control has a name", ", ".join(unnamed))


def expect_labelled(root, where, labels):
    """Each (name, label) pair: the control of that name is labelled by the
    label of that text, and the label is its label."""
    for name, label_text in labels:
        control = next((n for n in walk(root)
                        if n.get_name() == name and not related(n, Atspi.RelationType.LABEL_FOR)), None)
        if not check(control is not None, f"{where}: a control named {name!r}"):
            continue
        by = related(control, Atspi.RelationType.LABELLED_BY)
        check(by == [label_text], f"{where}: {name!r} is labelled by {label_text!r}", f"labelled by {by}")
        label = find(root, Atspi.Role.LABEL, label_text)
        check(label is not None and related(label, Atspi.RelationType.LABEL_FOR) == [name],
              f"{where}: {label_text!r} is the label of {name!r}",
              label and related(label, Atspi.RelationType.LABEL_FOR))


def expect_read_only(root, where, name):
    text = find(root, Atspi.Role.TEXT, name)
    if check(text is not None, f"{where}: a text named {name!r}"):
        check(has_state(text, Atspi.StateType.READ_ONLY) and not has_state(text, Atspi.StateType.EDITABLE),
              f"{where}: {name!r} is read-only")


class Station:
    """A profile, a mail directory and the environment of the program and
    the client, all in a scratch folder."""

    def __init__(self, veskmail, cli):
        self.veskmail, self.cli = veskmail, cli
        self.dir = tempfile.mkdtemp(prefix="veskmail-atspi-")
        self.mail = os.path.join(self.dir, "mail")
        os.mkdir(self.mail)
        xdg = {name: os.path.join(self.dir, name.lower()) for name in
               ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR")}
        for path in xdg.values():
            os.mkdir(path, 0o700)
        self.env = dict(os.environ, VESKMAIL_PROFILE=os.path.join(self.dir, "win.ini"), HOME=self.dir, TZ="UTC",
                        **xdg)
        self.env.pop("QT_QPA_PLATFORM", None)  # the display's platform
        self.program = None

    def client(self, *args, text=None):
        subprocess.run([self.cli, *args], env=self.env, input=text, text=True, check=True, stdout=subprocess.PIPE)

    def send(self, sender, title, text):
        self.client("--user", sender, "send", "alice", "--title", title, text=text)

    def sentences(self):
        """Each line of the list as it is to be read: from the client's list."""
        listed = subprocess.run([self.cli, "list"], env=self.env, text=True, check=True,
                                stdout=subprocess.PIPE).stdout.splitlines()
        said = []
        for line in listed[:-1]:
            head, when, title = line.split("\t")
            mark, number, sender = re.fullmatch(r"([NR])  (\d+)\.  (.*)  ", head).groups()
            said.append(f"{'New message' if mark == 'N' else 'Message'} {number} from {sender}, "
                        f"{' '.join(when.split())}: {title}")
        return said + ["End of mail"]

    def start(self):
        env = dict(self.env, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.program = subprocess.Popen([self.veskmail], env=env)

    def application(self):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_process_id() == self.program.pid:
                return app
        return None

    def close(self):
        if self.program and self.program.poll() is None:
            self.program.terminate()
            try:
                self.program.wait(10)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def dialog(app, caption):
    return wait_for(lambda: find(app, Atspi.Role.DIALOG, caption))


def close_dialog(app, caption):
    key(KEY_ESCAPE)
    gone = wait_for(lambda: find(app, Atspi.Role.DIALOG, caption) is None)
    check(gone, f"{caption}: Escape closes it")


# The message list is a one-column table to assistive technology (its rows
# are the lines); its lines are its cells.
LIST_ROLES = (Atspi.Role.LIST, Atspi.Role.TABLE)
LINE_ROLES = (Atspi.Role.LIST_ITEM, Atspi.Role.TABLE_CELL)


def find_list(root, name):
    for role in LIST_ROLES:
        found = find(root, role, name)
        if found:
            return found
    return None


def lines_of(listed):
    return [c for c in children(listed) if c.get_role() in LINE_ROLES]


def check_main_window(station, app):
    frame = wait_for(lambda: find(app, Atspi.Role.FRAME))
    listed = wait_for(lambda: (lambda l: l if l and len(lines_of(l)) == len(MESSAGES) + 1 else None)(
        find_list(frame, "Messages")))
    if not check(listed is not None, "the main window's list is named Messages and shows every message"):
        return None, None
    said = station.sentences()
    lines = [item.get_name() for item in lines_of(listed)]
    check(not any("\t" in line for line in lines), "no line is read with a tab", repr(lines))
    check(lines == said, "each line reads as a sentence", f"{lines} != {said}")
    status = find(frame, Atspi.Role.STATUS_BAR)
    if check(status is not None, "the status line is a status bar"):
        check(status.get_name() == text_of(status) and status.get_name().startswith("3 messages, 2 new"),
              "the status bar reads the status line", status.get_name())
        check(listed.get_description() == status.get_name(), "the list's description is the status line",
              repr(listed.get_description()))
    # The program selects the first new message at start, and the focus is there.
    focused = [e for e in events if e[0] == "focus:"]
    check(focused and focused[-1][1] in LINE_ROLES and focused[-1][2] == said[1],
          "the focus at start is told on the first new message's line", focused[-1:])
    item = lines_of(listed)[1]
    check(has_state(item, Atspi.StateType.FOCUSED) and has_state(item, Atspi.StateType.SELECTED),
          "that line is the focused and selected object")
    expect_named(frame, "main window")
    return frame, listed


def check_new_mail_told(station, frame, listed):
    del events[:]
    station.send(*LATE_MESSAGE)
    grown = wait_for(lambda: len(lines_of(listed)) == len(MESSAGES) + 2, NEWMAIL_LIMIT)
    if not check(grown, "new mail comes into the list"):
        return
    status = find(frame, Atspi.Role.STATUS_BAR)
    told = wait_for(lambda: listed.get_description().startswith("4 messages, 3 new"))
    check(told and listed.get_description() == status.get_name(), "the list's description follows the status line",
          listed.get_description())
    kinds = {(e[0], e[1]) for e in events}
    check(any(("object:property-change:accessible-description", role) in kinds for role in LIST_ROLES),
          "the change of the list's description is told")
    check(("object:property-change:accessible-name", Atspi.Role.STATUS_BAR) in kinds,
          "the change of the status bar's text is told")
    check(lines_of(listed)[3].get_name() == station.sentences()[3], "the new line reads as a sentence",
          lines_of(listed)[3].get_name())


def check_send_and_setup(app):
    key(ord("f"), ALT)
    key(ord("s"))
    caption = "Send Mail: Separate recipient(s) by spaces"
    send = dialog(app, caption)
    if check(send is not None, "Alt+F, S opens the Send dialog"):
        expect_named(send, "Send")
        expect_labelled(send, "Send", [("Send To", "Send To:"), ("Title", "Title:"), ("Time Posted", "Time Posted:")])
        posted = find(send, Atspi.Role.LABEL, "Time Posted")
        check(posted is not None and re.fullmatch(r"\d\d:\d\d:\d\d .*", text_of(posted) or ""),
              "Send: the time posted reads after its name", posted and text_of(posted))
        check(find(send, Atspi.Role.TEXT, "Message text") is not None, "Send: the text is named Message text")
        close_dialog(app, caption)
    key(ord("f"), ALT)
    key(ord("u"))
    setup = dialog(app, "Vesk Mail Setup")
    if check(setup is not None, "Alt+F, U opens the Setup dialog"):
        expect_named(setup, "Setup")
        expect_labelled(setup, "Setup", [(t, t) for t in ("User Name [8 characters max, no spaces]",
                                                          "Network Mail Directory [drive:\\path]")])
        close_dialog(app, "Vesk Mail Setup")


def check_read_forward_save(app, sender, title):
    key(KEY_RETURN)  # on the selected line: the first new message
    caption = f"Message: 2 --> {title}"
    read = dialog(app, caption)
    if not check(read is not None, "Enter on the line opens the Read dialog"):
        return
    expect_named(read, "Read")
    expect_labelled(read, "Read", [("From", "From:"), ("Time Posted", "Time Posted:"), ("Title", "Title:")])
    sender_value = find(read, Atspi.Role.LABEL, "From")
    check(sender_value is not None and text_of(sender_value) == sender, "Read: the sender reads after From")
    expect_read_only(read, "Read", "Message text")
    text = find(read, Atspi.Role.TEXT, "Message text")
    check(text is not None and not related(text, Atspi.RelationType.LABELLED_BY),
          "Read: no notice line labels the text")
    key(ord("f"), ALT)
    forward = dialog(app, "Forward To:")
    if check(forward is not None, "Alt+F in the Read dialog opens Forward"):
        expect_named(forward, "Forward")
        check(find(forward, Atspi.Role.TEXT, "Forward to") is not None, "Forward: the field is named Forward to")
        close_dialog(app, "Forward To:")
    key(ord("s"), ALT)
    save = dialog(app, "Save As Text File:")
    if check(save is not None, "Alt+S in the Read dialog opens Save As"):
        expect_named(save, "Save As")
        check(find(save, Atspi.Role.TEXT, "File name") is not None, "Save As: the field is named File name")
        check(find(save, Atspi.Role.CHECK_BOX, "With From, Time Posted and Title lines") is not None,
              "Save As: the check box is named by its text")
        close_dialog(app, "Save As Text File:")
    close_dialog(app, caption)


def check_find_bar(app, frame):
    key(ord("f"), CONTROL)
    field = wait_for(lambda: find(frame, Atspi.Role.TEXT, "Find"))
    if check(field is not None, "Ctrl+F opens the find bar, its field named Find"):
        check(has_state(field, Atspi.StateType.FOCUSED), "the find field has the focus")
        expect_labelled(frame, "find bar", [("Find", "Find:")])
        check(find(frame, Atspi.Role.CHECK_BOX, "Search the texts") is not None, "the find bar's check box is named")
        expect_named(frame, "main window with the find bar")
        key(KEY_ESCAPE)
        check(wait_for(lambda: find(frame, Atspi.Role.TEXT, "Find") is None), "Escape closes the find bar")


def check_pane(app, frame, sender):
    key(KEY_F8)
    pane_text = wait_for(lambda: find(frame, Atspi.Role.TEXT, "Message text"))
    if not check(pane_text is not None, "F8 opens the reading pane, its text named Message text"):
        return
    wait_for(lambda: (lambda v: v and text_of(v) == sender)(find(frame, Atspi.Role.LABEL, "From")))
    expect_labelled(frame, "pane", [("From", "From:"), ("Time Posted", "Time Posted:"), ("Title", "Title:")])
    sender_value = find(frame, Atspi.Role.LABEL, "From")
    check(sender_value is not None and text_of(sender_value) == sender, "pane: the sender reads after From")
    expect_read_only(frame, "pane", "Message text")
    bar = find(frame, Atspi.Role.SEPARATOR, "Reading pane border")
    check(bar is not None and bar.get_description() and has_state(bar, Atspi.StateType.FOCUSABLE),
          "pane: the sizing bar is a separator with a name and its keys")
    expect_named(frame, "main window with the pane")
    key(KEY_F8)
    check(wait_for(lambda: find(frame, Atspi.Role.SEPARATOR, "Reading pane border") is None), "F8 closes the pane")


def main():
    if len(sys.argv) != 3:
        print("usage: atspi_test.py VESKMAIL VESKMAIL_CLI")
        return 2
    station = Station(sys.argv[1], sys.argv[2])
    listener = Atspi.EventListener.new(heard)
    for kind in ("focus:", "object:property-change:accessible-name", "object:property-change:accessible-description"):
        listener.register(kind)
    try:
        station.client("setup", "alice", station.mail)
        for message in MESSAGES:
            station.send(*message)
        station.client("read", "1")
        station.start()
        app = wait_for(station.application)
        if not check(app is not None, "the program is on the accessibility bus"):
            return 1
        try:
            app.set_cache_mask(Atspi.Cache.NONE)  # every answer fresh from the program
        except (AttributeError, GLib.Error):
            pass
        frame, listed = check_main_window(station, app)
        if frame:
            check_new_mail_told(station, frame, listed)
            check_send_and_setup(app)
            check_read_forward_save(app, MESSAGES[1][0], MESSAGES[1][1])
            check_find_bar(app, frame)
            check_pane(app, frame, MESSAGES[1][0])
    finally:
        station.close()
    print(f"{len(passed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
