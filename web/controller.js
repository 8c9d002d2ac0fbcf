// SPDX-License-Identifier: MIT
// The controller: a button starts a fresh run of its program in the
// terminal; keys go through the line discipline to the run; what the run
// writes goes to the view and to every run observer; <body> carries the
// state of the run for people and for tests:
//   data-state="waiting"  the program is blocked reading, all of its output
//                         is on screen and no typed line waits for it;
//   data-state="running"  it runs otherwise;
//   data-state="ended"    it has ended and all of its output is on screen,
//                         with data-status="N", its exit status.

// Run observers: objects with begin(program), output(stream, text) and
// end(status), called in that order for each run; end is not called for a
// run that a fresh one replaced.
const runObservers = [];

function addRunObserver(observer) {
    runObservers.push(observer);
}

(() => {
    const INTERRUPTED = 130; // what a shell reports for a program ended by Ctrl-C (SIGINT)
    const SESSION_FILE_SUFFIX = "-sessao.txt";

    const body = document.body;
    let run = null; // { program, discipline, process, decoders, status }

    // Keys typed, pasted or tapped, for the run if it still reads.
    function typed(data) {
        if (run !== null && run.status === null)
            run.discipline.receive(data);
    }

    const view = new TerminalView({
        terminalElement: document.getElementById("terminal"),
        statusElement: document.getElementById("status"),
        noticeElement: document.getElementById("notice"),
        onKeys: typed,
        onShown: () => updateState(),
    });
    TouchKeys.listen(document.querySelector(".touch-keys"), typed, () => view.focus());

    function notify(method, ...values) {
        for (const observer of runObservers)
            observer[method](...values);
    }

    function updateState() {
        if (run === null)
            return;
        let state = "running";
        if (run.status !== null && view.isShown())
            state = "ended";
        else if (run.status === null && run.discipline.isReading() && !run.discipline.hasPendingInput() && view.isShown())
            state = "waiting";
        if (body.dataset.state !== state) {
            body.dataset.state = state;
            // What the learner needs next, in view: the prompt and the
            // cell asked for, or the last lines of the run.
            if (state !== "running")
                view.reveal();
        }
        if (state === "ended")
            body.dataset.status = String(run.status);
        else
            delete body.dataset.status;
    }

    function output(stream, text) {
        if (text === "")
            return;
        notify("output", stream, text);
        view.show(stream, text);
    }

    function finish(thisRun, status) {
        if (run !== thisRun || thisRun.status !== null)
            return;
        thisRun.process.cancel();
        for (const [stream, decoder] of Object.entries(thisRun.decoders))
            output(stream, decoder.decode());
        thisRun.status = status;
        view.hideCursor();
        if (status === INTERRUPTED)
            view.setStatus(`${thisRun.program} foi interrompido com Ctrl-C (status ${status}).`);
        else if (status === 0)
            view.setStatus(`${thisRun.program} terminou com o status 0 (sucesso).`);
        else
            view.setStatus(`${thisRun.program} terminou com o status ${status} (erro).`);
        notify("end", status);
        updateState();
    }

    function start(program) {
        if (run !== null)
            run.process.cancel();
        view.clear();
        const thisRun = {
            program,
            status: null,
            decoders: { stdout: new TextDecoder(), stderr: new TextDecoder() },
        };
        thisRun.discipline = new LineDiscipline({
            screen: view,
            onInterrupt: () => finish(thisRun, INTERRUPTED),
            onChange: () => run === thisRun && updateState(),
        });
        run = thisRun;
        notify("begin", program);
        view.setStatus(`${program} em execucao.`);
        updateState();
        view.focus();
        thisRun.process = Programs.start(program, {
            read: (room) => thisRun.discipline.read(room),
            write: (stream, bytes) => {
                if (run === thisRun && thisRun.status === null)
                    output(stream, thisRun.decoders[stream].decode(bytes, { stream: true }));
            },
        });
        thisRun.process.status.then((status) => finish(thisRun, status));
    }

    for (const button of document.querySelectorAll("button[data-program]"))
        button.addEventListener("click", () => start(button.dataset.program));

    function sessionName() {
        return (run === null ? "vetores" : run.program) + SESSION_FILE_SUFFIX;
    }

    // A data: address, not a blob:, so that the page asks for nothing but
    // itself and data: addresses.
    document.getElementById("download").addEventListener("click", () => {
        const link = document.createElement("a");
        link.href = "data:text/plain;charset=utf-8," + encodeURIComponent(view.sessionText());
        link.download = sessionName();
        link.hidden = true;
        body.append(link);
        link.click();
        link.remove();
        view.setNotice(`Sessao salva como ${sessionName()}.`);
    });

    document.getElementById("copy").addEventListener("click", async () => {
        const text = view.sessionText();
        try {
            await navigator.clipboard.writeText(text);
            view.setNotice("Sessao copiada para a area de transferencia.");
        } catch {
            // Without the clipboard API (some browsers refuse it to file:
            // pages), the older way: a selected text and the copy command.
            const area = document.createElement("textarea");
            area.value = text;
            area.setAttribute("aria-hidden", "true");
            area.className = "offscreen";
            body.append(area);
            area.select();
            const copied = document.execCommand("copy");
            area.remove();
            view.setNotice(copied ? "Sessao copiada para a area de transferencia." : "Nao foi possivel copiar a sessao; use Baixar sessao.");
        }
    });
})();
