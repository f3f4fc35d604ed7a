#include "SignatureCheck.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <utility>
#include <vector>

namespace host {

bool HasSignature(QPDF& qpdf) {
    // Every step checks the type first: qpdf warns about a key looked up in
    // anything but a dictionary, and the save would take that for damage.
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    if (!form.isDictionary()) return false;
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray()) return false;

    // The field tree, walked by hand: each field with the type it inherits.
    // Fields met twice (a loop, or a field listed twice) are looked at once.
    std::vector<std::pair<QPDFObjectHandle, std::string>> todo;
    for (const QPDFObjectHandle& field : fields.getArrayAsVector()) todo.emplace_back(field, "");
    std::set<QPDFObjGen> seen;
    while (!todo.empty()) {
        auto [field, inherited] = todo.back();
        todo.pop_back();
        if (!field.isDictionary()) continue;
        if (field.isIndirect() && !seen.insert(field.getObjGen()).second) continue;
        QPDFObjectHandle type = field.getKey("/FT");
        const std::string fieldType = type.isName() ? type.getName() : inherited;
        QPDFObjectHandle value = field.getKey("/V");
        if (fieldType == "/Sig" && !value.isNull()) return true;
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (kids.isArray()) {
            for (const QPDFObjectHandle& kid : kids.getArrayAsVector()) todo.emplace_back(kid, fieldType);
        }
    }
    return false;
}

}  // namespace host
