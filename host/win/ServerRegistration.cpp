/*
 * Writes and deletes the registry keys under HKEY_CLASSES_ROOT by which COM finds and starts this
 * program. RegisterServer joins its writes with &&, so the first failure ends the work, with its
 * text in *why and the keys written before it left in place. UnregisterServer deletes subkeys
 * before their parent, since RegDeleteKeyA refuses a key that still has subkeys.
 */
#include "ServerRegistration.h"

#include <windows.h>

#include "ComAutomation.h"

namespace host {

namespace {

const char kProgId[] = "AcroExch.App";
const char kTitle[] = "pdfhost test host application";

bool SetDefault(const std::string& key, const std::string& value, std::string* why) {
    HKEY handle = nullptr;
    LONG result =
        RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (result == ERROR_SUCCESS) {
        // A null name means the default value of the key, and the size of a REG_SZ includes its
        // NUL.
        result = RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1));
        RegCloseKey(handle);
    }
    if (result != ERROR_SUCCESS) *why = "HKEY_CLASSES_ROOT\\" + key + ": error " + std::to_string(result);
    return result == ERROR_SUCCESS;
}

std::string GetDefault(const std::string& key) {
    char value[512];
    LONG size = sizeof value;
    // A missing value, or one too long for the buffer, reads as empty, which does not match the
    // class identifier.
    if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) return "";
    return std::string(value);
}

bool DeleteKey(const std::string& key, std::string* why) {
    LONG result = RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
    // A key that is already gone counts as deleted, so removal can be repeated and can finish
    // after a partial registration.
    if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return true;
    *why = "HKEY_CLASSES_ROOT\\" + key + ": error " + std::to_string(result);
    return false;
}

}  // namespace

bool RegisterServer(const std::string& executable, std::string* why) {
    const std::string clsidKey = std::string("CLSID\\") + HostClassIdText();
    return SetDefault(kProgId, kTitle, why) &&
           SetDefault(std::string(kProgId) + "\\CLSID", HostClassIdText(), why) &&
           SetDefault(clsidKey, kTitle, why) && SetDefault(clsidKey + "\\ProgID", kProgId, why) &&
           SetDefault(clsidKey + "\\LocalServer32", "\"" + executable + "\"", why);
}

bool UnregisterServer(std::string* why) {
    const std::string clsidKey = std::string("CLSID\\") + HostClassIdText();
    bool ok = DeleteKey(clsidKey + "\\LocalServer32", why) && DeleteKey(clsidKey + "\\ProgID", why) &&
              DeleteKey(clsidKey, why);
    // The ProgID goes only when it still names this class.
    if (ok && GetDefault(std::string(kProgId) + "\\CLSID") == HostClassIdText())
        ok = DeleteKey(std::string(kProgId) + "\\CLSID", why) && DeleteKey(kProgId, why);
    return ok;
}

}  // namespace host
