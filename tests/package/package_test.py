#!/usr/bin/env python3
"""The installed package as another team meets it.

    package_test.py STEP --build DIR --source DIR --work DIR

STEP is one of:
  install    cmake --install of the build into WORK/prefix (emptied first), and
             of each component alone: runtime, development, demo
  headers    every installed header compiles alone (C++17, C++20), and none
             carries a test hook
  symbols    the library exports what the installed headers declare and
             nothing else (a nested type they only forward-declare declares
             nothing)
  guide      every call of the installed facade headers is named in the guide
  snippets   the guide's code blocks as written: its program (```cpp with a
             main) built with its ```cmake lines and run against the local
             platform until it shows the conversation list; every other
             ```cpp block compiled and linked; every ```sh block run
  example    examples/ built with find_package(ZantoSDK); the minimal host runs
             offscreen against the local platform until the peer's answer
             reaches its delegate, and the session host until every promise
             of the guide on a session held
  pkgconfig  the minimal host built with pkg-config alone, and started
  dorvik     the installed bin/Dorvik starts, finding the library by itself
  interpose  a host exporting functions named like the component's does not
             take the component's own calls over

Every step but install expects WORK/prefix from install. Standard library only.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

FACADE_HEADERS = ("ZantoSDKAPI.h", "ZantoSocketServerDelegate.h", "ZantoSDKSettings.h")
# Words that mark a test hook in a public header.
HOOK_WORDS = re.compile(r"ForTesting|Testing\b|[Ff]or tests|[Tt]ests (may|can)|test hook", re.M)


def fail(message):
    print("package: FAIL: " + message, flush=True)
    sys.exit(1)


def run(cmd, **kw):
    print("package: $ " + " ".join(cmd), flush=True)
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if result.returncode != 0:
        print(result.stdout[-6000:])
        fail("%s exited with %d" % (cmd[0], result.returncode))
    return result.stdout


def lib_dir(prefix):
    for candidate in ("lib", "lib64", os.path.join("lib", "x86_64-linux-gnu")):
        if os.path.exists(os.path.join(prefix, candidate, "cmake", "ZantoSDK")):
            return os.path.join(prefix, candidate)
    fail("no lib/cmake/ZantoSDK under %s" % prefix)


def configure_and_build(args, source, build, extra=()):
    # No optimisation and no debug information: what is checked is that it
    # builds and runs, and a busy machine builds it sooner.
    cmd = [args.cmake, "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=",
           "-DCMAKE_PREFIX_PATH=" + args.prefix, "-DCMAKE_CXX_COMPILER=" + args.cxx]
    if shutil.which("ccache"):
        cmd.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    if args.cxxflags:
        cmd += ["-DCMAKE_CXX_FLAGS=" + args.cxxflags, "-DCMAKE_EXE_LINKER_FLAGS=" + args.cxxflags]
    shutil.rmtree(build, ignore_errors=True)
    run(cmd + list(extra))
    run([args.cmake, "--build", build, "-j", str(args.jobs)])


def gui_env(data_root=None):
    env = dict(os.environ)
    env.update({"QT_QPA_PLATFORM": "offscreen", "ZANTO_SILENT_SOUND": "1",
                "QT_LOGGING_RULES": "zanto.debug=false"})
    env.pop("LD_LIBRARY_PATH", None)
    if data_root:
        env["ZANTO_DATA_ROOT"] = data_root
    return env


def run_until_line(cmd, env, found, timeout, after=None):
    """Runs cmd until a line of its output satisfies found (then, when given,
    until after() holds, for at most 60 s more), and stops it. Answers
    whether the line came, and the output read."""
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # A program that never prints the line is killed, which ends the read.
    watchdog = threading.Timer(timeout, proc.kill)
    watchdog.start()
    shown = False
    lines = []
    try:
        for line in proc.stdout:
            lines.append(line)
            if found(line):
                shown = True
                break
        deadline = time.monotonic() + 60
        while shown and after and not after() and time.monotonic() < deadline:
            time.sleep(0.1)
    finally:
        watchdog.cancel()
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return shown, lines


# ---- steps -----------------------------------------------------------------

def step_install(args):
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    run([args.cmake, "--install", args.build, "--prefix", args.prefix])
    # Each component alone holds what its name says, and nothing is left out
    # of the three.
    expected = {
        "runtime": re.compile(r"^lib[^/]*/(.*/)?libZantoSDK\.so\.\d+(\.\d+)*$"),
        "development": re.compile(r"^(include/ZantoSDK/\w+\.h|lib[^/]*/(.*/)?(libZantoSDK\.so"
                                  r"|cmake/ZantoSDK/\w+(-\w+)?\.cmake|pkgconfig/ZantoSDK\.pc))$"),
        "demo": re.compile(r"^bin/Dorvik$"),
    }
    seen = set()
    for component, pattern in expected.items():
        where = os.path.join(args.work, "components", component)
        run([args.cmake, "--install", args.build, "--prefix", where, "--component", component])
        files = sorted(os.path.relpath(os.path.join(d, f), where)
                       for d, _, names in os.walk(where) for f in names)
        if not files:
            fail("component %s installs nothing" % component)
        stray = [f for f in files if not pattern.match(f)]
        if stray:
            fail("component %s installs %s" % (component, ", ".join(stray)))
        seen.update(files)
        print("package: component %s: %d file(s)" % (component, len(files)))
    everything = sorted(os.path.relpath(os.path.join(d, f), args.prefix)
                        for d, _, names in os.walk(args.prefix) for f in names)
    outside = [f for f in everything if f not in seen]
    if outside:
        fail("installed outside the components: " + ", ".join(outside))


def installed_headers(args):
    folder = os.path.join(args.prefix, "include", "ZantoSDK")
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".h"))


def step_headers(args):
    hooks = []
    for path in installed_headers(args):
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if HOOK_WORDS.search(line):
                    hooks.append("%s:%d: %s" % (os.path.basename(path), number, line.strip()))
    if hooks:
        fail("test hooks in installed headers:\n  " + "\n  ".join(hooks))
    configure_and_build(args, os.path.join(args.source, "tests", "package", "headers"),
                        os.path.join(args.work, "headers"))
    print("package: %d installed headers compile alone with C++17 and C++20" % len(installed_headers(args)))


def public_scopes(args):
    """Classes and functions the installed headers declare for export, the
    nested types they only forward-declare (a class's Private part), and the
    plain records among the classes (all inline, so without symbols)."""
    scopes, functions, hidden, records = set(), set(), set(), set()
    for path in installed_headers(args):
        namespace, current = "", ""
        with open(path, encoding="utf-8") as f:
            for line in f:
                # A closing brace at the start of a line that is not a class's
                # ends the namespace.
                if line.startswith("namespace ZantoPlatform"):
                    namespace = "ZantoPlatform::"
                elif re.match(r"}\s*(//.*)?$", line):
                    namespace = ""
                elif re.match(r"};", line):
                    current = ""
                m = re.match(r"(class|struct)\s+ZANTOSDK_EXPORT\s+(\w+)", line)
                if m:
                    current = namespace + m.group(2)
                    scopes.add(current)
                    if m.group(1) == "struct":
                        records.add(current)
                m = re.search(r"\bZANTOSDK_EXPORT\s+(?:const\s+)?[\w:<>]+\s*\*?\s*(\w+)\s*\(", line)
                if m:
                    functions.add(namespace + m.group(1))
                # Declared inside the class without a body: its members are
                # no part of what a host sees.
                m = re.match(r"\s+(?:class|struct)\s+(\w+)\s*;", line)
                if m and current:
                    hidden.add(current + "::" + m.group(1))
    # Nested types (ViewController::Destroyer) belong to their class.
    return scopes, functions, hidden, records


def symbol_scope(name):
    for prefix in ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
                   "non-virtual thunk to ", "virtual thunk to ", "guard variable for "):
        if name.startswith(prefix):
            name = name[len(prefix):]
    depth, cut = 0, len(name)
    for i, c in enumerate(name):
        if c in "<(":
            if depth == 0 and c == "(":
                cut = i
                break
            depth += 1
        elif c in ">)":
            depth -= 1
    return name[:cut].strip()


def step_symbols(args):
    library = os.path.join(lib_dir(args.prefix), "libZantoSDK.so")
    out = run(["nm", "-DC", "--defined-only", library])
    scopes, functions, hidden, records = public_scopes(args)
    exported, internal = 0, []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3 or parts[1] in ("A",):
            continue
        exported += 1
        name = symbol_scope(parts[2])
        if any(name == h or name.startswith(h + "::") for h in hidden):
            internal.append(parts[2])
            continue
        if name in functions or name in scopes:
            continue
        # The standard library's headers give their templates default
        # visibility: an unoptimised build (the sanitized one) keeps some of
        # their statics and type_infos out of line in the library. Not ours.
        if name.startswith("std::") or name.startswith("__gnu_cxx::"):
            continue
        if any(name.startswith(scope + "::") for scope in scopes):
            continue
        internal.append(parts[2])
    print("package: %d exported symbols, %d outside the installed headers" % (exported, len(internal)))
    if internal:
        fail("exported but not public:\n  " + "\n  ".join(sorted(internal)))
    # And the other way: what the headers export is there.
    names = [symbol_scope(line.split(" ", 2)[2]) for line in out.splitlines() if len(line.split(" ", 2)) == 3]
    absent = sorted(d for d in (scopes - records) | functions
                    if not any(n == d or n.startswith(d + "::") for n in names))
    if absent:
        fail("declared for export but not exported:\n  " + "\n  ".join(absent))


def facade_calls(args):
    """Names of the calls a host makes or receives through the facade headers."""
    calls = {}
    folder = os.path.join(args.prefix, "include", "ZantoSDK")
    for name in sorted(os.listdir(folder)):
        if not (name in FACADE_HEADERS or name.startswith("ZantoSDK")) or name == "ZantoSDKVersion.h":
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = re.sub(r"//[^\n]*", "", f.read())
        found = set(re.findall(r"\b(?:static|virtual)\s+[\w:<>,\s&*]*?\b(\w+)\s*\(", text))
        signals = re.search(r"Q_SIGNALS:(.*?)(?:\bpublic|\bprotected|\bprivate|\};)", text, re.S)
        if signals:
            found.update(re.findall(r"\bvoid\s+(\w+)\s*\(", signals.group(1)))
        # The codes of a public enum of the facade (errors, notices) are
        # listed in the guide too.
        for body in re.findall(r"\benum\s+class\s+\w+[^{]*\{(.*?)\};", text, re.S):
            found.update(re.findall(r"^\s*(\w+)\s*=", body, re.M))
        found.discard("staticMetaObject")
        calls[name] = sorted(found)
    return calls


def step_guide(args):
    guide_path = os.path.join(args.source, "docs", "integration-guide.md")
    with open(guide_path, encoding="utf-8") as f:
        guide = f.read()
    # Named: in a code span, or in a fenced code block.
    named = set()
    fences = re.compile(r"^```.*?^```", re.M | re.S)
    for block in fences.findall(guide):
        named.update(re.findall(r"\w+", block))
    for code in re.findall(r"`([^`\n]+)`", fences.sub("", guide)):
        named.update(re.findall(r"\w+", code))
    missing = []
    total = 0
    for header, names in facade_calls(args).items():
        for name in names:
            total += 1
            if name not in named:
                missing.append("%s: %s" % (header, name))
    if total == 0:
        fail("no facade calls found in the installed headers")
    if missing:
        fail("calls of the installed facade headers that docs/integration-guide.md does not name:\n  "
             + "\n  ".join(missing))
    print("package: the guide names all %d facade calls" % total)


def guide_blocks(args):
    """The fenced code blocks of the guide, as (language, text)."""
    with open(os.path.join(args.source, "docs", "integration-guide.md"), encoding="utf-8") as f:
        guide = f.read()
    return [(m.group(1), m.group(2))
            for m in re.finditer(r"^```(\w*)[^\n]*\n(.*?)^```", guide, re.M | re.S)]


def step_snippets(args):
    blocks = guide_blocks(args)
    cpp = [text for lang, text in blocks if lang == "cpp"]
    programs = [text for text in cpp if re.search(r"\bint\s+main\s*\(", text)]
    fragments = [text for text in cpp if text not in programs]
    cmake_lines = "".join(text for lang, text in blocks if lang == "cmake")
    shell = [text for lang, text in blocks if lang == "sh"]
    if len(programs) != 1:
        fail("the guide holds %d programs (```cpp blocks with a main); its host is one" % len(programs))
    target = re.search(r"target_link_libraries\(\s*(\w+)", cmake_lines)
    if not target:
        fail("the guide's ```cmake lines link no target")
    src = os.path.join(args.work, "snippets", "src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    with open(os.path.join(src, "host.cpp"), "w", encoding="utf-8") as f:
        f.write(programs[0])
    # A block of definitions compiles in a namespace of its own, its
    # includes in front, and links into one program with the others.
    names = []
    for number, text in enumerate(fragments):
        includes = "".join(line for line in text.splitlines(True) if line.startswith("#include"))
        body = "".join(line for line in text.splitlines(True) if not line.startswith("#include"))
        name = "fragment_%d.cpp" % number
        names.append(name)
        with open(os.path.join(src, name), "w", encoding="utf-8") as f:
            f.write("%s\nnamespace guide_snippet_%d {\n%s}\n" % (includes, number, body))
    with open(os.path.join(src, "main.cpp"), "w", encoding="utf-8") as f:
        f.write("int main() { return 0; }\n")
    with open(os.path.join(src, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write("cmake_minimum_required(VERSION 3.16)\nproject(guide_snippets CXX)\n"
                "set(CMAKE_CXX_STANDARD 17)\nset(CMAKE_CXX_STANDARD_REQUIRED ON)\n"
                "add_executable(%s host.cpp)\n%s\n"
                "add_executable(guide_fragments main.cpp %s)\n"
                "target_link_libraries(guide_fragments PRIVATE ZantoSDK::ZantoSDK Qt6::Widgets)\n"
                % (target.group(1), cmake_lines, " ".join(names)))
    build = os.path.join(args.work, "snippets", "build")
    configure_and_build(args, src, build)
    run([os.path.join(build, "guide_fragments")])

    data = tempfile.mkdtemp(prefix="guide-host-", dir=args.work)
    platform = LocalPlatform(args.source)
    # The log reaches its day file from a writer thread, soon after its
    # lines: the guide reads it below.
    logs = os.path.join(data, "root", "sdkLogs")
    try:
        env = gui_env(os.path.join(data, "root"))
        env["ZANTO_DEV_OPEN_API"] = "http://127.0.0.1:%d" % platform.ports["http"]
        shown, lines = run_until_line(
            [os.path.join(build, target.group(1))], env,
            lambda line: line.startswith("host: the conversation list is shown"), 180,
            lambda: os.path.isdir(logs) and any(n.endswith(".txt") for n in os.listdir(logs)))
    finally:
        platform.stop()
    if not shown:
        fail("the guide's host did not show the conversation list:\n" + "".join(lines[-60:]))
    print("package: the guide's host ran until it showed the conversation list")

    # The shell lines as a reader types them, where the host's source is and
    # with the data root the host just used. A sanitizer build's hosts need
    # its flags to link.
    env = dict(os.environ)
    env["PKG_CONFIG_PATH"] = os.path.join(lib_dir(args.prefix), "pkgconfig")
    env["ZANTO_DATA_ROOT"] = os.path.join(data, "root")
    if os.path.isdir("/usr/lib/ccache"):
        env["PATH"] = "/usr/lib/ccache:" + env.get("PATH", "")
    for text in shell:
        if args.cxxflags:
            text = re.sub(r"^c\+\+ ", "c++ %s " % args.cxxflags, text, flags=re.M)
        run(["bash", "-euo", "pipefail", "-c", text], cwd=src, env=env)
    shutil.rmtree(data, ignore_errors=True)
    print("package: %d program, %d blocks of definitions and %d shell blocks of the guide work as written"
          % (len(programs), len(fragments), len(shell)))


class LocalPlatform:
    def __init__(self, source):
        script = os.path.join(source, "tools", "localplatform", "localplatform.py")
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([sys.executable, script, "--demo"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        if not line:
            self.log.seek(0)
            fail("the local platform did not start:\n" + self.log.read().decode(errors="replace")[-3000:])
        self.ports = json.loads(line)

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def step_example(args):
    build = os.path.join(args.work, "examples")
    configure_and_build(args, os.path.join(args.source, "examples"), build)
    text = "你好，李四"
    platform = LocalPlatform(args.source)
    try:
        with tempfile.TemporaryDirectory() as data:
            env = gui_env()
            env["ZANTO_DEV_OPEN_API"] = "http://127.0.0.1:%d" % platform.ports["http"]
            started = time.monotonic()
            result = subprocess.run([os.path.join(build, "minimal_host"), "--data", os.path.join(data, "root"),
                                     "--say", text], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, timeout=180)
            elapsed = time.monotonic() - started
    finally:
        platform.stop()
    print(result.stdout[-8000:])
    # The demonstration's peer answers "收到：<text>"; the session's last
    # message names the sender first.
    answered = [line for line in result.stdout.splitlines()
                if line.startswith("host: the peer answered: ") and line.endswith("收到：" + text)]
    if result.returncode != 0 or not answered:
        fail("the minimal host exited with %d without the peer's answer" % result.returncode)
    print("package: the peer's answer reached the example's delegate, %.1f s after its start" % elapsed)

    # The session host checks the guide's promises on a session, written
    # from the guide alone.
    platform = LocalPlatform(args.source)
    try:
        with tempfile.TemporaryDirectory() as data:
            env = gui_env()
            env["ZANTO_DEV_OPEN_API"] = "http://127.0.0.1:%d" % platform.ports["http"]
            result = subprocess.run([os.path.join(build, "session_host"), "--data", os.path.join(data, "root")],
                                    env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    timeout=180)
    finally:
        platform.stop()
    print(result.stdout[-8000:])
    if result.returncode != 0 or "host: every promise held" not in result.stdout:
        fail("the session host found a promise of the guide broken (exit %d)" % result.returncode)
    print("package: the session host found every promise of the guide held")


def step_pkgconfig(args):
    env = dict(os.environ)
    env["PKG_CONFIG_PATH"] = os.path.join(lib_dir(args.prefix), "pkgconfig")
    flags = run(["pkg-config", "--cflags", "--libs", "ZantoSDK"], env=env).split()
    version = run(["pkg-config", "--modversion", "ZantoSDK"], env=env).strip()
    out = os.path.join(args.work, "pkgconfig")
    os.makedirs(out, exist_ok=True)
    binary = os.path.join(out, "minimal_host")
    launcher = ["ccache"] if shutil.which("ccache") else []
    run(launcher + [args.cxx, "-std=c++17", "-fPIC"] + args.cxxflags.split()
        + [os.path.join(args.source, "examples", "minimal_host", "main.cpp"), "-o", binary] + flags)
    env = gui_env()
    env["LD_LIBRARY_PATH"] = lib_dir(args.prefix)
    text = run([binary, "--help"], env=env)
    if "--say" not in text:
        fail("the host built with pkg-config did not start:\n" + text)
    print("package: pkg-config gives ZantoSDK %s; a host built with it alone starts" % version)


def step_dorvik(args):
    dorvik = os.path.join(args.prefix, "bin", "Dorvik")
    dynamic = run(["readelf", "-d", dorvik])
    runpath = re.search(r"\((RUNPATH|RPATH)\).*\[(.*)\]", dynamic)
    if not runpath or "$ORIGIN" not in runpath.group(2):
        fail("bin/Dorvik has no $ORIGIN-relative RUNPATH:\n" + dynamic)
    with tempfile.TemporaryDirectory() as data:
        shown, lines = run_until_line([dorvik], gui_env(os.path.join(data, "root")),
                                      lambda line: "main screen shown" in line, 120)
    if not shown:
        fail("the installed Dorvik did not show its main screen:\n" + "".join(lines[-40:]))
    print("package: the installed Dorvik starts (RUNPATH %s)" % runpath.group(2))


def step_interpose(args):
    build = os.path.join(args.work, "interpose")
    configure_and_build(args, os.path.join(args.source, "tests", "package", "interpose"), build)
    with tempfile.TemporaryDirectory() as data:
        result = subprocess.run([os.path.join(build, "interposing_host"), os.path.join(data, "root")],
                                env=gui_env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=180)
    print(result.stdout[-4000:])
    if result.returncode != 0:
        fail("the host's exported functions took the component's calls over, or its line was lost")


STEPS = {"install": step_install, "headers": step_headers, "symbols": step_symbols, "guide": step_guide,
         "snippets": step_snippets,
         "example": step_example, "pkgconfig": step_pkgconfig, "dorvik": step_dorvik,
         "interpose": step_interpose}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("step", choices=sorted(STEPS))
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--cxxflags", default="", help="compiler and linker flags of the hosts built here")
    args = parser.parse_args()
    args.prefix = os.path.join(args.work, "prefix")
    if args.step != "install" and not os.path.isdir(args.prefix):
        fail("no install at %s (the install step runs first)" % args.prefix)
    STEPS[args.step](args)


if __name__ == "__main__":
    main()
