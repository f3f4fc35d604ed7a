/*
 * Holds one DDE conversation and handles the fixed-size job files that its commands point to. A
 * job's data does not travel over DDE: MakeBlock fills a block, WriteJob stores it, Command wraps
 * the file's path, Execute sends that, and JobError reads the outcome from the same file. Connect
 * must succeed before Execute, RequestAnswered or PokeAnswered, since they all use the
 * conversation it stores.
 */
#include "support/DdeJobClient.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/FileText.h"

namespace testsupport {

namespace {

// DdeInitialize requires a callback, but the transactions here are synchronous and return their
// results directly, so there is nothing to handle.
HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

// Refuses text that leaves no room for the NUL instead of cutting it: a field of 256 bytes takes
// at most 255.
void CopyField(char* field, size_t size, const std::string& text) {
    if (text.size() >= size) throw std::invalid_argument("text does not fit its job block field: " + text);
    std::memcpy(field, text.c_str(), text.size() + 1);
}

}  // namespace

DdeJobClient::DdeJobClient() {
    if (DdeInitializeA(&instance_, &ClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        throw std::runtime_error("DDE client instance not made");
}

DdeJobClient::~DdeJobClient() {
    // The conversation belongs to the instance, so it is ended first.
    if (conversation_ != nullptr) DdeDisconnect(conversation_);
    DdeUninitialize(instance_);
}

bool DdeJobClient::Connect(const std::string& topic) {
    if (conversation_ != nullptr) DdeDisconnect(conversation_);
    HSZ service = DdeCreateStringHandleA(instance_, "Norvastel", CP_WINANSI);
    HSZ topicName = DdeCreateStringHandleA(instance_, topic.c_str(), CP_WINANSI);
    // A failed connection stores null, so no ended conversation is left for the destructor to
    // disconnect again.
    conversation_ = DdeConnect(instance_, service, topicName, nullptr);
    DdeFreeStringHandle(instance_, service);
    DdeFreeStringHandle(instance_, topicName);
    return conversation_ != nullptr;
}

DWORD DdeJobClient::Execute(const std::string& bytes, DWORD timeoutMs) {
    DWORD result = 0;
    HDDEDATA answer = DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data())),
                                           static_cast<DWORD>(bytes.size()), conversation_, nullptr, 0,
                                           XTYP_EXECUTE, timeoutMs, &result);
    // For an execute the returned value is only a success flag, not a data handle, so it is not
    // freed, unlike the answer to a request.
    return answer != nullptr ? (result & DDE_FACK) : 0;
}

// The NUL is appended as a counted string, because a "\0" literal would convert to an empty one.
std::string DdeJobClient::Command(const std::string& jobPath) {
    return "[norvastel(\"" + jobPath + "\")]" + std::string(1, '\0');
}

bool DdeJobClient::RequestAnswered() {
    HSZ item = DdeCreateStringHandleA(instance_, "item", CP_WINANSI);
    DWORD result = 0;
    HDDEDATA answer = DdeClientTransaction(nullptr, 0, conversation_, item, 1, XTYP_REQUEST, 5000, &result);
    DdeFreeStringHandle(instance_, item);
    if (answer == nullptr) return false;
    DdeFreeDataHandle(answer);
    return true;
}

bool DdeJobClient::PokeAnswered() {
    HSZ item = DdeCreateStringHandleA(instance_, "item", CP_WINANSI);
    char data[] = "value";
    DWORD result = 0;
    HDDEDATA answer = DdeClientTransaction(reinterpret_cast<LPBYTE>(data), sizeof data, conversation_, item,
                                           1, XTYP_POKE, 5000, &result);
    DdeFreeStringHandle(instance_, item);
    return answer != nullptr && (result & DDE_FACK) != 0;
}

JobBlock MakeBlock(const JobSettings& settings) {
    JobBlock block;
    // Clears the error text, the unused tails of the fields and any padding, so that no stray
    // memory reaches the job file.
    std::memset(&block, 0, sizeof block);
    std::memcpy(block.magic, "KVRN", 4);
    block.version = kJobBlockVersion;
    block.blockSize = kJobBlockSize;
    CopyField(block.sourcePath, sizeof block.sourcePath, settings.source);
    CopyField(block.targetPath, sizeof block.targetPath,
              settings.target.empty() ? settings.source : settings.target);
    CopyField(block.userPassword, sizeof block.userPassword, settings.user);
    CopyField(block.ownerPassword, sizeof block.ownerPassword, settings.owner);
    block.permissions = settings.permissions;
    block.linearize = settings.linearize;
    block.createThumbnails = settings.createThumbnails;
    block.deleteThumbnails = settings.deleteThumbnails;
    return block;
}

void WriteJob(const std::string& path, const JobBlock& block) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&block), sizeof block);
    if (!out) throw std::runtime_error("cannot write job file " + path);
}

JobBlock ReadJob(const std::string& path) {
    JobBlock block;
    // A missing or short file leaves the bytes that were not read at zero.
    std::memset(&block, 0, sizeof block);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(&block), sizeof block);
    return block;
}

std::string JobError(const std::string& path) {
    // Read from the file's bytes at the format's offsets rather than through
    // the struct, so that every job test also checks where the plug-in writes.
    const std::size_t kErrorTextOffset = 1064, kBlockBytes = 1320;
    // A missing file reads as empty and is reported as a job file of 0 bytes.
    const std::string bytes = ReadFile(path);
    if (bytes.size() != kBlockBytes) return "(a job file of " + std::to_string(bytes.size()) + " bytes)";
    const std::string text = bytes.substr(kErrorTextOffset);
    // Without a NUL, find gives npos and the whole field of 1320 - 1064 = 256 bytes is returned.
    return text.substr(0, text.find('\0'));
}

}  // namespace testsupport
