// bench_batch_floor: the least a batch of securing can cost. One process
// secures every *.pdf file of a folder in name order with libqpdf alone:
// open, AES-256 with a user and an owner password, printing and copying
// forbidden, then the same safe save as the host (an unnamed temporary file in
// the folder, flushed, named, renamed over the file, folder flushed).
//
//   bench_batch_floor FOLDER USER OWNER
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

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

void Secure(const std::string& folder, const std::string& path, const std::string& user,
            const std::string& owner) {
    QPDF pdf;
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str());

    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file in " + folder);
    FILE* out = fdopen(fd, "wb");
    if (out == nullptr) throw std::runtime_error("cannot write in " + folder);
    {
        QPDFWriter writer(pdf);
        writer.setOutputFile(path.c_str(), out, false);
        writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, false, true, true, true, true,
                                         qpdf_r3p_none, true);
        writer.write();
    }
    if (fflush(out) != 0 || fchmod(fd, info.st_mode & 07777) != 0 || fsync(fd) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
    const std::string temporary = folder + "/.floor.tmp";
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot rename over " + path);
    }
    fclose(out);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) throw std::runtime_error("cannot flush the folder " + folder);
    close(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_batch_floor FOLDER USER OWNER\n");
        return 2;
    }
    try {
        const std::string folder = argv[1];
        for (const auto& path : PdfFiles(folder)) Secure(folder, path, argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_batch_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
