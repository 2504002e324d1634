"""A scratch Synchronet home with the door set up as docs/bbs-packages.md
says, for the proof runs (synchronet-run.sh). It copies an already built and
installed Synchronet directory (ctrl/, text/, exec/, node*/ as its install
leaves them), points its terminal server at one loopback address, and adds
the door, two users and the door's own directory.

Every Synchronet fact used here comes from its public source (SynchronetBBS/
sbbs); the file and function are named where the fact is used.
"""

import os
import re
import shutil
import subprocess

# src/sbbs3/sbbsdefs.h: the bits of an online program's "settings" (misc).
MULTIUSER = 1 << 0      # "Multiple Concurrent Users"
XTRN_STDIO = 1 << 2     # "I/O Method: Standard"
MODUSERDAT = 1 << 3     # "Modify User Data"
STARTUPDIR = 1 << 6     # "Place Drop File In: Start-Up Directory"
REALNAME = 1 << 7       # "Use Real Names"
XTRN_BIN = 1 << 11      # "Translate Character Set: No" (Untranslated)
XTRN_NATIVE = 1 << 14   # "Native Executable/Script"
XTRN_SH = 1 << 18       # "Use Shell or New Context"
# src/sbbs3/sbbsdefs.h enum: the "BBS Drop File Type" numbers.
XTRN_DOOR_SYS = 3       # "GAP (extended)  DOOR.SYS (52 lines)"
XTRN_GAP = 8            # "GAP (original)  DOOR.SYS (31 lines)"
XTRN_DOOR32 = 12       # "Mystic  DOOR32.SYS"
# src/sbbs3/userfields.h: the field of a user's line in data/user/user.tab.
USER_ALIAS, USER_NAME, USER_PHONE, USER_LEVEL = 1, 2, 11, 49

DROP_TYPES = {"gap52": XTRN_DOOR_SYS, "gap31": XTRN_GAP, "door32": XTRN_DOOR32}


def ini_set(path, section, key, value):
    """Sets key=value in [section] of a Synchronet-style INI file, keeping
    the rest of the file as it is (a missing section or key is added)."""
    lines = open(path, encoding="latin-1").read().split("\n") if os.path.exists(path) else []
    start = None
    for i, line in enumerate(lines):
        if re.match(r"\s*\[" + re.escape(section) + r"\]", line, re.I):
            start = i
            break
    if start is None:
        lines += [f"[{section}]", f"\t{key}={value}"]
    else:
        end = len(lines)
        for j in range(start + 1, len(lines)):
            if re.match(r"\s*\[", lines[j]):
                end = j
                break
        for j in range(start + 1, end):
            m = re.match(r"(\s*)" + re.escape(key) + r"\s*=", lines[j], re.I)
            if m:
                lines[j] = f"{m.group(1)}{key}={value}"
                break
        else:
            lines.insert(end, f"\t{key}={value}")
    open(path, "w", encoding="latin-1").write("\n".join(lines))


def ini_drop_sections(path, pattern):
    """Removes every [section] whose name matches pattern."""
    out, skip = [], False
    for line in open(path, encoding="latin-1").read().split("\n"):
        m = re.match(r"\s*\[([^\]]*)\]", line)
        if m:
            skip = re.match(pattern, m.group(1), re.I) is not None
        if not skip:
            out.append(line)
    open(path, "w", encoding="latin-1").write("\n".join(out))


# A log-in module and a command shell in Baja, Synchronet's own compiled
# shell language (src/sbbs3/baja.c): they use only the built-in LOGIN,
# LOGON and EXEC_XTRN, so the runs reach the door the same way on any build
# (with or without JavaScript, whose login.js and xtrn_sec.js would
# otherwise do this). EXEC_XTRN runs sbbs_t::exec_xtrn(), the same call the
# program menu makes.
LOGIN_SRC = """\
!include sbbsdefs.inc
int tries
:top
compare tries 5
if_greater_or_equal
\thangup
\treturn
\tend_if
print "\\r\\nNN: "
getstr str 25 K_UPRLWR
truncsp str
add tries 1
login "PW: "
if_true
\tlogon
\treturn
\tend_if
goto top
"""

SHELL_SRC = """\
!include sbbsdefs.inc
cmd_home
node_action node_main
print "\\r\\n\\1n[V] VTVR call-back  [Q] quit\\r\\nVTRUN> "
getcmd "VQ"
cmdkey V
\texec_xtrn VTVR
\tend_cmd
cmdkey Q
\tlogoff_fast
\tend_cmd
end_cmd
"""


class Home:
    def __init__(self, work, sbbs_dir, ip, port, nodes=2):
        self.work = os.path.abspath(work)
        self.src = os.path.abspath(sbbs_dir)
        self.root = os.path.join(self.work, "sbbs")
        self.ctrl = os.path.join(self.root, "ctrl")
        self.exec = os.path.join(self.root, "exec")
        self.ip, self.port, self.nodes = ip, port, nodes

    def node_dir(self, n):
        return os.path.join(self.root, f"node{n}")

    def has_js(self):
        return os.path.exists(os.path.join(self.exec, "jsexec"))

    def build(self):
        os.makedirs(self.root)
        for d in sorted(os.listdir(self.src)):
            if d in ("ctrl", "text", "exec") or re.fullmatch(r"node\d+", d):
                shutil.copytree(os.path.join(self.src, d), os.path.join(self.root, d), symlinks=True)
        for n in range(1, self.nodes + 1):
            if not os.path.isdir(self.node_dir(n)):
                shutil.copytree(self.node_dir(1), self.node_dir(n), symlinks=True)
        for d in ("data", "data/user", "mods", "xtrn"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        self._servers()
        self._main()
        self._baja()

    def _servers(self):
        ini = os.path.join(self.ctrl, "sbbs.ini")
        # The terminal server only, on one loopback address (ctrl/sbbs.ini).
        ini_set(ini, "Global", "Interface", self.ip)
        ini_set(ini, "BBS", "TelnetInterface", self.ip)
        ini_set(ini, "BBS", "TelnetPort", str(self.port))
        ini_set(ini, "BBS", "RLoginInterface", self.ip)
        ini_set(ini, "BBS", "SSHInterface", self.ip)
        ini_set(ini, "BBS", "FirstNode", "1")
        ini_set(ini, "BBS", "LastNode", str(self.nodes))
        ini_set(ini, "BBS", "Options", "XTRN_MINIMIZED | NO_HOST_LOOKUP")
        for s in ("Mail", "FTP", "Web", "Services"):
            ini_set(ini, s, "AutoStart", "false")
        ini_set(ini, "UNIX", "umask", "022")

    def _main(self):
        ini = os.path.join(self.ctrl, "main.ini")
        text = open(ini, encoding="latin-1").read()
        text = re.sub(r"(?m)^new_install=.*$", "new_install=false", text)  # no set-up wizard
        nodes = "\n".join(f"\t{n}=../node{n}/" for n in range(1, self.nodes + 1))
        text = re.sub(r"(?s)\[node_dir\]\n.*?(?=\n\[)", "[node_dir]\n" + nodes, text)
        open(ini, "w", encoding="latin-1").write(text)
        ini_set(ini, "module", "login", "vtlogin")
        ini_set(ini, "shell:VTRUN", "name", "VTVR proof runs")
        ini_set(ini, "shell:VTRUN", "ars", "")
        ini_set(ini, "shell:VTRUN", "settings", "0")
        ini_set(ini, "newuser", "command_shell", "VTRUN")
        if not self.has_js():
            # A build without JavaScript has none of these modules (exec/*.js);
            # an empty entry means the default module (scfglib1.c,
            # read_loadable_mod), so they get one that does nothing.
            for mod in ("logon", "newuser", "prextrn", "postxtrn", "xtrnsec"):
                ini_set(ini, "module", mod, "vtnop")
            for ev in ("daily_event", "monthly_event"):
                ini_set(ini, ev, "cmd", "")
            # The yes/no prompts are the JavaScript modules yesnobar and
            # noyesbar (ctrl/text.dat, YesNoQuestion and NoYesQuestion): plain
            # prompts instead.
            dat = os.path.join(self.ctrl, "text.dat")
            t = open(dat, encoding="latin-1").read()
            t = t.replace('"@EXEC:yesnobar@"', '"\\1n%s (Y/n)? "')
            t = t.replace('"@EXEC:noyesbar@"', '"\\1n%s (y/N)? "')
            open(dat, "w", encoding="latin-1").write(t)
        # The samples' programs and timed events run JavaScript: only the door.
        xtrn = os.path.join(self.ctrl, "xtrn.ini")
        ini_drop_sections(xtrn, r"(prog|event):")

    def _baja(self):
        for name, src in (("vtlogin", LOGIN_SRC), ("vtrun", SHELL_SRC), ("vtnop", "return\n")):
            path = os.path.join(self.exec, name + ".src")
            open(path, "w").write(src)
            subprocess.run([os.path.join(self.exec, "baja"), "-q", path], check=True,
                           cwd=self.exec, stdout=subprocess.DEVNULL)

    def add_door(self, cmd, startup_dir, settings, drop_type):
        """The door's entry as SCFG writes it (src/sbbs3/scfg/scfgsave.c,
        write_xtrn_cfg: [prog:<section>:<code>] in ctrl/xtrn.ini)."""
        xtrn = os.path.join(self.ctrl, "xtrn.ini")
        sec = "prog:MAIN:VTVR"
        for k, v in (("name", "VTVR call-back"), ("ars", ""), ("execution_ars", ""),
                     ("type", str(drop_type)), ("settings", str(settings)), ("event", "0"),
                     ("cost", "0"), ("cmd", cmd), ("clean_cmd", ""), ("startup_dir", startup_dir),
                     ("textra", "0"), ("max_time", "0"), ("max_inactivity", "0")):
            ini_set(xtrn, sec, k, v)

    def add_user(self, alias, password, real_name, phone, level):
        """makeuser (src/sbbs3/makeuser.c) adds a user with the new-user
        defaults of main.ini and these fields."""
        # Exemptions L and T (logons per day, time per day): the runs call many
        # times a day.
        subprocess.run([os.path.join(self.exec, "makeuser"), self.ctrl, alias, "-P", password,
                        "-R", real_name, "-T", phone, "-S", str(level), "-FE", "LT"],
                       check=True, stdout=subprocess.DEVNULL)

    def user_fields(self, alias):
        tab = os.path.join(self.root, "data", "user", "user.tab")
        for line in open(tab, encoding="latin-1"):
            f = line.rstrip("\r\n").split("\t")
            if len(f) > USER_LEVEL and f[USER_ALIAS].strip().lower() == alias.lower():
                return f
        return None

    def user_level(self, alias):
        f = self.user_fields(alias)
        return int(f[USER_LEVEL]) if f else None

    def set_user_level(self, alias, level):
        tab = os.path.join(self.root, "data", "user", "user.tab")
        lines = open(tab, encoding="latin-1").read().split("\n")
        for i, line in enumerate(lines):
            f = line.split("\t")
            if len(f) > USER_LEVEL and f[USER_ALIAS].strip().lower() == alias.lower():
                width = len(f[USER_LEVEL])
                f[USER_LEVEL] = str(level).ljust(width) if width else str(level)
                lines[i] = "\t".join(f)
        open(tab, "w", encoding="latin-1").write("\n".join(lines))
