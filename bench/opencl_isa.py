#!/usr/bin/env python3
"""What one step of the OpenCL walk costs on two real GPU instruction sets,
measured on paper from the compiler's output: the walk's OpenCL C source
(kernels/walk_opencl_arith.cl then kernels/walk_opencl.cl, as the programs
embed it; a tree with walk_opencl.cl alone works too: that walk steps
nstep exponents whatever the options) is compiled with
clang for AMD RDNA2 (gfx1030) and for NVIDIA PTX (sm_86), libclc's bitcode
supplying the OpenCL built-ins, and in each of walk_proth and walk_twin
the script finds the step loop and counts one step of it on its no-hit
path (no residue passes the pre-test).

  gfx1030  vector instructions, of which quarter-rate 32-bit multiplies
           (v_mul_lo/hi_u32/i32, v_mad_u64_u32/i64_i32) and 64-bit shifts
           and compares; weighted vector cycles per wave (multiply x4,
           64-bit shift or compare x2, others x1); scalar instructions
           (branches not counted) and branches
  nvptx    PTX instructions, of which 64-bit multiplies; an estimate of
           the machine instructions: a 64-bit multiply as its 32-bit
           products (mul.hi 4; mul.lo 3, 2 with one factor below 2^32, 1
           with both, as LLVM 14 leaves 32x32-bit products in mul.lo.s64
           on zero-extended operands), other 64-bit operations twice

and the on-paper prime-steps per second of two reference cards:
  RX 6700 XT  40 CUs x 64 lanes x 2.42 GHz / weighted vector cycles
  RTX 3060    28 SMs x 64 integer results per clock x 1.78 GHz
              / estimated machine instructions

The step loop is the largest loop of the control-flow graph that holds
the hit buffer's stores and atomics; the no-hit step follows it from its
header round once, at each branch away from the side that reaches a store
or an atomic before the header (the hit path), else falling through.
The walk takes its block step and the bit length of kmax as build
options: each configuration (--config NAME:NSTEP:KBITS, default the
workloads W1 and W2 of bench/opencl_e2e.py: nstep 27 and 34) is compiled
on its own, with device blocks of min(nstep, 32) exponents as the
programs walk them. The rates count steps of nstep exponents (one device
step when nstep <= 32, nstep/32 of one above), so that they compare with
the walk before, whose step was nstep exponents at any nstep.
Exits 1 when a target's step loop is not found in both kernels, 77 when
there is no clang with both targets (Debian: clang-14).

  opencl_isa.py [--source-dir DIR] [--clang CLANG] [--libclc DIR] [--config NAME:NSTEP:KBITS]...
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KERNELS = ("walk_proth", "walk_twin")


def nstep_kbits(pmin, kmax):
    # As the search chooses them: the smallest j >= 1 with kmax*2^j >= pmin.
    j = 1
    while j < 63 and (kmax << j) < pmin:
        j += 1
    return j, kmax.bit_length()


W1 = ("W1",) + nstep_kbits(10**12, 9999)
W2 = ("W2",) + nstep_kbits(10**15, 99999)

TARGETS = {
    "gfx1030": (["-target", "amdgcn-amd-amdhsa", "-mcpu=gfx1030", "-nogpulib"], "amdgcn--amdhsa.bc"),
    "nvptx": (["-target", "nvptx64-nvidia-cuda", "-march=sm_86", "-nogpulib"], "nvptx64--nvidiacl.bc"),
}


def compile_source(clang, libclc, target, source, defines, out):
    flags, bitcode = TARGETS[target]
    cmd = [clang, "-x", "cl", "-cl-std=CL1.2", *flags, "-O3", "-S", "-o", out, source]
    cmd += [f"-D{d}" for d in defines]
    lib = os.path.join(libclc, bitcode) if libclc else ""
    if lib and os.path.exists(lib):
        cmd += ["-Xclang", "-mlink-bitcode-file", "-Xclang", lib]
    res = subprocess.run(cmd, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{res.stderr[-2000:]}")


# --- parsing into basic blocks -------------------------------------------

class Block:
    def __init__(self, name):
        self.name = name
        self.insts = []   # mnemonic and full text
        self.succ = []


def amd_function(text, name):
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith(name + ":"))
    end = next(i for i in range(start, len(lines)) if lines[i].startswith(".Lfunc_end"))
    return lines[start + 1:end]


def ptx_function(text, name):
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if re.match(rf"\.visible \.entry {name}\(", l))
    body = next(i for i in range(start, len(lines)) if lines[i].strip() == "{")
    depth, i = 0, body
    while True:
        depth += lines[i].count("{") - lines[i].count("}")
        if depth == 0:
            return lines[body + 1:i]
        i += 1


def blocks_of(lines, target):
    """Splits a function into basic blocks and links their successors."""
    blocks, cur, pending = [], None, []
    order = []

    def new(name):
        nonlocal cur
        cur = Block(name)
        blocks.append(cur)
        return cur

    new("entry")
    for raw in lines:
        line = raw.split("//")[0] if target == "nvptx" else raw
        s = line.strip()
        if target == "gfx1030":
            m = re.match(r"^(\.LBB\d+_\d+):", s)
            bb = re.match(r"^; %bb\.(\d+):", s)
            if m or bb:
                label = m.group(1) if m else f"%bb.{bb.group(1)}"
                if cur.insts or cur.name != "entry":
                    new(label)
                else:
                    cur.name = label
                continue
            if not s or s.startswith(";") or s.startswith("."):
                continue
            mnemonic = s.split()[0]
        else:
            m = re.match(r"^(\$?L__BB\d+_\d+|LBB\d+_\d+):", s)
            if m:
                if cur.insts or cur.name != "entry":
                    new(m.group(1))
                else:
                    cur.name = m.group(1)
                continue
            if not s or s.startswith(".") or s in ("{", "}") or not s.endswith(";"):
                continue
            mnemonic = s.split()[0]
            if mnemonic.startswith("@"):
                mnemonic = s.split()[1]
        cur.insts.append((mnemonic, s))
        if is_branch(target, mnemonic, s) or mnemonic in ("s_endpgm", "ret", "exit", "ret;", "exit;"):
            new(f"after{len(blocks)}")
    names = {b.name: i for i, b in enumerate(blocks)}
    for i, b in enumerate(blocks):
        last = b.insts[-1] if b.insts else None
        uncond = False
        if last:
            mnemonic, s = last
            if is_branch(target, mnemonic, s):
                tgt = branch_target(target, s)
                if tgt in names:
                    b.succ.append(names[tgt])
                uncond = is_unconditional(target, mnemonic, s)
            elif mnemonic.rstrip(";") in ("s_endpgm", "ret", "exit"):
                uncond = True
        if not uncond and i + 1 < len(blocks):
            b.succ.append(i + 1)
    return blocks


def is_branch(target, mnemonic, s):
    if target == "gfx1030":
        return mnemonic == "s_branch" or mnemonic.startswith("s_cbranch")
    return mnemonic.startswith("bra")


def is_unconditional(target, mnemonic, s):
    if target == "gfx1030":
        return mnemonic == "s_branch"
    return not s.startswith("@")


def branch_target(target, s):
    return s.rstrip(";").split()[-1].rstrip(";")


def touches_memory(target, mnemonic):
    if target == "gfx1030":
        return mnemonic.startswith("global_atomic") or mnemonic.startswith("global_store") or \
            mnemonic.startswith("buffer_store") or mnemonic.startswith("flat_store") or \
            mnemonic.startswith("flat_atomic")
    return mnemonic.startswith("atom.") or mnemonic.startswith("st.") or mnemonic.startswith("red.")


def dominators(blocks):
    n = len(blocks)
    preds = [[] for _ in range(n)]
    for v, b in enumerate(blocks):
        for w in b.succ:
            preds[w].append(v)
    reach, work = set(), [0]
    while work:
        v = work.pop()
        if v not in reach:
            reach.add(v)
            work.extend(blocks[v].succ)
    preds = [[u for u in p if u in reach] for p in preds]
    dom = [set(range(n)) if v in reach else set() for v in range(n)]
    dom[0] = {0}
    changed = True
    while changed:
        changed = False
        for v in sorted(reach - {0}):
            new = set.intersection(*(dom[u] for u in preds[v]))
            new = new | {v}
            if new != dom[v]:
                dom[v], changed = new, True
    return dom, preds


def natural_loops(blocks):
    """(header, body) of each loop: back edges u -> h where h dominates u."""
    dom, preds = dominators(blocks)
    loops = {}
    for u, b in enumerate(blocks):
        for h in b.succ:
            if h in dom[u]:
                body, work = {h, u}, [u]
                while work:
                    v = work.pop()
                    for p in preds[v]:
                        if p not in body:
                            body.add(p)
                            work.append(p)
                loops.setdefault(h, set()).update(body)
    return loops


def no_hit_step(blocks, target):
    """The blocks of one no-hit step, or None where no step loop is found.

    The step loop is the largest loop that holds the hit buffer's stores
    and atomics. From its header the path follows the branches: of two
    successors in the loop, it takes the one from which no store or atomic
    is reachable before the header comes round again (the other being the
    hit path); where neither or both are, the fall-through."""
    loud = {v for v, b in enumerate(blocks) if any(touches_memory(target, m) for m, _ in b.insts)}
    loops = [(h, body) for h, body in natural_loops(blocks).items() if body & loud]
    if not loops:
        return None
    header, body = max(loops, key=lambda hb: len(hb[1]))

    def reaches_memory(v):
        seen, work = set(), [v]
        while work:
            u = work.pop()
            if u in seen or u == header or u not in body:
                continue
            seen.add(u)
            if u in loud:
                return True
            work.extend(blocks[u].succ)
        return False

    path, v = [], header
    while True:
        path.append(blocks[v])
        if len(path) > 4 * len(blocks):
            return None
        succ = [w for w in blocks[v].succ if w in body]
        if not succ:
            return None
        if len(succ) == 1:
            nxt = succ[0]
        else:
            fall = v + 1 if v + 1 in succ else succ[0]
            other = [w for w in succ if w != fall][0] if len(set(succ)) > 1 else fall
            hit_fall, hit_other = reaches_memory(fall), reaches_memory(other)
            nxt = other if hit_fall and not hit_other else fall
        if nxt == header:
            return path
        v = nxt


# --- counting ------------------------------------------------------------

AMD_MUL = re.compile(r"^v_(mul_lo_u32|mul_hi_u32|mul_lo_i32|mul_hi_i32|mad_u64_u32|mad_i64_i32)")
AMD_WIDE = re.compile(r"^v_(lshlrev_b64|lshrrev_b64|ashrrev_i64|cmpx?_\w+_[iu]64)")


def count_amd(step):
    c = {"vector": 0, "mul32": 0, "wide": 0, "scalar": 0, "branches": 0, "cycles": 0}
    for b in step:
        for m, _ in b.insts:
            if m.startswith("v_"):
                c["vector"] += 1
                if AMD_MUL.match(m):
                    c["mul32"] += 1
                    c["cycles"] += 4
                elif AMD_WIDE.match(m):
                    c["wide"] += 1
                    c["cycles"] += 2
                else:
                    c["cycles"] += 1
            elif m == "s_branch" or m.startswith("s_cbranch"):
                c["branches"] += 1
            elif m.startswith("s_"):
                c["scalar"] += 1
    return c


PTX_MUL64 = re.compile(r"^(mul|mad)\.(lo|hi)\.[us]64")
PTX_WIDE = re.compile(r"\.(u64|s64|b64)$")


def narrow_registers(lines):
    """PTX registers known below 2^32: zero extensions, masks of 32 bits or
    fewer, right shifts by 32 or more."""
    narrow = set()
    for line in lines:
        s = line.split("//")[0].strip().rstrip(";")
        parts = s.replace(",", " ").split()
        if len(parts) < 3:
            continue
        op, dst, args = parts[0], parts[1], parts[2:]
        if op == "cvt.u64.u32" or op.startswith("ld.") and op.endswith(".u32"):
            narrow.add(dst)
        elif op == "and.b64" and any(a.isdigit() and int(a) < 1 << 32 for a in args):
            narrow.add(dst)
        elif op in ("shr.u64", "bfe.u64") and args[-1].isdigit() and (op == "bfe.u64" or int(args[-1]) >= 32):
            narrow.add(dst)
    return narrow


def count_ptx(step, narrow):
    c = {"ptx": 0, "mul64": 0, "narrow": 0, "machine": 0}
    for b in step:
        for m, s in b.insts:
            c["ptx"] += 1
            if PTX_MUL64.match(m):
                c["mul64"] += 1
                if ".hi." in m:
                    c["machine"] += 4
                    continue
                operands = s.rstrip(";").replace(",", " ").split()[2:]
                small = sum(1 for r in operands[:2] if r in narrow)
                c["narrow"] += small == 2
                c["machine"] += 3 - small
            elif PTX_WIDE.search(m) and not m.startswith(("ld.", "st.", "cvt.", "mov.", "mul.wide", "mad.wide")):
                c["machine"] += 2
            else:
                c["machine"] += 1
    return c


RX6700XT = 40 * 64 * 2.42e9
RTX3060 = 28 * 64 * 1.78e9


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source-dir", default=os.path.join(HERE, ".."), help="the tree whose kernels/ is compiled")
    ap.add_argument("--clang", default=shutil.which("clang-14") or "clang")
    ap.add_argument("--libclc", default="/usr/lib/clc", help="libclc's bitcode folder (Debian: libclc-14)")
    ap.add_argument("--config", action="append", default=[], help="NAME:NSTEP:KBITS (repeatable)")
    opt = ap.parse_args()
    configs = [tuple([c.split(":")[0]] + [int(v) for v in c.split(":")[1:]]) for c in opt.config] or [W1, W2]
    parts = [os.path.join(opt.source_dir, "kernels", f) for f in ("walk_opencl_arith.cl", "walk_opencl.cl")]
    parts = [p for p in parts if os.path.exists(p)]
    if not parts or not parts[-1].endswith("walk_opencl.cl"):
        sys.exit(f"no kernels/walk_opencl.cl under {opt.source_dir}")
    if not os.path.exists(os.path.join(opt.libclc, TARGETS["gfx1030"][1])):
        print(f"note: no libclc bitcode in {opt.libclc} (Debian: libclc-14); built-ins stay calls")
    if not shutil.which(opt.clang):
        print(f"SKIP: no {opt.clang}")
        return 77
    targets = subprocess.run([opt.clang, "-print-targets"], capture_output=True, text=True).stdout
    if "amdgcn" not in targets or "nvptx64" not in targets:
        print(f"SKIP: {opt.clang} lacks the amdgcn or nvptx64 target")
        return 77
    missing = []
    with tempfile.TemporaryDirectory(prefix="opencl-isa-") as tmp:
        source = os.path.join(tmp, "walk.cl")
        with open(source, "w") as f:
            for p in parts:
                f.write(open(p).read())
        print(f"source: {' + '.join(os.path.relpath(p, opt.source_dir) for p in parts)} ({opt.clang})")
        for name, nstep, kbits in configs:
            # The walk before walk_opencl_arith.cl stepped nstep exponents.
            dstep = min(nstep, 32) if len(parts) == 2 else nstep
            defines = ["LANES=1", f"NSTEP={dstep}", f"KBITS={kbits}"]
            # A device step covers dstep of a step's nstep exponents.
            per_step = dstep / nstep
            print(f"\n{name}: nstep {nstep}, kmax of {kbits} bits; device blocks of {dstep} exponents, counts per device "
                  "step")
            for target in TARGETS:
                out = os.path.join(tmp, f"{name}.{target}.s")
                compile_source(opt.clang, opt.libclc, target, source, defines, out)
                text = open(out).read()
                for kernel in KERNELS:
                    lines = amd_function(text, kernel) if target == "gfx1030" else ptx_function(text, kernel)
                    step = no_hit_step(blocks_of(lines, target), target)
                    if step is None:
                        print(f"  {target:8} {kernel:10}  step loop not found")
                        missing.append((name, target, kernel))
                        continue
                    if target == "gfx1030":
                        c = count_amd(step)
                        print(f"  {target:8} {kernel:10}  {c['vector']:3} vector ({c['mul32']} multiplies, "
                              f"{c['wide']} 64-bit shifts/compares), {c['cycles']:3} weighted cycles, "
                              f"{c['scalar']:2} scalar, {c['branches']} branches;"
                              f"  RX 6700 XT {RX6700XT / c['cycles'] * per_step:.3g} prime-steps/s")
                    else:
                        c = count_ptx(step, narrow_registers(lines))
                        print(f"  {target:8} {kernel:10}  {c['ptx']:3} PTX ({c['mul64']} 64-bit multiplies, "
                              f"{c['narrow']} of them of 32-bit factors), "
                              f"about {c['machine']} machine instructions;"
                              f"  RTX 3060 {RTX3060 / c['machine'] * per_step:.3g} prime-steps/s")
    if missing:
        print(f"\nFAIL: no step loop in {missing}")
        return 1
    print("\nfound the step loops of both kernels for both targets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
