// The driver's side of the frame probe's page (frame_probe.h): a file of one
// page that the probe maps inside the measured process and the driver maps
// here, so frames are counted without a system call per frame.
#ifndef VELSIDRA_BENCH_SHARED_PAGE_H
#define VELSIDRA_BENCH_SHARED_PAGE_H

#include <cstdint>
#include <string>

#include "frame_probe.h"

class SharedPage {
public:
    // Makes and maps the file; throws std::runtime_error when it cannot.
    SharedPage();
    ~SharedPage();
    SharedPage(const SharedPage&) = delete;
    SharedPage& operator=(const SharedPage&) = delete;

    // Before each run, so a new process starts from no swaps.
    void reset();
    // Not const: the measured process changes the page under us, and two
    // reads are not the same value.
    std::uint64_t swaps() { return page_->swaps.load(std::memory_order_acquire); }
    std::uint64_t firstSwapNs() { return page_->firstSwapNs.load(); }
    std::uint64_t lastSwapNs() { return page_->lastSwapNs.load(); }
    // For the probe: VELSIDRA_PROBE_PAGE_ENV names it.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    ProbePage* page_ = nullptr;
};

#endif
