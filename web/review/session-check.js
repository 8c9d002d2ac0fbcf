// SPDX-License-Identifier: MIT
// Checks a handed-in session against the real program. The session is what
// the terminal showed: the program's output and the echo of the keys, with
// nothing to tell one from the other. The programs are deterministic, so
// the check runs the program again, through the same line discipline, and
// each time it waits hands it the keys that the transcript shows typed
// there, comparing the screen so made with the transcript as it goes.
//
// The transcript does not show every key: Ctrl-D leaves no mark, on an
// empty line (the end of the input) or in mid-line (the line so far, with
// the program's answer going on right after it), and a paste shows its
// lines before the answers to them. So at each wait there are a few ways
// the keys may have gone; they are tried in a fixed order, the first that
// keeps the screen in agreement is followed, and on a disagreement the
// search goes back to the last wait that has a way left, within a bounded
// number of runs.

import { END, INTERRUPT, INTERRUPT_ECHO, LineDiscipline, LINE_FEED } from "../line-discipline.js";
import { INTERRUPTED } from "../programs.js";
import { Session, visible, withoutTrailingBlanks } from "../session.js";


// A session is a screen or two of text; a file far larger is something else.
const MAX_SESSION_CHARS = 256 * 1024;
// Runs of the program that one check may take. A genuine session needs one
// run per hidden Ctrl-D or paste, or so; the bound keeps a file that is no
// session from costing more than a fraction of a second.
const RUN_BUDGET = 120;
// Lines one paste may be taken to hold.
const MAX_PASTE_LINES = 64;

// The transcript as lines. An editor that saved it again may have put a
// byte-order mark before it and CR before each line end, which no terminal
// shows.
function sessionLines(text) {
    return text.replace(/^\ufeff/, "").replace(/\r\n/g, "\n").split("\n");
}

// The patterns of the lines that `program` (its description in
// programs.js) prints.
function linePatterns(program) {
    return [program.input?.prompt, program.input?.echo, program.listing, ...(program.results || []).map((result) => result.pattern)].filter(
        Boolean,
    );
}

// Whether `line` is a whole line that `program` may write. Any program may
// write an error line, "NAME: message".
function printsLine(program, line) {
    return line.startsWith(program.name + ": ") || linePatterns(program).some((pattern) => pattern.test(line));
}

// The program whose session `text` is, among `programs` (descriptions): the
// one that prints the most of its lines; the name of a file as "Baixar
// sessão" names it ("quadstat-sessao.txt", and a browser's " (1)") decides a
// tie. null when no line is any program's.
export function identifyProgram(text, fileName, programs) {
    const lines = sessionLines(text);
    const base = String(fileName || "").split(/[\\/]/).pop().toLowerCase();
    const named = programs.find((program) => base.startsWith(program.name + "-sess"));
    let best = null;
    let bestScore = 0;
    for (const program of programs) {
        const score = lines.filter((line) => line !== "" && printsLine(program, line)).length;
        if (score > bestScore || (score === bestScore && score > 0 && program === named)) {
            best = program;
            bestScore = score;
        }
    }
    return best;
}

// Where two screens first differ: the 0-based line and the column in it.
function firstDifference(shown, expected) {
    const count = Math.max(shown.length, expected.length);
    for (let line = 0; line < count; line++) {
        const a = shown[line];
        const b = expected[line];
        if (a !== b) {
            let column = 0;
            while (a !== undefined && b !== undefined && column < a.length && a[column] === b[column])
                column++;
            return { line, column };
        }
    }
    return null;
}

function further(a, b) {
    return a.line > b.line || (a.line === b.line && a.column > b.column);
}

// One run of `program` (a name), started by runner.start as Runner.start
// starts one, through a fresh line discipline, with decide(state) asked for
// the keys each time the program waits; it returns { kind, keys } or null
// for none (the run is left waiting). With `transcript` (lines), the run
// stops at the first wait after the screen stops agreeing with it.
// Resolves with the run's screen, its exit status (null if it was left
// waiting), its hand-overs and its log: ["output", stream, text], ["echo",
// text], ["erase", count], ["wait"], ["line", n] (a line of main.cpp that
// main reached, see Runner.start) and ["end", status], in the order they
// happened.
export function replay({ program, runner, decide, transcript = null }) {
    return new Promise((resolve) => {
        const screen = new Session();
        const log = [];
        const handOvers = [];
        const decoders = { stdout: new TextDecoder(), stderr: new TextDecoder() };
        let agrees = true;
        let checked = 0; // finished lines of the screen compared so far
        let done = false;
        let wrote = true; // whether the program wrote since the last hand-over
        let process = null;

        function check() {
            if (!agrees || transcript === null)
                return;
            const lines = screen.lines;
            for (; checked < lines.length; checked++) {
                if (checked >= transcript.length - 1 || withoutTrailingBlanks(lines[checked]) !== transcript[checked]) {
                    agrees = false;
                    return;
                }
            }
            const current = withoutTrailingBlanks(screen.current.join(""));
            agrees = transcript[lines.length].startsWith(current);
        }

        function output(stream, text) {
            if (text === "")
                return;
            log.push(["output", stream, text]);
            screen.write(visible(text));
            wrote = true;
        }

        function finish(status) {
            if (done)
                return;
            done = true;
            if (process !== null)
                process.cancel();
            if (status !== null) {
                for (const [stream, decoder] of Object.entries(decoders))
                    output(stream, decoder.decode());
                log.push(["end", status]);
            }
            resolve({ program, status, screen: screen.text(), log, handOvers });
        }

        const discipline = new LineDiscipline({
            screen: {
                echo(text) {
                    log.push(["echo", text]);
                    screen.write(text);
                },
                erase(count) {
                    log.push(["erase", count]);
                    screen.erase(count);
                },
            },
            onInterrupt: () => finish(INTERRUPTED),
            onChange: () => {},
        });

        // The screen is compared with the transcript where the run waits,
        // not at each write: an echo comes a key at a time, and comparing
        // the line so far at each would take time in the square of its
        // length.
        function waits() {
            log.push(["wait"]);
            check();
            if (!agrees)
                return finish(null);
            const current = screen.current.join("");
            const previous = handOvers.length > 0 ? handOvers[handOvers.length - 1] : null;
            const choice = decide({
                line: screen.lines.length,
                column: current.length,
                previous: previous && { kind: previous.kind, wrote },
                handOvers: handOvers.length,
            });
            if (choice === null)
                return finish(null);
            handOvers.push({ kind: choice.kind, keys: choice.keys, line: screen.lines.length + 1 });
            wrote = false;
            discipline.receive(choice.keys);
            // Keys with no Enter or Ctrl-D in them leave the program waiting.
            if (!done && discipline.isReading())
                waits();
        }

        process = runner.start(program, {
            read(room) {
                const reading = discipline.read(room);
                if (!done && discipline.isReading())
                    waits();
                return reading;
            },
            write(stream, bytes) {
                if (!done)
                    output(stream, decoders[stream].decode(bytes, { stream: true }));
            },
            line(number) {
                if (!done)
                    log.push(["line", number]);
            },
        });
        process.status.then((status) => finish(status));
    });
}

// The ways the keys may have gone at a wait, most likely first, read off
// the transcript from where the screen stands.
function waysAt(program, transcript, { line, column, previous }) {
    const text = transcript[line];
    const rest = column < text.length ? text.slice(column) : "";
    const last = line === transcript.length - 1;
    const silent = previous !== null && !previous.wrote;
    // A piece of a line that the program took without a word is as good as
    // a longer piece or the whole line: only the end of the input can come
    // after it to tell it apart. And two ends of input with no word between
    // would be one too many.
    if (silent && previous.kind === "part")
        return [{ kind: "end", keys: END }];
    const ways = [];
    if (last && rest.endsWith(INTERRUPT_ECHO))
        ways.push({ kind: "interrupt", keys: rest.slice(0, -INTERRUPT_ECHO.length) + INTERRUPT });
    if (!last)
        ways.push({ kind: "line", keys: rest + LINE_FEED });
    if (!(silent && previous.kind === "end") && !(last && rest === ""))
        ways.push({ kind: "end", keys: END });
    // Ctrl-D in mid-line: the program's answer follows on the same line.
    for (let cut = rest.length - 1; cut > 0; cut--) {
        if (printsLine(program, rest.slice(cut)))
            ways.push({ kind: "part", keys: rest.slice(0, cut) + END });
    }
    // A paste: its lines all show before the program answers the first.
    if (!last) {
        let keys = rest + LINE_FEED;
        for (let next = line + 1; next < transcript.length - 1 && next - line < MAX_PASTE_LINES; next++) {
            if (printsLine(program, transcript[next]))
                break;
            keys += transcript[next] + LINE_FEED;
            ways.push({ kind: "paste", keys });
        }
    }
    // Keys typed and never handed over: the session was saved while the
    // program still waited.
    if (last && rest !== "" && !rest.endsWith(INTERRUPT_ECHO))
        ways.push({ kind: "typed", keys: rest });
    return ways;
}

// Checks session `text` as a session of `program` (a description). Returns
//   { program, verdict: "confere" | "difere", line, handedIn, written,
//     waiting, status, handOvers, log, screen }
// where, for "difere", line is the 1-based number of the first line that
// differs, handedIn that line as handed in and written as the program
// writes it (null where there is no such line), and waiting whether the
// session ends while the program still waits for input; handOvers and log
// are those of the run that agrees longest.
export async function checkSession(text, program, runner) {
    const transcript = sessionLines(text);
    const points = []; // per wait of the run being followed: { ways, chosen }
    let best = null;
    let bestAt = null;
    for (let runs = 0; runs < RUN_BUDGET; runs++) {
        let depth = 0;
        const run = await replay({
            program: program.name,
            runner,
            transcript,
            decide(state) {
                if (depth < points.length) {
                    const point = points[depth++];
                    return point.ways[point.chosen];
                }
                // A run never needs more hand-overs than the transcript has
                // characters: every one but an end of input shows at least
                // one, and no two ends of input come together.
                if (state.handOvers > 2 * (text.length + 1))
                    return null;
                const ways = waysAt(program, transcript, state);
                if (ways.length === 0)
                    return null;
                points.push({ ways, chosen: 0 });
                depth++;
                return ways[0];
            },
        });
        const shown = run.screen.split("\n");
        const difference = firstDifference(shown, transcript);
        if (difference === null)
            return verdictOf(program, run, transcript, shown, null);
        if (best === null || further(difference, bestAt)) {
            best = run;
            bestAt = difference;
        }
        points.length = Math.min(points.length, depth);
        while (points.length > 0 && points[points.length - 1].chosen + 1 >= points[points.length - 1].ways.length)
            points.pop();
        if (points.length === 0)
            break;
        points[points.length - 1].chosen++;
    }
    return verdictOf(program, best, transcript, best.screen.split("\n"), bestAt);
}

function verdictOf(program, run, transcript, shown, difference) {
    const result = {
        program: program.name,
        status: run.status,
        handOvers: run.handOvers,
        log: run.log,
        screen: run.screen,
        waiting: false,
        verdict: "confere",
        line: null,
        handedIn: null,
        written: null,
    };
    if (difference === null && run.status !== null)
        return result;
    result.verdict = "difere";
    if (difference === null) {
        // All of it agrees, and the program still waits: the session stops
        // short of the run's end, on its last line.
        result.waiting = true;
        difference = { line: transcript.length - 1 };
    }
    result.line = difference.line + 1;
    result.handedIn = transcript[difference.line] ?? null;
    result.written = shown[difference.line] ?? null;
    return result;
}

// Checks a file's text: works out its program, then checks it. Returns the
// check's result with `file`, or { file, verdict: null, message } for a file
// that is no session of these programs.
export async function checkSessionFile(file, text, programs, runner) {
    if (text.length > MAX_SESSION_CHARS)
        return { file, verdict: null, message: "O arquivo é grande demais para ser uma sessão destes programas." };
    if (text.includes("\0"))
        return { file, verdict: null, message: "O arquivo não é de texto: não é uma sessão destes programas." };
    const program = identifyProgram(text, file, programs);
    if (program === null)
        return { file, verdict: null, message: "O arquivo não é uma sessão de nenhum destes programas." };
    return { file, ...(await checkSession(text, program, runner)) };
}

// Runs `program` (a name) with the hand-overs `keys`, one at each wait, as
// a link gives them; resolves as replay() does.
export function replayKeys(program, keys, runner) {
    let next = 0;
    return replay({
        program,
        runner,
        decide: () => (next < keys.length ? { kind: "keys", keys: keys[next++] } : null),
    });
}
