// SPDX-License-Identifier: MIT
// The controller: a program's button starts a fresh run of it in the
// terminal; keys go through the line discipline to the run; what the run
// writes goes to the view and to every run observer. The view puts the
// state of the run on <body>, for people and for tests:
//   data-state="waiting"  the program is blocked reading, all of its output
//                         is on screen and no typed line waits for it;
//   data-state="paused"   it is held at a line of main by a run observer
//                         (line by line, see code/code-panel.js), and all
//                         that it wrote is on screen;
//   data-state="running"  it runs otherwise;
//   data-state="ended"    it has ended and all of its output is on screen,
//                         with data-status="N", its exit status.
//
// Run observers are objects with begin(program, edit), output(stream, text)
// and end(status), called in that order for each run (edit is undefined for
// a built program, and the lab's own for a learner's edit, see start); end is not called for a
// run that a fresh one replaced. An observer may also have echo(text) and
// erase(count), the typed keys' echo as the screen shows it (see
// LineDiscipline), waiting(), called when the program waits for input
// with all of its output on screen, and status(text), the run's status
// line at its end, which the page's reader says after the output before
// it, in one voice with it.
// It may also have line(n): it hears each line of the program's main.cpp
// that main reaches, as it runs (see Runner.start), after the output
// written before it; should one return a promise, the program waits at that
// line until every such promise has settled. lastLine() is the line that
// the live run, or the last one, reached last: while it waits for input,
// the line that reads; once it has ended, the last line that ran.

import { LineDiscipline } from "../line-discipline.js";
import { INTERRUPTED, programDescription } from "../programs.js";

const SESSION_FILE_SUFFIX = "-sessao.txt";
const NO_RUN_FILE_NAME = "vetores";

export class Controller {
    // view: a TerminalView; runner: a Runner.
    constructor(view, runner) {
        this.view = view;
        this.runner = runner;
        this.observers = [];
        this.run = null; // { program, discipline, process, decoders, status, line }
        view.bindPrograms((program) => this.start(program));
        view.bindKeys((data) => this.keys(data));
        view.bindShown(() => this.updateState());
        view.bindDownload(() => this.download());
        view.bindCopy(() => this.copy());
    }

    addRunObserver(observer) {
        this.observers.push(observer);
    }

    notify(method, ...values) {
        for (const observer of this.observers)
            observer[method]?.(...values);
    }

    lastLine() {
        return this.run === null ? null : this.run.line;
    }

    // The line `run` reached, for the observers that hear lines.
    reachLine(run, number) {
        if (this.run !== run || run.status !== null)
            return undefined;
        run.line = number;
        const pauses = [];
        for (const observer of this.observers) {
            const pause = observer.line?.(number);
            if (pause && typeof pause.then === "function")
                pauses.push(pause);
        }
        if (pauses.length === 0)
            return undefined;
        run.paused = true;
        this.updateState();
        return Promise.all(pauses).finally(() => {
            run.paused = false;
            if (this.run === run)
                this.updateState();
        });
    }

    // Keys typed into the terminal.
    keys(data) {
        if (this.run !== null && this.run.status === null) {
            this.run.discipline.receive(data);
            this.view.showTyped(this.run.discipline.typed());
        }
    }

    updateState() {
        const run = this.run;
        if (run === null)
            return;
        const shown = this.view.isShown();
        let state = "running";
        if (run.status !== null && shown)
            state = "ended";
        else if (run.status === null && run.paused && shown)
            state = "paused";
        else if (run.status === null && run.discipline.isReading() && !run.discipline.hasPendingInput() && shown)
            state = "waiting";
        if (state === "waiting")
            this.notify("waiting");
        this.view.setRunState(state, run.status);
    }

    output(stream, text) {
        if (text === "")
            return;
        this.notify("output", stream, text);
        this.view.show(stream, text);
    }

    finish(run, status) {
        if (this.run !== run || run.status !== null)
            return;
        run.process.cancel();
        for (const [stream, decoder] of Object.entries(run.decoders))
            this.output(stream, decoder.decode());
        run.status = status;
        this.view.hideCursor();
        // The observers first, so that the last of the output is heard
        // before the status line says that the run has ended.
        this.notify("end", status);
        if (status === INTERRUPTED)
            this.setStatus(`${run.program} foi interrompido com Ctrl-C (status ${status}).`);
        else if (status === 0)
            this.setStatus(`${run.program} terminou com o status 0 (sucesso).`);
        else
            this.setStatus(`${run.program} terminou com o status ${status} (erro).`);
        this.updateState();
    }

    // The run's status line, shown, and said by the observers that speak.
    setStatus(text) {
        this.view.setStatus(text);
        this.notify("status", text);
    }

    // The program of the live run, or the last one, or of the replay;
    // quadstat before any.
    lastProgram() {
        return this.run?.program ?? this.replayed ?? "quadstat";
    }

    // Starts a fresh run of `program`; the lab (lab/) gives a runner of its
    // own, with the same contract as Runner.start, for a learner's edit of
    // it, and `edit`, which the observers are told of.
    start(program, runner = this.runner, edit = undefined) {
        if (programDescription(program) === undefined)
            return;
        if (this.run !== null)
            this.run.process.cancel();
        this.view.clear();
        const run = {
            program,
            status: null,
            line: null,
            paused: false,
            decoders: { stdout: new TextDecoder(), stderr: new TextDecoder() },
        };
        run.discipline = new LineDiscipline({
            screen: {
                echo: (text) => {
                    this.view.echo(text);
                    this.notify("echo", text);
                },
                erase: (count) => {
                    this.view.erase(count);
                    this.notify("erase", count);
                },
            },
            onInterrupt: () => this.finish(run, INTERRUPTED),
            onChange: () => this.run === run && this.updateState(),
        });
        this.run = run;
        this.notify("begin", program, edit);
        // Shown, not said: the program's first line says as much, soon
        // after, and a screen reader might say the two in either order.
        this.view.setStatus(`${program} em execução.`);
        this.updateState();
        this.view.focus();
        this.view.showTyped("");
        run.process = runner.start(program, {
            read: (room) => run.discipline.read(room),
            write: (stream, bytes) => {
                if (this.run === run && run.status === null)
                    this.output(stream, run.decoders[stream].decode(bytes, { stream: true }));
            },
            line: (number) => this.reachLine(run, number),
        });
        run.process.status.then((status) => this.finish(run, status));
    }

    // Ends the live run, if any, and its state on <body>: the terminal
    // goes to a replay of `program`'s, whose session a download names.
    stop(program) {
        if (this.run !== null)
            this.run.process.cancel();
        this.run = null;
        this.replayed = program;
        this.view.setRunState(null);
    }

    sessionName() {
        const program = this.run === null ? this.replayed ?? NO_RUN_FILE_NAME : this.run.program;
        return program + SESSION_FILE_SUFFIX;
    }

    download() {
        const name = this.sessionName();
        this.view.download(name, this.view.sessionText());
        this.view.setNotice(`Sessão salva como ${name}.`);
    }

    async copy() {
        const copied = await this.view.copy(this.view.sessionText());
        this.view.setNotice(
            copied ? "Sessão copiada para a área de transferência." : "Não foi possível copiar a sessão; use Baixar sessão.",
        );
    }
}
