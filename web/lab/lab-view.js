// SPDX-License-Identifier: MIT
// The lab's view: its section, below the terminal and the code, with the
// compiler's download, the editor, the buttons, the compiler's messages and
// the comparison's verdict. The only part of the lab that touches the
// page; what the compiler or a program writes goes in as text, never as
// markup.

import { Editor } from "./editor.js";
import styles from "./lab.css";

const MEGABYTE = 1024 * 1024;

const SECTION = `
<h2 id="lab-title">Laboratório</h2>
<p class="lab-intro">Mude o <span data-lab="arquivo"></span> e rode a sua versão no terminal acima, com o desenho e o código ao lado, como o programa original. O compilador de C++ roda no próprio navegador; baixado uma vez, funciona sem internet.</p>
<div class="lab-download" data-lab="download" hidden>
<label for="lab-baixando">Baixando o compilador</label>
<progress id="lab-baixando" data-lab="baixando" value="0" max="1"></progress>
<span data-lab="baixado" class="lab-bytes"></span>
<button type="button" data-lab="tentar" hidden>Tentar de novo</button>
</div>
<p data-lab="estado" class="lab-state" role="status"></p>
<p id="lab-editor-hint" class="lab-hint">No editor, Tab aumenta o recuo da linha; para sair dele, Esc e depois Tab (ou Ctrl-M, e Tab passa a mudar o foco).</p>
<div data-lab="editor" class="lab-editor"></div>
<div class="lab-controls" role="group" aria-label="Laboratório">
<button type="button" data-lab="compilar" disabled>Compilar e rodar</button>
<button type="button" data-lab="parar" disabled>Parar</button>
<button type="button" data-lab="comparar" disabled>Comparar com o original</button>
<button type="button" data-lab="restaurar">Restaurar o original</button>
<button type="button" data-lab="fechar">Fechar o laboratório</button>
</div>
<h3 id="lab-messages-title">Mensagens do compilador</h3>
<ul data-lab="mensagens" class="lab-messages" aria-labelledby="lab-messages-title"></ul>
<p data-lab="comparacao" class="lab-verdict" role="status"></p>
<p class="lab-licences">O compilador (Clang e LLD, do LLVM, com a biblioteca padrão de C e de C++ para WebAssembly), o Binaryen e o editor (CodeMirror) são software livre: as licenças estão em <a href="lab/LICENCAS.txt">LICENCAS.txt</a>.</p>
`;

function megabytes(bytes) {
    return (bytes / MEGABYTE).toLocaleString("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

export class LabView {
    constructor() {
        const style = document.createElement("style");
        style.textContent = styles;
        document.head.append(style);
        this.section = document.createElement("section");
        this.section.id = "lab";
        this.section.className = "lab";
        this.section.setAttribute("aria-labelledby", "lab-title");
        this.section.innerHTML = SECTION;
        document.querySelector(".workspace").after(this.section);
        const part = (name) => this.section.querySelector(`[data-lab="${name}"]`);
        this.file = part("arquivo");
        this.download = part("download");
        this.progress = part("baixando");
        this.bytes = part("baixado");
        this.retry = part("tentar");
        this.state = part("estado");
        this.messages = part("mensagens");
        this.verdict = part("comparacao");
        this.buttons = Object.fromEntries(
            ["compilar", "parar", "comparar", "restaurar", "fechar"].map((name) => [name, part(name)]),
        );
        this.editor = new Editor(part("editor"), "Código do programa", "lab-editor-hint", (text) => this.onEdit?.(text));
    }

    show(program, text) {
        this.section.hidden = false;
        this.file.textContent = `${program}/main.cpp`;
        this.editor.setText(text);
        this.clearMessages();
        this.setVerdict("");
    }

    hide() {
        this.section.hidden = true;
    }

    focusEditor() {
        this.editor.view.focus();
    }

    text() {
        return this.editor.text();
    }

    setText(text) {
        this.editor.setText(text);
    }

    moveTo(line, column) {
        this.editor.moveTo(line, column);
    }

    // The download's progress, in bytes, and in megabytes in words.
    showProgress(bytes, total) {
        this.download.hidden = false;
        this.retry.hidden = true;
        this.progress.max = total;
        this.progress.value = bytes;
        this.bytes.textContent = `${megabytes(bytes)} de ${megabytes(total)} MB`;
    }

    downloadFailed() {
        this.retry.hidden = false;
    }

    hideDownload() {
        this.download.hidden = true;
    }

    setState(text) {
        this.state.textContent = text;
    }

    enable(name, on) {
        this.buttons[name].disabled = !on;
    }

    clearMessages() {
        this.messages.replaceChildren();
    }

    // diagnostics: [{ line, column, severity, text }], one item each;
    // choosing one calls choose(line, column). Its first line, which names
    // the line, is the button, and the excerpt with clang's caret is text
    // beside it: a button's name is one line, said once, and the excerpt
    // is read as it is drawn. One with no line (what the linker finds) is
    // text alone, with nowhere to go.
    showDiagnostics(diagnostics, choose) {
        this.clearMessages();
        for (const diagnostic of diagnostics) {
            const item = document.createElement("li");
            item.dataset.severity = diagnostic.severity;
            const hasLine = Number.isInteger(diagnostic.line);
            const [heading, ...excerpt] = diagnostic.text.replace(/\n+$/, "").split("\n");
            const message = document.createElement(hasLine ? "button" : "div");
            message.className = "lab-message";
            message.textContent = hasLine ? heading : diagnostic.text;
            item.append(message);
            if (hasLine) {
                item.dataset.line = String(diagnostic.line);
                message.type = "button";
                message.addEventListener("click", () => choose(diagnostic.line, diagnostic.column));
                if (excerpt.length > 0) {
                    const shown = document.createElement("pre");
                    shown.className = "lab-excerpt";
                    shown.textContent = excerpt.join("\n");
                    item.append(shown);
                }
            }
            this.messages.append(item);
        }
    }

    setVerdict(text) {
        this.verdict.textContent = text;
    }

    bind(name, handler) {
        (name === "tentar" ? this.retry : this.buttons[name]).addEventListener("click", () => handler());
    }

    bindEdit(handler) {
        this.onEdit = handler;
    }
}
