#pragma once
// Whole-file reading and folders, with the platform's error texts.

#include <string>

namespace leafloom {

/// The whole content of a file, opened so that others may still read it.
/// Raises EFOpenError ("Cannot open file "%s". %s") with the reason from strerror.
std::string ReadWholeFile(const std::string& path);

/// True when path names an existing folder.
bool FolderExists(const std::string& path);

/// Creates one folder level; its parent must exist. Raises EInOutError by platform code.
void CreateFolder(const std::string& path);

}  // namespace leafloom
