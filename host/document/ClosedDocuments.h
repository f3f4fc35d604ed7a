#pragma once

#include <memory>
#include <string>

class QPDF;

namespace host {

// Freeing a closed document's parsed objects takes a tenth to a fifth of the
// job on a document of many objects, and the job's answer need not wait for
// it. What a closed document held is handed here and freed by a timer of the
// thread's event loop, at the loop's next turn, once the job has answered; or
// sooner, when another document is opened, checked or closed first, so that
// no more than one closed document is ever held. The file itself is closed
// (and its locks released) by the close, not here.
namespace closeddocuments {

void FreeLater(std::unique_ptr<QPDF> parsed, std::string bytes);

// Frees what is held now.
void FreeNow();

}  // namespace closeddocuments
}  // namespace host
