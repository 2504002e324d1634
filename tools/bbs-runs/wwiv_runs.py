#!/usr/bin/env python3
"""Proof runs of the door under a real WWIV (see wwiv-run.sh).

Lays out a scratch WWIV home from an already built WWIV (its binaries and
the data files of its source tree's install/ folder, as its installer
unpacks them), initialises it with `wwivconfig --initialize`, starts
`wwivd` for telnet, creates the users through WWIV's own new-user
application, enters the door in WWIV's own chain editor as the sysop, and
sets up the door from the shipped sample/packages/wwiv/. Then a scripted
telnet caller goes through each scenario, the call-back going out on
DialDevice through two Hayes modem emulators joined on loopback (the
modems, the hang-up scenarios and the verdict are those of
synchronet_runs.py).

wwivd listens on every address of the machine (core/net.cpp, INADDR_ANY):
wwiv-run.sh therefore runs all of this in a network namespace of its own,
whose only interface is loopback.
"""

import argparse
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synchronet_runs as sr  # noqa: E402
import telnet_caller as tc  # noqa: E402

SYSOP = dict(alias="PAT", password="SYSPW", real="Pat Sysop", phone="200-555-0100")
# WWIV keeps user names in upper case (bbs/newuser.cpp, input_upper).
CALLERS = {k: dict(v, alias=v["alias"].upper()) for k, v in sr.CALLERS.items()}
SYSTEM_PASSWORD = "SYSOP"  # config.json "systempw" of a new installation (wwivconfig/newinit.cpp)
# The main menu's prompt begins with it (menus/wwiv/main.pro); the Doors
# menu's prompt (bbs/chains.cpp, do_chains).
MAIN_PROMPT = "Time Left"
CHAINS_PROMPT = "Which Chain ("


_next_port = [20000]


def free_port(ip):
    """A port for a listener, below the kernel's range for outgoing
    connections: alone in its network namespace, bind(0) offers the same
    few ports again and again, and the caller's own connections take them."""
    while True:
        port = _next_port[0]
        _next_port[0] += 1
        s = socket.socket()
        try:
            s.bind((ip, port))
            return port
        except OSError:
            continue
        finally:
            s.close()


sr.free_port = free_port  # the modems of synchronet_runs take theirs through it


def sample_file(sample, name):
    return open(os.path.join(sample, "packages", "wwiv", name), encoding="utf-8").read()


def chain_entry(sample):
    """The door's chain as sample/packages/wwiv/wwivconfig.txt gives it:
    "Item: value" lines."""
    items = {}
    for line in sample_file(sample, "wwivconfig.txt").splitlines():
        m = re.match(r"(Filename|Exec Mode|Launch From|Multi user|Description): (.*)", line)
        if m:
            items[m.group(1)] = m.group(2).strip()
    return items


class Home:
    """The WWIV home: its files and its users (levels read with WWIV's own
    wwivutil)."""

    def __init__(self, root, build, source):
        self.root, self.build, self.source = root, build, source
        self.numbers = {}

    def lay_out(self, telnet_port):
        os.makedirs(self.root)
        for exe in ("bbs/bbs", "wwivconfig/wwivconfig", "wwivd/wwivd", "wwivutil/wwivutil"):
            shutil.copy2(os.path.join(self.build, exe), self.root)
        subprocess.run(["./wwivconfig", "--initialize"], cwd=self.root, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # What the installer's zips hold, where new_init() unpacks them
        # (wwivconfig/newinit.cpp, init_files).
        inst = os.path.join(self.source, "install")
        for src, dst in (("inifiles", ""), ("gfiles", "gfiles"), ("data", "data"), ("menus", "menus"),
                         ("scripts", "scripts"), ("regions", "data/regions"),
                         ("zip-city", "data/zip-city")):
            shutil.copytree(os.path.join(inst, src), os.path.join(self.root, dst), dirs_exist_ok=True)
        # wwivconfig's settings, as its editors save them:
        cfg_path = os.path.join(self.root, "config.json")
        cfg = json.load(open(cfg_path))
        c = cfg["config"]
        c["systemname"], c["sysopname"] = "Proof Board", SYSOP["real"]
        # New User Configuration: ask only the name, real name and voice phone.
        for k in c["newuser_config"]:
            if k not in ("use_real_name", "use_voice_phone"):
                c["newuser_config"][k] = "unused"
        json.dump(cfg, open(cfg_path, "w"), indent=1)
        # wwivd: telnet on this run's port; no SSH (not built), status HTTP,
        # BinkP, begin-day event, DNS block lists or auto block list (the
        # runs call in again and again from 127.0.0.1).
        wd_path = os.path.join(self.root, "data", "wwivd.json")
        wd = json.load(open(wd_path))
        d = wd["wwivd"]
        d.update(telnet_port=telnet_port, ssh_port=-1, http_port=-1, binkp_port=-1,
                 do_beginday_event=False)
        d["blocking"].update(use_dns_rbl=False, use_dns_cc=False, auto_blocklist=False,
                             max_concurrent_sessions=4)
        json.dump(wd, open(wd_path, "w"), indent=4)

    def set_autoval(self, profile, sl):
        """wwivconfig > Auto-Validation: the profile's SL (data/autoval.json)."""
        path = os.path.join(self.root, "data", "autoval.json")
        av = json.load(open(path))
        for e in av["autoval"]:
            if e["key"] == profile:
                e["value"]["sl"] = sl
        json.dump(av, open(path, "w"), indent=4)

    def wwivutil(self, *args):
        return subprocess.run([os.path.join(self.root, "wwivutil"), f"--bbsdir={self.root}", *args],
                              capture_output=True, text=True, timeout=30)

    def user_level(self, alias):
        """The user's SL in WWIV's user record, by wwivutil's ACS evaluation."""
        n = self.numbers[alias]
        for sl in (10, 20, 11, 255):
            if "evaluated to TRUE" in self.wwivutil("acs", f"--user={n}", f"user.sl == {sl}").stdout:
                return sl
        return None

    def save_users(self):
        self._saved = open(os.path.join(self.root, "data", "user.lst"), "rb").read()

    def restore_users(self):
        open(os.path.join(self.root, "data", "user.lst"), "wb").write(self._saved)


def new_user(ip, port, who, t0):
    """WWIV's new-user application over telnet (bbs/newuser.cpp); returns the
    user number it gives."""
    tel = tc.TelnetCaller(ip, port, t0, name="new-user")
    steps = [("NN: ", "NEW\r")]
    try:
        for pat, answer in steps:
            tel.expect(pat, 30)
            tel.send(answer)
        while True:
            i = tel.expect(["More? ", "new user account on", "detected.  Use it?",
                            "Name (alias or real)", "Real Name ", "Voice Phone ", "to Quit",
                            "different password", "3-8 chars", "PW: "], 30)
            tel.send(["y", "y", "y", who["alias"] + "\r", who["real"] + "\r",
                      who["phone"].replace("-", "") + "\r", "Q", "Y", who["password"] + "\r",
                      who["password"] + "\r"][i])
            if i == 9:
                break
        m = re.search(r"Your User Number: (\d+)", tel.log.plain())
        return int(m.group(1))
    finally:
        tel.hang_up()


class WwivRun(sr.Run):
    """The caller's side for WWIV: its log-on and the Doors menu."""

    def log_in(self, who=None):
        who = who or self.caller
        self.tel = tc.TelnetCaller(self.rig.ip, self.rig.port, self.t0)
        self.tel.expect("NN: ", 30)
        self.tel.send(who["alias"] + "\r")
        self.tel.expect("PW: ", 15)
        self.tel.send(who["password"] + "\r")
        # The log-on's screens (last callers, the new-mail and message scans:
        # bbs/lilo.cpp) up to the main menu.
        # A sysop also gives the system password (bbs/lilo.cpp, "SY: ").
        while (i := self.tel.expect([MAIN_PROMPT, "SY: ", "More? ", "[PAUSE]", "Hit a key", "(Y/n)",
                                     "(y/N)", "? "], 45)) != 0:
            if i == 1:
                self.tel.send(SYSTEM_PASSWORD + "\r")
            else:
                self.tel.send("n" if "Scan" in self.tel.log.plain(max(0, self.tel.pos - 80)) else "\r")
        self.mark("at the main menu")

    def open_door(self):
        """Main menu "." is Doors (menus/wwiv/main.mnu.json); the chain is 1."""
        self.tel.send(".")
        self.tel.expect(CHAINS_PROMPT, 30)
        self.tel.send("1")  # one chain: mmkey() takes the digit alone
        self.mark("chose the door")
        self.tel.expect("Main Menu -", 30)
        self.mark("door main menu")
        self.procs_seen = [(pid, cmd, sr.signal_state(pid)) for pid, cmd in sr.door_pids(self.rig.door)]
        # WWIV empties the instance's temp directory after the call: keep the
        # drop files it wrote for this one.
        for f in glob.glob(os.path.join(self.rig.home.root, "e", "*", "temp", "*")):
            if os.path.basename(f).lower() in ("door.sys", "door32.sys", "dorinfo1.def", "chain.txt"):
                shutil.copy2(f, os.path.join(self.rig.work, f"{self.name}.{os.path.basename(f)}"))


def expect_screen(tel, text, timeout):
    """Waits for a text as the caller reads it: WWIV's menus put colour
    changes inside their prompts. Moves tel.pos past what it read."""
    end = time.monotonic() + timeout
    while True:
        if text in tel.log.plain(tel.pos):
            tel.pos = len(tel.log.data)
            return
        if time.monotonic() > end or tel.closed:
            raise tc.Timeout(f"no {text!r} on the screen in {timeout} s; last: "
                             f"{tel.log.plain(max(tel.pos, len(tel.log.data) - 300))!r}")
        tel.pump(0.2)


def enter_chain(rig, entry):
    """The door's chain, entered in WWIV's chain editor (bbs/chnedit.cpp) by
    the sysop: main menu "CE" (typed "//CE"), the system password, (I)nsert at the end,
    then each item of the sample."""
    run = WwivRun(rig, "chain-editor", SYSOP)
    run.log_in(SYSOP)
    tel = run.tel
    try:
        tel.send("//CE\r")  # "//" takes a command of more than one key (bbs/mmkey.cpp)
        expect_screen(tel, "SY: ", 15)
        tel.send(SYSTEM_PASSWORD + "\r")
        expect_screen(tel, "(I)nsert", 15)
        tel.send("I")
        expect_screen(tel, "for end) : ", 15)
        tel.send("$")
        expect_screen(tel, "Which (A", 15)
        tel.send("A")
        expect_screen(tel, "New Description? ", 15)
        # The editor's line input starts with the old value; Ctrl-X clears it
        # (common/input.cpp, Input1).
        time.sleep(0.5)
        tel.send("\x18" + entry.get("Description", "Call-back verification") + "\r")
        expect_screen(tel, "Which (A", 15)
        tel.send("B")
        # The macro help before the input fills the screen: WWIV pauses at
        # "More?" just before the line input.
        start, paused, end = tel.pos, False, time.monotonic() + 15
        while "REM" not in tel.log.plain(start).rsplit("Enter Command Line.", 1)[-1]:
            if not paused and "More? " in tel.log.plain(start):
                tel.send("\r")
                paused = True
            if time.monotonic() > end:
                raise tc.Timeout(f"no command line input: {tel.log.plain(start)[-300:]!r}")
            tel.pump(0.2)
        tel.pos = len(tel.log.data)
        tel.send("\x18" + entry["Filename"] + "\r")
        # E) steps through the exec modes WWIV has on Linux (DOS and FOSSIL
        # modes are skipped there); F) and H) are toggles.
        for _ in range(8):
            expect_screen(tel, "Which (A", 15)
            screen = tel.log.plain(max(0, tel.pos - 1500))
            mode = re.findall(r"E\) Exec Mode\s*: (.*)", screen)[-1].strip()
            if mode.lower() == entry["Exec Mode"].lower():
                break
            tel.send("E")
        else:
            raise RuntimeError(f"the chain editor has no exec mode {entry['Exec Mode']!r}")
        launch = re.findall(r"F\) Launch From\s*: (.*)", screen)[-1].strip()
        if launch != entry["Launch From"]:
            tel.send("F")
            expect_screen(tel, "Which (A", 15)
        screen = tel.log.plain(max(0, tel.pos - 1500))
        multi = re.findall(r"H\) Multi user\s*: (.*)", screen)[-1].strip()
        if multi.lower() != entry["Multi user"].lower():
            tel.send("H")
            expect_screen(tel, "Which (A", 15)
        rig.chain_screen = tel.log.plain(max(0, tel.pos - 1500)).rsplit("Editing Chain", 1)[-1]
        tel.send("Q")
        expect_screen(tel, "(I)nsert", 15)
        tel.send("Q")
        tel.expect(MAIN_PROMPT, 15)
        tel.send("O")  # log off
        time.sleep(1)
    finally:
        tel.hang_up()
        open(os.path.join(rig.work, "chain-editor.telnet.txt"), "w").write(tel.log.plain())
        open(os.path.join(rig.work, "chain-editor.telnet.raw"), "wb").write(bytes(tel.wire))
    return json.load(open(os.path.join(rig.home.root, "data", "chains.json")))


class Rig(sr.Rig):
    def __init__(self, args):
        self.args = args
        self.work = args.work or tempfile.mkdtemp(prefix="vtvr-wwiv-")
        os.makedirs(self.work, exist_ok=True)
        self.ip = "127.0.0.1"
        self.port = free_port(self.ip)
        self.home = Home(os.path.join(self.work, "wwiv"), args.wwiv_build, args.wwiv_source)
        self.vtvr_dir = os.path.join(self.work, "vtvr")  # /srv/vtvr of the sample
        self.pty_dir = os.path.join(self.work, "pty")
        self.procs = []
        self.copy_door()
        self.Run = WwivRun
        self.callers = CALLERS
        self.scenarios = dict(sr.SCENARIOS, validate=("Ada", scenario_validate))

    def paths(self, text):
        """The sample's paths made this run's: /srv/vtvr, /usr/bin/vtvr and
        the WWIV home /home/wwiv."""
        return (text.replace("/srv/vtvr", self.vtvr_dir).replace("/usr/bin/vtvr", self.door)
                .replace("/home/wwiv", self.home.root))

    def build(self):
        self.home.lay_out(self.port)
        self._door_dir()
        self.start_bbs()
        t0 = time.monotonic()
        for who in (SYSOP, *CALLERS.values()):
            self.home.numbers[who["alias"]] = new_user(self.ip, self.port, who, t0)
        entry = chain_entry(self.args.sample)
        entry["Filename"] = self.paths(entry["Filename"])
        self.chains = enter_chain(self, entry)
        self.home.save_users()

    def _door_dir(self):
        """The door's folder as bbs-packages.md sets up a node: vtvrcfg init,
        the display files, the package's settings, its node.ini sections in
        place of the sample's [Node1] and [Host], [Node1] copied for the other
        instances."""
        d = self.vtvr_dir
        run = self.new_door_dir()
        settings = [l.strip() for l in sample_file(self.args.sample, "settings").splitlines() if l.strip()]
        self.settings = settings
        run("set", "BbsName=Proof Board", "SysopName=Pat Sysop", "BbsCity=Riverton",
            f"HostWorkDir={d}/", "ProgramDir=display/", "LocalAreaCode=200", "DialCommand=ATDT", *settings)
        validated = next(int(l.split("=")[1]) for l in settings if l.startswith("ValidatedSecurity="))
        # bbs-packages.md: profile 2 gets the SL the door validates to.
        self.home.set_autoval(2, validated)
        os.makedirs(self.pty_dir)
        self.dial_device = os.path.join(self.pty_dir, "door-modem")
        node_ini = self.paths(sample_file(self.args.sample, "node.ini")).replace("/dev/ttyACM0", self.dial_device)
        sections = {}
        for m in re.finditer(r"(?ms)^\[([^\]]+)\]\n(.*?)(?=^\[|\Z)", node_ini):
            sections[m.group(1)] = [l for l in m.group(2).split("\n")
                                    if l.strip() and not l.lstrip().startswith(";")]
        for n in range(2, 5):
            sections[f"Node{n}"] = list(sections["Node1"])
        self.node_ini = sections
        ini = os.path.join(d, "VTVR.INI")
        text = open(ini, encoding="latin-1").read()
        for name, keys in sections.items():
            text = re.sub(r"(?ms)^\[" + re.escape(name) + r"\]\n.*?(?=^\[|\Z)", "", text)
            text = text.rstrip("\n") + f"\n\n[{name}]\n" + "\n".join(keys) + "\n"
        m = re.search(r"(?m)^\[LocalExchanges\]\n", text)
        text = text[:m.end()] + "234\n" + text[m.end():] if m else text + "\n[LocalExchanges]\n234\n"
        open(ini, "w", encoding="latin-1").write(text)

    def start_bbs(self):
        if getattr(self, "bbs", None):
            return
        argv = [os.path.join(self.home.root, "wwivd")]
        if self.args.strace:
            argv = ["strace", "-f", "-tt", "-e", "trace=execve,kill,exit_group", "-e", "signal=all",
                    "-o", os.path.join(self.work, "strace.log"), *argv]
        self.bbs = self._spawn("wwivd", argv, cwd=self.home.root)
        end = time.monotonic() + 30
        while time.monotonic() < end:
            try:
                socket.create_connection((self.ip, self.port), timeout=1).close()
                time.sleep(1)
                return
            except OSError:
                time.sleep(0.3)
        raise RuntimeError("wwivd did not listen: see wwivd.log")

    def reset_caller(self):
        self.home.restore_users()
        for f in os.listdir(self.vtvr_dir):
            if f.upper() in ("VTVR.VAL", "VTVR.IDX", "VTVR.NVL", "VTVR.USE"):
                os.remove(os.path.join(self.vtvr_dir, f))


def scenario_validate(rig, run):
    """As synchronet_runs' validate, then back in WWIV's Doors menu, which
    runs the chain and shows its prompt again (bbs/chains.cpp, do_chains)."""
    sr.scenario_validate_callback(rig, run)
    run.tel.expect(CHAINS_PROMPT, 30)
    run.mark("back at WWIV's Doors menu")
    run.tel.send("Q")
    run.tel.expect(MAIN_PROMPT, 30)
    # Y) Your Info (bbs/bbsovl1.cpp, YourInfo): the level this session has
    # now, after WWIV read the user record back.
    run.tel.send("Y")
    expect_screen(run.tel, "Transfer SL", 30)
    m = re.search(r"Security Level : (\d+)", run.tel.log.plain())
    # gfiles/yourinfo.msg ends in a pause.
    while run.tel.expect([MAIN_PROMPT, "More? "], 30) == 1:
        run.tel.send("\r")
    run.mark(f"Your Info says Security Level {m.group(1) if m else '?'}")
    run.tel.send("O")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--wwiv-build", required=True, help="WWIV's build directory (bbs/bbs, wwivd/wwivd, ...)")
    ap.add_argument("--wwiv-source", required=True, help="WWIV's source tree (its install/ data files)")
    sr.add_common_arguments(ap, "validate:6")
    args = ap.parse_args()
    rig = Rig(args)

    def set_up():
        rig.build()
        rig.start_modems()
        print(f"the chain as WWIV's editor saved it: {json.dumps(rig.chains)}", flush=True)
        print(f"VTVR.INI sections: {rig.node_ini}; settings {rig.settings}", flush=True)

    return sr.run_scenarios(rig, args.runs, set_up)


if __name__ == "__main__":
    sys.exit(main())
