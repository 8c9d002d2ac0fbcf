// SPDX-License-Identifier: MIT
// The view of the teacher's exports: "Baixar planilha", the program whose
// VPL cases are wanted (a group of radio buttons, see page.html) and
// "Baixar casos do VPL", and what became of the last export; <body> tells
// of it:
//   data-exported="planilha|vpl|erro"  the last export done, or failed
//                                      (absent while cases are made).
// Everything from a file goes in as text, never as markup.

import { element } from "../element.js";

export class ExportView {
    constructor() {
        this.body = document.body;
        this.sheet = document.querySelector('button[data-export="planilha"]');
        this.program = document.querySelector('fieldset[data-export="programa"]');
        this.cases = document.querySelector('button[data-export="vpl"]');
        this.notice = document.getElementById("export-notice");
    }

    bindSheet(handler) {
        this.sheet.addEventListener("click", handler);
    }

    // Calls make(program) with the program chosen.
    bindCases(make) {
        this.cases.addEventListener("click", () => make(this.program.querySelector("input:checked").value));
    }

    enableSheet(enabled) {
        this.sheet.disabled = !enabled;
    }

    // Cases are being made: the button says so, and keeps the focus, which
    // a disabled one would lose.
    making(program) {
        delete this.body.dataset.exported;
        this.cases.setAttribute("aria-disabled", "true");
        this.notice.textContent = `Gerando os casos de ${program} com o próprio programa…`;
    }

    // `text`, then, if any, one item per line of `items`.
    done(kind, text, items = []) {
        this.cases.removeAttribute("aria-disabled");
        const paragraph = element("p", "", text);
        this.notice.replaceChildren(paragraph);
        if (items.length > 0) {
            const list = element("ul", "export-left");
            for (const item of items)
                list.append(element("li", "", item));
            this.notice.append(list);
        }
        this.body.dataset.exported = kind;
    }

    // Hands `text` to the browser as a file called `name`, of media type
    // `type`: a data: address, as "Baixar sessão" does, so that the page
    // asks for nothing but itself and data: addresses, from file: too.
    download(name, text, type) {
        const link = element("a");
        link.href = `data:${type};charset=utf-8,` + encodeURIComponent(text);
        link.download = name;
        link.hidden = true;
        this.body.append(link);
        link.click();
        link.remove();
    }
}
