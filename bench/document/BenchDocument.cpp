// bench_document: securing a set of PDFs through the document model against
// plain libqpdf doing the same, and thumbnails against pdftoppm at the same
// resolution. Prints each pair's times and their ratio (ours / peer).
//
//   bench_document [rounds]     (default 3; the best round of each side counts)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FixtureFactory.h"
#include "PdfDocument.h"
#include "QpdfPeer.h"
#include "support/RunProgram.h"
#include "support/FileText.h"

namespace {

using Clock = std::chrono::steady_clock;

// A set of files, kept pristine in memory and laid out afresh before each run.
struct FileSet {
    // paths and originals run in parallel: originals[i] holds the bytes that belong at paths[i].
    std::string name;
    std::vector<std::string> paths;
    std::vector<std::string> originals;

    // Both sides save over the files they open, so without this the second run would start from
    // documents the first had already secured.
    void Restore() const {
        for (size_t i = 0; i < paths.size(); ++i) testsupport::WriteFile(paths[i], originals[i]);
    }
};

// make writes the file for the given path and index; its bytes are then read back as the pristine
// copy. Name "large" and index 2 give large-2.pdf.
FileSet MakeSet(const std::string& folder, const std::string& name, int files,
                const std::function<void(const std::string&, int)>& make) {
    FileSet set{name, {}, {}};
    for (int i = 0; i < files; ++i) {
        const std::string path = folder + "/" + name + "-" + std::to_string(i) + ".pdf";
        make(path, i);
        set.paths.push_back(path);
        set.originals.push_back(testsupport::ReadFile(path));
    }
    return set;
}

double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of rounds for each side, the two sides taking turns.
void Compare(const char* what, int rounds, const std::function<void()>& prepare, const std::function<void()>& ours,
             const std::function<void()>& peer, const char* peerName, double target) {
    // Larger than any real time, so the first round always replaces it; rounds must be at least 1
    // for the ratio to mean anything.
    double bestOurs = 1e30, bestPeer = 1e30;
    for (int round = 0; round < rounds; ++round) {
        // Laying out the files happens outside the timed call, and before each side, so neither
        // pays for it or inherits the other's output.
        prepare();
        bestOurs = std::min(bestOurs, Seconds(ours));
        prepare();
        bestPeer = std::min(bestPeer, Seconds(peer));
    }
    // A ratio above 1 means the document model was slower: 1.2 s against 1.0 s prints 1.20. The
    // target is only printed, not enforced.
    std::printf("%-50s document model %8.3f s   %-14s %8.3f s   ratio %5.2f (target <= %.1f)\n", what, bestOurs,
                peerName, bestPeer, bestOurs / bestPeer, target);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so each side runs at least once.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/nvbench-XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }

    const FileSet small = MakeSet(folder, "one-page", 300,
                                  [](const std::string& p, int i) { fixtures::WriteTextPdf(p, 1, std::to_string(i)); });
    // Three files of two sorts: the first is made of images, the other two are 400 pages of text
    // each.
    const FileSet large = MakeSet(folder, "large", 3, [](const std::string& p, int i) {
        if (i == 0) {
            fixtures::WriteImagePdf(p, 200);
        } else {
            fixtures::WriteTextPdf(p, 400, "a long file " + std::to_string(i));
        }
    });
    const std::string owner = "bench-owner";
    const uint32_t permissions = 0xFFFFF0C0u;

    for (const FileSet* set : {&small, &large}) {
        const std::string what = "securing " + std::to_string(set->paths.size()) + " " + set->name + " files";
        // One timed call covers the whole set, so the times are totals for all its files, not
        // times per file.
        Compare(
            what.c_str(), rounds, [set] { set->Restore(); },
            [&] {
                for (const auto& path : set->paths) {
                    auto document = host::PdfDocument::Open(path);
                    document->SetStandardSecurity("", owner, permissions);
                    document->Save(path, false);
                }
            },
            [&] {
                for (const auto& path : set->paths) SecureWithQpdf(path, owner);
            },
            "libqpdf loop", 1.2);
    }

    // The worst case: every file its own owner password, so nothing is reused.
    Compare(
        "securing 100 one-page files, each its own owner", rounds, [&] { small.Restore(); },
        [&] {
            // Only the first 100 of the 300 files are secured, with owners "bench-owner0" to
            // "bench-owner99"; the peer below uses the same passwords in the same order.
            for (size_t i = 0; i < 100; ++i) {
                auto document = host::PdfDocument::Open(small.paths[i]);
                document->SetStandardSecurity("", owner + std::to_string(i), permissions);
                document->Save(small.paths[i], false);
            }
        },
        [&] {
            for (size_t i = 0; i < 100; ++i) SecureWithQpdf(small.paths[i], owner + std::to_string(i));
        },
        "libqpdf loop", 1.2);

    // A colour cube of six levels per channel, 51 apart from 0 to 255, with blue changing fastest.
    // Entry 100 has red 100 / 36 = 2, green 16 % 6 = 4 and blue 100 % 6 = 4, which gives 102, 204,
    // 204.
    std::vector<unsigned char> table;
    for (int i = 0; i < 216; ++i) {
        table.insert(table.end(), {static_cast<unsigned char>(51 * (i / 36)), static_cast<unsigned char>(51 * (i / 6 % 6)),
                                   static_cast<unsigned char>(51 * (i % 6))});
    }
    // The cube fills 216 x 3 = 648 bytes; the remaining 40 of the 256 entries become white.
    table.resize(768, 255);
    for (const FileSet* set : {&small, &large}) {
        int pages = 0;
        // These are the files as the last securing run left them. Securing does not change the
        // page count, and the originals are put back before anything is timed.
        for (const auto& path : set->paths) pages += host::PdfDocument::Open(path)->PageCount();
        const std::string what = "thumbnails of " + std::to_string(pages) + " pages in " +
                                 std::to_string(set->paths.size()) + " files";
        Compare(
            what.c_str(), rounds, [set] { set->Restore(); },
            [&] {
                for (const auto& path : set->paths) {
                    host::PdfDocument::Open(path)->CreateThumbnails(0, host::PdfDocument::kLastPage, table.data(),
                                                                    255);
                }
            },
            [&] {
                // The peer starts one process per file, so its time includes process startup and
                // writing the images. At 9 dots per inch a page of 612 x 792 points comes to about
                // 77 x 99 pixels.
                for (size_t i = 0; i < set->paths.size(); ++i) {
                    testsupport::RunProgram({"pdftoppm", "-r", "9", set->paths[i], folder + "/thumb-" + std::to_string(i)});
                }
            },
            "pdftoppm", 1.5);
    }

    testsupport::RunProgram({"rm", "-rf", "--", folder});
    return 0;
}
