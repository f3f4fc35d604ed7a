/*
 * Replaces a PDF in one step: the new data is complete and flushed before it gets a name, so a
 * failure before the rename leaves the target's old content in place.
 */
#include "FloorSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

void SaveSafely(QPDF& pdf, const std::string& path, const std::function<void(QPDFWriter&)>& configure) {
    const std::string folder = path.substr(0, path.rfind('/'));
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file in " + folder);
    FILE* out = fdopen(fd, "wb");
    if (out == nullptr) {
        close(fd);
        throw std::runtime_error("cannot write in " + folder);
    }
    try {
        QPDFWriter writer(pdf);
        // The false keeps the stream open after write, because the flush, mode change and link
        // below still need its descriptor.
        writer.setOutputFile(path.c_str(), out, false);
        configure(writer);
        writer.write();
        if (fflush(out) != 0 || fchmod(fd, info.st_mode & 07777) != 0 || fsync(fd) != 0)
            throw std::runtime_error("cannot write " + path);
        // One name per process: floors may share a folder.
        const std::string temporary = folder + "/.floor-" + std::to_string(getpid()) + ".tmp";
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // linkat refuses a name that exists, so the file is linked under a temporary one and
        // rename does the replacing.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
            rename(temporary.c_str(), path.c_str()) != 0)
            throw std::runtime_error("cannot rename over " + path);
    } catch (...) {
        fclose(out);
        throw;
    }
    fclose(out);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A throw here comes after the rename, so the target already holds the new content.
    if (dir < 0 || fsync(dir) != 0) {
        if (dir >= 0) close(dir);
        throw std::runtime_error("cannot flush the folder " + folder);
    }
    close(dir);
}
