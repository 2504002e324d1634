#!/usr/bin/env python3
"""Proof runs of the door under a real Synchronet (see synchronet-run.sh).

Sets up a scratch BBS home from an already built and installed Synchronet,
the door as docs/bbs-packages.md says, two Hayes modem emulators on
pseudo-terminals (the door's dial-out modem on DialDevice and the caller's
own modem, joined over loopback TCP by the emulator's phone book), then
plays a scripted telnet caller through each scenario and prints a verdict
per run. Everything listens on and dials loopback addresses only.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docs_setup  # noqa: E402
import sbbs_home  # noqa: E402
import telnet_caller as tc  # noqa: E402

# The callers. The door's modem reaches each number by its emulator's phone
# book: Ada's is the caller's own modem (it rings and is answered), Bea's a
# loopback port where nothing listens (the dial fails at once: NO CARRIER),
# Cy's a loopback listener that never accepts (the dial hangs until the
# door gives up on it).
CALLERS = {
    "Ada": dict(alias="Ada", password="SECRET", real="Ada Caller", phone="200-234-5678", far="modem"),
    "Bea": dict(alias="Bea", password="SECRET", real="Bea Caller", phone="200-234-1111", far="refused"),
    "Cy": dict(alias="Cy", password="SECRET", real="Cy Caller", phone="200-234-2222", far="silent"),
}
START_LEVEL, VALIDATED_LEVEL = 10, 20


_ports_given = set()


def free_port(ip):
    """A port free now, and none this run handed out before: a port picked
    and closed is free again for the next pick until its user binds it."""
    while True:
        s = socket.socket()
        s.bind((ip, 0))
        port = s.getsockname()[1]
        s.close()
        if port not in _ports_given:
            _ports_given.add(port)
            return port


def door_pids(vtvr_path):
    """The running doors and the shells in front of them, by /proc (only
    processes started from this run's paths count)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmd = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
        except OSError:
            continue
        words = [w.decode(errors="replace") for w in cmd if w]
        wrapper = os.path.join(os.path.dirname(os.path.dirname(vtvr_path)), "vtvr", "run-door")
        if words and (words[0] == vtvr_path or wrapper in words[:3]):
            found.append((int(pid), " ".join(words)))
    return found


def signal_state(pid):
    """SigIgn/SigBlk/SigCgt of a process, as the kernel shows them."""
    out = {}
    try:
        for line in open(f"/proc/{pid}/status"):
            k = line.split(":")[0]
            if k in ("SigIgn", "SigBlk", "SigCgt", "PPid", "Name"):
                out[k] = line.split(":", 1)[1].strip()
        out["fd0"] = os.readlink(f"/proc/{pid}/fd/0")
        out["cwd"] = os.readlink(f"/proc/{pid}/cwd")
        out["stat"] = open(f"/proc/{pid}/stat").read().split(") ")[1].split()[:6]
    except OSError:
        pass
    return out


class Rig:
    """The scratch BBS, the door's directory and the two modems."""

    def __init__(self, args):
        self.args = args
        self.work = args.work or tempfile.mkdtemp(prefix="vtvr-sbbs-")
        os.makedirs(self.work, exist_ok=True)
        self.ip = args.ip
        self.port = free_port(self.ip)
        self.home = sbbs_home.Home(self.work, args.sbbs, self.ip, self.port)
        self.vtvr_dir = os.path.join(self.work, "vtvr")  # /srv/vtvr in the docs
        self.pty_dir = os.path.join(self.work, "pty")
        self.procs = []
        self.copy_door()
        self.docs = open(args.docs, encoding="utf-8").read()

    def copy_door(self):
        """The door is copied into the work directory, so that its processes
        are told from those of any other run by their path."""
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        for f in ("vtvr", "vtvrcfg"):
            shutil.copy2(os.path.join(os.path.dirname(os.path.abspath(self.args.door)), f), bin_dir)
        self.door = os.path.join(bin_dir, "vtvr")

    # -- set-up -----------------------------------------------------------------
    def build(self):
        self.home.build()
        self.home.add_user("Sysop", "SYSPW", "Pat Sysop", "200-555-0100", 99)
        for c in CALLERS.values():
            self.home.add_user(c["alias"], c["password"], c["real"], c["phone"], START_LEVEL)
        entry = self.entry()
        self._door_dir()
        self.home.add_door(*entry)

    def entry(self):
        """The door's entry from the Synchronet table of docs/bbs-packages.md;
        an item the table leaves out is as SCFG leaves a new entry (Multiple
        Concurrent Users Yes, Translate Character Set Yes, Use Real Names No:
        SCFG 3.22a, seen). Options of this script override the table."""
        t = docs_setup.table(self.docs, "Synchronet")
        self.doc_table = t
        sub = lambda v: v.replace("/srv/vtvr", self.vtvr_dir)
        settings = 0
        flags = (("Multiple Concurrent Users", sbbs_home.MULTIUSER, "Yes"),
                 ("Native Executable/Script", sbbs_home.XTRN_NATIVE, "No"),
                 ("Use Shell or New Context", sbbs_home.XTRN_SH, "No"),
                 ("Modify User Data", sbbs_home.MODUSERDAT, "No"),
                 ("Use Real Names", sbbs_home.REALNAME, "No"))
        for item, bit, default in flags:
            value = next((v for k, v in t.items() if k.split("/")[0] == item.split("/")[0]), default)
            if docs_setup.yes(value):
                settings |= bit
        io = self.args.io or ("socket" if t.get("I/O Method", "").lower().startswith("socket")
                              else "standard")
        if io == "standard":
            settings |= sbbs_home.XTRN_STDIO
        translate = t.get("Translate Character Set", "Yes")
        if self.args.untranslated or not docs_setup.yes(translate):
            settings |= sbbs_home.XTRN_BIN
        if self.args.real_names:
            settings |= sbbs_home.REALNAME
        if self.args.single_user:
            settings &= ~sbbs_home.MULTIUSER
        if self.args.no_shell:
            settings &= ~sbbs_home.XTRN_SH
        if "start-up" in t.get("Place Drop File In", "").lower():
            settings |= sbbs_home.STARTUPDIR
        drop = self.args.drop
        if drop is None:
            kind = t.get("BBS Drop File Type", "")
            if "52" in kind or "extended" in kind:
                drop = "gap52"
            elif "31" in kind or "original" in kind:
                drop = "gap31"
            elif "DOOR32" in kind:
                drop = "door32"
            else:
                raise SystemExit(f"the docs' drop file type {kind!r} is none of SCFG's: give --drop")
        self.drop = drop
        cmd = self.args.command or t["Command Line"]
        return sub(cmd), sub(t["Start-up Directory"]), settings, sbbs_home.DROP_TYPES[drop]

    def new_door_dir(self):
        """The door's folder, made as the docs say: `vtvrcfg init` and the
        display files. Returns a runner of vtvrcfg there."""
        d = self.vtvr_dir
        os.makedirs(d)
        cfg = os.path.join(os.path.dirname(self.door), "vtvrcfg")
        run = lambda *a: subprocess.run([cfg, *a], cwd=d, check=True, stdout=subprocess.DEVNULL)
        run("init")
        shutil.copytree(os.path.join(self.args.sample, "display"), os.path.join(d, "display"))
        return run

    def _door_dir(self):
        d = self.vtvr_dir
        run = self.new_door_dir()
        # docs/installing.md step 3, and bbs-packages.md: HostWorkDir an
        # existing directory (the VTVR directory).
        run("set", "BbsName=Proof Board", "SysopName=Pat Sysop", "BbsCity=Riverton",
            f"HostWorkDir={d}/", "ProgramDir=display/", "LocalAreaCode=200", "DialCommand=ATDT")
        if self.drop == "door32":
            # bbs-packages.md: DOOR32.SYS carries no phone number or password.
            run("set", "UseAccessCode=yes", "AllowPhoneChange=yes")
        os.makedirs(self.pty_dir)
        self.dial_device = os.path.join(self.pty_dir, "door-modem")
        # The common VTVR.INI block of the docs, with this run's DialDevice; its
        # [Node1] section copied for node 2 as the docs say.
        common = docs_setup.common_ini(self.docs).replace("/dev/ttyACM0", self.dial_device)
        common = common.replace("/srv/vtvr", d)
        sections = {}
        for m in re.finditer(r"(?ms)^\[([^\]]+)\]\n(.*?)(?=^\[|\Z)", common):
            sections[m.group(1)] = [l for l in m.group(2).split("\n")
                                    if l.strip() and not l.lstrip().startswith(";")]
        sections["Node2"] = list(sections["Node1"])
        ini = os.path.join(d, "VTVR.INI")
        text = open(ini, encoding="latin-1").read()
        for name, keys in sections.items():
            if name.startswith("Node"):  # the docs' node section replaces the sample's
                text = re.sub(r"(?ms)^\[" + re.escape(name) + r"\]\n.*?(?=^\[|\Z)", "", text)
            if name == "Host" and self.drop == "door32":
                keys = keys + ["AskPassword=no"]
            block = "\n".join(keys) + "\n"
            m = re.search(r"(?m)^\[" + re.escape(name) + r"\]\n", text)
            if m:
                text = text[:m.end()] + block + text[m.end():]
            else:
                text = text.rstrip("\n") + f"\n\n[{name}]\n" + block
        # The caller's exchange is a local one on this board (the sample's
        # [LocalExchanges] holds the demo board's).
        m = re.search(r"(?m)^\[LocalExchanges\]\n", text)
        text = text[:m.end()] + "234\n" + text[m.end():] if m else text + "\n[LocalExchanges]\n234\n"
        open(ini, "w", encoding="latin-1").write(text)
        wrapper = open(self.args.wrapper).read() if self.args.wrapper else docs_setup.wrapper(self.docs)
        path = os.path.join(d, "run-door")
        open(path, "w").write(wrapper.replace("/srv/vtvr", d).replace("/usr/bin/vtvr", self.door))
        os.chmod(path, 0o755)

    # -- processes ----------------------------------------------------------------
    def _spawn(self, name, argv, **kw):
        log = open(os.path.join(self.work, name + ".log"), "ab")
        p = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             start_new_session=True, **kw)
        self.procs.append((name, p))
        return p

    def start_modems(self):
        """Two emulated modems: A is the door's dial-out modem (DialDevice), B
        the caller's own. A's phone book turns the caller's number into B's
        loopback port. Each emulator's serial side is its ip232 port, made a
        pseudo-terminal by ip232_pty.py (emulators refuse a pseudo-terminal
        as a serial device: it has no modem-status ioctl)."""
        self.tcp_b = free_port("127.0.0.1")
        self.refused = free_port("127.0.0.1")  # nothing listens there
        self.silent = socket.socket()
        self.silent.bind(("127.0.0.1", 0))
        self.silent.listen(0)  # never accepted: once its queue is full, a
        self._silent_fill = []  # connect waits for the SYN retries
        for _ in range(4):
            c = socket.socket()
            c.setblocking(False)
            c.connect_ex(self.silent.getsockname())
            self._silent_fill.append(c)
        far = {"modem": self.tcp_b, "refused": self.refused, "silent": self.silent.getsockname()[1]}
        book = []
        for c in CALLERS.values():
            digits = c["phone"][4:]
            for n in (digits, digits.replace("-", ""), "T" + digits, "P" + digits):
                book += ["-n", f"{n}=127.0.0.1:{far[c['far']]}"]
        self.book = book
        self._modem("tcpser-a", "door-modem", free_port("127.0.0.1"), book)
        self._modem("tcpser-b", "caller-modem", self.tcp_b, [])
        for _ in range(50):
            if all(os.path.exists(os.path.join(self.pty_dir, l)) for l in ("door-modem", "caller-modem")):
                break
            time.sleep(0.1)
        time.sleep(0.5)

    def _modem(self, name, link, listen, extra):
        em = self.args.emulator
        bridge = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ip232_pty.py")
        v = free_port("127.0.0.1")
        self._spawn(name, [em, "-v", f"127.0.0.1:{v}", "-s", "38400", "-l", "4",
                           "-p", f"127.0.0.1:{listen}", *extra])
        time.sleep(0.3)
        self._spawn("pty-" + link, [sys.executable, bridge, os.path.join(self.pty_dir, link), str(v)])

    def restart_door_modem(self):
        """A new dial-out modem: after a dial to the silent number the emulator
        stays in connect() until the kernel gives up (about two minutes), deaf
        to the next run's commands."""
        for name in ("pty-door-modem", "tcpser-a"):
            for n, p in self.procs:
                if n == name and p.poll() is None:
                    os.killpg(p.pid, signal.SIGTERM)
                    p.wait(10)
        self.procs = [(n, p) for n, p in self.procs if n not in ("pty-door-modem", "tcpser-a")]
        self._modem("tcpser-a", "door-modem", free_port("127.0.0.1"), self.book)
        time.sleep(0.5)

    def start_bbs(self):
        env = dict(os.environ, SBBSCTRL=self.home.ctrl)
        argv = [os.path.join(self.home.exec, "sbbs"), "nd", "ne", "t!"]
        if not self.home.has_js():
            argv.append("nj")
        if self.args.strace:
            argv = ["strace", "-f", "-tt", "-e", "trace=execve,kill,exit_group", "-e", "signal=all",
                    "-o", os.path.join(self.work, "strace.log"), *argv]
        self.bbs = self._spawn("sbbs", argv, cwd=self.home.root, env=env)
        end = time.monotonic() + 30
        while time.monotonic() < end:
            try:
                socket.create_connection((self.ip, self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.3)
        raise RuntimeError("the terminal server did not listen: see sbbs.log")

    def stop(self):
        for name, p in reversed(self.procs):
            if p.poll() is None:
                if name == "sbbs" and self.args.strace:
                    # strace ends (and writes out its log) when sbbs does.
                    try:
                        kids = open(f"/proc/{p.pid}/task/{p.pid}/children").read().split()
                        for k in kids:
                            os.kill(int(k), signal.SIGTERM)
                        p.wait(20)
                        continue
                    except (OSError, subprocess.TimeoutExpired):
                        pass
                os.killpg(p.pid, signal.SIGTERM)
        for name, p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
        self.procs = []

    def reset_caller(self):
        """Each run starts from the same state: the caller at level 10 and no
        earlier validation of their number in the door's files."""
        for c in CALLERS.values():
            self.home.set_user_level(c["alias"], START_LEVEL)
        for f in os.listdir(self.vtvr_dir):
            if f.upper() in ("VTVR.VAL", "VTVR.IDX", "VTVR.NVL", "VTVR.USE"):
                os.remove(os.path.join(self.vtvr_dir, f))


# -- the caller ---------------------------------------------------------------------

class Run:
    def __init__(self, rig, name, caller):
        self.rig, self.name, self.caller = rig, name, caller
        self.t0 = time.monotonic()
        self.wall0 = time.time()
        self.events = []
        self.tel = None
        self.modem = None

    def mark(self, what):
        self.events.append((round(time.monotonic() - self.t0, 2), what))

    def log_in(self):
        self.tel = tc.TelnetCaller(self.rig.ip, self.rig.port, self.t0)
        self.tel.expect("NN: ", 30)
        self.tel.send(self.caller["alias"] + "\r")
        self.tel.expect("PW: ", 10)
        self.tel.send(self.caller["password"] + "\r")
        while self.tel.expect(["VTRUN> ", "[Hit a key]", "(Y/n)? ", "(y/N)? "], 30) != 0:
            self.tel.send("\r")
        self.mark("at the BBS shell")

    def open_door(self):
        self.tel.send("V")
        self.mark("chose the door")
        self.tel.expect("Main Menu -", 30)
        self.mark("door main menu")
        self.procs_seen = [(pid, cmd, signal_state(pid)) for pid, cmd in door_pids(self.rig.door)]

    def answer_modem(self):
        self.modem = tc.ModemLine(os.path.join(self.rig.pty_dir, "caller-modem"), self.t0)
        self.modem.command("ATZ")

    def wait_door_gone(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if not door_pids(self.rig.door):
                return True
            time.sleep(0.1)
        return False


def begin_callback(run):
    """From the log-in to the call-back's start: the caller opens the door,
    picks a terminal program, confirms the number and presses Enter at
    "Abort call-back"."""
    run.log_in()
    run.open_door()
    run.tel.send("c")
    for _ in range(12):
        i = run.tel.expect(["Selection ", "(y/N) ", "(Y/n) ", "number of your modem:",
                            "Abort call-back", "Main Menu -", "terminal program are you using? "], 30)
        if i == 0:
            run.tel.send("l")
        elif i == 6:
            run.tel.send("Telnet\r")
        elif i in (1, 2):
            # "Is <number> the number of your modem?": yes only when it is.
            asked = run.tel.log.plain(max(0, run.tel.pos - 200))
            question = asked.rsplit("\n", 1)[-1]
            digits = run.caller["phone"][4:]
            run.tel.send("y" if "number of your modem" not in question or digits in question else "n")
        elif i == 3:
            run.tel.send(run.caller["phone"].replace("-", "") + "\r")
        elif i == 4:
            run.tel.send("\r")
            run.mark("call-back started")
            return
        else:
            run.tel.send("c")
    raise tc.Timeout("the door's main menu came back again and again: no call-back began")


def scenario_validate_callback(rig, run):
    """From the log-in to the door's end: the caller is called back, answers
    and logs in on the modem."""
    run.answer_modem()
    begin_callback(run)
    run.modem.expect("RING", 60)
    run.mark("caller's modem rings")
    run.modem.send("ATA\r")
    run.modem.expect("CONNECT", 30)
    run.mark("modems connected")
    names = ["name:", "on this BBS:"]
    run.modem.expect(names, 30)
    # The caller types what the prompt asks for: their real name for "Your
    # full name:", the name they log on with otherwise; when that is
    # refused, the other one.
    asked = run.modem.log.plain(max(0, run.modem.pos - 60))
    first, second = ("real", "alias") if "full name" in asked else ("alias", "real")
    run.modem.send(run.caller[first] + "\r")
    i = run.modem.expect(["Password: ", "ccess code", *names], 30)
    if i >= 2:
        run.mark(f"the {'real name' if first == 'real' else 'log-on name'} was refused at the re-login")
        run.modem.send(run.caller[second] + "\r")
        i = run.modem.expect(["Password: ", "ccess code"], 30)
    if i == 0:
        run.modem.send(run.caller["password"] + "\r")
    else:  # the access code the door showed on the BBS line
        m = re.search(r"access code is (\S+)", run.tel.log.plain())
        run.modem.send((m.group(1) if m else "") + "\r")
    run.tel.expect(["is verified", "not verified"], 90)
    run.mark("door's verdict on telnet")
    try:  # the door hangs its modem up: the caller's modem loses the carrier
        run.modem.expect("NO CARRIER", 20)
        run.mark("caller's modem: NO CARRIER")
    except tc.Timeout:
        run.mark("caller's modem still connected 20 s after the verdict")
    gone = run.wait_door_gone(60)
    run.mark("door ended" if gone else "door still running after 60 s")


def scenario_validate(rig, run):
    scenario_validate_callback(rig, run)
    i = run.tel.expect(["VTRUN> ", "[Hit a key]"], 30)
    if i == 1:
        run.tel.send("\r")
        run.tel.expect("VTRUN> ", 30)
    run.mark("back at the BBS shell")
    run.tel.send("Q")


def scenario_hangup_menu(rig, run):
    run.log_in()
    run.open_door()
    time.sleep(1)
    run.tel.hang_up()
    run.mark("caller hung up at the door's main menu")
    gone = run.wait_door_gone(30)
    run.mark("door ended" if gone else "door still running 30 s after the hang-up")


def scenario_hangup_callback(rig, run, when):
    """The caller hangs up telnet during the call-back:
    ringing  - the door's modem is through (tcpser: CONNECT once the TCP call
               is up) and the caller's modem rings, unanswered;
    between  - attempt 1 failed at once (NO CARRIER), 1 s later;
    dialling - while the door's modem still waits for the call to go through."""
    if when == "ringing":
        run.answer_modem()
    begin_callback(run)
    if when == "ringing":
        run.modem.expect("RING", 60)
        run.mark("caller's modem rings (not answered)")
    elif when == "between":
        # The session's trace is VTVR.<node> until the door closes (docs/files.md).
        end = time.monotonic() + 60
        while time.monotonic() < end:
            traces = [f for f in os.listdir(rig.vtvr_dir) if re.fullmatch(r"VTVR\.\d+", f)]
            if any("Attempt 1 - " in open(os.path.join(rig.vtvr_dir, f), errors="replace").read()
                   for f in traces):
                break
            time.sleep(0.1)
        else:
            raise tc.Timeout("no 'Attempt 1 - ' in the trace in 60 s")
        run.mark("attempt 1 ended (the trace)")
        time.sleep(1)
    else:
        wait_for_file_text(os.path.join(rig.work, "tcpser-a.log"), "Connecting line", 60,
                           after=run.wall0)
        time.sleep(2)
        run.mark("the door's modem is dialling")
    run.tel.hang_up()
    run.mark("caller hung up")
    gone = run.wait_door_gone(40)
    run.mark("door ended" if gone else "door still running 40 s after the hang-up")


def wait_for_file_text(path, text, timeout, after=None):
    """Waits for text to appear in a log file (lines after a wall-clock time,
    for the emulator's log, whose lines begin with it)."""
    end = time.monotonic() + timeout
    start = os.path.getsize(path) if os.path.exists(path) and after is None else 0
    while time.monotonic() < end:
        if os.path.exists(path):
            data = open(path, errors="replace").read()[start:]
            for line in data.splitlines():
                if text in line:
                    if after is None:
                        return
                    m = re.match(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)", line)
                    if m and time.mktime(time.strptime(m.group(1), "%Y-%m-%d %H:%M:%S")) >= after - 1:
                        return
        time.sleep(0.1)
    raise tc.Timeout(f"no {text!r} in {path} in {timeout} s")


SCENARIOS = {  # name: (caller, scenario)
    "validate": ("Ada", scenario_validate),
    "hangup-menu": ("Ada", scenario_hangup_menu),
    "hangup-ringing": ("Ada", lambda rig, run: scenario_hangup_callback(rig, run, "ringing")),
    "hangup-between": ("Bea", lambda rig, run: scenario_hangup_callback(rig, run, "between")),
    "hangup-dialling": ("Cy", lambda rig, run: scenario_hangup_callback(rig, run, "dialling")),
}


def session_log(rig):
    """This run's lines of VTVR.LOG: from its last "attempting validation"."""
    path = os.path.join(rig.vtvr_dir, "VTVR.LOG")
    if not os.path.exists(path):
        return []
    lines = open(path, encoding="latin-1").read().splitlines()
    starts = [i for i, l in enumerate(lines) if "attempting validation" in l]
    return lines[starts[-1]:] if starts else []


def verdict(rig, run, name, error):
    """A validation passes when the level reached Synchronet (10 -> 20) and
    nothing of the door is left; a hang-up when the level stayed, the door
    was gone within 3 s of the hang-up (Synchronet notices it within about
    a second and signals; the door has 2 s), and nothing is left."""
    level = rig.home.user_level(run.caller["alias"])
    left = door_pids(rig.door)
    ok = error is None and not left
    t = dict((w, at) for at, w in run.events)
    hung = next((at for at, w in run.events if w.startswith("caller hung up")), None)
    ended = t.get("door ended")
    gone_after = round(ended - hung, 2) if hung is not None and ended is not None else None
    log = session_log(rig)
    dials = sum("Dialing:" in l for l in log)
    late_dials = 0
    if hung is not None:
        day = time.strftime("%Y-%m-%d ", time.localtime(run.wall0))
        for l in log:
            m = re.search(r"Dialing: .* at (\d\d:\d\d:\d\d)", l)
            if m and time.mktime(time.strptime(day + m.group(1), "%Y-%m-%d %H:%M:%S")) > run.wall0 + hung:
                late_dials += 1
    if name == "validate":
        ok = ok and level == VALIDATED_LEVEL
    else:
        ok = (ok and level == START_LEVEL and gone_after is not None and gone_after <= 3.0
              and late_dials == 0)
    return dict(scenario=name, ok=ok, error=str(error) if error else None, level=level,
                left_running=left, events=run.events, procs=getattr(run, "procs_seen", None),
                gone_after_hangup=gone_after, dials=dials, dials_after_hangup=late_dials, log=log)


def strace_story(rig, run, names):
    """What strace saw of the door's processes during the run: the signals
    each received and how each ended, in seconds since the run began."""
    path = os.path.join(rig.work, "strace.log")
    if not names or not os.path.exists(path):
        return []
    day = time.strftime("%Y-%m-%d ", time.localtime(run.wall0))
    out = []
    for line in open(path, errors="replace"):
        m = re.match(r"(\d+)\s+(\d\d:\d\d:\d\d\.\d+) (.*)", line)
        if not m or int(m.group(1)) not in names:
            continue
        what = m.group(3)
        if not (what.startswith("---") or what.startswith("+++") or "kill(" in what):
            continue
        t = time.mktime(time.strptime(day + m.group(2).split(".")[0], "%Y-%m-%d %H:%M:%S"))
        t += float("0." + m.group(2).split(".")[1]) - run.wall0
        if t < -1:
            continue
        what = re.sub(r"\{si_signo=\w+, (si_code=\w+), (si_pid=\d+).*\}", r"\1 \2", what)
        out.append((round(t, 2), f"[{names[int(m.group(1))]}] {what}"))
    return out


def one_run(rig, name, number):
    rig.reset_caller()
    # A rig for another package brings its own caller's side and scenarios.
    caller, scenario = getattr(rig, "scenarios", SCENARIOS)[name]
    run = getattr(rig, "Run", Run)(rig, name, getattr(rig, "callers", CALLERS)[caller])
    error = None
    try:
        scenario(rig, run)
    except Exception as e:  # a failed expectation is a failed run
        error = e
    finally:
        if run.modem:
            run.modem.close()
        if run.tel and not run.tel.closed:
            run.tel.hang_up()
        base = os.path.join(rig.work, f"{name}-{number}")
        open(base + ".telnet.txt", "w").write(run.tel.log.plain() if run.tel else "")
        open(base + ".telnet.raw", "wb").write(bytes(run.tel.wire) if run.tel else b"")
        open(base + ".modem.txt", "w").write(run.modem.log.plain() if run.modem else "")
    # The node needs a moment to take the next call.
    wait = time.monotonic() + 20
    while door_pids(rig.door) and time.monotonic() < wait:
        time.sleep(0.2)
    r = verdict(rig, run, name, error)
    r["run"] = number
    for pid, _ in r["left_running"]:
        os.kill(pid, signal.SIGKILL)  # so that the next run starts clean
    if name == "hangup-dialling":
        rig.restart_door_modem()
    time.sleep(0.5)
    names = {p: ("vtvr" if cmd.split()[0] == rig.door else "run-door") for p, cmd, _ in (r["procs"] or [])}
    r["strace"] = strace_story(rig, run, names)
    tag = "PASS" if r["ok"] else "FAIL"
    exits = [w.replace("+++ ", "").replace(" +++", "") for _, w in r["strace"] if "+++" in w]
    print(f"{tag} {name} #{number}: level {r['level']}, dials {r['dials']}"
          f" ({r['dials_after_hangup']} after the hang-up), exits {exits}, "
          + (f"gone {r['gone_after_hangup']} s after the hang-up, " if r["gone_after_hangup"] is not None else "")
          + "events: "
          + "; ".join(f"{t:.1f}s {w}" for t, w in sorted(r["events"] + r["strace"]))
          + (f"; ERROR {r['error']}" if r["error"] else "")
          + (f"; LEFT RUNNING {r['left_running']}" if r["left_running"] else ""),
          flush=True)
    return r


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--sbbs", required=True, help="an installed Synchronet directory")
    ap.add_argument("--wrapper", help="a run-door to use instead of the documented one")
    ap.add_argument("--docs", required=True, help="docs/bbs-packages.md, whose set-up is used")
    ap.add_argument("--drop", choices=sorted(sbbs_home.DROP_TYPES), help="instead of the docs' type")
    ap.add_argument("--io", choices=("standard", "socket"), help="instead of the docs' I/O Method")
    ap.add_argument("--single-user", action="store_true", help="Multiple Concurrent Users: No")
    ap.add_argument("--untranslated", action="store_true", help="Translate Character Set: No")
    ap.add_argument("--real-names", action="store_true", help="Use Real Names: Yes")
    ap.add_argument("--no-shell", action="store_true", help="Use Shell or New Context: No")
    ap.add_argument("--command", help="instead of the docs' Command Line (/srv/vtvr stands for the door's directory)")
    ap.add_argument("--ip", default="127.0.0.77")
    add_common_arguments(ap, "validate:12")
    args = ap.parse_args()
    rig = Rig(args)

    def set_up():
        rig.build()
        print(f"the docs' entry: {rig.doc_table}; drop file type {rig.drop}", flush=True)
        rig.start_modems()
        rig.start_bbs()

    return run_scenarios(rig, args.runs, set_up)


def add_common_arguments(ap, validations):
    """The options every package's runs take."""
    ap.add_argument("--emulator", required=True, help="the Hayes modem emulator (tcpser)")
    ap.add_argument("--door", required=True, help="the door binary (vtvrcfg beside it)")
    ap.add_argument("--sample", required=True, help="the door's sample/ directory")
    ap.add_argument("--work")
    ap.add_argument("--strace", action="store_true")
    ap.add_argument("--runs", default=validations + ",hangup-menu:4,hangup-ringing:4,hangup-between:4,"
                                                    "hangup-dialling:4")


def run_scenarios(rig, runs, set_up):
    """Sets the rig up, plays each scenario of RUNS ("name:count,..."), and
    takes everything down again; prints the verdicts, keeps them in
    results.json and returns the exit code."""
    # A stopped run still takes down what it started (the finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(3))
    print(f"work directory: {rig.work}")
    results = []
    try:
        set_up()
        for item in runs.split(","):
            name, _, count = item.partition(":")
            for k in range(int(count or 1)):
                results.append(one_run(rig, name, k + 1))
                time.sleep(2)
    finally:
        rig.stop()
        json.dump(results, open(os.path.join(rig.work, "results.json"), "w"), indent=1)
    passed = sum(r["ok"] for r in results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
