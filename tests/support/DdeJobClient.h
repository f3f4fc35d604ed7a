// The test's side of the plug-in's DDE service: a client-only instance, one
// conversation with "Norvastel", and job files written as the driver writes them.
#pragma once

#include <cstdint>
#include <string>

#include "JobBlock.h"
#include "Win32Api.h"

namespace testsupport {

class DdeJobClient {
public:
    DdeJobClient();
    ~DdeJobClient();
    DdeJobClient(const DdeJobClient&) = delete;
    DdeJobClient& operator=(const DdeJobClient&) = delete;

    // Connects to the service "Norvastel" on topic (any earlier conversation is ended).
    bool Connect(const std::string& topic);
    // Sends bytes as they are (the caller adds the NUL). Returns the
    // transaction's result word: DDE_FACK, or 0 when it was not processed.
    DWORD Execute(const std::string& bytes, DWORD timeoutMs = 60000);
    // The driver's command for a job file, NUL included.
    static std::string Command(const std::string& jobPath);
    // True when a request or a poke on the conversation was answered.
    bool RequestAnswered();
    bool PokeAnswered();

private:
    DWORD instance_ = 0;
    HCONV conversation_ = nullptr;
};

// What a job asks for.
struct JobSettings {
    std::string source;
    std::string target;  // empty: the same as source
    std::string user;
    std::string owner;
    uint32_t permissions = 0xFFFFFFFCu;
    uint32_t linearize = 0;
    uint32_t createThumbnails = 0;
    uint32_t deleteThumbnails = 0;
};

JobBlock MakeBlock(const JobSettings& settings);
void WriteJob(const std::string& path, const JobBlock& block);
JobBlock ReadJob(const std::string& path);
// The error text of the block in the file, read within its field.
std::string JobError(const std::string& path);

}  // namespace testsupport
