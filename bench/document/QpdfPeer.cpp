#include "QpdfPeer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <stdexcept>

void SecureWithQpdf(const std::string& path, const std::string& owner) {
    QPDF pdf;
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str());

    const std::string folder = path.substr(0, path.rfind('/'));
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("stat " + path);
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("O_TMPFILE in " + folder);
    FILE* out = fdopen(fd, "wb");
    {
        QPDFWriter writer(pdf);
        writer.setOutputFile(path.c_str(), out, false);
        writer.setR6EncryptionParameters("", owner.c_str(), true, true, true, true, true, true, qpdf_r3p_full, true);
        writer.write();
    }
    if (fflush(out) != 0 || fchmod(fd, info.st_mode & 07777) != 0 || fsync(fd) != 0) {
        throw std::runtime_error("write " + path);
    }
    const std::string temporary = folder + "/.peer.tmp";
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("rename over " + path);
    }
    fclose(out);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fsync(dir);
    close(dir);
}
