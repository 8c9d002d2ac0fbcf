# SPDX-License-Identifier: MIT
"""The laboratory's marks of a learner's main.cpp against gdb, with no
browser: each program of mark_lines.py's table, and a learner's edits of
the programs, marked as the page marks an edit (main's tree from
@yowasp/clang, web/lab/mark-statements.js), built by that compiler for WASI
and run under Node (lab_marks_run.mjs); the lines it tells as it runs must
be those at which gdb's `next` stops in the source itself, built with
g++ -O0 -g and given the same input, with the output written by each; and
the copy must keep every line of the source where it was, each mark on the
line it names.

It skips, saying why, where g++, gdb, Node or the compiler is missing.
"""

import argparse
import dataclasses
import subprocess
import sys
import tempfile
from pathlib import Path

import gdb_steps
import harness
import mark_lines
from mark_lines import Case
from web_cases import CTRL_D

RUNNER = Path(__file__).with_name("lab_marks_run.mjs")
SKIPPED = 77


@dataclasses.dataclass
class Edit:
    name: str
    program: str  # the program's folder
    changes: list  # (text, its replacement), each found in main.cpp
    steps: list  # lines of input, and CTRL_D for its end


EDITS = [
    # The issue's own example: the value stored changed, nothing else.
    Edit("quadstat, entrada * 2", "quadstat",
         [("valores[controle] = entrada;", "valores[controle] = entrada * 2;")],
         ["1\n", "2\n", "3\n", "4\n"]),
    # A for loop added with a body without braces, a statement over two
    # lines, and a declaration without initialiser, which makes no code.
    Edit("clearlist, a new loop, a statement over two lines", "clearlist",
         [("    int i = 0;\n",
           "    int i = 0;\n    int dobro;\n    for (int k = 0; k < 2; k++)\n        std::printf(\"%i\\n\", k);\n"),
          ("std::printf(\"valor do vetor[%i] = %i\\n\", i, valor[i]);",
           "dobro = 2 * i;\n        std::printf(\"valor do vetor[%i] = %i\\n\",\n                    i, valor[i] + dobro);")],
         []),
]


# What a learner may write that the programs do not use, and that the
# lab marks too: range fors (a continue, a break, a body without braces,
# a loop inside), do loops (a body without braces, a continue), a switch
# (a break, a fallthrough, default) inside a loop, an if constexpr, which
# the compiler decides, and a goto.
STATEMENTS = """\
#include <cstdio>

int main()
{
    int values[] = {1, 2, 3, 4};
    int total = 0;
    for (int v : values) {
        if (v == 2)
            continue;
        total += v;
        if (v == 3)
            break;
    }
    for (const int v : values)
        total += v;
    for (int v : values)
        for (int k = 0; k < v; k++)
            if (k == 1)
                continue;
            else
                total++;
    int n = 0;
    do
        n++;
    while (n < 3);
    do {
        n += 2;
        if (n > 6)
            continue;
        n++;
    } while (n < 8);
    for (int round = 0; round < 3; round++) {
        switch (round) {
        case 0:
            total = 0;
            break;
        case 1:
            total++;
            [[fallthrough]];
        default:
            total += 2;
        }
    }
    if constexpr (sizeof(int) >= 2)
        total++;
    else
        total--;
    if (total > 100)
        goto done;
    total++;
done:
    std::printf("%d %d\\n", total, n);
    return 0;
}
"""

# Variables of classes without initialiser: code, and a stop, only where
# the default constructor does something (a std::string inside, a map,
# strings two at a time), not for plain values, nor for a destructor of
# its own, which runs later; and a statement with temporaries to destroy.
CLASSES = """\
#include <cstdio>
#include <map>
#include <string>

struct Ponto {
    int x;
    int y;
};

struct Rastro {
    int passos;
    ~Rastro() { std::puts("fim"); }
};

struct Nome {
    std::string texto;
};

int main()
{
    Ponto p;
    Rastro r;
    Nome n;
    p.x = 1;
    r.passos = p.x;
    n.texto = "a";
    std::map<int, int> contagem;
    std::string a, b;
    contagem[1] = static_cast<int>((n.texto + a + b).size());
    std::printf("%d %d %d\\n", r.passos, static_cast<int>(n.texto.size()), contagem[1]);
    return 0;
}
"""

# A range for's line is told again at the end of its body and before each
# continue in it, away from its own line: those of STATEMENTS.
RANGE_FORS = {7, 14, 16}


def edited(sources, edit):
    text = (Path(sources) / edit.program / "main.cpp").read_text(encoding="utf-8")
    for before, after in edit.changes:
        if before not in text:
            raise AssertionError(f"{edit.program}/main.cpp no longer holds {before!r}")
        text = text.replace(before, after, 1)
    return text


def lab_marks(node, path, steps, folder):
    """The copy's path, the lines it told as it ran, and the output by each."""
    copy = folder / "lab-marked.cpp"
    given = folder / "lab-input"
    given.write_text("".join(step for step in steps if step != CTRL_D))
    marks_file = folder / "lab-marks"
    output_file = folder / "lab-output"
    done = subprocess.run([node, RUNNER, path, copy, given, marks_file, output_file], capture_output=True, text=True)
    if done.returncode == SKIPPED:
        raise harness.Unavailable(done.stdout.strip().removeprefix("skipped: "))
    if done.returncode != 0:
        raise AssertionError(f"lab_marks_run.mjs failed: {done.stderr.strip()[-2000:]}")
    return (copy, *mark_lines.read_marks(marks_file, output_file))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--node", required=True, help="Node.js, 18 or newer")
    parser.add_argument("--sources", required=True, help="the project's sources")
    options = parser.parse_args()
    try:
        gdb, compiler = gdb_steps.find_tools()
    except harness.Unavailable as missing:
        harness.skip(missing)
    statements = Case("range for, do, switch, if constexpr, goto", STATEMENTS, [])
    cases = list(mark_lines.CASES) + [statements, Case("variables of classes", CLASSES, [])]
    for edit in EDITS:
        cases.append(Case(edit.name, edited(options.sources, edit), edit.steps))
    tally = harness.Tally()
    with tempfile.TemporaryDirectory(prefix="vetores-lab-marks-") as scratch:
        folder = Path(scratch)
        for case in cases:
            if "\n" in case.program:
                path = folder / "main.cpp"
                path.write_text(case.program, encoding="utf-8")
            else:
                path = Path(options.sources) / case.program / "main.cpp"
            try:
                copy, marks, outputs = lab_marks(options.node, path, case.steps, folder)
                problems = mark_lines.copy_problems(path, copy, RANGE_FORS if case is statements else frozenset())
                native = gdb_steps.build(compiler, path, folder / "native")
                trace = gdb_steps.trace(gdb, native, case.steps, folder)
                problems += gdb_steps.compare(gdb_steps.Source(path), marks, outputs, trace)
            except (AssertionError, subprocess.CalledProcessError) as error:
                problems = [str(error)]
            except harness.Unavailable as missing:
                harness.skip(missing)
            tally.report(case.name, problems)
    tally.finish()


if __name__ == "__main__":
    sys.exit(main())
