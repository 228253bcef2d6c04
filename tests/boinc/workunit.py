#!/usr/bin/env python3
"""Runs one BOINC application as a real work unit under the stock BOINC
client (Debian boinc-client 7.20), with no project server.

A fresh BOINC data directory gets a hand-made client_state.xml: a project
on 127.0.0.1 that is never contacted, one application version, one work
unit with its input files already present and one result with its output
files. The client is started with all networking suspended
(--unsigned_apps_ok), runs the task, records the outcome in
client_state.xml and then stays up; the harness polls that file, stops the
client once the result is recorded as finished, and reads what the client
recorded: result state, exit status, times, the task's standard error and
the output files in the project directory.

For a stop/restart test the client can be stopped (SIGTERM) while the task
runs and started again on the same data directory: the client starts the
application again in the same slot, where it finds its checkpoint.

Use as a module (WorkUnit, Outcome) or from the command line:

    workunit.py [-i LOGICAL=PATH]... [-o LOGICAL]... [-c SECONDS] [-t SECONDS]
                [-k SECONDS] [-d DIR] APP [-- ARGS...]

The harness only ever signals the client it started and that client's
children, by process id, and uses only 127.0.0.1 addresses, which nothing
is sent to.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BOINC_BIN = os.environ.get("BOINC_BIN", "boinc")
PROJECT_URL = "http://127.0.0.1/kn_sieve/"
PROJECT_DIRNAME = "127.0.0.1_kn_sieve"  # the URL without scheme, '/' and ':' made '_'
APP_NAME = "kn_sieve"
VERSION_NUM = 100
PLATFORM = "x86_64-pc-linux-gnu"

STATE_NAMES = {0: "NEW", 1: "FILES_DOWNLOADING", 2: "FILES_DOWNLOADED", 3: "COMPUTE_ERROR",
               4: "FILES_UPLOADING", 5: "FILES_UPLOADED", 6: "ABORTED", 7: "UPLOAD_FAILED"}
FINISHED_STATES = (3, 4, 5, 6, 7)

# Log lines of the client (with the task_debug and checkpoint_debug flags).
TASK_FORKED = "ACTIVE_TASK::start(): forked process"
TASK_CHECKPOINTED = "checkpointed"


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def _block(text, tag):
    m = re.search(r"<%s>(.*?)</%s>" % (tag, tag), text or "", re.S)
    return m.group(1) if m else None


def _field(block, tag):
    if block is None:
        return None
    m = re.search(r"<%s>(.*?)</%s>" % (tag, tag), block, re.S)
    return m.group(1).strip() if m else None


class Outcome:
    """What the client recorded about the task once the harness stopped."""

    def __init__(self, wu):
        state_text = wu.read_state()
        result = _block(state_text, "result")
        state = _field(result, "state")
        self.state = int(state) if state is not None and state.isdigit() else None
        exit_status = _field(result, "exit_status")
        self.exit_status = int(exit_status) if exit_status is not None else None
        cpu = _field(result, "final_cpu_time")
        elapsed = _field(result, "final_elapsed_time")
        self.final_cpu_time = float(cpu) if cpu is not None else None
        self.final_elapsed_time = float(elapsed) if elapsed is not None else None
        stderr_out = _field(result, "stderr_out") or ""
        self.task_stderr = stderr_out.replace("<![CDATA[", "").replace("]]>", "")
        self.starts = wu.task_starts()
        self.stops = wu.stops
        self.stop_records = list(wu.stop_records)
        self.timed_out = wu.timed_out
        # The whole standard error of the task, from the hard link kept
        # while it ran (stderr_out holds only the last 63 KB).
        self.slot_stderr = wu.slot_stderr_text()
        self.outputs = {}
        for logical, physical in wu.outputs.items():
            path = os.path.join(wu.project_dir, physical)
            self.outputs[logical] = path if os.path.isfile(path) else None

    @property
    def state_name(self):
        return STATE_NAMES.get(self.state, "UNKNOWN")

    def output_text(self, logical):
        path = self.outputs.get(logical)
        if path is None:
            return None
        with open(path) as f:
            return f.read()

    def summary(self):
        lines = [f"RESULT_STATE={self.state} {self.state_name}",
                 f"EXIT_STATUS={self.exit_status}",
                 f"FINAL_CPU_TIME={self.final_cpu_time}",
                 f"FINAL_ELAPSED_TIME={self.final_elapsed_time}",
                 f"TASK_STARTS={self.starts}",
                 f"CLIENT_STOPS={self.stops}"]
        for i, record in enumerate(self.stop_records):
            lines.append(f"AT_STOP[{i + 1}]=" + ",".join(f"{k}={v}" for k, v in record.items()))
        for logical, path in self.outputs.items():
            lines.append(f"OUTPUT[{logical}]={path or 'MISSING'}")
        return "\n".join(lines)


class WorkUnit:
    """One BOINC data directory holding one work unit of one application.

    app: the executable; args: its command line (a list of words without
    quotes or blanks); inputs: {logical name: path of the file to copy in};
    outputs: logical names of the output files; checkpoint_period: the
    client's disk_interval, which the application sees as its checkpoint
    period."""

    def __init__(self, app, args, inputs=None, outputs=(), checkpoint_period=60, data_dir=None,
                 name="wu"):
        if shutil.which(BOINC_BIN) is None:
            raise FileNotFoundError(f"BOINC client '{BOINC_BIN}' not found (install boinc-client)")
        for word in args:
            if not word or re.search(r"[\s\"'\\]", word):
                raise ValueError(f"argument {word!r} cannot go on a work unit command line")
        self.name = name
        self.result_name = name + "_0"
        if data_dir is None:
            data_dir = tempfile.mkdtemp(prefix="boinc-wu-")
        os.makedirs(data_dir, exist_ok=True)
        if os.listdir(data_dir):
            raise ValueError(f"data directory {data_dir} is not empty")
        self.data_dir = os.path.realpath(data_dir)
        self.project_dir = os.path.join(self.data_dir, "projects", PROJECT_DIRNAME)
        os.makedirs(self.project_dir)
        self.client_log = os.path.join(self.data_dir, "client.log")
        self.state_file = os.path.join(self.data_dir, "client_state.xml")
        self.app_file = re.sub(r"[^A-Za-z0-9._-]", "_", os.path.basename(app))
        shutil.copy(app, os.path.join(self.project_dir, self.app_file))
        os.chmod(os.path.join(self.project_dir, self.app_file), 0o755)
        self.inputs = {}
        for logical, path in (inputs or {}).items():
            physical = f"{name}_in_" + re.sub(r"[^A-Za-z0-9._-]", "_", logical)
            shutil.copy(path, os.path.join(self.project_dir, physical))
            self.inputs[logical] = physical
        self.outputs = {logical: f"{self.result_name}_{i}" for i, logical in enumerate(outputs)}
        self.args = list(args)
        self.checkpoint_period = checkpoint_period
        self.client = None
        self.stops = 0
        # What the client had recorded about the running task at each stop:
        # {"checkpoint_cpu_time": .., "checkpoint_fraction_done": ..}.
        self.stop_records = []
        self.timed_out = False
        self._kept_stderr = {}   # slot -> (inode, path of the hard link)
        self._write_files()

    # -------------------------------------------------------------- data dir
    def _write(self, name, text):
        with open(os.path.join(self.data_dir, name), "w") as f:
            f.write(text)

    def _write_files(self):
        self._write(f"account_{PROJECT_DIRNAME}.xml", f"""<account>
    <master_url>{PROJECT_URL}</master_url>
    <authenticator>none</authenticator>
    <project_name>kn_sieve</project_name>
</account>
""")
        self._write("cc_config.xml", """<cc_config>
  <log_flags>
    <task>1</task> <task_debug>1</task_debug> <slot_debug>1</slot_debug>
    <checkpoint_debug>1</checkpoint_debug> <file_xfer>1</file_xfer> <sched_ops>1</sched_ops>
  </log_flags>
  <options>
    <allow_multiple_clients>1</allow_multiple_clients>
    <skip_cpu_benchmarks>1</skip_cpu_benchmarks>
    <unsigned_apps_ok>1</unsigned_apps_ok>
    <no_priority_change>1</no_priority_change>
  </options>
</cc_config>
""")
        self._write("global_prefs_override.xml", f"""<global_preferences>
   <disk_interval>{self.checkpoint_period}</disk_interval>
   <run_on_batteries>1</run_on_batteries>
   <run_if_user_active>1</run_if_user_active>
   <suspend_cpu_usage>0</suspend_cpu_usage>
   <cpu_usage_limit>100</cpu_usage_limit>
   <max_ncpus_pct>100</max_ncpus_pct>
</global_preferences>
""")
        now = int(time.time())
        app_size = os.path.getsize(os.path.join(self.project_dir, self.app_file))
        wu_infos = "".join(f"""<file_info>
    <name>{physical}</name>
    <nbytes>{os.path.getsize(os.path.join(self.project_dir, physical))}</nbytes>
    <status>1</status>
</file_info>
""" for physical in self.inputs.values())
        wu_refs = "".join(f"""    <file_ref>
        <file_name>{physical}</file_name>
        <open_name>{xml_escape(logical)}</open_name>
    </file_ref>
""" for logical, physical in self.inputs.items())
        # An output file needs an upload URL, or the client deletes it when
        # the task ends; nothing is uploaded with networking suspended.
        out_infos = "".join(f"""<file_info>
    <name>{physical}</name>
    <max_nbytes>1000000000</max_nbytes>
    <upload_url>http://127.0.0.1:1/kn_sieve_upload</upload_url>
</file_info>
""" for physical in self.outputs.values())
        out_refs = "".join(f"""    <file_ref>
        <file_name>{physical}</file_name>
        <open_name>{xml_escape(logical)}</open_name>
    </file_ref>
""" for logical, physical in self.outputs.items())
        self._write("client_state.xml", f"""<client_state>
<project>
    <master_url>{PROJECT_URL}</master_url>
    <project_name>kn_sieve</project_name>
    <scheduler_url>http://127.0.0.1:1/kn_sieve_cgi</scheduler_url>
    <master_url_fetch_pending>0</master_url_fetch_pending>
    <sched_rpc_pending>0</sched_rpc_pending>
    <min_rpc_time>4000000000</min_rpc_time>
    <dont_request_more_work/>
</project>
<app>
    <name>{APP_NAME}</name>
    <user_friendly_name>{APP_NAME}</user_friendly_name>
</app>
<file_info>
    <name>{self.app_file}</name>
    <nbytes>{app_size}</nbytes>
    <status>1</status>
    <executable/>
</file_info>
<app_version>
    <app_name>{APP_NAME}</app_name>
    <version_num>{VERSION_NUM}</version_num>
    <platform>{PLATFORM}</platform>
    <avg_ncpus>1</avg_ncpus>
    <flops>1e9</flops>
    <api_version>7.20.5</api_version>
    <file_ref>
        <file_name>{self.app_file}</file_name>
        <main_program/>
    </file_ref>
</app_version>
{wu_infos}<workunit>
    <name>{self.name}</name>
    <app_name>{APP_NAME}</app_name>
    <version_num>{VERSION_NUM}</version_num>
    <command_line>{xml_escape(" ".join(self.args))}</command_line>
    <rsc_fpops_est>1e12</rsc_fpops_est>
    <rsc_fpops_bound>1e16</rsc_fpops_bound>
    <rsc_memory_bound>2e9</rsc_memory_bound>
    <rsc_disk_bound>1e9</rsc_disk_bound>
{wu_refs}</workunit>
{out_infos}<result>
    <name>{self.result_name}</name>
    <wu_name>{self.name}</wu_name>
    <version_num>{VERSION_NUM}</version_num>
    <platform>{PLATFORM}</platform>
    <received_time>{now}</received_time>
    <report_deadline>{now + 30 * 86400}</report_deadline>
{out_refs}</result>
<user_run_request>1</user_run_request>
<user_gpu_request>3</user_gpu_request>
<user_network_request>2</user_network_request>
</client_state>
""")

    # -------------------------------------------------------------- queries
    def read_state(self):
        try:
            with open(self.state_file, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def result_state(self):
        state = _field(_block(self.read_state(), "result"), "state")
        return int(state) if state is not None and state.isdigit() else None

    def active_task_field(self, tag):
        return _field(_block(self.read_state(), "active_task"), tag)

    def _log(self):
        try:
            with open(self.client_log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def task_starts(self):
        return self._log().count(TASK_FORKED)

    def checkpoints_logged(self):
        return sum(1 for line in self._log().splitlines()
                   if TASK_CHECKPOINTED in line and self.result_name in line)

    def slot_dirs(self):
        base = os.path.join(self.data_dir, "slots")
        if not os.path.isdir(base):
            return []
        return [os.path.join(base, d) for d in sorted(os.listdir(base))]

    def slot_file(self, name):
        """Path of a file in the task's slot (the application's working
        directory), or None."""
        for slot in self.slot_dirs():
            path = os.path.join(slot, name)
            if os.path.exists(path):
                return path
        return None

    def _keep_slot_stderr(self):
        # The client empties the slot when the task ends; a hard link to
        # each stderr.txt keeps the whole text.
        for slot in self.slot_dirs():
            path = os.path.join(slot, "stderr.txt")
            try:
                inode = os.stat(path).st_ino
            except FileNotFoundError:
                continue
            key = os.path.basename(slot)
            if self._kept_stderr.get(key, (None,))[0] == inode:
                continue
            link = os.path.join(self.data_dir, f"slot{key}_stderr.{len(self._kept_stderr) + 1}.txt")
            try:
                os.link(path, link)
            except OSError:
                continue
            self._kept_stderr[key] = (inode, link)

    def slot_stderr_text(self):
        texts = []
        for _, link in self._kept_stderr.values():
            with open(link, errors="replace") as f:
                texts.append(f.read())
        return "".join(texts)

    # -------------------------------------------------------------- client
    def _start_client(self):
        args = [BOINC_BIN, "--dir", self.data_dir, "--skip_cpu_benchmarks", "--no_info_fetch",
                "--allow_multiple_clients", "--no_priority_change", "--exit_before_upload",
                "--unsigned_apps_ok", "--no_gui_rpc"]
        with open(self.client_log, "a") as log:
            log.write(f"===== workunit.py: starting {' '.join(args)} at {time.ctime()} =====\n")
            log.flush()
            self.client = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log,
                                           stderr=subprocess.STDOUT, start_new_session=True)

    def _client_alive(self):
        return self.client is not None and self.client.poll() is None

    def _client_children(self):
        if self.client is None:
            return []
        kids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            # The field after the parenthesised command name is the state,
            # then the parent's pid.
            fields = stat[stat.rfind(")") + 2:].split()
            if len(fields) > 1 and int(fields[1]) == self.client.pid:
                kids.append(int(entry))
        return kids

    def stop_client(self):
        """Stops the client with SIGTERM (it asks the task to quit first) and
        makes sure no application process of it outlives it."""
        if not self._client_alive():
            return
        kids = self._client_children()
        self.client.send_signal(signal.SIGTERM)
        try:
            self.client.wait(timeout=40)
        except subprocess.TimeoutExpired:
            self.client.kill()
            self.client.wait(timeout=10)
        for pid in kids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def run(self, time_limit=120, stop_when=None, restarts=1):
        """Runs the work unit until the client records it as finished, or
        the time limit passes. stop_when (a function of this WorkUnit and the
        seconds since the task started) makes the harness stop the client
        while the task runs and start it again, up to restarts times."""
        deadline = time.time() + time_limit
        self._start_client()
        seen_starts = 0
        task_started = None
        try:
            while True:
                now = time.time()
                if now >= deadline:
                    self.timed_out = True
                    break
                starts = self.task_starts()
                if starts > seen_starts:
                    seen_starts = starts
                    task_started = now
                self._keep_slot_stderr()
                state = self.result_state()
                if not self._client_alive():
                    break
                if state in FINISHED_STATES:
                    break
                if (stop_when is not None and self.stops < restarts and task_started is not None
                        and state == 2 and stop_when(self, now - task_started)):
                    self.stop_client()
                    self.stops += 1
                    record = {}
                    for tag in ("checkpoint_cpu_time", "checkpoint_elapsed_time", "checkpoint_fraction_done"):
                        value = self.active_task_field(tag)
                        record[tag] = float(value) if value is not None else None
                    self.stop_records.append(record)
                    task_started = None
                    self._start_client()
                time.sleep(0.25)
        finally:
            self._keep_slot_stderr()
            self.stop_client()
        return Outcome(self)


def main(argv):
    parser = argparse.ArgumentParser(description="Run a BOINC application as a work unit under the BOINC client.")
    parser.add_argument("-i", action="append", default=[], metavar="LOGICAL=PATH", help="input file")
    parser.add_argument("-o", action="append", default=[], metavar="LOGICAL", help="output file")
    parser.add_argument("-c", type=int, default=60, metavar="SECONDS", help="checkpoint period (disk_interval)")
    parser.add_argument("-t", type=int, default=600, metavar="SECONDS", help="time limit")
    parser.add_argument("-k", type=int, metavar="SECONDS", help="stop and restart the client once, SECONDS after the task started")
    parser.add_argument("-d", metavar="DIR", help="data directory (new or empty)")
    parser.add_argument("app")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    opts = parser.parse_args(argv)
    args = opts.args[1:] if opts.args[:1] == ["--"] else opts.args
    inputs = dict(item.split("=", 1) for item in opts.i)
    wu = WorkUnit(opts.app, args, inputs=inputs, outputs=opts.o, checkpoint_period=opts.c, data_dir=opts.d)
    stop_when = (lambda _wu, secs: secs >= opts.k) if opts.k is not None else None
    outcome = wu.run(time_limit=opts.t, stop_when=stop_when)
    print(f"BOINC_DIR={wu.data_dir}")
    print(f"CLIENT_LOG={wu.client_log}")
    print(outcome.summary())
    if outcome.timed_out:
        return 2
    if outcome.state in (4, 5) and outcome.exit_status == 0 and None not in outcome.outputs.values():
        return 0
    return 1 if outcome.state in FINISHED_STATES else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
