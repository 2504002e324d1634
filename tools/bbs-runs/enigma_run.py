#!/usr/bin/env python3
"""Proof runs of the door under a real ENiGMA½ board.

Given an ENiGMA½ that is already installed (its directory, with its node
modules), a Hayes modem emulator binary with tcpser's command line, and the
built door, this sets up a scratch board with the door as
docs/bbs-packages.md says, and runs scripted callers against it:

  validate          the caller asks for the call-back on the BBS, their own
                    modem answers it, they log in there and are validated
  hangup-menu       the caller hangs up telnet at the door's main menu
  hangup-dial       the caller hangs up telnet while the door dials them
  hangup-callback   the caller hangs up telnet when their modem rings
  quit              the caller leaves the door at its main menu (Q, Y)

in one of four set-ups (--setup): the wrapper the docs once gave, with io:
stdio (`wrapper-stdio`) or io: socket (`wrapper-socket`), or the door
started directly, no wrapper, with io: stdio (`direct`, the documented
set-up) or io: socket (`direct-socket`). --docs literal keeps the
settings the docs give word for word; --docs fixed adds what an ENiGMA½
board needs (the levels it writes). Each run prints a verdict line; -v
prints the transcript.

Everything listens on loopback; run as root, the runs also go into a network
namespace of their own (unshare -n) that has nothing but loopback.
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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_caller  # noqa: E402

HOST = "127.0.0.1"
USER, REAL, PASSWORD = "ada", "Ada Caller", "secret99"
# The re-login's name prompt: "Your full name:" before the door asked for
# the name the caller logs on to the BBS with.
NAME_PROMPT = r"Your full name:|Your user name on this BBS:"
MODEM_NUMBER = "2002345678"  # area 200, exchange 234: local in the sample VTVR.INI
DIALLED = ["234-5678", "2345678", "200-234-5678", "2002345678", "1-200-234-5678"]


def free_port() -> int:
    s = socket.socket()
    s.bind((HOST, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port: int, seconds: float) -> bool:
    """Waits until something listens on the port (without connecting: a
    connection would be a caller to the board)."""
    end = time.monotonic() + seconds
    want = f":{port:04X} "
    while time.monotonic() < end:
        with open("/proc/net/tcp") as f:
            if any(want in line and line.split()[3] == "0A" for line in f):
                return True
        time.sleep(0.2)
    return False


class Board:
    """A scratch ENiGMA½ board, its VTVR folder and the two modems."""

    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.enigma = os.path.abspath(args.enigma)
        self.board = os.path.join(self.work, "board")
        # HostWorkDir holds 20 characters: the VTVR folder has a short path.
        self.vtvr_dir = os.path.abspath(args.vtvr_dir)
        self.telnet_port = free_port()
        self.modem1_port = free_port()
        self.modem2_port = free_port()
        self.procs = []

    # --- the board ---------------------------------------------------------

    def make(self):
        for d in (self.work, self.vtvr_dir):
            if os.path.exists(d):
                shutil.rmtree(d)
        cfg = os.path.join(self.board, "config")
        menus = os.path.join(cfg, "menus")
        os.makedirs(menus)
        for d in ("logs", "db", "drop", "mods"):
            os.makedirs(os.path.join(self.board, d))
        # The menus as `oputil.js config new` makes them: the templates,
        # named <board>-*.hjson, the main file including the others.
        templates = os.path.join(self.enigma, "misc", "menu_templates")
        includes = []
        for name in sorted(os.listdir(templates)):
            if not name.endswith(".in.hjson") or name == "main.in.hjson":
                continue
            out = "proof-" + name.replace(".in", "")
            includes.append(out)
            shutil.copy(os.path.join(templates, name), os.path.join(menus, out))
        with open(os.path.join(templates, "main.in.hjson")) as f:
            main = f.read().replace("%INCLUDE_FILES%", "\n\t\t".join(includes))
        with open(os.path.join(menus, "proof-main.hjson"), "w") as f:
            f.write(main)
        self.add_door_menu(os.path.join(menus, "proof-doors.hjson"))
        config = {
            "general": {"boardName": "Proof Board",
                        "menuFile": os.path.join(menus, "proof-main.hjson")},
            "theme": {"default": "luciano_blocktronics", "preLogin": "luciano_blocktronics"},
            "paths": {"logs": os.path.join(self.board, "logs") + "/",
                      "db": os.path.join(self.board, "db") + "/",
                      "modsDb": os.path.join(self.board, "db", "mods") + "/",
                      "dropFiles": os.path.join(self.board, "drop") + "/"},
            "loginServers": {"telnet": {"port": self.telnet_port, "address": HOST},
                             "ssh": {"enabled": False},
                             "webSocket": {"ws": {"enabled": False}, "wss": {"enabled": False}}},
            "contentServers": {"web": {"http": {"enabled": False}, "https": {"enabled": False}},
                               "gopher": {"enabled": False}},
            "logging": {"rotatingFile": {"level": "debug"}},
        }
        with open(os.path.join(cfg, "config.hjson"), "w") as f:
            json.dump(config, f, indent=2)
        out = subprocess.run(
            ["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "enigma_users.js"),
             self.enigma, "--config", cfg + "/",
             "sysop:Sam Sysop:sysop123pass", f"{USER}:{REAL}:{PASSWORD}"],
            cwd=self.enigma, capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise SystemExit("users: " + out.stdout + out.stderr)
        self.make_vtvr()

    def door_config(self) -> str:
        """The menu entry of docs/bbs-packages.md, paths made this board's."""
        setup = self.args.setup
        run_door = os.path.join(self.vtvr_dir, "run-door")
        if setup == "direct":
            lines = [f"cmd: {os.path.abspath(self.args.vtvr)}",
                     'args: [ "-D", "{dropFilePath}" ]',
                     f"cwd: {self.vtvr_dir}", "io: stdio"]
        elif setup == "direct-socket":
            lines = [f"cmd: {os.path.abspath(self.args.vtvr)}",
                     'args: [ "-TCP", "{srvPort}", "-D", "{dropFilePath}" ]',
                     f"cwd: {self.vtvr_dir}", "io: socket"]
        elif setup == "wrapper-socket":
            lines = [f"cmd: {run_door}",
                     'args: [ "{dropFilePath}", "-TCP", "{srvPort}" ]', "io: socket"]
        else:
            lines = [f"cmd: {run_door}", 'args: [ "{dropFilePath}" ]', "io: stdio"]
        body = "\n".join("                " + l for l in
                         ["name: VTVR", "dropFileType: DOOR32"] + lines)
        return ("        vtvr: {\n            desc: VTVR call-back\n            module: abracadabra\n"
                "            config: {\n" + body + "\n            }\n        }\n\n")

    def add_door_menu(self, path: str):
        with open(path) as f:
            text = f.read()
        # The doors menu's command list gets the entry, the menus the door.
        submit = "submit: ["
        at = text.index(submit, text.index("doorsMainMenu")) + len(submit)
        text = (text[:at] + '\n                {\n                    value: { command: "VTVR" }\n'
                '                    action: @menu:vtvr\n                }' + text[at:])
        at = text.index("doorAbracadabraExample: {")
        at = text.rindex("\n", 0, at) + 1
        text = text[:at] + self.door_config() + text[at:]
        with open(path, "w") as f:
            f.write(text)

    def make_vtvr(self):
        a = self.args
        os.makedirs(self.vtvr_dir)
        vtvrcfg = os.path.abspath(a.vtvrcfg)
        subprocess.run([vtvrcfg, "init"], cwd=self.vtvr_dir, check=True, capture_output=True)
        shutil.copytree(os.path.join(a.sample, "display"), os.path.join(self.vtvr_dir, "display"))
        settings = ["BbsName=Proof Board", "SysopName=Sam Sysop", "BbsCity=Riverton",
                    f"HostWorkDir={self.vtvr_dir}/", "ProgramDir=display/", "LocalAreaCode=200",
                    "DialCommand=ATDT", "UseAccessCode=yes", "AllowPhoneChange=yes"]
        if a.docs == "fixed":
            # ENiGMA½ writes level 30 for every member, 100 for its sysops.
            settings += ["MinSecurity=30", "MaxSecurity=30", "ValidatedSecurity=31", "MinLdSecurity=30"]
        out = subprocess.run([vtvrcfg, "set"] + settings, cwd=self.vtvr_dir, capture_output=True, text=True)
        if out.returncode != 0:
            raise SystemExit("vtvrcfg: " + out.stdout + out.stderr)
        self.link = bbs_caller.PtyLink()  # DialDevice <-> the dial-out modem emulator
        self.caller_modem = bbs_caller.ModemTerminal()
        with open(os.path.join(self.vtvr_dir, "VTVR.INI"), encoding="cp437") as f:
            ini = f.read()
        node = (f"[Node1]\r\n{self.args.node_key}\r\n"
                f"DialDevice={self.link.a_path}\r\nInitString=ATZ^MAT&C1&D2\r\n")
        ini = re.sub(r"\[Node1\]\r?\n", node, ini, count=1)
        oputil = os.path.join(self.enigma, "oputil.js")
        host = ("[Host]\r\nUserFile=none\r\nResultExitCodes=yes\r\nAskPassword=no\r\n"
                f"ValidatedCommand={oputil} --config {self.board}/config/ user group -- %N +validated\r\n")
        ini = re.sub(r"\[Host\]\r?\n", host, ini, count=1)
        with open(os.path.join(self.vtvr_dir, "VTVR.INI"), "w", encoding="cp437") as f:
            f.write(ini)
        # The documented wrapper, paths made this board's.
        with open(os.path.join(self.vtvr_dir, "run-door"), "w") as f:
            f.write("#!/bin/sh\n# run-door DROPFILE [-TCP PORT]\n"
                    f"cd {self.vtvr_dir} || exit 1\n"
                    'drop=$1; shift\n'
                    f'{os.path.abspath(a.vtvr)} "$@" -D "$drop"\n'
                    "code=$?\ncase $code in\n"
                    "  200|201) : ;;   # validated: raise the level here if the BBS has no other way\n"
                    "esac\nexit 0\n")
        os.chmod(os.path.join(self.vtvr_dir, "run-door"), 0o755)

    # --- the programs ------------------------------------------------------

    def start(self):
        modem = os.path.abspath(self.args.modem)
        logs = os.path.join(self.work, "modems")
        os.makedirs(logs, exist_ok=True)
        book = []
        for n in DIALLED:
            book += ["-n", f"{n}=127.0.0.1:{self.modem2_port}"]
        self.spawn([modem, "-d", self.link.b_path, "-s", "38400", "-p", f"{HOST}:{self.modem1_port}",
                    "-l", "4", "-L", os.path.join(logs, "dialout.log")] + book)
        self.spawn([modem, "-d", self.caller_modem.path, "-s", "38400",
                    "-p", f"{HOST}:{self.modem2_port}", "-l", "4",
                    "-L", os.path.join(logs, "caller.log")])
        self.enigma_log = open(os.path.join(self.work, "enigma.out"), "w")
        self.spawn(["node", "main.js", "--config", os.path.join(self.board, "config") + "/"],
                   cwd=self.enigma, out=self.enigma_log)
        if not wait_port(self.telnet_port, 60):
            raise SystemExit("ENiGMA½ did not start: see " + self.enigma_log.name)

    def spawn(self, argv, cwd=None, out=None):
        p = subprocess.Popen(argv, cwd=cwd, stdout=out or subprocess.DEVNULL,
                             stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(p)
        return p

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)

    def log_path(self) -> str:
        return os.path.join(self.board, "logs", "enigma-bbs.log")

    def log_records(self):
        try:
            with open(self.log_path()) as f:
                lines = f.readlines()
        except OSError:
            return []
        out = []
        for line in lines:
            try:
                out.append(json.loads(line))
            except ValueError:
                pass
        return out

    def door_processes(self):
        """Processes of the door binary (or its wrapper) still running."""
        found = []
        vtvr = os.path.realpath(self.args.vtvr)
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                exe = os.path.realpath(f"/proc/{pid}/exe")
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            mine = self.vtvr_dir in cmd or self.work in cmd
            try:
                mine = mine or os.path.realpath(f"/proc/{pid}/cwd") == self.vtvr_dir
            except OSError:
                pass
            if mine and (exe == vtvr or "run-door" in cmd):
                found.append(f"{pid} {cmd.strip()}")
        return found

    def level(self) -> str:
        out = subprocess.run(["node", "oputil.js", "--config", os.path.join(self.board, "config") + "/",
                              "user", "info", USER], cwd=self.enigma, capture_output=True, text=True,
                             timeout=60)
        m = re.search(r"Groups\s*:\s*(.*)", out.stdout)
        return m.group(1).strip() if m else "?"


class Run:
    def __init__(self, board: Board, scenario: str, index: int):
        self.b = board
        self.scenario = scenario
        self.index = index
        self.notes = []
        self.marks = {}

    def menu_changes(self, since: int):
        recs = self.b.log_records()[since:]
        return [r.get("menuName") for r in recs if r.get("msg") == "Goto menu module"]

    def wait_menu(self, name: str, seconds: float, poke=None):
        """Waits until the board goes to menu `name`; `poke` is sent every
        1.5 s meanwhile (the log-on sequence's pauses want a key)."""
        end = time.monotonic() + seconds
        last_poke = time.monotonic()
        while time.monotonic() < end:
            if name in self.menu_changes(self.log_start):
                self.log_start = len(self.b.log_records())
                return
            if poke and time.monotonic() - last_poke > 1.5:
                self.tel.send(poke)
                last_poke = time.monotonic()
            time.sleep(0.1)
        raise bbs_caller.Timeout(f"board never reached menu {name}")

    def door_exit(self, seconds: float):
        """The board's 'Door exited' record after the door started."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for r in self.b.log_records()[self.door_log_start:]:
                if r.get("msg") == "Door exited":
                    return r, time.monotonic()
            time.sleep(0.05)
        return None, time.monotonic()

    def execute(self):
        b = self.b
        self.log_start = len(b.log_records())
        self.tel = tel = bbs_caller.TelnetCaller(HOST, b.telnet_port)
        modem = b.caller_modem
        # Whatever an earlier run's call left on the caller's modem is not
        # this run's. A call whose caller left while it rang keeps ringing:
        # the emulator reads the line only once answered (tcpser bridge.c
        # ip_thread), so it rings on, every 4 s, up to ten times (run_bridge).
        modem.rx.quiet(5.0, 60)
        modem.rx.mark = len(modem.rx.raw)
        self.wait_menu("matrix", 30)
        time.sleep(0.5)
        tel.send("\r")  # "login" has the focus
        self.wait_menu("login", 15)
        time.sleep(0.5)
        tel.send(USER + "\r")
        time.sleep(0.3)
        tel.send(PASSWORD + "\r")
        self.wait_menu("mainMenu", 60, poke="\r")
        time.sleep(1.0)
        tel.send("D\r")
        self.wait_menu("doorsMainMenu", 15)
        time.sleep(1.0)
        tel.rx.mark = len(tel.rx.raw)
        self.door_log_start = len(b.log_records())
        tel.send("VTVR\r")
        self.t0 = t0 = time.monotonic()
        self.marks["door chosen"] = 0.0
        tel.rx.expect(r"Main Menu -", 30)
        self.marks["door's main menu"] = time.monotonic() - t0
        if self.scenario == "hangup-menu":
            return self.hang_up_after(t0, 1.0)
        if self.scenario == "quit":
            tel.send("q")
            tel.rx.expect(r"\(y/N\) ", 15)
            tel.send("y")
            return self.finish(t0, None)
        tel.send("c")
        # A RING of an earlier run's dial (a modem left dialling) is not this
        # run's call-back.
        modem.rx.mark = len(modem.rx.raw)
        code = self.ask_for_call_back(tel)
        self.marks["dialling"] = time.monotonic() - t0
        if self.scenario == "hangup-dial":
            # Gone while the modem dials, before the caller's modem rings.
            return self.hang_up_after(t0, 2.0)
        modem.rx.expect(r"RING", 60)
        self.marks["RING"] = time.monotonic() - t0
        if self.scenario == "hangup-callback":
            return self.hang_up_after(t0, 0.5)
        modem.send("ATA\r")
        modem.rx.expect(r"CONNECT", 60)
        self.marks["CONNECT"] = time.monotonic() - t0
        if self.b.args.type_ahead or self.b.args.name_at_connect:
            # A caller who starts on the name before the prompt is there: as
            # soon as the greeting asks for it, or at once after CONNECT.
            if not self.b.args.name_at_connect:
                modem.rx.expect(r"log in again", 60)
            modem.send(USER + "\r")
            modem.rx.expect(NAME_PROMPT, 60)
            self.marks["name prompt"] = time.monotonic() - t0
        else:
            modem.rx.expect(NAME_PROMPT, 60)
            self.marks["name prompt"] = time.monotonic() - t0
            # DOOR32.SYS line 7: the name the caller logs on with.
            modem.send(USER + "\r", self.b.args.per_key)
        try:
            modem.rx.expect(re.escape(USER), 10)
        except bbs_caller.Timeout:
            self.notes.append("NAME NOT ECHOED")
            raise
        modem.rx.expect(r"[Aa]ccess code[^\n]*[:.] ?", 30)
        modem.send(code + "\r", self.b.args.per_key)
        self.marks["access code sent"] = time.monotonic() - t0
        return self.finish(t0, None)

    def hang_up_after(self, t0, seconds: float):
        """The caller hangs up telnet `seconds` from now; the run ends when
        the door has."""
        time.sleep(seconds)
        self.tel.hang_up()
        return self.finish(t0, time.monotonic())

    def ask_for_call_back(self, tel) -> str:
        """Answers the door's questions on the own line up to the dial; the
        access code it showed."""
        end = time.monotonic() + 60
        while time.monotonic() < end:
            seen = tel.rx.expect(r"\(y/N\) |\(Y/n\) |number of your modem: |Abort call-back"
                                 r"|Selection |terminal program are you using\? |already validated|not qualif|refused|sorry", 60)
            if seen == "Abort call-back":
                m = re.search(r"Your access code is (\S+)", tel.rx.text())
                tel.send("\r")  # < ENTER > to continue: the dial begins
                return m.group(1).rstrip(".") if m else ""
            if seen == "number of your modem: ":
                tel.send(MODEM_NUMBER + "\r")
            elif seen == "Selection ":
                tel.send("O")  # the terminal program: Other
            elif seen.startswith("terminal program"):
                tel.send("Minicom\r")
            elif seen == "(y/N) ":
                tel.send("n")
            elif seen == "(Y/n) ":
                tel.send("y")
            else:
                self.notes.append("door said: " + seen)
                raise bbs_caller.Timeout("no call-back: " + seen)
        raise bbs_caller.Timeout("no call-back")

    def finish(self, t0, t_hang):
        rec, t_exit = self.door_exit(200)
        self.exit_record = rec
        self.marks["door exited"] = t_exit - t0
        if t_hang is not None:
            self.marks["after hang-up"] = t_exit - t_hang
        if self.scenario in ("validate", "quit") and rec is not None:
            # The caller is back on the board after the door: the door's last
            # line, then the doors menu on the caller's screen, and a key
            # typed there is answered (echoed at the menu's command prompt).
            try:
                self.log_start = self.door_log_start
                self.wait_menu("doorsMainMenu", 15)
                self.marks["back at the doors menu"] = time.monotonic() - t0
                start = self.tel.rx.mark
                self.tel.rx.expect(r"Exiting to BBS", 5)
                self.tel.rx.expect(r"Doors Menu", 10)
                self.after_door = bbs_caller.visible(bytes(self.tel.rx.raw[start:self.tel.rx.mark]))
                self.tel.rx.quiet(1.0, 5)
                self.tel.rx.mark = len(self.tel.rx.raw)
                self.tel.send("X")
                self.tel.rx.expect(r"X", 5)
                self.screen_after = True
            except bbs_caller.Timeout as e:
                self.screen_after = False
                self.notes.append(f"after the door: {e}")
        # The door's own process may outlive what ENiGMA½ started (a
        # wrapper); how long it stays is part of the verdict.
        gone_by = time.monotonic() + 30
        while self.b.door_processes() and time.monotonic() < gone_by:
            time.sleep(0.1)
        if t_hang is not None:
            self.marks["door process gone after hang-up"] = time.monotonic() - t_hang
        time.sleep(0.5)
        self.left_running = self.b.door_processes()
        if self.tel:
            self.tel.hang_up()
        return rec


def verdict(run: Run, error: str) -> (bool, str):
    rec = getattr(run, "exit_record", None)
    code = rec.get("exitCode") if rec else None
    sig = rec.get("signal") if rec else None
    left = getattr(run, "left_running", [])
    ok = error == "" and rec is not None and not left
    if run.scenario == "validate":
        ok = ok and "validated" in run.level
    if run.scenario in ("validate", "quit"):
        ok = ok and getattr(run, "screen_after", False)
    if run.scenario.startswith("hangup"):
        gone = run.marks.get("door process gone after hang-up", 99)
        ok = ok and run.marks.get("after hang-up", 99) <= 3.5 and gone <= 3.5
    marks = ", ".join(f"{k} {v:.1f}s" for k, v in run.marks.items())
    text = (f"{'PASS' if ok else 'FAIL'} {run.scenario} #{run.index}: exit code {code} signal {sig}; "
            f"{marks}; groups after: {getattr(run, 'level', '-')}; still running: {left or 'nothing'}"
            + (f"; {error}" if error else "") + (f"; {'; '.join(run.notes)}" if run.notes else ""))
    return ok, text


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--enigma", required=True, help="an installed ENiGMA½ directory")
    ap.add_argument("--modem", required=True, help="a Hayes modem emulator with tcpser's options")
    ap.add_argument("--vtvr", required=True, help="the door binary")
    ap.add_argument("--vtvrcfg", required=True, help="the settings tool")
    ap.add_argument("--sample", required=True, help="the door's sample folder (VTVR.INI, display/)")
    ap.add_argument("--work", required=True, help="a scratch folder (emptied)")
    ap.add_argument("--vtvr-dir", default="/tmp/vtvr-proof",
                    help="the door's folder, 19 characters at most (emptied)")
    ap.add_argument("--setup", choices=["wrapper-stdio", "wrapper-socket", "direct", "direct-socket"], default="direct")
    ap.add_argument("--docs", choices=["literal", "fixed"], default="fixed")
    ap.add_argument("--scenario", action="append",
                    choices=["validate", "hangup-menu", "hangup-dial", "hangup-callback", "quit"])
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--type-ahead", action="store_true",
                    help="the caller types the name on the greeting, before the prompt")
    ap.add_argument("--name-at-connect", action="store_true",
                    help="the caller types the name at once after CONNECT")
    ap.add_argument("--node-key", default="BbsPackage=enigma",
                    help="the node section's line key, as the docs give it")
    ap.add_argument("--per-key", type=float, default=0.0,
                    help="seconds between the keys the caller types on the modem")
    ap.add_argument("--no-netns", action="store_true")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    if not args.no_netns and os.geteuid() == 0 and os.environ.get("VTVR_PROOF_NETNS") != "1":
        env = dict(os.environ, VTVR_PROOF_NETNS="1")
        cmd = ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
               sys.executable] + sys.argv
        os.execvpe("unshare", cmd, env)
    scenarios = args.scenario or ["validate"]
    # SIGTERM stops the runs with the board, its modems and ENiGMA½.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    board = Board(args)
    board.make()
    board.start()
    passed = failed = 0
    try:
        for i in range(1, args.repeat + 1):
            for sc in scenarios:
                run = Run(board, sc, i)
                error = ""
                try:
                    run.execute()
                except Exception as e:  # a run's failure is its verdict
                    error = f"{type(e).__name__}: {e}"
                    try:
                        if not hasattr(run, "exit_record"):
                            run.finish(getattr(run, "t0", time.monotonic()), None)
                    except Exception:
                        pass
                run.level = board.level() if sc == "validate" else "-"
                ok, text = verdict(run, error)
                print(text, flush=True)
                if args.verbose or not ok:
                    print("--- telnet ---\n" + run.tel.rx.text()[-6000:] if getattr(run, "tel", None) else "")
                    print("--- modem ---\n" + board.caller_modem.rx.text()[-3000:])
                    if getattr(run, "after_door", None):
                        print("--- telnet, the door's last lines and the board after it ---\n"
                              + run.after_door[-3000:])
                    if getattr(run, "tel", None):
                        print("--- telnet, last bytes ---\n" + repr(bytes(run.tel.rx.raw[-600:])))
                        print("telnet reader:", run.tel.error or "ok", "closed" if run.tel.rx.closed else "open")
                passed += ok
                failed += not ok
                if sc == "validate":
                    # The next validation starts from an unvalidated caller.
                    subprocess.run(["node", "oputil.js", "--config", os.path.join(board.board, "config") + "/",
                                    "user", "group", USER, "~validated"], cwd=board.enigma,
                                   capture_output=True, timeout=60)
                    for f in ("VTVR.VAL", "VTVR.IDX", "VTVR.LST"):
                        try:
                            os.remove(os.path.join(board.vtvr_dir, f))
                        except OSError:
                            pass
                time.sleep(2)
    finally:
        board.stop()
    print(f"{passed} passed, {failed} failed ({args.setup}, docs {args.docs})")
    sys.exit(0 if failed == 0 else 1)


if __name__ == "__main__":
    main()
