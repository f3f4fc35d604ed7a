/*
 * Secures one file in place with libqpdf: it opens the file without attempting recovery, sets the
 * encryption in the callback, and leaves writing and replacing to SaveSafely.
 */
#include "QpdfPeer.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "FloorSave.h"

void SecureWithQpdf(const std::string& path, const std::string& owner) {
    QPDF pdf;
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str());
    SaveSafely(pdf, path, [&](QPDFWriter& writer) {
        writer.setR6EncryptionParameters("", owner.c_str(), true, true, true, true, true, true, qpdf_r3p_full, true);
    });
}
