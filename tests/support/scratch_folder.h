// A test's scratch folder: made fresh by mkdtemp, and removed with
// everything in it when it goes out of scope.
#ifndef VELSIDRA_TESTS_SCRATCH_FOLDER_H
#define VELSIDRA_TESTS_SCRATCH_FOLDER_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    // `name` ends in XXXXXX, which mkdtemp makes unique; the folder is made
    // in `parent`. One that cannot be made is a failure of the test, and
    // leaves path() empty.
    explicit ScratchFolder(const std::string& name, const std::filesystem::path& parent =
                                                        std::filesystem::temp_directory_path())
    {
        std::string made = (parent / name).string();
        if (mkdtemp(made.data()) == nullptr) {
            ADD_FAILURE() << "cannot make the scratch folder " << made << ": "
                          << std::strerror(errno);
            return;
        }
        path_ = made;
    }
    ~ScratchFolder()
    {
        if (path_.empty()) {
            return;
        }
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (error) {
            ADD_FAILURE() << "cannot remove the scratch folder " << path_.string() << ": "
                          << error.message();
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty if it could not be made.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

#endif
