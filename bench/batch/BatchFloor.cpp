// bench_batch_floor: the least a batch of securing can cost. One process
// secures every *.pdf file of a folder in name order with libqpdf alone:
// open, AES-256 with a user and an owner password, printing and copying
// forbidden, then the same safe save as the host (an unnamed temporary file in
// the folder, flushed, named, renamed over the file, folder flushed).
//
//   bench_batch_floor FOLDER USER OWNER
#include <dirent.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "FloorSave.h"

namespace {

std::vector<std::string> PdfFiles(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) throw std::runtime_error("cannot read the folder " + folder);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (auto& name : names) name = folder + "/" + name;
    return names;
}

// The first part of a document's /ID; empty when it has none.
std::string FirstId(QPDF& pdf) {
    QPDFObjectHandle id = pdf.getTrailer().getKey("/ID");
    if (!id.isArray() || id.getArrayNItems() < 1 || !id.getArrayItem(0).isString()) return std::string();
    return id.getArrayItem(0).getStringValue();
}

// model: an already secured document, opened with its owner password, whose
// parameters are copied; null to derive them from the passwords.
void Secure(const std::string& path, const std::string& user, const std::string& owner, QPDF* model) {
    QPDF pdf;
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str());
    SaveSafely(pdf, path, [&](QPDFWriter& writer) {
        const std::string id1 = FirstId(pdf);
        if (model != nullptr && !id1.empty()) {
            QPDFObjectHandle id = QPDFObjectHandle::newArray();
            id.appendItem(QPDFObjectHandle::newString(id1));
            id.appendItem(QPDFObjectHandle::newString(id1));
            model->getTrailer().replaceKey("/ID", id);
            writer.copyEncryptionParameters(*model);
        } else {
            writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, false, true, true, true, true,
                                             qpdf_r3p_none, true);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const bool deriveOnce = argc > 1 && std::string(argv[1]) == "--derive-once";
    if (argc != (deriveOnce ? 5 : 4)) {
        std::fprintf(stderr, "usage: bench_batch_floor [--derive-once] FOLDER USER OWNER\n");
        return 2;
    }
    char** args = argv + (deriveOnce ? 2 : 1);
    try {
        const std::string folder = args[0], user = args[1], owner = args[2];
        std::unique_ptr<QPDF> model;
        for (const auto& path : PdfFiles(folder)) {
            Secure(path, user, owner, model.get());
            if (deriveOnce && !model) {
                model = std::make_unique<QPDF>();
                model->processFile(path.c_str(), owner.c_str());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_batch_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
