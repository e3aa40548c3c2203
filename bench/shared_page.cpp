/*
 * Backs the mapping with a named temporary file, so another process can open the same page by its
 * path. The descriptor is closed once mmap has run, since a mapping outlives it; the destructor
 * undoes both mapping and file.
 */
#include "shared_page.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

SharedPage::SharedPage()
{
    char name[] = "/tmp/velsidra-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    path_ = name;
    // mkstemp leaves an empty file, and touching a mapping beyond its end raises SIGBUS.
    if (ftruncate(fd, static_cast<off_t>(sysconf(_SC_PAGESIZE))) != 0) {
        close(fd);
        unlink(path_.c_str());
        throw std::runtime_error("ftruncate failed");
    }
    void* mapped = mmap(nullptr, sizeof(ProbePage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) {
        unlink(path_.c_str());
        throw std::runtime_error("mmap failed");
    }
    page_ = static_cast<ProbePage*>(mapped);
}

SharedPage::~SharedPage()
{
    munmap(page_, sizeof(ProbePage));
    unlink(path_.c_str());
}

void SharedPage::reset()
{
    page_->swaps.store(0);
    page_->firstSwapNs.store(0);
    page_->lastSwapNs.store(0);
}
