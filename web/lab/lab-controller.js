// SPDX-License-Identifier: MIT
// The lab's controller: the program's main.cpp in the editor, the edit
// kept per program in localStorage; the compiler downloaded once (see
// compiler-cache.js) and loaded; "Compilar e rodar" compiles the editor's
// text and runs the result in the page's terminal, through the page's own
// Controller, as a built program runs; "Comparar com o original" gives
// the built program the input that the edit read.

import { LabCompiler, LabError } from "./compiler.js";
import { LabRunner } from "./lab-runner.js";
import { compare, RunRecord } from "./compare.js";
import { CompilerCache, DownloadError } from "./compiler-cache.js";
import { editMarkup } from "./edit-markup.js";

const STORAGE_PREFIX = "vetores.laboratorio.";
const COMPILE_LIMIT_MS = 30000;
const INTERRUPT = "\x03"; // Ctrl-C, as the terminal sends it
const ERRORS = ["error", "fatal error"];

function plural(count, one, many) {
    return `${count} ${count === 1 ? one : many}`;
}

export class LabController {
    // view: a LabView; page: { controller, runner, sources, compilerSet },
    // the page's terminal Controller, the built programs' Runner, each
    // program's main.cpp as built, and the compiler's set (site.js).
    constructor(view, page) {
        this.view = view;
        this.page = page;
        this.program = null;
        this.compiler = null;
        this.loading = null;
        this.lastRun = null; // { program, record } of the edit's last run
        this.live = null; // the record of the edit's run that is live
        view.bind("compilar", () => this.compileAndRun());
        view.bind("parar", () => this.stop());
        view.bind("comparar", () => this.compareWithOriginal());
        view.bind("restaurar", () => this.restore());
        view.bind("fechar", () => this.close());
        view.bind("tentar", () => this.load());
        view.bindEdit((text) => this.keep(text));
        page.controller.addRunObserver({
            begin: (_program, edit) => this.runBegan(edit),
            output() {},
            end: (status) => this.runEnded(status),
        });
        // Leaving the page frees the compiler at once; should the browser
        // bring the page back, the next compile loads it again.
        window.addEventListener("pagehide", () => this.compiler?.close());
    }

    storageKey(program) {
        return STORAGE_PREFIX + program;
    }

    saved(program) {
        try {
            return localStorage.getItem(this.storageKey(program));
        } catch {
            return null; // storage off: the edit lasts the visit
        }
    }

    keep(text) {
        try {
            if (text === this.page.sources[this.program])
                localStorage.removeItem(this.storageKey(this.program));
            else
                localStorage.setItem(this.storageKey(this.program), text);
        } catch {
            // full or off: the edit stays in the editor
        }
    }

    open(program) {
        this.program = program;
        this.lastRun = null;
        this.view.show(program, this.saved(program) ?? this.page.sources[program]);
        this.view.enable("comparar", false);
        this.view.focusEditor();
        this.load();
    }

    // Downloads the compiler if it is not kept yet, then loads it.
    load() {
        if (this.compiler !== null || this.loading !== null)
            return this.loading;
        this.loading = (async () => {
            try {
                const kept = new CompilerCache(this.page.compilerSet, new URL(".", document.baseURI));
                const usable = CompilerCache.usable();
                if (usable && !(await kept.isComplete())) {
                    this.view.setState("Baixando o compilador de C++, uma vez só: depois ele fica guardado no navegador.");
                    this.view.showProgress(0, kept.total);
                    await kept.download((bytes, total) => this.view.showProgress(bytes, total));
                }
                this.view.hideDownload();
                const compiler = new LabCompiler(new URL("lab/", document.baseURI));
                // Warmed up on the text in the editor: a press of
                // "Compilar e rodar" on it takes the warm-up's program,
                // and any other's compile is as quick as the later ones.
                const warmUp = this.view.text();
                if (usable) {
                    this.view.setState("Carregando o compilador…");
                    await compiler.load({ warmUp });
                } else {
                    // With no worker to keep it (a plain http:// address),
                    // the compiler comes from the server at each opening.
                    this.view.setState("Baixando o compilador de C++; neste endereço ele não fica guardado no navegador.");
                    await compiler.load({ progress: ({ loaded, total }) => this.view.showProgress(loaded, total), warmUp });
                    this.view.hideDownload();
                }
                this.compiler = compiler;
                this.view.setState("Compilador pronto.");
                this.view.enable("compilar", true);
            } catch (error) {
                if (error instanceof DownloadError) {
                    this.view.setState(`O download do compilador falhou: ${error.message}. Nada dele ficou guardado; tente de novo.`);
                    this.view.downloadFailed();
                } else {
                    console.error(error);
                    this.view.hideDownload();
                    this.view.setState(`O compilador não pôde ser carregado: ${error.message ?? error}.`);
                }
            } finally {
                this.loading = null;
            }
        })();
        return this.loading;
    }

    async compileAndRun() {
        if (this.compiler === null)
            return;
        const source = this.view.text();
        const program = this.program;
        this.view.enable("compilar", false);
        this.view.setVerdict("");
        this.view.setState("Compilando…");
        let result;
        try {
            result = await this.compiler.compile(source, { timeout: COMPILE_LIMIT_MS });
        } catch (error) {
            this.view.clearMessages();
            this.view.setState(error instanceof LabError ? error.message : `O compilador falhou: ${error.message ?? error}.`);
            this.view.enable("compilar", true);
            return;
        }
        this.view.enable("compilar", true);
        this.view.showDiagnostics(result.diagnostics, (line, column) => this.view.moveTo(line, column));
        const errors = result.diagnostics.filter((diagnostic) => ERRORS.includes(diagnostic.severity)).length;
        const warnings = result.diagnostics.filter((diagnostic) => diagnostic.severity === "warning").length;
        if (!result.ok || result.program === undefined) {
            this.view.setState(
                `A sua versão não compilou: ${plural(errors, "erro", "erros")}` +
                    (warnings ? ` e ${plural(warnings, "aviso", "avisos")}` : "") +
                    ". Escolha uma mensagem para ir à linha dela.",
            );
            return;
        }
        this.view.setState(
            `Compilou em ${Math.round(result.timeMs)} ms` + (warnings ? `, com ${plural(warnings, "aviso", "avisos")}` : "") + "; rodando no terminal.",
        );
        this.run(program, source, result.program);
    }

    run(program, source, compiled) {
        const record = new RunRecord();
        const labRunner = new LabRunner();
        const runner = { start: (_name, io) => labRunner.start(compiled, record.wrap(io)) };
        const edit = { record, markup: editMarkup(source), file: `${program}/main.cpp (a sua versão)` };
        this.pending = edit;
        // The page's Controller puts the focus in the terminal.
        this.page.controller.start(program, runner, edit);
    }

    runBegan(edit) {
        if (edit === undefined || edit !== this.pending) {
            this.live = null;
            this.view.enable("parar", false);
            return;
        }
        this.pending = null;
        this.live = edit.record;
        this.lastRun = null;
        this.view.enable("parar", true);
        this.view.enable("comparar", false);
    }

    runEnded(status) {
        if (this.live === null)
            return;
        this.live.status = status;
        this.lastRun = { program: this.program, record: this.live };
        this.live = null;
        this.view.enable("parar", false);
        this.view.enable("comparar", true);
    }

    // As Ctrl-C in the terminal: the run's worker is ended at once.
    stop() {
        if (this.live !== null)
            this.page.controller.keys(INTERRUPT);
    }

    async compareWithOriginal() {
        const last = this.lastRun;
        if (last === null)
            return;
        this.view.setVerdict("Comparando…");
        const result = await compare(this.page.runner, last.program, last.record);
        if (result.timedOut) {
            this.view.setVerdict("O original não terminou com essa entrada.");
        } else if (result.difference === null) {
            this.view.setVerdict("confere: com a mesma entrada, a sua versão escreveu exatamente o que o original escreve.");
        } else {
            const { line, edit, original } = result.difference;
            const quote = (text) => (text === undefined ? "(nada: a saída já tinha terminado)" : `“${text}”`);
            this.view.setVerdict(
                `difere na linha ${line} da saída: a sua versão escreveu ${quote(edit)}, o original escreve ${quote(original)}.`,
            );
        }
    }

    restore() {
        this.view.setText(this.page.sources[this.program]);
        this.keep(this.page.sources[this.program]);
        this.view.clearMessages();
        this.view.setState("O arquivo original está de volta no editor.");
        this.view.focusEditor();
    }

    closeCompiler() {
        this.compiler?.close();
        this.compiler = null;
    }

    close() {
        this.stop();
        this.closeCompiler();
        this.view.enable("compilar", false);
        this.view.hide();
        this.page.onClose?.();
    }
}
