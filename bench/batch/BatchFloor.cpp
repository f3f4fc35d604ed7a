// bench_batch_floor: the least a batch of securing can cost. One process
// secures every *.pdf file of a folder in name order with libqpdf alone:
// open, AES-256 with a user and an owner password, printing and copying
// forbidden, then the same safe save as the host (an unnamed temporary file in
// the folder, flushed, named, renamed over the file, folder flushed).
//
// With --share K/N it secures only every N-th of those files from the K-th
// (0 to N-1): N such processes share one folder, as the jobs of nvdriver -j N
// do, where N floors on folders of their own meet no one in theirs.
//
//   bench_batch_floor [--derive-once] [--share K/N] FOLDER USER OWNER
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
    int at = 1;
    const bool deriveOnce = at < argc && std::string(argv[at]) == "--derive-once";
    if (deriveOnce) ++at;
    unsigned share = 0, shares = 1;
    if (at + 1 < argc && std::string(argv[at]) == "--share") {
        char slash = 0;
        if (std::sscanf(argv[at + 1], "%u%c%u", &share, &slash, &shares) != 3 || slash != '/' || shares == 0 ||
            share >= shares)
            shares = 0;
        at += 2;
    }
    if (argc - at != 3 || shares == 0) {
        std::fprintf(stderr, "usage: bench_batch_floor [--derive-once] [--share K/N] FOLDER USER OWNER\n");
        return 2;
    }
    char** args = argv + at;
    try {
        const std::string folder = args[0], user = args[1], owner = args[2];
        std::unique_ptr<QPDF> model;
        const std::vector<std::string> files = PdfFiles(folder);
        for (size_t i = share; i < files.size(); i += shares) {
            const std::string& path = files[i];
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
