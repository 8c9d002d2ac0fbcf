# SPDX-License-Identifier: MIT
"""The page's copies of main.cpp (web/tools/mark-lines.py), built natively
and run with no browser, against gdb: for each program of the table (the
three programs, and small ones with the statements that they do not use),
the lines that its copy marks as it runs must be those at which gdb's
`next` stops in the program itself, built with g++ -O0 -g and given the
same input, as gdb_steps.py reads them, with the output written by each.
The copy must also build warning-free with the programs' flags, keep every
line of the program where it was, and put each mark on the line it names.

It skips, saying why, where g++, gdb or libclang is missing.
"""

import argparse
import dataclasses
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import gdb_steps
import harness
from web_cases import CTRL_D

WARNINGS = ["-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Wshadow", "-Werror"]

# Stands in for the page: notes each line as it is told, after what the
# program wrote before it, as the page's vetores_line does.
# stdout and stderr share one file, whose offset is the length written.
RECORDER = r"""
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" void vetores_line(int line)
{
    static std::FILE* const marks = std::fopen(std::getenv("VETORES_MARKS"), "w");
    std::fflush(nullptr);
    std::fprintf(marks, "%d %ld\n", line, static_cast<long>(lseek(STDOUT_FILENO, 0, SEEK_CUR)));
    std::fflush(marks);
}
"""

MARK = re.compile(r"vetores_line\((\d+)\)")


@dataclasses.dataclass
class Case:
    name: str
    program: str  # a program's folder, or else the text of a main.cpp
    steps: list  # lines of input, and CTRL_D for its end


BRANCHES = """\
#include <cstdio>

int main()
{
    int total = 0;
    for (int i = 0; i < 3; i++)
        if (i == 0)
            total += 1;
        else if (i == 1)
            total += 2;
        else
            total += 3;
    std::printf("%d\\n", total);
    return 0;
}
"""

LOOPS = """\
#include <cstdio>

int main()
{
    int total = 0;
    int j = 0;
    while (j < 2)
        j++;
    while (true) {
        if (j > 4)
            break;
        j++;
        if (j == 3)
            continue;
        total += j;
    }
    for (;;) {
        total++;
        if (total > 10)
            break;
    }
    int k;
    for (k = 0;; k++)
        if (k == 2)
            break;
    for (; k < 4;)
        k++;
    std::printf("%d %d\\n", total, k);
    return 0;
}
"""

DECLARATIONS = """\
#include <cstdio>

int main()
{
    int unset;
    static int calls = 0;
    int row[3];
    const int sum = 1 +
                    2;
    unset = sum;
    row[0] = unset;
    calls++;
    std::printf("%d %d\\n",
                row[0], calls);
#ifdef _WIN32
    std::printf("never on this system\\n");
#endif
    return row[0] > 100 ? 1 : 0;
}
"""

COMMENTS = """\
#include <cstdio>

int main()
{
    int x = 0;
    x = 1 /* one */;
    for (;/* no test */;) {
        if (x /* ; */ > 3)
            break /* out */;
        x++;
    }
    while (x /* ) */ < 9)
        x++ // ;
            ;
    std::printf("%d\\n", x);
    return 0;
}
"""

NAMES = """\
#include <cstdio>

int main()
{
    using namespace std;
    using Count = int;
    typedef long Total;
    struct Pair {
        int a;
        int b;
    };
    enum Color { red, green };
    static_assert(sizeof(Count) >= 2, "int");
    int twice(int);
    Pair pair = {1, 2};
    Total total = pair.a + pair.b;
    Color color = green;
    printf("%ld %d\\n", total, static_cast<int>(color));
    return 0;
}
"""

CASES = [
    # The programs themselves, as the page runs them.
    Case("quadstat", "quadstat", ["1\n", "2\n", "3\n", "4\n"]),
    Case("quadstat-refused-and-end", "quadstat", ["dois\n", "1 2\n", CTRL_D]),
    Case("initlist", "initlist", []),
    Case("clearlist", "clearlist", []),
    # Branches without braces: each made a block with its mark, "else if"
    # at its own line, and no mark for "else" alone.
    Case("branches", BRANCHES, []),
    # Loops: a while's line at each test, none for while (true) or for (;;),
    # a for's step where it has no test, break and continue at their lines.
    Case("loops", LOOPS, []),
    # Declarations with no code, a statement over two lines, and code the
    # preprocessor leaves out: none of them marked but at the first line.
    Case("declarations", DECLARATIONS, []),
    # Comments where a mark or a block's closing brace goes: never taken
    # for the test, the ';' or the last token they stand beside.
    Case("comments", COMMENTS, []),
    # Declarations that only name things (using, typedef, a local struct
    # or enum, static_assert, a function's prototype) make no code.
    Case("names", NAMES, []),
]


def marked_copy(options, source, folder):
    """Runs the tool on `source`; returns the copy's path, or raises."""
    copy = folder / "marked.cpp"
    done = subprocess.run([options.python, options.tool, str(source), str(copy)], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"mark-lines.py failed: {done.stderr.strip()}")
    return copy


def copy_problems(source, copy, moved=frozenset()):
    """The copy keeps the program's lines, and each mark is on its line,
    but for the lines in `moved`, whose marks may stand elsewhere too."""
    original = source.read_text(encoding="utf-8").split("\n")
    lines = copy.read_text(encoding="utf-8").split("\n")
    lines = lines[[line.startswith("#line 1 ") for line in lines].index(True) + 1:]  # after the prelude
    problems = []
    if len(lines) != len(original):
        problems.append(f"the copy has {len(lines)} lines of the program's {len(original)}")
    for number, line in enumerate(lines, 1):
        for mark in MARK.findall(line):
            if int(mark) != number and int(mark) not in moved:
                problems.append(f"line {number} holds the mark of line {mark}")
    return problems


def recorded_marks(folder, copy, steps, compiler):
    """Builds the copy with the recorder, runs it with the input; returns
    the lines told, a repeat in a row once, and the output by each."""
    program = folder / "marked"
    recorder = folder / "recorder.cpp"
    recorder.write_text(RECORDER)
    subprocess.run([compiler, "-std=c++20", "-O2", *WARNINGS, "-o", program, copy, recorder], check=True)
    given = "".join(step for step in steps if step != CTRL_D)
    marks_file = folder / "marks"
    output_file = folder / "marked-output"
    with open(output_file, "wb") as output:
        subprocess.run([program], input=given.encode(), stdout=output, stderr=subprocess.STDOUT,
                       env={"VETORES_MARKS": str(marks_file)})
    return read_marks(marks_file, output_file)


def read_marks(marks_file, output_file):
    """The lines a marked copy told, one "LINE LENGTH" a line, LENGTH the
    output's by then; a repeat in a row counted once, with the output by
    each."""
    output = output_file.read_bytes()
    marks, outputs = [], []
    for entry in marks_file.read_text().split("\n")[:-1]:
        line, length = (int(word) for word in entry.split())
        if not marks or marks[-1] != line:
            marks.append(line)
            outputs.append(output[:length].decode())
    return marks, outputs


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="web/tools/mark-lines.py")
    parser.add_argument("--python", required=True, help="the Python that sees libclang (python3-clang-14)")
    parser.add_argument("--sources", required=True, help="the project's sources")
    options = parser.parse_args()
    try:
        gdb, compiler = gdb_steps.find_tools()
    except harness.Unavailable as missing:
        harness.skip(missing)
    if subprocess.run([options.python, "-c", "import clang.cindex; clang.cindex.Index.create()"],
                      capture_output=True).returncode != 0:
        harness.skip(f"{options.python} finds no libclang (apt-get install python3-clang-14)")
    tally = harness.Tally()
    with tempfile.TemporaryDirectory(prefix="vetores-mark-lines-") as scratch:
        folder = Path(scratch)
        for case in CASES:
            if "\n" in case.program:
                path = folder / "main.cpp"
                path.write_text(case.program)
            else:
                path = Path(options.sources) / case.program / "main.cpp"
            try:
                copy = marked_copy(options, path, folder)
                problems = copy_problems(path, copy)
                marks, outputs = recorded_marks(folder, copy, case.steps, compiler)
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
