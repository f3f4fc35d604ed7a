#pragma once

// Creates a new, empty, uniquely named file whose name begins with prefix, in
// folder, or in the system's temporary folder when folder is null or empty, and
// writes its full path into result (MAX_PATH bytes). False, with the system's
// last error set, when no file could be made; a given folder that fails is not
// replaced by the temporary folder.
bool MakeTempFileName(const char* folder, const char* prefix, char* result);
