#pragma once

class QPDF;

namespace host {

// Whether the document carries a digital signature: a signature field
// (/FT /Sig, set on the field or inherited from a parent) that has a value.
// A full save moves the signed bytes and so invalidates every signature.
bool HasSignature(QPDF& qpdf);

}  // namespace host
