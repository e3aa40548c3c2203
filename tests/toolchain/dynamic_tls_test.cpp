// The toolchain's leak checker, not the viewer: the sanitizer build's leak
// check with a thread whose dynamic TLS block starts 16 bytes into a page. GCC
// 12's leak checker (Debian 12) takes the 16 bytes before such a block for a
// header of glibc 2.19's, reads the block's bounds from it, and its tracer
// crashes scanning them ("Tracer caught signal 11 ... LeakSanitizer has
// encountered a fatal error"). llvmpipe's rasterizer threads make such blocks
// when they first run Mesa's driver; whether one lands 16 bytes into a page is
// a matter of heap layout, so of thread count and start-up. The asan test
// preset turns the runtime's tracking of dynamic TLS blocks off (LSAN_OPTIONS
// intercept_tls_get_addr=0); the blocks are still scanned, as the loader's
// allocations. This shows that it must, and that a pointer held only in such a
// block still counts.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "harness_paths.h"

// Only the sanitizer build builds this file, and names the module; a lint
// of another build still reads it.
#ifndef VELSIDRA_DYNAMIC_TLS_MODULE
#define VELSIDRA_DYNAMIC_TLS_MODULE "dynamic_tls_module.so"
#endif

// The leak checker's entry point, as <sanitizer/lsan_interface.h> declares
// it; that header comes with the compiler's runtime, not with the system.
extern "C" int __lsan_do_recoverable_leak_check();  // NOLINT(bugprone-reserved-identifier)

namespace {

using Hold = void* (*)();
using Release = void (*)();

TEST(LeakCheckWithDynamicTls, CompletesWhileAThreadHoldsABlockSixteenBytesIntoAPage)
{
    void* module = dlopen(VELSIDRA_DYNAMIC_TLS_MODULE, RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    auto hold = reinterpret_cast<Hold>(dlsym(module, "holdInThreadLocalBlock"));
    auto release = reinterpret_cast<Release>(dlsym(module, "releaseThreadLocalBlock"));
    ASSERT_NE(hold, nullptr);
    ASSERT_NE(release, nullptr);

    std::atomic<std::uintptr_t> block{0};
    std::atomic<bool> done{false};
    // A fresh thread's first small allocation starts its own run of chunks,
    // 16 bytes (the chunk header) into a page.
    std::thread holder([&] {
        block = reinterpret_cast<std::uintptr_t>(hold());
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        release();
    });
    while (block == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (block % 4096 != 16) {
        done = true;
        holder.join();
        GTEST_SKIP() << "this runtime put the block " << block % 4096
                     << " bytes into a page; the case cannot be made here";
    }
    // The check scans every thread; a crash in it ends this process. The
    // heap block the TLS block points to must count as reachable.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    done = true;
    holder.join();
    dlclose(module);
}

}  // namespace
