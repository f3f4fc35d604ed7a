#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <string>

// The floor's save, the same as the host's: an unnamed temporary file in the
// target's folder, written, given the target's mode, flushed to disk, named,
// renamed over the target, and the folder flushed. configure sets up the
// writer (its encryption) before the document is written.
void SaveSafely(QPDF& pdf, const std::string& path, const std::function<void(QPDFWriter&)>& configure);
