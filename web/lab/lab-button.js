// SPDX-License-Identifier: MIT
// The page's side of the lab, in the page's own bundle: "Editar o
// programa", which only the school's site has (site.js puts it where the
// single file says that the site has a lab). Nothing of the lab is loaded
// before it is pressed: then its code comes, as a module beside the page,
// and opens the lab for the program chosen.

const ENTRY = "lab/lab.js";

// open(lab): opens the lab, given its module.
export function bindLabButton(open) {
    const button = document.querySelector('button[data-lab="abrir"]');
    if (button === null)
        return;
    let lab = null;
    const notice = document.createElement("p");
    notice.className = "notice";
    notice.setAttribute("role", "status");
    button.after(notice);
    button.addEventListener("click", async () => {
        notice.textContent = "";
        button.setAttribute("aria-busy", "true");
        try {
            lab ??= import(new URL(ENTRY, document.baseURI).href);
            open(await lab);
        } catch (error) {
            lab = null;
            console.warn(error);
            notice.textContent = "O laboratório não pôde ser aberto: o site não respondeu. Tente de novo com internet.";
        } finally {
            button.removeAttribute("aria-busy");
        }
    });
}
