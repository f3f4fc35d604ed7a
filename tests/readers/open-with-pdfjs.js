// Opens a PDF in pdf.js as a browser user would: the password is text (given
// here as the hex of its UTF-8 bytes in NV_PASSWORD_HEX, so that no byte is
// lost on the way), which pdf.js encodes as UTF-8 itself.
//   NV_PASSWORD_HEX=... node open-with-pdfjs.js FILE
// Prints "pages N" and the text of the first page, or "refused: <its words>"
// (status 1).
"use strict";
const fs = require("fs");
// pdf.js warns on standard output that it cannot draw without the canvas
// package; only text is read here.
console.log = () => {};
const pdfjs = require("pdfjs-dist/legacy/build/pdf.js");

function say(text) {
    fs.writeSync(1, text + "\n");
}

async function main() {
    const data = new Uint8Array(fs.readFileSync(process.argv[2]));
    const password = Buffer.from(process.env.NV_PASSWORD_HEX || "", "hex").toString("utf8");
    const document = await pdfjs.getDocument({ data, password, verbosity: 0, isEvalSupported: false }).promise;
    const page = await document.getPage(1);
    const content = await page.getTextContent();
    say("pages " + document.numPages);
    say(content.items.map((item) => item.str).join(" "));
}

main().then(
    () => process.exit(0),
    (error) => {
        say("refused: " + error.name + ": " + error.message);
        process.exit(1);
    });
