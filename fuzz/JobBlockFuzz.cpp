// The securing job's reading of a job block of arbitrary bytes, through the
// server's callback with the driver's command. The host operations are
// stand-ins that check what the job hands them: texts only from within their
// fields, passwords and permissions as the block gives them, the steps the
// flags ask for, and nothing left held, whichever host operation raises.
// Input: the 1320 bytes of the block (shorter input is padded with zeros),
// then one byte that picks the host operation that raises (none when absent).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakePluginHost.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The block on its own, exactly its size, so that a read past it is seen.
    std::unique_ptr<JobBlock> block(new JobBlock);
    std::memset(block.get(), 0, sizeof(JobBlock));
    std::memcpy(block.get(), data, size < sizeof(JobBlock) ? size : sizeof(JobBlock));
    const JobBlock before = *block;

    fakehost::Reset();
    fakehost::gRecord.block = block.get();
    if (size > sizeof(JobBlock)) fakehost::gRecord.raiseAtCall = data[sizeof(JobBlock)] % 16;

    std::string command = "[norvastel(\"" + std::string(fakehost::kJobFilePath) + "\")]";
    std::vector<char> transaction(command.begin(), command.end());
    transaction.push_back('\0');
    HDDEDATA answer = fakehost::Execute(transaction);
    const fakehost::Record& record = fakehost::gRecord;

    // The command was understood and its file opened: acknowledged, whatever the job did.
    FUZZ_CHECK(answer == reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(DDE_FACK)));
    FUZZ_CHECK(record.opened == 1 && record.closed == 1 && record.accessed == 1 && record.unaccessed == 1);
    FUZZ_CHECK(record.frameDepth == 0);
    // Nothing held in the host once the command is answered.
    FUZZ_CHECK(record.docsOpened == record.docsClosed);
    FUZZ_CHECK(record.pathsMade == record.pathsReleased);

    // The job writes only its outcome and the error text, and never the error
    // field's last byte.
    FUZZ_CHECK(std::memcmp(block.get(), &before, offsetof(JobBlock, outcome)) == 0);
    FUZZ_CHECK(std::memcmp(&block->permissions, &before.permissions,
                           offsetof(JobBlock, errorText) - offsetof(JobBlock, permissions)) == 0);
    FUZZ_CHECK(block->errorText[255] == before.errorText[255]);

    auto terminated = [](const char* field, size_t n) { return std::memchr(field, '\0', n) != nullptr; };
    const bool wellFormed = terminated(before.sourcePath, sizeof before.sourcePath) &&
                            terminated(before.targetPath, sizeof before.targetPath) &&
                            terminated(before.userPassword, sizeof before.userPassword) &&
                            terminated(before.ownerPassword, sizeof before.ownerPassword);
    // A text that runs out of its field stops the job before the document is opened.
    if (!wellFormed) FUZZ_CHECK(record.docsOpened == 0 && record.raised);
    if (record.raised) {
        // The host's text, cut to the 255 bytes the job offers it.
        FUZZ_CHECK(strnlen(block->errorText, sizeof block->errorText) == 254);
    } else if (before.request == kJobRequestCheck) {
        // A check: the host's verdict (no security, from the stand-in), nothing opened or saved.
        FUZZ_CHECK(block->outcome == kJobOutcomeNotSecured && record.securityChecks == 1);
        FUZZ_CHECK(record.docsOpened == 0 && record.saveFlags == -1 && !record.securitySet);
    } else {
        // The job went through: every step as the block asks.
        FUZZ_CHECK(before.request == kJobRequestSecure);
        FUZZ_CHECK(std::memcmp(block.get(), &before, sizeof(JobBlock)) == 0);
        const bool noSecurity = before.userPassword[0] == '\0' && before.ownerPassword[0] == '\0' &&
                                before.permissions == 0xFFFFFFFCu;
        FUZZ_CHECK(record.securitySet == !noSecurity);
        FUZZ_CHECK(record.thumbsCreated == (before.createThumbnails != 0));
        FUZZ_CHECK(record.thumbsDeleted == (before.createThumbnails == 0 && before.deleteThumbnails != 0));
        FUZZ_CHECK(record.saveFlags == (before.linearize != 0 ? 5 : 1));
        FUZZ_CHECK(record.docsOpened == 1);
    }
    return 0;
}
