// The file calls that the deliverables rely on (temporary names, file
// mappings, the sharing rule of delete-on-close, the system's error texts),
// as one table of expectations that runs against our POSIX layer and, built
// for Windows, against the system's own kernel32 (under Wine in the test
// command). A small runner of its own, so that it builds wherever the
// deliverables build.
//   platformcheck FOLDER     (an empty or missing folder to work in)
// Prints one line per case and exits with the number of failures.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

#include "Win32Api.h"

namespace {

// Runs a table of small cases against the Win32 file calls and prints whether each one held. main
// sets the working folder, then for each case clears the shared failure text, runs the case and
// reads the text back: still empty means passed. The cases report through Expect and ExpectError,
// build their paths with PathOf and mostly open files through Open. They share that one text and
// folder, so they run one after another, and those that create files remove them again.
std::string folder;
int failures = 0;
std::string failure;  // the first failed expectation of the case running

// Keeps only the first failure, since later ones in a case often just follow from it. The case
// goes on running, so it must still cope with a failed handle or pointer. An empty text means
// success to main, so what must never be empty.
void Expect(bool condition, const std::string& what) {
    if (!condition && failure.empty()) failure = what;
}

std::string Num(unsigned long value) { return std::to_string(value); }

// Reads the last error before it builds any message. Call it directly after the call under test,
// because another system call in between may replace the code.
void ExpectError(DWORD expected, const std::string& what) {
    DWORD actual = GetLastError();
    Expect(actual == expected, what + ": last error " + Num(actual) + ", expected " + Num(expected));
}

// The folder is given without a separator at its end: "work" and "map.bin" make "work", the
// separator, "map.bin". Usable only once main has set the folder.
std::string PathOf(const char* name) { return folder + PATH_SEPARATOR + name; }

// Tests by opening, with every kind of sharing allowed so that the probe itself objects to
// nothing. An open refused for whatever reason counts as absent, so the cases close their own
// handles on a file before they ask.
bool Exists(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// Always asks for both read and write access. Two such opens can therefore meet only if each one's
// share mode allows reading and writing.
HANDLE Open(const std::string& path, DWORD share, DWORD disposition, DWORD flags) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition, flags,
                       nullptr);
}

// Delete sharing is left out on purpose: the delete-on-close cases depend on its absence.
const DWORD kReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::string SystemText(DWORD code) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer
    // that the call fills in, hence the cast and the size of 0. The memory then belongs to the
    // caller and goes back through LocalFree. A code without a text gives an empty string.
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    return result;
}

// --- Temporary names --------------------------------------------------------

void TempPathEndsWithSeparator() {
    char path[MAX_PATH];
    DWORD length = GetTempPathA(sizeof path, path);
    // The returned length leaves out the terminating null, so the last character is at length - 1.
    // A buffer that is too small is reported by a length beyond it, which the upper bound catches.
    Expect(length > 0 && length < MAX_PATH, "GetTempPathA gave a length of " + Num(length));
    Expect(length > 0 && path[length - 1] == PATH_SEPARATOR,
           std::string("no separator at the end of ") + path);
}

void TempNameIsPrefixHexAndTmp() {
    char first[MAX_PATH];
    char second[MAX_PATH];
    // Only the first three characters of the prefix count, so "nvxyz" has to come out as "nvx".
    // The number 0 asks the system to pick a free one and to create the file, which is why both
    // files are removed at the end.
    UINT unique = GetTempFileNameA(folder.c_str(), "nvxyz", 0, first);
    Expect(unique != 0, "GetTempFileNameA failed: " + Num(GetLastError()));
    Expect(GetTempFileNameA(folder.c_str(), "nv", 0, second) != 0, "second GetTempFileNameA failed");
    std::string name = first;
    std::string start = PathOf("nvx");
    Expect(name.compare(0, start.size(), start) == 0, "name " + name + " does not start with " + start);
    // Cuts out what lies between the prefix and the four characters of ".tmp": from "nvx1A2B.tmp"
    // in the folder it takes "1A2B". The size test comes first because the subtraction is unsigned
    // and would wrap around for a shorter name.
    std::string middle = name.size() > start.size() + 4
                             ? name.substr(start.size(), name.size() - start.size() - 4)
                             : std::string();
    Expect(!middle.empty() && middle.size() <= 4 &&
               middle.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos,
           "name " + name + " has no hex number of at most four digits");
    Expect(name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0,
           "name " + name + " does not end in .tmp");
    Expect(std::strcmp(first, second) != 0, "two names are the same");
    Expect(Exists(first) && Exists(second), "the names were not created as files");
    std::remove(first);
    std::remove(second);
}

void TempNameWithNumberCreatesNothing() {
    char name[MAX_PATH];
    // A number other than 0 is used as given, in hex: 0x1234 with "nv" makes "nv1234.tmp". The
    // system then neither looks for a free name nor creates the file, so nothing needs removing.
    UINT unique = GetTempFileNameA(folder.c_str(), "nv", 0x1234, name);
    Expect(unique == 0x1234, "the given number came back as " + Num(unique));
    Expect(std::string(name) == PathOf("nv1234.tmp"), std::string("name ") + name);
    Expect(!Exists(name), "a name with a given number was created");
}

void TempNameInMissingFolderFails() {
    char name[MAX_PATH];
    std::string missing = PathOf("no-such-folder");
    // Clears any code left by an earlier call, so that the one checked afterwards must have been
    // set by the call under test. The other cases that check an error do the same.
    SetLastError(0);
    Expect(GetTempFileNameA(missing.c_str(), "nv", 0, name) == 0,
           "GetTempFileNameA in a missing folder succeeded");
    ExpectError(ERROR_DIRECTORY, "GetTempFileNameA in a missing folder");
}

// --- Files and mappings -----------------------------------------------------

void MappingExtendsAnEmptyFileWithZeros() {
    std::string path = PathOf("map.bin");
    HANDLE file = Open(path, kReadWrite, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY);
    Expect(file != INVALID_HANDLE_VALUE, "CreateFileA failed");
    // CREATE_ALWAYS has left the file with no bytes, and the size comes as a high and a low half,
    // here 0 and 1320. Asking for more than the file holds makes the file grow to that size.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 1320, nullptr);
    Expect(mapping != nullptr, "CreateFileMappingA of 1320 bytes failed: " + Num(GetLastError()));
    // A byte count of 0 maps everything from the offset to the end of the mapping, here all 1320
    // bytes.
    unsigned char* view =
        mapping ? static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    Expect(view != nullptr, "MapViewOfFile failed");
    if (view != nullptr) {
        bool zero = true;
        for (int i = 0; i < 1320; ++i) zero = zero && view[i] == 0;
        Expect(zero, "the new bytes are not zero");
        // Marks both ends, the first four bytes and the last one at index 1319, so that the
        // reading below proves the whole length reached the file.
        std::memcpy(view, "KVRN", 4);
        view[1319] = 0x5A;
        UnmapViewOfFile(view);
    }
    // The view, the mapping and the file are all released before the file is read back by its
    // path, so the check rests on the file and not on memory still mapped.
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);

    std::FILE* stream = std::fopen(path.c_str(), "rb");
    // One byte more than expected, so a file that is too long shows as 1321 bytes read instead of
    // passing as 1320. Filled with zeros, so the comparison is defined even if nothing was read.
    char bytes[1321] = {};
    std::size_t read = stream != nullptr ? std::fread(bytes, 1, sizeof bytes, stream) : 0;
    if (stream != nullptr) std::fclose(stream);
    Expect(read == 1320, "the file holds " + Num(static_cast<unsigned long>(read)) + " bytes, not 1320");
    Expect(std::memcmp(bytes, "KVRN", 4) == 0 && static_cast<unsigned char>(bytes[1319]) == 0x5A,
           "what was written through the view is not in the file");
    std::remove(path.c_str());
}

void MappingAnEmptyFileWithNoSizeFails() {
    std::string path = PathOf("empty.bin");
    HANDLE file = Open(path, kReadWrite, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    SetLastError(0);
    // A size of 0 in both halves means the current size of the file. That is 0 here, and a mapping
    // of no bytes is refused.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    Expect(mapping == nullptr, "an empty file was mapped with no size");
    ExpectError(ERROR_FILE_INVALID, "mapping an empty file");
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
    std::remove(path.c_str());
}

void OpeningWhatIsNotThereFails() {
    SetLastError(0);
    HANDLE file = Open(PathOf("missing.bin"), kReadWrite, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    Expect(file == INVALID_HANDLE_VALUE, "a missing file opened");
    ExpectError(ERROR_FILE_NOT_FOUND, "a missing file");
    SetLastError(0);
    // The same open, but now the folder is missing too. The system tells the two apart: file not
    // found when only the last part is missing, path not found when a folder before it is.
    file =
        Open(PathOf("missing") + PATH_SEPARATOR + "x.bin", kReadWrite, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    Expect(file == INVALID_HANDLE_VALUE, "a file in a missing folder opened");
    ExpectError(ERROR_PATH_NOT_FOUND, "a file in a missing folder");
}

// --- The sharing rule of delete-on-close ------------------------------------

void DeleteOnCloseWhileHeldWithoutDeleteSharing() {
    std::string path = PathOf("held.bin");
    HANDLE holder = Open(path, kReadWrite, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    SetLastError(0);
    // Delete-on-close asks for delete access as well, and the first handle did not share that, so
    // this open has to fail although reading and writing are shared.
    HANDLE second = Open(path, kReadWrite, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    Expect(second == INVALID_HANDLE_VALUE, "delete-on-close opened a file held without delete sharing");
    ExpectError(ERROR_SHARING_VIOLATION, "delete-on-close of a held file");
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(holder);
    // Checked after the holder is closed: the refused open must not have marked the file for
    // deletion.
    Expect(Exists(path), "the held file is gone");
    std::remove(path.c_str());
}

void PlainOpenWhileHeldForDeleteOnClose() {
    std::string path = PathOf("doomed.bin");
    HANDLE create = Open(path, kReadWrite, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    CloseHandle(create);
    // No other handle is open on the file now, so the same kind of open that fails in the case
    // above succeeds here.
    HANDLE doomed = Open(path, kReadWrite, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    Expect(doomed != INVALID_HANDLE_VALUE,
           "delete-on-close open of a free file failed: " + Num(GetLastError()));
    SetLastError(0);
    // The rule also works the other way round. The handle already open holds delete access, and a
    // newcomer that does not share deletion is turned away.
    HANDLE second = Open(path, kReadWrite, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    Expect(second == INVALID_HANDLE_VALUE, "a file held for delete-on-close opened without delete sharing");
    ExpectError(ERROR_SHARING_VIOLATION, "open of a file held for delete-on-close");
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(doomed);
    // The file goes when its last handle closes, so this can only be asked after doomed is closed.
    Expect(!Exists(path), "delete-on-close left the file");
}

// The counterpart of the two cases above: the same share modes without the delete-on-close flag.
// That it succeeds shows that the flag causes their refusals, not the reading and writing.
void SharedReadWriteOpensMeet() {
    std::string path = PathOf("shared.bin");
    HANDLE first = Open(path, kReadWrite, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    HANDLE second = Open(path, kReadWrite, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    Expect(second != INVALID_HANDLE_VALUE,
           "a second open with read and write sharing failed: " + Num(GetLastError()));
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
    std::remove(path.c_str());
}

// --- The system's texts that the driver logs --------------------------------

// Wine's ntdll exports wine_get_version; Windows' does not.
bool RunningOnWine() {
#ifdef _WIN32
    // ntdll is part of every Windows process, so its handle can be looked up without loading it.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

void ErrorTexts() {
    // The line break at the end belongs to the system's text, so it is part of what is compared.
    const struct {
        DWORD code;
        const char* text;
    } texts[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process.\r\n"},
        {ERROR_FILE_EXISTS, "The file exists.\r\n"},
        {ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
    };
    for (const auto& entry : texts) {
        std::string text = SystemText(entry.code);
        // Under Wine another wording is printed, with its line break trimmed, and does not count
        // as a failure. Elsewhere the text must match exactly.
        if (text != entry.text && RunningOnWine()) {
            // Wine has texts of its own; the driver only passes them on.
            std::printf("differs: text of %lu: Wine says \"%s\"\n", static_cast<unsigned long>(entry.code),
                        text.substr(0, text.find_last_not_of("\r\n") + 1).c_str());
            // Even with its own wording Wine must end the text in a line break. The length is
            // tested first so that the subtraction cannot wrap around.
            Expect(!text.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0,
                   "text of " + Num(entry.code) + " does not end in a line break");
            continue;
        }
        Expect(text == entry.text, "text of " + Num(entry.code) + ": \"" + text + "\"");
    }
}

// A case takes no arguments and returns nothing; its result is whatever it leaves in the shared
// failure text.
struct Case {
    const char* name;
    void (*run)();
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: platformcheck FOLDER\n");
        return 2;
    }
    // Has to be set before any case runs, since PathOf reads it. The call that creates the folder
    // has its result ignored, because it also fails when the folder is already there. It makes
    // only the last part of the path, so the parent must exist.
    folder = argv[1];
#ifdef _WIN32
    _mkdir(folder.c_str());
#else
    mkdir(folder.c_str(), 0700);
#endif
    const Case cases[] = {
        {"temp path ends with a separator", TempPathEndsWithSeparator},
        {"temp name is prefix, hex number, .tmp", TempNameIsPrefixHexAndTmp},
        {"temp name with a given number creates nothing", TempNameWithNumberCreatesNothing},
        {"temp name in a missing folder fails", TempNameInMissingFolderFails},
        {"mapping extends an empty file with zeros", MappingExtendsAnEmptyFileWithZeros},
        {"mapping an empty file with no size fails", MappingAnEmptyFileWithNoSizeFails},
        {"opening what is not there fails", OpeningWhatIsNotThereFails},
        {"delete-on-close of a file held without delete sharing", DeleteOnCloseWhileHeldWithoutDeleteSharing},
        {"plain open of a file held for delete-on-close", PlainOpenWhileHeldForDeleteOnClose},
        {"opens that share read and write meet", SharedReadWriteOpensMeet},
        {"error texts", ErrorTexts},
    };
    for (const Case& c : cases) {
        // Without this a failure in one case would be reported again for each case after it, since
        // Expect never clears the text.
        failure.clear();
        c.run();
        if (failure.empty()) {
            std::printf("ok   %s\n", c.name);
        } else {
            std::printf("FAIL %s: %s\n", c.name, failure.c_str());
            ++failures;
        }
    }
    std::fflush(stdout);
    return failures;
}
